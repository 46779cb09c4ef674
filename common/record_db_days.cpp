// Record search lists by local day and searches by time (see record_db.h):
// the days with recordings and the files of one day as the local time of a
// zone reads their starts, the files of a time range, and the file of a
// time, by the files' own times whatever zone each entry was filed in.
// Entered as the other readers of record_db.cpp are (vigil under its
// database semaphore, vigilnet under a shared file lock); never writes to a
// database, and the searches by time never read a record file. Every walk
// is bounded by the tree's own limits; a read error ends a list with what
// it holds so far, and a search with 0.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/record_db.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/root.h"

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kHourSeconds = 3600;
// Local days a range list looks at, at most (a range longer is cut there).
constexpr int64_t kRangeDaysMax = 31;
// An entry filed in one zone lies at most this many days from the day of
// its start in another (the zone bounds of record_file.h).
constexpr int kZoneSpreadDays =
    (int)((RECORD_ZONE_WEST_MAX + RECORD_ZONE_EAST_MAX + kDaySeconds - 1) / kDaySeconds);
static_assert(kZoneSpreadDays == 2);
// A record file that holds no frames: its header, or its header and one empty block.
constexpr uint64_t kHeaderOnlyBytes = RECORD_HEADER_SIZE;
constexpr uint64_t kHeaderEmptyBlock = RECORD_HEADER_SIZE + IndexBlk_Size(0);

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
DateCode CodeOfDays(int64_t z) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  return DB_MakeDateCode((uint32_t)y, (uint32_t)m, (uint32_t)d);
}
bool ValidCode(DateCode c) {
  const uint32_t m = c >> 8 & 0xFF, d = c & 0xFF;
  return (c >> 16) >= 1 && (c >> 16) <= (uint32_t)DB_MAX_YEAR && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}
int64_t DaysOfCode(DateCode c) { return DaysFromCivil(c >> 16, c >> 8 & 0xFF, c & 0xFF); }

// Local seconds since 1970 of where an entry is filed, and of its start in a zone.
int64_t FiledSeconds(DateCode date, int hour, int slot) {
  return DaysOfCode(date) * kDaySeconds + (int64_t)hour * 3600 + slot;
}
int64_t LocalSeconds(uint32_t start, int32_t zone) { return (int64_t)start + zone; }

// The day item filed on date: 1 found, 5 none, 0 error.
int FindDay(FILE *db, DateCode date, DayItem *out) {
  YearItem y{};
  MonthItem m{};
  int r = DB_SearchYear(db, date >> 16, &y, nullptr);
  if (r != DB_FOUND) return r;
  r = DB_SearchMonth(db, (int)(date >> 8 & 0xFF), &y, &m, nullptr);
  if (r != DB_FOUND) return r;
  return DB_SearchDay(db, (int)(date & 0xFF), &m, out, nullptr);
}

// Entries of a list read through one window of the file: an hour's entries
// are appended one after the other, so one read serves many of them. The
// file's size is taken once (the caller's lock keeps it), every entry is
// checked against it as the tree's own reader does.
struct EntryWindow {
  static constexpr size_t kBytes = 64 * 1024;
  int fd = -1;
  uint64_t size = 0;                 // file size at the start of the list
  uint64_t start = 0;                // file offset of buf[0]
  size_t held = 0;                   // bytes of buf read
  std::unique_ptr<uint8_t[]> buf;    // kBytes, read into before use
};

int WindowOpen(EntryWindow *w, FILE *db) {
  // Bytes the stream still holds go to the file before it is read directly.
  if (std::fflush(db) != 0 || !DB_FileSize(db, &w->size)) return 0;
  w->fd = FileIO_Fileno(db);
  if (!w->buf) w->buf.reset(new uint8_t[EntryWindow::kBytes]);
  return w->fd >= 0;
}

