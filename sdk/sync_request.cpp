// Synchronous requests built on DVRSocket::Transact: the request, the reply
// code it waits for, the echo it must carry and the fixed number of bytes
// copied out. Entered by caller threads only; holds no state of its own.
#include "sdk/sync_request.h"

#include <cstring>
#include <memory>

#include "common/net_msg.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "sdk/vemosdk.h"

namespace {
constexpr uint32_t kEchoOffset = NET_MSG_PAYLOAD_OFFSET;  // first payload word

// Callers whose reply echoes nothing leave match_offset and match_value at 0.
DVRSocket::ReplyWait Wait(int32_t code, uint32_t echo_offset = 0, uint32_t echo = 0) {
  DVRSocket::ReplyWait w;
  w.code1 = code;
  w.match_offset = echo_offset;
  w.match_value = echo;
  return w;
}

// A Transact outcome: the awaited reply, a refusal, or nothing.
int ResultOf(int32_t code) {
  // Any code other than the two tested counts as the awaited reply, so a new refusal code must be
  // tested here or it would pass as SYNC_OK.
  return code == DVR_REPLY_NO_RIGHT ? SYNC_NO_RIGHT : code == DVR_REPLY_NONE ? SYNC_NO_REPLY : SYNC_OK;
}
}  // namespace

// Call it only after a failure: every result but SYNC_NO_RIGHT, even SYNC_OK, gives
// VEMO_ERR_NETWORK.
int Sync_LibError(int result) { return result == SYNC_NO_RIGHT ? VEMO_ERR_NO_RIGHT : VEMO_ERR_NETWORK; }

int Sync_GetLegacyConfig(DVRSocket &conn, void *out) {
  if (!out) return SYNC_NO_REPLY;
  int32_t id = SYNC_LEGACY_SETUP_ID;
  // Sync_GetConfig waits for the same reply code, so only the echoed SetupID tells this record
  // from a single section.
  return ResultOf(conn.Transact(WANT_SYS_CONFIG, &id, sizeof id,
                                Wait(DVR_REPLY_SYS_CONFIG, kEchoOffset, (uint32_t)id), conn.WaitCount(), out,
                                SYNC_LEGACY_CONFIG_SIZE));
}

int64_t Sync_QueryCount(DVRSocket &conn, int id) {
  // 0 marks an id that is neither count request; it is turned away before anything is sent.
  int32_t type = id == DVR_REQ_LOG_NUM ? LOG_NUM : id == DVR_REQ_EVENT_NUM ? EVENT_NUM : 0;
  if (!type) return -1;
  // Only the count of the log asked: a late count of the other log is not it.
  DVRSocket::ReplyWait w;
  w.code1 = type == LOG_NUM ? DVR_REPLY_LOG_NUM : DVR_REPLY_EVENT_NUM;
  uint32_t count = 0;
  uint32_t got = 0;
  const int32_t code = conn.Transact(type, nullptr, 0, w, conn.WaitCount(), &count, sizeof count, &got);
  if (code == DVR_REPLY_NO_RIGHT) return SYNC_COUNT_NO_RIGHT;
  // A reply shorter than the four-byte count is treated like silence rather than returned half
  // filled.
  if (code == DVR_REPLY_NONE || got < sizeof count) return -1;
  // Widening to 64 bits keeps even a count of 4294967295 apart from the results -1 and -2.
  return count;
}

// For items 100 to 119, a first reply with 100 to 109 needs 8 + 10 * 1047 = 10478 bytes, fills
// slots 0 to 9 and asks for more with next at 110. A second with 110 to 119 is copied to offset
// 10478 and completes the block. A skipped reply changes neither b nor the output.
int Sync_TakeLogReply(SyncLogBlock *b, const uint8_t *payload, uint32_t len) {
  if (len < 8) return DVRSocket::SERIES_SKIP;
  uint32_t first, last;
  std::memcpy(&first, payload, 4);
  std::memcpy(&last, payload + 4, 4);
  // The order matters: once first equals next and last is not below first, last - start cannot
  // wrap, and the limit of 20 items keeps the copy inside the output.
  if (first != b->next || last < first || last > b->end || last - b->start >= SYNC_LOG_BLOCK_ITEMS)
    return DVRSocket::SERIES_SKIP;
  const uint64_t items = (uint64_t)(last - first) + 1;
  if (len < 8 + items * SYNC_LOG_SLOT) return DVRSocket::SERIES_SKIP;
  std::memcpy(b->out + 8 + (uint64_t)(first - b->start) * SYNC_LOG_SLOT, payload + 8, items * SYNC_LOG_SLOT);
  // The header is rewritten after each accepted reply, so if the series breaks off, EndItem still
  // names the last item copied.
  std::memcpy(b->out, &b->start, 4);
  std::memcpy(b->out + 4, &last, 4);
  b->next = last + 1;
  return last == b->end ? DVRSocket::SERIES_DONE : DVRSocket::SERIES_MORE;
}

