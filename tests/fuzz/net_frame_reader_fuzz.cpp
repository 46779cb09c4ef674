// Fuzz target of the live frame reader: arbitrary stream bytes in arbitrary
// pieces; every frame it yields must fit its buffer and carry its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/net_frame.h"

namespace {

uint8_t g_buf[4096];  // smaller than the largest frame: long frames are refused

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t chunk = 1 + data[0];
  data++;
  size--;
  NetFrameReader r;
  if (!NetFrameReader_Init(&r, g_buf, sizeof g_buf)) std::abort();
  size_t pos = 0;
  while (pos < size) {
    size_t n = size - pos < chunk ? size - pos : chunk;
    size_t off = 0;
    while (off < n) {
      size_t used = 0;
      NetFrame f;
      int res = NetFrameReader_Feed(&r, data + pos + off, n - off, &used, &f);
      if (used == 0 || used > n - off) std::abort();
      if (res == NET_FRAME_OK && (f.len > sizeof g_buf || f.len != f.head.len || f.payload != g_buf))
        std::abort();
      off += used;
    }
    pos += n;
  }
  return 0;
}
