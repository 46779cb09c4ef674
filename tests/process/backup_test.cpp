// Backup from the recorder's own monitor, driven through the board console
// as a person would: the recorder records across minutes and hours (clock
// set), a USB stick is inserted, the search list hands a file (a time
// range) or ticked files (a file list) to the backup page. A time range of
// minutes 05-59 of channels 1-4 becomes a record file on the stick that
// recinfo and ffmpeg accept, holding only those channels' video and the
// audio, its index pointing at its frames; the self-playing form is the
// player, the marker and the same content with absolute offsets, and the
// client library's local player opens it. A file list gives byte-identical
// copies; a write failure or a pulled stick ends with the failure text and
// leaves no partial file while the recorder keeps recording; the CD image
// lists the files with a standard ISO tool, a burn failing at 99 % is a
// failure. A power cut during a backup leaves no file under a finished
// backup's name, and the next start says the backup did not finish. With
// two sticks in, the page opens on the first listed (capacity, backup,
// format) and the other keeps what it holds; the page and its format
// question name the target by port and size, a stick put in later leaves
// the target as it was, a format ends with its result's box and a target
// pulled is told. After a clock set back a time range's size is what it
// writes and its progress ends at 100 %.
// Monitor pictures are kept in $VIGIL_MONITOR_DIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/pes_header.h"
#include "common/record_file.h"
#include "platform/console.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "tests/process/menu_console.h"
#include "tests/support/osd_text.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/param_files.h"
#include "tests/support/record_files.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace fs = std::filesystem;

namespace {

// 2024-03-16 00:59:50 in the recorder's factory zone (UTC+8): the hours
// that follow share the date.
constexpr time_t kStart = 1710521990;
constexpr int kStepMs = MenuConsole::kStepMs;
// Steps of the disk manager and the record writer (a new file after a
// clock set, mounting a stick again, formatting it, a record block reaching
// the disk) on a busy machine.
constexpr int kDiskMs = 20000;
constexpr int kMenuX = 75, kMenuY = 40;
constexpr int kBarX = 518, kBarFilesX = 246, kBarY = 430;  // progress field of the page
constexpr int kCapacityX = 246, kCapacityY = 352;          // capacity field of the page
constexpr int kDeviceX = 210, kDeviceY = 76;               // device value box of the page
constexpr int kRowPitch = 39, kBoxWidth = 320, kBoxHeight = 34;  // the value boxes below it
constexpr Rgb kValueLit{0, 0, 255};                          // a lit value's background
constexpr int kLitPixels = 200;                              // a lit value shows at least this much of it
constexpr uint8_t kVga800x600 = 7;                         // VGA mode of the work page's own size

struct Parsed {
  FileHeader header{};
  std::vector<IndexItem> items;
  std::map<int, int> video_per_channel;
  int audio = 0;
  bool index_points_at_frames = true;
  uint64_t base = 0;
};

// Reads a record file (or the record file behind a marker) with the bounded reader.
::testing::AssertionResult Parse(const std::string &path, uint64_t base, Parsed *out) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return ::testing::AssertionFailure() << "open " << path;
  RecordReader r;
  r.fd = fd;
  r.file_size = (uint64_t)lseek(fd, 0, SEEK_END);
  if (!RecordFile_ReadAt(&r, base, &r.header, sizeof r.header)) {
    ::close(fd);
    return ::testing::AssertionFailure() << r.error;
  }
  out->header = r.header;
  out->base = base;
  out->items.resize(r.header.TotalIndex);
  uint32_t n = 0;
  if (r.header.TotalIndex == 0 || !RecordFile_LoadIndex(&r, out->items.data(), r.header.TotalIndex, &n)) {
    ::close(fd);
    return ::testing::AssertionFailure() << "index of " << path << ": " << r.error;
  }
  for (const IndexItem &e : out->items) {
    PesHeader h{};
    if (!RecordFile_ReadAt(&r, IndexItem_Offset(e), &h, sizeof h) || h.data_type != PES_DATA_VIDEO ||
        h.time != e.time || h.channel_id != (e.flags & INDEX_FLAG_CHANNEL) || h.frame_type != I_PICTURE)
      out->index_points_at_frames = false;
  }
  uint64_t pos = base + RECORD_HEADER_SIZE;
  PesHeader h;
  uint64_t next = 0;
  while (RecordFile_ItemAt(&r, pos, r.header.EffectiveOffset, &h, &next) == RECORD_ITEM_OK) {
    if (h.data_type == PES_DATA_VIDEO) out->video_per_channel[(int)h.channel_id]++;
    if (h.data_type == PES_DATA_AUDIO) out->audio++;
    pos = next;
  }
  ::close(fd);
  return ::testing::AssertionSuccess();
}

// The index blocks of a record file in file order (and its entries when
// items is given); none when it cannot be read.
std::vector<RecordBlockInfo> BlocksOf(const std::string &path, std::vector<IndexItem> *items = nullptr) {
  std::vector<RecordBlockInfo> blocks;
  const int fd = ::open(path.c_str(), O_RDONLY);
  RecordReader r;
  if (fd < 0 || !RecordFile_OpenReader(&r, fd)) {
    if (fd >= 0) ::close(fd);
    return blocks;
  }
  std::vector<IndexItem> own(r.header.TotalIndex);
  uint32_t n = 0;
  if (!items || RecordFile_LoadIndex(&r, own.data(), (uint32_t)own.size(), &n)) {
    for (uint64_t end = r.header.EffectiveOffset; end > RECORD_HEADER_SIZE;) {
      RecordBlockInfo b{};
      if (!RecordFile_ReadBlockAt(&r, end, &b)) break;
      blocks.insert(blocks.begin(), b);
      end = b.end - b.span;
    }
  }
  ::close(fd);
  if (items) *items = std::move(own);
  return blocks;
}

std::string Blocks(const std::string &path) {
  ChildProcess p;
  if (!p.Start("recinfo", {path}, path + ".txt") || !p.Wait(kWaitContentMs)) return "";
  std::string out, all = p.Output();
  size_t at = 0;
  while ((at = all.find("block ", at)) != std::string::npos) {
    const size_t e = all.find('\n', at);
    const size_t e2 = all.find('\n', e + 1);
    out += all.substr(at, e2 - at) + "\n";
    at = e2;
  }
  return out;
}
// Bytes of the source blocks a cut of frames timed t0..t1 draws on: every
// block from the first to the last holding a video frame of that time
// (the cut writes no more than their frames and, per block, no more
// entries than they index).
uint64_t OverlappedSpan(const std::string &path, uint32_t t0, uint32_t t1) {
  const std::vector<RecordBlockInfo> blocks = BlocksOf(path);
  const int fd = ::open(path.c_str(), O_RDONLY);
  RecordReader r;
  if (fd < 0 || !RecordFile_OpenReader(&r, fd)) return 0;
  size_t block = 0, first = SIZE_MAX, last = 0;
  uint64_t pos = RECORD_HEADER_SIZE, next = 0;
  PesHeader h;
  while (RecordFile_ItemAt(&r, pos, r.header.EffectiveOffset, &h, &next) == RECORD_ITEM_OK) {
    if (h.data_type == PES_DATA_INDEX) block++;
    if (h.data_type == PES_DATA_VIDEO && h.time >= t0 && h.time <= t1) {
      first = std::min(first, block);
      last = std::max(last, block);
    }
    pos = next;
  }
  ::close(fd);
  uint64_t span = 0;
  for (size_t k = first; k <= last && k < blocks.size(); k++) span += blocks[k].span;
  return span;
}

