// User management handler (page 20): five sub-pages described by rows
// (list, add, edit, local rights, network rights), on the page engine; this
// file keeps only what the page does itself: marking, paging, adding,
// editing and deleting users, the rights tabs, and the saves (ids 40 add,
// 41 delete, 42 edit). After a save the logged-in user is followed to the
// place the compacted section gives it; a deleted login locks the menus.
// Entered by the menu thread only. Never prints or logs a password.
#include <cstring>
#include <iterator>

#include "common/dvrsetup.h"
#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/settings/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_user_manage.h"
#include "recorder/menus/osd_user_manage_rights.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kSlotList = 20, kSlotAdd = 21, kSlotEdit = 22, kSlotLocal = 23, kSlotNet = 24;
constexpr int kMessageX = 240, kMessageY = 180, kNoMarkX = 160, kNoMarkY = 145;
constexpr int kNoticeMs = 1000;
constexpr int kNoUser = SETUP_USER_COUNT;  // CurUserID of nobody: no rights

int g_right_parent = USER_ADD;  // the sub-page the rights sub-pages return to

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
void Message(sp_setup_object *pso, int x, int y, int text) { Setup_ShowMessage(pso, x, y, Language_Text(text)); }
void CodeMessage(sp_setup_object *pso, int code) { Message(pso, kMessageX, kMessageY, OSD_UserManageCodeText(code)); }

// Saves the User section and follows the logged-in user to its new place.
// 1 when user.conf was written.
int SaveUsers(sp_setup_object *pso, int save_id) {
  // One step against a change from the network between the save and the look-up.
  SetupSettingsLock lock(Setup_SettingsMutex());
  StateMain &m = gp_state_thread->state_main;
  char who[USER_NAME_LEN] = {};
  const uint32_t before = m.CurUserID.load();
  const bool had = before < (uint32_t)SETUP_USER_COUNT && gp_setup_param->User[before].ValidUser;
  if (had) std::memcpy(who, gp_setup_param->User[before].UserName, sizeof who);
  const int saved = Save_Para_Menu(pso, save_id);
  if (!had) return saved;
  for (int i = 0; i < SETUP_USER_COUNT; i++) {
    const USER_RECORD &u = gp_setup_param->User[i];
    if (u.ValidUser && User_TextEquals(u.UserName, who)) {
      m.CurUserID.store((uint32_t)i);
      return saved;
    }
  }
  // The logged-in user is gone: nobody's rights, and a login before the next menu.
  m.CurUserID.store(kNoUser);
  m.SysIsLocked.store(1);
  Event_Write("setup", "logged-in user deleted: menus locked");
  return saved;
}

void SavedNotice() {
  (void)OSD_ShowNoticeBox(Language_Text(kTextSaved));
  Show();
  Clock_SleepMs(kNoticeMs);
}

// ---- sub-page changes ------------------------------------------------------

// Every move on the list is a whole redraw.
int DrawListItem(int *last, int item) {
  *last = SETUP_LAST_NONE;
  return OSD_DrawUserManage(last, item);
}

// Shows sub-state `sub` whole with its cursor on `cursor`.
void ShowSub(sp_setup_object *pso, int sub, int cursor) { Setup_PageShowSub(pso, kUserPage, sub, cursor); }
// The cursor of the sub-page shown.
int ShownCursor(const sp_setup_object *pso) { return pso->cur_loc[kUserPage.subs[pso->sub_state].slot]; }

void DrawList(sp_setup_object *pso) { ShowSub(pso, USER_LIST, pso->cur_loc[kSlotList]); }
void ToList(sp_setup_object *pso) { ShowSub(pso, USER_LIST, USER_LIST_EXIT); }
void ToAdd(sp_setup_object *pso, int cursor) { ShowSub(pso, USER_ADD, cursor); }
void ToEdit(sp_setup_object *pso, int cursor) { ShowSub(pso, USER_EDIT, cursor); }
void ToRights(sp_setup_object *pso, int sub) { ShowSub(pso, sub, USER_RIGHT_EXIT); }

