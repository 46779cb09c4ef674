// netviewbench: load test of live view against a real recorder. Starts vigil
// and vigilnet of its build directory on a temporary data root (servers on
// loopback) and measures, phase after phase in one run, with no viewer and
// with N sessions x M channels viewed the way the client library does (one
// view connection per channel):
//   lib  through vemosdk itself (decoding and drawing into host windows);
//   cli  N processes of `vigilcli view` of channels 1-M (vemosdk in each,
//        as people watch from several computers' programs);
//   raw  fast protocol-level readers (login, MEDIA_ACCESS, VIDEO_CHANGE; one
//        thread reads every connection and only counts).
// Per phase, side by side: bytes the recorder wrote per second, the
// encoder's frames per second (both also against the phase without
// viewers), pictures per second each session received per channel (average
// and slowest channel), the delay from the recorder's ring (a frame's time
// stamp) to its arrival from the socket (median, p99), and the CPU of
// vigilnet and vigil as a share of one core.
// The send floor: the same traffic from one thread without the recorder,
// to one reader thread and to a reader thread per connection.
//   netviewbench [--seconds N] [--sessions 1-5] [--channels 1-16] [--mode lib|cli|raw|both|all]
//   (both: lib and raw; all: lib, cli and raw)
// Bounded: at most 30 s per phase (default 10), loopback only; the root and
// both programs go away at the end.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/root.h"
#include "platform/win32/host_window.h"
#include "sdk/device_stream.h"
#include "sdk/vemosdk.h"
#include "tools/own_recorder.h"

namespace {

constexpr int kMaxSeconds = 30;
constexpr int kMaxSessions = 5;
constexpr int kMaxChannels = 16;
constexpr int kWarmUpMs = 3000;            // viewers connected before a phase counts
constexpr int kRecordStartMs = 20000;      // longest wait for the first record file
constexpr int kWindowWidth = 352, kWindowHeight = 288;
constexpr int kConnectMs = 3000;
constexpr int kViewStaggerMs = 500;        // between two vigilcli views' starts
constexpr uint32_t kRawPayload = 512 * 1024;  // frame buffer of a raw connection
constexpr uint32_t kBuckets = STREAM_DELAY_BUCKETS;

struct Options {
  int seconds = 10;
  int sessions = kMaxSessions;
  int channels = kMaxChannels;
  bool lib = true, cli = false, raw = true;
};

// ---- What the recorder does ----

uint64_t RecordedBytes(const std::string &root) {
  uint64_t sum = 0;
  std::error_code ec;
  for (const auto &d : std::filesystem::directory_iterator(root, ec)) {
    if (d.path().filename().string().rfind("hdd", 0) != 0) continue;
    for (auto it = std::filesystem::recursive_directory_iterator(d.path(), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && it->path().extension() == ".h264") sum += it->file_size(ec);
    }
  }
  return sum;
}

// The encoder's stream count from the board console ("... streams N ...").
uint64_t EncoderStreams() {
  std::string reply;
  if (Console_Send("encoder", reply) != 1) return 0;
  const size_t at = reply.find("streams ");
  return at == std::string::npos ? 0 : std::strtoull(reply.c_str() + at + 8, nullptr, 10);
}

// User and system CPU of a process, in clock ticks.
uint64_t CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t p = close + 2;
  while (p < line.size() && fields.size() < 13) {
    size_t sp = line.find(' ', p);
    fields.push_back(line.substr(p, sp - p));
    if (sp == std::string::npos) break;
    p = sp + 1;
  }
  // After the name: state(0) ... utime(11) stime(12).
  return fields.size() >= 13 ? std::strtoull(fields[11].c_str(), nullptr, 10) +
                                   std::strtoull(fields[12].c_str(), nullptr, 10)
                             : 0;
}

double LoadAverage() {
  double l = 0;
  std::ifstream f("/proc/loadavg");
  f >> l;
  return l;
}

struct Sample {
  int64_t ms = 0;
  uint64_t bytes = 0, streams = 0, vigil_ticks = 0, net_ticks = 0;
};

Sample Take(const OwnRecorder &rec) {
  Sample s;
  s.ms = Clock_MonoMs();
  s.bytes = RecordedBytes(rec.root);
  s.streams = EncoderStreams();
  s.vigil_ticks = CpuTicks(rec.vigil.pid);
  s.net_ticks = CpuTicks(rec.net.pid);
  return s;
}

