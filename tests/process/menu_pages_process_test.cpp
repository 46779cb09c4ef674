// The menu pages of a running recorder driven through the board console as
// a person would, with the network daemon beside it where a page reaches
// it: users added, edited and deleted at the recorder log in (or are
// refused) over the network; a new VGA resolution from the display page
// sizes the next monitor picture; the short-cut list opens where the right
// click was; the system information page shows the recorder's rows; the
// intercom page's request reaches a logged-in network client; a notice
// leaves nothing behind for the next page, and no page shows the live
// view's titles or clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "common/sys_status_info.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "platform/timezone.h"
#include "tests/process/menu_console.h"
#include "tests/support/net_client.h"
#include "tests/support/osd_text.h"
#include "tests/support/param_files.h"
#include "tests/support/record_files.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr const char *kPassword = "2468";
constexpr uint8_t kVga800x600 = 7;  // Display section VGAMode
// The system information page's value column and rows on the 800 x 600
// work page (the page at 75, 40; values at 182, rows from 60, 36 apart).
constexpr uint32_t kSysInfoValueX = 75 + 182, kSysInfoRowY = 40 + 60, kSysInfoRowStep = 36;
// Work-page areas of the live overlay left of and above a menu frame (which
// begins at 75, 40): the first window's title and the clock.
constexpr int kTitleArea[4] = {20, 24, 54, 28}, kClockArea[4] = {384, 4, 228, 26};
// The title bar of a message box.
constexpr Rgb kBoxTitle{24, 49, 165};

class MenuPagesProcess : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    WriteInstallPassword(root.dir, kPassword);
  }
  void TearDown() override {
    // Both asked to stop at once: each stops in order on its own.
    if (net.pid > 0) net.Signal(SIGTERM);
    if (vigil.pid > 0) vigil.Signal(SIGTERM);
    StopChild(&net, 15000);
    VigilOnTempRoot::TearDown();
  }
  void StartBoth() {
    ASSERT_TRUE(StartVigil());
    ASSERT_TRUE(net.Start("vigilnet", {"--root", root.dir, "--port-base", "0"}, root.dir + "/vigilnet.out"));
    ASSERT_TRUE(net.WaitOutput("vigilnet: serving", kWaitContentMs)) << net.Output();
    const std::string out = net.Output(), key = "vigilnet: netsys listening on 127.0.0.1:";
    const size_t at = out.rfind(key);
    ASSERT_NE(at, std::string::npos) << out;
    port = (uint16_t)std::stoi(out.substr(at + key.size()));
  }
  // The menus unlocked by the factory user, back in live view.
  void LogIn() {
    MenuConsole::WaitPointer();
    MenuConsole::LogIn("admin", kPassword);
  }
  // The main menu through the short-cut list.
  void MainMenu(MenuConsole &m) {
    m.Send("key menu");
    ASSERT_TRUE(m.WaitMenu("page 0 SETUP_SHORTCUT")) << m.Menu();
    MenuConsole::Key("enter");
    ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
  }
  // The status snapshot as a logged-in network client gets it.
  void AskStatus(NetTestClient &admin, SYS_STATUS_INFO *status) {
    ASSERT_TRUE(admin.Connect(port));
    ASSERT_EQ(admin.Login("admin", kPassword), LOGIN_OK) << net.Output();
    ASSERT_EQ(admin.Receive(), VIEW_INFO);
    ASSERT_TRUE(admin.Send(WANT_SYS_STATUS, nullptr, 0));
    ASSERT_EQ(admin.Receive(), WANT_SYS_STATUS);
    ASSERT_EQ(NetMsg_Read(admin.last, 16, status, sizeof *status), 1);
  }
  // System information from the short-cut list (open while the recorder is locked).
  void OpenSysInfo(MenuConsole &m) {
    MenuConsole::WaitPointer();
    m.Send("mouse click right");
    ASSERT_TRUE(m.WaitMenu("page 0 SETUP_SHORTCUT")) << m.Menu();
    MenuConsole::Key("down", 10);
    MenuConsole::Key("enter");
    ASSERT_TRUE(m.WaitMenu("page 68 SETUP_SYSINFO")) << m.Menu();
  }
  std::string Param(const char *file) { return ReadFileBytes(root.Path(std::string("/home/param/") + file)); }
  // System-log items of a type on the recorder's first disk.
  int LogItems(uint16_t type) { return SystemLogItems(root.Path("/hdda/SysLog.log"), type); }
  static USER_RECORD Record(const std::string &conf, int slot) {
    USER_RECORD r{};
    if (conf.size() >= sizeof r * (size_t)(slot + 1)) std::memcpy(&r, conf.data() + sizeof r * slot, sizeof r);
    return r;
  }
  int NetLogin(const char *name, const char *password) {
    NetTestClient c;
    if (!c.Connect(port)) return -1;
    return c.Login(name, password);
  }

  ChildProcess net;
  uint16_t port = 0;
};

