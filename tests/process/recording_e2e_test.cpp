// Recording storage checked as a person would, through the real programs:
// vigil records on two simulated disks while the board clock is moved across
// minute and hour boundaries (console "clock set"); recinfo checks every
// record file and extracts streams for an independent decoder (ffprobe /
// ffmpeg, when installed); the search database is read with the common
// readers under a read lock and with dbdump; the system log with logdump.
// Also: a kill -9 in the middle of a minute, quick restarts and the clock
// going back truncate nothing, and a disk made smaller loses its oldest
// files (database entries and log items with them) while recording goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/record_db.h"
#include "common/record_file.h"
#include "platform/console.h"
#include "platform/timezone.h"
#include "platform/root.h"
#include "tests/support/record_files.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

// End time of a file's entry in a dbdump listing, 0 when it is not there.
uint32_t DbEnd(const std::string &dump, const std::string &path) {
  std::smatch m;
  if (!std::regex_search(dump, m, std::regex(" " + path + " start=[0-9]+ end=([0-9]+) "))) return 0;
  return (uint32_t)std::stoul(m[1].str());
}

// Longest wait for one step of the recorder (a file, a block, a megabyte
// recorded, a tool's run) on a busy machine.
constexpr int kStepLimitMs = 60000;

// An hour boundary in every whole-hour time zone (2024-03-15 16:00:00 UTC).
constexpr time_t kHour = 1710518400;
constexpr int kBigDiskMb = 8192;  // more free than the disk manager's goal

struct FileInfo {
  std::string name;  // bare name
  std::string path;  // host path
  FileHeader header{};
  std::string bytes;
};

