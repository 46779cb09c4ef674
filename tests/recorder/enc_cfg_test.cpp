// Encoder channel attributes from the settings: the size, frame-rate and
// bit-rate tables, the H.264 and JPEG attribute records, and values outside
// the tables.
#include <gtest/gtest.h>

#include "recorder/media/enc_cfg.h"

namespace {

// One row of the table: the first five members are what goes into Enc_GetH264eCfg, the last six
// what must come out. Rows are filled by position, so a member added or moved here shifts the
// meaning of each row below.
struct H264Case {
  int size_code, main_stream;
  uint32_t level, quality, standard;
  uint32_t width, height, fps, gop, kbps, vi_fps;
};
// In the rows with a known level, a sub stream's GOP is three times its frame rate (6 gives 18, 30
// gives 90), while a main stream's equals the rate but does not drop below 6 (25 gives 25, 2 gives
// 6). The last row passes standard 7 and expects 480 lines and 30 fps, the same as NTSC.
constexpr H264Case kH264Cases[] = {
    {ENC_SIZE_D1, 1, 5, 4, ENC_STD_PAL, 704, 576, 25, 25, 2048, 25},
    {ENC_SIZE_CIF, 0, 3, 4, ENC_STD_PAL, 352, 288, 6, 18, 184, 25},
    {ENC_SIZE_CIF, 1, 2, 0, ENC_STD_PAL, 352, 288, 2, 6, 34, 25},
    {ENC_SIZE_QCIF, 0, 2, 0, ENC_STD_PAL, 176, 144, 2, 6, 9, 25},
    {ENC_SIZE_HD1, 1, 4, 3, ENC_STD_NTSC, 704, 240, 15, 15, 450, 30},
    {ENC_SIZE_D1, 0, 5, 1, ENC_STD_NTSC, 704, 480, 30, 90, 1200, 30},
    {ENC_SIZE_QCIF, 0, 4, 2, ENC_STD_NTSC, 176, 120, 15, 45, 72, 30},
    {ENC_SIZE_D1, 1, 3, 3, ENC_STD_PAL, 704, 576, 6, 6, 450, 25},   // table keeps 564 then 450
    {ENC_SIZE_HD1, 1, 3, 4, ENC_STD_PAL, 704, 288, 6, 6, 246, 25},  // and 339 then 246
    {ENC_SIZE_QCIF, 0, 3, 1, ENC_STD_PAL, 176, 144, 6, 18, 26, 25}, // and 27 then 26
    // Level 1 has no bit-rate column: a fresh record gets the fallback.
    {ENC_SIZE_CIF, 1, 1, 4, ENC_STD_PAL, 352, 288, 1, 6, ENC_FALLBACK_KBPS, 25},
    {ENC_SIZE_CIF, 0, 1, 4, ENC_STD_PAL, 352, 288, 1, 3, ENC_FALLBACK_KBPS, 25},
    // Out of the tables: a bad quality, unknown levels.
    {ENC_SIZE_CIF, 1, 5, 5, ENC_STD_PAL, 352, 288, 25, 25, ENC_FALLBACK_KBPS, 25},
    {ENC_SIZE_CIF, 1, 0, 4, ENC_STD_PAL, 352, 288, ENC_FALLBACK_FPS, ENC_FALLBACK_FPS, ENC_FALLBACK_KBPS, 25},
    {ENC_SIZE_CIF, 0, 6, 0xFFFFFFFFu, ENC_STD_PAL, 352, 288, ENC_FALLBACK_FPS, ENC_FALLBACK_FPS,
     ENC_FALLBACK_KBPS, 25},
    {ENC_SIZE_D1, 1, 0x80000000u, 2, 7, 704, 480, ENC_FALLBACK_FPS, ENC_FALLBACK_FPS, ENC_FALLBACK_KBPS, 30},
};

TEST(EncCfg, H264AttributesFollowTheTables) {
  for (const H264Case &c : kH264Cases) {
    // Zeroed anew for each row, so no row can pass on values left by the one before.
    VENC_ATTR_H264_S a{};
    // A level or quality outside the tables still returns 0 and shows up only as fallback values.
    ASSERT_EQ(Enc_GetH264eCfg(c.size_code, c.main_stream, &a, c.level, 1, c.quality, c.standard), 0);
    SCOPED_TRACE(testing::Message() << "size " << c.size_code << " main " << c.main_stream << " level "
                                    << c.level << " quality " << c.quality);
    EXPECT_EQ(a.u32PicWidth, c.width);
    EXPECT_EQ(a.u32PicHeight, c.height);
    EXPECT_EQ(a.u32TargetFramerate, c.fps);
    EXPECT_EQ(a.u32Gop, c.gop);
    EXPECT_EQ(a.u32Bitrate, c.kbps);
    EXPECT_EQ(a.u32ViFramerate, c.vi_fps);
    EXPECT_EQ(a.bMainStream, c.main_stream ? HI_TRUE : HI_FALSE);
    // One and a half bytes a pixel: 704 x 576 gives 608256.
    EXPECT_EQ(a.u32BufSize, c.width * c.height * 3 / 2);
    EXPECT_EQ(a.u32RcMode, 1u);
    EXPECT_EQ(a.u32MaxDelay, 100u);
    EXPECT_EQ(a.bField, HI_FALSE);
  }
}

TEST(EncCfg, UnknownSizeCodesAreRefused) {
  // -1 is also what the settings mappings return for an unknown value, so such a result passed
  // straight on is refused here.
  for (int code : {-1, 2, 5, 1000}) {
    VENC_ATTR_H264_S a{};
    EXPECT_EQ(Enc_GetH264eCfg(code, 1, &a, 5, 1, 4, ENC_STD_PAL), -1) << code;
    VENC_ATTR_JPEG_S j{};
    EXPECT_EQ(Enc_GetJpegeCfg(code, &j, ENC_STD_PAL), -1) << code;
  }
  // Both sizes below are valid for H.264, so the JPEG call has a narrower check of its own.
  VENC_ATTR_JPEG_S j{};
  EXPECT_EQ(Enc_GetJpegeCfg(ENC_SIZE_QCIF, &j, ENC_STD_PAL), -1);  // snapshots: D1 or CIF
  EXPECT_EQ(Enc_GetJpegeCfg(ENC_SIZE_HD1, &j, ENC_STD_PAL), -1);
}

// Success does not mean that a rate was written: levels 1 and 6 return 0 and leave the caller's
// 777, and only the bad quality 5 returns -1. The caller must therefore set the value beforehand.
TEST(EncCfg, LevelWithoutBitRateColumnKeepsARunningValue) {
  uint32_t kbps = 777;
  EXPECT_EQ(Enc_GetBitRate(ENC_CLASS_CIF, 1, 4, &kbps), 0);
  EXPECT_EQ(kbps, 777u);
  EXPECT_EQ(Enc_GetBitRate(ENC_CLASS_CIF, 6, 4, &kbps), 0);
  EXPECT_EQ(kbps, 777u);
  EXPECT_EQ(Enc_GetBitRate(ENC_CLASS_CIF, 4, 5, &kbps), -1);
  EXPECT_EQ(kbps, 777u);
  // Classes outside 1-3 use the D1 rows.
  for (int cls : {-7, 0, 4, 99}) {
    EXPECT_EQ(Enc_GetBitRate(cls, 5, 4, &kbps), 0);
    EXPECT_EQ(kbps, 2048u) << cls;
  }
}

// Unlike the bit-rate lookup, this one reports level 6 as an error. The odd starting values 11 and
// 22 would reveal a partial write.
TEST(EncCfg, FrameRateRefusesUnknownLevelsWithoutWriting) {
  uint32_t rate = 11, gop = 22;
  for (uint32_t level : {0u, 6u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Enc_GetFrameRate(1, level, ENC_STD_PAL, &rate, &gop), -1);
    EXPECT_EQ(rate, 11u);
    EXPECT_EQ(gop, 22u);
  }
  EXPECT_EQ(Enc_GetFrameRate(0, 2, ENC_STD_NTSC, &rate, &gop), 0);
  EXPECT_EQ(rate, 2u);
  EXPECT_EQ(gop, 6u);  // level 2: a GOP of 6 for both streams
  EXPECT_EQ(Enc_GetFrameRate(1, 2, ENC_STD_NTSC, &rate, &gop), 0);
  EXPECT_EQ(gop, 6u);
}

// The two settings number their sizes differently: 3 is QCIF for the network stream but unknown to
// the other, 0 and 2 the reverse, and only 1 means CIF in both.
TEST(EncCfg, SettingsMapToSizeCodesAndOthersAreNotGuessed) {
  EXPECT_EQ(Enc_SizeCodeOfResolution(0), ENC_SIZE_D1);
  EXPECT_EQ(Enc_SizeCodeOfResolution(1), ENC_SIZE_CIF);
  EXPECT_EQ(Enc_SizeCodeOfResolution(2), ENC_SIZE_HD1);
  EXPECT_EQ(Enc_SizeCodeOfResolution(3), -1);
  EXPECT_EQ(Enc_SizeCodeOfResolution(255), -1);
  EXPECT_EQ(Enc_SizeCodeOfNetResolution(1), ENC_SIZE_CIF);
  EXPECT_EQ(Enc_SizeCodeOfNetResolution(3), ENC_SIZE_QCIF);
  for (uint32_t v : {0u, 2u, 4u, 255u}) EXPECT_EQ(Enc_SizeCodeOfNetResolution(v), -1) << v;
  EXPECT_EQ(Enc_SizeClassOf(ENC_SIZE_D1), ENC_CLASS_D1);
  EXPECT_EQ(Enc_SizeClassOf(ENC_SIZE_HD1), ENC_CLASS_HD1);
  EXPECT_EQ(Enc_SizeClassOf(ENC_SIZE_CIF), ENC_CLASS_CIF);
  EXPECT_EQ(Enc_SizeClassOf(ENC_SIZE_QCIF), ENC_CLASS_QCIF);
}

TEST(EncCfg, JpegAttributesOfTheSnapshotSizes) {
  VENC_ATTR_JPEG_S j{};
  ASSERT_EQ(Enc_GetJpegeCfg(ENC_SIZE_CIF, &j, ENC_STD_NTSC), 0);
  EXPECT_EQ(j.u32PicWidth, 352u);
  EXPECT_EQ(j.u32PicHeight, 240u);
  // Two bytes a pixel here, against one and a half for H.264: 168960 for this size.
  EXPECT_EQ(j.u32BufSize, 352u * 240u * 2);
  EXPECT_EQ(j.u32ImageQuality, 3u);
  // The record is reused on purpose of the check below: the height must change from 240 to 576.
  ASSERT_EQ(Enc_GetJpegeCfg(ENC_SIZE_D1, &j, ENC_STD_PAL), 0);
  EXPECT_EQ(j.u32PicHeight, 576u);
}

}  // namespace
