// Encoder thread over the simulated media processor and the real frame
// rings: every channel's streams in the right ring with counted P-frames,
// audio in both rings and line-in in the talk ring, access units larger
// than the fetch array, settings outside their tables, the rebuild's lock
// order, snapshots written whole or not at all.
#include <sys/sem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/eventlog.h"
#include "recorder/media/enc_cfg.h"
#include "recorder/media/enc_snap.h"
#include "tests/recorder/enc_fixture.h"

using namespace enctest;

namespace {

// Every channel's frames open with an I-frame (p_count 0) and count their
// P-frames 1, 2, ... up to the next I-frame.
void ExpectCountedSequences(const std::map<uint32_t, std::vector<Frame>> &by_chn, const char *ring) {
  for (const auto &[c, frames] : by_chn) {
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].head.frame_type, I_PICTURE) << ring << " channel " << c;
    uint32_t expect = 0;
    for (const Frame &f : frames) {
      if (f.head.frame_type == I_PICTURE) {
        expect = 0;
      } else {
        expect++;
      }
      EXPECT_EQ(f.head.p_count, expect % 256) << ring << " channel " << c;
      EXPECT_EQ(f.head.media_type, PES_MEDIA_VIDEO);
      EXPECT_EQ(f.head.reserved, 0);
    }
  }
}

std::vector<std::string> g_trace;
std::mutex g_trace_mutex;
constexpr uint32_t kAfterRebuild = 1800000000;  // Time stamped on frames built after the rebuild
void RecordStep(const char *step) {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  g_trace.push_back(step);
  // Under ShmMutex the old channels are gone and the thread fetches no
  // video: every video frame stamped from here on is of the new channels.
  if (g_trace.back() == "lock ShmMutex") gp_state_thread->state_input.Time = kAfterRebuild;
}

}  // namespace

TEST_F(EncTest, EveryChannelOpensWithAnIFrameThenCountsItsPFramesInItsRing) {
  gp_setup_param->Record.RecBasic[3].AudioChannel = 2;
  gp_setup_param->Record.RecBasic[3].Resolution = 2;  // HD1
  VencSim_SetPace(8.0);
  ASSERT_EQ(Enc_Start(), 0);
  EXPECT_EQ(gp_state_thread->state_enc.EncInitOK.load(), 1);
  EXPECT_EQ(gp_state_thread->state_enc.EncPause.load(), 0u);
  ASSERT_TRUE(ServeUntil(30, kWaitContentMs));

  auto rec_by = VideoByChannel(rec_frames), net_by = VideoByChannel(net_frames);
  ASSERT_EQ(rec_by.size(), kN);
  ASSERT_EQ(net_by.size(), kN);  // second streams N..2N-1 enter as 0..N-1
  ExpectCountedSequences(rec_by, "record");
  ExpectCountedSequences(net_by, "network");
  // GOPs of the factory settings: main level 5 PAL 25, second level 3 18.
  const auto &m0 = rec_by[0];
  for (size_t i = 0; i < m0.size(); i++) EXPECT_EQ(m0[i].head.frame_type == I_PICTURE, i % 25 == 0) << i;
  const auto &s0 = net_by[0];
  for (size_t i = 0; i < s0.size(); i++) EXPECT_EQ(s0[i].head.frame_type == I_PICTURE, i % 18 == 0) << i;
  // Header bytes 8-10 of the main stream and of the second stream of input 3.
  EXPECT_EQ(rec_by[3][0].head.audio_link, 2);
  EXPECT_EQ(rec_by[3][0].head.resolution, 2);
  EXPECT_EQ(rec_by[3][0].head.rate_level, 5);
  EXPECT_EQ(net_by[3][0].head.audio_link, 2);
  EXPECT_EQ(net_by[3][0].head.resolution, 2);
  EXPECT_EQ(net_by[3][0].head.rate_level, 5);
  EXPECT_EQ(rec_by[0][0].head.time, 1700000000u);
  // The payload is the access unit: SPS first for an I-frame.
  const auto &p = rec_by[5][0].payload;
  ASSERT_GE(p.size(), 5u);
  EXPECT_EQ(p[4] & 0x1F, 7);
}

