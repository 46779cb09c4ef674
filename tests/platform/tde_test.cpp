// Software 2D engine over the framebuffer layers: jobs, copies, scaling,
// fills and keyed bit-blits, and the answers for refused operations.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fb.h"
#include "platform/tde.h"

namespace {

uint16_t Pixel(const TDE_SURFACE &s, uint32_t x, uint32_t y) {
  uint16_t v;
  std::memcpy(&v, Fb_Memory(3) + (s.u32PhyAddr - Fb_PhysStart(3)) + (size_t)y * s.u32Stride + x * 2, 2);
  return v;
}

TEST(Tde, JobsNeedAnOpenEngineAndAValidHandle) {
  HI_TDE2_Close();
  EXPECT_EQ((uint32_t)HI_TDE2_BeginJob(), HI_ERR_TDE_DEV_NOT_OPEN);
  ASSERT_EQ(HI_TDE2_Open(), 0u);
  const int32_t job = HI_TDE2_BeginJob();
  ASSERT_GE(job, 0);
  EXPECT_EQ(HI_TDE2_EndJob(job, 0, 1, 100), 0u);
  EXPECT_EQ(HI_TDE2_EndJob(job, 0, 1, 100), HI_ERR_TDE_INVALID_HANDLE) << "ended once";
  EXPECT_EQ(HI_TDE2_CancelJob(-1), HI_ERR_TDE_INVALID_HANDLE);
}

TEST(Tde, CopyFillScaleAndBlitStayInsideTheirSurfaces) {
  ASSERT_EQ(HI_TDE2_Open(), 0u);
  const uint32_t base = Fb_PhysStart(3);
  const TDE_SURFACE a{base, TDE_COLOR_FMT_ARGB1555, 10, 20, 40};
  const TDE_SURFACE b{base + 4096, TDE_COLOR_FMT_ARGB1555, 20, 40, 80};
  const int32_t job = HI_TDE2_BeginJob();
  ASSERT_GE(job, 0);
  const TDE_RECT all_a{0, 0, 20, 10}, all_b{0, 0, 40, 20};
  EXPECT_EQ(HI_TDE2_QuickFill(job, &a, &all_a, 0x7C00), 0u);
  const TDE_RECT dot{5, 5, 1, 1};
  EXPECT_EQ(HI_TDE2_QuickFill(job, &a, &dot, 0), 0u);
  EXPECT_EQ(HI_TDE2_QuickDeflicker(job, &a, &all_a, &b, &all_b), 0u);
  EXPECT_EQ(Pixel(b, 39, 19), 0x7C00);
  EXPECT_EQ(Pixel(b, 10, 10), 0) << "the transparent dot, doubled";
  EXPECT_EQ(Pixel(b, 11, 11), 0);
  // Keyed blit: the dot lets the background through.
  const TDE_RECT back{0, 0, 20, 10};
  EXPECT_EQ(HI_TDE2_QuickFill(job, &b, &all_b, 0x001F), 0u);
  const TDE_OPT opt{1, 0};
  EXPECT_EQ(HI_TDE2_Bitblit(job, &b, &back, &a, &all_a, &b, &back, &opt), 0u);
  EXPECT_EQ(Pixel(b, 5, 5), 0x001F);
  EXPECT_EQ(Pixel(b, 4, 5), 0x7C00);
  const TDE_RECT outside{15, 0, 10, 10}, empty{0, 0, 0, 5};
  EXPECT_EQ(HI_TDE2_QuickCopy(job, &a, &outside, &b, &outside), HI_ERR_TDE_INVALID_PARA);
  EXPECT_EQ(HI_TDE2_QuickFill(job, &a, &empty, 1), HI_ERR_TDE_MINIMUM_AREA);
  EXPECT_EQ(HI_TDE2_QuickFill(job, nullptr, &empty, 1), HI_ERR_TDE_NULL_PTR);
  const TDE_SURFACE beyond{base + (4u << 20) - 10, TDE_COLOR_FMT_ARGB1555, 10, 20, 40};
  EXPECT_EQ(HI_TDE2_QuickFill(job, &beyond, &all_a, 1), HI_ERR_TDE_INVALID_PARA) << "past the layer memory";
  EXPECT_EQ(HI_TDE2_EndJob(job, 0, 1, 100), 0u);
}

// A scaled copy takes each destination pixel from the source pixel at the
// same place in proportion (the nearest one before it), whether it grows,
// shrinks or keeps the size, from and to rectangles away from the corner.
TEST(Tde, AScaledCopyTakesEachPixelFromItsPlaceInTheSource) {
  ASSERT_EQ(HI_TDE2_Open(), 0u);
  const uint32_t base = Fb_PhysStart(3);
  const TDE_SURFACE src{base, TDE_COLOR_FMT_ARGB1555, 60, 100, 200};
  const TDE_SURFACE dst{base + 65536, TDE_COLOR_FMT_ARGB1555, 120, 200, 400};
  for (uint32_t y = 0; y < src.u32Height; y++)
    for (uint32_t x = 0; x < src.u32Width; x++) {
      const uint16_t v = (uint16_t)(x + 100 * y);
      std::memcpy(Fb_Memory(3) + (size_t)y * src.u32Stride + x * 2, &v, 2);
    }
  const struct {
    TDE_RECT from, to;
  } cases[] = {
      {{0, 0, 100, 60}, {0, 0, 100, 60}},    // the same size
      {{3, 2, 80, 50}, {10, 7, 67, 44}},     // smaller, as a menu into the second layer
      {{5, 1, 80, 50}, {0, 0, 128, 77}},     // larger, as a VGA page
      {{0, 0, 100, 60}, {0, 0, 200, 120}},   // twice the size
      {{7, 9, 13, 11}, {1, 1, 5, 40}},       // narrower and taller
  };
  for (const auto &c : cases) {
    const int32_t job = HI_TDE2_BeginJob();
    ASSERT_GE(job, 0);
    ASSERT_EQ(HI_TDE2_QuickDeflicker(job, &src, &c.from, &dst, &c.to), 0u);
    EXPECT_EQ(HI_TDE2_EndJob(job, 0, 1, 100), 0u);
    int wrong = 0;
    for (uint32_t y = 0; y < c.to.u32Height; y++)
      for (uint32_t x = 0; x < c.to.u32Width; x++) {
        const uint32_t sx = c.from.s32Xpos + x * c.from.u32Width / c.to.u32Width;
        const uint32_t sy = c.from.s32Ypos + y * c.from.u32Height / c.to.u32Height;
        if (Pixel(dst, c.to.s32Xpos + x, c.to.s32Ypos + y) != (uint16_t)(sx + 100 * sy)) wrong++;
      }
    EXPECT_EQ(wrong, 0) << c.from.u32Width << "x" << c.from.u32Height << " to " << c.to.u32Width << "x"
                        << c.to.u32Height;
  }
}

}  // namespace
