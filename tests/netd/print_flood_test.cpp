// The daemon's output under a flood, with its modules in this process beside
// a vigil child: connections to the command and view ports closed at once
// by the daemon leave the first few lines of a minute and then one summary
// line with their count and addresses, not a line each; the next minute's
// flood is told again, with its own count. The limits' clock is the test's.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "common/print_limit.h"
#include "netd/net_login_guard.h"
#include "netd/net_module.h"
#include "netd/netsys_session.h"
#include "tests/netd/daemon_fixture.h"
#include "tests/support/net_client.h"
#include "tests/support/net_flood.h"
#include "tests/support/test_support.h"

namespace {

std::atomic<int64_t> g_print_now{5000000};
int64_t PrintNow() { return g_print_now.load(); }

class FloodedDaemon : public DaemonBesideVigil {
 protected:
  void SetUp() override {
    DaemonBesideVigil::SetUp();
    NetGuard_Reset();
    PrintLimit_SetClock(PrintNow);
    PrintLimit_Reset();
    view_port = (uint16_t)NetModule_Get(NET_MODULE_NETVIEW).bound_port.load();
  }
  void TearDown() override {
    PrintLimit_SetClock(nullptr);
    PrintLimit_Reset();
    DaemonBesideVigil::TearDown();
  }
  // Every connection closed has been told (the threads that tell it ended).
  bool Told() {
    return WaitFor([] { return NetSys_LoginsRunning() == 0 && NetGuard_InProgress() == 0; }, kNetTestReplyMs);
  }
  uint16_t view_port = 0;
};

TEST_F(FloodedDaemon, AFloodLeavesAMinutesFirstLinesAndOneCountedSummary) {
  constexpr int kAddresses = 4, kEach = 40;
  testing::internal::CaptureStdout();
  const int closed = NetFlood_WrongHeads(port, "127.0.8.", kAddresses, kEach);
  const int viewers = NetFlood_WrongHeads(view_port, "127.0.8.", kAddresses, kEach / 4);
  const bool told = Told();
  g_print_now.fetch_add(PRINT_LIMIT_WINDOW_MS);
  PrintLimit_Flush();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(told);
  ASSERT_EQ(closed, kAddresses * kEach);
  ASSERT_EQ(viewers, kAddresses * kEach / 4);
  // Each line of a closed connection: the minute's first few, not one a connection.
  for (const char *line :
       {"user login faield in NetSys_CheckLogin!\n", "Netsys:NetSys_CheckLogin->not a login",
        "Netsys1: NetSys_CheckLogin->receive error msg.\n", "NetView_Tcp_Process: receive message failed!"})
    EXPECT_EQ(CountOf(out, line), (size_t)PRINT_LIMIT_BURST) << line << "\n" << out;
  // The minute over, its count and addresses in one line each.
  EXPECT_NE(out.find(std::to_string(closed) + " connections closed at login from 4 addresses in 60 s (5 printed)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::to_string(viewers) + " view connections refused from 4 addresses in 60 s (5 printed)\n"),
            std::string::npos)
      << out;
  EXPECT_LT(CountOf(out, "\n"), 40u) << out;

  // The next minute's flood is told again: its first lines, then its count.
  testing::internal::CaptureStdout();
  const int again = NetFlood_WrongHeads(port, "127.0.8.", 1, 12);
  const bool told_again = Told();
  g_print_now.fetch_add(PRINT_LIMIT_WINDOW_MS);
  PrintLimit_Flush();
  const std::string next = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(told_again);
  ASSERT_EQ(again, 12);
  EXPECT_EQ(CountOf(next, "user login faield in NetSys_CheckLogin!\n"), (size_t)PRINT_LIMIT_BURST) << next;
  EXPECT_NE(next.find("12 connections closed at login from 1 address in 60 s (5 printed)\n"), std::string::npos)
      << next;
}

}  // namespace
