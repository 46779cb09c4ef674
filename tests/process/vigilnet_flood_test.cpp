// The vigil and vigilnet programs side by side under a flood of connections
// to every port of the daemon, each closed by it (a wrong first message),
// and of logins closed at once: neither program's output grows by a line
// a connection or a login; each line kind goes out a few times a minute,
// and the daemon's stop tells how many repeated lines it left out.
#include <gtest/gtest.h>

#include <string>

#include "common/print_limit.h"
#include "platform/clock.h"
#include "tests/support/net_client.h"
#include "tests/support/net_flood.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/test_support.h"

namespace {

class FloodedPrograms : public RecorderPair {
 protected:
  void SetUp() override {
    RecorderPair::SetUp();
    StartPrograms();
  }
};

TEST_F(FloodedPrograms, NeitherProgramPrintsALineAConnection) {
  const int64_t start_ms = Clock_MonoMs();
  const size_t net_at = net.Output().size(), vigil_at = vigil.Output().size();
  constexpr int kEach = 25;  // per address and port: 100 connections a port
  int closed = 0;
  for (const char *module : {"netsys", "netview", "netbackup", "intercom"}) {
    const int n = NetFlood_WrongHeads(PortOf(module), "127.0.9.", 4, kEach);
    EXPECT_EQ(n, 4 * kEach) << module;
    closed += n;
  }
  // Logins closed at once: every one asks vigil for the configuration and
  // tells it the session's start and end.
  constexpr int kLogins = 12;
  for (int i = 0; i < kLogins; i++) {
    ASSERT_TRUE(WaitFor([&] {
      NetTestClient c;
      if (!c.Connect(port) || c.Login(kPairAdmin, kPairPassword) != LOGIN_OK) return false;
      (void)c.Send(CLIENT_TCP_CLOSE, &c.access_code, sizeof c.access_code);
      return true;
    }, kNetTestReplyMs)) << i;
  }
  // Each kind of line is printed a few times in each minute of its own:
  // the flood spans at most this many of them.
  const size_t minutes = (size_t)((Clock_MonoMs() - start_ms) / PRINT_LIMIT_WINDOW_MS) + 2;
  const size_t most = PRINT_LIMIT_BURST * minutes;
  const std::string net_out = net.Output().substr(net_at);
  for (const char *line : {"user login faield in NetSys_CheckLogin!", "NetView_Tcp_Process: receive message failed",
                           "NetBackup_ProcessThread(), pid=", "NetBackup_ProcessThread: receive message failed",
                           "Enters the pthread_Intercom_Process", "Leaves the Intercom_Process",
                           "Leaves the NetSys_RecvMessageThread"})
    EXPECT_LE(CountOf(net_out, line), most) << line << "\n" << net_out;
  EXPECT_LT(CountOf(net_out, "\n"), (size_t)closed / 2) << net_out;
  const std::string vigil_out = vigil.Output().substr(vigil_at);
  for (const char *line : {"pMsgQueue->MsgID=", "pthread_queue: NET_WANT_SETUP", "enter Queue_NetStopIntercom",
                           "NetUserName="})
    EXPECT_LE(CountOf(vigil_out, line), most) << line << "\n" << vigil_out;

  // The daemon's stop tells what it left out.
  StopChild(&net, 15000);
  const std::string last = net.Output().substr(net_at);
  unsigned long long left = 0, bytes = 0;
  const size_t told = last.find(" repeated lines (");
  ASSERT_NE(told, std::string::npos) << last;
  ASSERT_EQ(std::sscanf(last.c_str() + last.rfind('\n', told) + 1, "vigilnet: %llu repeated lines (%llu bytes)", &left,
                        &bytes),
            2)
      << last;
  EXPECT_GE(left, (unsigned long long)closed) << last;
  EXPECT_GT(bytes, left * 10) << last;
  EXPECT_NE(last.find(" connections closed at login from "), std::string::npos) << last;
  EXPECT_NE(last.find("vigilnet: stopped"), std::string::npos) << last;
}

}  // namespace
