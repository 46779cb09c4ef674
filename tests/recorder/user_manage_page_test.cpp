// The user management page of a running menu thread: adding a user with a
// password and rights, editing a password, deleting, the checks and their
// messages, the slots (at most 15, nothing written past them), the
// administrator recreated from the installation's password, the rights
// sub-pages and their tabs, and what reaches user.conf and the system log.
#include <cstdio>
#include <fstream>

#include "common/atomic_file.h"
#include "recorder/menus/osd_user_manage.h"
#include "recorder/menus/osd_user_manage_rights.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

class UserPage : public MenuPages {
 protected:
  // The main menu's users icon, as a user opens the page.
  void Open() {
    ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_MAIN);
    Click(MenuStartX + 100 + 190 + 40, MenuStartY + 70 + 140 + 40);
    ASSERT_EQ(Page(), SETUP_USER);
  }
  MENU_ITEM &ListButton(int cursor) { return puser_manage_menu[USER_LIST_FIRST + 15 + cursor - USER_LIST_FLIP]; }
  MENU_ITEM &AddItem(int cursor) { return puser_manage_menu[USER_ADD_FIRST + cursor]; }
  MENU_ITEM &EditItem(int cursor) { return puser_manage_menu[USER_EDIT_FIRST + cursor]; }
  // Clicks list row k of the screen shown (marks it).
  void ClickRow(int k) { Click(MenuStartX + 200, MenuStartY + 70 + 36 * k + 18); }
  // The add sub-page filled in and applied (OK when ok, else Apply).
  void AddOnPage(const char *name, const char *password, const char *confirm, bool ok) {
    if (Setup_GetStatus().sub_state != USER_ADD) ClickItem(ListButton(USER_LIST_ADD));
    ASSERT_EQ(Setup_GetStatus().sub_state, USER_ADD);
    if (name[0]) {
      ClickBox(AddItem(USER_ADD_NAME));
      TypeOnKeyboard(name);
    }
    if (password[0]) {
      ClickBox(AddItem(USER_ADD_PASSWORD));
      TypeOnKeypad(password);
    }
    if (confirm[0]) {
      ClickBox(AddItem(USER_ADD_CONFIRM));
      TypeOnKeypad(confirm);
    }
    ClickItem(AddItem(ok ? USER_ADD_OK : USER_ADD_APPLY));
  }
  // The edit sub-page's password boxes typed in: old, new, confirmation.
  void EditPasswords(const char *old_password, const char *password, const char *confirm) {
    const std::pair<int, const char *> boxes[] = {
        {USER_EDIT_OLD, old_password}, {USER_EDIT_PASSWORD, password}, {USER_EDIT_CONFIRM, confirm}};
    for (const auto &[item, digits] : boxes) {
      ClickBox(EditItem(item));
      TypeOnKeypad(digits);
    }
  }
  static std::string UserConf() {
    std::string s(sizeof(USER_RECORD) * SETUP_USER_COUNT + 16, '\0');
    const long n = File_ReadBounded(Root_Path("/home/param/user.conf"), s.data(), s.size());
    s.resize(n < 0 ? 0 : (size_t)n);
    return s;
  }
  static USER_RECORD RecordOf(const std::string &conf, int slot) {
    USER_RECORD r{};
    if (conf.size() >= sizeof(USER_RECORD) * (size_t)(slot + 1)) std::memcpy(&r, conf.data() + sizeof r * slot, sizeof r);
    return r;
  }
  std::string Message() { return Setup_GetStatus().widget_open ? pmsg_box[0].menu_title : ""; }
};

