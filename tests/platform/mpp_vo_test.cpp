// Simulated video outputs: window rectangles and batches, bindings, the
// composed monitor picture (cameras in their windows, framebuffer layers
// on top, zoom, video loss), decoded-picture windows and their pacing by
// the pictures' time stamps on a held clock, and the board console's
// monitor command.
#include <atomic>
#include <thread>

#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/fb.h"
#include "tests/platform/mpp_test_util.h"

using namespace mpptest;

namespace {

constexpr int kVga = 0, kTv = 1;

// Output device with the video layer and `windows` windows of a square
// grid, window i bound to camera i, as the recorder's start-up lays them out.
void StartVo(int dev, int windows) {
  VO_PUB_ATTR_S pub{0xFF, dev == kVga ? VO_INTF_VGA : VO_INTF_CVBS,
                    dev == kVga ? (HI_U32)VO_OUTPUT_800x600_60 : (HI_U32)VO_OUTPUT_PAL};
  ASSERT_EQ(HI_MPI_VO_Disable(dev), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_SetPubAttr(dev, &pub), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_Enable(dev), HI_SUCCESS);
  VO_VIDEO_LAYER_ATTR_S layer{};
  layer.stDispRect = dev == kVga ? RECT_S{0, 0, 800, 600} : RECT_S{0, 0, 704, 576};
  layer.stImageSize = dev == kVga ? SIZE_S{1280, 1152} : SIZE_S{704, 576};
  layer.u32DispFrmRt = 25;
  layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  layer.s32PiPChn = -1;
  ASSERT_EQ(HI_MPI_VO_DisableVideoLayer(dev), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_SetVideoLayerAttr(dev, &layer), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_EnableVideoLayer(dev), HI_SUCCESS);
  int side = windows == 1 ? 1 : windows == 4 ? 2 : windows == 9 ? 3 : 4;
  uint32_t cw = layer.stImageSize.u32Width / side, ch = layer.stImageSize.u32Height / side;
  for (int i = 0; i < windows; i++) {
    VO_CHN_ATTR_S a{0, RECT_S{(HI_S32)((i % side) * cw), (HI_S32)((i / side) * ch), cw, ch}, HI_TRUE, HI_FALSE};
    ASSERT_EQ(HI_MPI_VO_SetChnAttr(dev, i, &a), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_EnableChn(dev, i), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VI_BindOutput(i / 4, i % 4, dev, i), HI_SUCCESS);
  }
}

class VoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    StartMpp();
    Fb_ResetAll();
  }
  void TearDown() override {
    VoSim_HoldClock(-1);
    Fb_ResetAll();
    StopMpp();
  }
  Png Monitor(int dev) {
    std::string path = root.dir + "/monitor" + std::to_string(dev) + ".png";
    Png png;
    EXPECT_EQ(Vo_SaveMonitorPng(dev, path.c_str()), 1);
    EXPECT_TRUE(ReadPng(path, &png));
    return png;
  }
  TempRoot root;
};

// Screen point inside window i of a square grid at fractions (fx, fy) of the
// window, for a layer shown whole on a w x h screen area.
void WindowPoint(int i, int side, uint32_t w, uint32_t h, double fx, double fy, uint32_t *x, uint32_t *y) {
  double cw = (double)w / side, ch = (double)h / side;
  *x = (uint32_t)((i % side) * cw + fx * cw);
  *y = (uint32_t)((i / side) * ch + fy * ch);
}

bool HasLine(const std::vector<std::string> &lines, const std::string &text) {
  for (const auto &l : lines) {
    if (l == text) return true;
  }
  return false;
}

}  // namespace

