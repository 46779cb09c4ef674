// Record search database readers: tree look-ups, the walk over the days and
// the extremes over one open database handle, and the whole-file locks (the
// lists by local day and the searches by time are in record_db_days.cpp).
// Entered by vigil's threads under the database semaphore and by vigilnet
// under a shared file lock; one handle is never used by two threads at once.
// Never writes to a database; every item read is checked against the file
// size, and every walk has a step limit.
#include "common/record_db.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/fileio.h"

namespace {

constexpr int kLockTries = 100;          // write/read lock attempts
constexpr int kLockRetryMs = 10;         // pause between attempts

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

// Whether an item of n bytes at off lies inside a file of size bytes; one
// that would end past its end is damage, reported (fn names the reader).
bool DbInside(uint32_t off, size_t n, uint64_t size, const char *fn) {
  if ((uint64_t)off + n <= size) return true;
  std::printf("Database damaged: item of %zu bytes at offset %u past the end (%llu bytes)%s%s\n", n, off,
              (unsigned long long)size, fn ? " in " : "", fn ? fn : "");
  return false;
}

// The message of a short read: "Database Read Error in fn(),why", or the
// plain one without fn. Result 0.
int DbReadFailed(const char *fn, const char *why) {
  if (fn)
    std::printf("Database Read Error in %s(),%s\n", fn, why);
  else
    std::printf("Database Read Error,%s\n", why);
  return 0;
}

// Reads n bytes at off. fn names the reader for the message of a short read
// ("Database Read Error in fn(),..."), null for the plain message. An item
// that would end past the end of the file is damage: reported, result 0.
int DbReadAt(FILE *db, uint32_t off, void *buf, size_t n, const char *fn) {
  uint64_t size = 0;
  if (!DB_FileSize(db, &size) || !DbInside(off, n, size, fn)) return 0;
  if (fseeko(db, (off_t)off, SEEK_SET) != 0) {
    std::printf("fseek error,%s\n", std::strerror(errno));
    return 0;
  }
  if (std::fread(buf, 1, n, db) != n) return DbReadFailed(fn, std::ferror(db) ? std::strerror(errno) : "end of file");
  return 1;
}

// Items read straight from the file's descriptor, for a walk that reads
// many: the stream flushed first and the size taken once (the caller's lock
// keeps it), each item checked as DbReadAt checks it.
struct DirectReader {
  int fd = -1;
  uint64_t size = 0;
};

int DirectOpen(FILE *db, DirectReader *r) {
  if (std::fflush(db) != 0 || !DB_FileSize(db, &r->size)) return 0;
  r->fd = FileIO_Fileno(db);
  return r->fd >= 0;
}

// n bytes at off. 1 / 0 (message printed).
int DirectRead(const DirectReader &r, uint32_t off, void *buf, size_t n, const char *fn) {
  if (!DbInside(off, n, r.size, fn)) return 0;
  const ssize_t got = FileIO_Pread(r.fd, buf, n, (off_t)off);
  if (got != (ssize_t)n) return DbReadFailed(fn, got < 0 ? std::strerror(errno) : "end of file");
  return 1;
}

// The child item at off (0: none, result 5), as SearchChild reads it. 1 / 5 / 0.
template <typename Item>
int DirectChild(const DirectReader &r, uint32_t off, Item *item, const char *fn) {
  if (off == 0) return DB_NOT_PRESENT;
  return DirectRead(r, off, item, sizeof *item, fn) ? DB_FOUND : DB_ERROR;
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

}  // namespace

void DB_MarkHeaderKinds(MinuteItem *e, const FileHeader &h) {
  for (int c = 0; c < RECORD_CHANNELS; c++)
    for (int m = 0; m < RECORD_MINUTES; m++) DB_MarkRecordType(e, h.MinuteType[c][m], 1u << c);
}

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

int DB_VisitHours(FILE *db, int64_t from, int dir, DB_HourFn fn, void *ctx) {
  if (!db || !fn) return -1;
  DirectReader rd;
  YearItem y{};
  if (!DirectOpen(db, &rd) || !DirectRead(rd, DB_HEAD_OFFSET, &y, sizeof y, "DB_SearchYear")) return -1;
  const int limit = (int)(rd.size / sizeof(YearItem)) + 2;  // as DbStepLimit
  std::vector<YearItem> years;  // the list, earliest first
  for (uint32_t off = y.NextYear; off != 0; off = y.NextYear) {
    if ((int)years.size() > limit) {
      std::printf("Database damaged: year list does not end\n");
      return -1;
    }
    if (DirectChild(rd, off, &y, "DB_SearchYear") != DB_FOUND) return -1;
    years.push_back(y);
  }
  // The filed date and hour walked from.
  constexpr int64_t kHoursMax = (int64_t)DB_MAX_YEAR * 366 * DB_HOURS;
  const time_t at = (time_t)(std::clamp<int64_t>(from, 0, kHoursMax) * 3600);
  struct tm f {};
  if (!gmtime_r(&at, &f)) return -1;
  const uint32_t fy = (uint32_t)f.tm_year + 1900;
  const int fm = f.tm_mon + 1, fd = f.tm_mday, fh = f.tm_hour;
  const std::unique_ptr<HourItem> hour(new HourItem);  // 14 KB: not on the stack; read into
  int visited = 0;
  const int step = dir < 0 ? -1 : 1;
  for (size_t k = 0; k < years.size(); k++) {
    const YearItem &yr = years[step > 0 ? k : years.size() - 1 - k];
    if (step > 0 ? yr.Year < fy : yr.Year > fy) continue;
    const bool first_year = yr.Year == fy;
    for (int mo = first_year ? fm : step > 0 ? 1 : DB_MONTHS; mo >= 1 && mo <= DB_MONTHS; mo += step) {
      MonthItem m{};
      int r = DirectChild(rd, yr.MonthOffset[mo - 1], &m, "DB_SearchMonth");
      if (r == DB_ERROR) return -1;
      if (r != DB_FOUND) continue;
      const bool first_month = first_year && mo == fm;
      for (int da = first_month ? fd : step > 0 ? 1 : DB_DAYS; da >= 1 && da <= DB_DAYS; da += step) {
        DayItem d{};
        r = DirectChild(rd, m.DayOffset[da - 1], &d, "DB_SearchDay");
        if (r == DB_ERROR) return -1;
        if (r != DB_FOUND) continue;
        const bool first_day = first_month && da == fd;
        for (int ho = first_day ? fh : step > 0 ? 0 : DB_HOURS - 1; ho >= 0 && ho < DB_HOURS; ho += step) {
          r = DirectChild(rd, d.HourOffset[ho], hour.get(), "DB_SearchHour");
          if (r == DB_ERROR) return -1;
          if (r != DB_FOUND) continue;
          struct tm h {};
          h.tm_year = (int)yr.Year - 1900;
          h.tm_mon = mo - 1;
          h.tm_mday = da;
          h.tm_hour = ho;
          visited++;
          if (!fn(ctx, (int64_t)timegm(&h) / 3600, *hour)) return visited;
        }
      }
    }
  }
  return visited;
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
