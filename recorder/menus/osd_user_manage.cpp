// User management page: the working entries and the list, add and edit
// sub-pages. The working entries and the setup object's copy are kept in
// the same compacted order, so entry i and the copy's entry i are one
// user. A new user's fields are written into its slot only while the slot
// exists (at most 15 users). Entered by the menu thread only. Never prints
// or logs a password.
#include "recorder/menus/osd_user_manage.h"

#include <cstdio>
#include <cstring>

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/settings/install_settings.h"
#include "recorder/menus/osd_page.h"
#include "recorder/menus/osd_user_manage_rights.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"

namespace {

// The message of each check code.
struct CodeText {
  int code;
  int text;
};
// The codes are sparse and one is negative, so they are searched for and not used as an index.
// USER_CODE_PASS has no row and so yields -1 from OSD_UserManageCodeText.
constexpr CodeText kCodeTexts[] = {
    {USER_CODE_NO_MARK, kTextSelectUserFirst}, {USER_CODE_PASSWORDS, kTextPasswordsDiffer},
    {USER_CODE_NAME_USED, kTextUserNameUsed},  {USER_CODE_ADMIN, kTextAdminStays},
    {USER_CODE_NO_NAME, kTextNoUserName},      {USER_CODE_FULL, kTextNoUserSlot},
    {USER_CODE_NO_PASSWORD, kTextNoPassword},
};

constexpr uint32_t kAllChannels = 0xFFFF;  // remote live view of every channel
constexpr int kHeaderY = 32, kHeadersY = 37;
constexpr int kRowY = 70, kRowTextDy = 4, kBarX = 10, kBarW = 630;
// The name and level offsets count from the number column, not from the page edge: names start at
// 26 + 126 = 152 and levels at 26 + 276 = 302.
constexpr int kNumberX = 26, kNameDx = 126, kLevelDx = 276;
// With this gap the number column is 126 - 6 = 120 wide and the name column 276 - 126 - 6 = 144.
constexpr int kColumnGap = 6;                                      // between a column's text and the next
constexpr int kLevelRoom = PAGE_WIDTH - kNumberX - kLevelDx - kNumberX;  // the last column up to the margin
// The row number is printed with "%2d" and fills bytes 0 and 1, so byte 2 is free for '*' and the
// zeroed byte after it still ends the string.
constexpr int kMark = 2;                 // byte of a row's title holding the mark
constexpr int kListButtons = 5;
constexpr int kSubTitleX = 30, kSubTitleY = 44;
// Add: name, password, confirm, rights, MAC (not on the page); edit: name,
// old, new, confirm, rights, MAC.
constexpr PageFormLayout kAddForm{1, 5, 1u << USER_ADD_MAC, 3, kSubTitleX, kSubTitleY, false};
// Bit k of the mask stands for cursor k, as in the add form. The old password shifts the later
// fields by one, so MAC is bit 5 here and bit 4 there.
constexpr PageFormLayout kEditForm{1, 6, 1u << USER_EDIT_MAC, 3, kSubTitleX, kSubTitleY, false};
// One bit per cursor position: bits 1 and 2, 0x6. It has to follow UserAddCursor, or a password
// would be drawn in clear.
constexpr uint32_t kAddMasked = (1u << USER_ADD_PASSWORD) | (1u << USER_ADD_CONFIRM);
// Bits 1 to 3, 0xE: old password, new password and confirmation.
constexpr uint32_t kEditMasked = (1u << USER_EDIT_OLD) | (1u << USER_EDIT_PASSWORD) | (1u << USER_EDIT_CONFIRM);

// State shared by the list and both forms. Outside a running add, entries 0 to count - 1 are the
// valid users, in the order of the setup object's copy, so one index serves both arrays.
struct UserPage {
  UserMenuEntry entries[SETUP_USER_COUNT];  // pUser_filed: valid users first
  // While false, text updates and saves do nothing and OSD_UserManageEntry gives null.
  bool have = false;      // entries built for the page shown
  int count = 0;          // user_count: valid users
  int screen = 0;         // user_list_screen: 0 rows 1-11, 1 rows 12-15
  // Can equal SETUP_USER_COUNT once the last slot has been saved, so it is tested before each use
  // as an index.
  int add_slot = 0;       // entry the user being added takes
  int edit_index = 0;     // entry being edited
};
UserPage g;

MENU_ITEM *UserMenu() { return puser_manage_menu; }
// r counts through the whole list, 0 to 14. A position on the shown screen must first be added to
// ScreenFirst().
MENU_ITEM &Row(int r) { return UserMenu()[USER_LIST_FIRST + r]; }
// The buttons follow the 15 row items directly; button b belongs to cursor USER_LIST_FLIP + b.
MENU_ITEM &ListButton(int b) { return UserMenu()[USER_LIST_FIRST + SETUP_USER_COUNT + b]; }
MENU_ITEM &AddField(int k) { return UserMenu()[USER_ADD_FIRST + k]; }
MENU_ITEM &EditField(int k) { return UserMenu()[USER_EDIT_FIRST + k]; }

// A name or password field of 8 bytes, NUL-padded (no NUL when full).
void PutField8(char (&dst)[USER_NAME_LEN], const char *src) {
  // Zeroing first leaves no tail of a longer old text behind a shorter new one. A text of 8 or
  // more bytes fills the field without a NUL, so readers must bound their length.
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src, strnlen(src, sizeof dst));
}
bool Equal8(const char *a, const char *b) { return User_TextEquals(a, b) != 0; }

