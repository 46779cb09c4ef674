// The local rights of the user logged in at the recorder, tried as a user
// with only the playback and log rights would try them through the board
// console: the record key, the settings icons of the main menu (reached by
// leaving the log page) and the backup of a file of the search list are
// refused with "You have no right to do this", while the log and playback
// roads open; nothing refused changes the recording or the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "platform/eventlog.h"
#include "tests/process/menu_console.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/param_files.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr int kWaitMs = 15000;
// The refusal box of a page: one button, at (200, 200) of the menu area.
constexpr int kMenuX = 75, kMenuY = 40, kBoxX = kMenuX + 200, kBoxY = kMenuY + 200;
constexpr Rgb kBoxTitle{24, 49, 165};

class LocalRights : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    // User 2, "op": playback and log only.
    ASSERT_EQ(WriteFactoryParamFiles(root.dir,
                                     [](DVRSETUP &s) {
                                       USER_RECORD &u = s.User[1];
                                       u = USER_RECORD{};
                                       u.ValidUser = 1;
                                       std::memcpy(u.UserName, "op", 2);
                                       std::memcpy(u.Password, "1357", 4);
                                       u.LocalAccess.Search = 0xFFFF;
                                       u.LocalAccess.Log = 1;
                                     }),
              1);
    ASSERT_TRUE(StartVigil());
    std::string reply = MenuConsole::Send("login op 1357");
    ASSERT_NE(reply.find("unlocked for user 2"), std::string::npos) << reply;
  }
  static size_t Events(const char *module, const std::string &text) {
    size_t n = 0;
    for (const std::string &l : Event_ReadLines(module)) n += l.find(text) != std::string::npos;
    return n;
  }
  static void Key(const std::string &name, int times = 1) { MenuConsole::Key(name, times); }
  static ::testing::AssertionResult Menu(const std::string &text) {
    if (MenuConsole::WaitMenu(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not " << text << ":\n" << MenuConsole::Menu();
  }
  int LogItems(uint16_t type) { return SystemLogItems(root.Path("/hdda/SysLog.log"), type); }

  MenuConsole console_{root.dir};
};

TEST_F(LocalRights, AUserWithPlaybackAndLogRightsIsRefusedRecordingSettingsAndBackup) {
  // The record key in live view: refused, recording untouched.
  MenuConsole::Send("key record");
  ASSERT_TRUE(WaitFor([] { return Events("main", "no right: manual record") == 1; }, kWaitMs));
  EXPECT_EQ(Events("main", "manual record o"), 0u);

  // The log key opens the log page; leaving it shows the main menu, whose
  // user icon is refused in a box that goes back to the menu.
  MenuConsole::Send("key log");
  ASSERT_TRUE(Menu("page 27 SETUP_LOG_QUERY"));
  Key("menu");
  ASSERT_TRUE(Menu("page 1 SETUP_MAIN"));
  Key("right");  // record -> alarm
  Key("down");   // alarm -> users
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 4);
  Key("enter");
  ASSERT_TRUE(Menu("widget 0"));
  EXPECT_TRUE(Menu("page 1 SETUP_MAIN"));
  EXPECT_EQ(Events("setup", "no right C on page 1"), 1u);
  const Picture box = console_.Monitor("rights_user_icon_refused");
  EXPECT_GT(MenuConsole::CountWork(box, kBoxX + 10, kBoxY + 4, 280, 18, kBoxTitle), 5000) << "the box's title bar";
  Key("enter");
  ASSERT_TRUE(Menu("widget none"));
  EXPECT_TRUE(Menu("page 1 SETUP_MAIN"));
  // The log icon is the user's own.
  Key("down");  // users -> log
  Key("enter");
  ASSERT_TRUE(Menu("page 27 SETUP_LOG_QUERY"));
  Key("menu");
  Key("menu");
  ASSERT_TRUE(Menu("visit 0\n"));

  // Playback opens the search page; backing a file up is refused there.
  ASSERT_TRUE(WaitFor([&] { return !RecordFiles().empty(); }, kWaitMs));
  MenuConsole::Send("key play");
  ASSERT_TRUE(Menu("page 78 SETUP_SEARCH"));
  Key("down", 2);  // the search button
  Key("enter");
  Key("enter");    // the day
  Key("right");    // its first file
  Key("enter");
  ASSERT_TRUE(Menu("widget 1")) << "play or back up?";
  Key("right");    // back up
  Key("enter");
  ASSERT_TRUE(Menu("widget 0"));
  EXPECT_TRUE(Menu("page 78 SETUP_SEARCH"));
  EXPECT_EQ(Events("setup", "no right B on page 78"), 1u);
  Key("enter");
  EXPECT_TRUE(Menu("widget none"));
  EXPECT_TRUE(Menu("page 78 SETUP_SEARCH"));

  EXPECT_EQ(LogItems(LOG_MANUAL_RECORD_START) + LogItems(LOG_MANUAL_RECORD_STOP), 0);
  EXPECT_EQ(LogItems(LOG_CHANGE_CONFIG), 0);
}

}  // namespace
