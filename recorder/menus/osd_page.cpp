// Page conventions shared by the menu pages: the background restore, the two
// hit tests, where a pop-up opens under the value being edited, pFiled_list,
// placing items, loading a page's pictures, composing its static picture and
// the generic item drawing. Entered by the menu thread only. Never reads an item outside the range a caller names;
// never prints a masked value's characters.
#include "recorder/menus/osd_page.h"

#include <cstdio>
#include <cstring>

#include "platform/language.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_object.h"

char pFiled_list[FILED_LISTS][FILED_ENTRIES][FILED_TEXT];

namespace {

constexpr int kValueDx = 6, kValueDy = 5;  // a value's text inside its box

constexpr int kEventItems = 21, kLogItems = 38;   // items a sub-page of the alarm and log pages
constexpr int kEventDropY = 36;                  // the keypad under the alarm page's box

int PositionOf(const MENU_ITEM *page, int item, int drop, int out[2]) {
  out[0] = page[item].left[MENU_RECT_VALUE];
  out[1] = page[item].top[MENU_RECT_VALUE] + drop;
  return 0;
}

bool HasValueBox(const MENU_ITEM &m) { return m.right[MENU_RECT_VALUE] > m.left[MENU_RECT_VALUE]; }

// An item with neither a value box nor a button is not on the page.
bool IsPlaced(const MENU_ITEM &m) {
  return HasValueBox(m) || m.right[MENU_RECT_BUTTON] > m.left[MENU_RECT_BUTTON];
}

// Adds item it's picture (highlighted or not) to the job.
int BlitItem(MENU_ITEM *page, const MENU_ITEM &it, bool lit, int job) {
  if (!IsPlaced(it)) return 0;
  if (HasValueBox(it)) {
    const TDE_SURFACE &box = page[0].image[MENU_IMAGE_BOX];
    if (box.u32Width == 0) return 0;
    return OSD_TDE_Bitblit(&box, it.left[MENU_RECT_VALUE], it.top[MENU_RECT_VALUE], job);
  }
  const TDE_SURFACE &s = page[0].image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
  if (s.u32Width == 0) return 0;
  return OSD_TDE_Bitblit(&s, it.left[MENU_RECT_FOCUS], it.top[MENU_RECT_FOCUS], job);
}

void PrintItem(const MENU_ITEM &it, bool lit, bool masked) {
  if (!IsPlaced(it)) return;
  const uint16_t bg = lit ? OSD_COLOR_BLUE : it.bg_color;
  if (HasValueBox(it)) {
    char shown[MENU_TEXT_SIZE];
    OSD_PrintText(it.text_x, it.text_y, it.fg_color, bg, OSD_ShownValue(it.menu_value, masked, shown));
    return;
  }
  const PageText t = OSD_ButtonCaption(it);
  OSD_PrintText(t.x, t.y, t.fg, bg, t.text);
}

}  // namespace

int OSD_GetEditItemPos(sp_setup_object *pso, int out[2]) {
  if (!pso || !out) return -1;
  const int s = pso->sub_state;
  if (pso->cur_id == SETUP_EVENT) {
    if (!pevent_set_menu) return 0;
    int item = -1;
    if (s == 0 || s == 1 || s == 5) item = (s + 1) * kEventItems + pso->cur_loc[44 + s] + 1;
    else if (s >= 2 && s <= 4) item = (s + 1) * kEventItems + pso->cur_loc[44 + s] + 2;
    else if (s >= 9 && s <= 11) item = (s + 1) * kEventItems + pso->cur_loc[48 + s];
    if (item < 0 || item >= Menu_PageItems(&pevent_set_menu)) return 0;
    return PositionOf(pevent_set_menu, item, kEventDropY, out);
  }
  if (pso->cur_id == SETUP_LOG_QUERY) {
    if (!plog_query_menu || (s != 0 && s != 1)) return 0;
    const int item = (s + 1) * kLogItems + pso->cur_loc[28 + s] + 3;
    if (item < 0 || item >= Menu_PageItems(&plog_query_menu)) return 0;
    return PositionOf(plog_query_menu, item, 0, out);
  }
  return -1;
}

void OSD_ClearFiledList() { std::memset(pFiled_list, 0, sizeof pFiled_list); }

void OSD_SetFiledEntry(int n, int i, const char *text) {
  if (n < 0 || n >= FILED_LISTS || i < 0 || i >= FILED_ENTRIES) return;
  std::snprintf(pFiled_list[n][i], FILED_TEXT, "%s", text ? text : "");
}

int OSD_DrawMenuBackground(MENU_ITEM *page) {
  if (!page) return -1;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(page[0].image[MENU_IMAGE_BACKGROUND], page[0].origin_x, page[0].origin_y, job) != 0) return -1;
  (void)OSD_End_Job(job);
  return 0;
}

