// The system log of the command port's logins, with the daemon's modules in
// this process beside a vigil child and the login guard's clock in the
// test's hands: a connect item only for a login that succeeded; a failed
// login (no such user, a wrong password) told as failed with its address,
// the first of an address at once and the later ones at most once a minute
// in one item with their count; a login answered LOGIN_FULL leaves no item.
// Then the counting alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_format.h"
#include "netd/net_fail_log.h"
#include "netd/net_login_guard.h"
#include "netd/net_state.h"
#include "netd/netsys_session.h"
#include "tests/netd/daemon_fixture.h"
#include "tests/support/net_client.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char *kFactoryPassword = "24681357";

std::atomic<int64_t> g_now{5000000};
int64_t TestClock() { return g_now.load(); }

// A login item of the log as the test reads it.
struct NetItem {
  uint16_t type;
  uint8_t level;
  std::string from;  // dotted address
  std::string name;
  int slot;
  int count;
};

class LoginLog : public DaemonBesideVigil {
 protected:
  void SetUp() override {
    DaemonBesideVigil::SetUp();
    NetGuard_Reset();
    NetFailLog_Reset();
    NetGuard_SetClock(TestClock);
  }
  void TearDown() override {
    NetGuard_SetClock(nullptr);
    DaemonBesideVigil::TearDown();
  }
  // The connect and disconnect items of the system log, oldest first.
  std::vector<NetItem> Items() {
    std::vector<NetItem> out;
    SystemLogForEach(root.Path("/hdda/SysLog.log"), [&](const LogItem &it) {
      if (it.LogType != LOG_NET_CONNECT && it.LogType != LOG_NET_DISCONNECT) return;
      LogNetPayload p;
      std::memcpy(&p, it.Buffer, sizeof p);
      char from[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, p.Address, from, sizeof from);
      out.push_back({it.LogType, it.Level, from, std::string(p.UserName, strnlen(p.UserName, sizeof p.UserName)),
                     p.Slot, p.Count});
    });
    return out;
  }
  std::vector<NetItem> ItemsFrom(const std::string &from) {
    std::vector<NetItem> out;
    for (const NetItem &i : Items())
      if (i.from == from) out.push_back(i);
    return out;
  }
  // Waits until the log holds an item from `from` that pred takes.
  template <typename Pred>
  bool LogGets(const std::string &from, Pred pred) {
    return WaitFor([&] {
      for (const NetItem &i : ItemsFrom(from))
        if (pred(i)) return true;
      return false;
    }, kWaitContentMs);
  }
  // Sends a login from src without waiting for the answer.
  bool SendLogin(NetTestClient &c, const char *src, const char *user, const char *password) {
    NET_LOGIN_MSG m{};
    m.Flag = NET_LOGIN_FLAG;
    Net_TextToWire(m.UserName, sizeof m.UserName, user);
    Net_TextToWire(m.Password, sizeof m.Password, password);
    return c.Connect(port, src) && NetMsg_Encode(&m, NET_DIR_TO_RECORDER, LOGIN, 0) && c.SendRaw(&m, sizeof m);
  }
};

bool IsFailure(const NetItem &i, int count) {
  return i.type == LOG_NET_DISCONNECT && i.slot == LOG_NET_SLOT_NONE && i.count == count;
}

TEST_F(LoginLog, OnlyASucceededLoginIsToldAsAConnectionAndFailuresAreCountedPerAddress) {
  // A login that succeeds: one connect item with its slot.
  NetTestClient user;
  ASSERT_TRUE(user.Connect(port, "127.0.5.1"));
  ASSERT_EQ(user.Login("admin", kFactoryPassword), LOGIN_OK);
  ASSERT_EQ(user.Receive(), VIEW_INFO);
  // A wrong password and an unknown user: each one failure item at once,
  // Level 3, with its address and the name sent.
  NetTestClient bad, unknown;
  ASSERT_TRUE(SendLogin(bad, "127.0.5.2", "admin", "wrong"));
  EXPECT_EQ(bad.Receive(), LOGIN_BAD_PASSWORD);
  ASSERT_TRUE(SendLogin(unknown, "127.0.5.3", "nobody", "x"));
  EXPECT_EQ(unknown.Receive(), LOGIN_NO_USER);
  ASSERT_TRUE(LogGets("127.0.5.3", [](const NetItem &i) { return IsFailure(i, 1); }));
  ASSERT_TRUE(LogGets("127.0.5.1", [](const NetItem &i) { return i.type == LOG_NET_CONNECT; }));
  // Two more failures of the unknown user's address within its minute (their
  // answers after the address's delays of 1 s and 2 s on the guard's clock):
  // counted, told in one item once the minute is over.
  for (int64_t delay : {1000, 2000}) {
    NetTestClient again;
    const uint64_t failed = NetGuard_FailedLogins();
    ASSERT_TRUE(SendLogin(again, "127.0.5.3", "nobody", "x")) << delay;
    ASSERT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() > failed; }, kNetTestReplyMs)) << delay;
    g_now += delay;
    EXPECT_EQ(again.Receive(), LOGIN_NO_USER) << delay;
  }
  g_now += NET_FAIL_LOG_PERIOD_MS;
  ASSERT_TRUE(LogGets("127.0.5.3", [](const NetItem &i) { return IsFailure(i, 2); }));
  const std::vector<NetItem> unknown_items = ItemsFrom("127.0.5.3");
  ASSERT_EQ(unknown_items.size(), 2u);
  for (const NetItem &i : unknown_items) {
    EXPECT_EQ(i.level, LOG_LEVEL_ALARM);
    EXPECT_EQ(i.name, "nobody");
  }
  const std::vector<NetItem> bad_items = ItemsFrom("127.0.5.2");
  ASSERT_EQ(bad_items.size(), 1u);
  EXPECT_TRUE(IsFailure(bad_items[0], 1));
  EXPECT_EQ(bad_items[0].name, "admin");

  // Every session taken: a sixth login is answered LOGIN_FULL and leaves no
  // item (read once the item of a session ended later is there).
  std::vector<NetTestClient> more(NET_USER_SLOTS - 1);
  for (NetTestClient &c : more) {
    ASSERT_TRUE(c.Connect(port, "127.0.5.4"));
    ASSERT_EQ(c.Login("admin", kFactoryPassword), LOGIN_OK);
    ASSERT_EQ(c.Receive(), VIEW_INFO);
  }
  NetTestClient full;
  ASSERT_TRUE(full.Connect(port, "127.0.5.5"));
  EXPECT_EQ(full.Login("admin", kFactoryPassword), LOGIN_FULL);
  ASSERT_TRUE(WaitFor([] { return NetSys_LoginsRunning() == 0; }, kNetTestReplyMs));
  const int slot = user.slot;
  ASSERT_TRUE(user.Send(CLIENT_TCP_CLOSE, &user.access_code, sizeof user.access_code));
  ASSERT_TRUE(LogGets("127.0.5.1", [&](const NetItem &i) { return i.type == LOG_NET_DISCONNECT && i.slot == slot; }));
  EXPECT_TRUE(ItemsFrom("127.0.5.5").empty());
  int connects = 0;
  for (const NetItem &i : Items()) {
    if (i.type != LOG_NET_CONNECT) continue;
    connects++;
    EXPECT_TRUE(i.from == "127.0.5.1" || i.from == "127.0.5.4") << i.from;
    EXPECT_LT(i.slot, NET_USER_SLOTS);
  }
  EXPECT_EQ(connects, NET_USER_SLOTS);
}

