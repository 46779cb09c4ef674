// The file of the addresses that logged in lately: its bytes as written,
// read back in order, and every kind of damage read as no address; then
// the login guard keeping its addresses in it, the latest first, across a
// new start with an empty memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/util_crc32.h"
#include "netd/net_known_file.h"
#include "netd/net_login_guard.h"
#include "tests/support/test_support.h"

namespace {

std::vector<uint32_t> ReadAll(const std::string &path) {
  uint32_t out[NET_KNOWN_FILE_ADDRESSES];
  const char *why = "";
  const int n = NetKnownFile_Read(path, out, NET_KNOWN_FILE_ADDRESSES, &why);
  if (n < 0) return {0};  // damaged: one address 0, which no list holds
  return std::vector<uint32_t>(out, out + n);
}

TEST(NetKnownFile, BytesAsWrittenAndReadBackInOrder) {
  TempRoot root;
  const std::string path = root.dir + "/netknown.dat";
  EXPECT_EQ(ReadAll(path), std::vector<uint32_t>{}) << "no file: no address";
  const uint32_t two[] = {Ipv4Of("127.0.0.1"), Ipv4Of("10.0.0.2")};
  ASSERT_EQ(NetKnownFile_Write(path, two, 2), 1);
  const std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), sizeof(NetKnownRecord));
  const unsigned char head[] = {'V', 'N', 'K', 'A', 2, 0, 0, 0, 127, 0, 0, 1, 10, 0, 0, 2};
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof head), 0);
  for (size_t i = sizeof head; i < offsetof(NetKnownRecord, Crc); i++) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(ReadAll(path), (std::vector<uint32_t>{two[0], two[1]}));
  uint32_t sixteen[NET_KNOWN_FILE_ADDRESSES + 1];
  for (int k = 0; k <= NET_KNOWN_FILE_ADDRESSES; k++) sixteen[k] = Ipv4Of("127.0.1.1") + ((uint32_t)k << 24);
  ASSERT_EQ(NetKnownFile_Write(path, sixteen, NET_KNOWN_FILE_ADDRESSES + 1), 1);
  EXPECT_EQ(ReadAll(path), std::vector<uint32_t>(sixteen, sixteen + NET_KNOWN_FILE_ADDRESSES)) << "the first 16";
  uint32_t out[2];
  EXPECT_EQ(NetKnownFile_Parse(reinterpret_cast<const uint8_t *>(ReadFileBytes(path).data()), sizeof(NetKnownRecord),
                               out, 2),
            2)
      << "bounded by the caller's room";
  EXPECT_EQ(out[1], sixteen[1]);
}

