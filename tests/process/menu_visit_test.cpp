// Menu visits of a running recorder driven through the board console as a
// person would: the recorder starts locked, so the menu key shows the login
// page; the factory user logs in with the keyboard and the keypad (a wrong
// password is refused with its message); then the play key opens the record
// search page, the log key the log page (whose way out is the main menu), a
// right click and the menu key open the short-cut list, and every visit
// gives the live view back with its grid; every page and tab opens with its
// cursor lit on a place where Enter acts. The console's "menu" command
// tells where the menus are.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "platform/console.h"
#include "platform/language.h"
#include "platform/root.h"
#include "tests/process/menu_console.h"
#include "tests/process/menu_fixture.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/param_files.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr const char *kPassword = "2468";

class MenuVisit : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    // The factory user's password is the installation's.
    WriteInstallPassword(root.dir, kPassword);
  }
  // Pixels of the panel colour in the menu area's middle.
  static int NoticePixels(const Picture &pic) {
    int n = 0;
    for (uint32_t y = pic.height * 2 / 5; y < pic.height * 3 / 5; y += 2)
      for (uint32_t x = pic.width * 2 / 5; x < pic.width * 3 / 5; x += 2) n += Near(pic.At(x, y), kMenuPanel, 20);
    return n;
  }
};

TEST_F(MenuVisit, LoginThenNoticesAndTheShortCutListAndLiveViewBackEachTime) {
  ASSERT_TRUE(StartVigil());
  MenuConsole m(root.dir);
  MenuConsole::WaitPointer();
  // Locked: the menu key shows the login page with Cancel highlighted.
  m.Send("key menu");
  ASSERT_TRUE(m.WaitMenu("page 43 SETUP_LOGIN")) << m.Menu();
  Picture pic = m.Monitor("login");
  EXPECT_GT(m.CountWork(pic, 260, 200, 100, 10, kMenuPanel), 800) << "the dialog at (250, 160)";
  EXPECT_GT(m.CountWork(pic, 456, 360, 100, 30, kMenuFocus), 1000) << "Cancel highlighted";
  // A wrong password: text 31 in the box; acknowledged, the page stays.
  MenuConsole::Login("admin", "1111");
  EXPECT_NE(m.Menu().find("widget 0"), std::string::npos) << m.Menu();
  m.Monitor("login_refused");
  MenuConsole::Key("enter");
  EXPECT_NE(m.Menu().find("page 43"), std::string::npos);
  // The right password: the menus unlock and the live view is back.
  MenuConsole::Key("up");  // from OK back to the password
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad(kPassword);
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
  const struct {
    const char *command;
    const char *page;
    std::vector<const char *> close;
  } cases[] = {{"key play", "page 78 SETUP_SEARCH", {"key menu"}},
               {"key log", "page 27 SETUP_LOG_QUERY", {"key menu", "key menu"}},
               {"mouse click right", "page 0 SETUP_SHORTCUT", {"mouse click right"}},
               {"key menu", "page 0 SETUP_SHORTCUT", {"key menu"}}};
  int visits = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    m.Send(c.command);
    visits++;
    ASSERT_TRUE(m.WaitMenu("visit 1\nvisits " + std::to_string(visits))) << m.Menu();
    ASSERT_TRUE(m.WaitMenu(c.page)) << m.Menu();
    const Picture shown = m.Monitor("menu_shown");
    EXPECT_GT(NoticePixels(shown) + m.Count(shown, 0, 0, shown.width, shown.height, kMenuPanel, 20) / 50, 100)
        << "the menu on the monitor";
    for (size_t k = 0; k + 1 < c.close.size(); k++) MenuConsole::Do(c.close[k]);
    m.Send(c.close.back());
    ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
    const Picture live = m.Monitor("menu_closed");
    EXPECT_EQ(NoticePixels(live), 0) << "the live view is back";
    EXPECT_TRUE(Near(live.At(0, 100), Rgb{255, 255, 255}, 8)) << "the grid's left line";
  }
}