int Sync_QueryLogBlock(DVRSocket &conn, uint32_t start, uint32_t end, int id, void *out) {
  // end < start is tested first because the unsigned difference would wrap. A difference of 19 is
  // the largest accepted, which is 20 items.
  if (!out || end < start || end - start >= SYNC_LOG_BLOCK_ITEMS) return SYNC_NO_REPLY;
  int32_t type = id == DVR_REQ_LOG_FILE ? WANT_LOG_FILE : id == DVR_REQ_EVENT_FILE ? WANT_EVENT_FILE : 0;
  if (!type) return SYNC_NO_REPLY;
  // The request grows with the range asked: each item after the first adds 1047 bytes, so 20 items
  // add 19 * 1047 = 19893. Apart from the two item numbers the payload stays zero.
  const uint32_t len = NET_LOG_BASE_SIZE + SYNC_LOG_SLOT * (end - start) - NET_MSG_BARE_SIZE;
  std::unique_ptr<uint8_t[]> payload(new uint8_t[len]());
  std::memcpy(payload.get(), &start, 4);
  std::memcpy(payload.get() + 4, &end, 4);
  // Cleared before asking, so slots that no reply fills read as zero; a call rejected above leaves
  // out untouched.
  std::memset(out, 0, SYNC_LOG_BLOCK_SIZE);
  SyncLogBlock b;
  b.start = b.next = start;
  b.end = end;
  b.out = static_cast<uint8_t *>(out);
  const int32_t code = type == WANT_LOG_FILE ? DVR_REPLY_LOG_FILE : DVR_REPLY_EVENT_FILE;
  bool done = false;
  const int taken =
      conn.TransactSeries(type, payload.get(), len, code, conn.WaitCount(),
                          [&](const uint8_t *p, uint32_t n) { return Sync_TakeLogReply(&b, p, n); }, &done);
  return taken == DVR_SERIES_NO_RIGHT ? SYNC_NO_RIGHT : taken > 0 ? SYNC_OK : SYNC_NO_REPLY;
}

int Sync_QueryDbDates(DVRSocket &conn, void *out) {
  if (!out) return SYNC_NO_REPLY;
  return ResultOf(conn.Transact(WANT_DB_DATE, nullptr, 0, Wait(DVR_REPLY_DB_DATE),
                                SYNC_DB_DATES_WAIT_FACTOR * conn.WaitCount(), out, SYNC_DB_LIST_SIZE));
}

// The date goes out as the payload and must come back as the first payload word, so a late list
// for another day is not taken for this one.
int Sync_QueryDbDayFiles(DVRSocket &conn, void *out, uint32_t date) {
  if (!out) return SYNC_NO_REPLY;
  return ResultOf(conn.Transact(WANT_DB_DAY_FILE, &date, sizeof date,
                                Wait(DVR_REPLY_DB_DAY_FILE, kEchoOffset, date), conn.WaitCount(), out,
                                SYNC_DB_DAY_LIST_SIZE));
}

int Sync_GetConfig(DVRSocket &conn, int32_t setup_id, void *buf, int size) {
  if (setup_id < 0 || setup_id > 7) return SYNC_NO_REPLY;  // not a single section: nothing asked
  uint32_t section = NetMsg_ConfigSectionSize(setup_id);
  if (!buf || size < 0 || (uint32_t)size != section) return SYNC_NO_REPLY;
  // The reply lands here first because it starts with the SetupID word; buf gets only the section
  // behind it, and stays unchanged on every failure.
  uint8_t record[SYNC_SETUP_RECORD_SIZE];
  uint32_t got = 0;
  const int r = ResultOf(conn.Transact(WANT_SYS_CONFIG, &setup_id, sizeof setup_id,
                                       Wait(DVR_REPLY_SYS_CONFIG, kEchoOffset, (uint32_t)setup_id),
                                       conn.WaitCount(), record, sizeof record, &got));
  if (r != SYNC_OK) return r;
  if (got != 4 + section) return SYNC_NO_REPLY;  // the codec checked it; a short one is never copied
  std::memcpy(buf, record + 4, section);
  return SYNC_OK;
}

// The size must equal the section's exactly, so a caller built with another layout sends nothing.
int Sync_SetConfig(DVRSocket &conn, int32_t setup_id, const void *section, int size) {
  if (setup_id < 0 || setup_id > 7 || !section || size < 0) return 0;
  if ((uint32_t)size != NetMsg_ConfigSectionSize(setup_id)) return 0;
  return conn.SendSetupChanged(setup_id, section, (uint32_t)size);
}