// Each damage, the check sum made right again where it would tell: no address.
TEST(NetKnownFile, EveryDamageReadsAsNoAddress) {
  TempRoot root;
  const std::string path = root.dir + "/netknown.dat";
  const uint32_t three[] = {Ipv4Of("127.0.0.1"), Ipv4Of("127.0.0.2"), Ipv4Of("127.0.0.3")};
  ASSERT_EQ(NetKnownFile_Write(path, three, 3), 1);
  const std::string good = ReadFileBytes(path);
  struct Case {
    const char *what;
    size_t at, len;   // bytes changed
    char value;       // to this
    bool fix_crc;     // the check sum made right again
    int size_change;  // bytes cut (-) or added (+)
  } const cases[] = {
      {"cut by a byte", 0, 0, 0, false, -1},
      {"a byte longer", 0, 0, 0, false, +1},
      {"empty", 0, 0, 0, false, -(int)sizeof(NetKnownRecord)},
      {"wrong magic", 3, 1, 'B', true, 0},
      {"wrong check sum", 8, 1, 1, false, 0},
      {"count above 16", 4, 1, 17, true, 0},
      {"count beyond the addresses held", 4, 1, 4, true, 0},
      {"reserved byte set", 6, 1, 1, true, 0},
      {"address 0", 16, 4, 0, true, 0},
      {"an address twice", 19, 1, 2, true, 0},
      {"a byte beyond the count", 71, 1, 5, true, 0},
  };
  for (const Case &k : cases) {
    std::string bytes = good;
    bytes.replace(k.at, k.len, k.len, k.value);
    if (k.fix_crc) {
      const uint32_t crc = Util_Crc32(0, reinterpret_cast<const uint8_t *>(bytes.data()),
                                      (uint32_t)offsetof(NetKnownRecord, Crc));
      std::memcpy(&bytes[offsetof(NetKnownRecord, Crc)], &crc, sizeof crc);
    }
    if (k.size_change < 0) bytes.resize(bytes.size() + k.size_change);
    if (k.size_change > 0) bytes.append((size_t)k.size_change, '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    uint32_t out[NET_KNOWN_FILE_ADDRESSES];
    const char *why = nullptr;
    EXPECT_EQ(NetKnownFile_Read(path, out, NET_KNOWN_FILE_ADDRESSES, &why), -1) << k.what;
    EXPECT_NE(why, nullptr) << k.what;
  }
}

// The guard's addresses in the file: one that logs in again moves to the
// front and pushes none out; a seventeenth pushes out the one that logged
// in longest ago; a failure takes an address out. A new start with an
// empty memory reads them back in their order; a damaged file gives none.
TEST(NetKnownFile, TheGuardKeepsItsAddressesTheLatestFirstAcrossANewStart) {
  TempRoot root;
  const std::string path = root.dir + "/netknown.dat";
  auto ip = [](int k) { return Ipv4Of("127.0.3.1") + ((uint32_t)k << 24); };
  NetGuard_Reset();
  NetGuard_KeepKnownIn(path);
  for (int k = 0; k < NET_GUARD_KNOWN; k++) NetGuard_Succeeded(ip(k));
  NetGuard_Succeeded(ip(0));
  std::vector<uint32_t> expect{ip(0)};
  for (int k = NET_GUARD_KNOWN - 1; k >= 1; k--) expect.push_back(ip(k));
  EXPECT_EQ(ReadAll(path), expect);
  NetGuard_Succeeded(ip(NET_GUARD_KNOWN));
  EXPECT_EQ(NetGuard_Known(ip(1)), 0) << "logged in longest ago";
  (void)NetGuard_Failed(ip(5));
  EXPECT_EQ(NetGuard_Known(ip(5)), 0);
  expect.pop_back();
  expect.insert(expect.begin(), ip(NET_GUARD_KNOWN));
  expect.erase(std::find(expect.begin(), expect.end(), ip(5)));
  EXPECT_EQ(ReadAll(path), expect);
  // A new start: the memory empty, the file read back.
  NetGuard_KeepKnownIn("");
  NetGuard_Reset();
  EXPECT_EQ(NetGuard_Known(ip(0)), 0);
  NetGuard_KeepKnownIn(path);
  for (uint32_t a : expect) EXPECT_EQ(NetGuard_Known(a), 1);
  EXPECT_EQ(ReadAll(path), expect) << "reading changes nothing";
  // Their order came back too: two newcomers push out the two oldest.
  NetGuard_Succeeded(ip(40));
  NetGuard_Succeeded(ip(41));
  EXPECT_EQ(NetGuard_Known(expect[expect.size() - 1]), 0);
  EXPECT_EQ(NetGuard_Known(expect[expect.size() - 2]), 1) << "one place was free";
  NetGuard_Succeeded(ip(42));
  EXPECT_EQ(NetGuard_Known(expect[expect.size() - 2]), 0);
  EXPECT_EQ(NetGuard_Known(expect[0]), 1);
  // A damaged file: no address known, and the next success writes it whole.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "VNKA garbage";
  NetGuard_KeepKnownIn(path);
  EXPECT_EQ(NetGuard_Known(ip(42)), 0);
  NetGuard_Succeeded(ip(43));
  EXPECT_EQ(ReadAll(path), std::vector<uint32_t>{ip(43)});
  NetGuard_KeepKnownIn("");
  NetGuard_Reset();
}

}  // namespace