bool Marked(int r) { return Row(r).menu_title[kMark] == '*'; }
// Clearing writes NUL and not a blank, so the title ends right after the number again.
void SetMark(int r, bool on) { Row(r).menu_title[kMark] = on ? '*' : 0; }
int FirstMarked() {
  for (int r = 0; r < SETUP_USER_COUNT; r++)
    if (Marked(r)) return r;
  return -1;
}
// Screen 1 starts at list row 11 and shows the remaining four, rows 11 to 14.
int ScreenFirst() { return g.screen == 0 ? 0 : USER_LIST_ROWS; }
int ScreenRows() { return g.screen == 0 ? USER_LIST_ROWS : USER_SCREEN1_ROWS; }
// The marked row of the shown screen, -1 none.
int MarkedOnScreen() {
  for (int k = 0; k < ScreenRows(); k++)
    if (Marked(ScreenFirst() + k)) return ScreenFirst() + k;
  return -1;
}
// k is the position on the shown screen, so the same heights serve both screens.
int RowY(int k) { return MenuStartY + kRowY + PAGE_ROW_PITCH * k; }

void ClearValues(MENU_ITEM *first, int n) {
  // These fields can hold typed passwords. explicit_bzero is used because the compiler may not
  // drop it as it may a memset of memory not read again.
  for (int k = 0; k < n; k++) explicit_bzero(first[k].menu_value, sizeof first[k].menu_value);
}

// The list rows' numbers and names from the working entries.
void FillRows() {
  for (int r = 0; r < SETUP_USER_COUNT; r++) {
    MENU_ITEM &m = Row(r);
    // Clearing the whole title also removes the mark byte, so refilling the rows unmarks the list.
    std::memset(m.menu_title, 0, sizeof m.menu_title);
    std::snprintf(m.menu_title, sizeof m.menu_title, "%2d", r + 1);
    std::memset(m.menu_value, 0, sizeof m.menu_value);
    if (g.entries[r].ValidUser) std::memcpy(m.menu_value, g.entries[r].UserName, USER_NAME_LEN);
  }
}

void MakeAdmin(UserMenuEntry &a) {
  // Fields not named below, and the bytes behind the name, start as zero.
  std::memset(&a, 0, sizeof a);
  a.ValidUser = 1;
  PutField8(a.UserName, USER_ADMIN_NAME);
  // The initial password is the installation's, never one built in here.
  InstallSettings inst;
  (void)Install_ReadSettings(&inst);
  std::memcpy(a.Password, inst.user_password, sizeof a.Password);
  // The settings just read hold the initial password in clear, so the stack copy is wiped once it
  // has been taken over.
  explicit_bzero(&inst, sizeof inst);
  a.LocalSysSetup = a.LocalSearch = a.LocalRecord = a.LocalLog = a.LocalPTZ = a.LocalBackup = 1;
  a.RemoteSetup = a.RemotePlayback = a.RemoteLog = a.RemotePTZ = a.RemoteSysInfo = a.MobileAccess = 1;
  a.RemoteLiveChannel = kAllChannels;
}

