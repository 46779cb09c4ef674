// The system log as a reader sees it: how many items of a log type a
// recorder's SysLog.log holds (0 when the file is missing or damaged).
// Header only; the program links the common log reader.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/log_format.h"

inline int SystemLogItems(const std::string &path, uint16_t type) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  setvbuf(f, nullptr, _IONBF, 0);
  int n = 0;
  LogHeader h{};
  uint64_t size = 0;
  if (LogFile_ReadHeader(f, &h, &size)) {
    for (uint32_t first = 1; first <= h.Count;) {
      LogItem out[LOG_ITEMS_PER_READ];
      const int got = LogFile_ReadItems(f, h.Count, first, LOG_KIND_SYSTEM, 0, out, LOG_ITEMS_PER_READ);
      if (got <= 0) break;
      for (int i = 0; i < got; i++) n += out[i].LogType == type;
      first += (uint32_t)got;
    }
  }
  fclose(f);
  return n;
}
