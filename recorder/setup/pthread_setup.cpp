// Menu controller thread pthread_setup: owns the menu pages from leaving live
// view until the return to it. Started by the main loop for every menu and by
// start-up for the unformatted-disk notice; takes only mailbox PTHREAD_SETUP.
// For now a stand-in without pages: it takes its mailbox, closes on the first
// key it accepts and hands live view back (MainState MAIN_IDLE); it draws
// nothing, so the live overlay stays as it was. Writes "setup" board events
// when it opens and closes. Never blocks on a mailbox other than its own.
#include <pthread.h>

#include <cstdio>

#include "platform/eventlog.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"

namespace {
// Senders whose messages the menus take: keys from the main loop and the
// input thread, the decoder's end notice, the disk manager's notices.
bool Setup_AcceptsSender(uint32_t start_id) {
  return start_id == PTHREAD_MAIN || start_id == PTHREAD_INPUT || start_id == PTHREAD_DEC ||
         start_id == PTHREAD_DISKM;
}
}  // namespace

void *pthread_setup(void *) {  // stand-in body until the menu controller lands
  pthread_detach(pthread_self());
  StateMain &m = gp_state_thread->state_main;
  Event_Write("setup", "open state %u", m.MainState.load());
  for (;;) {
    PTHREAD_SIGNAL sig{};
    if (!pthread_receive_signal(&sig, PTHREAD_SETUP, 1)) continue;
    if (!Setup_AcceptsSender(sig.start_id)) {
      std::printf("wrong signal in setup\n");
      continue;
    }
    if (m.MainState.load() == MAIN_PLAYBACK) {
      // The idle watcher of playback sees every message the menus take.
      PTHREAD_SIGNAL copy = sig;
      copy.start_id = PTHREAD_SETUP;
      (void)pthread_send_signal_nowait(&copy, PTHREAD_NOACTION, 0);
    }
    if (sig.m_signal == SIGNAL_KEY) {
      Event_Write("setup", "close on key %u", sig.m_value);
      break;
    }
  }
  m.MainState.store(MAIN_IDLE);
  return nullptr;
}
