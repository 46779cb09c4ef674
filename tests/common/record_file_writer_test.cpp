// Writer half of the record file format: golden block bytes, a round trip
// through the bounded reader, refused frames, a file cut at every byte
// around an index block, failed block and header writes injected through
// the file layer, an existing file's tail counted into the block it would
// have had, and a header placed behind a player program and read back
// through the bounded reader; the zone a file's name tells (a record
// file's, a time-range backup's), else this process's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kStart = 1773000000;

// One frame item: PesHeader + len payload bytes.
std::vector<uint8_t> Item(uint32_t ch, uint8_t data_type, uint8_t frame_type, uint32_t time,
                          uint32_t len) {
  PesHeader h{};
  h.channel_id = ch;
  h.media_type = data_type == PES_DATA_AUDIO ? PES_MEDIA_AUDIO : PES_MEDIA_VIDEO;
  h.data_type = data_type;
  h.frame_type = data_type == PES_DATA_AUDIO ? PES_AUDIO_FRAME_TYPE : frame_type;
  h.time = time;
  h.len = len;
  std::vector<uint8_t> v(sizeof h + len, (uint8_t)(0x40 + ch));
  std::memcpy(v.data(), &h, sizeof h);
  return v;
}

PesHeader HeadOf(const std::vector<uint8_t> &item) {
  PesHeader h;
  std::memcpy(&h, item.data(), sizeof h);
  return h;
}

FileHeader Header() {
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.RecordChannel = 0x29;
  h.VersionWord = 0x15020009;
  std::snprintf(h.DeviceName, sizeof h.DeviceName, "gate");
  h.RecordingFlag = 1;
  h.MinuteType[3][12] = RECORD_TYPE_MOTION;
  h.StartTime = kStart;
  h.EndTime = kStart;
  h.TotalIndex = 77;             // the writer owns the index fields
  h.EffectiveOffset = 1u << 30;
  h.FileSizeMB = 5;
  return h;
}

// A frame as the test expects to find it again.
struct Written {
  uint64_t at;
  PesHeader head;
  uint8_t alarm;  // flags asked for its entry
};

// Writes through the writer half and remembers what went where.
class Writer {
 public:
  explicit Writer(uint32_t item_max = 16) : buf_(IndexBlk_Size(item_max)) {
    RecordFile_WriterInit(&w, buf_.data(), item_max);
  }
  // Frame; video I-frames get their entry.
  int Frame(uint32_t ch, uint8_t data_type, uint8_t frame_type, uint32_t time, uint32_t len,
            uint8_t alarm = 0) {
    const std::vector<uint8_t> item = Item(ch, data_type, frame_type, time, len);
    uint64_t at = 0;
    if (!RecordFile_WriteFrame(&w, item.data(), (uint32_t)item.size(), &at)) return 0;
    const PesHeader h = HeadOf(item);
    frames.push_back({at, h, alarm});
    if (data_type == PES_DATA_AUDIO) return 1;
    video_bytes[ch] += item.size();
    if (frame_type != I_PICTURE) return 1;
    if (!RecordFile_IndexFrame(&w, h, at, alarm)) return 0;
    pending.push_back(frames.back());
    return 1;
  }
  int Block() {
    if (!RecordFile_CloseBlock(&w)) return 0;
    indexed.insert(indexed.end(), pending.begin(), pending.end());
    pending.clear();
    kb_at_block.emplace_back(std::begin(video_bytes), std::end(video_bytes));
    return 1;
  }
  RecordFileWriter w;
  std::vector<Written> frames, pending, indexed;
  uint64_t video_bytes[RECORD_CHANNELS] = {};
  std::vector<std::vector<uint64_t>> kb_at_block;  // video bytes per channel at each block

 private:
  std::vector<uint8_t> buf_;
};

// What the bounded reader makes of a file.
struct Read {
  bool ok = false;
  FileHeader header{};
  uint64_t size = 0;
  std::vector<IndexItem> items;
  std::vector<RecordBlockInfo> blocks;  // file order
  std::string error;
};

