// The input of a record-file fuzz target as a record file on disk: one
// temporary file per program, rewritten for every input, with the header's
// FileType forced so the readers get past it. Its descriptor (never -1).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/record_file.h"

// The input's bytes as the record file holds them (FileType forced).
inline std::vector<uint8_t> Fuzz_RecordBytes(const uint8_t *data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (file.size() >= sizeof(uint32_t)) {
    const uint32_t type = RECORD_FILE_TYPE;
    std::memcpy(file.data(), &type, sizeof type);
  }
  return file;
}

// Writes the bytes over the descriptor's whole content.
inline void Fuzz_Rewrite(int fd, const std::vector<uint8_t> &file) {
  if (ftruncate(fd, 0) != 0) abort();
  if (!file.empty() && pwrite(fd, file.data(), file.size(), 0) != (ssize_t)file.size()) abort();
}

inline int Fuzz_RecordFile(const uint8_t *data, size_t size) {
  static char path[] = "/tmp/record_fuzz.XXXXXX";
  static int fd = mkstemp(path);
  if (fd < 0) abort();
  Fuzz_Rewrite(fd, Fuzz_RecordBytes(data, size));
  return fd;
}
