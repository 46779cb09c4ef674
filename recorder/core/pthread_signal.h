// Thread mailboxes: nineteen one-message slots, one per thread number
// (common/pthread_signal.h). A slot holds at most one PTHREAD_SIGNAL; a sender
// waits (or, polling, gives up) while the previous message is untaken, a
// receiver blocks or polls. Entered by every thread that posts or takes.
#pragma once
#include "common/pthread_signal.h"

// Empties all slots. Called once in start-up before the first thread; result 1.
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
