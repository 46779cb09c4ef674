// On-screen display layers: the geometry of the output that carries the
// menus, the OSD layer (/dev/fb1: display pages 0 and 1, the work page, then
// off-screen images) and the second layer (/dev/fb2, TV geometry) that gets
// a scaled copy of every refresh. Entered by start-up and by the menu
// controller on an output change, while no page is drawn; never draws.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/language.h"
#include "platform/tde.h"

// Colours of the OSD (15-bit, 0 transparent).
constexpr uint16_t OSD_COLOR_WHITE = 0x7FFF;
constexpr uint16_t OSD_COLOR_RED = 0x7C00;
constexpr uint16_t OSD_COLOR_BLUE = 0x001F;
constexpr uint16_t OSD_COLOR_GREY = 0x4E73;

constexpr uint32_t OSD_MIN_LAYER_MEMORY = 14624320;  // bytes the OSD layer needs at least

// The three pages of each layer (0, 1 display pages, 2 work page) and the
// physical start of each layer's memory.
extern TDE_SURFACE OsdSurface[3];
extern TDE_SURFACE OsdSurface_G2[3];
extern uint32_t OsdPhyBase, OsdPhyBase_G2;
extern int OsdFbFd, OsdFbFd_G2;  // descriptors, -1 closed

// Top-left corner of the menu area on the work page.
extern uint16_t MenuStartX, MenuStartY;
// Motion-grid cells of the work page: 22 columns, 18 (PAL) or 15 (NTSC) rows.
constexpr int MOTION_AREA_COLUMNS = 22;
extern uint16_t MotionAreaRows, MotionCellWidth, MotionCellHeight;

// Geometry from the output select (other values become 0, VGA, and are
// written back), the VGA mode (7, 8, 9; anything else is taken as 7,
// 800 x 600) and the video standard; shown pages 0.
void OSD_SetDisplayInfo();
// Sets up the OSD layer on `device` ("/dev/fb1"); the first call in a run
// also loads the fonts, the titles of the language and the second layer.
// Result the layer's descriptor or -1.
[[nodiscard]] int OSD_Init(const char *device);
[[nodiscard]] int OSD_FB_Init(const char *device);
// Sets up /dev/fb2. Descriptor or -1.
int OSD_FB_InitG2();
// Closes the engine and the OSD layer (OsdLayerFd becomes -1).
void OSD_FB_Close();
// Close, then OSD_Init("/dev/fb1") into OsdLayerFd. 0 or -1.
int OSD_FB_RestartOsdLayer();
// The OSD layer again in the size of the display information (after the
// VGA output restarted in another mode): alpha, colour key, screen and
// pages set up, the pages cleared. Stops at the first failing step.
void OSD_ResetLayer();
// Virtual address of a physical address inside the OSD layer (null outside).
uint8_t *OSD_VirtOf(uint32_t phys);

#include "recorder/osd/osd_draw.h"
#include "recorder/osd/osd_tde.h"
