// Video frame headers of the encoder: P-frame counting per stream, the ring
// each stream enters, header bytes 8-10 of main and second streams, the
// payload made of both data parts of every pack.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/dvrsetup.h"
#include "common/shm_ring.h"
#include "platform/root.h"
#include "recorder/program/main.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_shm.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kN = DEVINFO_VIDEO_IN_NUM, kA = DEVINFO_AUDIO_IN_NUM;

class EncVideoHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
    gp_setup_param = Test_FreshSetup();
    ASSERT_EQ(Enc_Create_RecordShm(), 1);
    ASSERT_EQ(Enc_Create_NetShm(), 1);
    ASSERT_EQ(ShmRing_ReaderAttach(&rec, SHM_RING_RECORD, ShmRingCarries{kN, 0, kA}), 1);
    ASSERT_EQ(ShmRing_ReaderAttach(&net, SHM_RING_NET, ShmRingCarries{kN, 0, kA}), 1);
    Enc_ResetVideoCounts();
  }
  void TearDown() override {
    ShmRing_ReaderClose(&rec);
    ShmRing_ReaderClose(&net);
  }
  // One stream whose packs have the given NAL types; pack i's bytes are
  // split in two parts when split is set.
  int Make(int chn, std::vector<uint32_t> types, bool split = false) {
    packs.assign(types.size(), VENC_PACK_S{});
    data.assign(types.size(), std::vector<uint8_t>());
    for (size_t i = 0; i < types.size(); i++) {
      data[i] = {0, 0, 0, 1, (uint8_t)types[i], (uint8_t)(0x40 + i), (uint8_t)(0x80 + i)};
      uint32_t first = split ? 3 : (uint32_t)data[i].size();
      packs[i].pu8Addr[0] = data[i].data();
      packs[i].u32Len[0] = first;
      packs[i].pu8Addr[1] = data[i].data() + first;
      packs[i].u32Len[1] = (uint32_t)data[i].size() - first;
      packs[i].DataType.enH264EType = types[i];
    }
    VENC_STREAM_S s{packs.data(), (HI_U32)packs.size(), 0};
    return Enc_MakeVideoPesHeader(chn, &s);
  }
  static ShmItem Next(ShmRingReader *r) {
    ShmItem it{};
    EXPECT_EQ(ShmRing_Next(r, &it), SHM_READ_ITEM);
    return it;
  }

  TempRoot root;
  ShmRingReader rec{}, net{};
  std::vector<VENC_PACK_S> packs;
  std::vector<std::vector<uint8_t>> data;
};

TEST_F(EncVideoHeader, PFramesAreCountedFromTheLastIFrameModulo256) {
  ASSERT_EQ(Make(2, {H264E_NALU_PSLICE}), 1);  // a P-frame that comes first counts 1
  EXPECT_EQ(Next(&rec).head.p_count, 1);
  ASSERT_EQ(Make(2, {H264E_NALU_SPS, H264E_NALU_PPS, H264E_NALU_ISLICE}), 1);
  ShmItem i = Next(&rec);
  EXPECT_EQ(i.head.frame_type, I_PICTURE);
  EXPECT_EQ(i.head.p_count, 0);
  for (int k = 1; k <= 257; k++) {
    ASSERT_EQ(Make(2, {H264E_NALU_PSLICE}), 1);
    ShmItem p = Next(&rec);
    EXPECT_EQ(p.head.frame_type, P_PICTURE);
    EXPECT_EQ(p.head.p_count, k % 256) << k;
  }
  // Another stream keeps its own count.
  ASSERT_EQ(Make(3, {H264E_NALU_PSLICE}), 1);
  EXPECT_EQ(Next(&rec).head.p_count, 1);
}

TEST_F(EncVideoHeader, SecondStreamsEnterTheNetworkRingWithTheirInputsBytes) {
  REC_BASIC &b = gp_setup_param->Record.RecBasic[3];
  b.AudioChannel = 4;
  b.Resolution = 2;
  gp_state_thread->state_sysmanage.RateLevel[3] = 4;
  gp_state_thread->state_input.Time = 1234567;
  ASSERT_EQ(Make((int)kN + 3, {H264E_NALU_SPS, H264E_NALU_PPS, H264E_NALU_ISLICE}, true), 1);
  ShmItem s = Next(&net);
  EXPECT_EQ(s.head.channel_id, 3u);
  EXPECT_EQ(s.head.audio_link, 4);
  EXPECT_EQ(s.head.resolution, 2);
  EXPECT_EQ(s.head.rate_level, 4);
  EXPECT_EQ(s.head.time, 1234567u);
  EXPECT_EQ(s.head.data_type, PES_DATA_VIDEO);
  // The payload is every pack's two parts in order.
  std::vector<uint8_t> want;
  for (const auto &d : data) want.insert(want.end(), d.begin(), d.end());
  ASSERT_EQ(s.head.len, want.size());
  EXPECT_EQ(std::memcmp(s.payload, want.data(), want.size()), 0);
  ASSERT_EQ(Make(3, {H264E_NALU_SPS}), 1);
  ShmItem m = Next(&rec);
  EXPECT_EQ(m.head.channel_id, 3u);
  EXPECT_EQ(m.head.audio_link, 4);
  EXPECT_EQ(m.head.rate_level, 4);
  ShmItem none{};
  EXPECT_EQ(ShmRing_Next(&net, &none), SHM_READ_EMPTY);
}

TEST_F(EncVideoHeader, ChannelsOutsideTheStreamsAreDropped) {
  for (int chn : {-1, (int)(2 * kN), 1000}) EXPECT_EQ(Make(chn, {H264E_NALU_SPS}), 0) << chn;
  ShmItem none{};
  EXPECT_EQ(ShmRing_Next(&rec, &none), SHM_READ_EMPTY);
  EXPECT_EQ(ShmRing_Next(&net, &none), SHM_READ_EMPTY);
}

}  // namespace
