// H.264 side of the simulated video decoder: classifies access units by
// their NAL units and slice headers, and decodes them with OpenH264 into
// tight I420 pictures. Entered by the sending thread of a decoder channel
// (one at a time per decoder). Reads only inside the given bytes.
#include <wels/codec_api.h>

#include "platform/openh264_decoder.h"

#include <cstring>
#include <vector>

#include "platform/host/mpp/vdec_internal.h"
#include "platform/host/mpp/video_internal.h"

namespace {

enum : uint32_t {
  kNalSliceP = 1, kNalSliceIdr = 5, kNalSps = 7, kNalPps = 8, kNalEndSeq = 10, kNalEndStream = 11,
};
enum : uint32_t { kSliceTypeI = 2, kSliceTypeSi = 4, kSliceTypeMod = 5 };
constexpr size_t kSliceHeaderBytes = 16;  // enough for first_mb_in_slice and slice_type

// Exp-Golomb reader over the first bytes of a NAL payload, emulation
// prevention removed; reading past the end marks it bad.
struct HeadBits {
  uint8_t buf[kSliceHeaderBytes];
  size_t len = 0, pos = 0;
  bool bad = false;
  HeadBits(const uint8_t *p, size_t n) {
    int zeros = 0;
    for (size_t i = 0; i < n && len < sizeof buf; i++) {
      // A 3 that follows two zero bytes was put in by the sender to avoid a false start code, so
      // it is dropped: 00 00 03 01 is kept as 00 00 01. The room limit counts kept bytes, not
      // bytes read.
      if (zeros >= 2 && p[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = p[i] == 0 ? zeros + 1 : 0;
      buf[len++] = p[i];
    }
  }
  // Reads from the highest bit down. Past the end it returns 0 and sets bad, so callers check bad
  // after reading instead of testing each bit.
  uint32_t Bit() {
    if (pos >= len * 8) {
      bad = true;
      return 0;
    }
    uint32_t b = (buf[pos >> 3] >> (7 - (pos & 7))) & 1;
    pos++;
    return b;
  }
  // Counts the zeros before the first 1 bit, then reads that many bits more. For 00101 there are
  // two zeros and the rest is 01, so the value is (4 - 1) + 1 = 4.
  uint32_t Ue() {
    int zeros = 0;
    while (!bad && Bit() == 0) {
      // More than 31 zeros cannot fit 32 bits, and the shift by zeros below would be undefined.
      if (++zeros > 31) {
        bad = true;
        return 0;
      }
    }
    uint32_t v = 0;
    for (int i = 0; i < zeros; i++) v = (v << 1) | Bit();
    return (1u << zeros) - 1 + v;
  }
};

}  // namespace

namespace mppv {

UnitInfo Unit_Classify(const uint8_t *data, size_t len) {
  UnitInfo info;
  bool slice = false, intra = false, end = false, params = false;
  size_t i = 0;
  // The bound leaves room for the header byte behind the start code; a start code that ends the
  // data is not counted as a NAL unit.
  while (i + 3 < len) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
      i++;
      continue;
    }
    size_t start = i + 3;  // NAL header byte
    size_t next = start + 1;
    while (next + 2 < len && !(data[next] == 0 && data[next + 1] == 0 && data[next + 2] == 1)) next++;
    // Without a further start code the NAL unit runs to the end of the data, including the last
    // two bytes the search cannot test.
    if (next + 2 >= len) next = len;
    uint8_t head = data[start];
    uint32_t type = head & 0x1F;
    info.nals++;
    if ((head & 0x80) == 0) {  // forbidden bit clear
      if (type == kNalSliceIdr) {
        slice = intra = true;
      } else if (type == kNalSliceP) {
        HeadBits b(data + start + 1, next - start - 1);
        (void)b.Ue();  // first_mb_in_slice
        uint32_t st = b.Ue();
        if (!b.bad) {
          slice = true;
          // Slice types 5 to 9 repeat 0 to 4 for pictures of one slice type, so 7 becomes 2 and
          // counts as I.
          uint32_t t = st % kSliceTypeMod;
          if (t == kSliceTypeI || t == kSliceTypeSi) intra = true;
        }
      } else if (type == kNalSps || type == kNalPps) {
        params = true;
      } else if (type == kNalEndSeq || type == kNalEndStream) {
        end = true;
      }
    }
    i = next;
  }
  // Slices win over end marks, and end marks over parameter sets. SPS, PPS and an IDR slice
  // together give kUnitI; a P slice followed by an end of stream gives kUnitP.
  if (slice) {
    info.kind = intra ? kUnitI : kUnitP;
  } else if (end) {
    info.kind = kUnitEnd;
  } else if (params) {
    info.kind = kUnitParams;
  } else {
    info.kind = kUnitDamaged;
  }
  return info;
}

char Unit_KindChar(int kind) {
  switch (kind) {
    case kUnitI: return 'I';
    case kUnitP: return 'P';
    case kUnitEnd: return 'E';
    case kUnitParams: return 'S';
    default: return 'X';
  }
}

struct H264Dec {
  ISVCDecoder *dec = nullptr;
};

static bool OpenDecoder(H264Dec *d) {
  d->dec = OpenH264_CreateDecoder();
  return d->dec != nullptr;
}

static void CloseDecoder(H264Dec *d) {
  if (!d->dec) return;
  d->dec->Uninitialize();
  WelsDestroyDecoder(d->dec);
  d->dec = nullptr;
}

H264Dec *H264Dec_Open() {
  auto *d = new H264Dec;
  if (!OpenDecoder(d)) {
    delete d;
    return nullptr;
  }
  return d;
}

void H264Dec_Close(H264Dec *d) {
  if (!d) return;
  CloseDecoder(d);
  delete d;
}

// The wrapper stays and the decoder inside is replaced, so the channel's pointer remains valid. If
// opening fails, dec is null and H264Dec_Decode returns -1 until a later restart works.
int H264Dec_Restart(H264Dec *d) {
  if (!d) return 0;
  CloseDecoder(d);
  return OpenDecoder(d) ? 1 : 0;
}

int H264Dec_Decode(H264Dec *d, const uint8_t *data, size_t len, VideoPicture *out) {
  if (!d || !d->dec || !data || len == 0 || len > (size_t)INT32_MAX) return -1;
  unsigned char *planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  DECODING_STATE s = d->dec->DecodeFrameNoDelay(data, (int)len, planes, &info);
  if (s != dsErrorFree) return -1;
  if (info.iBufferStatus != 1 || !planes[0] || !planes[1] || !planes[2]) return 0;
  int w = info.UsrData.sSystemBuffer.iWidth, h = info.UsrData.sSystemBuffer.iHeight;
  int ys = info.UsrData.sSystemBuffer.iStride[0], cs = info.UsrData.sSystemBuffer.iStride[1];
  // The row copies below read w and cw bytes per line, so strides narrower than that are refused.
  if (w <= 0 || h <= 0 || ys < w || cs < (w + 1) / 2) return -1;
  std::vector<uint8_t> *buf = nullptr;
  VideoPicture pic = VideoPicture_Make((uint32_t)w, (uint32_t)h, &buf);
  uint8_t *dst = buf->data();
  for (int y = 0; y < h; y++) std::memcpy(dst + (size_t)y * w, planes[0] + (size_t)y * ys, (size_t)w);
  // Chroma sides round up for odd sizes: 17x15 gives 9x8, with U at offset 255 and V at 327.
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  uint8_t *du = dst + (size_t)w * h, *dv = du + (size_t)cw * ch;
  for (int y = 0; y < ch; y++) {
    std::memcpy(du + (size_t)y * cw, planes[1] + (size_t)y * cs, (size_t)cw);
    std::memcpy(dv + (size_t)y * cw, planes[2] + (size_t)y * cs, (size_t)cw);
  }
  *out = std::move(pic);
  return 1;
}

}  // namespace mppv
