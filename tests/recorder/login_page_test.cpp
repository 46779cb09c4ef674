// The login, intercom and system information pages of a running menu
// thread: typing a name on the soft keyboard and a password on the keypad,
// the user checks (first valid match, disabled users, empty fields, eight
// characters), the password never on the monitor; the intercom's list of
// network users and its requests; the system information values and disk
// rows from a status snapshot.
#include <ctime>

#include "common/sys_status_info.h"
#include "platform/netif.h"
#include "recorder/program/queue.h"
#include "recorder/settings/service/setup_network.h"
#include "recorder/menus/osd_intercom.h"
#include "recorder/menus/osd_login.h"
#include "recorder/menus/osd_sysinfo.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_page.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

class Login : public MenuPages {
 protected:
  // The base SetUp runs first because the lines below need gp_state_thread. The menu table is
  // global, so a name or password typed in one test would still be in the boxes of the next.
  void SetUp() override {
    MenuPages::SetUp();
    gp_state_thread->state_main.SysIsLocked = 1;
    gp_state_thread->state_main.CurUserID = 0;
    std::memset(login_menu[1].menu_value, 0, sizeof login_menu[1].menu_value);
    std::memset(login_menu[2].menu_value, 0, sizeof login_menu[2].menu_value);
  }
  void Open() { ASSERT_TRUE(StartVisit(MAIN_LOGIN, SETUP_LOGIN)); }
  // Types a name and a password into the dialog's boxes.
  void Fill(const char *name, const char *password) {
    // A box has to be clicked before typing, since the click opens the keyboard or keypad that
    // takes the keys. Entry 0 of login_menu is not one of the page's elements, hence the 1 added
    // to each element number.
    ClickBox(login_menu[1 + LOGIN_NAME]);
    TypeOnKeyboard(name);
    ClickBox(login_menu[1 + LOGIN_PASSWORD]);
    TypeOnKeypad(password);
  }
  void PressOk() { ClickItem(login_menu[1 + LOGIN_OK]); }
};

// Records 2 and 3 are identical, so a CurUserID of 2 shows that the search goes upward and stops
// at the first match.
TEST_F(Login, TheFirstValidUserMatchingNameAndPasswordUnlocks) {
  AddUser(1, "op1", "5678", false, 0);  // disabled: never matches
  AddUser(2, "op1", "5678", true);
  AddUser(3, "op1", "5678", true);
  Open();
  EXPECT_EQ(Cursor(SETUP_LOGIN), LOGIN_CANCEL);
  Fill("op1", "5678");
  EXPECT_STREQ(login_menu[1].menu_value, "op1");
  // The password shows as four stars and never as its digits.
  const MonitorImage img = Monitor();
  // Characters are 12 pixels wide, so four stars span x = 416 to 463. A fifth would start at 464;
  // the next check covers 466 to 525 and must find no white there.
  EXPECT_GT(Count(img, 416, 285, 4 * 12, 24, OSD_COLOR_WHITE), 40) << "four stars";
  EXPECT_EQ(Count(img, 416 + 4 * 12 + 2, 285, 60, 24, OSD_COLOR_WHITE), 0) << "nothing after them";
  SavePicture("login_filled");
  PressOk();
  // The menu thread does the login, so the state may be read only once it is idle again.
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 0);
  EXPECT_EQ(gp_state_thread->state_main.CurUserID.load(), 2u) << "the disabled record 1 is passed over";
  EXPECT_EQ(login_menu[2].menu_value[0], 0) << "the typed password is cleared on the way out";
  EXPECT_STREQ(login_menu[1].menu_value, "op1") << "the name stays for the next visit";
}

