// What a flood of wrong passwords leaves behind on the command port, with
// the daemon's modules in this process beside a vigil child and the login
// guard's clock in the test's hands (it stands still unless a test moves
// it, so no wait ends by itself): a login whose client hung up gives its
// place up at once, whether it waits for its turn or out the delay of its
// answer; once a flood stops, no place is held and an address never seen
// gets in within one delay; the addresses that logged in are known again
// after the command server starts anew with an empty memory.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "netd/net_login_guard.h"
#include "netd/net_login_queue.h"
#include "netd/net_main.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "netd/netsys_session.h"
#include "tests/netd/daemon_fixture.h"
#include "tests/support/net_client.h"
#include "tests/support/test_support.h"
#include "tools/own_flood.h"

namespace {

constexpr const char *kFactoryPassword = "24681357";

std::atomic<int64_t> g_now{7000000};
int64_t TestClock() { return g_now.load(); }

// Failed logins judged on a clock that stands still once every tracked
// address and the standing shared beyond the table failed twice: from
// then on the flood's addresses are all held back.
constexpr uint64_t kAllHeldBack = 2 * (NET_GUARD_ADDRESSES + 1);

// No login in progress, none waiting for a place, no login thread left.
bool NoPlaceHeld() {
  return NetGuard_InProgress() == 0 && NetLoginQueue_Count() == 0 && NetSys_LoginsRunning() == 0;
}

class FloodAftermath : public DaemonBesideVigil {
 protected:
  void SetUp() override {
    DaemonBesideVigil::SetUp();
    NetGuard_Reset();
    NetGuard_SetClock(TestClock);
  }
  void TearDown() override {
    NetGuard_SetClock(nullptr);
    DaemonBesideVigil::TearDown();
  }
  // Sends a login for admin from src without waiting for its answer.
  bool SendLogin(NetTestClient &c, const char *src, const char *password) {
    return c.Connect(port, src) && c.SendLogin("admin", password);
  }
  int LogInAndOut(const char *src) { return NetTest_LogInAndOut(port, src, "admin", kFactoryPassword); }
};

// One address's logins: a single slip is answered at once; the second
// failure is answered 1 s after it is judged, and the next login waits for
// its turn until then. Each client hangs up while its login waits: its
// place goes at once. Hanging up gained nothing: the address's next login
// still waits for the delay.
TEST_F(FloodAftermath, ALoginWhoseClientHungUpGivesItsPlaceUpWhileItWaits) {
  const char *src = "127.0.5.1";
  NetTestClient slip;
  ASSERT_TRUE(SendLogin(slip, src, "wrong"));
  ASSERT_EQ(slip.Receive(), LOGIN_BAD_PASSWORD);
  slip.Close();
  ASSERT_TRUE(WaitFor([] { return NoPlaceHeld(); }, kNetTestReplyMs));
  const uint64_t failed = NetGuard_FailedLogins();
  NetTestClient answer, turn;
  ASSERT_TRUE(SendLogin(answer, src, "wrong"));
  ASSERT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() == failed + 1; }, kNetTestReplyMs));
  ASSERT_TRUE(SendLogin(turn, src, "wrong"));
  ASSERT_TRUE(WaitFor([&] { return NetGuard_InProgressOf(Ipv4Of(src)) == 2; }, kNetTestReplyMs));
  struct Case {
    const char *what;
    NetTestClient *client;
    int left;
  } const cases[] = {{"waiting for its turn", &turn, 1}, {"waiting out the delay of its answer", &answer, 0}};
  for (const Case &k : cases) {
    EXPECT_EQ(k.client->Receive(1), NET_ERR_TIMEOUT) << k.what << ": it waits";
    k.client->Close();
    EXPECT_TRUE(WaitFor([&] { return NetGuard_InProgressOf(Ipv4Of(src)) == k.left; }, kNetTestReplyMs)) << k.what;
  }
  EXPECT_TRUE(WaitFor([] { return NoPlaceHeld(); }, kNetTestReplyMs));
  EXPECT_EQ(NetGuard_FailedLogins(), failed + 1) << "the one waiting for its turn was never judged";
  NetTestClient again;
  ASSERT_TRUE(SendLogin(again, src, "wrong"));
  EXPECT_EQ(again.Receive(1), NET_ERR_TIMEOUT) << "the address's delay still runs";
  EXPECT_EQ(NetGuard_FailedLogins(), failed + 1);
  g_now += NET_LOGIN_DELAY_FIRST_MS;
  EXPECT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() == failed + 2; }, kNetTestReplyMs));
}

