// Synchronous requests on a command connection: each sends one request and
// blocks until the recorder's matching reply has been copied out, or its
// wait runs out. Entered by caller threads; requests of one connection run
// one at a time from send to copy, and a reply is taken only when its kind
// (and, where the reply echoes it, the request's SetupID or date) fits.
#pragma once
#include <cstdint>

#include "sdk/dvr_socket.h"

constexpr int32_t SYNC_LEGACY_SETUP_ID = 0x55AA;    // whole legacy configuration record
constexpr uint32_t SYNC_LEGACY_CONFIG_SIZE = 7188;
constexpr uint32_t SYNC_LOG_BLOCK_SIZE = 20948;     // StartItem, EndItem, 20 slots of 1047
constexpr uint32_t SYNC_DB_LIST_SIZE = 16388;       // count word and up to 4096 words
constexpr int SYNC_DB_DATES_WAIT_FACTOR = 3;        // the date list waits three times as long
constexpr uint32_t SYNC_SETUP_RECORD_SIZE = 3136;   // SetupID + the largest section

// Legacy configuration record (SetupID 0x55AA) into out (7188 bytes). 1/0.
[[nodiscard]] int Sync_GetLegacyConfig(DVRSocket &conn, void *out);
// Item count of the system log (id DVR_REQ_LOG_NUM) or the event log
// (DVR_REQ_EVENT_NUM); -1 on time-out or another id.
[[nodiscard]] int64_t Sync_QueryCount(DVRSocket &conn, int id);
// Log items start..end of the system (DVR_REQ_LOG_FILE) or event log
// (DVR_REQ_EVENT_FILE) into out (20948 bytes); the reply must start at
// start. 1/0.
[[nodiscard]] int Sync_QueryLogBlock(DVRSocket &conn, uint32_t start, uint32_t end, int id, void *out);
// Dates of the record database into out (16388 bytes). 1/0.
[[nodiscard]] int Sync_QueryDbDates(DVRSocket &conn, void *out);
// Files of one day (date = year << 16 | month << 8 | day) into out (16388
// bytes); the reply must echo the date. 1/0.
[[nodiscard]] int Sync_QueryDbDayFiles(DVRSocket &conn, void *out, uint32_t date);
// One configuration section by SetupID 0-7 into buf; size must be the
// section's size and the reply must carry the same SetupID and the whole
// section. SetupID 8 and above: 1 with nothing copied (nothing asked).
// 1/0.
[[nodiscard]] int Sync_GetConfig(DVRSocket &conn, int32_t setup_id, void *buf, int size);
// Sends one section by SetupID 0-7 (size = the section's size) as
// SETUP_CHANGED; no reply is awaited. 1 sent whole, 0 refused or not sent.
[[nodiscard]] int Sync_SetConfig(DVRSocket &conn, int32_t setup_id, const void *section, int size);
