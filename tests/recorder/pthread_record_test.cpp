// Record writer end to end: synthetic frames go through the encoder's ring
// writer into the record ring, the record thread (and the alarm manager's
// record control) make files on a mounted simulated disk, and recinfo and the
// bounded reader check them. The board clock is moved across minute and hour
// boundaries; faults are injected through the file layer.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/record_file.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "platform/timezone.h"
#include "recorder/alarm/manager_record.h"
#include "recorder/alarm/pthread_manager.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/media/enc_shm.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/media/pthread_record.h"
#include "tests/support/record_files.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kWaitMs = kWaitContentMs;  // a wait for what must happen: ends as soon as it did

// A local time on a fixed day.
time_t LocalTime(int hour, int min, int sec) {
  struct tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 15;  // a Sunday
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

std::vector<std::string> RecordFiles(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      if (std::strstr(e->d_name, ".h264")) out.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string RecordFileNow() {
  char buf[STATE_PATH_LEN];
  State_GetRecordFileNow(buf, sizeof buf);
  return buf;
}

class RecordWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root_.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    ASSERT_EQ(pthread_signal_init(), 1);
    ASSERT_EQ(Thread_ResetStop(), 1);
    FileIO_ClearFaults();
    StateThread *st = gp_state_thread;
    st->state_main.MainInitOK.store(0);
    st->state_main.DevInfo.VideoInNum = 16;
    st->state_main.DevInfo.AudioInNum = 4;
    st->state_main.VideoType.store(1);
    st->state_main.VersionWord.store(STATE_VERSION_WORD);
    st->state_record.RecordDisk.store(0);
    st->state_record.RecordRequest.store(0);
    st->state_record.CloseRequest.store(1);
    st->state_record.ManualRecordMask.store(0);
    st->state_record.RecordChannel.store(0x1);
    st->state_record.AudioRecordMask.store(0);
    st->state_record.MotionRecordMask.store(0);
    st->state_record.SensorRecordMask.store(0);
    st->state_sysmanage.RecordStopRequest.store(0);
    static DVRSETUP setup{};
    setup = DVRSETUP{};
    gp_setup_param = &setup;
    std::snprintf(setup.System.DeviceName, sizeof setup.System.DeviceName, "gate");
    std::snprintf(setup.Camera[0].PTZName, sizeof setup.Camera[0].PTZName, "door");
    st->state_main.DevInfo.HddNum = 2;
    State_SetRecordFileNow("");
    ASSERT_EQ(Storage_Init(), 1);
    ASSERT_EQ(Diskm_CheckDiskAttached(), 1);  // mounts both disks, sets their states
    ASSERT_NE(State_DiskStatus(0), (uint32_t)DS_NODISK);
    ASSERT_EQ(DB_initialize(), 1);
    ASSERT_EQ(Enc_Create_RecordShm(), 1);
  }
  void TearDown() override {
    Record_SetBackOff(RECORD_BACKOFF_FIRST_MS, RECORD_BACKOFF_MAX_MS);
    Thread_RequestStop();
    EXPECT_EQ(Thread_WaitStopped(5000), 1);
    FileIO_ClearFaults();
    DB_CloseAll();
    Clock_SetWall(time(nullptr));
  }

  // The board clock and the state record's clock (the input thread is not
  // running here).
  void SetClock(time_t t) {
    Clock_SetWall(t);
    gp_state_thread->state_input.Time.store(t);
    struct tm tm;
    localtime_r(&t, &tm);
    State_SetCurTm(tm);
  }
  void StartWriter() {
    ASSERT_EQ(pthread_create_record(), 1);
    ASSERT_TRUE(WaitFor([] { return gp_state_thread->state_record.RecordInitOK.load() == 1; },
                        kWaitMs));
    gp_state_thread->state_main.MainInitOK.store(1);
  }
  // Asks the writer for a file as the manager would and waits for it.
  void Request() {
    gp_state_thread->state_record.RecordRequest.store(1);
    Record_Wake();  // as the alarm manager does after a request
    // Open once the writer has cleared the close request after its open.
    ASSERT_TRUE(WaitFor([] {
      return !RecordFileNow().empty() && gp_state_thread->state_record.CloseRequest.load() == 0;
    }, kWaitMs));
  }
  void Close() {
    gp_state_thread->state_record.CloseRequest.store(1);
    Record_Wake();
    ASSERT_TRUE(WaitFor([] { return gp_state_thread->state_record.RecordRequest.load() == 0; },
                        kWaitMs));
  }
  // One synthetic frame into the record ring.
  void Put(uint32_t ch, uint8_t data_type, uint8_t frame_type, uint8_t p_count, uint32_t len) {
    PesHeader h{};
    h.channel_id = ch;
    h.media_type = data_type == PES_DATA_VIDEO ? PES_MEDIA_VIDEO : PES_MEDIA_AUDIO;
    h.data_type = data_type;
    h.frame_type = data_type == PES_DATA_VIDEO ? frame_type : PES_AUDIO_FRAME_TYPE;
    h.p_count = p_count;
    h.time = (uint32_t)(coded_ != 0 ? coded_ : Clock_WallNow());
    h.len = len;
    payload_.assign(len, (uint8_t)(ch * 16 + p_count));
    ShmChunk part{payload_.data(), len};
    ASSERT_EQ(Enc_WriteRecordShm(data_type == PES_DATA_VIDEO ? ENC_KIND_VIDEO : ENC_KIND_AUDIO, h,
                                 &part, 1),
              1);
    put_++;
  }
  // An I-frame and p P-frames on each channel of the list.
  void Gop(std::initializer_list<uint32_t> chans, int p, uint32_t len = 3000) {
    for (uint32_t c : chans) Put(c, PES_DATA_VIDEO, I_PICTURE, 0, len);
    for (int k = 1; k <= p; k++)
      for (uint32_t c : chans) Put(c, PES_DATA_VIDEO, P_PICTURE, (uint8_t)k, len);
  }
  // Makes sure the reader has its ring position: feeds an unrecorded audio
  // frame until the writer takes one.
  void Prime() {
    const int64_t end = SteadyMs() + kWaitMs;
    while (SteadyMs() < end) {
      uint64_t before = Record_GetStats().items_read;
      Put(3, PES_DATA_AUDIO, 0, 0, 100);
      if (WaitFor([&] { return Record_GetStats().items_read > before; }, 50)) {
        consumed_ = Record_GetStats().items_read;
        put_ = 0;
        return;
      }
    }
    FAIL() << "the writer never read the ring";
  }
  // Waits until the writer has taken everything put since the last Prime.
  void Drain() {
    uint64_t want = consumed_ + put_;
    ASSERT_TRUE(WaitFor([&] { return Record_GetStats().items_read >= want; }, kWaitMs));
    consumed_ = want;
    put_ = 0;
  }
  // Channel 0 recorded continuously from hh:mm:ss on: a file opened and
  // one group of five frames taken by the writer. The file's host path.
  std::string RecordOneGroup(int hour, int minute, int second) {
    std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
    SetClock(LocalTime(hour, minute, second));
    StartWriter();
    Request();
    const std::string path = Hdd() + "/" + RecordFileNow().substr(6);
    Prime();
    Gop({0}, 4);
    Drain();
    return path;
  }
  // A writer behind the encoder (a busy machine): channel 0 recorded
  // continuously into a file opened at `open`, then, the clock at `taken`,
  // a group of three frames coded at each of the seconds after `base`; the
  // file closed. The host path of the file opened first.
  std::string RecordTakenLate(time_t open, time_t taken, time_t base, const std::vector<int> &seconds) {
    std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
    SetClock(open);
    StartWriter();
    Request();
    const std::string path = Hdd() + "/" + RecordFileNow().substr(6);
    Prime();
    SetClock(taken);  // the frames below are taken now
    for (int second : seconds) {
      coded_ = base + second;
      Gop({0}, 2);
    }
    coded_ = 0;
    Drain();
    Close();
    return path;
  }
  // recinfo's checks of the file (with the minute rhythm's when minutes).
  int RecInfo(const std::string &path, bool minutes = false) {
    ChildProcess p;
    std::string out = root_.dir + "/recinfo.out";
    std::vector<std::string> args{path};
    if (minutes) args.insert(args.begin(), "--minutes");
    if (!p.Start("recinfo", args, out)) return -1;
    if (!p.Wait(kWaitContentMs)) return -2;
    if (WEXITSTATUS(p.status) != 0) ADD_FAILURE() << p.Output();
    return WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -3;
  }
  // The whole index of a file through the bounded reader.
  bool LoadIndex(const std::string &path, RecordReader *r, std::vector<IndexItem> *items) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = RecordFile_OpenReader(r, fd);
    if (ok) {
      items->assign(r->header.TotalIndex, IndexItem{});
      uint32_t n = 0;
      ok = RecordFile_LoadIndex(r, items->data(), (uint32_t)items->size(), &n);
    }
    close(fd);
    if (!ok) ADD_FAILURE() << path << ": " << r->error;
    return ok;
  }
  // The file's last index block and the one before it (r: its header read).
  static bool LastTwoBlocks(const std::string &path, RecordReader *r, RecordBlockInfo *before, RecordBlockInfo *last) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    r->fd = fd;
    const bool ok = RecordFile_ReadBlockAt(r, r->header.EffectiveOffset, last) == 1 &&
                    RecordFile_ReadBlockAt(r, r->header.EffectiveOffset - last->span, before) == 1;
    close(fd);
    return ok;
  }
  std::string Hdd() const { return root_.dir + "/hdda"; }
  // The entries of the main database, in start order.
  static std::vector<MinuteItem> MainEntries() {
    std::vector<MinuteItem> v;
    auto fn = [](void *ctx, const MinuteItem &e, const DB_Datetime &, uint32_t) {
      static_cast<std::vector<MinuteItem> *>(ctx)->push_back(e);
      return 1;
    };
    if (DB_VisitAll(gp_state_thread->state_diskm.MainDbFile.load(), fn, &v) < 0) ADD_FAILURE() << "main database";
    return v;
  }
  // The event log holds a disk error item of disk a, code 7 (not read-only).
  static bool HasDiskErrorEvent() {
    for (const std::string &l : Event_ReadLines("log"))
      if (l.find("event type=") != std::string::npos && l.find("first=7") != std::string::npos)
        return true;
    return false;
  }

  TempRoot root_;
  time_t coded_ = 0;  // the time the frames put carry (0: the board clock's)
  std::vector<uint8_t> payload_;
  uint64_t put_ = 0, consumed_ = 0;
};

