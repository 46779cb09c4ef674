// The command port's login guard and the download listener's configuration
// fetch, with the daemon's modules in this process beside a vigil child:
// silent connections from one address lock nobody else out and are closed
// after the login wait; floods of silent connections and of wrong passwords
// from several addresses give way to real logins; failed logins of an
// address and of a user name are answered after a growing delay on a clock
// the test moves, and a flood from one address is judged once a delay;
// vigil not answering refuses one download connection and the listener
// goes on. Then the guard's tables alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netd/net_login_guard.h"
#include "netd/net_login_queue.h"
#include "netd/net_main.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "netd/netsys_session.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "tests/support/net_client.h"
#include "tools/own_flood.h"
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

using LoginFlood = OwnFlood;
// A flood that a test ends itself, after its last check that it went on
// all the while: its own bound in time is far beyond what the test takes
// on a busy machine.
constexpr int kLastingSeconds = 600;
constexpr FloodShape kLastingFlood{16, LoginFlood::kMaxPerAddress, false, kLastingSeconds};

// n loopback source addresses of a flood, 127.0.10.1 on.
std::vector<std::string> FloodAddresses(int n) { return OwnFlood_Addresses(0, 10, n); }

class DaemonInProcess : public DaemonBesideVigil {
 protected:
  void SetUp() override {
    DaemonBesideVigil::SetUp();
    NetGuard_Reset();
  }
  void TearDown() override {
    NetGuard_SetClock(nullptr);
    NetGuard_SetLoginWaitMs(0);
    if (gp_net_state) gp_net_state->life_manual.store(0);
    DaemonBesideVigil::TearDown();
  }
  // Sends a login and returns the answer's type within ms (a time-out: NET_ERR_TIMEOUT).
  int TryLogin(NetTestClient &c, const char *src, const char *password, int ms, const char *user = "admin") {
    if (!c.Connect(port, src) || !c.SendLogin(user, password)) return -100;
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
  // every later one is refused at once, and told so.
  for (size_t k = 0; k < silent.size(); k++) {
    ASSERT_TRUE(silent[k].Connect(port, "127.0.0.2"));
    if (k < NET_LOGIN_PENDING_PER_ADDRESS) {
      ASSERT_TRUE(WaitFor([&] { return NetGuard_InProgress() == (int)k + 1; }, kNetTestReplyMs)) << k;
    } else {
      EXPECT_EQ(silent[k].Receive(), LOGIN_REFUSED) << k;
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
  ASSERT_TRUE(vigil.Freeze(kNetTestReplyMs));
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
// user still logs in, a silent one giving way; those that gave way wait
// and take the places back.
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
  EXPECT_GE(reopened.load(), 16);
  EXPECT_TRUE(WaitFor([] { return NetGuard_InProgress() == NET_LOGINS_AT_ONCE && NetLoginQueue_Count() == 0; },
                      kNetTestReplyMs))
      << "the silent ones that gave way took the places back";
  stop.store(1);
  flood.join();
}

// A real user's login that gives way before its message arrived (a
// connection accepted before the bytes sent behind it) waits for a place
// again with its message unread: it is answered once it sends. On a clock
// that stands still, every place held by a silent connection of an address
// of its own, the user's the oldest.
TEST_F(DaemonInProcess, ASilentLoginThatGaveWayWaitsAgainAndIsAnswered) {
  NetGuard_SetClock(TestClock);
  NetTestClient user;
  ASSERT_TRUE(user.Connect(port, "127.0.6.1"));
  ASSERT_TRUE(WaitFor([] { return NetGuard_InProgress() == 1; }, kNetTestReplyMs));
  std::vector<NetTestClient> silent(NET_LOGINS_AT_ONCE - 1);
  for (size_t k = 0; k < silent.size(); k++) {
    ASSERT_TRUE(silent[k].Connect(port, ("127.0.6." + std::to_string(k + 2)).c_str())) << k;
    ASSERT_TRUE(WaitFor([&] { return NetGuard_InProgress() == (int)k + 2; }, kNetTestReplyMs)) << k;
  }
  // A newcomer of a fresh address takes the oldest silent one's place: the user's.
  NetTestClient newcomer;
  ASSERT_TRUE(newcomer.Connect(port, "127.0.6.50"));
  in_addr fresh{};
  inet_pton(AF_INET, "127.0.6.50", &fresh);
  ASSERT_TRUE(WaitFor([&] { return NetGuard_InProgressOf(fresh.s_addr) == 1; }, kNetTestReplyMs));
  EXPECT_EQ(user.Login("admin", kFactoryPassword), LOGIN_OK);
}

// One address floods wrong passwords, hanging up as soon as each is sent,
// on a clock the test moves: its logins are judged one a delay, as a
// single client's would be (at once twice, then 1 s, 2 s, 4 s), however
// many wait for the time.
TEST_F(DaemonInProcess, AFloodFromOneAddressIsJudgedOnceADelay) {
  NetGuard_SetClock(TestClock);
  const uint64_t base = NetGuard_FailedLogins();
  LoginFlood flood(port, {"127.0.1.90"});
  const uint64_t judged[] = {2, 3, 4, 5};
  const int64_t steps[] = {0, 1000, 2000, 4000};
  for (size_t k = 0; k < std::size(judged); k++) {
    g_now += steps[k];
    ASSERT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() - base >= judged[k]; }, kNetTestReplyMs)) << k;
    // Read once the flood has gone on for a while, its waiting logins
    // having looked at the clock: no more were judged.
    const int sent = flood.Sent();
    ASSERT_TRUE(WaitFor([&] { return flood.Sent() > sent + 50 || !flood.Going(); }, kNetTestReplyMs)) << k;
    EXPECT_EQ(NetGuard_FailedLogins() - base, judged[k]) << "after " << steps[k] << " ms";
  }
}

