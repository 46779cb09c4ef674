// Simulated video decoder: recorded H.264 decoded into the output windows
// the channel is bound to (the monitor shows the recorded camera), the
// blocking send paced by the pictures' time stamps, reverse play, single
// steps with the waiting-picture count, stop and reset waking a waiting
// sender, damaged input counted, and the event log of what was played.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/mpp_vdec.h"
#include "tests/platform/mpp_test_util.h"

using namespace mpptest;

namespace {

constexpr int kVga = 0;
constexpr uint32_t kCifW = 352, kCifH = 288;
constexpr uint64_t kFrameUs = 40000;
const HI_S32 kBufFull = Mpp_ErrCode(HI_ID_VDEC, HI_ERR_BUF_FULL);
const HI_S32 kNotPerm = Mpp_ErrCode(HI_ID_VDEC, HI_ERR_NOT_PERM);

// Output with a 2 x 2 grid of windows, window i showing camera i: VGA
// 800 x 600, or the PAL TV.
void StartVga(int dev = kVga) {
  VO_PUB_ATTR_S pub{0xFF, dev == kVga ? (HI_U32)VO_INTF_VGA : (HI_U32)VO_INTF_CVBS,
                    dev == kVga ? (HI_U32)VO_OUTPUT_800x600_60 : (HI_U32)VO_OUTPUT_PAL};
  ASSERT_EQ(HI_MPI_VO_SetPubAttr(dev, &pub), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_Enable(dev), HI_SUCCESS);
  VO_VIDEO_LAYER_ATTR_S layer{};
  layer.stDispRect = dev == kVga ? RECT_S{0, 0, 800, 600} : RECT_S{0, 0, 704, 576};
  layer.stImageSize = SIZE_S{1408, 1152};
  layer.u32DispFrmRt = 25;
  layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  layer.s32PiPChn = -1;
  ASSERT_EQ(HI_MPI_VO_SetVideoLayerAttr(dev, &layer), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_EnableVideoLayer(dev), HI_SUCCESS);
  for (int i = 0; i < 4; i++) {
    VO_CHN_ATTR_S a{0, RECT_S{(i % 2) * 704, (i / 2) * 576, 704, 576}, HI_TRUE, HI_FALSE};
    ASSERT_EQ(HI_MPI_VO_SetChnAttr(dev, i, &a), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_EnableChn(dev, i), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VI_BindOutput(i / 4, i % 4, dev, i), HI_SUCCESS);
  }
}

// Screen point of the camera background in window i (VGA; the TV's
// 704 x 576 area is half of it).
void WindowPoint(int i, uint32_t *x, uint32_t *y, int dev = kVga) {
  uint32_t w = dev == kVga ? 400 : 352, h = dev == kVga ? 300 : 288;
  *x = (uint32_t)((i % 2) * w + w / 2);
  *y = (uint32_t)((i / 2) * h + h * 12 / 100);
}

// Access units of camera cam coded by the encoder stand-in.
std::vector<Au> Record(int cam, uint32_t w, uint32_t h, uint32_t gop, int frames) {
  std::vector<Au> out;
  CreateH264(cam, cam, cam, H264Attr(w, h, 25, gop, 512, true));
  for (int i = 0; i < frames; i++) {
    Au au;
    if (!FetchAu(cam, &au)) break;
    if (out.empty() && !au.idr()) continue;  // start at an I-frame as a record file does
    out.push_back(std::move(au));
  }
  EXPECT_EQ(HI_MPI_VENC_StopRecvPic(cam), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_UnRegisterChn(cam), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyChn(cam), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_UnbindInput(cam), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyGroup(cam), HI_SUCCESS);
  return out;
}

HI_S32 CreateVdec(int chn, uint32_t w, uint32_t h) {
  VDEC_ATTR_H264_S h264{5, w, h, 2, H264D_MODE_FRAME};
  VDEC_CHN_ATTR_S a{PT_H264, w * h, &h264};
  HI_S32 r = HI_MPI_VDEC_CreateChn(chn, &a, nullptr);
  if (r != HI_SUCCESS) return r;
  return HI_MPI_VDEC_StartRecvStream(chn);
}

HI_S32 Send(int chn, const std::vector<uint8_t> &bytes, uint64_t pts, HI_S32 timeout_ms = -1) {
  VDEC_STREAM_S s{const_cast<HI_U8 *>(bytes.data()), (HI_U32)bytes.size(), pts};
  return HI_MPI_VDEC_SendStream_TimeOut(chn, &s, timeout_ms);
}

VDEC_CHN_STAT_S Query(int chn) {
  VDEC_CHN_STAT_S st{};
  EXPECT_EQ(HI_MPI_VDEC_Query(chn, &st), HI_SUCCESS);
  return st;
}

HI_U64 ShownPts(int vo_chn) {
  HI_U64 pts = 0;
  EXPECT_EQ(HI_MPI_VO_GetChnPts(kVga, vo_chn, &pts), HI_SUCCESS);
  return pts;
}

double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// "chn <c> frame <K> pts <us> size <n>" lines of one channel.
std::vector<std::string> FrameLines(int chn) {
  std::vector<std::string> out;
  std::string head = "chn " + std::to_string(chn) + " frame ";
  for (auto &l : Event_ReadLines("vdec")) {
    if (l.rfind(head, 0) == 0) out.push_back(l.substr(head.size()));
  }
  return out;
}

class VdecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    StartMpp();
    VencSim_SetPace(20.0);
    StartVga();
  }
  void TearDown() override { StopMpp(); }
  Png Monitor(int dev = kVga) {
    std::string path = root.dir + "/monitor.png";
    Png png;
    EXPECT_EQ(Vo_SaveMonitorPng(dev, path.c_str()), 1);
    EXPECT_TRUE(ReadPng(path, &png));
    return png;
  }
  TempRoot root;
};

}  // namespace