// The entry at off (DB_SearchMinute's checks and message); a window read
// for it reads no further than upto (the end of the entries the caller
// reads next) when given. 1 / 0.
int WindowEntry(EntryWindow *w, uint32_t off, MinuteItem *e, uint64_t upto = 0) {
  if ((uint64_t)off + sizeof *e > w->size) {
    std::printf("Database damaged: item of %zu bytes at offset %u past the end (%llu bytes) in DB_SearchMinute\n",
                sizeof *e, off, (unsigned long long)w->size);
    return 0;
  }
  if (off < w->start || (uint64_t)off + sizeof *e > w->start + w->held) {
    const uint64_t end = upto > (uint64_t)off + sizeof *e ? upto : (uint64_t)off + EntryWindow::kBytes;
    const size_t want = (size_t)std::min({(uint64_t)EntryWindow::kBytes, w->size - off, end - off});
    const ssize_t got = FileIO_Pread(w->fd, w->buf.get(), want, (off_t)off);
    if (got < (ssize_t)sizeof *e) {
      std::printf("Database Read Error in DB_SearchMinute(),%s\n", got < 0 ? std::strerror(errno) : "end of file");
      w->held = 0;
      return 0;
    }
    w->start = off;
    w->held = (size_t)got;
  }
  std::memcpy(e, w->buf.get() + (off - w->start), sizeof *e);
  e->FileName[DB_NAME_LEN - 1] = '\0';  // names from the file end here
  return 1;
}

// Calls fn(entry, filed hour, filed slot) for every entry of a filed day in
// filed order while fn gives true, through the list's window. 0 on a read
// error.
template <typename Fn>
int ForEachEntry(FILE *db, EntryWindow *window, const DayItem &day, Fn fn) {
  std::vector<HourItem> hour(1);  // 14 KB: not on the stack
  for (int ho = 0; ho < DB_HOURS; ho++) {
    const int r = DB_SearchHour(db, ho, &day, hour.data(), nullptr);
    if (r == DB_ERROR) return 0;
    if (r != DB_FOUND) continue;
    if (window->fd < 0 && !WindowOpen(window, db)) return 0;
    for (int sl = 0; sl < DB_SLOTS; sl++) {
      const uint32_t off = hour[0].FileOffset[sl];  // by value: the array is packed
      if (off == 0) continue;
      MinuteItem e;
      if (!WindowEntry(window, off, &e)) return 0;
      if (!fn(e, ho, sl)) return 1;
    }
  }
  return 1;
}

// Index of the first (latest 0) or last (latest 1) of n offsets, read by
// value out of a packed array, that is not zero; -1 none.
template <typename F>
int EdgeChild(int n, int latest, F offset_at) {
  for (int i = 0; i < n; i++) {
    const int k = latest ? n - 1 - i : i;
    if (offset_at(k)) return k;
  }
  return -1;
}

// Whether the first (latest 0) or last (latest 1) entry of a filed day lies
// where the zone puts its start: 1 yes, 0 no (or no entry), -1 read error.
int EdgeInZone(FILE *db, DateCode date, const DayItem &day, int32_t zone, int latest) {
  const int ho = EdgeChild(DB_HOURS, latest, [&](int i) { return day.HourOffset[i]; });
  if (ho < 0) return 0;
  std::vector<HourItem> hour(1);
  if (DB_SearchHour(db, ho, &day, hour.data(), nullptr) != DB_FOUND) return -1;
  const HourItem &h = hour[0];
  const int sl = EdgeChild(DB_SLOTS, latest, [&](int i) { return h.FileOffset[i]; });
  if (sl < 0) return 0;
  MinuteItem e{};
  if (DB_SearchMinute(db, sl, hour.data(), &e) != DB_FOUND) return -1;
  return LocalSeconds(e.StartTime, zone) == FiledSeconds(date, ho, sl);
}

// Whether a filed day is taken as filed in the zone throughout: 1, 0, -1 error.
int FiledInZone(FILE *db, DateCode date, const DayItem &day, int32_t zone) {
  const int first = EdgeInZone(db, date, day, zone, 0);
  if (first <= 0) return first;
  return EdgeInZone(db, date, day, zone, 1);
}

