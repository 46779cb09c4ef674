// The system log as a reader sees it: the items a recorder's SysLog.log
// holds (none when the file is missing or damaged), counted by log type or
// as the texts of common messages, and the texts logdump prints of them.
// Header only; the program links the common log reader.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_format.h"
#include "tests/support/test_support.h"

// Calls fn(item) for every item of the log, oldest first.
template <typename Fn>
inline void SystemLogForEach(const std::string &path, Fn fn) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return;
  setvbuf(f, nullptr, _IONBF, 0);
  LogHeader h{};
  uint64_t size = 0;
  if (LogFile_ReadHeader(f, &h, &size)) {
    for (uint32_t first = 1; first <= h.Count;) {
      LogItem out[LOG_ITEMS_PER_READ];
      const int got = LogFile_ReadItems(f, h.Count, first, LOG_KIND_SYSTEM, 0, out, LOG_ITEMS_PER_READ);
      if (got <= 0) break;
      for (int i = 0; i < got; i++) fn(out[i]);
      first += (uint32_t)got;
    }
  }
  fclose(f);
}

inline int SystemLogItems(const std::string &path, uint16_t type) {
  int n = 0;
  SystemLogForEach(path, [&](const LogItem &it) { n += it.LogType == type; });
  return n;
}

// Texts of the common messages, oldest first.
inline std::vector<std::string> SystemLogMessages(const std::string &path) {
  std::vector<std::string> texts;
  SystemLogForEach(path, [&](const LogItem &it) {
    if (it.LogType != LOG_COMMON_MESSAGE || it.CurSize <= LOG_ITEM_HEAD_SIZE + LOG_TEXT_AT) return;
    const char *text = reinterpret_cast<const char *>(it.Buffer + LOG_TEXT_AT);
    texts.emplace_back(text, strnlen(text, it.CurSize - LOG_ITEM_HEAD_SIZE - LOG_TEXT_AT));
  });
  return texts;
}

// The items' texts as logdump prints them in English, oldest first; out is
// logdump's output file. Empty when logdump could not read the log.
inline std::vector<std::string> LogdumpTexts(const std::string &log, const std::string &out) {
  ChildProcess p;
  std::vector<std::string> texts;
  if (!p.Start("logdump", {"--lang", "en", log}, out) || !p.Wait(kWaitContentMs)) return texts;
  std::istringstream dump(p.Output());
  constexpr char kText[] = " text \"";
  for (std::string line; std::getline(dump, line);) {
    size_t at = line.find(kText);
    if (line.rfind("#", 0) != 0 || at == std::string::npos) continue;
    at += sizeof kText - 1;
    texts.push_back(line.substr(at, line.find('"', at) - at));
  }
  return texts;
}
// How many items logdump shows with exactly this text.
inline int LogdumpCount(const std::string &log, const std::string &out, const std::string &text) {
  int n = 0;
  for (const std::string &t : LogdumpTexts(log, out)) n += t == text;
  return n;
}