TEST_F(VdecTest, RecordedCameraShowsInTheBoundWindowAndEveryFrameIsLogged) {
  // Camera 6 recorded at D1, played on decoder channel 0 into window 0,
  // which showed camera 0 live.
  std::vector<Au> rec = Record(6, kD1W, kPalH, 10, 20);
  ASSERT_GE(rec.size(), 12u);
  ASSERT_EQ(CreateVdec(0, kD1W, kPalH), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VDEC_BindOutput(0, kVga, 0), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 0, 200), HI_SUCCESS);
  for (size_t i = 0; i < rec.size(); i++) ASSERT_EQ(Send(0, rec[i].bytes, 1000000 + i * kFrameUs), HI_SUCCESS);
  VDEC_CHN_STAT_S st = Query(0);
  EXPECT_EQ(st.u32RecvStreamFrames, rec.size());
  EXPECT_EQ(st.u32DecodePics, rec.size());
  EXPECT_EQ(st.u32DecodeErrors, 0u);
  EXPECT_EQ(st.bStartRecvStream, HI_TRUE);
  uint64_t last_pts = 1000000 + (rec.size() - 1) * kFrameUs;
  EXPECT_TRUE(WaitFor([&] { return ShownPts(0) == last_pts; }, 20000));
  EXPECT_EQ(Query(0).u32LeftPics, 0u);
  VideoPicture pic;
  ASSERT_EQ(VdecSim_LastPicture(0, &pic), 1);
  EXPECT_EQ(pic.width, kD1W);
  EXPECT_EQ(pic.height, kPalH);
  Png png = Monitor();
  uint32_t x, y;
  WindowPoint(0, &x, &y);
  EXPECT_TRUE(Near(png.At(x, y), RgbOf(SimCam_ChannelRgb(6)), 24));
  EXPECT_FALSE(Near(png.At(x, y), RgbOf(SimCam_ChannelRgb(0)), 24));
  WindowPoint(1, &x, &y);
  EXPECT_TRUE(Near(png.At(x, y), RgbOf(SimCam_ChannelRgb(1)), 24));  // still live
  // One line per unit, in order: I-frames where the recording has them.
  auto lines = FrameLines(0);
  ASSERT_EQ(lines.size(), rec.size());
  for (size_t i = 0; i < rec.size(); i++) {
    char want[96];
    std::snprintf(want, sizeof want, "%c pts %llu size %zu", rec[i].idr() ? 'I' : 'P',
                  (unsigned long long)(1000000 + i * kFrameUs), rec[i].bytes.size());
    EXPECT_EQ(lines[i], want) << i;
  }
  auto all = Event_ReadLines("vdec");
  EXPECT_EQ(all.front(), "chn 0 create 704x576 buf 405504");
  EXPECT_EQ(all[2], "chn 0 bind vo 0,0");
  // Unbinding leaves the window without a source (black); destroying the
  // channel is then refused on a second try.
  ASSERT_EQ(HI_MPI_VDEC_UnbindOutput(0), HI_SUCCESS);
  WindowPoint(0, &x, &y);
  EXPECT_TRUE(Near(Monitor().At(x, y), Rgb{0, 0, 0}, 0));
  ASSERT_EQ(HI_MPI_VDEC_DestroyChn(0), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VDEC_DestroyChn(0), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_UNEXIST));
}

