// Thread mailboxes: nineteen one-message slots, one per thread number
// (common/pthread_signal.h). A slot holds at most one PTHREAD_SIGNAL; a sender
// waits (or, polling, gives up) while the previous message is untaken, a
// receiver blocks or polls. Each slot counts its traffic, so that a reader
// can tell when every message posted has been dealt with. Entered by every
// thread that posts or takes.
#pragma once
#include <cstdint>

#include "common/pthread_signal.h"

// Traffic of one slot since pthread_signal_init.
struct MailboxCounts {
  uint64_t posted;   // messages put in the slot
  uint64_t dropped;  // polling sends that gave up on a full slot (not posted)
  uint64_t taken;    // messages taken out
  uint64_t done;     // taken messages their receiver said it is done with
};

// Empties all slots and zeroes their counts. Called once in start-up before
// the first thread; result 1.
int pthread_signal_init();
// Takes the message of slot thread_num into *out. wait 1 blocks until one
// arrives; 0 returns at once. Result 1 taken, 0 none (or bad slot number).
int pthread_receive_signal(PTHREAD_SIGNAL *out, int thread_num, int wait);
// Posts msg, blocking while the slot holds an untaken message. Result 1, 0
// for a bad slot number.
int pthread_send_signal(const PTHREAD_SIGNAL *msg, int thread_num);
// block 0: polls a full slot eleven times 500 us apart and drops the message
// (result 0) if it stays full; otherwise posts (result 1). block != 0 is
// pthread_send_signal.
int pthread_send_signal_nowait(const PTHREAD_SIGNAL *msg, int thread_num, int block);
// The receiver of a slot is done with the message it took last: its
// handling (drawing included) is over. Called by the receivers of the key
// path (main loop, menu thread, the manager that clears unread slots).
void pthread_signal_done(int thread_num);
// The counts of slot thread_num (all 0 for a bad number), read done first:
// done == posted says no message was waiting or being handled then.
MailboxCounts pthread_signal_counts(int thread_num);
