// Option list: row background, highlight, scrolling frame and thumb at the
// widget image base; rows printed from the controller's row array; the
// list's border drawn last, so that a lit row never hides it. Entered by
// the menu thread only. Never reads a row past the list's count.
#include "recorder/osd/osd_option_list.h"

#include <cstdio>

#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"

namespace {

constexpr int kRowW = 322, kFrameW = 341, kFrameH = 135, kThumbTravel = 68, kThumbDy = 17, kThumbDx = 322 - 1;
constexpr int kHighlightDx = 5;
constexpr int kScrollLeft = 312, kScrollRight = 339, kRowHitW = 307;
constexpr int kPageUpTop = 20, kRowDownTop = 119, kArrowH = 17, kOutsideMarginX = 10, kOutsideMarginY = 5;
constexpr int kShortList = 5;   // fewer rows: no scrolling
constexpr int kTextGap = 4;     // a row's text ends this far before its edge
// The border of the panel pictures: a light line outside, a dark one inside.
constexpr uint16_t kBorderLight = 0x2D7B, kBorderDark = 0x0421;

MENU_ITEM &Item() { return poption_list[0]; }

// The list's border round its rows (a short list) or its frame, over what
// the rows and the highlight drew of it.
void DrawBorder(int n) {
  const MENU_ITEM &m = Item();
  const int w = n < kShortList ? kRowW : kFrameW, h = n < kShortList ? OPTION_LIST_ROW_H * n : kFrameH;
  const int line = (int)finfo.line_length;
  OSD_FB_DrawFrame(m.origin_x, m.origin_y, w - 1, h - 1, line, kBorderLight, 1);
  OSD_FB_DrawFrame(m.origin_x + 1, m.origin_y + 1, w - 3, h - 3, line, kBorderDark, 1);
}

// The list drawn whole on the shown page: its border, then the refresh.
int Refresh(int n) {
  DrawBorder(n);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// Row i's text: the shown rows of a short list, the controller's rows of a
// scrolling one (already copied into strings).
void PrintRow(const WIN_WIDGET &w, int i) {
  MENU_ITEM &m = Item();
  if (i < 0 || i >= 5 || !w.strings[i]) return;
  std::snprintf(m.menu_title, sizeof m.menu_title, "%s", w.strings[i]);
  // A row's text ends inside its highlight (which ends inside the row,
  // before the scroll bar of a scrolling list).
  const int end = m.origin_x + kHighlightDx + (int)m.image[MENU_IMAGE_EXTRA].u32Width - kTextGap;
  (void)OSD_PrintTextIn(m.list_x, m.list_y + OPTION_LIST_ROW_H * i, end - m.list_x, m.fg_color, m.bg_color,
                        m.menu_title);
}

// One row plain (background at the list's left) or highlighted, in a job
// of its own; a scrolling list's last highlight ends with its frame.
int DrawRow(const WIN_WIDGET &w, int i, bool lit) {
  const MENU_ITEM &m = Item();
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  TDE_SURFACE s = m.image[lit ? MENU_IMAGE_EXTRA : MENU_IMAGE_BACKGROUND];
  const int room = kFrameH - OPTION_LIST_ROW_H * i;
  if (w.type >= kShortList && room > 0 && (int)s.u32Height > room) s.u32Height = (uint32_t)room;
  if (OSD_TDE_Bitblit(&s, m.origin_x + (lit ? kHighlightDx : 0), m.origin_y + OPTION_LIST_ROW_H * i, job) != 0)
    return -1;
  if (OSD_End_Job(job) != 0) return 0;
  PrintRow(w, i);
  return 0;
}

}  // namespace

int OSD_TDE_CreateOptionListSurface(int, int, int) {
  MENU_ITEM &m = Item();
  uint32_t at = OSD_WidgetSlot(WIDGET_SLOT_BOX);
  if (OSD_LoadImageAt(OSD_IMG_OPTLIST_FOCUS, &m.image[MENU_IMAGE_EXTRA], &at, true) != 0 ||
      OSD_LoadImageAt(OSD_IMG_OPTLIST_ROW, &m.image[MENU_IMAGE_BACKGROUND], &at, true) != 0 ||
      OSD_LoadImageAt(OSD_IMG_OPTLIST_FRAME, &m.image[MENU_IMAGE_NORMAL], &at, true) != 0 ||
      OSD_LoadImageAt(OSD_IMG_OPTLIST_THUMB, &m.image[MENU_IMAGE_FOCUS], &at, false) != 0)
    return -1;
  return 0;
}

int OSD_OptionListSetPos(int widget, int x, int y) {
  MENU_ITEM &m = Item();
  m.origin_x = x - 2;
  m.origin_y = y;
  m.box_left = x + 3;
  m.box_top = y + 3;
  m.list_x = x + 6;
  m.list_y = y + 5;
  m.bottom[0] = y + kThumbDy;
  WinWidget[widget].x = (uint16_t)x;
  WinWidget[widget].y = (uint16_t)y;
  return 0;
}

int OSD_OptionListHeight(int rows) { return rows < kShortList ? OPTION_LIST_ROW_H * rows : kFrameH; }

int OSD_OptionListDrawRows(int widget, int previous, int current) {
  WIN_WIDGET &w = WinWidget[widget];
  MENU_ITEM &m = Item();
  const int n = w.type;
  if (n < kShortList) {
    if (w.fresh) {
      const int job = OSD_StartDrawing();
      if (job < 0) return -1;
      for (int i = 0; i < n; i++) {
        if (OSD_TDE_Bitblit(&m.image[MENU_IMAGE_BACKGROUND], m.origin_x, m.origin_y + OPTION_LIST_ROW_H * i, job) != 0)
          return -1;
      }
      if (OSD_End_Job(job) != 0) return 0;
      for (int i = 0; i < n; i++) PrintRow(w, i);
      w.fresh = 0;
    }
    if (previous >= 0 && previous < n && DrawRow(w, previous, false) != 0) return -1;
    if (current >= 0 && current < n && DrawRow(w, current, true) != 0) return -1;
    return Refresh(n);
  }
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_Bitblit(&m.image[MENU_IMAGE_NORMAL], m.origin_x, m.origin_y, job) != 0) return -1;
  m.bottom[0] = w.top * kThumbTravel / (n - OPTION_LIST_VISIBLE) + m.origin_y + kThumbDy;
  if (OSD_TDE_Bitblit(&m.image[MENU_IMAGE_FOCUS], m.origin_x + kThumbDx, m.bottom[0], job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  for (int i = 0; i < OPTION_LIST_VISIBLE; i++) {
    const int row = w.top + i;
    w.strings[i] = row < n && w.rows ? w.rows[row] : nullptr;
    PrintRow(w, i);
  }
  if (current < 0 || current >= OPTION_LIST_VISIBLE) {
    (void)Refresh(n);
    return -1;
  }
  if (DrawRow(w, current, true) != 0) return -1;
  return Refresh(n);
}

int OSD_OptionListHitTest(int widget, int x, int y) {
  const WIN_WIDGET &w = WinWidget[widget];
  const MENU_ITEM &m = Item();
  const int n = w.type;
  if (n < kShortList) {
    if (x < m.origin_x || x > m.origin_x + kRowW || y < m.origin_y || y > m.origin_y + OPTION_LIST_ROW_H * n)
      return WIDGET_HIT_OUTSIDE;
    for (int i = 0; i < n; i++) {
      const int top = m.box_top + OPTION_LIST_ROW_H * i;
      if (m.box_left < x && x < m.box_left + kRowW && top < y && y < top + OPTION_LIST_ROW_H) return i;
    }
    return -1;
  }
  if (x < m.origin_x || x > m.origin_x + kFrameW + kOutsideMarginX || y < m.origin_y ||
      y > m.origin_y + kFrameH + kOutsideMarginY)
    return WIDGET_HIT_OUTSIDE;
  const int thumb = m.bottom[0];
  if (m.box_left + kScrollLeft < x && x < m.box_left + kScrollRight) {
    if (m.box_top + kPageUpTop < y && y < thumb) return LIST_HIT_PAGE_UP;
    if (thumb + OPTION_LIST_ROW_H < y && y < m.box_top + kRowDownTop) return LIST_HIT_PAGE_DOWN;
    if (m.box_top < y && y < m.box_top + kArrowH) return LIST_HIT_ROW_UP;
    if (y > m.box_top + kRowDownTop) return LIST_HIT_ROW_DOWN;
  }
  for (int i = 0; i < OPTION_LIST_VISIBLE; i++) {
    const int top = m.box_top + OPTION_LIST_ROW_H * i;
    if (m.box_left < x && x < m.box_left + kRowHitW && top < y && y < top + OPTION_LIST_ROW_H) return i;
  }
  return -1;
}
