// libFuzzer target over the client library's H.264 decoder calls: the
// input is one access unit as a live stream would hand it over. One decoder
// is kept across inputs so damage meets a live stream state; every picture
// put out must lie inside the size given at creation.
#include <cstdint>
#include <cstdlib>

#include "platform/win32/hi264dec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const uint32_t attr[8] = {0, 0, 44, 36, 16, 0, 0, 0};
  static HI264_DEC_HANDLE dec = Hi264DecCreate(attr);
  if (!dec) abort();
  HI264_DEC_FRAME_S out{};
  int r = Hi264DecAU(dec, data, (uint32_t)size, 0, &out, 0);
  if (r > 1) abort();
  if (r == 0) {
    if (!out.pY || !out.pU || !out.pV || out.uWidth == 0 || out.uWidth > 704 ||
        out.uHeight == 0 || out.uHeight > 576) {
      abort();
    }
    volatile uint8_t last = out.pV[((out.uWidth + 1) / 2) * ((out.uHeight + 1) / 2) - 1];
    (void)last;
  }
  return 0;
}
