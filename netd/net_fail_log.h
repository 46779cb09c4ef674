// Failed logins of the command port in the system log, counted per peer
// address: the first failure of an address is told at once, later ones at
// most once a minute per address in one item carrying their count, so a
// flood of guesses cannot push the other items out of the log. Entered by
// the login threads (a failure) and the Lifevalue thread (items due); one
// mutex inside, never held across a send. Never keeps a password.
#pragma once
#include <cstdint>

constexpr int NET_FAIL_LOG_ADDRESSES = 64;          // addresses counted apart at once
constexpr int64_t NET_FAIL_LOG_PERIOD_MS = 60000;   // at most one item per address in this

// One item to write: the address, the user name of its last failure (as
// sent, NUL-padded) and the failures since the address's item before.
struct NetFailItem {
  uint32_t ip = 0;       // network order; 0: addresses beyond the table, counted together
  char name[8] = {};
  uint32_t count = 0;
};

// A login of ip failed (no such user, wrong password) with user name name
// (at most 8 bytes) at now (ms, the login guard's clock). 1: an item is
// due now, in *out; 0: counted for a later item of the address.
int NetFailLog_Failed(uint32_t ip, const char *name, int64_t now, NetFailItem *out);
// The items whose address's minute is over with failures counted since, at
// most max into out (the rest at the next call). Result their number.
int NetFailLog_Due(int64_t now, NetFailItem *out, int max);
// Forgets every address (tests).
void NetFailLog_Reset();