TEST_F(RecordWriter, MinuteBlocksAndANewFileAtTheHour) {
  REC_BASIC *rb = gp_setup_param->Record.RecBasic;
  for (int c = 0; c < 2; c++) std::memset(rb[c].Schedule, SCHEDULE_CONTINUOUS, sizeof rb[c].Schedule);
  rb[0].AudioChannel = 1;
  const int64_t since = SteadyMs();
  SetClock(LocalTime(10, 58, 0));
  const uint64_t db_failures = Record_GetStats().db_failures;
  ASSERT_EQ(pthread_create_manager(), 1);
  StartWriter();
  ASSERT_TRUE(WaitFor([] { return !RecordFileNow().empty(); }, kWaitMs));
  const time_t opened = Clock_WallNow();  // the file was named by then
  EXPECT_EQ(gp_state_thread->state_record.RecordChannel.load(), 0x3u);
  EXPECT_EQ(gp_state_thread->state_record.AudioRecordMask.load(), 0x1u);
  Prime();
  Gop({0, 1}, 4);
  Put(0, PES_DATA_AUDIO, 0, 0, 168);  // audio input 1 is linked to channel 0
  Drain();
  // From here on the frames carry the times the clock is set to (on a busy
  // machine a second may pass before they are put).
  SetClock(coded_ = LocalTime(10, 59, 10));  // the next video frame closes the first block
  Gop({0, 1}, 3);
  Gop({0, 1}, 3);
  Drain();
  const std::string first = RecordFileNow();
  SetClock(coded_ = LocalTime(11, 0, 0));    // the first frame of the hour begins the next file
  Gop({0, 1}, 2);
  Drain();
  EXPECT_EQ(RecordFileNow(), "/hdda/20260315_110000_ps.h264");
  SetClock(coded_ = LocalTime(11, 1, 5));
  Gop({0, 1}, 2);
  Drain();
  coded_ = 0;
  gp_state_thread->state_sysmanage.RecordStopRequest.store(1);  // stop and stay stopped
  ASSERT_TRUE(WaitFor([] { return RecordFileNow().empty(); }, kWaitMs));

  std::vector<std::string> files = RecordFiles(Hdd());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(first, "/hdda/" + files[0]);
  ASSERT_EQ(files[0].substr(0, 13), "20260315_1058");
  // Named when the writer opened it: the clock ran on from 10:58:00 meanwhile.
  const int sec0 = std::stoi(files[0].substr(13, 2));
  EXPECT_LE(LocalTime(10, 58, sec0), opened);
  EXPECT_TRUE(ClockRanOnFrom(opened, LocalTime(10, 58, 0), since)) << opened;
  EXPECT_EQ(files[0].size(), 23u);
  EXPECT_EQ(files[0].substr(15), "_ps.h264");
  EXPECT_EQ(files[1], "20260315_110000_ps.h264");

  for (const std::string &f : files) EXPECT_EQ(RecInfo(Hdd() + "/" + f, true), 0) << f;

  RecordReader r;
  std::vector<IndexItem> items;
  ASSERT_TRUE(LoadIndex(Hdd() + "/" + files[0], &r, &items));
  const FileHeader &h = r.header;
  EXPECT_EQ(h.EffectiveOffset, r.file_size);  // closed normally
  EXPECT_EQ(h.StartTime, (uint32_t)LocalTime(10, 58, sec0));  // name and header agree
  // It ends with its last frame, taken a little after 10:59:10 (the clock
  // was then set to the hour).
  const std::vector<RecordedFrame> frames0 = VideoFrames(Hdd() + "/" + files[0]);
  ASSERT_FALSE(frames0.empty());
  EXPECT_EQ(h.EndTime, frames0.back().time);
  EXPECT_LT(h.EndTime, (uint32_t)LocalTime(11, 0, 0));
  EXPECT_EQ(h.RecordChannel, 0x3u);
  EXPECT_EQ(h.VideoStandard, 1);
  EXPECT_STREQ(h.DeviceName, "gate");
  EXPECT_STREQ(h.ChannelName[0], "door");
  EXPECT_EQ(h.ChRecordType[0], RECORD_TYPE_TIMED);
  EXPECT_EQ(h.ChAudioLink[0], 1);
  EXPECT_EQ(h.MinuteType[0][58], RECORD_TYPE_TIMED);
  EXPECT_EQ(h.MinuteType[1][59], RECORD_TYPE_TIMED);
  EXPECT_EQ(h.MinuteType[2][59], RECORD_TYPE_NONE);
  ASSERT_EQ(items.size(), 6u);  // one entry per I-frame: 2 in minute 58, 4 in minute 59
  // The first block ends with the first video frame of minute 59 (channel 0's I-frame).
  RecordBlockInfo last;
  int fd = open((Hdd() + "/" + files[0]).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  r.fd = fd;
  ASSERT_EQ(RecordFile_ReadBlockAt(&r, h.EffectiveOffset, &last), 1);
  EXPECT_EQ(last.count, 3u);
  RecordBlockInfo prev;
  ASSERT_EQ(RecordFile_ReadBlockAt(&r, h.EffectiveOffset - last.span, &prev), 1);
  EXPECT_EQ(prev.count, 3u);
  EXPECT_EQ(prev.end - prev.span, RECORD_HEADER_SIZE);
  EXPECT_GT(last.tail.ChannelKB[0], prev.tail.ChannelKB[0]);  // grows across blocks
  close(fd);

  ASSERT_TRUE(LoadIndex(Hdd() + "/" + files[1], &r, &items));
  EXPECT_EQ(items.size(), 4u);
  MinuteItem db;
  ASSERT_EQ(Record_GetDbEntry(&db), 1);
  EXPECT_EQ("/hdda/" + files[1], db.FileName);
  EXPECT_EQ(db.EndTime, r.header.EndTime);
  EXPECT_EQ(db.TimedMask, 0x3u);
  EXPECT_EQ(db.Continues, 0u);
  EXPECT_EQ(Record_GetStats().db_failures, db_failures);
  // Both files are in the main database (full paths) and the disk's own one.
  std::vector<std::string> names;
  auto fn = [](void *ctx, const MinuteItem &e, const DB_Datetime &, uint32_t) {
    static_cast<std::vector<std::string> *>(ctx)->push_back(e.FileName);
    return 1;
  };
  ASSERT_GE(DB_VisitAll(gp_state_thread->state_diskm.MainDbFile.load(), fn, &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"/hdda/" + files[0], "/hdda/" + files[1]}));
  char found[64];
  EXPECT_EQ(DB_SearchFile(LocalTime(10, 59, 5), found, 2), 1);
  EXPECT_EQ("/hdda/" + files[0], found);
}

