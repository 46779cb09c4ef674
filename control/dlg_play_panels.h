// The playback side of the main panel (dlg_playback_wnd.h): the playback
// grid, the play control panel and the search and download panel.
#pragma once
#include "control/dlg_playback_wnd.h"
