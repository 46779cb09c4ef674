// Login page handler (page 43): the name is typed on the soft keyboard and
// the password on the keypad, both through the edit box over their value
// boxes; OK compares them with the valid user records in table order and
// unlocks the menus for the first that matches both. Every way out clears
// the typed password. Entered by the menu thread only. Never prints, logs or
// shows a password.
#include <cstring>

#include "common/dvrsetup.h"
#include "common/user_access.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/main_lock.h"
#include "recorder/core/param/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_login.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_page_step.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

MENU_ITEM &Field(int element) { return login_menu[1 + element]; }

void Leave(sp_setup_object *pso) {
  explicit_bzero(Field(LOGIN_PASSWORD).menu_value, sizeof Field(LOGIN_PASSWORD).menu_value);
  WinWidget_LOGIN = 0;
  Setup_LeaveToLive(pso);
}

void Store(sp_setup_object *, int field, int, const char *text) { (void)OSD_UpdateLoginField(text, field); }

// The first valid user whose name and password both match (8 characters);
// -1 when none or when either typed field is empty.
int MatchUser(const char *name, const char *password) {
  if (!gp_setup_param || !name[0] || !password[0]) return -1;
  SetupSettingsLock lock(Setup_SettingsMutex());  // the users as one whole, not mid-change
  for (int i = 0; i < SETUP_USER_COUNT; i++) {
    const USER_RECORD &u = gp_setup_param->User[i];
    // A disabled record unlocks nothing, whatever it holds (the password check says so).
    if (User_TextEquals(u.UserName, name) && User_CheckPassword(u, password) == USER_CHECK_OK) return i;
  }
  return -1;
}

void Ok(sp_setup_object *pso, int) {
  const int user = MatchUser(Field(LOGIN_NAME).menu_value, Field(LOGIN_PASSWORD).menu_value);
  // The lock screen's outcome: unlocked, or one more failure (the third
  // raises the password-error alarm).
  if (!Main_UndoLock(user)) {
    Event_Write("setup", "login refused");
    Setup_ShowMessage(pso, LOGIN_X - MenuStartX, LOGIN_Y - MenuStartY, Language_Text(kTextWrongLogin));
    return;
  }
  Event_Write("setup", "login user %d", user + 1);
  Leave(pso);
}

void Cancel(sp_setup_object *pso, int) { Leave(pso); }

constexpr PageField kFields[LOGIN_ELEMENTS] = {
    {PAGE_FIELD_TEXT, EDIT_TYPE_TEXT, LOGIN_FIELD_MAX, nullptr, Store, nullptr},
    {PAGE_FIELD_NUMBER, EDIT_TYPE_PASSWORD, LOGIN_FIELD_MAX, nullptr, Store, nullptr},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, Ok},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, Cancel},
};

PageForm Form() {
  PageForm f{&login_menu, 1, kFields, LOGIN_ELEMENTS, SETUP_LOGIN, Leave};
  f.masked = 1u << LOGIN_PASSWORD;
  f.edit_on_box = true;
  f.small_edit_box = true;
  f.edit_starts_empty = true;
  return f;
}

}  // namespace

void Setup_EnterLogin(sp_setup_object *pso, int, int) {
  pso->cur_id = SETUP_LOGIN;
  pso->sub_state = 0;
  pso->cur_loc[SETUP_LOGIN] = LOGIN_CANCEL;
  pso->last_item = SETUP_LAST_NONE;
  Setup_CloseAllWidgets();
  Setup_ClearScreens();
  (void)OSD_TDE_CreateLoginSurface();
  (void)OSD_DrawLogin(&pso->last_item, LOGIN_CANCEL);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
}

int Setup_Login(sp_setup_object *pso) {
  static const PageForm form = Form();
  return Setup_PageStep(pso, form);
}
