// On-screen display layer: geometry, the three pages (two display pages and
// the work page), clearing, rectangle fills, page refresh and panning.
// Entered by the main thread, the setup thread and the alarm manager in turn.
// Minimal in-memory form over platform/fb.h until the full OSD framework lands.
#pragma once
#include <atomic>
#include <cstdint>

// Page that the next drawing or clearing works on: 0 or 1 display pages,
// 2 the work page.
constexpr int OSD_PAGE_WORK = 2;
extern std::atomic<int> CurOnShow;

// Fixed information of the OSD layer; drawing callers pass line_length.
struct OsdFixInfo {
  uint32_t line_length;  // bytes per line of every page
  uint32_t smem_len;     // bytes of layer memory
};
extern OsdFixInfo finfo;

// Display geometry of the display that carries the OSD.
struct OsdDispInfo {
  uint16_t width;        // display width, pixels
  uint16_t height;       // display height
  uint16_t work_width;   // work page width (800 VGA, 720 TV)
  uint16_t work_height;  // work page height (600 VGA, 576 TV)
};
extern OsdDispInfo mDisp_info;

// Refresh kinds of OSD_TDE_RefreshPage.
enum : int {
  OSD_REFRESH_MENU = 1,     // the work page's area copied as it is
  OSD_REFRESH_STRETCH = 3,  // the work page stretched to the whole screen
  OSD_REFRESH_FULL = 4,     // the full screen copied
};

// Colours of the OSD (15-bit, 0 transparent).
constexpr uint16_t OSD_COLOR_WHITE = 0x7FFF;
constexpr uint16_t OSD_COLOR_RED = 0x7C00;

// Sets up the layer on the given device ("/dev/fb1") for the display that
// OsdOutput names (VGA mode from the Display section); result the layer's
// descriptor or -1.
[[nodiscard]] int OSD_Init(const char *dev);
// Fills page 0, 1 or 2 with transparent pixels; other pages do nothing.
void OSD_FB_ClearPage(int page);
// The same for the second OSD layer (not used by the live view: nothing).
void OSD_FB_ClearPageG2(int page);
// Clears pages 0, 1 and 2 in that order; leaves CurOnShow at 2.
void OSD_FB_ClearAllPages();
// Fills w x h at (x, y) of the page CurOnShow selects, clipped to the page;
// result 0.
int OSD_FB_DrawRect(int x, int y, int w, int h, int line_length, uint16_t colour);
// Toggles the shown page and copies the work page into it; 0, -1 when the
// layer is not set up.
int OSD_TDE_RefreshPage(int type);
// Shows the page OSD_TDE_RefreshPage last filled; 0 or -1.
int OSD_FB_PanDisplay(int fd);