// Whether an entry names a record file.
bool Named(const MinuteItem &e) {
  return e.FileName[0] == '/' ? DB_IsRecordFilePath(e.FileName) : DB_IsRecordFileName(e.FileName);
}

// 1 when the entry's file exists and holds no frames: a header only, or a
// header and one empty index block. Files that cannot be examined count 0.
// An entry that counts a megabyte or more was written after an index block
// that ended past the first megabyte had reached the disk: its file holds
// frames, and is not looked at.
int HeaderOnlyFile(const MinuteItem &e) {
  if (e.FileName[0] != '/' || e.FileSizeMB != 0) return 0;
  const std::string path = Root_Path(e.FileName);
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  return (uint64_t)st.st_size <= kHeaderOnlyBytes || (uint64_t)st.st_size == kHeaderEmptyBlock;
}

int TypeMatches(const MinuteItem &e, int type) {
  switch (type) {
    case DB_LIST_ALL: return 1;
    case DB_LIST_MANUAL: return e.ManualMask != 0;
    case DB_LIST_TIMED: return e.TimedMask != 0;
    case DB_LIST_ALARM: return e.MotionMask != 0 || e.SensorMask != 0;
    case DB_LIST_TIMED_EVENT: return e.TimedEventMask != 0;
    default: return 0;
  }
}

// Whether the day lists show the entry.
bool Listed(const MinuteItem &e, int type) { return Named(e) && TypeMatches(e, type) && !HeaderOnlyFile(e); }

// An entry as the lists give it: its end never before its start (an entry
// of a file closed by a clock set back under an older writer ends at its
// start).
MinuteItem Shown(const MinuteItem &e) {
  MinuteItem s = e;
  s.EndTime = DB_EntryEnd(e);
  return s;
}

// Every file once (the entry reaching furthest), in start order.
void OncePerFile(std::vector<MinuteItem> *v) {
  auto names = [](const MinuteItem &a, const MinuteItem &b) { return std::strncmp(a.FileName, b.FileName, DB_NAME_LEN); };
  std::sort(v->begin(), v->end(), [&](const MinuteItem &a, const MinuteItem &b) {
    if (const int c = names(a, b)) return c < 0;
    return a.EndTime != b.EndTime ? a.EndTime > b.EndTime : a.FileSizeMB > b.FileSizeMB;
  });
  v->erase(std::unique(v->begin(), v->end(), [&](const MinuteItem &a, const MinuteItem &b) { return names(a, b) == 0; }),
           v->end());
  std::stable_sort(v->begin(), v->end(),
                   [](const MinuteItem &a, const MinuteItem &b) { return a.StartTime < b.StartTime; });
}

struct DateWalk {
  FILE *db;
  int32_t zone;
  std::vector<DateCode> days;
  EntryWindow window;
};

int AddDays(void *ctx, DateCode date, const DayItem &day) {
  auto *w = static_cast<DateWalk *>(ctx);
  const int in_zone = FiledInZone(w->db, date, day, w->zone);
  if (in_zone == 1) {
    w->days.push_back(date);
    return 1;
  }
  // A read error ends the walk with the days found so far.
  return in_zone == 0 && ForEachEntry(w->db, &w->window, day, [&](const MinuteItem &e, int, int) {
           w->days.push_back(DB_LocalDayOf(e.StartTime, w->zone));
           return true;
         });
}