// ---- Figures of one phase ----

struct Phase {
  const char *name = "";
  double seconds = 0;
  double rec_mbps = 0, enc_fps = 0, vigil_cpu = 0, net_cpu = 0, load = 0;
  std::vector<double> session_avg, session_min;  // pictures/s per channel, per session
  std::vector<uint64_t> delays;                  // ring-to-socket counts per ms
  double picture_delay_ms = -1;                  // ring to drawn picture (library only)
  uint64_t resyncs = 0;                          // streams that waited for an I-frame
  double frame_bytes = 0;                        // average video frame on the wire (raw readers)
  bool views = false;                            // pictures/s as the vigilcli views counted them
};

void Finish(Phase *p, const Sample &a, const Sample &b) {
  const double secs = (double)(b.ms - a.ms) / 1000.0;
  const double tick = (double)sysconf(_SC_CLK_TCK);
  p->seconds = secs;
  p->rec_mbps = (double)(b.bytes - a.bytes) / secs / 1e6;
  p->enc_fps = (double)(b.streams - a.streams) / secs;
  p->vigil_cpu = 100.0 * (double)(b.vigil_ticks - a.vigil_ticks) / tick / secs;
  p->net_cpu = 100.0 * (double)(b.net_ticks - a.net_ticks) / tick / secs;
  p->load = LoadAverage();
}

// Delay below which share p of the counted frames arrived.
int Percentile(const std::vector<uint64_t> &h, double p) {
  uint64_t total = 0;
  for (uint64_t n : h) total += n;
  if (total == 0) return -1;
  const uint64_t want = (uint64_t)(p * (double)total);
  uint64_t run = 0;
  for (size_t i = 0; i < h.size(); i++) {
    run += h[i];
    if (run > want) return (int)i;
  }
  return (int)h.size() - 1;
}

// ---- Raw protocol readers ----

struct RawConn {
  int fd = -1;
  int session = 0;
  NetFrameReader reader;
  std::unique_ptr<uint8_t[]> payload;
  std::atomic<uint64_t> pictures{0};
  std::atomic<uint64_t> bytes{0};  // video frame bytes (start code to end code)
};

struct RawSession {
  int fd = -1;  // command connection, kept open while its streams run
  int32_t slot = 0;
  uint32_t access = 0;
};

int RawLogin(const std::string &host, int port, RawSession *s) {
  s->fd = Net_Connect(host.c_str(), (uint16_t)port, kConnectMs);
  if (s->fd < 0) return 0;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[NET_MSG_MAX_TO_CLIENT]);
  NetMsgDecoder dec;
  if (!NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT)) return 0;
  NET_LOGIN_MSG login{};
  login.Flag = NET_LOGIN_FLAG;
  Net_TextToWire(login.UserName, sizeof login.UserName, OWN_RECORDER_USER);
  Net_TextToWire(login.Password, sizeof login.Password, OWN_RECORDER_PASSWORD);
  NetWait w;
  w.step_ms = 100;
  w.max_idle_steps = kConnectMs / 100;
  const uint32_t n = NetMsg_Encode(&login, NET_DIR_TO_RECORDER, LOGIN, 0);
  if (Net_SendAll(s->fd, &login, n, 0, &w) != (long)n) return 0;
  NetMsg m;
  if (Net_RecvMsg(s->fd, &dec, &w, &m) != NET_DECODE_MSG || m.type != LOGIN_OK) return 0;
  NET_LOGIN_OK_MSG ok;
  if (!NetMsg_Get(m, &ok)) return 0;
  s->slot = m.id_code;
  s->access = ok.AccessCode;
  return 1;
}