// The list's static picture: header strip, column headers, buttons.
int ComposeList() {
  MENU_ITEM *m = UserMenu();
  const MENU_ITEM &z = m[0], &base = Row(0);
  const int x0 = MenuStartX, y0 = MenuStartY;
  PageBlit blits[2 + kListButtons] = {
      {&base.image[MENU_IMAGE_NORMAL], x0, y0 + kHeaderY},
      {&z.image[MENU_IMAGE_EXTRA], x0, y0 + PAGE_RULE_BOTTOM_Y},
  };
  // The column headers stand over their columns.
  PageText texts[4 + kListButtons] = {
      {x0, y0 + PAGE_TITLE_Y, z.fg_color, z.bg_color, z.menu_title, PAGE_WIDTH, true},
      {x0 + kNumberX, y0 + kHeadersY, m[1].fg_color, 0, m[1].menu_title, kNameDx - kColumnGap},
      {x0 + kNumberX + kNameDx, y0 + kHeadersY, m[2].fg_color, 0, m[2].menu_title, kLevelDx - kNameDx - kColumnGap},
      {x0 + kNumberX + kLevelDx, y0 + kHeadersY, m[3].fg_color, 0, m[3].menu_title, kLevelRoom},
  };
  // The first two blits and four texts are the header; button b takes the entry behind them, 2 + b
  // and 4 + b, which is why the arrays are sized that way.
  for (int b = 0; b < kListButtons; b++) {
    const MENU_ITEM &it = ListButton(b);
    blits[2 + b] = {&it.image[MENU_IMAGE_NORMAL], it.left[MENU_RECT_BUTTON], it.top[MENU_RECT_BUTTON]};
    texts[4 + b] = OSD_ButtonCaption(it);
  }
  // The result lands in row 0's background picture, which OSD_DrawUserManage copies back as the
  // first step of each redraw.
  return OSD_ComposePage(Row(0).image[MENU_IMAGE_BACKGROUND], x0, y0, blits, 2 + kListButtons, texts, 4 + kListButtons);
}

void LayOutList() {
  MENU_ITEM *m = UserMenu();
  Row(0).origin_x = MenuStartX;
  Row(0).origin_y = MenuStartY;
  for (int b = 0; b < kListButtons; b++) {
    MENU_ITEM &it = ListButton(b);
    // The buttons share the pictures of item 0, so those must be loaded before this runs.
    it.image[MENU_IMAGE_NORMAL] = m[0].image[MENU_IMAGE_NORMAL];
    it.image[MENU_IMAGE_FOCUS] = m[0].image[MENU_IMAGE_FOCUS];
    OSD_PlaceButton(it, OSD_PageButtonX(b, kListButtons), MenuStartY + PAGE_BUTTON_Y);
  }
}

// Add or edit: the shared pictures into the sub-page's base item.
void GiveFormPictures(MENU_ITEM &base) {
  // Runs after the page images are loaded and before the forms are laid out and composed, as both
  // sub-pages only borrow these pictures.
  const MENU_ITEM &z = UserMenu()[0];
  base.image[MENU_IMAGE_NORMAL] = z.image[MENU_IMAGE_NORMAL];
  base.image[MENU_IMAGE_FOCUS] = z.image[MENU_IMAGE_FOCUS];
  base.image[MENU_IMAGE_BOX] = UserMenu()[1].image[MENU_IMAGE_BOX];
  base.image[MENU_IMAGE_EXTRA] = z.image[MENU_IMAGE_EXTRA];
}

}  // namespace