Read ReadFile(const std::string &path) {
  Read out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  RecordReader r;
  if (RecordFile_OpenReader(&r, fd) && RecordFile_CheckIndex(&r)) {
    out.header = r.header;
    out.size = r.file_size;
    out.items.resize(r.header.TotalIndex);
    uint32_t got = 0;
    if (RecordFile_LoadIndex(&r, out.items.data(), (uint32_t)out.items.size(), &got)) {
      out.ok = true;
      for (uint64_t end = r.header.EffectiveOffset; end > RECORD_HEADER_SIZE;) {
        RecordBlockInfo b;
        if (!RecordFile_ReadBlockAt(&r, end, &b)) {
          out.ok = false;
          break;
        }
        out.blocks.insert(out.blocks.begin(), b);
        end -= b.span;
      }
      // Every entry names a video frame of its channel, kind and time.
      for (const IndexItem &e : out.items) {
        PesHeader h;
        uint64_t next;
        if (RecordFile_ItemAt(&r, IndexItem_Offset(e), r.file_size, &h, &next) != RECORD_ITEM_OK ||
            h.data_type != PES_DATA_VIDEO || h.channel_id != (e.flags & INDEX_FLAG_CHANNEL) ||
            h.time != e.time ||
            h.frame_type != (e.flags & INDEX_FLAG_FRAME) >> INDEX_FLAG_FRAME_SHIFT)
          out.ok = false;
      }
    }
  }
  if (!out.ok) out.error = r.error;
  close(fd);
  return out;
}

void WriteBytes(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

class RecordFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root_.dir), 1);
    FileIO_ClearFaults();
  }
  void TearDown() override {
    FileIO_ClearFaults();
    if (fd_ >= 0) FileIO_Close(fd_);
  }
  // Creates the file /<name> of the root through the file layer.
  int Create(Writer *wr, const char *name, uint64_t base = 0) {
    board_ = std::string("/") + name;
    fd_ = FileIO_Open(board_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd_, 0);
    return RecordFile_WriterCreate(&wr->w, fd_, base, Header());
  }
  std::string Host() const { return root_.Path(board_); }
  TempRoot root_;
  std::string board_;
  int fd_ = -1;
};

TEST(RecordFileBlock, GoldenBytesOfABlockAndTheLimitsOfItsBuffer) {
  const IndexItem items[2] = {IndexItem_Make(0x01020304, 0x53, 0x05'0000'1234ull),
                              IndexItem_Make(7, 0x01, 1428)};
  uint64_t bytes[RECORD_CHANNELS] = {};
  bytes[0] = 5 * 1024 + 1023;  // rounded down to 5 KiB
  bytes[15] = 1ull << 42;      // the low 32 bits of the quotient
  std::vector<uint8_t> out(IndexBlk_Size(2));
  ASSERT_EQ(RecordFile_BuildBlock(out.data(), out.size(), items, 2, bytes, 1000), 120u);
  std::vector<uint8_t> want(120, 0);
  std::memcpy(want.data(), "QEV", 3);
  want[7] = 0xFF;
  want[20] = 96;  // 10n + 76
  std::memcpy(want.data() + 24, items, sizeof items);
  want[44] = 5;   // ChannelKB[0]; ChannelKB[15] is 2^32 KiB, whose low 32 bits are 0
  want[108] = 2;  // IndexCount
  const uint32_t span = 1120;
  std::memcpy(want.data() + 112, &span, 4);
  std::memcpy(want.data() + 116, "WOB", 3);
  EXPECT_EQ(out, want);

  // Entries already in place at out + 24 stay as they are.
  std::vector<uint8_t> again(out.size());
  std::memcpy(again.data() + 24, items, sizeof items);
  ASSERT_EQ(RecordFile_BuildBlock(again.data(), again.size(),
                                  reinterpret_cast<const IndexItem *>(again.data() + 24), 2, bytes,
                                  1000),
            120u);
  EXPECT_EQ(again, out);
  // Refused: a buffer too small, a span past 32 bits.
  EXPECT_EQ(RecordFile_BuildBlock(out.data(), out.size() - 1, items, 2, bytes, 0), 0u);
  EXPECT_EQ(RecordFile_BuildBlock(out.data(), out.size(), items, 2, bytes, UINT32_MAX - 119), 0u);
  EXPECT_EQ(RecordFile_BuildBlock(out.data(), out.size(), items, 2, bytes, UINT32_MAX - 120), 120u);
}

