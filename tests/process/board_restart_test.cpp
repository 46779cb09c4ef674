// The board's reset as a person meets it: a restart chosen in the short-cut
// list (and confirmed) or a watchdog that runs out takes the recorder down
// and brings it back on its root in the same process; vigilnet stops
// serving, comes back with it and logs a user in again; power off ends both
// for good. The power record and the system log tell what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "common/board_power.h"
#include "common/log_format.h"
#include "netd/net_main.h"
#include "platform/eventlog.h"
#include "tests/process/menu_console.h"
#include "tests/support/net_client.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr const char *kAdmin = "admin";
constexpr const char *kFactoryPassword = "24681357";
constexpr int kServeMs = 2 * kStartLimitMs;  // a restart's stop and start under load

class BoardRestart : public VigilOnTempRoot {
 protected:
  void TearDown() override {
    StopChild(&net, 15000);
    VigilOnTempRoot::TearDown();
  }
  int Serving() const {
    const std::string out = net.Output();
    int n = 0;
    for (size_t at = out.find("vigilnet: serving"); at != std::string::npos; at = out.find("vigilnet: serving", at + 1))
      n++;
    return n;
  }
  // vigilnet serves for the n-th time and admin logs in on its command port.
  void ExpectServingAgain(int n, const char *when) {
    ASSERT_TRUE(WaitFor([&] { return Serving() >= n || net.Wait(0); }, kServeMs)) << when;
    ASSERT_GE(Serving(), n) << when << "\n" << net.Output();
    NetTestClient c;
    ASSERT_TRUE(c.Connect(base)) << when;
    EXPECT_EQ(c.Login(kAdmin, kFactoryPassword), LOGIN_OK) << when << "\n" << net.Output();
  }
  std::string SysLog() const { return root.dir + "/hdda/SysLog.log"; }
  ChildProcess net;
  uint16_t base = 0;
};

TEST_F(BoardRestart, ARestartFromTheShortCutListOrTheWatchdogBringsBothBackAndPowerOffEndsThem) {
  ASSERT_TRUE(StartVigil());
  const std::string why = Vigilnet_StartOnPortBlock(&net, root.dir);
  ASSERT_TRUE(why.empty()) << why;
  base = Vigilnet_Port(net, "netsys");
  ExpectServingAgain(1, "first start");
  const pid_t vigil_pid = vigil.pid, net_pid = net.pid;

  // The short-cut list's restart, confirmed, as a person chooses it.
  MenuConsole m(root.dir);
  MenuConsole::WaitPointer();
  MenuConsole::LogIn(kAdmin, kFactoryPassword);
  m.Send("mouse click right");
  ASSERT_TRUE(m.WaitMenu("page 0 SETUP_SHORTCUT")) << m.Menu();
  MenuConsole::Key("up");     // the list's last entry: shutdown
  MenuConsole::Key("right");  // its sub-menu: lock, restart, power off
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  int starts = Starts();
  MenuConsole::Key("enter");  // OK
  ASSERT_TRUE(WaitRestarted(starts));
  EXPECT_EQ(vigil.pid, vigil_pid);
  ExpectServingAgain(2, "after the restart");
  EXPECT_EQ(net.pid, net_pid) << "the daemon came back in its own process";
  EXPECT_NE(net.Output().find("vigil restarts on"), std::string::npos) << net.Output();
  EXPECT_EQ(SystemLogItems(SysLog(), LOG_SYSTEM_RESTART), 1);
  BoardPowerRecord power = BoardPower_Read();
  EXPECT_EQ(power.Resets, 1u);
  EXPECT_EQ(power.State, BOARD_POWER_ON);
  EXPECT_STREQ(power.Cause, "reset");

  // A hung recorder: its watchdog runs out and the board resets at once.
  starts = Starts();
  m.Send("watchdog miss");
  ASSERT_TRUE(WaitRestarted(starts));
  ExpectServingAgain(3, "after the watchdog");
  power = BoardPower_Read();
  EXPECT_EQ(power.Resets, 2u);
  EXPECT_STREQ(power.Cause, "watchdog");
  bool watchdog = false;
  for (const std::string &l : Event_ReadLines("power")) watchdog = watchdog || l.find("reset by the watchdog") != std::string::npos;
  EXPECT_TRUE(watchdog);

  // Power off stays off: both programs end, vigilnet with its status.
  m.Send("power poweroff");
  ASSERT_TRUE(vigil.Wait(kServeMs)) << vigil.Output();
  EXPECT_TRUE(WIFEXITED(vigil.status) && WEXITSTATUS(vigil.status) == 0) << vigil.Output();
  ASSERT_TRUE(net.Wait(kServeMs)) << net.Output();
  EXPECT_TRUE(WIFEXITED(net.status) && WEXITSTATUS(net.status) == NET_EXIT_RECORDER_GONE) << net.Output();
  EXPECT_EQ(BoardPower_Read().State, BOARD_POWER_OFF);
}

}  // namespace
