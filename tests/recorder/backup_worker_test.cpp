// Backup planning and writers in-process, on record files built in code:
// the channel text and the index search as tables, the file list keeping
// only record-file paths that fit, the cut of a time range (selected
// channels' video and all audio, its index pointing at its frames, the
// estimate, one minute's frames a block and no
// block empty; after a clock set back the estimate what it writes and its
// progress ending at 100 %), a damaged source or a failed write ending the cut with no
// file left, a stop leaving a record file valid to its last block, copies
// above 2 GiB counted in 64 bits and a failed copy leaving no partial file
// and an earlier copy whole; a cut made after the recorder's zone changed
// (whole and half hours, either side of UTC) keeping every minute's kind
// and passing the checker on a computer in any zone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/language.h"
#include "platform/root.h"
#include "platform/timezone.h"
#include "recorder/playback/backup/backup.h"
#include "tests/recorder/playback_fixture.h"

namespace {

class BackupWorker : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    gBackup.BackupPageMode = BACKUP_MODE_RANGE;
    gBackup.backupDevice = BACKUP_DEVICE_USB;
    gBackup.backupfileformat = BACKUP_FORM_PS;
    gBackup.AllChannels = 0;
    TargetOnDiskB();
  }
  // The target "stick" is the second disk's directory.
  static void TargetOnDiskB() {
    std::memset(gBackup.usbarray, 0, sizeof gBackup.usbarray);
    std::snprintf(gBackup.usbarray[0].MountPath, sizeof gBackup.usbarray[0].MountPath, "/hddb/");
    gBackup.currentusb = 0;
  }
  void TearDown() override {
    Backup_SetPageHooks(nullptr);
    gBackup.Copying.store(0);
    DiskTest::TearDown();
  }
  static void Select(uint32_t mask) {
    gBackup.BackupChannel = mask;
    for (int c = 0; c < RECORD_CHANNELS; c++) gBackup.select_channel[c] = (uint8_t)((mask >> c) & 1u);
  }
  // A file of 4 channels from 10:04:50 to 10:07:10, a block at each minute.
  std::string Source(RecordFileBuilder **out = nullptr) {
    start_ = At(2026, 3, 15, 10, 4, 50);
    const std::string path = PathOn(0, start_);
    static RecordFileBuilder *b = nullptr;
    delete b;
    b = new RecordFileBuilder(path, start_, 4);
    b->Seconds((uint32_t)start_, (uint32_t)start_ + 140, 2);
    b->Write();
    if (out) *out = b;
    return path;
  }
  // Plans 10:05:00 - 10:05:59 (or another end) of the source as the page does.
  void Plan(const std::string &path, int end = 69) {
    std::snprintf(gBackup.recordfilename, sizeof gBackup.recordfilename, "%s", path.c_str());
    gBackup.BackupStartTime = start_ + 10;
    gBackup.BackupEndTime = start_ + end;
    ASSERT_EQ(Backup_ParsePSFile(), 1);
    Backup_TimeToFields(1);
    Backup_TimeToFields(0);
    ASSERT_EQ(Backup_CalculateSize(), 1);
  }
  static std::string Host(const char *board) { return Root_Path(board); }
  // Writes a built file and enters it into the search database (channels
  // of mask recorded by hand).
  static void Enter(RecordFileBuilder &f, time_t start, uint32_t mask) {
    f.Write();
    MinuteItem e{};
    std::snprintf(e.FileName, sizeof e.FileName, "%s", PathOn(0, start).c_str());
    e.StartTime = f.header().StartTime;
    e.EndTime = f.header().EndTime;
    e.ManualMask = mask;
    ASSERT_EQ(DB_AddFile(start, &e), 1);
  }
  // Files of `channels` channels, each from its start for its seconds,
  // written and entered (channels of mask recorded by hand).
  static void EnterFiles(std::initializer_list<std::pair<time_t, uint32_t>> files, int channels, uint32_t mask) {
    for (const auto &[start, seconds] : files) {
      RecordFileBuilder f(PathOn(0, start), start, channels);
      f.Seconds((uint32_t)start, (uint32_t)start + seconds, 2);
      ASSERT_NO_FATAL_FAILURE(Enter(f, start, mask));
    }
  }
  time_t start_ = 0;
};

