// Counting of failed logins for the system log (see net_fail_log.h): a
// small table of addresses with the time of their last item and the
// failures since, under one mutex. An address whose minute is over and
// that has nothing counted gives its place up; with every place taken the
// failures of new addresses are counted together under address 0.
// Entered by the login threads and the Lifevalue thread; never sleeps.
#include "netd/net_fail_log.h"

#include <cstring>
#include <mutex>

namespace {

struct FailEntry {
  uint32_t ip = 0;
  bool used = false;
  bool told = false;       // an item of the address was written
  char name[8] = {};       // user name of the last failure
  uint32_t pending = 0;    // failures since the last item
  int64_t told_at = 0;     // guard clock of the last item
};

std::mutex g_fail_mutex;
FailEntry g_fail[NET_FAIL_LOG_ADDRESSES];
FailEntry g_others;  // addresses the table has no place for

bool MinuteOver(const FailEntry &e, int64_t now) { return !e.told || now - e.told_at >= NET_FAIL_LOG_PERIOD_MS; }

// The entry of ip, taking a free place when it has none. Under the mutex.
FailEntry *EntryOf(uint32_t ip, int64_t now) {
  FailEntry *free_one = nullptr;
  for (FailEntry &e : g_fail) {
    if (e.used && e.ip == ip) return &e;
    if (!free_one && (!e.used || (e.pending == 0 && MinuteOver(e, now)))) free_one = &e;
  }
  if (!free_one) return &g_others;
  *free_one = FailEntry{};
  free_one->ip = ip;
  free_one->used = true;
  return free_one;
}

// Takes the failures counted in e into an item at now. Under the mutex.
void Tell(FailEntry &e, int64_t now, NetFailItem *out) {
  out->ip = e.ip;
  std::memcpy(out->name, e.name, sizeof out->name);
  out->count = e.pending;
  e.pending = 0;
  e.told = true;
  e.told_at = now;
}

}  // namespace

int NetFailLog_Failed(uint32_t ip, const char *name, int64_t now, NetFailItem *out) {
  std::lock_guard<std::mutex> lk(g_fail_mutex);
  FailEntry &e = *EntryOf(ip, now);
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, name, strnlen(name, sizeof e.name));
  if (e.pending < UINT32_MAX) e.pending++;
  if (!MinuteOver(e, now)) return 0;
  Tell(e, now, out);
  return 1;
}

int NetFailLog_Due(int64_t now, NetFailItem *out, int max) {
  std::lock_guard<std::mutex> lk(g_fail_mutex);
  int n = 0;
  auto take = [&](FailEntry &e) {
    if (n < max && e.pending > 0 && MinuteOver(e, now)) Tell(e, now, &out[n++]);
  };
  for (FailEntry &e : g_fail) take(e);
  take(g_others);
  return n;
}

void NetFailLog_Reset() {
  std::lock_guard<std::mutex> lk(g_fail_mutex);
  for (FailEntry &e : g_fail) e = FailEntry{};
  g_others = FailEntry{};
}
