// The vigil and vigilnet programs side by side under a flood of connections
// to every port of the daemon, each closed by it (a wrong first message),
// and of logins closed at once: neither program's output grows by a line
// a connection or a login; each line kind goes out a few times a minute,
// and the daemon's stop tells how many repeated lines it left out. A
// wrong-password flood on a fresh recorder leaves no connection held
// behind once it stopped, and every address gets in again; the addresses
// that logged in are kept across a power cut of both programs.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/print_limit.h"
#include "netd/net_known_file.h"
#include "platform/clock.h"
#include "tests/support/net_client.h"
#include "tests/support/net_flood.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/test_support.h"
#include "tools/own_flood.h"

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

// The recorder fresh, no address has logged in: wrong passwords for admin
// from 256 addresses, each client hanging up as soon as its login is sent,
// 1024 in all. Once the flood stopped, the daemon holds none of those
// connections, and a login from 127.0.0.1 and one from an address never
// seen are each answered LOGIN_OK, never refused (after the delay they
// share with the flood at most, 30 s: the deadlines only guard against a
// hang).
TEST_F(FloodedPrograms, AFloodThatStoppedOnAFreshRecorderLeavesNoLockOut) {
  {
    OwnFlood flood(port, OwnFlood_Addresses(0, 10, 256), "wrong", FloodShape{2, 4, false, 300});
    ASSERT_TRUE(WaitFor([&] { return !flood.Going(); }, 300000));
    EXPECT_EQ(flood.Sent(), 4 * 256);
  }
  EXPECT_TRUE(WaitFor([&] { return ClosedByClientOnly(port) == 0; }, 60000))
      << ClosedByClientOnly(port) << " connections closed by their clients are still held\n"
      << LastBytes(net.Output());
  for (const char *src : {"127.0.0.1", "127.0.5.2"}) {
    NetTestClient c;
    ASSERT_TRUE(c.Connect(port, src)) << src;
    EXPECT_EQ(c.Login(kPairAdmin, kPairPassword, 120000), LOGIN_OK) << src << "\n" << LastBytes(net.Output());
  }
}

class RestartedPrograms : public RecorderPair {
 protected:
  // A session from src, ended at once.
  void LogInAndOut(const char *src) {
    NetTestClient c;
    Login(c, src);
    ASSERT_TRUE(c.Send(CLIENT_TCP_CLOSE, &c.access_code, sizeof c.access_code));
    EXPECT_TRUE(c.SeesClose());
  }
  std::vector<uint32_t> Kept() const {
    uint32_t ips[NET_KNOWN_FILE_ADDRESSES];
    const char *why = "";
    const int n = NetKnownFile_Read(root.Path(NET_KNOWN_FILE), ips, NET_KNOWN_FILE_ADDRESSES, &why);
    return n < 0 ? std::vector<uint32_t>{0} : std::vector<uint32_t>(ips, ips + n);
  }
  void Cut(ChildProcess *p) {
    p->Signal(SIGKILL);
    ASSERT_TRUE(p->Wait(10000));
  }
};

// The addresses that logged in are kept under the data root, the latest
// first, and read again by the next start, after a power cut of both
// programs too: a login after it adds its address to those of before. A
// damaged file reads as none (the daemon says so and serves), and the next
// login writes it whole.
TEST_F(RestartedPrograms, AddressesThatLoggedInAreKeptAcrossAPowerCutOfBothPrograms) {
  StartPrograms();
  for (const char *src : {"127.0.6.1", "127.0.6.2", "127.0.6.1"}) {
    LogInAndOut(src);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(Kept(), (std::vector<uint32_t>{Ipv4Of("127.0.6.1"), Ipv4Of("127.0.6.2")}));
  Cut(&net);
  Cut(&vigil);
  StartPrograms();
  LogInAndOut("127.0.6.3");
  EXPECT_EQ(Kept(), (std::vector<uint32_t>{Ipv4Of("127.0.6.3"), Ipv4Of("127.0.6.1"), Ipv4Of("127.0.6.2")}));
  StopChild(&net, 15000);
  std::ofstream(root.Path(NET_KNOWN_FILE), std::ios::binary | std::ios::trunc) << "VNKA\x03 cut";
  ASSERT_TRUE(net.Start("vigilnet", {"--root", root.dir, "--port-base", "0"}, root.dir + "/vigilnet.out"));
  ASSERT_TRUE(net.WaitOutput("vigilnet: serving", 20000)) << net.Output();
  port = PortOf("netsys");
  EXPECT_NE(net.Output().find("netknown.dat: damaged"), std::string::npos) << net.Output();
  LogInAndOut("127.0.6.4");
  EXPECT_EQ(Kept(), std::vector<uint32_t>{Ipv4Of("127.0.6.4")});
}

}  // namespace