// Wrong passwords from several addresses, each client hanging up as soon as
// its login is sent and connecting again at once, on the real clock: every
// real user from an address that has not failed logs in while the flood
// goes on.
TEST_F(DaemonInProcess, AFloodOfWrongPasswordsGivesWayToRealLogins) {
  for (int addresses : {4, 16}) {
    SCOPED_TRACE(addresses);
    NetGuard_Reset();
    std::vector<std::string> src;
    for (int a = 0; a < addresses; a++) src.push_back("127.0.1." + std::to_string(addresses + a + 1));
    const uint64_t failed = NetGuard_FailedLogins();
    LoginFlood flood(port, src, "wrong", kLastingFlood);
    // The flood is under way: as many wrong passwords judged as it has addresses.
    ASSERT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() - failed >= (uint64_t)addresses; }, kNetTestReplyMs));
    for (int k = 0; k < 10; k++) {
      // Each after more wrong passwords came.
      const int sent = flood.Sent();
      ASSERT_TRUE(WaitFor([&] { return flood.Sent() > sent; }, kNetTestReplyMs)) << k;
      NetTestClient user;
      ASSERT_TRUE(user.Connect(port, "127.0.2.1")) << k;
      ASSERT_EQ(user.Login("admin", kFactoryPassword), LOGIN_OK) << k;
      ASSERT_EQ(user.Receive(), VIEW_INFO) << k;
      // The session ends at once and frees its place for the next login.
      ASSERT_TRUE(user.Send(CLIENT_TCP_CLOSE, &user.access_code, sizeof user.access_code)) << k;
      EXPECT_TRUE(user.SeesClose()) << k;
    }
    EXPECT_TRUE(flood.Going()) << "the flood went on all the while";
  }
}

// Every session taken, right passwords flood in from 16 addresses, each
// client hanging up as soon as its login is sent: every login of a real user
// from another address is answered, LOGIN_FULL, never a close or a reset.
TEST_F(DaemonInProcess, EveryLoginIsAnsweredFullWhileAFloodOfRightPasswordsGoesOn) {
  // The sessions send nothing: the idle count stands still, however long
  // a busy machine makes the test.
  gp_net_state->life_manual.store(1);
  std::vector<NetTestClient> sessions(NET_USER_SLOTS);
  for (NetTestClient &s : sessions) {
    ASSERT_TRUE(s.Connect(port, "127.0.3.100"));
    ASSERT_EQ(s.Login("admin", kFactoryPassword), LOGIN_OK);
    ASSERT_EQ(s.Receive(), VIEW_INFO);
  }
  std::vector<std::string> src;
  for (int a = 1; a <= 16; a++) src.push_back("127.0.3." + std::to_string(a));
  LoginFlood flood(port, src, kFactoryPassword, kLastingFlood);
  ASSERT_TRUE(WaitFor([&] { return flood.Sent() >= 64; }, kNetTestReplyMs));
  for (int k = 0; k < 30; k++) {
    // Each after more logins of the flood came.
    const int sent = flood.Sent();
    ASSERT_TRUE(WaitFor([&] { return flood.Sent() > sent || !flood.Going(); }, kNetTestReplyMs)) << k;
    NetTestClient user;
    ASSERT_TRUE(user.Connect(port, "127.0.4.1")) << k;
    EXPECT_EQ(user.Login("admin", kFactoryPassword), LOGIN_FULL) << k;
  }
  EXPECT_TRUE(flood.Going()) << "the flood went on all the while";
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

// Wrong passwords flood from more addresses than the guard tracks, from a
// table of sizes: each address's logins, hanging up as soon as sent, on a
// clock that stands still. An address is judged at once twice and then
// waits for its delay; the addresses the table has no place for share one
// such standing: however many addresses, no more than twice the tracked
// ones and once the shared standing are judged.
class FloodFromManyAddresses : public DaemonInProcess, public ::testing::WithParamInterface<int> {};

TEST_P(FloodFromManyAddresses, IsJudgedNoFasterThanFromTheAddressesTheGuardTracks) {
  const int addresses = GetParam();
  NetGuard_SetClock(TestClock);
  const uint64_t base = NetGuard_FailedLogins();
  constexpr uint64_t kBound = 2 * (NET_GUARD_ADDRESSES + 1);
  const int per_address = std::max(6, 6000 / addresses);
  LoginFlood flood(port, FloodAddresses(addresses), "wrong", {2, per_address, false});
  // The tracked addresses were judged twice each; the flood ends (six
  // logins from each address) with no more judged than the bound.
  ASSERT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() - base >= (uint64_t)NET_GUARD_ADDRESSES; },
                      kNetTestReplyMs));
  ASSERT_TRUE(WaitFor([&] { return !flood.Going(); }, 60000));
  EXPECT_GE(flood.Sent(), addresses);
  // Its last logins are judged, or wait for their delays, or were refused.
  EXPECT_TRUE(WaitFor([] { return NetLoginQueue_Count() == 0 && NetSys_LoginsRunning() == NetGuard_InProgress(); },
                      kNetTestReplyMs));
  EXPECT_LE(NetGuard_FailedLogins() - base, kBound);
}

