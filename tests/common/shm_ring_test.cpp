// Frame ring format: header bytes, address translation, item placement at
// the ring's end, drops of items that cannot be placed, and the reader's
// answer to damage. Rings here live in ordinary memory; a copy of the bytes
// at another address stands for another process's attachment.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pes_header.h"
#include "common/shm_ring.h"
#include "tests/support/test_support.h"

namespace {

constexpr ShmRingCarries kRecordCarries{16, 0, 4};  // video 0-15, audio 0-3

// Builds a header that passes the reader's checks when channel is one the ring carries. len goes
// in as given, so a caller can make it disagree with the payload on purpose.
PesHeader AudioHead(uint32_t channel, uint32_t len, uint32_t pts) {
  PesHeader h{};
  h.channel_id = channel;
  h.media_type = PES_MEDIA_AUDIO;
  h.data_type = PES_DATA_AUDIO;
  h.frame_type = PES_AUDIO_FRAME_TYPE;
  h.pts = pts;
  h.len = len;
  return h;
}

// A ring in memory with its writer (the wake block behind the ring).
struct MemRing {
  // The 0xEE fill marks bytes the writer has not touched, which lets a test tell an untouched tail
  // from a written marker. ShmRing_Put is handed only w, so w stays tied to this buffer: bytes
  // must not be resized, nor a MemRing copied and then written through the copy.
  explicit MemRing(uint32_t size) : bytes(ShmRing_SegmentSize(size), 0xEE) {
    EXPECT_EQ(ShmRing_WriterInit(&w, bytes.data(), size), 1);
  }
  // Returns 1 when the item was placed and 0 when it was dropped. The payload repeats the low byte
  // of pts, so a reader can match content to header. The item takes len + 28 bytes in the ring.
  int Put(uint32_t len, uint32_t pts, uint32_t channel = 0) {
    std::vector<uint8_t> payload(len, (uint8_t)pts);
    ShmChunk part{payload.data(), len};
    return ShmRing_Put(&w, AudioHead(channel, len, pts), &part, 1);
  }
  // Reads the published byte count straight from the wake block behind the ring, without going
  // through a reader.
  uint64_t Written() const {
    uint64_t v;
    std::memcpy(&v, &bytes[ShmRing_WakeOffset(w.size) + offsetof(ShmWakeBlock, Written)], 8);
    return v;
  }
  // off counts from the start of the segment, not from the data area, so the first item's header
  // is at 12.
  uint32_t LenAt(uint32_t off) const {
    uint32_t v;
    std::memcpy(&v, &bytes[off + offsetof(PesHeader, len)], 4);
    return v;
  }
  std::vector<uint8_t> bytes;
  ShmRingWriter w;
};

}  // namespace

TEST(ShmRing, HeadersHaveTheirFixedBytes) {
  PesHeader h = AudioHead(0x04030201, 168, 0x11223344);
  h.time = 0x55667788;
  const uint8_t want[24] = {0x01, 0x02, 0x03, 0x04, 0, 2, 0, 3, 0, 0, 0, 1,
                            0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 168, 0, 0, 0};
  uint8_t got[24];
  std::memcpy(got, &h, sizeof got);
  EXPECT_EQ(std::memcmp(got, want, 24), 0);
  // 24 header bytes in front of the payload and the 4-byte end code behind it.
  EXPECT_EQ(SHM_ITEM_OVERHEAD, 28u);
  EXPECT_EQ(std::memcmp(EndCode, "zamp", 4), 0);
  struct Ring {
    ShmRingId id;
    int shm_key, sem_key;
    uint32_t size;
  } rings[] = {{SHM_RING_RECORD, 4, 5, 0x300000}, {SHM_RING_NET, 6, 7, 0x200000},
               {SHM_RING_AUDIO, 8, 9, 10240}};
  for (const auto &r : rings) {
    EXPECT_EQ(SHM_RINGS[r.id].shm_key, r.shm_key);
    EXPECT_EQ(SHM_RINGS[r.id].sem_key, r.sem_key);
    EXPECT_EQ(SHM_RINGS[r.id].size, r.size);
  }
}

