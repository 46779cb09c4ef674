// Record-file repair: files whose writer stopped before closing them get one
// index block for their unindexed frames, their header totals and end, and
// one database entry keyed by the header's start, and a minute table that
// marks every channel and minute holding frames (in the zone of the file's
// name) and nothing else; the file being recorded is never touched; a
// repair that cannot be done fails and leaves the file and the database as
// they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/timezone.h"
#include "tests/recorder/playback_fixture.h"

namespace {

class Repair : public PlaybackTest {
 protected:
  static std::vector<MinuteItem> Entries() {
    std::vector<MinuteItem> out;
    auto fn = [](void *ctx, const MinuteItem &e, const DB_Datetime &, uint32_t) {
      static_cast<std::vector<MinuteItem> *>(ctx)->push_back(e);
      return 1;
    };
    EXPECT_GE(DB_VisitAll(MainDb(), fn, &out), 0);
    return out;
  }
  // A file of one channel whose writer stopped `seconds` seconds after
  // start, within its first minute (no block); its path.
  static std::string CutFile(time_t start, uint32_t seconds) {
    const std::string path = PathOn(0, start);
    RecordFileBuilder b(path, start, 1);
    b.Seconds((uint32_t)start, (uint32_t)start + seconds, 1);
    b.Write(false);
    return path;
  }
  static FileHeader ReadHeader(const std::string &path, std::vector<uint8_t> *all = nullptr) {
    int fd = FileIO_Open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    struct stat st {};
    fstat(fd, &st);
    std::vector<uint8_t> d((size_t)st.st_size);
    EXPECT_EQ(FileIO_Pread(fd, d.data(), d.size(), 0), (ssize_t)d.size());
    FileIO_Close(fd);
    FileHeader h{};
    std::memcpy(&h, d.data(), std::min(d.size(), sizeof h));
    if (all) *all = d;
    return h;
  }
};

TEST_F(Repair, FileCutMidFrameWithoutIndexGetsABlockAtTheCutAndPlays) {
  const time_t start = At(2026, 3, 15, 16, 0, 0);
  const std::string path = PathOn(0, start);
  RecordFileBuilder b(path, start, 2);
  b.Seconds((uint32_t)start, (uint32_t)start + 50, 2);  // within one minute: no block
  b.Write(false);
  // Cut in the middle of the last frame.
  const TestFrame cut = b.frames.back();
  b.bytes().resize(cut.offset + 10);
  RecordFileBuilder::WriteBytes(path, b.bytes());
  int iframes = 0;
  for (const auto &f : b.frames)
    if (f.video && f.iframe && f.serial != cut.serial) iframes++;

  Play(path, PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(), 1);
  std::vector<uint8_t> d;
  const FileHeader h = ReadHeader(path, &d);
  EXPECT_EQ(h.TotalIndex, (uint32_t)iframes);
  EXPECT_EQ(h.EffectiveOffset, cut.offset + IndexBlk_Size(iframes));
  EXPECT_EQ(h.StartTime, (uint32_t)start);
  IndexHead head;
  std::memcpy(&head, d.data() + cut.offset, sizeof head);
  EXPECT_EQ(head.StartMagicalword, INDEX_START_MAGIC);
  IndexTail tail;
  std::memcpy(&tail, d.data() + h.EffectiveOffset - sizeof tail, sizeof tail);
  EXPECT_EQ(tail.IndexCount, (uint32_t)iframes);
  EXPECT_EQ(tail.BlockSpan, h.EffectiveOffset - RECORD_HEADER_SIZE);
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StartTime, (uint32_t)start);
  EXPECT_STREQ(entries[0].FileName, path.c_str());
  // The kinds it was recorded with (its two channels opened as manual), no other.
  EXPECT_EQ(entries[0].ManualMask, 0x3u);
  EXPECT_EQ(entries[0].TimedMask | entries[0].MotionMask | entries[0].SensorMask | entries[0].TimedEventMask, 0u);
  // Every frame before the cut was played.
  size_t video = 0;
  for (const auto &f : b.frames) video += f.video && f.serial != cut.serial;
  EXPECT_EQ(RecordingKit::Frames().size(), video);
}

