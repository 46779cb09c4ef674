// The command port's waiting connections (see net_login_queue.h): a fixed
// list owned by the netsys listener, ordered by the login guard's count of
// each address's logins in progress and by arrival, and the inbox of
// connections the login threads hand back. Entered by the listener and
// (the inbox only) the login threads; closes only connections it holds.
#include "netd/net_login_queue.h"

#include <mutex>

namespace {

struct WaitingLogin {
  int fd = -1;             // -1: a free place
  sockaddr_in peer{};
  int64_t wait_end = 0;    // guard clock: its login message must be there by then
  uint64_t arrival = 0;    // order of arrival (older first)
};

WaitingLogin g_waiting[NET_LOGINS_WAITING];  // the listener's own
uint64_t g_arrivals = 0;
std::mutex g_inbox_mutex;                    // guards g_inbox
WaitingLogin g_inbox[NET_LOGINS_AT_ONCE];    // handed back by login threads, not yet taken in

uint32_t Ip(const WaitingLogin &w) { return w.peer.sin_addr.s_addr; }

void Drop(WaitingLogin &w) {
  if (w.fd >= 0) NetGuard_RefuseAndClose(w.fd);
  w = WaitingLogin{};
}

// Lets go of the waiting connections whose client hung up or whose login
// wait is over (guard clock): neither holds a place in the list.
void DropEnded() {
  const int64_t now = NetGuard_Now();
  for (WaitingLogin &w : g_waiting)
    if (w.fd >= 0 && (now >= w.wait_end || NetGuard_PeerGone(w.fd, 0))) Drop(w);
}

// The order of waiting connections: an address that logged in lately
// before one that did not, then the fewest logins in progress.
struct Rank {
  bool known = false;
  int load = 0;
  explicit Rank(uint32_t ip) : known(NetGuard_Known(ip) != 0), load(NetGuard_InProgressOf(ip)) {}
  bool Before(const Rank &o) const { return known != o.known ? known : load < o.load; }
};

// The waiting connection to start first: by rank, then the oldest. nullptr
// when none waits.
WaitingLogin *First() {
  WaitingLogin *pick = nullptr;
  Rank pick_rank(0);
  for (WaitingLogin &w : g_waiting) {
    if (w.fd < 0) continue;
    const Rank r(Ip(w));
    if (!pick || r.Before(pick_rank) || (!pick_rank.Before(r) && w.arrival < pick->arrival)) {
      pick = &w;
      pick_rank = r;
    }
  }
  return pick;
}

}  // namespace

int NetLoginQueue_Put(int fd, const sockaddr_in &peer, int64_t wait_end) {
  const uint32_t ip = peer.sin_addr.s_addr;
  DropEnded();
  WaitingLogin *place = nullptr;
  for (WaitingLogin &w : g_waiting) {
    if (w.fd >= 0 && Ip(w) == ip) return 0;  // its address waits already
    if (w.fd < 0 && !place) place = &w;
  }
  if (!place) {
    // Full: the last by rank, the newest of those, when ranked after ip.
    Rank last(ip);
    for (WaitingLogin &w : g_waiting) {
      const Rank r(Ip(w));
      if (last.Before(r) || (place && !r.Before(last) && w.arrival > place->arrival)) {
        place = &w;
        last = r;
      }
    }
    if (!place) return 0;
    Drop(*place);
  }
  place->fd = fd;
  place->peer = peer;
  place->wait_end = wait_end;
  place->arrival = ++g_arrivals;
  return 1;
}

int NetLoginQueue_Return(int fd, const sockaddr_in &peer, int64_t wait_end) {
  {
    std::lock_guard<std::mutex> lk(g_inbox_mutex);
    WaitingLogin *place = nullptr;
    for (WaitingLogin &w : g_inbox)
      if (w.fd < 0) {
        place = &w;
        break;
      }
    if (!place) return 0;
    place->fd = fd;
    place->peer = peer;
    place->wait_end = wait_end;
  }
  NetGuard_NoteChange();  // the listener takes it in
  return 1;
}

void NetLoginQueue_Start(NetLoginStarter start) {
  WaitingLogin back[NET_LOGINS_AT_ONCE];
  {
    std::lock_guard<std::mutex> lk(g_inbox_mutex);
    for (int k = 0; k < NET_LOGINS_AT_ONCE; k++) {
      back[k] = g_inbox[k];
      g_inbox[k] = WaitingLogin{};
    }
  }
  for (WaitingLogin &w : back)
    if (w.fd >= 0 && !NetLoginQueue_Put(w.fd, w.peer, w.wait_end)) Drop(w);
  DropEnded();
  while (WaitingLogin *w = First()) {
    const int r = start(w->fd, w->peer, w->wait_end);
    if (r == NET_LOGIN_NO_PLACE) return;
    if (r == NET_LOGIN_STARTED) w->fd = -1;  // handed over
    Drop(*w);
  }
}

int NetLoginQueue_Count() {
  int n = 0;
  for (const WaitingLogin &w : g_waiting) n += w.fd >= 0 ? 1 : 0;
  std::lock_guard<std::mutex> lk(g_inbox_mutex);
  for (const WaitingLogin &w : g_inbox) n += w.fd >= 0 ? 1 : 0;
  return n;
}

int NetLoginQueue_WaitMs(int max_ms) {
  const int64_t now = NetGuard_Now();
  int64_t wait = max_ms;
  for (const WaitingLogin &w : g_waiting)
    if (w.fd >= 0 && w.wait_end - now < wait) wait = w.wait_end - now;
  return wait > 0 ? (int)wait : 0;
}

void NetLoginQueue_CloseAll() {
  for (WaitingLogin &w : g_waiting) Drop(w);
  std::lock_guard<std::mutex> lk(g_inbox_mutex);
  for (WaitingLogin &w : g_inbox) Drop(w);
}
