// The download server of vigilnet run inside a benchmark program, with the
// program in vigil's place (it answers the configuration request), on a
// temporary data root holding one record file of N MB (frames of 16 video
// channels and 4 audio inputs); and the baseline: the same bytes through a
// plain loopback TCP connection. Shared by netbackupbench and
// vemodumpbench. One benchmark at a time per process; the root and the
// message queues are removed when the object goes.
#pragma once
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

constexpr uint32_t BENCH_VIDEO_LEN = 24 * 1024;  // a busy D1 picture
constexpr uint32_t BENCH_AUDIO_LEN = 168;
constexpr uint32_t BENCH_ACCESS_CODE = 0xBE4C4;  // session slot 0's code
constexpr size_t BENCH_CHUNK = 256 * 1024;
constexpr const char *BENCH_FILE = "/hdda/20240315_160000_ps.h264";
constexpr uint32_t BENCH_FIRST_TIME = 1710518400;
constexpr int BENCH_MAX_MB = 1024, BENCH_MAX_ROUNDS = 10;

// The benchmarks' command line: [--mb 1-1024] [--rounds 1-10] (defaults 256
// and 3) checked against cli. 1, or 0 after the usage was printed.
inline int Bench_Args(int argc, char **argv, const CliDesc &cli, int *mb, int *rounds) {
  Cli_Check(argc, argv, cli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  *mb = 256;
  *rounds = 3;
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--mb")) *mb = std::atoi(v);
    else if (const char *r = Cli_Value(argc, argv, &i, "--rounds")) *rounds = std::atoi(r);
  }
  if (*mb >= 1 && *mb <= BENCH_MAX_MB && *rounds >= 1 && *rounds <= BENCH_MAX_ROUNDS) return 1;
  (void)Cli_Usage(cli);
  return 0;
}

// Keeps the shortest successful time of the rounds in *best (-1: none yet).
inline void Bench_KeepBest(double secs, double *best) {
  if (secs > 0 && (*best < 0 || secs < *best)) *best = secs;
}

struct BackupBench {
  std::string root;
  uint64_t frame_bytes = 0;     // PesHeader + payload of every frame
  uint64_t message_bytes = 0;   // the SEND_PES_PACKET messages that carry them
  uint16_t port = 0;            // the download port
  FileHeader header{};

