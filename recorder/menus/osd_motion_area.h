// Motion area grid editor of the alarm page: the area of the motion channel
// shown, 22 columns by MotionAreaRows rows, painted cell by cell on the
// work page and shown stretched over the whole screen; cells switched one
// at a time or a rectangle at a time with the arrows and Enter, or with a
// click and a drag of the mouse. Edits only the page's working copy; a cell
// only ever holds 0 or 1, and nothing is painted outside the work page.
// Entered by the menu thread only.
#pragma once
#include <cstdint>

enum MotionAreaState : int32_t {
  AREA_STATE_REDRAW = 1,  // the next draw paints the whole grid
  AREA_STATE_SELECT = 2,  // a selection is open (anchor fixed)
  AREA_STATE_BROWSE = 3,  // the cursor moves, nothing open
};
constexpr uint32_t AREA_FILL_NONE = 8;  // no fill value pending

// Cells of the rows in use (MotionAreaRows x 22): the cursor's ring.
int OSD_MotionAreaCells();
// Every motion record to AREA_STATE_REDRAW with the grid's size. 0.
int OSD_InitMotionArea();
// After the editor opened, a cursor move or Enter: the whole grid with the
// cursor, the selection rectangle, or the old and new cursor cells. 0.
int OSD_DrawMotionArea(int *last, int cell);
// Enter on the cursor cell: opens or closes a selection. 0.
int OSD_SelectMotionAreaCell(int cell);
// A mouse event on a cell: MOUSE_LEFT_KEY, MOUSE_LEFT_DOWN_MOVE, or
// MOUSE_LEFT_UP (cell -1: the drag's last cell, *last). 0.
int OSD_ClickMotionArea(int *last, int cell, int key);
// The cell under a point of the work page (a grid line belongs to the cell
// right of or under it, the page's edges past the last whole cells to the
// last column and row), or -1 off the page.
int OSD_HitTestMotionArea(int x, int y);
// Every cell of the rows in use of the channel's working copy set.
void OSD_SetWholeMotionArea(int channel);
// The editor's pending fill value (AREA_FILL_NONE when none), for the report.
uint32_t OSD_MotionAreaFill();
