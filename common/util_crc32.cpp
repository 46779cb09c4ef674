// CRC-32 (polynomial 0xEDB88320, reflected), one 256-entry table built at
// compile time. Pure functions.
#include "common/util_crc32.h"

#include <array>

namespace {

// Both functions run the same byte-wise loop over one table; the inverting form only wraps the
// plain one.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    // One step per bit, lowest first: entry 128 shifts down to 1 in seven steps, and the eighth
    // yields 0xEDB88320.
    for (int k = 0; k < 8; k++) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeTable();

}  // namespace

uint32_t Util_Crc32NoInvert(uint32_t seed, const uint8_t *data, uint32_t length) {
  uint32_t c = seed;
  for (uint32_t i = 0; i < length; i++) c = kCrcTable[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c;
}

uint32_t Util_Crc32(uint32_t crc, const uint8_t *data, uint32_t length) {
  // With length 0 the two inversions cancel and crc comes back unchanged.
  return ~Util_Crc32NoInvert(~crc, data, length);
}
