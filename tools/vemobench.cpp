// vemobench: benchmark of the client library's live streams. Logs in
// through vemosdk, opens live streams of the chosen channels into windows,
// lets them warm up, then measures for N seconds per stream the decoded
// pictures per second and the end-to-end delay from the recorder's ring
// (the frame's time stamp, taken when its header is written into the ring)
// to the picture drawn in the client's window.
//   vemobench [--channels 1,2,3,4] [--seconds N] [--second]
//             [--host H --port P --user U]   (password in $VIGIL_PASSWORD)
// Without --host it starts vigil and vigilnet of its own build directory on
// a temporary data root on loopback, and removes the root afterwards; with
// --host the recorder's clock must agree with this computer's for the
// delay to mean anything. Bounded: at most 120 s of measurement.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "platform/clock.h"
#include "platform/win32/host_window.h"
#include "sdk/device_stream.h"
#include "sdk/vemosdk.h"

extern char **environ;

namespace {

constexpr int kMaxSeconds = 120;
constexpr int kWarmUpMs = 2000;
constexpr int kStartLimitMs = 60000;
constexpr int kWindowWidth = 352, kWindowHeight = 288;
constexpr const char *kFactoryUser = "admin";
constexpr const char *kFactoryPassword = "24681357";  // a fresh root's factory password

struct BenchOptions {
  std::vector<int> channels{1, 2, 3, 4};
  int seconds = 10;
  bool second = false;
  std::string host;
  int port = 0;
  std::string user = kFactoryUser;
  std::string password;
};

// A program of the build started with its output in a file.
struct Child {
  pid_t pid = -1;
  std::string out;
  bool Start(const std::string &prog, const std::vector<std::string> &args, const std::string &out_path) {
    out = out_path;
    std::vector<std::string> argv = {prog};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> a;
    for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int r = posix_spawn(&pid, prog.c_str(), &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) pid = -1;
    return r == 0;
  }
  std::string Output() const {
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool WaitOutput(const std::string &text, int ms) const {
    const int64_t end = Clock_MonoMs() + ms;
    while (Clock_MonoMs() < end) {
      if (Output().find(text) != std::string::npos) return true;
      Clock_SleepMs(100);
    }
    return false;
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const int64_t end = Clock_MonoMs() + 10000;
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      if (Clock_MonoMs() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        break;
      }
      Clock_SleepMs(50);
    }
    pid = -1;
  }
};

// vigil and vigilnet on a temporary root; the command port, or 0.
struct OwnRecorder {
  std::string root;
  Child vigil, net;
  int Start() {
    char tmpl[] = "/tmp/vemobench.XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir) return 0;
    root = dir;
    const std::string bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    if (!vigil.Start(bin + "/vigil", {"--root", root}, root + "/vigil.out") ||
        !vigil.WaitOutput("Main init OK", kStartLimitMs)) {
      std::fprintf(stderr, "vemobench: vigil did not start (%s)\n", vigil.out.c_str());
      return 0;
    }
    // The library finds the view port at command port - 2: a block of ports.
    for (int attempt = 0; attempt < 8; attempt++) {
      const int base = 30002 + (int)((getpid() * 131 + attempt * 4093) % 30000);
      if (!net.Start(bin + "/vigilnet", {"--root", root, "--port-base", std::to_string(base)},
                     root + "/vigilnet.out"))
        return 0;
      if (net.WaitOutput("vigilnet: serving", 15000)) return base;
      net.Stop();
    }
    std::fprintf(stderr, "vemobench: vigilnet did not start (%s)\n", net.out.c_str());
    return 0;
  }
  ~OwnRecorder() {
    net.Stop();
    vigil.Stop();
    if (!root.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  }
};

bool ParseInt(const char *s, long lo, long hi, long *out) {
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (errno || !end || end == s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseChannels(const char *s, std::vector<int> *out) {
  out->clear();
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) {
    long v = 0;
    if (!ParseInt(item.c_str(), 1, 16, &v)) return false;
    out->push_back((int)v);
  }
  return !out->empty();
}

constexpr CliOption kOptions[] = {{"--channels", 1}, {"--seconds", 1}, {"--second", 0},
                                  {"--host", 1},     {"--port", 1},    {"--user", 1}};
constexpr CliSpec kCli = Cli_Spec(
    "usage: vemobench [--channels 1,2,3,4] [--seconds N] [--second]\n"
    "                 [--host H --port P [--user U]]   (password in $VIGIL_PASSWORD)\n",
    kOptions, 0, 0);

struct Sample {
  uint64_t pictures, delay_sum;
};

}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  BenchOptions o;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    long v = 0;
    if (a == "--second") {
      o.second = true;
    } else if (i + 1 < argc && a == "--channels" && ParseChannels(argv[i + 1], &o.channels)) {
      i++;
    } else if (i + 1 < argc && a == "--seconds" && ParseInt(argv[i + 1], 1, kMaxSeconds, &v)) {
      o.seconds = (int)v;
      i++;
    } else if (i + 1 < argc && a == "--host") {
      o.host = argv[++i];
    } else if (i + 1 < argc && a == "--port" && ParseInt(argv[i + 1], 3, 65535, &v)) {
      o.port = (int)v;
      i++;
    } else if (i + 1 < argc && a == "--user") {
      o.user = argv[++i];
    } else {
      return Cli_Usage(kCli);
    }
  }
  if (!o.host.empty() && o.port == 0) return Cli_Usage(kCli);
  const char *env = std::getenv("VIGIL_PASSWORD");
  o.password = env ? env : (o.host.empty() ? kFactoryPassword : "");
  OwnRecorder own;
  if (o.host.empty()) {
    o.host = "127.0.0.1";
    o.port = own.Start();
    if (!o.port) return 2;
    std::printf("recorder started on %s (command port %d)\n", own.root.c_str(), o.port);
  }
  if (!VEMO_Init()) return 2;
  LoginHandle *login = VEMO_Login(o.host.c_str(), o.port, o.user.c_str(), o.password.c_str());
  if (!login) {
    std::fprintf(stderr, "vemobench: login failed (error %d)\n", VEMO_GetLastError());
    VEMO_Cleanup();
    return 2;
  }
  if (o.second) (void)VEMO_SetStreamType(login, 1);
  const size_t n = o.channels.size();
  std::vector<HWND> windows(n, nullptr);
  std::vector<CDeviceStream *> streams(n, nullptr);
  int rc = 0;
  for (size_t i = 0; i < n; i++) {
    windows[i] = HostWindow_Create(kWindowWidth, kWindowHeight);
    if (!VEMO_OpenRealStream(login, 0, 0, o.channels[i], windows[i], &streams[i]) ||
        !VEMO_PlayRealStream(streams[i])) {
      std::fprintf(stderr, "vemobench: channel %d: stream failed (error %d)\n", o.channels[i],
                   VEMO_GetLastError());
      rc = 3;
    }
  }
  if (rc == 0) {
    Clock_SleepMs(kWarmUpMs);
    std::vector<Sample> start(n);
    for (size_t i = 0; i < n; i++) {
      streams[i]->Stats.delay_max_ms.store(0);
      start[i] = {streams[i]->Stats.pictures.load(), streams[i]->Stats.delay_sum_ms.load()};
    }
    const int64_t t0 = Clock_MonoMs();
    Clock_SleepMs((int64_t)o.seconds * 1000);
    const double secs = (double)(Clock_MonoMs() - t0) / 1000.0;
    double total = 0;
    for (size_t i = 0; i < n; i++) {
      const LiveStreamStats &st = streams[i]->Stats;
      const uint64_t pics = st.pictures.load() - start[i].pictures;
      const uint64_t dsum = st.delay_sum_ms.load() - start[i].delay_sum;
      total += (double)pics / secs;
      std::printf("channel %2d: %6.1f pictures/s, delay ring->picture ms avg %.1f max %u, "
                  "frames %llu, resyncs %llu\n",
                  o.channels[i], (double)pics / secs, pics ? (double)dsum / (double)pics : 0.0,
                  st.delay_max_ms.load(), (unsigned long long)st.frames.load(),
                  (unsigned long long)st.resyncs.load());
      if (pics == 0) rc = 3;
    }
    std::printf("all %zu streams: %.1f pictures/s over %.1f s\n", n, total, secs);
  }
  for (size_t i = 0; i < n; i++) {
    if (streams[i]) (void)VEMO_CloseRealStream(streams[i]);
    if (windows[i]) HostWindow_Destroy(windows[i]);
  }
  (void)VEMO_Logout(login);
  VEMO_Cleanup();
  return rc;
}