// Once the key that ends a visit is handled to its end (the key path
// settled), the live view is whole: the clock and the recording letters
// are on it, visit after visit.
TEST_F(MenuVisit, TheClockAndTheLettersAreBackWhenTheKeyThatEndsAVisitIsHandled) {
  ASSERT_TRUE(StartVigil());
  MenuConsole m(root.dir);
  MenuConsole::WaitPointer();
  MenuConsole::LogIn("admin", kPassword);
  // Every channel records: an R in each window (16 windows of 256 x 192
  // on the 1024 x 768 monitor, 100 pixels left of the right edge, above
  // the lowest eighth), the clock at (384, 5).
  ASSERT_TRUE(WaitFor([&] { return m.Send("alarm").find("letters R=1,2,") != std::string::npos; }, 30000))
      << m.Send("alarm");
  MenuConsole::WaitSettled();
  constexpr Rgb kRed{255, 0, 0};
  auto letters = [&](const Picture &p) {
    int windows = 0;
    for (int w : {1, 6, 11, 14}) windows += m.Count(p, 256 * (w % 4) + 156, 192 * (w / 4) + 140, 16, 26, kRed, 30) > 20;
    return windows;
  };
  auto clock = [&](const Picture &p) { return m.Count(p, 384, 5, 228, 24, kMenuWhite, 16); };
  const Picture before = m.MonitorShowing("live_before", [&](const Picture &p) { return letters(p) == 4; });
  ASSERT_EQ(letters(before), 4);
  ASSERT_GT(clock(before), 300);
  for (int visit = 0; visit < 4; visit++) {
    SCOPED_TRACE(visit);
    m.Send(visit % 2 ? "key menu" : "key info");
    ASSERT_TRUE(m.WaitMenu(visit % 2 ? "page 0 SETUP_SHORTCUT" : "page 68 SETUP_SYSINFO")) << m.Menu();
    MenuConsole::Do("key menu");
    // What the alarm manager says it has drawn, then what the monitor shows.
    const std::string drawn = m.Send("alarm");
    EXPECT_NE(drawn.find("letters R=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16 "), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("\nclock 1\n"), std::string::npos) << drawn;
    ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
    const Picture live = m.Monitor("live_after_visit");
    EXPECT_EQ(letters(live), 4) << "the R of every recording window";
    EXPECT_GT(clock(live), 300) << "the clock";
  }
}

// ---- the cursor every page opens with ----------------------------------------

constexpr uint8_t kVga800x600 = 7;  // Display section VGAMode: the monitor is the work page
constexpr int kLitPixels = 150;     // a lit check box's frame has some 250, a lit button thousands

// The colours of a lit cursor: a lit button, row, icon or cell (the focus
// blue), a lit value's ground (pure blue), a lit check box's frame (red).
bool Lit(const Rgb &c) {
  return Near(c, kMenuFocus, 12) || Near(c, Rgb{0, 0, 255}, 12) || Near(c, Rgb{255, 0, 0}, 12);
}
// Pixels lit on `a` that are not lit on `b` (b null: all lit on `a`): the
// highlight `a` shows and `b` no longer does (a page's own blue and red
// stand on both).
int LitOnlyOn(const Picture &a, const Picture *b) {
  int n = 0;
  for (uint32_t y = 0; y < a.height; y++)
    for (uint32_t x = 0; x < a.width; x++) n += Lit(a.At(x, y)) && !(b && Lit(b->At(x, y)));
  return n;
}

