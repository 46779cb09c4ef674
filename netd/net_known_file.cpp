// The file of the addresses that logged in lately (see net_known_file.h):
// one reader of its bytes and one writer. Entered by the login threads and
// the netsys listener; keeps no state. Never writes in place.
#include "netd/net_known_file.h"

#include <cerrno>
#include <cstring>

#include "common/atomic_file.h"
#include "common/util_crc32.h"

namespace {

// NetKnownFile_Encode and NetKnownFile_Parse mirror each other: what Encode fills or leaves zero,
// Parse demands, so a change to one needs the same change in the other. Read adds a size-bounded
// load before Parse, and Write passes Encode's record to an atomic replace.
constexpr char kMagic[4] = {'V', 'N', 'K', 'A'};

// Covers only the bytes in front of the Crc field, so the stored sum never takes part in its own
// calculation.
uint32_t Crc(const NetKnownRecord &r) {
  return Util_Crc32(0, reinterpret_cast<const uint8_t *>(&r), (uint32_t)offsetof(NetKnownRecord, Crc));
}

bool AllZero(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

int NetKnownFile_Parse(const uint8_t *bytes, size_t len, uint32_t *out, int max) {
  NetKnownRecord r;
  if (!bytes || len != sizeof r) return -1;
  std::memcpy(&r, bytes, sizeof r);
  if (std::memcmp(r.Magic, kMagic, sizeof kMagic) != 0 || r.Crc != Crc(r)) return -1;
  if (r.Count > NET_KNOWN_FILE_ADDRESSES || !AllZero(r.Reserved, sizeof r.Reserved)) return -1;
  const int count = r.Count;
  const size_t used = (size_t)count * sizeof r.Address[0];
  // Slots past Count must be zero: with Count 3, 12 bytes are used and the other 52 of 64 are
  // checked.
  if (!AllZero(&r.Address[0][0] + used, sizeof r.Address - used)) return -1;
  // Addresses are gathered here first, so out stays untouched when a later one proves zero or
  // repeated.
  uint32_t ips[NET_KNOWN_FILE_ADDRESSES];
  for (int k = 0; k < count; k++) {
    std::memcpy(&ips[k], r.Address[k], sizeof ips[k]);
    if (ips[k] == 0) return -1;
    for (int j = 0; j < k; j++)
      if (ips[j] == ips[k]) return -1;
  }
  // The cut to max comes after the checks, so damage beyond the first max addresses still rejects
  // the record.
  const int n = count < max ? count : max;
  for (int k = 0; k < n; k++) out[k] = ips[k];
  return n;
}

int NetKnownFile_Read(const std::string &path, uint32_t *out, int max, const char **why) {
  uint8_t bytes[sizeof(NetKnownRecord) + 1];  // one more: a longer file is no record
  const long got = File_ReadBounded(path, bytes, sizeof bytes);
  // No file yet is an ordinary empty list, so why is left alone.
  if (got < 0 && errno == ENOENT) return 0;
  if (got < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  const int n = NetKnownFile_Parse(bytes, (size_t)got, out, max);
  if (n < 0) *why = "damaged (size, magic, check sum or addresses)";
  return n;
}

void NetKnownFile_Encode(const uint32_t *ips, int n, NetKnownRecord *out) {
  NetKnownRecord r{};
  std::memcpy(r.Magic, kMagic, sizeof r.Magic);
  // Clamped to 0-16: -1 gives 0, 20 gives 16.
  const int count = n < NET_KNOWN_FILE_ADDRESSES ? (n > 0 ? n : 0) : NET_KNOWN_FILE_ADDRESSES;
  r.Count = (uint8_t)count;
  for (int k = 0; k < count; k++) std::memcpy(r.Address[k], &ips[k], sizeof r.Address[k]);
  // Must come last, since the sum covers every field set above.
  r.Crc = Crc(r);
  std::memcpy(out, &r, sizeof r);
}

int NetKnownFile_Write(const std::string &path, const uint32_t *ips, int n) {
  NetKnownRecord r;
  NetKnownFile_Encode(ips, n, &r);
  return File_WriteAtomic(path, &r, sizeof r, 0600) == 0 ? 1 : 0;
}
