// CRC-32 of IEEE 802.3 in its reflected table form: the checksum of the
// boot loader's environment block and, without the inversions, of JFFS2
// node headers. Pure functions; any thread.
#pragma once
#include <cstddef>
#include <cstdint>

// Running CRC with the value inverted on entry and on exit, so a finished
// CRC can be passed back in to continue it; 0 starts a new one (the same
// function as zlib's crc32).
[[nodiscard]] uint32_t Util_Crc32(uint32_t crc, const uint8_t *data, uint32_t length);
// The same polynomial with no inversion on entry or exit: the form JFFS2
// uses for its header CRCs (seed 0).
[[nodiscard]] uint32_t Util_Crc32NoInvert(uint32_t seed, const uint8_t *data, uint32_t length);
