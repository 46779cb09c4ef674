// Record files for the player tests, made once per test program by a
// running recorder: a closed file of the recorder (all cameras, a few
// seconds over three minutes, so three index blocks; camera 1 coded live,
// so each of its pictures is that of its own time) and a file of the
// client library's own local recording of one channel. Also reads those
// files with the format's reader, so a test knows what the player must
// show, and window helpers (pixels, the cameras' colours as the recorder
// gives them, the count of pictures seen).
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/record_file.h"
#include "platform/console.h"
#include "platform/root.h"
#include "platform/wav_file.h"
#include "platform/win32/host_window.h"
#include "sdk/vemosdk.h"
#include "tests/support/held_tick.h"
#include "tests/support/recorder_fixture.h"
#include "tests/support/test_support.h"

constexpr int kPlayWidth = 352, kPlayHeight = 288;
constexpr int kLocalChannel = 3;                  // channel of the library's local recording
constexpr time_t kPlayHour = 1709636400;          // the hour at which the recorder's file closes
constexpr uintmax_t kRecorderFileBytes = 3u << 20;  // a few seconds of every camera
constexpr uint64_t kLocalRecordFrames = 65;        // the local recording: pictures of its channel
// The first minute of the recorder's file, in milliseconds of its frames'
// pts: the speed comparison plays about two seconds of it (0.2 s at level 5,
// 1.8 s at level 9) before the jump to the next minute restarts the
// player's clock. Counted from the file's first frame: a recorder slow to
// start records its first frame seconds after its clock began.
constexpr uint32_t kFirstMinuteMs = 3000;
constexpr int kPlayStepMs = 60000;  // longest wait for one step of the recorder on a busy machine

// One frame item of a record file as the test reads it.
struct FileFrame {
  uint64_t offset;
  PesHeader head;
};

// The items of a record file in file order (frames only) and its header.
inline bool ReadFrames(const std::string &path, FileHeader *header, std::vector<FileFrame> *frames) {
  frames->clear();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  RecordReader r;
  bool ok = RecordFile_OpenReader(&r, fd) == 1;
  if (ok) {
    *header = r.header;
    uint64_t pos = RECORD_HEADER_SIZE, next = 0;
    PesHeader h;
    while (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
      if (h.data_type != PES_DATA_INDEX) frames->push_back(FileFrame{pos, h});
      pos = next;
    }
  }
  ::close(fd);
  return ok;
}

// Background colour (0xRRGGBB) of camera cam (0-15)'s picture, as the
// recorder of the current root describes its simulated cameras (the board
// console's "camera": "channel N colour #RRGGBB ..."); asked once per test
// program. 0, and a test failure, when the recorder does not say.
inline uint32_t CameraColour(int cam) {
  static std::mutex lock;
  static uint32_t colours[16];
  static bool known = false;
  std::lock_guard<std::mutex> hold(lock);
  if (!known) {
    std::string reply;
    int found = 0;
    if (Console_Send("camera", reply) == 1) {
      std::istringstream lines(reply);
      std::string line;
      unsigned channel = 0, rgb = 0;
      while (std::getline(lines, line))
        if (std::sscanf(line.c_str(), "channel %u colour #%x", &channel, &rgb) == 2 && channel >= 1 && channel <= 16) {
          colours[channel - 1] = rgb;
          found++;
        }
    }
    known = found == 16;
    if (!known) ADD_FAILURE() << "the recorder's camera colours: " << reply;
  }
  return known && cam >= 0 && cam < 16 ? colours[cam] : 0;
}

// The RGB pixels a window shows; none when it cannot be read.
inline std::vector<uint8_t> WindowPixels(HWND w) {
  std::vector<uint8_t> px;
  int width = 0, height = 0;
  (void)HostWindow_ReadPixels(w, &px, &width, &height);
  return px;
}

// Share of pixels near camera cam's background colour.
inline double ShareOfCamera(const std::vector<uint8_t> &px, int cam) {
  const uint32_t rgb = CameraColour(cam);
  const int want[3] = {(int)(rgb >> 16 & 0xFF), (int)(rgb >> 8 & 0xFF), (int)(rgb & 0xFF)};
  size_t near = 0, n = px.size() / 3;
  for (size_t i = 0; i < n; i++) {
    const int d = std::abs(px[3 * i] - want[0]) + std::abs(px[3 * i + 1] - want[1]) +
                  std::abs(px[3 * i + 2] - want[2]);
    if (d < 60) near++;
  }
  return n ? (double)near / (double)n : 0.0;
}

