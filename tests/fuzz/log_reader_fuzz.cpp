// libFuzzer target over the shared log reader: the input becomes a sparse
// log file (bytes 0-295 the header, the next 64 bytes index entries 1-8,
// the rest the item region at 0x1400128), read as vigilnet and logdump do.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[] = "/tmp/log_reader_fuzz.XXXXXX";
  static int fd = mkstemp(path);
  if (fd < 0) abort();
  if (ftruncate(fd, 0) != 0) abort();
  constexpr size_t kIndexBytes = 8 * sizeof(LogIndex);
  size_t head = size < LOG_HEADER_SIZE ? size : LOG_HEADER_SIZE;
  if (pwrite(fd, data, head, 0) != static_cast<ssize_t>(head)) abort();
  if (size > LOG_HEADER_SIZE) {
    size_t index = size - LOG_HEADER_SIZE < kIndexBytes ? size - LOG_HEADER_SIZE : kIndexBytes;
    if (pwrite(fd, data + LOG_HEADER_SIZE, index, LOG_HEADER_SIZE) != static_cast<ssize_t>(index))
      abort();
    size_t rest = size - LOG_HEADER_SIZE - index;
    if (rest && pwrite(fd, data + LOG_HEADER_SIZE + index, rest, LOG_FIRST_ITEM_OFFSET) !=
                    static_cast<ssize_t>(rest))
      abort();
  }
  FILE *f = fopen(path, "rb");
  if (!f) abort();
  setvbuf(f, nullptr, _IONBF, 0);
  LogHeader h{};
  uint64_t file_size = 0;
  uint32_t count = LogFile_ReadHeader(f, &h, &file_size) ? h.Count : 8;
  LogItem out[LOG_ITEMS_PER_READ];
  for (int kind = 0; kind <= 1; kind++) {
    int n = LogFile_ReadItems(f, count, 1, kind, 0, out, LOG_ITEMS_PER_READ);
    if (n < 0 || n > static_cast<int>(LOG_ITEMS_PER_READ)) abort();
    for (int i = 0; i < n; i++)
      if (out[i].CurSize < LOG_ITEM_HEAD_SIZE || out[i].CurSize > LOG_ITEM_SLOT_SIZE) abort();
  }
  fclose(f);
  return 0;
}