int OSD_InitUserManageField(sp_setup_object *pso) {
  // A fresh value also resets the shown screen, the add slot and the edit index.
  g = UserPage{};
  int n = 0;
  // Closes gaps while keeping the order: valid users at 0, 2 and 5 become entries 0, 1 and 2.
  for (const UserMenuEntry &e : pso->UserCopy)
    if (e.ValidUser) g.entries[n++] = e;
  // After compaction entry 0 is valid exactly when there is a valid user, so this one test covers
  // the whole section.
  if (!g.entries[0].ValidUser) MakeAdmin(g.entries[0]);
  // The compacted order, and an administrator just made, go back into the setup object's copy.
  // Edit and save rely on index i meaning the same user in both.
  std::memcpy(pso->UserCopy, g.entries, sizeof pso->UserCopy);
  g.count = 0;
  // Counted from the result and not taken from n, which does not include an administrator added
  // above.
  for (const UserMenuEntry &e : g.entries) g.count += e.ValidUser ? 1 : 0;
  g.have = true;
  FillRows();
  return 0;
}

void OSD_ClearUserManageField() {
  // count and screen keep their values; clearing have is what shuts off updates, saves and entry
  // access until the next init.
  explicit_bzero(g.entries, sizeof g.entries);
  g.have = false;
  ClearValues(&AddField(0), USER_ADD_CURSORS);
  ClearValues(&EditField(0), USER_EDIT_CURSORS);
}

int OSD_LayoutUserManage() {
  if (!UserMenu()) return -1;
  LayOutList();
  (void)OSD_LayoutFormPage(&UserMenu()[USER_ADD_BASE], kAddForm);
  (void)OSD_LayoutFormPage(&UserMenu()[USER_EDIT_BASE], kEditForm);
  (void)OSD_LayoutUserManageRight();
  return 0;
}

int OSD_TDE_CreateUserManageSurface(sp_setup_object *pso) {
  MENU_ITEM *m = UserMenu();
  if (!m) return -1;
  (void)OSD_InitUserManageField(pso);
  MENU_ITEM &z = m[0];
  const PageImage images[] = {
      {OSD_IMG_PAGE_BG, &Row(0).image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_PAGE_BG, &UserMenu()[USER_ADD_BASE].image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_PAGE_BG, &UserMenu()[USER_EDIT_BASE].image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_BUTTON108, &z.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &z.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_LIST_BAR, &z.image[MENU_IMAGE_BOX]},
      {OSD_IMG_SEPARATOR, &z.image[MENU_IMAGE_EXTRA]},
      {OSD_IMG_LIST_HEADER, &Row(0).image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_EDIT_BOX, &UserMenu()[1].image[MENU_IMAGE_BOX]},
  };
  // This position runs through both loads, so the rights images continue where the page's own
  // images end.
  uint32_t at = OSD_AfterWorkPage();
  if (OSD_LoadPageImagesAt(images, (int)(sizeof images / sizeof images[0]), &at) != 0) return -1;
  if (OSD_LoadUserManageRightImages(&at) != 0) return -1;
  // Stored only when both loads succeeded; an earlier return leaves the old position in place.
  pgTDEVirt1 = at;
  GiveFormPictures(UserMenu()[USER_ADD_BASE]);
  GiveFormPictures(UserMenu()[USER_EDIT_BASE]);
  (void)OSD_LayoutUserManage();
  CurOnShow.store(OSD_PAGE_WORK);
  // Stops at the first part that fails. Layout has run by now, since composing reads the buttons'
  // positions and the list's origin.
  if (ComposeList() != 0 || OSD_ComposeFormPage(&UserMenu()[USER_ADD_BASE], kAddForm) != 0 ||
      OSD_ComposeFormPage(&UserMenu()[USER_EDIT_BASE], kEditForm) != 0 || OSD_ComposeUserManageRight() != 0)
    return -1;
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  return 0;
}

