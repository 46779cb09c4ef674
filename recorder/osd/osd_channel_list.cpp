// Channel list: cells laid out six a row from the list's position, the
// captured background with the numbers, the highlight of one cell and the
// language's "all" caption on the last cell. Entered by the menu thread.
#include "recorder/osd/osd_channel_list.h"

#include <cstdio>
#include <cstring>

#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"

namespace {

// Lays out a grid of cells, paints it and tells which cell a point falls in. Creation loads the
// two images, places the cells, draws the background with its captions and captures the result
// into the background image, so a later draw restores the list with one blit. The records of
// pchannel_list are the shared state: drawing and hit testing use the position stored there, so
// the list must be created or placed first.
constexpr int kCell = 34, kColumns = 6, kWidth = CHANNEL_LIST_WIDTH, kHeight = CHANNEL_LIST_HEIGHT;
constexpr int kHitInset = 3, kNumberDy = 3, kNumberDxOneDigit = 9, kNumberDxTwoDigits = 3, kCaptionInset = 1;

int Cells() {
  // The widget's type serves as its cell count. It is held to 1 at least, so Cells() - 1 is a
  // usable index even for a count of 0.
  const int n = WinWidget[CHANNEL_LIST_WIDGET].type;
  return n < 1 ? 1 : n > CHANNEL_LIST_CELLS ? CHANNEL_LIST_CELLS : n;
}

// A cell's caption centred in it (a long "all" in the small font).
void PrintCell(int i) {
  const MENU_ITEM &c = pchannel_list[i];
  const int left = c.left[MENU_RECT_ROW] + kCaptionInset;
  (void)OSD_PrintTextCentred(left, kCell - 2 * kCaptionInset, c.list_y, c.fg_color, c.bg_color, c.menu_title);
}

}  // namespace

int OSD_ChannelListSetPos(int, int x, int y) {
  for (int i = 0; i < CHANNEL_LIST_CELLS; i++) {
    MENU_ITEM &c = pchannel_list[i];
    // Column is the remainder, row the quotient: cell 8 at x = 100, y = 50 gets left 100 + 34 * 2
    // = 168 and top 50 + 34 * 1 = 84.
    const int left = x + kCell * (i % kColumns), top = y + kCell * (i / kColumns);
    c.left[MENU_RECT_ROW] = left;
    c.top[MENU_RECT_ROW] = top;
    c.right[MENU_RECT_ROW] = left + kCell;
    c.bottom[MENU_RECT_ROW] = top + kCell;
    c.box_left = left + kHitInset;
    c.box_top = top + kHitInset;
    c.box_right = left + kCell - kHitInset;
    c.box_bottom = top + kCell - kHitInset;
    c.list_x = left + (i < 9 ? kNumberDxOneDigit : kNumberDxTwoDigits);
    c.list_y = top + kNumberDy;
  }
  pchannel_list[0].origin_x = x;
  pchannel_list[0].origin_y = y;
  return 0;
}

int OSD_TDE_CreateChannelListSurface(int widget, int x, int y) {
  MENU_ITEM &m = pchannel_list[0];
  uint32_t at = OSD_WidgetSlot(WIDGET_SLOT_BOX);
  if (OSD_LoadImageAt(OSD_IMG_CHLIST_CELL, &m.image[MENU_IMAGE_EXTRA], &at, true) != 0 ||
      OSD_LoadImageAt(OSD_IMG_CHLIST_BG, &m.image[MENU_IMAGE_BACKGROUND], &at, false) != 0)
    return -1;
  const int n = Cells();
  // Copies the surface description, so one picture in memory serves the other cells' highlight
  // too.
  for (int i = 1; i < n; i++) pchannel_list[i].image[MENU_IMAGE_EXTRA] = m.image[MENU_IMAGE_EXTRA];
  OSD_ChannelListSetPos(widget, x, y);
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_Bitblit(&m.image[MENU_IMAGE_BACKGROUND], x, y, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  // The last cell's caption depends on the language: every draw prints it.
  for (int i = 0; i < n - 1; i++) PrintCell(i);
  // Comes after the job and the captions, since it keeps what the page holds at that moment.
  OSD_FB_Download((uint16_t)x, (uint16_t)y, kWidth, kHeight, (int)finfo.line_length,
                  OSD_VirtOf(m.image[MENU_IMAGE_BACKGROUND].u32PhyAddr));
  return 0;
}

int OSD_ListSetContent(int widget, const char *const *texts) {
  if (!texts) return 0;
  if (widget == CHANNEL_LIST_WIDGET) {
    for (int i = 0; i < CHANNEL_LIST_CELLS - 1; i++)
      std::memcpy(pchannel_list[i].menu_title, pchannel_list[i].menu_value, MENU_TEXT_SIZE);
    // Must follow the loop: with 9 cells, index 8 first gets its own value and then this caption
    // over it.
    std::snprintf(pchannel_list[Cells() - 1].menu_title, MENU_TEXT_SIZE, "%s", texts[0] ? texts[0] : "");
  } else if (widget == OPTION_LIST_WIDGET) {
    WIN_WIDGET &w = WinWidget[widget];
    w.rows = texts;
    w.fresh = 1;
    for (int i = 0; i < w.type && i < 5; i++) w.strings[i] = texts[i];
  }
  return 0;
}

int OSD_ChannelListDraw(int, int focus) {
  const int n = Cells();
  const MENU_ITEM &m = pchannel_list[0];
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_Bitblit(&m.image[MENU_IMAGE_BACKGROUND], m.origin_x, m.origin_y, job) != 0) return -1;
  const bool lit = focus >= 0 && focus < n;
  if (lit) {
    const MENU_ITEM &c = pchannel_list[focus];
    if (OSD_TDE_Bitblit(&c.image[MENU_IMAGE_EXTRA], c.left[MENU_RECT_ROW], c.top[MENU_RECT_ROW], job) != 0) return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  // Printed after the job has ended, because the blits of background and highlight cover these
  // captions.
  PrintCell(n - 1);
  if (lit) PrintCell(focus);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_ChannelListHitTest(int, int x, int y) {
  const MENU_ITEM &m = pchannel_list[0];
  if (x < m.origin_x || x > m.origin_x + kWidth || y < m.origin_y || y > m.origin_y + kHeight)
    return WIDGET_HIT_OUTSIDE;
  for (int i = 0; i < Cells(); i++) {
    const MENU_ITEM &c = pchannel_list[i];
    // Strict comparisons on the inset box: a cell with left 168 answers for x from 172 to 198, and
    // its rim falls through to -1.
    if (c.box_left < x && x < c.box_right && c.box_top < y && y < c.box_bottom) return i;
  }
  return -1;
}
