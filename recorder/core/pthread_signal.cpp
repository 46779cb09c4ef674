// Thread mailboxes: per slot a state word, a mutex, a condition, one
// message, the row of messages kept behind it and the counts of its
// traffic (posted, dropped, merged, taken, done). The condition serves both
// directions: posting or keeping wakes a receiver, taking wakes the senders
// that wait for the slot or for room in the row. Entered by every thread
// that posts or takes; never holds two slot locks at once. A kept message
// is never in the slot's row while the slot is free: taking moves the
// oldest one in at once, so order across the row and later sends holds.
#include "recorder/core/pthread_signal.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/key_code.h"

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
  // Messages behind msg, oldest at kept_head; only while the slot is full.
  PTHREAD_SIGNAL kept[MAILBOX_KEPT]{};  // guarded by mutex
  uint32_t kept_head = 0;               // guarded by mutex
  // Counted while the message moves (kept before it is posted, posted
  // before the receiver can take it, taken before it can be done), so a
  // reader that reads done, then kept, then posted, never sees a message in
  // none of them.
  std::atomic<uint32_t> kept_len{0};    // messages in kept (written under mutex)
  std::atomic<uint32_t> kept_moves{0};  // of them moves (written under mutex)
  std::atomic<uint64_t> posted{0};   // messages put in the slot (senders, or the receiver for a kept one)
  std::atomic<uint64_t> dropped{0};  // sends that gave up on a full slot (senders)
  std::atomic<uint64_t> merged{0};   // kept moves replaced by a newer one (senders)
  std::atomic<uint64_t> taken{0};    // messages taken out (receivers)
  std::atomic<uint64_t> done{0};     // taken messages their receiver is done with
};

Mailbox g_box[PTHREAD_NUM];

bool ValidSlot(int n) { return n >= 0 && n < PTHREAD_NUM; }

bool IsMove(const PTHREAD_SIGNAL &m) {
  return m.m_signal == SIGNAL_KEY && (m.m_value == MOUSE_MOVE || m.m_value == MOUSE_LEFT_DOWN_MOVE);
}

// Lock held. Fills the slot.
void PutLocked(Mailbox &b, const PTHREAD_SIGNAL &m) {
  memcpy(&b.msg, &m, sizeof b.msg);
  b.posted.fetch_add(1);
  b.state.store(SLOT_FULL);
}

// Lock held, slot full. Keeps m at the end of the row; a move replaces a
// move that is last. Result 1 kept, 0 the row is full.
int KeepLocked(Mailbox &b, const PTHREAD_SIGNAL &m) {
  const uint32_t len = b.kept_len.load();
  if (IsMove(m) && len > 0) {
    PTHREAD_SIGNAL &last = b.kept[(b.kept_head + len - 1) % MAILBOX_KEPT];
    if (IsMove(last)) {
      memcpy(&last, &m, sizeof last);
      b.merged.fetch_add(1);
      return 1;
    }
  }
  if (len == MAILBOX_KEPT) return 0;
  memcpy(&b.kept[(b.kept_head + len) % MAILBOX_KEPT], &m, sizeof m);
  if (IsMove(m)) b.kept_moves.fetch_add(1);
  b.kept_len.store(len + 1);
  return 1;
}

// Lock held. Posts m into a free slot; keeps it behind a full one when it
// is a move or keep_any. Result 1 posted or kept, 0 not (slot, or row, full).
int PostOrKeepLocked(Mailbox &b, const PTHREAD_SIGNAL &m, bool keep_any) {
  if (b.state.load() != SLOT_FULL) {
    PutLocked(b, m);
    return 1;
  }
  return (keep_any || IsMove(m)) && KeepLocked(b, m);
}

