// Connections of the command port waiting for a login place: when every
// place of the login guard is taken and none gives way, a connection from
// an address below its share waits here instead of being refused, and the
// next free place goes to the waiting one of an address that logged in
// lately, else whose address has the fewest logins in progress (then the
// oldest), so a real user is answered however many addresses flood. A silent login that gave way hands its connection
// back (its message unread) to wait again. A connection it lets go is
// answered LOGIN_REFUSED before it is closed, never only closed. Entered by
// the netsys listener; the login threads only hand connections back,
// through a small inbox under its own mutex. Never holds a connection past
// its login wait, nor one whose client hung up.
#pragma once
#include <netinet/in.h>

#include <cstdint>

#include "netd/net_login_guard.h"

constexpr int NET_LOGINS_WAITING = 2 * NET_LOGINS_AT_ONCE;  // connections waiting at once, one per address

// What became of a login the listener tried to start.
enum NetLoginStart : int {
  NET_LOGIN_STARTED = 0,   // its thread runs: the connection is handed over
  NET_LOGIN_REFUSED = 1,   // refused for good: the connection is to be closed
  NET_LOGIN_NO_PLACE = 2,  // every place taken: it may wait
};
// Starts the login of a connection (the listener's own starter; tests give
// another): a NetLoginStart.
using NetLoginStarter = int (*)(int fd, const sockaddr_in &peer, int64_t wait_end);

// A connection that found no place waits for one. One per address; with
// the list full (after those whose client hung up or whose wait is over
// are let go) it takes the place of the last waiting connection in the
// order of places (an address that did not log in lately, then the busiest,
// then the newest) when that one comes after its own, which is refused. 1 it waits; 0 it cannot (the
// caller refuses it).
int NetLoginQueue_Put(int fd, const sockaddr_in &peer, int64_t wait_end);
// A login thread hands back the connection of a silent login that gave way
// (its message unread, its login wait counted from its accept); the
// listener takes it in at its next NetLoginQueue_Start. 1 taken; 0 the
// inbox is full (the caller refuses it).
int NetLoginQueue_Return(int fd, const sockaddr_in &peer, int64_t wait_end);
// Takes in the connections handed back (one that cannot wait is refused),
// refuses the waiting connections whose login wait is over (guard clock)
// or whose client hung up, then starts waiting logins in their order while
// start finds places.
void NetLoginQueue_Start(NetLoginStarter start);
// Connections waiting now, those handed back included.
int NetLoginQueue_Count();
// How long the listener may wait for a connection or a change of places
// (NetGuard_ChangeFd) before the first waiting connection's login wait is
// over: 0 to at most max_ms.
int NetLoginQueue_WaitMs(int max_ms);
// Refuses every waiting connection (the listener ends).
void NetLoginQueue_CloseAll();
