// The local record file writer: files of one minute and of ten seconds,
// a block closed early when its item buffer is full, refused frames, the
// header times, a file that cannot be created; a block for each clock
// minute of the frames; a copy of a range of a recorder's file made on a
// computer in another zone (whole and half hours, either side of UTC)
// holding that range and its source's kind of each minute; every file is
// checked by the record-file checker and the recorder's playback reads and
// plays it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/timezone.h"
#include "sdk/ps_file_writer.h"
#include "tests/recorder/playback_fixture.h"
#include "tests/sdk/sdk_test_util.h"

namespace {

FileHeader Header(uint32_t start) {
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.RecordChannel = 1u << 2;
  h.VideoStandard = 1;
  h.ChannelMask = 0xFFFF;
  h.ChRateLevel[2] = 5;  // as the live stream writes it: playback makes a decoder for it
  h.StartTime = start;
  h.EndTime = 7;
  return h;
}

// Writes seconds of channel ch at fps with an I-frame every gop frames,
// plus one audio frame a second. Frames written.
int WriteStream(CPSFileWriter *w, uint32_t ch, uint32_t start, int seconds, int fps, int gop) {
  int n = 0;
  for (int s = 0; s < seconds; s++) {
    for (int f = 0; f < fps; f++, n++) {
      auto fr = SdkTest_Frame(ch, true, n % gop == 0, start + (uint32_t)s, (uint32_t)n, 100);
      EXPECT_EQ(w->WriteFrame((uint32_t)fr.size(), fr.data()), 1);
    }
    auto au = SdkTest_Frame(0, false, false, start + (uint32_t)s, (uint32_t)s, 168);
    EXPECT_EQ(w->WriteFrame((uint32_t)au.size(), au.data()), 1);
  }
  return n;
}

struct Checked {
  FileHeader header{};
  uint64_t size = 0;
  uint32_t blocks = 0;
  std::vector<IndexItem> items;
};

// Reads the file back through the bounded reader.
Checked Check(const std::string &path) {
  Checked c;
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  RecordReader r;
  EXPECT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
  EXPECT_EQ(RecordFile_CheckIndex(&r), 1) << r.error;
  c.header = r.header;
  c.size = r.file_size;
  c.items.resize(r.header.TotalIndex + 1);
  uint32_t got = 0;
  EXPECT_EQ(RecordFile_LoadIndex(&r, c.items.data(), (uint32_t)c.items.size(), &got), 1) << r.error;
  c.items.resize(got);
  for (uint64_t end = r.header.EffectiveOffset; end > RECORD_HEADER_SIZE; c.blocks++) {
    RecordBlockInfo b;
    if (!RecordFile_ReadBlockAt(&r, end, &b)) break;
    end -= b.span;
  }
  close(fd);
  return c;
}

class PsFileWriter : public PlaybackTest {
 protected:
  std::string Path(const char *name) { return root.dir + "/" + name; }
  // A recording of channel 2 (WriteStream) from t0, with the times flag,
  // closed and read back.
  Checked Recorded(const char *name, uint32_t t0, int seconds, int fps, int gop) {
    const FileHeader hd = Header(t0);
    CPSFileWriter w;
    EXPECT_EQ(w.Open(Path(name).c_str(), &hd, 1), 1);
    WriteStream(&w, 2, t0, seconds, fps, gop);
    EXPECT_EQ(w.Close(), 1);
    return Check(Path(name));
  }
  void ExpectRecInfoPasses(const std::string &path) {
    std::string out;
    EXPECT_EQ(SdkTest_RecInfo(path, root.dir + "/recinfo.out", &out), 0) << out;
  }
};

TEST_F(PsFileWriter, OneMinuteAt25FpsGivesOneBlockOfSixtyItems) {
  const uint32_t t0 = 1773000000;
  Checked c = Recorded("min.h264", t0, 60, 25, 25);
  EXPECT_EQ(c.blocks, 1u);
  EXPECT_EQ(c.header.TotalIndex, 60u);
  EXPECT_EQ(c.header.EffectiveOffset, c.size);
  EXPECT_EQ(c.header.StartTime, t0);
  EXPECT_EQ(c.header.EndTime, t0 + 59);
  EXPECT_EQ(c.header.RecordChannel, 1u << 2);  // the caller's fields stay
  ASSERT_EQ(c.items.size(), 60u);
  EXPECT_EQ(c.items[0].flags & INDEX_FLAG_CHANNEL, 2);
  ExpectRecInfoPasses(Path("min.h264"));
}

TEST_F(PsFileWriter, RecordingClosedAfterTenSecondsHasOneBlockAndValidHeader) {
  Checked c = Recorded("ten.h264", 1773000000, 10, 25, 50);
  EXPECT_EQ(c.blocks, 1u);
  EXPECT_EQ(c.header.TotalIndex, 5u);
  EXPECT_EQ(c.header.EffectiveOffset, c.size);
  ExpectRecInfoPasses(Path("ten.h264"));
}

TEST_F(PsFileWriter, ThreeMinutesGiveABlockPerMinuteAndTheCloseBlock) {
  Checked c = Recorded("three.h264", 1773000000, 150, 5, 5);
  EXPECT_EQ(c.blocks, 3u);
  EXPECT_EQ(c.header.TotalIndex, 150u);
  ExpectRecInfoPasses(Path("three.h264"));
}

TEST_F(PsFileWriter, EachClockMinuteOfTheFramesHasABlockOfItsOwn) {
  Checked c = Recorded("minutes.h264", 1773000000 + 30, 150, 5, 10);  // from half a minute in
  EXPECT_EQ(c.blocks, 3u) << "the half minute, the next minute and the last";
  EXPECT_EQ(c.header.TotalIndex, 75u);
  EXPECT_EQ(RecinfoFailures(Path("minutes.h264")), "");
}

// A recorder's file (named and marked in its zone, another kind each
// minute) copied for a range on a computer in another zone: the copy holds
// the frames from the range's start minute to its end, marks the minutes
// it holds in the zone its name tells (this computer's for another name)
// with the kind its source had for each frame's minute, and recinfo
// accepts it as a copy on that computer; named like its source and taken
// from its start, it is accepted on a computer in any zone (a copy's start
// is its range's minute: named like its source, a range from later on
// tells no zone but this computer's).
TEST_F(PsFileWriter, ARangeCopiedInAnotherZoneHoldsItsFramesAndTheirKinds) {
  constexpr int kMinus0330 = 9, kUtc = 13, kPlus0330 = 17, kPlus0530 = 21, kPlus0545 = 22, kPlus8 = 26,
                kPlus0930 = 28, kMinus5 = 7;
  struct Case {
    int recorder, computer;
  };
  const Case cases[] = {{kPlus0330, kPlus8}, {kPlus8, kPlus0530}, {kMinus0330, kPlus0930}, {kPlus0545, kMinus5},
                        {kUtc, kMinus0330}};
  const RecordType kinds[] = {RECORD_TYPE_MANUAL, RECORD_TYPE_TIMED, RECORD_TYPE_MOTION, RECORD_TYPE_SENSOR};
  const uint32_t t0 = 1773000000 + 10;  // the source from 10 s into a minute, for 200 s
  ScopedTimeZone restore("UTC");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("recorder in ") + TimeZone_Text(c.recorder) + ", computer in " + TimeZone_Text(c.computer));
    const int32_t there = TimeZone_Offset(c.recorder), here = TimeZone_Offset(c.computer);
    FileHeader src = Header(t0);
    for (uint32_t t = t0; t < t0 + 200; t++) {
      const int m = RecordFile_MinuteIn(t, there);
      src.MinuteType[2][m] = kinds[m % 4];
    }
    const time_t named = (time_t)t0 + there;
    struct tm tm {};
    gmtime_r(&named, &tm);
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_ps.h264", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    const std::string remote = std::string("/hdda/") + name;
    const uint32_t to = t0 + 170;  // into the third minute
    ASSERT_EQ(TimeZone_Set(c.computer), 1);
    ::mkdir(Path("same").c_str(), 0755);
    for (const std::string &copy : {Path("copy.h264"), Path("same/") + name}) {
      // 30 s into the second minute; named like the source, from its start.
      const uint32_t from = copy == Path("copy.h264") ? t0 + 80 : t0;
      CPSFileWriter w;
      ASSERT_EQ(w.Open(copy.c_str(), &src, 0, remote.c_str()), 1);
      w.Range(from, to);
      WriteStream(&w, 2, t0, 200, 4, 4);
      ASSERT_EQ(w.Close(), 1);
      const Checked k = Check(copy);
      const int32_t zone = copy == Path("copy.h264") ? here : there;
      uint64_t held = 0;
      const std::vector<std::string> frames = SdkTest_FramesOf(copy);
      ASSERT_FALSE(frames.empty()) << copy;
      for (const std::string &f : frames) {
        PesHeader h;
        std::memcpy(&h, f.data(), sizeof h);
        EXPECT_GE(h.time, from - from % 60) << copy;
        EXPECT_LE(h.time, to) << copy;
        if (h.data_type != PES_DATA_VIDEO) continue;
        const int m = RecordFile_MinuteIn(h.time, zone);
        held |= 1ull << m;
        EXPECT_EQ(k.header.MinuteType[2][m], src.MinuteType[2][RecordFile_MinuteIn(h.time, there)]) << copy << " " << h.time;
      }
      uint64_t marked = 0;
      for (int m = 0; m < RECORD_MINUTES; m++) marked |= (uint64_t)(k.header.MinuteType[2][m] != 0) << m;
      EXPECT_EQ(marked, held) << copy;
      EXPECT_EQ(k.header.StartTime, from == t0 ? t0 : from - from % 60) << copy;
      EXPECT_EQ(RecinfoFailures(copy, {"-q", "--minutes", "--copy"},
                                TimeZone_Text(zone == here ? c.computer : kPlus0930)),
                "")
          << copy;
    }
  }
}

