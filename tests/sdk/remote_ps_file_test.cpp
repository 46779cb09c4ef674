// The remote file's handling of the recorder's replies, fed as the receive
// thread feeds them: an index of 100000 entries in four messages, index
// blocks and frames that do not fit their message or the client's buffers
// (refused, nothing written outside), TotalIndex capped before anything is
// sized, and the mapping of the recorder's play position to an entry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk/remote_ps_file.h"

namespace {

FileHeader HeaderOf(uint32_t total) {
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.TotalIndex = total;
  h.EffectiveOffset = RECORD_HEADER_SIZE + (uint64_t)total * 100 + 100;
  h.MinuteType[3][0] = 1;
  return h;
}

// A SEND_FILE_INDEX payload for entries first..last (entry i at offset 2000 + 100 i).
std::vector<uint8_t> IndexBlock(uint32_t first, uint32_t last, uint32_t claim_last = 0) {
  std::vector<uint8_t> p(8 + (size_t)(last - first + 1) * sizeof(IndexItem));
  const uint32_t said = claim_last ? claim_last : last;
  std::memcpy(p.data(), &first, 4);
  std::memcpy(p.data() + 4, &said, 4);
  for (uint32_t i = first; i <= last; i++) {
    const IndexItem e = IndexItem_Make(1000 + i, (uint8_t)(i % 16), 2000 + 100ull * i);
    std::memcpy(p.data() + 8 + (size_t)(i - first) * sizeof e, &e, sizeof e);
  }
  return p;
}

TEST(RemotePsFile, IndexInFourMessagesCompletesWithTheFirstEntries) {
  DVRSocket none;
  CRemotePSFile f(&none);
  ASSERT_EQ(f.TakeHeader(HeaderOf(100000)), 1);
  EXPECT_EQ(f.Header().RecordChannel, 1u << 3);
  const uint32_t ranges[4][2] = {{69281, 100000}, {38561, 69280}, {7841, 38560}, {1, 7840}};
  for (int k = 0; k < 4; k++) {
    const std::vector<uint8_t> p = IndexBlock(ranges[k][0], ranges[k][1]);
    EXPECT_EQ(f.OnIndexBlock(p.data(), (uint32_t)p.size()), k == 3 ? 1 : 0) << k;
    EXPECT_EQ(f.IndexComplete(), k == 3 ? 1 : 0) << k;
  }
  EXPECT_EQ(f.Current.load(), 0u);
  EXPECT_EQ(IndexItem_Offset(f.Items[99999]), 2000 + 100ull * 100000);
  EXPECT_EQ(f.Items[0].time, 1001u);

  // Positions: on an entry, between two, before the first, after the last.
  f.Sequential.store(1);
  EXPECT_EQ(f.EntryForPosition(2000 + 100 * 500), 499u);
  EXPECT_EQ(f.EntryForPosition(2000 + 100 * 500 + 7), 499u);
  EXPECT_EQ(f.EntryForPosition(5), 0u);
  EXPECT_EQ(f.EntryForPosition(1ull << 39), 99999u);
  uint32_t pos[2] = {0, 2000 + 100 * 42};
  f.OnPosition(reinterpret_cast<uint8_t *>(pos), sizeof pos);
  EXPECT_EQ(f.Current.load(), 41u);
  EXPECT_EQ(f.PositionKnown.load(), 1);
  // Not in sequential play, and in the frames right after a seek, a
  // position leaves the current entry alone.
  f.Sequential.store(0);
  EXPECT_EQ(f.EntryForPosition(2000 + 100 * 900), 41u);
  f.Sequential.store(1);
  f.SeekInProgress.store(1);
  pos[1] = 2000 + 100 * 900;
  f.OnPosition(reinterpret_cast<uint8_t *>(pos), sizeof pos);
  EXPECT_EQ(f.Current.load(), 41u);
}

TEST(RemotePsFile, BlocksThatDoNotFitAreRefusedAndTheIndexStaysIncomplete) {
  DVRSocket none;
  CRemotePSFile f(&none);
  ASSERT_EQ(f.TakeHeader(HeaderOf(50)), 1);
  struct Case {
    const char *name;
    std::vector<uint8_t> payload;
  };
  std::vector<uint8_t> longer = IndexBlock(41, 50, 60);  // claims ten entries more than it holds
  std::vector<uint8_t> inverted = IndexBlock(30, 30);
  const uint32_t last = 20;
  std::memcpy(inverted.data() + 4, &last, 4);
  const Case cases[] = {
      {"first 0", IndexBlock(0, 5)},
      {"last beyond TotalIndex", IndexBlock(45, 51)},
      {"first after last", inverted},
      {"entries beyond the message", longer},
      {"shorter than its head", std::vector<uint8_t>(5, 0)},
  };
  for (const Case &c : cases) {
    DVRSocket s;
    CRemotePSFile g(&s);
    ASSERT_EQ(g.TakeHeader(HeaderOf(50)), 1);
    EXPECT_EQ(g.OnIndexBlock(c.payload.data(), (uint32_t)c.payload.size()), 0) << c.name;
    const std::vector<uint8_t> rest = IndexBlock(1, 50);
    EXPECT_EQ(g.OnIndexBlock(rest.data(), (uint32_t)rest.size()), 1) << c.name << ": a whole index after it";
  }
  // A first block whose earlier entries never came: not complete.
  const std::vector<uint8_t> tail = IndexBlock(41, 50), head = IndexBlock(1, 20);
  EXPECT_EQ(f.OnIndexBlock(tail.data(), (uint32_t)tail.size()), 0);
  EXPECT_EQ(f.OnIndexBlock(head.data(), (uint32_t)head.size()), 0) << "entries 21-40 are missing";
  EXPECT_EQ(f.IndexComplete(), 0);
}

TEST(RemotePsFile, TotalIndexIsCappedBeforeAnythingIsSized) {
  DVRSocket none;
  CRemotePSFile f(&none);
  EXPECT_EQ(f.TakeHeader(HeaderOf(0)), 0);
  EXPECT_EQ(f.TakeHeader(HeaderOf(REMOTE_INDEX_MAX + 1)), 0);
  FileHeader h = HeaderOf(1000);
  h.EffectiveOffset = RECORD_HEADER_SIZE + 9990;  // room for 999 entries
  EXPECT_EQ(f.TakeHeader(h), 0);
  h.TotalIndex = 0xFFFFFFFFu;
  EXPECT_EQ(f.TakeHeader(h), 0);
  EXPECT_TRUE(f.Items.empty());
}

TEST(RemotePsFile, FramesAreTakenOnlyWhenTheyFitTheMessageAndTheBuffer) {
  DVRSocket none;
  CRemotePSFile f(&none);
  ASSERT_EQ(f.TakeHeader(HeaderOf(10)), 1);
  std::vector<uint8_t> p(4 + 24 + 100, 0x5A);
  PesHeader h{};
  h.channel_id = 3;
  h.data_type = PES_DATA_VIDEO;
  h.time = 1234;
  h.len = 100;
  std::memcpy(p.data() + 4, &h, sizeof h);
  struct Case {
    const char *name;
    uint32_t length;
    bool taken;
  };
  const Case cases[] = {
      {"a whole frame", 124, true},
      {"longer than the message", 125, false},
      {"shorter than a frame head", 20, false},
      {"longer than the packet buffer", REMOTE_PACKET_BUFFER + 1, false},
  };
  for (const Case &c : cases) {
    std::memcpy(p.data(), &c.length, 4);
    f.Ready.store(0);
    f.OnPacket(p.data(), (uint32_t)p.size());
    EXPECT_EQ(f.Ready.load(), 1) << c.name << ": the request was answered";
    EXPECT_EQ(f.Head.len, c.taken ? 100u : 0u) << c.name;
    if (c.taken) {
      EXPECT_EQ(f.Head.channel_id, 3u);
      EXPECT_EQ(f.Head.Time, 1234u);
      EXPECT_EQ(f.Head.Data[0], 0x5A);
    }
  }
  f.OnPacket(p.data(), 3);
  EXPECT_EQ(f.Head.len, 0u);
  const uint64_t before = f.Arrivals();
  f.OnPesEnd();
  EXPECT_EQ(f.EndOfData.load(), 1);
  EXPECT_EQ(f.AtEnd(), 1);
  EXPECT_EQ(f.Arrivals(), before) << "no frame came";
}

}  // namespace
