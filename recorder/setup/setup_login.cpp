// Login page (page 43): the name is typed on the soft keyboard and the
// password on the keypad, both through the edit box over their value
// boxes; OK compares them with the valid user records in table order and
// unlocks the menus for the first that matches both. Every way out clears
// the typed password. The page is its description below; entered by the
// menu thread only. Never prints, logs or shows a password.
#include <cstring>
#include <iterator>

#include "common/dvrsetup.h"
#include "common/user_access.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/setup/main_lock.h"
#include "recorder/settings/setup_change.h"
#include "recorder/menus/osd_login.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"

namespace {

MENU_ITEM &Field(int element) { return login_menu[1 + element]; }

void Leave(sp_setup_object *pso) {
  explicit_bzero(Field(LOGIN_PASSWORD).menu_value, sizeof Field(LOGIN_PASSWORD).menu_value);
  WinWidget_LOGIN = 0;
  Setup_LeaveToLive(pso);
}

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

// The dialog at (250, 160): captions left of 120 x 35 boxes, OK and Cancel under them.
constexpr PageField kTyped{.type = FIELD_VALUE, .size = LOGIN_FIELD_MAX};
constexpr PageRow kRows[] = {
    {.kind = ROW_TEXT, .item = 1, .place = {160, 60, 120, 35, 30, 62}, .field = kTyped, .edit_type = EDIT_TYPE_TEXT,
     .max_len = LOGIN_FIELD_MAX},
    {.kind = ROW_NUMBER, .item = 2, .place = {160, 120, 120, 35, 30, 122}, .field = kTyped,
     .edit_type = EDIT_TYPE_PASSWORD, .max_len = LOGIN_FIELD_MAX},
    {.kind = ROW_BUTTON, .item = 3, .place = {88, 198}, .act = Ok},
    {.kind = ROW_BUTTON, .item = 4, .place = {204, 198}, .act = Page_Exit},
};

constexpr PageLook kLook{.x = LOGIN_X, .y = LOGIN_Y, .width = MSGBOX_WIDTH, .title_y = 1, .rules = {-1, -1},
                         .background = OSD_IMG_MSGBOX_BG, .button = OSD_IMG_BUTTON108,
                         .button_focus = OSD_IMG_BUTTON108_FOCUS, .box = OSD_IMG_EDIT_BOX_LOGIN,
                         .masked = 1u << LOGIN_PASSWORD, .clear = true};

constexpr PageSub kSubs[] = {{.rows = kRows, .count = std::size(kRows), .slot = SETUP_LOGIN, .entry = LOGIN_CANCEL,
                              .flags = SUB_CLEAR_ON_CLOSE | SUB_SMALL_EDIT | SUB_EDIT_EMPTY,
                              .look = &kLook}};

}  // namespace

constinit const PageDesc kLoginPage{.id = SETUP_LOGIN, .table = &login_menu, .subs = kSubs,
                                    .sub_count = std::size(kSubs), .clear_screens = true, .leave = Leave};
