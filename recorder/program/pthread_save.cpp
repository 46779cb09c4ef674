// Save thread pthread_save: applies the network's section saves one at a
// time in the order they were taken, and serves the messages that waited
// behind them (recorder/program/save_queue.h). Started and joined by the
// queue thread, for the life of the link. Never holds the settings lock
// between two entries, and lets a reader waiting for it go first.
#include <pthread.h>

#include <cstring>

#include "common/dvr_config.h"
#include "recorder/core/settings_mutex.h"
#include "recorder/program/queue.h"
#include "recorder/program/save_queue.h"
#include "recorder/settings/setup_exchange.h"

void *pthread_save(void *) {
  pthread_setname_np(pthread_self(), "save");
  static thread_local DVR_CONFIG cfg;
  while (SaveQueueEntry *e = SaveQueue_Next()) {
    // A login's copy of the settings is not kept waiting by a run of saves.
    Setup_LetReadersIn();
    int applied = 0;
    if (e->save) {
      std::memset(&cfg, 0, sizeof cfg);
      const size_t len = (size_t)e->msg.Len < sizeof cfg ? (size_t)e->msg.Len : sizeof cfg;
      std::memcpy(&cfg, e->msg.Data, len);
      applied = Setup_NetChangeParam(&cfg, len);
      explicit_bzero(&cfg, sizeof cfg);  // User and Net sections hold passwords
    } else {
      (void)Queue_HandleMessage(&e->msg, e->bytes);
    }
    SaveQueue_Done(e, applied);
  }
  return nullptr;
}
