// Idle watcher of playback pthreadJustNoAction: while a recording plays it
// tells the menu controller that nothing happened for about four seconds
// (KEY_NOACTION into the setup mailbox), unless the controller reported a
// key through the watcher's own mailbox meanwhile. Started by the search
// page with each playback; one watcher at a time; ends itself within a poll
// of the playback's end. Touches only its own mailbox, the setup mailbox
// and its counter; never blocks on a mailbox while no playback runs.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "common/key_code.h"
#include "common/pthread_signal.h"
#include "platform/clock.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"

namespace {
constexpr int kPollMs = 10;          // between two looks at the mailbox
constexpr int kIdlePolls = 400;      // empty polls before a no-action key
constexpr int kDecoderStartMs = 1000;  // a playback whose decoder is still starting
std::atomic<bool> g_inside{false};   // a watcher runs

bool Playing() {
  return Thread_DecRunning() == 1 || gp_state_thread->state_dec.IsRunning.load() == 1;
}

// Posts the no-action key as the input thread posts a mouse event; waits
// while the setup mailbox is full, but only as long as the playback lasts.
void PostNoAction() {
  PTHREAD_SIGNAL msg{};
  msg.start_id = PTHREAD_INPUT;
  msg.m_signal = SIGNAL_KEY;
  msg.m_value = KEY_NOACTION;
  msg.m_source = KEY_SOURCE_MOUSE;
  while (pthread_send_signal_nowait(&msg, PTHREAD_SETUP, 0) != 1) {
    if (!Playing() || Thread_StopRequested()) return;
    Clock_SleepMs(kPollMs);
  }
}
}  // namespace

void *pthreadJustNoAction(void *) {
  pthread_detach(pthread_self());
  std::printf("\n pthreadJustNoAction start, pid=%d\n", (int)getpid());
  bool idle = false;
  if (!g_inside.compare_exchange_strong(idle, true)) return nullptr;  // one watcher is enough
  // Each playback starts its own four seconds.
  int count = 0;
  const int64_t start_by = Clock_MonoMs() + kDecoderStartMs;
  while (!Thread_StopRequested() && (Playing() || Clock_MonoMs() < start_by)) {
    Clock_SleepMs(kPollMs);
    PTHREAD_SIGNAL msg{};
    if (pthread_receive_signal(&msg, PTHREAD_NOACTION, 0) == 1) {
      count = 0;
      continue;
    }
    if (++count > kIdlePolls) {
      count = 0;
      PostNoAction();
    }
  }
  g_inside.store(false);
  return nullptr;
}
