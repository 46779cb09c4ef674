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

}  // namespace
