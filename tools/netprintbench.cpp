// netprintbench: what a flood of connections writes to the disk. Starts vigil
// and vigilnet of its build directory on a temporary data root (servers on
// loopback), then runs W workers for N seconds, each from a loopback
// address of its own (127.0.0.10 on) and on one of the daemon's four ports
// in turn, opening connections that send a wrong first message (every
// other one on the command port a login with a wrong password) and are
// closed by the daemon. Both programs are then stopped in order; each tells
// at its stop how many repeated lines it left out and their bytes. Printed:
// the bytes each file under the root grew by (the programs' outputs, the
// board event log and the system log), per million connections, beside the
// bytes a line per connection would have written (what was printed, less
// the summary lines, plus what was left out: measured in the same run), and
// the bound of the output over time.
//   netprintbench [--seconds N] [--workers W]
// Bounded: at most 30 s of load (default 10) and 64 workers (default 16),
// loopback only; the root and both programs go away at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "common/print_limit.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "tools/load_options.h"
#include "tools/own_recorder.h"

namespace {

constexpr int kMaxSeconds = 30;
constexpr int kMaxWorkers = 64;
constexpr int kAnswerMs = 2000;  // a connection the daemon does not close by then is dropped
constexpr double kMillion = 1e6;

// Bytes of a file, 0 when it is not there.
int64_t FileBytes(const std::string &path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : (int64_t)n;
}

std::string ReadFrom(const std::string &path, int64_t from) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(from);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The files of a root a flood could make grow: path under the root, and
// the program whose output it is (nullptr: not a program's output).
struct Watched {
  const char *name;
  std::string path;
  const char *program;
  int64_t before = 0, after = 0;
};

// What a program's output of the flood holds: summary lines and the total
// it told at its stop.
struct Told {
  int64_t summary_bytes = 0;  // summary lines and the total line
  int summaries = 0;
  unsigned long long left_lines = 0, left_bytes = 0;
};

Told ReadTold(const std::string &out, const char *program) {
  Told t;
  static const std::regex summary(R"(^\d+ .+ in \d+ s \(\d+ printed\)$)");
  const std::string total = std::string(program) + ": %llu repeated lines (%llu bytes) left out since the start";
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (std::regex_match(line, summary)) {
      t.summary_bytes += (int64_t)line.size() + 1;
      t.summaries++;
    } else if (std::sscanf(line.c_str(), total.c_str(), &t.left_lines, &t.left_bytes) == 2) {
      t.summary_bytes += (int64_t)line.size() + 1;
    }
  }
  return t;
}

