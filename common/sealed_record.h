// A state record kept whole in one file of the data root: a fixed record
// that opens with a four-byte Magic and ends with Crc, the CRC-32 of the
// bytes before it, replaced atomically. Its one writer and reader half; the
// record's own field checks stay with its owner.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/atomic_file.h"
#include "common/util_crc32.h"

template <typename T>
uint32_t Sealed_Crc(const T &r) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof r.Magic == 4);
  return Util_Crc32(0, reinterpret_cast<const uint8_t *>(&r), (uint32_t)offsetof(T, Crc));
}

// Seals r with magic and its CRC and writes it over path (dir made first,
// mode 0700). 1 / 0 (errno kept).
template <typename T>
int Sealed_Write(T r, const char (&magic)[4], const std::string &dir, const std::string &path) {
  std::memcpy(r.Magic, magic, sizeof r.Magic);
  r.Crc = Sealed_Crc(r);
  (void)mkdir(dir.c_str(), 0700);
  return File_WriteAtomic(path, &r, sizeof r, 0600) == 0 ? 1 : 0;
}

// Reads the record of path: true when it is whole with its magic and CRC;
// *out holds what was read either way.
template <typename T>
bool Sealed_Read(const std::string &path, const char (&magic)[4], T *out) {
  *out = T{};
  return !path.empty() && File_ReadBounded(path, out, sizeof *out) == (long)sizeof *out &&
         std::memcmp(out->Magic, magic, sizeof out->Magic) == 0 && out->Crc == Sealed_Crc(*out);
}
