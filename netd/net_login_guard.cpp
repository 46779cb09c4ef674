// Login guard (see net_login_guard.h): small tables of peer addresses and
// user names with their failures and delays, the standing shared by the
// addresses beyond the table, the addresses that logged in (and their
// file), and the table of logins in progress with the one being judged per
// address, under one mutex, on one clock. Entered by the netsys listener
// and the login threads. Never sleeps or writes a file while holding the
// mutex and never returns holding it; shuts a connection down only while
// its login cannot close it (its phase is not ENDING).
#include "netd/net_login_guard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "base/vlog.h"
#include "netd/net_known_file.h"
#include "platform/clock.h"

namespace {

struct GuardEntry {
  uint32_t ip = 0;
  bool used = false;
  int failures = 0;         // failed logins since the last success
  int64_t not_before = 0;   // guard clock: no answer to a login before this
  int64_t last_seen = 0;    // guard clock of the last use (eviction order)
};

// Failure delay of one user name.
struct UserEntry {
  char name[8] = {};        // as sent, NUL-padded
  bool used = false;
  int failures = 0;
  int64_t not_before = 0;
  int64_t last_seen = 0;
};

// An address that logged in.
struct KnownEntry {
  uint32_t ip = 0;
  bool used = false;
  uint64_t order = 0;       // the later its last success, the higher
};
static_assert(NET_GUARD_KNOWN == NET_KNOWN_FILE_ADDRESSES, "the file holds every address remembered");

// One login in progress.
struct LoginEntry {
  bool used = false;
  uint32_t generation = 0;      // bumped each time the entry is taken
  uint32_t ip = 0;
  int fd = -1;                  // its connection (shut down to make it give way)
  int phase = NET_LOGIN_SILENT;
  bool judging = false;         // its address's login being judged
  uint32_t judge_key = 0;       // whose turn it takes: its ip, or kOthersKey
  int64_t since = 0;            // guard clock of the admission (age order)
  std::atomic<int> *give_way = nullptr;  // the login's own flag (lives as long as its thread)
};

// Judgement key of the addresses beyond the table (no client has address 0).
constexpr uint32_t kOthersKey = 0;

std::mutex g_guard_mutex;
GuardEntry g_entries[NET_GUARD_ADDRESSES];
GuardEntry g_others;                 // failures of the addresses the table had no place for
KnownEntry g_known[NET_GUARD_KNOWN];
uint64_t g_known_order = 0;          // order of the latest success
std::mutex g_known_file_mutex;       // the file's path and writes; taken before g_guard_mutex
std::string g_known_path;            // the file of g_known; empty: none. Under g_known_file_mutex
UserEntry g_users[NET_GUARD_USERS];
LoginEntry g_logins[NET_LOGINS_AT_ONCE];
std::atomic<NetGuardClock> g_clock{nullptr};
std::atomic<int> g_login_wait_ms{NET_LOGIN_WAIT_MS};
std::atomic<uint64_t> g_failed_logins{0};  // failed logins judged; writers: login threads

int LoginsOf(uint32_t ip) {
  int n = 0;
  for (const LoginEntry &l : g_logins) n += (l.used && l.ip == ip) ? 1 : 0;
  return n;
}

// The delay schedule shared by addresses and user names: a single slip is
// answered at once; from the second failure on 1 s, 2 s, ... up to 30 s
// after the failure itself. Failures of one standing judged together (a
// name tried from many addresses at once) are each answered one delay
// after their own judgement, never after the answer before: a flood's
// answers do not queue up, and none is due later than one delay after
// its last failure. Under the mutex.
int64_t NextAnswer(int *failures, int64_t *not_before, int64_t now) {
  if (*failures < 16) (*failures)++;
  if (*failures == 1) return now > *not_before ? now : *not_before;
  int64_t delay = NET_LOGIN_DELAY_FIRST_MS << (*failures - 2);
  if (delay > NET_LOGIN_DELAY_MAX_MS) delay = NET_LOGIN_DELAY_MAX_MS;
  if (now + delay > *not_before) *not_before = now + delay;
  return *not_before;
}

// Whether a standing last used at last_seen, its delay running to
// not_before, has been left alone for the forget time: its failures are
// forgotten. Under the mutex.
bool Quiet(int64_t last_seen, int64_t not_before, int64_t now) {
  const int64_t last = last_seen > not_before ? last_seen : not_before;
  return now - last >= NET_GUARD_FORGET_MS;
}
bool Quiet(const GuardEntry &e, int64_t now) { return Quiet(e.last_seen, e.not_before, now); }

GuardEntry *Tracked(uint32_t ip) {
  for (GuardEntry &e : g_entries)
    if (e.used && e.ip == ip) return &e;
  return nullptr;
}

KnownEntry *KnownOf(uint32_t ip) {
  for (KnownEntry &k : g_known)
    if (k.used && k.ip == ip) return &k;
  return nullptr;
}

bool Known(uint32_t ip) { return KnownOf(ip) != nullptr; }

// The addresses that logged in, the latest success first, into out
// (NET_GUARD_KNOWN). Their number. Under the mutex.
int KnownInOrder(uint32_t *out) {
  const KnownEntry *sorted[NET_GUARD_KNOWN];
  int n = 0;
  for (const KnownEntry &k : g_known) {
    if (!k.used) continue;
    int at = n++;
    for (; at > 0 && sorted[at - 1]->order < k.order; at--) sorted[at] = sorted[at - 1];
    sorted[at] = &k;
  }
  for (int i = 0; i < n; i++) out[i] = sorted[i]->ip;
  return n;
}

// Replaces the file of the addresses that logged in with those remembered
// now, when there is one. The file's mutex orders the writes: the last
// one holds the latest list. Not under the guard's mutex.
void SaveKnown() {
  std::lock_guard<std::mutex> f(g_known_file_mutex);
  if (g_known_path.empty()) return;
  uint32_t ips[NET_GUARD_KNOWN];
  int n;
  {
    std::lock_guard<std::mutex> lk(g_guard_mutex);
    n = KnownInOrder(ips);
  }
  (void)NetKnownFile_Write(g_known_path, ips, n);  // a failure is printed by the writer
}

// Whether a login of the address (or of those beyond the table: key 0) is
// being judged. Under the mutex.
bool Judging(uint32_t key) {
  for (const LoginEntry &l : g_logins)
    if (l.used && l.judging && l.judge_key == key) return true;
  return false;
}

// The place a new address may take: a free one, else the entry seen
// longest ago among those with nothing to lose (failures cleared by a
// success, or quiet) and no login being judged. nullptr: every place holds
// an address that failed lately. Under the mutex.
GuardEntry *FreePlace(int64_t now) {
  GuardEntry *pick = nullptr;
  for (GuardEntry &e : g_entries) {
    if (!e.used) return &e;
    if (e.failures != 0 && !Quiet(e, now)) continue;
    if ((!pick || e.last_seen < pick->last_seen) && !Judging(e.ip)) pick = &e;
  }
  return pick;
}

// The standing shared by the addresses beyond the table, forgotten once
// quiet. Under the mutex.
GuardEntry *Others(int64_t now) {
  if (g_others.failures != 0 && Quiet(g_others, now)) g_others = GuardEntry{};
  return &g_others;
}

// The standing that judges and delays the logins of ip: its own entry; none
// (a clean standing) for an address that logged in, or one that finds a
// place; else the one shared by the addresses beyond the table. Under the
// mutex.
GuardEntry *StandingOf(uint32_t ip, int64_t now) {
  if (GuardEntry *e = Tracked(ip)) return e;
  if (Known(ip)) return nullptr;
  GuardEntry *others = Others(now);
  return FreePlace(now) ? nullptr : others;
}

// Whether the logins of ip failed twice or more since its last success (a
// single slip costs nothing): such an address never takes the place of
// another's login. Under the mutex.
bool HeldBack(uint32_t ip) {
  const GuardEntry *e = StandingOf(ip, NetGuard_Now());
  return e && e->failures >= 2;
}

// The entry that counts a failure of ip: its own, made when a place is
// there, else the one shared beyond the table, so an address the table
// cannot hold is never judged sooner than one it holds. Under the mutex.
GuardEntry *EntryOf(uint32_t ip, int64_t now) {
  if (GuardEntry *e = Tracked(ip)) {
    e->last_seen = now;
    return e;
  }
  if (KnownEntry *k = KnownOf(ip)) *k = KnownEntry{};  // a failure: its clean standing is gone
  GuardEntry *place = FreePlace(now);
  if (!place) {
    GuardEntry *others = Others(now);
    others->used = true;
    others->last_seen = now;
    return others;
  }
  *place = GuardEntry{};
  place->ip = ip;
  place->used = true;
  place->last_seen = now;
  return place;
}

}  // namespace

