// Record search database: the file format of sub_search.db (one per internal
// disk, bare file names) and main_search.db (one per recorder, full paths)
// and the read-only look-ups over an open database handle. Shared by vigil
// (under its database semaphore) and vigilnet (under a shared file lock).
// Every read is bounded by the file size and every walk by a step limit: a
// damaged database is reported (result 0, message printed), never followed
// off its end. Nothing here writes to a database.
//
// Layout: a sequence of fixed-size items addressed by their file offset
// (u32, little-endian). Offset 0 holds the head, a zero YearItem whose
// NextYear points at the earliest year; year items form a two-way list in
// ascending order; each year points at its months, each month at its days,
// each day at its hours, each hour at one MinuteItem per start second. A
// child offset of 0 means none. Items are only appended or rewritten in
// place; unlinked items stay in the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <type_traits>

#include "common/record_file.h"

constexpr int DB_MONTHS = 12;
constexpr int DB_DAYS = 31;
constexpr int DB_HOURS = 24;
constexpr int DB_SLOTS = 3600;             // one slot per second of an hour: 60 * minute + second
constexpr int DB_NAME_LEN = 64;            // MinuteItem.FileName, terminator included
constexpr uint32_t DB_HEAD_OFFSET = 0;     // the head item
constexpr int32_t DB_MAX_YEAR = 9999;      // four-digit years only

// Look-up results.
enum DbResult {
  DB_ERROR = 0,        // read or seek failed, or the file is damaged (message printed)
  DB_FOUND = 1,
  DB_NOT_PRESENT = 5,
};

struct [[gnu::packed]] YearItem {
  uint32_t PrevYear;                  // 0: previous year item, 0 = the head
  uint32_t NextYear;                  // 4: next later year item, 0 = last
  uint32_t Year;                      // 8: four-digit year (0 in the head)
  uint32_t MonthOffset[DB_MONTHS];    // 12: [m-1] MonthItem of month m, 0 none
};
static_assert(sizeof(YearItem) == 60);
static_assert(offsetof(YearItem, NextYear) == 4);
static_assert(offsetof(YearItem, Year) == 8);
static_assert(offsetof(YearItem, MonthOffset) == 12);
static_assert(std::is_trivially_copyable_v<YearItem>);

struct [[gnu::packed]] MonthItem {
  uint32_t ParentOffset;              // 0: its year item
  uint32_t Month;                     // 4: 1-12
  uint32_t DayOffset[DB_DAYS];        // 8: [d-1] DayItem of day d, 0 none
};
static_assert(sizeof(MonthItem) == 132);
static_assert(offsetof(MonthItem, Month) == 4);
static_assert(offsetof(MonthItem, DayOffset) == 8);
static_assert(std::is_trivially_copyable_v<MonthItem>);

struct [[gnu::packed]] DayItem {
  uint32_t ParentOffset;              // 0: its month item
  uint32_t Day;                       // 4: 1-31
  uint32_t HourOffset[DB_HOURS];      // 8: [h] HourItem of hour h, 0 none
};
static_assert(sizeof(DayItem) == 104);
static_assert(offsetof(DayItem, Day) == 4);
static_assert(offsetof(DayItem, HourOffset) == 8);
static_assert(std::is_trivially_copyable_v<DayItem>);

struct [[gnu::packed]] HourItem {
  uint32_t ParentOffset;              // 0: its day item
  uint32_t Hour;                      // 4: 0-23
  uint32_t FileOffset[DB_SLOTS];      // 8: [60m+s] MinuteItem of the file started at m:s
};
static_assert(sizeof(HourItem) == 14408);
static_assert(offsetof(HourItem, Hour) == 4);
static_assert(offsetof(HourItem, FileOffset) == 8);
static_assert(std::is_trivially_copyable_v<HourItem>);

// One record file.
struct [[gnu::packed]] MinuteItem {
  char FileName[DB_NAME_LEN];         // 0: full path (main) or bare name (sub), terminated
  uint32_t StartTime;                 // 64: the file's start, s since 1970
  uint32_t EndTime;                   // 68: the time its last frame counts at, never before
                                      //   StartTime (RecordFile_EndOf); the writer rewrites
                                      //   it as the file grows; StartTime before a frame
  uint32_t Continues;                 // 72: 1 = began within 1 s of the previous file's end
  uint32_t ManualMask;                // 76: channels recorded as manual
  uint32_t TimedMask;                 // 80: channels recorded as timed
  uint32_t MotionMask;                // 84: channels recorded on motion alarm
  uint32_t SensorMask;                // 88: channels recorded on sensor alarm
  uint32_t TimedEventMask;            // 92: channels recorded as timed and event
  uint32_t FileSizeMB;                // 96: file size in MiB as the file grows (the writer:
                                      //   what reached the disk)
};
static_assert(sizeof(MinuteItem) == 100);
static_assert(offsetof(MinuteItem, StartTime) == 64);
static_assert(offsetof(MinuteItem, EndTime) == 68);
static_assert(offsetof(MinuteItem, Continues) == 72);
static_assert(offsetof(MinuteItem, ManualMask) == 76);
static_assert(offsetof(MinuteItem, TimedMask) == 80);
static_assert(offsetof(MinuteItem, MotionMask) == 84);
static_assert(offsetof(MinuteItem, SensorMask) == 88);
static_assert(offsetof(MinuteItem, TimedEventMask) == 92);
static_assert(offsetof(MinuteItem, FileSizeMB) == 96);
static_assert(std::is_trivially_copyable_v<MinuteItem>);