// The distance word - base is taken in 32-bit arithmetic, so a segment that straddles the top of
// the address range still works: 0x00000004 - 0xFFFFFFF8 wraps to 12. Offsets from 12, the data
// start, up to and including the segment size of 100 are accepted; 11 and 101 are refused.
TEST(ShmRing, WriterAddressesTranslateIntoTheReadersSegment) {
  uint8_t seg[100];
  struct Case {
    uint32_t base, word;
    long want;  // offset, -1 refused
  } cases[] = {
      {0x40000000, 0x4000000C, 12},  {0x40000000, 0x40000064, 100}, {0x40000000, 0x4000000B, -1},
      {0x40000000, 0x40000065, -1},  {0x40000000, 0x3FFFFFFF, -1},  {0xFFFFFFF8, 0x00000004, 12},
      {0xFFFFFFF8, 0x0000005C, 100}, {0xFFFFFFF8, 0xFFFFFFF9, -1},
  };
  for (const auto &c : cases) {
    const uint8_t *p = ShmRing_Translate(seg, sizeof seg, c.base, c.word);
    if (c.want < 0) {
      EXPECT_EQ(p, nullptr) << std::hex << c.base << " " << c.word;
    } else {
      EXPECT_EQ(p, seg + c.want) << std::hex << c.base << " " << c.word;
    }
  }
}

TEST(ShmRing, ReaderAtAnotherAddressFollowsTheWriter) {
  MemRing ring(4096);
  ShmHeader h;
  std::memcpy(&h, ring.bytes.data(), sizeof h);
  EXPECT_EQ(h.ShmBaseAddr, ShmRing_AddrWord(ring.bytes.data()));
  EXPECT_EQ(h.ShmDataStart, h.ShmBaseAddr + 12);
  EXPECT_EQ(h.pWrite, h.ShmDataStart);
  // A reader starts at the writer's position at the time of its init, so this item is already
  // behind it.
  ASSERT_EQ(ring.Put(168, 1), 1);  // before the reader: never seen
  std::vector<uint8_t> other(ring.bytes);
  ShmRingReader r;
  ASSERT_EQ(ShmRing_ReaderInit(&r, other.data(), 4096, kRecordCarries), 1);
  ShmItem item;
  EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_EMPTY);
  for (uint32_t pts = 2; pts <= 4; pts++) ASSERT_EQ(ring.Put(168, pts, pts - 2), 1);
  // Both vectors have the same size, so the bytes are copied into the existing buffer and the
  // address r was set up with stays good.
  other = ring.bytes;
  for (uint32_t pts = 2; pts <= 4; pts++) {
    ASSERT_EQ(ShmRing_Next(&r, &item), SHM_READ_ITEM);
    EXPECT_EQ(item.head.pts, pts);
    EXPECT_EQ(item.head.channel_id, pts - 2);
    EXPECT_EQ(item.item_len, 196u);
    // The item must point into the copy. An address taken over from the header untranslated would
    // point into ring.bytes instead.
    EXPECT_GE(item.item, other.data());
    EXPECT_LT(item.item + item.item_len, other.data() + other.size());
    EXPECT_EQ(item.payload[0], pts);
    EXPECT_EQ(std::memcmp(item.payload + 168, "zamp", 4), 0);
  }
  EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_EMPTY);
}