// A view connection of channel (1-16) presented with the session's codes.
int RawOpen(const std::string &host, int view_port, const RawSession &s, int channel, RawConn *c) {
  c->fd = Net_Connect(host.c_str(), (uint16_t)view_port, kConnectMs);
  if (c->fd < 0) return 0;
  NetWait w;
  w.step_ms = 100;
  w.max_idle_steps = kConnectMs / 100;
  NET_MEDIA_ACCESS_MSG a{};
  a.AccessCode = s.access;
  a.IDCopy = s.slot;
  a.StreamType = NET_STREAM_MAIN;
  NET_BARE_MSG answer{};
  NET_WORD2_MSG sel{};
  sel.Word0 = VIDEO_CHANGE;
  sel.Word1 = (int32_t)(1u << (channel - 1));
  const uint32_t na = NetMsg_Encode(&a, NET_DIR_TO_RECORDER, MEDIA_ACCESS, s.slot);
  const uint32_t ns = NetMsg_Encode(&sel, NET_DIR_TO_RECORDER, PLAY_STATUS_CHANGE, s.slot);
  if (Net_SendAll(c->fd, &a, na, 0, &w) != (long)na ||
      Net_RecvExact(c->fd, &answer, sizeof answer, &w) != (long)sizeof answer ||
      answer.head.Type != MEDIA_ACCESS_ACCEPT || Net_SendAll(c->fd, &sel, ns, 0, &w) != (long)ns)
    return 0;
  c->payload.reset(new uint8_t[kRawPayload]);
  return NetFrameReader_Init(&c->reader, c->payload.get(), kRawPayload);
}

// Counts the video frames in got bytes of c's stream and their delay from
// the ring (the frame's time stamp) to now.
void RawConn_Take(RawConn *c, const uint8_t *p, size_t got, std::atomic<uint64_t> *hist) {
  const timespec now = Clock_WallSpec();
  const uint32_t ms = (uint32_t)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
  size_t off = 0;
  while (off < got) {
    size_t used = 0;
    NetFrame f;
    if (NetFrameReader_Feed(&c->reader, p + off, got - off, &used, &f) == NET_FRAME_OK &&
        f.head.data_type == PES_DATA_VIDEO) {
      c->pictures++;
      c->bytes += NET_FRAME_OVERHEAD + f.len;
      const uint32_t d = ms - f.head.pts;
      hist[d < kBuckets ? d : kBuckets - 1]++;
    }
    off += used;
  }
}

// One thread reads every raw connection as fast as frames come.
void pthread_rawread(std::vector<std::unique_ptr<RawConn>> *conns, std::atomic<uint64_t> *hist,
                     const std::atomic<bool> *run) {
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return;
  for (auto &c : *conns) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = c.get();
    (void)epoll_ctl(ep, EPOLL_CTL_ADD, c->fd, &ev);
  }
  std::vector<uint8_t> chunk(256 * 1024);
  epoll_event evs[64];
  while (run->load()) {
    const int n = epoll_wait(ep, evs, 64, 100);
    for (int i = 0; i < n; i++) {
      RawConn *c = static_cast<RawConn *>(evs[i].data.ptr);
      const ssize_t got = ::recv(c->fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (got <= 0) {
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) (void)epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
        continue;
      }
      RawConn_Take(c, chunk.data(), (size_t)got, hist);
    }
  }
  ::close(ep);
}

