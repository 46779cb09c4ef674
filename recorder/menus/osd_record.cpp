// Record page tab strip and schedule grid (page 2). The tabs are the tab
// pictures; legend and grid cells are plain 20 x 20 cells with a dark
// border (grey none, blue timed, red event, green timed and event).
// Entered by the menu thread only.
#include "recorder/menus/osd_record.h"

#include <cstdio>

#include "platform/language.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_draw.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_tde.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"

namespace {

// Tabs are 112 wide on a pitch of 114, which leaves 2 pixels between neighbours.
constexpr int kTabX = 8, kTabPitch = 114, kTabY = 40, kTabLift = 4, kTabWidth = 112, kTabHeight = 38;
constexpr int kLegendX = 36, kLegendPitch = 126, kLegendY = 132, kLegendLabelDx = 20;
constexpr int kGridX = 76, kGridY = 189, kHourLabelY = 160, kDayLabelX = 36;
constexpr uint16_t kBorder = 0x0842, kWhite = 0x7FFF, kUnknown = 0x0000;
// Indexed by legend position, in step with kRecordTypes. Reorder one array without the other and
// the cells get the wrong colour for their type.
constexpr uint16_t kTypeColour[RECORD_LEGEND_TYPES] = {0x4210, 0x001F, 0x7C00, 0x03E0};
constexpr int kFrame = 3;
constexpr int kLabelGap = 4;  // a label ends this far before the next cell or label
constexpr int kNoteX = 36, kNoteResolutionY = 96 + 36 * 6 + 5, kNoteRateY = 96 + 36 * 8 + 5;  // the basic tab's free rows

int Ll() { return (int)finfo.line_length; }

// Searches by value because the type numbers have a hole: type 3 sits at position 2 and gives
// 0x7C00, while type 1 is not listed and falls through to kUnknown.
uint16_t CellColour(uint8_t type) {
  for (int k = 0; k < RECORD_LEGEND_TYPES; k++)
    if (kRecordTypes[k] == type) return kTypeColour[k];
  return kUnknown;  // no record type: shown dark, kept as stored
}

// The border colour fills the whole cell and the inner 18 x 18 goes over it, leaving a one-pixel
// border. Whatever was painted inside the cell before is covered.
void Cell(int x, int y, uint16_t colour) {
  (void)OSD_FB_FillRect(x, y, RECORD_CELL, RECORD_CELL, Ll(), kBorder);
  (void)OSD_FB_FillRect(x + 1, y + 1, RECORD_CELL - 2, RECORD_CELL - 2, Ll(), colour);
}

// A tick: a short and a long white stroke.
void Tick(int x, int y) {
  // The short stroke runs down from (4, 9) to (7, 12) inside the cell, the long one up from (8,
  // 12) to (15, 5). With 2 x 2 dots both stay within the 20 pixels.
  for (int i = 0; i < 4; i++) (void)OSD_FB_FillRect(x + 4 + i, y + 9 + i, 2, 2, Ll(), kWhite);
  for (int i = 0; i < 8; i++) (void)OSD_FB_FillRect(x + 8 + i, y + 12 - i, 2, 2, Ll(), kWhite);
}

void Frame(int x, int y) { OSD_FB_DrawFrame(x, y, RECORD_CELL - kFrame, RECORD_CELL - kFrame, Ll(), kWhite, kFrame); }

}  // namespace

// Day 2, hour 5 lies at 76 + 100 = 176 across and 189 + 48 = 237 down from the menu corner. d and
// h are not checked here.
void OSD_RecordPlanCell(int d, int h, int *x, int *y) {
  *x = MenuStartX + kGridX + RECORD_CELL * h;
  *y = MenuStartY + kGridY + RECORD_DAY_PITCH * d;
}

void OSD_RecordLegendCell(int k, int *x, int *y) {
  *x = MenuStartX + kLegendX + kLegendPitch * k;
  *y = MenuStartY + kLegendY;
}

int OSD_HitTestRecordLegend(int x, int y) {
  for (int k = 0; k < RECORD_LEGEND_TYPES; k++) {
    int cx = 0, cy = 0;
    OSD_RecordLegendCell(k, &cx, &cy);
    if (cx <= x && x < cx + RECORD_CELL && cy <= y && y < cy + RECORD_CELL) return k;
  }
  return -1;
}

// The column range is tested first, so the division can only give 0 to 23: a point 145 pixels into
// the grid is hour 7. *hour is written on a hit only.
int OSD_HitTestRecordDay(int x, int y, int *hour) {
  int left = 0, top = 0;
  OSD_RecordPlanCell(0, 0, &left, &top);
  if (x < left || x >= left + RECORD_CELL * RECORD_HOURS) return -1;
  for (int d = 0; d < RECORD_DAYS; d++) {
    const int t = top + RECORD_DAY_PITCH * d;
    // Rows are 24 apart but cells 20 high, so a point in the 4 pixels between two days hits
    // nothing.
    if (t <= y && y < t + RECORD_CELL) {
      *hour = (x - left) / RECORD_CELL;
      return d;
    }
  }
  return -1;
}

