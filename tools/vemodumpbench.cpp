// vemodumpbench: benchmark of the client library's download against raw
// loopback TCP. Runs vigilnet's download server in this process on an N MB
// record file (as netbackupbench does) and a stand-in for the command port
// (login, device information, the file's header), logs in through the
// client library and downloads the whole file with VEMO_DumpOpen into a
// local record file, waiting for progress 100. The baselines move the same
// bytes through a plain loopback TCP connection, once into memory and once
// into a file synced at its end (the record file's writer syncs before it
// writes the header); the download and the synced file take turns at
// going first. Prints the three rates and the download's share of each
// (best against best), and the download's share of the synced file round
// by round (min, median, max).
//   vemodumpbench [--mb N] [--rounds R]
// Bounded: at most 1024 MB and 10 rounds; every file is removed at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/net_view_info.h"
#include "platform/clock.h"
#include "sdk/vemosdk.h"
#include "tools/backup_bench.h"

namespace {

constexpr int kPortTries = 16;

// The recorder's command port as the library needs it for a download:
// LOGIN_OK for slot 0, VIEW_INFO, PLAY_FILE_OPENED for the file's name, the
// file's header; other requests are passed over. One connection after the
// other until stopped.
struct CommandPort {
  int lfd = -1;
  std::atomic<int> stop{0};
  std::thread th;
  FileHeader header{};

  bool Start(uint16_t port) {
    lfd = Net_Listen("127.0.0.1", port, 4);
    if (lfd < 0) return false;
    th = std::thread([this] {
      while (!stop.load()) {
        const int fd = Net_Accept(lfd, 100, nullptr);
        if (fd >= 0) Serve(fd);
      }
    });
    return true;
  }
  ~CommandPort() {
    stop.store(1);
    if (th.joinable()) th.join();
    if (lfd >= 0) close(lfd);
  }
  void Serve(int fd) {
    std::vector<uint8_t> buf(NET_MSG_MAX_TO_RECORDER), out(NET_MSG_MAX_TO_CLIENT);
    NetMsgDecoder dec;
    if (!NetMsgDecoder_Init(&dec, buf.data(), (uint32_t)buf.size(), NET_DIR_TO_RECORDER)) return;
    NetWait w;
    w.step_ms = 100;
    w.stop = &stop;
    auto send = [&](int32_t type, const void *p, uint32_t n) {
      const uint32_t total = NetMsg_Build(out.data(), (uint32_t)out.size(), NET_DIR_TO_CLIENT, type, 0, p, n);
      return total && Net_SendAll(fd, out.data(), total, 0, &w) == (long)total;
    };
    NetMsg m;
    while (!stop.load() && Net_RecvMsg(fd, &dec, &w, &m) == NET_DECODE_MSG) {
      if (m.type == LOGIN) {
        const uint32_t ok[3] = {BENCH_ACCESS_CODE, 0, NET_SYS_VERSION};
        NET_VIEW_INFO_MSG v{};
        v.VideoInNum = 16;
        v.AudioInNum = 4;
        if (!send(LOGIN_OK, ok, sizeof ok) ||
            !send(VIEW_INFO, reinterpret_cast<uint8_t *>(&v) + NET_MSG_PAYLOAD_OFFSET, NET_VIEW_INFO_PAYLOAD))
          break;
      } else if (m.type == PLAY_FILE_NAME) {
        // The recorder opens the file and says so; the answer also carries
        // the acknowledgement the client's next request waits for.
        NET_FILE_NAME_MSG name{};
        (void)NetMsg_Get(m, &name);
        if (!send(PLAY_FILE_OPENED, name.Path, sizeof name.Path)) break;
      } else if (m.type == WANT_PLAY_FILE_INFO) {
        if (!send(WANT_PLAY_FILE_INFO, &header, sizeof header)) break;
      } else if (m.type == HEART_BEAT) {
        if (!send(HEART_BEAT, nullptr, 0)) break;
      } else if (m.type == CLIENT_TCP_CLOSE) {
        break;
      }
    }
    close(fd);
  }
};

// One download through the library into path; seconds, or -1.
double Download(LoginHandle *login, const std::string &path) {
  const int64_t t0 = Clock_MonoMs();
  if (!VEMO_DumpOpen(login, BENCH_FILE, path.c_str(), 0xFFFF, 0, 0x7FFFFFFF)) return -1;
  int p = 0;
  while ((p = VEMO_DumpProgress(login)) >= 0 && p < 100 && VEMO_GetLastError() == VEMO_NOERROR)
    Clock_SleepMs(1);
  const double secs = (double)(Clock_MonoMs() - t0) / 1000.0;
  VEMO_DumpClose(login);
  return p == 100 ? secs : -1;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--mb", 1}, {"--rounds", 1}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: vemodumpbench [--mb 1-1024] [--rounds 1-10]\n"
      "  downloads an N MB record file (default 256) through the client library\n"
      "  R times (default 3) and moves as many bytes over raw loopback TCP, into\n"
      "  memory and into a synced file; prints the rates and the download's share\n",
      kOptions, 0, 0);
  int mb = 0, rounds = 0;
  if (!Bench_Args(argc, argv, kCli, &mb, &rounds)) return CLI_EXIT_USAGE;