// A reader thread per connection, blocking in recv, as the client library
// reads a live stream: every frame wakes its own thread.
void pthread_connread(RawConn *c, std::atomic<uint64_t> *hist, const std::atomic<bool> *run) {
  std::vector<uint8_t> chunk(64 * 1024);
  while (run->load()) {
    if (Net_WaitReadable(c->fd, 100) <= 0) continue;
    const ssize_t got = ::recv(c->fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
    if (got > 0) RawConn_Take(c, chunk.data(), (size_t)got, hist);
  }
}

// ---- Phases ----

void Measure(const Options &o, const OwnRecorder &rec, Phase *p) {
  const Sample a = Take(rec);
  Clock_SleepMs((int64_t)o.seconds * 1000);
  Finish(p, a, Take(rec));
}

int RunLib(const Options &o, const OwnRecorder &rec, int port, Phase *p) {
  std::vector<LoginHandle *> logins;
  std::vector<HWND> windows;
  std::vector<CDeviceStream *> streams;
  int ok = 1;
  for (int s = 0; s < o.sessions && ok; s++) {
    LoginHandle *login = VEMO_Login("127.0.0.1", port, OWN_RECORDER_USER, OWN_RECORDER_PASSWORD);
    if (!login) {
      std::fprintf(stderr, "netviewbench: login %d failed (error %d)\n", s + 1, VEMO_GetLastError());
      ok = 0;
      break;
    }
    logins.push_back(login);
    for (int ch = 1; ch <= o.channels; ch++) {
      HWND win = HostWindow_Create(kWindowWidth, kWindowHeight);
      CDeviceStream *st = nullptr;
      windows.push_back(win);
      if (!VEMO_OpenRealStream(login, 0, 0, ch, win, &st) || !VEMO_PlayRealStream(st)) {
        std::fprintf(stderr, "netviewbench: session %d channel %d: stream failed (error %d)\n", s + 1,
                     ch, VEMO_GetLastError());
        ok = 0;
      }
      streams.push_back(st);
    }
  }
  if (ok) {
    Clock_SleepMs(kWarmUpMs);
    auto snapshot = [&](std::vector<uint64_t> *pics, std::vector<uint64_t> *hist, uint64_t *dsum,
                        uint64_t *resyncs) {
      pics->assign(streams.size(), 0);
      hist->assign(kBuckets, 0);
      *dsum = *resyncs = 0;
      uint64_t drawn = 0;
      for (size_t i = 0; i < streams.size(); i++) {
        (*pics)[i] = streams[i]->Stats.pictures.load();
        drawn += (*pics)[i];
        *dsum += streams[i]->Stats.delay_sum_ms.load();
        *resyncs += streams[i]->Stats.resyncs.load();
        if (streams[i]->Connection)
          for (uint32_t k = 0; k < kBuckets; k++) (*hist)[k] += streams[i]->Connection->delay_ms[k].load();
      }
      return drawn;
    };
    std::vector<uint64_t> pics0, pics1, hist0, hist1;
    uint64_t dsum0, dsum1, rs0, rs1;
    const uint64_t drawn0 = snapshot(&pics0, &hist0, &dsum0, &rs0);
    Measure(o, rec, p);
    const uint64_t drawn1 = snapshot(&pics1, &hist1, &dsum1, &rs1);
    for (int s = 0; s < o.sessions; s++) {
      double sum = 0, low = 1e9;
      for (int ch = 0; ch < o.channels; ch++) {
        const size_t i = (size_t)(s * o.channels + ch);
        const double rate = (double)(pics1[i] - pics0[i]) / p->seconds;
        sum += rate;
        low = std::min(low, rate);
      }
      p->session_avg.push_back(sum / o.channels);
      p->session_min.push_back(low);
    }
    p->delays.assign(kBuckets, 0);
    for (uint32_t k = 0; k < kBuckets; k++) p->delays[k] = hist1[k] - hist0[k];
    if (drawn1 > drawn0) p->picture_delay_ms = (double)(dsum1 - dsum0) / (double)(drawn1 - drawn0);
    p->resyncs = rs1 - rs0;
  }
  for (CDeviceStream *st : streams)
    if (st) (void)VEMO_CloseRealStream(st);
  for (HWND w : windows) HostWindow_Destroy(w);
  for (LoginHandle *l : logins) (void)VEMO_Logout(l);
  return ok;
}

// Pictures per second each channel of a `vigilcli view` drew once settled
// ("channel N: P pictures, R per second over the last S s").
std::vector<double> ViewRates(const std::string &out) {
  std::vector<double> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int ch = 0;
    unsigned long long n = 0;
    double rate = 0;
    if (std::sscanf(line.c_str(), "channel %d: %llu pictures, %lf per second", &ch, &n, &rate) == 3)
      v.push_back(rate);
  }
  return v;
}