// What a backup file holds, read with the bounded reader.
struct Held {
  FileHeader h{};
  std::vector<IndexItem> items;
  std::map<int, int> video;
  int audio = 0;
  bool index_at_frames = true;
};
Held Read(const std::string &host) {
  Held out;
  const int fd = ::open(host.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << host;
  RecordReader r;
  EXPECT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
  EXPECT_EQ(RecordFile_CheckIndex(&r), 1) << r.error;
  out.h = r.header;
  out.items.resize(r.header.TotalIndex);
  uint32_t n = 0;
  EXPECT_EQ(RecordFile_LoadIndex(&r, out.items.data(), r.header.TotalIndex, &n), 1) << r.error;
  for (const IndexItem &e : out.items) {
    PesHeader h{};
    if (!RecordFile_ReadAt(&r, IndexItem_Offset(e), &h, sizeof h) || h.time != e.time || h.frame_type != I_PICTURE ||
        h.channel_id != (e.flags & INDEX_FLAG_CHANNEL))
      out.index_at_frames = false;
  }
  uint64_t pos = RECORD_HEADER_SIZE, next = 0;
  PesHeader h;
  while (RecordFile_ItemAt(&r, pos, r.header.EffectiveOffset, &h, &next) == RECORD_ITEM_OK) {
    if (h.data_type == PES_DATA_VIDEO) out.video[(int)h.channel_id]++;
    if (h.data_type == PES_DATA_AUDIO) out.audio++;
    pos = next;
  }
  ::close(fd);
  return out;
}

TEST_F(BackupWorker, ChannelFieldListsNineChannelsThenDotsAndAllSixteenAsOneText) {
  struct Case {
    uint32_t mask;
    int all;
    std::string text;
  };
  const Case cases[] = {
      {0x0000, 0, ""},
      {0x0012, 0, "2/5"},
      {0x01FF, 0, "1/2/3/4/5/6/7/8/9"},
      {0x03FF, 0, "1/2/3/4/5/6/7/8/9..."},
      {0x7FFF, 0, "1/2/3/4/5/6/7/8/9..."},
      {0xFFFF, 0, Language_Text(150)},
  };
  for (const Case &c : cases) {
    Select(c.mask);
    gBackup.AllChannels = c.all;
    char text[100];
    Backup_ChannelText(text, sizeof text);
    EXPECT_EQ(text, c.text) << std::hex << c.mask;
  }
}

TEST_F(BackupWorker, IndexSearchGivesTheEntryAtATimeOrTheLastBeforeIt) {
  IndexItem items[5];
  const uint32_t times[5] = {100, 100, 200, 300, 400};
  for (int i = 0; i < 5; i++) items[i] = IndexItem_Make(times[i], 0, RECORD_HEADER_SIZE + i * 100);
  IndexItem *saved = gBackup.pIndexBuffer;
  const uint32_t saved_count = gBackup.IndexCount;
  gBackup.pIndexBuffer = items;
  gBackup.IndexCount = 5;
  const struct {
    time_t t;
    int lo, hi;
  } cases[] = {{50, 0, 0}, {100, 0, 1}, {250, 2, 2}, {300, 3, 3}, {400, 4, 4}, {999, 4, 4}};
  for (const auto &c : cases) {
    const int got = Backup_FindIndexItem(c.t);
    EXPECT_TRUE(got >= c.lo && got <= c.hi) << c.t << " -> " << got;
  }
  gBackup.pIndexBuffer = saved;
  gBackup.IndexCount = saved_count;
}

TEST_F(BackupWorker, FileListKeepsOnlyRecordFilePathsThatFitTheirField) {
  const char *names[] = {"/hdda/20240315_160000_ps.h264", "/hdda/../etc/passwd", "/hdda/20240315_160000_ps.h264.x",
                         "/hdda/subdirectory/20240315_160000_ps.h264", "/hddb/20240315_170000_ns.h264", nullptr};
  EXPECT_EQ(giveBackupFiles2Backup(6, names), 2);
  EXPECT_STREQ(gBackup.BackupFileList[0], "/hdda/20240315_160000_ps.h264");
  EXPECT_STREQ(gBackup.BackupFileList[1], "/hddb/20240315_170000_ns.h264");
  EXPECT_EQ(gBackup.BackupFileList[2][0], 0);
}

TEST_F(BackupWorker, CutHoldsTheSelectedVideoAndAllAudioWithItsIndexAtItsFrames) {
  Plan(Source());
  Select(0x5);  // channels 1 and 3
  ASSERT_EQ(Backup_CalculateSize(), 1);
  gBackup.Copying.store(1);
  ASSERT_EQ(Backup_RunSegment(), BACKUP_RESULT_DONE) << gBackup.LastError;
  EXPECT_STREQ(gBackup.backupfilename, "/hddb/202603151005[00050505].h264");
  const Held held = Read(Host(gBackup.backupfilename));
  EXPECT_TRUE(held.index_at_frames);
  EXPECT_EQ(held.video.size(), 2u);
  EXPECT_GT(held.video.at(0), 0);
  EXPECT_GT(held.video.at(2), 0);
  EXPECT_GT(held.audio, 0);
  // From the I-frame at 10:05:00 to the I-frames of 10:05:59.
  EXPECT_EQ(held.h.StartTime, (uint32_t)start_ + 10);
  EXPECT_EQ(held.h.EndTime, (uint32_t)start_ + 69);
  EXPECT_EQ(held.items.size(), 2u * 60);
  struct stat st;
  ASSERT_EQ(stat(Host(gBackup.backupfilename).c_str(), &st), 0);
  // The estimate counts the minute's block less the channels left out.
  EXPECT_NEAR((double)gBackup.backupfilesize, (double)st.st_size / 1024, 4.0);
}

TEST_F(BackupWorker, DamagedSourceOrFailedWriteEndsTheCutWithNoFileLeft) {
  RecordFileBuilder *b = nullptr;
  const std::string path = Source(&b);
  Plan(path);
  Select(0xF);
  // A frame in minute 5 claims more bytes than any frame holds.
  TestFrame f = b->frames[0];
  for (const TestFrame &g : b->frames)
    if (g.time == (uint32_t)start_ + 40 && g.video) f = g;
  std::vector<uint8_t> bytes = b->bytes();
  const uint32_t huge = PES_MAX_LEN + 1;
  std::memcpy(bytes.data() + f.offset + offsetof(PesHeader, len), &huge, sizeof huge);
  RecordFileBuilder::WriteBytes(path, bytes);
  gBackup.Copying.store(1);
  EXPECT_EQ(Backup_RunSegment(), BACKUP_RESULT_FAILED);
  EXPECT_NE(std::string(gBackup.LastError).find("source"), std::string::npos) << gBackup.LastError;
  struct stat st;
  EXPECT_NE(stat(Host(gBackup.backupfilename).c_str(), &st), 0) << "partial cut left";

  // A sound source, a stick that fails after 20 kB.
  RecordFileBuilder::WriteBytes(path, b->bytes());
  Plan(path);
  FileIO_FailWritesAfter("/hddb/2026", 20000, ENOSPC);
  gBackup.Copying.store(1);
  EXPECT_EQ(Backup_RunSegment(), BACKUP_RESULT_FAILED);
  EXPECT_NE(std::string(gBackup.LastError).find("No space"), std::string::npos) << gBackup.LastError;
  EXPECT_NE(stat(Host(gBackup.backupfilename).c_str(), &st), 0) << "partial cut left";
}

TEST_F(BackupWorker, StopAfterTheFirstBlockLeavesARecordFileValidToThatBlock) {
  Select(0xF);
  Plan(Source(), 129);  // into minute 7
  static const BackupPageHooks stop{[](uint32_t, uint32_t, uint32_t) { gBackup.Copying.store(0); }, nullptr};
  Backup_SetPageHooks(&stop);
  gBackup.Copying.store(1);
  EXPECT_EQ(Backup_RunSegment(), BACKUP_RESULT_DONE);
  const Held held = Read(Host(gBackup.backupfilename));
  EXPECT_TRUE(held.index_at_frames);
  ASSERT_FALSE(held.items.empty());
  // Only minute 5's I-frames: the block at the change to minute 6.
  for (const IndexItem &e : held.items) EXPECT_LT(e.time, (uint32_t)start_ + 70);
}

TEST_F(BackupWorker, CopiesAboveTwoGibibytesCountInSixtyFourBits) {
  gBackup.BackupPageMode = BACKUP_MODE_FILES;
  gBackup.backupfileCnt = 2;
  std::snprintf(gBackup.BackupDestList[0], BACKUP_NAME_FIELD, "/hddb/big1");
  std::snprintf(gBackup.BackupDestList[1], BACKUP_NAME_FIELD, "/hddb/big2");
  ASSERT_EQ(truncate(Host("/hddb/big1").c_str(), 0), -1);  // not there yet
  for (const char *p : {"/hddb/big1", "/hddb/big2"}) {
    const int fd = ::open(Host(p).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);  // sparse
    ::close(fd);
  }
  gBackup.backupfilesize = 12ull << 20;  // 12 GiB in KiB
  EXPECT_EQ(Backup_FilesPercent(), 50u);
}

TEST_F(BackupWorker, FailedCopyLeavesNoPartialFileAndAnEarlierCopyWhole) {
  const std::string src = PathOn(0, At(2026, 3, 15, 9, 0, 0));
  MakeRecordFile(src, At(2026, 3, 15, 9, 0, 0), At(2026, 3, 15, 9, 1, 0), RECORD_TYPE_MANUAL, 1, 200000);
  gBackup.Copying.store(1);
  char why[160];
  ASSERT_EQ(Backup_CopyFile(src.c_str(), "/hddb/copy.h264", nullptr, why, sizeof why), 1) << why;
  EXPECT_EQ(ReadFileBytes(Host("/hddb/copy.h264")), ReadFileBytes(Host(src.c_str())));
  // The source grew; copying it again fails half way: the copy made before
  // stays as it was, and nothing of the failed one is left.
  MakeRecordFile(src, At(2026, 3, 15, 9, 0, 0), At(2026, 3, 15, 9, 2, 0), RECORD_TYPE_MANUAL, 1, 300000);
  FileIO_FailWritesAfter("/hddb/copy", 50000, EIO);
  EXPECT_EQ(Backup_CopyFile(src.c_str(), "/hddb/copy.h264", nullptr, why, sizeof why), 0);
  EXPECT_NE(std::string(why).find("Input/output error"), std::string::npos) << why;
  EXPECT_EQ(ReadFileBytes(Host("/hddb/copy.h264")).size(), 200000u);
  struct stat st;
  EXPECT_NE(stat(Host("/hddb/copy.h264.part").c_str(), &st), 0);
}

// Minutes marked in a header, per channel: bit m of out[c].
std::vector<uint64_t> MarkedMinutes(const FileHeader &h) {
  std::vector<uint64_t> out(RECORD_CHANNELS, 0);
  for (int c = 0; c < RECORD_CHANNELS; c++)
    for (int m = 0; m < RECORD_MINUTES; m++)
      if (h.MinuteType[c][m]) out[c] |= 1ull << m;
  return out;
}
// A record file's video frames and header as a reader sees it (a
// self-playing backup's record file behind its player program).
struct Frames {
  FileHeader h{};
  std::vector<PesHeader> video;
};
Frames VideoOf(const std::string &host) {
  Frames out;
  const int fd = ::open(host.c_str(), O_RDONLY);
  RecordReader r;
  EXPECT_EQ(RecordFile_FindBase(&r, fd), 1) << r.error;
  EXPECT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
  out.h = r.header;
  uint64_t pos = RecordFile_DataStart(&r), next = 0;
  PesHeader h;
  while (RecordFile_ItemAt(&r, pos, r.header.EffectiveOffset, &h, &next) == RECORD_ITEM_OK) {
    if (h.data_type == PES_DATA_VIDEO) out.video.push_back(h);
    pos = next;
  }
  ::close(fd);
  return out;
}

// Each channel's first video frame of a file, and the minutes of its
// frames (in the file's zone), by walking it.
struct Walked {
  std::map<int, bool> first_is_i;
  std::vector<uint64_t> minutes = std::vector<uint64_t>(RECORD_CHANNELS, 0);
  std::vector<uint32_t> video_times;
};
Walked Walk(const std::string &host) {
  Walked w;
  const Frames f = VideoOf(host);
  const int32_t zone = RecordFile_ZoneOf(host.c_str(), f.h.StartTime);
  for (const PesHeader &h : f.video) {
    w.first_is_i.emplace((int)h.channel_id, h.frame_type == I_PICTURE);
    w.minutes[h.channel_id] |= 1ull << RecordFile_MinuteIn(RecordFile_CountsAt(h.time, f.h.StartTime), zone);
    w.video_times.push_back(h.time);
  }
  return w;
}

TEST_F(BackupWorker, ACutBeginsEveryChannelAtAnIFrameAndMarksOnlyTheMinutesItHolds) {
  // Channel 1 has an I-frame every second, channel 2 every fifth second:
  // 10:05:02 falls between two of channel 2's.
  start_ = At(2026, 3, 15, 10, 3, 50);
  const std::string path = PathOn(0, start_);
  RecordFileBuilder b(path, start_, 3);
  for (uint32_t t = (uint32_t)start_; t < (uint32_t)start_ + 200; t++) {
    for (int k = 0; k < 2; k++) {
      const uint32_t pts = (t - (uint32_t)start_) * 1000 + k * 500;
      b.Frame(0, true, k == 0, t, pts);
      b.Frame(1, true, k == 0 && (t - (uint32_t)start_) % 5 == 0, t, pts);
      b.Frame(2, true, k == 0, t, pts);
    }
    b.Frame(0, false, false, t, t * 1000, 16);
  }
  b.header().MinuteType[0][3] = b.header().MinuteType[1][3] = b.header().MinuteType[2][3] = RECORD_TYPE_MANUAL;
  for (int m = 4; m <= 7; m++)
    for (int c = 0; c < 3; c++) b.header().MinuteType[c][m] = m == 6 ? RECORD_TYPE_MOTION : RECORD_TYPE_MANUAL;
  b.Write();
  std::snprintf(gBackup.recordfilename, sizeof gBackup.recordfilename, "%s", path.c_str());
  gBackup.BackupStartTime = start_ + 72;  // 10:05:02
  gBackup.BackupEndTime = start_ + 139;   // 10:06:09
  ASSERT_EQ(Backup_ParsePSFile(), 1);
  Backup_TimeToFields(1);
  Backup_TimeToFields(0);
  Select(0x3);  // channels 1 and 2
  ASSERT_EQ(Backup_CalculateSize(), 1);
  gBackup.Copying.store(1);
  ASSERT_EQ(Backup_RunSegment(), BACKUP_RESULT_DONE) << gBackup.LastError;
  const std::string copy = Host(gBackup.backupfilename);
  const Held held = Read(copy);
  const Walked w = Walk(copy);
  ASSERT_EQ(w.first_is_i.size(), 2u);
  for (const auto &[ch, is_i] : w.first_is_i) EXPECT_TRUE(is_i) << "channel " << ch + 1 << " begins with a P-frame";
  // Channel 2's picture at 10:05:02 decodes: its I-frame of 10:05:00 is there.
  EXPECT_LE(*std::min_element(w.video_times.begin(), w.video_times.end()), (uint32_t)start_ + 70);
  EXPECT_EQ(*std::max_element(w.video_times.begin(), w.video_times.end()), (uint32_t)start_ + 139)
      << "the range's last second whole";
  EXPECT_EQ(held.h.StartTime, *std::min_element(w.video_times.begin(), w.video_times.end()));
  EXPECT_EQ(held.h.EndTime, (uint32_t)start_ + 139);
  // The header marks what the copy holds: minutes 5 and 6 of channels 1
  // and 2, with the source's types, and nothing of channel 3.
  const std::vector<uint64_t> marked = MarkedMinutes(held.h);
  for (int c = 0; c < RECORD_CHANNELS; c++) EXPECT_EQ(marked[c], w.minutes[c]) << "channel " << c + 1;
  EXPECT_EQ(marked[0], 3ull << 5);
  EXPECT_EQ(held.h.MinuteType[1][6], RECORD_TYPE_MOTION);
  EXPECT_EQ(held.h.RecordChannel, 0x3u);
  std::string out;
  ChildProcess info;
  ASSERT_TRUE(info.Start("recinfo", {copy}, copy + ".txt"));
  ASSERT_TRUE(info.Wait(kWaitContentMs));
  EXPECT_TRUE(WIFEXITED(info.status) && WEXITSTATUS(info.status) == 0) << info.Output();
}

// The entries of each index block of a record file, as recinfo --minutes
// lists them, and whether its checks (the minute rhythm among them) held.
struct Blocks {
  std::vector<uint32_t> entries;
  bool checks_held = false;
  std::string text;
};
Blocks BlocksOf(const std::string &host) {
  Blocks b;
  ChildProcess info;
  if (!info.Start("recinfo", {"--minutes", host}, host + ".blocks") || !info.Wait(kWaitContentMs)) return b;
  b.text = info.Output();
  b.checks_held = WIFEXITED(info.status) && WEXITSTATUS(info.status) == 0;
  for (size_t at = b.text.find("\nblock "); at != std::string::npos; at = b.text.find("\nblock ", at + 1)) {
    unsigned n = 0, entries = 0;
    unsigned long long off = 0;
    if (std::sscanf(b.text.c_str() + at + 1, "block %u at %llu: %u entries", &n, &off, &entries) == 3)
      b.entries.push_back(entries);
  }
  return b;
}

// A copy's index blocks follow its own frames: each holds the frames of
// one minute, as the record writer counts them, and none is empty, both
// when the range runs past the end of its file (whose last block closed
// mid-minute) and when it runs into a file that begins, as the record
// writer begins a new hour's file, with frames coded in the second before.
TEST_F(BackupWorker, ACopyHoldsTheFramesOfOneMinuteABlockAndNoEmptyBlock) {
  ASSERT_EQ(DB_initialize(), 1);
  struct Case {
    const char *what;
    bool next_file;
  };
  for (const Case c : {Case{"to the end of its file", false}, Case{"into the next file", true}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> sources;
    auto enter = [&](RecordFileBuilder &f, time_t start) {
      Enter(f, start, 0xF);
      sources.push_back(Host(PathOn(0, start).c_str()));
    };
    time_t from = 0, to = 0;
    if (!c.next_file) {
      // 10:04:50 - 10:07:10; the range 10:05:00 - 10:08:59.
      const time_t a = At(2026, 3, 16, 10, 4, 50);
      RecordFileBuilder f(PathOn(0, a), a, 4);
      f.Seconds((uint32_t)a, (uint32_t)a + 140, 2);
      ASSERT_NO_FATAL_FAILURE(enter(f, a));
      from = a + 10;
      to = a + 249;
    } else {
      // 10:58:30 - 10:59:59, then 11:00:00 - 11:01:29 beginning with channel
      // 1's frame of 11:00:00 and channel 2's of 10:59:59; the range
      // 10:59:00 - 11:00:59.
      const time_t a = At(2026, 3, 16, 10, 58, 30), b = At(2026, 3, 16, 11, 0, 0);
      RecordFileBuilder fa(PathOn(0, a), a, 2);
      fa.Seconds((uint32_t)a, (uint32_t)b, 2);
      ASSERT_NO_FATAL_FAILURE(enter(fa, a));
      RecordFileBuilder fb(PathOn(0, b), b, 2);
      fb.Frame(0, true, true, (uint32_t)b, 0);
      fb.Frame(1, true, true, (uint32_t)b - 1, 0);
      fb.Seconds((uint32_t)b, (uint32_t)b + 90, 2);
      ASSERT_NO_FATAL_FAILURE(enter(fb, b));
      from = b - 60;
      to = b + 59;
    }
    ASSERT_EQ(Backup_Init(from, BACKUP_MODE_RANGE), 1);
    gBackup.BackupStartTime = from;
    gBackup.BackupEndTime = to;
    ASSERT_EQ(Backup_ParsePSFile(), 1);
    ASSERT_EQ(gBackup.RangeFileCount, (int)sources.size());
    Backup_TimeToFields(1);
    Backup_TimeToFields(0);
    Select(0xF);
    TargetOnDiskB();
    gBackup.Copying.store(1);
    ASSERT_EQ(Backup_RunSegment(), BACKUP_RESULT_DONE) << gBackup.LastError;
    const Blocks copy = BlocksOf(Host(gBackup.backupfilename));
    EXPECT_TRUE(copy.checks_held) << copy.text;
    ASSERT_FALSE(copy.entries.empty()) << copy.text;
    for (size_t k = 0; k < copy.entries.size(); k++) EXPECT_GT(copy.entries[k], 0u) << "block " << k;
    if (!c.next_file) {
      // The source's blocks of minutes 5, 6 and 7: the copy keeps them.
      const Blocks source = BlocksOf(sources[0]);
      ASSERT_EQ(source.entries.size(), 4u) << source.text;
      EXPECT_EQ(copy.entries, std::vector<uint32_t>(source.entries.begin() + 1, source.entries.end())) << copy.text;
    }
    Backup_Leave();
    for (const std::string &s : sources) ::unlink(s.c_str());
    DB_CloseAll();
    ASSERT_EQ(DB_initialize(), 1);
  }
}

// The page's progress as the worker drew it: elapsed, whole and percentage.
struct Drawn {
  uint32_t elapsed, estimate, percent;
};
std::vector<Drawn> g_drawn;

// The clock was set back 30 minutes after 10:40: the file of 10:20-10:40
// and the one begun at 10:10 share 10:20-10:35, and a range over the first
// takes both. The size the page shows is what the cut writes (within 1 %,
// in either form and for any channels), and the progress the worker draws
// climbs to 100 % when the copy is done and only then, with the whole
// time equal to the elapsed one at its end.
TEST_F(BackupWorker, AfterAClockSetBackTheEstimateIsWhatTheCutWritesAndTheProgressEndsAtAHundred) {
  ASSERT_EQ(DB_initialize(), 1);
  const time_t a = At(2026, 3, 15, 10, 20, 0), b = At(2026, 3, 15, 10, 10, 0);
  ASSERT_NO_FATAL_FAILURE(EnterFiles({{a, 1200}, {b, 1500}}, 4, 0xF));
  static const BackupPageHooks record{
      [](uint32_t elapsed, uint32_t estimate, uint32_t percent) { g_drawn.push_back({elapsed, estimate, percent}); },
      nullptr};
  struct Case {
    const char *what;
    uint32_t mask;
    uint8_t form;
  };
  for (const Case c : {Case{"all four channels, a record file", 0xF, BACKUP_FORM_PS},
                       Case{"channels 1 and 3, self-playing", 0x5, BACKUP_FORM_EXE}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Backup_Init(a, BACKUP_MODE_RANGE, PathOn(0, a).c_str()), 1);
    ASSERT_EQ(gBackup.RangeFileCount, 2);
    Select(c.mask);
    gBackup.backupfileformat = c.form;
    ASSERT_EQ(Backup_CalculateSize(), 1);
    TargetOnDiskB();
    g_drawn.clear();
    Backup_SetPageHooks(&record);
    gBackup.Copying.store(1);
    ASSERT_EQ(Backup_RunSegment(), BACKUP_RESULT_DONE) << gBackup.LastError;
    Backup_SetPageHooks(nullptr);
    struct stat st;
    ASSERT_EQ(stat(Host(gBackup.backupfilename).c_str(), &st), 0);
    const double written_kib = (double)st.st_size / 1024;
    EXPECT_NEAR((double)gBackup.backupfilesize, written_kib, written_kib / 100 + 2) << st.st_size;
    ASSERT_FALSE(g_drawn.empty());
    uint32_t before = 0;
    for (size_t k = 0; k < g_drawn.size(); k++) {
      const Drawn &d = g_drawn[k];
      EXPECT_LE(d.percent, k + 1 < g_drawn.size() ? 99u : 100u);
      EXPECT_GE(d.percent, before);
      EXPECT_GE(d.estimate, d.elapsed);
      before = d.percent;
    }
    EXPECT_EQ(g_drawn.back().percent, 100u);
    EXPECT_EQ(g_drawn.back().estimate, g_drawn.back().elapsed);
    EXPECT_EQ(gBackup.BackupProgress.load(), 100u);
    Backup_Leave();
  }
}

// The recorder's zone changes between the recording of a file and its time
// range backup: the file named and its minutes marked in the zone it was
// recorded in, each minute of a channel with another kind; the copy made
// in the recorder's zone of now, in either form. The copy marks exactly
// the channels and minutes it holds (in the zone its name tells), each
// with the kind its source had for that frame's minute, and recinfo
// accepts it on a computer in yet another zone.
TEST_F(BackupWorker, ACutAfterAZoneChangeKeepsEveryMinutesKindAndPassesTheCheckerInAnyZone) {
  constexpr int kMinus0330 = 9, kUtc = 13, kPlus0330 = 17, kPlus0530 = 21, kPlus0545 = 22, kPlus8 = 26,
                kPlus0930 = 28, kMinus5 = 7, kPlus13 = 32;
  struct Case {
    int recorded, now, computer;
    uint8_t form;
  };
  const Case cases[] = {
      {kPlus8, kPlus0530, kUtc, BACKUP_FORM_PS},          // the system page's change before a backup
      {kPlus0530, kPlus0530, kPlus8, BACKUP_FORM_EXE},
      {kMinus0330, kPlus0330, kMinus5, BACKUP_FORM_PS},
      {kMinus5, kPlus0545, kPlus0930, BACKUP_FORM_PS},
      {kUtc, kPlus0930, kPlus13, BACKUP_FORM_EXE},
  };
  const RecordType kinds[] = {RECORD_TYPE_MANUAL, RECORD_TYPE_TIMED, RECORD_TYPE_MOTION, RECORD_TYPE_SENSOR};
  const uint32_t t0 = 1773569030;  // 2026-03-15 10:03:50 UTC
  ScopedTimeZone restore(TimeZone_Text(kUtc));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(TimeZone_Text(c.recorded)) + " then " + TimeZone_Text(c.now) + ", checked in " +
                 TimeZone_Text(c.computer));
    const int32_t was = TimeZone_Offset(c.recorded), is = TimeZone_Offset(c.now);
    ASSERT_EQ(TimeZone_Set(c.recorded), 1);
    const std::string path = PathOn(0, t0);
    RecordFileBuilder b(path, t0, 4);
    b.Seconds(t0, t0 + 200, 2);
    for (uint32_t t = t0; t < t0 + 200; t++)
      for (int ch = 0; ch < 4; ch++) {
        const int m = RecordFile_MinuteIn(t, was);
        b.header().MinuteType[ch][m] = kinds[(m + ch) % 4];
      }
    b.Write();
    ASSERT_EQ(TimeZone_Set(c.now), 1);
    gBackup.backupfileformat = c.form;
    std::snprintf(gBackup.recordfilename, sizeof gBackup.recordfilename, "%s", path.c_str());
    gBackup.BackupStartTime = t0 + 70 - (t0 + 70) % 60;  // 10:05:00
    gBackup.BackupEndTime = t0 + 189;
    ASSERT_EQ(Backup_ParsePSFile(), 1);
    Backup_TimeToFields(1);
    Backup_TimeToFields(0);
    Select(0xF);
    ASSERT_EQ(Backup_CalculateSize(), 1);
    gBackup.Copying.store(1);
    ASSERT_EQ(Backup_RunSegment(), BACKUP_RESULT_DONE) << gBackup.LastError;
    const std::string copy = Host(gBackup.backupfilename);
    EXPECT_EQ(RecinfoFailures(copy, {"-q", "--minutes"}, TimeZone_Text(c.computer)), "");
    const Frames held = VideoOf(copy);
    ASSERT_FALSE(held.video.empty());
    std::vector<uint64_t> minutes(RECORD_CHANNELS, 0);
    for (const PesHeader &f : held.video) {
      const int m = RecordFile_MinuteIn(RecordFile_CountsAt(f.time, held.h.StartTime), is);
      minutes[f.channel_id] |= 1ull << m;
      EXPECT_EQ(held.h.MinuteType[f.channel_id][m], b.header().MinuteType[f.channel_id][RecordFile_MinuteIn(f.time, was)])
          << "channel " << f.channel_id + 1 << " at " << f.time;
    }
    const std::vector<uint64_t> marked = MarkedMinutes(held.h);
    for (int ch = 0; ch < RECORD_CHANNELS; ch++) EXPECT_EQ(marked[ch], minutes[ch]) << "channel " << ch + 1;
    ::unlink(copy.c_str());
    ::unlink(Host(path.c_str()).c_str());
  }
  gBackup.backupfileformat = BACKUP_FORM_PS;
}