TEST_F(RecordWriter, ASecondStartInTheSameSecondOrAfterTheClockWentBackTruncatesNothing) {
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  const time_t t = LocalTime(9, 30, 0);
  SetClock(t);
  StartWriter();
  Request();
  const std::string first_name = RecordFileNow().substr(6);
  Prime();
  Gop({0}, 5);
  Drain();
  Close();
  const std::string first = ReadFileBytes(Hdd() + "/" + first_name);
  EXPECT_GT(first.size(), 1528u);
  // The clock goes back to the second of the first file, three times: the
  // third finds the names of that second and the two after it taken, is
  // refused, and records after its back-off, at a later second. Taken names
  // are no fault of the disk: it stays in use.
  const uint64_t refused = Record_GetStats().start_refused;
  for (int round = 0; round < 3; round++) {
    SetClock(t);
    Request();
    Close();
  }
  EXPECT_EQ(Record_GetStats().start_refused, refused + 1);
  int need = 0;
  Diskm_ProcessSignal(&need);
  EXPECT_TRUE(State_DiskStatus(0) == DS_ENOUGH || State_DiskStatus(0) == DS_LOWSPACE) << State_DiskStatus(0);
  EXPECT_FALSE(HasDiskErrorEvent());
  std::vector<std::string> files = RecordFiles(Hdd());
  ASSERT_EQ(files.size(), 4u);
  EXPECT_TRUE(ReadFileBytes(Hdd() + "/" + first_name) == first) << "the first file changed";
  for (const std::string &f : files) {
    EXPECT_EQ(RecInfo(Hdd() + "/" + f), 0) << f;
    // Opened and closed at once: the header and one empty block.
    if (f != first_name) {
      EXPECT_EQ(ReadFileBytes(Hdd() + "/" + f).size(), 1528u) << f;
    }
  }
}

