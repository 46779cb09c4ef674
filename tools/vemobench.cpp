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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "platform/clock.h"
#include "platform/win32/host_window.h"
#include "sdk/device_stream.h"
#include "sdk/vemosdk.h"
#include "tools/own_recorder.h"

namespace {

constexpr int kMaxSeconds = 120;
constexpr int kWarmUpMs = 2000;
constexpr int kWindowWidth = 352, kWindowHeight = 288;

struct BenchOptions {
  std::vector<int> channels{1, 2, 3, 4};
  int seconds = 10;
  bool second = false;
  std::string host;
  int port = 0;
  std::string user = OWN_RECORDER_USER;
  std::string password;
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
constexpr CliDesc kCli = Cli_Spec(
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
  o.password = env ? env : (o.host.empty() ? OWN_RECORDER_PASSWORD : "");
  OwnRecorder own;
  if (o.host.empty()) {
    o.host = "127.0.0.1";
    o.port = own.Start("vemobench");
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
