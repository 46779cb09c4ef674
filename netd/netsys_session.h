// Session thread of the command server and its request handlers: one thread
// per logged-in slot reads the client's requests, dispatches them by type,
// relays vigil's notices and cleans the slot up at the end. Entered by the
// login thread (start) and the session thread. Never holds a slot mutex
// across a send, a receive or a queue exchange.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "common/dvr_config.h"
#include "common/msg_queue.h"
#include "common/net_msg_codec.h"
#include "netd/net_login_guard.h"

// Logs a user in on an accepted, non-blocking socket admitted by the guard
// (ticket; give_way set when it must give up its place): slot 0-4, or 5
// when the login failed (the socket is then closed), or
// NET_LOGIN_HANDED_BACK when it gave way before its message was read (the
// socket is the caller's, to wait for a place again). The login message
// must be there by wait_end (the guard's clock), counted from the accept.
constexpr int NET_LOGIN_HANDED_BACK = -1;
int NetSys_CheckLogin(int fd, const sockaddr_in &peer, const NetLoginTicket &ticket,
                      const std::atomic<int> &give_way, int64_t wait_end);
// 1 when id is the queue address of a login in progress (it fetches its
// replies itself).
int NetSys_IsLoginThread(int32_t id);
// Login exchanges in progress.
int NetSys_LoginsRunning();
// 1 when no slot has a session thread any more (all cleaned up).
int NetSys_SessionsGone();
// Starts the session thread of a filled slot. 1 / 0.
int NetSys_StartSession(int slot);

// What a SETUP_CHANGED request may relay: SetupID 0-7 with a message long
// enough for that section, 8 only with the whole record. Fills cfg (zeroed
// first) and returns 1, or 0 when the request is refused.
int NetSys_SetupChangeFromMsg(const NetMsg &msg, DVR_CONFIG *cfg);
// Turns one notice of the NetSys queue into a protocol message in out (cap
// bytes) for slot. TotalSize, or 0 when nothing is to be sent.
uint32_t NetSys_BuildNotice(const MSG_QUEUE &notice, int32_t slot, uint8_t video_inputs,
                            uint8_t *out, uint32_t cap);
