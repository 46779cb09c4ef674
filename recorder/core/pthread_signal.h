// Thread mailboxes: nineteen one-message slots, one per thread number
// (common/pthread_signal.h). A slot holds at most one PTHREAD_SIGNAL taken
// by its receiver; behind it a full slot keeps a bounded row of messages
// that must not be lost (a mouse move, whose newer one replaces it, and the
// keys of a keeping send), each put in the slot, in order, as soon as the
// one before is taken. Other senders wait (or, polling, give up) while the
// slot is full. Each slot counts its traffic, so that a reader can tell
// when every message posted has been dealt with. Entered by every thread
// that posts or takes.
#pragma once
#include <cstdint>

#include "common/pthread_signal.h"

// Messages a full slot keeps behind the one it holds.
constexpr int MAILBOX_KEPT = 32;

// Traffic of one slot since pthread_signal_init.
struct MailboxCounts {
  uint64_t posted;     // messages put in the slot (a kept one once it moves in)
  uint64_t dropped;    // sends that gave up on a full slot (not posted, not kept)
  uint64_t merged;     // kept moves replaced by a newer move
  uint64_t taken;      // messages taken out
  uint64_t done;       // taken messages their receiver said it is done with
  uint32_t kept;       // messages kept behind the slot's own now (not yet posted)
  uint32_t kept_moves; // of them mouse moves
};

// Empties all slots and zeroes their counts. Called once in start-up before
// the first thread; result 1.
int pthread_signal_init();
// Takes the message of slot thread_num into *out (the oldest kept message,
// if any, moves into the slot at once). wait 1 blocks until one arrives; 0
// returns at once. Result 1 taken, 0 none (or bad slot number).
int pthread_receive_signal(PTHREAD_SIGNAL *out, int thread_num, int wait);
// Every send: a mouse move (SIGNAL_KEY with MOUSE_MOVE or
// MOUSE_LEFT_DOWN_MOVE) that finds the slot full is kept behind it without
// waiting, replacing a kept move that is last in the row (the receiver
// reads the pointer as it handles a move, so the newer one stands for the
// older); only a row full of other messages makes it wait like any other.
//
// Posts msg, blocking while the slot is full. Result 1, 0 for a bad slot
// number.
int pthread_send_signal(const PTHREAD_SIGNAL *msg, int thread_num);
// block 0: polls a full slot eleven times 500 us apart and drops the message
// (result 0) if it stays full; otherwise posts (result 1). block != 0 is
// pthread_send_signal.
int pthread_send_signal_nowait(const PTHREAD_SIGNAL *msg, int thread_num, int block);
// Posts msg, waiting up to wait_ms for the slot. Result 1 posted (or a move
// kept), 0 still full then (not counted dropped: the caller decides) or a
// bad slot number.
int pthread_send_signal_within(const PTHREAD_SIGNAL *msg, int thread_num, int wait_ms);
// Posts msg, or keeps it behind the full slot in order; only while
// MAILBOX_KEPT messages are kept already it waits up to wait_ms for room
// and then drops it (counted). For messages that must not be lost from a
// thread that must not wait long. Result 1 posted or kept, 0 dropped (or a
// bad slot number).
int pthread_send_signal_kept(const PTHREAD_SIGNAL *msg, int thread_num, int wait_ms);
// The receiver of a slot is done with the message it took last: its
// handling (drawing included) is over. Called by the receivers of the key
// path (main loop, menu thread, the manager that clears unread slots).
void pthread_signal_done(int thread_num);
// The counts of slot thread_num (all 0 for a bad number), read done first
// and kept before posted: done == posted with nothing kept says no message
// was waiting or being handled then.
MailboxCounts pthread_signal_counts(int thread_num);
