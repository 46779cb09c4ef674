// Record file format: stored offsets, the file name rule and the bounded
// reader on good, cut and damaged files (every damage gives an error, never
// a crash or a read outside the file).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "tests/support/test_support.h"

namespace {

// Builds a small record file in memory, writes variants of it to disk and checks what the reader
// accepts, returns or refuses. BuildFile appends the raw bytes of each struct, so offsets in the
// tests follow from the struct sizes. The fixture's Open puts a byte string on disk and opens a
// RecordReader on it; the index load or the item walk comes only after that succeeds. The damage
// tests patch a copy of the good bytes, so each case starts from the same valid file. Two tests
// need no file and check the stored layout and the name rule directly.
template <typename T>
void Append(std::string *s, const T &v) {
  s->append(reinterpret_cast<const char *>(&v), sizeof v);
}

// A small file: header, minute 1 (I, P on channel 0, I on channel 1, audio),
// block of 2 entries, minute 2 (P on channel 0), empty block at close, then
// an unindexed I-frame and a cut one.
struct Built {
  std::string bytes;
  std::vector<uint64_t> iframes;  // offsets of the indexed I-frames
};

// With a 1428-byte file header and 24-byte item headers, the frames start at 1428, 1752, 1876 and
// 2150. The first block covers 2342 to 2462, the lone P-frame follows, and the empty block covers
// 2576 to 2676.
Built BuildFile() {
  Built b;
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.StartTime = 1700000000;
  Append(&b.bytes, h);
  uint64_t block_start = RECORD_HEADER_SIZE;
  std::vector<IndexItem> entries;
  auto frame = [&](uint32_t ch, uint8_t type, uint8_t data_type, uint32_t len) {
    PesHeader p{};
    p.channel_id = ch;
    p.data_type = data_type;
    p.frame_type = type;
    p.time = 1700000000 + (uint32_t)b.bytes.size() % 7;
    p.len = len;
    if (data_type == PES_DATA_VIDEO && type == I_PICTURE) {
      // The entry must be made before the header is appended, while the current size is still the
      // offset of this frame.
      entries.push_back(IndexItem_Make(p.time, (uint8_t)ch, b.bytes.size()));
      b.iframes.push_back(b.bytes.size());
    }
    Append(&b.bytes, p);
    b.bytes.append(len, 'x');
  };
  auto block = [&] {
    IndexHead head{};
    head.StartMagicalword = INDEX_START_MAGIC;
    head.data_type = PES_DATA_INDEX;
    // Counts what follows the 24-byte head: 10 bytes per entry and a 76-byte tail. Two entries
    // give 96, so a walk by item length steps over the whole 120-byte block.
    head.len = (uint32_t)(entries.size() * 10 + 76);
    // Taken before the head is appended, so it counts frame bytes only. The first block gets 2342
    // - 1428 = 914, and its BlockSpan becomes 914 + 120 = 1034, which leads back to the data
    // start.
    const uint64_t frames = b.bytes.size() - block_start;
    Append(&b.bytes, head);
    for (const IndexItem &e : entries) Append(&b.bytes, e);
    IndexTail tail{};
    tail.IndexCount = (uint32_t)entries.size();
    tail.BlockSpan = (uint32_t)(frames + IndexBlk_Size(tail.IndexCount));
    tail.EndMagicalword = INDEX_END_MAGIC;
    Append(&b.bytes, tail);
    block_start = b.bytes.size();
    entries.clear();
  };
  frame(0, I_PICTURE, PES_DATA_VIDEO, 300);
  frame(0, P_PICTURE, PES_DATA_VIDEO, 100);
  frame(1, I_PICTURE, PES_DATA_VIDEO, 250);
  frame(2, PES_AUDIO_FRAME_TYPE, PES_DATA_AUDIO, 168);
  block();
  frame(0, P_PICTURE, PES_DATA_VIDEO, 90);
  block();
  // The final header can only be filled in once both blocks exist, because EffectiveOffset (2676
  // here) is the end of the last one.
  FileHeader final_h = h;
  final_h.TotalIndex = 2;
  final_h.EffectiveOffset = b.bytes.size();
  final_h.EndTime = h.StartTime + 60;
  std::memcpy(b.bytes.data(), &final_h, sizeof final_h);
  frame(0, I_PICTURE, PES_DATA_VIDEO, 80);  // after the last block: not indexed
  // The frame helper has recorded this I-frame, but no later block stores its entry, so it must
  // leave the expected list.
  b.iframes.pop_back();
  frame(0, P_PICTURE, PES_DATA_VIDEO, 500);
  // The last frame starts at 2780 and claims to run to 3304, but the file now ends at 3104.
  b.bytes.resize(b.bytes.size() - 200);      // cut in the middle of a frame
  return b;
}

class RecordFileTest : public ::testing::Test {
 protected:
  // Writes bytes to a file and opens a reader on it; result of the open.
  int Open(const std::string &bytes, RecordReader *r) {
    // Loops call this once per variant, so the previous descriptor is closed here. A reader from
    // an earlier call must not be used afterwards.
    if (fd_ >= 0) close(fd_);
    std::string path = root_.dir + "/f.h264";
    FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Closing flushes the buffered bytes, which must be on file before the reader looks at its
    // size and content.
    std::fclose(f);
    fd_ = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd_, 0);
    return RecordFile_OpenReader(r, fd_);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  TempRoot root_;
  int fd_ = -1;
};

TEST(RecordFileFormat, StoredOffsetsAndMagicBytes) {
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.StartTime = 0x11223344;
  h.EffectiveOffset = 0x0102030405ull;
  unsigned char raw[sizeof h];
  std::memcpy(raw, &h, sizeof h);
  EXPECT_EQ(raw[0], 34);
  EXPECT_EQ(raw[1404], 0x44);
  EXPECT_EQ(raw[1407], 0x11);
  EXPECT_EQ(raw[1420], 0x05);
  EXPECT_EQ(raw[1424], 0x01);
  unsigned char m[4];
  std::memcpy(m, &INDEX_START_MAGIC, 4);
  // The explicit length of 4 keeps the trailing zero byte in the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(m), 4), std::string("QEV\0", 4));
  std::memcpy(m, &INDEX_END_MAGIC, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(m), 4), std::string("WOB\0", 4));
  // Offsets beyond 4 GiB keep bits 32-39 in byte 5.
  IndexItem e = IndexItem_Make(7, 0x13, 0x12'3456'789Aull);
  unsigned char er[10];
  std::memcpy(er, &e, sizeof e);
  EXPECT_EQ(er[4], 0x13);
  EXPECT_EQ(er[5], 0x12);
  EXPECT_EQ(er[6], 0x9A);
  EXPECT_EQ(IndexItem_Offset(e), 0x12'3456'789Aull);
}

