// Wake-ups from vigil: the reader of /home/fifo_net, where vigil writes the
// queue address (MsgID) of each message it puts on the NET queue. The
// thread reads them as they come and wakes every thread waiting for a reply
// (each takes its own from the queue, so an answer is taken as soon as it
// is there, without polling); the main thread's own are counted on an
// eventfd it waits on, the others handed to the supervisor's handler.
// Entered by the main thread (start, stop, its own wake-ups) and by every
// thread waiting for a reply. Never takes a message from a queue itself.
#pragma once
#include <cstdint>

// A lost wake-up (vigil could not write its FIFO) costs at most this: a
// waiting thread looks at its queue again after it.
constexpr int NET_WAKE_BACKSTOP_MS = 500;

// Handles the wake-up of a thread other than the main one (the reader's
// thread; must not wait).
using NetWakeOther = void (*)(int32_t token);

// Starts the reader of fifo_fd (a reader already running is stopped first).
// main_id: the main thread's queue address. 1 started.
int NetWake_Start(int fifo_fd, int32_t main_id, NetWakeOther other);
// Stops the reader and waits for its end; then waits fall back to looking
// at the queue every NET_WAKE_UNREAD_STEP_MS.
void NetWake_Stop();
// Wake-ups read so far (a waiting thread notes it before it looks at its queue).
uint64_t NetWake_Seen();
// Waits, until the monotonic clock reaches end_ms, for a wake-up read after
// seen (at most NET_WAKE_BACKSTOP_MS; a step of NET_WAKE_UNREAD_STEP_MS while
// no reader runs). 1 time is left to look again; 0 end_ms passed.
int NetWake_WaitAfter(uint64_t seen, int64_t end_ms);
constexpr int NET_WAKE_UNREAD_STEP_MS = 10;
// Readable while wake-ups of the main thread wait (an eventfd, one a read).
int NetWake_MainFd();
// Takes one wake-up of the main thread. 1 taken; 0 none waits.
int NetWake_TakeMain();
// Forgets the main thread's wake-ups (its queue was just emptied).
void NetWake_DropMain();
