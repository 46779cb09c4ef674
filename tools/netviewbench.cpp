// netviewbench: load test of the live view server. On a temporary data root
// it creates the record and network rings, writes frames into them as the
// encoder does (channels x frame rate, I- and P-frame sizes, GOP), serves
// them with the live view server and reads them with several viewers, each
// a session choosing every channel; then reports frames per second and the
// delay from the ring write to the viewer's socket read.
//   netviewbench [--seconds N] [--sessions N] [--channels N] [--fps N]
//                [--gop N] [--iframe-bytes N] [--pframe-bytes N]
// Bounded: at most 60 s (default 10). Leaves nothing behind on the host.
#include <arpa/inet.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/ipc.h"
#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "common/shm_ring.h"
#include "netd/pthread_netview.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace {

constexpr int kMaxSeconds = 60;
constexpr uint32_t kBenchCode = 0x5EED;

struct BenchOptions {
  int seconds = 10;
  int sessions = NETVIEW_SLOTS;
  int channels = 16;
  int fps = 25;
  int gop = 25;
  uint32_t iframe_bytes = 24000;
  uint32_t pframe_bytes = 4000;
};

std::atomic<uint8_t> g_in_use[NETVIEW_SLOTS];
int BenchVerify(int slot, uint32_t code, uint32_t) {
  return slot >= 0 && slot < NETVIEW_SLOTS && code == kBenchCode ? 1 : 0;
}
uint32_t BenchLive(int) { return 0xFFFF; }
const std::atomic<uint8_t> *BenchInUse(int slot) { return &g_in_use[slot]; }

// One viewer: frames received and delays in ms.
struct Viewer {
  int slot = 0;
  uint64_t frames = 0;
  uint64_t bytes = 0;
  std::vector<uint32_t> delays;
  bool ok = false;
};

void pthread_viewer(Viewer *v, uint16_t port, const std::atomic<bool> *run) {
  int fd = Net_Connect("127.0.0.1", port, 2000);
  if (fd < 0) return;
  NET_MEDIA_ACCESS_MSG a{};
  a.AccessCode = kBenchCode;
  a.IDCopy = v->slot;
  NET_WORD2_MSG sel{};
  sel.Word0 = VIDEO_CHANGE;
  sel.Word1 = 0xFFFF;
  NET_BARE_MSG ans{};
  NetWait w;
  w.max_idle_steps = 10;
  if (Net_SendAll(fd, &a, NetMsg_Encode(&a, NET_DIR_TO_RECORDER, MEDIA_ACCESS, v->slot), 0, &w) !=
          (long)sizeof a ||
      Net_RecvExact(fd, &ans, sizeof ans, &w) != (long)sizeof ans ||
      Net_SendAll(fd, &sel, NetMsg_Encode(&sel, NET_DIR_TO_RECORDER, PLAY_STATUS_CHANGE, v->slot), 0,
                  &w) != (long)sizeof sel) {
    ::close(fd);
    return;
  }
  v->ok = ans.head.Type == MEDIA_ACCESS_ACCEPT;
  std::vector<uint8_t> payload(PES_MAX_LEN);
  NetFrameReader reader;
  (void)NetFrameReader_Init(&reader, payload.data(), (uint32_t)payload.size());
  uint8_t chunk[65536];
  while (v->ok && run->load()) {
    if (Net_WaitReadable(fd, 100) != 1) continue;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      break;
    }
    const uint32_t now = (uint32_t)Clock_MonoMs();
    size_t off = 0;
    while (off < (size_t)n) {
      size_t used = 0;
      NetFrame f;
      if (NetFrameReader_Feed(&reader, chunk + off, (size_t)n - off, &used, &f) == NET_FRAME_OK) {
        v->frames++;
        v->bytes += f.len;
        v->delays.push_back(now - f.head.pts);
      }
      off += used;
    }
  }
  ::close(fd);
}

