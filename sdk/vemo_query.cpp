// Log and record queries (interface in sdk/vemo_query.h): the log walk
// (item count, probes of single items, a binary search for the window's
// start, blocks of 20 items forward or backward) and the record-file list
// (the database's dates, then the files of each recorder day that may hold
// a file of the window). Entered by caller threads; every reply is read
// within the bytes the connection copied out.
#include "sdk/vemo_query.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "common/net_msg_codec.h"
#include "common/record_db.h"
#include "platform/win32/win_sync.h"
#include "sdk/library_state.h"
#include "sdk/log_record_text.h"
#include "sdk/sync_request.h"
#include "sdk/vemo_device.h"

namespace {

constexpr DWORD kWalkLimitMax = 0x7FFFFFFF;  // longest log walk, ms
constexpr uint32_t kDayHead = 8;  // date and count before the entries
static_assert(sizeof(MinuteItem) == SYNC_DB_DAY_ITEM_SIZE);
constexpr uint32_t kDateListMax = (SYNC_DB_LIST_SIZE - 4) / 4;
// The recorder files a record file under the date of its start in its own
// zone, whatever this computer's: a zone within the bounds of record files'
// local times (common/record_file.h), and a file that overlaps a window
// began at most a file's length (one clock hour) before the window.

// The date word of the database's date list (year << 16 | month << 8 | day)
// of a time read as UTC.
uint32_t UtcDateWord(int64_t t) {
  const time_t v = (time_t)t;
  struct tm tm {};
  if (!gmtime_r(&v, &tm)) return 0;
  return (uint32_t)(tm.tm_year + 1900) << 16 | (uint32_t)(tm.tm_mon + 1) << 8 | (uint32_t)tm.tm_mday;
}

// One log walk: the connection, the log's requests, the caller's list.
struct LogWalk {
  DVRSocket &conn;
  int kind;            // 1 system, 2 event
  int block_id;        // DVR_REQ_LOG_FILE or DVR_REQ_EVENT_FILE
  uint32_t count;      // items in the log, at most LOG_MAX_ITEMS
  uint32_t S, E;       // the window: items later than S and earlier than E
  VEMO_LOG_LIST *out;
  DWORD begun;         // library clock (GetTickCount) when the walk began
  DWORD limit_ms;      // no request once this long has passed since
  bool late = false;   // the limit ended the walk
  bool refused = false;  // the recorder refused a block: the user has no log right
  std::unique_ptr<uint8_t[]> block{new uint8_t[SYNC_LOG_BLOCK_SIZE]};

  uint32_t BlockFirst() const { return Word(0); }
  uint32_t BlockLast() const { return Word(4); }
  uint32_t Word(uint32_t at) const {
    uint32_t w;
    std::memcpy(&w, block.get() + at, 4);
    return w;
  }
  // Item k of the block last read.
  LogItem ItemOf(uint32_t k) const {
    LogItem it;
    std::memcpy(&it, block.get() + 8 + (uint64_t)(k - BlockFirst()) * SYNC_LOG_SLOT, sizeof it);
    return it;
  }
  int Read(uint32_t first, uint32_t last) {
    if ((DWORD)(GetTickCount() - begun) >= limit_ms) {
      late = true;
      return 0;
    }
    const int r = Sync_QueryLogBlock(conn, first, last, block_id, block.get());
    refused = r == SYNC_NO_RIGHT;
    return r == SYNC_OK ? 1 : 0;
  }
  // Time of item k alone; 0 when unanswered.
  int Probe(uint32_t k, uint32_t *t) {
    if (!Read(k, k) || BlockLast() != k) return 0;
    *t = ItemOf(k).Date;
    return 1;
  }
  void Put(uint32_t at, const LogItem &it) { Vemo_LogEntryOf(it, kind, &out->Items[at]); }