TEST_F(RecordFileWriterTest, RoundTripThroughTheReaderKeepsEveryFieldAndEntry) {
  Writer wr;
  ASSERT_EQ(Create(&wr, "round.h264"), 1) << wr.w.error;
  // Minute 1: two channels, an alarm channel, audio; minute 2: nothing but
  // P-frames (an empty block); then a block after the close of the minute.
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart, 3000));
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, P_PICTURE, kStart, 1200));
  ASSERT_TRUE(wr.Frame(3, PES_DATA_VIDEO, I_PICTURE, kStart + 1, 2600, INDEX_FLAG_MOTION));
  ASSERT_TRUE(wr.Frame(1, PES_DATA_AUDIO, 0, kStart + 1, 1800));
  ASSERT_TRUE(wr.Frame(5, PES_DATA_VIDEO, I_PICTURE, kStart + 2, 900,
                       INDEX_FLAG_SENSOR | INDEX_FLAG_CHANNEL));  // only the alarm bits count
  wr.w.header.EndTime = kStart + 59;
  wr.w.header.MinuteType[0][1] = RECORD_TYPE_TIMED;
  ASSERT_EQ(wr.Block(), 1) << wr.w.error;
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, P_PICTURE, kStart + 61, 700));
  ASSERT_EQ(wr.Block(), 1) << wr.w.error;
  ASSERT_TRUE(wr.Frame(3, PES_DATA_VIDEO, I_PICTURE, kStart + 125, 4000));
  ASSERT_TRUE(wr.Frame(1, PES_DATA_VIDEO, I_PICTURE, kStart + 125, 5000));
  ASSERT_EQ(wr.Block(), 1) << wr.w.error;

  const Read rd = ReadFile(Host());
  ASSERT_TRUE(rd.ok) << rd.error;
  const FileHeader &h = rd.header;
  EXPECT_EQ(h.TotalIndex, 5u);
  EXPECT_EQ(h.EffectiveOffset, rd.size);  // closed normally
  EXPECT_EQ(h.FileSizeMB, 0u);
  EXPECT_EQ(h.EndTime, kStart + 59u);     // the caller's fields as last set
  EXPECT_EQ(h.MinuteType[0][1], RECORD_TYPE_TIMED);
  EXPECT_EQ(h.MinuteType[3][12], RECORD_TYPE_MOTION);
  EXPECT_EQ(h.RecordChannel, 0x29u);
  EXPECT_STREQ(h.DeviceName, "gate");
  ASSERT_EQ(rd.items.size(), wr.indexed.size());
  for (size_t i = 0; i < rd.items.size(); i++) {
    SCOPED_TRACE(i);
    const Written &f = wr.indexed[i];
    EXPECT_EQ(IndexItem_Offset(rd.items[i]), f.at);
    EXPECT_EQ(rd.items[i].flags, (uint8_t)(f.head.channel_id |
                                           (f.alarm & (INDEX_FLAG_MOTION | INDEX_FLAG_SENSOR))));
  }
  // Blocks: 3, 0 and 2 entries; each span reaches back to the previous
  // block; ChannelKB counts video bytes since the open, never audio.
  ASSERT_EQ(rd.blocks.size(), 3u);
  const uint32_t counts[3] = {3, 0, 2};
  uint64_t prev_end = RECORD_HEADER_SIZE;
  for (size_t b = 0; b < 3; b++) {
    SCOPED_TRACE(b);
    EXPECT_EQ(rd.blocks[b].count, counts[b]);
    EXPECT_EQ(rd.blocks[b].end - rd.blocks[b].span, prev_end);
    prev_end = rd.blocks[b].end;
    for (int c = 0; c < RECORD_CHANNELS; c++)
      EXPECT_EQ(rd.blocks[b].tail.ChannelKB[c], (uint32_t)(wr.kb_at_block[b][c] >> 10)) << c;
  }
  EXPECT_EQ(rd.blocks[0].tail.ChannelKB[1], 0u);  // channel 1's audio input is not video
  EXPECT_GT(rd.blocks[2].tail.ChannelKB[1], 0u);
}

