// Live view server (interface in netd/pthread_netview.h): ring attachment,
// the view port listener pthread_netview_tcp, one NetView_Tcp_Process thread
// per connection running the sender. Entered by the supervisor (start,
// stop), the listener and the connection threads; connection threads share
// only the ring attachments (written before the listener starts) and the
// module counters. Never takes the ring's semaphore (the writer's alone);
// never blocks one viewer on another.
#include "netd/pthread_netview.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/vlog.h"
#include "netd/net_module.h"
#include "netd/sysnet.h"
#include "platform/clock.h"

namespace {

// One attached ring, shared read-only by every sender after start.
struct NetViewRing {
  ShmRingReader attach{};  // owns the attachment; its position is not used
  bool ok = false;
};

struct NetViewModule {
  std::atomic<int> own_stop{0};          // stop flag of a server started by NetView_Start
  // The stop flag every thread of the server polls: own_stop, or the
  // supervisor's flag of the netview module. Written before threads start.
  const std::atomic<int> *stop = &own_stop;
  std::atomic<uint8_t> running{0};       // 1 while the listener listens; writer: listener
  std::atomic<int> listener_alive{0};    // 1 from start until the listener thread ended
  std::atomic<int> listen_fd{-1};        // view port socket; writer: start, listener
  std::atomic<uint16_t> port{0};         // bound port; writer: start
  std::atomic<int> connections{0};       // connection threads alive
  NetViewConfig cfg;                     // written by start before any thread
  NetViewRing rings[2];                  // [0] record ring (main), [1] network ring (second)
  std::atomic<uint64_t> accepted{0}, refused{0}, streams{0}, frames{0}, bytes{0}, resyncs{0},
      lag_jumps{0}, overwritten{0};
};

NetViewModule g_netview;  // the module's one record

// A connection handed from the listener to its thread.
struct NetViewClient {
  sockaddr_in peer;  // filled by accept; its address is checked at access
  int socket;        // non-blocking view socket
};

constexpr size_t kFrameCap = (size_t)PES_MAX_LEN + NET_FRAME_OVERHEAD;

ShmRingCarries Ring_Carries() {
  ShmRingCarries c;
  c.video_channels = g_netview.cfg.video_channels;
  c.audio_first = 0;
  c.audio_count = g_netview.cfg.audio_inputs;
  return c;
}

void Sleep_Ms(int ms) {
  timespec ts{ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Sends a bare access answer carrying the request's IDCode. 1 sent whole.
int NetView_Answer(int fd, int32_t type, int32_t id_code, const NetWait *w) {
  uint8_t out[NET_MSG_BARE_SIZE];
  uint32_t n = NetMsg_Build(out, sizeof out, NET_DIR_TO_CLIENT, type, id_code, nullptr, 0);
  if (n == 0) return 0;
  return Net_SendAll(fd, out, n, 0, w) == (long)n ? 1 : 0;
}

// Polls the viewer's socket for one message (time-out 0). 1 go on, 0 end.
int NetView_RecvCommand(int fd, NetMsgDecoder *dec, const NetWait *w, NetViewStream *s) {
  int r = Net_WaitReadable(fd, 0);
  if (r == 0) return 1;
  if (r < 0) {
    std::printf("%s: select error!\n", "NetView_RecvCommand");
    return 0;
  }
  NetMsg m;
  int res = Net_RecvMsg(fd, dec, w, &m);
  if (NetDecode_IsFatal(res)) {
    std::printf("%s:connection has been closed by remote site.\n", "NetView_RecvCommand");
    return 0;
  }
  if (res != NET_DECODE_MSG) return 1;  // broken framing: ignored, the next message follows
  if (m.id_code != s->slot) {
    std::printf("%s:recv message error\n", "NetView_RecvCommand");
    std::printf("ClientMsg.IDCode=%d NetUserID=%d\n", m.id_code, s->slot);
    return 1;
  }
  uint32_t live = g_netview.cfg.ops.live_mask ? g_netview.cfg.ops.live_mask(s->slot) : 0;
  return NetView_ApplyCommand(s, m, live);
}

// Wake bits of what the stream follows: its video channels and its audio
// channel (an audio value naming no input follows nothing).
uint32_t NetView_WakeBits(const NetViewStream &s) {
  uint32_t audio = 0;
  if (s.audio_value > 0 && (uint32_t)s.audio_value <= g_netview.cfg.audio_inputs)
    audio = 1u << (s.audio_value - 1);
  return ShmWake_Mask(s.video_mask, audio);
}

// The sender loop of one granted stream. Returns when the viewer leaves, a
// send fails, the session ends or the module stops. A pass is one item sent
// or one wait for the writer; items of other channels are passed over by
// their headers alone. The viewer's socket is polled every tenth pass.
void NetView_Send_TCPStream(const NetViewClient &c, int slot, int32_t stream_type,
                            NetMsgDecoder *dec) {
  NetViewRing &ring = g_netview.rings[stream_type == NET_STREAM_MAIN ? 0 : 1];
  const std::atomic<uint8_t> *in_use = g_netview.cfg.ops.in_use ? g_netview.cfg.ops.in_use(slot) : nullptr;
  NetWait w = NetWait_Session(g_netview.stop, in_use);
  // A frame goes to the kernel in one call: the stop and session flags are
  // looked at between frames and in every step of a wait for room, and a
  // frame in pieces of a segment each would cost a system call and a
  // loopback packet per piece.
  w.chunk = 0;
  ShmRingReader r{};
  if (!ring.ok || !ShmRing_ReaderInit(&r, ring.attach.base, ring.attach.size, Ring_Carries())) {
    V_FAIL("%s ring: write position unreadable\n", stream_type == NET_STREAM_MAIN ? "record" : "network");
    return;
  }
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[kFrameCap]);
  if (!frame) {
    V_FAIL("frame buffer of slot %d: out of memory\n", slot);
    return;
  }
  NetViewStream s;
  NetViewStream_Init(&s, slot, g_netview.cfg.video_channels);
  g_netview.streams++;
  int poll = NETVIEW_POLL_EVERY;
  for (;;) {
    if (!Net_WaitGoesOn(&w)) break;
    if (poll >= NETVIEW_POLL_EVERY) {
      poll = 0;
      if (!NetView_RecvCommand(c.socket, dec, &w, &s)) break;
    }
    if (s.video_mask == 0) {  // nothing selected: nothing is sent, audio included
      poll = NETVIEW_POLL_EVERY;
      Sleep_Ms(NETVIEW_NO_VIDEO_SLEEP_MS);
      continue;
    }
    ShmItem item;
    const int res = ShmRing_Next(&r, &item);
    if (res == SHM_READ_EMPTY || res == SHM_READ_ERROR) {
      // Caught up: sleep until the writer adds an item of the stream's
      // channels. When the wait runs out (they send nothing), the viewer's
      // messages are looked at next.
      if (ShmRing_Wait(&r, NetView_WakeBits(s), NETVIEW_WRITER_WAIT_MS)) poll++;
      else poll = NETVIEW_POLL_EVERY;
      continue;
    }
    if (res == SHM_READ_RESYNC) {
      g_netview.resyncs++;
      NetViewStream_RestartAll(&s);
      continue;
    }
    if (NetView_PickItem(&s, item.head) != NETVIEW_SEND) continue;
    // Copy the item out of the ring, then make sure the writer reached none
    // of its bytes meanwhile: a frame torn by the writer is never sent. The
    // ring's own end code must also be in place.
    size_t n = NetFrame_Build(frame.get(), kFrameCap, item.head, item.payload, item.head.len);
    const bool tail_ok =
        std::memcmp(item.item + item.item_len - END_CODE_SIZE, EndCode, END_CODE_SIZE) == 0;
    if (n == 0 || !tail_ok || !ShmRing_Intact(&r, item)) {
      g_netview.overwritten++;
      ShmRing_Skip(&r);
      NetViewStream_RestartAll(&s);
      continue;
    }
    if (Net_SendAll(c.socket, frame.get(), n, 0, &w) != (long)n) {
      std::printf("NetSys_sendn2() error in NetView_Send_TCPStream():%d\n", slot);
      break;
    }
    poll++;
    g_netview.frames++;
    g_netview.bytes += n;
    // A viewer that fell too far behind jumps to the writer and restarts
    // every channel at its next I-frame.
    if (ShmRing_Lag(&r) > NETVIEW_LAG_LIMIT) {
      std::printf("delay too much, pRead=pWrite\n");
      ShmRing_Skip(&r);
      NetViewStream_RestartAll(&s);
      g_netview.lag_jumps++;
    }
  }
  std::printf("return NetView_Send_TCPStream(), UserID=%d\n", slot);
}

void *NetView_Tcp_Process(void *arg) {
  NetViewClient c = *static_cast<NetViewClient *>(arg);
  delete static_cast<NetViewClient *>(arg);
  pthread_setname_np(pthread_self(), "netview_conn");
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[NET_MSG_MAX_TO_RECORDER]);
  NetMsgDecoder dec;
  if (buf && NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER)) {
    const NetWait first = NetWait_FirstMessage(g_netview.stop);
    NetMsg m;
    int res = Net_RecvMsg(c.socket, &dec, &first, &m);
    int slot = -1;
    uint32_t code = 0;
    int32_t stream_type = 0;
    const char *why = nullptr;
    bool granted = false;
    if (res != NET_DECODE_MSG) {
      std::printf("%s: receive message failed! (%s)\n", "NetView_Tcp_Process", NetDecode_Text(res));
    } else if (!NetView_ParseAccess(m.data, m.size, &slot, &code, &stream_type, &why)) {
      std::printf("NetView_Tcp_Process: %s\n", why);
    } else if (g_netview.stop->load()) {
      why = "stopping";
    } else if (!g_netview.cfg.ops.verify ||
               !g_netview.cfg.ops.verify(slot, code, c.peer.sin_addr.s_addr)) {
      std::printf("NetSys_NetUserVerify() return FALSE,can't login\n");
    } else {
      granted = true;
    }
    const int32_t id = res == NET_DECODE_MSG ? m.id_code : 0;
    if (granted) {
      const std::atomic<uint8_t> *in_use = g_netview.cfg.ops.in_use ? g_netview.cfg.ops.in_use(slot) : nullptr;
      const NetWait w = NetWait_Session(g_netview.stop, in_use);
      if (NetView_Answer(c.socket, MEDIA_ACCESS_ACCEPT, id, &w)) {
        NetView_Send_TCPStream(c, slot, stream_type, &dec);
      } else {
        std::printf("NetView_Tcp_Process:Send error in MEDIA_ACCESS_ACCEPT\n");
      }
      std::printf("NETVIEW_Client_%d will exit\n", slot);
    } else {
      g_netview.refused++;
      if (res != NET_ERR_CLOSED && res != NET_ERR_TIMEOUT &&
          !NetView_Answer(c.socket, MEDIA_ACCESS_REFUSED, id, &first))
        std::printf("NetView_Tcp_Process:Send error in MEDIA_ACCESS_REFUSED\n");
    }
  } else {
    V_FAIL("receive buffer: out of memory\n");
  }
  ::close(c.socket);
  g_netview.connections--;
  return nullptr;
}

}  // namespace