// The first item takes 30 + 28 = 58 bytes and ends at offset 70; the second needs 14 + 28 = 42. In
// the 112-byte ring it would end exactly at 112, which already counts as not fitting, so it goes
// to the data start. A header with len 0 marks the skipped tail, but only when more than 24 bytes
// are left; with 24 or fewer, nothing is written and the reader has to wrap by itself.
TEST(ShmRing, ItemsNeverEndAtOrPastTheSegmentEnd) {
  struct Case {
    const char *what;
    uint32_t size;  // first item (58 bytes) leaves size - 70 bytes
    bool marker;    // a wrap marker is left after the first item
  } cases[] = {
      {"second item would end exactly at the end", 12 + 58 + 42, true},
      {"24 bytes left: readers wrap by the count", 12 + 58 + 24, false},
      {"25 bytes left: marker", 12 + 58 + 25, true},
  };
  for (const auto &c : cases) {
    MemRing ring(c.size);
    ShmRingReader r;
    ASSERT_EQ(ShmRing_ReaderInit(&r, ring.bytes.data(), c.size, kRecordCarries), 1);
    ASSERT_EQ(ring.Put(30, 1), 1);
    ShmItem item;
    ASSERT_EQ(ShmRing_Next(&r, &item), SHM_READ_ITEM) << c.what;
    EXPECT_EQ(ring.w.write_off, 70u);
    ASSERT_EQ(ring.Put(14, 2), 1) << c.what;
    EXPECT_EQ(ring.w.write_off, 12u + 42) << c.what;  // placed at the data start
    if (c.marker) {
      EXPECT_EQ(ring.LenAt(70), 0u) << c.what;
    } else {
      EXPECT_EQ(ring.bytes[70], 0xEE) << c.what;  // the tail is left alone
    }
    ASSERT_EQ(ShmRing_Next(&r, &item), SHM_READ_ITEM) << c.what;
    EXPECT_EQ(item.head.pts, 2u) << c.what;
    EXPECT_EQ(item.item, ring.bytes.data() + 12) << c.what;
    EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_EMPTY) << c.what;
    // Going round the end is normal reading and must not be counted as a resync.
    EXPECT_EQ(r.resyncs, 0u) << c.what;
  }
}

TEST(ShmRing, ItemsThatCannotBePlacedAreDroppedAndCounted) {
  MemRing ring(12 + 58 + 25);  // data area 83 bytes: items up to 82 bytes
  // 54 + 28 = 82 bytes fits. One byte more would fill the 83-byte data area and end at the segment
  // end, so it can never be placed, even in an empty ring.
  EXPECT_EQ(ring.Put(54, 1), 1);
  EXPECT_EQ(ring.Put(55, 2), 0);
  EXPECT_EQ(ring.w.dropped_nofit.load(), 1u);
  MemRing big(0x300000);
  std::vector<uint8_t> payload(PES_MAX_LEN + 1);
  ShmChunk part{payload.data(), PES_MAX_LEN + 1};
  EXPECT_EQ(ShmRing_Put(&big.w, AudioHead(0, PES_MAX_LEN + 1, 1), &part, 1), 0);
  EXPECT_EQ(big.w.dropped_oversize.load(), 1u);
  part.len = PES_MAX_LEN;
  EXPECT_EQ(ShmRing_Put(&big.w, AudioHead(0, PES_MAX_LEN, 1), &part, 1), 1);
  // The header's len must be what the pieces hold.
  ShmChunk two[2] = {{payload.data(), 10}, {payload.data(), 5}};
  // The pieces hold 10 + 5 = 15 bytes. A header saying 14 gets the item dropped; the same pieces
  // under a header saying 15 go in.
  EXPECT_EQ(ShmRing_Put(&big.w, AudioHead(0, 14, 1), two, 2), 0);
  EXPECT_EQ(big.w.dropped_badlen.load(), 1u);
  EXPECT_EQ(ShmRing_Put(&big.w, AudioHead(0, 15, 1), two, 2), 1);
  EXPECT_EQ(big.w.items.load(), 2u);
}