TEST_F(MenuPagesProcess, UsersAddedEditedAndDeletedAtTheRecorderLogInOverTheNetwork) {
  StartBoth();
  // Two users given over the network first: op2 and op3.
  {
    NetTestClient admin;
    ASSERT_TRUE(admin.Connect(port));
    ASSERT_EQ(admin.Login("admin", kPassword), LOGIN_OK) << net.Output();
    ASSERT_EQ(admin.Receive(), VIEW_INFO);
    USER_RECORD users[SETUP_USER_COUNT];
    std::memcpy(users, Param("user.conf").data(), sizeof users);
    for (int s : {1, 2}) {
      users[s] = USER_RECORD{};
      users[s].ValidUser = 1;
      const char name[3] = {'o', 'p', (char)('1' + s)};
      std::memcpy(users[s].UserName, name, sizeof name);
      std::memset(users[s].Password, '0' + s + 1, 4);
    }
    static uint8_t payload[4 + 3132];
    const int32_t id = SETUP_ID_USER;
    std::memcpy(payload, &id, 4);
    std::memcpy(payload + 4, users, sizeof users);
    const std::string before = Param("user.conf");
    ASSERT_TRUE(admin.Send(SETUP_CHANGED, payload, sizeof payload));
    ASSERT_TRUE(WaitFor([&] { return Param("user.conf") != before; }, kWaitContentMs));
  }
  MenuConsole m(root.dir);
  LogIn();
  MainMenu(m);
  const int saves = LogItems(LOG_CHANGE_CONFIG);
  MenuConsole::Key("down");   // record -> network
  MenuConsole::Key("right");  // -> users
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 20 SETUP_USER")) << m.Menu();
  m.Monitor("users_list");
  // Add op1 / 1357 with remote live view: list Add, name, password twice,
  // the network rights' live-view box, OK.
  MenuConsole::Key("up", 3);
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 1);
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeyboard("op1");
  for (int field = 0; field < 2; field++) {
    MenuConsole::Key("down");
    MenuConsole::Key("enter");
    MenuConsole::TypeOnKeypad("1357");
  }
  MenuConsole::Key("down");   // rights
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 3);
  MenuConsole::Key("split");  // the network rights
  MenuConsole::Key("up", 5);  // exit -> OK -> apply -> (keyboard row passed) -> system info -> live view
  MenuConsole::Key("enter");
  m.Monitor("users_rights");
  MenuConsole::Key("menu");   // back to the add sub-page, on the rights
  MenuConsole::Key("down", 2);  // the MAC place passed over: apply, then OK
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 0) << m.Menu();
  // Edit op2's password to 99: mark row 2, Edit (the old password lit), old,
  // new, confirm, OK.
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 6);
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 2) << m.Menu();
  const char *passwords[3] = {"2222", "99", "99"};
  for (const char *p : passwords) {
    if (p != passwords[0]) MenuConsole::Key("down");
    MenuConsole::Key("enter");
    MenuConsole::TypeOnKeypad(p);
  }
  MenuConsole::Key("down", 3);  // rights, (MAC passed), apply, OK
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 0) << m.Menu();
  // Delete op3: mark row 3, Delete.
  MenuConsole::Key("down", 3);
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 4);
  MenuConsole::Key("enter");
  m.Monitor("users_after");
  MenuConsole::Key("menu");
  MenuConsole::Key("menu");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();

  const std::string conf = Param("user.conf");
  ASSERT_EQ(conf.size(), sizeof(USER_RECORD) * SETUP_USER_COUNT);
  const USER_RECORD op2 = Record(conf, 1), op1 = Record(conf, 2), gone = Record(conf, 3);
  EXPECT_EQ(std::string(op2.UserName, 4), std::string("op2\0", 4));
  EXPECT_EQ(std::string(op2.Password, 3), std::string("99\0", 3));
  EXPECT_EQ(std::string(op1.UserName, 4), std::string("op1\0", 4)) << "op3 deleted, op1 moved up";
  EXPECT_EQ(op1.ValidUser, 1);
  EXPECT_EQ(std::string(op1.Password, 5), std::string("1357\0", 5));
  EXPECT_EQ(op1.RemoteAccess.Channel, 0xFFFFu);
  EXPECT_EQ(op1.LocalAccess.SysSetup, 0);
  EXPECT_EQ(gone.ValidUser, 0);
  EXPECT_EQ(LogItems(LOG_CHANGE_CONFIG), saves + 3) << "one save each: add, edit, delete";
  EXPECT_EQ(NetLogin("op1", "1357"), LOGIN_OK) << net.Output();
  EXPECT_EQ(NetLogin("op2", "99"), LOGIN_OK);
  EXPECT_EQ(NetLogin("op3", "3333"), LOGIN_NO_USER);
}