TEST_F(PsFileWriter, FullItemBufferClosesTheBlockEarly) {
  const uint32_t t0 = 1773000000;
  const FileHeader hd = Header(t0);
  CPSFileWriter w;
  ASSERT_EQ(w.Open(Path("dense.h264").c_str(), &hd, 1), 1);
  // 3500 I-frames within ten seconds: more than one block's buffer.
  WriteStream(&w, 2, t0, 10, 350, 1);
  EXPECT_EQ(w.Close(), 1);
  Checked c = Check(Path("dense.h264"));
  EXPECT_EQ(c.blocks, 2u);
  EXPECT_EQ(c.header.TotalIndex, 3500u);
  EXPECT_EQ(c.header.EffectiveOffset, c.size);
  ExpectRecInfoPasses(Path("dense.h264"));
}

TEST_F(PsFileWriter, FramesThatDoNotDescribeThemselvesAreRefusedAndNothingIsWritten) {
  CPSFileWriter w;
  ASSERT_EQ(w.Open(Path("refused.h264").c_str(), nullptr, 1), 1);
  struct Case {
    const char *what;
    std::vector<uint8_t> frame;
    uint32_t count;
  };
  auto ch16 = SdkTest_Frame(16, true, true, 100, 1);
  auto good = SdkTest_Frame(3, true, true, 100, 1);
  auto index_kind = good;
  index_kind[7] = PES_DATA_INDEX;
  const Case cases[] = {
      {"channel 16", ch16, (uint32_t)ch16.size()},
      {"length shorter than the header says", good, (uint32_t)good.size() - 1},
      {"header only", good, PES_HEADER_SIZE},
      {"index kind", index_kind, (uint32_t)index_kind.size()},
  };
  for (const Case &k : cases) EXPECT_EQ(w.WriteFrame(k.count, k.frame.data()), 0) << k.what;
  EXPECT_EQ(w.WriteFrame(0, nullptr), 0);
  EXPECT_EQ(w.Length(), RECORD_HEADER_SIZE);
  EXPECT_EQ(w.Close(), 1);
  struct stat st {};
  ASSERT_EQ(stat(Path("refused.h264").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, (off_t)RECORD_HEADER_SIZE);
}

// Without the times flag and without a range the start stays the caller's
// (the source's), and the end is the last frame's time whatever the
// caller's header said: the header tells what the file holds.
TEST_F(PsFileWriter, WithoutTheTimesFlagTheStartStaysTheCallersAndTheEndIsTheLastFrames) {
  const uint32_t t0 = 1773000000;
  FileHeader hd = Header(t0 - 5);
  hd.EndTime = t0 + 600;
  hd.RecordChannel = 0xFFFF;
  CPSFileWriter w;
  ASSERT_EQ(w.Open(Path("times.h264").c_str(), &hd, 0), 1);
  WriteStream(&w, 2, t0, 3, 5, 5);
  EXPECT_EQ(w.Close(), 1);
  Checked c = Check(Path("times.h264"));
  EXPECT_EQ(c.header.StartTime, t0 - 5);
  EXPECT_EQ(c.header.EndTime, t0 + 2);
  EXPECT_EQ(c.header.RecordChannel, 1u << 2) << "the channel it holds";
  EXPECT_EQ(c.header.TotalIndex, 3u);
  EXPECT_EQ(RecinfoFailures(Path("times.h264"), {"-q", "--minutes", "--copy"}), "");
}

TEST_F(PsFileWriter, FileThatCannotBeCreatedIsAFailure) {
  CPSFileWriter w;
  EXPECT_EQ(w.Open(Path("no/such/dir/x.h264").c_str(), nullptr, 1), 0);
  EXPECT_FALSE(w.IsOpen());
  auto f = SdkTest_Frame(0, true, true, 1, 1);
  EXPECT_EQ(w.WriteFrame((uint32_t)f.size(), f.data()), 0);
}

// The write-back thread's action in the test below: notes each range and
// the thread it ran on, and keeps the thread there while held.
struct HeldWriteBack {
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline bool held = true;
  static inline std::vector<std::pair<off_t, off_t>> ranges;  // offset, length
  static inline std::vector<pthread_t> threads;
  static void Start(int, off_t off, off_t len) {
    std::unique_lock<std::mutex> lk(lock);
    ranges.emplace_back(off, len);
    threads.push_back(pthread_self());
    changed.notify_all();
    changed.wait(lk, [] { return !held; });
  }
  static void Release() {
    {
      std::lock_guard<std::mutex> lk(lock);
      held = false;
    }
    changed.notify_all();
  }
  static void Reset() {
    std::lock_guard<std::mutex> lk(lock);
    held = true;
    ranges.clear();
    threads.clear();
  }
  static size_t Count() {
    std::lock_guard<std::mutex> lk(lock);
    return ranges.size();
  }
  static uint64_t End() {
    std::lock_guard<std::mutex> lk(lock);
    return ranges.empty() ? 0 : (uint64_t)(ranges.back().first + ranges.back().second);
  }
};

TEST_F(PsFileWriter, GatheredFramesNeverWaitForTheirWriteBackWhichFollowsThemInOrder) {
  const uint32_t t0 = 1773000000;
  const FileHeader hd = Header(t0);
  HeldWriteBack::Reset();
  CPSFileWriter w;
  // Let go on every way out, before the writer's close ends the thread.
  struct LetGo {
    ~LetGo() { HeldWriteBack::Release(); }
  } let_go;
  ASSERT_EQ(w.Open(Path("wb.h264").c_str(), &hd, 1), 1);
  ASSERT_EQ(w.Gather(HeldWriteBack::Start), 1);
  constexpr uint32_t kLen = 80 * 1024;
  int n = 0;
  auto write = [&](uint64_t until) {
    for (; w.Length() < until; n++) {
      auto fr = SdkTest_Frame(2, true, n % 25 == 0, t0 + (uint32_t)n / 25, (uint32_t)n, kLen);
      if (w.WriteFrame((uint32_t)fr.size(), fr.data()) != 1) return false;
    }
    return true;
  };
  // Past the first write-back point: the thread takes the range and is held there.
  ASSERT_TRUE(write(RECORD_WRITEBACK_BYTES + 2 * RECORD_GATHER_BYTES));
  ASSERT_TRUE(WaitFor([] { return HeldWriteBack::Count() == 1; }, kWaitContentMs));
  // Past three more points while it is held: the writer goes on.
  std::atomic<int> written{0};
  std::thread writer([&] { written.store(write(4 * RECORD_WRITEBACK_BYTES + 2 * RECORD_GATHER_BYTES) ? 1 : -1); });
  const bool went_on = WaitFor([&] { return written.load() != 0; }, kWaitContentMs);
  const size_t while_held = HeldWriteBack::Count();
  HeldWriteBack::Release();
  writer.join();
  ASSERT_TRUE(went_on) << "the writer waited for the held write-back";
  EXPECT_EQ(written.load(), 1);
  EXPECT_EQ(while_held, 1u) << "the thread was held in the first range";
  // Once let go, the thread takes what was asked meanwhile as one range.
  const uint64_t asked = w.Length() - RECORD_GATHER_BYTES - RECORD_WRITEBACK_BYTES;
  EXPECT_TRUE(WaitFor([&] { return HeldWriteBack::End() >= asked; }, kWaitContentMs)) << HeldWriteBack::End();
  EXPECT_EQ(HeldWriteBack::Count(), 2u) << "the three requests of the held time in one range";
  EXPECT_EQ(w.Close(), 1);
  {
    std::lock_guard<std::mutex> lk(HeldWriteBack::lock);
    ASSERT_GE(HeldWriteBack::ranges.size(), 2u);
    EXPECT_EQ(HeldWriteBack::ranges[0].first, (off_t)RECORD_HEADER_SIZE) << "from the first frame on";
    for (size_t i = 1; i < HeldWriteBack::ranges.size(); i++)
      EXPECT_EQ(HeldWriteBack::ranges[i].first, HeldWriteBack::ranges[i - 1].first + HeldWriteBack::ranges[i - 1].second)
          << "range " << i << " follows the last";
    for (pthread_t t : HeldWriteBack::threads) EXPECT_FALSE(pthread_equal(t, pthread_self())) << "not the writer's";
  }
  Checked c = Check(Path("wb.h264"));
  EXPECT_EQ(c.header.EffectiveOffset, c.size);
  EXPECT_EQ(c.header.TotalIndex, (uint32_t)(n + 24) / 25);
  ExpectRecInfoPasses(Path("wb.h264"));
}

TEST_F(PsFileWriter, RecorderPlaybackPlaysEveryVideoFrameOfTheFile) {
  const time_t start = At(2026, 3, 15, 10, 0, 0);
  const std::string path = PathOn(0, start);
  FileHeader hd = Header((uint32_t)start);
  CPSFileWriter w;
  ASSERT_EQ(w.Open(Root_Path(path).c_str(), &hd, 1), 1);  // the board path on this host
  const int video = WriteStream(&w, 2, (uint32_t)start, 75, 4, 4);
  ASSERT_EQ(w.Close(), 1);
  Play(path, PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(), 1);
  auto sent = RecordingKit::Frames();
  ASSERT_EQ((int)sent.size(), video);
  for (size_t i = 0; i < sent.size(); i++) {
    EXPECT_EQ(sent[i].serial, (uint32_t)i);
    EXPECT_EQ(sent[i].chn, 2);
  }
}

}  // namespace
