// User management handler (page 20): five sub-pages, each a form of the
// generic page step (list, add, edit, local rights, network rights); this
// file keeps only what the page does itself: marking, paging, adding,
// editing and deleting users, the rights tabs, and the saves (ids 40 add,
// 41 delete, 42 edit). After a save the logged-in user is followed to the
// place the compacted section gives it; a deleted login locks the menus.
// Entered by the menu thread only. Never prints or logs a password.
#include <cstring>

#include "common/dvrsetup.h"
#include "common/key_code.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/param/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_user_manage.h"
#include "recorder/menus/osd_user_manage_rights.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_page_step.h"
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
void SaveUsers(sp_setup_object *pso, int save_id) {
  // One step against a change from the network between the save and the look-up.
  SetupSettingsLock lock(Setup_SettingsMutex());
  StateMain &m = gp_state_thread->state_main;
  char who[USER_NAME_LEN] = {};
  const uint32_t before = m.CurUserID.load();
  const bool had = before < (uint32_t)SETUP_USER_COUNT && gp_setup_param->User[before].ValidUser;
  if (had) std::memcpy(who, gp_setup_param->User[before].UserName, sizeof who);
  (void)Save_Para_Menu(pso, save_id);
  if (!had) return;
  for (int i = 0; i < SETUP_USER_COUNT; i++) {
    const USER_RECORD &u = gp_setup_param->User[i];
    if (u.ValidUser && User_TextEquals(u.UserName, who)) {
      m.CurUserID.store((uint32_t)i);
      return;
    }
  }
  // The logged-in user is gone: nobody's rights, and a login before the next menu.
  m.CurUserID.store(kNoUser);
  m.SysIsLocked.store(1);
  Event_Write("setup", "logged-in user deleted: menus locked");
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

// Cursor slot and drawing of each sub-state.
constexpr int kSlots[5] = {kSlotList, kSlotAdd, kSlotEdit, kSlotLocal, kSlotNet};
constexpr int (*kDraws[5])(int *, int) = {DrawListItem, OSD_DrawUserManageAdd, OSD_DrawUserManageEdit,
                                          OSD_DrawUserManageLocalRight, OSD_DrawUserManageNetRight};

// Shows sub-state `sub` whole with its cursor on `cursor`.
void ShowSub(sp_setup_object *pso, int sub, int cursor) {
  pso->sub_state = (int16_t)sub;
  pso->cur_loc[kSlots[sub]] = (int16_t)cursor;
  pso->last_item = SETUP_LAST_NONE;
  (void)kDraws[sub](&pso->last_item, cursor);
  Show();
}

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
  SaveUsers(pso, SAVE_USER_DELETE);
  DrawList(pso);
}

void Edit(sp_setup_object *pso, int) {
  if (OSD_CheckUserManageField(pso, USER_LIST_EDIT) != USER_CODE_PASS || OSD_InitUserManageEditField(pso) != 0)
    return Message(pso, kNoMarkX, kNoMarkY, kTextSelectUserFirst);
  g_right_parent = USER_EDIT;
  ToEdit(pso, USER_EDIT_NAME);
}

void ExitPage(sp_setup_object *pso, int) { LeavePage(pso); }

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
  SaveUsers(pso, add ? SAVE_USER : SAVE_USER_EDIT);
  if (!stay) return ToList(pso);
  SavedNotice();
  if (add) ToAdd(pso, USER_ADD_NAME);
  else ToEdit(pso, pso->cur_loc[kSlotEdit]);
}
void ApplyForm(sp_setup_object *pso, int field) { Store(pso, field, true); }
void OkForm(sp_setup_object *pso, int field) { Store(pso, field, false); }
void BackToList(sp_setup_object *pso, int) { ToList(pso); }
void LeaveForm(sp_setup_object *pso) { ToList(pso); }

bool SkipAdd(const sp_setup_object *, int field) { return field == USER_ADD_MAC; }
bool SkipEdit(const sp_setup_object *, int field) { return field == USER_EDIT_MAC; }

// ---- rights ----------------------------------------------------------------

void BackToParent(sp_setup_object *pso) {
  if (g_right_parent == USER_EDIT) ToEdit(pso, USER_EDIT_RIGHTS);
  else ToAdd(pso, USER_ADD_RIGHTS);
}
void BackToParentButton(sp_setup_object *pso, int) { BackToParent(pso); }

void Toggle(sp_setup_object *pso, int row) {
  (void)OSD_ToggleUserManageItem(g_right_parent, pso->sub_state, row);
  pso->last_item = row;
  Show();
}

void ApplyRights(sp_setup_object *pso, int) {
  SavedNotice();
  ShowSub(pso, pso->sub_state, pso->cur_loc[kSlots[pso->sub_state]]);
}

void SwitchRights(sp_setup_object *pso) {
  ToRights(pso, pso->sub_state == USER_RIGHT_LOCAL ? USER_RIGHT_NET : USER_RIGHT_LOCAL);
}

// A click on the tab of the other sub-page switches; on the tab shown it does nothing.
int RightsMouse(sp_setup_object *pso, uint16_t key, int x, int y) {
  if (key != MOUSE_LEFT_KEY) return 0;
  const int tab = OSD_HitTestUserManageRightTab(x, y);
  if (tab < 0) return 0;
  if (tab != pso->sub_state) SwitchRights(pso);
  return 1;
}

void RightsKey(sp_setup_object *pso, uint16_t key) {
  if (key == KEY_SPLIT) SwitchRights(pso);
}

