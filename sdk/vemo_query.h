// Log and record queries of the device object: the recorder's system or
// event log items whose time lies inside a window, and the record files
// that overlap a window, both taken over the command connection with
// synchronous requests. The pieces that read the recorder's replies are
// plain functions here, so they can be checked on any bytes. Entered by
// caller threads.
#pragma once
#include <cstdint>
#include <ctime>

#include "common/log_format.h"
#include "sdk/vemo_records.h"

constexpr int VEMO_LOG_KIND_SYSTEM = 1;
constexpr int VEMO_LOG_KIND_EVENT = 2;
constexpr int VEMO_LOG_TEXT_MAX = 63;  // characters of an entry's text
// A log query ends within this many reply waits of its connection, however
// many blocks the recorder's log would still give (a recorder that reports
// a huge count or answers slowly never keeps the caller's thread).
constexpr int VEMO_LOG_WALK_WAITS = 40;

// Results of VemoPro16::QueryRecordFile.
enum VEMO_QUERY_RESULT : int {
  VEMO_QUERY_DONE = 0,
  VEMO_QUERY_BAD_ARG = 1,
  VEMO_QUERY_NO_REPLY = 2,
  VEMO_QUERY_NO_RIGHT = 3,  // the recorder refused it: the user has no playback right
};

// Compares year, month, day, hour, minute, second in that order as unsigned
// numbers: 1 when a is later, -1 when earlier, 0 when all six are equal.
int Vemo_CompareDateTime(const int a[6], const int b[6]);

// The six fields of a time value as local time.
inline void Vemo_LocalFields(uint32_t t, int out[6]) {
  const time_t v = (time_t)t;
  struct tm tm {};
  (void)localtime_r(&v, &tm);
  out[0] = tm.tm_year + 1900;
  out[1] = tm.tm_mon + 1;
  out[2] = tm.tm_mday;
  out[3] = tm.tm_hour;
  out[4] = tm.tm_min;
  out[5] = tm.tm_sec;
}

// The time value of six fields read as local time (year, month 1-12, day,
// hour, minute, second), as the C library's mktime reads them.
inline uint32_t Vemo_TimeOfFields(const int f[6]) {
  struct tm tm {};
  tm.tm_year = f[0] - 1900;
  tm.tm_mon = f[1] - 1;
  tm.tm_mday = f[2];
  tm.tm_hour = f[3];
  tm.tm_min = f[4];
  tm.tm_sec = f[5];
  tm.tm_isdst = -1;  // the zone's rule for that day
  return (uint32_t)mktime(&tm);
}

// The entry of one log item: kind, the item's time as local time, its text.
void Vemo_LogEntryOf(const LogItem &item, int kind, VEMO_LOG_ENTRY *out);

// Lists the files of one WANT_DB_DAY_FILE reply (len bytes: date, count,
// the entries) that keep `kind` and overlap [start, end], appending to out
// while Count is below Capacity; a path out holds already (listed under
// another day) is not taken again. Entries taken: at most the reply's
// count, at most 1000, never past len.
void Vemo_ListDayFiles(const uint8_t *reply, uint32_t len, const int start[6], const int end[6], int kind,
                       VEMO_FILE_LIST *out);
