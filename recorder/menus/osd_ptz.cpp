// PTZ control panel drawing: the images loaded after the work page in a
// fixed order, the geometry laid out from the panel's position, the panel
// composed once and kept as its background, the highlight moved by
// re-blitting only the two fields concerned, and the preset boxes edited
// key by key. Entered by the menu thread only; draws only on the work page.
#include "recorder/menus/osd_ptz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/language.h"
#include "common/dvrsetup.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_entry.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

uint16_t PanelStartX = PTZ_PANEL_START_X, PanelStartY = PTZ_PANEL_START_Y;

namespace {

constexpr int kPadDx = 30, kPadDy = 50;        // the pad from the panel's corner
constexpr int kButtonGap = 25;                 // between plus (and minus) buttons
constexpr int kPlusDx = 30, kMinusDx = 80;     // plus column after the pad, minus after plus
constexpr int kSpeedDx = 40, kSpeedDy = 45;    // speed box from the last minus button
constexpr int kPresetDx = -100, kPresetDy = 55, kPresetGap = 50;  // preset boxes under the pad
constexpr int kExitDx = 30, kExitGap = 30;     // aux and exit buttons beside the minus column
constexpr int kTitleDy = 4, kCaptionDx = 15, kCaptionDy = 30, kButtonTextDy = 5, kCaptionGap = 6;
constexpr int kValueDx = 15, kValueDy = 6;     // value text inside a box
constexpr int kFrameThick = 3;                 // red frame of a highlighted box
constexpr int kPadArm = 38, kPadFar = 72, kPadEnd = 110;  // pad zone bands
constexpr uint16_t kGrey = OSD_COLOR_GREY;
constexpr int kWorkingCopies = 2;

// Working-copy pointers reserved for the panel (never set by this page).
void *g_working_copy[kWorkingCopies] = {nullptr, nullptr};
// Title of the controlled channel, shown at the right of the title strip.
char g_channel_title[MPP_CHANNEL_TITLE_SIZE] = {};
constexpr int kChannelTitleInset = 12;  // from the panel's right edge
constexpr int kChannelTitleGap = 8;     // at least this far from the panel's title
constexpr uint8_t kTwoByte = 0xA1;      // bytes from here belong to a GB2312 character

MENU_ITEM *PtzMenu() { return ptz_control_menu; }
MENU_ITEM &Item(int field) { return ptz_control_menu[field + 1]; }
bool IsPad(int field) { return field >= PTZ_FIELD_AUTO && field <= PTZ_FIELD_LEFT; }
bool IsBox(int field) { return field >= PTZ_FIELD_SPEED && field <= PTZ_FIELD_SET_PRESET; }

void Place(MENU_ITEM &m, int left, int top, const TDE_SURFACE &size) {
  for (int r : {MENU_RECT_BUTTON, MENU_RECT_FOCUS}) {
    m.left[r] = left;
    m.top[r] = top;
    m.right[r] = left + (int)size.u32Width;
    m.bottom[r] = top + (int)size.u32Height;
  }
}

int TextWidth(const char *text) { return (int)std::strlen(text) * FONT_24.load() / 2; }

// Value of a box at its place, in the item's colours.
void PrintValue(const MENU_ITEM &m) {
  (void)OSD_PrintTextIn(m.left[0] + kValueDx, m.top[0] + kValueDy, m.right[0] - m.left[0] - 2 * kValueDx,
                        m.value_fg_color, m.value_bg_color, m.menu_value);
}

void PrintButtonTitle(const MENU_ITEM &m) {
  (void)OSD_PrintTextCentred(m.left[0], m.right[0] - m.left[0], m.text_y, m.fg_color, m.bg_color, m.menu_title);
}

// The surface a field is blitted from: the pad with that part lit, a box,
// or a button's lit or normal image.
const TDE_SURFACE *Image(int field, bool lit) {
  MENU_ITEM &m = Item(field);
  if (IsPad(field)) return lit ? &m.image[MENU_IMAGE_NORMAL] : &Item(PTZ_FIELD_AUTO).image[MENU_IMAGE_FOCUS];
  if (IsBox(field)) return &m.image[MENU_IMAGE_NORMAL];
  return &m.image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
}

// One field in a job: a pad part lit (the pad image covers every part), a
// box again, or a button lit or normal followed by the normal pad unless a
// pad part is the new field.
int BlitField(int field, bool is_new, int new_field, int job) {
  const MENU_ITEM &pad = Item(PTZ_FIELD_AUTO);
  if (IsPad(field)) {
    if (!is_new) return 0;
    return OSD_TDE_Bitblit(Image(field, true), pad.left[0], pad.top[0], job);
  }
  const MENU_ITEM &m = Item(field);
  if (OSD_TDE_Bitblit(Image(field, is_new), m.left[0], m.top[0], job) != 0) return -1;
  if (IsBox(field) || IsPad(new_field)) return 0;
  return OSD_TDE_Bitblit(&pad.image[MENU_IMAGE_FOCUS], pad.left[0], pad.top[0], job);
}

// Texts of a field after its blit: a box's value (with the red frame when
// it is the new field), the aux and exit buttons' titles.
void FieldText(int field, bool is_new) {
  const MENU_ITEM &m = Item(field);
  if (IsBox(field)) {
    PrintValue(m);
    if (is_new) {
      const int w = m.right[0] - m.left[0], h = m.bottom[0] - m.top[0];
      OSD_FB_DrawFrame(m.left[0], m.top[0], w - kFrameThick, h - kFrameThick, (int)finfo.line_length, OSD_COLOR_RED,
                       kFrameThick);
    }
  } else if (field == PTZ_FIELD_AUX || field == PTZ_FIELD_EXIT) {
    PrintButtonTitle(m);
  }
}

// The controlled channel's title at the right of the title strip, cut (by
// whole characters) where it would reach the panel's own title.
void PrintChannelTitle(int px, int py, const MENU_ITEM &panel) {
  char text[MPP_CHANNEL_TITLE_SIZE];
  std::snprintf(text, sizeof text, "%s", g_channel_title);
  const int room = PTZ_PANEL_WIDTH - kChannelTitleInset - (PTZ_PANEL_WIDTH + TextWidth(panel.menu_title)) / 2 -
                   kChannelTitleGap;
  for (size_t n = std::strlen(text); n > 0 && TextWidth(text) > room; n = std::strlen(text)) {
    const bool two = n >= 2 && (uint8_t)text[n - 1] >= kTwoByte && (uint8_t)text[n - 2] >= kTwoByte;
    text[n - (two ? 2 : 1)] = '\0';
  }
  (void)OSD_PrintTextIn(px + PTZ_PANEL_WIDTH - kChannelTitleInset - TextWidth(text), py + kTitleDy, TextWidth(text),
                        panel.fg_color, panel.bg_color, text);
}

// Strictly inside (unsigned compares: a point left of or above the panel is
// never inside).
bool Inside(unsigned x, unsigned y, int left, int top, int right, int bottom) {
  return (unsigned)left < x && x < (unsigned)right && (unsigned)top < y && y < (unsigned)bottom;
}

}  // namespace

