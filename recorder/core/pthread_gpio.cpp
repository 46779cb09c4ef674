// Video-loss poller pthread_gpio: every three seconds it asks the video
// decoder chips which cameras have no signal and publishes the complement
// as VideoState, the video-present bits. Runs in its own thread only;
// writes nothing but VideoState and its start flag. A failed reading keeps
// the last known state (at start: every camera present).
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"
#include "recorder/core/tw2865.h"

namespace {
constexpr int kPollMs = 3000;  // between two readings of the chips
constexpr int kManagerStartMs = 2000, kStartPollMs = 10;

// The chips' loss bits; false when the reading failed.
bool ReadLoss(uint16_t *loss) {
  Tw2865VideoLoss rec{};
  if (Tw2865_CheckVideoLoss(&rec) != 0) return false;
  *loss = rec.LossBits;
  return true;
}

void Publish(uint16_t loss) {
  gp_state_thread->state_sysmanage.VideoState.store((uint16_t)~loss);
  std::printf("pthread_gpio: LossChannel=0x%x\n", loss);
}
}  // namespace

void *pthread_gpio(void *) {
  pthread_detach(pthread_self());
  std::printf("\t  !!! pthread_gpio start! pid=%d\n", (int)getpid());
  // The alarm manager starts first and marks every camera present; the
  // first reading goes after that, never under it.
  const int64_t until = Clock_MonoMs() + kManagerStartMs;
  while (gp_state_thread->state_sysmanage.InitOK.load() != 1 && Clock_MonoMs() < until && !Thread_StopRequested())
    Clock_SleepMs(kStartPollMs);
  uint16_t previous = 0;
  if (!ReadLoss(&previous)) previous = 0;  // every camera taken as present
  Publish(previous);
  Thread_ReportStarted(gp_state_thread->state_warning.InitOK);
  if (!Thread_WaitMainInit()) return nullptr;
  while (!Thread_WaitStop(kPollMs)) {
    uint16_t loss = 0;
    if (!ReadLoss(&loss) || loss == previous) continue;
    previous = loss;
    Publish(loss);
    Event_Write("gpio", "video loss 0x%04x", loss);
  }
  return nullptr;
}
