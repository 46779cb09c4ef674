// Page conventions shared by the menu pages: the background restore, the two
// hit tests, pFiled_list and the generic item drawing. Entered by the menu
// thread only. Never reads an item outside the range a caller names.
#include "recorder/menus/osd_page.h"

#include <cstdio>
#include <cstring>

#include "platform/language.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_object.h"

char pFiled_list[FILED_LISTS][FILED_ENTRIES][FILED_TEXT];

namespace {

bool HasValueBox(const MENU_ITEM &m) { return m.right[MENU_RECT_VALUE] > m.left[MENU_RECT_VALUE]; }

// Adds item it's picture (highlighted or not) to the job.
int BlitItem(MENU_ITEM *page, const MENU_ITEM &it, bool lit, int job) {
  if (HasValueBox(it)) {
    const TDE_SURFACE &box = page[0].image[MENU_IMAGE_BOX];
    if (box.u32Width == 0) return 0;
    return OSD_TDE_Bitblit(&box, it.left[MENU_RECT_VALUE], it.top[MENU_RECT_VALUE], job);
  }
  const TDE_SURFACE &s = page[0].image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
  if (s.u32Width == 0) return 0;
  return OSD_TDE_Bitblit(&s, it.left[MENU_RECT_FOCUS], it.top[MENU_RECT_FOCUS], job);
}

void PrintItem(const MENU_ITEM &it, bool lit) {
  const uint16_t bg = lit ? OSD_COLOR_BLUE : it.bg_color;
  if (HasValueBox(it)) {
    OSD_PrintText(it.text_x, it.text_y, it.fg_color, bg, it.menu_value);
    return;
  }
  const int w = it.right[MENU_RECT_BUTTON] - it.left[MENU_RECT_BUTTON];
  const int h = it.bottom[MENU_RECT_BUTTON] - it.top[MENU_RECT_BUTTON];
  OSD_PrintText(OSD_CentreText(it.left[MENU_RECT_BUTTON], w, it.menu_title),
                it.top[MENU_RECT_BUTTON] + (h - FONT_24.load()) / 2, it.fg_color, bg, it.menu_title);
}

}  // namespace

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

int OSD_DrawPageItems(MENU_ITEM *page, int first, int count, int *last, int item) {
  if (!page || !last || item < 0) return 0;
  if (item >= count) return -1;
  const bool full = *last == SETUP_LAST_NONE;
  const bool old_valid = !full && *last >= 0 && *last < count;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full && OSD_TDE_QuickCopy(page[0].image[MENU_IMAGE_BACKGROUND], page[0].origin_x, page[0].origin_y, job) != 0)
    return -1;
  if (BlitItem(page, page[first + item], true, job) != 0) return -1;
  if (old_valid && BlitItem(page, page[first + *last], false, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  if (full) {
    for (int k = 0; k < count; k++) {
      const MENU_ITEM &it = page[first + k];
      if (HasValueBox(it)) OSD_PrintText(it.text_x, it.text_y, it.value_fg_color, it.value_bg_color, it.menu_value);
      else PrintItem(it, false);
    }
  }
  // The new item first, then the old one: a call with item == *last leaves it plain.
  PrintItem(page[first + item], true);
  if (old_valid) PrintItem(page[first + *last], false);
  *last = item;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}