TEST_F(Repair, DatabaseEntryIsKeyedByTheHeaderStartNotTheFirstFrame) {
  const time_t start = At(2026, 3, 15, 16, 10, 0);
  for (uint32_t header_start : {(uint32_t)start, 0u}) {
    const std::string path = PathOn(0, start + (header_start ? 0 : 100));
    RecordFileBuilder b(path, start, 1);
    b.header().StartTime = header_start;
    b.Seconds((uint32_t)start + 7, (uint32_t)start + 20, 1);
    b.Write(false);
    ASSERT_EQ(Dec_RepairFile(path.c_str()), 0);
    const FileHeader h = ReadHeader(path);
    EXPECT_EQ(h.TotalIndex, 13u);
    bool found = false;
    for (const auto &e : Entries()) {
      if (std::string(e.FileName) != path) continue;
      found = true;
      EXPECT_EQ(e.StartTime, header_start ? header_start : (uint32_t)start + 7);
      EXPECT_EQ(e.EndTime, (uint32_t)start + 19);
    }
    EXPECT_TRUE(found) << path;
  }
}

TEST_F(Repair, FileEndingWithAGoodBlockGetsAnEmptyBlockAndKeepsItsTotal) {
  const time_t start = At(2026, 3, 15, 16, 20, 0);
  const std::string path = PathOn(0, start);
  auto b = MakeFile(start, 70, 2);
  const FileHeader before = ReadHeader(path);
  ASSERT_EQ(Dec_RepairFile(path.c_str()), 0);
  const FileHeader after = ReadHeader(path);
  EXPECT_EQ(after.TotalIndex, before.TotalIndex);
  EXPECT_EQ(after.EffectiveOffset, before.EffectiveOffset + INDEX_BLK_FIXED);
}

TEST_F(Repair, FileBeingRecordedIsNeverTouched) {
  const std::string path = CutFile(At(2026, 3, 15, 16, 30, 0), 5);
  State_SetRecordFileNow(path.c_str());
  EXPECT_EQ(Dec_RepairFile(path.c_str()), -1);
  State_SetRecordFileNow("");
  EXPECT_EQ(ReadHeader(path).TotalIndex, 0u);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Repair, DamagedFrameEndsTheWalkAndTheFileIsIndexedUpToIt) {
  const time_t start = At(2026, 3, 15, 16, 40, 0);
  const std::string path = PathOn(0, start);
  RecordFileBuilder b(path, start, 1);
  b.Seconds((uint32_t)start, (uint32_t)start + 20, 1);
  b.Write(false);
  uint32_t bad = 300;
  std::memcpy(b.bytes().data() + b.frames[20].offset, &bad, 4);  // channel 300
  RecordFileBuilder::WriteBytes(path, b.bytes());
  ASSERT_EQ(Dec_RepairFile(path.c_str()), 0);
  const FileHeader h = ReadHeader(path);
  int iframes = 0;
  for (int i = 0; i < 20; i++) iframes += b.frames[i].video && b.frames[i].iframe;
  EXPECT_EQ(h.TotalIndex, (uint32_t)iframes);
  EXPECT_EQ(h.EffectiveOffset, b.frames[20].offset + IndexBlk_Size(iframes));
}