TEST_F(UserPage, AddEditDeleteReachUserConfAndTheSystemLog) {
  OpenSystemLog();
  AddUser(1, "op2", "2222", true);  // the section before the page opens
  AddUser(2, "op3", "3333", true);
  Open();
  EXPECT_EQ(OSD_UserManageCount(), 3);
  SavePicture("user_list");
  const int saves = LogItems(LOG_CHANGE_CONFIG);
  // Add op1 with password 1357, remote live view and remote playback.
  ClickItem(ListButton(USER_LIST_ADD));
  ClickBox(AddItem(USER_ADD_NAME));
  TypeOnKeyboard("op1");
  ClickBox(AddItem(USER_ADD_PASSWORD));
  TypeOnKeypad("1357");
  ClickBox(AddItem(USER_ADD_CONFIRM));
  TypeOnKeypad("1357");
  SavePicture("user_add");
  ClickBox(AddItem(USER_ADD_RIGHTS));
  ASSERT_EQ(Setup_GetStatus().sub_state, USER_RIGHT_LOCAL);
  EXPECT_EQ(Cursor(23), USER_RIGHT_EXIT);
  Key(KEY_SPLIT);  // to the network rights
  ASSERT_EQ(Setup_GetStatus().sub_state, USER_RIGHT_NET);
  for (int row : {1, 4}) ClickBox(puser_manage_menu[USER_NET_BASE + 1 + row]);
  EXPECT_EQ(Cursor(24), 4);
  EXPECT_EQ(OSD_UserRightState(USER_RIGHT_NET, 1), 1);
  EXPECT_EQ(OSD_UserRightState(USER_RIGHT_NET, 4), 1);
  SavePicture("user_rights_net");
  Key(KEY_MENU);  // back to the add sub-page, cursor on the rights
  EXPECT_EQ(Setup_GetStatus().sub_state, USER_ADD);
  EXPECT_EQ(Cursor(21), USER_ADD_RIGHTS);
  ClickItem(AddItem(USER_ADD_OK));
  EXPECT_EQ(Setup_GetStatus().sub_state, USER_LIST);
  std::string conf = UserConf();
  USER_RECORD op1 = RecordOf(conf, 3);
  EXPECT_EQ(op1.ValidUser, 1);
  EXPECT_EQ(std::string(op1.UserName, 3), "op1");
  EXPECT_EQ(std::string(op1.Password, 5), std::string("1357\0", 5));
  EXPECT_EQ(op1.RemoteAccess.Channel, 0xFFFFu) << "a granted channel right of a user widens to every channel";
  EXPECT_EQ(op1.RemoteAccess.Playback, 0xFFFFu);
  EXPECT_EQ(op1.LocalAccess.SysSetup, 0);
  EXPECT_EQ(LogItems(LOG_CHANGE_CONFIG), saves + 1);
  // Edit op2's password: mark row 2, Edit, old password, new twice, OK.
  ClickRow(1);
  ClickItem(ListButton(USER_LIST_EDIT));
  ASSERT_EQ(Setup_GetStatus().sub_state, USER_EDIT);
  EXPECT_STREQ(EditItem(USER_EDIT_NAME).menu_value, "op2");
  EditPasswords("2222", "99", "99");
  SavePicture("user_edit");
  ClickItem(EditItem(USER_EDIT_OK));
  conf = UserConf();
  EXPECT_EQ(std::string(RecordOf(conf, 1).Password, 3), std::string("99\0", 3));
  EXPECT_EQ(std::string(RecordOf(conf, 2).Password, 4), "3333") << "no other user changed";
  // Delete op3: its row, Delete; op1 moves up.
  ClickRow(2);
  ClickItem(ListButton(USER_LIST_DELETE));
  conf = UserConf();
  EXPECT_EQ(std::string(RecordOf(conf, 2).UserName, 3), "op1");
  EXPECT_EQ(RecordOf(conf, 3).ValidUser, 0);
  EXPECT_EQ(OSD_UserManageCount(), 3);
  EXPECT_EQ(LogItems(LOG_CHANGE_CONFIG), saves + 3);
  SavePicture("user_after_delete");
  Key(KEY_MENU);
  EXPECT_EQ(Page(), SETUP_MAIN);
}

