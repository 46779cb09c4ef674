// User management page (page id 20, table puser_manage_menu, 9 sub-pages of
// 22 items): the list of the recorder's users (two screens of 11 and 4
// rows), the add and edit sub-pages, and the page's working entries. The
// page edits the setup object's copy of the User section (15 UserMenuEntry
// records) through 15 working entries kept compacted (valid users first);
// it never writes the section itself. Entered by the menu thread only.
// Never prints or logs a password; a password is shown as one '*' a
// character.
#pragma once
#include <cstdint>

#include "common/user_access.h"
#include "platform/menu_item.h"
#include "recorder/settings/setup_object.h"

constexpr int USER_ITEMS = MENU_SUB_ITEMS_USER;  // items of a sub-page
constexpr int USER_LIST_ROWS = 11;        // rows of the first screen
constexpr int USER_SCREEN1_ROWS = SETUP_USER_COUNT - USER_LIST_ROWS;
constexpr const char *USER_ADMIN_NAME = "admin";

// Sub-states of the page (the sub-page shown is the sub-state + 1).
enum UserSubState : int {
  USER_LIST = 0,
  USER_ADD = 1,
  USER_EDIT = 2,
  USER_RIGHT_LOCAL = 3,
  USER_RIGHT_NET = 4,
};

// Cursor positions of the list: rows 0-10, 11 never reached, then the buttons.
enum UserListCursor : int {
  USER_LIST_ROW_LAST = 10,
  USER_LIST_GAP = 11,
  USER_LIST_FLIP = 12,
  USER_LIST_ADD = 13,
  USER_LIST_DELETE = 14,
  USER_LIST_EDIT = 15,
  USER_LIST_EXIT = 16,
  USER_LIST_CURSORS = 17,
};
// Cursor positions of the add sub-page.
enum UserAddCursor : int {
  USER_ADD_NAME = 0,
  USER_ADD_PASSWORD = 1,
  USER_ADD_CONFIRM = 2,
  USER_ADD_RIGHTS = 3,
  USER_ADD_MAC = 4,      // not on the page; the keys pass over it
  USER_ADD_APPLY = 5,
  USER_ADD_OK = 6,
  USER_ADD_EXIT = 7,
  USER_ADD_CURSORS = 8,
};
// Cursor positions of the edit sub-page.
enum UserEditCursor : int {
  USER_EDIT_NAME = 0,    // shown only
  USER_EDIT_OLD = 1,
  USER_EDIT_PASSWORD = 2,
  USER_EDIT_CONFIRM = 3,
  USER_EDIT_RIGHTS = 4,
  USER_EDIT_MAC = 5,     // not on the page
  USER_EDIT_APPLY = 6,
  USER_EDIT_OK = 7,
  USER_EDIT_EXIT = 8,
  USER_EDIT_CURSORS = 9,
};

// Codes of OSD_CheckUserManageField and OSD_DeleteUserManageUser, each with
// its message (OSD_UserManageCodeText).
enum UserCheckCode : int {
  USER_CODE_PASS = 0,
  USER_CODE_NO_MARK = -1,       // shown as text 25
  USER_CODE_PASSWORDS = 10,     // new and confirmation differ, or the old password is wrong
  USER_CODE_NAME_USED = 11,
  USER_CODE_ADMIN = 13,         // the administrator cannot be deleted
  USER_CODE_NO_NAME = 14,
  USER_CODE_FULL = 15,          // all 15 slots in use
  USER_CODE_NO_PASSWORD = 30,   // both password fields empty
};
// The message of a check code other than USER_CODE_PASS (a text of the
// generated table); -1 for a code without one.
int OSD_UserManageCodeText(int code);

// Item of cursor k of a sub-state (its first field item for the forms).
constexpr int USER_LIST_FIRST = 1 * USER_ITEMS;
constexpr int USER_ADD_BASE = 2 * USER_ITEMS, USER_ADD_FIRST = USER_ADD_BASE + 1;
constexpr int USER_EDIT_BASE = 3 * USER_ITEMS, USER_EDIT_FIRST = USER_EDIT_BASE + 1;

// The working entries from the User working copy, which the caller has
// filled (admin created when the section holds no valid user), and the
// static pictures of sub-pages 1 to 5. 0, -1.
int OSD_TDE_CreateUserManageSurface(sp_setup_object *pso);
int OSD_LayoutUserManage();
// The working entries from the setup object's copy, compacted; a section
// without a valid user gets the administrator with every right and the
// installation's initial password. 0.
int OSD_InitUserManageField(sp_setup_object *pso);
// Forgets the working entries (their passwords wiped).
void OSD_ClearUserManageField();

// The list: every draw is a whole redraw of the screen shown.
int OSD_DrawUserManage(int *last, int item);
int OSD_DrawUserManageAdd(int *last, int item);
int OSD_DrawUserManageEdit(int *last, int item);
// Row 0-10 of the shown screen that holds a user, button 12-16, or -1.
int OSD_HitTestUserManage(int x, int y);
int OSD_HitTestUserManageAdd(int x, int y);
int OSD_HitTestUserManageEdit(int x, int y);

// Row `row` of the shown screen holds a user.
bool OSD_UserManageRowHoldsUser(int row);
// Marks or unmarks a row of the shown screen (at most one row of the list
// is marked); redraws nothing.
void OSD_SelectUserManageRow(int row);
// The other screen when there are more than 11 users: 0; else screen 0 and -1.
int OSD_FlipUserManagePage();
// Add: the slot of the new user and its fields cleared; 0, or
// USER_CODE_FULL when every slot is in use (nothing changed).
int OSD_InitUserManageAddField(sp_setup_object *pso);
// Edit: the marked user into the edit fields and its working entry fresh
// from the setup object's copy; 0, -1 when no row of the shown screen is marked.
int OSD_InitUserManageEditField(sp_setup_object *pso);
// The edit box's text into the field `cursor` of the add or edit
// sub-page (names into UserName, passwords into Password); nothing when the
// new user has no slot.
void OSD_UpdateUserManageField(sp_setup_object *pso, int cursor, const char *text);
// Check of the shown sub-page at a cursor (UserCheckCode).
int OSD_CheckUserManageField(sp_setup_object *pso, int cursor);
// Apply of the add or edit sub-page: the entry into the setup object's copy.
void OSD_SaveUserManageField(sp_setup_object *pso);
// Deletes the marked user (USER_CODE_PASS), or USER_CODE_ADMIN when
// "admin" is marked (its mark removed, nothing deleted).
int OSD_DeleteUserManageUser(sp_setup_object *pso);
// 0 when the user on the edit sub-page is "admin", -1 otherwise.
int OSD_IsUserManageAdmin();
// The working entry being added (parent 1) or edited (parent 2); null when none.
UserMenuEntry *OSD_UserManageEntry(int parent);
// Number of valid users.
int OSD_UserManageCount();