class PageCursor : public MenusOnTempRoot, public ::testing::WithParamInterface<int> {
 protected:
  // Factory settings on the 800 x 600 monitor, recording nothing (no
  // letters on the live view), camera 1's brightness off the colour
  // panel's default (its first button restores that).
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartMenus(LANGUAGE_ENGLISH, [](DVRSETUP &s) {
      s.Display.VGAMode = kVga800x600;
      for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_NONE, sizeof b.Schedule);
      s.Camera[0].Brightness = 40;
    }));
  }
  // One step of a way to a page: "icon N" (the main menu's icon N from live
  // view), "to N" (the arrows down to place N of the page shown), or a
  // console key or mouse command.
  static void Step(const std::string &step) {
    const int n = step.find(' ') == std::string::npos ? 0 : std::atoi(step.c_str() + step.find(' ') + 1);
    if (step.rfind("icon ", 0) == 0) {
      static const char *const kPages[] = {"page 2 ",  "page 8 ",  "page 6 ",  "page 9 ",
                                           "page 20 ", "page 16 ", "page 32 ", "page 27 "};
      MenuConsole::OpenFromMainMenu(n, kPages[n]);
    } else if (step.rfind("to ", 0) == 0) {
      for (int i = 0; i < 40 && MenuConsole::MenuValue("item") != n; i++) MenuConsole::Key("down");
      ASSERT_EQ(MenuConsole::MenuValue("item"), n) << MenuConsole::Menu();
    } else {
      MenuConsole::Do(step);
    }
  }
  // Back to live view from wherever the menus are.
  static void ToLive() {
    for (int i = 0; i < 10 && MenuConsole::Menu().find("visit 0\n") == std::string::npos; i++)
      MenuConsole::Key("menu");
    ASSERT_TRUE(MenuConsole::WaitMenu("visit 0\n")) << MenuConsole::Menu();
  }
};

// A page or tab as a user opens it, and what Enter on its first cursor does.
struct PageVisit {
  const char *name;              // the trace and the pictures
  std::vector<std::string> way;  // from live view
  const char *shows;             // in the menu report once open
  const char *check;             // the console command whose reply tells what Enter did
  const char *did;               // in that reply once Enter acted ("": the reply changed)
  bool moves = true;             // the cursor has other places (down moves it, up brings it back)
};