// Entries of local day `day` (days since 1970) in the zone that the lists
// show, appended to found: those of the day filed on that date, and of the
// days around it that hold entries of another zone. false on a read error
// (found keeps what was read).
bool CollectDay(FILE *db, int64_t day, int32_t zone, int type, EntryWindow *window, std::vector<MinuteItem> *found) {
  const DateCode dateCode = CodeOfDays(day);
  for (int64_t k = day - kZoneSpreadDays; k <= day + kZoneSpreadDays; k++) {
    const DateCode filed = CodeOfDays(k);
    DayItem d{};
    const int r = FindDay(db, filed, &d);
    if (r == DB_ERROR) return false;
    if (r != DB_FOUND) continue;
    if (k != day) {
      const int in_zone = FiledInZone(db, filed, d, zone);
      if (in_zone < 0) return false;
      if (in_zone != 0) continue;
    }
    const int ok = ForEachEntry(db, window, d, [&](const MinuteItem &e, int, int) {
      if (DB_LocalDayOf(e.StartTime, zone) == dateCode && Listed(e, type)) found->push_back(Shown(e));
      return true;
    });
    if (!ok) return false;
  }
  return true;
}

int CopyOut(const std::vector<MinuteItem> &found, MinuteItem out[], int max) {
  const int n = (int)std::min(found.size(), (size_t)max);
  std::copy(found.begin(), found.begin() + n, out);
  return n;
}

int AddFiledDay(void *ctx, DateCode date, const DayItem &day) {
  static_cast<std::vector<std::pair<DateCode, DayItem>> *>(ctx)->emplace_back(date, day);
  return 1;
}

// Files whose recording reaches into [from, to], as the day lists in the
// zone give them: every file once, in start order. false on a read error
// (found keeps what was read).
bool RangeFiles(FILE *db, int64_t from, int64_t to, int32_t zone, std::vector<MinuteItem> *found) {
  // A file holds one clock hour at most: one that reaches into the range
  // began at most an hour before it.
  const int64_t first = FloorDiv(from + zone - RECORD_FILE_SPAN_MAX, kDaySeconds);
  const int64_t last = std::min(FloorDiv(to + zone, kDaySeconds), first + kRangeDaysMax);
  EntryWindow window;
  bool ok = true;
  for (int64_t day = first; day <= last && ok; day++) ok = CollectDay(db, day, zone, DB_LIST_ALL, &window, found);
  OncePerFile(found);
  found->erase(std::remove_if(found->begin(), found->end(),
                              [&](const MinuteItem &e) { return e.StartTime > to || e.EndTime < from; }),
               found->end());
  return ok;
}

// Whether entry e names the file `path` (a full path): the same path, or
// its bare name in a sub database.
bool Names(const MinuteItem &e, const char *path) {
  if (!path || !path[0]) return false;
  if (std::strncmp(e.FileName, path, DB_NAME_LEN) == 0) return true;
  return e.FileName[0] != '/' && std::strlen(path) > RECORD_DISK_DIR_LEN &&
         std::strncmp(e.FileName, path + RECORD_DISK_DIR_LEN, DB_NAME_LEN) == 0;
}

// Whether a is nearer the time than b, the search going back (dir < 0: the
// later start) or on (the earlier start); of one start (a file entered
// twice), the entry reaching further.
bool Nearer(const MinuteItem &a, const MinuteItem &b, int dir) {
  if (a.StartTime != b.StartTime) return dir < 0 ? a.StartTime > b.StartTime : a.StartTime < b.StartTime;
  if (DB_EntryEnd(a) != DB_EntryEnd(b)) return DB_EntryEnd(a) > DB_EntryEnd(b);
  return a.FileSizeMB > b.FileSizeMB;
}

// Of two files that hold a time, whether a is the one the search gives:
// the later start, then (as the lists order them) the later name, then of
// one file entered twice the entry reaching further.
bool Later(const MinuteItem &a, const MinuteItem &b) {
  if (a.StartTime != b.StartTime) return a.StartTime > b.StartTime;
  if (const int c = std::strncmp(a.FileName, b.FileName, DB_NAME_LEN)) return c > 0;
  return Nearer(a, b, -1);
}

// Where the start of an entry filed at local second p lies: at p less the
// zone it was filed in, within the zone bounds.
int64_t EarliestStart(int64_t p) { return p - RECORD_ZONE_EAST_MAX; }
int64_t LatestStart(int64_t p) { return p + RECORD_ZONE_WEST_MAX; }