TEST_F(VoTest, WindowRectanglesAreKeptAndABatchAppliesTogether) {
  StartVo(kVga, 16);
  VO_CHN_ATTR_S a{};
  ASSERT_EQ(HI_MPI_VO_GetChnAttr(kVga, 5, &a), HI_SUCCESS);
  EXPECT_EQ(a.stRect.s32X, 320);
  EXPECT_EQ(a.stRect.s32Y, 288);
  EXPECT_EQ(a.stRect.u32Width, 320u);
  EXPECT_EQ(a.stRect.u32Height, 288u);
  Png before = Monitor(kVga);
  // Channel 0 full screen inside a batch: nothing changes until its end.
  ASSERT_EQ(HI_MPI_VO_SetAttrBegin(kVga), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VO_SetAttrBegin(kVga), Mpp_ErrCode(HI_ID_VO, HI_ERR_BUSY));
  for (int i = 0; i < 16; i++) ASSERT_EQ(HI_MPI_VO_ChnHide(kVga, i), HI_SUCCESS);
  VO_CHN_ATTR_S big{1, RECT_S{0, 0, 704, 576}, HI_TRUE, HI_FALSE};
  ASSERT_EQ(HI_MPI_VO_SetChnAttr(kVga, 0, &big), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_ChnShow(kVga, 0), HI_SUCCESS);
  uint32_t x, y;
  WindowPoint(3, 4, 800, 600, 0.5, 0.12, &x, &y);  // camera 4's window
  EXPECT_TRUE(Near(Monitor(kVga).At(x, y), RgbOf(SimCam_ChannelRgb(3))));
  ASSERT_EQ(HI_MPI_VO_SetAttrEnd(kVga), HI_SUCCESS);
  RECT_S valid{0, 0, 704, 576};
  ASSERT_EQ(HI_MPI_VO_SetValidImgRect(kVga, &valid), HI_SUCCESS);
  Png after = Monitor(kVga);
  EXPECT_TRUE(Near(after.At(x, y), RgbOf(SimCam_ChannelRgb(0))));
  EXPECT_TRUE(Near(before.At(x, y), RgbOf(SimCam_ChannelRgb(3))));
  // Out of the layer image, and an end without a begin, are refused.
  VO_CHN_ATTR_S outside{1, RECT_S{1200, 0, 320, 288}, HI_TRUE, HI_FALSE};
  EXPECT_EQ(HI_MPI_VO_SetChnAttr(kVga, 1, &outside), Mpp_ErrCode(HI_ID_VO, HI_ERR_ILLEGAL_PARAM));
  EXPECT_EQ(HI_MPI_VO_SetAttrEnd(kVga), Mpp_ErrCode(HI_ID_VO, HI_ERR_NOT_PERM));
  auto lines = Event_ReadLines("mpp");
  EXPECT_TRUE(HasLine(lines, "vo dev 0 chn 0 rect 0,0 704x576 prio 1 shown"));
  EXPECT_TRUE(HasLine(lines, "vo dev 0 chn 7 rect 960,288 320x288 prio 0 hidden"));
  EXPECT_TRUE(HasLine(lines, "vo dev 0 chn 9 bind vi 2,1"));
  EXPECT_TRUE(HasLine(lines, "vo dev 0 valid 0,0 704x576"));
}

TEST_F(VoTest, MonitorPictureShowsEachCameraInItsWindow) {
  struct Case {
    int dev;
    int windows;
    uint32_t w, h;        // screen
    uint32_t area_w, area_h;  // part of the screen the layer shows
  };
  const Case cases[] = {{kVga, 16, 800, 600, 800, 600}, {kTv, 4, 720, 576, 704, 576}};
  for (const Case &c : cases) {
    StartVo(c.dev, c.windows);
    Png png = Monitor(c.dev);
    ASSERT_EQ(png.width, c.w);
    ASSERT_EQ(png.height, c.h);
    int side = c.windows == 16 ? 4 : 2;
    for (int i = 0; i < c.windows; i++) {
      uint32_t x, y;
      WindowPoint(i, side, c.area_w, c.area_h, 0.5, 0.12, &x, &y);
      EXPECT_TRUE(Near(png.At(x, y), RgbOf(SimCam_ChannelRgb(i)))) << "dev " << c.dev << " window " << i;
    }
    uint32_t x0, y0, x1, y1;
    WindowPoint(0, side, c.area_w, c.area_h, 0.5, 0.12, &x0, &y0);
    WindowPoint(1, side, c.area_w, c.area_h, 0.5, 0.12, &x1, &y1);
    EXPECT_FALSE(Near(png.At(x0, y0), png.At(x1, y1), 30));
  }
  // The TV layer is 704 wide on a 720-wide screen: the rest is background.
  Png tv = Monitor(kTv);
  EXPECT_TRUE(Near(tv.At(712, 300), Rgb{0, 0, 255}, 0));
}