// The camera (0-15) whose colour covers most of RGB pixels, -1 for none.
inline int CameraOfPixels(const std::vector<uint8_t> &px) {
  int best = -1;
  double share = 0.15;
  for (int cam = 0; cam < 16; cam++) {
    const double s = ShareOfCamera(px, cam);
    if (s > share) share = s, best = cam;
  }
  return best;
}

// The camera (0-15) whose colour covers most of the picture, -1 for a black one.
inline int CameraShown(HWND w) { return CameraOfPixels(WindowPixels(w)); }

// Samples of the newest WAV file in dir (the wave output device's files).
inline std::vector<int16_t> NewestWav(const std::string &dir) {
  std::string best;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().string();
    if (n.size() > 4 && n.substr(n.size() - 4) == ".wav" && n > best) best = n;
  }
  WavInfo info;
  std::vector<int16_t> pcm;
  if (best.empty() || !Wav_Read(best, &info, &pcm)) pcm.clear();
  return pcm;
}

// Pictures a window showed so far (presents that changed it).
inline uint64_t Seen(HWND w) { return HostWindow_ChangeCount(w); }

// Waits until the pictures of the windows stop changing for quiet_ms.
inline void Settle(const std::vector<HWND> &ws, int quiet_ms = 300, int limit_ms = 8000);
// PlayerDone: waits until the local player drawing into w has done all it
// was asked (its play thread waits with every command taken in, held or
// pacing a frame not due at the held `tick`, -1 for held only, and every
// picture it decoded is drawn). SettleAt: then w showed exactly `want`
// pictures: none missing, none late.
inline bool PlayerDone(HWND w, int64_t tick = -1) {
  return WaitFor([&] { return HostWindow_OwnerDone(w, tick) == 1; }, kWaitContentMs);
}
inline ::testing::AssertionResult SettleAt(HWND w, int64_t tick, uint64_t want) {
  if (!PlayerDone(w, tick))
    return ::testing::AssertionFailure() << "the player never waited, " << Seen(w) << " pictures";
  if (Seen(w) == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Seen(w) << " pictures, " << want << " wanted";
}
inline void Settle(const std::vector<HWND> &ws, int quiet_ms, int limit_ms) {
  auto total = [&] {
    uint64_t n = 0;
    for (HWND w : ws) n += Seen(w);
    return n;
  };
  uint64_t last = total();
  auto quiet_since = std::chrono::steady_clock::now();
  const auto end = quiet_since + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const uint64_t now = total();
    if (now != last) {
      last = now;
      quiet_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - quiet_since >= std::chrono::milliseconds(quiet_ms)) {
      return;
    }
  }
}

// The recorder and the files, made once.
struct PlayFiles {
  RunningRecorder rec;
  std::string error;
  std::string recorder_file;  // host copy of a closed file of the recorder
  std::string board_file;     // its name on the recorder ("/hdda/...")
  std::string local_file;     // channel kLocalChannel recorded by the library

