// Encoder channel attributes from the record and network settings: picture
// sizes, frame-rate levels, GOPs and the bit-rate table. Pure functions over
// constant tables, entered by the encoder thread, the settings saves and the
// alarm manager. Never indexes a table with a setting before checking it.
#pragma once
#include <cstdint>

#include "platform/mpp_video_api.h"

// Picture size codes (first argument of Enc_GetH264eCfg / Enc_GetJpegeCfg).
enum : int { ENC_SIZE_QCIF = 0, ENC_SIZE_CIF = 1, ENC_SIZE_HD1 = 3, ENC_SIZE_D1 = 4 };
// Size classes: rows of the bit-rate table (0-2 coincide with Resolution).
enum : int { ENC_CLASS_D1 = 0, ENC_CLASS_CIF = 1, ENC_CLASS_HD1 = 2, ENC_CLASS_QCIF = 3 };
// Frame-rate levels of the settings (FrameRate, PreFrameRate, NetEncRate).
constexpr uint32_t ENC_LEVEL_MIN = 1;
constexpr uint32_t ENC_LEVEL_MAX = 5;
// Level used for a stream whose configured level is unknown (6 frames/s).
constexpr uint32_t ENC_LEVEL_FALLBACK = 3;
constexpr uint32_t ENC_QUALITY_MAX = 4;
constexpr uint32_t ENC_FALLBACK_KBPS = 256;  // bit rate when the table has none
constexpr uint32_t ENC_FALLBACK_FPS = 6;     // frame rate when the level is unknown

// Video standard of VideoType / VideoStandard.
enum : uint32_t { ENC_STD_NTSC = 0, ENC_STD_PAL = 1 };

// Size code of a record Resolution (0 D1, 1 CIF, 2 HD1); -1 for others.
int Enc_SizeCodeOfResolution(uint32_t resolution);
// Size code of a network EncResolution (1 CIF, 3 QCIF); -1 for others.
int Enc_SizeCodeOfNetResolution(uint32_t enc_resolution);
// Size class of a size code (4 D1, 3 HD1, 1 CIF, 0 QCIF); -1 for others.
int Enc_SizeClassOf(int size_code);
// Picture of a size code for the standard; 0 ok, -1 unknown code.
int Enc_PictureSize(int size_code, uint32_t standard, uint32_t *width, uint32_t *height);

// Bit rate in kbit/s of a size class (any class other than 1-3 uses the D1
// rows), level 2-5 and quality 0-4. Quality outside 0-4: "wrong bitRate",
// -1. Level outside 2-5: *out unchanged, 0.
[[nodiscard]] int Enc_GetBitRate(int size_class, uint32_t level, uint32_t quality, uint32_t *out);
// Frame rate and GOP of a level for a main (1) or second (0) stream and the
// standard; other levels "Wrong FramerateLevel", -1 with nothing written.
[[nodiscard]] int Enc_GetFrameRate(int main_stream, uint32_t level, uint32_t standard,
                                   uint32_t *rate, uint32_t *gop);
// H.264 attributes of a stream; -1 for an unknown size code. A bad quality
// gives 256 kbit/s, an unknown level 6 frames/s with a GOP of 6.
[[nodiscard]] int Enc_GetH264eCfg(int size_code, int main_stream, VENC_ATTR_H264_S *attr,
                                  uint32_t level, uint32_t value, uint32_t quality,
                                  uint32_t standard);
// JPEG snapshot attributes for size code 4 or 1; -1 for others.
[[nodiscard]] int Enc_GetJpegeCfg(int size_code, VENC_ATTR_JPEG_S *attr, uint32_t standard);