TEST_F(RecordFileWriterTest, FramesThatDoNotDescribeThemselvesAreRefusedAndNothingIsWritten) {
  Writer wr;
  ASSERT_EQ(Create(&wr, "refused.h264"), 1);
  struct Case {
    const char *what;
    std::vector<uint8_t> item;
    uint32_t n;
  };
  const auto good = Item(2, PES_DATA_VIDEO, I_PICTURE, kStart, 40);
  auto index_kind = good;
  index_kind[7] = PES_DATA_INDEX;
  auto too_long = good;
  const uint32_t big = PES_MAX_LEN + 1;
  std::memcpy(too_long.data() + 20, &big, 4);
  const Case cases[] = {
      {"channel 16", Item(16, PES_DATA_VIDEO, I_PICTURE, kStart, 40), 64},
      {"audio input 16", Item(16, PES_DATA_AUDIO, 0, kStart, 40), 64},
      {"count one short of the header's len", good, 63},
      {"header only", good, 24},
      {"less than a header", good, 10},
      {"index kind", index_kind, 64},
      {"len past the format's limit", too_long, 64},
  };
  for (const Case &k : cases) {
    uint64_t at = 99;
    EXPECT_EQ(RecordFile_WriteFrame(&wr.w, k.item.data(), k.n, &at), 0) << k.what;
    EXPECT_NE(wr.w.error[0], 0) << k.what;
    EXPECT_EQ(at, 99u) << k.what;
  }
  EXPECT_EQ(RecordFile_WriteFrame(&wr.w, nullptr, 64, nullptr), 0);
  // An entry is only made for a video frame of the open block.
  EXPECT_EQ(RecordFile_IndexFrame(&wr.w, HeadOf(good), RECORD_HEADER_SIZE, 0), 0);
  EXPECT_EQ(wr.w.write_pos, RECORD_HEADER_SIZE);
  struct stat st {};
  ASSERT_EQ(stat(Host().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, (off_t)RECORD_HEADER_SIZE);
  // Closed before any frame: the header and one empty block, 1528 bytes.
  ASSERT_EQ(RecordFile_CloseBlock(&wr.w), 1);
  ASSERT_EQ(stat(Host().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1528);
  const Read rd = ReadFile(Host());
  ASSERT_TRUE(rd.ok) << rd.error;
  EXPECT_EQ(rd.header.TotalIndex, 0u);
  EXPECT_EQ(rd.header.EffectiveOffset, 1528u);
  EXPECT_EQ(rd.blocks.size(), 1u);
}

TEST_F(RecordFileWriterTest, AFullBlockRefusesTheEntryButNotTheFrame) {
  Writer wr(2);
  ASSERT_EQ(Create(&wr, "full.h264"), 1);
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart, 50));
  ASSERT_TRUE(wr.Frame(1, PES_DATA_VIDEO, I_PICTURE, kStart, 50));
  EXPECT_FALSE(wr.Frame(2, PES_DATA_VIDEO, I_PICTURE, kStart, 50));  // written, no entry
  EXPECT_EQ(wr.frames.size(), 3u);
  EXPECT_EQ(wr.w.item_count, 2u);
  ASSERT_EQ(wr.Block(), 1);
  const Read rd = ReadFile(Host());
  ASSERT_TRUE(rd.ok) << rd.error;
  EXPECT_EQ(rd.items.size(), 2u);
  EXPECT_EQ(rd.header.EffectiveOffset, rd.size);  // the unindexed frame lies inside the span
}

