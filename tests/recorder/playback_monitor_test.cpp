// Playback on the board's own decoder and outputs: cameras recorded as real
// H.264 by the encoder into a record file, played by the decoder thread in
// the four-window playback layout; the VGA monitor picture shows the
// recorded cameras in the played windows, and with the windows' clock held
// the pictures show at their recorded times, scaled by the speed.
#include <gtest/gtest.h>

#include "platform/fb.h"
#include "platform/mpp_sim.h"
#include "platform/mpp_vdec.h"
#include "recorder/core/main_state.h"
#include "recorder/media/mpp_video.h"
#include "tests/platform/mpp_test_util.h"
#include "tests/recorder/playback_fixture.h"

using namespace mpptest;

namespace {

constexpr uint32_t kCifW = 352, kCifH = 288;
constexpr int kFrames = 75;  // three seconds at 25 frames a second

class PlaybackMonitor : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    gp_setup_param->Display.VGAMode = VGA_MODE_1024X768;
    gp_state_thread->state_main.OsdOutput = 0;
    gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode = SPLIT_16;
    gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel = 1;
    Fb_ResetAll();
    ASSERT_EQ(Mpp_Init(), 0);
    ASSERT_EQ(Mpp_VIO_Init(1, 16), 0);
    Dec_SetKit(nullptr);
  }
  void TearDown() override {
    PlaybackTest::TearDown();
    VoSim_HoldClock(-1);
    Mpp_Exit();
  }
  static std::vector<Au> Record(int cam, uint32_t gop = 25) {
    std::vector<Au> out;
    CreateH264(cam, cam, cam, H264Attr(kCifW, kCifH, 25, gop, 512, true));
    while ((int)out.size() < kFrames) {
      Au au;
      if (!FetchAu(cam, &au)) break;
      if (out.empty() && !au.idr()) continue;
      out.push_back(std::move(au));
    }
    EXPECT_EQ(HI_MPI_VENC_StopRecvPic(cam), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VENC_UnRegisterChn(cam), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VENC_DestroyChn(cam), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VENC_UnbindInput(cam), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VENC_DestroyGroup(cam), HI_SUCCESS);
    return out;
  }
};

TEST_F(PlaybackMonitor, NormalPlayShowsTheRecordedCamerasInThePlaybackLayout) {
  // Cameras 6 and 7 recorded as channels 0 and 1 of the file, so the
  // played windows differ from the live cameras 0 and 1.
  std::vector<Au> cams[2] = {Record(6), Record(7)};
  ASSERT_EQ((int)cams[0].size(), kFrames);
  ASSERT_EQ((int)cams[1].size(), kFrames);
  const time_t start = At(2026, 3, 15, 9, 0, 0);
  RecordFileBuilder b(PathOn(0, start), start, 2);
  for (int c = 0; c < 2; c++) b.header().ChResolution[c] = 1;  // CIF
  for (int i = 0; i < kFrames; i++) {
    for (int c = 0; c < 2; c++) {
      const Au &au = cams[c][i];
      b.Frame(c, true, au.idr(), (uint32_t)start + i / 25, 1000 + i * 40,
              (uint32_t)au.bytes.size(), &au.bytes);
    }
  }
  b.Write();
  gp_state_thread->state_main.MainState.store(MAIN_PLAYBACK);
  ASSERT_EQ(Mpp_SetSplitMode(SPLIT_4, 0, 0), 0);
  gp_state_thread->state_dec.split_mode.store(SPLIT_4);
  gp_state_thread->state_dec.DecQuadGroup.store(0);
  Play(PathOn(0, start), PLAY_PLUS_0);
  // Wait until both played windows show a picture from past the first second.
  ASSERT_TRUE(WaitFor([] {
    HI_U64 p0 = 0, p1 = 0;
    HI_MPI_VO_GetChnPts(0, 0, &p0);
    HI_MPI_VO_GetChnPts(0, 1, &p1);
    return p0 > 1500000 && p1 > 1500000;
  }));
  const std::string png_path = root.Path("/board/playback.png");
  ASSERT_EQ(Vo_SaveMonitorPng(0, png_path.c_str()), 1);
  Png png;
  ASSERT_TRUE(ReadPng(png_path, &png));
  ASSERT_EQ(png.width, 1024u);
  // Sample the camera background near the top left of the two played
  // quadrants (clear of the digit, the title bar and the grid lines).
  const uint32_t xs[2] = {png.width / 8, png.width / 2 + png.width / 8};
  const uint32_t ys[2] = {png.height / 16, png.height / 16};
  EXPECT_TRUE(Near(png.At(xs[0], ys[0]), RgbOf(SimCam_ChannelRgb(6)), 24));
  EXPECT_TRUE(Near(png.At(xs[1], ys[1]), RgbOf(SimCam_ChannelRgb(7)), 24));
  EXPECT_FALSE(Near(png.At(xs[0], ys[0]), RgbOf(SimCam_ChannelRgb(0)), 24));
  if (const char *keep = getenv("VIGIL_KEEP_PNG")) Vo_SaveMonitorPng(0, keep);
  // Stop clears the windows; play again starts over at the first I-frame.
  auto &dec = gp_state_thread->state_dec;
  dec.ModePlay.store(PLAY_STOP);
  ASSERT_TRUE(WaitFor([&] { return dec.ModePlay.load() == PLAY_IDLE; }));
  dec.ModePlay.store(PLAY_PLUS_0);
  ASSERT_TRUE(WaitFor([] {
    HI_U64 p0 = 0;
    HI_MPI_VO_GetChnPts(0, 0, &p0);
    return p0 != 0 && p0 < 1500000;
  }));
  EXPECT_EQ(Thread_DecRunning(), 1);
  EXPECT_EQ(pthread_cancel_dec(), 1);
}