TEST_F(MenuPagesProcess, ShortCutListAtTheClickAndANewVgaResolutionFromTheDisplayPage) {
  ASSERT_TRUE(StartVigil());
  MenuConsole m(root.dir);
  LogIn();
  // A right click at work-page (500, 100): the list at x 272, top 2.
  Picture pic = m.Monitor("before");
  m.Send("mouse move " + std::to_string(MenuConsole::Sx(pic, 500)) + " " + std::to_string(MenuConsole::Sy(pic, 100)));
  m.Send("mouse click right");
  ASSERT_TRUE(m.WaitMenu("page 0 SETUP_SHORTCUT")) << m.Menu();
  pic = m.Monitor("shortcut");
  EXPECT_GT(m.CountWork(pic, 272 + 40, 2 + 42 + 4, 150, 24, kMenuFocus), 2000) << "entry 1 lit at (272, 44)";
  EXPECT_GT(m.CountWork(pic, 272 + 40, 2 + 42 + 36 * 6 + 20, 150, 8, kMenuPanel), 600) << "a row below it";
  // Next screen: sixteen pictures stay on group 1; the visit ends.
  MenuConsole::Key("down", 3);
  m.Send("key enter");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
  // The display page: the VGA resolution 1280 x 1024, Apply.
  const int saves = LogItems(LOG_CHANGE_CONFIG);
  MainMenu(m);
  MenuConsole::Key("up");  // record -> display
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 32 SETUP_DISPLAY")) << m.Menu();
  MenuConsole::Key("down", 4);
  MenuConsole::Key("enter");
  MenuConsole::ChooseListRow(2);
  EXPECT_EQ(Param("vga.conf")[9], 8) << "nothing stored before Apply";
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_TRUE(WaitFor([&] { return Param("vga.conf")[9] == 9; }, kWaitContentMs));
  pic = m.Monitor("display_1280");
  EXPECT_EQ(pic.width, 1280u);
  EXPECT_EQ(pic.height, 1024u);
  // The live layout laid out again on the new output draws nothing over the
  // page: no channel title in the corner beside the menu frame.
  EXPECT_EQ(m.CountWork(pic, kTitleArea[0], kTitleArea[1], kTitleArea[2], kTitleArea[3], kMenuWhite, 40), 0);
  EXPECT_GE(LogItems(LOG_CHANGE_CONFIG), saves + 1);
  MenuConsole::Key("menu");
  MenuConsole::Key("menu");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
  EXPECT_EQ(m.Monitor("live_1280").width, 1280u);
}