class Backup : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    fs::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/board.conf") << "disk0_size_mb=8192\ndisk1_size_mb=8192\n";
  }
  // Records from each of the times in turn for ms (the last for last_ms),
  // and on until the files hold an I-frame of every channel counted at
  // that time (within its minute): a busy machine records less in ms, never
  // too little for what the tests look at. A last_ms of 0 moves on at once.
  // With new_files every time after the first starts a file: each waits
  // until the writer opened it, so that a slow writer skips none.
  void Record(const std::vector<time_t> &times, int ms, int last_ms = -1, bool new_files = false) {
    std::ofstream(root.dir + "/board/clock_offset") << (long long)times[0] - (long long)time(nullptr) << "\n";
    ASSERT_TRUE(StartVigil());
    ASSERT_TRUE(WaitFor([&] { return Files().size() >= 1; }, kDiskMs));
    for (size_t i = 0; i < times.size(); i++) {
      if (i) {
        const size_t had = Files().size();
        Send("clock set " + std::to_string(times[i]));
        if (new_files) {
          ASSERT_TRUE(WaitFor([&] { return Files().size() > had; }, kDiskMs)) << i << LastBytes(vigil.Output());
        }
      }
      const int step_ms = i + 1 == times.size() && last_ms >= 0 ? last_ms : ms;
      if (step_ms == 0) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
      ASSERT_TRUE(WaitFor([&] { return EveryChannelKeyedFrom(times[i]); }, kDiskMs))
          << "no I-frame of every channel at " << times[i] << LastBytes(vigil.Output());
    }
  }
  // The record files hold an I-frame of every channel counted in the minute
  // from t on.
  bool EveryChannelKeyedFrom(time_t t) const {
    uint32_t keyed = 0;
    for (const std::string &f : Files())
      for (const RecordedFrame &fr : VideoFrames(f, false))
        if (fr.type == I_PICTURE && fr.channel < 16 && fr.time >= (uint32_t)t && fr.time < (uint32_t)t + 60)
          keyed |= 1u << fr.channel;
    return keyed == 0xFFFF;
  }
  std::vector<std::string> Files() const { return RecordFiles(); }
  static std::string Send(const std::string &line) { return MenuConsole::Send(line); }
  static bool WaitMenu(const std::string &text) { return MenuConsole::WaitMenu(text); }
  static void Key(const std::string &name, int times = 1) { MenuConsole::Key(name, times); }
  static std::string Value(const std::string &report, const std::string &name) {
    const size_t at = report.find(name + " ");
    if (at == std::string::npos) return "";
    const size_t end = report.find('\n', at);
    return report.substr(at + name.size() + 1, end - at - name.size() - 1);
  }
  // Factory settings in `language` on a VGA monitor of the work page's own
  // size, the font loaded to read the pictures.
  void SmallMonitorIn(int language) {
    ASSERT_EQ(WriteFactoryParamFiles(root.dir, [&](DVRSETUP &s) {
                s.Display.VGAMode = kVga800x600;
                s.System.Language = (uint32_t)language;
              }),
              1);
    ASSERT_EQ(OSD_FB_ReadFont(language), 0);
  }
  // The backup page on a time range of the day's first file.
  void OpenFirstFileRange() {
    OpenFileList();
    Key("right");  // the first file of the day
    Key("enter");
    Key("right");  // back up
    Key("enter");
    ASSERT_TRUE(WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
  }
  // Start pressed (the cursor on it): the time range lands on the stick of
  // mount (its partition host_dir) and the stick is back in the list.
  // The backup file's board path.
  std::string StartRangeOnto(const std::string &mount, const std::string &host_dir) {
    const unsigned notices = Notices();
    EXPECT_EQ(MenuConsole::MenuValue("cursor"), 14);
    Key("enter");
    EXPECT_EQ(WaitResult(), 1) << Send("backup");
    const std::string file = Value(Send("backup"), "file");
    EXPECT_EQ(file.rfind(mount, 0), 0u) << file;
    EXPECT_TRUE(fs::exists(host_dir + fs::path(file).filename().string())) << file;
    WaitStickBack(notices);
    return file;
  }
  // The stick in the back port, mounted.
  void InsertStick(int mb) {
    Send("usb insert back1 " + std::to_string(mb));
    ASSERT_TRUE(MenuConsole::WaitMounted({"/usba"}, kDiskMs)) << Send("usb list");
  }
  // Disk manager notices the backup page has taken.
  static unsigned Notices() { return (unsigned)std::atoi(Value(Send("backup"), "disk_notices").c_str()); }
  // After a good backup (or a format) the disk manager unmounts the stick,
  // mounts it again and tells the page: the stick is a target again once it has.
  static void WaitStickBack(unsigned notices) {
    ASSERT_TRUE(WaitFor([&] { return Notices() > notices; }, kDiskMs)) << Send("backup") << Send("usb list");
  }
  // The day's file list of the search page.
  void OpenFileList() {
    MenuConsole::OpenSearchPage();
    Key("down", 2);  // the search button
    Key("enter");
    Key("enter");    // the day
  }
  // Waits for the end of the backup; its result (1 done, 0 failed).
  int WaitResult() {
    std::string b;
    EXPECT_TRUE(WaitFor([&] { b = Send("backup"); return Value(b, "running") == "0"; }, 20000)) << b;
    EXPECT_TRUE(WaitMenu("widget 0")) << MenuConsole::Menu();
    return std::atoi(Value(b, "result").c_str());
  }
  // Host path of a file on the stick in the back port (in its partition,
  // mounted or not: the disk manager mounts it again after a backup).
  std::string OnStick(const std::string &board_path) {
    const std::string host = root.dir + "/board/disks/usb-back1/part1/" + fs::path(board_path).filename().string();
    EXPECT_TRUE(fs::exists(host)) << board_path;
    return host;
  }
  Picture Monitor(const std::string &name) { return console_.Monitor("backup_" + name); }
  // Bar pixels (green fill) in the progress field.
  static int BarFill(const Picture &pic, int x) {
    return MenuConsole::CountWork(pic, kMenuX + x, kMenuY + kBarY, 120, 24, Rgb{0, 255, 0}, 40);
  }

  MenuConsole console_{root.dir};
};