// The entries filed from where a start at `from` can be filed on (dir > 0)
// or back (dir < 0), in filed order, through one window: fn(entry) for each
// entry whose filing (local second p) side(p) and more(p) let through.
// side says whether an entry filed there can begin on the walk's side of
// `from`; more, which only turns false as the walk goes on, whether one can
// still be of use: the walk ends at the first hour it is false for. 1, 0
// on damage (message printed).
template <typename Side, typename More, typename Fn>
int WalkFiled(FILE *db, int64_t from, int dir, Side side, More more, Fn fn) {
  // An hour's entries are read in the order they lie in the file (those
  // filed in one zone lie together; after a change of zone an hour may
  // hold two such runs), then handed on in filed order.
  struct Ctx {
    int dir;
    EntryWindow window;
    bool failed;
    std::vector<int> slot;                               // the hour's slots taken, ascending
    std::vector<std::pair<uint32_t, size_t>> at;         // their entries' offsets and indexes
    std::vector<MinuteItem> entry;                       // their entries, by index
    Side *side;
    More *more;
    Fn *fn;
  } ctx{dir < 0 ? -1 : 1, {}, false, {}, {}, {}, &side, &more, &fn};
  if (!WindowOpen(&ctx.window, db)) return 0;
  const int64_t first = dir < 0 ? from + RECORD_ZONE_EAST_MAX : from - RECORD_ZONE_WEST_MAX;
  auto hour_fn = [](void *p, int64_t hour, const HourItem &h) {
    Ctx &c = *static_cast<Ctx *>(p);
    const int64_t lo = hour * kHourSeconds;
    if (!(*c.more)(c.dir < 0 ? lo + kHourSeconds - 1 : lo)) return 0;
    c.slot.clear();
    c.at.clear();
    // Most slots are empty: passed over eight bytes at a time.
    const uint8_t *offsets = reinterpret_cast<const uint8_t *>(&h) + offsetof(HourItem, FileOffset);
    for (int sl = 0; sl < DB_SLOTS; sl += 2) {
      uint32_t pair[2];
      std::memcpy(pair, offsets + (size_t)sl * sizeof(uint32_t), sizeof pair);
      if ((pair[0] | pair[1]) == 0) continue;
      for (int k = 0; k < 2; k++) {
        if (pair[k] == 0 || !(*c.side)(lo + sl + k) || !(*c.more)(lo + sl + k)) continue;
        c.at.emplace_back(pair[k], c.slot.size());
        c.slot.push_back(sl + k);
      }
    }
    std::sort(c.at.begin(), c.at.end());
    c.entry.resize(c.slot.size());
    // A read takes the run of entries that lie within one window from it.
    for (size_t i = 0, j = 0; i < c.at.size(); i++) {
      j = std::max(i, j);
      while (j + 1 < c.at.size() && c.at[j + 1].first + sizeof(MinuteItem) - c.at[i].first <= EntryWindow::kBytes) j++;
      if (!WindowEntry(&c.window, c.at[i].first, &c.entry[c.at[i].second], (uint64_t)c.at[j].first + sizeof(MinuteItem))) {
        c.failed = true;
        return 0;
      }
    }
    for (size_t k = 0; k < c.slot.size(); k++) {
      const size_t i = c.dir < 0 ? c.slot.size() - 1 - k : k;
      if ((*c.more)(lo + c.slot[i])) (*c.fn)(c.entry[i]);
    }
    return 1;
  };
  const int visited = DB_VisitHours(db, FloorDiv(first, kHourSeconds), ctx.dir, hour_fn, &ctx);
  return visited >= 0 && !ctx.failed;
}

