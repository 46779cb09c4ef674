// Record search database readers: tree look-ups, time searches, the walk
// over the days and the extremes over one open database handle, and the
// whole-file locks (the lists by local day are in record_db_days.cpp).
// Entered by vigil's threads under the database semaphore and by vigilnet
// under a shared file lock; one handle is never used by two threads at once. Never writes to a database; every item read is checked
// against the file size, and every walk has a step limit.
#include "common/record_db.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/root.h"

namespace {

constexpr int kLockTries = 100;          // write/read lock attempts
constexpr int kLockRetryMs = 10;         // pause between attempts
constexpr long kWalkStepLimit = 200000;  // level moves of one time walk

}  // namespace

int DB_FileSize(FILE *db, uint64_t *size) {
  if (fseeko(db, 0, SEEK_END) != 0) {
    std::printf("fseek error,%s\n", std::strerror(errno));
    return 0;
  }
  off_t end = ftello(db);
  if (end < 0) {
    std::printf("fseek error,%s\n", std::strerror(errno));
    return 0;
  }
  *size = (uint64_t)end;
  return 1;
}

namespace {

// Reads n bytes at off. fn names the reader for the message of a short read
// ("Database Read Error in fn(),..."), null for the plain message. An item
// that would end past the end of the file is damage: reported, result 0.
int DbReadAt(FILE *db, uint32_t off, void *buf, size_t n, const char *fn) {
  uint64_t size = 0;
  if (!DB_FileSize(db, &size)) return 0;
  if ((uint64_t)off + n > size) {
    std::printf("Database damaged: item of %zu bytes at offset %u past the end (%llu bytes)%s%s\n",
                n, off, (unsigned long long)size, fn ? " in " : "", fn ? fn : "");
    return 0;
  }
  if (fseeko(db, (off_t)off, SEEK_SET) != 0) {
    std::printf("fseek error,%s\n", std::strerror(errno));
    return 0;
  }
  if (std::fread(buf, 1, n, db) != n) {
    const char *why = std::ferror(db) ? std::strerror(errno) : "end of file";
    if (fn)
      std::printf("Database Read Error in %s(),%s\n", fn, why);
    else
      std::printf("Database Read Error,%s\n", why);
    return 0;
  }
  return 1;
}

int DbStepLimit(FILE *db) {
  uint64_t size = 0;
  if (!DB_FileSize(db, &size)) return 0;
  return (int)(size / sizeof(YearItem)) + 2;
}

int IsDigits(const char *p, int n) {
  for (int i = 0; i < n; i++)
    if (p[i] < '0' || p[i] > '9') return 0;
  return 1;
}

// Scopes of DB_LockOnce alive on this thread.
thread_local int t_lock_once = 0;

int DbLock(FILE *db, short type) {
  int fd = FileIO_Fileno(db);
  if (fd < 0) return 0;
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  const int tries = t_lock_once > 0 ? 1 : kLockTries;
  for (int i = 0; i < tries; i++) {
    if (fcntl(fd, F_SETLK, &fl) == 0) return 1;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return 0;
    if (i + 1 < tries) Clock_SleepMs(kLockRetryMs);
  }
  return 0;
}

// Moves of a time walk. Each sets d to the edge of the new unit and gives
// the level to go on at (0 year ... 3 hour), or -1 when the years run out.
int PrevYearOf(DB_Datetime *d) {
  d->year -= 1;
  if (d->year < 1) return -1;
  *d = {d->year, 12, 31, 23, 59, 59};
  return 0;
}
int PrevMonthOf(DB_Datetime *d) {
  if (d->month <= 1) return PrevYearOf(d);
  *d = {d->year, d->month - 1, 31, 23, 59, 59};
  return 1;
}
int PrevDayOf(DB_Datetime *d) {
  if (d->day <= 1) return PrevMonthOf(d);
  *d = {d->year, d->month, d->day - 1, 23, 59, 59};
  return 2;
}
int PrevHourOf(DB_Datetime *d) {
  if (d->hour <= 0) return PrevDayOf(d);
  *d = {d->year, d->month, d->day, d->hour - 1, 59, 59};
  return 3;
}
int NextYearOf(DB_Datetime *d) {
  if (d->year >= DB_MAX_YEAR) return -1;
  *d = {d->year + 1, 1, 1, 0, 0, 0};
  return 0;
}
int NextMonthOf(DB_Datetime *d) {
  if (d->month >= 12) return NextYearOf(d);
  *d = {d->year, d->month + 1, 1, 0, 0, 0};
  return 1;
}
int NextDayOf(DB_Datetime *d) {
  if (d->day >= 31) return NextMonthOf(d);
  *d = {d->year, d->month, d->day + 1, 0, 0, 0};
  return 2;
}
int NextHourOf(DB_Datetime *d) {
  if (d->hour >= 23) return NextDayOf(d);
  *d = {d->year, d->month, d->day, d->hour + 1, 0, 0};
  return 3;
}

// A file without an index block yet: its entry ends where it starts, or
// (the writer's entry follows the file being recorded between its blocks)
// the header of the file it names says it is being recorded and vouches for
// no block.
int Unindexed(const MinuteItem &m) {
  if (m.StartTime == m.EndTime) return 1;
  if (m.FileName[0] != '/') return 0;
  const std::string path = Root_Path(m.FileName);
  const int fd = path.empty() ? -1 : FileIO_Open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  FileHeader h{};
  const bool read = FileIO_Pread(fd, &h, sizeof h, 0) == (ssize_t)sizeof h;
  FileIO_Close(fd);
  return read && h.StartTime == m.StartTime && h.RecordingFlag != 0 && h.TotalIndex == 0;
}

// Walk towards earlier starts from d (slot included): the first entry is
// the result. skip_unindexed passes over entries without an index block.
int DbWalkBackward(FILE *db, DB_Datetime d, int skip_unindexed, MinuteItem *out) {
  YearItem y{};
  MonthItem m{};
  DayItem dd{};
  HourItem *h = new HourItem{};
  int level = 0;
  int result = DB_ERROR;
  long steps = 0;
  while (level >= 0 && level <= 4) {
    if (++steps > kWalkStepLimit) {
      std::printf("Database damaged: time walk did not end\n");
      level = 9;
      break;
    }
    int r;
    if (level == 0) {
      r = DB_SearchYear(db, (uint32_t)d.year, &y, nullptr);
      if (r == DB_ERROR) { level = 9; break; }
      if (r == DB_FOUND) { level = 1; continue; }
      if (y.Year == 0) break;                                   // no year at all
      if (y.Year > (uint32_t)d.year && y.PrevYear == 0) break;  // none earlier
      int year = y.Year < (uint32_t)d.year ? (int)y.Year : d.year - 1;
      if (year < 1) break;
      d = {year, 12, 31, 23, 59, 59};
      continue;
    }
    if (level == 1) r = DB_SearchMonth(db, d.month, &y, &m, nullptr);
    else if (level == 2) r = DB_SearchDay(db, d.day, &m, &dd, nullptr);
    else if (level == 3) r = DB_SearchHour(db, d.hour, &dd, h, nullptr);
    else {
      r = DB_NOT_PRESENT;
      for (int slot = 60 * d.minute + d.second; slot >= 0; slot--) {
        int s = DB_SearchMinute(db, slot, h, out);
        if (s == DB_ERROR) { r = DB_ERROR; break; }
        if (s == DB_FOUND && !(skip_unindexed && Unindexed(*out))) { r = DB_FOUND; break; }
      }
      if (r == DB_FOUND) { result = DB_FOUND; level = 10; break; }
      if (r == DB_ERROR) { level = 9; break; }
      level = PrevHourOf(&d);
      continue;
    }
    if (r == DB_ERROR) { level = 9; break; }
    if (r == DB_FOUND) { level++; continue; }
    if (level == 1) level = PrevMonthOf(&d);
    else if (level == 2) level = PrevDayOf(&d);
    else level = PrevHourOf(&d);
  }
  delete h;
  if (result == DB_FOUND) return DB_FOUND;
  if (level == 9) return DB_ERROR;
  return DB_NOT_PRESENT;
}

// Walk towards later starts from d (slot included).
int DbWalkForward(FILE *db, DB_Datetime d, int skip_unindexed, MinuteItem *out) {
  YearItem y{};
  MonthItem m{};
  DayItem dd{};
  HourItem *h = new HourItem{};
  int level = 0;
  int result = DB_NOT_PRESENT;
  long steps = 0;
  while (level >= 0) {
    if (++steps > kWalkStepLimit) {
      std::printf("Database damaged: time walk did not end\n");
      result = DB_ERROR;
      break;
    }
    int r;
    if (level == 0) {
      r = DB_SearchYear(db, (uint32_t)d.year, &y, nullptr);
      if (r == DB_ERROR) { result = DB_ERROR; break; }
      if (r == DB_FOUND) { level = 1; continue; }
      if (y.Year == 0) break;
      if (y.Year <= (uint32_t)d.year || y.Year > (uint32_t)DB_MAX_YEAR) break;  // none later
      d = {(int32_t)y.Year, 1, 1, 0, 0, 0};
      continue;
    }
    if (level == 1) r = DB_SearchMonth(db, d.month, &y, &m, nullptr);
    else if (level == 2) r = DB_SearchDay(db, d.day, &m, &dd, nullptr);
    else if (level == 3) r = DB_SearchHour(db, d.hour, &dd, h, nullptr);
    else {
      r = DB_NOT_PRESENT;
      for (int slot = 60 * d.minute + d.second; slot < DB_SLOTS; slot++) {
        int s = DB_SearchMinute(db, slot, h, out);
        if (s == DB_ERROR) { r = DB_ERROR; break; }
        if (s == DB_FOUND && !(skip_unindexed && Unindexed(*out))) { r = DB_FOUND; break; }
      }
      if (r != DB_NOT_PRESENT) { result = r; break; }
      level = NextHourOf(&d);
      continue;
    }
    if (r == DB_ERROR) { result = DB_ERROR; break; }
    if (r == DB_FOUND) { level++; continue; }
    if (level == 1) level = NextMonthOf(&d);
    else if (level == 2) level = NextDayOf(&d);
    else level = NextHourOf(&d);
  }
  delete h;
  return result;
}

// The file whose start lies in t's hour at or before t and whose end is t
// or later. 1, 5, or 0.
int DbFindContaining(FILE *db, const DB_Datetime &d, time_t t, MinuteItem *out) {
  YearItem y{};
  MonthItem m{};
  DayItem dd{};
  int r = DB_SearchYear(db, (uint32_t)d.year, &y, nullptr);
  if (r != DB_FOUND) return r;
  r = DB_SearchMonth(db, d.month, &y, &m, nullptr);
  if (r != DB_FOUND) return r;
  r = DB_SearchDay(db, d.day, &m, &dd, nullptr);
  if (r != DB_FOUND) return r;
  HourItem *h = new HourItem{};
  r = DB_SearchHour(db, d.hour, &dd, h, nullptr);
  if (r == DB_FOUND) {
    r = DB_NOT_PRESENT;
    for (int slot = 60 * d.minute + d.second; slot >= 0; slot--) {
      if (DB_SearchMinute(db, slot, h, out) != DB_FOUND) continue;
      r = (time_t)out->EndTime >= t ? DB_FOUND : DB_NOT_PRESENT;
      break;
    }
  }
  delete h;
  return r;
}

}  // namespace