void NetGuard_SetClock(NetGuardClock now) { g_clock.store(now); }

int64_t NetGuard_Now() {
  NetGuardClock c = g_clock.load();
  return c ? c() : Clock_MonoMs();
}

void NetGuard_SetLoginWaitMs(int ms) { g_login_wait_ms.store(ms > 0 ? ms : NET_LOGIN_WAIT_MS); }
int NetGuard_LoginWaitMs() { return g_login_wait_ms.load(); }
uint64_t NetGuard_FailedLogins() { return g_failed_logins.load(); }

int64_t NetGuard_NotBefore(uint32_t ip) {
  const int64_t now = NetGuard_Now();
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  const GuardEntry *e = StandingOf(ip, now);
  return e ? e->not_before : 0;
}

int64_t NetGuard_Failed(uint32_t ip) {
  g_failed_logins.fetch_add(1);
  const int64_t now = NetGuard_Now();
  int64_t at;
  bool was_known;
  {
    std::lock_guard<std::mutex> lk(g_guard_mutex);
    was_known = Known(ip);
    GuardEntry *e = EntryOf(ip, now);
    at = NextAnswer(&e->failures, &e->not_before, now);
  }
  if (was_known) SaveKnown();
  NetGuard_NoteChange();  // its logins may give way now
  return at;
}