// The entry with the latest start at or before t (dir < 0) or the earliest
// at or after it (dir > 0) among those keep accepts, whatever zone each was
// filed in: the filed hours are read from where such a start can be filed
// on, until no entry filed further on can begin nearer t. 1 / 5 / 0
// (damaged, message printed).
template <typename Keep>
int NearestStart(FILE *db, int64_t t, int dir, Keep keep, MinuteItem *out) {
  bool found = false;
  MinuteItem best{};
  auto side = [&](int64_t p) { return dir < 0 ? EarliestStart(p) <= t : LatestStart(p) >= t; };
  auto more = [&](int64_t p) {
    if (!found) return true;
    return dir < 0 ? LatestStart(p) >= (int64_t)best.StartTime : EarliestStart(p) <= (int64_t)best.StartTime;
  };
  const int ok = WalkFiled(db, t, dir, side, more, [&](const MinuteItem &e) {
    const bool on_side = dir < 0 ? (int64_t)e.StartTime <= t : (int64_t)e.StartTime >= t;
    if (on_side && (!found || Nearer(e, best, dir)) && keep(e)) {
      best = e;
      found = true;
    }
  });
  if (!ok) return DB_ERROR;
  if (!found) return DB_NOT_PRESENT;
  *out = best;
  return DB_FOUND;
}

// The file holding t: a record file whose entry tells of frames, its start
// at or before t, its end at or after it (a file holds one clock hour at
// most: it began less than that before t); of two that hold it (the clock
// was set back), the one that began last. 1 / 5 / 0.
int Holding(FILE *db, int64_t t, MinuteItem *out) {
  const int64_t earliest = t - RECORD_FILE_SPAN_MAX;
  bool found = false;
  MinuteItem best{};
  auto side = [&](int64_t p) { return EarliestStart(p) <= t; };
  auto more = [&](int64_t p) { return LatestStart(p) >= (found ? std::max<int64_t>(best.StartTime, earliest) : earliest); };
  const int ok = WalkFiled(db, t, -1, side, more, [&](const MinuteItem &e) {
    if ((int64_t)e.StartTime > t || (int64_t)DB_EntryEnd(e) < t || !Named(e) || !DB_EntryTellsFrames(e)) return;
    if (!found || Later(e, best)) {
      best = e;
      found = true;
    }
  });
  if (!ok) return DB_ERROR;
  if (!found) return DB_NOT_PRESENT;
  *out = Shown(best);
  return DB_FOUND;
}

// Whether a search by time can be made: a handle, a place for the result
// and a time whose local date the tree can hold (printed otherwise).
bool Searchable(FILE *db, time_t t, const MinuteItem *out) {
  DB_Datetime d{};
  if (!db || !out) return false;
  if (DB_TimeToDatetime(t, &d)) return true;
  std::printf("Date or Time code error!\n");
  return false;
}

}  // namespace

uint32_t DB_EntryEnd(const MinuteItem &e) { return RecordFile_EndOf(e.StartTime, e.EndTime); }

bool DB_EntryTellsFrames(const MinuteItem &e) {
  const uint32_t kinds = e.ManualMask | e.TimedMask | e.MotionMask | e.SensorMask | e.TimedEventMask;
  return kinds != 0 || e.EndTime != e.StartTime || e.FileSizeMB != 0;
}

DateCode DB_LocalDayOf(uint32_t start, int32_t zone) {
  return CodeOfDays(FloorDiv(LocalSeconds(start, zone), kDaySeconds));
}

int32_t DB_ProcessZone() {
  const time_t now = Clock_WallNow();
  struct tm t {};
  return localtime_r(&now, &t) ? (int32_t)t.tm_gmtoff : 0;
}

int DB_GetDateListIn(FILE *db, int32_t zone, uint32_t dates[], int max) {
  if (!db || !dates || max <= 0) return 0;
  DateWalk w{db, zone, {}, {}};
  (void)DB_VisitDays(db, AddDays, &w);
  std::sort(w.days.begin(), w.days.end());
  w.days.erase(std::unique(w.days.begin(), w.days.end()), w.days.end());
  const int n = (int)std::min(w.days.size(), (size_t)max);
  std::copy(w.days.begin(), w.days.begin() + n, dates);
  return n;
}