TEST_F(Backup, MinutesFiveToFiftyNineOfChannelsOneToFourAsRecordFileAndSelfPlayingForm) {
  const time_t hour = kStart + 10;  // 01:00:00
  // Started a minute before 01:05 so that a slow start still records in minute 4.
  Record({hour + 240, hour + 305, hour + 3570, hour + 3601}, 1000, 0);
  InsertStick(512);  // while the recorder opens the next hour's file
  ASSERT_TRUE(WaitFor([&] { return Files().size() >= 2; }, kDiskMs));
  OpenFileList();
  Key("right");  // the first file of the day: 01:04:xx
  Key("enter");
  ASSERT_NE(MenuConsole::Menu().find("widget 1"), std::string::npos) << "play or back up?";
  Key("right");  // back up
  Key("enter");
  ASSERT_TRUE(WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
  std::string plan = Send("backup");
  EXPECT_EQ(Value(plan, "mode"), "0") << plan;
  const long first = std::atol(Value(plan, "range").c_str());
  EXPECT_TRUE(first >= hour + 240 && first < hour + 300) << plan;
  EXPECT_NE(plan.find("minute 04"), std::string::npos) << plan << LastBytes(vigil.Output());
  Monitor("range_opened");

  // Start time 01:05:00 (the cursor stands on Start: up to item 3).
  Key("up", 6);
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 3);
  Key("enter");
  MenuConsole::TypeOnKeypad("010500");
  plan = Send("backup");
  ASSERT_EQ(Value(plan, "range").substr(0, 10), std::to_string(hour + 300)) << plan;
  // End time: the file's end, its last frame (01:59:3x: the clock was set
  // to the next hour a second after 01:59:30); a later one is refused.
  FileHeader recorded{};
  {
    const std::string bytes = ReadFileBytes(Files()[0]);
    ASSERT_GE(bytes.size(), sizeof recorded);
    std::memcpy(&recorded, bytes.data(), sizeof recorded);
  }
  const uint32_t file_end = recorded.EndTime;
  ASSERT_GE(file_end, (uint32_t)(hour + 3570));
  ASSERT_LT(file_end, (uint32_t)(hour + 3600));
  char typed[16];
  std::snprintf(typed, sizeof typed, "01%02u%02u", (file_end - (uint32_t)hour) / 60, (file_end - (uint32_t)hour) % 60);
  Key("down", 2);
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 5);
  Key("enter");
  MenuConsole::TypeOnKeypad(typed);
  plan = Send("backup");
  ASSERT_EQ(Value(plan, "range"), std::to_string(hour + 300) + " " + std::to_string(file_end)) << plan;
  Key("up", 2);
  // Channels 1-4 on the channel panel: all off, then 1, 2, 3, 4, OK.
  Key("down", 3);
  Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 1);
  Key("left", 2);
  Key("enter");
  Key("right", 3);
  for (int c = 0; c < 4; c++) {
    if (c) Key("right");
    Key("enter");
  }
  Monitor("range_panel");
  Key("left", 5);
  Key("enter");
  plan = Send("backup");
  ASSERT_EQ(Value(plan, "channels"), "000f") << plan;
  const uint64_t estimate = std::stoull(Value(plan, "size_kib"));
  const unsigned notices = std::atoi(Value(Send("backup"), "disk_notices").c_str());
  Key("enter");  // start
  EXPECT_EQ(WaitResult(), 1) << Send("backup");
  // The stick is unmounted after the backup and mounted again: the next
  // backup waits for the page to hear of it.
  ASSERT_TRUE(WaitFor([&] { return std::atoi(Value(Send("backup"), "disk_notices").c_str()) > (int)notices; }, kDiskMs))
      << Send("backup");
  Picture done = Monitor("range_done");
  plan = Send("backup");
  const std::string board_file = Value(plan, "file");
  EXPECT_NE(board_file.find("[000f0559].h264"), std::string::npos) << board_file;
  const std::string ps = OnStick(board_file);

  // The range reaches the end of its file: the copy's last block is that
  // of minute 59, no empty one after it, and each block holds one minute.
  // (A block may index no frame: minute 59 holds about a second, in which
  // channels 1-4 need not have had an I-frame.)
  ChildProcess info;
  ASSERT_TRUE(info.Start("recinfo", {"--minutes", ps}, root.dir + "/recinfo.out"));
  ASSERT_TRUE(info.Wait(kWaitContentMs));
  EXPECT_TRUE(WIFEXITED(info.status) && WEXITSTATUS(info.status) == 0) << info.Output();
  const std::vector<RecordBlockInfo> copy_blocks = BlocksOf(ps);
  ASSERT_FALSE(copy_blocks.empty());
  for (const RecordBlockInfo &b : copy_blocks) EXPECT_GT(b.span, b.end - b.start) << "a block without frames\n" << Blocks(ps);
  Parsed p;
  ASSERT_TRUE(Parse(ps, 0, &p));
  EXPECT_TRUE(p.index_points_at_frames);
  Parsed source;
  ASSERT_TRUE(Parse(Files()[0], 0, &source));
  EXPECT_EQ(p.audio > 0, source.audio > 0) << "the audio goes with any channel selection";
  for (const auto &[ch, n] : p.video_per_channel) EXPECT_LT(ch, 4) << n << " frames of channel " << ch + 1;
  for (int ch = 0; ch < 4; ch++) EXPECT_GT(p.video_per_channel[ch], 0) << ch + 1;
  // The cut begins at the last I-frame at or before 01:05:00 (recorded
  // from 01:04:00 on) and ends in minute 59.
  EXPECT_LE(p.header.StartTime, (uint32_t)(hour + 300));
  EXPECT_GE(p.header.StartTime, (uint32_t)(hour + 240));
  EXPECT_GE(p.header.EndTime, (uint32_t)(hour + 3570));
  // The estimate is what the cut wrote, within 1 % (the frames it takes,
  // from the last I-frame before the start on, whatever blocks the clock
  // jumps made).
  const uint64_t written = fs::file_size(ps);
  EXPECT_NEAR((double)estimate, (double)written / 1024, (double)written / 1024 / 100 + 2) << plan << Blocks(Files()[0]);
  // No more than the source blocks the cut draws on (a block that began
  // before minute 5 may carry much of it), its header and a closing block.
  const uint64_t drawn = OverlappedSpan(Files()[0], p.header.StartTime, p.header.EndTime);
  EXPECT_LE(written, drawn + RECORD_HEADER_SIZE + INDEX_BLK_FIXED) << Blocks(Files()[0]);
  if (access("/usr/bin/ffmpeg", X_OK) == 0) {
    const std::string es = root.dir + "/ch1.h264";
    ChildProcess ex;
    ASSERT_TRUE(ex.Start("recinfo", {"-q", "--extract", "1", es, ps}, root.dir + "/extract.out"));
    ASSERT_TRUE(ex.Wait(kWaitContentMs));
    EXPECT_EQ(RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", es, "-f", "null", "-"}, root.dir + "/ff.out"), 0);
    EXPECT_EQ(ReadFileBytes(root.dir + "/ff.out"), "");
  }

  // The self-playing form of the same range: the box acknowledged, the
  // cursor is on Start.
  Key("enter");
  Key("up", 2);
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 7);
  Key("enter");
  MenuConsole::ChooseListRow(0);  // the form list: EXE first
  ASSERT_EQ(Value(Send("backup"), "form"), "1");
  Key("down", 2);
  Key("enter");
  EXPECT_EQ(WaitResult(), 1) << Send("backup");
  const std::string exe = OnStick(Value(Send("backup"), "file"));
  EXPECT_NE(exe.find("[000f0559].exe"), std::string::npos) << exe;
  const std::string bytes = ReadFileBytes(exe);
  const size_t marker = bytes.find(RECORD_BACKUP_MARKER);
  ASSERT_NE(marker, std::string::npos);
  EXPECT_EQ(bytes.rfind("#!/bin/sh", 0), 0u) << "the player program leads";
  const uint64_t base = marker + RECORD_BACKUP_MARKER_SIZE;
  Parsed e;
  ASSERT_TRUE(Parse(exe, base, &e));
  EXPECT_TRUE(e.index_points_at_frames);
  ASSERT_EQ(e.items.size(), p.items.size());
  for (size_t i = 0; i < p.items.size(); i++) {
    EXPECT_EQ(IndexItem_Offset(e.items[i]), IndexItem_Offset(p.items[i]) + base) << i;
    EXPECT_EQ(e.items[i].time, p.items[i].time) << i;
  }
  EXPECT_EQ(e.header.EffectiveOffset, p.header.EffectiveOffset + base);
  const std::string ps_bytes = ReadFileBytes(ps);
  EXPECT_EQ(bytes.substr(base + RECORD_HEADER_SIZE, p.header.EffectiveOffset - RECORD_HEADER_SIZE).size(),
            p.header.EffectiveOffset - RECORD_HEADER_SIZE);
  // The client's local player opens it (played to its end, or ten seconds
  // on a busy machine: every channel has drawn a picture by then).
  ChildProcess play;
  ASSERT_TRUE(play.Start("vigilcli", {"play", exe, "10", root.dir + "/play"}, root.dir + "/play.out"));
  ASSERT_TRUE(play.Wait(40000));
  EXPECT_TRUE(WIFEXITED(play.status) && WEXITSTATUS(play.status) == 0) << play.Output();
  EXPECT_TRUE(fs::exists(root.dir + "/play/ch1.png")) << play.Output();
  (void)done;
}