// Runs an installed program (ffprobe, ffmpeg) with its output into a file;
// exit status or -1 when missing.
int RunInstalled(const std::vector<std::string> &args, const std::string &out_path) {
  if (access(args[0].c_str(), X_OK) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<std::string> copy = args;
  std::vector<char *> argv;
  for (auto &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The recinfo summary line: blocks, entries, unindexed frames.
struct RecSummary {
  unsigned long long blocks = 0, entries = 0, indexed = 0, unindexed = 0, after = 0;
  bool ok = false;
};
RecSummary ParseRecinfo(const std::string &out) {
  RecSummary s;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t c = line.find(".h264: ");
    if (c == std::string::npos) continue;
    s.ok = std::sscanf(line.c_str() + c + 7,
                       "%llu blocks, %llu entries, %llu bytes indexed, %llu unindexed frames, "
                       "%llu bytes after them",
                       &s.blocks, &s.entries, &s.indexed, &s.unindexed, &s.after) == 5;
  }
  return s;
}

class RecordingE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Root_InitAt(root.dir), 1); }
  void TearDown() override { Stop(); }

  // Board with two disks of disk_mb; the board clock reads board_now when
  // vigil starts.
  void Prepare(int disk_mb, time_t board_now) {
    fs::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/board.conf")
        << "disk0_size_mb=" << disk_mb << "\ndisk1_size_mb=" << disk_mb << "\n";
    SetOffsetFile(board_now);
  }
  void SetOffsetFile(time_t board_now) {
    std::ofstream(root.dir + "/board/clock_offset")
        << (long long)board_now - (long long)time(nullptr) << "\n";
  }
  // vigil starts in the last minute before kHour and, once its first file
  // holds a key frame of every camera, its clock is set two seconds before
  // the hour: however slow the start (a busy machine, the sanitizer build,
  // cameras whose streams begin seconds apart), the first file begins in
  // minute 59, every camera is in it, and the hour comes at once.
  void StartBeforeTheHour() {
    Prepare(kBigDiskMb, kHour - 60);
    Start();
    ASSERT_TRUE(WaitFiles(1, kStepLimitMs)) << vigil.Output();
    ASSERT_LT(Files()[0].header.StartTime, (uint32_t)kHour) << "the start took over a minute";
    const std::string first = Files()[0].path;
    ASSERT_TRUE(WaitFor([&] {
      uint32_t keyed = 0;
      for (const RecordedFrame &f : VideoFrames(first, false))
        if (f.type == I_PICTURE && f.channel < RECORD_CHANNELS) keyed |= 1u << f.channel;
      return keyed == (1u << RECORD_CHANNELS) - 1;
    }, kStepLimitMs)) << "a camera never reached the first file";
    ASSERT_NO_FATAL_FAILURE(ClockOnTo(kHour - 2));
  }
  // The board clock read now.
  long long BoardNow() {
    std::string now;
    EXPECT_EQ(Console("clock", &now), 1);
    return std::atoll(now.c_str());
  }
  // Sets the board clock on to t unless it reads t or later already.
  void ClockOnTo(long long t) {
    if (BoardNow() < t) {
      ASSERT_EQ(Console("clock set " + std::to_string(t)), 1);
    }
  }
  void Start() {
    runs++;
    ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir},
                            root.dir + "/vigil" + std::to_string(runs) + ".out"));
    ASSERT_TRUE(vigil.WaitOutput("Main init OK", kStartLimitMs)) << vigil.Output();
  }
  void Stop() {
    if (vigil.pid > 0) {
      vigil.Signal(SIGTERM);
      if (!vigil.Wait(kStepLimitMs)) vigil.Kill();
    }
    vigil.pid = -1;
  }
  void KillHard() {
    vigil.Signal(SIGKILL);
    ASSERT_TRUE(vigil.Wait(kStepLimitMs));
    vigil.pid = -1;
  }
  // Runs a tool of the build; exit status, -1 when it did not end.
  int Tool(const std::string &prog, const std::vector<std::string> &args, std::string *out) {
    ChildProcess p;
    std::string path = root.dir + "/" + prog + std::to_string(++tool_runs) + ".out";
    if (!p.Start(prog, args, path) || !p.Wait(kStepLimitMs)) return -1;
    if (out) *out = p.Output();
    return WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
  }
  int Console(const std::string &line, std::string *reply = nullptr) {
    std::string r;
    int ok = Console_Send(line, r);
    if (reply) *reply = r;
    return ok;
  }
  // Waits until the main database lists the record file of that name.
  ::testing::AssertionResult WaitForDbEntry(const std::string &name) {
    if (name.empty()) return ::testing::AssertionFailure() << "no record file to look for";
    std::string dump;
    if (WaitFor([&] {
          return Tool("dbdump", {root.Path("/hdda/main_search.db")}, &dump) == 0 &&
                 dump.find(name) != std::string::npos;
        }, kStepLimitMs))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " not in the database:\n" << dump;
  }
  // Waits until the file at host path `file` (recorder path `path`) has
  // every frame indexed and its database entry ends with its last frame.
  ::testing::AssertionResult WaitRepaired(const std::string &file, const std::string &path, std::string *out) {
    std::string info;
    if (WaitFor([&] {
          const std::vector<RecordedFrame> frames = VideoFrames(file, false);
          return Tool("recinfo", {"-q", file}, &info) == 0 && ParseRecinfo(info).unindexed == 0 &&
                 !frames.empty() && Tool("dbdump", {root.Path("/hdda/main_search.db")}, out) == 0 &&
                 DbEnd(*out, path) >= frames.back().time;
        }, kStepLimitMs))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " not repaired:\n" << info;
  }
  // Record files on /hdda and /hddb in start order (names sort by time).
  std::vector<FileInfo> Files(bool with_bytes = false) {
    std::vector<FileInfo> v;
    for (const char *disk : {"/hdda", "/hddb"}) {
      std::error_code ec;
      for (const auto &e : fs::directory_iterator(root.Path(disk), ec)) {
        std::string n = e.path().filename().string();
        if (n.size() < 5 || n.substr(n.size() - 5) != ".h264") continue;
        FileInfo f;
        f.name = n;
        f.path = e.path().string();
        // Polls want the header only: the files grow to many megabytes.
        std::string b = with_bytes ? ReadFileBytes(f.path) : ReadFileHead(f.path, sizeof(FileHeader));
        if (b.size() >= sizeof(FileHeader)) std::memcpy(&f.header, b.data(), sizeof f.header);
        if (with_bytes) f.bytes = std::move(b);
        v.push_back(std::move(f));
      }
    }
    std::sort(v.begin(), v.end(), [](const FileInfo &a, const FileInfo &b) { return a.name < b.name; });
    return v;
  }
  // Name of the first record file there now that was not among `before`
  // (empty when none).
  std::string NewFile(const std::vector<FileInfo> &before) {
    for (const FileInfo &f : Files())
      if (std::none_of(before.begin(), before.end(), [&](const FileInfo &b) { return b.path == f.path; }))
        return f.name;
    return "";
  }
  bool WaitFiles(size_t n, int ms) {
    return WaitFor([&] { return Files().size() >= n; }, ms);
  }
  // EffectiveOffset of a file's stored header.
  uint64_t Effective(const std::string &path) {
    std::string b = ReadFileHead(path, sizeof(FileHeader));
    if (b.size() < sizeof(FileHeader)) return 0;
    FileHeader h;
    std::memcpy(&h, b.data(), sizeof h);
    return h.EffectiveOffset;
  }
  // Every index block of a closed or cut file in file order, with its entries.
  static std::vector<std::vector<IndexItem>> BlocksOf(const std::string &path) {
    std::vector<std::vector<IndexItem>> out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return out;
    RecordReader r;
    if (RecordFile_OpenReader(&r, fd)) {
      uint64_t end = r.header.EffectiveOffset;
      for (int step = 0; end > RECORD_HEADER_SIZE && step < 1000; step++) {
        RecordBlockInfo b;
        if (!RecordFile_ReadBlockAt(&r, end, &b)) {
          ADD_FAILURE() << path << ": " << r.error;
          break;
        }
        std::vector<IndexItem> items(b.count);
        if (!RecordFile_ReadBlockItems(&r, b, items.data(), b.count)) ADD_FAILURE() << r.error;
        out.insert(out.begin(), std::move(items));
        end -= b.span;
      }
    } else {
      ADD_FAILURE() << path << ": " << r.error;
    }
    close(fd);
    return out;
  }

  TempRoot root;
  ChildProcess vigil;
  int runs = 0;
  int tool_runs = 0;
};

bool IsRecordFileName(const std::string &n) {
  static const std::regex re("^[0-9]{8}_[0-9]{6}_ps\\.h264$");
  return std::regex_match(n, re);
}
// "hhmmss" of a record-file name.
std::string Hms(const std::string &n) { return n.substr(9, 6); }

// Picture size of a header resolution code for the video standard.
std::pair<int, int> PictureSize(uint8_t res, bool pal) {
  int h = pal ? 576 : 480;
  if (res == 1) return {352, h / 2};
  if (res == 2) return {704, h / 2};
  return {704, h};
}

