// A system or event log file written byte by byte, as a test needs it:
// header, index entries and items of any kind and size, cut where wanted.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/log_format.h"

struct LogFileBuilder {
  explicit LogFileBuilder(const std::string &p) : path(p) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  }
  ~LogFileBuilder() {
    if (fd >= 0) close(fd);
  }
  void At(uint64_t off, const void *p, size_t n) {
    ASSERT_EQ(pwrite(fd, p, n, static_cast<off_t>(off)), static_cast<ssize_t>(n));
  }
  void Header(uint32_t count) {
    LogHeader h{};
    h.HdrSize = LOG_HEADER_SIZE;
    h.IndexSize = LOG_INDEX_SIZE;
    h.Count = count;
    At(0, &h, sizeof h);
  }
  // Item k of the given kind and size behind the previous one, dated
  // first_date + k (prev moves on to its size).
  LogItem Make(uint32_t k, uint16_t type, uint16_t size, uint8_t fill) {
    LogItem it{};
    it.Number = k;
    it.CurSize = size;
    it.PrevSize = prev;
    it.Date = first_date + k;
    it.Level = 1;
    it.LogType = type;
    std::memset(it.Buffer, fill, sizeof it.Buffer);
    if (type == LOG_COMMON_MESSAGE && size >= 24) it.Buffer[size - LOG_ITEM_HEAD_SIZE - 1] = 0;
    prev = size;
    return it;
  }
  // Appends item k.
  void Item(uint32_t k, uint16_t type, uint16_t size, uint8_t fill = 0) {
    const LogItem it = Make(k, type, size, fill);
    Index(k, end);
    At(end, &it, size < sizeof it ? size : sizeof it);
    end += size;
  }
  // Appends item k, a common message of the recorder's with `text`.
  void Message(uint32_t k, const std::string &text) {
    const uint16_t size = (uint16_t)(LOG_ITEM_HEAD_SIZE + LOG_TEXT_AT + text.size() + 1);
    LogItem it = Make(k, LOG_COMMON_MESSAGE, size, 0);
    std::memcpy(it.Buffer + LOG_TEXT_AT, text.c_str(), text.size() + 1);
    Index(k, end);
    At(end, &it, size);
    end += size;
  }
  // Items from k = 1 to n of one kind and size, written in two writes (a
  // large log built quickly).
  void Items(uint32_t n, uint16_t type, uint16_t size, uint8_t fill = 0) {
    std::string index(8ull * n, '\0'), items;
    items.reserve((size_t)n * size);
    for (uint32_t k = 1; k <= n; k++) {
      const LogItem it = Make(k, type, size, fill);
      const uint64_t off = end + items.size();
      std::memcpy(&index[8ull * (k - 1)], &off, 8);
      items.append(reinterpret_cast<const char *>(&it), size);
    }
    At(LogIndex_EntryOffset(1), index.data(), index.size());
    At(end, items.data(), items.size());
    end += items.size();
  }
  void Index(uint32_t k, uint64_t off) { At(LogIndex_EntryOffset(k), &off, sizeof off); }
  void Cut(uint64_t len) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(len)), 0); }
  std::string path;
  int fd = -1;
  uint64_t end = LOG_FIRST_ITEM_OFFSET;
  uint16_t prev = 0;
  uint32_t first_date = 1000;
};