// One connection from src to port: a wrong first message (a wrong
// password: login), then whatever comes until the daemon closes it. True
// when it was closed by the daemon.
bool Round(const std::string &src, uint16_t port, bool login) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, src.c_str(), &a.sin_addr);
  bool closed = false;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    NET_MSG_HEAD h{};
    std::memcpy(h.StartCode, "ZAMX", 4);
    h.TotalSize = sizeof(NET_LOGIN_MSG);
    h.Type = LOGIN;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        (login ? OwnRecorder_SendLogin(fd, OWN_RECORDER_USER, "wrong")
               : send(fd, &h, sizeof h, MSG_NOSIGNAL) == (ssize_t)sizeof h)) {
      char buf[256];
      const int64_t end = Clock_MonoMs() + kAnswerMs;
      while (!closed && Clock_MonoMs() < end) {
        if (Net_WaitReadable(fd, (int)(end - Clock_MonoMs())) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // Closed with the first message unread, the daemon's end resets.
        closed = n == 0 || (n < 0 && errno == ECONNRESET);
        if (n < 0) break;
      }
    }
  }
  close(fd);
  return closed;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: netprintbench [--seconds N] [--workers W]\n"
      "  --seconds N   seconds of flood, 1-30 (10)\n"
      "  --workers W   connections at once, 1-64 (16)\n",
      LOAD_OPTIONS, 0, 0);
  LoadOptions opt{10, 16};
  if (!LoadOptions_Read(argc, argv, kCli, kMaxSeconds, kMaxWorkers, &opt)) return Cli_Usage(kCli);
  const int seconds = opt.seconds, workers = opt.workers;

  OwnRecorder rec;
  const int port = rec.Start("netprintbench", time(nullptr));
  if (!port) return 1;
  // The daemon's ports as --port-base lays them out.
  const uint16_t ports[4] = {(uint16_t)port, (uint16_t)(port - 2), (uint16_t)(port - 1), (uint16_t)(port + 1)};
  const char *port_names[4] = {"command", "view", "download", "talk"};
  std::vector<Watched> files = {
      {"vigilnet output", rec.root + "/vigilnet.out", "vigilnet"},
      {"vigil output", rec.root + "/vigil.out", "vigil"},
      {"board event log", rec.root + "/board/events.log", nullptr},
      {"system log", rec.root + "/hdda/SysLog.log", nullptr},
      {"event log", rec.root + "/hdda/EventLog.log", nullptr},
  };
  for (Watched &f : files) f.before = FileBytes(f.path);

  std::atomic<long> conns[4] = {}, closed{0};
  std::vector<std::thread> pool;
  const int64_t start = Clock_MonoMs(), end = start + seconds * 1000L;
  for (int w = 0; w < workers; w++)
    pool.emplace_back([&, w] {
      const std::string src = "127.0.0." + std::to_string(10 + w);
      for (int k = w; Clock_MonoMs() < end; k++) {
        const int p = k % 4;
        if (Round(src, ports[p], p == 0 && (k / 4) % 2 == 1)) closed++;
        conns[p]++;
      }
    });
  for (std::thread &t : pool) t.join();
  const double flood_s = (double)(Clock_MonoMs() - start) / 1000.0;
  // Both stop in order and tell what they left out.
  rec.net.Stop();
  rec.vigil.Stop();
  long total = 0;
  for (const auto &c : conns) total += c.load();

  std::printf("netprintbench: %d workers, %.1f s, %ld connections (%ld closed by the daemon)", workers, flood_s, total,
              closed.load());
  for (int p = 0; p < 4; p++) std::printf("%s %s %ld", p ? "," : ":", port_names[p], conns[p].load());
  std::printf("\n");
  if (total == 0) return 1;
  const double per = kMillion / (double)total;
  std::printf("%-16s %12s %16s %22s %8s\n", "file", "bytes grown", "per 1e6 conns", "a line each, per 1e6", "ratio");
  int64_t now_sum = 0, old_sum = 0;
  for (Watched &f : files) {
    f.after = FileBytes(f.path);
    const int64_t grown = f.after - f.before;
    int64_t old = grown;
    if (f.program) {
      const Told t = ReadTold(ReadFrom(f.path, f.before), f.program);
      old = grown - t.summary_bytes + (int64_t)t.left_bytes;
    }
    now_sum += grown;
    old_sum += old;
    std::printf("%-16s %12lld %16.0f %22.0f %8.4f\n", f.name, (long long)grown, (double)grown * per, (double)old * per,
                old ? (double)grown / (double)old : 1.0);
  }
  std::printf("%-16s %12lld %16.0f %22.0f %8.4f\n", "all", (long long)now_sum, (double)now_sum * per,
              (double)old_sum * per, old_sum ? (double)now_sum / (double)old_sum : 1.0);
  // A flood shorter than a minute writes each kind's lines of one minute
  // and its summary; a longer one writes that again each minute.
  const double minutes = kMillion / ((double)total / flood_s) / 60.0;
  std::printf("bound: of each kind of repeated line %d a minute and one summary line, whatever the number of "
              "connections; this flood's %.1f s wrote one minute's worth (%lld bytes), and at its rate a million "
              "connections take %.0f minutes: about %.0f bytes\n",
              PRINT_LIMIT_BURST, flood_s, (long long)now_sum, minutes, (double)now_sum * (minutes < 1 ? 1 : minutes));
  std::printf("the programs' logs under scripts/run.sh (vigil-logcap) and the board event log (%lld bytes) are "
              "capped besides, one older file kept\n",
              (long long)EVENT_LOG_MAX_BYTES);
  return 0;
}