TEST_F(RecordingE2E, FilesOfTheHourHaveAMinuteBlockEachPassRecinfoAndDecode) {
  ASSERT_NO_FATAL_FAILURE(StartBeforeTheHour());
  // The hour starts a second file.
  ASSERT_TRUE(WaitFiles(2, kStepLimitMs)) << vigil.Output();
  // Cut the waits: a minute boundary in two seconds, twice.
  ASSERT_EQ(Console("clock set " + std::to_string(kHour + 58)), 1);
  std::string second = Files()[1].path;
  ASSERT_TRUE(WaitFor([&] { return Effective(second) > RECORD_HEADER_SIZE; }, kStepLimitMs));
  ASSERT_EQ(Console("clock set " + std::to_string(kHour + 118)), 1);
  ASSERT_TRUE(WaitFor([&] { return BlocksOf(second).size() >= 2; }, kStepLimitMs));
  Stop();
  ASSERT_TRUE(WIFEXITED(vigil.status)) << vigil.status;

  auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  const FileInfo &a = files[0], &b = files[1];
  for (const auto &f : files) {
    EXPECT_TRUE(IsRecordFileName(f.name)) << f.name;
    EXPECT_EQ(f.path.find(root.Path("/hdda/")), 0u) << f.path;
    EXPECT_EQ(f.header.FileType, RECORD_FILE_TYPE);
    std::string out;
    EXPECT_EQ(Tool("recinfo", {f.path}, &out), 0) << out;
    EXPECT_EQ(ParseRecinfo(out).unindexed, 0u) << out;  // closed in order
  }
  // The first file started in minute 59 of the hour before and ends at the
  // hour with no frame stamped after it, however late the recorder took
  // them; the second begins with the first frame stamped in the new hour (at
  // the full hour, unless the recorder's clock was held past the hour's
  // first second).
  EXPECT_EQ(Hms(a.name).substr(2), "59" + Hms(a.name).substr(4, 2));
  EXPECT_GE(a.header.StartTime, (uint32_t)kHour - 60);
  EXPECT_LT(a.header.StartTime, (uint32_t)kHour);
  EXPECT_LE(a.header.EndTime, (uint32_t)kHour);
  const std::vector<RecordedFrame> a_frames = VideoFrames(a.path), b_frames = VideoFrames(b.path);
  ASSERT_FALSE(a_frames.empty());
  for (const RecordedFrame &f : a_frames) EXPECT_LT(f.time, (uint32_t)kHour) << a.name;
  const auto b_hour = std::find_if(b_frames.begin(), b_frames.end(),
                                   [](const RecordedFrame &f) { return f.time >= (uint32_t)kHour; });
  ASSERT_NE(b_hour, b_frames.end()) << b.name;
  EXPECT_GE(b.header.StartTime, (uint32_t)kHour);
  EXPECT_LE(b.header.StartTime, b_hour->time);
  char mmss[8];
  std::snprintf(mmss, sizeof mmss, "%02u%02u", (b.header.StartTime - (uint32_t)kHour) / 60 % 60,
                (b.header.StartTime - (uint32_t)kHour) % 60);
  EXPECT_EQ(Hms(b.name).substr(2), mmss) << b.name;
  EXPECT_GE(b.header.EndTime, (uint32_t)kHour + 120);

  // One block per minute, closed at the minute change (entries are the
  // I-frames; frames taken around the change may carry the neighbouring
  // minute), and at the close one more block for what came since (it may be
  // empty): minute 59 in the first file; minutes 0 and 1, then the close in
  // minute 2 in the second.
  auto check_blocks = [](const std::string &path, std::vector<uint32_t> minutes) {
    auto blocks = RecordingE2E::BlocksOf(path);
    ASSERT_GE(blocks.size(), minutes.size()) << path;
    ASSERT_LE(blocks.size(), minutes.size() + 1) << path;
    for (size_t i = 0; i < blocks.size(); i++) {
      const uint32_t m = i < minutes.size() ? minutes[i] : minutes.back() + 1;
      int in_minute = 0;
      for (size_t k = 0; k < blocks[i].size(); k++) {
        const uint32_t got = blocks[i][k].time / 60;
        in_minute += got == m;
        EXPECT_TRUE(got + 1 >= m && got <= m + 1) << path << " block " << i << " entry " << k;
      }
      if (i < minutes.size()) {
        EXPECT_GT(in_minute, 0) << path << " block " << i;
      }
    }
  };
  check_blocks(a.path, {(uint32_t)(kHour - 1) / 60});
  check_blocks(b.path, {(uint32_t)kHour / 60, (uint32_t)kHour / 60 + 1});
  EXPECT_NE(a.header.MinuteType[0][59], 0);
  for (int m = 0; m < 2; m++) EXPECT_NE(b.header.MinuteType[0][m], 0) << m;
  for (int m = 3; m < 60; m++) EXPECT_EQ(b.header.MinuteType[0][m], 0) << m;

  // Saved frames decode with an independent decoder at the channel's size.
  if (access("/usr/bin/ffprobe", X_OK) != 0 || access("/usr/bin/ffmpeg", X_OK) != 0)
    GTEST_SKIP() << "ffmpeg not installed: decoding not checked";
  for (const auto &f : files) {
    for (int ch : {0, 15}) {
      std::string es = root.dir + "/" + f.name + ".ch" + std::to_string(ch) + ".h264", out;
      // recinfo numbers channels 1-16, as on the front panel.
      ASSERT_EQ(Tool("recinfo", {"-q", "--extract", std::to_string(ch + 1), es, f.path}, &out), 0)
          << out;
      unsigned long long frames = 0, iframes = 0;
      size_t at = out.find("extract ch ");
      ASSERT_NE(at, std::string::npos) << out;
      unsigned chn = 0;
      ASSERT_EQ(std::sscanf(out.c_str() + at, "extract ch %u: %llu frames, %llu I-frames", &chn,
                            &frames, &iframes),
                3)
          << out;
      EXPECT_EQ(chn, (unsigned)ch + 1) << out;
      EXPECT_GT(frames, 0u) << out;
      EXPECT_GT(iframes, 0u) << out;
      std::string probe_out = es + ".probe";
      ASSERT_EQ(RunInstalled({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams",
                              "v:0", "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                              "-of", "default=noprint_wrappers=1", es},
                             probe_out),
                0)
          << ReadFileBytes(probe_out);
      std::string probe = ReadFileBytes(probe_out);
      auto [w, h] = PictureSize(f.header.ChResolution[ch], f.header.VideoStandard != 0);
      EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
      EXPECT_NE(probe.find("width=" + std::to_string(w) + "\n"), std::string::npos) << probe;
      EXPECT_NE(probe.find("height=" + std::to_string(h) + "\n"), std::string::npos) << probe;
      EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos)
          << probe << " extracted " << frames;
      EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
      std::string dec_out = es + ".decode";
      EXPECT_EQ(RunInstalled({"/usr/bin/ffmpeg", "-v", "error", "-i", es, "-f", "null", "-"}, dec_out), 0);
      EXPECT_EQ(ReadFileBytes(dec_out), "") << f.name << " ch " << ch;
    }
  }
}