int NetGuard_Known(uint32_t ip) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  return Known(ip) ? 1 : 0;
}

int NetGuard_Tracked(uint32_t ip) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  return Tracked(ip) ? 1 : 0;
}

void NetGuard_Succeeded(uint32_t ip) {
  bool changed;
  {
    std::lock_guard<std::mutex> lk(g_guard_mutex);
    if (GuardEntry *e = Tracked(ip)) {
      e->failures = 0;
      e->not_before = 0;
    }
    // Its own place, else a free one, else the one whose success is oldest.
    KnownEntry *place = KnownOf(ip);
    changed = !place || place->order != g_known_order;  // not already the latest
    if (!place)
      for (KnownEntry &k : g_known)
        if (!place || (place->used && (!k.used || k.order < place->order))) place = &k;
    place->ip = ip;
    place->used = true;
    if (changed) place->order = ++g_known_order;
  }
  if (changed) SaveKnown();
}

void NetGuard_KeepKnownIn(const std::string &path) {
  std::lock_guard<std::mutex> f(g_known_file_mutex);
  g_known_path = path;
  if (path.empty()) return;
  uint32_t ips[NET_GUARD_KNOWN];
  const char *why = "";
  int n = NetKnownFile_Read(path, ips, NET_GUARD_KNOWN, &why);
  if (n < 0) {
    V_FAIL("%s: %s: read as no address that logged in\n", path.c_str(), why);
    n = 0;
  }
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  for (KnownEntry &k : g_known) k = KnownEntry{};
  for (int i = n - 1; i >= 0; i--) g_known[i] = KnownEntry{ips[i], true, ++g_known_order};  // the latest first
}

namespace {
// The entry of a user name, made when missing (a full table gives up the
// entry without a pending delay seen longest ago). Under the mutex.
UserEntry *UserOf(const char *name, int64_t now) {
  char key[sizeof UserEntry::name] = {};
  std::memcpy(key, name, strnlen(name, sizeof key));
  UserEntry *pick = nullptr;
  for (UserEntry &u : g_users) {
    if (u.used && std::memcmp(u.name, key, sizeof key) == 0) {
      if (u.failures != 0 && Quiet(u.last_seen, u.not_before, now)) u.failures = 0;  // left alone: forgotten
      u.last_seen = now;
      return &u;
    }
    if (!u.used && !pick) pick = &u;
  }
  for (UserEntry &u : g_users) {
    if (pick) break;
    if (u.not_before > now) continue;
    if (!pick || u.last_seen < pick->last_seen) pick = &u;
  }
  if (!pick) return nullptr;
  *pick = UserEntry{};
  std::memcpy(pick->name, key, sizeof key);
  pick->used = true;
  pick->last_seen = now;
  return pick;
}
}  // namespace

int64_t NetGuard_UserFailed(const char *name) {
  const int64_t now = NetGuard_Now();
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  UserEntry *u = UserOf(name, now);
  if (!u) return now + NET_LOGIN_DELAY_MAX_MS;  // every name waits out a delay: the longest
  return NextAnswer(&u->failures, &u->not_before, now);
}

void NetGuard_UserSucceeded(const char *name) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  char key[sizeof UserEntry::name] = {};
  std::memcpy(key, name, strnlen(name, sizeof key));
  for (UserEntry &u : g_users)
    if (u.used && std::memcmp(u.name, key, sizeof key) == 0) u = UserEntry{};
}