TEST_F(UserPage, ChecksShowTheirMessagesAndStoreNothing) {
  Open();
  const std::string before = UserConf();
  const struct {
    const char *name, *password, *confirm;
    int text;
  } cases[] = {
      {"", "11", "11", 10},       // no name (tested before the passwords)
      {"x1", "", "", 26},         // both passwords empty
      {"x1", "11", "12", 6},      // the confirmation differs
      {"admin", "11", "11", 7},   // a valid user has the name
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ClickItem(ListButton(USER_LIST_ADD));
    if (c.name[0]) {
      ClickBox(AddItem(USER_ADD_NAME));
      TypeOnKeyboard(c.name);
    }
    if (c.password[0]) {
      ClickBox(AddItem(USER_ADD_PASSWORD));
      TypeOnKeypad(c.password);
    }
    if (c.confirm[0]) {
      ClickBox(AddItem(USER_ADD_CONFIRM));
      TypeOnKeypad(c.confirm);
      if (c.text == 6) {
        EXPECT_EQ(Message(), Language_Text(6)) << "shown as soon as the confirmation closes";
        Key(KEY_ENTER);
      }
    }
    ClickItem(AddItem(USER_ADD_APPLY));
    EXPECT_EQ(Message(), Language_Text(c.text));
    if (c.text == 6) SavePicture("user_message");
    Key(KEY_ENTER);
    EXPECT_EQ(Setup_GetStatus().sub_state, USER_ADD) << "the sub-page stays with what was typed";
    Key(KEY_MENU);
  }
  EXPECT_EQ(UserConf(), before);
  // Delete and edit without a mark; delete with admin marked (its mark goes).
  ClickItem(ListButton(USER_LIST_DELETE));
  EXPECT_EQ(Message(), Language_Text(25));
  Key(KEY_ENTER);
  ClickRow(0);
  ClickItem(ListButton(USER_LIST_DELETE));
  EXPECT_EQ(Message(), Language_Text(9));
  Key(KEY_ENTER);
  ClickItem(ListButton(USER_LIST_EDIT));
  EXPECT_EQ(Message(), Language_Text(25)) << "the refused delete took admin's mark";
  Key(KEY_ENTER);
  EXPECT_EQ(OSD_UserManageCount(), 1);
  // Edit admin: a wrong old password shows text 6 when its box closes; the rights stay closed.
  ClickRow(0);
  ClickItem(ListButton(USER_LIST_EDIT));
  ClickBox(EditItem(USER_EDIT_OLD));
  TypeOnKeypad("0000");
  EXPECT_EQ(Message(), Language_Text(6));
  Key(KEY_ENTER);
  ClickBox(EditItem(USER_EDIT_RIGHTS));
  EXPECT_EQ(Setup_GetStatus().sub_state, USER_EDIT) << "the administrator's rights do not open";
}

TEST_F(UserPage, FifteenUsersAtMostAndNothingWrittenPastTheLastSlot) {
  OpenSystemLog();
  for (int u = 1; u < 13; u++) {
    char name[8];
    std::snprintf(name, sizeof name, "u%d", u);
    AddUser(u, name, "1", false);
  }
  Open();
  // Two more on one visit of the add sub-page: the 14th and the 15th.
  AddOnPage("aa", "1", "1", false);
  AddOnPage("bb", "1", "1", false);
  EXPECT_EQ(OSD_UserManageCount(), 15);
  // A third on the same visit: nothing is written into a 16th slot, Apply answers text 11.
  ClickBox(AddItem(USER_ADD_NAME));
  TypeOnKeyboard("cc");
  EXPECT_EQ(OSD_UserManageEntry(USER_ADD), nullptr) << "no slot for a 16th user";
  EXPECT_EQ(Message(), Language_Text(11)) << "said as the name's box closes";
  EXPECT_EQ(AddItem(USER_ADD_NAME).menu_value[0], 0) << "nothing written";
  Key(KEY_ENTER);
  ClickItem(AddItem(USER_ADD_APPLY));
  EXPECT_EQ(Message(), Language_Text(11));
  Key(KEY_ENTER);
  Key(KEY_MENU);
  // From the list, Add with 15 users shows text 11 and opens nothing.
  ClickItem(ListButton(USER_LIST_ADD));
  EXPECT_EQ(Message(), Language_Text(11));
  Key(KEY_ENTER);
  EXPECT_EQ(Setup_GetStatus().sub_state, USER_LIST);
  // The second screen: users 12-15; the flip toggles it.
  EXPECT_TRUE(OSD_UserManageRowHoldsUser(3));
  EXPECT_FALSE(OSD_UserManageRowHoldsUser(4));
  SavePicture("user_screen2");
  ClickItem(ListButton(USER_LIST_FLIP));
  EXPECT_TRUE(OSD_UserManageRowHoldsUser(10));
  const std::string conf = UserConf();
  EXPECT_EQ(std::string(RecordOf(conf, 14).UserName, 2), "bb");
}

