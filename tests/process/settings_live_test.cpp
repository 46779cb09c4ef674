// Settings changes sent through the queue link while the encoder runs on
// the simulated media processor: a record resolution change rebuilds the
// encoder channels (the rings carry the new size in their headers and the
// coded pictures have it), a quality change sets the channel's bit rate (a
// change of every channel pauses once, not once a channel), a
// network-stream rate change sets its second stream, all at once.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recorder/media/enc_cfg.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_exchange.h"
#include "tests/platform/mpp_test_util.h"
#include "tests/recorder/enc_fixture.h"
#include "tests/recorder/queue_fixture.h"

using namespace enctest;

namespace {

std::mutex g_steps_mutex;
std::vector<std::string> g_steps;  // lock steps of the rebuild
constexpr uint32_t kAfterRebuild = 1800000000;  // Time stamped on frames of the rebuilt channels
void TraceStep(const char *step) {
  std::lock_guard<std::mutex> lock(g_steps_mutex);
  g_steps.push_back(step);
  // Under ShmMutex the old channels are gone and no video is fetched:
  // every frame stamped from here on is of the new channels.
  if (g_steps.back() == "lock ShmMutex") gp_state_thread->state_input.Time = kAfterRebuild;
}

class LiveSettingsTest : public EncTest {
 protected:
  void SetUp() override {
    EncTest::SetUp();
    NetIf_Init();
    for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
      const SetupSectionInfo &s = kSetupSection[id];
      ASSERT_EQ(Setup_BuildFactoryImage(id, reinterpret_cast<uint8_t *>(gp_setup_param) + s.offset, s.size), 1);
    }
    gp_setup_param->Record.RecBasic[2].Resolution = 2;  // channel 3 starts at HD1
    VencSim_SetPace(8.0);
    ASSERT_EQ(Enc_Start(), 0);
    gp_state_thread->state_sysmanage.RecordStopRequest.store(0);
    gp_state_thread->state_record.RecordRequest.store(0);
    ASSERT_TRUE(QueueLink_Start(root, &daemon));
  }
  void TearDown() override {
    QueueLink_Stop(&daemon);
    EncTest::TearDown();
  }
  // The encoder thread's passes, run here with the rings read after each
  // (so no reader is lapped), until pred holds or the time is up.
  template <typename Pred>
  bool ServeWhileWaiting(Pred pred, int ms) {
    return WaitFor(
        [&] {
          for (int i = 0; i < 20; i++) {
            Enc_ServePass(5);
            DrainAll();
          }
          return pred();
        },
        ms);
  }
  RECORD_SETUP Record() {
    RECORD_SETUP r{};
    const std::string data = QueueLink_WantSetup(&daemon, SETUP_ID_RECORD);
    EXPECT_EQ(data.size(), 4 + sizeof r);
    if (data.size() == 4 + sizeof r) std::memcpy(&r, data.data() + 4, sizeof r);
    return r;
  }
  static VENC_ATTR_H264_S Attr(int chn) {
    VENC_ATTR_H264_S a{};
    VENC_CHN_ATTR_S ca{PT_H264, &a};
    EXPECT_EQ(HI_MPI_VENC_GetChnAttr(chn, &ca), HI_SUCCESS) << chn;
    return a;
  }

  FakeDaemon daemon;
};