int NetGuard_PeerGone(int fd, int ms, short also) {
  if (fd < 0) {
    if (ms > 0) Clock_SleepMs(ms);
    return 0;
  }
  // Unless asked for, unread bytes of the client wake nothing.
  pollfd p{fd, (short)(POLLRDHUP | also), 0};
  if (poll(&p, 1, ms) <= 0) return 0;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) ? 1 : 0;
}

int NetGuard_WaitUntil(int64_t t, int fd, const std::atomic<int> *stop, const std::atomic<int> *give_way) {
  while (NetGuard_Now() < t) {
    if ((stop && stop->load()) || (give_way && give_way->load())) return 0;
    if (NetGuard_PeerGone(fd, NET_GUARD_WAIT_STEP_MS)) return 0;
  }
  return 1;
}

namespace {
// Whether the whole login message waits on fd: its thread is about to judge it.
bool MessageThere(int fd) {
  int avail = 0;
  return ioctl(fd, FIONREAD, &avail) == 0 && avail >= (int)sizeof(NET_LOGIN_MSG);
}

// How readily a waiting login gives way: the one with the highest key goes
// first. A held-back address before one that is not; silent before
// delayed; the address with the most logins in progress; the oldest.
struct VictimKey {
  bool held_back = false;
  bool silent = false;
  int load = 0;
  int64_t since = 0;
  bool Above(const VictimKey &o) const {
    if (held_back != o.held_back) return held_back;
    if (silent != o.silent) return silent;
    if (load != o.load) return load > o.load;
    return since < o.since;
  }
};

// The login that gives way to a newcomer from ip, among those silent or
// waiting out a delay. A held-back address makes none give way (its flood
// cannot push real users or itself out); another takes the place of a
// login of a held-back address, else of one of an address with more logins
// in progress than its own. nullptr: none.
LoginEntry *Victim(uint32_t ip) {
  if (HeldBack(ip)) return nullptr;
  const int mine = LoginsOf(ip);
  const bool known = Known(ip);
  LoginEntry *pick = nullptr;
  VictimKey best;
  for (LoginEntry &l : g_logins) {
    if (!l.used || (l.phase != NET_LOGIN_SILENT && l.phase != NET_LOGIN_DELAYED)) continue;
    if (l.phase == NET_LOGIN_SILENT && MessageThere(l.fd)) continue;
    if (!known && Known(l.ip)) continue;  // an address that logged in keeps its place
    const VictimKey k{HeldBack(l.ip), l.phase == NET_LOGIN_SILENT, LoginsOf(l.ip), l.since};
    if (!k.held_back && k.load <= mine) continue;
    if (!pick || k.Above(best)) {
      pick = &l;
      best = k;
    }
  }
  return pick;
}

LoginEntry *TicketEntry(const NetLoginTicket &t) {
  if (t.index < 0 || t.index >= NET_LOGINS_AT_ONCE) return nullptr;
  LoginEntry &l = g_logins[t.index];
  return (l.used && l.generation == t.generation) ? &l : nullptr;
}
}  // namespace

int NetGuard_Admit(uint32_t ip, int fd, std::atomic<int> *give_way, NetLoginTicket *ticket) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  if (LoginsOf(ip) >= NET_LOGIN_PENDING_PER_ADDRESS) return 0;
  LoginEntry *slot = nullptr;
  for (LoginEntry &l : g_logins)
    if (!l.used) {
      slot = &l;
      break;
    }
  if (!slot) {
    // The one giving way keeps its thread until it notices; its entry is
    // the newcomer's from now on (its later calls find another generation).
    slot = Victim(ip);
    if (!slot) return 0;
    slot->give_way->store(1);
    // A silent login's message is unread: its connection may wait again.
    // A delayed one is told it was refused, and its thread answers no more.
    if (slot->phase != NET_LOGIN_SILENT) {
      (void)NetGuard_SendRefusal(slot->fd);
      (void)shutdown(slot->fd, SHUT_RDWR);
    }
  }
  slot->used = true;
  slot->generation++;
  slot->ip = ip;
  slot->fd = fd;
  slot->phase = NET_LOGIN_SILENT;
  slot->judging = false;
  slot->since = NetGuard_Now();
  slot->give_way = give_way;
  give_way->store(0);
  ticket->index = (int)(slot - g_logins);
  ticket->generation = slot->generation;
  return 1;
}

int NetGuard_TakeMessage(const NetLoginTicket &ticket) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  LoginEntry *l = TicketEntry(ticket);
  if (!l) return 0;
  l->phase = NET_LOGIN_JUDGING;
  return 1;
}

