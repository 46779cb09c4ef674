// Overlays of the live and playback views on the OSD: the split grid, the
// frame of the selected window, the playback channel names, the clock
// strip, and the window under the mouse pointer. Entered by the main loop,
// the alarm manager and the menu controller (one at a time); draws only.
#pragma once
#include <cstdint>
#include <mutex>

// Held while the live overlay is drawn: by the layout redraw (any thread)
// and by the alarm manager's letters, clock and notices, so that a letter
// never lands on a half-redrawn overlay. Recursive: the redraw forgets the
// letters through the manager while holding it.
extern std::recursive_mutex LiveOsdMutex;

// White grid of split 80, 82, 85 or 88 over width x height pixels of page
// CurOnShow: side horizontal lines row_high pixels high, evenly spaced from
// the top, and one at the bottom; the same of vertical lines col_wide
// pixels wide. 1, 0 (nothing drawn) for other codes.
int OSD_DrawGridLines(int split, int width, int height, int row_high, int col_wide);
// The live grid: the display's size, lines 3 pixels high and 2 wide.
int OSD_DrawSplitGrid(int split);
// Frame round window `window` (0-based) of display 0's live split, colour
// 0x7C00 marks and 0 erases; clipped to the page. Result 0.
int OSD_DrawChannelFrame(int window, uint16_t colour);
// Window number (1-based) under the pointer: live view (main state 8) of
// the output that carries the OSD, or the playback display (main state 12).
int OSD_GetWindowAtCursor();
// Window number (1-based) under the pointer in the main output's live view.
// Leaves the output select as it is.
int OSD_GetLiveWindowAtCursor();
// Clears the 256-pixel strip of the live clock on `page`: from below the
// grid's top line to the last row of the clock text.
void OSD_FB_ClearTimeStrip(int page);
