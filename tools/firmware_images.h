// Firmware images of the forms the recorder's update takes (boot loader,
// boot environment, JPEG logo, kernel with its boot-loader header, JFFS2
// root file system), filled with a seeded pattern, and application
// archives (gzip-compressed tar files of plain files), for tests and tools
// that update a recorder. Header only; links the common CRC (and zlib for
// the archives).
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/util_crc32.h"

inline std::string Fw_Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char &c : s) c = (char)((seed = seed * 1103515245u + 12345u) >> 24);
  return s;
}

namespace fw_detail {
inline void PutLe32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}
inline void PutBe32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (24 - 8 * i));
}
inline uint32_t Crc(const std::string &s, size_t at, size_t n) {
  return Util_Crc32(0, reinterpret_cast<const uint8_t *>(s.data() + at), (uint32_t)n);
}
}  // namespace fw_detail

// ARM code: "b +0x38" as the reset vector, then the pattern (n >= 4).
inline std::string Fw_BootLoader(size_t n, uint32_t seed) {
  std::string s = Fw_Pattern(n, seed);
  fw_detail::PutLe32(s, 0, 0xEA00000Eu);
  return s;
}

// The entries, each ended by a NUL byte, and one more NUL.
inline std::string Fw_Environment(const std::vector<std::string> &entries) {
  std::string s;
  for (const std::string &e : entries) s += e + '\0';
  return s + '\0';
}
// An environment of exactly n bytes (n >= 12): one long bootargs entry.
inline std::string Fw_EnvironmentOfSize(size_t n) {
  return Fw_Environment({"bootargs=" + std::string(n - 11, 'a')});
}

// Start of image, an APP0 marker, the pattern without marker bytes, end of image (n >= 8).
inline std::string Fw_Jpeg(size_t n, uint32_t seed) {
  std::string s = Fw_Pattern(n, seed);
  for (char &c : s)
    if ((unsigned char)c == 0xFF) c = 0x7F;
  s[0] = (char)0xFF, s[1] = (char)0xD8, s[2] = (char)0xFF, s[3] = (char)0xE0;
  s[n - 2] = (char)0xFF, s[n - 1] = (char)0xD9;
  return s;
}

// A kernel behind its 64-byte boot-loader header, both CRCs right (n >= 64).
inline std::string Fw_Kernel(size_t n, uint32_t seed) {
  std::string s = Fw_Pattern(n, seed);
  std::fill(s.begin(), s.begin() + 64, '\0');
  fw_detail::PutBe32(s, 0, 0x27051956u);
  fw_detail::PutBe32(s, 12, (uint32_t)(n - 64));
  fw_detail::PutBe32(s, 24, fw_detail::Crc(s, 64, n - 64));
  fw_detail::PutBe32(s, 4, fw_detail::Crc(s, 0, 64));
  return s;
}

// A JFFS2 image: a clean-marker node (magic, type, length 12, header CRC
// as JFFS2 takes it), then the pattern (n >= 12).
inline std::string Fw_Jffs2(size_t n, uint32_t seed) {
  std::string s = Fw_Pattern(n, seed);
  const uint8_t head[8] = {0x85, 0x19, 0x03, 0x20, 0x0c, 0x00, 0x00, 0x00};
  for (int i = 0; i < 8; i++) s[i] = (char)head[i];
  fw_detail::PutLe32(s, 8, Util_Crc32NoInvert(0, head, 8));
  return s;
}

// One plain file of an application archive.
struct FwArchiveFile {
  std::string name;  // relative, as it lands under the archive's target
  std::string data;
  unsigned mode = 0644;
};

// A gzip-compressed ustar archive of the files; empty when a name does not
// fit the 100 bytes of its header field.
inline std::string Fw_TarGz(const std::vector<FwArchiveFile> &files) {
  constexpr size_t kBlock = 512;
  std::string tar;
  for (const FwArchiveFile &f : files) {
    if (f.name.empty() || f.name.size() >= 100) return {};
    char head[kBlock] = {};
    std::memcpy(head, f.name.data(), f.name.size());
    std::snprintf(head + 100, 8, "%07o", f.mode & 07777);
    std::snprintf(head + 108, 8, "%07o", 0);                          // owner
    std::snprintf(head + 116, 8, "%07o", 0);                          // group
    std::snprintf(head + 124, 12, "%011o", (unsigned)f.data.size());  // size
    std::snprintf(head + 136, 12, "%011o", 0u);                       // time
    head[156] = '0';                                                  // a regular file
    std::memcpy(head + 257, "ustar", 6);
    std::memcpy(head + 263, "00", 2);
    std::memset(head + 148, ' ', 8);  // the checksum counts its own field as blanks
    unsigned sum = 0;
    for (unsigned char c : head) sum += c;
    std::snprintf(head + 148, 8, "%06o", sum);
    tar.append(head, kBlock);
    std::string body = f.data;
    body.resize((f.data.size() + kBlock - 1) / kBlock * kBlock, '\0');
    tar += body;
  }
  tar.append(2 * kBlock, '\0');
  std::string gz(compressBound((uLong)tar.size()) + 64, '\0');
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef *>(tar.data());
  z.avail_in = (uInt)tar.size();
  z.next_out = reinterpret_cast<Bytef *>(gz.data());
  z.avail_out = (uInt)gz.size();
  const int rc = deflate(&z, Z_FINISH);
  gz.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? gz : std::string();
}
