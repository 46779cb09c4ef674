// netloadbench: hostile load on the command port of a real recorder, and
// what it leaves in vigilnet. Starts vigil and vigilnet of its build
// directory on a temporary data root (servers on loopback), measures
// vigilnet's resident memory, threads and descriptors idle, then runs W
// workers for N seconds, each from a loopback address of its own
// (127.0.0.10 on), looping over: a silent connection, a garbage head, a
// login with a wrong password, a login head announcing the largest size and
// then going silent, and a real login that asks for the whole system log and
// drops the connection halfway. It measures again right after the load and
// after a few idle seconds; the figures after the load should be those of
// the idle daemon again.
//   netloadbench [--seconds N] [--workers W]
// Bounded: at most 30 s of load (default 10) and 64 workers (default 32),
// loopback only; the root and both programs go away at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "platform/clock.h"
#include "tools/load_options.h"
#include "tools/own_recorder.h"

namespace {

constexpr int kMaxSeconds = 30;
constexpr int kMaxWorkers = 64;
constexpr int kSettleMs = 5000;    // idle time before the last figures
constexpr int kConnectMs = 2000;
constexpr int kAnswerMs = 300;     // how long a worker waits for an answer it does not need

struct Figures {
  long rss_kb = 0;
  int threads = 0;
  int fds = 0;
};

Figures Measure(pid_t pid) {
  Figures f;
  std::ifstream st("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(st, line)) {
    if (line.rfind("VmRSS:", 0) == 0) f.rss_kb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
  }
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    f.fds++;
  return f;
}

// A connection from src to the command port, -1 when refused.
int Open(const std::string &src, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, src.c_str(), &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads whatever comes within ms (or up to max bytes); the bytes read.
long Drain(int fd, int ms, long max) {
  long got = 0;
  static thread_local char buf[65536];
  const int64_t end = Clock_MonoMs() + ms;
  while (got < max) {
    const int64_t left = end - Clock_MonoMs();
    if (left <= 0 || Net_WaitReadable(fd, (int)left) <= 0) break;
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// One round of the worker's mix; k picks the kind.
void Round(const std::string &src, uint16_t port, int k, std::atomic<long> *bytes) {
  const int fd = Open(src, port);
  if (fd < 0) return;
  switch (k % 5) {
    case 0:  // silent
      Clock_SleepMs(50);
      break;
    case 1: {  // garbage head
      const char junk[16] = {'X', 'Y', 'Z', 'W', 1, 2, 3, 4};
      (void)!send(fd, junk, sizeof junk, MSG_NOSIGNAL);
      *bytes += Drain(fd, kAnswerMs, 64);
      break;
    }
    case 2:  // wrong password
      (void)OwnRecorder_SendLogin(fd, OWN_RECORDER_USER, "wrong");
      *bytes += Drain(fd, kAnswerMs, 64);
      break;
    case 3: {  // a login head announcing the largest message, then silence
      NET_MSG_HEAD h{};
      std::memcpy(h.StartCode, NetStartCode, sizeof h.StartCode);
      h.TotalSize = NetMsg_MaxSize(NET_DIR_TO_RECORDER);
      h.Type = LOGIN;
      (void)!send(fd, &h, sizeof h, MSG_NOSIGNAL);
      Clock_SleepMs(50);
      break;
    }
    default: {  // a real user who reads half the log and drops the line
      if (!OwnRecorder_SendLogin(fd, OWN_RECORDER_USER, OWN_RECORDER_PASSWORD)) break;
      NET_BARE_MSG ok{};
      if (Drain(fd, kAnswerMs, (long)sizeof ok) <= 0) break;
      uint8_t req[NET_LOG_REQUEST_SIZE] = {};
      const uint32_t range[2] = {1, 0xFFFFFFFFu};
      uint32_t total = 0;
      if ((total = NetMsg_Build(req, sizeof req, NET_DIR_TO_RECORDER, WANT_LOG_FILE, 0, range, sizeof range)) == 0)
        break;
      (void)!send(fd, req, total, MSG_NOSIGNAL);
      *bytes += Drain(fd, kAnswerMs, 20000);
      break;
    }
  }
  close(fd);
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: netloadbench [--seconds N] [--workers W]\n"
      "  --seconds N   seconds of load, 1-30 (10)\n"
      "  --workers W   connections at once, 1-64 (32)\n",
      LOAD_OPTIONS, 0, 0);
  LoadOptions opt{10, 32};
  if (!LoadOptions_Read(argc, argv, kCli, kMaxSeconds, kMaxWorkers, &opt)) return Cli_Usage(kCli);
  const int seconds = opt.seconds, workers = opt.workers;

  OwnRecorder rec;
  const int port = rec.Start("netloadbench");
  if (!port) return 1;
  Clock_SleepMs(kSettleMs);
  const Figures idle = Measure(rec.net.pid);

  std::atomic<long> rounds{0}, bytes{0};
  std::vector<std::thread> pool;
  const int64_t end = Clock_MonoMs() + seconds * 1000L;
  Figures peak = idle;
  for (int w = 0; w < workers; w++)
    pool.emplace_back([&, w] {
      const std::string src = "127.0.0." + std::to_string(10 + w);
      for (int k = w; Clock_MonoMs() < end; k++) {
        Round(src, (uint16_t)port, k, &bytes);
        rounds++;
      }
    });
  while (Clock_MonoMs() < end) {
    const Figures f = Measure(rec.net.pid);
    if (f.rss_kb > peak.rss_kb) peak.rss_kb = f.rss_kb;
    if (f.threads > peak.threads) peak.threads = f.threads;
    if (f.fds > peak.fds) peak.fds = f.fds;
    Clock_SleepMs(200);
  }
  for (std::thread &t : pool) t.join();
  const Figures after = Measure(rec.net.pid);
  Clock_SleepMs(kSettleMs);
  const Figures settled = Measure(rec.net.pid);

  std::printf("netloadbench: %d workers, %d s, %ld rounds, %ld bytes answered\n", workers, seconds,
              rounds.load(), bytes.load());
  std::printf("%-22s %10s %8s %6s\n", "vigilnet", "RSS (kB)", "threads", "fds");
  const struct {
    const char *name;
    const Figures &f;
  } rows[] = {{"idle (baseline)", idle}, {"peak under load", peak}, {"right after the load", after},
              {"after 5 s idle", settled}};
  for (const auto &r : rows) std::printf("%-22s %10ld %8d %6d\n", r.name, r.f.rss_kb, r.f.threads, r.f.fds);
  std::printf("kept after the load: %+ld kB (%.1f x baseline)\n", settled.rss_kb - idle.rss_kb,
              idle.rss_kb ? (double)settled.rss_kb / (double)idle.rss_kb : 0.0);
  if (waitpid(rec.net.pid, nullptr, WNOHANG) != 0) {
    std::printf("netloadbench: vigilnet ended under the load\n");
    return 1;
  }
  return 0;
}
