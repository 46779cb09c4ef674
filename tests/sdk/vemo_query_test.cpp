// Log and record queries of the device object against a scripted recorder
// that answers as the daemon does (log items sixteen to a reply, the
// database's dates and day lists): the log windows found forward, backward
// and by binary search with the caller's capacity, their edges, a block's
// several replies taken whole and a late reply passed over, unanswered
// requests; the record files that overlap a window by kind, found under
// whichever day the recorder's zone files them (this computer's zone and
// the recorder's a day and more apart), each once, with every entry of a
// long day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "common/log_format.h"
#include "common/record_db.h"
#include "sdk/library_state.h"
#include "sdk/vemo_query.h"
#include "tests/sdk/fake_device.h"
#include "tests/support/held_tick.h"
#include "tests/support/test_support.h"

namespace {

// 2024-03-15 00:00:00 local time.
time_t Midnight() {
  struct tm tm {};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

void Fields(time_t t, int f[6]) { Vemo_LocalFields((uint32_t)t, f); }

LogItem CommonItem(uint32_t number, uint32_t date) {
  LogItem it{};
  it.Number = number;
  it.CurSize = 40;
  it.Date = date;
  it.Level = LOG_LEVEL_INFO;
  it.LogType = LOG_COMMON_MESSAGE;
  std::memcpy(it.Buffer, "admin", 5);
  const std::string text = "item " + std::to_string(number);
  std::memcpy(it.Buffer + LOG_TEXT_AT, text.data(), text.size());
  return it;
}

// A recorder's logs and database as the daemon serves them.
struct FakeStore {
  std::mutex lock;
  std::vector<LogItem> log;                   // item k at [k - 1]
  std::vector<std::pair<uint32_t, uint32_t>> log_asks;  // ranges asked
  std::vector<uint32_t> dates;
  std::vector<std::pair<uint32_t, std::vector<MinuteItem>>> days;
  std::vector<uint32_t> day_asks;
  bool stale_before_each = false;             // a reply of another range before every answer
  int silent_after = -1;                      // requests answered before the recorder falls silent
  int refuse_after = -1;                      // requests answered before it refuses each (NO_RIGHT)
  uint32_t reported = 0;                      // count LOG_NUM gives when not 0 (a hostile recorder)
  LogItem (*made)(uint32_t k) = nullptr;      // item k of a log of `reported` items, not stored
  HeldTick *tick = nullptr;                   // the library's clock, when held
  int64_t tick_per_ask = 0;                   // moved on this far before each log block is answered
  uint32_t Count() const { return reported ? reported : (uint32_t)log.size(); }
  LogItem Item(uint32_t k) const { return made ? made(k) : log[k - 1]; }

  void Serve(FakePeer &p) {
    std::lock_guard<std::mutex> lk(lock);
    if (silent_after == 0) return;
    if (silent_after > 0) silent_after--;
    if (refuse_after == 0) {
      (void)p.SendWord(NO_RIGHT, (uint32_t)p.last.type);
      return;
    }
    if (refuse_after > 0) refuse_after--;
    switch (p.last.type) {
      case LOG_NUM: (void)p.SendWord(LOG_NUM, Count()); break;
      case WANT_LOG_FILE: SendLog(p); break;
      case WANT_DB_DATE: {
        std::vector<uint32_t> w{(uint32_t)dates.size()};
        w.insert(w.end(), dates.begin(), dates.end());
        (void)p.Send(WANT_DB_DATE, kFakeSlot, w.data(), (uint32_t)(w.size() * 4));
        break;
      }
      case WANT_DB_DAY_FILE: {
        const uint32_t date = NetMsg_ReadU32(p.last, 16);
        day_asks.push_back(date);
        std::vector<MinuteItem> items;
        for (auto &d : days)
          if (d.first == date) items = d.second;
        std::vector<uint8_t> out(8 + items.size() * sizeof(MinuteItem));
        const uint32_t n = (uint32_t)items.size();
        std::memcpy(out.data(), &date, 4);
        std::memcpy(out.data() + 4, &n, 4);
        if (n) std::memcpy(out.data() + 8, items.data(), n * sizeof(MinuteItem));
        (void)p.Send(WANT_DB_DAY_FILE, kFakeSlot, out.data(), (uint32_t)out.size());
        break;
      }
      default: break;
    }
  }
  void SendItems(FakePeer &p, uint32_t a, uint32_t b) {
    std::vector<uint8_t> out(8 + (size_t)(b - a + 1) * sizeof(LogItem));
    std::memcpy(out.data(), &a, 4);
    std::memcpy(out.data() + 4, &b, 4);
    for (uint32_t k = a; k <= b; k++) {
      const LogItem it = Item(k);
      std::memcpy(out.data() + 8 + (size_t)(k - a) * sizeof(LogItem), &it, sizeof(LogItem));
    }
    (void)p.Send(WANT_LOG_FILE, kFakeSlot, out.data(), (uint32_t)out.size());
  }
  // Sixteen items to a reply, cut to the log, as the daemon answers.
  void SendLog(FakePeer &p) {
    uint32_t a = NetMsg_ReadU32(p.last, 16);
    uint32_t b = std::min<uint32_t>(NetMsg_ReadU32(p.last, 20), Count());
    log_asks.emplace_back(a, NetMsg_ReadU32(p.last, 20));
    if (tick) tick->Advance(tick_per_ask);
    if (stale_before_each && a > 1) SendItems(p, 1, 1);
    while (a <= b) {
      const uint32_t e = std::min(b, a + 15);
      SendItems(p, a, e);
      a = e + 1;
    }
  }
};

struct QueryDevice {
  FakeDevice d{16};
  FakeStore store;
  FakeResponder responder;
  QueryDevice() {
    responder.Start(d.peer, [this](FakePeer &p) { store.Serve(p); });
  }
  ~QueryDevice() { responder.Stop(); }
  // The numbers of the items QueryLog lists for the window (S, E).
  std::vector<uint32_t> Log(time_t S, time_t E, uint32_t capacity, int *ok = nullptr) {
    std::vector<VEMO_LOG_ENTRY> entries(capacity + 1);
    std::memset(entries.data(), 0xEE, entries.size() * sizeof(VEMO_LOG_ENTRY));
    VEMO_LOG_LIST list{0, capacity, 999, entries.data()};
    int s[6], e[6];
    Fields(S, s);
    Fields(E, e);
    const int r = d.dev->QueryLog(VEMO_LOG_KIND_SYSTEM, s, e, &list);
    if (ok) *ok = r;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < list.Count && i < capacity; i++) {
      const char *text = entries[i].Text;
      const char *at = std::strstr(text, "item ");
      out.push_back(at ? (uint32_t)std::stoul(at + 5) : 0);
    }
    EXPECT_EQ(entries[capacity].Kind, (int32_t)0xEEEEEEEE) << "nothing written past the capacity";
    return out;
  }
};

std::vector<uint32_t> Range(uint32_t a, uint32_t b) {
  std::vector<uint32_t> v;
  for (uint32_t k = a; k <= b; k++) v.push_back(k);
  return v;
}

constexpr uint32_t kItems = 100;
constexpr time_t kStep = 60;  // one item a minute

TEST(VemoQueryLog, WindowsAreFoundForwardBackwardAndByBinarySearchWithinTheCapacity) {
  QueryDevice q;
  const time_t t0 = Midnight();
  for (uint32_t k = 1; k <= kItems; k++) q.store.log.push_back(CommonItem(k, (uint32_t)(t0 + kStep * k)));
  auto at = [&](uint32_t k) { return t0 + kStep * (time_t)k; };
  struct Case {
    const char *what;
    time_t S, E;
    uint32_t capacity;
    std::vector<uint32_t> want;
  } cases[] = {
      {"inside the log", at(30) + 30, at(50) + 30, 100, Range(31, 50)},
      {"inside, capacity 10: the oldest", at(30) + 30, at(50) + 30, 10, Range(31, 40)},
      {"from before the first item, capacity 10: the oldest", t0, at(40) + 30, 10, Range(1, 10)},
      {"past the newest, 30 inside, capacity 10: the newest", at(70) + 30, at(500), 10, Range(91, 100)},
      {"past the newest, every item", at(70) + 30, at(500), 50, Range(71, 100)},
      {"before the first item", t0 - 1000, t0, 10, {}},
      {"after the newest item", at(101), at(200), 10, {}},
      {"edges at item times stay outside", at(30), at(50), 100, Range(31, 49)},
      {"ending at the first item", t0 - 100, at(1), 10, {}},
      {"beginning at the newest item", at(100), at(200), 10, {}},
      {"capacity 0", t0, at(200), 0, {}},
  };
  for (const Case &c : cases) {
    int ok = 0;
    EXPECT_EQ(q.Log(c.S, c.E, c.capacity, &ok), c.want) << c.what;
    EXPECT_EQ(ok, 1) << c.what;
    EXPECT_EQ(Lib_GetError(), VEMO_NOERROR) << c.what;
  }
  // A binary search costs about log2(n) probes of one item.
  q.store.log_asks.clear();
  EXPECT_EQ(q.Log(at(60) + 30, at(65) + 30, 100), Range(61, 65));
  const size_t probes = std::count_if(q.store.log_asks.begin(), q.store.log_asks.end(),
                                      [](auto &r) { return r.first == r.second; });
  EXPECT_LE(probes, 2u + 7u);
}

TEST(VemoQueryLog, EntriesCarryKindLocalTimeAndTheItemsText) {
  QueryDevice q;
  const time_t t = Midnight() + 13 * 3600 + 14 * 60 + 15;
  q.store.log.push_back(CommonItem(1, (uint32_t)t));
  LogItem login{};
  login.Number = 2;
  login.Date = (uint32_t)t + 1;
  login.LogType = LOG_LOGIN_USER;
  std::memcpy(login.Buffer, "operator", 8);  // eight characters: no NUL in the field
  q.store.log.push_back(login);
  std::vector<VEMO_LOG_ENTRY> e(4);
  VEMO_LOG_LIST list{0, 4, 0, e.data()};
  int s[6], end[6];
  Fields(t - 10, s);
  Fields(t + 10, end);
  ASSERT_EQ(q.d.dev->QueryLog(VEMO_LOG_KIND_SYSTEM, s, end, &list), 1);
  ASSERT_EQ(list.Count, 2u);
  EXPECT_EQ(e[0].Kind, 1);
  EXPECT_EQ(e[0].Year, 2024);
  EXPECT_EQ(e[0].Month, 3);
  EXPECT_EQ(e[0].Day, 15);
  EXPECT_EQ(e[0].Hour, 13);
  EXPECT_EQ(e[0].Minute, 14);
  EXPECT_EQ(e[0].Second, 15);
  EXPECT_STREQ(e[0].Text, "common message:  admin( item 1 )");
  EXPECT_STREQ(e[1].Text, "User Login: operator");
}

TEST(VemoQueryLog, BlocksAreTakenWholeFromTheirRepliesAndLateRepliesArePassedOver) {
  QueryDevice q;
  const time_t t0 = Midnight();
  for (uint32_t k = 1; k <= 45; k++) q.store.log.push_back(CommonItem(k, (uint32_t)(t0 + kStep * k)));
  q.store.stale_before_each = true;  // item 1 again before every answer
  EXPECT_EQ(q.Log(t0, t0 + kStep * 100, 100), Range(1, 45));
  // The probe of item 1, then blocks of twenty, each answered 16 + 4 (the
  // last cut to the log).
  const std::vector<std::pair<uint32_t, uint32_t>> asked = {{1, 1}, {1, 20}, {21, 40}, {41, 45}};
  EXPECT_EQ(q.store.log_asks, asked);
}

TEST(VemoQueryLog, EmptyLogsBadKindsAndSilentRecordersAnswerAsSuch) {
  QueryDevice q;
  q.d.dev->Conn().SetWaitCount(300);
  std::vector<VEMO_LOG_ENTRY> e(10);
  VEMO_LOG_LIST list{0, 10, 7, e.data()};
  int s[6], end[6];
  Fields(Midnight(), s);
  Fields(Midnight() + 3600, end);
  ASSERT_EQ(q.d.dev->QueryLog(VEMO_LOG_KIND_SYSTEM, s, end, &list), 1);
  EXPECT_EQ(list.Count, 0u);
  EXPECT_TRUE(q.store.log_asks.empty()) << "an empty log asks for no items";
  for (int kind : {0, -1, 3}) {
    Lib_SetError(VEMO_NOERROR);
    EXPECT_EQ(q.d.dev->QueryLog(kind, s, end, &list), 0) << kind;
    EXPECT_EQ(Lib_GetError(), VEMO_ERR_PARAM) << kind << ": refused at once, nothing asked";
  }
  VEMO_LOG_LIST no_items{0, 5, 0, nullptr};
  EXPECT_EQ(q.d.dev->QueryLog(VEMO_LOG_KIND_SYSTEM, s, end, &no_items), 0);
  EXPECT_EQ(Lib_GetError(), VEMO_ERR_PARAM);
  // A recorder that answers the count and one probe, then nothing.
  for (uint32_t k = 1; k <= 60; k++) q.store.log.push_back(CommonItem(k, (uint32_t)(Midnight() + kStep * k)));
  q.store.silent_after = 2;
  EXPECT_EQ(q.d.dev->QueryLog(VEMO_LOG_KIND_SYSTEM, s, end, &list), 0);
  EXPECT_EQ(Lib_GetError(), VEMO_ERR_NETWORK);
}

// A user without the log right: the count, or a block after it, refused
// at once with the library's own error.
TEST(VemoQueryLog, ARefusalOfTheCountOrOfABlockEndsTheQueryWithNoRight) {
  QueryDevice q;
  q.d.dev->Conn().SetWaitCount(kWaitContentMs);
  for (uint32_t k = 1; k <= 60; k++) q.store.log.push_back(CommonItem(k, (uint32_t)(Midnight() + kStep * k)));
  std::vector<VEMO_LOG_ENTRY> e(10);
  VEMO_LOG_LIST list{0, 10, 0, e.data()};
  int s[6], end[6];
  Fields(Midnight(), s);
  Fields(Midnight() + 3600, end);
  for (int answered : {0, 1}) {  // the count refused; the count answered, the first block refused
    SCOPED_TRACE(answered);
    q.store.refuse_after = answered;
    Lib_SetError(VEMO_NOERROR);
    EXPECT_EQ(q.d.dev->QueryLog(VEMO_LOG_KIND_SYSTEM, s, end, &list), 0);
    EXPECT_EQ(Lib_GetError(), VEMO_ERR_NO_RIGHT);
    EXPECT_EQ(list.Count, 0u);
  }
}

// Item 1 inside the window, every later one set before it (a clock put
// back): a forward walk that takes nothing and would read the whole log.
LogItem ClockPutBack(uint32_t k) { return CommonItem(k, (uint32_t)(Midnight() + (k == 1 ? 120 : 30))); }

TEST(VemoQueryLog, AHugeCountOrAnEndlessWalkFailsWithItsErrorInsteadOfKeepingTheCaller) {
  // Each reply may take long on a busy machine; the walk's limit is counted
  // on the library's clock, held here and moved one reply wait on for each
  // block the recorder answers.
  TempRoot dir;
  HeldTick tick(dir.dir + "/tick");
  QueryDevice q;
  constexpr int kWaitMs = kWaitContentMs;
  q.d.dev->Conn().SetWaitCount(kWaitMs);
  {
    std::lock_guard<std::mutex> lk(q.store.lock);
    q.store.tick = &tick;
    q.store.tick_per_ask = kWaitMs;
  }
  std::vector<VEMO_LOG_ENTRY> e(10);
  VEMO_LOG_LIST list{0, 10, 0, e.data()};
  int s[6], end[6];
  Fields(Midnight() + 60, s);
  Fields(Midnight() + 3600, end);
  q.store.made = ClockPutBack;
  // More items than a log holds: refused before any item is asked for.
  for (uint32_t count : {0xFFFFFFFFu, LOG_MAX_ITEMS + 1}) {
    q.store.reported = count;
    Lib_SetError(VEMO_NOERROR);
    EXPECT_EQ(q.d.dev->QueryLog(VEMO_LOG_KIND_SYSTEM, s, end, &list), 0) << count;
    EXPECT_EQ(Lib_GetError(), VEMO_ERR_GENERAL) << count;
    EXPECT_TRUE(q.store.log_asks.empty()) << count;
  }
  // A full log whose every block is answered, each after a reply wait of
  // the library's clock: the walk ends after its forty reply waits, far
  // from the log's end, and says so.
  q.store.reported = LOG_MAX_ITEMS;
  EXPECT_EQ(q.d.dev->QueryLog(VEMO_LOG_KIND_SYSTEM, s, end, &list), 0);
  EXPECT_EQ(Lib_GetError(), VEMO_ERR_NOREPLY);
  EXPECT_EQ(list.Count, 1u) << "item 1, listed before the walk ended, stays";
  std::lock_guard<std::mutex> lk(q.store.lock);
  EXPECT_EQ(q.store.log_asks.size(), (size_t)VEMO_LOG_WALK_WAITS);
  ASSERT_FALSE(q.store.log_asks.empty());
  EXPECT_LT(q.store.log_asks.back().second, LOG_MAX_ITEMS);
}

TEST(VemoQueryLog, CompareDateTimeTakesTheFirstFieldThatDiffers) {
  const int a[6] = {2010, 1, 1, 0, 0, 5}, b[6] = {2010, 1, 1, 0, 0, 7}, c[6] = {2009, 12, 31, 23, 59, 59};
  EXPECT_EQ(Vemo_CompareDateTime(a, b), -1);
  EXPECT_EQ(Vemo_CompareDateTime(b, a), 1);
  EXPECT_EQ(Vemo_CompareDateTime(a, a), 0);
  EXPECT_EQ(Vemo_CompareDateTime(c, a), -1);
  const int neg[6] = {-1, 1, 1, 0, 0, 0};
  EXPECT_EQ(Vemo_CompareDateTime(neg, a), 1) << "fields compare as unsigned numbers";
}

// ---- Record files ----

MinuteItem File(const std::string &name, time_t start, time_t end, int kind_offset) {
  MinuteItem m{};
  std::snprintf(m.FileName, sizeof m.FileName, "%s", name.c_str());
  m.StartTime = (uint32_t)start;
  m.EndTime = (uint32_t)end;
  const uint32_t mask = 0x3;
  const size_t masks[] = {offsetof(MinuteItem, ManualMask), offsetof(MinuteItem, TimedMask),
                          offsetof(MinuteItem, MotionMask), offsetof(MinuteItem, SensorMask),
                          offsetof(MinuteItem, TimedEventMask)};
  std::memcpy(reinterpret_cast<uint8_t *>(&m) + masks[kind_offset], &mask, 4);
  m.FileSizeMB = 12;
  return m;
}

uint32_t DateWord(time_t t) {
  int f[6];
  Fields(t, f);
  return (uint32_t)f[0] << 16 | (uint32_t)f[1] << 8 | (uint32_t)f[2];
}

struct FileQuery {
  std::vector<VEMO_FILE_ENTRY> entries;
  VEMO_FILE_LIST list{};
  int result = -1;
  FileQuery(QueryDevice &q, time_t S, time_t E, int kind, uint32_t capacity) : entries(capacity) {
    list = VEMO_FILE_LIST{0, capacity, 0, entries.data()};
    int s[6], e[6];
    Fields(S, s);
    Fields(E, e);
    result = q.d.dev->QueryRecordFile(s, e, kind, &list);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < list.Count; i++) v.push_back(entries[i].Path);
    return v;
  }
};