TEST_F(VoTest, OsdLayerPixelsCoverTheVideoAndColourZeroIsTransparent) {
  StartVo(kVga, 16);
  const int layer = Fb_LayerOfPath("/dev/fb1");
  ASSERT_EQ(layer, 1);
  ASSERT_EQ(Fb_SetScreen(layer, 800, 600, 800, 1200, 16), 1);
  ASSERT_EQ(Fb_Bind(layer, kVga), 1);
  FbGeometry g;
  ASSERT_EQ(Fb_GetGeometry(layer, &g), 1);
  EXPECT_EQ(g.line_length, 1600u);
  uint8_t *mem = Fb_Memory(layer);
  ASSERT_NE(mem, nullptr);
  const uint16_t red = 0x7C00;
  for (uint32_t y = 100; y < 150; y++) {
    for (uint32_t x = 100; x < 180; x++) std::memcpy(mem + y * g.line_length + x * 2, &red, 2);
  }
  Png png = Monitor(kVga);
  EXPECT_TRUE(Near(png.At(120, 120), Rgb{255, 0, 0}, 0));
  EXPECT_TRUE(Near(png.At(179, 149), Rgb{255, 0, 0}, 0));
  uint32_t x, y;
  WindowPoint(0, 4, 800, 600, 0.5, 0.12, &x, &y);  // video where the layer is 0
  EXPECT_TRUE(Near(png.At(x, y), RgbOf(SimCam_ChannelRgb(0))));
  // Panned to the second page, which is empty: the rectangle is gone.
  ASSERT_EQ(Fb_Pan(layer, 0, 600), 1);
  EXPECT_EQ(Fb_Pan(layer, 0, 601), 0);
  Png panned = Monitor(kVga);
  EXPECT_FALSE(Near(panned.At(120, 120), Rgb{255, 0, 0}, 40));
  // A layer bound to another output is not shown here.
  ASSERT_EQ(Fb_Pan(layer, 0, 0), 1);
  ASSERT_EQ(Fb_Bind(layer, kTv), 1);
  EXPECT_FALSE(Near(Monitor(kVga).At(120, 120), Rgb{255, 0, 0}, 40));
}

TEST_F(VoTest, ZoomWindowShowsPartOfThePicture) {
  StartVo(kVga, 1);
  RECT_S valid{0, 0, 704, 576};
  ASSERT_EQ(HI_MPI_VO_SetValidImgRect(kVga, &valid), HI_SUCCESS);
  VO_CHN_ATTR_S one{1, RECT_S{0, 0, 704, 576}, HI_TRUE, HI_FALSE};
  ASSERT_EQ(HI_MPI_VO_SetChnAttr(kVga, 0, &one), HI_SUCCESS);
  // Near the bottom the whole picture shows the caption (black).
  Png whole = Monitor(kVga);
  EXPECT_TRUE(Near(whole.At(400, 545), Rgb{0, 0, 0}, 30));
  // Zoomed into the plain background at the top, the window is all colour.
  VO_ZOOM_ATTR_S z{RECT_S{300, 20, 100, 60}, 4};
  ASSERT_EQ(HI_MPI_VO_SetZoomInWindow(kVga, 0, &z), HI_SUCCESS);
  Png zoomed = Monitor(kVga);
  EXPECT_TRUE(Near(zoomed.At(400, 545), RgbOf(SimCam_ChannelRgb(0))));
  EXPECT_TRUE(Near(zoomed.At(10, 10), RgbOf(SimCam_ChannelRgb(0))));
  VO_ZOOM_ATTR_S bad{RECT_S{600, 0, 200, 60}, 4};
  EXPECT_EQ(HI_MPI_VO_SetZoomInWindow(kVga, 0, &bad), Mpp_ErrCode(HI_ID_VO, HI_ERR_ILLEGAL_PARAM));
  VO_ZOOM_ATTR_S none{RECT_S{0, 0, 0, 0}, 4};
  ASSERT_EQ(HI_MPI_VO_SetZoomInWindow(kVga, 0, &none), HI_SUCCESS);
  EXPECT_TRUE(Near(Monitor(kVga).At(400, 545), Rgb{0, 0, 0}, 30));
  EXPECT_TRUE(HasLine(Event_ReadLines("mpp"), "vo dev 0 chn 0 zoom 300,20 100x60"));
}

