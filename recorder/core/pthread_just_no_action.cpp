// Idle watcher pthreadJustNoAction: runs while a recording plays on the
// recorder's own outputs. The menu thread posts into its mailbox for every
// key it handles during playback; after about four seconds of board time
// without such a message the watcher sends the menu thread the no-action
// key (the playback bar then hides). Ends when playback ends (DecExit) or
// the recorder stops. Touches only its own mailbox slot, the menu thread's
// slot and its own quiet time; never blocks once playback has ended.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "base/key_code.h"
#include "platform/clock.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"

namespace {

constexpr int kPollMs = 10;
// Quiet time before the no-action key: 401 polls. Measured on the board's
// clock, so a clock set moves it on as it moves every other timer of the
// menus.
constexpr int64_t kQuietMs = 401 * kPollMs;

int64_t BoardMs() {
  const struct timespec t = Clock_WallSpec();
  return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

bool PlaybackEnded() { return gp_state_thread->state_dec.DecExit.load() != 0 || Thread_StopRequested(); }

}  // namespace

void *pthreadJustNoAction(void *) {
  pthread_detach(pthread_self());
  std::printf("\n pthreadJustNoAction start, pid=%d\n", (int)getpid());
  // Every playback starts its quiet time afresh.
  int64_t quiet_since = BoardMs();
  while (!PlaybackEnded()) {
    Clock_SleepMs(kPollMs);
    const int64_t now = BoardMs();
    PTHREAD_SIGNAL seen{};
    if (pthread_receive_signal(&seen, PTHREAD_NOACTION, 0) == 1 || now < quiet_since) {
      quiet_since = now;  // a key, or the clock was set back
      continue;
    }
    if (now - quiet_since <= kQuietMs) continue;
    quiet_since = now;
    PTHREAD_SIGNAL key{};
    key.start_id = PTHREAD_INPUT;
    key.m_signal = 0;
    key.m_value = KEY_NOACTION;
    key.m_source = KEY_SOURCE_MOUSE;
    // Waits while the menu thread's slot is full, never past the playback.
    while (!pthread_send_signal_nowait(&key, PTHREAD_SETUP, 0) && !PlaybackEnded()) {
    }
  }
  return nullptr;
}