// A fresh daemon, no address known: wrong passwords from 256 addresses,
// each flooding client awaiting its answer and connecting again, until
// every tracked address and the standing shared beyond the table failed
// twice (no wait ends by itself here, so the flood's last logins wait for
// good). Once the flood stopped (its clients closed), the daemon holds
// none of its connections and no place; then a login from 127.0.0.1 and
// one from an address never seen, both sharing the flood's standing, get
// LOGIN_OK once one delay has passed.
TEST_F(FloodAftermath, AFloodThatStoppedHoldsNoPlaceAndAnyAddressGetsInWithinADelay) {
  const uint64_t base = NetGuard_FailedLogins();
  {
    OwnFlood flood(port, OwnFlood_Addresses(0, 10, 256), "wrong", FloodShape{2, OwnFlood::kMaxPerAddress, true, 600});
    ASSERT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() - base >= kAllHeldBack; }, 60000));
    EXPECT_TRUE(flood.Going());
  }
  // Every connection of the flood taken from the listen queue and closed,
  // none holding a place.
  ASSERT_TRUE(WaitFor([&] { return ClosedByClientOnly(port) == 0 && NoPlaceHeld(); }, 60000))
      << ClosedByClientOnly(port) << " closed by their clients only, " << NetGuard_InProgress() << " in progress, "
      << NetLoginQueue_Count() << " waiting, " << NetSys_LoginsRunning() << " login threads";
  for (const char *src : {"127.0.0.1", "127.0.5.2"}) {
    EXPECT_EQ(NetGuard_Known(Ipv4Of(src)), 0) << src;
    EXPECT_EQ(NetGuard_MayWait(Ipv4Of(src)), 0) << src << ": held back with the flood";
  }
  NetTestClient owner, fresh;
  ASSERT_TRUE(SendLogin(owner, "127.0.0.1", kFactoryPassword));
  ASSERT_TRUE(SendLogin(fresh, "127.0.5.2", kFactoryPassword));
  g_now += NET_LOGIN_DELAY_MAX_MS;
  EXPECT_EQ(owner.Receive(), LOGIN_OK);
  EXPECT_EQ(fresh.Receive(), LOGIN_OK);
}

// An address that logged in is known again once the command server starts
// anew with an empty memory, as a new daemon process does: while wrong
// passwords flood from more addresses than the guard tracks (every one of
// them awaiting its answer), it gets in each time.
TEST_F(FloodAftermath, AnAddressThatLoggedInIsKnownAfterTheCommandServerStartsAnew) {
  const char *owner = "127.0.5.3";
  ASSERT_EQ(LogInAndOut(owner), LOGIN_OK);
  ASSERT_EQ(NetMain_StopNetModule(), 1);
  NetGuard_Reset();
  ASSERT_EQ(NetGuard_Known(Ipv4Of(owner)), 0);
  ASSERT_EQ(NetMain_StartNetModule(), 1);
  port = (uint16_t)NetModule_Get(NET_MODULE_NETSYS).bound_port.load();
  EXPECT_EQ(NetGuard_Known(Ipv4Of(owner)), 1);
  const uint64_t base = NetGuard_FailedLogins();
  OwnFlood flood(port, OwnFlood_Addresses(0, 20, 256), "wrong", FloodShape{2, OwnFlood::kMaxPerAddress, true, 600});
  ASSERT_TRUE(WaitFor([&] { return NetGuard_FailedLogins() - base >= kAllHeldBack; }, 60000));
  for (int k = 0; k < 4; k++) {
    const int sent = flood.Sent();
    ASSERT_TRUE(WaitFor([&] { return flood.Sent() > sent || !flood.Going(); }, kNetTestReplyMs)) << k;
    EXPECT_EQ(LogInAndOut(owner), LOGIN_OK) << k;
  }
  EXPECT_TRUE(flood.Going()) << "the flood went on all the while";
}

}  // namespace