TEST_F(VoTest, LostVideoShowsBlueAndTheSpotFollowsItsBinding) {
  StartVo(kVga, 16);
  SimCam_SetVideoLoss(1u << 3);
  Png png = Monitor(kVga);
  uint32_t x, y;
  WindowPoint(3, 4, 800, 600, 0.5, 0.5, &x, &y);
  EXPECT_TRUE(Near(png.At(x, y), Rgb{0, 0, 200}, 12));
  SimCam_SetVideoLoss(0);
  // Spot: one window, rebound without an unbind.
  VO_PUB_ATTR_S pub{0xFF, VO_INTF_CVBS, VO_OUTPUT_PAL};
  ASSERT_EQ(HI_MPI_VO_SetPubAttr(2, &pub), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_Enable(2), HI_SUCCESS);
  VO_VIDEO_LAYER_ATTR_S layer{RECT_S{0, 0, 704, 576}, SIZE_S{704, 576}, 25, PIXEL_FORMAT_YUV_SEMIPLANAR_420, -1};
  ASSERT_EQ(HI_MPI_VO_SetVideoLayerAttr(2, &layer), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_EnableVideoLayer(2), HI_SUCCESS);
  VO_CHN_ATTR_S a{0, RECT_S{0, 0, 704, 576}, HI_TRUE, HI_FALSE};
  ASSERT_EQ(HI_MPI_VO_SetChnAttr(2, 0, &a), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_EnableChn(2, 0), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VI_BindOutput(0, 0, 2, 0), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VI_BindOutput(2, 3, 2, 0), HI_SUCCESS);
  EXPECT_TRUE(Near(Monitor(2).At(352, 69), RgbOf(SimCam_ChannelRgb(11))));
  EXPECT_EQ(HI_MPI_VI_UnBindOutput(0, 0, 2, 0), Mpp_ErrCode(HI_ID_VO, HI_ERR_NOT_PERM));
  ASSERT_EQ(HI_MPI_VI_UnBindOutput(2, 3, 2, 0), HI_SUCCESS);
  EXPECT_TRUE(Near(Monitor(2).At(352, 69), Rgb{0, 0, 0}, 0));  // no source: black
}

TEST_F(VoTest, DecodedPicturesFillTheWindowQueueWaitAtRateZeroAndStep) {
  StartVo(kVga, 4);
  ASSERT_EQ(HI_MPI_VI_UnBindOutput(0, 2, kVga, 2), HI_SUCCESS);
  ASSERT_EQ(Vo_BindSource(kVga, 2, VO_SOURCE_VDEC, 7), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 2, 0), HI_SUCCESS);  // held: nothing shows
  std::vector<uint8_t> *planes = nullptr;
  VideoPicture pic = VideoPicture_Make(352, 288, &planes);
  std::fill(planes->begin(), planes->begin() + 352 * 288, (uint8_t)235);  // white
  int queued = 0;
  while (queued < 10 && Vo_SubmitPicture(VO_SOURCE_VDEC, 7, pic, 1000 + queued, 30) == 1) queued++;
  EXPECT_EQ(queued, 4);  // the window's queue is full and the rate is 0
  HI_U64 pts = 1;
  ASSERT_EQ(HI_MPI_VO_GetChnPts(kVga, 2, &pts), HI_SUCCESS);
  EXPECT_EQ(pts, 0u);
  ASSERT_EQ(HI_MPI_VO_ChnStep(kVga, 2), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_GetChnPts(kVga, 2, &pts), HI_SUCCESS);
  EXPECT_EQ(pts, 1000u);
  uint32_t x, y;
  WindowPoint(2, 2, 800, 600, 0.5, 0.5, &x, &y);
  EXPECT_TRUE(Near(Monitor(kVga).At(x, y), Rgb{255, 255, 255}, 4));
  ASSERT_EQ(HI_MPI_VO_ChnResume(kVga, 2), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 2, 100), HI_SUCCESS);
  EXPECT_TRUE(WaitFor([] {
    HI_U64 p = 0;
    return HI_MPI_VO_GetChnPts(kVga, 2, &p) == HI_SUCCESS && p == 1003;
  }, kWaitContentMs));
  ASSERT_EQ(HI_MPI_VO_ClearChnBuffer(kVga, 2, HI_TRUE), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_GetChnPts(kVga, 2, &pts), HI_SUCCESS);
  EXPECT_EQ(pts, 0u);
  EXPECT_TRUE(Near(Monitor(kVga).At(x, y), Rgb{0, 0, 0}, 0));
  EXPECT_TRUE(HasLine(Event_ReadLines("mpp"), "vo dev 0 chn 2 bind vdec 7"));
}