// The first of two waiting items is damaged. Its length can't be trusted to find the second, so
// the reader gives up both and goes on from the writer's position: it reports one resync, then an
// empty ring, then reads item 3. The end check includes the boundary: 12 + 4056 + 28 = 4096 is
// refused although no byte lies outside.
TEST(ShmRing, DamagedItemsSendTheReaderToTheWriter) {
  struct Case {
    const char *what;
    size_t offset;  // within the item's header
    uint32_t value;
    size_t width;
  } cases[] = {
      {"len above the maximum", offsetof(PesHeader, len), PES_MAX_LEN + 1, 4},
      {"item ends past the segment", offsetof(PesHeader, len), 4060, 4},
      {"item ends exactly at the segment end", offsetof(PesHeader, len), 4096 - 12 - 28, 4},
      {"audio channel not carried", offsetof(PesHeader, channel_id), 4, 4},
      {"unknown data type", offsetof(PesHeader, data_type), 7, 1},
      {"index block in a ring", offsetof(PesHeader, data_type), PES_DATA_INDEX, 1},
  };
  for (const auto &c : cases) {
    MemRing ring(4096);
    ShmRingReader r;
    ASSERT_EQ(ShmRing_ReaderInit(&r, ring.bytes.data(), 4096, kRecordCarries), 1);
    ASSERT_EQ(ring.Put(100, 1), 1);
    ASSERT_EQ(ring.Put(100, 2), 1);
    // Copies the low bytes of value, as the platform is little-endian; width 1 keeps the
    // neighbouring header fields as they were.
    std::memcpy(&ring.bytes[12 + c.offset], &c.value, c.width);
    ShmItem item;
    EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_RESYNC) << c.what;
    EXPECT_EQ(r.resyncs, 1u) << c.what;
    EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_EMPTY) << c.what;
    ASSERT_EQ(ring.Put(100, 3), 1);
    ASSERT_EQ(ShmRing_Next(&r, &item), SHM_READ_ITEM) << c.what;
    EXPECT_EQ(item.head.pts, 3u) << c.what;
  }
  // Video items: channel and picture type checked too.
  for (auto [channel, frame_type] : {std::pair<uint32_t, uint8_t>{16, I_PICTURE}, {3, 2}}) {
    MemRing ring(4096);
    ShmRingReader r;
    ASSERT_EQ(ShmRing_ReaderInit(&r, ring.bytes.data(), 4096, kRecordCarries), 1);
    // The audio header is turned into a video one. The writer accepts both cases, so it is the
    // reader that refuses them: channel 16 is past the carried 0-15, and picture type 2 is refused
    // on a carried channel.
    PesHeader h = AudioHead(channel, 4, 9);
    h.media_type = PES_MEDIA_VIDEO;
    h.data_type = PES_DATA_VIDEO;
    h.frame_type = frame_type;
    ShmChunk part{"abcd", 4};
    ASSERT_EQ(ShmRing_Put(&ring.w, h, &part, 1), 1);
    ShmItem item;
    EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_RESYNC) << channel;
  }
}

TEST(ShmRing, DamagedWakeBlockNeverTakesTheReaderOutsideTheRing) {
  // The published count jumps around: the reader starts again where it
  // points and reads the items placed from there on.
  for (uint64_t delta : {uint64_t{1}, uint64_t{4096}, uint64_t{1} << 40, ~uint64_t{0} - 100}) {
    MemRing ring(4096);
    ShmRingReader r;
    ASSERT_EQ(ShmRing_ReaderInit(&r, ring.bytes.data(), 4096, kRecordCarries), 1);
    ASSERT_EQ(ring.Put(100, 1), 1);
    // The sum may wrap: adding ~0 - 100 takes 101 off the count, so this covers a count that went
    // backwards as well as ones that jumped ahead.
    const uint64_t bad = ring.Written() + delta;
    std::memcpy(&ring.bytes[ShmRing_WakeOffset(4096) + offsetof(ShmWakeBlock, Written)], &bad, 8);
    ShmItem item;
    int res = ShmRing_Next(&r, &item);
    // Which result comes back depends on where the bad count points, so only the bounds are
    // checked. The loop is limited because a bad count could keep yielding items.
    for (int i = 0; i < 4 && res == SHM_READ_ITEM; i++) {
      EXPECT_GE(item.item, ring.bytes.data() + SHM_DATA_OFFSET) << delta;
      EXPECT_LT(item.item + item.item_len, ring.bytes.data() + 4096) << delta;
      res = ShmRing_Next(&r, &item);
    }
    EXPECT_NE(res, SHM_READ_ERROR) << delta;
    EXPECT_GE(r.pos, SHM_DATA_OFFSET) << delta;
    EXPECT_LT(r.pos, 4096u) << delta;
  }
  // A segment whose wake block was never set up is not read.
  std::vector<uint8_t> none(ShmRing_SegmentSize(4096), 0);
  ShmRingReader fresh;
  EXPECT_EQ(ShmRing_ReaderInit(&fresh, none.data(), 4096, kRecordCarries), 0);
}

