// Synchronous requests on a command connection: each sends one request and
// blocks until the recorder's matching reply has been copied out, or its
// wait runs out. Entered by caller threads; requests of one connection run
// one at a time from send to copy, and a reply is taken only when its kind
// (and, where the reply echoes it, the request's SetupID or date) fits;
// a request the recorder refuses for want of a right ends at once.
#pragma once
#include <cstdint>

#include "sdk/dvr_socket.h"

// Outcome of a synchronous request.
enum SYNC_RESULT : int {
  SYNC_NO_REPLY = 0,  // no reply in time, not sent, or the connection is gone
  SYNC_OK = 1,        // the reply came and was copied out
  SYNC_NO_RIGHT = 2,  // the recorder refused it: the login's user lacks the right
};
// Sync_QueryCount's result for a refused request.
constexpr int64_t SYNC_COUNT_NO_RIGHT = -2;
// The library's error for a request that did not succeed: VEMO_ERR_NO_RIGHT
// when it was refused, else VEMO_ERR_NETWORK.
int Sync_LibError(int result);

constexpr int32_t SYNC_LEGACY_SETUP_ID = NET_LEGACY_SETUP_ID;  // whole legacy configuration record
constexpr uint32_t SYNC_LEGACY_CONFIG_SIZE = NET_LEGACY_CONFIG_SIZE;
constexpr uint32_t SYNC_LOG_BLOCK_SIZE = 20948;     // StartItem, EndItem, 20 slots of 1047
constexpr uint32_t SYNC_DB_LIST_SIZE = 16388;       // count word and up to 4096 words
constexpr uint32_t SYNC_DB_DAY_ITEM_SIZE = 100;     // one MinuteItem
constexpr uint32_t SYNC_DB_DAY_MAX_ITEMS = 1000;    // the most a recorder sends for a day
constexpr uint32_t SYNC_DB_DAY_LIST_SIZE = 8 + SYNC_DB_DAY_MAX_ITEMS * SYNC_DB_DAY_ITEM_SIZE;
constexpr uint32_t SYNC_LOG_BLOCK_ITEMS = 20;       // log items one block request asks at most
constexpr uint32_t SYNC_LOG_SLOT = 1047;            // one item in a log reply
static_assert(SYNC_LOG_BLOCK_SIZE == 8 + SYNC_LOG_BLOCK_ITEMS * SYNC_LOG_SLOT);
static_assert(SYNC_LOG_SLOT == NET_LOG_ITEM_SLOT && SYNC_LOG_BLOCK_ITEMS == DVR_LOG_RANGE_MAX);
constexpr int SYNC_DB_DATES_WAIT_FACTOR = 3;        // the date list waits three times as long
constexpr uint32_t SYNC_SETUP_RECORD_SIZE = 3136;   // SetupID + the largest section

// Legacy configuration record (SetupID 0x55AA) into out (7188 bytes).
// SYNC_RESULT.
[[nodiscard]] int Sync_GetLegacyConfig(DVRSocket &conn, void *out);
// Item count of the system log (id DVR_REQ_LOG_NUM) or the event log
// (DVR_REQ_EVENT_NUM); -1 on time-out or another id, SYNC_COUNT_NO_RIGHT
// when refused.
[[nodiscard]] int64_t Sync_QueryCount(DVRSocket &conn, int id);
// Log items start..end (at most 20) of the system (DVR_REQ_LOG_FILE) or
// event log (DVR_REQ_EVENT_FILE) into out (20948 bytes: StartItem, EndItem,
// 20 slots of 1047 bytes). The recorder may answer with several replies,
// each going on where the one before ended; all of them are taken, so none
// is left to be mistaken for the answer of a later block. SYNC_OK when at
// least the first reply came (EndItem tells how far the items go), else
// SYNC_NO_REPLY or SYNC_NO_RIGHT.
[[nodiscard]] int Sync_QueryLogBlock(DVRSocket &conn, uint32_t start, uint32_t end, int id, void *out);

// The reassembly of one log block from its replies.
struct SyncLogBlock {
  uint32_t start = 0;   // first item asked
  uint32_t end = 0;     // last item asked
  uint32_t next = 0;    // the item the next reply must begin with
  uint8_t *out = nullptr;  // 20948 bytes as Sync_QueryLogBlock gives them
};
// Takes one reply payload (len bytes) into the block: a reply that does not
// begin at b->next, runs backwards or past the block, or is shorter than
// its items is skipped. DVRSocket::SeriesStep.
int Sync_TakeLogReply(SyncLogBlock *b, const uint8_t *payload, uint32_t len);
// Dates of the record database into out (16388 bytes). SYNC_RESULT.
[[nodiscard]] int Sync_QueryDbDates(DVRSocket &conn, void *out);
// Files of one day (date = year << 16 | month << 8 | day) into out
// (SYNC_DB_DAY_LIST_SIZE bytes: date, count, up to 1000 entries of 100
// bytes); the reply must echo the date. SYNC_RESULT.
[[nodiscard]] int Sync_QueryDbDayFiles(DVRSocket &conn, void *out, uint32_t date);
// One configuration section by SetupID 0-7 into buf; size must be the
// section's size and the reply must carry the same SetupID and the whole
// section. Any SetupID outside 0-7: SYNC_NO_REPLY, nothing asked.
// SYNC_RESULT.
[[nodiscard]] int Sync_GetConfig(DVRSocket &conn, int32_t setup_id, void *buf, int size);
// Sends one section by SetupID 0-7 (size = the section's size) as
// SETUP_CHANGED; no reply is awaited. 1 sent whole, 0 refused or not sent.
[[nodiscard]] int Sync_SetConfig(DVRSocket &conn, int32_t setup_id, const void *section, int size);
