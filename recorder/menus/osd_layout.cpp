// Screen-row positions of the menu pages for PAL and NTSC.
// Called once by start-up before any page is drawn.
// The pages of this build have no rows to place: nothing to lay out.
#include "recorder/menus/osd_layout.h"

int OSD_InitLayout() { return 1; }