// With the windows' clock held, each step of it shows the picture whose
// time stamp fell due: at x1 the recorded time, for a file of 6 pictures a
// second as for one of 25, and at x2 the I-frames at half their recorded
// spacing. The decoder meanwhile waits with four pictures queued.
TEST_F(PlaybackMonitor, PicturesShowAtTheirRecordedTimesScaledByTheSpeed) {
  VencSim_SetPace(20.0);
  const std::vector<Au> cam = Record(6, 6);  // an I-frame every 6 pictures
  ASSERT_EQ((int)cam.size(), kFrames);
  VencSim_SetPace(1.0);
  struct Case {
    uint32_t fps;   // pictures a second the file was recorded at
    int32_t mode;
    uint32_t speed;
    int step_ms;    // the clock's steps
  };
  const Case cases[] = {{6, PLAY_PLUS_0, 1, 100}, {25, PLAY_PLUS_0, 1, 20}, {6, PLAY_PLUS_1, 2, 250}};
  gp_state_thread->state_main.MainState.store(MAIN_PLAYBACK);
  ASSERT_EQ(Mpp_SetSplitMode(SPLIT_4, 0, 0), 0);
  gp_state_thread->state_dec.split_mode.store(SPLIT_4);
  gp_state_thread->state_dec.DecQuadGroup.store(0);
  gp_setup_param->System.PlayNext = 0;
  time_t start = At(2026, 3, 15, 9, 10, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.fps) + " pictures a second at x" + std::to_string(c.speed));
    start += 60;
    RecordFileBuilder b(PathOn(0, start), start, 1);
    b.header().ChResolution[0] = 1;  // CIF
    // The time stamps the decoder thread sends: x1 every picture at its
    // recorded time, x2 every I-frame but the last at half of it.
    std::vector<uint64_t> sent_us;
    for (int i = 0; i < kFrames; i++) {
      const uint32_t pts = 1000 + (uint32_t)i * 1000 / c.fps;
      b.Frame(0, true, cam[i].idr(), (uint32_t)start + (uint32_t)i / c.fps, pts, (uint32_t)cam[i].bytes.size(),
              &cam[i].bytes);
      if (c.speed == 1 || (cam[i].idr() && i + 6 < kFrames)) sent_us.push_back((uint64_t)pts * 1000 / c.speed);
    }
    b.Write();
    constexpr int64_t kT = 7000000;
    VoSim_HoldClock(kT);
    Play(PathOn(0, start), c.mode);
    for (int64_t at = 0; at <= 10LL * c.step_ms; at += c.step_ms) {
      VoSim_HoldClock(kT + at);
      size_t due = 0;
      while (due + 1 < sent_us.size() && (sent_us[due + 1] - sent_us[0]) / 1000 <= (uint64_t)at) due++;
      // The picture due shows, and the decoder has filled the window's
      // queue behind it: nothing more shows until the clock moves.
      HI_U64 shown = 0;
      EXPECT_TRUE(WaitFor(
          [&] {
            return HI_MPI_VO_GetChnPts(0, 0, &shown) == HI_SUCCESS && shown == sent_us[due] &&
                   Vo_SourceQueued(VO_SOURCE_VDEC, 0) == 4;
          },
          60000))
          << "at " << at << " ms: shows " << shown << ", due " << sent_us[due] << ", "
          << Vo_SourceQueued(VO_SOURCE_VDEC, 0) << " waiting";
    }
    EXPECT_EQ(pthread_cancel_dec(), 1);
    VoSim_HoldClock(-1);
  }
}

}  // namespace