TEST_F(EncTest, AudioInputsGoToBothRingsWithEqualHeadersAndLineInOnlyToTheTalkRing) {
  ASSERT_EQ(Enc_Start(), 0);
  ASSERT_EQ(MppAudio_Advance(3), 1);
  ASSERT_TRUE(WaitFor(
      [&] {
        Enc_ServePass(5);
        DrainAll();
        size_t audio = 0;
        for (const Frame &f : rec_frames) audio += f.head.data_type == PES_DATA_AUDIO;
        return audio >= 3 * kA && talk_frames.size() >= 3;
      },
      kWaitContentMs));
  std::vector<Frame> rec_audio, net_audio;
  for (const Frame &f : rec_frames) if (f.head.data_type == PES_DATA_AUDIO) rec_audio.push_back(f);
  for (const Frame &f : net_frames) if (f.head.data_type == PES_DATA_AUDIO) net_audio.push_back(f);
  ASSERT_EQ(rec_audio.size(), net_audio.size());
  for (size_t i = 0; i < rec_audio.size(); i++) {
    EXPECT_EQ(std::memcmp(&rec_audio[i].head, &net_audio[i].head, sizeof(PesHeader)), 0) << i;
    EXPECT_EQ(rec_audio[i].payload, net_audio[i].payload);
    EXPECT_LT(rec_audio[i].head.channel_id, kA);
    EXPECT_EQ(rec_audio[i].head.len, 168u);
    EXPECT_EQ(rec_audio[i].head.media_type, PES_MEDIA_AUDIO);
    EXPECT_EQ(rec_audio[i].head.frame_type, 1);
  }
  for (const Frame &f : talk_frames) {
    EXPECT_EQ(f.head.channel_id, kA);
    EXPECT_EQ(f.head.data_type, PES_DATA_AUDIO);
  }
}

TEST_F(EncTest, AccessUnitLargerThanTheFetchArrayGrowsItAndIsWritten) {
  Enc_SetFetchPackLimits(2, 8);  // an I-frame (SPS, PPS, slice) has three packs
  VencSim_SetPace(8.0);
  ASSERT_EQ(Enc_Start(), 0);
  ASSERT_TRUE(ServeUntil(5, kWaitContentMs));
  EXPECT_EQ(Enc_GetFetchStats().grown, 1u);
  EXPECT_EQ(Enc_GetFetchStats().dropped_large, 0u);
  ExpectCountedSequences(VideoByChannel(rec_frames), "record");
  ExpectCountedSequences(VideoByChannel(net_frames), "network");
}

TEST_F(EncTest, AccessUnitBeyondTheLimitIsDroppedAndTheOtherChannelsAreStillServed) {
  Enc_SetFetchPackLimits(2, 2);
  VencSim_SetPace(8.0);
  ASSERT_EQ(Enc_Start(), 0);
  // Every stream's first unit is an I-frame of three packs: each of the 32
  // channels gets its own drop and asks for a new I-frame.
  auto asked_all = [] {
    std::vector<bool> asked(2 * kN, false);
    for (const auto &l : Event_ReadLines("mpp")) {
      size_t at = l.find("venc chn ");
      int c = -1;
      if (at != std::string::npos && l.find("idr request") != std::string::npos &&
          std::sscanf(l.c_str() + at, "venc chn %d", &c) == 1 && c >= 0 && c < (int)(2 * kN))
        asked[c] = true;
    }
    return std::count(asked.begin(), asked.end(), true) == (long)(2 * kN);
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        for (int i = 0; i < 20; i++) {
          Enc_ServePass(5);
          DrainAll();
        }
        return asked_all();
      },
      kWaitContentMs));
  EXPECT_GE(Enc_GetFetchStats().dropped_large, 2 * kN);
  // What did reach the rings are P-frames whose counts show the gap: none
  // claims to follow an I-frame the readers never saw.
  for (const Frame &f : rec_frames) {
    if (f.head.data_type != PES_DATA_VIDEO) continue;
    EXPECT_EQ(f.head.frame_type, P_PICTURE);
    EXPECT_GE(f.head.p_count, 1);
  }
}