// ---- Stream logic --------------------------------------------------------

void NetViewStream_Init(NetViewStream *s, int slot, uint32_t video_channels) {
  *s = NetViewStream{};
  s->slot = slot;
  s->video_channels = video_channels < NETVIEW_MAX_VIDEO ? video_channels : NETVIEW_MAX_VIDEO;
  for (auto &f : s->need_iframe) f = 1;
}

void NetViewStream_RestartAll(NetViewStream *s) {
  for (uint32_t c = 0; c < NETVIEW_MAX_VIDEO; c++) s->need_iframe[c] = 1;
}

int NetView_ApplyCommand(NetViewStream *s, const NetMsg &msg, uint32_t live_mask) {
  if (msg.type == CLIENT_TCP_CLOSE) {
    std::printf("NetView_RecvCommand():  CLIENT_TCP_CLOSE !NetUserID=%d\n", s->slot);
    return NETVIEW_CMD_END;
  }
  if (msg.type != PLAY_STATUS_CHANGE) return NETVIEW_CMD_GO_ON;
  NET_WORD2_MSG w;
  if (!NetMsg_Get(msg, &w)) return NETVIEW_CMD_GO_ON;
  if (w.Word0 == AUDIO_CHANGE) {
    s->audio_value = w.Word1;
  } else if (w.Word0 == VIDEO_CHANGE) {
    const uint32_t channels = s->video_channels >= 32 ? 0xFFFFFFFFu : (1u << s->video_channels) - 1;
    const uint32_t mask = (uint32_t)w.Word1 & live_mask & channels;
    // A channel that joins waits for its next I-frame: its P-frames were
    // not followed while it was off.
    const uint32_t added = mask & ~s->video_mask;
    for (uint32_t c = 0; c < NETVIEW_MAX_VIDEO; c++)
      if (added & (1u << c)) s->need_iframe[c] = 1;
    s->video_mask = mask;
  }
  return NETVIEW_CMD_GO_ON;
}