int RunCli(const Options &o, const OwnRecorder &rec, int port, Phase *p) {
  const std::string bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  std::string channels;
  for (int ch = 1; ch <= o.channels; ch++) channels += (ch > 1 ? "," : "") + std::to_string(ch);
  // The views start kViewStaggerMs apart (the recorder admits only a few
  // logins in progress from one address); each lasts past the phase's end.
  const int view_s = (o.sessions * kViewStaggerMs + kWarmUpMs) / 1000 + o.seconds + 1;
  std::vector<OwnChild> views((size_t)o.sessions);
  p->views = true;
  int ok = 1;
  for (int s = 0; s < o.sessions; s++) {
    const std::string dir = rec.root + "/cliview" + std::to_string(s + 1);
    if (!views[(size_t)s].Start(bin + "/vigilcli",
                                {"--host", "127.0.0.1", "--port", std::to_string(port), "--user",
                                 OWN_RECORDER_USER, "--password", OWN_RECORDER_PASSWORD, "view", channels,
                                 std::to_string(view_s), dir},
                                dir + ".out")) {
      std::fprintf(stderr, "netviewbench: cannot start %s/vigilcli\n", bin.c_str());
      ok = 0;
    }
    Clock_SleepMs(kViewStaggerMs);
  }
  if (ok) {
    Clock_SleepMs(kWarmUpMs);
    Measure(o, rec, p);
  }
  for (OwnChild &v : views) {
    const int rc = v.Wait((view_s + 30) * 1000);
    if (rc < 0) v.Stop();
    const std::vector<double> rates = ViewRates(v.Output());
    if (rc != 0 || rates.size() != (size_t)o.channels) {
      std::fprintf(stderr, "netviewbench: vigilcli view ended with %d:\n%s", rc, v.Output().c_str());
      ok = 0;
      continue;
    }
    double sum = 0, low = 1e9;
    for (double r : rates) {
      sum += r;
      low = std::min(low, r);
    }
    p->session_avg.push_back(sum / (double)rates.size());
    p->session_min.push_back(low);
  }
  return ok;
}

int RunRaw(const Options &o, const OwnRecorder &rec, int port, Phase *p) {
  std::vector<RawSession> sessions((size_t)o.sessions);
  std::vector<std::unique_ptr<RawConn>> conns;
  int ok = 1;
  for (int s = 0; s < o.sessions && ok; s++) {
    if (!RawLogin("127.0.0.1", port, &sessions[(size_t)s])) {
      std::fprintf(stderr, "netviewbench: raw login %d failed\n", s + 1);
      ok = 0;
      break;
    }
    for (int ch = 1; ch <= o.channels && ok; ch++) {
      auto c = std::make_unique<RawConn>();
      c->session = s;
      if (!RawOpen("127.0.0.1", port - 2, sessions[(size_t)s], ch, c.get())) {
        std::fprintf(stderr, "netviewbench: raw session %d channel %d refused\n", s + 1, ch);
        ok = 0;
      }
      conns.push_back(std::move(c));
    }
  }
  std::unique_ptr<std::atomic<uint64_t>[]> hist(new std::atomic<uint64_t>[kBuckets]);
  for (uint32_t k = 0; k < kBuckets; k++) hist[k] = 0;
  std::atomic<bool> run{true};
  std::thread reader;
  if (ok) {
    reader = std::thread(pthread_rawread, &conns, hist.get(), &run);
    Clock_SleepMs(kWarmUpMs);
    std::vector<uint64_t> pics0(conns.size()), h0(kBuckets);
    for (size_t i = 0; i < conns.size(); i++) pics0[i] = conns[i]->pictures.load();
    for (uint32_t k = 0; k < kBuckets; k++) h0[k] = hist[k].load();
    Measure(o, rec, p);
    for (int s = 0; s < o.sessions; s++) {
      double sum = 0, low = 1e9;
      for (int ch = 0; ch < o.channels; ch++) {
        const size_t i = (size_t)(s * o.channels + ch);
        const double rate = (double)(conns[i]->pictures.load() - pics0[i]) / p->seconds;
        sum += rate;
        low = std::min(low, rate);
      }
      p->session_avg.push_back(sum / o.channels);
      p->session_min.push_back(low);
    }
    p->delays.assign(kBuckets, 0);
    for (uint32_t k = 0; k < kBuckets; k++) p->delays[k] = hist[k].load() - h0[k];
    uint64_t frames = 0, bytes = 0;
    for (auto &c : conns) {
      frames += c->pictures.load();
      bytes += c->bytes.load();
    }
    p->frame_bytes = frames ? (double)bytes / (double)frames : 0;
    run = false;
    reader.join();
  }
  for (auto &c : conns)
    if (c->fd >= 0) ::close(c->fd);
  for (auto &s : sessions)
    if (s.fd >= 0) ::close(s.fd);
  return ok;
}

// ---- The cost floor of the traffic ----

// Thread CPU time in ns.
uint64_t ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