void DB_MarkRecordType(MinuteItem *e, uint8_t type, uint32_t bits) {
  switch (type) {
    case RECORD_TYPE_MANUAL: e->ManualMask |= bits; break;
    case RECORD_TYPE_TIMED: e->TimedMask |= bits; break;
    case RECORD_TYPE_TIMED_EVENT: e->TimedEventMask |= bits; break;
    case RECORD_TYPE_MOTION: e->MotionMask |= bits; break;
    case RECORD_TYPE_SENSOR: e->SensorMask |= bits; break;
    default: break;
  }
}

int DB_IsRecordFileName(const char *name) {
  if (!name || std::strlen(name) != RECORD_BARE_NAME_LEN) return 0;
  // YYYYMMDD_HHMMSS_<p|n>s.h264
  return IsDigits(name, 8) && name[8] == '_' && IsDigits(name + 9, 6) && name[15] == '_' &&
         (name[16] == 'p' || name[16] == 'n') && std::strcmp(name + 17, "s.h264") == 0;
}

int DB_IsRecordFilePath(const char *path) {
  if (!path || std::strncmp(path, "/hdd", 4) != 0) return 0;
  if (path[4] < 'a' || path[4] > 'h' || path[5] != '/') return 0;
  return DB_IsRecordFileName(path + RECORD_DISK_DIR_LEN);
}