  // The command port at P, the download port at P - 1, as the library expects.
  BackupBench bench;
  CommandPort command;
  std::string why = "no free pair of ports";
  for (int k = 0; k < kPortTries; k++) {
    const uint16_t p = (uint16_t)(30001 + (getpid() * 131 + k * 977) % 30000);
    const int probe = Net_Listen("127.0.0.1", (uint16_t)(p - 1), 1);
    if (probe < 0) continue;
    close(probe);
    if (!command.Start(p)) continue;
    why = bench.Start(mb, (uint16_t)(p - 1));
    break;
  }
  if (!why.empty()) {
    std::printf("vemodumpbench: %s\n", why.c_str());
    return 1;
  }
  command.header = bench.header;
  const uint16_t port = (uint16_t)(bench.port + 1);

  if (!VEMO_Init()) return 1;
  LoginHandle *login = VEMO_Login("127.0.0.1", port, "admin", "x");
  if (!login) {
    std::printf("vemodumpbench: login failed (error %d)\n", VEMO_GetLastError());
    return 1;
  }
  const std::string local = bench.root + "/download.h264", sink_path = bench.root + "/raw.bin";
  double best_dl = -1, best_raw = -1, best_file = -1;
  std::vector<double> paired;  // each round's raw-into-file time over its download time
  auto raw_into_file = [&] {
    const int sink = open(sink_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const double secs = BackupBench::RawTcp(bench.message_bytes, sink);
    if (sink >= 0) close(sink);
    return secs;
  };
  for (int r = 0; r < rounds; r++) {
    // The two file writers take turns at going first, so neither always
    // finds the disk busy with the other's bytes.
    double file = r % 2 ? raw_into_file() : -1;
    const double dl = Download(login, local);
    if (r % 2 == 0) file = raw_into_file();
    const double raw = BackupBench::RawTcp(bench.message_bytes);
    std::printf("round %d: download %.3f s, raw TCP %.3f s, raw TCP into a synced file %.3f s\n", r + 1, dl, raw, file);
    Bench_KeepBest(dl, &best_dl);
    Bench_KeepBest(raw, &best_raw);
    Bench_KeepBest(file, &best_file);
    if (dl > 0 && file > 0) paired.push_back(file / dl);
    unlink(local.c_str());
    unlink(sink_path.c_str());
  }
  (void)VEMO_Logout(login);
  VEMO_Cleanup();
  if (best_dl <= 0 || best_raw <= 0 || best_file <= 0) {
    std::printf("vemodumpbench: a download or a baseline failed\n");
    return 1;
  }
  const double mbytes = (double)bench.message_bytes / (1 << 20);
  std::printf("client download of a %d MB file: %.0f MB/s; raw loopback TCP, same bytes: %.0f MB/s (ratio %.2f); "
              "into a synced file: %.0f MB/s (ratio %.2f)\n",
              mb, mbytes / best_dl, mbytes / best_raw, best_raw / best_dl, mbytes / best_file, best_file / best_dl);
  std::sort(paired.begin(), paired.end());
  std::printf("ratio to the synced file round by round: min %.2f, median %.2f, max %.2f over %zu rounds\n",
              paired.front(), paired[paired.size() / 2], paired.back(), paired.size());
  return 0;
}