// Little-endian bytes as logdump prints them ("09 00 02 15").
std::string HexLe(uint32_t v, int n = 4) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", (v >> (8 * i)) & 0xff);
    s += b;
  }
  return s;
}

struct LogLine {
  unsigned number = 0, level = 0, type = 0, size = 0, prev = 0;
  std::string payload;
  std::string text;  // the item's text as the recorder shows it
};
// Item lines of logdump's output.
std::vector<LogLine> ParseLogdump(const std::string &out) {
  std::vector<LogLine> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    LogLine l;
    int at = 0;
    if (std::sscanf(line.c_str(), "#%u %*s %*s %*s level %u type %u size %u prev %u payload%n",
                    &l.number, &l.level, &l.type, &l.size, &l.prev, &at) != 5)
      continue;
    l.payload = line.substr(at);
    const size_t text = l.payload.find(" text \"");
    if (text != std::string::npos) {
      l.text = l.payload.substr(text + 7);
      if (!l.text.empty() && l.text.back() == '"') l.text.pop_back();
      l.payload.erase(text);
    }
    if (!l.payload.empty() && l.payload[0] == ' ') l.payload.erase(0, 1);
    v.push_back(l);
  }
  return v;
}

// Fields of a bare record-file name (the recorder's local time).
struct NameTime {
  int year, month, day, hour, minute, second;
};
NameTime ParseName(const std::string &n) {
  NameTime t{};
  EXPECT_EQ(std::sscanf(n.c_str(), "%4d%2d%2d_%2d%2d%2d", &t.year, &t.month, &t.day, &t.hour,
                        &t.minute, &t.second),
            6)
      << n;
  return t;
}