TEST_F(VdecTest, BlockingSendPacesByTheTimeStampsForwardAndBackward) {
  std::vector<Au> rec = Record(2, kCifW, kCifH, 2, 40);
  ASSERT_GE(rec.size(), 30u);
  std::vector<size_t> iframes;
  for (size_t i = 0; i < rec.size(); i++) {
    if (rec[i].idr()) iframes.push_back(i);
  }
  ASSERT_GE(iframes.size(), 12u);
  struct Case {
    int rate;          // window frames per second; negative: backward play
    size_t frames;     // units sent
  };
  for (Case c : {Case{50, 30}, Case{-25, 12}}) {
    ASSERT_EQ(CreateVdec(1, kCifW, kCifH), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VDEC_BindOutput(1, kVga, 1), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 1, c.rate), HI_SUCCESS);
    bool backward = c.rate < 0;
    std::vector<uint64_t> sent;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t k = 0; k < c.frames; k++) {
      // Backward play feeds the I-frames from the last to the first.
      size_t i = backward ? iframes[iframes.size() - 1 - k] : k;
      uint64_t pts = i * kFrameUs + 1;
      VDEC_STREAM_S s{rec[i].bytes.data(), (HI_U32)rec[i].bytes.size(), pts};
      ASSERT_EQ(HI_MPI_VDEC_SendStream(1, &s, HI_IO_BLOCK), HI_SUCCESS);
      sent.push_back(pts);
    }
    double ms = MsSince(t0);
    // The first picture shows at once and the window holds four more: the
    // rest waited until their time stamps fell due, so the sends took at
    // least that long (a busy machine only makes them longer).
    const uint64_t fifth = sent[4], last = sent.back();
    double expect = (double)(last > fifth ? last - fifth : fifth - last) / 1000.0;
    EXPECT_GT(ms, expect * 0.6) << c.rate;
    // When the last unit was taken, the window held at most four pictures
    // behind the one shown: the shown one is at least the fifth from the end.
    size_t at = std::find(sent.begin(), sent.end(), ShownPts(1)) - sent.begin();
    EXPECT_GE(at, c.frames - 5) << c.rate;
    EXPECT_LT(at, c.frames) << c.rate;
    EXPECT_TRUE(WaitFor([&] { return ShownPts(1) == sent.back(); }, 20000)) << c.rate;
    EXPECT_EQ(Query(1).u32DecodePics, c.frames);
    ASSERT_EQ(HI_MPI_VDEC_DestroyChn(1), HI_SUCCESS);
  }
}

