// Login guard (see net_login_guard.h): a small table of peer addresses with
// their logins in progress and their failure delay, under one mutex.
// Entered by the netsys listener and the login threads. Never sleeps while
// holding the mutex.
#include "netd/net_login_guard.h"

#include <mutex>

#include "platform/clock.h"

namespace {

struct GuardEntry {
  uint32_t ip = 0;
  bool used = false;
  int pending = 0;          // logins in progress
  int failures = 0;         // failed logins since the last success
  int64_t not_before = 0;   // guard clock: no answer to a login before this
  int64_t last_seen = 0;    // guard clock of the last use (eviction order)
};

std::mutex g_guard_mutex;
GuardEntry g_entries[NET_GUARD_ADDRESSES];
std::atomic<NetGuardClock> g_clock{nullptr};
std::atomic<int> g_login_wait_ms{NET_LOGIN_WAIT_MS};

// The entry of ip, made when missing; a full table gives up the oldest entry
// without logins in progress, preferring those without a delay. Under the mutex.
GuardEntry *EntryOf(uint32_t ip, int64_t now) {
  GuardEntry *free_one = nullptr;
  for (GuardEntry &e : g_entries) {
    if (e.used && e.ip == ip) {
      e.last_seen = now;
      return &e;
    }
    if (!e.used && !free_one) free_one = &e;
  }
  if (!free_one) {
    for (GuardEntry &e : g_entries) {
      if (e.pending != 0) continue;
      if (!free_one) {
        free_one = &e;
        continue;
      }
      const bool e_quiet = e.not_before <= now, f_quiet = free_one->not_before <= now;
      if ((e_quiet && !f_quiet) || (e_quiet == f_quiet && e.last_seen < free_one->last_seen))
        free_one = &e;
    }
  }
  if (!free_one) return nullptr;
  *free_one = GuardEntry{};
  free_one->ip = ip;
  free_one->used = true;
  free_one->last_seen = now;
  return free_one;
}

}  // namespace

void NetGuard_SetClock(NetGuardClock now) { g_clock.store(now); }

int64_t NetGuard_Now() {
  NetGuardClock c = g_clock.load();
  return c ? c() : Clock_MonoMs();
}

void NetGuard_SetLoginWaitMs(int ms) { g_login_wait_ms.store(ms > 0 ? ms : NET_LOGIN_WAIT_MS); }
int NetGuard_LoginWaitMs() { return g_login_wait_ms.load(); }

int NetGuard_Enter(uint32_t ip) {
  const int64_t now = NetGuard_Now();
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  GuardEntry *e = EntryOf(ip, now);
  // A table full of addresses with logins in progress admits nobody new.
  if (!e || e->pending >= NET_LOGIN_PENDING_PER_ADDRESS) return 0;
  e->pending++;
  return 1;
}

void NetGuard_Leave(uint32_t ip) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  for (GuardEntry &e : g_entries)
    if (e.used && e.ip == ip && e.pending > 0) {
      e.pending--;
      return;
    }
}

int64_t NetGuard_NotBefore(uint32_t ip) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  for (const GuardEntry &e : g_entries)
    if (e.used && e.ip == ip) return e.not_before;
  return 0;
}

int64_t NetGuard_Failed(uint32_t ip) {
  const int64_t now = NetGuard_Now();
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  GuardEntry *e = EntryOf(ip, now);
  if (!e) return now + NET_LOGIN_DELAY_MAX_MS;
  if (e->failures < 16) e->failures++;
  // A single slip is answered at once; from the second failure on 1 s, 2 s, ...
  if (e->failures == 1) return now > e->not_before ? now : e->not_before;
  int64_t delay = NET_LOGIN_DELAY_FIRST_MS << (e->failures - 2);
  if (delay > NET_LOGIN_DELAY_MAX_MS) delay = NET_LOGIN_DELAY_MAX_MS;
  const int64_t from = e->not_before > now ? e->not_before : now;
  e->not_before = from + delay;
  return e->not_before;
}

void NetGuard_Succeeded(uint32_t ip) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  for (GuardEntry &e : g_entries)
    if (e.used && e.ip == ip) {
      e.failures = 0;
      e.not_before = 0;
    }
}

int NetGuard_WaitUntil(int64_t t, const std::atomic<int> *stop) {
  while (NetGuard_Now() < t) {
    if (stop && stop->load()) return 0;
    Clock_SleepMs(NET_GUARD_WAIT_STEP_MS);
  }
  return 1;
}

void NetGuard_Reset() {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  for (GuardEntry &e : g_entries) e = GuardEntry{};
}
