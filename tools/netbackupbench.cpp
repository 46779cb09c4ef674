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

namespace {

constexpr int kMaxMb = 1024, kMaxRounds = 10;
constexpr uint32_t kVideoLen = 24 * 1024;  // a busy D1 picture
constexpr uint32_t kAudioLen = 168;
constexpr uint32_t kCode = 0xBE4C4;
constexpr size_t kChunk = 256 * 1024;

std::atomic<int> g_vigil_stop{0};

// vigil's part: answers every configuration request with a record whose
// administrator may download.
void FakeVigil(int dvr, int netq) {
  static MSG_QUEUE m;
  static DVR_CONFIG cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.SetupID = ALL_PARAM_CMD;
  DVRSETUP setup{};
  setup.User[0].ValidUser = 1;
  std::memcpy(setup.User[0].UserName, "admin", 5);
  setup.User[0].RemoteAccess.Playback = 1;
  setup.User[0].RemoteAccess.Channel = 1;
  std::memcpy(cfg.Data, &setup, sizeof setup);
  while (!g_vigil_stop.load()) {
    if (MsgQueue_Receive(dvr, &m, 0) <= 0) {
      Clock_SleepMs(1);
      continue;
    }
    if (m.MsgType != NET_WANT_SETUP) continue;
    m.Len = (int32_t)sizeof cfg;
    std::memcpy(m.Data, &cfg, sizeof cfg);
    (void)MsgQueue_Send(netq, &m, m.Len + MSG_QUEUE_HEAD, 10);
  }
}

// A record file of mb MB: header, then rounds of 16 video and 4 audio frames.
bool WriteFixture(const std::string &path, int mb, uint64_t *frame_bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.EffectiveOffset = RECORD_HEADER_SIZE;
  bool ok = std::fwrite(&h, sizeof h, 1, f) == 1;
  std::vector<uint8_t> payload(kVideoLen, 0x5A);
  const uint64_t target = (uint64_t)mb << 20;
  uint64_t written = sizeof h;
  *frame_bytes = 0;
  for (uint32_t t = 0; ok && written < target; t++) {
    for (uint32_t c = 0; c < 20 && ok; c++) {
      PesHeader p{};
      const bool video = c < 16;
      p.channel_id = video ? c : c - 16;
      p.media_type = video ? PES_MEDIA_VIDEO : PES_MEDIA_AUDIO;
      p.data_type = video ? PES_DATA_VIDEO : PES_DATA_AUDIO;
      p.frame_type = video ? (uint8_t)(t % 25 == 0 ? I_PICTURE : P_PICTURE) : PES_AUDIO_FRAME_TYPE;
      p.time = 1710518400 + t / 25;
      p.len = video ? kVideoLen : kAudioLen;
      ok = std::fwrite(&p, sizeof p, 1, f) == 1 && std::fwrite(payload.data(), 1, p.len, f) == p.len;
      written += sizeof p + p.len;
      *frame_bytes += sizeof(NET_PES_PACKET_HEAD) + p.len + END_CODE_SIZE;
    }
  }
  return std::fclose(f) == 0 && ok;
}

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
  const uint32_t access[2] = {kCode, 0};
  char path[NET_PATH_SIZE] = "/hdda/20240315_160000_ps.h264";
  uint32_t start[7] = {0xFFFF, 1, 0, 0xFFFFFFFFu, NET_BACKUP_MODE, 0, 0};
  double secs = -1;
  *bytes = 0;
  if (send(BACKUP_ACCESS, access, sizeof access) && Net_RecvMsg(fd, &dec, &w, &m) == NET_DECODE_MSG &&
      m.type == BACKUP_ACCESS_ACCEPT && send(PLAY_FILE_NAME, path, sizeof path) &&
      Net_RecvMsg(fd, &dec, &w, &m) == NET_DECODE_MSG && m.type == PLAY_FILE_OPENED) {
    const int64_t t0 = Clock_MonoMs();
    // A client reads what the socket has and checks each whole message in
    // place with the codec; only a message cut by the end of a read moves.
    std::vector<uint8_t> in(kChunk + NET_MSG_MAX_TO_CLIENT);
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

// The same number of bytes through a plain loopback connection; seconds.
double RawTcp(uint64_t bytes) {
  int lfd = Net_Listen("127.0.0.1", 0, 1);
  if (lfd < 0) return -1;
  const uint16_t port = Net_LocalPort(lfd);
  std::thread sender([&] {
    int fd = Net_Accept(lfd, 5000, nullptr);
    if (fd < 0) return;
    std::vector<uint8_t> data(kChunk, 0x5A);
    NetWait w;
    for (uint64_t left = bytes; left > 0;) {
      const size_t n = left < kChunk ? (size_t)left : kChunk;
      if (Net_SendAll(fd, data.data(), n, 0, &w) != (long)n) break;
      left -= n;
    }
    close(fd);
  });
  int fd = Net_Connect("127.0.0.1", port, 3000);
  std::vector<uint8_t> buf(kChunk);
  const int64_t t0 = Clock_MonoMs();
  uint64_t got = 0;
  while (fd >= 0 && got < bytes) {
    if (Net_WaitReadable(fd, 1000) != 1) break;
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    got += (uint64_t)n;
  }
  const double secs = (double)(Clock_MonoMs() - t0) / 1000.0;
  sender.join();
  if (fd >= 0) close(fd);
  close(lfd);
  return got == bytes ? secs : -1;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--mb", 1}, {"--rounds", 1}};
  static constexpr CliSpec kCli = Cli_Spec(
      "usage: netbackupbench [--mb 1-1024] [--rounds 1-10]\n"
      "  downloads an N MB record file (default 256) through the backup port R\n"
      "  times (default 3) and sends as many bytes over raw loopback TCP; prints\n"
      "  both rates and their ratio\n",
      kOptions, 0, 0);
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int mb = 256, rounds = 3;
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--mb")) mb = std::atoi(v);
    else if (const char *r = Cli_Value(argc, argv, &i, "--rounds")) rounds = std::atoi(r);
  }
  if (mb < 1 || mb > kMaxMb || rounds < 1 || rounds > kMaxRounds) return Cli_Usage(kCli);
  char tmpl[] = "/tmp/netbackupbench-XXXXXX";
  if (!mkdtemp(tmpl) || !Root_InitAt(tmpl)) return 1;
  const std::string root = tmpl;
  std::filesystem::create_directories(root + "/hdda");
  uint64_t frame_bytes = 0;
  int rc = 1;
  gp_net_state = new NET_PTHREAD_STATE;
  const int dvr = MsgQueue_Get(QUEUE_KEY_DVR, 1), netq = MsgQueue_Get(QUEUE_KEY_NET, 1);
  std::thread vigil;
  pthread_t module{};
  bool module_started = false;
  do {
    if (!WriteFixture(root + "/hdda/20240315_160000_ps.h264", mb, &frame_bytes) || dvr < 0 || netq < 0 ||
        Fifo_Make(FIFO_DVR) != 0)
      break;
    const int wake = open(Root_Path(FIFO_DVR).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (wake < 0) break;
    gp_net_state->dvr_msqid = dvr;
    gp_net_state->net_msqid = netq;
    gp_net_state->dev_info.HddNum = 2;
    gp_net_state->disk_size_mb[0] = 1;
    NetUser &u = gp_net_state->users[0];
    u.AccessCode = kCode;
    u.IPAddr = htonl(INADDR_LOOPBACK);
    u.in_use.store(1);
    vigil = std::thread(FakeVigil, dvr, netq);
    NetModule_Get(NET_MODULE_NETBACKUP).port.store(0);
    if (pthread_create(&module, nullptr, pthread_netbackup, nullptr) != 0) break;
    module_started = true;
    for (int k = 0; k < 5000 && !NetModule_Get(NET_MODULE_NETBACKUP).running.load(); k++) Clock_SleepMs(1);
    const uint16_t port = (uint16_t)NetModule_Get(NET_MODULE_NETBACKUP).bound_port.load();
    double best_dl = -1, best_raw = -1;
    uint64_t bytes = 0;
    for (int r = 0; r < rounds; r++) {
      const double dl = Download(port, &bytes);
      const double raw = RawTcp(frame_bytes);
      std::printf("round %d: download %.3f s, raw TCP %.3f s\n", r + 1, dl, raw);
      if (dl > 0 && (best_dl < 0 || dl < best_dl)) best_dl = dl;
      if (raw > 0 && (best_raw < 0 || raw < best_raw)) best_raw = raw;
    }
    if (best_dl <= 0 || best_raw <= 0 || bytes != frame_bytes) {
      std::printf("download failed (%llu of %llu bytes)\n", (unsigned long long)bytes,
                  (unsigned long long)frame_bytes);
      break;
    }
    const double mbytes = (double)frame_bytes / (1 << 20);
    std::printf("download of %d MB file: %.0f MB/s; raw loopback TCP, same bytes: %.0f MB/s; ratio %.2f (goal >= 0.50)\n",
                mb, mbytes / best_dl, mbytes / best_raw, best_raw / best_dl);
    rc = 0;
    close(wake);
  } while (false);
  if (module_started) {
    NetModule_Get(NET_MODULE_NETBACKUP).stop.store(1);
    pthread_join(module, nullptr);
  }
  g_vigil_stop.store(1);
  if (vigil.joinable()) vigil.join();
  if (dvr >= 0) msgctl(dvr, IPC_RMID, nullptr);
  if (netq >= 0) msgctl(netq, IPC_RMID, nullptr);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