TEST_F(VdecTest, StepShowsOnePicturePerStepWhileTheDecoderKeepsThreeWaiting) {
  std::vector<Au> rec = Record(3, kCifW, kCifH, 10, 20);
  ASSERT_GE(rec.size(), 12u);
  ASSERT_EQ(CreateVdec(2, kCifW, kCifH), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VDEC_BindOutput(2, kVga, 2), HI_SUCCESS);
  size_t next = 0;
  // As playback steps: a step on the window, then units until more than two
  // pictures wait (the unit that saw three is still sent).
  auto step = [&] {
    ASSERT_EQ(HI_MPI_VO_ChnStep(kVga, 2), HI_SUCCESS);
    for (;;) {
      ASSERT_LT(next, rec.size());
      bool done = Query(2).u32LeftPics > 2;
      ASSERT_EQ(Send(2, rec[next].bytes, next * kFrameUs + 1, 1000), HI_SUCCESS);
      next++;
      if (done) return;
    }
  };
  step();
  EXPECT_EQ(next, 5u);
  EXPECT_EQ(ShownPts(2), 1u);
  EXPECT_EQ(Query(2).u32LeftPics, 4u);
  for (int k = 1; k <= 4; k++) {
    step();
    EXPECT_EQ(next, 5u + k);
    EXPECT_EQ(ShownPts(2), k * kFrameUs + 1) << k;
  }
  // Without a step nothing more shows: a send without waiting is refused
  // (and not taken), one with a time-out waits that long.
  EXPECT_EQ(Send(2, rec[next].bytes, 99, 0), kBufFull);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Send(2, rec[next].bytes, 99, 60), kBufFull);
  EXPECT_GE(MsSince(t0), 50.0);
  EXPECT_EQ(Query(2).u32RecvStreamFrames, next);
  EXPECT_EQ(FrameLines(2).size(), next);
  // Resuming plays the waiting pictures at the window's rate.
  ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 2, 100), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_ChnResume(kVga, 2), HI_SUCCESS);
  EXPECT_TRUE(WaitFor([&] { return ShownPts(2) == (next - 1) * kFrameUs + 1; }, 20000));
  EXPECT_EQ(Query(2).u32LeftPics, 0u);
}

TEST_F(VdecTest, StopResetAndDestroyWakeASenderWaitingOnAHeldWindow) {
  std::vector<Au> rec = Record(4, kCifW, kCifH, 10, 12);
  ASSERT_GE(rec.size(), 8u);
  const std::vector<uint8_t> eos = {0, 0, 0, 1, 0x0B, 0, 0, 1};
  enum Way { kStop, kReset, kDestroy };
  for (Way way : {kStop, kReset, kDestroy}) {
    ASSERT_EQ(CreateVdec(3, kCifW, kCifH), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VDEC_BindOutput(3, kVga, 3), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 3, 100), HI_SUCCESS);
    ASSERT_EQ(Send(3, rec[0].bytes, 1, 1000), HI_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return ShownPts(3) == 1; }, 20000));
    ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 3, 0), HI_SUCCESS);  // held
    for (int i = 1; i < 5; i++) ASSERT_EQ(Send(3, rec[i].bytes, i + 1, 1000), HI_SUCCESS);
    EXPECT_EQ(Query(3).u32LeftPics, 4u);
    // An end of stream makes no picture: it is taken although the window is full.
    ASSERT_EQ(Send(3, eos, 0, 0), HI_SUCCESS);
    std::atomic<HI_S32> result{1};
    std::atomic<bool> back{false};
    std::thread sender([&] {
      result = Send(3, rec[0].bytes, 77, -1);
      back = true;
    });
    Clock_SleepMs(60);
    EXPECT_FALSE(back.load());
    // The sender waits without a limit: only the call can end its wait.
    HI_S32 r = way == kStop ? HI_MPI_VDEC_StopRecvStream(3)
               : way == kReset ? HI_MPI_VDEC_ResetChn(3)
                               : HI_MPI_VDEC_DestroyChn(3);
    ASSERT_EQ(r, HI_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return back.load(); }, 20000)) << way;
    sender.join();
    EXPECT_EQ(result.load(), way == kDestroy ? Mpp_ErrCode(HI_ID_VDEC, HI_ERR_UNEXIST) : kNotPerm) << way;
    if (way == kStop) {
      EXPECT_EQ(Send(3, rec[0].bytes, 78, 0), kNotPerm);
      EXPECT_EQ(Query(3).bStartRecvStream, HI_FALSE);
    }
    if (way == kReset) {
      // The waiting pictures are dropped, the one shown stays; the decoder
      // wants an I-frame before P-frames.
      VDEC_CHN_STAT_S st = Query(3);
      EXPECT_EQ(st.u32LeftPics, 0u);
      EXPECT_EQ(st.u32RecvStreamFrames, 0u);
      EXPECT_EQ(ShownPts(3), 1u);
      ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 3, 100), HI_SUCCESS);
      ASSERT_EQ(Send(3, rec[1].bytes, 200, 1000), HI_SUCCESS);  // a P-frame
      EXPECT_EQ(Query(3).u32SkipFrames, 1u);
      ASSERT_EQ(Send(3, rec[0].bytes, 300, 1000), HI_SUCCESS);
      EXPECT_EQ(Query(3).u32DecodePics, 1u);
      EXPECT_TRUE(WaitFor([&] { return ShownPts(3) == 300; }, 20000));
    }
    if (way != kDestroy) {
      ASSERT_EQ(HI_MPI_VDEC_DestroyChn(3), HI_SUCCESS);
    }
  }
  auto lines = FrameLines(3);
  EXPECT_EQ(lines[5], "E pts 0 size 8");
}

