// Screen-row positions of the menu pages for PAL and NTSC.
// Called once by start-up before any page is drawn.
// Stand-in until the menu pages land: nothing to lay out yet.
#include "recorder/menus/osd_layout.h"

int OSD_InitLayout() { return 1; }  // stand-in until the menu pages land
