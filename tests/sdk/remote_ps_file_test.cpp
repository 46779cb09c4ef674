// The remote file's handling of the recorder's replies, fed as the receive
// thread feeds them: an index of 100000 entries in four messages, index
// blocks and frames that do not fit their message or the client's buffers
// (refused, nothing written outside), TotalIndex capped before anything is
// sized, the mapping of the recorder's play position to an entry, the
// numbering of frame requests (only the answer to the latest one is taken;
// a position answer counts the requests before it as served) and the entry
// a seek asks for (100 entries before the last for a time past the last but
// one entry, whether or not the play reached the end before), read from the
// request the recorder's end receives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk/remote_ps_file.h"
#include "tests/sdk/fake_recorder.h"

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

// A remote file on a connection whose recorder's end the test reads; the
// test feeds the answers as the receive thread would.
struct LinkedFile {
  FakePeer peer;
  DVRSocket conn;
  CRemotePSFile file{&conn};
  LinkedFile() {
    auto [lib, far] = CommandSocketPair();
    peer.Attach(far);
    conn.Attach(lib, 0x4242, 3, htonl(0x7F000001), 40003);
  }
  // Takes a header and a whole index of these entries.
  void Load(const std::vector<IndexItem> &items) {
    FileHeader h{};
    h.FileType = RECORD_FILE_TYPE;
    h.TotalIndex = (uint32_t)items.size();
    h.EffectiveOffset = RECORD_HEADER_SIZE + (uint64_t)items.size() * 100 + 100;
    h.MinuteType[0][0] = 1;
    ASSERT_EQ(file.TakeHeader(h), 1);
    std::vector<uint8_t> p(8 + items.size() * sizeof(IndexItem));
    const uint32_t first = 1, last = (uint32_t)items.size();
    std::memcpy(p.data(), &first, 4);
    std::memcpy(p.data() + 4, &last, 4);
    std::memcpy(p.data() + 8, items.data(), items.size() * sizeof(IndexItem));
    ASSERT_EQ(file.OnIndexBlock(p.data(), (uint32_t)p.size()), 1);
  }
  // The file offset of the next frame request the recorder's end receives
  // (other requests are read and passed over); -1 when none comes.
  int64_t NextRequested() {
    for (;;) {
      const int t = peer.Receive();
      if (t < 0) return -1;
      if (t == SEND_PES_PACKET)
        return (int64_t)((uint64_t)NetMsg_ReadU32(peer.last, offsetof(NET_WORD2_MSG, Word0)) << 32 |
                         NetMsg_ReadU32(peer.last, offsetof(NET_WORD2_MSG, Word1)));
    }
  }
  void Answer(const std::vector<uint8_t> &p) { file.OnPacket(p.data(), (uint32_t)p.size()); }
  // The time of the frame the play thread would take now, 0 for none.
  uint32_t Taken(uint64_t *number = nullptr) {
    uint8_t out[64];
    CPESPacketHead h;
    uint64_t n = 0;
    if (!file.TakeFrame(out, sizeof out, &h, &n)) return 0;
    if (number) *number = n;
    return h.Time;
  }
};

std::vector<IndexItem> Entries(uint32_t n) {
  std::vector<IndexItem> v;
  for (uint32_t i = 0; i < n; i++) v.push_back(IndexItem_Make(100 + i, 0, RECORD_HEADER_SIZE + 100ull * i));
  return v;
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
  LinkedFile linked;
  CRemotePSFile &f = linked.file;
  ASSERT_EQ(f.TakeHeader(HeaderOf(10)), 1);
  std::vector<uint8_t> p = FakeFrameAnswer(1234, 3, 100, 0x5A);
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
    ASSERT_NE(f.RequestPacket(), 0u) << c.name;
    EXPECT_EQ(f.Ready.load(), 0) << c.name;
    f.OnPacket(p.data(), (uint32_t)p.size());
    EXPECT_EQ(f.Ready.load(), 1) << c.name << ": the request was answered";
    EXPECT_EQ(f.Head.len, c.taken ? 100u : 0u) << c.name;
    if (c.taken) {
      EXPECT_EQ(f.Head.channel_id, 3u);
      EXPECT_EQ(f.Head.Time, 1234u);
      EXPECT_EQ(f.Head.Data[0], 0x5A);
    }
  }
  ASSERT_NE(f.RequestPacket(), 0u);
  f.OnPacket(p.data(), 3);
  EXPECT_EQ(f.Head.len, 0u);
  const uint64_t before = f.Arrivals();
  ASSERT_NE(f.RequestPacket(), 0u);
  f.OnPesEnd();
  EXPECT_EQ(f.EndOfData.load(), 1);
  EXPECT_EQ(f.AtEnd(), 1);
  EXPECT_EQ(f.Arrivals(), before) << "no frame came";
}