// A writer behind the encoder (a busy machine) takes frames after the clock
// turned: each block still holds the frames coded in its minute and closes
// at the first frame coded in the next one, and the minute cells are those
// the frames were coded in.
TEST_F(RecordWriter, FramesTakenAfterTheMinuteTurnedStayInTheBlockOfTheirMinute) {
  const std::vector<int> coded = {58, 59, 61, 62};  // seconds after 9:20
  const std::string path = RecordTakenLate(LocalTime(9, 20, 57), LocalTime(9, 21, 4), LocalTime(9, 20, 0), coded);

  EXPECT_EQ(RecInfo(path, true), 0);
  RecordReader r;
  std::vector<IndexItem> items;
  ASSERT_TRUE(LoadIndex(path, &r, &items));
  ASSERT_EQ(items.size(), 4u);
  for (size_t i = 0; i < items.size(); i++)
    EXPECT_EQ(items[i].time, (uint32_t)(LocalTime(9, 20, 0) + coded[i])) << i;
  // The first block: the two I-frames of minute 20 and the one of minute 21
  // that closed it; the last block the rest.
  RecordBlockInfo last{}, first{};
  ASSERT_TRUE(LastTwoBlocks(path, &r, &first, &last));
  EXPECT_EQ(last.count, 1u);
  EXPECT_EQ(first.count, 3u);
  EXPECT_EQ(first.end - first.span, RECORD_HEADER_SIZE);
  EXPECT_EQ(r.header.MinuteType[0][20], RECORD_TYPE_TIMED);
  EXPECT_EQ(r.header.MinuteType[0][21], RECORD_TYPE_TIMED);
}

// A writer behind the encoder (a busy machine) takes the frames of the
// hour's turn after the clock turned: the file of the hour ends with every
// frame coded before the hour (at the last one's time), and the next file begins at the hour
// with the first frame coded in it, no frame lost between them.
TEST_F(RecordWriter, TheFileOfTheHourEndsWithItsLastFrameHoweverLateTheWriterTakesTheFramesOfTheTurn) {
  const std::string first =
      RecordTakenLate(LocalTime(10, 59, 50), LocalTime(11, 0, 3), LocalTime(10, 59, 0), {58, 59, 60, 61});

  const std::string next = Hdd() + "/20260315_110000_ps.h264";
  EXPECT_EQ(RecordFiles(Hdd()).size(), 2u);
  const time_t hour = LocalTime(11, 0, 0);
  struct Want {
    const std::string &path;
    bool before_the_hour;
  } files[] = {{first, true}, {next, false}};
  for (const Want &w : files) {
    SCOPED_TRACE(w.path);
    EXPECT_EQ(RecInfo(w.path, true), 0);
    const std::vector<RecordedFrame> frames = VideoFrames(w.path);
    ASSERT_EQ(frames.size(), 6u);  // two groups of three each
    EXPECT_EQ(frames[0].type, I_PICTURE);
    for (const RecordedFrame &f : frames) EXPECT_EQ(f.time < (uint32_t)hour, w.before_the_hour) << f.time;
    RecordReader r;
    std::vector<IndexItem> items;
    ASSERT_TRUE(LoadIndex(w.path, &r, &items));
    if (w.before_the_hour) {
      EXPECT_EQ(r.header.EndTime, (uint32_t)hour - 1);
    } else {
      EXPECT_EQ(r.header.StartTime, (uint32_t)hour);
    }
  }
}

// The clock set back into an earlier hour while a file records: the first
// frame coded in that hour begins a file named at its time.
TEST_F(RecordWriter, AFrameOfAnEarlierHourBeginsAFileAtItsTime) {
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  SetClock(LocalTime(11, 10, 0));
  StartWriter();
  Request();
  const std::string first = RecordFileNow();
  Prime();
  Gop({0}, 2);
  Drain();
  const time_t back = LocalTime(10, 20, 0);
  SetClock(back);
  coded_ = back;
  Gop({0}, 2);
  coded_ = 0;
  Drain();
  const std::string second = RecordFileNow();
  Close();

  EXPECT_EQ(second, "/hdda/20260315_102000_ps.h264");
  const std::vector<std::string> files = RecordFiles(Hdd());
  ASSERT_EQ(files.size(), 2u);
  for (const std::string &f : files) {
    EXPECT_EQ(RecInfo(Hdd() + "/" + f), 0) << f;
    EXPECT_EQ(VideoFrames(Hdd() + "/" + f).size(), 3u) << f;
  }
  EXPECT_NE("/hdda/" + files[0], first) << "the file of 10:20 sorts first";
}

// The clock set forward past the file's hour, then back into the hour
// before the next file's: each file ends (in its header and its database
// entry) at its last frame's time, neither at the hour it was cut from nor
// before its start.
TEST_F(RecordWriter, AFileCutByAClockSetEndsAtItsLastFrame) {
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  SetClock(LocalTime(10, 0, 0));
  StartWriter();
  Request();
  Prime();
  Gop({0}, 2);
  // The frames carry the times the clock is set to (on a busy machine a
  // second may pass before they are put).
  SetClock(coded_ = LocalTime(10, 4, 20));
  Gop({0}, 2);
  Drain();
  SetClock(coded_ = LocalTime(14, 5, 0));  // forward: the next frame begins a file of 14:05
  Gop({0}, 2);
  SetClock(coded_ = LocalTime(14, 5, 30));
  Gop({0}, 2);
  Drain();
  SetClock(coded_ = LocalTime(13, 59, 40));  // back: the next frame begins a file of 13:59
  Gop({0}, 2);
  Drain();
  coded_ = 0;
  Close();

  const std::vector<std::string> files = RecordFiles(Hdd());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].substr(0, 13), "20260315_1000") << files[0];  // opened as the clock ran on from 10:00:00
  EXPECT_EQ(files[1], "20260315_135940_ps.h264");
  EXPECT_EQ(files[2], "20260315_140500_ps.h264");
  const std::vector<MinuteItem> entries = MainEntries();
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE(files[i]);
    const std::vector<RecordedFrame> frames = VideoFrames(Hdd() + "/" + files[i]);
    ASSERT_FALSE(frames.empty());
    RecordReader r;
    std::vector<IndexItem> items;
    ASSERT_TRUE(LoadIndex(Hdd() + "/" + files[i], &r, &items));
    EXPECT_EQ(r.header.EndTime, frames.back().time);
    EXPECT_GE(r.header.EndTime, r.header.StartTime);
    EXPECT_EQ(entries[i].EndTime, r.header.EndTime);
  }
  EXPECT_LT(entries[0].EndTime, (uint32_t)LocalTime(10, 5, 0)) << "cut short by the clock set forward";
  EXPECT_GE(entries[2].EndTime, (uint32_t)LocalTime(14, 5, 30)) << "closed by the clock set back";
}