bool SkipLocal(const sp_setup_object *, int field) {
  return field < USER_RIGHT_ROWS && !OSD_UserRightRowUsed(USER_RIGHT_LOCAL, field);
}
bool SkipNet(const sp_setup_object *, int field) {
  return field < USER_RIGHT_ROWS && !OSD_UserRightRowUsed(USER_RIGHT_NET, field);
}
int HitLocal(int x, int y) { return OSD_HitTestUserManageRight(x, y, USER_RIGHT_LOCAL); }
int HitNet(int x, int y) { return OSD_HitTestUserManageRight(x, y, USER_RIGHT_NET); }

// ---- the forms -------------------------------------------------------------

constexpr PageField kButton(void (*act)(sp_setup_object *, int)) { return {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, act}; }
constexpr PageField kPassword{PAGE_FIELD_NUMBER, EDIT_TYPE_PASSWORD, USER_NAME_LEN, nullptr, StoreField, nullptr};

constexpr PageField kListFields[USER_LIST_CURSORS] = {
    kButton(SelectRow), kButton(SelectRow), kButton(SelectRow), kButton(SelectRow), kButton(SelectRow),
    kButton(SelectRow), kButton(SelectRow), kButton(SelectRow), kButton(SelectRow), kButton(SelectRow),
    kButton(SelectRow), kButton(nullptr),   kButton(Flip),      kButton(Add),       kButton(Delete),
    kButton(Edit),      kButton(ExitPage),
};
constexpr PageField kAddFields[USER_ADD_CURSORS] = {
    {PAGE_FIELD_TEXT, EDIT_TYPE_TEXT, USER_NAME_LEN, nullptr, StoreField, nullptr},
    kPassword, kPassword, kButton(OpenRights), kButton(nullptr), kButton(ApplyForm), kButton(OkForm),
    kButton(BackToList),
};
constexpr PageField kEditFields[USER_EDIT_CURSORS] = {
    kButton(nullptr), kPassword, kPassword, kPassword, kButton(EditRights), kButton(nullptr),
    kButton(ApplyForm), kButton(OkForm), kButton(BackToList),
};
constexpr PageField kRightFields[USER_RIGHT_CURSORS] = {
    kButton(Toggle), kButton(Toggle), kButton(Toggle), kButton(Toggle), kButton(Toggle), kButton(Toggle),
    kButton(Toggle), kButton(Toggle), kButton(ApplyRights), kButton(BackToParentButton),
    kButton(BackToParentButton),
};

struct Forms {
  PageForm f[5];
};
Forms MakeForms() {
  Forms s{};
  PageForm &list = s.f[USER_LIST];
  list = PageForm{&puser_manage_menu, USER_LIST_FIRST, kListFields, USER_LIST_CURSORS, kSlotList, LeavePage};
  list.skip = SkipListRow;
  list.draw = DrawListItem;
  list.hit = OSD_HitTestUserManage;
  PageForm &add = s.f[USER_ADD];
  add = PageForm{&puser_manage_menu, USER_ADD_FIRST, kAddFields, USER_ADD_CURSORS, kSlotAdd, LeaveForm};
  add.image_item = USER_ADD_BASE;
  add.masked = (1u << USER_ADD_PASSWORD) | (1u << USER_ADD_CONFIRM);
  add.edit_on_box = true;
  add.edit_starts_empty = true;
  add.skip = SkipAdd;
  add.check = CheckField;
  add.message_x = kMessageX;
  add.message_y = kMessageY;
  PageForm &edit = s.f[USER_EDIT];
  edit = PageForm{&puser_manage_menu, USER_EDIT_FIRST, kEditFields, USER_EDIT_CURSORS, kSlotEdit, LeaveForm};
  edit.image_item = USER_EDIT_BASE;
  edit.masked = (1u << USER_EDIT_OLD) | (1u << USER_EDIT_PASSWORD) | (1u << USER_EDIT_CONFIRM);
  edit.edit_on_box = true;
  edit.edit_starts_empty = true;
  edit.skip = SkipEdit;
  edit.check = CheckField;
  edit.message_x = kMessageX;
  edit.message_y = kMessageY;
  for (int sub : {USER_RIGHT_LOCAL, USER_RIGHT_NET}) {
    const bool local = sub == USER_RIGHT_LOCAL;
    PageForm &r = s.f[sub];
    r = PageForm{&puser_manage_menu, (local ? USER_LOCAL_BASE : USER_NET_BASE) + 1, kRightFields, USER_RIGHT_CURSORS,
                 local ? kSlotLocal : kSlotNet, BackToParent};
    r.skip = local ? SkipLocal : SkipNet;
    r.draw = local ? OSD_DrawUserManageLocalRight : OSD_DrawUserManageNetRight;
    r.hit = local ? HitLocal : HitNet;
    r.mouse = RightsMouse;
    r.other_key = RightsKey;
  }
  return s;
}

}  // namespace

void Setup_EnterUserManage(sp_setup_object *pso, int, int) {
  pso->cur_id = SETUP_USER;
  pso->sub_state = USER_LIST;
  pso->log_page_step = 0;
  pso->last_item = SETUP_LAST_NONE;
  pso->cur_loc[kSlotList] = USER_LIST_EXIT;
  Setup_CloseAllWidgets();
  Setup_ClearScreens();
  (void)OSD_TDE_CreateUserManageSurface(pso);
  DrawList(pso);
}

int Setup_UserManage(sp_setup_object *pso) {
  static const Forms forms = MakeForms();
  const int sub = pso->sub_state;
  if (sub < USER_LIST || sub > USER_RIGHT_NET) return 1;
  return Setup_PageStep(pso, forms.f[sub]);
}
