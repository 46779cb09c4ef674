// Video-loss poller pthread_gpio: keeps VideoState, the channels with a video signal.
// Runs in its own thread only; writes nothing but VideoState and its start flag.
// It reads no loss bits: it reports a signal on every channel, sets its
// start flag, waits for the end of start-up and idles until an orderly stop.
#include <pthread.h>

#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"

namespace {
constexpr uint16_t ALL_CHANNELS_VIDEO = 0xFFFF;  // a signal on every channel
}  // namespace

void *pthread_gpio(void *) {
  pthread_detach(pthread_self());
  gp_state_thread->state_sysmanage.VideoState.store(ALL_CHANNELS_VIDEO);
  Thread_StandInRun(gp_state_thread->state_warning.InitOK);
  return nullptr;
}
