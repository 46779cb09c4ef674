// Simulated motion detection and input brightness: a still camera shows no
// motion, motion injected in a rectangle sets exactly its macro blocks, a
// covered lens drops the input's luma.
#include "platform/console.h"
#include "platform/eventlog.h"
#include "tests/platform/mpp_test_util.h"

using namespace mpptest;

namespace {

// The limit that EnableMd sets. The tests count a block as moving only when its SAD is strictly
// greater.
constexpr HI_U16 kThresholdSens9 = 1416;

class MdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    StartMpp();
  }
  // StopMpp also clears cover, motion and video loss of the simulated cameras, so a test can leave
  // these set when it ends.
  void TearDown() override { StopMpp(); }
  TempRoot root;
};

// Detection works on an encoder channel, so CreateH264 has to come first. Attributes and reference
// frame are set before the channel is enabled.
void EnableMd(int chn) {
  MD_CHN_ATTR_S a{};
  // FetchGrid reads the SAD values and expects them to be marked valid, so their output is
  // switched on.
  a.bMbSadOut = 1;
  a.enSadBits = 1;
  a.u8MbAlarmPercentX = 20;
  a.u8MbAlarmPercentY = 20;
  a.u16SadThreshold = kThresholdSens9;
  a.u32MbMinSize = 2;
  a.u32MbAlarmNum = 1;
  ASSERT_EQ(HI_MPI_MD_SetChnAttr(chn, &a), HI_SUCCESS);
  MD_REF_ATTR_S ref{0, 1};
  ASSERT_EQ(HI_MPI_MD_SetRefFrame(chn, &ref), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_MD_EnableChn(chn), HI_SUCCESS);
}

// One detection's SAD grid, fetched as the alarm manager does.
struct Grid {
  int w = 0, h = 0;
  std::vector<uint16_t> sad;
  // Rows follow each other without padding: in a grid 22 wide, block (3, 2) is element 2 * 22 + 3
  // = 47.
  uint16_t At(int x, int y) const { return sad[(size_t)y * w + x]; }
};

bool FetchGrid(int chn, Grid *g) {
  int fd = HI_MPI_MD_GetFd(chn);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  // Waits at most three seconds. The set and the time-out are built anew for each call because
  // select may change both.
  struct timeval tv{3, 0};
  if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) return false;
  MD_DATA_S d;
  std::memset(&d, 0, sizeof d);
  if (HI_MPI_MD_GetData(chn, &d, HI_TRUE) != HI_SUCCESS) return false;
  g->w = d.u16MbWidth;
  g->h = d.u16MbHeight;
  g->sad.assign((size_t)g->w * g->h, 0);
  EXPECT_TRUE(d.bMbSadValid);
  EXPECT_GE(d.stMbSad.u32Stride, (HI_U32)g->w * 2);
  for (int y = 0; y < g->h; y++) {
    // The source rows can be longer than the grid, so each is copied by itself: a grid 22 wide
    // takes 44 bytes from the start of each stride.
    std::memcpy(&g->sad[(size_t)y * g->w], d.stMbSad.pu8Addr + (size_t)y * d.stMbSad.u32Stride, (size_t)g->w * 2);
  }
  // Released only after the copy, since the SAD address points into the detector's own buffer. A
  // failed release makes the whole fetch fail.
  return HI_MPI_MD_ReleaseData(chn, &d) == HI_SUCCESS;
}

}  // namespace

TEST_F(MdTest, StillCameraReportsNoMotion) {
  CreateH264(0, 0, 0, H264Attr(352, 288, 25, 25, 256, true));
  EnableMd(0);
  Grid g;
  // Two detections, so that one of them has an earlier picture to compare with.
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(FetchGrid(0, &g));
    // Blocks are 16 pixels square: 352 / 16 = 22 and 288 / 16 = 18.
    EXPECT_EQ(g.w, 22);
    EXPECT_EQ(g.h, 18);
    for (uint16_t v : g.sad) ASSERT_EQ(v, 0);
  }
  MD_DATA_S d;
  std::memset(&d, 0, sizeof d);
  // This zeroed record never came from GetData, so there is nothing to give back.
  EXPECT_EQ(HI_MPI_MD_ReleaseData(0, &d), Mpp_ErrCode(HI_ID_MD, HI_ERR_ILLEGAL_PARAM));
  ASSERT_EQ(HI_MPI_MD_DisableChn(0), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_MD_DisableChn(0), Mpp_ErrCode(HI_ID_MD, HI_ERR_NOT_PERM));
  EXPECT_EQ(HI_MPI_MD_GetData(0, &d, HI_FALSE), Mpp_ErrCode(HI_ID_MD, HI_ERR_NOT_PERM));
  auto lines = Event_ReadLines("mpp");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "md chn 0 enable threshold 1416"), lines.end());
}