// A power cut at any moment around the close of a block: the file holds
// the bytes written up to that moment, and its header is the old one until
// the block has been synced, either one after. Every such file reads to
// exactly what its header vouches for.
TEST_F(RecordFileWriterTest, AFileCutAtEveryByteAroundABlockReadsToWhatItsHeaderVouchesFor) {
  Writer wr;
  ASSERT_EQ(Create(&wr, "cut.h264"), 1);
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart, 30));
  ASSERT_TRUE(wr.Frame(1, PES_DATA_AUDIO, 0, kStart, 12));
  ASSERT_TRUE(wr.Frame(1, PES_DATA_VIDEO, I_PICTURE, kStart, 20));
  ASSERT_EQ(wr.Block(), 1);
  const size_t old_total = wr.indexed.size();
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, P_PICTURE, kStart + 60, 25));
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart + 61, 31));
  ASSERT_TRUE(wr.Frame(1, PES_DATA_VIDEO, I_PICTURE, kStart + 61, 17));
  const std::string before = ReadFileBytes(Host());
  const uint64_t block_start = wr.w.write_pos;
  ASSERT_EQ(wr.Block(), 1);
  const uint64_t block_end = wr.w.write_pos;
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, P_PICTURE, kStart + 62, 40));  // unindexed tail
  ASSERT_TRUE(wr.Frame(1, PES_DATA_VIDEO, I_PICTURE, kStart + 62, 40));
  const std::string after = ReadFileBytes(Host());
  const size_t data = block_start - RECORD_HEADER_SIZE;
  ASSERT_EQ(after.compare(RECORD_HEADER_SIZE, data, before, RECORD_HEADER_SIZE, data), 0)
      << "only the header changes below the block";
  const std::string old_header = before.substr(0, RECORD_HEADER_SIZE);
  const std::string new_header = after.substr(0, RECORD_HEADER_SIZE);
  ASSERT_NE(old_header, new_header);

  const std::string path = root_.dir + "/cut-copy.h264";
  int checked = 0;
  for (uint64_t len = block_start - 80; len <= after.size(); len++) {
    for (int with_new = 0; with_new < 2; with_new++) {
      if (with_new && len < block_end) continue;  // the header waits for the synced block
      std::string bytes = after.substr(0, len);
      bytes.replace(0, RECORD_HEADER_SIZE, with_new ? new_header : old_header);
      WriteBytes(path, bytes);
      const Read rd = ReadFile(path);
      const size_t want = with_new ? wr.indexed.size() : old_total;
      ASSERT_TRUE(rd.ok) << "cut at " << len << (with_new ? " new" : " old") << ": " << rd.error;
      ASSERT_EQ(rd.items.size(), want) << "cut at " << len;
      for (size_t i = 0; i < want; i++)
        ASSERT_EQ(IndexItem_Offset(rd.items[i]), wr.indexed[i].at) << "cut at " << len;
      checked++;
    }
  }
  EXPECT_GT(checked, (int)(after.size() - block_start));
}

struct WriteFault {
  const char *what;
  unsigned ops;
  int64_t after_bytes;  // -1: the operation fails at once
  bool block_on_disk;   // the block reached the file before the failure
};

// A block or header write that fails leaves the file readable to its old
// header and the writer able to write the same block again.
TEST_F(RecordFileWriterTest, AFailedBlockOrHeaderWriteLeavesTheOldIndexAndCanBeWrittenAgain) {
  const WriteFault faults[] = {
      {"block write fails", FILEIO_OP_WRITE, -1, false},
      {"block cut half way", FILEIO_OP_WRITE, 40, false},
      {"block sync fails", FILEIO_OP_FSYNC, -1, true},
      {"header write fails", FILEIO_OP_WRITE, IndexBlk_Size(2), true},
  };
  int n = 0;
  for (const WriteFault &f : faults) {
    SCOPED_TRACE(f.what);
    Writer wr;
    const std::string name = "fault" + std::to_string(n++) + ".h264";
    ASSERT_EQ(Create(&wr, name.c_str()), 1);
    ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart, 100));
    ASSERT_EQ(wr.Block(), 1);
    ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart + 60, 100));
    ASSERT_TRUE(wr.Frame(1, PES_DATA_VIDEO, I_PICTURE, kStart + 60, 100));
    const RecordFileWriter saved = wr.w;
    if (f.after_bytes >= 0) {
      ASSERT_GT(FileIO_FailWritesAfter(board_.c_str(), f.after_bytes, ENOSPC), 0);
    } else {
      ASSERT_GT(FileIO_FailOps(board_.c_str(), f.ops, EIO, 1), 0);
    }
    errno = 0;
    EXPECT_EQ(RecordFile_CloseBlock(&wr.w), 0);
    EXPECT_NE(errno, 0);
    EXPECT_NE(wr.w.error[0], 0);
    FileIO_ClearFaults();
    EXPECT_EQ(wr.w.write_pos, saved.write_pos);
    EXPECT_EQ(wr.w.item_count, saved.item_count);
    EXPECT_EQ(wr.w.header.TotalIndex, saved.header.TotalIndex);
    EXPECT_EQ(wr.w.block_bytes, saved.block_bytes);
    // A writer giving up now cuts its file after its frames, or after the
    // block once a header write may point at it.
    const bool header_tried = f.after_bytes == (int64_t)IndexBlk_Size(2);
    EXPECT_EQ(RecordFile_CutPoint(&wr.w),
              saved.write_pos + (header_tried ? IndexBlk_Size(2) : 0));
    Read rd = ReadFile(Host());
    ASSERT_TRUE(rd.ok) << rd.error;
    EXPECT_EQ(rd.items.size(), 1u);
    EXPECT_EQ(rd.size >= saved.write_pos + IndexBlk_Size(2), f.block_on_disk);
    ASSERT_EQ(wr.Block(), 1) << wr.w.error;
    rd = ReadFile(Host());
    ASSERT_TRUE(rd.ok) << rd.error;
    EXPECT_EQ(rd.items.size(), 3u);
    EXPECT_EQ(rd.header.EffectiveOffset, rd.size);
    FileIO_Close(fd_);
    fd_ = -1;
  }
  // A failed frame write moves nothing either.
  Writer wr;
  ASSERT_EQ(Create(&wr, "frame-fault.h264"), 1);
  ASSERT_GT(FileIO_FailOps(board_.c_str(), FILEIO_OP_WRITE, EIO, 1), 0);
  EXPECT_FALSE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart, 100));
  EXPECT_EQ(wr.w.write_pos, RECORD_HEADER_SIZE);
  EXPECT_EQ(wr.w.block_bytes, 0u);
  EXPECT_EQ(wr.w.item_count, 0u);
}

