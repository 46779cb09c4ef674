// Live layouts of the video outputs read back from the simulated processor:
// window rectangles of every split on VGA and TV in PAL and NTSC, capture
// rates that follow the layout, start-up windows and bindings, spot,
// picture-in-picture and refused layout values.
#include <string>
#include <vector>

#include "recorder/media/mpp_video.h"
#include "tests/recorder/mpp_fixture.h"

namespace {

// Start and length along one axis. A window's rectangle is one column span combined with one row
// span.
struct Span {
  int pos, len;
};
// The number of columns gives the windows per side, so cols and rows must have equal length.
// Splits 80, 82, 85 and 88 stand for 1, 4, 9 and 16 windows.
struct LayoutCase {
  const char *name;
  int dev, standard, split;
  std::vector<Span> cols, rows;
  RECT_S valid;  // VGA only
};

const RECT_S kNoValid{0, 0, 0, 0};
// Must stay above kLayouts, which copies it during initialisation. The steps are uneven: column 1
// ends at 198 + 170 = 368 while column 2 starts at 366, and the last column is 168 wide to end at
// 704.
const std::vector<Span> kTv16Cols{{28, 170}, {198, 170}, {366, 170}, {536, 168}};

// Tests pick entries by position: 3 is the sixteen-window VGA layout, 12 and 14 the PAL TV layouts
// with nine and sixteen windows. Add new entries at the end, or adjust those indexes. VGA
// rectangles are equal in both standards; TV rows differ.
const LayoutCase kLayouts[] = {
    {"Vga1", VO_DEV_VGA, 1, 80, {{0, 704}}, {{0, 576}}, {0, 0, 704, 576}},
    {"Vga4", VO_DEV_VGA, 1, 82, {{0, 512}, {512, 512}}, {{0, 576}, {576, 576}}, {0, 0, 1024, 1152}},
    {"Vga9", VO_DEV_VGA, 1, 85, {{0, 426}, {426, 426}, {852, 426}}, {{0, 384}, {384, 384}, {768, 384}},
     {0, 0, 1280, 1152}},
    {"Vga16", VO_DEV_VGA, 1, 88, {{0, 320}, {320, 320}, {640, 320}, {960, 320}},
     {{0, 288}, {288, 288}, {576, 288}, {864, 288}}, {0, 0, 1280, 1152}},
    {"Vga1Ntsc", VO_DEV_VGA, 0, 80, {{0, 704}}, {{0, 576}}, {0, 0, 704, 576}},
    {"Vga4Ntsc", VO_DEV_VGA, 0, 82, {{0, 512}, {512, 512}}, {{0, 576}, {576, 576}}, {0, 0, 1024, 1152}},
    {"Vga9Ntsc", VO_DEV_VGA, 0, 85, {{0, 426}, {426, 426}, {852, 426}}, {{0, 384}, {384, 384}, {768, 384}},
     {0, 0, 1280, 1152}},
    {"Vga16Ntsc", VO_DEV_VGA, 0, 88, {{0, 320}, {320, 320}, {640, 320}, {960, 320}},
     {{0, 288}, {288, 288}, {576, 288}, {864, 288}}, {0, 0, 1280, 1152}},
    {"Tv1Pal", VO_DEV_TV, 1, 80, {{28, 676}}, {{20, 554}}, kNoValid},
    {"Tv1Ntsc", VO_DEV_TV, 0, 80, {{28, 676}}, {{20, 460}}, kNoValid},
    {"Tv4Pal", VO_DEV_TV, 1, 82, {{28, 338}, {366, 338}}, {{20, 278}, {296, 278}}, kNoValid},
    {"Tv4Ntsc", VO_DEV_TV, 0, 82, {{28, 338}, {366, 338}}, {{20, 232}, {250, 230}}, kNoValid},
    {"Tv9Pal", VO_DEV_TV, 1, 85, {{28, 226}, {254, 226}, {478, 226}}, {{20, 184}, {204, 184}, {388, 184}},
     kNoValid},
    {"Tv9Ntsc", VO_DEV_TV, 0, 85, {{28, 226}, {254, 226}, {478, 226}}, {{20, 154}, {174, 154}, {328, 152}},
     kNoValid},
    {"Tv16Pal", VO_DEV_TV, 1, 88, kTv16Cols, {{20, 138}, {158, 138}, {296, 138}, {434, 138}}, kNoValid},
    {"Tv16Ntsc", VO_DEV_TV, 0, 88, kTv16Cols, {{20, 116}, {134, 116}, {250, 116}, {364, 116}}, kNoValid},
};

// Last logged state ("shown" / "hidden") of an output window, "" if none.
std::string WindowState(int dev, int chn) {
  // The trailing " rect" ends the channel number, so a search for channel 1 does not match channel
  // 10.
  const std::string key = "vo dev " + std::to_string(dev) + " chn " + std::to_string(chn) + " rect";
  std::string state;
  // The loop runs to the end of the log, so a later line replaces the state found in an earlier
  // one.
  for (const auto &l : Event_ReadLines("mpp")) {
    if (l.find(key) == std::string::npos) continue;
    state = l.find("hidden") != std::string::npos ? "hidden" : "shown";
  }
  return state;
}

void ExpectWindow(int dev, int chn, const Span &col, const Span &row, uint32_t prio, const char *what) {
  VO_CHN_ATTR_S a{};
  // A failed ASSERT leaves only this helper; the calling test goes on with its next window.
  ASSERT_EQ(HI_MPI_VO_GetChnAttr(dev, chn, &a), HI_SUCCESS) << what << " chn " << chn;
  EXPECT_EQ(a.stRect.s32X, col.pos) << what << " chn " << chn;
  EXPECT_EQ((int)a.stRect.u32Width, col.len) << what << " chn " << chn;
  EXPECT_EQ(a.stRect.s32Y, row.pos) << what << " chn " << chn;
  EXPECT_EQ((int)a.stRect.u32Height, row.len) << what << " chn " << chn;
  EXPECT_EQ(a.u32Priority, prio) << what << " chn " << chn;
}

class MppLayout : public MppTest {
 protected:
  void SetResolutions(int (*of)(int)) {
    for (int c = 0; c < 16; c++) gp_setup_param->Record.RecBasic[c].Resolution = (uint8_t)of(c);
  }
  static uint32_t Rate(int c) {
    // Input c lies on device c / 4, channel c % 4, so input 13 is (3, 1). The starting value 99
    // matches no expected rate, so an unfilled result shows up in the comparison too.
    HI_U32 r = 99;
    EXPECT_EQ(HI_MPI_VI_GetFrameRate(c / 4, c % 4, &r), HI_SUCCESS);
    return r;
  }
};

TEST_F(MppLayout, EverySplitGivesTheTableRectanglesOnVgaAndTvInPalAndNtsc) {
  for (int standard : {1, 0}) {
    StartVideo(standard);
    // The layouts of one standard run one after another without a restart, so each larger split
    // also has to show windows that the smaller one before it hid.
    for (const LayoutCase &lc : kLayouts) {
      if (lc.standard != standard) continue;
      ASSERT_EQ(Mpp_SetSplitMode(lc.split, lc.dev, 0), 0) << lc.name;
      const int side = (int)lc.cols.size();
      for (int i = 0; i < side * side; i++) {
        // Windows fill row by row: with side 3, window 5 takes column 5 % 3 = 2 and row 5 / 3 = 1.
        // Windows of a chosen layout have priority 1.
        ExpectWindow(lc.dev, i, lc.cols[i % side], lc.rows[i / side], 1, lc.name);
        EXPECT_EQ(WindowState(lc.dev, i), "shown") << lc.name << " window " << i;
      }
      for (int c = side * side; c < 16; c++) EXPECT_EQ(WindowState(lc.dev, c), "hidden") << lc.name << " chn " << c;
      if (lc.dev == VO_DEV_VGA) {
        RECT_S v{};
        ASSERT_EQ(HI_MPI_VO_GetValidImgRect(VO_DEV_VGA, &v), HI_SUCCESS);
        EXPECT_EQ(v.s32X, lc.valid.s32X) << lc.name;
        EXPECT_EQ(v.u32Width, lc.valid.u32Width) << lc.name;
        EXPECT_EQ(v.u32Height, lc.valid.u32Height) << lc.name;
      }
    }
    // The media system is shut down here so that the next standard starts from nothing; TearDown
    // then calls Mpp_Exit once more.
    ASSERT_EQ(Mpp_Exit(), 0);
  }
}

TEST_F(MppLayout, SecondNineWindowGroupShowsSevenChannelsAndLeavesTwoSlotsEmpty) {
  StartVideo();
  // Groups count from 0, so group 1 of nine windows begins at channel 9. Only channels 9 to 15
  // remain, which fills seven of the nine slots.
  ASSERT_EQ(Mpp_SetSplitMode(85, VO_DEV_TV, 1), 0);
  const LayoutCase &tv9 = kLayouts[12];
  // A window keeps its channel number while its place comes from the slot: channel 13 is slot 4,
  // the middle cell.
  for (int i = 0; i < 7; i++) {
    ExpectWindow(VO_DEV_TV, 9 + i, tv9.cols[i % 3], tv9.rows[i / 3], 1, "85/1");
    EXPECT_EQ(WindowState(VO_DEV_TV, 9 + i), "shown");
  }
  for (int c = 0; c < 9; c++) EXPECT_EQ(WindowState(VO_DEV_TV, c), "hidden") << c;
}

TEST_F(MppLayout, StartUpLaysSixteenWindowsBindsInputsAndSetsPictureParameters) {
  StartVideo();
  const LayoutCase &vga16 = kLayouts[3], &tv16 = kLayouts[14];
  for (int c = 0; c < 16; c++) {
    // Windows laid at start-up have priority 0, unlike those placed by Mpp_SetSplitMode, which
    // have 1.
    ExpectWindow(VO_DEV_VGA, c, vga16.cols[c % 4], vga16.rows[c / 4], 0, "start VGA");
    ExpectWindow(VO_DEV_TV, c, tv16.cols[c % 4], tv16.rows[c / 4], 0, "start TV");
    const std::string bind = "bind vi " + std::to_string(c / 4) + "," + std::to_string(c % 4);
    // Exactly one binding per window is expected, each to the input of the same number: channel 6
    // goes to "1,2".
    EXPECT_EQ(MppEvents("vo dev 0 chn " + std::to_string(c) + " " + bind).size(), 1u) << c;
    EXPECT_EQ(MppEvents("vo dev 1 chn " + std::to_string(c) + " " + bind).size(), 1u) << c;
  }
  ExpectWindow(VO_DEV_SPOT, 0, {0, 704}, {0, 576}, 0, "spot");
  EXPECT_EQ(MppEvents("vo dev 2 chn 0 bind vi 0,0").size(), 1u);
  // One row per output device, one column per parameter id. The VGA output has its own values; TV
  // and spot share theirs.
  const uint32_t params[3][4] = {{50, 35, 58, 58}, {50, 45, 49, 38}, {50, 45, 49, 38}};
  for (int dev = 0; dev < 3; dev++) {
    for (uint32_t id = 0; id < 4; id++) {
      // The id selects the parameter to read, and the call fills in the value.
      VO_PIC_PARAM_S p{id, 0};
      ASSERT_EQ(HI_MPI_VO_GetPicParam(dev, &p), HI_SUCCESS);
      EXPECT_EQ(p.u32Value, params[dev][id]) << dev << "/" << id;
    }
  }
  EXPECT_EQ(gp_state_thread->state_main.OsdLayerFd.load(), 1);
  HI_U32 src = 0;
  ASSERT_EQ(HI_MPI_VI_GetSrcFrameRate(3, 3, &src), HI_SUCCESS);
  EXPECT_EQ(src, 25u);
}

TEST_F(MppLayout, CaptureRatesFollowTheLayout) {
  // The resolution cycles through 0, 1, 2, so both the shown and the idle channels include every
  // kind.
  SetResolutions([](int c) { return c % 3; });  // D1, CIF, HD1, D1 ...
  StartVideo();
  // Group 3 of four windows shows channels 12 to 15.
  ASSERT_EQ(Mpp_SetSplitMode(82, VO_DEV_VGA, 3), 0);
  const uint32_t idle[3] = {6, 0, 12};
  for (int c = 0; c < 16; c++) {
    // Shown channels capture at the full PAL rate of 25 whatever their resolution. The others fall
    // to the rate of their resolution: channel 4 (4 % 3 = 1) to 0, channel 5 to 12.
    EXPECT_EQ(Rate(c), c >= 12 ? 25u : idle[c % 3]) << "channel " << c;
    VI_CHN_ATTR_S main{}, minor{};
    ASSERT_EQ(HI_MPI_VI_GetChnAttr(c / 4, c % 4, &main), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VI_GetChnMinorAttr(c / 4, c % 4, &minor), HI_SUCCESS);
    // The field selection follows the resolution alone: channel 14 is shown at 25 and still takes
    // only the bottom selection. Scaling down is left to the minor attributes.
    EXPECT_EQ(main.enCapSel, c % 3 == 2 ? VI_CAPSEL_BOTTOM : VI_CAPSEL_BOTH) << c;
    EXPECT_EQ(main.bDownScale, HI_FALSE) << c;
    EXPECT_EQ(main.stCapRect.s32X, 8);
    EXPECT_EQ(main.stCapRect.u32Height, 288u);
    EXPECT_EQ(minor.enCapSel, VI_CAPSEL_BOTH);
    EXPECT_EQ(minor.bDownScale, HI_TRUE);
  }
  // Sixteen windows never raise a rate.
  ASSERT_EQ(Mpp_SetSplitMode(88, VO_DEV_VGA, 0), 0);
  // Channels 12 to 15 ran at 25 a moment ago, so this also shows that a layout lowers rates again:
  // channel 12 goes back to 6.
  for (int c = 0; c < 16; c++) EXPECT_EQ(Rate(c), idle[c % 3]) << c;
  // In playback a layout moves windows only.
  gp_state_thread->state_main.MainState = MAIN_PLAYBACK;
  // Outside playback a single window would raise channel 0 to 25. Here its rate stays at 6, though
  // the window still takes the whole picture.
  ASSERT_EQ(Mpp_SetSplitMode(80, VO_DEV_VGA, 0), 0);
  EXPECT_EQ(Rate(0), 6u);
  ExpectWindow(VO_DEV_VGA, 0, {0, 704}, {0, 576}, 1, "playback");
}

TEST_F(MppLayout, NtscRatesAndUnknownResolutionCountsAsD1) {
  // Channel 5 gets a resolution value outside 0 to 2; the rest get 2.
  SetResolutions([](int c) { return c == 5 ? 7 : 2; });
  StartVideo(0);
  ASSERT_EQ(Mpp_SetSplitMode(80, VO_DEV_VGA, 1), 0);
  // Channel 1 is shown and runs at the NTSC rate of 30. Channel 2 idles at 15, where PAL gives 12,
  // and channel 5 idles at 6, the rate of resolution 0.
  EXPECT_EQ(Rate(1), 30u);
  EXPECT_EQ(Rate(2), 15u);
  EXPECT_EQ(Rate(5), 6u);
  VI_CHN_ATTR_S main{};
  // Device 1, channel 1 is input 5, the one with the unknown resolution. The capture height of 240
  // is the NTSC value; PAL uses 288.
  ASSERT_EQ(HI_MPI_VI_GetChnAttr(1, 1, &main), HI_SUCCESS);
  EXPECT_EQ(main.enCapSel, VI_CAPSEL_BOTH);
  EXPECT_EQ(main.stCapRect.u32Height, 240u);
}

TEST_F(MppLayout, UnknownSplitsAndGroupsBeyondTheInputsChangeNothing) {
  StartVideo();
  ASSERT_EQ(Mpp_SetSplitMode(82, VO_DEV_VGA, 0), 0);
  // The log length serves as proof that nothing was touched: refused calls must add no line at
  // all.
  const size_t events = Event_ReadLines("mpp").size();
  int w = -1, f = -1;
  for (int split : {0, 79, 81, 83, 86, 89, 255}) EXPECT_EQ(Mpp_SetSplitMode(split, VO_DEV_VGA, 0), -1) << split;
  // The first four pairs are the first group past the end of each split: 1 * 16, 4 * 4, 9 * 2 and
  // 16 * 1 windows all start at or beyond input 16.
  const struct {
    int split, group;
  } bad[] = {{80, 16}, {82, 4}, {85, 2}, {88, 1}, {80, -1}, {88, 1000000}};
  for (const auto &b : bad) {
    EXPECT_EQ(Mpp_GetSplitLayout(b.split, b.group, &w, &f), -1) << b.split << "/" << b.group;
    EXPECT_EQ(Mpp_SetSplitMode(b.split, VO_DEV_VGA, b.group), -1) << b.split << "/" << b.group;
  }
  EXPECT_EQ(Event_ReadLines("mpp").size(), events);
  // A group is accepted as long as its first channel exists, even if it cannot fill all its
  // windows: nine windows from channel 9 on.
  ASSERT_EQ(Mpp_GetSplitLayout(85, 1, &w, &f), 0);
  EXPECT_EQ(w, 9);
  EXPECT_EQ(f, 9);
  ASSERT_EQ(Mpp_GetSplitLayout(80, 15, &w, &f), 0);
  EXPECT_EQ(f, 15);
}

TEST_F(MppLayout, UnknownVgaModeFallsBackToTheDefaultSize) {
  // The first element names std::pair so that the rest can be written as plain braces. Modes 7, 8
  // and 9 give widths 800, 1024 and 1280; other values give 1024.
  for (const auto &m : {std::pair{7, 800u}, {8, 1024u}, {9, 1280u}, {0, 1024u}, {12, 1024u}, {255, 1024u}}) {
    VO_PUB_ATTR_S pub{};
    VO_VIDEO_LAYER_ATTR_S layer{};
    Mpp_GetVgaVoAttr(m.first, &pub, &layer);
    EXPECT_EQ(layer.stDispRect.u32Width, m.second) << m.first;
    // The image size is the same for each mode; only the display rectangle changes with it.
    EXPECT_EQ(layer.stImageSize.u32Width, 1280u);
    EXPECT_EQ(pub.enIntfType, VO_INTF_VGA);
    EXPECT_GE(pub.enIntfSync, 7u);
    EXPECT_LE(pub.enIntfSync, 9u);
  }
  // The same fallback reached through the configuration record and the normal start-up, checked on
  // the device itself.
  gp_setup_param->Display.VGAMode = 77;
  StartVideo();
  VO_PUB_ATTR_S pub{};
  ASSERT_EQ(HI_MPI_VO_GetPubAttr(VO_DEV_VGA, &pub), HI_SUCCESS);
  EXPECT_EQ(pub.enIntfSync, (HI_U32)VGA_MODE_1024X768);
}

TEST_F(MppLayout, SpotShowsTheChosenInputAndRefusesOthers) {
  StartVideo();
  EXPECT_EQ(Mpp_VIO_Spot(5), 0);
  // Input 5 is device 5 / 4 = 1, channel 5 % 4 = 1.
  EXPECT_EQ(MppEvents("vo dev 2 chn 0 bind vi 1,1").size(), 1u);
  // Counted after the valid choice, so it includes the start-up binding and that of input 5. A
  // refused input must not add another.
  const size_t binds = MppEvents("vo dev 2 chn 0 bind").size();
  EXPECT_EQ(Mpp_VIO_Spot(16), -1);
  EXPECT_EQ(Mpp_VIO_Spot(-1), -1);
  EXPECT_EQ(MppEvents("vo dev 2 chn 0 bind").size(), binds);
}

TEST_F(MppLayout, PictureInPictureShowsTheFirstTwoChannelsWithVideo) {
  StartVideo(0);
  // VideoState has one bit per channel. With no bit set, channels 0 and 1 are used.
  gp_state_thread->state_sysmanage.VideoState = 0;
  EXPECT_EQ(Mpp_VoPiP(80, VO_DEV_VGA), 1);
  ExpectWindow(VO_DEV_VGA, 0, {0, 704}, {0, 576}, 0, "pip big");
  ExpectWindow(VO_DEV_VGA, 1, {518, 176}, {422, 144}, 1, "pip small");
  // Bits 3 and 7 are the only ones set, so channel 3 becomes the big picture and channel 7 the
  // small one on top of it, with the higher priority.
  gp_state_thread->state_sysmanage.VideoState = (1u << 3) | (1u << 7);
  EXPECT_EQ(Mpp_VoPiP(80, VO_DEV_TV), 1);
  ExpectWindow(VO_DEV_TV, 3, {0, 704}, {0, 480}, 0, "pip big TV");
  ExpectWindow(VO_DEV_TV, 7, {518, 176}, {350, 120}, 1, "pip small TV");
  EXPECT_EQ(WindowState(VO_DEV_TV, 0), "hidden");
  // Only channel 1 has video: the small window shows another channel.
  gp_state_thread->state_sysmanage.VideoState = 1u << 1;
  // The channel with video takes the big window and channel 0, which has none, fills the small
  // one.
  EXPECT_EQ(Mpp_VoPiP(80, VO_DEV_TV), 1);
  EXPECT_EQ(WindowState(VO_DEV_TV, 1), "shown");
  ExpectWindow(VO_DEV_TV, 0, {518, 176}, {350, 120}, 1, "pip small beside 1");
}

TEST_F(MppLayout, NineWindowStartEnablesEightWindowsAndStopDisablesThem) {
  StartVideo();
  ASSERT_EQ(Mpp_StopVo(16, VO_DEV_TV), 0);
  EXPECT_EQ(MppEvents("vo dev 1 disable").size(), 1u);
  VO_PUB_ATTR_S pub;
  VO_VIDEO_LAYER_ATTR_S layer;
  Mpp_GetCvbsVoAttr(1, &pub, &layer);
  // Start-up has already enabled this window, so the test compares counts before and after instead
  // of expecting one event.
  const size_t before = MppEvents("vo dev 1 chn 7 enable").size();
  ASSERT_EQ(Mpp_StartVo(9, VO_DEV_TV, &pub, &layer), 0);
  EXPECT_EQ(MppEvents("vo dev 1 chn 7 enable").size(), before + 1);
  // The count taken for channel 7 is reused for channel 8. This works because start-up treats all
  // sixteen windows alike, and it shows that a start with 9 enables windows 0 to 7 only.
  EXPECT_EQ(MppEvents("vo dev 1 chn 8 enable").size(), before);
  EXPECT_EQ(Mpp_StartVo(37, VO_DEV_TV, &pub, &layer), -1);
}

}  // namespace