TEST_F(UserPage, NoValidUserRecreatesAdminFromTheInstallationPassword) {
  std::memset(gp_setup_param->User, 0, sizeof gp_setup_param->User);
  AddUser(0, "", "", true, 0);         // the rights the short-cut list asks, of no user
  AddUser(4, "ghost", "1", false, 0);  // a disabled record is no user
  mkdir(Root_Path("/etc").c_str(), 0755);
  std::ofstream(Root_Path("/etc/vigil-install.conf")) << "factory_user_password=86420\n";
  Open();
  EXPECT_EQ(OSD_UserManageCount(), 1);
  const UserMenuEntry &a = Pso()->UserCopy[0];
  EXPECT_EQ(a.ValidUser, 1);
  EXPECT_EQ(std::string(a.UserName, 6), std::string("admin\0", 6));
  EXPECT_EQ(std::string(a.Password, 6), std::string("86420\0", 6));
  EXPECT_EQ(a.RemoteLiveChannel, 0xFFFFu) << "remote live view of every channel";
  EXPECT_EQ(a.LocalSysSetup + a.LocalSearch + a.LocalRecord + a.LocalLog + a.LocalPTZ + a.LocalBackup, 6);
  EXPECT_EQ(a.RemoteSetup + a.RemotePlayback + a.RemoteLog + a.RemotePTZ + a.RemoteSysInfo + a.MobileAccess, 6);
}

TEST_F(UserPage, ScatteredUsersAreCompactedAndEditChangesOnlyTheMarkedOne) {
  OpenSystemLog();
  std::memset(gp_setup_param->User, 0, sizeof gp_setup_param->User);
  AddUser(0, "admin", "1234", true);
  AddUser(13, "alpha", "11", false);
  AddUser(14, "beta", "22", false);
  gp_state_thread->state_main.CurUserID = 14;  // beta is logged in
  gp_setup_param->User[14].LocalAccess.SysSetup = 1;
  Open();
  EXPECT_TRUE(OSD_UserManageRowHoldsUser(2));
  EXPECT_FALSE(OSD_UserManageRowHoldsUser(3));
  ClickRow(2);
  ClickItem(ListButton(USER_LIST_EDIT));
  EXPECT_STREQ(EditItem(USER_EDIT_NAME).menu_value, "beta");
  ClickBox(EditItem(USER_EDIT_RIGHTS));  // local rights: PTZ on
  ASSERT_EQ(Setup_GetStatus().sub_state, USER_RIGHT_LOCAL);
  Pso()->cur_loc[23] = 4;
  Key(KEY_ENTER);
  Key(KEY_MENU);
  ClickBox(EditItem(USER_EDIT_OLD));
  TypeOnKeypad("22");
  ClickItem(EditItem(USER_EDIT_OK));
  const USER_RECORD &beta = gp_setup_param->User[2];
  EXPECT_EQ(std::string(beta.UserName, 4), "beta");
  EXPECT_EQ(beta.LocalAccess.PTZ, 1);
  EXPECT_EQ(gp_setup_param->User[1].LocalAccess.PTZ, 0) << "alpha unchanged";
  EXPECT_EQ(gp_state_thread->state_main.CurUserID.load(), 2u) << "the login follows beta to its new place";
  // Deleting the logged-in user locks the menus and leaves nobody's rights.
  ClickRow(2);
  ClickItem(ListButton(USER_LIST_DELETE));
  EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 1);
  EXPECT_EQ(gp_state_thread->state_main.CurUserID.load(), (uint32_t)SETUP_USER_COUNT);
}