int NetView_ParseAccess(const uint8_t *msg, uint32_t len, int *slot, uint32_t *access_code,
                        int32_t *stream_type, const char **why) {
  const char *reason = nullptr;
  NetMsg m;
  int r = NetMsg_Check(NET_DIR_TO_RECORDER, msg, len, &m);
  NET_MEDIA_ACCESS_MSG a{};
  if (r != NET_DECODE_MSG) reason = NetDecode_Text(r);
  else if (m.type != MEDIA_ACCESS) reason = "the packet type is not MEDEA_ACCESS";
  else if (!NetMsg_Get(m, &a)) reason = "short MEDIA_ACCESS";
  else if (m.id_code < 0 || m.id_code >= NETVIEW_SLOTS) reason = "IDCode is not a session slot";
  else if (a.StreamType != NET_STREAM_MAIN && a.StreamType != NET_STREAM_SECOND) reason = "wrong StreamType";
  if (why) *why = reason;
  if (reason) return 0;
  if (slot) *slot = m.id_code;
  if (access_code) *access_code = a.AccessCode;
  if (stream_type) *stream_type = a.StreamType;
  return 1;
}

int NetView_PickItem(NetViewStream *s, const PesHeader &h) {
  if (h.data_type == PES_DATA_AUDIO)
    return s->audio_value > 0 && h.channel_id == (uint32_t)s->audio_value - 1 ? NETVIEW_SEND : NETVIEW_SKIP;
  if (h.data_type != PES_DATA_VIDEO) return NETVIEW_SKIP;
  const uint32_t ch = h.channel_id;
  if (ch >= NETVIEW_MAX_VIDEO || !(s->video_mask & (1u << ch))) return NETVIEW_SKIP;
  if (h.frame_type == I_PICTURE) {
    s->p_count[ch] = 0;
    s->need_iframe[ch] = 0;
    return NETVIEW_SEND;
  }
  if (h.frame_type != P_PICTURE) return NETVIEW_SKIP;
  // The count runs modulo 256 like the header's, so long GOPs stay in step.
  s->p_count[ch]++;
  if (s->p_count[ch] == h.p_count && !s->need_iframe[ch]) return NETVIEW_SEND;
  s->need_iframe[ch] = 1;  // a gap: the channel resumes at its next I-frame
  return NETVIEW_SKIP;
}