TEST_F(Login, RefusalsShowText31AndLeaveTheRecorderLocked) {
  AddUser(1, "guest", "1111", true, 0);
  AddUser(2, "op12345x", "87654321", true);
  // The last row types nine digits for a stored password of eight. The field keeps 87654321, which
  // matches, so this is the one row that unlocks.
  const struct {
    const char *name, *password;
    bool unlocks;
  } cases[] = {
      {"guest", "1111", false},       // a disabled user, right password
      {"admin", "9999", false},       // a wrong password
      {"admin", "", false},           // an empty password never matches
      {"op12345x", "876543219", true},  // the ninth digit never reaches the field
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "/" << c.password);
    Open();
    // Clears whatever the previous case left in the password box, so that the row with no password
    // really submits an empty field.
    std::memset(login_menu[2].menu_value, 0, sizeof login_menu[2].menu_value);
    ClickBox(login_menu[1 + LOGIN_NAME]);
    TypeOnKeyboard(c.name);
    if (c.password[0]) {
      ClickBox(login_menu[1 + LOGIN_PASSWORD]);
      TypeOnKeypad(c.password);
    }
    PressOk();
    if (c.unlocks) {
      ASSERT_TRUE(WaitIdle());
      EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 0);
      // The next case has to start from a locked recorder again. The page has already closed
      // itself, so the steps for a refusal are skipped.
      gp_state_thread->state_main.SysIsLocked = 1;
      continue;
    }
    EXPECT_EQ(Setup_GetStatus().widget_index, MSGBOX_OK_WIDGET);
    EXPECT_STREQ(pmsg_box[0].menu_title, Language_Text(31));
    if (c.name[0] == 'g') SavePicture("login_refused");
    Key(KEY_ENTER);  // the box goes, the page comes back with what was typed
    EXPECT_EQ(Page(), SETUP_LOGIN);
    EXPECT_STREQ(login_menu[1].menu_value, c.name);
    EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 1);
    // A refusal leaves the page open, and it must be left before the next case can start its own
    // visit.
    Mouse(MOUSE_RIGHT_KEY, 10, 10);  // cancel
    ASSERT_TRUE(WaitIdle());
  }
}

TEST_F(Login, KeysCycleTheFourElementsAndAnEmptyEditLeavesTheField) {
  Open();
  // The cursor starts on Cancel, so the first step down already wraps to the name. Five steps go
  // once round the four elements and back to it.
  const int expect[] = {LOGIN_NAME, LOGIN_PASSWORD, LOGIN_OK, LOGIN_CANCEL, LOGIN_NAME};
  for (int e : expect) {
    Key(KEY_DOWN);
    EXPECT_EQ(Cursor(SETUP_LOGIN), e);
  }
  Key(KEY_UP);
  EXPECT_EQ(Cursor(SETUP_LOGIN), LOGIN_CANCEL);
  Key(KEY_DOWN);
  Key(KEY_ENTER);  // the name's edit box with the keyboard
  EXPECT_EQ(Setup_GetStatus().widget_index, EDIT_WIDGET);
  TypeOnKeyboard("ab");
  EXPECT_STREQ(login_menu[1].menu_value, "ab");
  Key(KEY_ENTER);
  // The edit box opens empty even though the field has a value. Confirming it without typing must
  // count as no change and not as an empty name.
  ClickItem(psoft_keyboard[KEYBOARD_KEY_ENTER]);  // confirmed empty: the name stays
  EXPECT_STREQ(login_menu[1].menu_value, "ab");
  Key(KEY_MENU);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 1);
}

TEST_F(Login, BothLanguagesDrawTheDialog) {
  for (int language : {LANGUAGE_CHINESE, LANGUAGE_ENGLISH}) {
    UseLanguage(language);
    Open();
    const MonitorImage img = Monitor();
    // The area is 100 x 20 = 2000 pixels, so at least three quarters must have the dialog's
    // colour. The Cancel check below asks for about a third of 104 x 32 = 3328, as the caption
    // covers part of the button.
    EXPECT_GT(Count(img, LOGIN_X + 10, LOGIN_Y + 40, 100, 20, 0x0C4A), 1500) << "the dialog at (250, 160)";
    EXPECT_GT(Count(img, 454 + 2, 358 + 2, 104, 32, 0x0017), 1200) << "Cancel highlighted";
    SavePicture(language == LANGUAGE_CHINESE ? "login_zh" : "login_en");
    Key(KEY_MENU);
    ASSERT_TRUE(WaitIdle());
  }
}

class Intercom : public MenuPages {
 protected:
  void TearDown() override {
    // The link is closed while the state set up by the base fixture still exists.
    Queue_CloseLink();
    MenuPages::TearDown();
  }
  void Open() {
    ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
    // The intercom is reached through the shortcut page, seven steps below where its cursor
    // starts. A change in the order of that page's items changes this number.
    for (int i = 0; i < 7; i++) Key(KEY_DOWN);
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_INTERCOM);
  }
  // Stands in for the network side by handing its user list message straight to the queue's
  // handler. An empty list is valid and means that nobody is online.
  static void NetUsers(std::initializer_list<const char *> names) {
    MSG_QUEUE msg{};
    msg.MsgType = NET_SEND_USER_LIST;
    IntercomUserList list{};
    // Count serves as the index and ends up as the total. The list starts zeroed, so shorter names
    // are padded with NULs, while a name of INTERCOM_NAME_LEN characters has none.
    for (const char *n : names) std::memcpy(list.UserName[list.Count++], n, strnlen(n, INTERCOM_NAME_LEN));
    msg.Len = sizeof list;
    std::memcpy(msg.Data, &list, sizeof list);
    // The length passed is that of the whole message: 8 bytes ahead of Data plus the list.
    ASSERT_EQ(Queue_HandleMessage(&msg, (int)(8 + sizeof list)), 1);
  }
};