TEST_F(VdecTest, DamagedUnitsAreCountedAndTheNextIFrameShowsAgain) {
  std::vector<Au> rec = Record(5, kCifW, kCifH, 5, 12);
  ASSERT_GE(rec.size(), 6u);
  ASSERT_TRUE(rec[0].idr());
  ASSERT_EQ(CreateVdec(4, kCifW, kCifH), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VDEC_BindOutput(4, kVga, 0), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(kVga, 0, 200), HI_SUCCESS);
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(3000);
  for (auto &b : noise) b = (uint8_t)rng();
  std::vector<uint8_t> fake = noise;  // start codes with slice headers over noise
  for (size_t i = 0; i + 5 < fake.size(); i += 500) {
    fake[i] = 0, fake[i + 1] = 0, fake[i + 2] = 1, fake[i + 3] = (i / 500) % 2 ? 0x65 : 0x41;
  }
  std::vector<uint8_t> cut(rec[0].bytes.begin(), rec[0].bytes.begin() + (long)rec[0].bytes.size() / 2);
  std::vector<uint8_t> flipped = rec[0].bytes;
  for (size_t i = flipped.size() / 3; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
  struct Case {
    const char *what;
    const std::vector<uint8_t> *bytes;
  };
  const Case cases[] = {{"noise", &noise}, {"fake slices", &fake}, {"cut I-frame", &cut}, {"bit damage", &flipped}};
  for (const Case &c : cases) {
    uint32_t before = Query(4).u32DecodeErrors;
    ASSERT_EQ(Send(4, *c.bytes, 5, 1000), HI_SUCCESS) << c.what;
    // A P-frame right after damage is not decoded against a lost picture.
    ASSERT_EQ(Send(4, rec[1].bytes, 6, 1000), HI_SUCCESS) << c.what;
    EXPECT_GT(Query(4).u32DecodeErrors + Query(4).u32SkipFrames, before) << c.what;
  }
  EXPECT_GE(Query(4).u32DecodeErrors, 3u);
  uint32_t pics = Query(4).u32DecodePics;
  for (size_t i = 0; i < 5; i++) ASSERT_EQ(Send(4, rec[i].bytes, 1000 + i, 1000), HI_SUCCESS);
  EXPECT_EQ(Query(4).u32DecodePics, pics + 5);
  EXPECT_TRUE(WaitFor([&] { return ShownPts(0) == 1004; }, 20000));
  uint32_t x, y;
  WindowPoint(0, &x, &y);
  EXPECT_TRUE(Near(Monitor().At(x, y), RgbOf(SimCam_ChannelRgb(5)), 24));
  auto lines = FrameLines(4);
  EXPECT_EQ(lines[0], "X pts 5 size 3000");
  bool logged_error = false;
  for (auto &l : Event_ReadLines("vdec")) logged_error |= l.rfind("chn 4 error pts 5 ", 0) == 0;
  EXPECT_TRUE(logged_error);
  // Units the channel cannot take at all.
  std::vector<uint8_t> huge(kCifW * kCifH + 1, 0);
  EXPECT_EQ(Send(4, huge, 1), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_ILLEGAL_PARAM));
  VDEC_STREAM_S empty{noise.data(), 0, 0};
  EXPECT_EQ(HI_MPI_VDEC_SendStream(4, &empty, HI_IO_BLOCK), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_ILLEGAL_PARAM));
  EXPECT_EQ(HI_MPI_VDEC_SendStream(4, nullptr, HI_IO_BLOCK), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_NULL_PTR));
}