TEST(RemotePsFile, OnlyTheAnswerToTheLatestRequestIsTaken) {
  LinkedFile f;
  f.Load(Entries(10));
  // A request, then a seek's request before its answer came.
  ASSERT_EQ(f.file.RequestPacket(), 1u);
  f.file.Ready.store(1);
  f.file.Current.store(5);
  ASSERT_EQ(f.file.RequestPacket(), 2u);
  EXPECT_EQ(f.file.Wanted(), 2u);
  f.Answer(FakeFrameAnswer(101));
  EXPECT_FALSE(f.file.ArrivalWaiting()) << "the answer to the replaced request";
  EXPECT_EQ(f.file.Ready.load(), 0) << "the latest request is still out";
  EXPECT_EQ(f.Taken(), 0u);
  f.Answer(FakeFrameAnswer(105));
  EXPECT_EQ(f.file.Ready.load(), 1);
  EXPECT_TRUE(f.file.ArrivalWaiting());
  uint64_t number = 0;
  EXPECT_EQ(f.Taken(&number), 105u);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(f.Taken(), 0u) << "taken once";

  // A frame that came but was not taken yet when a new request replaced it.
  ASSERT_EQ(f.file.RequestPacket(), 3u);
  f.Answer(FakeFrameAnswer(106));
  f.file.Ready.store(1);
  ASSERT_EQ(f.file.RequestPacket(), 4u);
  EXPECT_FALSE(f.file.ArrivalWaiting());
  EXPECT_EQ(f.Taken(), 0u);
  // The end reached by the replaced request ends nothing; that of the latest does.
  f.file.Ready.store(1);
  ASSERT_EQ(f.file.RequestPacket(), 5u);
  f.file.OnPesEnd();
  EXPECT_EQ(f.file.EndOfData.load(), 0);
  EXPECT_TRUE(f.file.Answered(4));
  EXPECT_FALSE(f.file.Answered(5));
  f.file.OnPesEnd();
  EXPECT_EQ(f.file.EndOfData.load(), 1);
  EXPECT_EQ(f.file.Ready.load(), 1);
  // An answer when no request is out is nobody's.
  const uint64_t before = f.file.Arrivals();
  f.Answer(FakeFrameAnswer(107));
  EXPECT_EQ(f.file.Arrivals(), before);
  // A file taken anew passes over every answer to the requests sent before.
  ASSERT_EQ(f.file.RequestPacket(), 6u);
  f.Load(Entries(10));
  f.Answer(FakeFrameAnswer(108));
  EXPECT_FALSE(f.file.ArrivalWaiting());
  f.file.Ready.store(1);
  ASSERT_EQ(f.file.RequestPacket(), 7u);
  f.Answer(FakeFrameAnswer(109));
  EXPECT_EQ(f.Taken(), 109u);
}

TEST(RemotePsFile, APositionAnswerCountsTheRequestsSentBeforeItAsServed) {
  LinkedFile f;
  f.Load(Entries(10));
  ASSERT_EQ(f.file.RequestPacket(), 1u);
  // The recorder leaves the request unanswered (it refused it); the answer
  // to a position request sent after it tells that it was served.
  f.file.AskPosition();
  EXPECT_EQ(f.file.PositionKnown.load(), 0);
  const uint32_t pos[2] = {0, RECORD_HEADER_SIZE};
  f.file.OnPosition(reinterpret_cast<const uint8_t *>(pos), sizeof pos);
  EXPECT_EQ(f.file.PositionKnown.load(), 1);
  EXPECT_TRUE(f.file.Answered(1));
  EXPECT_EQ(f.file.Ready.load(), 1) << "a new request may go out";
  ASSERT_EQ(f.file.RequestPacket(), 2u);
  f.Answer(FakeFrameAnswer(104));
  EXPECT_EQ(f.Taken(), 104u) << "the next answer is the new request's";
  // Two position requests out: only the answer to the last one speaks for
  // the frame request sent between them.
  f.file.AskPosition();
  ASSERT_EQ(f.file.RequestPacket(), 3u);
  f.file.AskPosition();
  f.file.OnPosition(reinterpret_cast<const uint8_t *>(pos), sizeof pos);
  EXPECT_FALSE(f.file.Answered(3));
  f.file.OnPosition(reinterpret_cast<const uint8_t *>(pos), sizeof pos);
  EXPECT_TRUE(f.file.Answered(3));
}