int DB_SearchYear(FILE *db, uint32_t year, YearItem *item, int *offset) {
  if (year == 0) return DB_NOT_PRESENT;
  if (!db) return DB_ERROR;
  int limit = DbStepLimit(db);
  if (limit == 0) return DB_ERROR;
  uint32_t off = DB_HEAD_OFFSET;
  if (!DbReadAt(db, off, item, sizeof *item, "DB_SearchYear")) return DB_ERROR;
  for (int steps = 0;; steps++) {
    if (offset) *offset = (int)off;
    if (item->Year == year) return DB_FOUND;
    if (item->Year > year || item->NextYear == 0) return DB_NOT_PRESENT;
    if (steps > limit || item->NextYear == off) {
      std::printf("Database damaged: year list does not end (offset %u)\n", off);
      return DB_ERROR;
    }
    off = item->NextYear;
    if (!DbReadAt(db, off, item, sizeof *item, "DB_SearchYear")) return DB_ERROR;
  }
}

namespace {

// One step down the tree: the child item at offset `off`, taken by value
// out of the parent's packed offset array (a reference into that array
// would copy the whole array). Zero means "not recorded"; every offset
// read is bounded by the reader.
template <typename Item>
int SearchChild(FILE *db, uint32_t off, Item *item, int *offset, const char *who) {
  if (!db || !item) return DB_ERROR;
  if (off == 0) return DB_NOT_PRESENT;
  if (!DbReadAt(db, off, item, sizeof *item, who)) return DB_ERROR;
  if (offset) *offset = (int)off;
  return DB_FOUND;
}

}  // namespace