TEST_F(VdecTest, CallsOutOfOrderAndBadAttributesAreRefused) {
  VDEC_ATTR_H264_S h264{5, kD1W, kPalH, 2, H264D_MODE_FRAME};
  VDEC_CHN_ATTR_S a{PT_H264, kD1W * kPalH, &h264};
  const HI_S32 unexist = Mpp_ErrCode(HI_ID_VDEC, HI_ERR_UNEXIST);
  EXPECT_EQ(HI_MPI_VDEC_UnbindOutput(5), unexist);
  EXPECT_EQ(HI_MPI_VDEC_StartRecvStream(5), unexist);
  EXPECT_EQ(HI_MPI_VDEC_CreateChn(VDEC_MAX_CHN_NUM, &a, nullptr), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_INVALID_CHNID));
  EXPECT_EQ(HI_MPI_VDEC_CreateChn(5, nullptr, nullptr), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_NULL_PTR));
  VDEC_CHN_ATTR_S jpeg = a;
  jpeg.enType = PT_JPEG;
  EXPECT_EQ(HI_MPI_VDEC_CreateChn(5, &jpeg, nullptr), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_NOT_SUPPORT));
  VDEC_ATTR_H264_S stream = h264;
  stream.enMode = H264D_MODE_STREAM;
  VDEC_CHN_ATTR_S sa{PT_H264, kD1W * kPalH, &stream};
  EXPECT_EQ(HI_MPI_VDEC_CreateChn(5, &sa, nullptr), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_NOT_SUPPORT));
  VDEC_ATTR_H264_S zero = h264;
  zero.u32PicWidth = 0;
  VDEC_CHN_ATTR_S za{PT_H264, kD1W * kPalH, &zero};
  EXPECT_EQ(HI_MPI_VDEC_CreateChn(5, &za, nullptr), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_ILLEGAL_PARAM));
  ASSERT_EQ(HI_MPI_VDEC_CreateChn(5, &a, nullptr), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VDEC_CreateChn(5, &a, nullptr), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_EXIST));
  VDEC_ATTR_H264_S got{};
  VDEC_CHN_ATTR_S ga{0, 0, &got};
  ASSERT_EQ(HI_MPI_VDEC_GetChnAttr(5, &ga), HI_SUCCESS);
  EXPECT_EQ(ga.u32BufSize, kD1W * kPalH);
  EXPECT_EQ(got.u32PicHeight, kPalH);
  // Not receiving yet.
  std::vector<uint8_t> eos = {0, 0, 0, 1, 0x0B, 0, 0, 1};
  EXPECT_EQ(Send(5, eos, 0), kNotPerm);
  EXPECT_EQ(HI_MPI_VDEC_SendStream(5, nullptr, 7), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_ILLEGAL_PARAM));
  // Four windows at most; binding the same one again is harmless.
  for (int w = 0; w < 4; w++) ASSERT_EQ(HI_MPI_VDEC_BindOutput(5, kVga, w), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VDEC_BindOutput(5, kVga, 2), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VDEC_BindOutput(5, kVga, 4), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_NOBUF));
  EXPECT_EQ(HI_MPI_VDEC_BindOutput(5, VO_MAX_DEV_NUM, 0), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_ILLEGAL_PARAM));
  // The system's exit releases every channel.
  ASSERT_EQ(HI_MPI_SYS_Exit(), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VDEC_Query(5, nullptr), Mpp_ErrCode(HI_ID_VDEC, HI_ERR_SYS_NOTREADY));
  ASSERT_EQ(HI_MPI_SYS_Init(), HI_SUCCESS);
  VDEC_CHN_STAT_S st;
  EXPECT_EQ(HI_MPI_VDEC_Query(5, &st), unexist);
}

