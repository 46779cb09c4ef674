// Login guard of the command port: bounds the logins in progress per peer
// address, so that silent connections from one address cannot lock the
// other users out, and answers failed logins of an address after a growing
// delay (the first at once, then 1 s, doubling to 30 s; a success clears
// it), so passwords cannot be tried quickly. The reply codes stay those of the protocol. The clock of
// the delays can be replaced (tests move it instead of waiting). Entered by
// the netsys listener and the login threads; one mutex inside.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int NET_GUARD_ADDRESSES = 64;          // addresses remembered at once
constexpr int NET_LOGIN_PENDING_PER_ADDRESS = 4; // logins in progress from one address
constexpr int NET_LOGIN_WAIT_MS = 5000;          // the login message must arrive within this
constexpr int64_t NET_LOGIN_DELAY_FIRST_MS = 1000;
constexpr int64_t NET_LOGIN_DELAY_MAX_MS = 30000;
constexpr int NET_GUARD_WAIT_STEP_MS = 20;       // a delayed answer looks at the clock this often

// Clock of the delays in milliseconds; nullptr restores the monotonic clock.
using NetGuardClock = int64_t (*)();
void NetGuard_SetClock(NetGuardClock now);
int64_t NetGuard_Now();
// How long a login waits for its message (tests shorten it); <= 0 restores
// NET_LOGIN_WAIT_MS.
void NetGuard_SetLoginWaitMs(int ms);
int NetGuard_LoginWaitMs();

// A connection from ip starts a login: 1 admitted, 0 when that address has
// NET_LOGIN_PENDING_PER_ADDRESS logins in progress (close it at once).
[[nodiscard]] int NetGuard_Enter(uint32_t ip);
// The login of ip has ended (every admitted login calls it once).
void NetGuard_Leave(uint32_t ip);
// Time (guard clock) before which a login of ip is not judged: the delay of
// its earlier failures; 0 none.
int64_t NetGuard_NotBefore(uint32_t ip);
// A login of ip failed (no such user, wrong password): the delay grows.
// The time before which its answer must not go out (now for a first failure).
int64_t NetGuard_Failed(uint32_t ip);
// A login of ip succeeded: its delay is cleared.
void NetGuard_Succeeded(uint32_t ip);
// Waits until the guard clock reaches t, looking at stop between steps.
// 1 reached, 0 stopped.
int NetGuard_WaitUntil(int64_t t, const std::atomic<int> *stop);
// Forgets every address (tests).
void NetGuard_Reset();