void LeavePage(sp_setup_object *pso) {
  Setup_CloseAllWidgets();
  OSD_ClearUserManageField();
  pso->cur_loc[kSlotList] = USER_LIST_EXIT;
  Setup_ReturnToMainMenu(pso);
}

// ---- the list --------------------------------------------------------------

void SelectRow(sp_setup_object *pso, int row) {
  OSD_SelectUserManageRow(row);
  DrawList(pso);
}

void Flip(sp_setup_object *pso, int) {
  if (OSD_FlipUserManagePage() == 0) DrawList(pso);
}

void Add(sp_setup_object *pso, int) {
  if (OSD_InitUserManageAddField(pso) == USER_CODE_FULL) return CodeMessage(pso, USER_CODE_FULL);
  g_right_parent = USER_ADD;
  ToAdd(pso, USER_ADD_NAME);
}

void Delete(sp_setup_object *pso, int) {
  if (OSD_CheckUserManageField(pso, USER_LIST_DELETE) != USER_CODE_PASS)
    return Message(pso, kNoMarkX, kNoMarkY, kTextSelectUserFirst);
  if (OSD_DeleteUserManageUser(pso) == USER_CODE_ADMIN) return CodeMessage(pso, USER_CODE_ADMIN);
  const int saved = SaveUsers(pso, SAVE_USER_DELETE);
  DrawList(pso);
  if (!saved) (void)Page_TellSave(pso, SAVE_USER_DELETE, saved);
}

void Edit(sp_setup_object *pso, int) {
  if (OSD_CheckUserManageField(pso, USER_LIST_EDIT) != USER_CODE_PASS || OSD_InitUserManageEditField(pso) != 0)
    return Message(pso, kNoMarkX, kNoMarkY, kTextSelectUserFirst);
  g_right_parent = USER_EDIT;
  ToEdit(pso, USER_EDIT_OLD);  // the name is shown only: the first place Enter acts on
}

bool SkipListRow(const sp_setup_object *, int field) {
  return field == USER_LIST_GAP || (field <= USER_LIST_ROW_LAST && !OSD_UserManageRowHoldsUser(field));
}

// ---- add and edit ----------------------------------------------------------

void StoreField(sp_setup_object *pso, int field, int, const char *text) { OSD_UpdateUserManageField(pso, field, text); }

const char *CheckField(sp_setup_object *pso, int field) {
  const int code = OSD_CheckUserManageField(pso, field);
  return code > USER_CODE_PASS ? Language_Text(OSD_UserManageCodeText(code)) : nullptr;
}

void OpenRights(sp_setup_object *pso, int) {
  pso->prev_sub_state = pso->sub_state;
  ToRights(pso, USER_RIGHT_LOCAL);
}

void EditRights(sp_setup_object *pso, int field) {
  // The administrator keeps every right.
  if (OSD_IsUserManageAdmin() != 0) OpenRights(pso, field);
}

// Apply (stay, ready for the next) and OK (back to the list) of add and edit.
void Store(sp_setup_object *pso, int field, bool stay) {
  const int code = OSD_CheckUserManageField(pso, field);
  if (code != USER_CODE_PASS) return CodeMessage(pso, code);
  const bool add = pso->sub_state == USER_ADD;
  OSD_SaveUserManageField(pso);
  const int save_id = add ? SAVE_USER : SAVE_USER_EDIT;
  const int saved = SaveUsers(pso, save_id);
  // A save that did not reach user.conf says so over the list, which shows
  // the users as the recorder now has them.
  if (!saved) ToList(pso);
  if (!Page_TellSave(pso, save_id, saved)) return;
  if (!stay) return ToList(pso);
  if (add) ToAdd(pso, USER_ADD_NAME);
  else ToEdit(pso, pso->cur_loc[kSlotEdit]);
}
void ApplyForm(sp_setup_object *pso, int field) { Store(pso, field, true); }
void OkForm(sp_setup_object *pso, int field) { Store(pso, field, false); }

bool SkipAdd(const sp_setup_object *, int field) { return field == USER_ADD_MAC; }
bool SkipEdit(const sp_setup_object *, int field) { return field == USER_EDIT_MAC; }

