// Queue thread pthread_queue: answers the network daemon's requests.
// Runs in its own thread; never blocks the recorder on the daemon.
// For now a stand-in: sets its start flag, waits for the end of start-up and
// idles until an orderly stop.
#include <pthread.h>

#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"

void *pthread_queue(void *) {  // stand-in body until the queue thread lands
  pthread_detach(pthread_self());
  Thread_StandInRun(gp_state_thread->state_queue.InitOK);
  return nullptr;
}