// Every page as a user opens it, in the order the test visits them.
constexpr const char *kMain = "page 1 SETUP_MAIN";
const std::vector<PageVisit> kPageVisits = {
    {"shortcut", {"key menu"}, "page 0 SETUP_SHORTCUT", "menu", kMain},
    {"main", {"key menu", "key enter"}, "page 1 SETUP_MAIN", "menu", "page 2 SETUP_RECORD"},
    {"record_basic", {"icon 0"}, "sub_state 0\n", "menu", kMain},
    {"record_advanced", {"icon 0", "key split"}, "sub_state 1\n", "menu", kMain},
    {"record_schedule", {"icon 0", "key split", "key split"}, "sub_state 2\n", "menu", kMain},
    {"alarm_input", {"icon 1"}, "sub_state 0\n", "menu", kMain},
    {"alarm_input_record", {"icon 1", "to 3", "key enter"}, "sub_state 5\n", "menu", "sub_state 0\n"},
    {"alarm_input_outputs", {"icon 1", "to 4", "key enter"}, "sub_state 7\n", "menu", "sub_state 0\n"},
    {"alarm_input_ptz", {"icon 1", "to 6", "key enter"}, "sub_state 9\n", "menu", "sub_state 0\n"},
    {"alarm_input_popup", {"icon 1", "to 7", "key enter"}, "sub_state 10\n", "menu", "sub_state 0\n"},
    {"alarm_input_email", {"icon 1", "to 10", "key enter"}, "sub_state 16\n", "menu", "sub_state 0\n"},
    {"alarm_motion", {"icon 1", "key split"}, "sub_state 1\n", "menu", kMain},
    {"alarm_motion_record", {"icon 1", "key split", "to 4", "key enter"}, "sub_state 6\n", "menu",
     "sub_state 1\n"},
    {"alarm_motion_outputs", {"icon 1", "key split", "to 5", "key enter"}, "sub_state 8\n", "menu",
     "sub_state 1\n"},
    {"alarm_motion_popup", {"icon 1", "key split", "to 7", "key enter"}, "sub_state 11\n", "menu",
     "sub_state 1\n"},
    {"alarm_motion_email", {"icon 1", "key split", "to 10", "key enter"}, "sub_state 17\n", "menu",
     "sub_state 1\n"},
    {"alarm_disk", {"icon 1", "key split", "key split"}, "sub_state 2\n", "menu", kMain},
    {"alarm_disk_outputs", {"icon 1", "key split", "key split", "to 0", "key enter"}, "sub_state 12\n", "menu",
     "sub_state 2\n"},
    {"alarm_password", {"icon 1", "key split", "key split", "key split"}, "sub_state 3\n", "menu",
     kMain},
    {"alarm_password_outputs", {"icon 1", "key split", "key split", "key split", "to 0", "key enter"},
     "sub_state 13\n", "menu", "sub_state 3\n"},
    {"alarm_video", {"icon 1", "key split", "key split", "key split", "key split"}, "sub_state 4\n", "menu",
     kMain},
    {"alarm_video_loss_outputs", {"icon 1", "key split", "key split", "key split", "key split", "to 0", "key enter"},
     "sub_state 14\n", "menu", "sub_state 4\n"},
    {"alarm_video_cover_outputs",
     {"icon 1", "key split", "key split", "key split", "key split", "to 5", "key enter"}, "sub_state 18\n", "menu",
     "sub_state 4\n"},
    {"camera", {"icon 2"}, "page 6 SETUP_CAMERA", "menu", kMain},
    {"colour", {"icon 2", "to 5", "key enter"}, "page 7 SETUP_COLOR", "video", ""},
    {"network_base", {"icon 3"}, "sub_state 0\n", "menu", kMain},
    {"network_advanced", {"icon 3", "key split"}, "sub_state 1\n", "menu", kMain},
    {"network_email", {"icon 3", "key split", "to 5", "key enter"}, "sub_state 2\n", "menu", "sub_state 1\n"},
    {"network_ddns", {"icon 3", "key split", "to 6", "key enter"}, "sub_state 3\n", "menu", "sub_state 1\n"},
    {"network_dns", {"icon 3", "key split", "to 7", "key enter"}, "sub_state 4\n", "menu", "sub_state 1\n"},
    {"network_mobile", {"icon 3", "key split", "to 8", "key enter"}, "sub_state 5\n", "menu", "sub_state 1\n"},
    {"users", {"icon 4"}, "page 20 SETUP_USER", "menu", kMain},
    {"users_add", {"icon 4", "to 13", "key enter"}, "sub_state 1\n", "menu", "widget 5\n"},
    {"users_edit", {"icon 4", "to 0", "key enter", "to 15", "key enter"}, "sub_state 2\n", "menu", "widget 5\n"},
    {"users_local_rights", {"icon 4", "to 13", "key enter", "to 3", "key enter"}, "sub_state 3\n", "menu",
     "sub_state 1\n"},
    {"users_network_rights", {"icon 4", "to 13", "key enter", "to 3", "key enter", "key split"}, "sub_state 4\n",
     "menu", "sub_state 1\n"},
    {"system_base", {"icon 5"}, "sub_state 0\n", "menu", kMain},
    {"system_advanced", {"icon 5", "key split"}, "sub_state 1\n", "menu", kMain},
    {"system_disks", {"icon 5", "key split", "key split"}, "sub_state 2\n", "menu", kMain},
    {"system_maintenance", {"icon 5", "key split", "key split", "key split"}, "sub_state 3\n", "menu",
     kMain},
    {"display", {"icon 6"}, "page 32 SETUP_DISPLAY", "menu", kMain},
    {"log", {"icon 7"}, "page 27 SETUP_LOG_QUERY", "menu", kMain},
    {"log_results", {"icon 7", "to 6", "key enter"}, "sub_state 2\n", "menu", "sub_state 0\n"},
    {"search", {"key play"}, "page 78 SETUP_SEARCH", "menu", "visit 0\n"},
    {"sysinfo", {"key info"}, "page 68 SETUP_SYSINFO", "menu", "visit 0\n", false},
    {"intercom", {"key menu", "to 7", "key enter"}, "page 42 SETUP_INTERCOM", "menu", "visit 0\n"},
    {"ptz", {"key menu", "to 6", "key enter"}, "page 80 SETUP_PTZ", "ptz", ""},
    // Locked from the short-cut list's shutdown entry: the menu key shows the login.
    {"login", {"key menu", "to 11", "key right", "key enter", "key menu"}, "page 43 SETUP_LOGIN", "menu",
     "visit 0\n"},
};
// The visits in parts of a recorder each: the visit each part begins with,
// and its name.
constexpr size_t kPageCursorParts = 4;
constexpr const char *kPartStarts[kPageCursorParts] = {"shortcut", "alarm_motion", "network_base", "display"};
constexpr const char *kPartNames[kPageCursorParts] = {"ShortCutMainRecordAlarmInputs", "AlarmOtherTabsCameraColour",
                                                      "NetworkUsersSystem", "DisplayLogAndLivePages"};
