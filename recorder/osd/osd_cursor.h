// Mouse pointer: the 32 x 32 cursor layer (/dev/fb4) moved by its screen
// origin on the output that carries the menus, the arrow drawn by the 2D
// engine into the second layer, and the pointer's work-page position.
// Entered by the input thread (moves) and by whichever thread refreshes a
// page; no lock (positions are atomics).
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/tde.h"

constexpr int OSD_CURSOR_SIZE = 32;          // cursor layer, pixels square
constexpr uint16_t OSD_CURSOR_KEY = 0x001F;  // transparent colour of the cursor layer
constexpr const char *OSD_CURSOR_PICTURE = "/home/res/cursor.bits";

// Pointer position in pixels of the OSD layer; the input thread adds the
// mouse deltas and calls osd_set_cursor.
extern std::atomic<int32_t> MouseScreenX, MouseScreenY;

// Sets up the cursor layer on `device` ("/dev/fb4") and loads the picture
// (written from the built-in arrow when the file is missing). Descriptor or -1.
int OSD_FB_InitCursorLayer(const char *device);
int OSD_FB_CloseCursorLayer();
void OSD_FB_RestartCursorLayer();
// Clamps *x, *y to the screen margins (written back), moves the cursor
// layer there and, unless the point is a clamped corner, sets the work-page
// position (MouseX, MouseY); redraws the arrow on the second layer. 0 or -1
// (cursor layer not open, OSD not set up).
int osd_set_cursor(int *x, int *y);
// Work-page position of a screen position into MouseX, MouseY.
void OSD_MapCursorToWorkPage(int x, int y);
// Adds the arrow's fills at (x, y) of `page` to the job (clipped to the
// page); the result of the last fill.
uint32_t OSD_TDE_DrawCursorArrow(int job, const TDE_SURFACE *page, int x, int y);
// Writes the built-in arrow as a raw picture file (path under the data root).
int OSD_WriteCursorPicture(const char *path);
// 1 while the cursor layer is open and the OSD set up.
int gp_cursor_ready();
