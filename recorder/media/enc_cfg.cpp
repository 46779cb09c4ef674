// Encoder channel attributes: the size, frame-rate and bit-rate tables and
// the H.264 / JPEG attribute records built from them. Entered by any thread
// (constant tables, no state). Every setting is range-checked before it
// selects a table row or column.
#include "recorder/media/enc_cfg.h"

#include <cstdio>

namespace {

struct EncSize {
  int code;             // size code
  int size_class;       // row of the bit-rate table
  uint32_t width;
  uint32_t pal_height;
  uint32_t ntsc_height;
};
constexpr EncSize kEncSizes[] = {
    {ENC_SIZE_D1, ENC_CLASS_D1, 704, 576, 480},
    {ENC_SIZE_HD1, ENC_CLASS_HD1, 704, 288, 240},
    {ENC_SIZE_CIF, ENC_CLASS_CIF, 352, 288, 240},
    {ENC_SIZE_QCIF, ENC_CLASS_QCIF, 176, 144, 120},
};

constexpr int kLevelColumns = 4;  // levels 2..5
constexpr uint32_t kFirstTableLevel = 2;
constexpr int kQualities = ENC_QUALITY_MAX + 1;
// kbit/s by size class, quality 0-4, level 2-5. Kept as the recorder has
// always coded them, also where a column does not rise with the quality.
constexpr uint16_t kBitRate[4][kQualities][kLevelColumns] = {
    {{135, 405, 500, 1000}, {150, 450, 600, 1200}, {188, 564, 750, 1500},
     {225, 450, 900, 1800}, {246, 492, 983, 2048}},  // D1
    {{34, 103, 125, 250}, {37, 111, 150, 300}, {46, 141, 188, 375},
     {57, 171, 225, 450}, {61, 184, 369, 768}},  // CIF
    {{68, 203, 255, 500}, {75, 225, 300, 600}, {91, 282, 375, 750},
     {113, 339, 450, 900}, {123, 246, 492, 1024}},  // HD1
    {{9, 27, 36, 72}, {10, 26, 52, 104}, {12, 36, 72, 144},
     {15, 45, 75, 150}, {25, 50, 92, 192}},  // QCIF
};

struct EncRate {
  uint32_t pal_fps, ntsc_fps;
  uint32_t main_gop_pal, main_gop_ntsc;
  uint32_t minor_gop_pal, minor_gop_ntsc;
  const char *line;
};
constexpr EncRate kEncRates[ENC_LEVEL_MAX] = {
    {1, 1, 6, 6, 3, 3, "set RATE_LEVEL1\n"},
    {2, 2, 6, 6, 6, 6, "set RATE_LEVEL2\n"},
    {6, 6, 6, 6, 18, 18, "set RATE_LEVEL3\n"},
    {12, 15, 12, 15, 36, 45, "set RATE_LEVEL4\n"},
    {25, 30, 25, 30, 75, 90, "set RATE_LEVEL5\n"},
};

constexpr uint32_t kPalInputFps = 25, kNtscInputFps = 30;

const EncSize *Enc_FindSize(int size_code) {
  for (const EncSize &s : kEncSizes) {
    if (s.code == size_code) return &s;
  }
  return nullptr;
}

bool Enc_IsPal(uint32_t standard) { return standard == ENC_STD_PAL; }

}  // namespace

int Enc_SizeCodeOfResolution(uint32_t resolution) {
  switch (resolution) {
    case 0: return ENC_SIZE_D1;
    case 1: return ENC_SIZE_CIF;
    case 2: return ENC_SIZE_HD1;
    default: return -1;
  }
}

int Enc_SizeCodeOfNetResolution(uint32_t enc_resolution) {
  switch (enc_resolution) {
    case 1: return ENC_SIZE_CIF;
    case 3: return ENC_SIZE_QCIF;
    default: return -1;
  }
}

int Enc_SizeClassOf(int size_code) {
  const EncSize *s = Enc_FindSize(size_code);
  return s ? s->size_class : -1;
}

int Enc_PictureSize(int size_code, uint32_t standard, uint32_t *width, uint32_t *height) {
  const EncSize *s = Enc_FindSize(size_code);
  if (!s || !width || !height) return -1;
  *width = s->width;
  *height = Enc_IsPal(standard) ? s->pal_height : s->ntsc_height;
  return 0;
}

