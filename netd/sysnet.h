// Sessions of the network daemon: the slot table operations, the user and
// rights checks, the access code, the idle count, and the calls the view,
// backup and talk servers use to admit and serve a session's connections.
// Entered by every thread of vigilnet; each call takes at most one slot
// mutex for its own duration. Never prints or logs a password.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/dvrsetup.h"
#include "common/net_transport.h"
#include "common/user_access.h"
#include "netd/net_state.h"

// ---- User and rights checks (pure: a configuration copy in, a result out) ----

// User_Check over the copy's User section: USER_CHECK_OK (*user_index
// set), USER_CHECK_NO_USER or USER_CHECK_BAD_PASSWORD.
int NetSys_CheckUser(const DVRSETUP &setup, const char *name, const char *password,
                     int *user_index);
// Value of a right (NET_RIGHT_KIND) of user record user_id (0 = no right,
// also for an invalid record or an unknown kind).
uint32_t NetSys_GetUserRight(const DVRSETUP &setup, uint8_t user_id, int kind);
constexpr int NET_NAME_LEN = USER_NAME_LEN;  // user names on the wire and in the slots

// A fresh AccessCode from the operating system's random source; 0 on the
// (practically impossible) failure of that source, which refuses the login.
uint32_t NetSys_NewAccessCode();

// ---- Slot table -------------------------------------------------------------

// First slot whose in-use flag is 0 and session thread id 0, or 5 (all busy).
// Call it and fill the slot under NetSys_LockAssign so two logins never take
// the same slot.
int NetSys_GetFreeUserSlot();
std::mutex &NetSys_AssignMutex();

// TRUE (1) when slot is in use and its AccessCode and client IPv4 address
// (network order) are the given ones. Admits a view, backup or talk connection.
int NetSys_NetUserVerify(int slot, uint32_t access_code, uint32_t ip);
// Takes the first message of a view, backup or talk connection within about
// 5 s: it must be of type want and name in its IDCode a slot 0-4 whose
// session came from peer_ip with the AccessCode at payload offset 16. The
// slot, or -1 refused (reason printed with who). *id_code: the message's
// IDCode (0 when none arrived), which a refusal carries back.
// buf: NET_MSG_MAX_TO_RECORDER bytes.
int NetSys_AdmitConnection(int fd, const std::atomic<int> *stop, uint8_t *buf, int32_t want, uint32_t peer_ip,
                           const char *who, int32_t *id_code);
// Live channels the session of slot may view: bit c = channel c. The
// administrator (user 0) holds a yes/no live right: non-zero means every
// channel of the device. Other users' masks stay as stored. 0 for a free slot.
// The live server ANDs this with the mask a client asks for.
uint32_t NetSys_LiveChannelMask(int slot);
// The same rule for a user record index and its live right value (from a
// configuration copy): the channels that user may see, bit c = channel c.
uint32_t NetSys_LiveMaskOf(uint8_t user_id, uint32_t right);
// A session's right of a kind from the rights copied at login (0 free slot).
uint32_t NetSys_SlotRight(int slot, int kind);
// In-use flag of a slot, for NetWait (transport loops end when it drops).
const std::atomic<uint8_t> *NetSys_SlotInUse(int slot);
// Frees a slot (in-use flag cleared); its session thread cleans up.
void NetSys_ReleaseSlot(int slot);
// Copies a slot's name (as sent) into out[8]; 0 when the slot is free.
int NetSys_SlotUserName(int slot, char out[8]);

// ---- Idle count -------------------------------------------------------------

// One second of the idle count: every in-use slot loses 1; at 0 it is freed.
// The Lifevalue thread calls it once a second; tests call it directly.
void NetSys_DecLifevalue();
// Lifevalue := 70 (a message arrived on the session's command connection).
void NetSys_ResetLifevalue(int slot);
// Seconds left of a slot, -1 when free (tests, diagnostics).
int NetSys_Lifevalue(int slot);