TEST_F(Intercom, TheUserBoxOffersTheNetworkUsersAndStartAsksForTalk) {
  NetUsers({});
  Open();
  EXPECT_EQ(Cursor(SETUP_INTERCOM), INTERCOM_EXIT);
  ClickBox(intercom_setup_menu[1]);  // nobody online: no list
  EXPECT_EQ(Setup_GetStatus().widget_open, 0);
  NetUsers({"alice", "bob"});
  ClickBox(intercom_setup_menu[1]);
  ASSERT_EQ(Setup_GetStatus().widget_index, OPTION_LIST_WIDGET);
  SavePicture("intercom_list");
  // The list opens on its first name, so one step down picks "bob"; further on, Enter alone picks
  // "alice".
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  EXPECT_STREQ(intercom_setup_menu[1].menu_value, "bob");
  // Three letters of 12 pixels make the 36-pixel width checked here.
  EXPECT_GT(Count(Monitor(), MenuStartX + 216, MenuStartY + 137, 36, 24, OSD_COLOR_WHITE), 30) << "the name shown";
  SavePicture("intercom_chosen");
  // A list left with the menu key leaves the box empty.
  ClickBox(intercom_setup_menu[1]);
  Key(KEY_MENU);
  // Leaving the list does not bring back the earlier choice: "bob" was in the box before and is
  // gone.
  EXPECT_EQ(intercom_setup_menu[1].menu_value[0], 0);
  ClickBox(intercom_setup_menu[1]);
  Key(KEY_ENTER);
  EXPECT_STREQ(intercom_setup_menu[1].menu_value, "alice");
  ClickItem(intercom_setup_menu[1 + INTERCOM_START]);
  bool asked = false;
  // The request is looked up in the "setup" event lines. Other events may stand around it, so the
  // lines are searched for the text and its position does not matter.
  for (const std::string &l : Event_ReadLines("setup")) asked |= l.find("intercom start alice") != std::string::npos;
  EXPECT_TRUE(asked);
  const PageSub &rows = kIntercomPage.subs[0];
  EXPECT_EQ(OSD_HitTestDescribedPage(intercom_setup_menu, rows.rows, rows.count, MenuStartX + 210, MenuStartY + 140), -1)
      << "the box's border";
  ClickItem(intercom_setup_menu[1 + INTERCOM_EXIT]);
  ASSERT_TRUE(WaitIdle());
  UseLanguage(LANGUAGE_ENGLISH);
  // No new user list is sent: the one with "alice" and "bob" outlives the visit and serves the
  // English page too.
  Open();
  ClickBox(intercom_setup_menu[1]);
  Key(KEY_ENTER);
  SavePicture("intercom_en");
  Key(KEY_MENU);
  ASSERT_TRUE(WaitIdle());
}

class SysInfo : public MenuPages {};

