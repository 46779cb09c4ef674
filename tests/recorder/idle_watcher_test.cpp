// Idle watcher of playback: quiet for about four seconds of board time
// (the clock set forward instead of waiting), it sends the menu thread the
// no-action key as a mouse event; a key the menu thread passes on starts
// the quiet time again; it ends when playback ends.
#include <gtest/gtest.h>

#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"

namespace {

class IdleWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    ASSERT_EQ(pthread_signal_init(), 1);
    ASSERT_EQ(Thread_ResetStop(), 1);
    start_ms_ = SteadyMs();
    start_ = Clock_WallNow();
    gp_state_thread->state_dec.DecExit.store(0);
  }
  void TearDown() override {
    gp_state_thread->state_dec.DecExit.store(1);
    EXPECT_TRUE(Ended());
    (void)Clock_SetWall(start_);
  }
  // The watcher thread has left (it sees the end of playback within a poll).
  static bool Ended() { return WaitFor([] { return ThreadsNamed("JustNoAction") == 0; }, kWaitContentMs); }
  // Passes the watcher a key the menu thread handled and returns once the
  // watcher took it: a second one posted waits until the first was taken,
  // and is withdrawn unless the watcher took it too.
  static void KeyHandled() {
    PTHREAD_SIGNAL alive{};
    alive.start_id = PTHREAD_SETUP;
    ASSERT_EQ(pthread_send_signal(&alive, PTHREAD_NOACTION), 1);
    ASSERT_EQ(pthread_send_signal(&alive, PTHREAD_NOACTION), 1);
    PTHREAD_SIGNAL left{};
    (void)pthread_receive_signal(&left, PTHREAD_NOACTION, 0);
  }
  // The menu thread's slot holds the no-action key.
  static bool NoAction(int wait_ms) {
    PTHREAD_SIGNAL m{};
    if (!WaitFor([&] { return pthread_receive_signal(&m, PTHREAD_SETUP, 0) == 1; }, wait_ms)) return false;
    EXPECT_EQ(m.start_id, (uint32_t)PTHREAD_INPUT);
    EXPECT_EQ(m.m_value, (uint32_t)KEY_NOACTION);
    EXPECT_EQ(m.m_source, KEY_SOURCE_MOUSE);
    return true;
  }
  TempRoot root;
  time_t start_ = 0;     // the board clock as the test began (whole seconds)
  int64_t start_ms_ = 0;  // SteadyMs() just before
};

// The quiet time is board time, and the board clock runs on: a look for
// no key is judged only while less than the quiet time less the second a
// clock set leaves open has really passed (a busy machine may let more
// pass; then a key is due, and the look says nothing).
constexpr int64_t kJudgeQuietMs = 3000;

TEST_F(IdleWatcher, SendsTheNoActionKeyAfterTheQuietTimeUntilPlaybackEnds) {
  ASSERT_EQ(pthread_create_just_no_action(), 1);
  const bool none_at_start = !NoAction(200);
  if (SteadyMs() - start_ms_ < kJudgeQuietMs) {
    EXPECT_TRUE(none_at_start) << "not before the quiet time";
  }
  ASSERT_EQ(Clock_SetWall(start_ + 5), 1);
  EXPECT_TRUE(NoAction(kWaitContentMs));
  // A key passed on by the menu thread restarts the quiet time.
  const time_t key_at = Clock_WallNow();
  KeyHandled();
  const int64_t set_ms = SteadyMs();
  ASSERT_EQ(Clock_SetWall(key_at + 2), 1);
  const bool none_after_key = !NoAction(200);
  if (SteadyMs() - set_ms < kJudgeQuietMs - 2000) {
    EXPECT_TRUE(none_after_key) << "two seconds after a key";
  }
  ASSERT_EQ(Clock_SetWall(key_at + 6), 1);
  EXPECT_TRUE(NoAction(kWaitContentMs));
  // Playback ends: no more keys.
  gp_state_thread->state_dec.DecExit.store(1);
  ASSERT_TRUE(Ended());
  ASSERT_EQ(Clock_SetWall(start_ + 30), 1);
  EXPECT_FALSE(NoAction(200));
}

}  // namespace