TEST_F(LiveSettingsTest, ResolutionChangeRebuildsTheEncoderAndTheRingsCarryTheNewSize) {
  // Channel 3 streams at HD1 first.
  ASSERT_TRUE(ServeWhileWaiting(
      [&] {
        for (const Frame &f : rec_frames)
          if (f.head.data_type == PES_DATA_VIDEO && f.head.channel_id == 2 && f.head.resolution == 2) return true;
        return false;
      },
      kWaitContentMs));
  RECORD_SETUP r = Record();
  ASSERT_EQ(r.RecBasic[2].Resolution, 2);
  r.RecBasic[2].Resolution = 1;  // HD1 -> CIF
  g_steps.clear();
  Enc_SetLockTrace(TraceStep);
  // The save thread rebuilds while this thread runs the encoder's passes.
  static DVR_CONFIG cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.SetupID = SETUP_ID_RECORD;
  std::memcpy(cfg.Data, &r, sizeof r);
  const int32_t sender = daemon.next_id++;
  ASSERT_TRUE(daemon.Send(sender, NET_CHANGE_CONFIG, &cfg, sizeof cfg));
  ASSERT_TRUE(ServeWhileWaiting(
      [] {
        std::lock_guard<std::mutex> lock(g_steps_mutex);
        return !g_steps.empty() && g_steps.back() == "EncPause=0";
      },
      kWaitContentMs));
  ASSERT_TRUE(daemon.After(sender));
  Enc_SetLockTrace(nullptr);
  const std::vector<std::string> order = {"EncPause=1",         "wait",          "P RecordSemId",   "P NetSemId",
                                          "lock EncParamMutex", "lock ShmMutex", "unlock ShmMutex", "unlock EncParamMutex",
                                          "V NetSemId",         "V RecordSemId", "EncPause=0"};
  EXPECT_EQ(g_steps, order);
  EXPECT_EQ(gp_setup_param->Record.RecBasic[2].Resolution, 1);
  EXPECT_EQ(FieldAt<uint8_t>(ReadFileBytes(Setup_ParamFilePath(SETUP_ID_RECORD)),
                             offsetof(RECORD_SETUP, RecBasic) + 2 * sizeof(REC_BASIC) + offsetof(REC_BASIC, Resolution)),
            1);
  EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 2u);  // a new record file
  EXPECT_EQ(gp_state_thread->state_enc.EncPause.load(), 0u);
  const VENC_ATTR_H264_S a = Attr(2);
  EXPECT_EQ(a.u32PicWidth, 352u);
  EXPECT_EQ(a.u32PicHeight, 288u);

  // Frames of channel 3 after the change: CIF in the header and in the
  // coded picture, the stream opening with an I-frame.
  std::vector<Frame> after;
  ASSERT_TRUE(ServeWhileWaiting(
      [&] {
        after.clear();
        for (const Frame &f : rec_frames)
          if (f.head.data_type == PES_DATA_VIDEO && f.head.channel_id == 2 && f.head.time == kAfterRebuild)
            after.push_back(f);
        return after.size() >= 3;
      },
      kWaitContentMs));
  EXPECT_EQ(after[0].head.frame_type, I_PICTURE);
  mpptest::Decoder dec;
  for (const Frame &f : after) {
    EXPECT_EQ(f.head.resolution, 1);
    dec.Feed(f.payload);
  }
  EXPECT_EQ(dec.errors, 0);
  EXPECT_EQ(dec.width, 352);
  EXPECT_EQ(dec.height, 288);
}