TEST_F(RecordingE2E, DatabaseReadersListTheFilesByDateHourAndRecordType) {
  ASSERT_NO_FATAL_FAILURE(StartBeforeTheHour());
  ASSERT_TRUE(WaitFiles(2, kStepLimitMs)) << vigil.Output();
  ASSERT_EQ(Console("clock set " + std::to_string(kHour + 3600 - 2)), 1);
  ASSERT_TRUE(WaitFiles(3, kStepLimitMs)) << vigil.Output();
  const std::string last = Files()[2].path;
  ASSERT_TRUE(WaitFor([&] { return fs::file_size(last) > 2000000; }, kStepLimitMs));
  Stop();
  auto files = Files();
  ASSERT_EQ(files.size(), 3u);

  FILE *db = std::fopen(root.Path("/hdda/main_search.db").c_str(), "rb");
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(DB_SetReadLock(db), 1);
  // Dates: those of the names.
  std::vector<uint32_t> want_dates;
  for (const auto &f : files) {
    NameTime t = ParseName(f.name);
    uint32_t d = DB_MakeDateCode(t.year, t.month, t.day);
    if (std::find(want_dates.begin(), want_dates.end(), d) == want_dates.end()) want_dates.push_back(d);
  }
  uint32_t dates[16];
  int nd = DB_GetDateListIn(db, TimeZone_Offset(TIMEZONE_DEFAULT), dates, 16);  // the recorder's days
  EXPECT_EQ(std::vector<uint32_t>(dates, dates + std::max(nd, 0)), want_dates);
  // Per day and record type: exactly the files with a channel recorded for
  // that reason in some minute.
  auto has_type = [](const FileHeader &h, int list) {
    if (list == DB_LIST_ALL) return true;
    for (int c = 0; c < RECORD_CHANNELS * RECORD_MINUTES; c++) {
      uint32_t t = h.MinuteType[c / RECORD_MINUTES][c % RECORD_MINUTES];
      if (t == RECORD_TYPE_NONE) continue;
      if ( (list == DB_LIST_MANUAL && t == RECORD_TYPE_MANUAL) ||
          (list == DB_LIST_TIMED && t == RECORD_TYPE_TIMED) ||
          (list == DB_LIST_ALARM && (t == RECORD_TYPE_MOTION || t == RECORD_TYPE_SENSOR)) ||
          (list == DB_LIST_TIMED_EVENT && t == RECORD_TYPE_TIMED_EVENT))
        return true;
    }
    return false;
  };
  int typed = 0;
  for (uint32_t d : want_dates) {
    for (int type : {DB_LIST_ALL, DB_LIST_MANUAL, DB_LIST_TIMED, DB_LIST_ALARM, DB_LIST_TIMED_EVENT}) {
      std::vector<std::string> want;
      for (const auto &f : files) {
        NameTime t = ParseName(f.name);
        if (DB_MakeDateCode(t.year, t.month, t.day) == d && has_type(f.header, type))
          want.push_back("/hdda/" + f.name);
      }
      if (type != DB_LIST_ALL) typed += (int)want.size();
      std::vector<MinuteItem> got(16);
      int n = DB_GetDayFileListIn(db, d, TimeZone_Offset(TIMEZONE_DEFAULT), type, got.data(), 16);
      std::vector<std::string> names;
      for (int i = 0; i < n; i++) names.push_back(got[i].FileName);
      EXPECT_EQ(names, want) << "date " << std::hex << d << " type " << type;
    }
  }
  EXPECT_GT(typed, 0);  // the files hold a record type the lists know
  // By date and hour: the hour item holds each file at its start second, with
  // the header's start and the record-type masks of its channels.
  HourItem *hour = new HourItem{};
  for (const auto &f : files) {
    NameTime t = ParseName(f.name);
    YearItem y{};
    MonthItem m{};
    DayItem dy{};
    MinuteItem e{};
    int off = 0;
    ASSERT_EQ(DB_SearchYear(db, t.year, &y, &off), DB_FOUND) << f.name;
    ASSERT_EQ(DB_SearchMonth(db, t.month, &y, &m, &off), DB_FOUND) << f.name;
    ASSERT_EQ(DB_SearchDay(db, t.day, &m, &dy, &off), DB_FOUND) << f.name;
    ASSERT_EQ(DB_SearchHour(db, t.hour, &dy, hour, &off), DB_FOUND) << f.name;
    ASSERT_EQ(DB_SearchMinute(db, t.minute * 60 + t.second, hour, &e), DB_FOUND) << f.name;
    EXPECT_EQ(std::string(e.FileName), "/hdda/" + f.name);
    EXPECT_EQ(e.StartTime, f.header.StartTime);
    EXPECT_EQ(e.EndTime, f.header.EndTime) << f.name;
    uint32_t manual = 0, timed = 0;
    for (int c = 0; c < RECORD_CHANNELS; c++)
      for (int mi = 0; mi < RECORD_MINUTES; mi++) {
        if (f.header.MinuteType[c][mi] == RECORD_TYPE_MANUAL) manual |= 1u << c;
        if (f.header.MinuteType[c][mi] == RECORD_TYPE_TIMED) timed |= 1u << c;
      }
    EXPECT_EQ(e.ManualMask, manual) << f.name;
    EXPECT_EQ(e.TimedMask, timed) << f.name;
    // Nothing else in that hour item.
    int entries = 0;
    for (int sl = 0; sl < DB_SLOTS; sl++) entries += hour->FileOffset[sl] != 0;
    int same_hour = 0;
    for (const auto &g : files) {
      NameTime u = ParseName(g.name);
      same_hour += u.year == t.year && u.month == t.month && u.day == t.day && u.hour == t.hour;
    }
    EXPECT_EQ(entries, same_hour) << f.name;
  }
  delete hour;
  DB_Unlock(db);
  std::fclose(db);
}

// Offsets and sizes of the complete frame items of a record file's bytes,
// walked from the header until an item does not fit or is not one.
std::vector<std::pair<size_t, size_t>> FrameItems(const std::string &bytes) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t pos = RECORD_HEADER_SIZE;
  PesHeader h;
  while (pos + sizeof h <= bytes.size()) {
    std::memcpy(&h, bytes.data() + pos, sizeof h);
    const size_t n = sizeof h + (size_t)h.len;
    const bool frame = h.data_type == PES_DATA_VIDEO || h.data_type == PES_DATA_AUDIO;
    if ((!frame && h.data_type != PES_DATA_INDEX) || h.len > PES_MAX_LEN || n > bytes.size() - pos) break;
    if (frame) out.push_back({pos, n});
    pos += n;
  }
  return out;
}

// A snapshot of every record file: each keeps its bytes. One its writer had
// not closed (a kill) is repaired after the next start, which may be cut
// short by the next kill: its header keeps all but its end (which the
// repair's block moves on to its last frame), its index fields and its
// minute table, which keeps every minute it marked (the repair marks those
// its writer had not marked yet), every frame it held stays in place, and
// nothing is cut off.
void ExpectKept(const std::vector<FileInfo> &before, const std::vector<FileInfo> &now) {
  constexpr size_t kFixedFields = offsetof(FileHeader, MinuteType);
  for (const auto &b : before) {
    auto it = std::find_if(now.begin(), now.end(), [&](const FileInfo &n) { return n.path == b.path; });
    ASSERT_NE(it, now.end()) << b.name << " is gone";
    const std::string &a = it->bytes;
    if (a == b.bytes) continue;
    EXPECT_NE(b.bytes.size(), b.header.EffectiveOffset) << b.name << ": a closed file changed";
    ASSERT_GE(a.size(), b.bytes.size()) << b.name << " was cut";
    EXPECT_EQ(a.compare(0, kFixedFields, b.bytes, 0, kFixedFields), 0) << b.name << " header changed";
    FileHeader h{};
    std::memcpy(&h, a.data(), std::min(a.size(), sizeof h));
    EXPECT_EQ(h.StartTime, b.header.StartTime) << b.name << ": its start changed";
    for (int c = 0; c < RECORD_CHANNELS; c++) {
      for (int m = 0; m < RECORD_MINUTES; m++) {
        if (b.header.MinuteType[c][m]) {
          EXPECT_EQ(h.MinuteType[c][m], b.header.MinuteType[c][m]) << b.name << ": channel " << c + 1 << " minute " << m;
        }
      }
    }
    EXPECT_GE(h.EndTime, b.header.EndTime) << b.name << ": its end went back";
    for (const auto &[off, n] : FrameItems(b.bytes))
      ASSERT_EQ(a.compare(off, n, b.bytes, off, n), 0) << b.name << ": the frame at " << off << " changed";
  }
}