// The clock set forward within the hour, then back: the file picked
// (01:04:xx-01:30:0x) and the one begun at 01:10:55 share minutes 10 and
// 11, and the range of the first takes both. The size the page shows is what
// lands on the stick (within 1 %), and the progress ends at 100 %, drawn with its times
// (the whole time equal to the elapsed one, both of the monotonic clock).
TEST_F(Backup, ARangeAfterAClockSetBackShowsTheSizeItWritesAndItsProgressEndsAtAHundred) {
  ASSERT_NO_FATAL_FAILURE(SmallMonitorIn(LANGUAGE_ENGLISH));
  const time_t hour = kStart + 10;  // 01:00:00
  // The last stretch crosses a minute: the second file has a block.
  Record({hour + 240, hour + 1800, hour + 655}, 2000, 7000);
  ASSERT_TRUE(WaitFor([&] { return Files().size() >= 2 && !BlocksOf(Files()[1]).empty(); }, kDiskMs))
      << LastBytes(vigil.Output());
  InsertStick(512);
  ASSERT_NO_FATAL_FAILURE(OpenFirstFileRange());  // 01:04:xx
  std::string plan = Send("backup");
  ASSERT_NE(Value(plan, "range_files").find(' '), std::string::npos) << "both files: " << plan;
  const uint64_t estimate = std::stoull(Value(plan, "size_kib"));
  Key("enter");  // start
  EXPECT_EQ(WaitResult(), 1) << Send("backup");
  const std::string copy = OnStick(Value(Send("backup"), "file"));
  const double written_kib = (double)fs::file_size(copy) / 1024;
  EXPECT_NEAR((double)estimate, written_kib, written_kib / 100 + 2) << plan << Blocks(Files()[0]) << Blocks(Files()[1]);
  EXPECT_EQ(Value(Send("backup"), "progress"), "100") << Send("backup");
  // Behind the result's box: the percentage and the times as the copy ended.
  Key("enter");
  auto hundred = [](const Picture &p) {
    return TextFound(p, "100%", MenuConsole::Sx(p, kMenuX + kBarX), MenuConsole::Sy(p, kMenuY + kBarY), 20, 10);
  };
  EXPECT_TRUE(hundred(console_.MonitorShowing("backup_set_back_done", hundred)));
}

// Two sticks in, the back port's (/usba/) and the front port's (/usbc/,
// holding a file of the owner's): the page's target is the first listed
// stick and its capacity line is that stick's; a time range lands on it,
// and the page's format empties it and has it mounted again. The front
// stick keeps what it holds throughout.
TEST_F(Backup, WithTwoSticksInTheFirstListedIsTheTargetItsCapacityShowsAndItsFormatLeavesTheOther) {
  ASSERT_NO_FATAL_FAILURE(SmallMonitorIn(LANGUAGE_ENGLISH));
  const time_t hour = kStart + 10;  // 01:00:00
  Record({hour + 240, hour + 305}, 1500);  // a minute turned: the file has a block to back up
  ASSERT_TRUE(WaitFor([&] { return !BlocksOf(Files()[0]).empty(); }, kDiskMs)) << LastBytes(vigil.Output());
  Send("usb insert back1 1024");
  Send("usb insert front 64");
  ASSERT_TRUE(MenuConsole::WaitMounted({"/usba", "/usbc"}, kDiskMs)) << Send("usb list");
  const std::string back = root.dir + "/board/disks/usb-back1/part1/", front = root.dir + "/board/disks/usb-front/part1/";
  std::ofstream(root.Path("/usbc/owner.txt")) << "the owner's";
  // The capacity line of the target, drawn white at its place.
  auto capacity_shown = [](const Picture &p) {
    const auto [white, inked] = TextShown(p, "1024MB free / 1024MB", kMenuX + kCapacityX, kMenuY + kCapacityY);
    return inked > 0 && white == inked;
  };

  OpenFileList();
  Key("right");  // the first file of the day
  Key("enter");
  ASSERT_NE(MenuConsole::Menu().find("widget 1"), std::string::npos) << "play or back up?";
  Key("right");  // back up: a time range of it
  Key("enter");
  ASSERT_TRUE(WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
  EXPECT_EQ(Value(Send("backup"), "devices"), "2") << Send("backup");
  EXPECT_TRUE(capacity_shown(console_.MonitorShowing("backup_two_sticks_opened", capacity_shown)));
  ASSERT_NO_FATAL_FAILURE(StartRangeOnto("/usba/", back));
  Monitor("two_sticks_done");

  Key("enter");  // the box
  unsigned notices = Notices();
  Key("up");
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 13);
  Key("enter");
  ASSERT_NE(MenuConsole::Menu().find("widget 1"), std::string::npos) << "format now?";
  Key("enter");
  ASSERT_NO_FATAL_FAILURE(WaitStickBack(notices));
  EXPECT_TRUE(fs::is_empty(back)) << "the target formatted";
  EXPECT_NE(Send("usb list").find("mounts=/usba"), std::string::npos) << Send("usb list");
  ASSERT_TRUE(WaitMenu("message Format done")) << MenuConsole::Menu();
  Key("enter");  // the result's box
  EXPECT_TRUE(capacity_shown(console_.MonitorShowing("backup_two_sticks_formatted", capacity_shown)));
  // The front stick as it was: mounted, with only the owner's file.
  EXPECT_NE(Send("usb list").find("mounts=/usbc"), std::string::npos) << Send("usb list");
  std::vector<std::string> on_front;
  for (const auto &f : fs::directory_iterator(front)) on_front.push_back(f.path().filename().string());
  EXPECT_EQ(on_front, std::vector<std::string>{"owner.txt"});
  EXPECT_EQ(ReadFileBytes(front + "owner.txt"), "the owner's");
  EXPECT_FALSE(vigil.Wait(0)) << vigil.Output();
}