// Writes channels x fps frames a second into the record ring until run ends.
void pthread_bench_enc(const BenchOptions &o, ShmRingWriter *w, int semid, const std::atomic<bool> *run,
                       std::atomic<uint64_t> *written) {
  std::vector<uint8_t> data(std::max(o.iframe_bytes, o.pframe_bytes), 0x5A);
  std::vector<uint32_t> count((size_t)o.channels, 0);
  const int64_t t0 = Clock_MonoMs();
  uint64_t tick = 0;
  while (run->load()) {
    for (int c = 0; c < o.channels; c++) {
      const uint32_t k = count[(size_t)c]++ % (uint32_t)o.gop;
      PesHeader h{};
      h.channel_id = (uint32_t)c;
      h.media_type = PES_MEDIA_VIDEO;
      h.data_type = PES_DATA_VIDEO;
      h.frame_type = k == 0 ? I_PICTURE : P_PICTURE;
      h.p_count = (uint8_t)k;
      h.len = k == 0 ? o.iframe_bytes : o.pframe_bytes;
      h.pts = (uint32_t)Clock_MonoMs();
      ShmChunk part{data.data(), h.len};
      if (Sem_P(semid) != 0) return;
      if (ShmRing_Put(w, h, &part, 1)) (*written)++;
      (void)Sem_V(semid);
    }
    tick++;
    const int64_t due = t0 + (int64_t)(tick * 1000 / (uint64_t)o.fps);
    const int64_t now = Clock_MonoMs();
    if (due > now) std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
  }
}

