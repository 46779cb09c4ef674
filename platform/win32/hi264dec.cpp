// The H.264 decoder calls of the client library on OpenH264: one handle
// wraps one OpenH264 decoder and the packed planes of its last picture.
// Entered by whichever thread owns the handle (one at a time). Reads only
// inside the given bytes; a damaged unit gives a negative result, never a
// picture patched up from its neighbours.
#include "platform/win32/hi264dec.h"

#include <wels/codec_api.h>

#include "platform/openh264_decoder.h"

#include <cstring>
#include <vector>

#include "base/vlog.h"

namespace {

constexpr uint32_t kDecMagic = 0x48493634;     // "HI64": a live handle
constexpr uint32_t kMaxWidthMb = 120;          // 1920 pixels
constexpr uint32_t kMaxHeightMb = 68;          // 1088 pixels
constexpr uint32_t kMaxRefFrames = 16;
constexpr uint32_t kMaxUnitBytes = 16u << 20;  // larger access units are refused

enum : int {
  kDecPicture = 0,     // a picture is ready
  kDecNoPicture = 1,   // the unit was taken, no picture yet
  kDecBadArg = -1,     // bad handle or arguments
  kDecDamaged = -2,    // the decoder refused the unit
  kDecWaitKey = -3,    // skipped: waiting for an IDR picture after a fault
  kDecTooLarge = -4,   // the picture exceeds the size given at creation
};

enum : uint32_t { kNalIdr = 5, kNalSps = 7, kNalPps = 8 };

struct Hi264Dec {
  uint32_t magic = kDecMagic;
  ISVCDecoder *dec = nullptr;
  uint32_t max_width = 0;     // pixels
  uint32_t max_height = 0;
  bool need_key = true;       // decode nothing but IDR (and parameter) units
  uint32_t frames = 0;        // pictures put out
  std::vector<uint8_t> planes;  // packed Y, U, V of the last picture
};

Hi264Dec *HandleOf(HI264_DEC_HANDLE h) {
  auto *d = static_cast<Hi264Dec *>(h);
  return d && d->magic == kDecMagic ? d : nullptr;
}

// Which NAL unit types the Annex-B unit holds: IDR slice, parameter sets.
void ScanUnit(const uint8_t *p, size_t len, bool *idr, bool *params) {
  *idr = *params = false;
  for (size_t i = 0; i + 3 < len; i++) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    uint32_t type = p[i + 3] & 0x1F;
    if (type == kNalIdr) *idr = true;
    if (type == kNalSps || type == kNalPps) *params = true;
    i += 2;
  }
}

bool OpenDecoder(Hi264Dec *d) {
  d->dec = OpenH264_CreateDecoder();
  return d->dec != nullptr;
}

// Copies OpenH264's strided planes into the handle's packed buffer.
int CopyPicture(Hi264Dec *d, unsigned char *const src[3], const SBufferInfo &info,
                HI264_DEC_FRAME_S *out) {
  const SSysMEMBuffer &b = info.UsrData.sSystemBuffer;
  if (b.iWidth <= 0 || b.iHeight <= 0) return kDecDamaged;
  uint32_t w = (uint32_t)b.iWidth, h = (uint32_t)b.iHeight;
  if (w > d->max_width || h > d->max_height) return kDecTooLarge;
  uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (b.iStride[0] < (int)w || b.iStride[1] < (int)cw) return kDecDamaged;
  size_t ys = (size_t)b.iStride[0], cs = (size_t)b.iStride[1];
  d->planes.resize((size_t)w * h + 2 * (size_t)cw * ch);
  uint8_t *y = d->planes.data(), *u = y + (size_t)w * h, *v = u + (size_t)cw * ch;
  for (uint32_t r = 0; r < h; r++) std::memcpy(y + (size_t)r * w, src[0] + r * ys, w);
  for (uint32_t r = 0; r < ch; r++) {
    std::memcpy(u + (size_t)r * cw, src[1] + r * cs, cw);
    std::memcpy(v + (size_t)r * cw, src[2] + r * cs, cw);
  }
  d->frames++;
  std::memset(out, 0, sizeof *out);
  out->pY = y;
  out->pU = u;
  out->pV = v;
  out->uWidth = w;
  out->uHeight = h;
  out->uFrameCount = d->frames;
  return kDecPicture;
}

}  // namespace

HI264_DEC_HANDLE Hi264DecCreate(const uint32_t attr[8]) {
  if (!attr) return nullptr;
  if (attr[0] || attr[1] || attr[5] || attr[6] || attr[7] || attr[2] == 0 ||
      attr[2] > kMaxWidthMb || attr[3] == 0 || attr[3] > kMaxHeightMb || attr[4] == 0 ||
      attr[4] > kMaxRefFrames) {
    V_FAIL("decoder attributes %u,%u,%u,%u,%u,%u,%u,%u: out of range\n", attr[0], attr[1],
           attr[2], attr[3], attr[4], attr[5], attr[6], attr[7]);
    return nullptr;
  }
  auto *d = new Hi264Dec;
  d->max_width = attr[2] * 16;
  d->max_height = attr[3] * 16;
  if (!OpenDecoder(d)) {
    V_FAIL("OpenH264 decoder: cannot be created\n");
    delete d;
    return nullptr;
  }
  d->planes.reserve((size_t)d->max_width * d->max_height * 3 / 2);
  return d;
}

int Hi264DecAU(HI264_DEC_HANDLE h, const uint8_t *stream, uint32_t len, uint64_t pts,
               HI264_DEC_FRAME_S *out, uint32_t flags) {
  (void)pts;
  (void)flags;
  Hi264Dec *d = HandleOf(h);
  if (!d || !d->dec || !stream || !out || len == 0 || len > kMaxUnitBytes) return kDecBadArg;
  bool idr = false, params = false;
  ScanUnit(stream, len, &idr, &params);
  if (d->need_key && !idr && !params) return kDecWaitKey;
  unsigned char *planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  DECODING_STATE s = d->dec->DecodeFrameNoDelay(stream, (int)len, planes, &info);
  if (s != dsErrorFree) {
    d->need_key = true;
    return kDecDamaged;
  }
  if (idr) d->need_key = false;
  if (info.iBufferStatus != 1 || !planes[0] || !planes[1] || !planes[2]) return kDecNoPicture;
  int r = CopyPicture(d, planes, info, out);
  if (r != kDecPicture) d->need_key = true;
  return r;
}

void Hi264DecDestroy(HI264_DEC_HANDLE h) {
  Hi264Dec *d = HandleOf(h);
  if (!d) return;
  if (d->dec) {
    d->dec->Uninitialize();
    WelsDestroyDecoder(d->dec);
  }
  d->magic = 0;
  delete d;
}
