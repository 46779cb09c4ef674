// StreamPoller: one waiter for the data of every view connection of the
// library. A receive thread that sleeps in poll on its own socket is woken
// by every frame the recorder sends, and with the recorder on the same host
// that wake runs inside the recorder's send. The poller sleeps on all the
// registered sockets at once (edge-triggered epoll) and sets the ready
// flag of each socket that got data, a close or an error, waking the
// socket's receive thread: a burst of frames to many connections costs the
// sender one wake. Entered by the connections' owners (add, remove), the
// receive threads (wait) and the poller's own thread, which runs while any
// socket is registered. A socket it cannot take is left to its receive
// thread's own poll.
#pragma once
#include <atomic>
#include <cstdint>

// A receive thread's ready flag: 1 when its socket may have something to
// read. The poller's thread sets it; the receive thread clears it before
// it reads.
struct StreamReadyFlag {
  std::atomic<uint32_t> word{0};
  uint64_t id = 0;  // the registration; 0 none
};

// Registers fd (flag->id set): from now on every arrival sets the flag.
// The flag starts set, so the first read does not wait. 1 registered; 0
// not (no poller thread or epoll), the caller polls its socket itself.
[[nodiscard]] int StreamPoller_Add(int fd, StreamReadyFlag *flag);
// Ends the registration of fd (flag->id 0); the poller no longer touches
// flag once this returned. The last removal ends the poller's thread.
void StreamPoller_Remove(int fd, StreamReadyFlag *flag);

// Sets the flag and wakes the thread waiting on it.
void StreamReady_Set(StreamReadyFlag *flag);
// Waits until the flag is set, at most timeout_ms, and clears it. 1 it was
// set, 0 time-out (or a signal).
int StreamReady_Wait(StreamReadyFlag *flag, int timeout_ms);
