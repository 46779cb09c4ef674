// User rights sub-pages of the user management page (sub-pages 4 and 5 of
// puser_manage_menu): the rights at the recorder and the rights of a
// remote client as check boxes, two tabs between them, Apply, OK, Exit.
// Each box writes one right of the working entry being added or edited;
// nothing is stored here. Entered by the menu thread only.
#pragma once
#include <cstdint>

constexpr int USER_RIGHT_ROWS = 8;
// Cursor positions of both sub-pages: rows 0-7, then the buttons.
enum UserRightCursor : int {
  USER_RIGHT_APPLY = 8,
  USER_RIGHT_OK = 9,
  USER_RIGHT_EXIT = 10,
  USER_RIGHT_CURSORS = 11,
};
constexpr int USER_LOCAL_BASE = 4 * 22, USER_NET_BASE = 5 * 22;  // items of the two sub-pages

// Pictures of both sub-pages from *at on (backgrounds, check boxes, tabs). 0, -1.
int OSD_LoadUserManageRightImages(uint32_t *at);
int OSD_LayoutUserManageRight();
// The static pictures of both sub-pages (tabs, captions, buttons). 0, -1.
int OSD_ComposeUserManageRight();
// The boxes from the working entry: type 1 (add) clears every box and the
// entry's rights, type 2 (edit) shows the entry's rights.
void OSD_LoadUserManageRight(int type);
// Sub-page `sub` (3 local, 4 network) with `item` highlighted (a red frame
// round a row's box, or a button); *last 5000: the whole sub-page. 0, -1.
int OSD_DrawUserManageRight(int sub, int *last, int item);
int OSD_DrawUserManageLocalRight(int *last, int item);
int OSD_DrawUserManageNetRight(int *last, int item);
// Flips the box of row `row` of sub-page `sub`, draws it and writes the
// right into the working entry of `parent` (1 add, 2 edit). 0, -1 for a
// row that sets no right.
int OSD_ToggleUserManageItem(int parent, int sub, int row);
// 3 on the local tab, 4 on the network tab, -1 elsewhere.
int OSD_HitTestUserManageRightTab(int x, int y);
// Buttons 8-10, rows 0-7 drawn on the sub-page (strictly inside the box), -1.
int OSD_HitTestUserManageRight(int x, int y, int sub);
// Rows the cursor keys stop on (the rows that set a right).
bool OSD_UserRightRowUsed(int sub, int row);
// State of a box (tests and the drawing): 1 checked.
int OSD_UserRightState(int sub, int row);