// A decoder's pictures show when their time stamps are due on the windows'
// clock (held here): the first at once, each next one as much later as its
// time stamp lies after the shown one's (or before it: played backward),
// whatever the window's rate; a jump of more than VO_PTS_JUMP_MS in the
// time stamps costs one period of the rate; rate 0 holds them, and the
// first shows at once when the rate comes back.
TEST_F(VoTest, DecodedPicturesShowWhenTheirTimeStampsFallDue) {
  StartVo(kVga, 4);
  ASSERT_EQ(HI_MPI_VI_UnBindOutput(0, 1, kVga, 1), HI_SUCCESS);
  ASSERT_EQ(Vo_BindSource(kVga, 1, VO_SOURCE_VDEC, 3), HI_SUCCESS);
  std::vector<uint8_t> *planes = nullptr;
  const VideoPicture pic = VideoPicture_Make(352, 288, &planes);
  constexpr int64_t kT = 5000000;  // the clock at the first picture, ms
  struct Step {
    int64_t at_ms;  // the clock, after kT
    int shown;      // picture shown then (-1: none yet)
  };
  struct Case {
    const char *what;
    int32_t rate;
    std::vector<uint64_t> pts_us;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"6 pictures a second", 25, {1000000, 1166667, 1333333, 1500000},
       {{0, 0}, {166, 0}, {167, 1}, {333, 1}, {334, 2}, {499, 2}, {500, 3}}},
      {"25 pictures a second", 25, {2000000, 2040000, 2080000, 2120000}, {{0, 0}, {39, 0}, {40, 1}, {80, 2}, {120, 3}}},
      {"I-frames a second apart, played backward at 2x", -25, {9000000, 8500000, 8000000},
       {{0, 0}, {499, 0}, {500, 1}, {1000, 2}}},
      {"a minute missing from the recording", 25, {3000000, 63000000, 63040000},
       {{0, 0}, {39, 0}, {40, 1}, {79, 1}, {80, 2}}},
      {"held, then shown", 0, {4000000, 4040000}, {{0, -1}, {1000, -1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(HI_MPI_VO_ClearChnBuffer(kVga, 1, HI_TRUE), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 1, c.rate), HI_SUCCESS);
    VoSim_HoldClock(kT);
    for (uint64_t pts : c.pts_us) ASSERT_EQ(Vo_SubmitPicture(VO_SOURCE_VDEC, 3, pic, pts, 0), 1);
    for (const Step &s : c.steps) {
      VoSim_HoldClock(kT + s.at_ms);
      HI_U64 pts = 1;
      ASSERT_EQ(HI_MPI_VO_GetChnPts(kVga, 1, &pts), HI_SUCCESS);
      EXPECT_EQ(pts, s.shown < 0 ? 0 : c.pts_us[(size_t)s.shown]) << "at " << s.at_ms << " ms";
    }
    if (c.rate == 0) {
      ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 1, 25), HI_SUCCESS);
      HI_U64 pts = 0;
      ASSERT_EQ(HI_MPI_VO_GetChnPts(kVga, 1, &pts), HI_SUCCESS);
      EXPECT_EQ(pts, c.pts_us[0]) << "the first at once";
      VoSim_HoldClock(kT + 1039);
      ASSERT_EQ(HI_MPI_VO_GetChnPts(kVga, 1, &pts), HI_SUCCESS);
      EXPECT_EQ(pts, c.pts_us[0]);
      VoSim_HoldClock(kT + 1040);
      ASSERT_EQ(HI_MPI_VO_GetChnPts(kVga, 1, &pts), HI_SUCCESS);
      EXPECT_EQ(pts, c.pts_us[1]);
    }
  }
}

TEST_F(VoTest, ConsoleMonitorCommandWritesInsideTheRootOnly) {
  StartVo(kVga, 16);
  MppSim_RegisterConsole();
  std::string out;
  ASSERT_EQ(Console_Execute("monitor 0 vga.png", out), 1) << out;
  EXPECT_EQ(out, root.dir + "/board/vga.png 800x600\n");
  Png png;
  ASSERT_TRUE(ReadPng(root.dir + "/board/vga.png", &png));
  EXPECT_EQ(png.width, 800u);
  EXPECT_EQ(Console_Execute("monitor 0 ../../escape.png", out), 0);
  EXPECT_EQ(Console_Execute("monitor 0 /tmp/escape.png", out), 0);
  EXPECT_EQ(Console_Execute("monitor 2 spot.png", out), 0);  // never set up
  EXPECT_EQ(Console_Execute("monitor 7 x.png", out), 0);
  ASSERT_EQ(Console_Execute("monitor 0 " + root.dir + "/inside.png", out), 1) << out;
}

