// The command port's login guard and the download listener's configuration
// fetch, with the daemon's modules in this process beside a vigil child:
// silent connections from one address lock nobody else out and are closed
// after the login wait; a flood of silent connections from several
// addresses gives way to real logins; failed logins of an address and of a
// user name are answered after a growing delay on a clock the test moves;
// vigil not answering refuses one download connection and the listener
// goes on. Then the guard's tables alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "netd/net_login_guard.h"
#include "netd/net_main.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "netd/netsys_session.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "tests/support/net_client.h"
#include "tests/support/test_support.h"
#include "tests/netd/daemon_fixture.h"

namespace {

constexpr const char *kFactoryPassword = "24681357";

std::atomic<int64_t> g_now{1000000};
int64_t TestClock() { return g_now.load(); }

// A failed login was judged since the count `before`: its delay is fixed on
// the guard's clock (moving the clock earlier would not shorten it).
bool Judged(uint64_t before) {
  return WaitFor([&] { return NetGuard_FailedLogins() > before; }, kNetTestReplyMs);
}

// True when every thread of process pid is stopped (state T).
bool AllStopped(pid_t pid) {
  std::error_code ec;
  int threads = 0;
  for (const auto &t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const std::string stat = ReadFileBytes(t.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T') return false;
    threads++;
  }
  return threads > 0;
}

class DaemonInProcess : public DaemonBesideVigil {
 protected:
  void SetUp() override {
    DaemonBesideVigil::SetUp();
    NetGuard_Reset();
  }
  void TearDown() override {
    NetGuard_SetClock(nullptr);
    NetGuard_SetLoginWaitMs(0);
    DaemonBesideVigil::TearDown();
  }
  // Sends a login and returns the answer's type within ms (a time-out: NET_ERR_TIMEOUT).
  int TryLogin(NetTestClient &c, const char *src, const char *password, int ms, const char *user = "admin") {
    NET_LOGIN_MSG m{};
    m.Flag = NET_LOGIN_FLAG;
    Net_TextToWire(m.UserName, sizeof m.UserName, user);
    Net_TextToWire(m.Password, sizeof m.Password, password);
    if (!c.Connect(port, src) || !NetMsg_Encode(&m, NET_DIR_TO_RECORDER, LOGIN, 0) || !c.SendRaw(&m, sizeof m))
      return -100;
    return c.Receive(ms);
  }
};

TEST_F(DaemonInProcess, SilentConnectionsOfOneAddressLockNobodyOut) {
  // The login wait runs on the test's clock: no login ends by waiting
  // unless the test moves it.
  NetGuard_SetClock(TestClock);
  NetGuard_SetLoginWaitMs(1000);
  std::vector<NetTestClient> silent(16);
  // One at a time: the first four from one address hold a login each;
  // every later one is closed at once.
  for (size_t k = 0; k < silent.size(); k++) {
    ASSERT_TRUE(silent[k].Connect(port, "127.0.0.2"));
    if (k < NET_LOGIN_PENDING_PER_ADDRESS) {
      ASSERT_TRUE(WaitFor([&] { return NetGuard_InProgress() == (int)k + 1; }, kNetTestReplyMs)) << k;
    } else {
      EXPECT_TRUE(silent[k].SeesClose()) << k;
    }
  }
  // Another address logs in beside them, while they still wait.
  NetTestClient user;
  ASSERT_TRUE(user.Connect(port, "127.0.0.3"));
  ASSERT_EQ(user.Login("admin", kFactoryPassword), LOGIN_OK);
  for (size_t k = 0; k < NET_LOGIN_PENDING_PER_ADDRESS; k++)
    EXPECT_EQ(silent[k].Receive(1), NET_ERR_TIMEOUT) << k << " still waits";
  // Their login wait over, they are closed.
  g_now += 1000;
  for (size_t k = 0; k < NET_LOGIN_PENDING_PER_ADDRESS; k++) EXPECT_TRUE(silent[k].SeesClose()) << k;
  EXPECT_TRUE(WaitFor([] { return NetSys_LoginsRunning() == 0 && NetGuard_InProgress() == 0; }, kNetTestReplyMs));
  // A login that drips in byte by byte gets no longer than the wait either:
  // a byte, then 400 ms on the guard's clock, three times.
  NetTestClient drip;
  ASSERT_TRUE(drip.Connect(port, "127.0.0.4"));
  ASSERT_TRUE(WaitFor([] { return NetGuard_InProgress() == 1; }, kNetTestReplyMs));
  for (int k = 0; k < 3; k++) {
    ASSERT_TRUE(drip.SendRaw("Z", 1)) << k;
    if (k < 2) {
      g_now += 400;
      EXPECT_EQ(drip.Receive(1), NET_ERR_TIMEOUT) << k;
    }
  }
  g_now += 400;
  EXPECT_TRUE(drip.SeesClose());
}

TEST_F(DaemonInProcess, FailedLoginsOfAnAddressAreAnsweredAfterAGrowingDelay) {
  NetGuard_SetClock(TestClock);
  const char *src = "127.0.0.5";
  NetTestClient a;
  EXPECT_EQ(TryLogin(a, src, "wrong1", kNetTestReplyMs), LOGIN_BAD_PASSWORD) << "a single slip: at once";
  // Then 1 s, 2 s, 4 s on the guard's clock.
  const char *others[] = {"127.0.0.6", "127.0.0.7", "127.0.0.8"};
  int round = 0;
  for (int64_t delay : {1000, 2000, 4000}) {
    NetTestClient c;
    const uint64_t failed = NetGuard_FailedLogins();
    EXPECT_EQ(TryLogin(c, src, "wrong", 300), NET_ERR_TIMEOUT) << delay;
    ASSERT_TRUE(Judged(failed)) << delay;
    g_now += delay - 1;
    EXPECT_EQ(c.Receive(200), NET_ERR_TIMEOUT) << delay;
    // Meanwhile another address is answered at once (a name of no user:
    // the delay of admin's name is not its own).
    NetTestClient other;
    EXPECT_EQ(TryLogin(other, others[round++], "wrong", kNetTestReplyMs, "nobody"), LOGIN_NO_USER);
    g_now += 1;
    EXPECT_EQ(c.Receive(kNetTestReplyMs), LOGIN_BAD_PASSWORD) << delay;
  }
  // The right password after the delay; a success clears it.
  NetTestClient ok;
  const uint64_t failed = NetGuard_FailedLogins();
  EXPECT_EQ(TryLogin(ok, src, "wrong", 300), NET_ERR_TIMEOUT);
  ASSERT_TRUE(Judged(failed));
  g_now += 8000;
  EXPECT_EQ(ok.Receive(kNetTestReplyMs), LOGIN_BAD_PASSWORD);
  g_now += 16000;
  NetTestClient right;
  ASSERT_TRUE(right.Connect(port, src));
  EXPECT_EQ(right.Login("admin", kFactoryPassword), LOGIN_OK);
  NetTestClient slip;
  EXPECT_EQ(TryLogin(slip, src, "wrong", kNetTestReplyMs), LOGIN_BAD_PASSWORD) << "cleared by the success";
}

TEST_F(DaemonInProcess, VigilNotAnsweringRefusesOneDownloadConnectionOnly) {
  NetTestClient cmd;
  ASSERT_TRUE(cmd.Connect(port));
  ASSERT_EQ(cmd.Login("admin", kFactoryPassword), LOGIN_OK);
  ASSERT_EQ(cmd.Receive(), VIEW_INFO);
  ASSERT_TRUE(cmd.Send(HEART_BEAT, nullptr, 0));  // the session thread serves
  ASSERT_EQ(cmd.Receive(), HEART_BEAT);
  const uint32_t access[2] = {cmd.access_code, (uint32_t)cmd.slot};
  auto open_backup = [&](NetTestClient &b) {
    if (!b.Connect(backup_port)) return -100;
    b.slot = cmd.slot;
    if (!b.Send(BACKUP_ACCESS, access, sizeof access)) return -101;
    return b.Receive();
  };
  vigil.Signal(SIGSTOP);
  ASSERT_TRUE(WaitFor([&] { return AllStopped(vigil.pid); }, kNetTestReplyMs));
  NetTestClient lost;
  const int r = open_backup(lost);
  vigil.Signal(SIGCONT);
  EXPECT_EQ(r, NET_ERR_CLOSED) << "no configuration copy, no session";
  EXPECT_EQ(NetModule_Get(NET_MODULE_NETBACKUP).running.load(), 1);
  // The listener goes on: once vigil answers again, connections are served
  // (the first ones after its pause may still meet its backlog).
  EXPECT_TRUE(WaitFor([&] {
    NetTestClient next;
    return open_backup(next) == BACKUP_ACCESS_ACCEPT;
  }, 3 * kNetTestReplyMs));
}

// A first message that cannot be a login is closed as soon as its head is
// there: the login wait, on a clock that stands still, never ends here.
TEST_F(DaemonInProcess, AFirstMessageThatIsNoLoginIsClosedAtOnce) {
  NetGuard_SetClock(TestClock);
  struct Case {
    const char *what;
    char start[4];
    uint32_t size;
    int32_t type;
  } const cases[] = {
      {"wrong start code", {'Z', 'A', 'M', 'X'}, sizeof(NET_LOGIN_MSG), LOGIN},
      {"login of another size", {'Z', 'A', 'M', 'P'}, 1000, LOGIN},
      {"size below a head", {'Z', 'A', 'M', 'P'}, 3, LOGIN},
      {"unknown type", {'Z', 'A', 'M', 'P'}, sizeof(NET_LOGIN_MSG), 9999},
      {"another request", {'Z', 'A', 'M', 'P'}, 20, HEART_BEAT},
  };
  int n = 0;
  for (const Case &k : cases) {
    NET_MSG_HEAD head{};
    std::memcpy(head.StartCode, k.start, 4);
    head.TotalSize = k.size;
    head.Type = k.type;
    NetTestClient c;
    const std::string src = "127.0.0." + std::to_string(50 + n++);
    ASSERT_TRUE(c.Connect(port, src.c_str())) << k.what;
    ASSERT_TRUE(c.SendRaw(&head, sizeof head)) << k.what;
    EXPECT_TRUE(c.SeesClose()) << k.what;
  }
}

// Silent connections from four addresses, four each (every login in
// progress), re-opened as soon as they are dropped, as long as the test
// runs, never closed by the login wait (its clock stands still): every real
// user still logs in, a silent one giving way.
TEST_F(DaemonInProcess, AFloodOfSilentConnectionsGivesWayToRealLogins) {
  NetGuard_SetClock(TestClock);
  std::atomic<int> stop{0};
  std::atomic<int> reopened{0};
  std::thread flood([&] {
    const char *src[] = {"127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"};
    std::vector<NetTestClient> conns(16);
    const int64_t end = Clock_MonoMs() + 60000;  // bounded whatever the test does
    while (!stop.load() && Clock_MonoMs() < end) {
      for (size_t k = 0; k < conns.size(); k++) {
        if (conns[k].fd >= 0 && conns[k].Receive(1) != NET_ERR_CLOSED) continue;
        conns[k].Close();
        if (conns[k].Connect(port, src[k % 4])) reopened.fetch_add(1);
      }
      Clock_SleepMs(5);
    }
  });
  ASSERT_TRUE(WaitFor([] { return NetGuard_InProgress() == NET_LOGINS_AT_ONCE; }, kNetTestReplyMs));
  for (int k = 0; k < 5; k++) {
    NetTestClient user;
    ASSERT_TRUE(user.Connect(port, "127.0.0.30"));
    EXPECT_EQ(user.Login("admin", kFactoryPassword), LOGIN_OK) << k;
  }
  // A flood thread held back by a busy machine re-opens what was dropped later.
  EXPECT_TRUE(WaitFor([&] { return reopened.load() > 16; }, kNetTestReplyMs))
      << "the flood was re-opened as it was dropped";
  stop.store(1);
  flood.join();
}

// Wrong passwords for one user from ever new addresses are slowed down as
// those of one address are; the right password is answered at once.
TEST_F(DaemonInProcess, WrongPasswordsForOneUserFromManyAddressesAreAnsweredAfterAGrowingDelay) {
  NetGuard_SetClock(TestClock);
  NetTestClient first;
  EXPECT_EQ(TryLogin(first, "127.0.0.41", "wrong", kNetTestReplyMs), LOGIN_BAD_PASSWORD) << "a single slip: at once";
  NetTestClient second;
  const uint64_t failed = NetGuard_FailedLogins();
  EXPECT_EQ(TryLogin(second, "127.0.0.42", "wrong", 300), NET_ERR_TIMEOUT) << "another address waits 1 s";
  ASSERT_TRUE(Judged(failed));
  NetTestClient right;
  EXPECT_EQ(TryLogin(right, "127.0.0.43", kFactoryPassword, kNetTestReplyMs), LOGIN_OK) << "the right password at once";
  g_now += 1000;
  EXPECT_EQ(second.Receive(kNetTestReplyMs), LOGIN_BAD_PASSWORD);
}

// ---- The guard's tables alone ----

TEST(NetLoginGuard, LoginsInProgressAreBoundedPerAddressAndTheOldestSilentOneGivesWay) {
  const uint32_t a = 0x0100007F;
  std::atomic<int> flags[NET_LOGINS_AT_ONCE + 2];
  NetLoginTicket tickets[NET_LOGINS_AT_ONCE + 2];
  int fds[NET_LOGINS_AT_ONCE + 2][2];
  for (auto &p : fds) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
  // Four addresses, four each: the table is full; a fifth from one is refused.
  for (int k = 0; k < NET_LOGINS_AT_ONCE; k++)
    ASSERT_EQ(NetGuard_Admit(a + (uint32_t)(k / 4), fds[k][0], &flags[k], &tickets[k]), 1) << k;
  EXPECT_EQ(NetGuard_Admit(a, fds[16][0], &flags[16], &tickets[16]), 0);
  // A new address: the oldest silent login of a busiest address gives way.
  ASSERT_EQ(NetGuard_Admit(a + 9, fds[16][0], &flags[16], &tickets[16]), 1);
  EXPECT_EQ(flags[0].load(), 1);
  char c;
  EXPECT_EQ(read(fds[0][1], &c, 1), 0) << "its connection is shut down";
  for (int k = 1; k < NET_LOGINS_AT_ONCE; k++) EXPECT_EQ(flags[k].load(), 0) << k;
  NetGuard_Release(tickets[0]);  // its late release frees nothing of the newcomer's
  EXPECT_EQ(NetGuard_InProgress(), NET_LOGINS_AT_ONCE);
  // Logins being judged never give way; a delayed one only to an address
  // with fewer logins in progress than its own.
  for (int k = 1; k <= NET_LOGINS_AT_ONCE; k++) NetGuard_SetPhase(tickets[k], NET_LOGIN_JUDGING);
  EXPECT_EQ(NetGuard_Admit(a + 10, fds[17][0], &flags[17], &tickets[17]), 0) << "nothing may give way";
  NetGuard_SetPhase(tickets[16], NET_LOGIN_DELAYED);  // a + 9: one login
  EXPECT_EQ(NetGuard_Admit(a, fds[17][0], &flags[17], &tickets[17]), 0) << "a has three";
  ASSERT_EQ(NetGuard_Admit(a + 10, fds[17][0], &flags[17], &tickets[17]), 1);
  EXPECT_EQ(flags[16].load(), 1);
  for (int k = 1; k < NET_LOGINS_AT_ONCE; k++) NetGuard_Release(tickets[k]);
  NetGuard_Release(tickets[17]);
  EXPECT_EQ(NetGuard_InProgress(), 0);
  for (auto &p : fds) {
    close(p[0]);
    close(p[1]);
  }
}

TEST(NetLoginGuard, DelayDoublesToItsLimitAndASuccessClearsItPerAddressAndPerUser) {
  NetGuard_Reset();
  NetGuard_SetClock(TestClock);
  const uint32_t ip = 0x0900007F;
  const int64_t t = g_now.load();
  const int64_t expect[] = {0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (int64_t d : expect) {
    const int64_t at = NetGuard_Failed(ip);
    EXPECT_EQ(at - g_now.load(), d);
    EXPECT_EQ(NetGuard_UserFailed("admin") - g_now.load(), d);
    g_now = at;  // the answer went out
  }
  EXPECT_EQ(NetGuard_UserFailed("oper"), g_now.load()) << "another name has its own delay";
  EXPECT_EQ(NetGuard_NotBefore(ip), g_now.load());
  NetGuard_Succeeded(ip);
  NetGuard_UserSucceeded("admin");
  EXPECT_EQ(NetGuard_NotBefore(ip), 0);
  EXPECT_EQ(NetGuard_Failed(ip), g_now.load());
  EXPECT_EQ(NetGuard_UserFailed("admin"), g_now.load());
  g_now = t;
  NetGuard_SetClock(nullptr);
}

}  // namespace