TEST_F(BackupWorker, AStartInAMinuteTwoFilesShareTakesWhatBothRecordedInTheRange) {
  ASSERT_EQ(DB_initialize(), 1);
  // 23:07:39-23:08:24 and 23:08:31-23:09:40; the user starts at 23:08:00.
  const time_t a = At(2026, 3, 15, 23, 7, 39), b = At(2026, 3, 15, 23, 8, 31);
  ASSERT_NO_FATAL_FAILURE(EnterFiles({{a, 46}, {b, 70}}, 2, 0x3));
  ASSERT_EQ(Backup_Init(a, BACKUP_MODE_RANGE), 1);  // the first file chosen in the list
  ASSERT_STREQ(gBackup.recordfilename, PathOn(0, a).c_str());
  // The start time typed as 23:08:00 (the page passes the minute's last second).
  ASSERT_EQ(Backup_SearchFile(3, At(2026, 3, 15, 23, 8, 59)), 1);
  EXPECT_EQ(gBackup.BackupStartTime, At(2026, 3, 15, 23, 8, 0));
  ASSERT_EQ(gBackup.RangeFileCount, 2);
  EXPECT_STREQ(gBackup.RangeFiles[0], PathOn(0, a).c_str());
  EXPECT_STREQ(gBackup.RangeFiles[1], PathOn(0, b).c_str());
  TargetOnDiskB();
  gBackup.Copying.store(1);
  ASSERT_EQ(Backup_RunSegment(), BACKUP_RESULT_DONE) << gBackup.LastError;
  const Walked w = Walk(Host(gBackup.backupfilename));
  std::set<uint32_t> seconds(w.video_times.begin(), w.video_times.end());
  for (uint32_t t = (uint32_t)At(2026, 3, 15, 23, 8, 0); t <= (uint32_t)a + 45; t++)
    EXPECT_EQ(seconds.count(t), 1u) << "the first file's second " << t - (uint32_t)a;
  EXPECT_EQ(seconds.count((uint32_t)a + 20), 0u) << "before the range";
  for (uint32_t t = (uint32_t)b; t < (uint32_t)b + 70; t++) EXPECT_EQ(seconds.count(t), 1u) << "the second file";
  const Held held = Read(Host(gBackup.backupfilename));
  EXPECT_TRUE(held.index_at_frames);
  EXPECT_EQ(held.h.StartTime, (uint32_t)At(2026, 3, 15, 23, 8, 0));
  EXPECT_EQ(held.h.EndTime, (uint32_t)b + 69);
  Backup_Leave();
}

}  // namespace

