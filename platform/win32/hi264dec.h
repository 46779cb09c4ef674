// The H.264 decoder calls the client library is written against, on the
// host backed by OpenH264. One decoder handle belongs to one thread at a
// time; the planes of an output record stay valid until the next call on
// the same handle or its destruction.
#pragma once
#include <cstdint>

using HI264_DEC_HANDLE = void *;

// Output of one decoded picture. The planes are packed: Y rows are
// uWidth bytes apart, U and V rows (uWidth + 1) / 2 bytes apart (4:2:0).
struct HI264_DEC_FRAME_S {
  uint8_t *pY;
  uint8_t *pU;
  uint8_t *pV;
  uint32_t uWidth;
  uint32_t uHeight;
  uint32_t uFrameCount;  // pictures put out by this decoder so far
  uint32_t uReserved[16];
};

// attr: eight words {0, 0, max width in macroblocks, max height in
// macroblocks, reference buffers, 0, 0, 0}. Null when the decoder cannot
// be made or the words are out of range.
HI264_DEC_HANDLE Hi264DecCreate(const uint32_t attr[8]);
// Decodes one access unit (Annex-B bytes). 0 a picture is ready in *out;
// 1 no picture yet (more data needed); negative the unit could not be
// decoded: -1 bad handle or arguments, -2 damaged unit, -3 skipped while
// waiting for the next IDR picture (after creation and after any fault),
// -4 picture larger than the size given at creation.
int Hi264DecAU(HI264_DEC_HANDLE h, const uint8_t *stream, uint32_t len, uint64_t pts,
               HI264_DEC_FRAME_S *out, uint32_t flags);
void Hi264DecDestroy(HI264_DEC_HANDLE h);
