// Motion detection: sensitivity to thresholds, the area check over the
// macro-block grid, and motion injected into a camera reaching the motion
// mask through the simulated processor.
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "recorder/media/motion.h"
#include "tests/recorder/mpp_fixture.h"

namespace {

class Motion : public MppTest {
 protected:
  void FullArea(int c) {
    for (int r = 0; r < SETUP_MOTION_ROWS; r++) gp_setup_param->Event.MotionAlarm[c].Area[r] = SETUP_MOTION_ROW_BITS;
  }
  // A SAD grid of w x h blocks (row stride padded to 16 bytes) with the
  // given blocks set to sad.
  struct Grid {
    std::vector<uint8_t> bytes;
    MD_DATA_S data{};
  };
  static Grid MakeGrid(int w, int h, const std::vector<std::pair<int, int>> &blocks, uint16_t sad) {
    Grid g;
    const uint32_t stride = (uint32_t)((w * 2 + 15) / 16 * 16);
    g.bytes.assign((size_t)stride * h, 0);
    for (const auto &b : blocks) std::memcpy(g.bytes.data() + (size_t)b.second * stride + b.first * 2, &sad, 2);
    g.data.u16MbWidth = (HI_U16)w;
    g.data.u16MbHeight = (HI_U16)h;
    g.data.bMbSadValid = HI_TRUE;
    g.data.stMbSad.u32Stride = stride;
    g.data.stMbSad.pu8Addr = g.bytes.data();
    return g;
  }
};

TEST_F(Motion, SensitivityMapsToTheThresholds) {
  const struct {
    int s;
    uint16_t kit;
    uint32_t check;
  } cases[] = {{9, 1416, 1416}, {1, 12744, 12744}, {5, 7080, 7080}, {0, 65520, 14160}, {10, 65520, 65520},
               {255, 65520, 65520}, {-1, 65520, 65520}};
  for (const auto &c : cases) {
    EXPECT_EQ(Motion_Threshold(c.s), c.kit) << c.s;
    EXPECT_EQ(Motion_CheckThreshold(c.s), c.check) << c.s;
  }
  StartVideo();
  for (const auto &c : cases) {
    if (c.s < 0) continue;
    Motion_SetThreshold(2, c.s);
    MD_CHN_ATTR_S a{};
    ASSERT_EQ(HI_MPI_MD_GetChnAttr(2, &a), HI_SUCCESS);
    EXPECT_EQ(a.u16SadThreshold, c.kit) << c.s;
    EXPECT_EQ(a.bMbSadOut, 1u);
    EXPECT_EQ(a.u8MbAlarmPercentX, 20);
  }
  EXPECT_EQ(Motion_DisableChn(2), 0);
  EXPECT_EQ(Motion_DisableChn(2), 0) << "a stopped channel stays stopped";
}

TEST_F(Motion, FourBlocksAboveTheThresholdInsideTheAreaAreMotion) {
  FullArea(0);
  gp_setup_param->Event.MotionAlarm[0].Sensitivity = 5;  // threshold 7080
  const std::vector<std::pair<int, int>> four{{4, 4}, {5, 4}, {4, 5}, {5, 5}};
  const std::vector<std::pair<int, int>> three{{4, 4}, {5, 4}, {4, 5}};
  Grid d1 = MakeGrid(44, 36, four, 7081);
  EXPECT_EQ(Motion_CheckArea(0, &d1.data), 1);
  Grid d1_three = MakeGrid(44, 36, three, 60000);
  EXPECT_EQ(Motion_CheckArea(0, &d1_three.data), 0);
  Grid at_threshold = MakeGrid(44, 36, four, 7080);
  EXPECT_EQ(Motion_CheckArea(0, &at_threshold.data), 0);
  Grid cif = MakeGrid(22, 18, four, 9000);
  EXPECT_EQ(Motion_CheckArea(0, &cif.data), 1);
  // Sensitivity 0: the check compares with 14160.
  gp_setup_param->Event.MotionAlarm[0].Sensitivity = 0;
  Grid below = MakeGrid(44, 36, four, 14160), above = MakeGrid(44, 36, four, 14161);
  EXPECT_EQ(Motion_CheckArea(0, &below.data), 0);
  EXPECT_EQ(Motion_CheckArea(0, &above.data), 1);
  // Above 9 nothing short of the largest values counts.
  gp_setup_param->Event.MotionAlarm[0].Sensitivity = 12;
  EXPECT_EQ(Motion_CheckArea(0, &above.data), 0);
}

TEST_F(Motion, BlocksOutsideTheAreaDoNotCount) {
  FullArea(1);
  gp_setup_param->Event.MotionAlarm[1].Sensitivity = 9;
  // D1 grid: area column 2 covers blocks 4 and 5; area row 2 blocks 4 and 5.
  gp_setup_param->Event.MotionAlarm[1].Area[2] = SETUP_MOTION_ROW_BITS & ~(1u << 2);
  Grid g = MakeGrid(44, 36, {{4, 4}, {5, 4}, {4, 5}, {5, 5}}, 30000);
  EXPECT_EQ(Motion_CheckArea(1, &g.data), 0);
  Grid moved = MakeGrid(44, 36, {{6, 4}, {7, 4}, {6, 5}, {7, 5}}, 30000);
  EXPECT_EQ(Motion_CheckArea(1, &moved.data), 1);
}

TEST_F(Motion, OddGridsAndDamagedRecordsNeverReadOutsideThem) {
  FullArea(0);
  gp_setup_param->Event.MotionAlarm[0].Sensitivity = 9;
  Grid qcif = MakeGrid(11, 9, {{10, 8}, {9, 8}, {10, 7}, {9, 7}}, 30000);
  EXPECT_EQ(Motion_CheckArea(0, &qcif.data), 1);
  Grid tall = MakeGrid(44, 60, {{0, 59}, {1, 59}, {2, 59}, {3, 59}}, 30000);
  EXPECT_EQ(Motion_CheckArea(0, &tall.data), 0) << "rows below the area are not looked at";
  Grid bad = MakeGrid(44, 36, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 30000);
  bad.data.stMbSad.u32Stride = 10;
  EXPECT_EQ(Motion_CheckArea(0, &bad.data), 0);
  Grid none = MakeGrid(44, 36, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 30000);
  none.data.bMbSadValid = HI_FALSE;
  EXPECT_EQ(Motion_CheckArea(0, &none.data), 0);
  EXPECT_EQ(Motion_CheckArea(16, &bad.data), 0);
  EXPECT_EQ(Motion_CheckArea(-1, &bad.data), 0);
}

// Polls the motion status for up to ms, until every bit of `until` was
// seen; result every bit seen meanwhile.
uint32_t PollMask(int ms, uint32_t until) {
  uint32_t seen = 0;
  WaitFor([&] {
    uint8_t out[2] = {0, 0};
    if (Motion_GetMdStatus(out) == 0) seen |= out[0] | (uint32_t)out[1] << 8;
    return until != 0 && (seen & until) == until;
  }, ms);
  return seen;
}

TEST_F(Motion, InjectedMotionOfFourBlocksSetsTheChannelBitThreeDoNot) {
  StartVideo();
  // CIF encoder channels of cameras 4 and 9 as the encoder builds them.
  for (int c : {4, 9}) {
    VENC_ATTR_H264_S h{};
    h.u32PicWidth = 352;
    h.u32PicHeight = 288;
    h.u32ViFramerate = 25;
    h.bMainStream = HI_TRUE;
    h.u32BufSize = 352 * 288 * 2;
    h.bByFrame = HI_TRUE;
    h.u32TargetFramerate = 25;
    h.u32Gop = 25;
    h.u32RcMode = 1;
    h.u32Bitrate = 256;
    VENC_CHN_ATTR_S a{PT_H264, &h};
    ASSERT_EQ(HI_MPI_VENC_CreateGroup(c), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(c, &a, nullptr), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VENC_RegisterChn(c, c), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VENC_BindInput(c, c / 4, c % 4), HI_SUCCESS);
    FullArea(c);
    gp_setup_param->Event.MotionAlarm[c].Sensitivity = 5;
    Motion_SetThreshold(c, 5);
  }
  Motion_GetMdFd();
  // CIF macro blocks are 32 x 32 pixels of the full picture.
  ASSERT_EQ(SimCam_InjectMotion(4, 64, 64, 96, 32, 60000), 1);  // three blocks in a row
  ASSERT_EQ(SimCam_InjectMotion(9, 64, 128, 64, 64, 60000), 1); // two by two blocks
  EXPECT_EQ(PollMask(5000, 1u << 9), 1u << 9);
  EXPECT_EQ(PollMask(500, 0) & (1u << 4), 0u) << "three moving blocks are no motion";
  // A fourth block in camera 4 makes it motion.
  ASSERT_EQ(SimCam_InjectMotion(4, 64, 96, 32, 32, 60000), 1);
  EXPECT_NE(PollMask(5000, 1u << 4) & (1u << 4), 0u);
  // Nothing counts in camera 9 once its moving columns leave the area.
  for (int r = 0; r < 18; r++) gp_setup_param->Event.MotionAlarm[9].Area[r] &= ~((1u << 2) | (1u << 3));
  EXPECT_EQ(PollMask(500, 0) & (1u << 9), 0u);
  gp_state_thread->state_enc.EncPause = 1;
  uint8_t out[2];
  EXPECT_EQ(Motion_GetMdStatus(out), -1);
  gp_state_thread->state_enc.EncPause = 0;
}

}  // namespace