// ---- Module --------------------------------------------------------------

namespace {

// Accepts viewers on lfd until the stop flag is set or accept fails for
// good, then waits (bounded) for the connection threads to end.
void NetView_Serve(int lfd) {
  while (!g_netview.stop->load()) {
    sockaddr_in peer;
    int fd = Net_Accept(lfd, NETVIEW_LISTEN_WAIT_MS, &peer);
    if (fd == -1) continue;
    if (fd == -2) {
      std::printf("accept failure!  %s\n", std::strerror(errno));
      break;
    }
    if (g_netview.stop->load() || g_netview.connections.load() >= NETVIEW_MAX_CONNECTIONS) {
      g_netview.refused++;
      ::close(fd);
      continue;
    }
    const int sndbuf = NETVIEW_SNDBUF, one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    // Frames go out in pieces; without this every piece would wait for the
    // acknowledgement of the one before.
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto *c = new (std::nothrow) NetViewClient{peer, fd};
    pthread_attr_t attr;
    pthread_t tid;
    bool started = false;
    if (c && pthread_attr_init(&attr) == 0) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      g_netview.connections++;
      started = pthread_create(&tid, &attr, NetView_Tcp_Process, c) == 0;
      if (!started) g_netview.connections--;
      pthread_attr_destroy(&attr);
    }
    if (!started) {
      std::printf("Create thread failure! %s\n", std::strerror(errno));
      delete c;
      ::close(fd);
      continue;
    }
    g_netview.accepted++;
  }
  // Connection threads see the stop within one wait step.
  const int64_t end = Clock_MonoMs() + NETVIEW_DRAIN_MS;
  while (g_netview.connections.load() && Clock_MonoMs() < end) Sleep_Ms(5);
}

// Attaches the record and network rings of the current data root afresh at
// every start (no viewer is alive then), so a start never serves a ring
// that was removed or belongs to another root. 1 when both are attached.
int NetView_AttachRings() {
  const ShmRingId ids[2] = {SHM_RING_RECORD, SHM_RING_NET};
  const char *names[2] = {"main", "sub"};
  for (int i = 0; i < 2; i++) {
    NetViewRing &ring = g_netview.rings[i];
    if (ring.ok) ShmRing_ReaderClose(&ring.attach);
    ring.attach = ShmRingReader{};
    ring.ok = ShmRing_ReaderAttach(&ring.attach, ids[i], Ring_Carries()) == 1;
    if (!ring.ok) {
      std::printf("get %s shm failed\n", names[i]);
      return 0;
    }
  }
  return 1;
}

void NetView_SetConfig(const NetViewConfig &cfg) {
  g_netview.cfg = cfg;
  if (g_netview.cfg.video_channels > NETVIEW_MAX_VIDEO) g_netview.cfg.video_channels = NETVIEW_MAX_VIDEO;
}

}  // namespace