int OSD_DrawUserManage(int *last, int item) {
  MENU_ITEM *m = UserMenu();
  if (!m || !last || item < 0) return 0;
  const int x0 = MenuStartX;
  // Background, row bar and button focus go into one job. The texts follow only after the job has
  // ended, so that the background copy cannot cover them.
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(Row(0).image[MENU_IMAGE_BACKGROUND], x0, MenuStartY, job) != 0) return -1;
  // item is a screen position here. On screen 1 positions 4 to 10 hold no user and get no bar.
  const bool on_row = item <= USER_LIST_ROW_LAST && OSD_UserManageRowHoldsUser(item);
  if (on_row && OSD_TDE_Bitblit(&m[0].image[MENU_IMAGE_BOX], x0 + kBarX, RowY(item), job) != 0) return -1;
  // Cursor 11 lies between rows and buttons and highlights neither.
  const bool on_button = item >= USER_LIST_FLIP && item < USER_LIST_CURSORS;
  const MENU_ITEM *b = on_button ? &ListButton(item - USER_LIST_FLIP) : nullptr;
  if (b && OSD_TDE_Bitblit(&b->image[MENU_IMAGE_FOCUS], b->left[MENU_RECT_FOCUS], b->top[MENU_RECT_FOCUS], job) != 0)
    return -1;
  if (OSD_End_Job(job) != 0) return 0;
  for (int k = 0; k < ScreenRows(); k++) {
    const int r = ScreenFirst() + k;
    if (!g.entries[r].ValidUser) break;  // the rows are compacted: the first empty one ends the list
    const MENU_ITEM &it = Row(r);
    const int y = RowY(k) + kRowTextDy;
    // The level shown comes from the name alone; the rights in the entry play no part.
    const bool admin = Equal8(it.menu_value, USER_ADMIN_NAME);
    // One byte more than a name can have, so that a full 8-byte name is still terminated for
    // printing.
    char name[USER_NAME_LEN + 1] = {};
    std::memcpy(name, it.menu_value, USER_NAME_LEN);
    (void)OSD_PrintTextIn(x0 + kNumberX, y, kNameDx - kColumnGap, it.fg_color, 0, it.menu_title);
    (void)OSD_PrintTextIn(x0 + kNumberX + kNameDx, y, kLevelDx - kNameDx - kColumnGap, it.fg_color, 0, name);
    (void)OSD_PrintTextIn(x0 + kNumberX + kLevelDx, y, kLevelRoom, it.fg_color, 0,
                          Language_Text(admin ? kTextAdminLevel : kTextUserLevel));
  }
  if (b) {
    // The focus picture covers the caption composed into the background, so the caption is drawn
    // again on the focus colour.
    PageText t = OSD_ButtonCaption(*b);
    t.bg = OSD_COLOR_BLUE;
    OSD_DrawPageText(t);
  }
  *last = item;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_DrawUserManageAdd(int *last, int item) {
  return UserMenu() ? OSD_DrawPageItems(&UserMenu()[USER_ADD_BASE], 1, USER_ADD_CURSORS, last, item, kAddMasked) : -1;
}

int OSD_DrawUserManageEdit(int *last, int item) {
  return UserMenu() ? OSD_DrawPageItems(&UserMenu()[USER_EDIT_BASE], 1, USER_EDIT_CURSORS, last, item, kEditMasked) : -1;
}

int OSD_HitTestUserManage(int x, int y) {
  if (!UserMenu()) return -1;
  for (int k = 0; k < ScreenRows(); k++) {
    const int top = RowY(k);
    // The limits are strict, so a click exactly on the line between two rows hits neither.
    if (OSD_UserManageRowHoldsUser(k) && MenuStartX + kBarX < x && x < MenuStartX + kBarX + kBarW && top < y &&
        y < top + PAGE_ROW_PITCH)
      return k;
  }
  for (int b = 0; b < kListButtons; b++)
    if (OSD_InsideRect(ListButton(b), MENU_RECT_BUTTON, x, y)) return USER_LIST_FLIP + b;
  return -1;
}

int OSD_HitTestUserManageAdd(int x, int y) {
  return UserMenu() ? OSD_HitTestMenuItem(&UserMenu()[USER_ADD_BASE], x, y, USER_ADD_CURSORS) : -1;
}