int DB_SearchMonth(FILE *db, int month, const YearItem *year, MonthItem *item, int *offset) {
  if (!year || month < 1 || month > DB_MONTHS) return DB_ERROR;
  return SearchChild(db, year->MonthOffset[month - 1], item, offset, "DB_SearchMonth");
}

int DB_SearchDay(FILE *db, int day, const MonthItem *month, DayItem *item, int *offset) {
  if (!month || day < 1 || day > DB_DAYS) return DB_ERROR;
  return SearchChild(db, month->DayOffset[day - 1], item, offset, "DB_SearchDay");
}

int DB_SearchHour(FILE *db, int hour, const DayItem *day, HourItem *item, int *offset) {
  if (!day || hour < 0 || hour >= DB_HOURS) return DB_ERROR;
  return SearchChild(db, day->HourOffset[hour], item, offset, "DB_SearchHour");
}

int DB_SearchMinute(FILE *db, int slot, const HourItem *hour, MinuteItem *item) {
  if (!hour || slot < 0 || slot >= DB_SLOTS) return DB_ERROR;
  int r = SearchChild(db, hour->FileOffset[slot], item, nullptr, "DB_SearchMinute");
  if (r == DB_FOUND) item->FileName[DB_NAME_LEN - 1] = '\0';  // names from the file end here
  return r;
}

int DB_TimeToDatetime(time_t t, DB_Datetime *out) {
  struct tm tmv {};
  if (!localtime_r(&t, &tmv)) return 0;
  DB_Datetime d{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                tmv.tm_hour,        tmv.tm_min,     tmv.tm_sec};
  if (d.year < 1 || d.year > DB_MAX_YEAR || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > 31 || d.hour < 0 || d.hour > 23 || d.minute < 0 || d.minute > 59 || d.second < 0 ||
      d.second > 59)
    return 0;
  *out = d;
  return 1;
}

int DB_SearchFileIn(FILE *db, time_t t, int mode, MinuteItem *out) {
  DB_Datetime d{};
  if (!db) return DB_ERROR;
  if (!DB_TimeToDatetime(t, &d)) {
    std::printf("Date or Time code error!\n");
    return DB_ERROR;
  }
  if (mode == 1) return DbWalkBackward(db, d, 0, out);
  if (mode == 2) return DbFindContaining(db, d, t, out);
  if (mode == 3) {
    int r = DbFindContaining(db, d, t, out);
    if (r != DB_NOT_PRESENT) return r;
    return DbWalkForward(db, d, 0, out);
  }
  std::printf("DB_SearchFile():Argument Mode Input error,Mode=%d!!!\n", mode);
  return DB_ERROR;
}