TEST(RecordFileFormat, NameHoldsDiskLocalStartAndStandard) {
  struct tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 14;
  tm.tm_isdst = -1;
  // Going through local time makes the expected name the same in whatever zone the test runs.
  const time_t t = mktime(&tm);
  char name[RECORD_NAME_LEN];
  ASSERT_EQ(RecordFile_MakeName(name, 0, t, 1), 1);
  EXPECT_STREQ(name, "/hdda/20240315_140000_ps.h264");
  EXPECT_EQ(std::strlen(name), 29u);
  ASSERT_EQ(RecordFile_MakeName(name, 1, t + 61, 0), 1);
  EXPECT_STREQ(name, "/hddb/20240315_140101_ns.h264");
  // Disk numbers map to letters from 0 for a, so 25 is the last one and 26 has no letter.
  EXPECT_EQ(RecordFile_MakeName(name, 26, t, 1), 0);
  EXPECT_EQ(RecordFile_MakeName(name, -1, t, 1), 0);
}

TEST_F(RecordFileTest, IndexLoadsInFileOrderAndTheCutTailIsTheEndOfData) {
  Built b = BuildFile();
  RecordReader r;
  ASSERT_EQ(Open(b.bytes, &r), 1) << r.error;
  IndexItem items[8];
  uint32_t n = 0;
  ASSERT_EQ(RecordFile_LoadIndex(&r, items, 8, &n), 1) << r.error;
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(IndexItem_Offset(items[0]), b.iframes[0]);
  EXPECT_EQ(IndexItem_Offset(items[1]), b.iframes[1]);
  EXPECT_EQ(RecordFile_LoadIndex(&r, items, 1, &n), 0);  // no room: refused, not overrun

  // Walk item by item: 4 frames, block, 1 frame, block, 1 frame, then the cut.
  uint64_t pos = RECORD_HEADER_SIZE, next = 0;
  PesHeader h;
  std::vector<uint8_t> types;
  int got;
  // The walk is bounded by the file size, not EffectiveOffset, so it also reaches the unindexed
  // I-frame. On the cut frame pos stays at 2780, as it moves only after a good item.
  while ((got = RecordFile_ItemAt(&r, pos, r.file_size, &h, &next)) == RECORD_ITEM_OK) {
    types.push_back(h.data_type);
    pos = next;
  }
  EXPECT_EQ(got, RECORD_ITEM_END);
  EXPECT_EQ(types, (std::vector<uint8_t>{2, 2, 2, 3, 0xFF, 2, 0xFF, 2}));
  EXPECT_LT(pos, r.file_size);
}

struct Damage {
  const char *what;
  size_t at_from_end_of_index;  // 0: use `at` from the start instead
  size_t at;
  uint32_t value;
  bool open_fails;  // else the index load fails
};