// Between its blocks the file being recorded has an entry that says what
// it holds so far: its start, its last frame's time and the megabytes
// written, not its start twice and nothing.
TEST_F(RecordWriter, TheEntryOfTheFileBeingRecordedFollowsItBetweenBlocks) {
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  SetClock(LocalTime(8, 0, 5));
  StartWriter();
  Request();
  Prime();
  const uint64_t blocks = Record_GetStats().blocks;
  for (int round = 0; round < 2; round++) {  // about 1.5 MB
    Gop({0}, 2, 250000);
    Drain();
  }
  SetClock(coded_ = LocalTime(8, 0, 40));  // the frame carries it, however late it is put
  Gop({0}, 1);
  coded_ = 0;
  Drain();
  MinuteItem e{};
  auto entry = [&] {
    const std::vector<MinuteItem> v = MainEntries();
    if (v.size() != 1) return false;
    e = v[0];
    return e.EndTime == (uint32_t)LocalTime(8, 0, 40) && e.FileSizeMB >= 1;
  };
  EXPECT_TRUE(WaitFor(entry, 30000)) << e.StartTime << "-" << e.EndTime << " " << e.FileSizeMB << " MB";
  EXPECT_GE(e.StartTime, (uint32_t)LocalTime(8, 0, 5));  // the clock runs on until the file opens
  EXPECT_LT(e.StartTime, (uint32_t)LocalTime(8, 0, 40));
  EXPECT_EQ(Record_GetStats().blocks, blocks) << "no block closed yet";
}

// A frame's coded time counts only where it agrees with the clock: frames
// coded before the file began (before a clock set that restarted recording)
// count at the file's start, so they close no block in the file's first
// second; a frame coded at a time the clock has not reached (the clock was
// set back) counts by the clock. Frames and entries carry the time they
// count at: inside the file's span, in order.
TEST_F(RecordWriter, FramesCodedBeforeTheFileBeganCountAtItsStartAndOnesAheadOfTheClockByTheClock) {
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  SetClock(LocalTime(9, 21, 2));
  StartWriter();
  Request();
  const std::string path = Hdd() + "/" + RecordFileNow().substr(6);
  Prime();
  const uint64_t blocks = Record_GetStats().blocks;
  coded_ = LocalTime(9, 20, 50);  // before the file began
  Gop({0}, 2);
  coded_ = 0;  // now: the file's first second or the next
  Gop({0}, 2);
  coded_ = LocalTime(9, 23, 30);  // ahead of the clock
  Gop({0}, 2);
  Drain();
  EXPECT_EQ(Record_GetStats().blocks, blocks) << "no block closed yet";
  SetClock(LocalTime(9, 22, 10));
  const int coded[] = {100, 125, 126};  // seconds after 9:20: minute 21, then 22
  for (int second : coded) {
    coded_ = LocalTime(9, 20, 0) + second;
    Gop({0}, 2);
  }
  coded_ = 0;
  Drain();
  Close();

  EXPECT_EQ(RecInfo(path), 0);
  RecordReader r;
  std::vector<IndexItem> items;
  ASSERT_TRUE(LoadIndex(path, &r, &items));
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].time, r.header.StartTime) << "coded before the file began: at its start";
  for (size_t i = 0; i < items.size(); i++) {
    EXPECT_GE(items[i].time, i ? items[i - 1].time : r.header.StartTime) << i;
    EXPECT_LE(items[i].time, r.header.EndTime) << i;
  }
  // The first block: the five I-frames counted in minute 21 and the one
  // coded in minute 22 that closed it; the last block the rest.
  RecordBlockInfo last{}, first{};
  ASSERT_TRUE(LastTwoBlocks(path, &r, &first, &last));
  EXPECT_EQ(last.count, 1u);
  EXPECT_EQ(first.count, 5u);
  EXPECT_EQ(r.header.MinuteType[0][20], RECORD_TYPE_NONE);
  EXPECT_EQ(r.header.MinuteType[0][21], RECORD_TYPE_TIMED);
  EXPECT_EQ(r.header.MinuteType[0][22], RECORD_TYPE_TIMED);
  EXPECT_EQ(r.header.MinuteType[0][23], RECORD_TYPE_NONE);
}

// The clock set back a week, to 00:00:05, while frames coded before the set
// still wait in the ring: they begin the file the set opens and count at
// its start, so its frames and entries lie inside its span, in order, and a
// range of it by its start and end (as the download server sends one: from
// its first frame up to the first frame past the end) holds every frame.
TEST_F(RecordWriter, AFileOpenedByTheClockSetBackHoldsTheFramesCodedBeforeTheSetAtItsStart) {
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  const time_t before = LocalTime(19, 34, 0), back = LocalTime(0, 0, 5) - 7 * 86400;
  SetClock(before);
  StartWriter();
  Request();
  Prime();
  SetClock(coded_ = before + 10);
  Gop({0}, 2);
  Drain();
  SetClock(back);  // the frames put next were coded before the set
  Gop({0}, 2);
  Gop({0}, 2);
  Drain();  // taken while the clock still reads the set time: they open the file
  SetClock(coded_ = back + 2);  // and these after it
  Gop({0}, 2);
  Drain();
  SetClock(coded_ = back + 60);  // the next minute: a block
  Gop({0}, 2);
  coded_ = 0;
  Drain();
  const std::string opened = RecordFileNow();
  Close();

  EXPECT_EQ(opened.substr(0, 19), "/hdda/20260308_0000") << "opened by the clock set back";
  const std::string path = Hdd() + "/" + opened.substr(6);
  EXPECT_EQ(RecInfo(path, true), 0);
  RecordReader r;
  std::vector<IndexItem> items;
  ASSERT_TRUE(LoadIndex(path, &r, &items));
  ASSERT_EQ(items.size(), 4u);
  for (size_t i = 0; i < items.size(); i++) {
    EXPECT_GE(items[i].time, i ? items[i - 1].time : r.header.StartTime) << "entry " << i;
    EXPECT_LE(items[i].time, r.header.EndTime) << "entry " << i;
  }
  const std::vector<RecordedFrame> frames = VideoFrames(path);
  ASSERT_EQ(frames.size(), 12u);
  size_t sent = 0;
  while (sent < frames.size() && frames[sent].time <= r.header.EndTime) sent++;
  EXPECT_EQ(sent, frames.size()) << "frames of the range from its start to its end";
  EXPECT_EQ(frames[0].time, r.header.StartTime) << "coded before the set: at the file's start";
}