// ---- The counting alone ----

TEST(NetFailLog, TheFirstFailureIsToldAtOnceAndLaterOnesOnceAMinuteWithTheirCount) {
  NetFailLog_Reset();
  const uint32_t a = 0x0100007F, b = 0x0200007F;
  const int64_t t = 1000000;
  NetFailItem item;
  ASSERT_EQ(NetFailLog_Failed(a, "admin", t, &item), 1);
  EXPECT_EQ(item.ip, a);
  EXPECT_EQ(item.count, 1u);
  EXPECT_STREQ(std::string(item.name, sizeof item.name).c_str(), "admin");
  // Within the minute: counted; another address has its own minute.
  for (int k = 0; k < 5; k++) EXPECT_EQ(NetFailLog_Failed(a, k % 2 ? "oper" : "guest", t + 1000 * k, &item), 0);
  ASSERT_EQ(NetFailLog_Failed(b, "admin", t + 10, &item), 1);
  NetFailItem due[4];
  EXPECT_EQ(NetFailLog_Due(t + NET_FAIL_LOG_PERIOD_MS - 1, due, 4), 0);
  ASSERT_EQ(NetFailLog_Due(t + NET_FAIL_LOG_PERIOD_MS, due, 4), 1);
  EXPECT_EQ(due[0].ip, a);
  EXPECT_EQ(due[0].count, 5u);
  EXPECT_STREQ(std::string(due[0].name, sizeof due[0].name).c_str(), "guest") << "the name of the last failure";
  EXPECT_EQ(NetFailLog_Due(t + 2 * NET_FAIL_LOG_PERIOD_MS, due, 4), 0) << "nothing counted since";
  // A failure after a quiet minute is told at once again.
  ASSERT_EQ(NetFailLog_Failed(a, "admin", t + 3 * NET_FAIL_LOG_PERIOD_MS, &item), 1);
  EXPECT_EQ(item.count, 1u);
  NetFailLog_Reset();
}

TEST(NetFailLog, AddressesBeyondTheTableAreCountedTogether) {
  NetFailLog_Reset();
  const int64_t t = 2000000;
  NetFailItem item;
  for (uint32_t k = 0; k < NET_FAIL_LOG_ADDRESSES; k++)
    ASSERT_EQ(NetFailLog_Failed(0x0A000000 + k, "admin", t, &item), 1) << k;
  // Every place holds an address within its minute: the next ones are counted
  // under address 0, told at once the first time, then once a minute.
  ASSERT_EQ(NetFailLog_Failed(0x0B000001, "admin", t, &item), 1);
  EXPECT_EQ(item.ip, 0u);
  EXPECT_EQ(NetFailLog_Failed(0x0B000002, "admin", t, &item), 0);
  EXPECT_EQ(NetFailLog_Failed(0x0B000003, "admin", t, &item), 0);
  NetFailItem due[NET_FAIL_LOG_ADDRESSES + 1];
  ASSERT_EQ(NetFailLog_Due(t + NET_FAIL_LOG_PERIOD_MS, due, (int)std::size(due)), 1);
  EXPECT_EQ(due[0].ip, 0u);
  EXPECT_EQ(due[0].count, 2u);
  // Once an address's minute is over with nothing counted, its place is free.
  ASSERT_EQ(NetFailLog_Failed(0x0B000004, "admin", t + NET_FAIL_LOG_PERIOD_MS, &item), 1);
  EXPECT_EQ(item.ip, 0x0B000004u);
  NetFailLog_Reset();
}

}  // namespace