void OSD_InitPtzControlField(int channel, void *) {
  OSD_ClearFiledList();
  OSD_SetPtzControlValue(PTZ_FIELD_SPEED, "2");
  OSD_SetPtzControlValue(PTZ_FIELD_CALL_PRESET, "");
  OSD_SetPtzControlValue(PTZ_FIELD_SET_PRESET, "");
  OSD_SetPtzControlChannel(channel);
}

void OSD_SetPtzControlChannel(int channel) {
  Mpp_ChannelTitle(channel, g_channel_title);
  // A channel whose camera has no name is shown by its number.
  if (g_channel_title[0] == '\0' && channel >= 0 && channel < SETUP_CHANNEL_ENTRIES)
    std::snprintf(g_channel_title, sizeof g_channel_title, "CH-%02d", channel + 1);
}

void OSD_ClearPtzControlField(uint16_t n) {
  if (n < kWorkingCopies) g_working_copy[n] = nullptr;
}

const char *OSD_PtzControlValue(int field) {
  return PtzMenu() && IsBox(field) ? Item(field).menu_value : "";
}

void OSD_SetPtzControlValue(int field, const char *text) {
  if (!PtzMenu() || !IsBox(field)) return;
  std::snprintf(Item(field).menu_value, sizeof Item(field).menu_value, "%s", text ? text : "");
}