// A half-hour zone saved while a file records (UTC+8 to UTC+3:30; the
// save restarts recording a moment later): every frame the file takes
// marks a minute of the zone it was named in, and the next file, named in
// the new zone, those of its own. recinfo, on a computer in either zone,
// finds every marked minute held by the file's frames.
TEST_F(RecordWriter, AfterAHalfHourZoneChangeEachFileMarksTheMinutesOfItsOwnZone) {
  constexpr int kZonePlus8 = 26, kZonePlus0330 = 17;
  ScopedTimeZone zone(TimeZone_Text(kZonePlus8));
  ASSERT_EQ(TimeZone_Offset(kZonePlus0330), 3 * 3600 + 1800);
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  const time_t t = LocalTime(10, 20, 0);  // 10:20 in UTC+8, 05:50 in UTC+3:30
  SetClock(t);
  StartWriter();
  Request();
  const std::string before = Hdd() + "/" + RecordFileNow().substr(6);
  Prime();
  SetClock(coded_ = t + 5);
  Gop({0}, 2);
  Drain();
  ASSERT_EQ(TimeZone_Set(kZonePlus0330), 1);
  for (const time_t at : {t + 40, t + 70}) {  // minutes 20 and 21 of UTC+8
    SetClock(coded_ = at);
    Gop({0}, 2);
  }
  Drain();
  Close();
  Request();  // the restart the save asks for
  const std::string after = Hdd() + "/" + RecordFileNow().substr(6);
  Prime();
  for (const time_t at : {t + 100, t + 130}) {  // minutes 51 and 52 of UTC+3:30
    SetClock(coded_ = at);
    Gop({0}, 2);
  }
  coded_ = 0;
  Drain();
  Close();

  EXPECT_NE(after.find("/20260315_0551"), std::string::npos) << after << ": named in the new zone";
  struct Want {
    const std::string &path;
    std::vector<int> minutes;  // marked, of the file's own zone
  } files[] = {{before, {20, 21}}, {after, {51, 52}}};
  for (const Want &w : files) {
    SCOPED_TRACE(w.path);
    RecordReader r;
    std::vector<IndexItem> items;
    ASSERT_TRUE(LoadIndex(w.path, &r, &items));
    for (int m = 0; m < RECORD_MINUTES; m++) {
      const bool marked = std::find(w.minutes.begin(), w.minutes.end(), m) != w.minutes.end();
      EXPECT_EQ(r.header.MinuteType[0][m], marked ? RECORD_TYPE_TIMED : RECORD_TYPE_NONE) << "minute " << m;
    }
    for (const int computer : {kZonePlus8, kZonePlus0330}) {
      ASSERT_EQ(TimeZone_Set(computer), 1);  // recinfo runs in this process's zone
      EXPECT_EQ(RecInfo(w.path, true), 0) << "recinfo in zone " << TimeZone_Text(computer);
    }
  }
}

TEST_F(RecordWriter, StartIsRefusedWhileTheDiskIsNotMountedOrNotUsable) {
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  DB_CloseAll();  // the databases keep files open on the disk
  ASSERT_EQ(Storage_Umount("/hdda/"), 0);
  StartWriter();
  uint64_t refused = Record_GetStats().start_refused;
  gp_state_thread->state_record.RecordRequest.store(1);
  Record_Wake();
  // The refusal starts the first back-off: no second attempt within it.
  ASSERT_TRUE(WaitFor(
      [&] {
        const RecordStats st = Record_GetStats();
        return st.start_refused > refused && st.last_backoff_ms == (uint64_t)RECORD_BACKOFF_FIRST_MS;
      },
      kWaitMs));
  EXPECT_TRUE(RecordFiles(Hdd()).empty());  // nothing in the bare mount-point directory
  // The disk manager's next step takes the disk it counted usable out of
  // use, with its disk error event.
  int need = 0;
  Diskm_ProcessSignal(&need);
  EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_ERROR);
  EXPECT_TRUE(HasDiskErrorEvent());

  // Mounted but the disk manager says it is not usable: still refused.
  DiskState ds{};
  ds.Status = DS_ERROR;
  ASSERT_EQ(State_WriteDisk(0, ds), 1);
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return Record_GetStats().start_refused > refused + 1; }, kWaitMs));
  EXPECT_TRUE(RecordFiles(Hdd()).empty());
  // Each refusal in a row lengthens the back-off.
  EXPECT_TRUE(WaitFor([&] { return Record_GetStats().last_backoff_ms >= 2u * RECORD_BACKOFF_FIRST_MS; }, kWaitMs));
  // Usable again: the next attempt after the back-off records.
  ds.Status = DS_ENOUGH;
  ASSERT_EQ(State_WriteDisk(0, ds), 1);
  ASSERT_TRUE(WaitFor([] { return !RecordFileNow().empty(); }, kWaitContentMs));
  EXPECT_EQ(RecordFiles(Hdd()).size(), 1u);
}

TEST_F(RecordWriter, RecordingResumesAsSoonAsTheDiskManagerFindsTheFailedDiskWorkingAgain) {
  // A back-off far longer than the test: only a wake can end it early.
  Record_SetBackOff(60000, 60000);
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  SetClock(LocalTime(9, 20, 10));
  StartWriter();
  Request();
  Prime();
  Gop({0}, 4);
  Drain();
  std::string why;
  ASSERT_EQ(Storage_SetError("disk0", "io", why), 1) << why;
  const uint64_t failures = Record_GetStats().io_failures;
  Gop({0}, 4);
  ASSERT_TRUE(WaitFor([&] { return Record_GetStats().io_failures > failures; }, kWaitMs));
  EXPECT_TRUE(RecordFileNow().empty());
  // The disk manager's steps, as its thread takes them: the writer's request
  // for a space check finds the device failing, later steps look again.
  int need = 0;
  Diskm_ProcessSignal(&need);
  EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_ERROR);
  Diskm_ProcessSignal(&need);
  EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_ERROR);
  ASSERT_EQ(Storage_SetError("disk0", "none", why), 1) << why;
  Diskm_ProcessSignal(&need);
  EXPECT_TRUE(State_DiskStatus(0) == DS_ENOUGH || State_DiskStatus(0) == DS_LOWSPACE);
  ASSERT_TRUE(WaitFor([] { return !RecordFileNow().empty(); }, kWaitMs));
  Prime();
  Gop({0}, 2);
  Drain();
  Close();
  EXPECT_EQ(RecordFiles(Hdd()).size(), 2u);
  // One disk error item (disk a, statfs I/O error: first byte 0) for the
  // failure, not one per step that found it still failing.
  int statfs_events = 0;
  for (const std::string &l : Event_ReadLines("log")) {
    const size_t at = l.find("first=0");
    if (l.find("event type=") != std::string::npos && at != std::string::npos &&
        (at + 7 == l.size() || l[at + 7] == ' '))
      statfs_events++;
  }
  EXPECT_EQ(statfs_events, 1);
}