TEST_F(SysInfo, ValuesAndDiskRowsFromTheSnapshot) {
  gp_state_thread->state_main.DevInfo.HddNum = 6;  // more disks than the page has rows
  SYS_STATUS_INFO info{};
  // The bytes of 0x20009 are 2, 0 and 9 from the top, shown as 2.0.9.
  info.SysVersion = 0x20009;
  info.FrontVersion = 3;
  const uint8_t ip[4] = {192, 168, 0, 220};
  std::memcpy(&info.SysIP, ip, sizeof ip);
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(info.MacAddr, mac, sizeof mac);
  std::memcpy(info.DeviceName, "Front", 6);
  info.DeviceID = 7;
  std::memcpy(info.Dev.DevModel, "6390", 5);
  // Sizes are in MB and shown in whole GB, rounded down: 250000 / 1024 = 244.1 gives 244, and
  // 10000 / 1024 = 9.8 gives 9.
  const struct {
    uint32_t status;
    int total, used;
    const char *text;
  } disks[] = {{DS_ENOUGH, 250000, 100000, "244GB ("}, {DS_ENOUGH, 10000, 6000, "9GB ("},
               {DS_LOWSPACE, 500000, 1000, "488GB ("}, {DS_UNFORMAT, 0, 0, "UNFORMATTED"},
               {DS_ERROR, 0, 0, "ERROR"},              {DS_NODISK, 0, 0, "N/A"}};
  // What recordings can still take: the free space above 4096 MB.
  const char *recordable[4] = {" 142.4GB)", " 0.0GB)", " 0.0GB)", ""};
  for (int d = 0; d < 6; d++) {
    info.Disk[d].Status = disks[d].status;
    info.Disk[d].TotalSize = disks[d].total;
    info.Disk[d].UsedSize = disks[d].used;
  }
  int rows = 0;
  // Cleared beforehand so that the check at the end notices if a disk row runs over into entry 9.
  std::memset(system_info_menu[9].menu_value, 0, MENU_TEXT_SIZE);
  OSD_FillSysInfoValues(&info, &rows);
  EXPECT_EQ(rows, 8) << "four fixed rows and four disk rows, whatever the disk count";
  EXPECT_STREQ(system_info_menu[1].menu_value, "6390 2.0.9-CN (Rev 3.0)");
  EXPECT_STREQ(system_info_menu[2].menu_value, "192.168.0.220(00-1A-2B-3C-4D-5E)");
  EXPECT_STREQ(system_info_menu[3].menu_value, "07(Front)");
  for (int d = 0; d < 4; d++) {
    // Entries 1 to 4 are the fixed rows, so disk d is in entry 5 + d.
    const std::string row = system_info_menu[5 + d].menu_value;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(row.rfind(disks[d].text, 0), 0u) << d << ": " << row;
    EXPECT_NE(row.find(recordable[d]), std::string::npos) << d << ": " << row;
  }
  EXPECT_EQ(system_info_menu[9].menu_value[0], 0) << "the Exit item is never written";
  // Below four disks the row count follows HddNum: 4 + 2 = 6.
  gp_state_thread->state_main.DevInfo.HddNum = 2;
  OSD_FillSysInfoValues(&info, &rows);
  EXPECT_EQ(rows, 6);
}

TEST_F(SysInfo, TheRunningRecordersPageClosesOnlyOnEnterMenuAndExit) {
  OpenSystemLog();
  NetIf_Init();
  // In little-endian memory the value is the bytes C0 A8 00 01, the address in network order.
  const uint32_t ip = 0x0100A8C0;  // 192.168.0.1 on eth0: the page shows the interface's address
  ASSERT_EQ(Net_SetIfAddr(NETIF_ETH0, &ip, nullptr, nullptr), 1);
  for (int language : {LANGUAGE_CHINESE, LANGUAGE_ENGLISH}) {
    UseLanguage(language);
    ASSERT_TRUE(StartVisit(MAIN_SYSINFO, SETUP_SYSINFO));
    const MonitorImage img = Monitor();
    // More than 2000 of the button's 3328 pixels must have the highlight colour, which shows that
    // the cursor starts on Exit.
    EXPECT_GT(Count(img, MenuStartX + 534 + 2, MenuStartY + 478 + 2, 104, 32, 0x0017), 2000) << "Exit lit";
    EXPECT_EQ(std::string(system_info_menu[2].menu_value).rfind("192.168.0.1(", 0), 0u);
    const std::string disk = system_info_menu[5].menu_value;
    EXPECT_EQ(disk.rfind("244GB (", 0), 0u) << disk;
    EXPECT_NE(disk.find(" 142.4GB)"), std::string::npos) << disk;
    SavePicture(language == LANGUAGE_CHINESE ? "sysinfo_zh" : "sysinfo_en");
    // None of these may end the visit; the check of visiting comes after the keys and the click,
    // so one that closed the page would be caught there.
    for (uint32_t k : {(uint32_t)KEY_UP, (uint32_t)KEY_DOWN, (uint32_t)KEY_SPLIT}) Key(k);
    Mouse(MOUSE_LEFT_KEY, 300, 300);
    EXPECT_EQ(Setup_GetStatus().visiting, 1) << "arrows, other keys and clicks beside Exit keep the page";
    ClickItem(system_info_menu[SYSINFO_EXIT_ITEM]);
    ASSERT_TRUE(WaitIdle());
  }
}

}  // namespace
