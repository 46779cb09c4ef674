// The H.264 decoder calls of the client library's Win32 layer: pictures of
// our own encoder decode to the right size and content; bad attributes,
// garbage and cut units are refused without harm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/host/mpp/video_internal.h"
#include "platform/win32/hi264dec.h"

namespace {

// Feeds the decoder with streams made on the spot by the project's own encoder and compares the
// decoded planes with the pictures that went in. Encode turns Pattern pictures into access units
// and keeps each source beside its unit; the tests pass the units to one decoder handle in stream
// order, since P pictures build on earlier ones. Further tests try bad attributes, a picture too
// large for the handle, and damaged units followed by a good stream.
constexpr uint32_t kW = 352, kH = 288;
// The third and fourth values are the largest width and height in blocks of 16 pixels: 44 x 36
// means 704 x 576, so the 352 x 288 test stream fits with room to spare.
constexpr uint32_t kLiveAttr[8] = {0, 0, 44, 36, 16, 0, 0, 0};

// A moving diagonal gradient with distinct chroma: I420, tight.
std::vector<uint8_t> Pattern(uint32_t w, uint32_t h, int n) {
  std::vector<uint8_t> f(w * h * 3 / 2);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) f[y * w + x] = (uint8_t)((x + y + 4 * n) & 0xFF);
  uint8_t *u = f.data() + w * h, *v = u + (w / 2) * (h / 2);
  for (uint32_t y = 0; y < h / 2; y++)
    for (uint32_t x = 0; x < w / 2; x++) {
      u[y * (w / 2) + x] = (uint8_t)(64 + x / 2);
      v[y * (w / 2) + x] = (uint8_t)(192 - y / 2);
    }
  return f;
}

struct Coded {
  std::vector<mppv::EncAu> units;
  std::vector<std::vector<uint8_t>> sources;
};

// A unit and its source are stored together, and only when the encoder returned 1, so units[i]
// always belongs to sources[i]. If the encoder does not open, the result is empty and the callers'
// size checks stop the test; ASSERT cannot be used in a function that returns a value.
Coded Encode(uint32_t w, uint32_t h, int frames, uint32_t gop) {
  Coded c;
  mppv::H264Params p;
  p.width = w;
  p.height = h;
  p.fps = 25;
  p.gop = gop;
  p.kbps = 1500;
  mppv::H264Enc *e = mppv::H264_Open(p);
  EXPECT_NE(e, nullptr);
  if (!e) return c;
  for (int i = 0; i < frames; i++) {
    auto src = Pattern(w, h, i);
    mppv::EncAu au;
    // The time stamp advances by 40 a picture, the milliseconds between pictures at 25 a second.
    if (mppv::H264_Encode(e, src.data(), (uint64_t)i * 40, &au) == 1) {
      c.units.push_back(std::move(au));
      c.sources.push_back(std::move(src));
    }
  }
  mppv::H264_Close(e);
  return c;
}

// Mean absolute difference a byte; n must not be 0. H.264 is lossy here, so callers set a bound
// instead of asking for equality.
double MeanDiff(const uint8_t *a, const uint8_t *b, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; i++) s += (uint64_t)std::abs((int)a[i] - (int)b[i]);
  return (double)s / (double)n;
}

TEST(Win32Hi264Dec, DecodesOurEncoderIntoPackedPlanesOfTheRightSize) {
  Coded c = Encode(kW, kH, 12, 6);
  ASSERT_EQ(c.units.size(), 12u);
  ASSERT_TRUE(c.units[0].idr);
  HI264_DEC_HANDLE d = Hi264DecCreate(kLiveAttr);
  ASSERT_NE(d, nullptr);
  for (size_t i = 0; i < c.units.size(); i++) {
    HI264_DEC_FRAME_S out{};
    const auto &au = c.units[i].data;
    ASSERT_EQ(Hi264DecAU(d, au.data(), (uint32_t)au.size(), 0, &out, 0), 0) << i;
    ASSERT_EQ(out.uWidth, kW);
    ASSERT_EQ(out.uHeight, kH);
    EXPECT_EQ(out.uFrameCount, i + 1);
    const auto &src = c.sources[i];
    EXPECT_LT(MeanDiff(out.pY, src.data(), kW * kH), 6.0) << i;
    EXPECT_LT(MeanDiff(out.pU, src.data() + kW * kH, kW * kH / 4), 6.0) << i;
    // V follows Y and a quarter-size U: 101376 + 25344 = 126720, which is 101376 * 5 / 4.
    EXPECT_LT(MeanDiff(out.pV, src.data() + kW * kH * 5 / 4, kW * kH / 4), 6.0) << i;
    EXPECT_NE(out.pY[0], out.pY[kW * kH - 1]);  // not blank
  }
  Hi264DecDestroy(d);
}