TEST(VemoQueryRecordFile, FilesOverlappingTheWindowAreListedByKind) {
  QueryDevice q;
  const time_t day1 = Midnight(), day2 = day1 + 86400, day3 = day2 + 86400;
  q.store.dates = {DateWord(day1), DateWord(day2), DateWord(day3)};
  q.store.days = {
      {DateWord(day1), {File("/hdda/a1", day1 + 3600, day1 + 7200, 1)}},
      {DateWord(day2),
       {File("/hdda/b-manual", day2 + 9 * 3600, day2 + 9 * 3600 + 1800, 0),
        File("/hdda/b-timed", day2 + 9 * 3600 + 1800, day2 + 10 * 3600 + 1800, 1),
        File("/hdda/b-motion", day2 + 11 * 3600, day2 + 12 * 3600, 2),
        File("/hddb/b-sensor", day2 + 12 * 3600, day2 + 13 * 3600, 3),
        File("/hddb/b-event", day2 + 13 * 3600, day2 + 14 * 3600, 4)}},
      {DateWord(day3), {File("/hdda/c1", day3 + 60, day3 + 120, 1)}},
  };
  struct Case {
    const char *what;
    time_t S, E;
    int kind;
    std::vector<std::string> want;
  } cases[] = {
      {"every kind over day 2 from 10:00: the file ending after 10:00 is in", day2 + 10 * 3600, day2 + 86399, 0,
       {"/hdda/b-timed", "/hdda/b-motion", "/hddb/b-sensor", "/hddb/b-event"}},
      {"manual", day1, day3 + 86399, 1, {"/hdda/b-manual"}},
      {"timed", day1, day3 + 86399, 2, {"/hdda/a1", "/hdda/b-timed", "/hdda/c1"}},
      {"alarm: motion or sensor", day2, day2 + 86399, 3, {"/hdda/b-motion", "/hddb/b-sensor"}},
      {"timed and event", day2, day3, 4, {"/hddb/b-event"}},
      {"any other kind takes every file", day3, day3 + 3600, 9, {"/hdda/c1"}},
  };
  for (const Case &c : cases) {
    FileQuery f(q, c.S, c.E, c.kind, 50);
    EXPECT_EQ(f.result, VEMO_QUERY_DONE) << c.what;
    EXPECT_EQ(f.Names(), c.want) << c.what;
  }
  FileQuery one(q, day2 + 11 * 3600, day2 + 11 * 3600 + 10, 0, 10);
  ASSERT_EQ(one.list.Count, 1u);
  const VEMO_FILE_ENTRY &e = one.entries[0];
  const int start[6] = {2024, 3, 16, 11, 0, 0}, end[6] = {2024, 3, 16, 12, 0, 0};
  int got_start[6], got_end[6];
  std::memcpy(got_start, reinterpret_cast<const uint8_t *>(&e) + offsetof(VEMO_FILE_ENTRY, Start), sizeof got_start);
  std::memcpy(got_end, reinterpret_cast<const uint8_t *>(&e) + offsetof(VEMO_FILE_ENTRY, End), sizeof got_end);
  EXPECT_EQ(std::vector<int>(got_start, got_start + 6), std::vector<int>(start, start + 6));
  EXPECT_EQ(std::vector<int>(got_end, got_end + 6), std::vector<int>(end, end + 6));
  EXPECT_EQ(e.SizeMB, 12);
}