TEST_F(VdecTest, OneThreadPlaysFourInterleavedChannelsOnBothMonitors) {
  // As a record file holds them: frames of cameras 8-11 interleaved, played
  // by one thread into decoder channels 0-3 bound to windows 0-3 of the
  // VGA and the TV output.
  StartVga(1);
  std::vector<std::vector<Au>> rec;
  for (int cam = 8; cam < 12; cam++) rec.push_back(Record(cam, kCifW, kCifH, 5, 10));
  size_t frames = rec[0].size();
  for (auto &r : rec) frames = std::min(frames, r.size());
  ASSERT_GE(frames, 5u);
  for (int c = 0; c < 4; c++) {
    ASSERT_EQ(CreateVdec(c, kCifW, kCifH), HI_SUCCESS);
    for (int dev : {kVga, 1}) {
      ASSERT_EQ(HI_MPI_VI_UnBindOutput(c / 4, c % 4, dev, c), HI_SUCCESS);
      ASSERT_EQ(HI_MPI_VDEC_BindOutput(c, dev, c), HI_SUCCESS);
      ASSERT_EQ(HI_MPI_VO_SetChnFrameRate(dev, c, 100), HI_SUCCESS);
    }
  }
  for (size_t i = 0; i < frames; i++) {
    for (int c = 0; c < 4; c++) {
      VDEC_STREAM_S s{rec[c][i].bytes.data(), (HI_U32)rec[c][i].bytes.size(), (i + 1) * kFrameUs};
      ASSERT_EQ(HI_MPI_VDEC_SendStream(c, &s, HI_IO_BLOCK), HI_SUCCESS);
    }
  }
  for (int c = 0; c < 4; c++) {
    EXPECT_TRUE(WaitFor([&] { return ShownPts(c) == frames * kFrameUs; }, 20000)) << c;
    EXPECT_EQ(Query(c).u32DecodePics, frames);
  }
  for (int dev : {kVga, 1}) {
    Png png = Monitor(dev);
    for (int c = 0; c < 4; c++) {
      uint32_t x, y;
      WindowPoint(c, &x, &y, dev);
      EXPECT_TRUE(Near(png.At(x, y), RgbOf(SimCam_ChannelRgb(8 + c)), 24)) << "dev " << dev << " window " << c;
    }
  }
  // The board console lists the channels with their counters and windows.
  MppSim_RegisterConsole();
  std::string out;
  ASSERT_EQ(Console_Execute("decoder", out), 1);
  char want[128];
  std::snprintf(want, sizeof want, "vdec chn 2 352x288 receiving units %zu pictures %zu errors 0 skipped 0 waiting 0 vo 0,2 1,2\n",
                frames, frames);
  EXPECT_NE(out.find(want), std::string::npos) << out;
  for (int c = 0; c < 4; c++) ASSERT_EQ(HI_MPI_VDEC_DestroyChn(c), HI_SUCCESS);
}