// Frames are gathered into larger writes, but none waits for its block (or
// the close) longer than the hold time: a crash loses at most that.
TEST_F(RecordWriter, GatheredFramesReachTheFileWithinTheHoldTimeWithoutABlock) {
  const std::string path = RecordOneGroup(9, 20, 10);
  ASSERT_TRUE(WaitFor([&] { return VideoFrames(path, false).size() == 5; }, kWaitMs));
  RecordReader r;
  std::vector<IndexItem> items;
  ASSERT_TRUE(LoadIndex(path, &r, &items));
  EXPECT_TRUE(items.empty());  // no block yet: the frames are the file's unindexed tail
  Close();
  ASSERT_TRUE(LoadIndex(path, &r, &items));
  EXPECT_EQ(items.size(), 1u);
}

struct FaultCase {
  const char *name;
  int kind;        // 0 short writes, 1 fail after bytes
  int err;
  int count;       // rule count (-1 unlimited): the cut write counts one, each failure one
  bool closes_whole;  // last block and header written after the cut
};

class RecordWriterFault : public RecordWriter, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RecordWriterFault, AFailedWriteCutsTheFileBackAndKeepsEveryCompleteMinuteIndexed) {
  const FaultCase &fc = GetParam();
  const std::string path = RecordOneGroup(8, 10, 40);
  SetClock(LocalTime(8, 11, 5));
  Gop({0}, 4);  // its I-frame closes the minute-10 block
  Drain();
  // A crash now leaves this file: the index covers minute 10.
  const std::string snapshot = ReadFileBytes(path);
  const std::string snap_path = root_.dir + "/snapshot.h264";
  FILE *f = std::fopen(snap_path.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fwrite(snapshot.data(), 1, snapshot.size(), f), snapshot.size());
  std::fclose(f);
  EXPECT_EQ(RecInfo(snap_path), 0);

  const uint64_t failures = Record_GetStats().io_failures;
  if (fc.kind == 0) {
    ASSERT_GT(FileIO_ShortWrites("/hdda/", 700, 40), 0);
  } else {
    ASSERT_GT(FileIO_AddFault(FileIoFault{"/hdda/", FILEIO_OP_WRITE, fc.err, 5000, 0, fc.count}), 0);
  }
  Gop({0}, 4);
  if (fc.kind == 0) {
    Drain();
    EXPECT_EQ(Record_GetStats().io_failures, failures);  // short counts are written out
    Close();
  } else {
    ASSERT_TRUE(WaitFor([&] { return Record_GetStats().io_failures > failures; }, kWaitMs));
    if (fc.err == ENOSPC) {
      // A full disk: the disk manager is asked to look at the space now.
      // The request follows the failure count: poll for it.
      PTHREAD_SIGNAL msg{};
      ASSERT_TRUE(WaitFor([&] { return pthread_receive_signal(&msg, PTHREAD_DISKM, 0) == 1; }, kWaitMs));
      EXPECT_EQ(msg.m_signal, DISKM_CHECK_SPACE);
      EXPECT_EQ(msg.start_id, (uint32_t)PTHREAD_RECORD);
    } else {
      // A failing disk: its next step takes the disk out of use.
      int need = 0;
      Diskm_ProcessSignal(&need);
      EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_ERROR);
    }
    EXPECT_TRUE(HasDiskErrorEvent());
  }
  FileIO_ClearFaults();

  EXPECT_EQ(RecInfo(path), 0);
  RecordReader r;
  std::vector<IndexItem> items;
  ASSERT_TRUE(LoadIndex(path, &r, &items));
  EXPECT_GE(items.size(), 2u);  // both I-frames of minute 10 and the one that closed it
  if (fc.kind == 1) {
    // Cut back to the start of the failed frame: no partial item remains.
    const uint64_t frame_bytes = PES_HEADER_SIZE + 3000;
    if (fc.closes_whole) {
      EXPECT_EQ(r.header.EffectiveOffset, r.file_size);
      EXPECT_EQ(r.header.RecordingFlag, 1);  // the stored flag keeps its creation value
    } else {
      EXPECT_LE(r.header.EffectiveOffset, r.file_size);
      EXPECT_EQ((r.file_size - r.header.EffectiveOffset) % frame_bytes, 0u);
    }
    // The writer starts a new file after its back-off once the disk works.
    if (fc.closes_whole) {
      ASSERT_TRUE(WaitFor([&] { return RecordFiles(Hdd()).size() == 2; }, kWaitContentMs));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecordWriterFault,
    ::testing::Values(FaultCase{"ShortWrites", 0, 0, 0, true},
                      FaultCase{"NoSpaceOnce", 1, ENOSPC, 2, true},
                      FaultCase{"IoErrorForGood", 1, EIO, -1, false}),
    [](const ::testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.name); });