// The rows of the page as the cursor goes over them by keys: the value of
// the row under the cursor lit (blue), the device row as every other, in
// both the time-range and the file-list page; no other row lit.
TEST_F(Backup, TheRowUnderTheCursorIsLitTheDeviceRowAsEveryOther) {
  ASSERT_NO_FATAL_FAILURE(SmallMonitorIn(LANGUAGE_ENGLISH));
  const time_t hour = kStart + 10;  // 01:00:00
  // A minute turned (the file has a block to back up), then the next hour:
  // the file is closed, so it can be ticked for a file list.
  Record({hour + 290, hour + 305, hour + 3601}, 1500, 0);
  ASSERT_TRUE(WaitFor([&] { return Files().size() >= 2 && !BlocksOf(Files()[0]).empty(); }, kDiskMs))
      << LastBytes(vigil.Output());
  // Lit pixels of the value box of row `row` (items 1-7).
  auto lit = [](const Picture &p, int row) {
    const int y = kMenuY + kDeviceY + kRowPitch * (row - 1);
    return MenuConsole::CountWork(p, kMenuX + kDeviceX, y, kBoxWidth, kBoxHeight, kValueLit, 8);
  };
  // The picture once the row at the cursor is lit; what else is lit then.
  auto check = [&](const std::string &name, const std::vector<int> &rows) {
    const int at = (int)MenuConsole::MenuValue("cursor");
    const Picture p = console_.MonitorShowing(name, [&](const Picture &q) { return lit(q, at) > kLitPixels; });
    EXPECT_GT(lit(p, at), kLitPixels) << name << ": row " << at << " under the cursor";
    for (int r : rows) {
      if (r != at) {
        EXPECT_EQ(lit(p, r), 0) << name << ": row " << r << " lit with the cursor on " << at;
      }
    }
  };
  ASSERT_NO_FATAL_FAILURE(OpenFirstFileRange());
  // The time range: up from Start over 13 to the rows 7 ... 1.
  const std::vector<int> rows = {1, 2, 3, 4, 5, 6, 7};
  for (int want : {13, 7, 6, 5, 4, 3, 2, 1}) {
    Key("up");
    ASSERT_EQ(MenuConsole::MenuValue("cursor"), want) << MenuConsole::Menu();
    if (want <= 7) check("backup_lit_range_row" + std::to_string(want), rows);
  }
  Key("down");
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 2);
  check("backup_lit_range_left_device", rows);

  // The file list of that file: its device row too.
  Key("menu");
  ASSERT_TRUE(WaitMenu("page 78 SETUP_SEARCH")) << MenuConsole::Menu();
  Key("right");  // back on the file's row: its box, ticked
  Key("enter");
  Key("up");  // the backup button
  Key("enter");
  ASSERT_TRUE(WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
  ASSERT_EQ(Value(Send("backup"), "mode"), "1");
  Key("up");
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 13);
  Key("up");
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 1);
  check("backup_lit_files_device", {1});
}

// The page names its target stick by port and size in its device field.
bool DeviceShown(const Picture &p, const std::string &name) {
  return TextFound(p, name.c_str(), MenuConsole::Sx(p, kMenuX + kDeviceX), MenuConsole::Sy(p, kMenuY + kDeviceY), 40, 30);
}

// The front port's stick in, the backup page open on a time range: the
// page names that stick as its target. A stick put into a back port then
// leaves the target as it was (the page still names the front stick, and
// the backup lands there); the format question names the stick it would
// erase and the format ends with the box of its result, the back stick
// keeping what it holds. The device list offers both sticks by name; the
// back stick chosen and then pulled, the page says which stick is the
// target now before anything else. In either language no text is cut.
class BackupSticks : public Backup, public ::testing::WithParamInterface<int> {};

TEST_P(BackupSticks, ThePageAndItsFormatQuestionNameTheTargetWhichStaysUntilItIsPulled) {
  const int lang = GetParam();
  ASSERT_NO_FATAL_FAILURE(SmallMonitorIn(lang));
  ASSERT_EQ(languageTypeTotalInit(&languageTotalType), 1);
  auto text = [&](int n) { return std::string(languageTotalType.texts[lang][n]); };
  const std::string front_name = text(kTextDeviceUsb) + " " + text(kTextUsbBack1 + 2) + " 64MB";
  const std::string back_name = text(kTextDeviceUsb) + " " + text(kTextUsbBack1) + " 1024MB";
  const std::string pics = lang == LANGUAGE_ENGLISH ? "backup_stick_en_" : "backup_stick_zh_";
  const time_t hour = kStart + 10;  // 01:00:00
  Record({hour + 240, hour + 305}, 1500);
  ASSERT_TRUE(WaitFor([&] { return !BlocksOf(Files()[0]).empty(); }, kDiskMs)) << LastBytes(vigil.Output());
  Send("usb insert front 64");
  ASSERT_TRUE(MenuConsole::WaitMounted({"/usbc"}, kDiskMs)) << Send("usb list");
  const std::string back = root.dir + "/board/disks/usb-back1/part1/", front = root.dir + "/board/disks/usb-front/part1/";
  ASSERT_NO_FATAL_FAILURE(OpenFirstFileRange());
  Send("texts reset");
  EXPECT_EQ(Value(Send("backup"), "target"), "/usbc/") << Send("backup");
  auto front_named = [&](const Picture &p) { return DeviceShown(p, front_name); };
  auto back_named = [&](const Picture &p) { return DeviceShown(p, back_name); };
  EXPECT_TRUE(front_named(console_.MonitorShowing(pics + "front_named", front_named)));

  // A stick into the back port while the page is open: the target stays.
  unsigned notices = Notices();
  Send("usb insert back1 1024");
  ASSERT_TRUE(MenuConsole::WaitMounted({"/usba", "/usbc"}, kDiskMs)) << Send("usb list");
  ASSERT_NO_FATAL_FAILURE(WaitStickBack(notices));
  std::ofstream(root.Path("/usba/owner.txt")) << "the owner's";
  EXPECT_EQ(Value(Send("backup"), "devices"), "2") << Send("backup");
  EXPECT_EQ(Value(Send("backup"), "target"), "/usbc/") << Send("backup");
  EXPECT_TRUE(front_named(console_.MonitorShowing(pics + "back_inserted", front_named)));
  EXPECT_NE(MenuConsole::Menu().find("widget none"), std::string::npos) << "no box: nothing changed";
  ASSERT_NO_FATAL_FAILURE(StartRangeOnto("/usbc/", front));  // the front stick's

  // The format question names the front stick; its end is a box.
  Key("enter");  // the box
  Key("up");
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 13);
  Key("enter");
  EXPECT_NE(MenuConsole::Menu().find("message " + text(kTextAskFormatStick) + " " + front_name + "?"), std::string::npos)
      << MenuConsole::Menu();
  console_.Monitor(pics + "format_question");
  Key("enter");
  ASSERT_TRUE(WaitMenu("message " + text(kTextFormatDone))) << MenuConsole::Menu() << Send("backup");
  console_.Monitor(pics + "format_done");
  EXPECT_TRUE(fs::is_empty(front)) << "the front stick formatted";
  EXPECT_EQ(ReadFileBytes(back + "owner.txt"), "the owner's") << "the back stick as it was";
  Key("enter");  // the result's box

  // The device list names both sticks; the back one chosen.
  Key("up", 7);
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 1);
  Key("enter");
  ASSERT_NE(MenuConsole::Menu().find("widget 3"), std::string::npos) << "the device list: " << MenuConsole::Menu();
  console_.Monitor(pics + "list");
  MenuConsole::ChooseListRow(0);
  EXPECT_EQ(Value(Send("backup"), "target"), "/usba/") << Send("backup");
  EXPECT_TRUE(back_named(console_.MonitorShowing(pics + "back_chosen", back_named)));

  // The chosen stick pulled: the page says the front stick is the target now.
  Send("usb pull back1");
  ASSERT_TRUE(WaitMenu("message " + text(kTextTargetNow) + " " + front_name)) << MenuConsole::Menu() << Send("backup");
  console_.Monitor(pics + "target_changed");
  EXPECT_EQ(Value(Send("backup"), "target"), "/usbc/") << Send("backup");
  Key("enter");
  EXPECT_TRUE(front_named(console_.MonitorShowing(pics + "front_again", front_named)));
  const std::string fit = Send("texts");
  EXPECT_NE(fit.find(" cut 0\n"), std::string::npos) << fit;
  EXPECT_FALSE(vigil.Wait(0)) << vigil.Output();
}