// Items of 48 to 97 bytes go round a 300-byte data area many times. The count modulo 300 must
// equal the write position, which holds only if the tail bytes skipped at a wrap are counted too.
// Readers derive their position from the count, so leaving the tail out would put them in the
// middle of an item.
TEST(ShmRing, PublishedCountFollowsTheWritePositionAcrossWraps) {
  MemRing ring(12 + 300);
  ShmRingReader r;
  ASSERT_EQ(ShmRing_ReaderInit(&r, ring.bytes.data(), 12 + 300, kRecordCarries), 1);
  ShmItem item;
  for (uint32_t pts = 1; pts <= 40; pts++) {
    ASSERT_EQ(ring.Put(20 + pts % 50, pts), 1);
    ShmHeader h;
    std::memcpy(&h, ring.bytes.data(), sizeof h);
    EXPECT_EQ(ring.Written() % 300, h.pWrite - h.ShmDataStart) << pts;
    uint32_t off = 0;
    ASSERT_EQ(ShmRing_WriteOffset(&r, &off), 1);
    EXPECT_EQ(off, h.pWrite - h.ShmBaseAddr) << pts;
    ASSERT_EQ(ShmRing_Next(&r, &item), SHM_READ_ITEM) << pts;
    EXPECT_EQ(item.head.pts, pts);
    EXPECT_EQ(ShmRing_Lag(&r), 0u) << pts;
  }
  EXPECT_EQ(r.resyncs, 0u);
}

TEST(ShmRing, AHeldItemStaysIntactUntilTheWriterReachesItsBytesAndALappedReaderStartsAgain) {
  // Data area 4084 bytes, items of 128 bytes: 30 more fit behind the held
  // one; the 31st wraps and lands on its first bytes.
  MemRing ring(4096);
  ShmRingReader r;
  ASSERT_EQ(ShmRing_ReaderInit(&r, ring.bytes.data(), 4096, kRecordCarries), 1);
  ASSERT_EQ(ring.Put(100, 1), 1);
  ShmItem held;
  ASSERT_EQ(ShmRing_Next(&r, &held), SHM_READ_ITEM);
  uint32_t pts = 2;
  int intact_puts = 0;
  // Items 1 to 31 end at 12 + 31 * 128 = 3980, leaving 116 bytes, too few for another. Item 32
  // therefore goes to the data start and overwrites the held one, so 30 puts leave it intact and
  // the next one ends the loop.
  for (; pts < 60 && ShmRing_Intact(&r, held); pts++) {
    ASSERT_EQ(ring.Put(100, pts), 1);
    if (ShmRing_Intact(&r, held)) intact_puts++;
  }
  EXPECT_EQ(intact_puts, 30);
  EXPECT_EQ(ring.w.write_off, 12u + 128);  // the overwriting item sits at the data start
  // More than a ring goes by: the reader starts again at the writer.
  for (; pts < 2 + 40; pts++) ASSERT_EQ(ring.Put(100, pts), 1);
  // At the overwriting put the lag was exactly one data area, 4084 bytes: 30 items, the skipped
  // 116 and the new 128. The nine further puts bring it to 5236, clearly past what the ring can
  // still hold.
  EXPECT_GT(ShmRing_Lag(&r), 4096u - 12);
  ShmItem item;
  EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_RESYNC);
  EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_EMPTY);
  ASSERT_EQ(ring.Put(100, 99), 1);
  ASSERT_EQ(ShmRing_Next(&r, &item), SHM_READ_ITEM);
  EXPECT_EQ(item.head.pts, 99u);
  EXPECT_EQ(ShmRing_Intact(&r, item), 1);
}

