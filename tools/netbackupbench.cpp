// netbackupbench: benchmark of the download server against raw loopback TCP.
// Writes a record file of N MB (frames of 16 video channels and 4 audio
// inputs) on a temporary data root, runs the download server of vigilnet in
// this process with this program in vigil's place (it answers the
// configuration request), downloads the whole file through the backup port
// as a client does (one checked message per frame) and, as the baseline,
// sends the same number of bytes through a plain loopback TCP connection.
// Prints both rates and their ratio (the goal: at least 0.5).
//   netbackupbench [--mb N] [--rounds R]
// Bounded: at most 1024 MB and 10 rounds; the root is removed at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/dvr_config.h"
#include "common/dvrsetup.h"
#include "common/msg_queue.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/record_file.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "tools/backup_bench.h"

namespace {


// One download of the whole file; seconds, or -1.
double Download(uint16_t port, uint64_t *bytes) {
  int fd = Net_Connect("127.0.0.1", port, 3000);
  if (fd < 0) return -1;
  std::vector<uint8_t> buf(NET_MSG_MAX_TO_CLIENT), out(256);
  NetMsgDecoder dec;
  if (!NetMsgDecoder_Init(&dec, buf.data(), (uint32_t)buf.size(), NET_DIR_TO_CLIENT)) return -1;
  NetWait w;
  w.step_ms = 100;
  w.max_idle_steps = 100;
  auto send = [&](int32_t type, const void *p, uint32_t n) {
    uint32_t total = NetMsg_Build(out.data(), (uint32_t)out.size(), NET_DIR_TO_RECORDER, type, 0, p, n);
    return total && Net_SendAll(fd, out.data(), total, 0, &w) == (long)total;
  };
  NetMsg m;
  const uint32_t access[2] = {BENCH_ACCESS_CODE, 0};
  char path[NET_PATH_SIZE] = {};
  std::snprintf(path, sizeof path, "%s", BENCH_FILE);
  uint32_t start[7] = {0xFFFF, 1, 0, 0xFFFFFFFFu, NET_BACKUP_MODE, 0, 0};
  double secs = -1;
  *bytes = 0;
  if (send(BACKUP_ACCESS, access, sizeof access) && Net_RecvMsg(fd, &dec, &w, &m) == NET_DECODE_MSG &&
      m.type == BACKUP_ACCESS_ACCEPT && send(PLAY_FILE_NAME, path, sizeof path) &&
      Net_RecvMsg(fd, &dec, &w, &m) == NET_DECODE_MSG && m.type == PLAY_FILE_OPENED) {
    const int64_t t0 = Clock_MonoMs();
    // A client reads what the socket has and checks each whole message in
    // place with the codec; only a message cut by the end of a read moves.
    std::vector<uint8_t> in(BENCH_CHUNK + NET_MSG_MAX_TO_CLIENT);
    size_t have = 0;
    bool done = !send(BACKUP_START, start, sizeof start);
    while (!done) {
      if (Net_WaitReadable(fd, 5000) != 1) break;
      const ssize_t n = recv(fd, in.data() + have, in.size() - have, 0);
      if (n <= 0) break;
      have += (size_t)n;
      size_t off = 0;
      while (!done && have - off >= 8) {
        uint32_t total = 0;
        std::memcpy(&total, in.data() + off + 4, 4);
        if (total > NET_MSG_MAX_TO_CLIENT || total < NET_MSG_BARE_SIZE) {
          done = true;  // out of step
          break;
        }
        if (have - off < total) break;
        if (NetMsg_Check(NET_DIR_TO_CLIENT, in.data() + off, total, &m) != NET_DECODE_MSG) {
          done = true;
        } else if (m.type == PES_END) {
          secs = (double)(Clock_MonoMs() - t0) / 1000.0;
          done = true;
        } else {
          *bytes += m.size;
        }
        off += total;
      }
      std::memmove(in.data(), in.data() + off, have - off);
      have -= off;
    }
  }
  close(fd);
  return secs;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--mb", 1}, {"--rounds", 1}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: netbackupbench [--mb 1-1024] [--rounds 1-10]\n"
      "  downloads an N MB record file (default 256) through the backup port R\n"
      "  times (default 3) and sends as many bytes over raw loopback TCP; prints\n"
      "  both rates and their ratio\n",
      kOptions, 0, 0);
  int mb = 0, rounds = 0;
  if (!Bench_Args(argc, argv, kCli, &mb, &rounds)) return CLI_EXIT_USAGE;
  BackupBench bench;
  const std::string why = bench.Start(mb, 0);
  if (!why.empty()) {
    std::printf("netbackupbench: %s\n", why.c_str());
    return 1;
  }
  double best_dl = -1, best_raw = -1;
  uint64_t bytes = 0;
  for (int r = 0; r < rounds; r++) {
    const double dl = Download(bench.port, &bytes);
    const double raw = BackupBench::RawTcp(bench.message_bytes);
    std::printf("round %d: download %.3f s, raw TCP %.3f s\n", r + 1, dl, raw);
    Bench_KeepBest(dl, &best_dl);
    Bench_KeepBest(raw, &best_raw);
  }
  if (best_dl <= 0 || best_raw <= 0 || bytes != bench.message_bytes) {
    std::printf("download failed (%llu of %llu bytes)\n", (unsigned long long)bytes,
                (unsigned long long)bench.message_bytes);
    return 1;
  }
  const double mbytes = (double)bench.message_bytes / (1 << 20);
  std::printf("download of %d MB file: %.0f MB/s; raw loopback TCP, same bytes: %.0f MB/s; ratio %.2f (goal >= 0.50)\n",
              mb, mbytes / best_dl, mbytes / best_raw, best_raw / best_dl);
  const int rc = 0;
  return rc;
}