// A recorder whose zone is `offset` seconds ahead of UTC: the time of its
// local day d of March 2026 at hour h, and the date it files a time under.
constexpr time_t kMarch2026Utc = 1772323200;  // 2026-03-01 00:00:00 UTC
time_t RecorderTime(int offset, int d, int h) { return kMarch2026Utc + (d - 1) * 86400 + h * 3600 - offset; }
uint32_t RecorderDate(int offset, time_t t) {
  const time_t local = t + offset;
  struct tm tm {};
  (void)gmtime_r(&local, &tm);
  return (uint32_t)(tm.tm_year + 1900) << 16 | (uint32_t)(tm.tm_mon + 1) << 8 | (uint32_t)tm.tm_mday;
}
uint32_t Date(int y, int mo, int d) { return (uint32_t)y << 16 | (uint32_t)mo << 8 | (uint32_t)d; }

TEST(VemoQueryRecordFile, FilesAreFoundUnderWhicheverDayTheRecordersZoneFilesThemEachOnce) {
  constexpr int kH = 3600;
  struct Hour {
    const char *name;
    int d, h;  // the recorder's local day of March 2026 and hour the file begins (it lasts the hour)
  };
  struct Case {
    const char *what;
    const char *pc_zone;
    int recorder;                     // the recorder's zone, seconds ahead of UTC
    int day;                          // the window: this day of March 2026 on this computer, whole
    std::vector<Hour> files;
    std::vector<std::string> want;    // in start order
    std::vector<uint32_t> asked;      // the recorder's days asked for
  } cases[] = {
      {"computer at UTC, recorder at +8: its morning lies on the computer's day before", "UTC", 8 * kH, 14,
       {{"a-before", 14, 6}, {"b-first", 14, 8}, {"c-2am", 15, 2}, {"d-last", 15, 7}, {"e-after", 15, 8}},
       {"/hdda/b-first", "/hdda/c-2am", "/hdda/d-last"},
       {Date(2026, 3, 13), Date(2026, 3, 14), Date(2026, 3, 15)}},
      {"computer at +8, recorder at -5: its evening lies on the computer's day after", "<+08>-8", -5 * kH, 15,
       {{"a-before", 14, 9}, {"b-evening", 14, 20}, {"c-day", 15, 4}, {"d-last", 15, 10}, {"e-after", 15, 11}},
       {"/hdda/b-evening", "/hdda/c-day", "/hdda/d-last"},
       {Date(2026, 3, 14), Date(2026, 3, 15), Date(2026, 3, 16)}},
      {"computer at +14, recorder at -12: two days apart", "<+14>-14", -12 * kH, 15,
       {{"a-before", 13, 20}, {"b-first", 13, 22}, {"c-last", 14, 21}, {"d-after", 14, 22}},
       {"/hdda/b-first", "/hdda/c-last"},
       {Date(2026, 3, 13), Date(2026, 3, 14), Date(2026, 3, 15)}},
      {"computer at -12, recorder at +13: two days apart the other way", "<-12>12", 13 * kH, 14,
       {{"a-before", 14, 23}, {"b-first", 15, 1}, {"c-last", 16, 0}, {"d-after", 16, 1}},
       {"/hdda/b-first", "/hdda/c-last"},
       {Date(2026, 3, 13), Date(2026, 3, 14), Date(2026, 3, 15), Date(2026, 3, 16)}},
  };
  for (const Case &c : cases) {
    ScopedTimeZone zone(c.pc_zone);
    QueryDevice q;
    // Every day of the month the recorder has files of; each file under
    // the day its zone gives its start.
    for (int d = 10; d <= 20; d++) q.store.dates.push_back(Date(2026, 3, d));
    for (uint32_t date : q.store.dates) q.store.days.push_back({date, {}});
    for (const Hour &h : c.files) {
      const time_t start = RecorderTime(c.recorder, h.d, h.h);
      for (auto &day : q.store.days)
        if (day.first == RecorderDate(c.recorder, start))
          day.second.push_back(File(std::string("/hdda/") + h.name, start, start + kH, 1));
    }
    const int midnight[6] = {2026, 3, c.day, 0, 0, 0};
    const time_t S = Vemo_TimeOfFields(midnight);
    FileQuery f(q, S, S + 86399, 0, 50);
    EXPECT_EQ(f.result, VEMO_QUERY_DONE) << c.what;
    EXPECT_EQ(f.Names(), c.want) << c.what;
    EXPECT_EQ(q.store.day_asks, c.asked) << c.what << ": the days that may hold a file of the window, no others";
  }
  // A file the recorder names under two days (its day list reaches past
  // midnight) is listed once.
  ScopedTimeZone zone("UTC");
  QueryDevice q;
  const time_t late = RecorderTime(0, 14, 23) + 1800;
  const MinuteItem across = File("/hdda/across", late, late + 1800, 1);
  q.store.dates = {Date(2026, 3, 14), Date(2026, 3, 15)};
  q.store.days = {{Date(2026, 3, 14), {across}}, {Date(2026, 3, 15), {across, File("/hdda/next", late + 1800, late + 5400, 1)}}};
  FileQuery f(q, late - 3600, late + 7200, 0, 50);
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"/hdda/across", "/hdda/next"}));
}

