// Event log of the simulated board: one line per thing the board did
// (commands run, watchdog, panel bytes, encoder set-up ...), appended to
// <root>/board/events.log by every process on the root. Tests and the board
// console read it. Lines: "<wall epoch s>.<ms> <category> <text>".
#pragma once
#include <string>
#include <vector>

void Event_Write(const char *category, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Path of the log file.
std::string Event_LogPath();
// All lines of the given category (empty category: all lines).
std::vector<std::string> Event_ReadLines(const char *category);