int OSD_LayoutPtzControl() {
  MENU_ITEM *m = PtzMenu();
  if (!m) return 0;
  const int px = PanelStartX, py = PanelStartY;
  for (int i = 0; i < PTZ_ITEMS; i++) {
    m[i].origin_x = px;
    m[i].origin_y = py;
  }
  for (int f = PTZ_FIELD_AUTO; f <= PTZ_FIELD_LEFT; f++) Place(Item(f), px + kPadDx, py + kPadDy, m[1].image[1]);
  const MENU_ITEM &pad = Item(PTZ_FIELD_AUTO);
  for (int k = 0; k < 3; k++) {
    MENU_ITEM &plus = Item(PTZ_FIELD_ZOOM_IN + k);
    const int h = (int)plus.image[MENU_IMAGE_NORMAL].u32Height;
    Place(plus, pad.right[0] + kPlusDx, py + kPadDy + k * (h + kButtonGap), plus.image[MENU_IMAGE_NORMAL]);
  }
  const MENU_ITEM &zoom_in = Item(PTZ_FIELD_ZOOM_IN);
  for (int k = 0; k < 3; k++) {
    MENU_ITEM &minus = Item(PTZ_FIELD_ZOOM_OUT + k);
    const int h = (int)minus.image[MENU_IMAGE_NORMAL].u32Height;
    Place(minus, zoom_in.right[0] + kMinusDx, zoom_in.top[0] + k * (h + kButtonGap), minus.image[MENU_IMAGE_NORMAL]);
  }
  const MENU_ITEM &iris_close = Item(PTZ_FIELD_IRIS_CLOSE);
  MENU_ITEM &speed = Item(PTZ_FIELD_SPEED);
  Place(speed, iris_close.right[0] + kSpeedDx, iris_close.bottom[0] + kSpeedDy, speed.image[MENU_IMAGE_NORMAL]);
  for (int k = 0; k < 2; k++) {
    MENU_ITEM &box = Item(PTZ_FIELD_CALL_PRESET + k);
    const int w = (int)box.image[MENU_IMAGE_NORMAL].u32Width;
    Place(box, pad.right[0] + kPresetDx + k * (w + kPresetGap), pad.bottom[0] + kPresetDy,
          box.image[MENU_IMAGE_NORMAL]);
  }
  const MENU_ITEM &zoom_out = Item(PTZ_FIELD_ZOOM_OUT);
  for (int k = 0; k < 2; k++) {
    MENU_ITEM &b = Item(PTZ_FIELD_AUX + k);
    const TDE_SURFACE &s = b.image[MENU_IMAGE_NORMAL];
    Place(b, zoom_out.right[0] + kExitDx, zoom_out.top[0] + k * ((int)s.u32Height + kExitGap), s);
    b.text_x = b.left[0] + ((int)s.u32Width - TextWidth(b.menu_title)) / 2;
    b.text_y = b.top[0] + kButtonTextDy;
  }
  return 0;
}

