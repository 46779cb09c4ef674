// Motion area grid editor: the cells of the motion channel shown in the
// alarm page's working copy, painted by the processor on the work page
// (a watched cell hatched, an unwatched one clear, so the camera's
// picture shows through every cell; 1-pixel frame, cursor and drag marks)
// and refreshed stretched over the camera's picture.
// Entered by the menu thread only. A rectangle is filled only while a fill
// value is pending (a cell never holds anything but 0 or 1); a cell's frame
// under the page's last row is drawn on that row, never below the page.
#include "recorder/menus/osd_motion_area.h"

#include <algorithm>

#include "base/key_code.h"
#include "recorder/menus/osd_event.h"
#include "recorder/osd/osd_fb.h"

namespace {

// A watched cell: yellow and near-black stripes (black itself is the
// layer's transparent colour) on two of every six diagonals, seen on any
// picture while two thirds of it show through.
constexpr uint16_t kWatched = 0x7FE0, kWatchedShade = 0x0421, kClear = 0x0000, kLine = OSD_COLOR_WHITE;
constexpr int kHatchPitch = 6;
constexpr int kCursorInset = 2, kMarkThickness = 2;

// The editor's page-wide variables: the selection's anchor and far corner,
// the fill value pending and the last mouse event.
uint32_t start_row = 0, start_col = 0, end_row = 0, end_col = 0;
uint32_t AreaFillValue = AREA_FILL_NONE;
uint32_t AreaLastMouseKey = MOUSE_LEFT_KEY;

MotionMenuParam *Shown() {
  if (!pEventMenuParam) return nullptr;
  const int ch = OSD_EventShown(EVENT_MOTION);
  return ch >= 0 && ch <= EVENT_ALL ? &pEventMenuParam->Motion[ch] : nullptr;
}

bool InGrid(int cell) { return cell >= 0 && cell < OSD_MotionAreaCells(); }
uint8_t &Cell(MotionMenuParam &m, int cell) { return m.Area[cell / MENU_MOTION_COLUMNS][cell % MENU_MOTION_COLUMNS]; }
int Line() { return (int)finfo.line_length; }
int PageHeight() { return (int)OsdSurface[OSD_PAGE_WORK].u32Height; }

// Cell c's rectangle on the work page; its height cut so that a frame drawn
// on it (one row below the rectangle) stays on the page.
void Rect(int cell, int *x, int *y, int *w, int *h) {
  *x = cell % MENU_MOTION_COLUMNS * MotionCellWidth;
  *y = cell / MENU_MOTION_COLUMNS * MotionCellHeight;
  *w = MotionCellWidth;
  *h = std::min<int>(MotionCellHeight, PageHeight() - 1 - *y);
}

void Fill(const MotionMenuParam &m, int cell) {
  int x, y, w, h;
  Rect(cell, &x, &y, &w, &h);
  (void)OSD_FB_FillRect(x, y, w, h, Line(), kClear);
  if (m.Area[cell / MENU_MOTION_COLUMNS][cell % MENU_MOTION_COLUMNS] == 1)
    OSD_FB_HatchRect(x, y, w, h, kHatchPitch, kWatched, kWatchedShade);
}
void Paint(const MotionMenuParam &m, int cell) {
  Fill(m, cell);
  int x, y, w, h;
  Rect(cell, &x, &y, &w, &h);
  OSD_FB_DrawFrame(x, y, w, h, Line(), kLine, 1);
}
void Cursor(int cell) {
  int x, y, w, h;
  Rect(cell, &x, &y, &w, &h);
  OSD_FB_DrawFrame(x + kCursorInset, y + kCursorInset, w - 2 * kCursorInset, h - 2 * kCursorInset, Line(), kLine,
                   kMarkThickness);
}
// The whole cell framed 2 pixels thick, kept inside the page.
void Mark(int cell) {
  int x, y, w, h;
  Rect(cell, &x, &y, &w, &h);
  OSD_FB_DrawFrame(x, y, w - kMarkThickness, h - kMarkThickness, Line(), kLine, kMarkThickness);
}

// Writes the pending fill value into the selection rectangle (nothing when
// none is pending) and marks each of its cells.
template <typename Each>
void Rectangle(MotionMenuParam &m, Each each) {
  const uint32_t r0 = std::min(start_row, end_row), r1 = std::max(start_row, end_row);
  const uint32_t c0 = std::min(start_col, end_col), c1 = std::max(start_col, end_col);
  for (uint32_t r = r0; r <= r1 && r < MotionAreaRows; r++) {
    for (uint32_t c = c0; c <= c1 && c < (uint32_t)MENU_MOTION_COLUMNS; c++) {
      const int cell = (int)(r * MENU_MOTION_COLUMNS + c);
      if (AreaFillValue != AREA_FILL_NONE) Cell(m, cell) = (uint8_t)AreaFillValue;
      each(cell);
    }
  }
}

void SetCorner(uint32_t *row, uint32_t *col, int cell) {
  *row = (uint32_t)(cell / MENU_MOTION_COLUMNS);
  *col = (uint32_t)(cell % MENU_MOTION_COLUMNS);
}

// 0 <-> 1; anything else becomes 0.
uint8_t Inverse(uint8_t v) { return v == 0 ? 1 : 0; }

int Refresh() {
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_STRETCH);
  return 0;
}

}  // namespace

int OSD_MotionAreaCells() { return MotionAreaRows * MENU_MOTION_COLUMNS; }
uint32_t OSD_MotionAreaFill() { return AreaFillValue; }

