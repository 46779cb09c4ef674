// Fuzz target of the PTZ line simulator: arbitrary line bytes in arbitrary
// pieces through the frame decoder, every frame applied to the simulated
// cameras. A frame must fit its buffer and match what the decoder took; the
// noise it hands back must fit the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/sim/ptzline_camera.h"
#include "platform/sim/ptzline_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0] % 32;
  data++;
  size--;
  PtzDecoder d{};
  int64_t now = 0;
  auto drain = [&] {
    for (;;) {
      PtzFrame f;
      uint8_t noise[PTZ_DECODER_BUF];
      size_t n = 0;
      const size_t held = d.len;
      int r = PtzDecoder_Next(&d, &f, noise, &n);
      if (r == PTZ_DECODE_NEED) return;
      if (r == PTZ_DECODE_FRAME && (f.len == 0 || f.len > PTZ_FRAME_MAX || held - d.len != f.len)) std::abort();
      if (r == PTZ_DECODE_NOISE && (n == 0 || n > PTZ_DECODER_BUF || held - d.len != n)) std::abort();
      if (r == PTZ_DECODE_FRAME) {
        PtzCamResult res;
        PtzCams_Apply(f, now += 37, &res);
        if (res.answer_len > sizeof res.answer) std::abort();
        (void)PtzFrame_Text(f);
      }
    }
  };
  for (size_t pos = 0; pos < size;) {
    const size_t n = size - pos < chunk ? size - pos : chunk;
    pos += PtzDecoder_Push(&d, data + pos, n);
    drain();
  }
  uint8_t rest[PTZ_DECODER_BUF];
  size_t n = 0;
  (void)PtzDecoder_Flush(&d, rest, &n);
  (void)PtzCams_Describe(now);
  PtzCams_Reset();
  return 0;
}