bool ParseArg(const char *s, long lo, long hi, long *out) {
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!end || end == s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

uint32_t Percentile(std::vector<uint32_t> &v, double p) {
  if (v.empty()) return 0;
  size_t i = (size_t)(p * (double)(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + (long)i, v.end());
  return v[i];
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--seconds", 1}, {"--sessions", 1},     {"--channels", 1},
                                           {"--fps", 1},     {"--gop", 1},          {"--iframe-bytes", 1},
                                           {"--pframe-bytes", 1}};
  static constexpr CliSpec kCli = Cli_Spec(
      "usage: netviewbench [--seconds 1-60] [--sessions 1-5] [--channels 1-16] [--fps N]\n"
      "                    [--gop N] [--iframe-bytes N] [--pframe-bytes N]\n",
      kOptions, 0, 0);
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  BenchOptions o;
  for (int i = 1; i < argc; i++) {
    long v = 0;
    const bool has = i + 1 < argc;
    const std::string a = argv[i];
    if (a == "--seconds" && has && ParseArg(argv[++i], 1, kMaxSeconds, &v)) o.seconds = (int)v;
    else if (a == "--sessions" && has && ParseArg(argv[++i], 1, NETVIEW_SLOTS, &v)) o.sessions = (int)v;
    else if (a == "--channels" && has && ParseArg(argv[++i], 1, NETVIEW_MAX_VIDEO, &v)) o.channels = (int)v;
    else if (a == "--fps" && has && ParseArg(argv[++i], 1, 60, &v)) o.fps = (int)v;
    else if (a == "--gop" && has && ParseArg(argv[++i], 1, 255, &v)) o.gop = (int)v;
    else if (a == "--iframe-bytes" && has && ParseArg(argv[++i], 1, 256 * 1024, &v)) o.iframe_bytes = (uint32_t)v;
    else if (a == "--pframe-bytes" && has && ParseArg(argv[++i], 1, 256 * 1024, &v)) o.pframe_bytes = (uint32_t)v;
    else
      return Cli_Usage(kCli);
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/netviewbench.XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data()) || !Root_InitAt(dir.data())) {
    std::fprintf(stderr, "netviewbench: cannot make a data root\n");
    return 1;
  }
  int rc = 1;
  ShmRingWriter writers[2];
  int semids[2] = {-1, -1};
  bool rings_ok = true;
  const ShmRingId ids[2] = {SHM_RING_RECORD, SHM_RING_NET};
  for (int i = 0; i < 2; i++) {
    const ShmRingSpec &def = SHM_RINGS[ids[i]];
    void *base = Shm_CreateAttach(IPC_KEY_PATH, def.shm_key, def.size);
    semids[i] = Sem_Create(IPC_KEY_PATH, def.sem_key, 1);
    if (base == SHM_FAILED || semids[i] < 0 || !ShmRing_WriterInit(&writers[i], base, def.size))
      rings_ok = false;
  }
  NetViewConfig cfg;
  cfg.video_channels = (uint32_t)o.channels;
  cfg.ops = NetViewOps{BenchVerify, BenchLive, BenchInUse};
  for (auto &u : g_in_use) u = 1;
  if (rings_ok && NetView_Start(cfg)) {
    std::atomic<bool> run{true}, writing{true};
    std::atomic<uint64_t> written{0};
    std::vector<Viewer> viewers((size_t)o.sessions);
    std::vector<std::thread> threads;
    for (int s = 0; s < o.sessions; s++) {
      viewers[(size_t)s].slot = s;
      threads.emplace_back(pthread_viewer, &viewers[(size_t)s], NetView_Port(), &run);
    }
    std::thread enc(pthread_bench_enc, std::cref(o), &writers[0], semids[0], &writing, &written);
    const int64_t t0 = Clock_MonoMs();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    writing = false;
    enc.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last frames arrive
    run = false;
    for (auto &t : threads) t.join();
    const double secs = (double)(Clock_MonoMs() - t0) / 1000.0;
    const NetViewStats st = NetView_GetStats();
    (void)NetView_Stop(5000);
    std::printf("netviewbench: %d s, %d sessions x %d channels, %d fps per channel, GOP %d, "
                "I %u / P %u bytes\n",
                o.seconds, o.sessions, o.channels, o.fps, o.gop, o.iframe_bytes, o.pframe_bytes);
    std::printf("ring: %llu frames written (%.0f/s)\n", (unsigned long long)written.load(),
                (double)written.load() / secs);
    std::vector<uint32_t> all;
    uint64_t total = 0;
    bool all_ok = true;
    for (Viewer &v : viewers) {
      all_ok = all_ok && v.ok;
      total += v.frames;
      std::vector<uint32_t> d = v.delays;
      std::printf("session %d: %s %llu frames, %.1f frames/s, %.2f MB/s, delay ms p50 %u p99 %u max %u\n",
                  v.slot, v.ok ? "ok" : "REFUSED", (unsigned long long)v.frames, (double)v.frames / secs,
                  (double)v.bytes / secs / 1e6, Percentile(d, 0.5), Percentile(d, 0.99),
                  d.empty() ? 0 : *std::max_element(d.begin(), d.end()));
      all.insert(all.end(), v.delays.begin(), v.delays.end());
    }
    std::printf("all: %.1f frames/s, delay ms p50 %u p99 %u\n", (double)total / secs,
                Percentile(all, 0.5), Percentile(all, 0.99));
    std::printf("server: %llu frames sent, %llu resyncs, %llu lag jumps, %llu torn items skipped\n",
                (unsigned long long)st.frames, (unsigned long long)st.resyncs,
                (unsigned long long)st.lag_jumps, (unsigned long long)st.overwritten);
    rc = all_ok && total > 0 ? 0 : 1;
  } else {
    std::fprintf(stderr, "netviewbench: rings or view server could not be set up\n");
  }
  for (int i = 0; i < 2; i++) {
    const ShmRingSpec &def = SHM_RINGS[ids[i]];
    if (writers[i].base) shmdt(writers[i].base);
    (void)Shm_Remove(IPC_KEY_PATH, def.shm_key);
    (void)Sem_Remove(IPC_KEY_PATH, def.sem_key);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir.data(), ec);
  return rc;
}