namespace {

// A recorder in GMT+05:30 whose channels 1-3 record all the time (an
// I-frame every other second, on the odd ones) and whose channel 4 records
// on motion only, last from 01:32:00 to 01:32:45; a time range from 01:44:00
// to 01:46:00 of all four channels, cut to a stick in either form. The copy
// begins in the start's minute (each channel at its first I-frame there;
// channel 4, with no frame there, is absent), its name and StartTime tell
// its zone exactly (StartTime is the start of 01:44, so the checker takes
// the zone from name and header in any computer's zone), its header holds
// the channels and span of its frames, the frames of 01:46:00 (P-frames
// after the last indexed I-frame) are not copied into a block without
// entries, and the size the page shows is what the cut writes, with
// channel 4 ticked or not.
TEST_F(BackupWorker, AChannelIdleLongBeforeTheRangeLeavesTheCopyInTheStartsMinuteTellingItsZoneExactly) {
  constexpr int kUtc = 13, kPlus0530 = 21, kMinus5 = 7;
  ScopedTimeZone restore(TimeZone_Text(kUtc));
  ASSERT_EQ(TimeZone_Set(kPlus0530), 1);
  const time_t t0 = At(2026, 12, 18, 1, 30, 0);
  const std::string path = PathOn(0, t0);
  RecordFileBuilder b(path, t0, 4);
  const uint32_t motion_from = (uint32_t)t0 + 120, motion_to = (uint32_t)t0 + 165;
  for (uint32_t t = (uint32_t)t0; t < (uint32_t)t0 + 17 * 60; t++) {
    for (int k = 0; k < 2; k++) {
      const uint32_t pts = (t - (uint32_t)t0) * 1000 + k * 500;
      for (int c = 0; c < 3; c++) b.Frame(c, true, k == 0 && (t - (uint32_t)t0) % 2 == 1, t, pts);
      if (t >= motion_from && t <= motion_to) b.Frame(3, true, k == 0 && (t - motion_from) % 5 == 0, t, pts);
    }
    b.Frame(0, false, false, t, t * 1000, 16);
  }
  for (int m = 30; m <= 46; m++)
    for (int c = 0; c < 3; c++) b.header().MinuteType[c][m] = RECORD_TYPE_MANUAL;
  b.header().MinuteType[3][32] = RECORD_TYPE_MOTION;
  b.header().ChRecordType[3] = RECORD_TYPE_MOTION;
  b.Write();
  const time_t from = At(2026, 12, 18, 1, 44, 0), to = At(2026, 12, 18, 1, 46, 0);
  auto plan = [&](uint32_t mask) {
    std::snprintf(gBackup.recordfilename, sizeof gBackup.recordfilename, "%s", path.c_str());
    gBackup.BackupStartTime = from;
    gBackup.BackupEndTime = to;
    ASSERT_EQ(Backup_ParsePSFile(), 1);
    Backup_TimeToFields(1);
    Backup_TimeToFields(0);
    Select(mask);
    ASSERT_EQ(Backup_CalculateSize(), 1);
  };
  for (const uint8_t form : {BACKUP_FORM_PS, BACKUP_FORM_EXE}) {
    SCOPED_TRACE(form == BACKUP_FORM_PS ? "a record file" : "self-playing");
    gBackup.backupfileformat = form;
    ASSERT_NO_FATAL_FAILURE(plan(0x7));
    const uint64_t without_idle = gBackup.backupfilesize;
    ASSERT_NO_FATAL_FAILURE(plan(0xF));
    EXPECT_EQ(gBackup.backupfilesize, without_idle) << "channel 4 has nothing in the range";
    gBackup.Copying.store(1);
    ASSERT_EQ(Backup_RunSegment(), BACKUP_RESULT_DONE) << gBackup.LastError;
    EXPECT_STREQ(gBackup.backupfilename, form == BACKUP_FORM_PS ? "/hddb/202612180144[000f4446].h264"
                                                                : "/hddb/202612180144[000f4446].exe");
    const std::string copy = Host(gBackup.backupfilename);
    const Frames held = VideoOf(copy);
    ASSERT_FALSE(held.video.empty());
    uint32_t first = UINT32_MAX, last = 0, channels = 0;
    for (const PesHeader &f : held.video) {
      first = std::min(first, f.time);
      last = std::max(last, f.time);
      channels |= 1u << f.channel_id;
    }
    EXPECT_EQ(first, (uint32_t)from + 1) << "each channel from its first I-frame in the start's minute";
    EXPECT_EQ(last, (uint32_t)to - 1) << "01:46:00 holds no I-frame: its frames are not copied";
    EXPECT_EQ(channels, 0x7u);
    EXPECT_EQ(held.h.RecordChannel, 0x7u);
    EXPECT_EQ(held.h.StartTime, (uint32_t)from) << "the start of the minute the name tells";
    EXPECT_EQ(held.h.EndTime, last);
    int32_t zone = 0;
    EXPECT_EQ(RecordFile_ZoneOfName(gBackup.backupfilename, held.h.StartTime, &zone), 1);
    EXPECT_EQ(zone, 5 * 3600 + 1800);
    // Minutes 44 and 45 of channels 1-3, nothing else.
    const std::vector<uint64_t> marked = MarkedMinutes(held.h);
    for (int c = 0; c < RECORD_CHANNELS; c++) EXPECT_EQ(marked[c], c < 3 ? 3ull << 44 : 0ull) << "channel " << c + 1;
    const Blocks blocks = BlocksOf(copy);
    EXPECT_TRUE(blocks.checks_held) << blocks.text;
    ASSERT_EQ(blocks.entries.size(), 2u) << blocks.text;
    for (size_t k = 0; k < blocks.entries.size(); k++) EXPECT_EQ(blocks.entries[k], 3u * 30) << "block " << k;
    EXPECT_EQ(RecinfoFailures(copy, {"-q", "--minutes"}, TimeZone_Text(kMinus5)), "") << "checked in another zone";
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(gBackup.backupfilesize, ((uint64_t)st.st_size + 1023) / 1024) << "the estimate is what the cut wrote";
    ::unlink(copy.c_str());
  }
  gBackup.backupfileformat = BACKUP_FORM_PS;
}

// A time-range backup's name tells its zone exactly: the minute it names,
// less its StartTime. A backup of an older recorder, whose StartTime was
// its first frame (within a minute of its named minute), still reads in
// the quarter hour so near; one whose first frame lay further off tells
// none.
TEST(RecordFileZoneOfACopy, ATimeRangeBackupTellsItsZoneByItsMinuteAndStartExactly) {
  const uint32_t minute = 1797552000 + 44 * 60;  // 2026-12-18 00:44:00 UTC
  const int32_t plus0530 = 5 * 3600 + 1800;
  struct Case {
    const char *what;
    uint32_t start;
    int told;
    int32_t zone;
  };
  // Named 06:14 local: 00:44 UTC in GMT+05:30.
  const Case cases[] = {
      {"the start of its minute", minute, 1, plus0530},
      {"an older backup, its first frame 3 s before", minute - 3, 1, plus0530},
      {"an older backup, its first frame 50 s after", minute + 50, 1, plus0530},
      {"its first frame 11 min 30 s before", minute - 690, 0, 0},
      {"a minute start 12 minutes before", minute - 720, 0, 0},
      {"a quarter hour before: another zone, told exactly", minute - 900, 1, plus0530 + 900},
  };
  for (const Case &c : cases) {
    int32_t zone = 0;
    EXPECT_EQ(RecordFile_ZoneOfName("/usbc/202612180614[ffff1416].h264", c.start, &zone), c.told) << c.what;
    if (c.told) {
      EXPECT_EQ(zone, c.zone) << c.what;
    }
  }
  EXPECT_EQ(RecordFile_NameKind("/usbc/202612180614[ffff1416].exe"), RECORD_NAME_RANGE);
  EXPECT_EQ(RecordFile_NameKind("/hdda/20261218_061400_ps.h264"), RECORD_NAME_FILE);
  EXPECT_EQ(RecordFile_NameKind("part.h264"), RECORD_NAME_OTHER);
}

}  // namespace
