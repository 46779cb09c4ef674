// The view sockets' one waiter (interface in sdk/stream_poller.h): an epoll
// set of every registered socket, a table from registration to ready flag
// that the thread reads under its lock, and the thread, started by the
// first registration and ended by the last removal. A removed socket's
// event already taken from epoll finds no entry and is dropped.
#include "sdk/stream_poller.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "base/vlog.h"
#include "platform/clock.h"

namespace {

constexpr uint64_t kStopId = 0;       // the poller's own stop event
constexpr int kEventsPerWait = 64;
constexpr int kErrorPauseMs = 10;     // after a failed epoll_wait

struct Poller {
  std::mutex life;                    // registrations and the thread's start and end
  std::mutex table_mu;                // table; held by the thread while it sets flags
  std::unordered_map<uint64_t, StreamReadyFlag *> table;
  uint64_t next_id = 1;               // under life
  int registered = 0;                 // under life
  int ep = -1;                        // under life; the thread reads it while it runs
  int stop_fd = -1;                   // eventfd that ends the thread
  pthread_t thread{};
  bool running = false;               // under life
};

// A process-lifetime record, never freed: the receive threads and the
// poller's may still run while the process ends.
Poller &g_poller = *new Poller;

long Futex(std::atomic<uint32_t> *word, int op, uint32_t val, const timespec *rel) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), op, val, rel, nullptr, 0);
}

void *Poller_Thread(void *) {
  pthread_setname_np(pthread_self(), "stream_poll");
  epoll_event evs[kEventsPerWait];
  for (;;) {
    const int n = epoll_wait(g_poller.ep, evs, kEventsPerWait, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The receive threads still read at their own time-outs meanwhile.
      V_FAIL("view sockets: epoll_wait: %s\n", std::strerror(errno));
      Clock_SleepMs(kErrorPauseMs);
      continue;
    }
    std::lock_guard<std::mutex> lk(g_poller.table_mu);
    for (int i = 0; i < n; i++) {
      if (evs[i].data.u64 == kStopId) return nullptr;
      auto it = g_poller.table.find(evs[i].data.u64);
      if (it != g_poller.table.end()) StreamReady_Set(it->second);
    }
  }
}

// Starts the thread with a fresh epoll set. Under life. 1 running.
int Poller_Start() {
  Poller &p = g_poller;
  p.ep = epoll_create1(EPOLL_CLOEXEC);
  p.stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kStopId;
  if (p.ep >= 0 && p.stop_fd >= 0 && epoll_ctl(p.ep, EPOLL_CTL_ADD, p.stop_fd, &ev) == 0 &&
      pthread_create(&p.thread, nullptr, Poller_Thread, nullptr) == 0) {
    p.running = true;
    return 1;
  }
  V_FAIL("view sockets: no poller (%s); each receive thread polls its own\n", std::strerror(errno));
  if (p.ep >= 0) ::close(p.ep);
  if (p.stop_fd >= 0) ::close(p.stop_fd);
  p.ep = p.stop_fd = -1;
  return 0;
}

// Ends the thread and closes its descriptors. Under life.
void Poller_Stop() {
  Poller &p = g_poller;
  const uint64_t one = 1;
  while (::write(p.stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  pthread_join(p.thread, nullptr);
  ::close(p.ep);
  ::close(p.stop_fd);
  p.ep = p.stop_fd = -1;
  p.running = false;
}

}  // namespace

int StreamPoller_Add(int fd, StreamReadyFlag *flag) {
  Poller &p = g_poller;
  std::lock_guard<std::mutex> lk(p.life);
  if (!p.running && !Poller_Start()) return 0;
  const uint64_t id = p.next_id++;
  flag->word.store(1);
  flag->id = id;
  {
    std::lock_guard<std::mutex> tl(p.table_mu);
    p.table[id] = flag;
  }
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  ev.data.u64 = id;
  if (epoll_ctl(p.ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
    V_FAIL("view socket: epoll: %s\n", std::strerror(errno));
    {
      std::lock_guard<std::mutex> tl(p.table_mu);
      p.table.erase(id);
    }
    flag->id = 0;
    if (p.registered == 0) Poller_Stop();
    return 0;
  }
  p.registered++;
  return 1;
}

void StreamPoller_Remove(int fd, StreamReadyFlag *flag) {
  Poller &p = g_poller;
  std::lock_guard<std::mutex> lk(p.life);
  if (flag->id == 0 || !p.running) return;
  (void)epoll_ctl(p.ep, EPOLL_CTL_DEL, fd, nullptr);
  {
    std::lock_guard<std::mutex> tl(p.table_mu);
    p.table.erase(flag->id);
  }
  flag->id = 0;
  if (--p.registered == 0) Poller_Stop();
}

void StreamReady_Set(StreamReadyFlag *flag) {
  // A waiter sleeps only on 0: a flag already set has nobody to wake.
  if (flag->word.exchange(1) == 0) (void)Futex(&flag->word, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

int StreamReady_Wait(StreamReadyFlag *flag, int timeout_ms) {
  if (flag->word.exchange(0) != 0) return 1;
  const timespec rel{timeout_ms / 1000, (long)(timeout_ms % 1000) * 1000000L};
  (void)Futex(&flag->word, FUTEX_WAIT_PRIVATE, 0, &rel);
  return flag->word.exchange(0) != 0 ? 1 : 0;
}