int DB_GetDayFileListIn(FILE *db, uint32_t dateCode, int32_t zone, int type, MinuteItem out[], int max) {
  if (!db || !out || max <= 0 || !ValidCode(dateCode)) return 0;
  std::vector<MinuteItem> found;
  EntryWindow window;
  (void)CollectDay(db, DaysOfCode(dateCode), zone, type, &window, &found);
  OncePerFile(&found);
  return CopyOut(found, out, max);
}

int DB_GetRangeFileListIn(FILE *db, uint32_t from, uint32_t to, int32_t zone, MinuteItem out[], int max) {
  if (!db || !out || max <= 0 || to < from) return 0;
  std::vector<MinuteItem> found;
  (void)RangeFiles(db, from, to, zone, &found);
  return CopyOut(found, out, max);
}

int DB_SearchFileIn(FILE *db, time_t t, int mode, MinuteItem *out) {
  if (!Searchable(db, t, out)) return DB_ERROR;
  auto any = [](const MinuteItem &) { return true; };
  if (mode == 1) return NearestStart(db, t, -1, any, out);
  if (mode == 2 || mode == 3) {
    const int r = Holding(db, t, out);
    if (mode == 2 || r != DB_NOT_PRESENT) return r;
    return NearestStart(db, t, 1, any, out);
  }
  std::printf("DB_SearchFile():Argument Mode Input error,Mode=%d!!!\n", mode);
  return DB_ERROR;
}

int DB_GetFileByTimeIn(FILE *db, time_t t, int mode, MinuteItem *out, const char *without_block) {
  if (!Searchable(db, t, out)) return DB_ERROR;
  // A file without an index block yet cannot be played: passed over.
  auto indexed = [&](const MinuteItem &e) { return e.StartTime != e.EndTime && !Names(e, without_block); };
  if (mode == 1) return NearestStart(db, (int64_t)t - 1, -1, indexed, out);
  if (mode == 3) return NearestStart(db, t, 1, indexed, out);
  std::printf("DB_GetFileByTime():Argument Mode Input error,Mode=%d!!!\n", mode);
  return DB_ERROR;
}

int DB_GetSpanIn(FILE *db, uint32_t span[2]) {
  span[0] = span[1] = 0;
  if (!db) return 0;
  std::vector<std::pair<DateCode, DayItem>> filed;
  if (DB_VisitDays(db, AddFiledDay, &filed) < 0) return 0;
  if (filed.empty()) return 1;
  // An entry filed more than kZoneSpreadDays days after the first filed day
  // began after every entry of that day (the zones lie within 25 hours of
  // each other); one filed as far before the last ended before any entry of
  // the last began (a file holds one clock hour).
  const int64_t first = DaysOfCode(filed.front().first), last = DaysOfCode(filed.back().first);
  EntryWindow window;
  bool any = false;
  for (const auto &[date, day] : filed) {
    const int64_t k = DaysOfCode(date);
    if (k > first + kZoneSpreadDays && k < last - kZoneSpreadDays) continue;
    const int ok = ForEachEntry(db, &window, day, [&](const MinuteItem &e, int, int) {
      if (!any || e.StartTime < span[0]) span[0] = e.StartTime;
      span[1] = std::max(any ? span[1] : 0u, DB_EntryEnd(e));
      any = true;
      return true;
    });
    if (!ok) return 0;
  }
  return 1;
}

int DB_GetDateList(FILE *db, uint32_t dates[], int max) { return DB_GetDateListIn(db, DB_ProcessZone(), dates, max); }

int DB_GetDayFileList(FILE *db, uint32_t dateCode, int type, MinuteItem out[], int max) {
  return DB_GetDayFileListIn(db, dateCode, DB_ProcessZone(), type, out, max);
}