TEST_F(EncTest, SettingsOutsideTheirTablesBuildValidChannels) {
  REC_BASIC &b = gp_setup_param->Record.RecBasic[0];
  b.Resolution = 9;
  b.FrameRate = 77;
  b.Quality = 12;
  gp_setup_param->Record.RecBasic[1].FrameRate = 0;
  gp_setup_param->Net.EncResolution[0] = 200;
  gp_setup_param->Net.NetEncRate[0] = 0xFFFFFFFFu;
  gp_setup_param->Net.NetEncQuality[0] = 0x80000000u;
  ASSERT_EQ(Enc_Start(), 0);
  for (int chn : {0, (int)kN}) {
    VENC_ATTR_H264_S a{};
    VENC_CHN_ATTR_S ca{PT_H264, &a};
    ASSERT_EQ(HI_MPI_VENC_GetChnAttr(chn, &ca), HI_SUCCESS);
    EXPECT_EQ(a.u32PicWidth, 352u) << chn;
    EXPECT_EQ(a.u32PicHeight, 288u) << chn;
    EXPECT_EQ(a.u32TargetFramerate, ENC_FALLBACK_FPS) << chn;
    EXPECT_EQ(a.u32Bitrate, ENC_FALLBACK_KBPS) << chn;
    EXPECT_GT(a.u32Gop, 0u);
  }
  EXPECT_EQ(gp_state_thread->state_sysmanage.RateLevel[0].load(), ENC_LEVEL_FALLBACK);
  EXPECT_EQ(gp_state_thread->state_sysmanage.RateLevel[1].load(), ENC_LEVEL_FALLBACK);
  EXPECT_EQ(gp_state_thread->state_sysmanage.RateLevel[2].load(), 5u);
}

TEST_F(EncTest, BitRateChangeInPlaceRefusesAnUnknownQualityAndKeepsTheChannel) {
  ASSERT_EQ(Enc_Start(), 0);
  EXPECT_EQ(Enc_SetBitRate(1, 2, 5, ENC_CLASS_CIF, 4), -1);
  VENC_ATTR_H264_S a{};
  VENC_CHN_ATTR_S ca{PT_H264, &a};
  ASSERT_EQ(HI_MPI_VENC_GetChnAttr(2, &ca), HI_SUCCESS);
  EXPECT_EQ(a.u32Bitrate, 768u);
  EXPECT_EQ(a.u32TargetFramerate, 25u);
  EXPECT_EQ(Enc_SetBitRate(1, 2, 4, ENC_CLASS_CIF, 4), 0);
  ASSERT_EQ(HI_MPI_VENC_GetChnAttr(2, &ca), HI_SUCCESS);
  EXPECT_EQ(a.u32Bitrate, 369u);
  EXPECT_EQ(a.u32TargetFramerate, 12u);
  EXPECT_EQ(a.u32Gop, 12u);
}

TEST_F(EncTest, RebuildTakesItsLocksInOrderAndStreamsRestartWithAnIFrame) {
  VencSim_SetPace(8.0);
  ASSERT_EQ(Enc_Start(), 0);
  ASSERT_TRUE(ServeUntil(3, kWaitContentMs));
  g_trace.clear();
  Enc_SetLockTrace(RecordStep);
  std::atomic<bool> stop{false};
  std::thread enc([&] {
    while (!stop.load()) Enc_ServePass(5);
  });
  gp_setup_param->Record.RecBasic[0].Resolution = 0;  // D1 from now on
  EXPECT_EQ(Enc_RebuildVideoChannels(), 0);
  Enc_SetLockTrace(nullptr);
  const std::vector<std::string> expected = {
      "EncPause=1",         "wait",           "P RecordSemId",      "P NetSemId",
      "lock EncParamMutex", "lock ShmMutex",  "unlock ShmMutex",    "unlock EncParamMutex",
      "V NetSemId",         "V RecordSemId",  "EncPause=0"};
  EXPECT_EQ(g_trace, expected);
  const StateEnc &e = gp_state_thread->state_enc;
  EXPECT_EQ(semctl(e.RecordSemId.load(), 0, GETVAL), 1);
  EXPECT_EQ(semctl(e.NetSemId.load(), 0, GETVAL), 1);
  // Frames after the rebuild: channel 0 at D1, every stream from an I-frame.
  stop = true;
  enc.join();
  ASSERT_TRUE(WaitFor(
      [&] {
        Enc_ServePass(5);
        DrainAll();
        std::map<uint32_t, int> rec_after, net_after;
        for (const Frame &f : rec_frames) rec_after[f.head.channel_id] += f.head.time == kAfterRebuild;
        for (const Frame &f : net_frames) net_after[f.head.channel_id] += f.head.time == kAfterRebuild;
        // Channel 0's new D1 clip may take long to code; its attributes
        // are checked below, its frames when they come.
        for (uint32_t c = 0; c < kN; c++)
          if ((c > 0 && rec_after[c] < 2) || net_after[c] < 2) return false;
        return true;
      },
      kWaitContentMs));
  VENC_ATTR_H264_S a{};
  VENC_CHN_ATTR_S ca{PT_H264, &a};
  ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &ca), HI_SUCCESS);
  EXPECT_EQ(a.u32PicWidth, 704u);
  EXPECT_EQ(a.u32PicHeight, 576u);
  for (const std::vector<Frame> *frames : {&rec_frames, &net_frames}) {
    std::map<uint32_t, bool> seen;
    for (const Frame &f : *frames) {
      if (f.head.data_type != PES_DATA_VIDEO || f.head.time != kAfterRebuild || seen[f.head.channel_id]) continue;
      seen[f.head.channel_id] = true;
      EXPECT_EQ(f.head.frame_type, I_PICTURE) << f.head.channel_id;
      EXPECT_EQ(f.head.p_count, 0) << f.head.channel_id;
    }
  }
}