// An index of these entries: time, channel, kind (0 key frame, 1 other
// video frame); entry i at offset RECORD_HEADER_SIZE + 100 i.
struct Entry {
  uint32_t time, channel, kind;
};
std::vector<IndexItem> Indexed(const std::vector<Entry> &entries) {
  std::vector<IndexItem> items;
  for (uint32_t i = 0; i < entries.size(); i++) {
    const uint8_t flags = (uint8_t)(entries[i].channel | entries[i].kind << INDEX_FLAG_FRAME_SHIFT);
    items.push_back(IndexItem_Make(entries[i].time, flags, RECORD_HEADER_SIZE + 100ull * i));
  }
  return items;
}

TEST(RemotePsFile, ASeekAsksForItsPlaceAndPastTheLastButOneEntryForAHundredEntriesBeforeTheLast) {
  const std::vector<IndexItem> shorter = Indexed({
      {100, 0, 0}, {100, 1, 0}, {100, 0, 1}, {101, 0, 1}, {102, 0, 0},
      {102, 1, 0}, {103, 0, 1}, {104, 1, 0}, {104, 0, 1}, {105, 1, 0},
  });
  // 250 entries, one a second from 1000 on, channels 1 and 2 in turn; each
  // channel's key frames every tenth entry (channel 1: 0, 10, ..., 240).
  std::vector<Entry> many;
  for (uint32_t i = 0; i < 250; i++) many.push_back({1000 + i, i % 2, i % 10 < 2 ? 0u : 1u});
  const std::vector<IndexItem> longer = Indexed(many);
  struct Case {
    const char *name;
    const std::vector<IndexItem> *items;
    int32_t mask;
    bool ended;  // the play reached the end before the seek
    uint32_t time;
    uint32_t entry;
  };
  const Case cases[] = {
      {"before the first entry", &shorter, 1, false, 99, 0},
      {"a time without a key frame: its first entry", &shorter, 1, false, 101, 3},
      {"on a key frame", &shorter, 1, false, 102, 4},
      {"no key frame of channel 1 after it: the last one before", &shorter, 1, false, 103, 4},
      {"the last but one entry's time: the last key frame before it", &shorter, 1, false, 104, 4},
      {"the last entry's time: entry 0 of a short file", &shorter, 1, false, 105, 0},
      {"past the end: entry 0 of a short file", &shorter, 1, false, 200, 0},
      {"channel 2: its key frame", &shorter, 2, false, 104, 7},
      {"channel 2: past the end, entry 0", &shorter, 2, false, 200, 0},
      {"a long file: its place", &longer, 1, false, 1130, 130},
      {"a long file: the last but one entry's time, its last key frame", &longer, 1, false, 1248, 240},
      {"a long file: the last entry's time, 100 entries back", &longer, 1, false, 1249, 149},
      {"a long file: past the end, 100 entries back", &longer, 1, false, 5000, 149},
      {"a long file: channel 2 past the end, 100 entries back", &longer, 2, false, 5000, 149},
      {"a long file after the end: its place", &longer, 1, true, 1130, 130},
      {"a long file after the end: past it, 100 entries back", &longer, 1, true, 5000, 149},
      {"a short file after the end: its place", &shorter, 1, true, 102, 4},
  };
  for (const Case &c : cases) {
    LinkedFile f;
    f.Load(*c.items);
    f.file.ServerMask.store(c.mask);
    if (c.ended) {
      // The last entry asked for, and the recorder's end of data for it.
      f.file.Current.store((uint32_t)c.items->size() - 1);
      ASSERT_NE(f.file.RequestPacket(), 0u) << c.name;
      ASSERT_EQ(f.NextRequested(), (int64_t)(RECORD_HEADER_SIZE + 100ull * (c.items->size() - 1))) << c.name;
      f.file.OnPesEnd();
      ASSERT_EQ(f.file.EndOfData.load(), 1) << c.name;
    }
    f.file.SeekTime(c.time);
    EXPECT_EQ(f.file.Current.load(), c.entry) << c.name;
    EXPECT_EQ(f.NextRequested(), (int64_t)(RECORD_HEADER_SIZE + 100ull * c.entry)) << c.name;
  }
}

}  // namespace