int OSD_HitTestMenuItem(MENU_ITEM *page, int x, int y, int count) {
  if (!page) return -1;
  for (int i = 0; i < count; i++) {
    const MENU_ITEM &m = page[i + 1];
    if (m.box_left < x && x < m.box_right && m.box_top < y && y < m.box_bottom) return i;
  }
  return -1;
}

int OSD_HitTestMenuPage(int x, int y, MENU_ITEM *page, int count) {
  if (!page) return -1;
  const TDE_SURFACE &bg = page[0].image[MENU_IMAGE_BACKGROUND];
  const int ox = page[0].origin_x, oy = page[0].origin_y;
  if (x < ox || x > ox + (int)bg.u32Width || y < oy || y > oy + (int)bg.u32Height) return MENU_OUTSIDE;
  for (int i = 0; i < count; i++) {
    const MENU_ITEM &m = page[i];
    if (m.box_left <= x && x < m.box_right && m.box_top <= y && y < m.box_bottom) return i;
  }
  return -1;
}

int OSD_DrawPageItems(MENU_ITEM *page, int first, int count, int *last, int item, uint32_t masked) {
  if (!page || !last || item < 0) return 0;
  const bool lit_valid = item < count;
  const bool full = *last == SETUP_LAST_NONE;
  const bool old_valid = !full && *last >= 0 && *last < count;
  auto is_masked = [masked](int k) { return k < 32 && ((masked >> k) & 1u) != 0; };
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full && OSD_TDE_QuickCopy(page[0].image[MENU_IMAGE_BACKGROUND], page[0].origin_x, page[0].origin_y, job) != 0)
    return -1;
  if (lit_valid && BlitItem(page, page[first + item], true, job) != 0) return -1;
  if (old_valid && BlitItem(page, page[first + *last], false, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  if (full) {
    for (int k = 0; k < count; k++) {
      const MENU_ITEM &it = page[first + k];
      if (HasValueBox(it)) {
        char shown[MENU_TEXT_SIZE];
        OSD_PrintText(it.text_x, it.text_y, it.value_fg_color, it.value_bg_color,
                      OSD_ShownValue(it.menu_value, is_masked(k), shown));
      } else {
        PrintItem(it, false, false);
      }
    }
  }
  // The new item first, then the old one: a call with item == *last leaves it plain.
  if (lit_valid) PrintItem(page[first + item], true, is_masked(item));
  if (old_valid) PrintItem(page[first + *last], false, is_masked(*last));
  *last = item;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

const char *OSD_ShownValue(const char *value, bool masked, char (&out)[MENU_TEXT_SIZE]) {
  if (!masked) return value;
  const size_t n = strnlen(value, MENU_TEXT_SIZE - 1);
  std::memset(out, '*', n);
  out[n] = 0;
  return out;
}

void OSD_ClearShownPages() {
  for (int page : {0, 1}) {
    CurOnShow.store(page);
    OSD_FB_ClearPage(page);
  }
  CurOnShow.store(OSD_PAGE_WORK);
}

void OSD_SetItemRect(MENU_ITEM &m, int r, int x, int y, int w, int h) {
  if (r < 0 || r >= MENU_RECT_COUNT) return;
  m.left[r] = x;
  m.top[r] = y;
  m.right[r] = x + w;
  m.bottom[r] = y + h;
}

void OSD_SetItemBox(MENU_ITEM &m, int x, int y, int w, int h) {
  m.box_left = x;
  m.box_top = y;
  m.box_right = x + w;
  m.box_bottom = y + h;
}

void OSD_PlaceButton(MENU_ITEM &m, int x, int y) {
  const int w = (int)m.image[MENU_IMAGE_NORMAL].u32Width, h = (int)m.image[MENU_IMAGE_NORMAL].u32Height;
  OSD_SetItemRect(m, MENU_RECT_BUTTON, x, y, w, h);
  OSD_SetItemRect(m, MENU_RECT_FOCUS, x, y, w, h);
  OSD_SetItemBox(m, x, y, w, h);
}

void OSD_PlaceValueBox(MENU_ITEM &m, int x, int y, int w, int h) {
  OSD_SetItemRect(m, MENU_RECT_VALUE, x, y, w, h);
  OSD_SetItemBox(m, x, y, w, h);
  m.text_x = x + kValueDx;
  m.text_y = y + kValueDy;
}

int OSD_LoadPageImagesAt(const PageImage *images, int count, uint32_t *at) {
  for (int i = 0; i < count; i++) {
    if (OSD_LoadImageAt(images[i].image_id, images[i].surface, at, true) != 0) return -1;
  }
  return 0;
}

int OSD_LoadPageImages(const PageImage *images, int count) {
  uint32_t at = OSD_AfterWorkPage();
  if (OSD_LoadPageImagesAt(images, count, &at) != 0) return -1;
  pgTDEVirt1 = at;
  return 0;
}

PageText OSD_ButtonCaption(const MENU_ITEM &b) {
  const int w = b.right[MENU_RECT_BUTTON] - b.left[MENU_RECT_BUTTON];
  const int h = b.bottom[MENU_RECT_BUTTON] - b.top[MENU_RECT_BUTTON];
  return PageText{OSD_CentreText(b.left[MENU_RECT_BUTTON], w, b.menu_title),
                  b.top[MENU_RECT_BUTTON] + (h - FONT_24.load()) / 2, b.fg_color, b.bg_color, b.menu_title};
}

int OSD_PageButtonX(int j, int n) { return MenuStartX + PAGE_WIDTH - PAGE_BUTTON_PITCH * (n - j); }

int OSD_LayoutFormPage(MENU_ITEM *base, const PageFormLayout &f) {
  const int x0 = MenuStartX, y0 = MenuStartY;
  base[0].origin_x = x0;
  base[0].origin_y = y0;
  for (int k = 0; k < f.boxes; k++) {
    MENU_ITEM &m = base[f.first + k];
    for (int r = 0; r < MENU_RECT_COUNT; r++) OSD_SetItemRect(m, r, 0, 0, 0, 0);
    OSD_SetItemBox(m, 0, 0, 0, 0);
    if ((f.hidden >> k) & 1u) continue;
    OSD_PlaceValueBox(m, x0 + PAGE_BOX_X, y0 + PAGE_ROW_Y + PAGE_ROW_PITCH * k, PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT);
  }
  for (int j = 0; j < f.buttons; j++) {
    MENU_ITEM &b = base[f.first + f.boxes + j];
    b.image[MENU_IMAGE_NORMAL] = base[0].image[MENU_IMAGE_NORMAL];
    b.image[MENU_IMAGE_FOCUS] = base[0].image[MENU_IMAGE_FOCUS];
    OSD_PlaceButton(b, OSD_PageButtonX(j, f.buttons), y0 + PAGE_BUTTON_Y);
  }
  return 0;
}

int OSD_ComposeFormPage(MENU_ITEM *base, const PageFormLayout &f) {
  const int x0 = MenuStartX, y0 = MenuStartY;
  constexpr int kMaxPieces = 24;
  PageBlit blits[kMaxPieces];
  PageText texts[kMaxPieces];
  int nb = 0, nt = 0;
  const MENU_ITEM &z = base[0];
  if (f.rules) {
    blits[nb++] = {&z.image[MENU_IMAGE_EXTRA], x0, y0 + PAGE_RULE_TOP_Y};
    blits[nb++] = {&z.image[MENU_IMAGE_EXTRA], x0, y0 + PAGE_RULE_BOTTOM_Y};
  }
  const int tx = f.title_x < 0 ? OSD_CentreText(x0, PAGE_WIDTH, z.menu_title) : x0 + f.title_x;
  texts[nt++] = {tx, y0 + f.title_y, z.fg_color, z.bg_color, z.menu_title};
  for (int k = 0; k < f.boxes && nb < kMaxPieces && nt < kMaxPieces; k++) {
    if ((f.hidden >> k) & 1u) continue;
    const MENU_ITEM &m = base[f.first + k];
    blits[nb++] = {&z.image[MENU_IMAGE_BOX], m.left[MENU_RECT_VALUE], m.top[MENU_RECT_VALUE]};
    texts[nt++] = {x0 + PAGE_CAPTION_X, m.top[MENU_RECT_VALUE], m.fg_color, m.bg_color, m.menu_title};
  }
  for (int j = 0; j < f.buttons && nb < kMaxPieces && nt < kMaxPieces; j++) {
    const MENU_ITEM &b = base[f.first + f.boxes + j];
    blits[nb++] = {&b.image[MENU_IMAGE_NORMAL], b.left[MENU_RECT_BUTTON], b.top[MENU_RECT_BUTTON]};
    texts[nt++] = OSD_ButtonCaption(b);
  }
  return OSD_ComposePage(base[0].image[MENU_IMAGE_BACKGROUND], x0, y0, blits, nb, texts, nt);
}

int OSD_ComposePage(TDE_SURFACE &background, int x, int y, const PageBlit *blits, int nblits, const PageText *texts,
                    int ntexts) {
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(background, x, y, job) != 0) return -1;
  for (int i = 0; i < nblits; i++) {
    if (blits[i].surface->u32Width == 0) continue;
    if (OSD_TDE_Bitblit(blits[i].surface, blits[i].x, blits[i].y, job) != 0) return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  for (int i = 0; i < ntexts; i++) OSD_PrintText(texts[i].x, texts[i].y, texts[i].fg, texts[i].bg, texts[i].text);
  OSD_FB_Download((uint16_t)x, (uint16_t)y, (uint16_t)background.u32Width, (uint16_t)background.u32Height,
                  (int)finfo.line_length, OSD_VirtOf(background.u32PhyAddr));
  return 0;
}