TEST(VoNtsc, NtscCamerasCodeAndShowAtNtscSizes) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  StartMpp(VIDEO_ENCODING_MODE_NTSC);
  VencSim_SetPace(20.0);
  VENC_ATTR_H264_S a = H264Attr(352, 240, 30, 30, 256, false);
  a.u32ViFramerate = 30;
  CreateH264(0, 16, 0, a);
  Decoder dec;
  for (int i = 0; i < 5; i++) {
    Au au;
    ASSERT_TRUE(FetchAu(16, &au));
    dec.Feed(au.bytes);
  }
  EXPECT_EQ(dec.errors, 0);
  EXPECT_EQ(dec.width, 352);
  EXPECT_EQ(dec.height, 240);
  VO_PUB_ATTR_S pub{0xFF, VO_INTF_CVBS, VO_OUTPUT_NTSC};
  ASSERT_EQ(HI_MPI_VO_SetPubAttr(kTv, &pub), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_Enable(kTv), HI_SUCCESS);
  VO_VIDEO_LAYER_ATTR_S layer{RECT_S{0, 0, 704, 480}, SIZE_S{704, 480}, 30, PIXEL_FORMAT_YUV_SEMIPLANAR_420, -1};
  ASSERT_EQ(HI_MPI_VO_SetVideoLayerAttr(kTv, &layer), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_EnableVideoLayer(kTv), HI_SUCCESS);
  VO_CHN_ATTR_S w{1, RECT_S{28, 20, 676, 460}, HI_TRUE, HI_FALSE};
  ASSERT_EQ(HI_MPI_VO_SetChnAttr(kTv, 0, &w), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_EnableChn(kTv, 0), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VI_BindOutput(3, 1, kTv, 0), HI_SUCCESS);
  MonitorImage img;
  ASSERT_EQ(Vo_ComposeMonitor(kTv, &img), 1);
  EXPECT_EQ(img.width, 720u);
  EXPECT_EQ(img.height, 480u);
  const uint8_t *px = img.rgb.data() + ((size_t)(20 + 460 * 12 / 100) * 720 + 28 + 338) * 3;
  EXPECT_TRUE(Near(Rgb{px[0], px[1], px[2]}, RgbOf(SimCam_ChannelRgb(13))));
  StopMpp();
}

// Layout changes, monitor pictures, console commands and stream fetching
// from four threads at once; a bounded number of rounds each.
TEST_F(VoTest, OutputsEncoderAndConsoleWorkConcurrently) {
  StartVo(kVga, 16);
  VencSim_SetPace(10.0);
  MppSim_RegisterConsole();
  CreateH264(0, 0, 0, H264Attr(176, 144, 25, 25, 64, true));
  std::atomic<int> failures{0};
  std::thread layout([&failures] {
    for (int round = 0; round < 40; round++) {
      int windows = round % 2 ? 4 : 16, side = round % 2 ? 2 : 4;
      if (HI_MPI_VO_SetAttrBegin(kVga) != HI_SUCCESS) failures++;
      for (int i = 0; i < 16; i++) HI_MPI_VO_ChnHide(kVga, i);
      for (int i = 0; i < windows; i++) {
        VO_CHN_ATTR_S a{1, RECT_S{(i % side) * (1280 / side), (i / side) * (1152 / side), (HI_U32)(1280 / side),
                                  (HI_U32)(1152 / side)}, HI_TRUE, HI_FALSE};
        if (HI_MPI_VO_SetChnAttr(kVga, i, &a) != HI_SUCCESS) failures++;
        HI_MPI_VO_ChnShow(kVga, i);
      }
      if (HI_MPI_VO_SetAttrEnd(kVga) != HI_SUCCESS) failures++;
      SimCam_SetVideoLoss(round % 3 ? 0 : 1u);
    }
  });
  std::thread monitor([&failures] {
    for (int round = 0; round < 10; round++) {
      MonitorImage img;
      if (!Vo_ComposeMonitor(kVga, &img)) failures++;
    }
  });
  std::thread console([&failures] {
    std::string out;
    for (int round = 0; round < 20; round++) {
      if (!Console_Execute("motion 1 0 0 100 100 1", out) || !Console_Execute("encoder", out)) failures++;
    }
  });
  Decoder dec;
  for (int i = 0; i < 30; i++) {
    Au au;
    ASSERT_TRUE(FetchAu(0, &au));
    dec.Feed(au.bytes);
  }
  layout.join();
  monitor.join();
  console.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(dec.errors, 0);
}