// A gathering writer holds its frames until its buffer is full, a block
// or a flush; a frame larger than the buffer follows the held ones. A
// failed write of held frames drops them with their entries, so the file
// is cut where they began and closes with the frames before.
TEST_F(RecordFileWriterTest, GatheredFramesReachTheFileBeforeTheirBlockAndAFailedWriteDropsThemWithTheirEntries) {
  Writer wr;
  std::vector<uint8_t> gather(600);
  ASSERT_EQ(Create(&wr, "gather.h264"), 1);
  RecordFile_WriterGather(&wr.w, gather.data(), (uint32_t)gather.size());
  auto file_size = [&] { return (uint64_t)ReadFileBytes(Host()).size(); };
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart, 100));
  ASSERT_TRUE(wr.Frame(1, PES_DATA_AUDIO, 0, kStart, 50));
  EXPECT_EQ(file_size(), RECORD_HEADER_SIZE) << "held";
  ASSERT_EQ(wr.Block(), 1);
  EXPECT_EQ(file_size(), wr.w.write_pos);
  // Held frames, then one that does not fit: the held ones go first.
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, P_PICTURE, kStart + 1, 200));
  ASSERT_TRUE(wr.Frame(1, PES_DATA_VIDEO, I_PICTURE, kStart + 1, 200));
  const uint64_t held_from = wr.w.write_pos - wr.w.gather_len;
  EXPECT_EQ(file_size(), held_from);
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart + 2, 300));
  EXPECT_EQ(file_size(), held_from + 2 * PES_HEADER_SIZE + 400);
  ASSERT_TRUE(wr.Frame(2, PES_DATA_VIDEO, I_PICTURE, kStart + 2, 1000));  // larger than the buffer
  EXPECT_EQ(file_size(), wr.w.write_pos);
  ASSERT_EQ(RecordFile_Flush(&wr.w), 1);
  ASSERT_TRUE(wr.Frame(1, PES_DATA_VIDEO, I_PICTURE, kStart + 3, 10));
  EXPECT_EQ(wr.w.gather_len, PES_HEADER_SIZE + 10u);
  ASSERT_EQ(RecordFile_Flush(&wr.w), 1);
  EXPECT_EQ(file_size(), wr.w.write_pos);
  const RecordFileWriter flushed = wr.w;

  // Two held frames whose write fails.
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart + 4, 100));
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, P_PICTURE, kStart + 4, 100));
  ASSERT_GT(FileIO_FailWritesAfter(board_.c_str(), 60, EIO), 0);
  errno = 0;
  EXPECT_EQ(RecordFile_CloseBlock(&wr.w), 0);
  EXPECT_EQ(errno, EIO);
  FileIO_ClearFaults();
  EXPECT_EQ(wr.w.write_pos, flushed.write_pos);
  EXPECT_EQ(wr.w.gather_len, 0u);
  EXPECT_EQ(wr.w.item_count, flushed.item_count);
  EXPECT_EQ(wr.w.block_bytes, flushed.block_bytes);
  EXPECT_EQ(std::memcmp(wr.w.channel_bytes, flushed.channel_bytes, sizeof wr.w.channel_bytes), 0);
  EXPECT_EQ(RecordFile_CutPoint(&wr.w), flushed.write_pos);
  ASSERT_EQ(FileIO_Ftruncate(fd_, (off_t)RecordFile_CutPoint(&wr.w)), 0);
  ASSERT_EQ(RecordFile_CloseBlock(&wr.w), 1) << wr.w.error;
  const Read rd = ReadFile(Host());
  ASSERT_TRUE(rd.ok) << rd.error;
  EXPECT_EQ(rd.header.EffectiveOffset, rd.size);
  ASSERT_EQ(rd.items.size(), 5u);  // the dropped I-frame has no entry
  for (size_t i = 0; i < rd.items.size(); i++) EXPECT_LT(IndexItem_Offset(rd.items[i]), flushed.write_pos);
  ASSERT_EQ(rd.blocks.size(), 2u);
  EXPECT_EQ(rd.blocks[1].tail.ChannelKB[2], 1u);  // 1024 bytes of channel 2
}