TEST_F(UserPage, NewPasswordLeftEmptyKeepsTheSavedOne) {
  std::memset(gp_setup_param->User, 0, sizeof gp_setup_param->User);
  AddUser(0, "admin", "1234", true);
  Open();
  ClickRow(0);
  ClickItem(ListButton(USER_LIST_EDIT));
  ASSERT_EQ(Setup_GetStatus().sub_state, USER_EDIT);
  EditPasswords("1234", "", "");  // both new-password boxes closed without a digit
  ClickItem(EditItem(USER_EDIT_OK));
  EXPECT_EQ(std::string(gp_setup_param->User[0].Password, 5), std::string("1234\0", 5));
}

TEST_F(UserPage, ListCursorPassesOverEmptyRowsAndRightsTabsSwitch) {
  Open();
  EXPECT_EQ(Cursor(20), USER_LIST_EXIT);
  Pso()->cur_loc[20] = 0;
  Key(KEY_DOWN);
  EXPECT_EQ(Cursor(20), USER_LIST_FLIP) << "rows 1-10 hold nobody, 11 is never the cursor";
  Key(KEY_UP);
  EXPECT_EQ(Cursor(20), 0);
  Key(KEY_UP);
  EXPECT_EQ(Cursor(20), USER_LIST_EXIT);
  // The marking rule: Enter on the marked row unmarks it.
  ClickRow(0);
  ClickRow(0);
  ClickItem(ListButton(USER_LIST_EDIT));
  EXPECT_EQ(Message(), Language_Text(25));
  Key(KEY_ENTER);
  // Rights of a new user: local sub-page, the network tab, the local tab shown does nothing.
  ClickItem(ListButton(USER_LIST_ADD));
  ClickBox(AddItem(USER_ADD_RIGHTS));
  ASSERT_EQ(Setup_GetStatus().sub_state, USER_RIGHT_LOCAL);
  SavePicture("user_rights_local");
  Click(MenuStartX + 8 + 50, MenuStartY + 40 + 19);  // the local tab, shown
  EXPECT_EQ(Setup_GetStatus().sub_state, USER_RIGHT_LOCAL);
  Click(MenuStartX + 8 + 114 + 50, MenuStartY + 40 + 19);
  EXPECT_EQ(Setup_GetStatus().sub_state, USER_RIGHT_NET);
  EXPECT_EQ(Cursor(24), USER_RIGHT_EXIT);
  Pso()->cur_loc[24] = 6;
  Key(KEY_DOWN);
  EXPECT_EQ(Cursor(24), USER_RIGHT_APPLY) << "the remote keyboard row is passed over";
  Key(KEY_SPLIT);
  Pso()->cur_loc[23] = 5;
  Key(KEY_DOWN);
  EXPECT_EQ(Cursor(23), USER_RIGHT_APPLY) << "the local rows 6 and 7 are passed over";
  Key(KEY_UP);
  EXPECT_EQ(Cursor(23), 5);
  // English pictures of the list, the add sub-page, the rights and the edit sub-page.
  Key(KEY_MENU);
  Key(KEY_MENU);
  Key(KEY_MENU);
  UseLanguage(LANGUAGE_ENGLISH);
  EndVisit();
  Open();
  SavePicture("user_list_en");
  ClickItem(ListButton(USER_LIST_ADD));
  SavePicture("user_add_en");
  ClickBox(AddItem(USER_ADD_RIGHTS));
  SavePicture("user_rights_local_en");
  Key(KEY_SPLIT);
  SavePicture("user_rights_net_en");
  Key(KEY_MENU);
  Key(KEY_MENU);
  ClickRow(0);
  ClickItem(ListButton(USER_LIST_EDIT));
  ASSERT_EQ(Setup_GetStatus().sub_state, USER_EDIT);
  SavePicture("user_edit_en");
}

}  // namespace