TEST_F(LiveSettingsTest, QualityAndNetworkRatesAreSetOnTheRunningChannels) {
  const uint32_t level = gp_state_thread->state_sysmanage.RateLevel[5].load();
  RECORD_SETUP r = Record();
  r.RecBasic[5].Quality = 1;
  const int64_t start = Clock_MonoMs();
  ASSERT_TRUE(QueueLink_ChangeSection(&daemon, SETUP_ID_RECORD, &r, sizeof r));
  EXPECT_GE(Clock_MonoMs() - start, 500);  // the settle pause before the change
  uint32_t want = 0;
  ASSERT_EQ(Enc_GetBitRate(ENC_CLASS_CIF, level, 1, &want), 0);
  EXPECT_EQ(Attr(5).u32Bitrate, want);
  EXPECT_NE(Attr(4).u32Bitrate, want);  // the others keep theirs
  EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 0u);  // no new file for a bit rate

  // Every channel's quality in one save: one settle pause, then every bit rate.
  const uint64_t pauses = Setup_QualityPauses();
  r = Record();
  for (uint32_t ch = 0; ch < kN; ch++) r.RecBasic[ch].Quality = 3;
  ASSERT_TRUE(QueueLink_ChangeSection(&daemon, SETUP_ID_RECORD, &r, sizeof r));
  EXPECT_EQ(Setup_QualityPauses(), pauses + 1);
  for (uint32_t ch = 0; ch < kN; ch++) {
    const uint32_t at = gp_state_thread->state_sysmanage.RateLevel[ch].load();
    const int size_class = Enc_SizeClassOf(Enc_SizeCodeOfResolution(r.RecBasic[ch].Resolution));
    uint32_t kbps = 0;
    ASSERT_EQ(Enc_GetBitRate(size_class, at, 3, &kbps), 0);
    EXPECT_EQ(Attr((int)ch).u32Bitrate, kbps) << "channel " << ch + 1;
  }

  // The second stream of channel 2 at another frame-rate level.
  const std::string data = QueueLink_WantSetup(&daemon, SETUP_ID_NET);
  ASSERT_EQ(data.size(), 4 + sizeof(NET_SETUP));
  NET_SETUP image;
  std::memcpy(&image, data.data() + 4, sizeof image);
  image.NetEncRate[1] = 5;
  ASSERT_TRUE(QueueLink_ChangeSection(&daemon, SETUP_ID_NET, &image, sizeof image));
  uint32_t rate = 0, gop = 0;
  ASSERT_EQ(Enc_GetFrameRate(0, 5, ENC_STD_PAL, &rate, &gop), 0);
  EXPECT_EQ(Attr((int)kN + 1).u32TargetFramerate, rate);
  EXPECT_NE(Attr((int)kN + 2).u32TargetFramerate, rate);
  EXPECT_EQ(gp_setup_param->Net.NetEncRate[1], 5u);
}

// The settle pause holds no lock: while a quality save waits in it (held
// there by the test), a login's copy of the settings is had, and the new
// bit rate comes only after the pause.
std::atomic<int> g_in_pause{0}, g_pause_over{0};
void HeldPause(int64_t) {
  g_in_pause.store(1);
  (void)WaitFor([] { return g_pause_over.load() == 1; }, kWaitContentMs);
}

TEST_F(LiveSettingsTest, ALoginsCopyOfTheSettingsIsHadWhileAQualitySaveIsInItsSettlePause) {
  g_in_pause.store(0);
  g_pause_over.store(0);
  Setup_SetSettlePause(HeldPause);
  const uint32_t level = gp_state_thread->state_sysmanage.RateLevel[6].load();
  const uint32_t before = Attr(6).u32Bitrate;
  RECORD_SETUP r = Record();
  r.RecBasic[6].Quality = r.RecBasic[6].Quality == 1 ? 2 : 1;
  std::atomic<int> taken{-1};
  std::thread save([&] { taken.store(QueueLink_ChangeSection(&daemon, SETUP_ID_RECORD, &r, sizeof r) ? 1 : 0); });
  ASSERT_TRUE(WaitFor([] { return g_in_pause.load() == 1; }, kWaitContentMs));
  // What the queue thread gives a login's NET_WANT_SETUP.
  std::atomic<int> copied{-1};
  std::thread login([&] {
    static DVR_CONFIG cfg;
    copied.store(Setup_GetNetSetup(ALL_PARAM_CMD, &cfg) == sizeof(DVRSETUP) ? 1 : 0);
  });
  EXPECT_TRUE(WaitFor([&] { return copied.load() >= 0; }, kWaitContentMs)) << "the copy waited for the pause";
  EXPECT_EQ(copied.load(), 1);
  EXPECT_EQ(Attr(6).u32Bitrate, before) << "the bit rate waits for the end of the pause";
  g_pause_over.store(1);
  save.join();
  login.join();
  Setup_SetSettlePause(nullptr);
  EXPECT_EQ(taken.load(), 1);
  uint32_t want = 0;
  ASSERT_EQ(Enc_GetBitRate(Enc_SizeClassOf(Enc_SizeCodeOfResolution(r.RecBasic[6].Resolution)), level,
                           r.RecBasic[6].Quality, &want), 0);
  EXPECT_EQ(Attr(6).u32Bitrate, want);
}

}  // namespace
