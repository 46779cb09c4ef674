// Network page helpers: the address text form, the checks of typed
// addresses and ports (they draw nothing), and the tab strip of the
// network and system pages. Entered by the menu thread only.
#include "recorder/menus/osd_network.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/settings_table.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"

uint8_t netInputErrFlag = 0;

namespace {

constexpr int kFieldAt[4] = {0, 4, 8, 12};  // the octets' fields in the address text
constexpr int kFieldLen = 3;
constexpr uint32_t kHostFirstMax = SETTING_HOST_FIRST_MAX, kOctetMax = 255;

constexpr int kTabX = 8, kTabPitch = 114, kTabY = 40, kTabRaise = 4;
constexpr int kTabW = 112, kTabH = 38, kTabTextY = 46, kTabTextLitY = 44;  // captions from the page top
constexpr int kTabsMax = 4;

// One octet field: blanks then digits (blanks after them allowed); -1 for
// anything else, a minus sign among it.
long ReadField(const char *text, size_t len, int at) {
  long v = 0;
  bool digits = false, done = false;
  for (int i = at; i < at + kFieldLen && (size_t)i < len; i++) {
    const char c = text[i];
    if (c == ' ') {
      if (digits) done = true;
      continue;
    }
    if (c < '0' || c > '9' || done) return -1;
    v = v * 10 + (c - '0');
    digits = true;
  }
  return v;
}

long PortValue(const MENU_ITEM *item) {
  if (!item) return 0;
  char text[MENU_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%s", item->menu_value);
  return std::strtol(text, nullptr, 10);
}

}  // namespace

void OSD_FormatIpText(uint32_t a, char (&out)[MENU_TEXT_SIZE]) {
  std::snprintf(out, sizeof out, "%-3u.%-3u.%-3u.%-3u", a & 0xFFu, (a >> 8) & 0xFFu, (a >> 16) & 0xFFu, a >> 24);
}

uint32_t OSD_GetIpValue(const char *text, uint8_t mode) {
  const size_t len = text ? strnlen(text, MENU_TEXT_SIZE) : 0;
  if (mode == NET_IP_GATEWAY) {
    bool none = true;
    for (int i = 0; i < 4; i++) none = none && ReadField(text, len, kFieldAt[i]) == 0;
    if (none) return SETTING_NO_GATEWAY;
  }
  const bool host = mode == NET_IP_HOST || mode == NET_IP_GATEWAY;
  uint32_t result = 0;
  for (int i = 0; i < 4; i++) {
    long v = ReadField(text, len, kFieldAt[i]);
    if (v < 0) {
      v = 0;
      netInputErrFlag = 1;
    } else if (host && i == 0 && (v == 0 || v > (long)kHostFirstMax)) {
      v = kHostFirstMax;
      netInputErrFlag = 1;
    } else if (v > (long)kOctetMax) {
      v = kOctetMax;
      netInputErrFlag = 1;
    }
    result |= (uint32_t)v << (8 * i);
  }
  return result;
}

namespace {
// The item's port, the flag set outside the range the settings table gives `field`.
int PortIn(const MENU_ITEM *item, const char *field) {
  const long v = PortValue(item);
  const SettingRow *row = Settings_Find(SETUP_ID_NET, field);
  if (!row || v < row->min || v > row->max) netInputErrFlag = 1;
  return (int)v;
}
}  // namespace

int OSD_GetPortAbove1024(const MENU_ITEM *item) { return PortIn(item, "MobilePort"); }

int OSD_GetPortAbove0(const MENU_ITEM *item) { return PortIn(item, "WebPort"); }

int OSD_ComposeTabStrip(MENU_ITEM *table, int base, const int16_t *tab_items, int count, int shown) {
  if (!table || !tab_items || count <= 0 || count > kTabsMax) return -1;
  static TDE_SURFACE tab, tab_shown;  // the two pictures, past the page's own
  const PageImage images[] = {{OSD_IMG_TAB, &tab}, {OSD_IMG_TAB_ACTIVE, &tab_shown}};
  uint32_t at = pgTDEVirt1;
  if (OSD_LoadPageImagesAt(images, 2, &at) != 0) return -1;
  pgTDEVirt1 = at;
  MENU_ITEM &b = table[base];
  PageBlit blits[kTabsMax];
  PageText texts[kTabsMax];
  for (int k = 0; k < count; k++) {
    const MENU_ITEM &t = table[tab_items[k]];
    const bool lit = k == shown;
    const int x = b.origin_x + kTabX + kTabPitch * k, y = b.origin_y + kTabY - (lit ? kTabRaise : 0);
    blits[k] = {lit ? &tab_shown : &tab, x, y};
    texts[k] = {x, b.origin_y + (lit ? kTabTextLitY : kTabTextY), t.fg_color, t.bg_color, t.menu_title, kTabW, true};
  }
  return OSD_ComposePage(b.image[MENU_IMAGE_BACKGROUND], b.origin_x, b.origin_y, blits, count, texts, count);
}

int OSD_HitTestTabStrip(int x, int y, int count) {
  for (int k = 0; k < count && k < kTabsMax; k++) {
    const int left = MenuStartX + kTabX + kTabPitch * k, top = MenuStartY + kTabY;
    if (left < x && x < left + kTabW && top < y && y < top + kTabH) return k;
  }
  return -1;
}