  std::vector<std::string> RecorderFiles() const {
    std::vector<std::string> v;
    for (const char *disk : {"/hdda", "/hddb"}) {
      std::error_code ec;
      for (const auto &e : std::filesystem::directory_iterator(rec.root.Path(disk), ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() == 23 && n.substr(n.size() - 5) == ".h264") v.push_back(e.path().string());
      }
    }
    std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &b) {
      return a.substr(a.size() - 23) < b.substr(b.size() - 23);
    });
    return v;
  }

  bool MakeLocal() {
    local_file = rec.root.dir + "/local" + std::to_string(kLocalChannel) + ".h264";
    (void)VEMO_Init();
    LoginHandle *login = VEMO_Login("127.0.0.1", rec.sys_port, kAdminUser, kAdminPassword);
    HWND w = HostWindow_Create(kPlayWidth, kPlayHeight);
    CDeviceStream *s = nullptr;
    if (!login || !VEMO_OpenRealStream(login, 0, 0, kLocalChannel, w, &s) ||
        !VEMO_SaveRealDataStart(s, local_file.c_str())) {
      error = "local recording: error " + std::to_string(VEMO_GetLastError());
    }
    // Recorded until its window showed that many pictures of the channel.
    if (s && VEMO_PlayRealStream(s) != TRUE) error = "live play: error " + std::to_string(VEMO_GetLastError());
    if (s && error.empty() && !WaitFor([&] { return HostWindow_PresentCount(w) >= kLocalRecordFrames; }, kPlayStepMs))
      error = "local recording: " + std::to_string(HostWindow_PresentCount(w)) + " pictures";
    if (s) {
      (void)VEMO_SaveRealDataStop(s);
      (void)VEMO_CloseRealStream(s);
    }
    if (login) (void)VEMO_Logout(login);
    HostWindow_Destroy(w);
    VEMO_Cleanup();
    return error.empty();
  }

  // The recorder's file being written: its header's EffectiveOffset (it
  // moves when an index block closes).
  uint64_t Effective() const {
    const std::vector<std::string> files = RecorderFiles();
    if (files.empty()) return 0;
    FileHeader h{};
    const std::string b = ReadFileHead(files[0], sizeof h);
    if (b.size() < sizeof h) return 0;
    std::memcpy(&h, b.data(), sizeof h);
    return h.EffectiveOffset;
  }
  // Milliseconds of pts the video frames of the recorder's file being
  // written span so far: from its first frame to its last one.
  uint32_t RecordedMs() const {
    const std::vector<std::string> files = RecorderFiles();
    FileHeader h{};
    std::vector<FileFrame> frames;
    if (files.empty() || !ReadFrames(files[0], &h, &frames)) return 0;
    uint32_t first = 0, last = 0;
    bool any = false;
    for (const FileFrame &f : frames) {
      if (f.head.data_type != PES_DATA_VIDEO) continue;
      if (!any) first = f.head.pts;
      last = f.head.pts;
      any = true;
    }
    return last - first;
  }
  // Moves the recorder's clock to a second before a minute and waits past
  // it: the recorder closes an index block there.
  bool CrossMinute(time_t second_before) {
    std::string reply;
    const uint64_t before = Effective();
    if (Console_Send("clock set " + std::to_string(second_before), reply) != 1) return false;
    return WaitFor([&] { return Effective() > before; }, kPlayStepMs);
  }

  // local: the library's own recording is made too; blocks: the recorder's
  // file spans three minutes (three index blocks).
  void Make(bool local, bool blocks) {
    rec.SetBoard(blocks ? kPlayHour - 180 : kPlayHour - 60);
    // Camera 1 coded live: every key frame of channel 1 shows a picture of
    // its own (its caption's counter and marker), however the recorder's
    // seconds fall on a busy machine. A replayed camera loops two key
    // pictures, so places a second apart could all show the same one.
    rec.vigil_env = {"VIGIL_LIVE_ENCODE=1"};
    error = rec.Start();
    if (!error.empty()) return;
    if (Root_InitAt(rec.root.dir) != 1) {
      error = "root";
      return;
    }
    if (!WaitFor([&] { return !RecorderFiles().empty(); }, kPlayStepMs)) {
      error = "the recorder records nothing: " + rec.vigil.Output();
      return;
    }
    // The library's own recording of one channel, while the recorder records.
    if (local && !MakeLocal()) return;
    // Two more minutes begin: the file holds three index blocks, the first
    // of a few seconds of recorded frames.
    if (blocks && !WaitFor([&] { return RecordedMs() >= kFirstMinuteMs; }, kPlayStepMs)) {
      error = "the recorder's first minute holds " + std::to_string(RecordedMs()) + " ms of frames";
      return;
    }
    if (blocks && (!CrossMinute(kPlayHour - 121) || !CrossMinute(kPlayHour - 61))) {
      error = "clock";
      return;
    }
    // The last minute: a few seconds of every camera, at most five (the
    // whole file plays at level 5 within a test's wait for its end).
    (void)WaitFor([&] { return std::filesystem::file_size(RecorderFiles()[0]) > kRecorderFileBytes; }, kWaitContentMs);
    std::string reply;
    if (Console_Send("clock set " + std::to_string(kPlayHour - 1), reply) != 1 ||
        !WaitFor([&] { return RecorderFiles().size() >= 2; }, kPlayStepMs)) {
      error = "the recorder's file did not close: " + reply;
      return;
    }
    const std::string first = RecorderFiles()[0];
    board_file = first.substr(rec.root.dir.size());
    recorder_file = rec.root.dir + "/recorder.h264";
    std::filesystem::copy_file(first, recorder_file);
  }
};

// A test suite of one player: the recorder and its files made once for the
// suite (local: with the library's own recording; blocks: the recorder's
// file spans three index blocks), the library started for each test.
template <bool kLocal, bool kBlocks>
class PlayFilesSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = new PlayFiles;
    files->Make(kLocal, kBlocks);
  }
  static void TearDownTestSuite() {
    delete files;
    files = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(files->error, "");
    ASSERT_EQ(VEMO_Init(), TRUE);
  }
  static inline PlayFiles *files = nullptr;
};