// A real user logs in now and then while wrong passwords flood from many
// addresses, each flooding client awaiting its answer and connecting again,
// on a clock that stands still: every login of the user, who logged in
// before the flood, is answered LOGIN_OK; a login from an address never
// seen is answered too (at once, or once the clock moves past the delay it
// shares with the flood), whatever the answer; the daemon closes none of
// them without one.
TEST_P(FloodFromManyAddresses, EveryRealLoginIsAnsweredAndAUserWhoLoggedInBeforeGetsIn) {
  const int addresses = GetParam();
  NetGuard_SetClock(TestClock);
  auto real_login = [&](const char *src) { return NetTest_LogInAndOut(port, src, "admin", kFactoryPassword); };
  ASSERT_EQ(real_login("127.0.2.1"), LOGIN_OK);
  const uint64_t base = NetGuard_FailedLogins();
  LoginFlood flood(port, FloodAddresses(addresses), "wrong", {2, LoginFlood::kMaxPerAddress, true, kLastingSeconds});
  ASSERT_TRUE(WaitFor([&] { return flood.Sent() >= 2 * addresses; }, 60000));
  ASSERT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() - base >= (uint64_t)NET_GUARD_ADDRESSES; },
                      kNetTestReplyMs));
  for (int k = 0; k < 8; k++) {
    // Each after more logins of the flood came.
    const int sent = flood.Sent();
    ASSERT_TRUE(WaitFor([&] { return flood.Sent() > sent || !flood.Going(); }, kNetTestReplyMs)) << k;
    EXPECT_EQ(real_login("127.0.2.1"), LOGIN_OK) << k;
  }
  EXPECT_TRUE(flood.Going()) << "the flood went on all the while";
  NetTestClient fresh;
  ASSERT_TRUE(fresh.Connect(port, "127.0.2.2") && fresh.SendLogin("admin", kFactoryPassword));
  int answer = NET_ERR_TIMEOUT;
  EXPECT_TRUE(WaitFor([&] {
    answer = fresh.Receive(1);
    if (answer == NET_ERR_TIMEOUT) g_now += 5000;
    return answer != NET_ERR_TIMEOUT;
  }, kNetTestReplyMs));
  EXPECT_TRUE(answer == LOGIN_OK || answer == LOGIN_REFUSED) << answer;
  flood.Stop();
  EXPECT_GT(flood.Answered(), 0);
  EXPECT_EQ(flood.Unanswered(), 0) << "the flood's own logins were answered too";
}

INSTANTIATE_TEST_SUITE_P(Addresses, FloodFromManyAddresses, ::testing::Values(64, 100, 256, 1000));

