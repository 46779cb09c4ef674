// A grid of cells drawn into a static control: the motion area dialog's
// and the record page's schedule. One-pixel red lines at every cell
// border, cells filled inside them; a click finds its cell. Dialog thread.
#pragma once
#include <windows.h>

struct GridGeometry {
  RECT surface{};  // the control's client rectangle
  int columns = 0, rows = 0;
  double cellWidth = 0, cellHeight = 0;
};

// Lines of the grid and every cell in the colour colourOf(column, row, ctx)
// gives (screen columns from the left, rows from the top).
void Grid_Draw(HWND control, const GridGeometry &g, COLORREF (*colourOf)(int column, int row, const void *ctx),
               const void *ctx);
// One cell refilled.
void Grid_FillCell(HWND control, const GridGeometry &g, int column, int row, COLORREF colour);
// The cell at a point of the control's client area: true with its column
// and row when the point lies strictly inside the surface and within a
// whole cell (not on the left or top border, not in the strip the integer
// cell size leaves).
bool Grid_CellAt(const GridGeometry &g, POINT p, int *column, int *row);
// The same for the cursor.
bool Grid_CellAtCursor(HWND control, const GridGeometry &g, int *column, int *row);
// Each cell the straight line from one point to another crosses, in order,
// once (the first point's cell left out): a drag paints every cell it
// passes over, however few moves the mouse reported on the way.
void Grid_CellsAlong(const GridGeometry &g, POINT from, POINT to, void (*fn)(int column, int row, void *ctx),
                     void *ctx);
