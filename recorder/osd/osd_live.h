// Live-view marks on the OSD: the grid of a layout and the frame of one
// window of display 0's layout. Entered by the main thread and the setup
// thread in turn. Minimal form until the full OSD framework lands.
#pragma once
#include <cstdint>

// Draws the grid lines of split 80, 82, 85 or 88 on the work page (other
// codes: nothing).
void OSD_DrawSplitGrid(int split);
// Frames window `window` (0-based) of display 0's layout on the work page in
// colour (0x7C00 marks, 0 erases); windows outside the layout do nothing.
void OSD_DrawChannelFrame(int window, uint16_t colour);