TEST_F(EncTest, RebuildWaitsForShmMutexHoldingBothRingSemaphoresAndTheParamMutex) {
  ASSERT_EQ(Enc_Start(), 0);
  StateThread *st = gp_state_thread;
  std::unique_lock<std::mutex> held(st->state_enc.ShmMutex);
  std::atomic<int> result{99};
  std::thread rebuild([&] { result = Enc_RebuildVideoChannels(); });
  ASSERT_TRUE(WaitFor([&] { return semctl(st->state_enc.NetSemId.load(), 0, GETVAL) == 0; }, kWaitContentMs));
  EXPECT_EQ(st->state_enc.EncPause.load(), 1u);
  EXPECT_EQ(semctl(st->state_enc.RecordSemId.load(), 0, GETVAL), 0);
  ASSERT_TRUE(WaitFor([&] {
    if (!st->state_main.EncParamMutex.try_lock()) return true;
    st->state_main.EncParamMutex.unlock();
    return false;
  }, kWaitContentMs));
  EXPECT_EQ(result.load(), 99);  // still waiting for the ring mutex
  held.unlock();
  rebuild.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(st->state_enc.EncPause.load(), 0u);
  EXPECT_EQ(semctl(st->state_enc.RecordSemId.load(), 0, GETVAL), 1);
}

TEST_F(EncTest, SnapshotIsAWholeJpegRenamedIntoPlaceAndFailuresLeaveTheOldFile) {
  ASSERT_EQ(Enc_Start(), 0);
  const std::string path = root.Path("/home/param/Channel1.jpg");
  ASSERT_EQ(Enc_GetSnapPic("/home/param/Channel1.jpg", 0), 0);
  std::string jpeg = ReadFileBytes(path);
  ASSERT_GT(jpeg.size(), 100u);
  EXPECT_EQ((uint8_t)jpeg[0], 0xFF);
  EXPECT_EQ((uint8_t)jpeg[1], 0xD8);
  EXPECT_EQ((uint8_t)jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ((uint8_t)jpeg[jpeg.size() - 1], 0xD9);
  EXPECT_TRUE(ReadFileBytes(path + ".tmp").empty());
  // A second picture of another input replaces it.
  ASSERT_EQ(Enc_GetSnapPic("/home/param/Channel1.jpg", 5), 0);
  // Failures: an input that does not exist, a directory that does not.
  std::ofstream(path, std::ios::binary) << "old";
  EXPECT_EQ(Enc_GetSnapPic("/home/param/Channel1.jpg", (int)kN), -1);
  EXPECT_EQ(Enc_GetSnapPic("/home/nodir/Channel1.jpg", 0), -1);
  EXPECT_EQ(ReadFileBytes(path), "old");
  // The snapshot channel is free again after a failure.
  EXPECT_EQ(Enc_GetSnapPic("/home/param/Channel1.jpg", 1), 0);
  EXPECT_NE(ReadFileBytes(path), "old");
}

TEST_F(EncTest, SnapshotWithoutAPictureFailsAndLeavesNoFile) {
  ASSERT_EQ(Enc_Start(), 0);
  ASSERT_EQ(HI_MPI_VI_DisableChn(0, 2), HI_SUCCESS);  // input 2 gives no pictures
  EXPECT_EQ(Enc_GetSnapPic("/home/param/Channel3.jpg", 2), -1);
  EXPECT_TRUE(ReadFileBytes(root.Path("/home/param/Channel3.jpg")).empty());
  EXPECT_TRUE(ReadFileBytes(root.Path("/home/param/Channel3.jpg.tmp")).empty());
}
