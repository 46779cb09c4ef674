// Menu visits of a running recorder driven through the board console as a
// person would: the recorder starts locked, so the menu key shows the login
// page; the factory user logs in with the keyboard and the keypad (a wrong
// password is refused with its message); then the play key opens the record
// search page, the log key the log page (whose way out is the main menu), a
// right click and the menu key open the short-cut list, and every visit
// gives the live view back with its grid. The console's "menu" command
// tells where the menus are.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/root.h"
#include "tests/process/menu_console.h"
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

}  // namespace