  // From item k on: the items earlier than E, oldest first, up to Capacity.
  int Forward(uint32_t k) {
    out->Count = 0;
    while (k <= count && out->Count < out->Capacity) {
      const uint32_t last = count - k >= SYNC_LOG_BLOCK_ITEMS ? k + SYNC_LOG_BLOCK_ITEMS - 1 : count;
      if (!Read(k, last)) return 0;
      for (uint32_t i = BlockFirst(); i <= BlockLast(); i++) {
        const LogItem it = ItemOf(i);
        if (it.Date >= E || out->Count >= out->Capacity) return 1;
        if (it.Date > S) Put(out->Count++, it);  // an item set before S by a clock change stays out
      }
      k = BlockLast() + 1;
    }
    return 1;
  }
  // From the newest item back: the items later than S, the newest Capacity
  // of them, moved to the front oldest first.
  int Backward() {
    out->Count = 0;
    int ok = 1;
    uint32_t e = count;
    bool more = true;
    while (more && e >= 1 && out->Count < out->Capacity) {
      const uint32_t first = e > SYNC_LOG_BLOCK_ITEMS ? e - SYNC_LOG_BLOCK_ITEMS + 1 : 1;
      if (!Read(first, e) || BlockLast() != e) {
        ok = 0;  // a block taken only in part leaves a gap: the walk ends
        break;
      }
      for (uint32_t i = e; i >= first && more; i--) {
        const LogItem it = ItemOf(i);
        if (it.Date <= S || out->Count >= out->Capacity) more = false;
        else if (it.Date < E) Put(out->Capacity - 1 - out->Count++, it);
      }
      e = first - 1;
    }
    if (out->Count && out->Count < out->Capacity)
      std::memmove(out->Items, out->Items + (out->Capacity - out->Count), out->Count * sizeof(VEMO_LOG_ENTRY));
    return ok;
  }
};

// 1 when the day's file list goes into the query: a file of kind.
bool KindKeeps(int kind, const MinuteItem &m) {
  switch (kind) {
    case VEMO_FILE_MANUAL: return m.ManualMask != 0;
    case VEMO_FILE_TIMED: return m.TimedMask != 0;
    case VEMO_FILE_ALARM: return m.MotionMask != 0 || m.SensorMask != 0;
    case VEMO_FILE_TIMED_EVENT: return m.TimedEventMask != 0;
    default: return true;
  }
}

}  // namespace

int Vemo_CompareDateTime(const int a[6], const int b[6]) {
  for (int i = 0; i < 6; i++) {
    if ((unsigned)a[i] > (unsigned)b[i]) return 1;
    if ((unsigned)a[i] < (unsigned)b[i]) return -1;
  }
  return 0;
}

void Vemo_LogEntryOf(const LogItem &item, int kind, VEMO_LOG_ENTRY *out) {
  int f[6];
  Vemo_LocalFields(item.Date, f);
  out->Kind = kind;
  out->Year = (uint16_t)f[0];
  out->Month = (uint8_t)f[1];
  out->Day = (uint8_t)f[2];
  out->Hour = (uint8_t)f[3];
  out->Minute = (uint8_t)f[4];
  out->Second = (uint8_t)f[5];
  char text[LOG_ITEM_SLOT_SIZE] = {};
  FormatLogItem(item, text, sizeof text, LOG_TEXT_ENGLISH);
  static_assert(sizeof out->Text == VEMO_LOG_TEXT_MAX + 1);
  std::memset(out->Text, 0, sizeof out->Text);
  std::memcpy(out->Text, text, strnlen(text, VEMO_LOG_TEXT_MAX));
}

void Vemo_ListDayFiles(const uint8_t *reply, uint32_t len, const int start[6], const int end[6], int kind,
                       VEMO_FILE_LIST *out) {
  if (len < kDayHead) return;
  int32_t count;
  std::memcpy(&count, reply + 4, 4);
  if (count <= 0) return;
  uint32_t n = (uint32_t)count < SYNC_DB_DAY_MAX_ITEMS ? (uint32_t)count : SYNC_DB_DAY_MAX_ITEMS;
  if (n > (len - kDayHead) / SYNC_DB_DAY_ITEM_SIZE) n = (len - kDayHead) / SYNC_DB_DAY_ITEM_SIZE;
  for (uint32_t i = 0; i < n && out->Count < out->Capacity; i++) {
    MinuteItem m;
    std::memcpy(&m, reply + kDayHead + (uint64_t)i * SYNC_DB_DAY_ITEM_SIZE, sizeof m);
    if (!KindKeeps(kind, m)) continue;
    int from[6], to[6];
    Vemo_LocalFields(m.StartTime, from);
    Vemo_LocalFields(m.EndTime, to);
    if (Vemo_CompareDateTime(to, start) < 0 || Vemo_CompareDateTime(from, end) > 0) continue;
    char path[sizeof out->Items[0].Path];
    Net_TextFromWire(path, sizeof path, m.FileName, sizeof m.FileName);
    bool listed = false;  // under an earlier day too
    for (uint32_t k = 0; k < out->Count && !listed; k++) listed = std::strncmp(out->Items[k].Path, path, sizeof path) == 0;
    if (listed) continue;
    VEMO_FILE_ENTRY &e = out->Items[out->Count++];
    std::memcpy(e.Path, path, sizeof e.Path);
    std::memcpy(e.Start, from, sizeof e.Start);
    std::memcpy(e.End, to, sizeof e.End);
    e.SizeMB = (int32_t)m.FileSizeMB;
  }
}