TEST_F(Repair, ABlockWhoseEntriesAReaderRefusesIsRewrittenNotKept) {
  const time_t start = At(2026, 3, 15, 16, 50, 0);
  const std::string path = PathOn(0, start);
  RecordFileBuilder b(path, start, 1);
  b.Seconds((uint32_t)start, (uint32_t)start + 90, 1);  // a block at the minute's change
  b.Write(false);
  const size_t block = b.frames[120].offset;  // the block stands before minute 51's first frame
  IndexHead head;
  std::memcpy(&head, b.bytes().data() + block - IndexBlk_Size(60), sizeof head);
  ASSERT_EQ(head.StartMagicalword, INDEX_START_MAGIC);
  const uint32_t past = (uint32_t)block;  // the first entry points behind its own block
  std::memcpy(b.bytes().data() + block - IndexBlk_Size(60) + sizeof(IndexHead) + 6, &past, 4);
  RecordFileBuilder::WriteBytes(path, b.bytes());
  ASSERT_EQ(Dec_RepairFile(path.c_str()), 0);
  // The repaired file loads: the block was written anew over the damaged one.
  const int fd = FileIO_Open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  RecordReader r;
  r.video_channels = 8;
  ASSERT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
  std::vector<IndexItem> items(r.header.TotalIndex);
  uint32_t n = 0;
  EXPECT_EQ(RecordFile_LoadIndex(&r, items.data(), (uint32_t)items.size(), &n), 1) << r.error;
  FileIO_Close(fd);
  EXPECT_EQ(n, 60u);
  EXPECT_EQ(r.header.EffectiveOffset, block);
}

// The recorder, in a half-hour zone, was cut in the middle of a file: its
// last block closed at channel 1's first frame of a new minute (the writer
// marked that minute for channel 1 alone), channels 2-4 went on in that
// minute behind the block; the header also marks a minute that holds no
// frame. Repaired in another zone, the file marks every channel and minute
// that holds frames, each with the kind it was recorded with, and nothing
// else; recinfo accepts it.
TEST_F(Repair, ARepairedFileMarksEveryChannelAndMinuteThatHoldsFramesAndNothingElse) {
  constexpr int kPlus0330 = 17, kPlus8 = 26;
  ScopedTimeZone restore("UTC");
  ASSERT_EQ(TimeZone_Set(kPlus0330), 1);
  const int32_t zone = TimeZone_Offset(kPlus0330);
  const uint32_t start = 1773569010;  // 2026-03-15 10:03:30 UTC, 13:33:30 in the file's zone
  const std::string path = PathOn(0, start);
  RecordFileBuilder b(path, start, 4);
  b.Seconds(start, start + 60, 2);
  const int first = RecordFile_MinuteIn(start, zone), last = RecordFile_MinuteIn(start + 59, zone);
  ASSERT_EQ(last, first + 1);
  for (int ch = 0; ch < 4; ch++) b.header().MinuteType[ch][first] = RECORD_TYPE_TIMED;
  b.header().MinuteType[0][last] = RECORD_TYPE_MOTION;
  b.header().MinuteType[2][(last + 10) % RECORD_MINUTES] = RECORD_TYPE_TIMED;
  b.Write(false);
  ASSERT_EQ(TimeZone_Set(kPlus8), 1);
  ASSERT_EQ(Dec_RepairFile(path.c_str()), 0);
  const FileHeader h = ReadHeader(path);
  for (int ch = 0; ch < RECORD_CHANNELS; ch++) {
    for (int m = 0; m < RECORD_MINUTES; m++) {
      const uint8_t want = ch >= 4 || (m != first && m != last) ? RECORD_TYPE_NONE
                           : m == last && ch == 0              ? RECORD_TYPE_MOTION
                                                                : RECORD_TYPE_TIMED;
      EXPECT_EQ(h.MinuteType[ch][m], want) << "channel " << ch + 1 << " minute " << m;
    }
  }
  EXPECT_EQ(RecinfoFailures(Root_Path(path)), "");
}

struct RepairFault {
  const char *what;
  int iframes;          // unindexed I-frames of channel 0
  unsigned ops;         // file-layer operations that fail (0 none)
  int64_t after_bytes;  // >= 0: writes fail after that many bytes
};