int OSD_HitTestUserManageEdit(int x, int y) {
  return UserMenu() ? OSD_HitTestMenuItem(&UserMenu()[USER_EDIT_BASE], x, y, USER_EDIT_CURSORS) : -1;
}

bool OSD_UserManageRowHoldsUser(int row) {
  // The range is tested before the index is formed, so callers may pass button cursors or -1.
  return row >= 0 && row < ScreenRows() && g.entries[ScreenFirst() + row].ValidUser != 0;
}

// Marking toggles and moves: with row 2 marked, choosing row 5 moves the mark there, and choosing
// row 5 again leaves none.
void OSD_SelectUserManageRow(int row) {
  if (!OSD_UserManageRowHoldsUser(row)) return;
  const int r = ScreenFirst() + row;
  int on_screen = 0;
  for (int k = 0; k < ScreenRows(); k++) on_screen += OSD_UserManageRowHoldsUser(k) ? 1 : 0;
  const int was = MarkedOnScreen();
  if (was >= 0) {
    SetMark(was, false);
    // The only user on the screen was the marked one, so this choice can only have meant unmarking
    // it.
    if (on_screen == 1) return;
  }
  // A mark left on the other screen goes too: one row of the list is marked.
  const int other = FirstMarked();
  // The mark on this screen is already gone, so whatever is still found sits on the other one.
  if (other >= 0) SetMark(other, false);
  if (was != r) SetMark(r, true);
}

int OSD_FlipUserManagePage() {
  // Exactly 11 users still fit on the first screen; flipping starts with the 12th.
  if (g.count <= USER_LIST_ROWS) {
    g.screen = 0;
    return -1;
  }
  g.screen ^= 1;
  return 0;
}

int OSD_InitUserManageAddField(sp_setup_object *) {
  // Entries are compacted: the first free one is the count.
  if (g.count >= SETUP_USER_COUNT) return USER_CODE_FULL;
  ClearValues(&AddField(0), USER_ADD_CURSORS);
  // Set before the rights are loaded, because OSD_UserManageEntry(USER_ADD) finds the entry
  // through it.
  g.add_slot = g.count;
  // Drops a name, password or rights left by an add that was never applied.
  explicit_bzero(&g.entries[g.add_slot], sizeof g.entries[g.add_slot]);
  OSD_LoadUserManageRight(USER_ADD);
  return 0;
}

int OSD_InitUserManageEditField(sp_setup_object *pso) {
  // A mark on the hidden screen does not count: the user to edit must be visible.
  if (MarkedOnScreen() < 0) return -1;
  const int r = FirstMarked();
  ClearValues(&EditField(0), USER_EDIT_CURSORS);
  std::memcpy(EditField(USER_EDIT_NAME).menu_value, Row(r).menu_value, USER_NAME_LEN);
  int idx = 0;
  for (int i = 0; i < SETUP_USER_COUNT; i++) {
    // The entry is found by name, from the text FillRows or a save put into the row.
    if (g.entries[i].ValidUser && Equal8(g.entries[i].UserName, Row(r).menu_value)) {
      idx = i;
      break;
    }
  }
  g.edit_index = idx;
  // What an abandoned add or edit left in the entry is dropped.
  g.entries[idx] = pso->UserCopy[idx];
  OSD_LoadUserManageRight(USER_EDIT);
  return 0;
}