int OSD_HitTestRecordTab(int x, int y) {
  for (int j = 0; j < RECORD_TABS; j++) {
    // The zone starts at the lifted top for every tab, selected or not, so it does not depend on
    // which tab is shown. Its edges do not count as hits.
    const int l = MenuStartX + kTabX + kTabPitch * j, t = MenuStartY + kTabY - kTabLift;
    if (l < x && x < l + kTabWidth && t < y && y < t + kTabHeight + kTabLift) return j;
  }
  return -1;
}

int OSD_ComposeRecordTab(MENU_ITEM *table, int tab) {
  if (!table) return -1;
  MENU_ITEM &tabs = table[1];
  const PageImage images[] = {{OSD_IMG_TAB, &tabs.image[MENU_IMAGE_NORMAL]},
                              {OSD_IMG_TAB_ACTIVE, &tabs.image[MENU_IMAGE_FOCUS]}};
  // Loading advances a copy, and pgTDEVirt1 moves only once both pictures are in; after a failure
  // it still holds its old value.
  uint32_t at = pgTDEVirt1;
  if (OSD_LoadPageImagesAt(images, 2, &at) != 0) return -1;
  pgTDEVirt1 = at;
  const int x0 = MenuStartX, y0 = MenuStartY;
  // 3 + 4 + 12 + 7 = 26, exactly what the schedule tab fills. A new label there needs this sum
  // raised too.
  constexpr int kMaxTexts = RECORD_TABS + RECORD_LEGEND_TYPES + RECORD_HOURS / 2 + RECORD_DAYS;
  PageBlit blits[RECORD_TABS];
  PageText texts[kMaxTexts];
  int nt = 0;
  for (int j = 0; j < RECORD_TABS; j++) {
    const bool shown = j == tab;
    const int x = x0 + kTabX + kTabPitch * j, y = y0 + kTabY - (shown ? kTabLift : 0);
    blits[j] = {&tabs.image[shown ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL], x, y};
    const MENU_ITEM &m = table[1 + j];
    texts[nt++] = {x, y + 6, m.fg_color, m.bg_color, m.menu_title, kTabWidth, true};
  }
  static char hours[RECORD_HOURS / 2][4];
  // The last tab is the schedule. The others add just the three tab titles.
  if (tab == RECORD_TABS - 1) {
    for (int k = 0; k < RECORD_LEGEND_TYPES; k++) {
      int cx = 0, cy = 0;
      OSD_RecordLegendCell(k, &cx, &cy);
      const MENU_ITEM &m = table[5 + k];
      texts[nt++] = {cx + kLegendLabelDx + 2, cy - 2, m.fg_color, m.bg_color, m.menu_title,
                     kLegendPitch - kLegendLabelDx - 2 - kLabelGap};
    }
    for (int n = 0; n < RECORD_HOURS / 2; n++) {
      std::snprintf(hours[n], sizeof hours[n], "%02d", 2 * n);
      texts[nt++] = {x0 + kGridX + 2 * RECORD_CELL * n, y0 + kHourLabelY, kWhite, 0, hours[n], 2 * RECORD_CELL};
    }
    for (int d = 0; d < RECORD_DAYS; d++) {
      const MENU_ITEM &m = table[9 + d];
      texts[nt++] = {x0 + kDayLabelX, y0 + kGridY + RECORD_DAY_PITCH * d - 2, m.fg_color, m.bg_color, m.menu_title,
                     kGridX - kDayLabelX - kLabelGap};
    }
  }
  return OSD_ComposePage(table[0].image[MENU_IMAGE_BACKGROUND], x0, y0, blits, RECORD_TABS, texts, nt);
}

int OSD_DrawRecordNotes(const char *resolution, const char *rate) {
  CurOnShow.store(OSD_PAGE_WORK);
  // The same margin is kept left and right, hence twice kNoteX off the page width.
  const int x = MenuStartX + kNoteX, room = PAGE_WIDTH - 2 * kNoteX;
  (void)OSD_PrintTextIn(x, MenuStartY + kNoteResolutionY, room, kWhite, 0, resolution);
  (void)OSD_PrintTextIn(x, MenuStartY + kNoteRateY, room, kWhite, 0, rate);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_DrawRecordPlan(const uint8_t schedule[RECORD_DAYS][RECORD_HOURS], uint8_t plan_type, int legend, int day,
                       int hour) {
  // Everything is painted again on each call, so no earlier cursor position has to be passed in.
  // Within a cell the order matters: Cell covers its whole area, so tick and frame come after it.
  CurOnShow.store(OSD_PAGE_WORK);
  for (int k = 0; k < RECORD_LEGEND_TYPES; k++) {
    int x = 0, y = 0;
    OSD_RecordLegendCell(k, &x, &y);
    Cell(x, y, kTypeColour[k]);
    if (kRecordTypes[k] == plan_type) Tick(x, y);
    if (k == legend) Frame(x, y);
  }
  for (int d = 0; d < RECORD_DAYS; d++)
    for (int h = 0; h < RECORD_HOURS; h++) {
      int x = 0, y = 0;
      OSD_RecordPlanCell(d, h, &x, &y);
      Cell(x, y, CellColour(schedule[d][h]));
    }
  // A day or hour out of range simply draws no frame, which lets a caller put the cursor on the
  // legend instead.
  if (day >= 0 && day < RECORD_DAYS && hour >= 0 && hour < RECORD_HOURS) {
    int x = 0, y = 0;
    OSD_RecordPlanCell(day, hour, &x, &y);
    Frame(x, y);
  }
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}
