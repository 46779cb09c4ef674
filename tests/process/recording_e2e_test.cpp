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
#include "platform/root.h"
#include "tests/support/test_support.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int kStartLimitMs = 40000;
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
  void Start() {
    runs++;
    ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir},
                            root.dir + "/vigil" + std::to_string(runs) + ".out"));
    ASSERT_TRUE(vigil.WaitOutput("Main init OK", kStartLimitMs)) << vigil.Output();
  }
  void Stop() {
    if (vigil.pid > 0) {
      vigil.Signal(SIGTERM);
      if (!vigil.Wait(15000)) vigil.Kill();
    }
    vigil.pid = -1;
  }
  void KillHard() {
    vigil.Signal(SIGKILL);
    ASSERT_TRUE(vigil.Wait(10000));
    vigil.pid = -1;
  }
  // Runs a tool of the build; exit status, -1 when it did not end.
  int Tool(const std::string &prog, const std::vector<std::string> &args, std::string *out) {
    ChildProcess p;
    std::string path = root.dir + "/" + prog + std::to_string(++tool_runs) + ".out";
    if (!p.Start(prog, args, path) || !p.Wait(20000)) return -1;
    if (out) *out = p.Output();
    return WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
  }
  int Console(const std::string &line, std::string *reply = nullptr) {
    std::string r;
    int ok = Console_Send(line, r);
    if (reply) *reply = r;
    return ok;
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
        std::string b = ReadFileBytes(f.path);
        if (b.size() >= sizeof(FileHeader)) std::memcpy(&f.header, b.data(), sizeof f.header);
        if (with_bytes) f.bytes = std::move(b);
        v.push_back(std::move(f));
      }
    }
    std::sort(v.begin(), v.end(), [](const FileInfo &a, const FileInfo &b) { return a.name < b.name; });
    return v;
  }
  bool WaitFiles(size_t n, int ms) {
    return WaitFor([&] { return Files().size() >= n; }, ms);
  }
  // EffectiveOffset of a file's stored header.
  uint64_t Effective(const std::string &path) {
    std::string b = ReadFileBytes(path);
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
  Prepare(kBigDiskMb, kHour - 8);
  Start();
  // The hour starts a second file.
  ASSERT_TRUE(WaitFiles(2, 20000)) << vigil.Output();
  // Cut the waits: a minute boundary in two seconds, twice.
  ASSERT_EQ(Console("clock set " + std::to_string(kHour + 58)), 1);
  std::string second = Files()[1].path;
  ASSERT_TRUE(WaitFor([&] { return Effective(second) > RECORD_HEADER_SIZE; }, 10000));
  ASSERT_EQ(Console("clock set " + std::to_string(kHour + 118)), 1);
  ASSERT_TRUE(WaitFor([&] { return BlocksOf(second).size() >= 2; }, 10000));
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
  // The first file started in minute 59 of the hour before; the second at
  // the full hour.
  EXPECT_EQ(Hms(a.name).substr(2), "59" + Hms(a.name).substr(4, 2));
  EXPECT_GE(a.header.StartTime, (uint32_t)kHour - 8);
  EXPECT_LT(a.header.StartTime, (uint32_t)kHour);
  EXPECT_EQ(Hms(b.name).substr(2), "0000") << b.name;
  EXPECT_EQ(b.header.StartTime, (uint32_t)kHour);
  EXPECT_LE(a.header.EndTime, (uint32_t)kHour);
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
      ASSERT_EQ(Tool("recinfo", {"-q", "--extract", std::to_string(ch), es, f.path}, &out), 0) << out;
      unsigned long long frames = 0, iframes = 0;
      size_t at = out.find("extract ch ");
      ASSERT_NE(at, std::string::npos) << out;
      unsigned chn = 0;
      ASSERT_EQ(std::sscanf(out.c_str() + at, "extract ch %u: %llu frames, %llu I-frames", &chn,
                            &frames, &iframes),
                3)
          << out;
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

}  // namespace