TEST_F(RecordWriter, AChannelJoinsAtItsNextIFrameAndALostPFrameDropsTheRestOfItsGroup) {
  std::memset(gp_setup_param->Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  SetClock(LocalTime(7, 0, 10));
  StartWriter();
  gp_state_thread->state_record.RecordChannel.store(0x1);
  Request();
  Prime();
  const uint64_t written = Record_GetStats().frames_written;
  Put(0, PES_DATA_VIDEO, P_PICTURE, 3, 500);   // before any I-frame: skipped
  Put(0, PES_DATA_VIDEO, I_PICTURE, 0, 500);   // written
  Put(0, PES_DATA_VIDEO, P_PICTURE, 1, 500);   // written
  Put(0, PES_DATA_VIDEO, P_PICTURE, 3, 500);   // gap: skipped
  Put(0, PES_DATA_VIDEO, P_PICTURE, 4, 500);   // skipped until the next I-frame
  Put(1, PES_DATA_VIDEO, I_PICTURE, 0, 500);   // channel 1 not recorded
  Put(0, PES_DATA_VIDEO, I_PICTURE, 0, 500);   // written
  Drain();
  EXPECT_EQ(Record_GetStats().frames_written, written + 3);
  const uint64_t asked = Record_GetStats().iframe_requests;
  gp_state_thread->state_record.RecordChannel.store(0x3);
  Put(1, PES_DATA_VIDEO, P_PICTURE, 5, 500);   // joins: waits for its I-frame
  Put(1, PES_DATA_VIDEO, I_PICTURE, 0, 500);   // written
  Drain();
  EXPECT_EQ(Record_GetStats().frames_written, written + 4);
  EXPECT_EQ(Record_GetStats().iframe_requests, asked + 1);
  Close();
  std::vector<std::string> files = RecordFiles(Hdd());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(RecInfo(Hdd() + "/" + files[0]), 0);

  // recinfo fails a file whose first entry points at the P-frame after its I-frame.
  std::string bytes = ReadFileBytes(Hdd() + "/" + files[0]);
  const size_t block = bytes.find(std::string("QEV\0", 4), RECORD_HEADER_SIZE);
  ASSERT_NE(block, std::string::npos);
  uint32_t off;
  std::memcpy(&off, bytes.data() + block + sizeof(IndexHead) + 6, 4);
  off += PES_HEADER_SIZE + 500;
  std::memcpy(bytes.data() + block + sizeof(IndexHead) + 6, &off, 4);
  const std::string bad = root_.dir + "/bad.h264";
  FILE *f = std::fopen(bad.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  ChildProcess p;
  ASSERT_TRUE(p.Start("recinfo", {bad}, root_.dir + "/bad.out"));
  ASSERT_TRUE(p.Wait(kWaitContentMs));
  EXPECT_EQ(WEXITSTATUS(p.status), 1) << p.Output();
  EXPECT_NE(p.Output().find("CHECK FAILED"), std::string::npos);
}



// Another process holding a read lock on the main database, as the network
// daemon or a search does: the writer's DB_AddFile gives up on its write lock
// while it is held.
class ReadLockHolder {
 public:
  ~ReadLockHolder() { Release(); }
  bool Hold(const std::string &db_path) {
    const int fd = open(db_path.c_str(), O_RDONLY | O_CLOEXEC);
    int go[2], held[2];
    if (fd < 0 || pipe2(go, O_CLOEXEC) != 0 || pipe2(held, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {  // only async-signal-safe calls here
      close(go[1]);    // the parent's end: its close lets the lock go
      close(held[0]);
      struct flock fl {};
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      const char ok = fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
      if (write(held[1], &ok, 1) != 1) _exit(1);
      char c;
      while (read(go[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);  // the lock goes with the process
    }
    close(fd);
    close(go[0]);
    close(held[1]);
    go_ = go[1];
    char ok = 0;
    const bool answered = read(held[0], &ok, 1) == 1;
    close(held[0]);
    return answered && ok == 'y';
  }
  void Release() {
    if (pid_ <= 0) return;
    close(go_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// The main database's entry of record file `name` (full path).
bool MainDbEntry(const std::string &name, MinuteItem *out) {
  struct Find {
    std::string name;
    MinuteItem *out;
    bool found;
  } f{name, out, false};
  auto fn = [](void *ctx, const MinuteItem &e, const DB_Datetime &, uint32_t) {
    auto *want = static_cast<Find *>(ctx);
    if (want->name == e.FileName) {
      *want->out = e;
      want->found = true;
    }
    return 1;
  };
  DB_SemTake();  // not halfway through an entry of the writer
  const bool read = DB_VisitAll(gp_state_thread->state_diskm.MainDbFile.load(), fn, &f) >= 0;
  DB_SemGive();
  return read && f.found;
}

struct RefusedUpdateCase {
  const char *name;
  bool at_close;  // the close's update is refused, else a block's in the open file
};

class RecordWriterRefusedUpdate : public RecordWriter,
                                  public ::testing::WithParamInterface<RefusedUpdateCase> {};

// The update the database refused is kept and entered once the lock is
// gone: the file's entry gets the end time of its last block.
TEST_P(RecordWriterRefusedUpdate, ReachesTheDatabaseOnceTheReadLockIsGone) {
  const RefusedUpdateCase &rc = GetParam();
  const std::string path = RecordOneGroup(10, 20, 5);
  const std::string name = "/hdda/" + path.substr(Hdd().size() + 1);
  MinuteItem before{};
  ASSERT_TRUE(MainDbEntry(name, &before));
  const RecordStats start = Record_GetStats();
  ReadLockHolder reader;
  ASSERT_TRUE(reader.Hold(Hdd() + "/" + DB_MAIN_NAME));
  // Frames of minute 20 then the close, or a frame of minute 21 that closes
  // the block of minute 20: either entry ends with that last frame.
  const time_t last = rc.at_close ? LocalTime(10, 20, 40) : LocalTime(10, 21, 2);
  SetClock(last);
  Gop({0}, 2);
  Drain();
  if (rc.at_close) Close();
  ASSERT_TRUE(WaitFor([&] { return Record_GetStats().db_failures > start.db_failures; }, 30000));
  MinuteItem refused{};
  ASSERT_EQ(Record_GetDbEntry(&refused), 1);
  ASSERT_EQ(refused.FileName, name);
  ASSERT_GE(refused.EndTime, (uint32_t)last);
  MinuteItem entry{};
  ASSERT_TRUE(MainDbEntry(name, &entry));
  EXPECT_EQ(entry.EndTime, before.EndTime);  // nothing entered while the lock is held
  reader.Release();

  ASSERT_TRUE(WaitFor([&] { return MainDbEntry(name, &entry) && entry.EndTime == refused.EndTime; }, 30000))
      << "end time in the database " << entry.EndTime << ", of the last block " << refused.EndTime;
  EXPECT_EQ(entry.StartTime, before.StartTime);
  EXPECT_EQ(entry.TimedMask, 0x1u);
  // Counted by the writer once the database has the entry.
  EXPECT_TRUE(WaitFor([&] { return Record_GetStats().db_retried_ok > start.db_retried_ok; }, 30000));
  EXPECT_GT(Record_GetStats().db_retries, start.db_retries);
  if (rc.at_close) {
    RecordReader r;
    std::vector<IndexItem> items;
    ASSERT_TRUE(LoadIndex(path, &r, &items));
    EXPECT_EQ(entry.EndTime, r.header.EndTime);
  }
}

INSTANTIATE_TEST_SUITE_P(Updates, RecordWriterRefusedUpdate,
                         ::testing::Values(RefusedUpdateCase{"Close", true},
                                           RefusedUpdateCase{"Block", false}),
                         [](const ::testing::TestParamInfo<RefusedUpdateCase> &c) {
                           return std::string(c.param.name);
                         });

}  // namespace