TEST_F(RecordingE2E, AKillInTheMiddleOfAMinuteKeepsEveryCompleteMinuteAndRecordingResumes) {
  Prepare(kBigDiskMb, kHour + 55);
  Start();
  ASSERT_TRUE(WaitFiles(1, kStepLimitMs)) << vigil.Output();
  const std::string cut = Files()[0].path;
  // The file's first minute gets its block at the next minute change (a slow
  // start may have passed the one prepared for: the clock is set two seconds
  // before the next one); then frames follow unindexed.
  ASSERT_NO_FATAL_FAILURE(ClockOnTo((BoardNow() / 60 + 1) * 60 - 2));
  ASSERT_TRUE(WaitFor([&] { return Effective(cut) > RECORD_HEADER_SIZE; }, kStepLimitMs));
  const uint64_t eff = Effective(cut);
  ASSERT_TRUE(WaitFor([&] { return fs::file_size(cut) > eff + 1000000; }, kStepLimitMs));
  KillHard();
  auto before = Files(true);
  ASSERT_EQ(before.size(), 1u);
  std::string out;
  EXPECT_EQ(Tool("recinfo", {"-q", cut}, &out), 0) << out;
  RecSummary s = ParseRecinfo(out);
  EXPECT_TRUE(s.ok) << out;
  EXPECT_GE(s.blocks, 1u) << out;
  EXPECT_GT(s.unindexed, 0u) << out;  // the cut minute's frames, not yet indexed
  auto blocks = BlocksOf(cut);
  ASSERT_FALSE(blocks.empty());
  EXPECT_LE(blocks[0].front().time / 60, before[0].header.StartTime / 60 + 1);

  Start();  // the board clock runs on from the offset file
  ASSERT_TRUE(WaitFiles(2, kStepLimitMs)) << vigil.Output();
  auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, cut);
  EXPECT_GT(files[1].header.StartTime, before[0].header.StartTime);
  const std::string resumed = files[1].path;
  ASSERT_TRUE(WaitFor([&] { return fs::file_size(resumed) > 1000000; }, kStepLimitMs));
  EXPECT_EQ(Tool("dbdump", {root.Path("/hdda/main_search.db")}, &out), 0) << out;
  EXPECT_NE(out.find(" /hdda/" + files[0].name + " "), std::string::npos) << out;
  EXPECT_NE(out.find(" /hdda/" + files[1].name + " "), std::string::npos) << out;
  EXPECT_NE(out.find("2 entries"), std::string::npos) << out;
  EXPECT_EQ(Tool("dbdump", {root.Path("/hdda/sub_search.db")}, &out), 0) << out;
  EXPECT_NE(out.find(" " + files[0].name + " "), std::string::npos) << out;
  // After the start the cut file is repaired: every frame it holds is
  // indexed, and its entry ends with its last frame, so its last minute can
  // be found.
  EXPECT_TRUE(WaitRepaired(cut, "/hdda/" + files[0].name, &out)) << out;
  Stop();
  ExpectKept(before, Files(true));
  EXPECT_EQ(Tool("recinfo", {"-q", resumed}, &out), 0) << out;
}

TEST_F(RecordingE2E, AFileRecordedWhileTheDatabaseDiskFailedIsFoundAfterAPowerCut) {
  Prepare(kBigDiskMb, kHour + 5);
  Start();
  ASSERT_TRUE(WaitFiles(1, kStepLimitMs)) << vigil.Output();
  const std::string first = Files()[0].path;
  ASSERT_TRUE(WaitFor([&] { return fs::file_size(first) > 1000000; }, kStepLimitMs));
  // Disk a, which holds the search databases, takes no writes: recording
  // goes on on disk b, whose file the databases cannot take.
  ASSERT_EQ(Console("iofault fail /hdda write EIO"), 1);
  std::string moved;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto &f : Files())
      if (f.path.find(root.Path("/hddb/")) == 0) moved = f.path;
    return !moved.empty() && fs::file_size(moved) > 1000000;
  }, kStepLimitMs)) << vigil.Output();
  std::string out;
  ASSERT_EQ(Tool("dbdump", {root.Path("/hdda/main_search.db")}, &out), 0) << out;
  const std::string moved_name = "/hddb/" + fs::path(moved).filename().string();
  EXPECT_EQ(out.find(moved_name), std::string::npos) << out;
  KillHard();  // the power goes: both files are left open
  auto before = Files(true);

  Start();  // the fault went with the process
  // The start finds every file recorded before in the search database at
  // once; then both are repaired, keep their frames, and their entries end
  // with their last frames.
  ASSERT_EQ(Tool("dbdump", {root.Path("/hdda/main_search.db")}, &out), 0) << out;
  for (const auto &f : before) EXPECT_NE(out.find(f.name), std::string::npos) << f.name << "\n" << out;
  for (const auto &f : before) {
    const std::string path = (f.path.find(root.Path("/hddb/")) == 0 ? "/hddb/" : "/hdda/") + f.name;
    EXPECT_TRUE(WaitRepaired(f.path, path, &out)) << out;
  }
  Stop();
  ExpectKept(before, Files(true));
}