void OSD_UpdateUserManageField(sp_setup_object *pso, int cursor, const char *text) {
  if (!g.have || !text) return;
  if (pso->sub_state == USER_ADD) {
    // Only the three typed fields are taken; rights, MAC and the buttons carry no text.
    if (cursor != USER_ADD_NAME && cursor != USER_ADD_PASSWORD && cursor != USER_ADD_CONFIRM) return;
    // A new user has a slot only while fewer than 15 exist: nothing is
    // written past the last entry.
    if (g.add_slot >= SETUP_USER_COUNT) return;
    MENU_ITEM &f = AddField(cursor);
    std::snprintf(f.menu_value, sizeof f.menu_value, "%s", text);
    // Password and confirmation both go into the entry's Password, the later one winning.
    // OSD_CheckUserManageField lets a save pass only when the two fields are equal.
    UserMenuEntry &e = g.entries[g.add_slot];
    if (cursor == USER_ADD_NAME) PutField8(e.UserName, text);
    else PutField8(e.Password, text);
  } else if (pso->sub_state == USER_EDIT) {
    // The name is missing on purpose: it is shown only, and the entry keeps its own.
    if (cursor != USER_EDIT_OLD && cursor != USER_EDIT_PASSWORD && cursor != USER_EDIT_CONFIRM) return;
    MENU_ITEM &f = EditField(cursor);
    std::snprintf(f.menu_value, sizeof f.menu_value, "%s", text);
    // A new password left empty keeps the saved one: an empty password
    // would never log the user in again.
    if (cursor != USER_EDIT_OLD)
      PutField8(g.entries[g.edit_index].Password, text[0] ? text : pso->UserCopy[g.edit_index].Password);
  }
}

// On Apply and OK every rule of the sub-page is tested and the first failure is returned; on a
// single field only that field's rule applies.
int OSD_CheckUserManageField(sp_setup_object *pso, int c) {
  switch (pso->sub_state) {
    case USER_ADD: {
      // Without a slot nothing typed was kept: that is said first.
      if (g.add_slot >= SETUP_USER_COUNT) return USER_CODE_FULL;
      const bool save = c == USER_ADD_APPLY || c == USER_ADD_OK;
      const char *name = AddField(USER_ADD_NAME).menu_value;
      const char *pw = AddField(USER_ADD_PASSWORD).menu_value, *confirm = AddField(USER_ADD_CONFIRM).menu_value;
      if (save && !name[0]) return USER_CODE_NO_NAME;
      if (save) {
        for (const UserMenuEntry &e : pso->UserCopy)
          if (e.ValidUser && Equal8(e.UserName, name)) return USER_CODE_NAME_USED;
      }
      if (save || c == USER_ADD_CONFIRM) {
        // Both empty has its own code. If just one is empty, the comparison below reports them as
        // different.
        if (!pw[0] && !confirm[0]) return USER_CODE_NO_PASSWORD;
        if (std::strcmp(pw, confirm) != 0) return USER_CODE_PASSWORDS;
      }
      return USER_CODE_PASS;
    }
    case USER_EDIT: {
      const bool save = c == USER_EDIT_APPLY || c == USER_EDIT_OK;
      if ((save || c == USER_EDIT_NAME) && !EditField(USER_EDIT_NAME).menu_value[0]) return USER_CODE_NO_NAME;
      // Compared with the setup object's copy, because the working entry's Password may already
      // hold the newly typed one.
      if ((save || c == USER_EDIT_OLD) &&
          !Equal8(EditField(USER_EDIT_OLD).menu_value, pso->UserCopy[g.edit_index].Password))
        return USER_CODE_PASSWORDS;
      // Two empty fields are equal and pass, so the rights can be changed without choosing a new
      // password.
      if ((save || c == USER_EDIT_CONFIRM) &&
          std::strcmp(EditField(USER_EDIT_PASSWORD).menu_value, EditField(USER_EDIT_CONFIRM).menu_value) != 0)
        return USER_CODE_PASSWORDS;
      return USER_CODE_PASS;
    }
    case USER_LIST:
      if ((c == USER_LIST_DELETE || c == USER_LIST_EDIT) && MarkedOnScreen() < 0) return USER_CODE_NO_MARK;
      return USER_CODE_PASS;
    default:
      return USER_CODE_PASS;
  }
}

