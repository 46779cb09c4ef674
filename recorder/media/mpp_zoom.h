// Digital zoom of the single-window live view: the selection dragged with
// the mouse is drawn on the OSD, then applied as the zoom window of the
// channel on the VGA and TV outputs; a restore shows every picture whole.
// Entered by the main thread and the setup thread, never at the same time.
#pragma once
#include <atomic>

// 1 until the next drawing takes the mouse position as the selection's
// fixed corner; the main loop sets it back to 1 after a release or restore.
extern std::atomic<int> FIRST_XY;

// Draws the selection from the fixed corner to the mouse (MouseX, MouseY);
// 0.
int Mpp_DrawZoomFrame();
// Applies the selection to the channel of display 0 (CurChannel - 1); -1
// when no selection was drawn, the selection is below 17 x 17 video pixels
// or the output refuses it; 0.
int Mpp_SetZoom();
// Shows every channel's picture whole; 0 / -1.
int Mpp_RecoverZoom();
