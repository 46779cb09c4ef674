// Shared set-up of the encoder tests: a fresh data root with its frame
// rings, the state record with the board's counts, factory settings, and
// the simulated media system with its sixteen inputs capturing and the
// audio inputs on a manual clock. Readers of the rings use the common
// bounded reader, as vigilnet does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "common/dvrsetup.h"
#include "common/shm_ring.h"
#include "platform/mpp_audio_api.h"
#include "platform/mpp_sim.h"
#include "platform/mpp_video_api.h"
#include "platform/root.h"
#include "recorder/program/main.h"
#include "recorder/settings/setup_default.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_shm.h"
#include "recorder/media/pthread_enc.h"
#include "tests/support/test_support.h"

namespace enctest {

constexpr uint32_t kN = DEVINFO_VIDEO_IN_NUM, kA = DEVINFO_AUDIO_IN_NUM;
constexpr ShmRingCarries kStreamCarries{kN, 0, kA};  // record and network rings
constexpr ShmRingCarries kTalkCarries{0, kA, 1};     // audio ring: line-in only

struct Frame {
  PesHeader head;
  std::vector<uint8_t> payload;
};

class EncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
    gp_state_thread->state_main.VideoType = 1;
    gp_state_thread->state_input.Time = 1700000000;
    gp_setup_param = Test_FreshSetup();
    for (int id : {SETUP_ID_RECORD, SETUP_ID_NET, SETUP_ID_SYSTEM, SETUP_ID_EVENT}) {
      const SetupSectionInfo &s = kSetupSection[id];
      ASSERT_EQ(Setup_BuildFactoryImage(id, reinterpret_cast<uint8_t *>(gp_setup_param) + s.offset, s.size), 1);
    }
    ASSERT_EQ(Enc_Create_RecordShm(), 1);
    ASSERT_EQ(Enc_Create_NetShm(), 1);
    ASSERT_EQ(Enc_Create_AudioShm(), 1);
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    MppAudio_Reset();
    MppAudio_SetManualClock(1);
    Enc_PrepareMedia();
    ASSERT_EQ(ShmRing_ReaderAttach(&rec, SHM_RING_RECORD, kStreamCarries), 1);
    ASSERT_EQ(ShmRing_ReaderAttach(&net, SHM_RING_NET, kStreamCarries), 1);
    ASSERT_EQ(ShmRing_ReaderAttach(&talk, SHM_RING_AUDIO, kTalkCarries), 1);
  }
  void TearDown() override {
    ShmRing_ReaderClose(&rec);
    ShmRing_ReaderClose(&net);
    ShmRing_ReaderClose(&talk);
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    MppAudio_Reset();
    VencSim_SetPace(1.0);
    Enc_SetFetchPackLimits(ENC_FETCH_PACKS, ENC_FETCH_PACKS_MAX);
    Enc_SetLockTrace(nullptr);
  }

  // Every item the reader can take now.
  static void Drain(ShmRingReader *r, std::vector<Frame> *out) {
    ShmItem it;
    int res;
    while ((res = ShmRing_Next(r, &it)) != SHM_READ_EMPTY) {
      ASSERT_EQ(res, SHM_READ_ITEM) << "reader lost the stream";
      out->push_back(Frame{it.head, std::vector<uint8_t>(it.payload, it.payload + it.head.len)});
    }
  }
  void DrainAll() {
    Drain(&rec, &rec_frames);
    Drain(&net, &net_frames);
    Drain(&talk, &talk_frames);
  }
  // Video frames of each channel of a list.
  static std::map<uint32_t, std::vector<Frame>> VideoByChannel(const std::vector<Frame> &frames) {
    std::map<uint32_t, std::vector<Frame>> m;
    for (const Frame &f : frames) {
      if (f.head.data_type == PES_DATA_VIDEO) m[f.head.channel_id].push_back(f);
    }
    return m;
  }
  // Serves passes (reading the rings after each) until every channel of
  // both rings holds `frames` video frames or the time is up.
  bool ServeUntil(size_t frames, int timeout_ms) {
    return WaitFor(
        [&] {
          for (int i = 0; i < 50; i++) {
            Enc_ServePass(5);
            DrainAll();
          }
          auto r = VideoByChannel(rec_frames), n = VideoByChannel(net_frames);
          if (r.size() < kN || n.size() < kN) return false;
          for (auto &[c, v] : r) if (v.size() < frames) return false;
          for (auto &[c, v] : n) if (v.size() < frames) return false;
          return true;
        },
        timeout_ms);
  }

  TempRoot root;
  ShmRingReader rec{}, net{}, talk{};
  std::vector<Frame> rec_frames, net_frames, talk_frames;
};

}  // namespace enctest
