// Mobile-message thread pthread_mobilemsg: answers the mobile-message FIFO.
// Runs in its own thread; never blocks the recorder on a peer.
// It does not read the FIFO: it sets its start flag, waits for the end of
// start-up and idles until an orderly stop.
#include <pthread.h>

#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"

void *pthread_mobilemsg(void *) {
  pthread_detach(pthread_self());
  Thread_StandInRun(gp_state_thread->state_mobile.InitOK);
  return nullptr;
}