int OSD_InitMotionArea() {
  if (!pEventMenuParam) return 0;
  for (MotionMenuParam &m : pEventMenuParam->Motion) {
    m.AreaState = AREA_STATE_REDRAW;
    m.AreaWidth = MENU_MOTION_COLUMNS * MotionCellWidth + 1;
    m.AreaHeight = MotionAreaRows * MotionCellHeight + 1;
  }
  return 0;
}

void OSD_SetWholeMotionArea(int channel) {
  if (!pEventMenuParam || channel < 0 || channel > EVENT_ALL) return;
  MotionMenuParam &m = pEventMenuParam->Motion[channel];
  for (int r = 0; r < MotionAreaRows && r < MENU_MOTION_ROWS; r++)
    for (int c = 0; c < MENU_MOTION_COLUMNS; c++) m.Area[r][c] = 1;
}

int OSD_DrawMotionArea(int *last, int cell) {
  CurOnShow.store(OSD_PAGE_WORK);
  MotionMenuParam *m = Shown();
  if (!m || !last) return 0;
  if (InGrid(cell)) {
    switch (m->AreaState) {
      case AREA_STATE_REDRAW:
        // The whole grid, and the cursor on it: a grid just opened (or a
        // rectangle just ended) shows where the keys start from.
        for (int c = 0; c < OSD_MotionAreaCells(); c++) Paint(*m, c);
        Cursor(cell);
        m->AreaState = AREA_STATE_BROWSE;
        break;
      case AREA_STATE_SELECT:
        SetCorner(&end_row, &end_col, cell);
        Rectangle(*m, [&](int c) { Paint(*m, c); });
        Cursor(cell);
        break;
      case AREA_STATE_BROWSE:
        AreaFillValue = AREA_FILL_NONE;
        if (InGrid(*last)) Paint(*m, *last);
        Cursor(cell);
        break;
      default:
        break;
    }
  }
  *last = cell;
  return Refresh();
}

int OSD_SelectMotionAreaCell(int cell) {
  MotionMenuParam *m = Shown();
  if (!m || !InGrid(cell)) return 0;
  if (m->AreaState == AREA_STATE_BROWSE) {
    m->AreaState = AREA_STATE_SELECT;
    SetCorner(&start_row, &start_col, cell);
    Cell(*m, cell) = Inverse(Cell(*m, cell));
    AreaFillValue = Cell(*m, cell);
    CurOnShow.store(OSD_PAGE_WORK);
    Fill(*m, cell);
    Cursor(cell);
  } else if (m->AreaState == AREA_STATE_SELECT) {
    m->AreaState = AREA_STATE_REDRAW;
    AreaFillValue = AREA_FILL_NONE;
    start_row = start_col = end_row = end_col = 0;
  }
  return 0;
}

int OSD_ClickMotionArea(int *last, int cell, int key) {
  MotionMenuParam *m = Shown();
  if (!m || !last) return 0;
  CurOnShow.store(OSD_PAGE_WORK);
  if (key == MOUSE_LEFT_KEY && InGrid(cell)) {
    m->AreaState = AREA_STATE_SELECT;
    SetCorner(&start_row, &start_col, cell);
    if (AreaFillValue == AREA_FILL_NONE) Cell(*m, cell) = Inverse(Cell(*m, cell));
    else AreaFillValue = AREA_FILL_NONE;
    Fill(*m, cell);
    Mark(cell);
  } else if (key == MOUSE_LEFT_DOWN_MOVE && InGrid(cell)) {
    if (AreaLastMouseKey == MOUSE_LEFT_KEY || AreaLastMouseKey == MOUSE_LEFT_UP) {
      SetCorner(&start_row, &start_col, cell);
      AreaFillValue = Inverse(Cell(*m, cell));
      Cell(*m, cell) = (uint8_t)AreaFillValue;
      Paint(*m, cell);
    } else if (AreaLastMouseKey == MOUSE_LEFT_DOWN_MOVE) {
      SetCorner(&end_row, &end_col, cell);
      Rectangle(*m, [](int c) { Mark(c); });
    }
  } else if (key == MOUSE_LEFT_UP) {
    const int at = cell < 0 ? *last : cell;
    if (InGrid(at)) {
      SetCorner(&end_row, &end_col, at);
      Rectangle(*m, [&](int c) { Paint(*m, c); });
    }
    // The drag's rectangle is filled: no fill is pending, and the next
    // click turns its cell.
    AreaFillValue = AREA_FILL_NONE;
  }
  AreaLastMouseKey = (uint32_t)key;
  return Refresh();
}

int OSD_HitTestMotionArea(int x, int y) {
  if (x < 0 || y < 0 || MotionCellWidth == 0 || MotionCellHeight == 0 || MotionAreaRows == 0) return -1;
  const OsdDispInfo &d = mDisp_info;
  if (x >= (int)d.work_width || y >= (int)d.work_height) return -1;
  // Every point of the page is in a cell: a line between two cells belongs
  // to the one right of (under) it, and the few pixels the whole cells
  // leave at the page's right and bottom edges to the last column and row
  // (the grid stretched over the screen ends at its edges).
  const int c = std::min(x / (int)MotionCellWidth, MENU_MOTION_COLUMNS - 1);
  const int r = std::min(y / (int)MotionCellHeight, (int)MotionAreaRows - 1);
  return r * MENU_MOTION_COLUMNS + c;
}