TEST(VemoQueryRecordFile, EveryEntryOfALongDayIsListedAndTheCapacityHolds) {
  QueryDevice q;
  const time_t day = Midnight();
  std::vector<MinuteItem> files;
  for (int i = 0; i < 1000; i++)
    files.push_back(File("/hdda/f" + std::to_string(i), day + 60 * i, day + 60 * i + 59, 1));
  q.store.dates = {DateWord(day)};
  q.store.days = {{DateWord(day), files}};
  FileQuery all(q, day, day + 86399, 0, 1200);
  EXPECT_EQ(all.result, VEMO_QUERY_DONE);
  ASSERT_EQ(all.list.Count, 1000u) << "beyond what an older buffer held (163)";
  EXPECT_EQ(all.Names().back(), "/hdda/f999");
  FileQuery some(q, day, day + 86399, 0, 7);
  EXPECT_EQ(some.list.Count, 7u);
  EXPECT_EQ(some.Names().back(), "/hdda/f6");
}

TEST(VemoQueryRecordFile, ARefusalOfTheDatesOrOfADayEndsTheQueryWithNoRight) {
  QueryDevice q;
  q.d.dev->Conn().SetWaitCount(kWaitContentMs);
  const time_t day1 = Midnight();
  q.store.dates = {DateWord(day1)};
  q.store.days = {{DateWord(day1), {File("/hdda/x", day1 + 10, day1 + 20, 1)}}};
  for (int answered : {0, 1}) {  // the dates refused; the dates answered, the day refused
    SCOPED_TRACE(answered);
    q.store.refuse_after = answered;
    FileQuery f(q, day1, day1 + 86399, 0, 10);
    EXPECT_EQ(f.result, VEMO_QUERY_NO_RIGHT);
    EXPECT_EQ(f.list.Count, 0u);
  }
}

TEST(VemoQueryRecordFile, AnUnansweredRequestEndsTheQueryKeepingWhatWasGathered) {
  QueryDevice q;
  q.d.dev->Conn().SetWaitCount(300);
  const time_t day1 = Midnight(), day2 = day1 + 86400;
  q.store.dates = {DateWord(day1), DateWord(day2)};
  q.store.days = {{DateWord(day1), {File("/hdda/x", day1 + 10, day1 + 20, 1)}}};
  q.store.silent_after = 2;  // the dates and the first day, then nothing
  FileQuery f(q, day1, day2 + 86399, 0, 10);
  EXPECT_EQ(f.result, VEMO_QUERY_NO_REPLY);
  EXPECT_EQ(f.Names(), std::vector<std::string>{"/hdda/x"});
  q.store.silent_after = 0;
  FileQuery none(q, day1, day2, 0, 10);
  EXPECT_EQ(none.result, VEMO_QUERY_NO_REPLY);
}

}  // namespace