TEST_F(RecordingE2E, QuickRestartsAndTheClockGoingBackAnHourTruncateNothing) {
  Prepare(kBigDiskMb, kHour - 10);
  const time_t launched = time(nullptr);
  Start();
  ASSERT_TRUE(WaitFiles(1, kStepLimitMs)) << vigil.Output();
  const time_t startup = std::max<time_t>(time(nullptr) - launched, 1);
  // A slow start (sanitizer builds) may have missed the hour: take the next.
  if (Files()[0].header.StartTime >= (uint32_t)kHour) {
    ASSERT_EQ(Console("clock set " + std::to_string(kHour + 3600 - 2)), 1);
  }
  ASSERT_TRUE(WaitFiles(2, kStepLimitMs)) << vigil.Output();
  const auto all = Files(true);
  auto closed = all;
  closed.resize(1);  // the file of the hour before, closed at the hour
  // Back to the very second the first file began: its name is taken.
  ASSERT_EQ(Console("clock set " + std::to_string(closed[0].header.StartTime)), 1);
  ASSERT_TRUE(WaitFor([&] { return Files().size() > all.size(); }, kStepLimitMs)) << vigil.Output();
  ExpectKept(closed, Files(true));
  // Killed once the file of the set-back second has its database entry too:
  // a kill before the entry leaves a file searches only find after repair.
  ASSERT_TRUE(WaitForDbEntry(NewFile(all)));
  KillHard();
  // Two restarts whose recording begins in the second the latest file began.
  for (int round = 0; round < 2; round++) {
    auto before = Files(true);
    uint32_t latest = 0;
    for (const auto &f : before) latest = std::max(latest, f.header.StartTime);
    SetOffsetFile((time_t)latest - startup);
    const size_t runs_before = before.size();
    Start();
    ASSERT_TRUE(WaitFor([&] { return Files().size() > runs_before; }, kStepLimitMs)) << vigil.Output();
    // Killed once the new file has its database entry (made at the open);
    // a quick start may have named it before the files of the last run.
    ASSERT_TRUE(WaitForDbEntry(NewFile(before)));
    KillHard();
    ExpectKept(before, Files(true));
  }
  std::string out;
  for (const auto &f : Files()) EXPECT_EQ(Tool("recinfo", {"-q", f.path}, &out), 0) << out;
  EXPECT_EQ(Tool("dbdump", {root.Path("/hdda/main_search.db")}, &out), 0) << out;
  for (const auto &f : Files()) EXPECT_NE(out.find(" /hdda/" + f.name + " "), std::string::npos) << out;
}

TEST_F(RecordingE2E, StartUpLogsItsVersionAndEveryDisk) {
  Prepare(kBigDiskMb, kHour);
  Start();
  ASSERT_TRUE(WaitFiles(1, kStepLimitMs)) << vigil.Output();
  std::string out;
  ASSERT_TRUE(WaitFor([&] {
    return Tool("logdump", {root.Path("/hdda/SysLog.log")}, &out) == 0 &&
           out.find("type 53") != std::string::npos &&
           ParseLogdump(out).back().type == 53;
  }, kStepLimitMs)) << out;
  auto items = ParseLogdump(out);
  unsigned version = 0;
  size_t at = out.find("SysVersion 0x");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "SysVersion 0x%x", &version), 1);
  EXPECT_EQ(Files()[0].header.VersionWord, version);  // the recorder's one version word
  std::vector<LogLine> starts, disks;
  for (size_t i = 0; i < items.size(); i++) {
    EXPECT_EQ(items[i].number, i + 1);
    EXPECT_EQ(items[i].prev, i ? items[i - 1].size : 0u) << "item " << i + 1;
    if (items[i].type == 21) starts.push_back(items[i]);
    if (items[i].type == 53) disks.push_back(items[i]);
  }
  ASSERT_EQ(starts.size(), 1u) << out;
  EXPECT_EQ(starts[0].size, 19u);  // 15 + the 4-byte version word
  EXPECT_EQ(starts[0].level, 1u);
  EXPECT_EQ(starts[0].payload, HexLe(version)) << out;
  EXPECT_EQ(starts[0].text, "System 2.0.9 start") << out;
  ASSERT_EQ(disks.size(), 2u) << out;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(disks[i].size, 16u);
    EXPECT_EQ(disks[i].level, 1u);
    EXPECT_EQ(disks[i].payload, HexLe(i * 8 + 1, 1)) << out;  // disk i, present
    EXPECT_GT(disks[i].number, starts[0].number);
  }
}