TEST_F(MdTest, InjectedMotionSetsTheBlocksOfItsRectangle) {
  struct Case {
    uint32_t w, h;      // coded picture
    int mb_w, mb_h;     // grid
    int bx0, by0, bx1, by1;  // blocks of the rectangle 160,96 160x96 (exclusive end)
  };
  // The rectangle is given in 704 x 576 coordinates. At full size x runs from 160 / 16 = 10 to 320
  // / 16 = 20 and y from 96 / 16 = 6 to 192 / 16 = 12. The 352 x 288 picture halves all four.
  const Case cases[] = {{704, 576, 44, 36, 10, 6, 20, 12}, {352, 288, 22, 18, 5, 3, 10, 6}};
  int grp = 0;
  for (const Case &c : cases) {
    // A different camera for each case, so the motion still running from the first cannot reach
    // the second.
    const int cam = 3 + grp;
    CreateH264(grp, grp, cam, H264Attr(c.w, c.h, 25, 25, 512, true));
    EnableMd(grp);
    Grid g;
    ASSERT_TRUE(FetchGrid(grp, &g));  // reference taken
    ASSERT_EQ(SimCam_InjectMotion(cam, 160, 96, 160, 96, 60000), 1);
    ASSERT_TRUE(FetchGrid(grp, &g));
    ASSERT_TRUE(FetchGrid(grp, &g));  // moving against moving
    ASSERT_EQ(g.w, c.mb_w);
    ASSERT_EQ(g.h, c.mb_h);
    for (int y = 0; y < g.h; y++) {
      for (int x = 0; x < g.w; x++) {
        bool inside = x >= c.bx0 && x < c.bx1 && y >= c.by0 && y < c.by1;
        if (inside) {
          EXPECT_GT(g.At(x, y), kThresholdSens9) << c.w << " block " << x << "," << y;
        } else {
          // Exactly zero, not just below the threshold: motion must not spill into neighbouring
          // blocks.
          EXPECT_EQ(g.At(x, y), 0) << c.w << " block " << x << "," << y;
        }
      }
    }
    grp++;
  }
  // 600 + 200 = 800 reaches past the width of 704, so the request is refused and not clipped.
  EXPECT_EQ(SimCam_InjectMotion(0, 600, 0, 200, 10, 1000), 0);  // beyond the picture
}

TEST_F(MdTest, ConsoleMotionCommandMovesTheCamera) {
  MppSim_RegisterConsole();
  // The console counts cameras from 1, so its channel 10 is camera 9 here.
  CreateH264(0, 0, 9, H264Attr(352, 288, 25, 25, 256, true));
  EnableMd(0);
  Grid g;
  ASSERT_TRUE(FetchGrid(0, &g));
  std::string out;
  ASSERT_EQ(Console_Execute("motion 10 0 0 704 576 30", out), 1) << out;
  ASSERT_TRUE(FetchGrid(0, &g));
  ASSERT_TRUE(FetchGrid(0, &g));
  int moving = 0;
  for (uint16_t v : g.sad) moving += v > kThresholdSens9;
  // The rectangle covers the whole picture, so all 396 blocks must move.
  EXPECT_EQ(moving, 22 * 18);
  ASSERT_EQ(Console_Execute("camera", out), 1);
  EXPECT_NE(out.find("channel 10 colour #"), std::string::npos);
  EXPECT_NE(out.find(" motion\n"), std::string::npos);
  ASSERT_EQ(Console_Execute("motion clear", out), 1);
  // There are sixteen inputs, so 17 is out of range; the next command has a width of zero.
  EXPECT_EQ(Console_Execute("motion 17 0 0 10 10", out), 0);
  EXPECT_EQ(Console_Execute("motion 1 0 0 0 10", out), 0);
}

TEST_F(MdTest, CoveredLensDropsTheInputLuma) {
  VI_CH_LUM_S open{}, covered{};
  ASSERT_EQ(HI_MPI_VI_GetChnLuma(1, 2, &open), HI_SUCCESS);
  // Bit 6 is camera 6, which is device 1 channel 2: 1 * 4 + 2.
  SimCam_SetCover(1u << 6);
  ASSERT_EQ(HI_MPI_VI_GetChnLuma(1, 2, &covered), HI_SUCCESS);
  // Widened to signed 64 bits because an unsigned difference would wrap to a huge value, and pass,
  // if the covered input were the brighter one.
  EXPECT_GT((int64_t)open.u32Lum - (int64_t)covered.u32Lum, 3999999);
  VI_CH_LUM_S other{};
  ASSERT_EQ(HI_MPI_VI_GetChnLuma(1, 1, &other), HI_SUCCESS);
  // Camera 5 on the same device stays bright, so the cover acts on one input and not on the
  // device.
  EXPECT_GT(other.u32Lum, covered.u32Lum + 3999999u);
  ASSERT_EQ(HI_MPI_VI_DisableChn(1, 2), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VI_GetChnLuma(1, 2, &covered), Mpp_ErrCode(HI_ID_VI, HI_ERR_NOT_PERM));
}