INSTANTIATE_TEST_SUITE_P(Languages, BackupSticks, ::testing::Values(LANGUAGE_ENGLISH, LANGUAGE_CHINESE),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(i.param == LANGUAGE_ENGLISH ? "English" : "Chinese");
                         });


}  // namespace

namespace {

class BackupFiles : public Backup {
 protected:
  // Four files (00:58, 01:30, 02:30, 03:30) of about ms each; the first
  // three are closed. The first begins a minute before the hour, so that a
  // slow start still opens it before the hour (a clock set within an hour
  // starts no file).
  void RecordFourFiles(int ms = 800) {
    const time_t hour = kStart + 10;
    Record({kStart - 60, hour + 1800, hour + 5400, hour + 9000}, ms, 0, true);
    ASSERT_TRUE(WaitFor([&] { return Files().size() >= 4; }, kDiskMs));
  }
  // Ticks the first three files of the day and opens the backup page.
  void ChooseThree() {
    OpenFileList();
    Key("right", 2);  // the first file's box
    for (int k = 0; k < 3; k++) {
      if (k) Key("down");
      Key("enter");
    }
    Key("up", 3);  // the backup button
    Key("enter");
    ASSERT_TRUE(WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
    ASSERT_EQ(Value(Send("backup"), "mode"), "1");
    ASSERT_EQ(Value(Send("backup"), "files"), "3");
  }
  // The stick's copy of source file i, "" when there is none.
  std::string Copy(const std::string &source) {
    const std::string p = root.dir + "/board/disks/usb-back1/part1/" + fs::path(source).filename().string();
    return fs::exists(p) ? p : "";
  }
  // Every copy on the stick whole, nothing left under a temporary name.
  void ExpectNoPartialCopy(const std::vector<std::string> &sources) {
    for (int i = 0; i < 3; i++) {
      const std::string c = Copy(sources[i]);
      if (!c.empty()) {
        EXPECT_EQ(ReadFileBytes(c), ReadFileBytes(sources[i])) << "partial copy of " << sources[i];
      }
      EXPECT_EQ(Copy(sources[i] + ".part"), "") << "the copy being written stays";
    }
  }
};

TEST_F(BackupFiles, ThreeFilesCopyByteForByteAndAFailedWriteOrAPulledStickLeavesNoPartialFile) {
  ASSERT_NO_FATAL_FAILURE(RecordFourFiles());
  const std::vector<std::string> sources = Files();
  InsertStick(512);
  ChooseThree();
  Picture opened = Monitor("files_opened");
  unsigned notices = Notices();
  Key("enter");  // start
  EXPECT_EQ(WaitResult(), 1) << Send("backup");
  ASSERT_NO_FATAL_FAILURE(WaitStickBack(notices));
  Picture done = Monitor("files_done");
  EXPECT_GT(BarFill(done, kBarFilesX), 1500) << "the bar stands full";
  EXPECT_EQ(BarFill(opened, kBarFilesX), 0);
  ASSERT_TRUE(WaitFor([&] { return !Copy(sources[2]).empty(); }, kDiskMs));
  for (int i = 0; i < 3; i++) {
    ASSERT_FALSE(Copy(sources[i]).empty()) << sources[i];
    EXPECT_EQ(ReadFileBytes(Copy(sources[i])), ReadFileBytes(sources[i])) << sources[i];
  }
  EXPECT_TRUE(Copy(sources[3]).empty()) << "a file not chosen";

  // Writes on the stick fail after 300 kB: the failure text, the copy
  // being written removed.
  Key("enter");  // the box
  Send("iofault after /usb 300000 EIO");
  Key("enter");
  EXPECT_EQ(WaitResult(), 0) << Send("backup");
  std::string report = Send("backup");
  EXPECT_NE(Value(report, "error").find("Input/output error"), std::string::npos) << report;
  Monitor("files_failed");
  // The copy being written is gone; the copies of the backup before stay
  // whole under their names.
  EXPECT_FALSE(Copy(sources[0]).empty()) << "the first file's copy of the backup before";
  ExpectNoPartialCopy(sources);
  Send("iofault clear");

  // A good backup, then the stick is pulled: a start once the recorder has
  // seen the pull ends with the failure text (not the good result before
  // it), no copy left half written, and recording goes on.
  Key("enter");
  auto unmounts = [] {
    const std::string events = Send("events cmd");
    size_t n = 0;
    for (size_t at = events.find("umount /usb"); at != std::string::npos; at = events.find("umount /usb", at + 1)) n++;
    return n;
  };
  notices = Notices();
  Key("enter");
  EXPECT_EQ(WaitResult(), 1) << Send("backup");
  Key("enter");  // the box
  // From now on only the pull takes the stick from the list.
  ASSERT_NO_FATAL_FAILURE(WaitStickBack(notices));
  const uint64_t recording = fs::file_size(sources[3]);
  const size_t before_pull = unmounts();
  Send("usb pull back1");
  // The disk manager has seen the pull: it dropped the stick from its list,
  // then ran the unmount.
  ASSERT_TRUE(WaitFor([&] { return unmounts() > before_pull; }, kDiskMs))
      << LastBytes(Send("events cmd")) << Send("usb list") << LastBytes(vigil.Output());
  Key("enter");
  EXPECT_EQ(WaitResult(), 0) << Send("backup");
  EXPECT_NE(Value(Send("backup"), "error").find("no target device"), std::string::npos) << Send("backup");
  Monitor("files_pulled");
  Send("usb insert back1");
  ASSERT_TRUE(WaitFor([&] { return Send("usb list").find("/usb") != std::string::npos; }, kDiskMs));
  ExpectNoPartialCopy(sources);
  EXPECT_TRUE(WaitFor([&] { return fs::file_size(sources[3]) > recording; }, kDiskMs)) << "recording goes on";

  // The page formats the stick: asked, done by the disk manager, the copies gone.
  Key("enter");  // the box
  ASSERT_TRUE(WaitFor([&] { return !Copy(sources[1]).empty(); }, kDiskMs));
  Key("up");
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 13);
  Key("enter");
  ASSERT_NE(MenuConsole::Menu().find("widget 1"), std::string::npos) << "format now?";
  Key("enter");
  EXPECT_TRUE(WaitFor([&] { return Copy(sources[1]).empty() && Copy(sources[2]).empty(); }, kDiskMs));
  EXPECT_TRUE(WaitFor([&] { return Send("usb list").find("/usb") != std::string::npos; }, kDiskMs));
}

}  // namespace