// Frames of frame_bytes on the wire, fps a second on each connection, sent
// by one thread woken every tick for the frames due; *cpu_ns follows its own
// CPU time (the loopback delivery to the reader runs in it too).
void pthread_floorsend(const std::vector<int> *fds, int fps, uint32_t frame_bytes,
                       std::atomic<uint64_t> *cpu_ns, const std::atomic<bool> *run) {
  constexpr int kTickMs = 10;
  const uint32_t payload = frame_bytes > NET_FRAME_OVERHEAD ? frame_bytes - NET_FRAME_OVERHEAD : 1;
  std::vector<uint8_t> data(payload, 0x5A), out(NET_FRAME_OVERHEAD + payload);
  const size_t n = fds->size();
  std::vector<int64_t> due(n);
  const int64_t t0 = Clock_MonoMs();
  for (size_t i = 0; i < n; i++) due[i] = t0 + (int64_t)(i * 1000 / (size_t)fps / n);  // spread
  while (run->load()) {
    const int64_t now = Clock_MonoMs();
    for (size_t i = 0; i < n; i++) {
      if (due[i] > now) continue;
      due[i] += 1000 / fps;
      PesHeader h{};
      h.data_type = PES_DATA_VIDEO;
      h.media_type = PES_MEDIA_VIDEO;
      const timespec w = Clock_WallSpec();
      h.pts = (uint32_t)((uint64_t)w.tv_sec * 1000u + (uint64_t)w.tv_nsec / 1000000u);
      const size_t len = NetFrame_Build(out.data(), out.size(), h, data.data(), payload);
      (void)::send((*fds)[i], out.data(), len, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    cpu_ns->store(ThreadCpuNs());
    Clock_SleepMs(kTickMs);
  }
}

// The frames the protocol readers received, sent without the recorder, to
// one reader thread for all connections or (per_conn) one per connection.
// Result the sender's CPU as a share of one core, -1 when it could not run.
double RunFloor(const Options &o, uint32_t frame_bytes, bool per_conn, Phase *p) {
  const int lfd = Net_Listen("127.0.0.1", 0, 128);
  if (lfd < 0) return -1;
  const uint16_t port = Net_LocalPort(lfd);
  std::vector<std::unique_ptr<RawConn>> conns;
  std::vector<int> senders;
  const int count = o.sessions * o.channels;
  for (int i = 0; i < count; i++) {
    auto c = std::make_unique<RawConn>();
    c->fd = Net_Connect("127.0.0.1", port, kConnectMs);
    sockaddr_in peer;
    const int s = c->fd >= 0 ? Net_Accept(lfd, kConnectMs, &peer) : -1;
    if (s < 0) break;
    const int sndbuf = 32 * 1024, one = 1;
    (void)setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    senders.push_back(s);
    c->payload.reset(new uint8_t[kRawPayload]);
    if (!NetFrameReader_Init(&c->reader, c->payload.get(), kRawPayload)) break;
    conns.push_back(std::move(c));
  }
  double cpu = -1;
  if ((int)conns.size() == count && (int)senders.size() == count) {
    std::unique_ptr<std::atomic<uint64_t>[]> hist(new std::atomic<uint64_t>[kBuckets]);
    for (uint32_t k = 0; k < kBuckets; k++) hist[k] = 0;
    std::atomic<bool> run{true};
    std::atomic<uint64_t> cpu_ns{0};
    std::vector<std::thread> readers;
    if (per_conn)
      for (auto &c : conns) readers.emplace_back(pthread_connread, c.get(), hist.get(), &run);
    else
      readers.emplace_back(pthread_rawread, &conns, hist.get(), &run);
    std::thread sender(pthread_floorsend, &senders, 25, frame_bytes, &cpu_ns, &run);
    Clock_SleepMs(kWarmUpMs);
    const uint64_t c0 = cpu_ns.load();
    const int64_t t0 = Clock_MonoMs();
    std::vector<uint64_t> h0(kBuckets);
    for (uint32_t k = 0; k < kBuckets; k++) h0[k] = hist[k].load();
    Clock_SleepMs((int64_t)o.seconds * 1000);
    const uint64_t c1 = cpu_ns.load();
    const int64_t t1 = Clock_MonoMs();
    p->delays.assign(kBuckets, 0);
    for (uint32_t k = 0; k < kBuckets; k++) p->delays[k] = hist[k].load() - h0[k];
    run = false;
    sender.join();
    for (std::thread &t : readers) t.join();
    cpu = t1 > t0 ? 100.0 * (double)(c1 - c0) / 1e6 / (double)(t1 - t0) : -1;
  }
  for (int s : senders) ::close(s);
  for (auto &c : conns)
    if (c->fd >= 0) ::close(c->fd);
  ::close(lfd);
  return cpu;
}

// ---- Report ----

void Row(const char *label, const std::vector<Phase> &ph, const std::vector<std::string> &cells) {
  std::printf("%-34s", label);
  for (size_t i = 0; i < ph.size(); i++) std::printf(" %16s", cells[i].c_str());
  std::printf("\n");
}

std::string Fmt(const char *f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

void Report(const std::vector<Phase> &ph) {
  std::vector<std::string> c(ph.size());
  for (size_t i = 0; i < ph.size(); i++) c[i] = ph[i].name;
  Row("", ph, c);
  auto each = [&](const char *label, auto f) {
    for (size_t i = 0; i < ph.size(); i++) c[i] = f(ph[i]);
    Row(label, ph, c);
  };
  const Phase &base = ph[0];
  auto rel = [&](double v, double b) { return b > 0 ? Fmt("%+.1f %%", 100.0 * (v - b) / b) : std::string("-"); };
  each("recorder wrote MB/s", [](const Phase &p) { return Fmt("%.3f", p.rec_mbps); });
  each("  against no viewer", [&](const Phase &p) { return &p == &base ? std::string("") : rel(p.rec_mbps, base.rec_mbps); });
  each("encoder frames/s", [](const Phase &p) { return Fmt("%.1f", p.enc_fps); });
  each("  against no viewer", [&](const Phase &p) { return &p == &base ? std::string("") : rel(p.enc_fps, base.enc_fps); });
  each("pictures/s per channel, average", [](const Phase &p) {
    if (p.session_avg.empty()) return std::string("-");
    double s = 0;
    for (double v : p.session_avg) s += v;
    return Fmt("%.1f", s / (double)p.session_avg.size());
  });
  each("  slowest channel", [](const Phase &p) {
    if (p.session_min.empty()) return std::string("-");
    return Fmt("%.1f", *std::min_element(p.session_min.begin(), p.session_min.end()));
  });
  each("ring->socket delay ms, median", [](const Phase &p) {
    int v = Percentile(p.delays, 0.5);
    return v < 0 ? std::string("-") : Fmt("%.0f", v);
  });
  each("  p99", [](const Phase &p) {
    int v = Percentile(p.delays, 0.99);
    return v < 0 ? std::string("-") : Fmt("%.0f", v);
  });
  each("ring->drawn picture ms, average", [](const Phase &p) {
    return p.picture_delay_ms < 0 ? std::string("-") : Fmt("%.1f", p.picture_delay_ms);
  });
  each("vigilnet CPU, % of one core", [](const Phase &p) { return Fmt("%.1f", p.net_cpu); });
  each("vigil CPU, % of one core", [](const Phase &p) { return Fmt("%.1f", p.vigil_cpu); });
  each("load average at phase end", [](const Phase &p) { return Fmt("%.1f", p.load); });
  for (const Phase &p : ph) {
    if (p.session_avg.empty()) continue;
    std::printf("%s: pictures/s per channel by session (average/slowest):", p.name);
    for (size_t s = 0; s < p.session_avg.size(); s++)
      std::printf(" %.1f/%.1f", p.session_avg[s], p.session_min[s]);
    if (p.picture_delay_ms >= 0) std::printf("; streams restarted at an I-frame: %llu", (unsigned long long)p.resyncs);
    if (p.views) std::printf(" (each view's own count, from its third second to its end)");
    std::printf("\n");
  }
}

// --mode: lib, cli, raw, both (lib and raw) or all.
bool ParseMode(const std::string &m, Options *o) {
  if (m != "lib" && m != "cli" && m != "raw" && m != "both" && m != "all") return false;
  o->lib = m == "lib" || m == "both" || m == "all";
  o->cli = m == "cli" || m == "all";
  o->raw = m == "raw" || m == "both" || m == "all";
  return true;
}

bool ParseArg(const char *s, long lo, long hi, long *out) {
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!end || end == s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--seconds", 1}, {"--sessions", 1}, {"--channels", 1}, {"--mode", 1}};
  static const std::string usage = "usage: netviewbench [--seconds 1-" + std::to_string(kMaxSeconds) +
                                   "] [--sessions 1-" + std::to_string(kMaxSessions) + "] [--channels 1-" +
                                   std::to_string(kMaxChannels) + "] [--mode lib|cli|raw|both|all]\n";
  const CliDesc cli = Cli_Spec(usage.c_str(), kOptions, 0, 0);
  Cli_Check(argc, argv, cli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  for (int i = 1; i < argc; i++) {
    long v = 0;
    const bool has = i + 1 < argc;
    const std::string a = argv[i];
    if (a == "--seconds" && has && ParseArg(argv[++i], 1, kMaxSeconds, &v)) o.seconds = (int)v;
    else if (a == "--sessions" && has && ParseArg(argv[++i], 1, kMaxSessions, &v)) o.sessions = (int)v;
    else if (a == "--channels" && has && ParseArg(argv[++i], 1, kMaxChannels, &v)) o.channels = (int)v;
    else if (a == "--mode" && has && ParseMode(argv[++i], &o)) {
    } else {
      return Cli_Usage(cli);
    }
  }
  OwnRecorder rec;
  const int port = rec.Start("netviewbench");
  if (!port || !Root_InitAt(rec.root)) return 2;
  std::printf("netviewbench: recorder on %s (command port %d); %d s per phase, %d sessions x %d "
              "channels, one view connection per channel; load average %.1f at start\n",
              rec.root.c_str(), port, o.seconds, o.sessions, o.channels, LoadAverage());
  // Recording runs before the first phase counts.
  const int64_t until = Clock_MonoMs() + kRecordStartMs;
  uint64_t first = 0;
  while (Clock_MonoMs() < until && (first = RecordedBytes(rec.root)) == 0) Clock_SleepMs(200);
  if (first == 0) {
    std::fprintf(stderr, "netviewbench: the recorder wrote no record file\n");
    return 2;
  }
  Clock_SleepMs(kWarmUpMs);
  std::vector<Phase> phases;
  Phase idle;
  idle.name = "no viewer";
  Measure(o, rec, &idle);
  phases.push_back(idle);
  int rc = 0;
  char lib_name[32], raw_name[32];
  std::snprintf(lib_name, sizeof lib_name, "%dx%d vemosdk", o.sessions, o.channels);
  std::snprintf(raw_name, sizeof raw_name, "%dx%d protocol", o.sessions, o.channels);
  if (o.lib) {
    if (!VEMO_Init()) return 2;
    Phase p;
    p.name = lib_name;
    if (RunLib(o, rec, port, &p)) phases.push_back(p);
    else rc = 3;
    VEMO_Cleanup();
  }
  char cli_name[32];
  std::snprintf(cli_name, sizeof cli_name, "%dx%d vigilcli", o.sessions, o.channels);
  if (o.cli) {
    Phase p;
    p.name = cli_name;
    if (RunCli(o, rec, port, &p)) phases.push_back(p);
    else rc = 3;
  }
  double floor_cpu = -1, floor_conn_cpu = -1;
  uint32_t floor_bytes = 0;
  if (o.raw) {
    Phase p;
    p.name = raw_name;
    if (RunRaw(o, rec, port, &p)) phases.push_back(p);
    else rc = 3;
    floor_bytes = (uint32_t)p.frame_bytes;
    Phase floor;
    if (floor_bytes) floor_cpu = RunFloor(o, floor_bytes, false, &floor);
    if (floor_bytes) floor_conn_cpu = RunFloor(o, floor_bytes, true, &floor);
  }
  Report(phases);
  if (floor_cpu >= 0)
    std::printf("send floor: the same %d connections x 25 frames/s of %u bytes sent by one thread "
                "without the recorder (woken every 10 ms) cost %.1f %% of one core, loopback "
                "delivery included\n",
                o.sessions * o.channels, floor_bytes, floor_cpu);
  if (floor_conn_cpu >= 0)
    std::printf("send floor with a reader thread per connection (as vemosdk reads): %.1f %% of one core\n",
                floor_conn_cpu);
  return rc;
}