TEST_F(RecordFileTest, DamagedHeaderOrIndexIsAnErrorNeverACrash) {
  const Built good = BuildFile();
  FileHeader h;
  std::memcpy(&h, good.bytes.data(), sizeof h);
  const size_t eff = (size_t)h.EffectiveOffset;
  const Damage rows[] = {
      {"file type", 0, 0, 35, true},
      {"TotalIndex beyond the indexed bytes", 0, 1416, 0x10000000, true},
      {"TotalIndex more than the blocks hold", 0, 1416, 3, false},
      {"EffectiveOffset past the file", 0, 1420, 0x7FFFFFFF, true},
      {"EffectiveOffset inside the header", 0, 1420, 100, true},
      {"end magic", 4, 0, 0x12345678, false},
      {"BlockSpan below the block", 8, 0, 99, false},
      {"BlockSpan past the data start", 8, 0, 0x7FFFFFF0, false},
      {"IndexCount past the data start", 12, 0, 0x0FFFFFFF, false},
      {"start magic", 100, 0, 0, false},
  };
  for (const Damage &d : rows) {
    SCOPED_TRACE(d.what);
    std::string bytes = good.bytes;
    // The last block is empty, so from its end the end magic lies 4 bytes back, BlockSpan 8,
    // IndexCount 12 and the start magic the full 100.
    size_t at = d.at_from_end_of_index ? eff - d.at_from_end_of_index : d.at;
    // Only four bytes are replaced; for the 8-byte EffectiveOffset that is the low half, and the
    // high half stays zero.
    std::memcpy(bytes.data() + at, &d.value, 4);
    RecordReader r;
    int opened = Open(bytes, &r);
    if (d.open_fails) {
      EXPECT_EQ(opened, 0);
      EXPECT_NE(r.error[0], 0);
      continue;
    }
    ASSERT_EQ(opened, 1) << r.error;
    IndexItem items[16];
    uint32_t n = 0;
    EXPECT_EQ(RecordFile_LoadIndex(&r, items, 16, &n), 0);
    EXPECT_NE(r.error[0], 0);
  }
}

TEST_F(RecordFileTest, EntriesNamingForeignChannelsOrOffsetsAreRefused) {
  Built good = BuildFile();
  FileHeader h;
  std::memcpy(&h, good.bytes.data(), sizeof h);
  // The first block's first entry lies right after its head.
  const size_t first_block = good.bytes.find(std::string("QEV\0", 4), RECORD_HEADER_SIZE);
  ASSERT_NE(first_block, std::string::npos);
  // An entry holds the time in bytes 0 to 3, the flags with the channel in byte 4 and the offset
  // from byte 5, its low 32 bits starting at byte 6.
  const size_t entry = first_block + sizeof(IndexHead);
  for (int k = 0; k < 2; k++) {
    std::string bytes = good.bytes;
    RecordReader r;
    if (k == 0) {
      bytes[entry + 4] = 9;  // channel 9 on a 4-channel recorder
      ASSERT_EQ(Open(bytes, &r), 1);
      // The channel limit is set between open and load, since the load is what checks the entries
      // against it.
      r.video_channels = 4;
    } else {
      const uint32_t past = (uint32_t)first_block;  // at the block itself, not before it
      std::memcpy(bytes.data() + entry + 6, &past, 4);
      ASSERT_EQ(Open(bytes, &r), 1);
    }
    IndexItem items[4];
    uint32_t n;
    EXPECT_EQ(RecordFile_LoadIndex(&r, items, 4, &n), 0) << k;
  }
}

TEST_F(RecordFileTest, EveryByteOfTheIndexAreaDamagedStillReadsSafely) {
  const Built good = BuildFile();
  FileHeader h;
  std::memcpy(&h, good.bytes.data(), sizeof h);
  const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80};
  for (size_t at = 1404; at < h.EffectiveOffset; at++) {
    // Skips the frame data: positions 1404 to 1427 are tried, then 1428 jumps to 2376, and the
    // loop runs on through 2675.
    if (at >= sizeof h && at < h.EffectiveOffset - 300) at = h.EffectiveOffset - 300;
    for (uint8_t v : values) {
      std::string bytes = good.bytes;
      bytes[at] = (char)v;
      RecordReader r;
      // A refused open is a valid outcome here; only what a successful load returns has to hold
      // up.
      if (!Open(bytes, &r)) continue;
      IndexItem items[64];
      uint32_t n = 0;
      if (RecordFile_LoadIndex(&r, items, 64, &n)) {
        ASSERT_LE(n, 64u);
        for (uint32_t i = 0; i < n; i++) ASSERT_LT(IndexItem_Offset(items[i]), r.file_size);
      }
    }
  }
}

}  // namespace
