// Board settings: <root>/board/board.conf holds "key = value" lines that
// shape the simulated board (disk sizes, ...). Each subsystem reads only its
// own keys and ignores the others. The same reader serves the small state
// files the simulators keep beside their devices.
// Entered by any thread; reads files only, never writes board.conf.
#pragma once
#include <map>
#include <string>

using KeyValues = std::map<std::string, std::string>;

// Parses a text file of "key = value" (or "key=value") lines; blank lines and
// lines starting with '#' are skipped, values may be quoted with ' or ".
// Result 1 read (out filled), 0 the file cannot be opened (out cleared).
[[nodiscard]] int BoardConf_ReadFile(const std::string &path, KeyValues &out);
// Writes the pairs as "key=value" lines, replacing the file atomically
// (temporary file, fsync, rename). Result 1 ok, 0 failure.
[[nodiscard]] int BoardConf_WriteFile(const std::string &path, const KeyValues &kv);

// Path of the board settings file of the current root.
std::string BoardConf_Path();
// A key of board.conf as a number; def when missing or not a number.
long long BoardConf_GetInt(const char *key, long long def);
// A key of board.conf as text; def when missing.
std::string BoardConf_GetString(const char *key, const std::string &def);
