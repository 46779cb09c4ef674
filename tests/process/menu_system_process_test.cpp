// The system page of a running recorder driven through the board console
// as a person would: a typed date moves the board clock at once (a refused
// one says why and leaves it), the device number is capped and saved into
// system.conf, and the language chosen on the advanced tab reaches
// system.conf and redraws the page in English.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "tests/process/menu_console.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr const char *kPassword = "2468";
constexpr Rgb kBoxTitle{24, 49, 165};  // the title bar of a message box
enum : int { BASE_DATE = 2, BASE_DEVICE = 4, BASE_APPLY = 6, BASE_EXIT = 8 };
enum : int { ADV_LANGUAGE = 0, ADV_APPLY = 3, ADV_EXIT = 5 };
constexpr long long kJan14of2030 = 1894579200, kJan17of2030 = 1894838400;  // UTC

class MenuSystemProcess : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    mkdir((root.dir + "/etc").c_str(), 0755);  // may exist already
    std::ofstream(root.dir + "/etc/vigil-install.conf") << "factory_user_password=" << kPassword << "\n";
    ASSERT_TRUE(StartVigil());
  }
  SYSTEM_SETUP SystemConf() {
    SYSTEM_SETUP s{};
    const std::string bytes = ReadFileBytes(root.Path("/home/param/system.conf"));
    EXPECT_GE(bytes.size(), sizeof s);
    if (bytes.size() >= sizeof s) std::memcpy(&s, bytes.data(), sizeof s);
    return s;
  }
  static long long Clock() { return std::atoll(MenuConsole::Send("clock").c_str()); }
};

TEST_F(MenuSystemProcess, DateMovesTheClockDeviceNumberAndLanguageReachSystemConf) {
  MenuConsole m(root.dir);
  ASSERT_TRUE(WaitFor([&] { return m.Send("mouse status").find("x=") != std::string::npos; }, MenuConsole::kStepMs));
  m.Send("key menu");
  ASSERT_TRUE(m.WaitMenu("page 43 SETUP_LOGIN")) << m.Menu();
  MenuConsole::Login("admin", kPassword);
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
  m.Send("key menu");
  ASSERT_TRUE(m.WaitMenu("page 0 SETUP_SHORTCUT")) << m.Menu();
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
  MenuConsole::Key("down");      // record -> network
  MenuConsole::Key("right", 2);  // -> users -> system
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 16 SETUP_SYSTEM")) << m.Menu();
  ASSERT_EQ(MenuConsole::MenuValue("row"), BASE_EXIT) << m.Menu();
  m.Monitor("system_base");

  // A month of 13 is refused with its text; the clock stays.
  const long long before = Clock();
  MenuConsole::Key("up", BASE_EXIT - BASE_DATE);
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("20301340");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  EXPECT_GT(MenuConsole::CountWork(m.Monitor("system_bad_date"), 75, 40, 650, 520, kBoxTitle, 8), 500);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  EXPECT_LT(Clock(), before + 3600);

  // 2030/01/15 moves the board clock at once, without Apply.
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("20300115");
  ASSERT_TRUE(WaitFor([&] { return Clock() >= kJan14of2030; }, MenuConsole::kStepMs)) << Clock();
  EXPECT_LT(Clock(), kJan17of2030);

  // Device number 300 is kept as 255 and saved by Apply.
  MenuConsole::Key("down", BASE_DEVICE - BASE_DATE);
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("300");
  m.Monitor("system_base_typed");
  MenuConsole::Key("down", BASE_APPLY - BASE_DEVICE);
  MenuConsole::Key("enter");
  EXPECT_EQ(SystemConf().DeviceID, 255);

  // The advanced tab: English chosen and applied; the page redrawn in it.
  MenuConsole::Key("split");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 1) << m.Menu();
  m.Monitor("system_advanced_zh");
  MenuConsole::Key("up", ADV_EXIT - ADV_LANGUAGE);
  MenuConsole::Key("enter");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down", ADV_APPLY - ADV_LANGUAGE);
  MenuConsole::Key("enter");
  EXPECT_EQ(SystemConf().Language, (uint32_t)LANGUAGE_ENGLISH);
  m.Monitor("system_advanced_en");
  MenuConsole::Key("split");
  m.Monitor("system_base_en");
}

}  // namespace
