// playbench: the client library's file players under load. Starts its own
// recorder, lets it record every camera for a few seconds into a closed
// file, then prints: the local player's decode rate per channel with the
// player clock moved far ahead (every frame due at once) beside a plain
// decoder on the same frames (best of kRounds rounds each, taken in turn,
// as wall time and as CPU time of the decoding and showing threads up to
// the last picture against the plain decoder's thread, and the CPU each
// spends on a picture); the
// time from a seek of a paused player, local and remote, until its window
// shows the picture of the new place (goal: under 300 ms); and the remote
// player's throughput over the command connection beside the local player
// on the same file. Everything it starts and every file it makes is
// removed when it ends.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/record_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/root.h"
#include "platform/win32/hi264dec.h"
#include "platform/win32/host_window.h"
#include "sdk/vemosdk.h"
#include "tools/own_recorder.h"
#include "tools/thread_cpu.h"

namespace {

constexpr time_t kHour = 1709636400;          // the file closes at this hour
constexpr uintmax_t kFileBytes = 6u << 20;     // about five seconds of sixteen cameras
constexpr int kWindows = 16, kWidth = 352, kHeight = 288;
constexpr int kSeeks = 12;
constexpr int64_t kSeekGiveUpMs = 5000;  // a seek that showed nothing new by then
constexpr int kPlaceTries = 2;           // untimed tries of a pair of places
constexpr int kPairTries = 6;            // pairs of places tried
constexpr int64_t kTickStepMs = 100000;       // player clock steps of the fast clock
constexpr int kQuietMs = 300;
constexpr int kPlayQuietMs = 3000;   // a play round ends once no picture came for this long
constexpr int kRounds = 5;
constexpr int kPlayCommand = 3, kPauseCommand = 7;  // VEMO_*PlayControl: play, pause
// Threads of the local player that decode and show its pictures.
constexpr const char *kPlayerThreads[] = {"localplay", "localshow"};

constexpr CliDesc kCli = Cli_Spec(
    "usage: playbench\n"
    "  starts its own recorder and prints the file players' figures\n",
    0, 0);

struct Frame {
  PesHeader head;
  std::vector<uint8_t> payload;
};

std::vector<Frame> ReadVideo(const std::string &path) {
  std::vector<Frame> out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  RecordReader r;
  if (fd < 0 || !RecordFile_OpenReader(&r, fd)) return out;
  uint64_t pos = RECORD_HEADER_SIZE, next = 0;
  PesHeader h;
  while (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
    if (h.data_type == PES_DATA_VIDEO) {
      Frame f{h, std::vector<uint8_t>(h.len)};
      if (RecordFile_ReadAt(&r, pos + PES_HEADER_SIZE, f.payload.data(), h.len)) out.push_back(std::move(f));
    }
    pos = next;
  }
  ::close(fd);
  return out;
}

// The player clock (VEMO_TICK_FILE) run a hundred seconds per millisecond,
// so pacing never holds a frame back: the players go as fast as they can.
struct FastTick {
  std::string path;
  std::atomic<int> stop{0};
  std::thread thread;
  void Start() {
    ::setenv("VEMO_TICK_FILE", path.c_str(), 1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return;
    stop.store(0);
    thread = std::thread([this, fd] {
      for (int64_t ms = 1000; !stop.load(); ms += kTickStepMs) {
        (void)!::pwrite(fd, &ms, sizeof ms, 0);
        Clock_SleepMs(1);
      }
      ::close(fd);
    });
  }
  void Stop() {
    stop.store(1);
    if (thread.joinable()) thread.join();
    ::unsetenv("VEMO_TICK_FILE");
  }
};

uint64_t Pictures(const std::vector<HWND> &w) {
  uint64_t n = 0;
  for (HWND h : w) n += HostWindow_ChangeCount(h);
  return n;
}

// Waits until the windows changed `want` more times, or no window changed
// for quiet_ms; the time of the last change. on_change (when given) runs
// as soon as a change is seen.
int64_t WaitQuiet(const std::vector<HWND> &w, int quiet_ms = kQuietMs, uint64_t want = UINT64_MAX,
                  const std::function<void()> &on_change = nullptr) {
  const uint64_t first = Pictures(w);
  uint64_t last = first;
  int64_t changed = Clock_MonoMs();
  while (Clock_MonoMs() - changed < quiet_ms && last - first < want) {
    Clock_SleepMs(1);
    const uint64_t now = Pictures(w);
    if (now != last) {
      last = now, changed = Clock_MonoMs();
      if (on_change) on_change();
    }
  }
  return changed;
}

// CPU time of the calling thread so far, ms.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

// The best of several rounds: pictures a second of wall time and of CPU time.
struct Best {
  double rate = 0, cpu_rate = 0;
  double cpu_us = 1e18, show_us = 1e18;  // least CPU per picture of a round: all threads, the show thread
  uint64_t pictures = 0;  // of the round with the best wall rate
  double ms = 0;
  double last_rate = 0, last_cpu_rate = 0;  // of the last round
  void Take(uint64_t n, double wall_ms, double cpu_ms) {
    const double r = n * 1000.0 / std::max(1.0, wall_ms), c = n * 1000.0 / std::max(1.0, cpu_ms);
    if (r > rate) rate = r, pictures = n, ms = wall_ms;
    cpu_rate = std::max(cpu_rate, c);
    last_rate = r, last_cpu_rate = c;
    if (n) cpu_us = std::min(cpu_us, cpu_ms * 1000.0 / (double)n);
  }
  void TakeShow(uint64_t n, double show_ms) {
    if (n) show_us = std::min(show_us, show_ms * 1000.0 / (double)n);
  }
};

}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  OwnRecorder own;
  const int port = own.Start("playbench", kHour - 60);
  if (!port || Root_InitAt(own.root) != 1) return 2;
  auto files = [&] {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(own.root + "/hdda", ec)) {
      const std::string n = e.path().filename().string();
      if (n.size() == RECORD_BARE_NAME_LEN && n.substr(n.size() - 5) == ".h264") v.push_back(e.path().string());
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  const int64_t give_up = Clock_MonoMs() + 60000;
  while (Clock_MonoMs() < give_up && (files().empty() || std::filesystem::file_size(files()[0]) < kFileBytes))
    Clock_SleepMs(100);
  std::string reply;
  if (files().empty() || Console_Send("clock set " + std::to_string(kHour - 1), reply) != 1) return 2;
  while (Clock_MonoMs() < give_up && files().size() < 2) Clock_SleepMs(100);
  if (files().size() < 2) return 2;
  const std::string file = files()[0];
  const std::string board_file = file.substr(own.root.size());
  std::printf("recorder file %s: %.1f MB\n", board_file.c_str(), std::filesystem::file_size(file) / 1048576.0);

  // Baseline: a plain decoder per channel on the same frames.
  const std::vector<Frame> frames = ReadVideo(file);
  const uint32_t attr[8] = {0, 0, 704 / 16, 576 / 16, 16, 0, 0, 0};
  // The plain decoders run on a thread of their own made for the round, as
  // a player's decoders run on its play thread made at its opening: memory
  // a thread's decoders free goes back to the system, so each round's
  // decoders start on fresh pages on either side (on the bench's main
  // thread they would reuse the last round's and cost a third less here).
  auto plain_round = [&](Best *best) {
    uint64_t decoded = 0;
    double wall_ms = 0, cpu_ms = 0;
    std::thread([&] {
      pthread_setname_np(pthread_self(), "plaindec");
      std::vector<HI264_DEC_HANDLE> dec(kWindows, nullptr);
      const int64_t t0 = Clock_MonoMs();
      const double c0 = ThreadCpuMs();
      for (const Frame &f : frames) {
        const uint32_t c = f.head.channel_id;
        if (c >= (uint32_t)kWindows) continue;
        if (!dec[c]) dec[c] = Hi264DecCreate(attr);
        HI264_DEC_FRAME_S out{};
        if (dec[c] && Hi264DecAU(dec[c], f.payload.data(), (uint32_t)f.payload.size(), 0, &out, 0) == 0)
          decoded++;
      }
      wall_ms = (double)(Clock_MonoMs() - t0), cpu_ms = ThreadCpuMs() - c0;
      for (HI264_DEC_HANDLE d : dec)
        if (d) Hi264DecDestroy(d);
    }).join();
    best->Take(decoded, wall_ms, cpu_ms);
    return decoded;
  };

  FastTick tick;
  tick.path = own.root + "/tick";
  if (!VEMO_Init()) return 2;
  std::vector<HWND> windows(kWindows, nullptr);
  auto fresh_windows = [&] {
    for (HWND &w : windows) {
      if (w) HostWindow_Destroy(w);
      w = HostWindow_Create(kWidth, kHeight);
    }
  };
  // Local player, paced by the fast clock: the round ends at the last
  // picture of the file (or when none came for kPlayQuietMs). Its CPU is
  // taken as each picture is seen, so the round counts it up to the last
  // picture: a player at the end of its file repaints its windows while it
  // waits for a command, and that wait is no part of the decoding.
  PlayHandle *play = nullptr;
  auto local_round = [&](Best *best, uint64_t expected) {
    fresh_windows();
    tick.Start();
    if (!VEMO_OpenLocalPlay(file.c_str(), windows.data(), kWindows, &play)) return false;
    WaitQuiet(windows);
    ThreadCpuWatch all, show;
    for (const char *name : kPlayerThreads) (void)all.Open(name);
    (void)show.Open(kPlayerThreads[1]);
    const uint64_t before = Pictures(windows);
    const int64_t t0 = Clock_MonoMs();
    const int64_t c0 = all.Ns(), s0 = show.Ns();
    int64_t c1 = c0, s1 = s0;  // at the last picture seen
    (void)VEMO_LocalPlayControl(play, kPlayCommand);
    const int64_t end = WaitQuiet(windows, kPlayQuietMs, expected > before ? expected - before : 1, [&] {
      c1 = all.Ns();
      s1 = show.Ns();
    });
    tick.Stop();
    best->Take(Pictures(windows) - before, (double)(end - t0), (double)(c1 - c0) / 1e6);
    best->TakeShow(Pictures(windows) - before, (double)(s1 - s0) / 1e6);
    (void)VEMO_CloseLocalPlay(play);
    return true;
  };
  Best plain, local;
  uint64_t decoded = 0;
  std::vector<double> paired, paired_cpu;  // each round's local player rate over the plain decoder's
  for (int r = 0; r < kRounds; r++) {
    decoded = plain_round(&plain);
    if (!local_round(&local, decoded)) return 3;
    paired.push_back(local.last_rate / std::max(1e-9, plain.last_rate));
    paired_cpu.push_back(local.last_cpu_rate / std::max(1e-9, plain.last_cpu_rate));
  }
  std::sort(paired.begin(), paired.end());
  std::sort(paired_cpu.begin(), paired_cpu.end());
  std::printf("plain decoder:  %llu pictures of %d channels: best %.0f pictures/s per channel, %.0f per CPU second\n",
              (unsigned long long)decoded, kWindows, plain.rate / kWindows, plain.cpu_rate / kWindows);
  std::printf("local player:   %llu pictures in %.0f ms: best %.0f pictures/s per channel, %.0f per CPU second\n",
              (unsigned long long)local.pictures, local.ms, local.rate / kWindows, local.cpu_rate / kWindows);
  std::printf("ratio local player/plain decoder (best of %d rounds each): %.2f, per CPU second %.2f\n", kRounds,
              local.rate / std::max(1e-9, plain.rate), local.cpu_rate / std::max(1e-9, plain.cpu_rate));
  std::printf("CPU per picture (least of the rounds): plain decoder %.0f us; local player %.0f us, of which its show "
              "thread %.0f us\n",
              plain.cpu_us, local.cpu_us, local.show_us);
  std::printf("round by round: wall min %.2f, median %.2f, max %.2f; per CPU second min %.2f, median %.2f, max %.2f\n",
              paired.front(), paired[paired.size() / 2], paired.back(), paired_cpu.front(),
              paired_cpu[paired_cpu.size() / 2], paired_cpu.back());

  // Seeks of a paused player on the real clock: the time from a seek until
  // the windows show the new place's picture.
  // What every window shows.
  using Shot = std::vector<std::vector<uint8_t>>;
  auto shot = [&] {
    Shot s(windows.size());
    for (size_t i = 0; i < windows.size(); i++) (void)HostWindow_ReadPixels(windows[i], &s[i], nullptr, nullptr);
    return s;
  };
  // Waits until the windows show `want`: ms since t0, kSeekGiveUpMs at most.
  auto wait_for = [&](const Shot &want, int64_t t0) {
    uint64_t seen = UINT64_MAX;
    for (;;) {
      const uint64_t now = Pictures(windows);
      if (now != seen) {
        seen = now;
        if (shot() == want) return Clock_MonoMs() - t0;
      }
      if (Clock_MonoMs() - t0 >= kSeekGiveUpMs) return kSeekGiveUpMs;
      Clock_SleepMs(1);
    }
  };
  std::vector<int> keys;  // channel 1's key-frame seconds
  for (const Frame &f : frames)
    if (f.head.channel_id == 0 && f.head.frame_type == I_PICTURE && (keys.empty() || keys.back() < (int)f.head.time))
      keys.push_back((int)f.head.time);
  // A paused player shows the first frames at the new place, of the first
  // channel only here, so every seek draws into the same window. The timed
  // seeks alternate between two of its key-frame seconds whose pictures
  // differ (a camera's picture may be the same at both, and a seek to the
  // same picture has nothing new to wait for), each timed until the
  // windows show what that place showed before: found by untimed seeks
  // first, each place's pictures the same twice (a picture of an earlier
  // seek drawn late on a busy machine is neither). A few pairs are tried.
  // seek(t) seeks the player to second t of the file's clock.
  auto seek_figures = [&](const char *who, const std::function<void(int)> &seek) {
    auto place = [&](int t) {
      seek(t);
      WaitQuiet(windows);
      return shot();
    };
    int a = 0, b = 0;
    Shot at_a, at_b;
    bool found = false;
    for (size_t i = 1, tried = 0; i < keys.size() && tried < kPairTries && !found; i++, tried++) {
      const int x = keys[i - 1], y = keys[i];
      for (int attempt = 0; attempt < kPlaceTries && !found; attempt++) {
        Shot x1 = place(x), y1 = place(y);
        found = x1 != y1 && place(x) == x1 && place(y) == y1;
        if (found) a = x, b = y, at_a = std::move(x1), at_b = std::move(y1);
      }
    }
    if (!found) std::printf("%s seek to picture: no two places with different pictures found\n", who);
    std::vector<int64_t> waits;
    for (int k = 0; k < kSeeks && found; k++) {
      const int target = k % 2 ? b : a;
      const Shot &want = k % 2 ? at_b : at_a;
      (void)wait_for(k % 2 ? at_a : at_b, Clock_MonoMs());  // the last seek's pictures all shown
      const int64_t s0 = Clock_MonoMs();
      std::thread th([&] { seek(target); });
      waits.push_back(wait_for(want, s0));
      th.join();
    }
    if (waits.empty()) waits.push_back(kSeekGiveUpMs);
    std::sort(waits.begin(), waits.end());
    std::printf("%s seek to picture (the window showing the new place): median %lld ms, worst %lld ms over %zu "
                "seeks (goal: under 300 ms)\n",
                who, (long long)waits[waits.size() / 2], (long long)waits.back(), waits.size());
  };

  // The local player, fresh: paused after its first pictures. The file's
  // start time (the local player's duration) is where the remote player's
  // seeks count from.
  fresh_windows();
  if (!VEMO_OpenLocalPlay(file.c_str(), windows.data(), kWindows, &play)) return 3;
  int start = 0, end = 0;
  if (!VEMO_GetDuration(play, &start, &end)) return 3;
  (void)VEMO_SetLocalPlayChannel(play, 1u << 0);
  seek_figures("local player:", [&](int t) { (void)VEMO_SeekLocalPlay(play, 1, t, 0); });
  (void)VEMO_CloseLocalPlay(play);

  // The remote player, started and paused; its seeks count from the
  // file's start.
  fresh_windows();
  LoginHandle *login = VEMO_Login("127.0.0.1", port, OWN_RECORDER_USER, OWN_RECORDER_PASSWORD);
  if (!login || !VEMO_OpenRemotePlay(login, board_file.c_str(), windows.data(), kWindows, &play)) return 3;
  (void)VEMO_SetRemotePlayChannel(play, 1u << 0);
  (void)VEMO_RemotePlayControl(play, kPlayCommand);
  WaitQuiet(windows);
  (void)VEMO_RemotePlayControl(play, kPauseCommand);
  seek_figures("remote player:", [&](int t) { (void)VEMO_SeekRemotePlay(play, 1, t - start, 0); });
  (void)VEMO_CloseRemotePlay(play);

  // Remote player over the command connection, paced by the fast clock.
  fresh_windows();
  tick.Start();
  if (!VEMO_OpenRemotePlay(login, board_file.c_str(), windows.data(), kWindows, &play)) return 3;
  const uint64_t before = Pictures(windows);
  const int64_t t0 = Clock_MonoMs();
  (void)VEMO_RemotePlayControl(play, kPlayCommand);
  const int64_t remote_end = WaitQuiet(windows, kPlayQuietMs, decoded > before ? decoded - before : 1);
  tick.Stop();
  const double remote_ms = (double)std::max<int64_t>(1, remote_end - t0);
  const uint64_t remote_pictures = Pictures(windows) - before;
  const double mb = std::filesystem::file_size(file) / 1048576.0;
  std::printf("remote player:  %llu pictures in %.0f ms: %.0f pictures/s, %.1f MB/s of the file "
              "(local player: %.0f pictures/s)\n",
              (unsigned long long)remote_pictures, remote_ms, remote_pictures * 1000.0 / remote_ms,
              mb * remote_pictures / std::max<size_t>(1, frames.size()) * 1000.0 / remote_ms,
              local.rate);
  (void)VEMO_CloseRemotePlay(play);
  (void)VEMO_Logout(login);
  for (HWND w : windows) HostWindow_Destroy(w);
  VEMO_Cleanup();
  return 0;
}