// Local date and time of a start: year (four digits), month 1-12, day 1-31,
// hour 0-23, minute 0-59, second 0-59.
struct [[gnu::packed]] DB_Datetime {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
};
static_assert(sizeof(DB_Datetime) == 24);
static_assert(std::is_trivially_copyable_v<DB_Datetime>);

// A day: year << 16 | month << 8 | day.
using DateCode = uint32_t;
constexpr DateCode DB_MakeDateCode(uint32_t year, uint32_t month, uint32_t day) {
  return year << 16 | month << 8 | day;
}

// Record types of the day-file list filter.
enum DbListType {
  DB_LIST_ALL = 0,
  DB_LIST_MANUAL = 1,
  DB_LIST_TIMED = 2,
  DB_LIST_ALARM = 3,         // motion or sensor
  DB_LIST_TIMED_EVENT = 4,
};

// An entry with the items on its path and their offsets (in-memory only):
// filled by the extreme look-ups, used by the deletion of the earliest file.
struct DB_ItemPath {
  MinuteItem entry;
  HourItem hour;
  DayItem day;
  MonthItem month;
  YearItem year;
  uint32_t entry_offset;
  uint32_t hour_offset;
  uint32_t day_offset;
  uint32_t month_offset;
  uint32_t year_offset;
  int slot;                   // 60 * minute + second
};

// ORs bits into the entry's mask of RecordType type (manual, timed, timed
// and event, motion, sensor); other types mark nothing.
void DB_MarkRecordType(MinuteItem *e, uint8_t type, uint32_t bits);
// Marks the kinds a record file's header tells: every channel's type of
// every minute it marks as recorded.
void DB_MarkHeaderKinds(MinuteItem *e, const FileHeader &h);

// Size of the database file (seeks the stream to its end); 1, or 0 with a
// message.
[[nodiscard]] int DB_FileSize(FILE *db, uint64_t *size);

// ---- Names ----
// 1 when name is a bare record-file name "YYYYMMDD_HHMMSS_<p|n>s.h264".
[[nodiscard]] int DB_IsRecordFileName(const char *name);
// 1 when path is "/hdd<a-h>/" followed by a record-file name.
[[nodiscard]] int DB_IsRecordFilePath(const char *path);

// ---- Tree look-ups (1 found / 5 not present / 0 error) ----
// Year 0 gives 5 at once. Follows the list from the head; on 5 item/offset
// hold the last item read (the first later year, the last year, or the head).
[[nodiscard]] int DB_SearchYear(FILE *db, uint32_t year, YearItem *item, int *offset);
// Follow the parent's slot; offset (when given) is set only on 1.
[[nodiscard]] int DB_SearchMonth(FILE *db, int month, const YearItem *year, MonthItem *item,
                                 int *offset);
[[nodiscard]] int DB_SearchDay(FILE *db, int day, const MonthItem *month, DayItem *item,
                               int *offset);
[[nodiscard]] int DB_SearchHour(FILE *db, int hour, const DayItem *day, HourItem *item,
                                int *offset);
[[nodiscard]] int DB_SearchMinute(FILE *db, int slot, const HourItem *hour, MinuteItem *item);
// Local time of t; 1, or 0 when a field is out of range.
[[nodiscard]] int DB_TimeToDatetime(time_t t, DB_Datetime *out);

// ---- Searches by time over one handle (the caller holds the database lock) ----
// By the files' own start and end times, whatever zone each was filed in:
// after a change of time zone the file of a time is the file recorded at
// that moment. Of a file entered twice, the entry reaching furthest. They
// read the database alone, never a record file: only the filed hours where
// an entry of the answer can lie (its local filing lies within the zone
// bounds of record_file.h from its start), a level of the tree at a time.
// Mode 1: latest start at or before t; 2: the file holding t (a record-file
// entry whose entry tells of frames, its start at or before t, its end at
// or after it; of two that hold t, the clock having been set back, the one
// that began last); 3: the file holding t, else the earliest start after t.
[[nodiscard]] int DB_SearchFileIn(FILE *db, time_t t, int mode, MinuteItem *out);
// Mode 1: latest start before t; 3: earliest start at or after t; both pass
// over files without an index block yet: an entry whose StartTime equals
// its EndTime, and the file named by without_block (full path; null or ""
// none), the recorder's file being recorded while it has no block.
[[nodiscard]] int DB_GetFileByTimeIn(FILE *db, time_t t, int mode, MinuteItem *out,
                                     const char *without_block = nullptr);
// Whether an entry tells of frames in its file: a kind recorded, an end
// past its start or a megabyte written. An entry entered as its file was
// opened (or from the header of a file that holds none) tells of none.
[[nodiscard]] bool DB_EntryTellsFrames(const MinuteItem &e);