namespace {

// The files of an ISO image as xorriso lists them.
std::string IsoList(const std::string &image, const std::string &out) {
  if (RunProgram({"xorriso", "-indev", image, "-ls"}, out) != 0) return "";
  return ReadFileBytes(out);
}

TEST_F(BackupFiles, ThreeFilesOnACdAndABurnFailingAtNinetyNinePercent) {
  if (!HaveProgram("xorriso")) GTEST_SKIP() << "xorriso not installed: the disc is not listed";
  ASSERT_NO_FATAL_FAILURE(RecordFourFiles());
  const std::vector<std::string> sources = Files();
  Send("cd insert 700");
  ChooseThree();
  Key("up", 2);  // the device
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 1);
  Key("enter");
  Key("down");
  Key("enter");  // CD
  ASSERT_EQ(Value(Send("backup"), "device"), "1") << Send("backup");
  Key("down", 2);
  Key("enter");
  EXPECT_EQ(WaitResult(), 1) << Send("backup") << Send("events cdrom");
  Monitor("cd_done");
  const std::string disc = root.dir + "/board/cdrom/disc.iso";
  const std::string listing = IsoList(disc, root.dir + "/iso.txt");
  for (int i = 0; i < 3; i++)
    EXPECT_NE(listing.find(fs::path(sources[i]).filename().string()), std::string::npos) << listing;
  EXPECT_EQ(listing.find(fs::path(sources[3]).filename().string()), std::string::npos) << listing;
  // The image's first file holds the record file's bytes.
  const std::string extracted = root.dir + "/first.h264";
  ASSERT_EQ(RunProgram({"xorriso", "-osirrox", "on", "-indev", disc, "-extract",
                        "/" + fs::path(sources[0]).filename().string(), extracted},
                       root.dir + "/x.txt"),
            0)
      << ReadFileBytes(root.dir + "/x.txt");
  EXPECT_EQ(ReadFileBytes(extracted), ReadFileBytes(sources[0]));
  EXPECT_FALSE(fs::exists(root.dir + "/hdbackup/tmp.iso")) << "the image is removed after the burn";

  // A new disc whose burn stops at 99 %: the failure text.
  Key("enter");
  Send("cd insert 700");
  Send("cd fail 99");
  Key("enter");
  EXPECT_EQ(WaitResult(), 0) << Send("backup") << Send("events cdrom");
  EXPECT_NE(Value(Send("backup"), "error").find("99"), std::string::npos) << Send("backup");
  Monitor("cd_failed");
  // The menu key goes back to the search page's list.
  Key("enter");
  Key("menu");
  EXPECT_TRUE(WaitMenu("page 78 SETUP_SEARCH")) << MenuConsole::Menu();
  EXPECT_EQ(MenuConsole::MenuValue("sub_state"), 1);
  EXPECT_EQ(Value(Send("backup"), "device"), "0") << "the target goes back to the stick";
}

}  // namespace

namespace {

// Bar pixels of the file-list page in a fresh monitor picture.
int BarNow(MenuConsole &console, const std::string &name) {
  return MenuConsole::CountWork(console.Monitor(name), kMenuX + kBarFilesX, kMenuY + kBarY, 120, 24, Rgb{0, 255, 0}, 40);
}

TEST_F(BackupFiles, ASlowBurnShowsItsBarMovingAndStopEndsOnlyTheBurnByItsNumber) {
  ASSERT_NO_FATAL_FAILURE(RecordFourFiles());
  Send("cd insert 700");
  Send("cd hold 30");  // the burn waits at 30 % until the test moves the hold
  ChooseThree();
  Key("up", 2);
  Key("enter");
  Key("down");
  Key("enter");  // CD
  Key("down", 2);
  const std::string programs = Send("net");
  Key("enter");
  // The bar is looked at once the burn runs and the bar was drawn where the
  // burn is held: before the burn it shows the image being made, up to 100 %.
  auto bar = [&] { return std::atoi(Value(Send("backup"), "bar").c_str()); };
  auto burning = [&] { return Send("events cmd").find("-dao") != std::string::npos; };
  ASSERT_TRUE(WaitFor(
      [&] {
        const int b = bar();
        return b >= 30 && b < 70 && burning();
      },
      kStepMs))
      << Send("backup");
  const int first = BarNow(console_, "burn_early");
  EXPECT_GT(first, 0);
  Send("cd hold 70");  // the burn goes on to 70 % and waits there: the bar moves, the burn still runs
  ASSERT_TRUE(WaitFor([&] { return bar() >= 70; }, kStepMs)) << Send("backup");
  const int later = BarNow(console_, "burn_later");
  EXPECT_GT(later, first);
  // The box's answer stops the backup: the burn is ended by its number.
  Key("enter");
  ASSERT_TRUE(WaitFor([&] { return Value(Send("backup"), "running") == "0"; }, kStepMs));
  const std::string events = Send("events cmd");
  const size_t burn = events.rfind("cdrecord");
  ASSERT_NE(burn, std::string::npos) << events;
  EXPECT_NE(events.find("kill -9 "), std::string::npos) << events;
  EXPECT_EQ(events.find("killall"), std::string::npos) << events;
  EXPECT_NE(Send("events cdrom").find("cdrecord: stopped at"), std::string::npos) << Send("events cdrom");
  EXPECT_EQ(Value(Send("backup"), "result"), "-1") << "no end box after a stop";
  EXPECT_NE(MenuConsole::Menu().find("widget none"), std::string::npos) << MenuConsole::Menu();
  EXPECT_FALSE(fs::exists(root.dir + "/hdbackup/tmp.iso"));
  // The programs the recorder runs besides the burn are still there.
  const std::string after = Send("net");
  EXPECT_EQ(after.substr(after.find("programs")), programs.substr(programs.find("programs"))) << after;
}

}  // namespace

