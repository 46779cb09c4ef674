// Record writer thread pthread_record: copies frames from the record ring into record files.
// Runs in its own thread; follows the recording requests of the alarm manager.
// For now a stand-in: sets its start flag, waits for the end of start-up and
// idles until an orderly stop.
#include <pthread.h>

#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"

void *pthread_record(void *) {  // stand-in body until the record writer lands
  pthread_detach(pthread_self());
  Thread_StandInRun(gp_state_thread->state_record.RecordInitOK);
  return nullptr;
}