TEST_F(MenuPagesProcess, SystemInformationRowsAndAnIntercomRequestReachingTheClient) {
  StartBoth();
  NetTestClient admin;
  SYS_STATUS_INFO status{};
  AskStatus(admin, &status);
  MenuConsole m(root.dir);
  OpenSysInfo(m);
  Picture pic = m.Monitor("sysinfo");
  const int disks = status.Dev.HddNum < 4 ? status.Dev.HddNum : 4;
  for (int r = 0; r < 8; r++) {
    const int y = 40 + 60 + 36 * r + (r < 4 ? 0 : 36);
    const int text = m.CountWork(pic, 75 + 182, y + 4, 200, 16, kMenuWhite, 40);
    if (r < 4 + disks) EXPECT_GT(text, 30) << "value row " << r;
    else EXPECT_EQ(text, 0) << "no row " << r;
  }
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
  // The intercom page: the network user in the list, Start.
  m.Send("mouse click right");
  ASSERT_TRUE(m.WaitMenu("page 0 SETUP_SHORTCUT")) << m.Menu();
  MenuConsole::Key("down", 7);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 42 SETUP_INTERCOM")) << m.Menu();
  MenuConsole::Key("up", 3);
  MenuConsole::Key("enter");  // the list of network users
  ASSERT_NE(m.Menu().find("widget 3"), std::string::npos) << m.Menu();
  MenuConsole::Key("enter");  // admin
  m.Monitor("intercom");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");  // Start
  int type = 0;
  ASSERT_TRUE(WaitFor([&] {
    type = admin.Receive(200);
    return type == ALARM_IN;
  }, kWaitContentMs)) << net.Output();
  EXPECT_EQ(NetMsg_ReadU32(admin.last, 16), 0xFFFFu) << "the talk request's code";
  MenuConsole::Key("menu");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
}

TEST_F(MenuPagesProcess, TheRecordingsOnTheDisksShowOnTheSystemPageAndOverTheNetworkAtOnce) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  ASSERT_EQ(TimeZone_Set(TIMEZONE_DEFAULT), 1);  // the recorder's zone, for the expected text
  // Settings that record nothing, the VGA monitor at the menus' own 800 x
  // 600; on disk a two files an earlier run closed, without its databases.
  ASSERT_EQ(WriteFactoryParamFiles(root.dir, [](DVRSETUP &s) {
              for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_NONE, sizeof b.Schedule);
              s.Display.VGAMode = kVga800x600;
            }),
            1);
  const time_t first = 1710511200, second = first + 3600;  // 2024-03-15, an hour apart
  ASSERT_EQ(Storage_Init(), 1);
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0) << strerror(errno);
  for (const time_t t : {first, second}) {
    struct tm tm {};
    localtime_r(&t, &tm);
    char name[64];
    std::snprintf(name, sizeof name, "/hdda/%04d%02d%02d_%02d%02d%02d_ps.h264", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    RecordFileBuilder b(name, t, 2);
    b.Seconds((uint32_t)t, (uint32_t)t + 90);
    b.Write();
  }
  ASSERT_EQ(Storage_Umount("/hdda/"), 0) << strerror(errno);
  const uint32_t end = (uint32_t)second + 89;  // the last frame's second

  StartBoth();
  // Over the network, asked at once.
  NetTestClient admin;
  SYS_STATUS_INFO status{};
  AskStatus(admin, &status);
  EXPECT_EQ(status.StartTime, (uint32_t)first);
  EXPECT_EQ(status.EndTime, end);

  // On the system information page: the record files' row reads the span.
  MenuConsole m(root.dir);
  OpenSysInfo(m);
  const Picture pic = m.Monitor("sysinfo_span");
  ASSERT_EQ(pic.width, 800u);
  char span[96];
  struct tm a {}, b {};
  const time_t end_t = end;
  localtime_r(&first, &a);
  localtime_r(&end_t, &b);
  std::snprintf(span, sizeof span, "%04d/%02d/%02d %02d:%02d - %04d/%02d/%02d %02d:%02d", a.tm_year + 1900,
                a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, b.tm_year + 1900, b.tm_mon + 1, b.tm_mday,
                b.tm_hour, b.tm_min);
  const auto [white, inked] = TextShown(pic, span, kSysInfoValueX, kSysInfoRowY + 3 * kSysInfoRowStep);
  EXPECT_GT(inked, 300) << span;
  EXPECT_EQ(white, inked) << span;
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
}

