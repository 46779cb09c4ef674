// What the command server's request handlers share: the session a handler
// serves, the reply helpers, the rights check, the pause between the chunks
// of a long transfer, and the handlers of the record database, the logs and
// remote playback (each in the file of its subject). Entered by the session
// threads only; a session is used by its own thread alone. Handlers never
// hold a slot mutex across a send, a receive or a file read.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "common/dvrsetup.h"
#include "common/msg_queue.h"
#include "common/net_msg_codec.h"

// Messages read from the connection between the chunks of a transfer and
// not served there: they are served, in order, once the transfer is over.
constexpr uint32_t NET_KEPT_MAX_MSGS = 16;
constexpr uint32_t NET_KEPT_MAX_BYTES = 256 * 1024;

// What a session thread carries.
struct NetSysSession {
  int slot = 0;
  int32_t id = 0;                    // queue address
  int fd = -1;                       // command connection
  uint8_t user_id = 0;               // user record index
  MSG_QUEUE *msg = nullptr;          // exchanges with vigil
  DVRSETUP *setup = nullptr;         // own configuration copy (rights checks)
  uint8_t *reply = nullptr;          // reply buffer, NET_MSG_MAX_TO_CLIENT bytes
  bool setup_loaded = false;
  uint8_t *side = nullptr;           // receive buffer between chunks (NET_MSG_MAX_TO_RECORDER)
  NetMsgDecoder side_dec;
  std::deque<std::vector<uint8_t>> kept;  // whole messages waiting to be served
  uint32_t kept_bytes = 0;
};

// Sends total bytes of s.reply; 1 when all went out.
int NetSys_SendReply(const NetSysSession &s, uint32_t total);
// Builds and sends a message with one 32-bit word.
int NetSys_SendWord(const NetSysSession &s, int32_t type, uint32_t value);
// Seals s.reply (payload already in place) as a reply of total bytes and sends it.
int NetSys_SealAndSend(const NetSysSession &s, int32_t type, uint32_t total);
// Right check of a handler: 1 granted; else NO_RIGHT carrying the request's type.
int NetSys_HasRight(const NetSysSession &s, int kind, int32_t type);
// 1 while the session's slot is in use and the command server runs.
int NetSys_SessionGoesOn(const NetSysSession &s);
// Between two chunks of a transfer: reads the messages already waiting on
// the connection. Those that may be served in the middle of a transfer are
// served at once (heart beats, PTZ, close, play status ...); the others are
// kept, with everything behind them, until the transfer is over. 1 when the
// transfer may go on, 0 when the session ended.
int NetSys_BetweenChunks(NetSysSession &s);

// ---- Record database and logs (netsys_query.cpp) ----
int NetSys_DoWantDBDate(NetSysSession &s, const NetMsg &m);
int NetSys_DoWantDBDayFile(NetSysSession &s, const NetMsg &m);
int NetSys_DoWantLogFile(NetSysSession &s, const NetMsg &m);    // system log and event log
int NetSys_DoLogNum(NetSysSession &s, const NetMsg &m);         // LOG_NUM and EVENT_NUM

// ---- Remote playback (netsys_play.cpp) ----
int NetSys_DoPlayFileName(NetSysSession &s, const NetMsg &m);
int NetSys_DoWantPlayFileInfo(NetSysSession &s, const NetMsg &m);
int NetSys_DoSendFileIndex(NetSysSession &s, const NetMsg &m);
int NetSys_DoSendPESPacket(NetSysSession &s, const NetMsg &m);
int Netsys_DoPlayStatusChange(NetSysSession &s, const NetMsg &m);
// Closes the session's remote-play file (session end, CLIENT_TCP_CLOSE).
// The caller holds the slot mutex.
void NetSys_ClosePlayFileLocked(int slot);
