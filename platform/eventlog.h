// Event log of the simulated board: one line per thing the board did
// (commands run, watchdog, panel bytes, encoder set-up ...), appended to
// <root>/board/events.log by every process on the root. Tests and the board
// console read it. Lines: "<wall epoch s>.<ms> <category> <text>"; the
// category names the module that wrote the line. The log is capped: a
// write that finds it at EVENT_LOG_MAX_BYTES first moves it to
// events.log.1 (replacing the one there) and starts it anew, so the two
// files hold at most twice the cap; readers see both, older lines first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int64_t EVENT_LOG_MAX_BYTES = 8 << 20;

void Event_Write(const char *category, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Path of the log file, and of the one it was moved to when full.
std::string Event_LogPath();
std::string Event_OldLogPath();
// The cap of this process's writes (tests lower it); <= 0 restores
// EVENT_LOG_MAX_BYTES.
void Event_SetMaxBytes(int64_t bytes);
// All lines of the given category (empty category: all lines), of both files.
std::vector<std::string> Event_ReadLines(const char *category);

// One line taken apart.
struct EventLine {
  int64_t ms = 0;        // wall time of writing, ms since the epoch
  std::string category;  // module that wrote it
  std::string text;
};
// Lines of the given category (empty: all), in the order written; lines
// without a time and a category are passed over.
std::vector<EventLine> Event_Read(const char *category);

// Modules that write the event log, in alphabetical order.
extern const char *const EVENT_CATEGORIES[];
extern const int EVENT_CATEGORY_COUNT;
// 1 when category is one of EVENT_CATEGORIES or has lines in the log.
int Event_KnownCategory(const char *category);
