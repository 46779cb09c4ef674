// Thread mailboxes: per slot a state word, a mutex, a condition, one
// message and the counts of its traffic (posted, dropped, taken, done). The
// condition serves both directions: posting broadcasts to wake a receiver,
// taking signals once to wake a sender. Entered by every thread that posts
// or takes; never holds two slot locks at once.
#include "recorder/core/pthread_signal.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// Slot states; 0 and 2 both mean free.
constexpr uint32_t SLOT_NEVER_USED = 0;
constexpr uint32_t SLOT_FULL = 1;
constexpr uint32_t SLOT_TAKEN = 2;

// A full slot is polled this many times before a polling send gives up.
constexpr int POLL_SEND_TRIES = 10;
constexpr useconds_t POLL_SEND_SLEEP_US = 500;

struct Mailbox {
  std::atomic<uint32_t> state{SLOT_NEVER_USED};  // read without the lock by the polling paths
  std::mutex mutex;
  std::condition_variable cond;
  PTHREAD_SIGNAL msg{};  // guarded by mutex
  // Counted while the message moves (posted before the receiver can take
  // it, taken before it can be done), so a reader that reads done, then
  // posted, never sees a message in neither.
  std::atomic<uint64_t> posted{0};   // messages put in the slot (senders)
  std::atomic<uint64_t> dropped{0};  // polling sends that gave up on a full slot (senders)
  std::atomic<uint64_t> taken{0};    // messages taken out (receivers)
  std::atomic<uint64_t> done{0};     // taken messages their receiver is done with
};

Mailbox g_box[PTHREAD_NUM];

bool ValidSlot(int n) { return n >= 0 && n < PTHREAD_NUM; }
}  // namespace

int pthread_signal_init() {
  for (Mailbox &b : g_box) {
    std::lock_guard<std::mutex> lk(b.mutex);
    b.state.store(SLOT_NEVER_USED);
    memset(&b.msg, 0, sizeof b.msg);
    b.posted.store(0);
    b.dropped.store(0);
    b.taken.store(0);
    b.done.store(0);
  }
  return 1;
}

int pthread_receive_signal(PTHREAD_SIGNAL *out, int thread_num, int wait) {
  if (!ValidSlot(thread_num) || out == nullptr) return 0;
  Mailbox &b = g_box[thread_num];
  if (wait == 0 && b.state.load() != SLOT_FULL) return 0;
  std::unique_lock<std::mutex> lk(b.mutex);
  while (b.state.load() != SLOT_FULL) {
    if (wait != 1) {
      lk.unlock();
      b.cond.notify_one();
      return 0;
    }
    b.cond.wait(lk);
  }
  b.state.store(SLOT_TAKEN);
  memcpy(out, &b.msg, sizeof *out);
  b.taken.fetch_add(1);
  lk.unlock();
  b.cond.notify_one();  // a sender may wait for the slot
  return 1;
}

int pthread_send_signal(const PTHREAD_SIGNAL *msg, int thread_num) {
  if (!ValidSlot(thread_num) || msg == nullptr) return 0;
  Mailbox &b = g_box[thread_num];
  std::unique_lock<std::mutex> lk(b.mutex);
  while (b.state.load() == SLOT_FULL) b.cond.wait(lk);
  memcpy(&b.msg, msg, sizeof b.msg);
  b.posted.fetch_add(1);
  b.state.store(SLOT_FULL);
  lk.unlock();
  b.cond.notify_all();  // every waiter re-checks: the receiver takes, senders wait on
  return 1;
}

int pthread_send_signal_nowait(const PTHREAD_SIGNAL *msg, int thread_num, int block) {
  if (block != 0) return pthread_send_signal(msg, thread_num);
  if (!ValidSlot(thread_num) || msg == nullptr) return 0;
  Mailbox &b = g_box[thread_num];
  int cont = 0;
  while (b.state.load() == SLOT_FULL) {
    if (cont > POLL_SEND_TRIES) {
      std::printf("cont > 10,thread_num=%d \n", thread_num);
      b.dropped.fetch_add(1);
      return 0;
    }
    usleep(POLL_SEND_SLEEP_US);
    cont++;
  }
  return pthread_send_signal(msg, thread_num);
}

void pthread_signal_done(int thread_num) {
  if (ValidSlot(thread_num)) g_box[thread_num].done.fetch_add(1);
}

MailboxCounts pthread_signal_counts(int thread_num) {
  MailboxCounts c{};
  if (!ValidSlot(thread_num)) return c;
  const Mailbox &b = g_box[thread_num];
  // Downstream first: a message counted done was counted posted before.
  c.done = b.done.load();
  c.taken = b.taken.load();
  c.posted = b.posted.load();
  c.dropped = b.dropped.load();
  return c;
}