// ---- Lists by local day (the caller holds the database lock) ----
// An entry is filed under the local date and time of its start in the time
// zone in force when it was entered; once the zone has changed, a file may
// be filed under another day than the day of its local start now. The lists
// go by the local start in the zone given (seconds east of UTC; the
// recorder's zones have fixed offsets within 25 hours of each other): every
// file once (the entry that reaches furthest when a file was entered twice),
// under the day of its local start, in start order. A filed day whose first
// and last entries lie where the zone puts them is taken as filed in that
// zone throughout; any other is read entry by entry.
//
// Days with recordings in the zone, ascending, at most max (the earliest).
int DB_GetDateListIn(FILE *db, int32_t zone, uint32_t dates[], int max);
// Files starting on local day dateCode in the zone, filtered by DbListType,
// in start order, at most max (the earliest). Left out: entries whose name
// is not a record-file name and files that hold no frames (only a header,
// <= 1428 bytes, or a header and an empty block, exactly 1528). A file whose
// frames all lie in the second it began is listed, ending at its start.
int DB_GetDayFileListIn(FILE *db, uint32_t dateCode, int32_t zone, int type, MinuteItem out[], int max);
// This process's zone (its TZ) in seconds east of UTC.
int32_t DB_ProcessZone();
// The same lists in DB_ProcessZone(); 0 for null.
int DB_GetDateList(FILE *db, uint32_t dates[], int max);
int DB_GetDayFileList(FILE *db, uint32_t dateCode, int type, MinuteItem out[], int max);
// Local day of a start in the zone.
DateCode DB_LocalDayOf(uint32_t start, int32_t zone);
// The end of an entry as the lists and searches take it (their EndTime):
// RecordFile_EndOf of its start and end; an entry of an older writer whose
// file was closed by the clock set back ends before its start, and is given
// as ending at its start.
uint32_t DB_EntryEnd(const MinuteItem &e);
// Files whose recording reaches into [from, to] (a start by `to`, an end at
// or after `from`), as the day lists in the zone give them: every file once,
// in start order, whatever zone each was filed in; at most max (the
// earliest). Ranges of more than a month are cut there.
int DB_GetRangeFileListIn(FILE *db, uint32_t from, uint32_t to, int32_t zone, MinuteItem out[], int max);
// The recorded span: span[0] the earliest start, span[1] the latest end
// (DB_EntryEnd) over every entry, whatever zone each was filed in; {0, 0}
// for an empty database. 1, or 0 when the file is damaged (message printed).
[[nodiscard]] int DB_GetSpanIn(FILE *db, uint32_t span[2]);

// ---- The walk the lists build on ----
// Visits every day item reachable from the head, in date order: fn gets its
// date and the item. Result: days visited, or -1 when the file is damaged
// (message printed). fn returning 0 stops the walk.
using DB_DayFn = int (*)(void *ctx, DateCode date, const DayItem &day);
int DB_VisitDays(FILE *db, DB_DayFn fn, void *ctx);
// Visits the filed hours in order from hour `from` (hours since 1970 of the
// local time they are filed under) on (dir > 0) or back (dir < 0): fn gets
// the hour and its item. Absent years, months, days and hours are passed
// over a level at a time. Result: hours visited, or -1 when the file is
// damaged (message printed). fn returning 0 stops the walk.
using DB_HourFn = int (*)(void *ctx, int64_t hour, const HourItem &item);
int DB_VisitHours(FILE *db, int64_t from, int dir, DB_HourFn fn, void *ctx);

// ---- Extremes ----
// Earliest entry with its path items and its date and time; 1 / 0 (empty
// database: "Database is empty!").
[[nodiscard]] int DB_GetEarliestItem(FILE *db, DB_ItemPath *path, DB_Datetime *when);
// Latest entry with its path items; 1 with an all-zero entry when empty.
[[nodiscard]] int DB_GetLatestItem(FILE *db, DB_ItemPath *path);

// ---- File locks between processes (whole file, fcntl record locks) ----
// Tries up to 100 times 10 ms apart; 1 locked, 0 not.
[[nodiscard]] int DB_SetWriteLock(FILE *db);
[[nodiscard]] int DB_SetReadLock(FILE *db);
void DB_Unlock(FILE *db);
// While one lives on a thread, that thread's locks are tried once instead
// of waited for: for a writer that keeps what was refused and comes back.
struct DB_LockOnce {
  DB_LockOnce();
  ~DB_LockOnce();
  DB_LockOnce(const DB_LockOnce &) = delete;
  DB_LockOnce &operator=(const DB_LockOnce &) = delete;
};

// ---- Whole-file check (dump tool, tests) ----
// Visits every entry reachable from the head in start order; fn gets the
// entry, its date and time and its offset. Result: entries visited, or -1
// when the file is damaged (message printed). fn returning 0 stops the walk.
using DB_VisitFn = int (*)(void *ctx, const MinuteItem &entry, const DB_Datetime &when,
                           uint32_t offset);
int DB_VisitAll(FILE *db, DB_VisitFn fn, void *ctx);