// The queue address of the thread of this process named name, or 0.
pid_t ThreadNamed(const char *name) {
  std::error_code ec;
  for (const auto &t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm = ReadFileBytes(t.path().string() + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return (pid_t)std::stol(t.path().filename().string());
  }
  return 0;
}

// The system call thread tid waits in and its first arguments ("nr a0 a1 ..."
// of /proc), empty when it runs.
std::vector<unsigned long> SyscallOf(pid_t tid) {
  std::vector<unsigned long> out;
  std::istringstream in(ReadFileBytes("/proc/self/task/" + std::to_string(tid) + "/syscall"));
  std::string word;
  while (in >> word && out.size() < 4) {
    if (word == "running") return {};
    out.push_back(std::stoul(word, nullptr, 0));
  }
  return out;
}

bool IsPoll(unsigned long nr) {
#ifdef SYS_poll
  if (nr == SYS_poll) return true;
#endif
  return nr == SYS_ppoll;
}

// vigil stopped: a login asks it for the configuration and sleeps until its
// reply's wake-up is read, in a futex wait (no fixed sleep between looks at
// the queue); with every place held by such logins, a connection from a
// new address waits for a place and the listener sleeps on its socket and
// on a change of places together (no fixed step). Once vigil goes on, each
// is answered.
TEST_F(DaemonInProcess, ALoginWaitingForVigilAndAConnectionWaitingForAPlaceSleepUntilWoken) {
  NetGuard_SetClock(TestClock);
  ASSERT_TRUE(vigil.Freeze(kNetTestReplyMs));
  std::vector<NetTestClient> users(NET_LOGINS_AT_ONCE);
  for (size_t k = 0; k < users.size(); k++) {
    ASSERT_TRUE(users[k].Connect(port, ("127.0.7." + std::to_string(k + 1)).c_str())) << k;
    ASSERT_TRUE(users[k].SendLogin("admin", kFactoryPassword)) << k;
  }
  ASSERT_TRUE(WaitFor([] { return NetGuard_InProgress() == NET_LOGINS_AT_ONCE; }, kNetTestReplyMs));
  const pid_t login = ThreadNamed("netlogin");
  ASSERT_GT(login, 0);
  EXPECT_TRUE(WaitFor([&] {
    const std::vector<unsigned long> sc = SyscallOf(login);
    return !sc.empty() && sc[0] == SYS_futex;
  }, kNetTestReplyMs)) << "a login waiting for vigil's reply sleeps until woken";
  NetTestClient waiting;
  ASSERT_TRUE(waiting.Connect(port, "127.0.7.100"));
  ASSERT_TRUE(WaitFor([] { return NetLoginQueue_Count() == 1; }, kNetTestReplyMs));
  const pid_t listener = ThreadNamed("pthread_netsys");
  ASSERT_GT(listener, 0);
  EXPECT_TRUE(WaitFor([&] {
    const std::vector<unsigned long> sc = SyscallOf(listener);
    return sc.size() >= 3 && IsPoll(sc[0]) && sc[2] == 2;
  }, kNetTestReplyMs)) << "the listener waits on its socket and on a change of places";
  vigil.Signal(SIGCONT);
  int ok = 0;
  for (NetTestClient &u : users) {
    const int answer = u.Receive();
    EXPECT_TRUE(answer == LOGIN_OK || answer == LOGIN_FULL) << answer;
    ok += answer == LOGIN_OK ? 1 : 0;
  }
  EXPECT_EQ(ok, NET_USER_SLOTS);
  in_addr ip{};
  inet_pton(AF_INET, "127.0.7.100", &ip);
  EXPECT_TRUE(WaitFor([&] { return NetGuard_InProgressOf(ip.s_addr) == 1; }, kNetTestReplyMs))
      << "the waiting connection took a place freed";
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
  EXPECT_EQ(recv(fds[0][1], &c, 1, MSG_DONTWAIT), -1) << "a silent one's connection stays, to wait again";
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(NetGuard_TakeMessage(tickets[0]), 0) << "its message is not read";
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

// Places go by standing: an address whose logins failed twice is held back
// (it takes only free places) and its waiting logins give way first to any
// other; among those, only a busier address's logins give way, silent or
// not, so a real user's login is not pushed out by a newcomer as busy.
TEST(NetLoginGuard, AHeldBackAddressTakesOnlyFreePlacesAndGivesWayFirst) {
  NetGuard_Reset();
  const uint32_t failed = 0x0A00007F, clean = 0x1400007F;
  constexpr int kFds = NET_LOGINS_AT_ONCE + 4;
  std::atomic<int> flags[kFds];
  NetLoginTicket tickets[kFds];
  int fds[kFds][2];
  for (auto &p : fds) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
  for (uint32_t ip : {failed, failed, failed + 1, failed + 1}) (void)NetGuard_Failed(ip);
  (void)NetGuard_Failed(clean + 20);  // a single slip holds nobody back
  // The held-back address's four wait out a delay; three clean addresses hold
  // four silent logins each.
  for (int k = 0; k < NET_LOGINS_AT_ONCE; k++) {
    const uint32_t ip = k < 4 ? failed : clean + (uint32_t)(k / 4);
    ASSERT_EQ(NetGuard_Admit(ip, fds[k][0], &flags[k], &tickets[k]), 1) << k;
    if (k < 4) NetGuard_SetPhase(tickets[k], NET_LOGIN_DELAYED);
  }
  const int n = NET_LOGINS_AT_ONCE;
  EXPECT_EQ(NetGuard_Admit(failed + 1, fds[n][0], &flags[n], &tickets[n]), 0) << "another held-back address";
  // A clean newcomer: the held-back address's oldest gives way, not a silent one.
  ASSERT_EQ(NetGuard_Admit(clean, fds[n][0], &flags[n], &tickets[n]), 1);
  EXPECT_EQ(flags[0].load(), 1);
  for (int k = 1; k < NET_LOGINS_AT_ONCE; k++) EXPECT_EQ(flags[k].load(), 0) << k;
  NET_WORD_MSG refusal{};
  ASSERT_EQ(read(fds[0][1], &refusal, sizeof refusal), (ssize_t)sizeof refusal) << "a delayed one is answered";
  const int32_t type = refusal.head.Type;
  EXPECT_EQ(type, LOGIN_REFUSED);
  char c;
  EXPECT_EQ(read(fds[0][1], &c, 1), 0) << "then its connection is shut down";
  // The held-back address's other three go before any clean one.
  for (int k = 1; k < 4; k++) {
    ASSERT_EQ(NetGuard_Admit(clean + 10 + (uint32_t)k, fds[n + k][0], &flags[n + k], &tickets[n + k]), 1) << k;
    EXPECT_EQ(flags[k].load(), 1) << k;
  }
  for (int k = 0; k < 4; k++) NetGuard_Release(tickets[k]);  // late: they free nothing
  EXPECT_EQ(NetGuard_InProgress(), NET_LOGINS_AT_ONCE);
  // Four clean addresses hold one silent login each, the others are being
  // judged: a newcomer with a login of its own in progress takes none of
  // those places; one without takes the oldest.
  for (int k = 4; k < NET_LOGINS_AT_ONCE; k++) NetGuard_SetPhase(tickets[k], NET_LOGIN_JUDGING);
  EXPECT_EQ(NetGuard_Admit(clean + 11, fds[0][0], &flags[0], &tickets[0]), 0) << "none busier is waiting";
  ASSERT_EQ(NetGuard_Admit(clean + 20, fds[0][0], &flags[0], &tickets[0]), 1);
  EXPECT_EQ(flags[n].load(), 1);
  for (int k = n + 1; k < n + 4; k++) EXPECT_EQ(flags[k].load(), 0) << k;
  NetGuard_Release(tickets[0]);
  for (int k = 4; k < NET_LOGINS_AT_ONCE; k++) NetGuard_Release(tickets[k]);
  for (int k = n + 1; k < n + 4; k++) NetGuard_Release(tickets[k]);
  EXPECT_EQ(NetGuard_InProgress(), 0);
  for (auto &p : fds) {
    close(p[0]);
    close(p[1]);
  }
  NetGuard_Reset();
}

// Closes a test's socket pairs and gives the guard its own clock and empty
// tables back, the test clock at t0 again.
template <size_t N>
void EndOnTheGuardsClock(int (&fds)[N][2], int64_t t0) {
  for (auto &p : fds) {
    close(p[0]);
    close(p[1]);
  }
  g_now = t0;
  NetGuard_SetClock(nullptr);
  NetGuard_Reset();
}

// Every place of the table holds an address that failed lately: the
// failures of the others are counted together, delayed as one address's
// (answered at once once, then 1 s, 2 s ... after each failure), judged
// one at a time,
// and from the second on every address beyond the table is held back; an
// address that logged in keeps a clean standing (until it fails), and one
// tracked gives its place up only once quiet for the forget time.
TEST(NetLoginGuard, AddressesBeyondTheTableShareOneStandingThatIsNeverFaster) {
  NetGuard_Reset();
  NetGuard_SetClock(TestClock);
  const int64_t t0 = g_now.load();
  const uint32_t table = 0x0000107F, beyond = 0x0000207F, known = 0x0100307F;
  auto ip = [](uint32_t base, int k) { return base + ((uint32_t)k << 24); };
  NetGuard_Succeeded(known);
  for (int k = 0; k < NET_GUARD_ADDRESSES; k++)
    for (int64_t d : {0, 1000}) EXPECT_EQ(NetGuard_Failed(ip(table, k)) - g_now.load(), d) << k;
  for (int k = 0; k < NET_GUARD_ADDRESSES; k++) EXPECT_EQ(NetGuard_Tracked(ip(table, k)), 1) << k;
  EXPECT_EQ(NetGuard_MayWait(ip(beyond, 0)), 1) << "nothing failed beyond the table yet";
  EXPECT_EQ(NetGuard_NotBefore(ip(beyond, 0)), 0);
  // Each new address's failure counts on the shared standing, not on a fresh one.
  const int64_t expect[] = {0, 1000, 2000, 4000};  // judged together: each a delay after itself
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(NetGuard_Failed(ip(beyond, k)) - g_now.load(), expect[k]) << k;
    EXPECT_EQ(NetGuard_Tracked(ip(beyond, k)), 0) << k;
  }
  const int64_t shared = NetGuard_NotBefore(ip(beyond, 0));
  EXPECT_EQ(shared, g_now.load() + 4000);
  EXPECT_EQ(NetGuard_NotBefore(ip(beyond, 99)), shared) << "one never seen shares it";
  EXPECT_EQ(NetGuard_MayWait(ip(beyond, 99)), 0) << "held back";
  EXPECT_EQ(NetGuard_MayWait(known), 1) << "an address that logged in";
  EXPECT_EQ(NetGuard_NotBefore(known), 0);
  // Beyond the table, logins are judged one at a time after the shared delay.
  std::atomic<int> flags[3];
  NetLoginTicket t[3];
  int fds[3][2];
  for (auto &p : fds) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
  const uint32_t who[3] = {ip(beyond, 98), ip(beyond, 99), known};
  for (int k = 0; k < 3; k++) ASSERT_EQ(NetGuard_Admit(who[k], fds[k][0], &flags[k], &t[k]), 1) << k;
  EXPECT_EQ(NetGuard_TryJudge(t[0]), 0) << "the shared delay";
  EXPECT_EQ(NetGuard_TryJudge(t[2]), 1) << "an address that logged in: at once";
  g_now = shared;
  EXPECT_EQ(NetGuard_TryJudge(t[0]), 1);
  EXPECT_EQ(NetGuard_TryJudge(t[1]), 0) << "another address beyond the table is being judged";
  NetGuard_EndJudgement(t[0]);
  EXPECT_EQ(NetGuard_TryJudge(t[1]), 1);
  for (auto &x : t) NetGuard_Release(x);
  // A failure takes the clean standing of an address that logged in.
  EXPECT_EQ(NetGuard_Failed(known) - g_now.load(), 8000) << "counted on the shared standing";
  EXPECT_EQ(NetGuard_MayWait(known), 0);
  // Quiet for the forget time, a tracked address gives its place up: a new
  // one takes it, starting clean; the shared standing is forgotten too.
  g_now += NET_GUARD_FORGET_MS + NET_LOGIN_DELAY_MAX_MS;
  EXPECT_EQ(NetGuard_MayWait(ip(beyond, 99)), 1);
  EXPECT_EQ(NetGuard_Failed(ip(beyond, 99)), g_now.load());
  EXPECT_EQ(NetGuard_Tracked(ip(beyond, 99)), 1);
  int tracked = 0;
  for (int k = 0; k < NET_GUARD_ADDRESSES; k++) tracked += NetGuard_Tracked(ip(table, k));
  EXPECT_EQ(tracked, NET_GUARD_ADDRESSES - 1) << "the table's size is bounded";
  EndOnTheGuardsClock(fds, t0);
}

// Failures of one standing judged together (a user name tried from many
// addresses at once, addresses beyond the table whose logins come in
// together) are answered one delay after each is judged, never one
// delay after the answer before: a flood's answers do not queue up behind
// each other, and none is due later than one delay after the last failure.
TEST(NetLoginGuard, TheDelaysOfAStandingNeverOutlastItsLastFailureByMoreThanOneDelay) {
  NetGuard_Reset();
  NetGuard_SetClock(TestClock);
  const int64_t t0 = g_now.load();
  const uint32_t table = 0x0000117F, beyond = 0x0000217F;
  auto ip = [](uint32_t base, int k) { return base + ((uint32_t)k << 24); };
  for (int k = 0; k < NET_GUARD_ADDRESSES; k++) (void)NetGuard_Failed(ip(table, k));
  struct Case {
    const char *what;
    int64_t (*fail)(int k);
  } const cases[] = {
      {"one user name", [](int) { return NetGuard_UserFailed("admin"); }},
      {"the standing shared beyond the table", [](int k) { return NetGuard_Failed(0x0000217F + ((uint32_t)k << 24)); }},
  };
  for (const Case &c : cases) {
    int64_t last = 0;
    for (int k = 0; k < 100; k++) {
      g_now += 10;  // judged one after another, 10 ms apart
      const int64_t at = c.fail(k);
      EXPECT_LE(at - g_now.load(), NET_LOGIN_DELAY_MAX_MS) << c.what << " " << k;
      EXPECT_GE(at, last) << c.what << " " << k << ": never before an earlier answer";
      last = at;
    }
    EXPECT_EQ(last, g_now.load() + NET_LOGIN_DELAY_MAX_MS) << c.what;
  }
  EXPECT_EQ(NetGuard_NotBefore(ip(beyond, 99)), g_now.load() + NET_LOGIN_DELAY_MAX_MS);
  g_now = t0;
  NetGuard_SetClock(nullptr);
  NetGuard_Reset();
}

// Every place for addresses that logged in taken: one of them logging in
// again pushes none of the others out; a new one pushes out only the one
// that logged in longest ago.
TEST(NetLoginGuard, AnAddressThatLogsInAgainPushesNoOtherKnownAddressOut) {
  NetGuard_Reset();
  auto ip = [](int k) { return (uint32_t)0x0000407F + ((uint32_t)k << 24); };
  for (int k = 0; k < NET_GUARD_KNOWN; k++) NetGuard_Succeeded(ip(k));
  for (int again : {NET_GUARD_KNOWN - 1, 3, 0}) NetGuard_Succeeded(ip(again));
  for (int k = 0; k < NET_GUARD_KNOWN; k++) EXPECT_EQ(NetGuard_Known(ip(k)), 1) << k;
  NetGuard_Succeeded(ip(NET_GUARD_KNOWN));
  EXPECT_EQ(NetGuard_Known(ip(1)), 0) << "logged in longest ago";
  for (int k = 0; k <= NET_GUARD_KNOWN; k++) EXPECT_EQ(NetGuard_Known(ip(k)), k == 1 ? 0 : 1) << k;
  NetGuard_Reset();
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

// Logins of one address are judged one at a time and after its delay: the
// guard marks the one being judged; its end, or its release, lets the next
// one of the address in. On the guard's clock.
TEST(NetLoginGuard, OneLoginOfAnAddressIsJudgedAtATimeAfterItsDelay) {
  NetGuard_Reset();
  NetGuard_SetClock(TestClock);
  const uint32_t a = 0x3100007F, b = 0x3200007F;
  constexpr int kN = 5;
  std::atomic<int> flags[kN];
  NetLoginTicket t[kN];
  int fds[kN][2];
  for (auto &p : fds) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
  const uint32_t ips[kN] = {a, a, b, a, a};
  for (int k = 0; k < kN; k++) ASSERT_EQ(NetGuard_Admit(ips[k], fds[k][0], &flags[k], &t[k]), 1) << k;
  EXPECT_EQ(NetGuard_TryJudge(t[0]), 1);
  EXPECT_EQ(NetGuard_TryJudge(t[1]), 0) << "another of its address is being judged";
  EXPECT_EQ(NetGuard_TryJudge(t[2]), 1) << "another address";
  // The one judged failed twice: the next waits out the delay.
  (void)NetGuard_Failed(a);
  (void)NetGuard_Failed(a);
  NetGuard_EndJudgement(t[0]);
  EXPECT_EQ(NetGuard_TryJudge(t[1]), 0) << "the delay of its address";
  g_now += NET_LOGIN_DELAY_FIRST_MS;
  EXPECT_EQ(NetGuard_TryJudge(t[1]), 1);
  // A waiting login that gives way stops waiting and holds nothing.
  flags[3].store(1);
  EXPECT_EQ(NetGuard_AwaitJudgement(t[3], nullptr, &flags[3]), 0);
  NetGuard_Release(t[1]);  // a release ends a judgement too
  EXPECT_EQ(NetGuard_AwaitJudgement(t[4], nullptr, &flags[4]), 1);
  NetGuard_Release(t[4]);
  EXPECT_EQ(NetGuard_TryJudge(t[4]), -1) << "released: gone";
  for (int k = 0; k < kN; k++) NetGuard_Release(t[k]);
  EXPECT_EQ(NetGuard_InProgress(), 0);
  for (auto &p : fds) {
    close(p[0]);
    close(p[1]);
  }
  NetGuard_SetClock(nullptr);
  NetGuard_Reset();
}

// Among silent logins of equally busy addresses the oldest on the guard's
// own clock gives way (here the clock runs back, so the last admitted is the
// oldest); a silent login whose whole login message is there is about to be
// judged and gives way to nobody.
TEST(NetLoginGuard, TheOldestSilentLoginOnTheGuardsClockGivesWayUnlessItsMessageIsThere) {
  NetGuard_Reset();
  NetGuard_SetClock(TestClock);
  const int64_t t0 = g_now.load();
  const uint32_t a = 0x4100007F;
  constexpr int kN = NET_LOGINS_AT_ONCE + 2;
  std::atomic<int> flags[kN];
  NetLoginTicket t[kN];
  int fds[kN][2];
  for (auto &p : fds) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
  for (int k = 0; k < NET_LOGINS_AT_ONCE; k++) {
    g_now = t0 + 1000 * (NET_LOGINS_AT_ONCE - k);
    ASSERT_EQ(NetGuard_Admit(a + (uint32_t)(k / 4), fds[k][0], &flags[k], &t[k]), 1) << k;
  }
  // The last one admitted has its login message there: the one admitted
  // before it is the oldest that may give way.
  const int last = NET_LOGINS_AT_ONCE - 1;
  NET_LOGIN_MSG m{};
  ASSERT_TRUE(NetMsg_Encode(&m, NET_DIR_TO_RECORDER, LOGIN, 0));
  ASSERT_EQ(write(fds[last][1], &m, sizeof m), (ssize_t)sizeof m);
  const int n = NET_LOGINS_AT_ONCE;
  ASSERT_EQ(NetGuard_Admit(a + 20, fds[n][0], &flags[n], &t[n]), 1);
  EXPECT_EQ(flags[last].load(), 0) << "its message is there";
  EXPECT_EQ(flags[last - 1].load(), 1) << "the oldest on the guard's clock";
  for (int k = 0; k < last - 1; k++) EXPECT_EQ(flags[k].load(), 0) << k;
  for (int k = 0; k < kN; k++) NetGuard_Release(t[k]);
  EXPECT_EQ(NetGuard_InProgress(), 0);
  EndOnTheGuardsClock(fds, t0);
}

// ---- The listener's waiting connections alone ----

std::vector<int> g_started;  // fds the test's starter took, in order
int g_places = 0;            // places the test's starter still has
int TestStarter(int fd, const sockaddr_in &, int64_t) {
  if (g_places == 0) return NET_LOGIN_NO_PLACE;
  g_places--;
  g_started.push_back(fd);
  return NET_LOGIN_STARTED;
}

// A free place goes to the waiting connection of the address with the
// fewest logins in progress, then to the oldest; one waits per address; a
// full list gives way to an address less busy than the busiest waiting;
// one whose login wait is over or whose client hung up is let go.
TEST(NetLoginQueue, APlaceGoesToTheLeastBusyAddressThenTheOldestAndTheBusiestGivesWay) {
  NetGuard_Reset();
  NetGuard_SetClock(TestClock);
  const uint32_t busy = 0x5100007F, calm = 0x5200007F;
  // busy holds three logins in progress, calm one.
  std::atomic<int> flags[4];
  NetLoginTicket t[4];
  int held[4][2];
  for (int k = 0; k < 4; k++) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, held[k]), 0);
    ASSERT_EQ(NetGuard_Admit(k < 3 ? busy : calm, held[k][0], &flags[k], &t[k]), 1);
  }
  auto peer = [](uint32_t ip) {
    sockaddr_in p{};
    p.sin_family = AF_INET;
    p.sin_addr.s_addr = ip;
    return p;
  };
  const int64_t end = g_now.load() + 60000;
  std::vector<int> ours;     // connections the test closes itself
  std::vector<int> clients;  // their clients' ends, open until the end: no client hung up
  auto conn = [&clients] {
    int p[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
    clients.push_back(p[1]);
    return p[0];
  };
  const int from_busy = conn(), from_calm = conn(), from_new = conn();
  ASSERT_EQ(NetLoginQueue_Put(from_busy, peer(busy), end), 1);
  ASSERT_EQ(NetLoginQueue_Put(from_calm, peer(calm), end), 1);
  const int again = conn();
  EXPECT_EQ(NetLoginQueue_Put(again, peer(calm), end), 0) << "its address waits already";
  ours.push_back(again);
  ASSERT_EQ(NetLoginQueue_Put(from_new, peer(0x5300007F), end), 1);
  g_started.clear();
  g_places = 2;
  NetLoginQueue_Start(TestStarter);
  EXPECT_EQ(g_started, (std::vector<int>{from_new, from_calm}));
  ours.insert(ours.end(), {from_new, from_calm});
  EXPECT_EQ(NetLoginQueue_Count(), 1);
  // The list full, busy's and others of addresses with no login in progress:
  // a newcomer of an address with none takes the place of busy's; calm's,
  // with one in progress, is refused (none waiting is busier); the oldest of
  // the least busy is started first.
  std::vector<int> filler;
  for (int k = 0; k < NET_LOGINS_WAITING - 1; k++) {
    const int w = conn();
    filler.push_back(w);
    ASSERT_EQ(NetLoginQueue_Put(w, peer(0x6000007F + ((uint32_t)k << 8)), end), 1) << k;
  }
  ASSERT_EQ(NetLoginQueue_Count(), NET_LOGINS_WAITING);
  const int fresh = conn();
  ASSERT_EQ(NetLoginQueue_Put(fresh, peer(0x7000007F), end), 1);
  EXPECT_EQ(fcntl(from_busy, F_GETFD), -1) << "busy's waiting connection was closed";
  const int refused = conn();
  EXPECT_EQ(NetLoginQueue_Put(refused, peer(calm), end), 0);
  ours.push_back(refused);
  g_started.clear();
  g_places = 1;
  NetLoginQueue_Start(TestStarter);
  EXPECT_EQ(g_started, (std::vector<int>{filler[0]}));
  ours.push_back(filler[0]);
  filler.erase(filler.begin());
  filler.push_back(fresh);
  // Those whose login wait is over are closed.
  g_now = end;
  g_places = 0;
  NetLoginQueue_Start(TestStarter);
  EXPECT_EQ(NetLoginQueue_Count(), 0);
  for (int w : filler) EXPECT_EQ(fcntl(w, F_GETFD), -1);
  // One whose client hung up is let go at once: it holds no place.
  const int gone = conn();
  const int gone_client = clients.back();
  const int stays = conn();
  ASSERT_EQ(NetLoginQueue_Put(gone, peer(0x7100007F), end + 60000), 1);
  ASSERT_EQ(NetLoginQueue_Put(stays, peer(0x7200007F), end + 60000), 1);
  close(gone_client);
  clients.erase(std::find(clients.begin(), clients.end(), gone_client));
  NetLoginQueue_Start(TestStarter);
  EXPECT_EQ(NetLoginQueue_Count(), 1);
  EXPECT_EQ(fcntl(gone, F_GETFD), -1);
  NetLoginQueue_CloseAll();
  EXPECT_EQ(fcntl(stays, F_GETFD), -1);
  for (auto &x : t) NetGuard_Release(x);
  EXPECT_EQ(NetGuard_InProgress(), 0);
  for (int fd : ours) close(fd);
  for (int fd : clients) close(fd);
  for (auto &p : held) {
    close(p[0]);
    close(p[1]);
  }
  NetGuard_SetClock(nullptr);
  NetGuard_Reset();
}

}  // namespace
