// libFuzzer target over the reader of the file of the addresses that
// logged in lately: any bytes give no address or a list of at most 16
// distinct ones other than 0, and a list read is one whose record the
// writer makes byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netd/net_known_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);  // a buffer of its own size: a read past it is seen
  uint32_t ips[NET_KNOWN_FILE_ADDRESSES + 1];
  const int n = NetKnownFile_Parse(bytes.data(), bytes.size(), ips, NET_KNOWN_FILE_ADDRESSES + 1);
  if (n < -1 || n > NET_KNOWN_FILE_ADDRESSES) abort();
  if (n < 0) return 0;
  for (int k = 0; k < n; k++) {
    if (ips[k] == 0) abort();
    for (int j = 0; j < k; j++)
      if (ips[j] == ips[k]) abort();
  }
  NetKnownRecord again;
  NetKnownFile_Encode(ips, n, &again);
  if (size != sizeof again || std::memcmp(&again, data, sizeof again) != 0) abort();
  return 0;
}