namespace {

// A backup cut by a power cut at a named point of its writing.
struct BackupCut {
  const char *what;
  bool files;           // a file list (else the time range of the first file)
  bool exe;             // the self-playing form of a time range
  bool cd;              // onto a CD
  const char *point;    // the power-cut point and its pass
  int pass;
  const char *note;     // the start of the system log's note after the cut
};

void PrintTo(const BackupCut &c, std::ostream *os) { *os << c.what; }

class BackupPowerCut : public BackupFiles, public ::testing::WithParamInterface<BackupCut> {
 protected:
  // The names on the stick (host files of its partition).
  std::vector<std::string> OnTheStick() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(root.dir + "/board/disks/usb-back1/part1", ec))
      out.push_back(e.path().filename().string());
    return out;
  }
};

// The backup runs until the power goes at the N-th pass of its point; the
// stick then holds no file under a finished backup's name that is not
// whole (the one being written lies under its temporary name), and the
// next start writes a note into the system log and opens with a notice
// the user acknowledges; the start after that has nothing to tell.
TEST_P(BackupPowerCut, LeavesNoFileUnderAFinishedNameAndTheNextStartSaysSo) {
  const BackupCut &c = GetParam();
  ASSERT_EQ(WriteFactoryParamFiles(root.dir, [](DVRSETUP &s) { s.System.Language = LANGUAGE_ENGLISH; }), 1);
  // Each file spans more than a second: the first file's time range is
  // not a single second.
  ASSERT_NO_FATAL_FAILURE(RecordFourFiles(2000));
  const std::vector<std::string> sources = Files();
  if (c.cd) {
    Send("cd insert 700");
    Send("cd hold 30");  // the burn waits at 30 % until the power goes
  } else {
    InsertStick(512);
  }
  if (c.files) {
    ASSERT_NO_FATAL_FAILURE(ChooseThree());
    if (c.cd) {
      Key("up", 2);  // the device: CD
      Key("enter");
      Key("down");
      Key("enter");
      Key("down", 2);
      ASSERT_EQ(Value(Send("backup"), "device"), "1") << Send("backup");
    }
  } else {
    OpenFileList();
    Key("right");  // the first file
    Key("enter");
    Key("right");  // back up
    Key("enter");
    ASSERT_TRUE(WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
    if (c.exe) {
      Key("up", 2);  // the form list: EXE first
      Key("enter");
      MenuConsole::ChooseListRow(0);
      Key("down", 2);
      ASSERT_EQ(Value(Send("backup"), "form"), "1") << Send("backup");
    }
  }
  if (c.cd) {
    Key("enter");  // start: the burn holds at 30 %, then the power goes
    ASSERT_TRUE(WaitFor([&] { return Send("events cmd").find("-dao") != std::string::npos; }, kDiskMs))
        << Send("backup");
    Send(std::string("powercut ") + c.point + " " + std::to_string(c.pass));
  } else {
    Send(std::string("powercut ") + c.point + " " + std::to_string(c.pass));
    // Start: the backup runs until the power goes, maybe before the menus
    // have settled after the key (its end is the recorder's end, below).
    Send("key enter");
  }
  ASSERT_TRUE(vigil.Wait(kDiskMs)) << Send("backup");
  ASSERT_TRUE(WIFSIGNALED(vigil.status) && WTERMSIG(vigil.status) == SIGKILL) << vigil.Output();

  // On the stick: a copy under its temporary name, and every file under a
  // finished backup's name whole.
  int partial = 0;
  for (const std::string &name : OnTheStick()) {
    const std::string host = root.dir + "/board/disks/usb-back1/part1/" + name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) {
      partial++;
      continue;
    }
    const auto source = std::find_if(sources.begin(), sources.end(),
                                     [&](const std::string &src) { return fs::path(src).filename() == name; });
    if (source != sources.end()) {
      EXPECT_EQ(ReadFileBytes(host), ReadFileBytes(*source)) << name << " cut short";
    } else {
      ADD_FAILURE() << name << ": a range backup under its finished name";
    }
  }
  EXPECT_EQ(partial, c.cd ? 0 : 1) << "the copy being written";

  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(WaitMenu("page 85 SETUP_NOTICE")) << MenuConsole::Menu();
  EXPECT_NE(MenuConsole::Menu().find("message Last backup cut short by a power cut"), std::string::npos)
      << MenuConsole::Menu();
  Monitor(std::string("cut_notice_") + c.what);
  const std::vector<std::string> notes = SystemLogMessages(root.dir + "/hdda/SysLog.log");
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().rfind(c.note, 0), 0u) << notes.back();
  MenuConsole::WaitPointer();
  Key("enter");
  EXPECT_TRUE(WaitMenu("visit 0\n")) << MenuConsole::Menu();

  StopChild(&vigil);
  ASSERT_TRUE(StartVigil());
  MenuConsole::WaitSettled();
  EXPECT_NE(MenuConsole::Menu().find("visit 0\n"), std::string::npos) << "told once: " << MenuConsole::Menu();
  EXPECT_EQ(SystemLogMessages(root.dir + "/hdda/SysLog.log").size(), notes.size());
}

// An orderly stop (the power commands, SIGTERM) during a burn stops the
// backup as its own stop would: the next start has nothing to tell.
TEST_F(BackupFiles, AnOrderlyStopDuringABackupLeavesNothingToTellAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(RecordFourFiles());
  Send("cd insert 700");
  Send("cd hold 30");
  ASSERT_NO_FATAL_FAILURE(ChooseThree());
  Key("up", 2);  // the device: CD
  Key("enter");
  Key("down");
  Key("enter");
  Key("down", 2);
  Key("enter");
  ASSERT_TRUE(WaitFor([&] { return Send("events cmd").find("-dao") != std::string::npos; }, kDiskMs))
      << Send("backup");
  const size_t notes = SystemLogMessages(root.dir + "/hdda/SysLog.log").size();
  StopChild(&vigil);
  ASSERT_TRUE(WIFEXITED(vigil.status)) << vigil.Output();
  ASSERT_TRUE(StartVigil());
  MenuConsole::WaitSettled();
  EXPECT_NE(MenuConsole::Menu().find("visit 0\n"), std::string::npos) << MenuConsole::Menu();
  EXPECT_EQ(SystemLogMessages(root.dir + "/hdda/SysLog.log").size(), notes);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, BackupPowerCut,
    ::testing::Values(
        BackupCut{"RangeH264", false, false, false, "backup.write", 10,
                  "USB backup cut short by a power cut: /usb"},
        BackupCut{"RangeExe", false, true, false, "backup.write", 10, "USB backup cut short by a power cut: /usb"},
        BackupCut{"FileList", true, false, false, "backup.write", 2,
                  "USB backup of 3 files cut short by a power cut: not all copied to /usb"},
        BackupCut{"FileListOnACd", true, false, true, "backup.burn", 1,
                  "CD backup of 3 files cut short by a power cut: the disc not burnt"}),
    [](const ::testing::TestParamInfo<BackupCut> &i) { return std::string(i.param.what); });

}  // namespace
