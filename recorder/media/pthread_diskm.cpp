// Disk manager thread pthread_diskm: mounts, watches and frees the disks.
// Runs in its own thread; takes only its own mailbox.
// For now a stand-in: sets its start flag, waits for the end of start-up and
// idles until an orderly stop.
#include <pthread.h>

#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"

void *pthread_diskm(void *) {  // stand-in body until the disk manager lands
  pthread_detach(pthread_self());
  Thread_StandInRun(gp_state_thread->state_diskm.InitOK);
  gp_state_thread->state_diskm.InitOK.store(0);  // 1 only while the thread runs
  return nullptr;
}