// The tail of a file whose writer stopped, counted item by item from the
// data start, closes into the very block the writer would have written.
TEST_F(RecordFileWriterTest, CountingAnUnclosedFileGivesTheBlockItsWriterWouldHaveWritten) {
  Writer wr;
  ASSERT_EQ(Create(&wr, "closed.h264"), 1);
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart, 300));
  ASSERT_TRUE(wr.Frame(2, PES_DATA_AUDIO, 0, kStart, 80));
  ASSERT_EQ(wr.Block(), 1);
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, P_PICTURE, kStart + 60, 200));
  ASSERT_TRUE(wr.Frame(4, PES_DATA_VIDEO, I_PICTURE, kStart + 61, 1500));
  ASSERT_TRUE(wr.Frame(0, PES_DATA_VIDEO, I_PICTURE, kStart + 62, 900));
  const std::string unclosed = ReadFileBytes(Host());
  ASSERT_EQ(wr.Block(), 1);
  const std::string closed = ReadFileBytes(Host());

  const std::string copy = "/unclosed.h264";
  WriteBytes(root_.Path(copy), unclosed);
  const int fd = FileIO_Open(copy.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  RecordReader r;
  ASSERT_EQ(RecordFile_OpenRaw(&r, fd), 1) << r.error;
  std::vector<uint8_t> buf(IndexBlk_Size(16));
  RecordFileWriter w;
  RecordFile_WriterInit(&w, buf.data(), 16);
  RecordFile_WriterResume(&w, fd, r.header);
  for (int step = 0; step < 100; step++) {
    PesHeader h;
    uint64_t next;
    const uint64_t pos = w.write_pos;
    if (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) != RECORD_ITEM_OK) break;
    if (h.data_type == PES_DATA_INDEX) {
      RecordBlockInfo b;
      ASSERT_EQ(RecordFile_ReadBlockAt(&r, next, &b), 1) << r.error;
      ASSERT_EQ(RecordFile_CountBlock(&w, b), 1) << w.error;
      continue;
    }
    ASSERT_EQ(RecordFile_CountFrame(&w, h), 1) << w.error;
    if (h.data_type == PES_DATA_VIDEO && h.frame_type == I_PICTURE) {
      ASSERT_EQ(RecordFile_IndexFrame(&w, h, pos, 0), 1) << w.error;
    }
  }
  EXPECT_EQ(w.write_pos, unclosed.size());
  // A block whose entries are not the ones counted is not taken as good.
  RecordBlockInfo wrong{w.write_pos, w.write_pos + 100, 0, 100, {}};
  EXPECT_EQ(RecordFile_CountBlock(&w, wrong), 0);
  ASSERT_EQ(RecordFile_CloseBlock(&w), 1) << w.error;
  FileIO_Close(fd);
  EXPECT_TRUE(ReadFileBytes(root_.Path(copy)) == closed);
}

