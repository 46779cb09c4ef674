// Short-cut menu (page id 0, table pshort_cut_menu): the list of twelve
// entries a right click opens over the live view, and its three sub-menus
// beside it (channels, splits, shutdown). Images, layout, drawing and hit
// tests; the key handling is the short-cut handler's. Entered by the menu
// thread only; draws on the work page and refreshes the menu area.
#pragma once
#include "platform/menu_item.h"

constexpr int SHORTCUT_ITEMS = MENU_SUB_ITEMS_SHORTCUT;  // items of a sub-page of the table
constexpr int SHORTCUT_ENTRIES = 12;  // entries of the list
constexpr int SHORTCUT_CHANNELS = 16;
constexpr int SHORTCUT_ROW_WIDTH = 228, SHORTCUT_ROW_PITCH = 36, SHORTCUT_ROW_HEIGHT = 34;
constexpr int SHORTCUT_HEADER_HEIGHT = 42;
constexpr int SHORTCUT_KEY_XY = 160;  // where a key (not the mouse) opens the list

// Sub-pages of the table; the handler's sub-state names the one on top.
enum ShortCutSubPage : int {
  SHORTCUT_LIST = 0,
  SHORTCUT_CHANNEL = 1,
  SHORTCUT_SPLIT = 2,
  SHORTCUT_SHUTDOWN = 3,
};

// Entries of the list (0-based cursor).
enum ShortCutEntry : int {
  SC_MAIN_MENU = 0,
  SC_SINGLE = 1,      // channel sub-menu
  SC_MULTI = 2,       // split sub-menu
  SC_NEXT_SCREEN = 3,
  SC_MANUAL_RECORD = 4,
  SC_PLAYBACK = 5,
  SC_PTZ = 6,
  SC_INTERCOM = 7,
  SC_ZOOM = 8,
  SC_PIP = 9,
  SC_SYSINFO = 10,
  SC_SHUTDOWN = 11,   // shutdown sub-menu
};
// Entries of the shutdown sub-menu.
enum ShortCutShutdown : int { SC_LOCK = 0, SC_REBOOT = 1, SC_POWER_OFF = 2 };

// Places the seven pictures right after the work page (pgTDEVirt1 past
// them, so a pop-up opened over the list never lands on them), clears the
// display pages and the work page and pans. 0, -1.
int OSD_TDE_CreateShortCutSurface();
// Lays the list out at (x, y) (moved left or up to stay on the page),
// clears the pages and draws its header. 0, -1.
int OSD_ShowShortCut(int x, int y);
// Lay out and draw a sub-menu beside the list (the arguments are not used).
int OSD_ShowShortCutChannel(int x, int y);
int OSD_ShowShortCutSplit(int x, int y);
int OSD_ShowShortCutShutdown(int x, int y);
// Draw the list or a sub-menu with entry `item` highlighted; *last = item.
// Nothing for a negative item. 0, -1.
int OSD_DrawShortCut(int *last, int item);
int OSD_DrawShortCutChannel(int *last, int item);
int OSD_DrawShortCutSplit(int *last, int item);
int OSD_DrawShortCutShutdown(int *last, int item);
// The entry under (x, y) (strictly inside its row), or -1.
int OSD_HitTestShortCut(int x, int y);
int OSD_HitTestShortCutChannel(int x, int y);
int OSD_HitTestShortCutSplit(int x, int y);
int OSD_HitTestShortCutShutdown(int x, int y);
// Left edge and top of the list as last laid out.
void OSD_ShortCutOrigin(int *x, int *y);
// The recording entry's caption from the manual-recording state (the text
// a choice of the entry would carry out: start or stop recording).
void OSD_ShortCutRecordCaption();