// What the disks can still take, on the system page's disk tab (under the
// tab's column headings) and on the system information page, in English and
// in Chinese: the free space above the reserve under which a disk counts as
// full, named as such, in tenths of a gigabyte. Disk 2 holds nothing but
// its database, so what it can take follows from its size.
TEST_F(MenuPagesProcess, TheDiskTabHeadsItsColumnsAndBothPagesSayWhatTheDisksCanStillRecord) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  auto settings = [&](int language) {
    return WriteFactoryParamFiles(root.dir, [language](DVRSETUP &s) {
      for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_NONE, sizeof b.Schedule);
      s.Display.VGAMode = kVga800x600;
      s.System.Language = (uint32_t)language;
    });
  };
  ASSERT_EQ(settings(LANGUAGE_CHINESE), 1);
  ASSERT_TRUE(StartVigil());
  // Disk 2's first partition (its size in the board's disk state), less the
  // 4096 MB reserve; its database and the file system take a little of it.
  const std::string state = ReadFileBytes(root.Path("/board/disks/disk1.state"));
  const size_t at = state.find("part1=ext3 ");
  ASSERT_NE(at, std::string::npos) << state;
  const uint64_t part_mb = std::stoull(state.substr(at + 11)) >> 20;
  std::vector<std::string> sizes;  // the texts it may show, largest first
  for (uint64_t tenths = (part_mb - 4096) * 10 / 1024, k = 0; k < 4; k++, tenths--)
    sizes.push_back(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "GB");
  const std::string total = std::to_string(part_mb / 1024) + "GB";
  constexpr uint32_t kX0 = 75, kY0 = 40, kDiskRow2Y = kY0 + 160 + 36;
  auto shown = [&](const Picture &pic, const std::string &format, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    for (const std::string &size : sizes) {
      char text[96];
      std::snprintf(text, sizeof text, format.c_str(), size.c_str());
      if (TextFound(pic, text, x, y, w, h)) return true;
    }
    return false;
  };
  // The disk tab and then the system information page, in one language.
  auto pages = [&](const char *language) -> std::pair<Picture, Picture> {
    MenuConsole m(root.dir);
    LogIn();
    MenuConsole::OpenFromMainMenu(5, "page 16 SETUP_SYSTEM");
    MenuConsole::Key("split", 2);
    EXPECT_EQ(MenuConsole::MenuValue("sub_state"), 2) << m.Menu();
    const Picture tab = m.Monitor(std::string("disk_tab_") + language);
    MenuConsole::Key("enter");  // exit
    EXPECT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
    MenuConsole::Key("menu");
    EXPECT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
    OpenSysInfo(m);
    const Picture info = m.Monitor(std::string("sysinfo_disks_") + language);
    MenuConsole::Key("enter");
    EXPECT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
    return {tab, info};
  };

  // Chinese: the headings' places hold their ink; the sizes are ASCII.
  auto [tab, info] = pages("zh");
  ASSERT_EQ(tab.width, 800u);
  for (int x : {60, 150, 325})
    EXPECT_GT(MenuConsole::Count(tab, kX0 + x, kY0 + 120, 48, 30, kMenuWhite, 40), 60) << "heading at " << x;
  EXPECT_TRUE(shown(tab, total + "         (%s)", kX0 + 150, kDiskRow2Y - 4, 4, 8)) << total << " " << sizes[0];

  // English, after a restart in it (the file put in by hand, without the
  // good copy that vouches for the one before): the headings and the words read.
  StopChild(&vigil);
  ASSERT_EQ(settings(LANGUAGE_ENGLISH), 1);
  std::filesystem::remove(root.Path("/home/param/system.conf.good"));
  ASSERT_TRUE(StartVigil());
  std::tie(tab, info) = pages("en");
  EXPECT_TRUE(TextFound(tab, "Disk", kX0 + 60, kY0 + 120, 4, 8));
  EXPECT_TRUE(TextFound(tab, "Capacity", kX0 + 150, kY0 + 120, 4, 8));
  EXPECT_TRUE(TextFound(tab, "Recordable", kX0 + 325, kY0 + 120, 4, 8));
  EXPECT_TRUE(shown(tab, total + "         (%s)", kX0 + 150, kDiskRow2Y - 4, 4, 8)) << total << " " << sizes[0];
  EXPECT_TRUE(shown(info, total + " (Recordable %s)", kSysInfoValueX, kSysInfoRowY + 4 * kSysInfoRowStep, 4,
                    3 * kSysInfoRowStep));
}