// ---- rights ----------------------------------------------------------------

void BackToParent(sp_setup_object *pso) {
  if (g_right_parent == USER_EDIT) ToEdit(pso, USER_EDIT_RIGHTS);
  else ToAdd(pso, USER_ADD_RIGHTS);
}

void Toggle(sp_setup_object *pso, int row) {
  (void)OSD_ToggleUserManageItem(g_right_parent, pso->sub_state, row);
  pso->last_item = row;
  Show();
}

void ApplyRights(sp_setup_object *pso, int) {
  SavedNotice();
  ShowSub(pso, pso->sub_state, ShownCursor(pso));
}

// The tab of the strip under the pointer (0 local, 1 network), or -1.
int RightTab(int x, int y) {
  const int tab = OSD_HitTestUserManageRightTab(x, y);
  return tab < 0 ? -1 : tab - USER_RIGHT_LOCAL;
}

bool SkipLocal(const sp_setup_object *, int field) {
  return field < USER_RIGHT_ROWS && !OSD_UserRightRowUsed(USER_RIGHT_LOCAL, field);
}
bool SkipNet(const sp_setup_object *, int field) {
  return field < USER_RIGHT_ROWS && !OSD_UserRightRowUsed(USER_RIGHT_NET, field);
}
int HitLocal(int x, int y) { return OSD_HitTestUserManageRight(x, y, USER_RIGHT_LOCAL); }
int HitNet(int x, int y) { return OSD_HitTestUserManageRight(x, y, USER_RIGHT_NET); }

// ---- the description ---------------------------------------------------------

constexpr PageRow Button(int item, PageAct act) { return {.kind = ROW_BUTTON, .item = (int16_t)item, .act = act}; }
constexpr PageRow Typed(int item, PageRowKind kind, uint8_t edit_type) {
  return {.kind = kind, .item = (int16_t)item, .edit_type = edit_type, .max_len = USER_NAME_LEN, .store = StoreField};
}
constexpr PageRow Password(int item) { return Typed(item, ROW_NUMBER, EDIT_TYPE_PASSWORD); }
constexpr PageRow Row(int item) { return {.kind = ROW_LIST, .item = (int16_t)item, .act = SelectRow}; }
constexpr PageRow Toggled(int item) { return Button(item, Toggle); }
constexpr PageRow Unused(int item) { return {.kind = ROW_NONE, .item = (int16_t)item}; }

constexpr int L = USER_LIST_FIRST, A = USER_ADD_FIRST, E = USER_EDIT_FIRST;
constexpr PageRow kListRows[] = {
    Row(L + 0),  Row(L + 1),  Row(L + 2),  Row(L + 3),  Row(L + 4),          Row(L + 5),
    Row(L + 6),  Row(L + 7),  Row(L + 8),  Row(L + 9),  Row(L + 10),         Unused(L + 11),
    Button(L + 15, Flip),     Button(L + 16, Add),      Button(L + 17, Delete), Button(L + 18, Edit),
    Button(L + 19, Page_Exit),
};
constexpr PageRow kAddRows[] = {
    Typed(A + 0, ROW_TEXT, EDIT_TYPE_TEXT), Password(A + 1), Password(A + 2), Button(A + 3, OpenRights),
    Unused(A + 4), Button(A + 5, ApplyForm), Button(A + 6, OkForm), Button(A + 7, Page_Exit),
};
constexpr PageRow kEditRows[] = {
    Button(E + 0, nullptr), Password(E + 1),         Password(E + 2),       Password(E + 3),
    Button(E + 4, EditRights), Unused(E + 5),       Button(E + 6, ApplyForm), Button(E + 7, OkForm),
    Button(E + 8, Page_Exit),
};
constexpr PageRow kLocalRows[] = {
    Toggled(USER_LOCAL_BASE + 1), Toggled(USER_LOCAL_BASE + 2), Toggled(USER_LOCAL_BASE + 3),
    Toggled(USER_LOCAL_BASE + 4), Toggled(USER_LOCAL_BASE + 5), Toggled(USER_LOCAL_BASE + 6),
    Toggled(USER_LOCAL_BASE + 7), Toggled(USER_LOCAL_BASE + 8), Button(USER_LOCAL_BASE + 9, ApplyRights),
    Button(USER_LOCAL_BASE + 10, Page_Exit), Button(USER_LOCAL_BASE + 11, Page_Exit),
};
constexpr PageRow kNetRows[] = {
    Toggled(USER_NET_BASE + 1), Toggled(USER_NET_BASE + 2), Toggled(USER_NET_BASE + 3),
    Toggled(USER_NET_BASE + 4), Toggled(USER_NET_BASE + 5), Toggled(USER_NET_BASE + 6),
    Toggled(USER_NET_BASE + 7), Toggled(USER_NET_BASE + 8), Button(USER_NET_BASE + 9, ApplyRights),
    Button(USER_NET_BASE + 10, Page_Exit), Button(USER_NET_BASE + 11, Page_Exit),
};