void *pthread_netview_tcp(void *) {
  pthread_setname_np(pthread_self(), "netview_tcp");
  NetView_Serve(g_netview.listen_fd.load());
  int fd = g_netview.listen_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  g_netview.running = 0;
  std::printf("pthread_netview_tcp() exit\n");
  g_netview.listener_alive = 0;
  return nullptr;
}

void *pthread_netview(void *) {
  pthread_setname_np(pthread_self(), "pthread_netview");
  NetModuleState &mod = NetModule_Get(NET_MODULE_NETVIEW);
  mod.thread_id.store(NetThread_Id());
  std::printf("\t  !!! pthread_netview start! pid=%d\n", (int)getpid());
  // Viewers of a previous run end on its stop flag; it is cleared only after.
  const int64_t end = Clock_MonoMs() + NETVIEW_DRAIN_MS;
  while (g_netview.connections.load() && Clock_MonoMs() < end) Sleep_Ms(5);
  mod.stop.store(0);
  if (g_netview.connections.load()) {
    std::printf("pthread_netview: connections of the last run still end\n");
    NetModule_Finish(NET_MODULE_NETVIEW);
    return nullptr;
  }
  NetViewConfig cfg;
  {
    std::lock_guard<std::mutex> lk(gp_net_state->cache_mutex);
    cfg.video_channels = gp_net_state->dev_info.VideoInNum;
    cfg.audio_inputs = gp_net_state->dev_info.AudioInNum;
  }
  cfg.ops = NetViewOps{NetSys_NetUserVerify, NetSys_LiveChannelMask, NetSys_SlotInUse};
  g_netview.stop = &mod.stop;
  NetView_SetConfig(cfg);
  int lfd = -1;
  if (NetView_AttachRings()) lfd = NetModule_Listen(NET_MODULE_NETVIEW);
  if (lfd >= 0) {
    g_netview.listener_alive = 1;
    NetView_Serve(lfd);
    g_netview.listener_alive = 0;
  }
  NetModule_Finish(NET_MODULE_NETVIEW);
  std::printf("pthread_netview_tcp() exit\n");
  return nullptr;
}

int NetView_Start(const NetViewConfig &cfg) {
  if (g_netview.listener_alive.load() || g_netview.connections.load()) {
    V_FAIL("view server: already running\n");
    return 0;
  }
  g_netview.own_stop = 0;
  g_netview.stop = &g_netview.own_stop;
  NetView_SetConfig(cfg);
  if (!NetView_AttachRings()) return 0;
  int fd = Net_Listen(cfg.host, cfg.port, NET_LISTEN_BACKLOG);
  if (fd < 0) return 0;
  g_netview.listen_fd = fd;
  g_netview.port = Net_LocalPort(fd);
  g_netview.listener_alive = 1;
  g_netview.running = 1;  // the socket listens from here on
  pthread_t tid;
  pthread_attr_t attr;
  int ok = pthread_attr_init(&attr) == 0;
  if (ok) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    ok = pthread_create(&tid, &attr, pthread_netview_tcp, nullptr) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!ok) {
    V_FAIL("view listener thread: %s\n", std::strerror(errno));
    g_netview.listener_alive = 0;
    g_netview.running = 0;
    g_netview.listen_fd = -1;
    g_netview.port = 0;
    ::close(fd);
    return 0;
  }
  return 1;
}

int NetView_Stop(int wait_ms) {
  g_netview.own_stop = 1;
  const int64_t end = Clock_MonoMs() + wait_ms;
  while ((g_netview.listener_alive.load() || g_netview.connections.load()) && Clock_MonoMs() < end)
    Sleep_Ms(5);
  if (g_netview.listener_alive.load() || g_netview.connections.load()) return 0;
  for (NetViewRing &ring : g_netview.rings) {
    if (ring.ok) ShmRing_ReaderClose(&ring.attach);
    ring.ok = false;
  }
  g_netview.port = 0;
  return 1;
}

uint16_t NetView_Port() { return g_netview.running.load() ? g_netview.port.load() : 0; }
int NetView_Running() { return g_netview.running.load(); }

NetViewStats NetView_GetStats() {
  NetViewStats s;
  s.accepted = g_netview.accepted;
  s.refused = g_netview.refused;
  s.streams = g_netview.streams;
  s.frames = g_netview.frames;
  s.bytes = g_netview.bytes;
  s.resyncs = g_netview.resyncs;
  s.lag_jumps = g_netview.lag_jumps;
  s.overwritten = g_netview.overwritten;
  s.connections = g_netview.connections;
  return s;
}