int OSD_TDE_CreatePtzControlSurface() {
  MENU_ITEM *m = PtzMenu();
  if (!m) return -1;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  // Images in their order, one after the other from the end of the work page.
  MENU_ITEM &z = m[0];
  struct Load {
    int id;
    TDE_SURFACE *surface;
  } const loads[] = {
      {OSD_IMG_PTZ_PANEL, &z.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_PTZ_PAD, &m[1].image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_PTZ_PAD_CENTRE, &m[1].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_PAD_UP, &m[2].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_PAD_RIGHT, &m[3].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_PAD_DOWN, &m[4].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_PAD_LEFT, &m[5].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_PLUS, &m[6].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_PLUS_FOCUS, &m[6].image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_PTZ_MINUS, &m[9].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_MINUS_FOCUS, &m[9].image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_PTZ_BOX, &m[12].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_BOX, &m[13].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_BUTTON, &m[15].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_PTZ_BUTTON_FOCUS, &m[15].image[MENU_IMAGE_FOCUS]},
  };
  uint32_t phys = OSD_AfterWorkPage();
  for (const Load &l : loads)
    if (OSD_LoadImageAt(l.id, l.surface, &phys, true) != 0) return -1;
  pgTDEVirt1 = phys;
  for (int i = 1; i < PTZ_ITEMS; i++) m[i].image[MENU_IMAGE_BACKGROUND] = z.image[MENU_IMAGE_BACKGROUND];
  for (int i : {7, 8}) {
    m[i].image[MENU_IMAGE_NORMAL] = m[6].image[MENU_IMAGE_NORMAL];
    m[i].image[MENU_IMAGE_FOCUS] = m[6].image[MENU_IMAGE_FOCUS];
  }
  for (int i : {10, 11}) {
    m[i].image[MENU_IMAGE_NORMAL] = m[9].image[MENU_IMAGE_NORMAL];
    m[i].image[MENU_IMAGE_FOCUS] = m[9].image[MENU_IMAGE_FOCUS];
  }
  m[14].image[MENU_IMAGE_NORMAL] = m[13].image[MENU_IMAGE_NORMAL];
  m[16].image[MENU_IMAGE_NORMAL] = m[15].image[MENU_IMAGE_NORMAL];
  m[16].image[MENU_IMAGE_FOCUS] = m[15].image[MENU_IMAGE_FOCUS];
  for (int i = 2; i <= 5; i++) m[i].image[MENU_IMAGE_FOCUS] = m[1].image[MENU_IMAGE_FOCUS];
  (void)OSD_LayoutPtzControl();
  // m[14].title_color is grey: the aux button does nothing here.
  Item(PTZ_FIELD_AUX).fg_color = kGrey;

  const int px = PanelStartX, py = PanelStartY;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(z.image[MENU_IMAGE_BACKGROUND], px, py, job) != 0) return -1;
  const MENU_ITEM &pad = Item(PTZ_FIELD_AUTO);
  if (OSD_TDE_Bitblit(&pad.image[MENU_IMAGE_FOCUS], pad.left[0], pad.top[0], job) != 0) return -1;
  for (int i = 6; i < PTZ_ITEMS; i++)
    if (OSD_TDE_Bitblit(&m[i].image[MENU_IMAGE_NORMAL], m[i].left[0], m[i].top[0], job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  (void)OSD_PrintTextCentred(px, PTZ_PANEL_WIDTH, py + kTitleDy, z.fg_color, z.bg_color, z.menu_title);
  PrintChannelTitle(px, py, z);
  // Captions: a plus button's up to its minus button, the preset boxes'
  // each up to the next caption, the speed's up to the panel's edge.
  for (int f = PTZ_FIELD_ZOOM_IN; f <= PTZ_FIELD_IRIS_OPEN; f++) {
    const MENU_ITEM &b = Item(f);
    const int x = b.right[0] + kCaptionDx;
    (void)OSD_PrintTextIn(x, b.top[0], Item(f + 3).left[0] - kCaptionGap - x, b.fg_color, b.bg_color, b.menu_title);
  }
  const MENU_ITEM &speed = Item(PTZ_FIELD_SPEED);
  (void)OSD_PrintTextIn(speed.left[0], speed.top[0] - kCaptionDy, px + PTZ_PANEL_WIDTH - kCaptionGap - speed.left[0],
                        speed.fg_color, speed.bg_color, speed.menu_title);
  const int preset_end[2] = {Item(PTZ_FIELD_SET_PRESET).left[0] - kCaptionDx, speed.left[0]};
  for (int f : {PTZ_FIELD_CALL_PRESET, PTZ_FIELD_SET_PRESET}) {
    const MENU_ITEM &b = Item(f);
    const int x = b.left[0] - kCaptionDx;
    (void)OSD_PrintTextIn(x, b.top[0] - kCaptionDy, preset_end[f - PTZ_FIELD_CALL_PRESET] - kCaptionGap - x,
                          b.fg_color, b.bg_color, b.menu_title);
  }
  PrintButtonTitle(Item(PTZ_FIELD_AUX));
  PrintButtonTitle(Item(PTZ_FIELD_EXIT));
  // From now on a whole redraw copies the finished panel.
  OSD_FB_Download((uint16_t)px, (uint16_t)py, PTZ_PANEL_WIDTH, PTZ_PANEL_HEIGHT, (int)finfo.line_length,
                  OSD_VirtOf(z.image[MENU_IMAGE_BACKGROUND].u32PhyAddr));
  return 0;
}

int OSD_DrawPtzControl(int *last, int field) {
  MENU_ITEM *m = PtzMenu();
  if (!m || !last || field < 0) return 0;
  const bool whole = *last == SETUP_LAST_NONE;
  const int old = *last;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (whole && OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], PanelStartX, PanelStartY, job) != 0) return -1;
  if (field < PTZ_FIELDS && BlitField(field, true, field, job) != 0) return -1;
  if (!whole && old >= 0 && old < PTZ_FIELDS && old != field && BlitField(old, false, field, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) {
    std::printf("in draw PTZ , end job error \n");
    return 0;
  }
  if (whole)
    for (int f = PTZ_FIELD_SPEED; f <= PTZ_FIELD_SET_PRESET; f++) PrintValue(Item(f));
  if (field < PTZ_FIELDS) FieldText(field, true);
  if (!whole && old >= 0 && old < PTZ_FIELDS && old != field) FieldText(old, false);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  *last = field;
  return 0;
}