int DB_GetFileByTimeIn(FILE *db, time_t t, int mode, MinuteItem *out) {
  DB_Datetime d{};
  if (!db) return DB_ERROR;
  if (!DB_TimeToDatetime(t, &d)) {
    std::printf("Date or Time code error!\n");
    return DB_ERROR;
  }
  if (mode == 1) {
    // One second earlier, borrowing field by field (a day 0 becomes 31).
    if (--d.second < 0) {
      d.second = 59;
      if (--d.minute < 0) {
        d.minute = 59;
        if (--d.hour < 0) {
          d.hour = 23;
          if (--d.day < 1) {
            d.day = 31;
            if (--d.month < 1) {
              d.month = 12;
              if (--d.year < 1) return DB_NOT_PRESENT;
            }
          }
        }
      }
    }
    return DbWalkBackward(db, d, 1, out);
  }
  if (mode == 3) return DbWalkForward(db, d, 1, out);
  std::printf("DB_GetFileByTime():Argument Mode Input error,Mode=%d!!!\n", mode);
  return DB_ERROR;
}

int DB_VisitDays(FILE *db, DB_DayFn fn, void *ctx) {
  if (!db) return -1;
  const int limit = DbStepLimit(db);
  YearItem y{};
  if (limit == 0 || !DbReadAt(db, DB_HEAD_OFFSET, &y, sizeof y, "DB_SearchYear")) return -1;
  int count = 0;
  int steps = 0;
  for (uint32_t off = y.NextYear; off != 0; off = y.NextYear) {
    if (++steps > limit) {
      std::printf("Database damaged: year list does not end\n");
      return -1;
    }
    if (!DbReadAt(db, off, &y, sizeof y, "DB_SearchYear")) return -1;
    for (int mo = 1; mo <= DB_MONTHS; mo++) {
      MonthItem m{};
      int r = DB_SearchMonth(db, mo, &y, &m, nullptr);
      if (r == DB_ERROR) return -1;
      if (r != DB_FOUND) continue;
      for (int da = 1; da <= DB_DAYS; da++) {
        if (m.DayOffset[da - 1] == 0) continue;
        DayItem d{};
        if (DB_SearchDay(db, da, &m, &d, nullptr) != DB_FOUND) return -1;
        count++;
        if (fn && !fn(ctx, DB_MakeDateCode(y.Year, (uint32_t)mo, (uint32_t)da), d)) return count;
      }
    }
  }
  return count;
}

// Index of the first (or, for latest, the last) of n children whose
// offset (offset_at(i), read by value out of a packed array) is not zero;
// -1 none.
template <typename F>
static int DbEdgeChild(int n, int latest, F offset_at) {
  for (int i = 0; i < n; i++) {
    const int k = latest ? n - 1 - i : i;
    if (offset_at(k)) return k;
  }
  return -1;
}

// Fills path from the year item at year_off down, taking the lowest
// (earliest) or highest (latest) child at every level.
static int DbFillPath(FILE *db, uint32_t year_off, int latest, DB_ItemPath *p) {
  if (!DbReadAt(db, year_off, &p->year, sizeof p->year, nullptr)) return 0;
  p->year_offset = year_off;
  const int mo = DbEdgeChild(DB_MONTHS, latest, [p](int i) { return p->year.MonthOffset[i]; });
  if (mo < 0) return 0;
  p->month_offset = p->year.MonthOffset[mo];
  if (!DbReadAt(db, p->month_offset, &p->month, sizeof p->month, nullptr)) return 0;
  const int da = DbEdgeChild(DB_DAYS, latest, [p](int i) { return p->month.DayOffset[i]; });
  if (da < 0) return 0;
  p->day_offset = p->month.DayOffset[da];
  if (!DbReadAt(db, p->day_offset, &p->day, sizeof p->day, nullptr)) return 0;
  const int ho = DbEdgeChild(DB_HOURS, latest, [p](int i) { return p->day.HourOffset[i]; });
  if (ho < 0) return 0;
  p->hour_offset = p->day.HourOffset[ho];
  if (!DbReadAt(db, p->hour_offset, &p->hour, sizeof p->hour, nullptr)) return 0;
  const int sl = DbEdgeChild(DB_SLOTS, latest, [p](int i) { return p->hour.FileOffset[i]; });
  if (sl < 0) return 0;
  p->entry_offset = p->hour.FileOffset[sl];
  if (!DbReadAt(db, p->entry_offset, &p->entry, sizeof p->entry, nullptr)) return 0;
  p->entry.FileName[DB_NAME_LEN - 1] = '\0';
  p->slot = sl;
  // The path's own numbers name the position (month, day, hour as indices).
  p->month.Month = (uint32_t)mo + 1;
  p->day.Day = (uint32_t)da + 1;
  p->hour.Hour = (uint32_t)ho;
  return 1;
}