// Add and edit are forms whose drawing follows their rows (composed with
// the page's other sub-pages when the page is created).
constexpr PageLook kAddLook{.base = USER_ADD_BASE, .masked = (1u << USER_ADD_PASSWORD) | (1u << USER_ADD_CONFIRM)};
constexpr PageLook kEditLook{.base = USER_EDIT_BASE,
                             .masked = (1u << USER_EDIT_OLD) | (1u << USER_EDIT_PASSWORD) | (1u << USER_EDIT_CONFIRM)};
constexpr uint16_t kFormFlags = SUB_CLEAR_ON_CLOSE | SUB_EDIT_EMPTY;
constexpr PageTabs kRightTabs{.first = USER_RIGHT_LOCAL, .count = 2, .hit = RightTab};

constexpr PageSub kSubs[] = {
    {.rows = kListRows, .count = std::size(kListRows), .slot = kSlotList, .entry = USER_LIST_EXIT,
     .flags = SUB_CLEAR_ON_CLOSE, .skip = SkipListRow, .draw = DrawListItem, .hit = OSD_HitTestUserManage},
    {.rows = kAddRows, .count = std::size(kAddRows), .slot = kSlotAdd, .entry = USER_ADD_NAME, .flags = kFormFlags,
     .look = &kAddLook, .message_x = kMessageX, .message_y = kMessageY, .skip = SkipAdd, .check = CheckField,
     .back = ToList},
    {.rows = kEditRows, .count = std::size(kEditRows), .slot = kSlotEdit, .entry = USER_EDIT_OLD, .flags = kFormFlags,
     .look = &kEditLook, .message_x = kMessageX, .message_y = kMessageY, .skip = SkipEdit, .check = CheckField,
     .back = ToList},
    {.rows = kLocalRows, .count = std::size(kLocalRows), .slot = kSlotLocal, .entry = USER_RIGHT_EXIT,
     .flags = SUB_CLEAR_ON_CLOSE, .tabs = &kRightTabs, .skip = SkipLocal, .draw = OSD_DrawUserManageLocalRight,
     .hit = HitLocal, .back = BackToParent},
    {.rows = kNetRows, .count = std::size(kNetRows), .slot = kSlotNet, .entry = USER_RIGHT_EXIT,
     .flags = SUB_CLEAR_ON_CLOSE, .tabs = &kRightTabs, .skip = SkipNet, .draw = OSD_DrawUserManageNetRight,
     .hit = HitNet, .back = BackToParent},
};

void Enter(sp_setup_object *pso) {
  pso->log_page_step = 0;
  pso->cur_loc[kSlotList] = USER_LIST_EXIT;
  Setup_ClearScreens();
}

// The working copy of the User section is filled before the page is composed
// from it.
void Create(sp_setup_object *pso) {
  (void)Init_Para_Menu(pso, PARA_USER);
  (void)OSD_TDE_CreateUserManageSurface(pso);
}

}  // namespace

constinit const PageDesc kUserPage{.id = SETUP_USER, .table = &puser_manage_menu, .subs = kSubs,
                                   .sub_count = std::size(kSubs), .enter = Enter, .create = Create,
                                   .leave = LeavePage};