// A restart puts the write position back at the data start, but an attached reader knows only the
// count. Three items left it 384 bytes into a round, so the next multiple of 4084 is just 3700
// ahead, which could pass for unread data. The count has to go on to a later multiple, more than a
// full ring ahead, for the reader to see that it was lapped.
TEST(ShmRing, ARestartedWriterMovesItsCountOnSoAttachedReadersStartAgain) {
  MemRing ring(4096);
  ShmRingReader r;
  ASSERT_EQ(ShmRing_ReaderInit(&r, ring.bytes.data(), 4096, kRecordCarries), 1);
  for (uint32_t pts = 1; pts <= 3; pts++) ASSERT_EQ(ring.Put(100, pts), 1);
  const uint64_t before = ring.Written();
  ShmRingWriter again;
  ASSERT_EQ(ShmRing_WriterInit(&again, ring.bytes.data(), 4096), 1);
  EXPECT_GT(ring.Written(), before + (4096 - 12));
  EXPECT_EQ(ring.Written() % (4096 - 12), 0u);  // pWrite is at the data start again
  ShmItem item;
  EXPECT_EQ(ShmRing_Next(&r, &item), SHM_READ_RESYNC);
  PesHeader h = AudioHead(1, 10, 7);
  ShmChunk part{"0123456789", 10};
  // Written through the new writer, since ring.w still holds the position from before the restart.
  ASSERT_EQ(ShmRing_Put(&again, h, &part, 1), 1);
  ASSERT_EQ(ShmRing_Next(&r, &item), SHM_READ_ITEM);
  EXPECT_EQ(item.head.pts, 7u);
  EXPECT_EQ(item.item, ring.bytes.data() + SHM_DATA_OFFSET);
}

namespace {
// State letter of thread tid of this process ('S' while it sleeps).
char ThreadState(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(f, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}
}  // namespace

TEST(ShmRing, ASleepingReaderWakesOnlyForTheChannelsItFollows) {
  MemRing ring(4096);
  ShmRingReader r;
  ASSERT_EQ(ShmRing_ReaderInit(&r, ring.bytes.data(), 4096, kRecordCarries), 1);
  EXPECT_EQ(ShmRing_Wait(&r, ShmWake_Video(3), 10), 0);  // nothing comes: time-out
  ASSERT_EQ(ring.Put(20, 1, 2), 1);
  // The unread item is on audio channel 2, not on the channel asked for: the mask only chooses
  // what ends a sleep, and anything unread prevents the sleep altogether.
  EXPECT_EQ(ShmRing_Wait(&r, ShmWake_Video(3), 5000), 1);  // unread items: at once
  // Without this the item above would still be unread and the sleeper's wait would return at once.
  ShmRing_Skip(&r);

  std::atomic<pid_t> tid{0};
  // -1 means the wait has not returned, as distinct from 0 for a time-out and 1 for a wake.
  std::atomic<int> result{-1};
  std::thread sleeper([&] {
    tid = (pid_t)syscall(SYS_gettid);
    result = ShmRing_Wait(&r, ShmWake_Video(3) | ShmWake_Audio(1), 20000);
  });
  auto asleep = [&] { return tid.load() && ThreadState(tid.load()) == 'S'; };
  // The wakes below must reach a reader that is already asleep; sent earlier, they would not test
  // which channels end the sleep.
  ASSERT_TRUE(WaitFor(asleep, kWaitContentMs));
  // Wakes of other channels pass it by (the count moved, so it is told
  // only when it looks again).
  ShmRing_Wake(&ring.w, ShmWake_Video(5));
  ShmRing_Wake(&ring.w, ShmWake_Audio(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(result.load(), -1);
  // No item was put, so a result of 1 reports the wake, not that there is something to read.
  ShmRing_Wake(&ring.w, ShmWake_Audio(1));
  sleeper.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(ShmWake_ItemBits(AudioHead(1, 4, 0)), ShmWake_Audio(1));
  // The arguments are channel bit sets, video first: 0x8 is bit 3 and 0x2 is bit 1.
  EXPECT_EQ(ShmWake_Mask(0x8, 0x2), ShmWake_Video(3) | ShmWake_Audio(1));
}