// Posts or keeps m, waiting for the slot (or room in the row) wait_ms at
// most, without limit when wait_ms < 0. Result 1 posted or kept, 0 not.
int SendUntil(Mailbox &b, const PTHREAD_SIGNAL &m, bool keep_any, int wait_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms);
  std::unique_lock<std::mutex> lk(b.mutex);
  int ok = 0;
  while ((ok = PostOrKeepLocked(b, m, keep_any)) == 0) {
    if (wait_ms < 0) {
      b.cond.wait(lk);
    } else if (b.cond.wait_until(lk, end) == std::cv_status::timeout) {
      ok = PostOrKeepLocked(b, m, keep_any);
      break;
    }
  }
  lk.unlock();
  if (ok) b.cond.notify_all();  // every waiter re-checks: the receiver takes, senders wait on
  return ok;
}
}  // namespace

int pthread_signal_init() {
  for (Mailbox &b : g_box) {
    std::lock_guard<std::mutex> lk(b.mutex);
    b.state.store(SLOT_NEVER_USED);
    memset(&b.msg, 0, sizeof b.msg);
    b.kept_head = 0;
    b.kept_len.store(0);
    b.kept_moves.store(0);
    b.posted.store(0);
    b.dropped.store(0);
    b.merged.store(0);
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
  const uint32_t len = b.kept_len.load();
  if (len > 0) {
    // The oldest kept message goes in before any sender can: posted before
    // it stops counting as kept.
    const PTHREAD_SIGNAL &next = b.kept[b.kept_head];
    PutLocked(b, next);
    if (IsMove(next)) b.kept_moves.fetch_sub(1);
    b.kept_head = (b.kept_head + 1) % MAILBOX_KEPT;
    b.kept_len.store(len - 1);
  }
  lk.unlock();
  b.cond.notify_all();  // senders wait for the slot or for room in the row
  return 1;
}

int pthread_send_signal(const PTHREAD_SIGNAL *msg, int thread_num) {
  if (!ValidSlot(thread_num) || msg == nullptr) return 0;
  return SendUntil(g_box[thread_num], *msg, false, -1);
}

int pthread_send_signal_nowait(const PTHREAD_SIGNAL *msg, int thread_num, int block) {
  if (block != 0) return pthread_send_signal(msg, thread_num);
  if (!ValidSlot(thread_num) || msg == nullptr) return 0;
  Mailbox &b = g_box[thread_num];
  for (int cont = 0;; cont++) {
    if (SendUntil(b, *msg, false, 0)) return 1;
    if (cont > POLL_SEND_TRIES) {
      std::printf("cont > 10,thread_num=%d \n", thread_num);
      b.dropped.fetch_add(1);
      return 0;
    }
    usleep(POLL_SEND_SLEEP_US);
  }
}

int pthread_send_signal_within(const PTHREAD_SIGNAL *msg, int thread_num, int wait_ms) {
  if (!ValidSlot(thread_num) || msg == nullptr) return 0;
  return SendUntil(g_box[thread_num], *msg, false, wait_ms < 0 ? 0 : wait_ms);
}

int pthread_send_signal_kept(const PTHREAD_SIGNAL *msg, int thread_num, int wait_ms) {
  if (!ValidSlot(thread_num) || msg == nullptr) return 0;
  Mailbox &b = g_box[thread_num];
  if (SendUntil(b, *msg, true, wait_ms < 0 ? 0 : wait_ms)) return 1;
  std::printf("%s:%d:slot %d and its %d kept messages full: message %u/%u dropped\n", __func__, __LINE__, thread_num,
              MAILBOX_KEPT, msg->m_signal, msg->m_value);
  b.dropped.fetch_add(1);
  return 0;
}

void pthread_signal_done(int thread_num) {
  if (ValidSlot(thread_num)) g_box[thread_num].done.fetch_add(1);
}

MailboxCounts pthread_signal_counts(int thread_num) {
  MailboxCounts c{};
  if (!ValidSlot(thread_num)) return c;
  const Mailbox &b = g_box[thread_num];
  // Downstream first, kept before posted: a message counted done was
  // counted posted before, one no longer kept was posted before that.
  c.done = b.done.load();
  c.taken = b.taken.load();
  c.kept_moves = b.kept_moves.load();
  c.kept = b.kept_len.load();
  c.posted = b.posted.load();
  c.dropped = b.dropped.load();
  c.merged = b.merged.load();
  return c;
}
