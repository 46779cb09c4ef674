// CRC-32 of the environment block and of JFFS2 node headers, checked
// against zlib's crc32 (an independent implementation) and a clean marker
// as JFFS2 tools write it.
#include "common/util_crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

TEST(UtilCrc32, MatchesZlibAndContinuesARunningValue) {
  std::vector<std::string> inputs = {"", "a", "123456789", std::string(1000, '\0'), std::string(0x1FFFC, '\xA5')};
  std::string mixed;
  for (int i = 0; i < 5000; i++) mixed += (char)(i * 31 + 7);
  inputs.push_back(mixed);
  for (const std::string &s : inputs) {
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    uint32_t want = (uint32_t)crc32(0, p, (uInt)s.size());
    EXPECT_EQ(Util_Crc32(0, p, (uint32_t)s.size()), want) << s.size();
    // In two pieces: the finished CRC of the first carries into the second.
    uint32_t half = (uint32_t)s.size() / 3;
    EXPECT_EQ(Util_Crc32(Util_Crc32(0, p, half), p + half, (uint32_t)s.size() - half), want) << s.size();
  }
  EXPECT_EQ(Util_Crc32(0, reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
}

TEST(UtilCrc32, JffsHeaderFormHasNoInversion) {
  // A NOR clean marker: magic 0x1985, node type 0x2003, length 12, header CRC.
  const uint8_t hdr[8] = {0x85, 0x19, 0x03, 0x20, 0x0c, 0x00, 0x00, 0x00};
  EXPECT_EQ(Util_Crc32NoInvert(0, hdr, 8), 0xe41eb0b1u);
  // The same relation to zlib: no inversion means ~crc32 started from all ones.
  EXPECT_EQ(Util_Crc32NoInvert(0, hdr, 8), ~(uint32_t)crc32(0xFFFFFFFFu, hdr, 8));
}

}  // namespace
