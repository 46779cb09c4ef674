// Grids of cells in a static control (see grid_paint.h). Dialog thread only.
#include "config/grid_paint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Paints a grid of coloured cells straight onto a static control and maps client points back to
// cells. Drawing and refilling share one cell rectangle, so a refilled cell covers exactly what
// was drawn and leaves the lines alone. The hit test divides by the same cell size, and the walk
// along a drag asks the hit test at each pixel step. The geometry comes from the caller; nothing
// is kept between calls.
constexpr COLORREF kGridLine = RGB(255, 0, 0);

void FillCellOn(HDC dc, const GridGeometry &g, int column, int row, COLORREF colour) {
  // FillRect leaves out the right and bottom edge, so the lines survive: with cellWidth 10.5,
  // column 1 fills pixels 11 to 20, between the lines at 10 and 21.
  const RECT r = {(int)(column * g.cellWidth + 1), (int)(row * g.cellHeight + 1), (int)((column + 1) * g.cellWidth),
                  (int)((row + 1) * g.cellHeight)};
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}
}  // namespace

void Grid_Draw(HWND control, const GridGeometry &g, COLORREF (*colourOf)(int, int, const void *), const void *ctx) {
  // The control's own background first (its brush comes from the page).
  InvalidateRect(control, nullptr, TRUE);
  // Makes the control paint now; a paint left pending would later erase the grid.
  UpdateWindow(control);
  HDC dc = GetDC(control);
  HPEN pen = CreatePen(PS_SOLID, 1, kGridLine);
  HGDIOBJ old = SelectObject(dc, pen);
  for (int i = 0; i <= g.rows; i++) {
    const int y = (int)(i * g.cellHeight);
    MoveToEx(dc, g.surface.left, y, nullptr);
    LineTo(dc, g.surface.right, y);
  }
  for (int i = 0; i <= g.columns; i++) {
    const int x = (int)(i * g.cellWidth);
    MoveToEx(dc, x, g.surface.top, nullptr);
    LineTo(dc, x, g.surface.bottom);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
  for (int c = 0; c < g.columns; c++) {
    for (int r = 0; r < g.rows; r++) FillCellOn(dc, g, c, r, colourOf(c, r, ctx));
  }
  ReleaseDC(control, dc);
}

void Grid_FillCell(HWND control, const GridGeometry &g, int column, int row, COLORREF colour) {
  HDC dc = GetDC(control);
  FillCellOn(dc, g, column, row, colour);
  ReleaseDC(control, dc);
}

bool Grid_CellAt(const GridGeometry &g, POINT p, int *column, int *row) {
  if (!(p.x > 0 && p.x < g.surface.right && p.y > 0 && p.y < g.surface.bottom)) return false;
  if (g.cellWidth <= 0 || g.cellHeight <= 0) return false;
  const int c = (int)(p.x / g.cellWidth), r = (int)(p.y / g.cellHeight);
  // With a surface 100 wide and three columns of 33, x = 99 gives column 3 and is refused.
  if (c >= g.columns || r >= g.rows) return false;
  *column = c;
  *row = r;
  return true;
}

bool Grid_CellAtCursor(HWND control, const GridGeometry &g, int *column, int *row) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(control, &p);
  return Grid_CellAt(g, p, column, row);
}

void Grid_CellsAlong(const GridGeometry &g, POINT from, POINT to, void (*fn)(int column, int row, void *ctx),
                     void *ctx) {
  // One look a pixel along the line: no cell is narrower than a pixel.
  const int dx = to.x - from.x, dy = to.y - from.y;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  // Stays -1 when the line starts outside the grid, so the first cell it enters is reported too.
  int lastColumn = -1, lastRow = -1;
  (void)Grid_CellAt(g, from, &lastColumn, &lastRow);
  for (int i = 1; i <= steps; i++) {
    const POINT p = {from.x + (int)std::lround((double)dx * i / steps), from.y + (int)std::lround((double)dy * i / steps)};
    int c = 0, r = 0;
    if (!Grid_CellAt(g, p, &c, &r) || (c == lastColumn && r == lastRow)) continue;
    fn(c, r, ctx);
    lastColumn = c;
    lastRow = r;
  }
}