TEST(Win32Hi264Dec, AttributesOutOfRangeMakeNoDecoder) {
  // Each row differs from kLiveAttr in a single value, so each refusal has one cause.
  const uint32_t bad[][8] = {
      {1, 0, 44, 36, 16, 0, 0, 0}, {0, 0, 0, 36, 16, 0, 0, 0},  {0, 0, 44, 0, 16, 0, 0, 0},
      {0, 0, 44, 36, 0, 0, 0, 0},  {0, 0, 44, 36, 17, 0, 0, 0}, {0, 0, 121, 36, 16, 0, 0, 0},
      {0, 0, 44, 69, 16, 0, 0, 0}, {0, 0, 44, 36, 16, 0, 0, 9},
  };
  for (const auto &a : bad) EXPECT_EQ(Hi264DecCreate(a), nullptr) << a[2] << "x" << a[3];
  EXPECT_EQ(Hi264DecCreate(nullptr), nullptr);
  HI264_DEC_FRAME_S out{};
  uint8_t b[8] = {0, 0, 0, 1, 0x65, 0, 0, 0};
  EXPECT_EQ(Hi264DecAU(nullptr, b, sizeof b, 0, &out, 0), -1);
  // Destroying a null handle must be harmless.
  Hi264DecDestroy(nullptr);
}

TEST(Win32Hi264Dec, PictureLargerThanTheCreatedSizeIsRefused) {
  Coded c = Encode(kW, kH, 1, 6);
  ASSERT_EQ(c.units.size(), 1u);
  const uint32_t small[8] = {0, 0, 10, 10, 4, 0, 0, 0};  // 160 x 160
  HI264_DEC_HANDLE d = Hi264DecCreate(small);
  ASSERT_NE(d, nullptr);
  HI264_DEC_FRAME_S out{};
  const auto &au = c.units[0].data;
  // 352 x 288 exceeds the 160 x 160 this handle was made for.
  EXPECT_EQ(Hi264DecAU(d, au.data(), (uint32_t)au.size(), 0, &out, 0), -4);
  Hi264DecDestroy(d);
}

TEST(Win32Hi264Dec, GarbageAndCutUnitsAreRefusedAndTheNextIdrDecodes) {
  Coded c = Encode(kW, kH, 8, 4);
  ASSERT_EQ(c.units.size(), 8u);
  HI264_DEC_HANDLE d = Hi264DecCreate(kLiveAttr);
  ASSERT_NE(d, nullptr);
  HI264_DEC_FRAME_S out{};
  // Before any IDR picture a P unit is skipped.
  const auto &p1 = c.units[1].data;
  EXPECT_EQ(Hi264DecAU(d, p1.data(), (uint32_t)p1.size(), 0, &out, 0), -3);
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    const auto &src = c.units[(size_t)round % c.units.size()].data;
    std::vector<uint8_t> bad(src);
    switch (round % 3) {
      case 0:  // cut short
        // Keeps between 1 byte and the whole unit, so the input is never empty but may be uncut.
        bad.resize(1 + rng() % bad.size());
        break;
      case 1:  // bytes flipped behind the start code
        // The first four bytes stay whole, and the XOR value is 1 to 255, never 0, so each step
        // really changes a byte.
        for (int k = 0; k < 8; k++) bad[4 + rng() % (bad.size() - 4)] ^= (uint8_t)(1 + rng() % 255);
        break;
      default:  // pure noise with an IDR-looking start
        for (auto &x : bad) x = (uint8_t)rng();
        bad[0] = bad[1] = bad[2] = 0;
        bad[3] = 1;
        bad[4] = 0x65;
        break;
    }
    int r = Hi264DecAU(d, bad.data(), (uint32_t)bad.size(), 0, &out, 0);
    // Damage need not be detected, so a picture (0) is allowed; what matters is that the call
    // returns and that any size reported stays within the handle's 704 x 576.
    EXPECT_TRUE(r <= 1) << round;
    if (r == 0) {
      EXPECT_LE(out.uWidth, 704u);
      EXPECT_LE(out.uHeight, 576u);
    }
  }
  // A clean stream from its IDR on decodes again, whatever came before.
  int pictures = 0;
  for (const auto &u : c.units) {
    if (Hi264DecAU(d, u.data.data(), (uint32_t)u.data.size(), 0, &out, 0) == 0) pictures++;
  }
  // One of the eight pictures may be lost while the decoder recovers from the garbage.
  EXPECT_GE(pictures, 7);
  EXPECT_EQ(out.uWidth, kW);
  Hi264DecDestroy(d);
}

}  // namespace