int DB_GetEarliestItem(FILE *db, DB_ItemPath *path, DB_Datetime *when) {
  if (!db || !path) return 0;
  std::memset(path, 0, sizeof *path);
  YearItem head{};
  if (!DbReadAt(db, DB_HEAD_OFFSET, &head, sizeof head, nullptr)) return 0;
  if (head.NextYear == 0) {
    std::printf("Database is empty!\n");
    return 0;
  }
  if (!DbFillPath(db, head.NextYear, 0, path)) return 0;
  if (when)
    *when = {(int32_t)path->year.Year, (int32_t)path->month.Month, (int32_t)path->day.Day,
             (int32_t)path->hour.Hour, path->slot / 60, path->slot % 60};
  return 1;
}

int DB_GetLatestItem(FILE *db, DB_ItemPath *path) {
  if (!db || !path) return 0;
  std::memset(path, 0, sizeof *path);
  YearItem y{};
  if (!DbReadAt(db, DB_HEAD_OFFSET, &y, sizeof y, nullptr)) return 0;
  if (y.NextYear == 0) return 1;
  int limit = DbStepLimit(db);
  uint32_t off = y.NextYear;
  for (int steps = 0;; steps++) {
    if (steps > limit) {
      std::printf("Database damaged: year list does not end\n");
      return 0;
    }
    if (!DbReadAt(db, off, &y, sizeof y, nullptr)) return 0;
    if (y.NextYear == 0) break;
    off = y.NextYear;
  }
  return DbFillPath(db, off, 1, path);
}

int DB_SetWriteLock(FILE *db) { return db ? DbLock(db, F_WRLCK) : 0; }
int DB_SetReadLock(FILE *db) { return db ? DbLock(db, F_RDLCK) : 0; }

DB_LockOnce::DB_LockOnce() { t_lock_once++; }
DB_LockOnce::~DB_LockOnce() { t_lock_once--; }

void DB_Unlock(FILE *db) {
  if (db) (void)DbLock(db, F_UNLCK);
}

int DB_VisitAll(FILE *db, DB_VisitFn fn, void *ctx) {
  if (!db) return -1;
  int limit = DbStepLimit(db);
  YearItem y{};
  if (limit == 0 || !DbReadAt(db, DB_HEAD_OFFSET, &y, sizeof y, nullptr)) return -1;
  HourItem *h = new HourItem{};
  int count = 0;
  int steps = 0;
  for (uint32_t off = y.NextYear; off != 0; off = y.NextYear) {
    if (++steps > limit || !DbReadAt(db, off, &y, sizeof y, nullptr)) {
      if (steps > limit) std::printf("Database damaged: year list does not end\n");
      count = -1;
      break;
    }
    for (int mo = 1; mo <= DB_MONTHS && count >= 0; mo++) {
      MonthItem m{};
      int r = DB_SearchMonth(db, mo, &y, &m, nullptr);
      if (r == DB_ERROR) count = -1;
      if (r != DB_FOUND) continue;
      for (int da = 1; da <= DB_DAYS && count >= 0; da++) {
        DayItem d{};
        r = DB_SearchDay(db, da, &m, &d, nullptr);
        if (r == DB_ERROR) count = -1;
        if (r != DB_FOUND) continue;
        for (int ho = 0; ho < DB_HOURS && count >= 0; ho++) {
          r = DB_SearchHour(db, ho, &d, h, nullptr);
          if (r == DB_ERROR) count = -1;
          if (r != DB_FOUND) continue;
          for (int sl = 0; sl < DB_SLOTS && count >= 0; sl++) {
            MinuteItem e{};
            r = DB_SearchMinute(db, sl, h, &e);
            if (r == DB_ERROR) count = -1;
            if (r != DB_FOUND) continue;
            DB_Datetime when{(int32_t)y.Year, mo, da, ho, sl / 60, sl % 60};
            count++;
            if (fn && !fn(ctx, e, when, h->FileOffset[sl])) {
              delete h;
              return count;
            }
          }
        }
      }
    }
    if (count < 0) break;
  }
  delete h;
  return count;
}