int Enc_GetBitRate(int size_class, uint32_t level, uint32_t quality, uint32_t *out) {
  if (quality > ENC_QUALITY_MAX) {
    std::printf("wrong bitRate=%d\n", (int)quality);
    return -1;
  }
  if (!out) return -1;
  const int row = size_class >= ENC_CLASS_CIF && size_class <= ENC_CLASS_QCIF ? size_class : ENC_CLASS_D1;
  if (level < kFirstTableLevel || level > ENC_LEVEL_MAX) return 0;  // no column: unchanged
  *out = kBitRate[row][quality][level - kFirstTableLevel];
  return 0;
}

int Enc_GetFrameRate(int main_stream, uint32_t level, uint32_t standard, uint32_t *rate,
                     uint32_t *gop) {
  if (level < ENC_LEVEL_MIN || level > ENC_LEVEL_MAX || !rate || !gop) {
    std::printf("Wrong FramerateLevel=%d !!\n", (int)level);
    return -1;
  }
  const EncRate &r = kEncRates[level - ENC_LEVEL_MIN];
  const bool pal = Enc_IsPal(standard);
  std::printf("%s", r.line);
  *rate = pal ? r.pal_fps : r.ntsc_fps;
  if (main_stream) {
    *gop = pal ? r.main_gop_pal : r.main_gop_ntsc;
  } else {
    *gop = pal ? r.minor_gop_pal : r.minor_gop_ntsc;
  }
  return 0;
}

int Enc_GetH264eCfg(int size_code, int main_stream, VENC_ATTR_H264_S *attr, uint32_t level,
                    uint32_t value, uint32_t quality, uint32_t standard) {
  uint32_t width = 0, height = 0;
  if (!attr || Enc_PictureSize(size_code, standard, &width, &height) != 0) {
    std::printf("%s: not support this payload type\n", "Enc_GetH264eCfg");
    return -1;
  }
  const bool pal = Enc_IsPal(standard);
  attr->u32Priority = 0;
  attr->u32PicWidth = width;
  attr->u32PicHeight = height;
  attr->u32ViFramerate = pal ? kPalInputFps : kNtscInputFps;
  attr->bMainStream = main_stream ? HI_TRUE : HI_FALSE;
  attr->bVIField = HI_TRUE;
  attr->u32BufSize = width * height * 3 / 2;
  attr->bByFrame = HI_TRUE;
  attr->bField = HI_FALSE;
  attr->u32MaxDelay = 100;
  attr->u32RcMode = value;
  attr->u32PicLevel = 0;
  // A level without a bit-rate column (level 1) keeps the record's value; a
  // fresh record has none, and the encoder refuses 0, so it gets the fallback.
  if (attr->u32Bitrate == 0) attr->u32Bitrate = ENC_FALLBACK_KBPS;
  if (Enc_GetBitRate(Enc_SizeClassOf(size_code), level, quality, &attr->u32Bitrate) != 0) {
    attr->u32Bitrate = ENC_FALLBACK_KBPS;
  }
  if (Enc_GetFrameRate(main_stream, level, standard, &attr->u32TargetFramerate, &attr->u32Gop) != 0) {
    // An unknown level codes 6 frames/s; the GOP follows so that the record
    // is one the encoder accepts (a fresh record's GOP of 0 is not).
    attr->u32TargetFramerate = ENC_FALLBACK_FPS;
    if (attr->u32Gop == 0) attr->u32Gop = ENC_FALLBACK_FPS;
  }
  return 0;
}

int Enc_GetJpegeCfg(int size_code, VENC_ATTR_JPEG_S *attr, uint32_t standard) {
  uint32_t width = 0, height = 0;
  if (!attr || (size_code != ENC_SIZE_D1 && size_code != ENC_SIZE_CIF) ||
      Enc_PictureSize(size_code, standard, &width, &height) != 0) {
    std::printf("%s: not support this payload type\n", "Enc_GetJpegeCfg");
    return -1;
  }
  attr->u32Priority = 0;
  attr->u32BufSize = width * height * 2;
  attr->u32PicWidth = width;
  attr->u32PicHeight = height;
  attr->bVIField = HI_TRUE;
  attr->bByFrame = HI_TRUE;
  attr->u32MCUPerECS = 0;
  attr->u32ImageQuality = 3;
  return 0;
}