int VemoPro16::QueryLog(int kind, const int start[6], const int end[6], VEMO_LOG_LIST *out) {
  if (!out || !start || !end || kind < VEMO_LOG_KIND_SYSTEM || kind > VEMO_LOG_KIND_EVENT ||
      (out->Capacity > 0 && !out->Items)) {
    Lib_SetError(VEMO_ERR_PARAM);
    return 0;
  }
  const bool system = kind == VEMO_LOG_KIND_SYSTEM;
  const int64_t n = Sync_QueryCount(*conn_, system ? DVR_REQ_LOG_NUM : DVR_REQ_EVENT_NUM);
  if (n < 0) {
    Lib_SetError(n == SYNC_COUNT_NO_RIGHT ? VEMO_ERR_NO_RIGHT : VEMO_ERR_NETWORK);
    return 0;
  }
  out->Count = 0;
  if (n > LOG_MAX_ITEMS) {  // no log holds that many: the count is not a log's
    Lib_SetError(VEMO_ERR_GENERAL);
    return 0;
  }
  // Counted on the library's clock, which a test can hold and move; at most
  // half the tick's range, so a wrap of the tick reads as time passed.
  const int wait_ms = conn_->WaitCount();
  const uint64_t walk_ms = wait_ms > 0 ? (uint64_t)VEMO_LOG_WALK_WAITS * (uint64_t)wait_ms : 0;
  const DWORD limit_ms = walk_ms < kWalkLimitMax ? (DWORD)walk_ms : kWalkLimitMax;
  LogWalk w{*conn_, kind, system ? DVR_REQ_LOG_FILE : DVR_REQ_EVENT_FILE, (uint32_t)n, Vemo_TimeOfFields(start), Vemo_TimeOfFields(end),
            out, GetTickCount(), limit_ms};
  int ok = 1;
  uint32_t F = 0, L = 0;
  if (n == 0) {
    // an empty log: nothing to list
  } else if (!w.Probe(1, &F)) {
    ok = 0;
  } else if (F >= w.E) {
    // the window ends before the first item
  } else if (F > w.S) {
    ok = w.Forward(1);
  } else if (!w.Probe(w.count, &L)) {
    ok = 0;
  } else if (L <= w.S) {
    // the window begins after the newest item
  } else if (L < w.E) {
    ok = w.Backward();
  } else {
    // The window lies inside the log: the last item not later than S.
    uint32_t lo = 1, hi = w.count;
    while (hi - lo > 1 && ok) {
      const uint32_t mid = lo + (hi - lo) / 2;
      uint32_t t = 0;
      if (!w.Probe(mid, &t)) ok = 0;
      else if (t <= w.S) lo = mid;
      else hi = mid;
    }
    if (ok) ok = w.Forward(lo + 1);
  }
  Lib_SetError(ok ? VEMO_NOERROR : w.late ? VEMO_ERR_NOREPLY : w.refused ? VEMO_ERR_NO_RIGHT : VEMO_ERR_NETWORK);
  return ok;
}

int VemoPro16::QueryRecordFile(const int start[6], const int end[6], int kind, VEMO_FILE_LIST *out) {
  if (!out || !start || !end || (out->Capacity > 0 && !out->Items)) return VEMO_QUERY_BAD_ARG;
  std::unique_ptr<uint8_t[]> dates(new uint8_t[SYNC_DB_LIST_SIZE]);
  const int listed = Sync_QueryDbDates(*conn_, dates.get());
  if (listed != SYNC_OK) return listed == SYNC_NO_RIGHT ? VEMO_QUERY_NO_RIGHT : VEMO_QUERY_NO_REPLY;
  out->Count = 0;
  int32_t count;
  std::memcpy(&count, dates.get(), 4);
  const uint32_t n = count <= 0 ? 0 : (uint32_t)count < kDateListMax ? (uint32_t)count : kDateListMax;
  // The recorder days that may hold a file of the window, in whichever
  // zone the recorder keeps.
  const uint32_t first = UtcDateWord((int64_t)Vemo_TimeOfFields(start) - RECORD_FILE_SPAN_MAX - RECORD_ZONE_WEST_MAX);
  const uint32_t last = UtcDateWord((int64_t)Vemo_TimeOfFields(end) + RECORD_ZONE_EAST_MAX);
  // Asked in date order, each once: the files come in start order.
  std::vector<uint32_t> asked;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t date;
    std::memcpy(&date, dates.get() + 4 + 4 * i, 4);
    if (date >= first && date <= last) asked.push_back(date);
  }
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  std::unique_ptr<uint8_t[]> day(new uint8_t[SYNC_DB_DAY_LIST_SIZE]);
  for (size_t i = 0; i < asked.size() && out->Count < out->Capacity; i++) {
    const uint32_t date = asked[i];
    const int r = Sync_QueryDbDayFiles(*conn_, day.get(), date);
    if (r != SYNC_OK) return r == SYNC_NO_RIGHT ? VEMO_QUERY_NO_RIGHT : VEMO_QUERY_NO_REPLY;
    Vemo_ListDayFiles(day.get(), SYNC_DB_DAY_LIST_SIZE, start, end, kind, out);
  }
  return VEMO_QUERY_DONE;
}
