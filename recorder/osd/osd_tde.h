// 2D-engine jobs on the OSD pages and the page refresh: the work page is
// scaled into the next display page of both layers, then a pan shows it.
// Entered by the menu controller, the main loop and the alarm manager (one
// drawing sequence at a time); takes no lock; never pans by itself.
#pragma once
#include <cstdint>

#include "platform/tde.h"

// Refresh kinds of OSD_TDE_RefreshPage.
enum : int {
  OSD_REFRESH_MENU = 1,      // the work area into the safe area of the screen
  OSD_REFRESH_TOPSTRIP = 2,  // the full screen; only the top strip to the second layer
  OSD_REFRESH_STRETCH = 3,   // the work area stretched to the whole screen
  OSD_REFRESH_FULL = 4,      // the full screen copied
};

// Begins a job; a closed engine is opened and asked again. Handle, or
// HI_ERR_TDE_NO_MEM (as int) when no job could be started.
int OSD_Begin_Job();
// Ends the job; on failure cancels it. 0 or -1.
int OSD_End_Job(int handle);
// Copies the whole source surface to (x, y) of page CurOnShow. 0, or -1
// with the job cancelled.
int OSD_TDE_QuickCopy(TDE_SURFACE source, int x, int y, int handle);
// Copies the rectangle `part` of the source to (x, y) of page CurOnShow
// (a piece of a page's picture put back). 0, or -1 with the job cancelled.
int OSD_TDE_QuickCopyPart(const TDE_SURFACE &source, const TDE_RECT &part, int x, int y, int handle);
// Combines the source over (x, y) of page CurOnShow, colour 0 keyed out.
int OSD_TDE_Bitblit(const TDE_SURFACE *source, int x, int y, int handle);
// Toggles the shown page of both layers and copies the work page into the
// new shown page (kinds above); an unknown kind is refused before anything
// changes. 0 or -1.
int OSD_TDE_RefreshPage(int type);
// Pans the OSD layer to the shown page, then the second layer. 0 or -1.
int OSD_FB_PanDisplay(int fd);
// Pans the second layer; nothing (0) for fd <= 0.
int OSD_FB_PanDisplayG2(int fd);
