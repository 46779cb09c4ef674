// Reader of vigil's wake-ups (see pthread_netwake.h): the thread, the count
// of wake-ups read with the condition its waiters sleep on, and the
// eventfds of the main thread's wake-ups and of the reader's stop. Entered
// by the main thread and by the threads waiting for replies. The reader
// never waits for anything but its FIFO and its stop.
#include "netd/pthread_netwake.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace {

std::mutex g_wake_mutex;           // guards g_seen and g_running
std::condition_variable g_wake_cv;  // signalled for every batch of wake-ups read
uint64_t g_seen = 0;               // wake-ups read; writer: the reader
bool g_running = false;            // a reader runs; writer: the main thread

pthread_t g_reader{};
int g_fifo_fd = -1;                // read by the reader only while it runs
int32_t g_main_id = 0;
NetWakeOther g_other = nullptr;

// Process-lifetime eventfds: the main thread's wake-ups (one a read) and the reader's stop.
int MainFd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);
  return fd;
}
int StopFd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

void *pthread_netwake(void *) {
  pthread_setname_np(pthread_self(), "netwake");
  pollfd p[2] = {{g_fifo_fd, POLLIN, 0}, {StopFd(), POLLIN, 0}};
  for (;;) {
    if (poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (p[1].revents) break;
    // Whole words only: vigil writes each address in one write of 4 bytes.
    int32_t tokens[64];
    const ssize_t n = read(g_fifo_fd, tokens, sizeof tokens);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) Clock_SleepMs(NET_WAKE_UNREAD_STEP_MS);
      continue;
    }
    {
      std::lock_guard<std::mutex> lk(g_wake_mutex);
      g_seen++;
    }
    g_wake_cv.notify_all();
    for (ssize_t k = 0; k < n / (ssize_t)sizeof tokens[0]; k++) {
      if (tokens[k] == g_main_id) {
        const uint64_t one = 1;
        (void)!write(MainFd(), &one, sizeof one);
      } else if (g_other) {
        g_other(tokens[k]);
      }
    }
  }
  return nullptr;
}

}  // namespace

int NetWake_Start(int fifo_fd, int32_t main_id, NetWakeOther other) {
  NetWake_Stop();
  if (fifo_fd < 0 || MainFd() < 0 || StopFd() < 0) return 0;
  g_fifo_fd = fifo_fd;
  g_main_id = main_id;
  g_other = other;
  if (pthread_create(&g_reader, nullptr, pthread_netwake, nullptr) != 0) return 0;
  std::lock_guard<std::mutex> lk(g_wake_mutex);
  g_running = true;
  return 1;
}

void NetWake_Stop() {
  {
    std::lock_guard<std::mutex> lk(g_wake_mutex);
    if (!g_running) return;
    g_running = false;
  }
  const uint64_t one = 1;
  (void)!write(StopFd(), &one, sizeof one);
  pthread_join(g_reader, nullptr);
  uint64_t drained;
  (void)!read(StopFd(), &drained, sizeof drained);
  g_wake_cv.notify_all();
}

uint64_t NetWake_Seen() {
  std::lock_guard<std::mutex> lk(g_wake_mutex);
  return g_seen;
}

int NetWake_WaitAfter(uint64_t seen, int64_t end_ms) {
  const int64_t now = Clock_MonoMs();
  if (now >= end_ms) return 0;
  std::unique_lock<std::mutex> lk(g_wake_mutex);
  if (!g_running) {
    lk.unlock();
    const int64_t left = end_ms - now;
    Clock_SleepMs(left < NET_WAKE_UNREAD_STEP_MS ? left : NET_WAKE_UNREAD_STEP_MS);
  } else {
    const int64_t left = end_ms - now;
    const auto step = std::chrono::milliseconds(left < NET_WAKE_BACKSTOP_MS ? left : NET_WAKE_BACKSTOP_MS);
    g_wake_cv.wait_for(lk, step, [seen] { return g_seen != seen || !g_running; });
  }
  return 1;
}

int NetWake_MainFd() { return MainFd(); }

int NetWake_TakeMain() {
  uint64_t one;
  return read(MainFd(), &one, sizeof one) == (ssize_t)sizeof one ? 1 : 0;
}

void NetWake_DropMain() {
  while (NetWake_TakeMain()) {
  }
}