TEST_F(MenuPagesProcess, ANoticeAcknowledgedLeavesNoBoxBehindForTheNextPage) {
  // Disk 2 replaced by a blank one: the next start opens with its notice.
  ASSERT_TRUE(StartVigil());
  MenuConsole::Send("disk remove 1");
  const std::string reply = MenuConsole::Send("disk add 1 fs=raw");
  ASSERT_NE(MenuConsole::Send("disk list").find("fs=none"), std::string::npos) << reply;
  StopChild(&vigil);
  ASSERT_TRUE(StartVigil());
  MenuConsole m(root.dir);
  ASSERT_TRUE(m.WaitMenu("page 85 SETUP_NOTICE")) << m.Menu();
  MenuConsole::WaitPointer();
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
  LogIn();
  MainMenu(m);
  // The user page takes its first Enter: exit, back to the main menu.
  MenuConsole::Key("right");  // record -> alarm
  MenuConsole::Key("down");   // alarm -> users
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 20 SETUP_USER")) << m.Menu();
  ASSERT_EQ(m.MenuValue("cursor"), 16) << "exit";
  MenuConsole::Key("enter");
  EXPECT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
  // The display page: its first arrow moves the page's highlight and no
  // box of the notice is drawn.
  MenuConsole::Key("down");  // users -> log
  MenuConsole::Key("left");  // log -> display
  ASSERT_EQ(m.MenuValue("cursor"), 6) << m.Menu();
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 32 SETUP_DISPLAY")) << m.Menu();
  MenuConsole::Key("down");
  EXPECT_EQ(m.MenuValue("cursor"), 0);
  const Picture pic = m.Monitor("display_after_notice");
  EXPECT_EQ(m.CountWork(pic, 75 + 160, 40 + 145, 300, 30, kBoxTitle), 0) << "the notice's box";
}

TEST_F(MenuPagesProcess, TheLogKeyOpensTheLogPageWithoutTheLiveTitleAndClock) {
  ASSERT_TRUE(StartVigil());
  MenuConsole m(root.dir);
  LogIn();
  // Channel 3 full screen with its title and the clock.
  m.Send("key 3");
  Picture live;
  ASSERT_TRUE(WaitFor(
      [&] {
        live = m.Monitor("log_key_live");
        return m.CountWork(live, kTitleArea[0], kTitleArea[1], kTitleArea[2], kTitleArea[3], kMenuWhite, 40) > 20 &&
               m.CountWork(live, kClockArea[0], kClockArea[1], kClockArea[2], kClockArea[3], kMenuWhite, 40) > 200;
      },
      MenuConsole::kStepMs));
  m.Send("key log");
  ASSERT_TRUE(m.WaitMenu("page 27 SETUP_LOG_QUERY")) << m.Menu();
  const Picture page = m.Monitor("log_key_page");
  EXPECT_EQ(m.CountWork(page, kTitleArea[0], kTitleArea[1], kTitleArea[2], kTitleArea[3], kMenuWhite, 40), 0);
  EXPECT_EQ(m.CountWork(page, kClockArea[0], kClockArea[1], kClockArea[2], kClockArea[3], kMenuWhite, 40), 0);
}

}  // namespace