void NetGuard_SetPhase(const NetLoginTicket &ticket, int phase) {
  bool now_delayed = false;
  {
    std::lock_guard<std::mutex> lk(g_guard_mutex);
    if (LoginEntry *l = TicketEntry(ticket)) {
      now_delayed = phase == NET_LOGIN_DELAYED && l->phase != NET_LOGIN_DELAYED;
      l->phase = phase;
    }
  }
  if (now_delayed) NetGuard_NoteChange();  // it may give way now
}

void NetGuard_Release(const NetLoginTicket &ticket) {
  {
    std::lock_guard<std::mutex> lk(g_guard_mutex);
    LoginEntry *l = TicketEntry(ticket);
    if (!l) return;
    l->used = false;
    l->judging = false;
    l->fd = -1;
    l->give_way = nullptr;
  }
  NetGuard_NoteChange();  // a free place
}

namespace {
int ChangeFd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // process lifetime
  return fd;
}
}  // namespace

int NetGuard_ChangeFd() { return ChangeFd(); }

void NetGuard_NoteChange() {
  const uint64_t one = 1;
  (void)!write(ChangeFd(), &one, sizeof one);
}

void NetGuard_TakeChange() {
  uint64_t n;
  (void)!read(ChangeFd(), &n, sizeof n);
}

int NetGuard_SendRefusal(int fd) {
  NET_WORD_MSG m{};
  if (!NetMsg_Encode(&m, NET_DIR_TO_CLIENT, LOGIN_REFUSED, 0)) return 0;
  return send(fd, &m, sizeof m, MSG_DONTWAIT | MSG_NOSIGNAL) == (ssize_t)sizeof m ? 1 : 0;
}

void NetGuard_RefuseAndClose(int fd) {
  (void)NetGuard_SendRefusal(fd);
  (void)shutdown(fd, SHUT_WR);
  uint8_t unread[sizeof(NET_LOGIN_MSG)];
  for (int k = 0; k < 4 && recv(fd, unread, sizeof unread, MSG_DONTWAIT) > 0; k++) {
  }
  close(fd);
}

int NetGuard_MayWait(uint32_t ip) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  return LoginsOf(ip) < NET_LOGIN_PENDING_PER_ADDRESS && !HeldBack(ip) ? 1 : 0;
}

int NetGuard_InProgressOf(uint32_t ip) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  return LoginsOf(ip);
}

int NetGuard_TryJudge(const NetLoginTicket &ticket) {
  const int64_t now = NetGuard_Now();
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  LoginEntry *me = TicketEntry(ticket);
  if (!me) return -1;
  if (me->judging) return 1;
  // The addresses beyond the table take turns as one address.
  const GuardEntry *standing = StandingOf(me->ip, now);
  const uint32_t key = standing == &g_others ? kOthersKey : me->ip;
  if (Judging(key)) return 0;
  if (standing && standing->not_before > now) return 0;
  // A new address takes its place as its login is judged, so logins judged
  // together never count on one free place.
  if (!standing && !Known(me->ip)) {
    GuardEntry *place = FreePlace(now);
    *place = GuardEntry{};
    place->ip = me->ip;
    place->used = true;
    place->last_seen = now;
  }
  me->judging = true;
  me->judge_key = key;
  me->phase = NET_LOGIN_JUDGING;
  return 1;
}

int NetGuard_AwaitJudgement(const NetLoginTicket &ticket, const std::atomic<int> *stop,
                            const std::atomic<int> *give_way) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lk(g_guard_mutex);
    if (const LoginEntry *l = TicketEntry(ticket)) fd = l->fd;
  }
  for (;;) {
    const int r = NetGuard_TryJudge(ticket);
    if (r != 0) return r > 0 ? 1 : 0;
    NetGuard_SetPhase(ticket, NET_LOGIN_DELAYED);
    if ((stop && stop->load()) || (give_way && give_way->load())) return 0;
    if (NetGuard_PeerGone(fd, NET_GUARD_WAIT_STEP_MS)) return 0;  // its client hung up: the place goes
  }
}

void NetGuard_EndJudgement(const NetLoginTicket &ticket) {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  if (LoginEntry *l = TicketEntry(ticket)) l->judging = false;
}

int NetGuard_InProgress() {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  int n = 0;
  for (const LoginEntry &l : g_logins) n += l.used ? 1 : 0;
  return n;
}

void NetGuard_Reset() {
  std::lock_guard<std::mutex> lk(g_guard_mutex);
  for (GuardEntry &e : g_entries) e = GuardEntry{};
  for (UserEntry &u : g_users) u = UserEntry{};
  for (KnownEntry &k : g_known) k = KnownEntry{};
  g_others = GuardEntry{};
}