// Tests nothing but the slot, so OSD_CheckUserManageField has to have passed first. It changes the
// setup object's copy only.
void OSD_SaveUserManageField(sp_setup_object *pso) {
  if (!g.have) return;
  if (pso->sub_state == USER_ADD) {
    if (g.add_slot >= SETUP_USER_COUNT) return;
    const char *name = AddField(USER_ADD_NAME).menu_value;
    // The first row without a name takes the new one; rows and entries are both compacted, so this
    // is the row of the slot.
    for (int r = 0; r < SETUP_USER_COUNT; r++) {
      if (Row(r).menu_value[0]) continue;
      std::memcpy(Row(r).menu_value, name, strnlen(name, USER_NAME_LEN));
      break;
    }
    UserMenuEntry &e = g.entries[g.add_slot];
    // Only now does the entry count as a user; until here the list, the count and the compaction
    // passed over it.
    e.ValidUser = 1;
    PutField8(e.UserName, name);
    pso->UserCopy[g.add_slot] = e;
    // Clears the five fields from name to MAC, passwords included, and leaves the button items
    // alone.
    ClearValues(&AddField(0), USER_ADD_MAC + 1);
    g.count++;
    // A second add without leaving the sub-page takes the next slot and does not overwrite this
    // user. After the 15th the slot is 15 and further input is refused.
    g.add_slot++;
    // The 12th user lies on the second screen, so the list moves there to show it.
    if (g.screen == 0 && g.count > USER_LIST_ROWS) g.screen = 1;
  } else if (pso->sub_state == USER_EDIT) {
    const int r = FirstMarked();
    if (r >= 0) SetMark(r, false);
    UserMenuEntry &e = g.entries[g.edit_index];
    e.ValidUser = 1;
    // Here name, password and rights changes reach the copy together; before this an abandoned
    // edit can still be undone from it.
    pso->UserCopy[g.edit_index] = e;
    ClearValues(&EditField(0), USER_EDIT_MAC + 1);
  }
}

int OSD_DeleteUserManageUser(sp_setup_object *pso) {
  for (int r = 0; r < SETUP_USER_COUNT; r++) {
    // Tested before anything is changed, so a refused deletion costs only the mark.
    if (Marked(r) && std::strcmp(Row(r).menu_value, USER_ADMIN_NAME) == 0) {
      SetMark(r, false);
      return USER_CODE_ADMIN;
    }
  }
  const int r = FirstMarked();
  if (r < 0) return USER_CODE_NO_MARK;
  SetMark(r, false);
  for (UserMenuEntry &e : g.entries) {
    if (e.ValidUser && Equal8(e.UserName, Row(r).menu_value)) {
      // Clearing the entry also resets ValidUser, which makes the compaction below leave it out.
      explicit_bzero(&e, sizeof e);
      break;
    }
  }
  // Both copies compacted again, equal.
  UserMenuEntry compact[SETUP_USER_COUNT] = {};
  int n = 0;
  for (const UserMenuEntry &e : g.entries)
    if (e.ValidUser) compact[n++] = e;
  std::memcpy(pso->UserCopy, compact, sizeof compact);
  std::memcpy(g.entries, compact, sizeof compact);
  // The temporary array held every remaining user's password.
  explicit_bzero(compact, sizeof compact);
  g.count = n;
  // Going from 12 users to 11 would otherwise leave an empty second screen showing.
  if (g.count <= USER_LIST_ROWS) g.screen = 0;
  // The rows follow the entries: the following names move up by one.
  FillRows();
  return USER_CODE_PASS;
}

// Reads the edit field, so it holds only between OSD_InitUserManageEditField and the save or clear
// that empties the field.
int OSD_IsUserManageAdmin() { return Equal8(EditField(USER_EDIT_NAME).menu_value, USER_ADMIN_NAME) ? 0 : -1; }

// The pointer leads into the working entries themselves: changes through it stay out of the setup
// object's copy until saved, and a deletion can move another user under it.
UserMenuEntry *OSD_UserManageEntry(int parent) {
  if (!g.have) return nullptr;
  if (parent == USER_ADD) return g.add_slot < SETUP_USER_COUNT ? &g.entries[g.add_slot] : nullptr;
  if (parent == USER_EDIT) return &g.entries[g.edit_index];
  return nullptr;
}

int OSD_UserManageCodeText(int code) {
  for (const CodeText &c : kCodeTexts)
    if (c.code == code) return c.text;
  return -1;
}

int OSD_UserManageCount() { return g.count; }