// The index of the visit named `name` (the table's end for none).
size_t VisitIndex(const char *name) {
  size_t k = 0;
  while (k < kPageVisits.size() && std::strcmp(kPageVisits[k].name, name) != 0) k++;
  return k;
}

// Every page, tab and sub-page opens with its cursor lit on the monitor on
// a place where Enter acts (the motion grid's editor lights its first cell
// with a white frame: the motion grid's tests look at it). The log page's
// forms start otherwise, as their own: opened by the log key, or by a
// switch of their tab, they light nothing until an arrow is pressed.
TEST_P(PageCursor, EveryPageOpensWithItsCursorLitWhereEnterActs) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const size_t part = (size_t)GetParam();
  const size_t end = part + 1 < kPageCursorParts ? VisitIndex(kPartStarts[part + 1]) : kPageVisits.size();
  ASSERT_LT(VisitIndex(kPartStarts[part]), end);
  for (size_t k = VisitIndex(kPartStarts[part]); k < end; k++) {
    const PageVisit &v = kPageVisits[k];
    SCOPED_TRACE(v.name);
    for (const std::string &step : v.way) ASSERT_NO_FATAL_FAILURE(Step(step));
    ASSERT_TRUE(MenuConsole::WaitMenu(v.shows)) << MenuConsole::Menu();
    const long item = MenuConsole::MenuValue("item");
    const Picture opened = m->Monitor(std::string("cursor_") + v.name);
    if (v.moves) {
      MenuConsole::Key("down");
      const Picture moved = m->Monitor(std::string("cursor_") + v.name + "_moved");
      EXPECT_GT(LitOnlyOn(opened, &moved), kLitPixels) << "lit where it opened\n" << MenuConsole::Menu();
      MenuConsole::Key("up");
      EXPECT_EQ(MenuConsole::MenuValue("item"), item) << MenuConsole::Menu();
    } else {
      EXPECT_GT(LitOnlyOn(opened, nullptr), kLitPixels) << "lit where it opened\n" << MenuConsole::Menu();
    }
    const std::string before = MenuConsole::Send(v.check);
    MenuConsole::Key("enter");
    const auto acted = [&] {
      const std::string now = MenuConsole::Send(v.check);
      return v.did[0] ? now.find(v.did) != std::string::npos : now != before;
    };
    EXPECT_TRUE(WaitFor(acted, MenuConsole::kStepMs))
        << "Enter on " << item << "\n" << before << "\n" << MenuConsole::Send(v.check);
    ASSERT_NO_FATAL_FAILURE(ToLive());
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, PageCursor, ::testing::Range(0, (int)kPageCursorParts),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(kPartNames[i.param]); });

}  // namespace