// A file whose writer stopped in its first minute has an entry ending at
// its start second (the writer entered it when it opened the file). The
// repair's header, which vouches for a block, ends with the last frame: the
// day lists show the file before the repair's own entry is written, and
// also when that write never comes (a power cut right after the block).
TEST_F(Repair, AFileCutInItsFirstMinuteStaysListedWhileItsEntryStillEndsAtItsStart) {
  const time_t start = At(2026, 3, 15, 18, 0, 0);
  const std::string path = CutFile(start, 20);
  ASSERT_EQ(ReadHeader(path).EndTime, (uint32_t)start);
  MinuteItem e{};
  std::snprintf(e.FileName, sizeof e.FileName, "%s", path.c_str());
  e.StartTime = e.EndTime = (uint32_t)start;
  e.TimedMask = 1;
  ASSERT_EQ(DB_AddFile(start, &e), 1);
  const auto listed = [&] {
    MinuteItem out[4];
    const int n = DB_GetDayFileList(MainDb(), DB_LocalDayOf((uint32_t)start, DB_ProcessZone()), DB_LIST_ALL, out, 4);
    return n == 1 && std::string(out[0].FileName) == path;
  };
  ASSERT_TRUE(listed());
  // The repair's entry is not written.
  ASSERT_GT(FileIO_FailOps("/hdda/main_search.db", FILEIO_OP_WRITE, EIO, -1), 0);
  EXPECT_EQ(Dec_RepairFile(path.c_str()), 0);
  FileIO_ClearFaults();
  const FileHeader h = ReadHeader(path);
  EXPECT_GT(h.TotalIndex, 0u);
  EXPECT_EQ(h.StartTime, (uint32_t)start);
  EXPECT_EQ(h.EndTime, (uint32_t)start + 19);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].EndTime, (uint32_t)start) << "the entry as the writer left it";
  EXPECT_TRUE(listed());
}

TEST_F(Repair, ARepairThatCannotBeDoneFailsAndLeavesFileAndDatabaseAsTheyWere) {
  const RepairFault faults[] = {
      {"more I-frames than one block holds", DEC_REPAIR_ITEMS + 1, 0, -1},
      {"open refused", 5, FILEIO_OP_OPEN, -1},
      {"block write fails", 5, FILEIO_OP_WRITE, -1},
      {"block sync fails", 5, FILEIO_OP_FSYNC, -1},
      {"header write fails", 5, FILEIO_OP_WRITE, (int64_t)IndexBlk_Size(5)},
  };
  int minute = 0;
  for (const RepairFault &f : faults) {
    SCOPED_TRACE(f.what);
    const time_t start = At(2026, 3, 15, 17, minute++, 0);
    const std::string path = PathOn(0, start);
    RecordFileBuilder b(path, start, 1);
    for (int i = 0; i < f.iframes; i++) {
      b.Frame(0, true, true, (uint32_t)start, (uint32_t)i);
      b.Frame(0, true, false, (uint32_t)start, (uint32_t)i);
    }
    b.Write(false);  // no block: the writer stopped within the first minute
    const std::vector<uint8_t> before = b.bytes();
    if (f.after_bytes >= 0) {
      ASSERT_GT(FileIO_FailWritesAfter(path.c_str(), f.after_bytes, EIO), 0);
    } else if (f.ops) {
      ASSERT_GT(FileIO_FailOps(path.c_str(), f.ops, EIO, 1), 0);
    }
    EXPECT_EQ(Dec_RepairFile(path.c_str()), -1);
    FileIO_ClearFaults();
    std::vector<uint8_t> after;
    const FileHeader h = ReadHeader(path, &after);
    EXPECT_EQ(h.TotalIndex, 0u);
    EXPECT_EQ(h.EffectiveOffset, RECORD_HEADER_SIZE);
    // Only a block whose header write failed may stand behind the frames.
    if (f.after_bytes < 0 && f.ops != FILEIO_OP_FSYNC) {
      EXPECT_TRUE(after == before);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_TRUE(Entries().empty());
  }
  // The player gives such a file up instead of playing part of it.
  const std::string first = PathOn(0, At(2026, 3, 15, 17, 0, 0));
  Play(first, PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(), 1);
  EXPECT_TRUE(RecordingKit::Frames().empty());
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