int OSD_HitTestPtzControl(unsigned x, unsigned y) {
  MENU_ITEM *m = PtzMenu();
  if (!m) return -1;
  const int c = Item(PTZ_FIELD_AUTO).left[0], e = Item(PTZ_FIELD_AUTO).top[0];
  if (Inside(x, y, c, e + kPadArm, c + kPadArm, e + kPadFar)) return PTZ_FIELD_LEFT;
  if (Inside(x, y, c + kPadFar, e + kPadArm, c + kPadEnd, e + kPadFar)) return PTZ_FIELD_RIGHT;
  if ((unsigned)(c + kPadArm) < x && x < (unsigned)(c + kPadFar)) {
    if (Inside(x, y, c + kPadArm, e, c + kPadFar, e + kPadArm)) return PTZ_FIELD_UP;
    if (Inside(x, y, c + kPadArm, e + kPadFar, c + kPadFar, e + kPadEnd)) return PTZ_FIELD_DOWN;
    if (Inside(x, y, c + kPadArm, e + kPadArm, c + kPadFar, e + kPadFar)) return PTZ_FIELD_AUTO;
  }
  for (int f = PTZ_FIELD_ZOOM_IN; f < PTZ_FIELDS; f++) {
    const MENU_ITEM &i = Item(f);
    if (Inside(x, y, i.left[0], i.top[0], i.right[0], i.bottom[0])) return f;
  }
  if (Inside(x, y, PanelStartX, PanelStartY, PanelStartX + PTZ_PANEL_WIDTH, PanelStartY + PTZ_TITLE_STRIP))
    return PTZ_HIT_TITLE;
  return -1;
}

int OSD_UpdatePtzControlField(int, const char *key, int field) {
  if (field <= 0 || !PtzMenu() || !key) return 0;
  const bool preset = field == PTZ_FIELD_CALL_PRESET || field == PTZ_FIELD_SET_PRESET;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (preset && OSD_TDE_Bitblit(Image(field, false), Item(field).left[0], Item(field).top[0], job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  if (preset) {
    MENU_ITEM &m = Item(field);
    // A fourth digit is refused (the box keeps its three); no key (a closed
    // keypad) only shows the box again. A number above the highest preset
    // stays as typed: the page refuses it when the keypad closes.
    const bool digit = key[0] >= '0' && key[0] <= '9';
    const char one[2] = {key[0], 0};
    if (key[0] != 0 && !(digit && std::strlen(m.menu_value) >= PTZ_PRESET_DIGITS))
      (void)OSD_EditItemValue(&m, one, PTZ_PRESET_DIGITS);
    if (m.menu_value[0] == '\0') std::snprintf(m.menu_value, sizeof m.menu_value, "0");
    PrintValue(m);
  }
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  return 0;
}