TEST_F(RecordingE2E, ASmallerDiskLosesItsOldestFilesUntilThereIsRoomAndRecordingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartBeforeTheHour());
  ASSERT_TRUE(WaitFiles(2, kStepLimitMs)) << vigil.Output();
  const std::string second = Files()[1].path;
  ASSERT_TRUE(WaitFor([&] { return fs::file_size(second) > 6000000; }, kStepLimitMs));
  ASSERT_EQ(Console("clock set " + std::to_string(kHour + 3600 - 2)), 1);
  ASSERT_TRUE(WaitFiles(3, kStepLimitMs)) << vigil.Output();
  auto files = Files();
  ASSERT_EQ(files.size(), 3u);
  const uint64_t size_a = fs::file_size(files[0].path), size_b = fs::file_size(files[1].path);

  // Disk 1 far below the free-space goal; disk 0 just short of it by the
  // whole oldest file and an eighth of the next: both must go, no more.
  std::string reply;
  ASSERT_EQ(Console("disk capacity disk1 64M", &reply), 1) << reply;
  ASSERT_EQ(Console("disk list", &reply), 1) << reply;
  unsigned long long used_kb = 0;
  size_t at = reply.find("disk0 ");
  ASSERT_NE(at, std::string::npos) << reply;
  at = reply.find("used_kb=", at);
  ASSERT_NE(at, std::string::npos) << reply;
  used_kb = std::stoull(reply.substr(at + 8));
  const unsigned long long cap_kb = used_kb + 5120ull * 1024 - size_a / 1024 - size_b / 1024 / 8;
  ASSERT_EQ(Console("disk capacity disk0 " + std::to_string(cap_kb) + "K", &reply), 1) << reply;
  // Recording moves on to a new file; the disk manager finds the disks short
  // at its next space check (one a cycle of about 21 s).
  ASSERT_EQ(Console("clock set " + std::to_string(kHour + 7200 - 2)), 1);
  ASSERT_TRUE(vigil.WaitOutput("DELETE: /hdda/" + files[1].name, 30000)) << vigil.Output();
  // Deletion items: one per file, written as each goes (the loop deletes
  // the next one at once, so once two items are there the run has ended).
  std::string out;
  auto deletion_items = [&] {
    std::vector<LogLine> v;
    if (Tool("logdump", {root.Path("/hdda/SysLog.log")}, &out) != 0) return v;
    for (const auto &l : ParseLogdump(out))
      if (l.type == 52) v.push_back(l);
    return v;
  };
  ASSERT_TRUE(WaitFor([&] { return deletion_items().size() >= 2; }, kStepLimitMs)) << out;
  // Oldest first: the first two certainly (the second only makes room after
  // the first is gone); the third only when the recording filled the room
  // made meanwhile, which may happen while this looks. What the output, the
  // disk, the databases and the log say is read until they agree on one
  // count. The file being recorded stays.
  std::vector<size_t> gone;  // indexes into files, in deletion order
  std::vector<LogLine> deletions;
  std::string dbs[2];
  const char *const kDbs[2] = {"/hdda/main_search.db", "/hdda/sub_search.db"};
  auto agree = [&] {
    gone.clear();
    const std::string text = vigil.Output();
    std::vector<std::pair<size_t, size_t>> seen;
    for (size_t i = 0; i < files.size(); i++) {
      size_t p = text.find("DELETE: /hdda/" + files[i].name);
      if (p != std::string::npos) seen.push_back({p, i});
    }
    std::sort(seen.begin(), seen.end());
    for (auto &[p, i] : seen) gone.push_back(i);
    deletions = deletion_items();
    for (size_t i = 0; i < files.size(); i++)
      if (fs::exists(files[i].path) != (i >= gone.size())) return false;
    for (int d = 0; d < 2; d++) {
      if (Tool("dbdump", {root.Path(kDbs[d])}, &dbs[d]) != 0) return false;
      for (size_t i = 0; i < files.size(); i++)
        if ((dbs[d].find(files[i].name) == std::string::npos) != (i < gone.size())) return false;
    }
    return deletions.size() == gone.size();
  };
  EXPECT_TRUE(WaitFor(agree, kStepLimitMs)) << "output, disk, databases and log disagree";
  ASSERT_GE(gone.size(), 2u);
  for (size_t k = 0; k < gone.size(); k++) EXPECT_EQ(gone[k], k) << "deleted out of order";
  // Deleted files stay gone; a later one may follow by now (the recording
  // keeps filling the room), so only the agreed snapshot above pins those.
  for (size_t i = 0; i < gone.size(); i++) EXPECT_FALSE(fs::exists(files[i].path)) << files[i].name;
  auto latest = Files();
  ASSERT_FALSE(latest.empty());
  const FileInfo newest = latest.back();
  EXPECT_GT(newest.header.StartTime, files[2].header.StartTime);

  // Their database entries went with them.
  for (int d = 0; d < 2; d++) {
    for (size_t i = 0; i < files.size(); i++)
      EXPECT_EQ(dbs[d].find(files[i].name) == std::string::npos, i < gone.size()) << kDbs[d] << dbs[d];
    EXPECT_NE(dbs[d].find(newest.name), std::string::npos) << dbs[d];
  }

  // One deletion item each, in order: the file's start and its disk.
  ASSERT_EQ(deletions.size(), gone.size()) << out;
  for (size_t i = 0; i < gone.size(); i++) {
    EXPECT_EQ(deletions[i].size, 20u);  // 15 + start (4) + disk (1)
    EXPECT_EQ(deletions[i].level, 1u);
    EXPECT_EQ(deletions[i].payload, HexLe(files[i].header.StartTime) + " 00") << out;
  }

  // Recording goes on: the newest file keeps gaining frames.
  auto frames = [&](const std::string &path) {
    std::string o;
    if (Tool("recinfo", {"-q", path}, &o) != 0) return 0ull;
    RecSummary r = ParseRecinfo(o);
    return r.entries + r.unindexed;
  };
  const std::string now = newest.path;
  const unsigned long long n0 = frames(now);
  EXPECT_TRUE(WaitFor([&] { return frames(now) > n0 + 10; }, kStepLimitMs)) << n0;
}

}  // namespace