TEST_F(RecordFileWriterTest, AHeaderBehindAPlayerProgramKeepsOffsetsFromTheFileStart) {
  constexpr uint64_t kBase = 1000;
  const std::string player(kBase, 'P');
  WriteBytes(root_.Path("/player.h264"), player);
  board_ = "/player.h264";
  fd_ = FileIO_Open(board_.c_str(), O_RDWR);
  ASSERT_GE(fd_, 0);
  Writer wr;
  ASSERT_EQ(RecordFile_WriterCreate(&wr.w, fd_, kBase, Header()), 1);
  EXPECT_EQ(wr.w.write_pos, kBase + RECORD_HEADER_SIZE);
  ASSERT_TRUE(wr.Frame(7, PES_DATA_VIDEO, I_PICTURE, kStart, 64));
  ASSERT_EQ(wr.Block(), 1);
  const std::string bytes = ReadFileBytes(Host());
  EXPECT_EQ(bytes.substr(0, kBase), player);
  FileHeader h;
  std::memcpy(&h, bytes.data() + kBase, sizeof h);
  EXPECT_EQ(h.FileType, RECORD_FILE_TYPE);
  EXPECT_EQ(h.EffectiveOffset, bytes.size());
  EXPECT_EQ(h.TotalIndex, 1u);
  IndexTail tail;
  std::memcpy(&tail, bytes.data() + bytes.size() - sizeof tail, sizeof tail);
  EXPECT_EQ(tail.BlockSpan, bytes.size() - kBase - RECORD_HEADER_SIZE);
  IndexItem e;
  std::memcpy(&e, bytes.data() + bytes.size() - sizeof tail - sizeof e, sizeof e);
  EXPECT_EQ(IndexItem_Offset(e), kBase + RECORD_HEADER_SIZE);
  EXPECT_EQ(e.flags, 7);
  // The reader finds it behind the marker, and its index where it points.
  FileIO_Close(fd_);
  WriteBytes(Host(), player.substr(0, kBase - RECORD_BACKUP_MARKER_SIZE) + RECORD_BACKUP_MARKER + bytes.substr(kBase));
  fd_ = FileIO_Open(board_.c_str(), O_RDONLY);
  RecordReader r;
  ASSERT_EQ(RecordFile_FindBase(&r, fd_), 1) << r.error;
  EXPECT_EQ(r.base, kBase);
  ASSERT_EQ(RecordFile_OpenReader(&r, fd_), 1) << r.error;
  IndexItem read{};
  uint32_t n = 0;
  ASSERT_EQ(RecordFile_LoadIndex(&r, &read, 1, &n), 1) << r.error;
  EXPECT_EQ(IndexItem_Offset(read), kBase + RECORD_HEADER_SIZE);
  PesHeader f;
  uint64_t next = 0;
  ASSERT_EQ(RecordFile_ItemAt(&r, RecordFile_DataStart(&r), r.file_size, &f, &next), RECORD_ITEM_OK);
  EXPECT_EQ(f.channel_id, 7u);
  // Without the marker it is neither a record file nor a backup of one.
  WriteBytes(Host(), player + bytes.substr(kBase));
  RecordReader none;
  EXPECT_EQ(RecordFile_FindBase(&none, fd_), 0);
}

TEST(RecordFileZone, AFilesZoneIsTheOneItsNameTellsElseThisProcesss) {
  ScopedTimeZone here("<-0930>9:30");
  const uint32_t t = 1773569010;  // 2026-03-15 10:03:30 UTC
  struct Case {
    const char *name;
    uint32_t start;
    int32_t zone;
  };
  const Case cases[] = {
      {"/hdda/20260315_133330_ps.h264", t, 3 * 3600 + 1800},        // a record file, to the second
      {"20260315_054830_ns.h264", t, -(4 * 3600 + 15 * 60)},       // no directory, a quarter hour west
      {"/hddb/20260316_000330_ps.h264", t, 14 * 3600},             // the bound east
      {"/hdda/20260315_133331_ps.h264", t, -(9 * 3600 + 1800)},    // a second off: no zone, this process's
      {"/usba/202603151533[000f3337].h264", t + 29, 5 * 3600 + 1800},  // a backup, its first frame in the minute
      {"/usba/202603151804[ffff0405].exe", t + 27, 8 * 3600},       // a backup whose first frame came before
      {"/tmp/download.h264", t, -(9 * 3600 + 1800)},               // a name that tells nothing
      {"/hdda/20260316_020330_ps.h264", t, -(9 * 3600 + 1800)},    // beyond the bound: this process's
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RecordFile_ZoneOf(c.name, c.start), c.zone) << c.name;
    int32_t zone = 0;
    EXPECT_EQ(RecordFile_ZoneOfName(c.name, c.start, &zone), c.zone != -(9 * 3600 + 1800) ? 1 : 0) << c.name;
  }
}

}  // namespace