  // Root, fixture, vigil's stand-in and the download module on backup_port
  // (0: any free port). An empty text when it serves, else why not.
  std::string Start(int mb, uint16_t backup_port) {
    char tmpl[] = "/tmp/backupbench-XXXXXX";
    if (!mkdtemp(tmpl) || !Root_InitAt(tmpl)) return "no data root";
    root = tmpl;
    std::filesystem::create_directories(root + "/hdda");
    if (!WriteFixture(Root_Path(BENCH_FILE), mb)) return "fixture not written";
    gp_net_state = new NET_PTHREAD_STATE;
    dvr_ = MsgQueue_Get(QUEUE_KEY_DVR, 1);
    netq_ = MsgQueue_Get(QUEUE_KEY_NET, 1);
    if (dvr_ < 0 || netq_ < 0 || Fifo_Make(FIFO_DVR) != 0) return "no message queues";
    wake_ = open(Root_Path(FIFO_DVR).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (wake_ < 0) return "no FIFO";
    gp_net_state->dvr_msqid = dvr_;
    gp_net_state->net_msqid = netq_;
    gp_net_state->dev_info.HddNum = 2;
    gp_net_state->disk_size_mb[0] = 1;
    NetUser &u = gp_net_state->users[0];
    u.AccessCode = BENCH_ACCESS_CODE;
    u.IPAddr = htonl(INADDR_LOOPBACK);
    u.in_use.store(1);
    vigil_ = std::thread([this] { FakeVigil(); });
    NetModule_Get(NET_MODULE_NETBACKUP).port.store(backup_port);
    if (pthread_create(&module_, nullptr, pthread_netbackup, nullptr) != 0) return "no download module";
    module_started_ = true;
    for (int k = 0; k < 5000 && !NetModule_Get(NET_MODULE_NETBACKUP).running.load(); k++) Clock_SleepMs(1);
    port = (uint16_t)NetModule_Get(NET_MODULE_NETBACKUP).bound_port.load();
    return port ? "" : "the download module did not listen";
  }

  ~BackupBench() {
    if (module_started_) {
      NetModule_Get(NET_MODULE_NETBACKUP).stop.store(1);
      pthread_join(module_, nullptr);
    }
    stop_.store(1);
    if (vigil_.joinable()) vigil_.join();
    if (wake_ >= 0) close(wake_);
    if (dvr_ >= 0) msgctl(dvr_, IPC_RMID, nullptr);
    if (netq_ >= 0) msgctl(netq_, IPC_RMID, nullptr);
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }

  // The same number of bytes through a plain loopback connection, each
  // chunk also written to sink when it is open (synced at the end, as a
  // record file's writer syncs before its header); seconds, or -1.
  static double RawTcp(uint64_t bytes, int sink = -1) {
    int lfd = Net_Listen("127.0.0.1", 0, 1);
    if (lfd < 0) return -1;
    const uint16_t p = Net_LocalPort(lfd);
    std::thread sender([&] {
      int fd = Net_Accept(lfd, 5000, nullptr);
      if (fd < 0) return;
      std::vector<uint8_t> data(BENCH_CHUNK, 0x5A);
      NetWait w;
      for (uint64_t left = bytes; left > 0;) {
        const size_t n = left < BENCH_CHUNK ? (size_t)left : BENCH_CHUNK;
        if (Net_SendAll(fd, data.data(), n, 0, &w) != (long)n) break;
        left -= n;
      }
      close(fd);
    });
    int fd = Net_Connect("127.0.0.1", p, 3000);
    std::vector<uint8_t> buf(BENCH_CHUNK);
    const int64_t t0 = Clock_MonoMs();
    uint64_t got = 0;
    bool ok = fd >= 0;
    while (ok && got < bytes) {
      if (Net_WaitReadable(fd, 1000) != 1) break;
      ssize_t n = recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      if (sink >= 0 && write(sink, buf.data(), (size_t)n) != n) ok = false;
      got += (uint64_t)n;
    }
    if (sink >= 0 && fsync(sink) != 0) ok = false;
    const double secs = (double)(Clock_MonoMs() - t0) / 1000.0;
    sender.join();
    if (fd >= 0) close(fd);
    close(lfd);
    return ok && got == bytes ? secs : -1;
  }

 private:
  // vigil's part: answers every configuration request with a record whose
  // administrator may download.
  void FakeVigil() {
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
    while (!stop_.load()) {
      if (MsgQueue_Receive(dvr_, &m, 0) <= 0) {
        Clock_SleepMs(1);
        continue;
      }
      if (m.MsgType != NET_WANT_SETUP) continue;
      m.Len = (int32_t)sizeof cfg;
      std::memcpy(m.Data, &cfg, sizeof cfg);
      (void)MsgQueue_Send(netq_, &m, m.Len + MSG_QUEUE_HEAD, 10);
    }
  }

  // A record file of mb MB: header, then rounds of 16 video and 4 audio frames.
  bool WriteFixture(const std::string &path, int mb) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    header = FileHeader{};
    header.FileType = RECORD_FILE_TYPE;
    header.EffectiveOffset = RECORD_HEADER_SIZE;
    header.StartTime = BENCH_FIRST_TIME;
    bool ok = std::fwrite(&header, sizeof header, 1, f) == 1;
    std::vector<uint8_t> payload(BENCH_VIDEO_LEN, 0x5A);
    const uint64_t target = (uint64_t)mb << 20;
    uint64_t written = sizeof header;
    for (uint32_t t = 0; ok && written < target; t++) {
      for (uint32_t c = 0; c < 20 && ok; c++) {
        PesHeader p{};
        const bool video = c < 16;
        p.channel_id = video ? c : c - 16;
        p.media_type = video ? PES_MEDIA_VIDEO : PES_MEDIA_AUDIO;
        p.data_type = video ? PES_DATA_VIDEO : PES_DATA_AUDIO;
        p.frame_type = video ? (uint8_t)(t % 25 == 0 ? I_PICTURE : P_PICTURE) : PES_AUDIO_FRAME_TYPE;
        p.time = BENCH_FIRST_TIME + t / 25;
        p.len = video ? BENCH_VIDEO_LEN : BENCH_AUDIO_LEN;
        ok = std::fwrite(&p, sizeof p, 1, f) == 1 && std::fwrite(payload.data(), 1, p.len, f) == p.len;
        written += sizeof p + p.len;
        frame_bytes += sizeof p + p.len;
        message_bytes += sizeof(NET_PES_PACKET_HEAD) + p.len + END_CODE_SIZE;
      }
    }
    return std::fclose(f) == 0 && ok;
  }

  std::atomic<int> stop_{0};
  std::thread vigil_;
  pthread_t module_{};
  bool module_started_ = false;
  int dvr_ = -1, netq_ = -1, wake_ = -1;
};
