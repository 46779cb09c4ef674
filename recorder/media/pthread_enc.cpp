// Encoder thread pthread_enc: encodes every channel into the frame rings.
// Runs in its own thread; never blocks on a reader of the rings.
// For now a stand-in: sets its start flag, waits for the end of start-up and
// idles until an orderly stop.
#include <pthread.h>

#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"

void *pthread_enc(void *) {  // stand-in body until the encoder lands
  pthread_detach(pthread_self());
  Thread_StandInRun(gp_state_thread->state_enc.EncInitOK);
  return nullptr;
}
