// Live view server (interface in netd/pthread_netview.h): ring attachment,
// the view port listener pthread_netview_tcp, one short NetView_Tcp_Process
// thread per connection for the access step, and one sender per ring
// (pthread_netview_send running NetView_Send_TCPStream) that walks its ring
// once for all granted streams, gathers a pass's frames and writes them,
// stream by stream, to their non-blocking sockets.
// Entered by the supervisor (start, stop), the listener, the access threads
// and the senders; a granted stream belongs to its ring's sender alone.
// Never takes the ring's semaphore (the writer's alone); never blocks one
// viewer on another: a full socket keeps its own pending bytes.
#include "netd/pthread_netview.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/print_limit.h"
#include "base/vlog.h"
#include "netd/net_module.h"
#include "netd/sysnet.h"
#include "platform/clock.h"

namespace {

// Lines a viewer can repeat at will: a minute's few, then a count.
PrintLimit g_print_view_closed{"view connections closed by the viewer"};
PrintLimit g_print_view_other{"view messages of another session"};
PrintLimit g_print_view_send{"view sends failed"};
PrintLimit g_print_view_lag{"viewers too far behind"};
PrintLimit g_print_view_ended{"view streams ended"};
PrintLimit g_print_view_refused{"view connections refused"};
PrintLimit g_print_view_resources{"view connections without resources"};

constexpr int kRings = 2;  // [0] record ring (main streams), [1] network ring (second streams)

// One attached ring, shared read-only by its sender after start.
struct NetViewRing {
  ShmRingReader attach{};  // owns the attachment; its position is not used
  bool ok = false;
};

// One granted stream. Made by its access thread, owned by its ring's sender
// from the hand-off on (only that thread touches it then).
struct NetViewConn {
  int fd = -1;                                    // non-blocking view socket
  NetViewStream s;                                // choices and per-channel I-frame state
  uint32_t wake_bits = 0;                         // NetView_WakeBits(s), kept with the choices
  const std::atomic<uint8_t> *in_use = nullptr;   // the session's slot flag
  std::unique_ptr<uint8_t[]> dec_buf;             // the viewer's messages
  NetMsgDecoder dec;
  std::vector<uint8_t> pending;                   // the frame the socket has not taken whole
  size_t pending_off = 0;                         // first unsent byte of pending
  bool behind = false;                            // its socket filled: it reads the ring on its own
  ShmRingReader own{};                            // its own position while behind
  uint64_t resume_at = 0;                         // back with the sender: items before are its own
  bool gone = false;                              // ends at the end of the pass
};

// Hand-off of granted streams from the access threads to a ring's sender.
struct NetViewSender {
  std::mutex mutex;                     // guards handoff and accepting
  std::condition_variable cv;           // a stream was handed over
  std::vector<NetViewConn *> handoff;   // granted, not yet taken by the sender
  bool accepting = false;               // the sender runs and takes streams
  std::atomic<int> waiting{0};          // handoff.size(), read without the lock
  std::atomic<int> alive{0};            // 1 from start until the thread ended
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
  std::atomic<int> connections{0};       // connections open (access step or streaming)
  NetViewConfig cfg;                     // written by start before any thread
  NetViewRing rings[kRings];             // written by start before any thread
  NetViewSender senders[kRings];         // one per ring
  std::atomic<uint64_t> accepted{0}, refused{0}, streams{0}, frames{0}, bytes{0}, resyncs{0},
      lag_jumps{0}, overwritten{0};
  std::atomic<int> behind{0};            // streams now reading on their own, behind their sender
};

NetViewModule g_netview;  // the module's one record

// A connection handed from the listener to its thread.
struct NetViewClient {
  sockaddr_in peer;  // filled by accept; its address is checked at access
  int socket;        // non-blocking view socket
};

constexpr size_t kFrameCap = (size_t)PES_MAX_LEN + NET_FRAME_OVERHEAD;
constexpr int kEventsPerPoll = 64;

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

int Senders_Alive() {
  int n = 0;
  for (const NetViewSender &snd : g_netview.senders) n += snd.alive.load();
  return n;
}

// Waits up to ms for every connection and sender of an earlier run to end.
// 1 when none is left.
int NetView_Drain(int ms) {
  const int64_t end = Clock_MonoMs() + ms;
  while ((g_netview.connections.load() || Senders_Alive()) && Clock_MonoMs() < end) Sleep_Ms(5);
  return g_netview.connections.load() || Senders_Alive() ? 0 : 1;
}

// Sends an access answer carrying the request's IDCode: bare, or NO_RIGHT
// with the refused request's Type. 1 sent whole.
int NetView_Answer(int fd, int32_t type, int32_t id_code, const NetWait *w) {
  uint8_t out[sizeof(NET_WORD_MSG)];
  const int32_t refused = MEDIA_ACCESS;
  const bool word = type == NO_RIGHT;
  const uint32_t n = NetMsg_Build(out, sizeof out, NET_DIR_TO_CLIENT, type, id_code, word ? &refused : nullptr,
                                  word ? (uint32_t)sizeof refused : 0);
  if (n == 0) return 0;
  return Net_SendAll(fd, out, n, 0, w) == (long)n ? 1 : 0;
}

// ---- The sender of one ring ------------------------------------------------

// Wake bits of what a stream follows: its video channels and its audio
// channel (an audio value naming no input follows nothing); nothing while
// no video channel is chosen, since nothing is sent then.
uint32_t NetView_WakeBits(const NetViewStream &s) {
  if (s.video_mask == 0) return 0;
  uint32_t audio = 0;
  if (s.audio_value > 0 && (uint32_t)s.audio_value <= g_netview.cfg.audio_inputs)
    audio = 1u << (s.audio_value - 1);
  return ShmWake_Mask(s.video_mask, audio);
}

void NetView_Watch(int ep, NetViewConn *c, bool writable) {
  epoll_event ev{};
  ev.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
  ev.data.ptr = c;
  (void)epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &ev);
}

// Reads what the viewer sent (at most a few messages a pass) and applies
// it. 1 go on, 0 end the stream.
int NetView_RecvCommand(NetViewConn *c) {
  for (int k = 0; k < NETVIEW_COMMANDS_PER_PASS; k++) {
    uint8_t chunk[512];
    const uint32_t want = NetMsgDecoder_Want(&c->dec);
    if (want == 0) return 0;
    const ssize_t got = ::recv(c->fd, chunk, want < sizeof chunk ? want : sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 1;
    if (got <= 0) {
      PrintLimit_Printf(&g_print_view_closed, 0, "%s:connection has been closed by remote site.\n",
                        "NetView_RecvCommand");
      return 0;
    }
    size_t off = 0;
    while (off < (size_t)got) {
      size_t used = 0;
      NetMsg m;
      const int res = NetMsgDecoder_Feed(&c->dec, chunk + off, (size_t)got - off, &used, &m);
      off += used;
      if (NetDecode_IsFatal(res)) {
        PrintLimit_Printf(&g_print_view_closed, 0, "%s:connection has been closed by remote site.\n",
                          "NetView_RecvCommand");
        return 0;
      }
      if (res != NET_DECODE_MSG) continue;  // broken framing: ignored, the next message follows
      if (m.id_code != c->s.slot) {
        PrintLimit_Printf(&g_print_view_other, 0, "%s:recv message error\nClientMsg.IDCode=%d NetUserID=%d\n",
                          "NetView_RecvCommand", m.id_code, c->s.slot);
        continue;
      }
      const uint32_t live = g_netview.cfg.ops.live_mask ? g_netview.cfg.ops.live_mask(c->s.slot) : 0;
      const int go_on = NetView_ApplyCommand(&c->s, m, live);
      c->wake_bits = NetView_WakeBits(c->s);
      if (go_on == NETVIEW_CMD_END) return 0;
    }
  }
  return 1;
}

enum NETVIEW_SENT : int {
  NETVIEW_SEND_FAILED = 0,  // the connection failed
  NETVIEW_SENT_WHOLE = 1,   // the socket took the whole frame
  NETVIEW_SENT_HELD = 2,    // the socket is full: the rest is the pending frame
};

// Gives the socket what it takes of the pending frame. 1 all sent, 0 the
// socket is full, -1 the connection failed.
int NetView_Flush(NetViewConn *c) {
  while (c->pending_off < c->pending.size()) {
    const ssize_t k = ::send(c->fd, c->pending.data() + c->pending_off, c->pending.size() - c->pending_off,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (k <= 0) return -1;
    c->pending_off += (size_t)k;
  }
  c->pending.clear();
  c->pending_off = 0;
  if (c->pending.capacity() > NETVIEW_PENDING_KEEP) c->pending.shrink_to_fit();  // after a large frame
  return 1;
}

// One frame to a stream with nothing pending (NETVIEW_SENT).
int NetView_SendFrame(NetViewConn *c, const uint8_t *frame, size_t n) {
  size_t sent = 0;
  for (;;) {
    const ssize_t k = ::send(c->fd, frame, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      PrintLimit_Printf(&g_print_view_send, 0, "NetSys_sendn2() error in NetView_Send_TCPStream():%d\n", c->s.slot);
      return NETVIEW_SEND_FAILED;
    }
    sent = k > 0 ? (size_t)k : 0;
    break;
  }
  g_netview.frames++;
  g_netview.bytes += n;
  if (sent == n) return NETVIEW_SENT_WHOLE;
  c->pending.assign(frame + sent, frame + n);
  c->pending_off = 0;
  return NETVIEW_SENT_HELD;
}

// Copies an item out of the ring as a frame and checks that the writer
// reached none of its bytes meanwhile (the ring's end code included).
// Bytes in frame, 0 when the item was overwritten: it is never sent.
size_t NetView_CopyItem(const ShmRingReader *r, const ShmItem &item, uint8_t *frame) {
  const size_t n = NetFrame_Build(frame, kFrameCap, item.head, item.payload, item.head.len);
  const bool tail_ok = std::memcmp(item.item + item.item_len - END_CODE_SIZE, EndCode, END_CODE_SIZE) == 0;
  return n != 0 && tail_ok && ShmRing_Intact(r, item) ? n : 0;
}

// A stream whose socket filled reads the ring on its own from behind the
// frame it holds, the ring being its buffer, until it is back with the
// sender. Every channel waits for its next I-frame after lost data.
void NetView_FallBehind(int ep, NetViewConn *c, const ShmRingReader *r) {
  c->behind = true;
  c->own = *r;
  NetView_Watch(ep, c, true);
  g_netview.behind++;
}

// A reader more than the lag limit behind the writer jumps to it; its
// streams then restart every channel at the next I-frame. 1 jumped.
int NetView_LagRule(ShmRingReader *r) {
  if (ShmRing_Lag(r) <= NETVIEW_LAG_LIMIT) return 0;
  PrintLimit_Printf(&g_print_view_lag, 0, "delay too much, pRead=pWrite\n");
  ShmRing_Skip(r);
  g_netview.lag_jumps++;
  return 1;
}

// A stream behind the sender, its socket writable again: the pending frame,
// then its items from its own position until the socket is full again or it
// reaches the sender's position (shared_at) and rejoins the sender's walk.
// 1 go on, 0 the connection failed.
int NetView_CatchUp(int ep, NetViewConn *c, uint64_t shared_at, uint8_t *frame) {
  const int flushed = NetView_Flush(c);
  if (flushed <= 0) return flushed == 0 ? 1 : 0;
  for (;;) {
    if (NetView_LagRule(&c->own)) NetViewStream_RestartAll(&c->s);
    if (c->own.at >= shared_at) break;
    ShmItem item;
    const int res = ShmRing_Next(&c->own, &item);
    if (res == SHM_READ_EMPTY || res == SHM_READ_ERROR) break;
    if (res == SHM_READ_RESYNC) {
      g_netview.resyncs++;
      NetViewStream_RestartAll(&c->s);
      continue;
    }
    if (c->s.video_mask == 0 || NetView_PickItem(&c->s, item.head) != NETVIEW_SEND) continue;
    const size_t n = NetView_CopyItem(&c->own, item, frame);
    if (n == 0) {
      g_netview.overwritten++;
      ShmRing_Skip(&c->own);
      NetViewStream_RestartAll(&c->s);
      continue;
    }
    const int sent = NetView_SendFrame(c, frame, n);
    if (sent != NETVIEW_SENT_WHOLE) return sent == NETVIEW_SENT_HELD ? 1 : 0;
  }
  // Caught up (or jumped past the sender): the sender's walk serves it
  // again from the item where its own reading stopped.
  c->behind = false;
  c->resume_at = c->own.at;
  NetView_Watch(ep, c, false);
  g_netview.behind--;
  return 1;
}

void NetView_RestartAll(std::vector<NetViewConn *> &conns) {
  for (NetViewConn *c : conns) NetViewStream_RestartAll(&c->s);
}

// The frames of one pass, copied out of the ring and checked, in ring order.
struct PassFrame {
  PesHeader head;
  uint32_t bits;        // ShmWake_ItemBits(head)
  size_t off, len;      // the frame's bytes in the pass buffer
  uint64_t at;          // the item's start (Written count)
  ShmRingReader after;  // the sender's reader just behind the item
};
struct PassBatch {
  std::unique_ptr<uint8_t[]> buf;  // kPassCap bytes
  size_t used = 0;
  std::vector<PassFrame> frames;
};
constexpr size_t kPassBytes = 256 * 1024;            // frames gathered before they go out
constexpr size_t kPassCap = kPassBytes + kFrameCap;  // room for one more frame beyond

// The pass's frames go out stream by stream, the streams of one session
// next to each other: a viewer whose streams share one waiter is woken once
// a pass rather than once a frame. Each stream still gets its frames in
// ring order.
void NetView_SendBatch(int ep, PassBatch &b, std::vector<NetViewConn *> &conns) {
  if (b.frames.empty()) return;
  for (NetViewConn *c : conns) {
    for (const PassFrame &f : b.frames) {
      if (c->gone || c->behind) break;
      if (f.at < c->resume_at || !(c->wake_bits & f.bits)) continue;  // nothing chosen: nothing sent
      if (NetView_PickItem(&c->s, f.head) != NETVIEW_SEND) continue;
      const int sent = NetView_SendFrame(c, b.buf.get() + f.off, f.len);
      if (sent == NETVIEW_SEND_FAILED) c->gone = true;
      else if (sent == NETVIEW_SENT_HELD) NetView_FallBehind(ep, c, &f.after);
    }
  }
  b.frames.clear();
  b.used = 0;
}

// Every new item of the ring, once, to every stream with the sender that
// takes it. An item is copied out once and checked against the writer
// before any byte of it goes to a socket; what was gathered goes out before
// the streams restart (damage, an overwritten item, the sender's own jump).
void NetView_SendItems(int ep, ShmRingReader *r, PassBatch &b, std::vector<NetViewConn *> &conns) {
  uint32_t follow = 0;
  for (const NetViewConn *c : conns)
    if (!c->gone && !c->behind) follow |= c->wake_bits;
  for (;;) {
    ShmItem item;
    const int res = ShmRing_Next(r, &item);
    if (res == SHM_READ_EMPTY || res == SHM_READ_ERROR) break;
    if (res == SHM_READ_RESYNC) {
      NetView_SendBatch(ep, b, conns);
      g_netview.resyncs++;
      NetView_RestartAll(conns);
      continue;
    }
    const uint32_t bits = ShmWake_ItemBits(item.head);
    if (bits & follow) {
      if (b.used + kFrameCap > kPassCap) NetView_SendBatch(ep, b, conns);
      const size_t n = NetView_CopyItem(r, item, b.buf.get() + b.used);
      if (n == 0) {  // overwritten while copied: never sent; every stream restarts
        NetView_SendBatch(ep, b, conns);
        g_netview.overwritten++;
        ShmRing_Skip(r);
        NetView_RestartAll(conns);
        continue;
      }
      b.frames.push_back(PassFrame{item.head, bits, b.used, n, item.at, *r});
      b.used += n;
    }
    // The sender itself fell too far behind.
    if (ShmRing_Lag(r) > NETVIEW_LAG_LIMIT) {
      NetView_SendBatch(ep, b, conns);
      if (NetView_LagRule(r)) NetView_RestartAll(conns);
    }
  }
  NetView_SendBatch(ep, b, conns);
}

// Viewer messages, writable sockets, streams too far behind and ended
// sessions of every stream.
void NetView_PollConns(int ep, const ShmRingReader *r, uint8_t *frame, std::vector<NetViewConn *> &conns) {
  epoll_event evs[kEventsPerPoll];
  const int n = epoll_wait(ep, evs, kEventsPerPoll, 0);
  for (int i = 0; i < n; i++) {
    NetViewConn *c = static_cast<NetViewConn *>(evs[i].data.ptr);
    if (c->gone) continue;
    if (!c->gone && (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !NetView_RecvCommand(c))
      c->gone = true;
    if (!c->gone && c->behind && (evs[i].events & EPOLLOUT) && !NetView_CatchUp(ep, c, r->at, frame))
      c->gone = true;
  }
  for (NetViewConn *c : conns) {
    if (c->in_use && !c->in_use->load(std::memory_order_relaxed)) c->gone = true;
    if (c->behind && !c->gone && NetView_LagRule(&c->own)) NetViewStream_RestartAll(&c->s);
  }
}

void NetView_EndConn(NetViewConn *c) {
  if (c->behind) g_netview.behind--;
  PrintLimit_Printf(&g_print_view_ended, 0, "return NetView_Send_TCPStream(), UserID=%d\nNETVIEW_Client_%d will exit\n",
                    c->s.slot, c->s.slot);
  ::close(c->fd);  // also leaves the epoll set
  delete c;
  g_netview.connections--;
}

// Takes the streams handed over since the last pass.
void NetView_TakeStreams(NetViewSender &snd, int ep, ShmRingReader *r, std::vector<NetViewConn *> &conns) {
  std::vector<NetViewConn *> got;
  {
    std::lock_guard<std::mutex> lk(snd.mutex);
    got.swap(snd.handoff);
    snd.waiting = 0;
  }
  // A sender that served nobody starts again at the writer: a stream never
  // gets what was written before it came.
  if (conns.empty() && !got.empty()) ShmRing_Skip(r);
  for (NetViewConn *c : got) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = c;
    if (epoll_ctl(ep, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
      V_FAIL_LIMITED(&g_print_view_resources, 0, "view socket of slot %d: epoll: %s\n", c->s.slot,
                     std::strerror(errno));
      NetView_EndConn(c);
      continue;
    }
    conns.push_back(c);
  }
  // The streams of one session next to each other (see NetView_SendBatch).
  std::stable_sort(conns.begin(), conns.end(),
                   [](const NetViewConn *a, const NetViewConn *b) { return a->s.slot < b->s.slot; });
}

// The sender loop of one ring. A pass takes new streams, looks at the
// viewers' sockets, sends every new item to the streams that take it and
// sleeps until the writer adds an item of any stream's channels.
void NetView_Send_TCPStream(int ri) {
  NetViewSender &snd = g_netview.senders[ri];
  NetViewRing &ring = g_netview.rings[ri];
  ShmRingReader r{};
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[kFrameCap]);
  PassBatch batch;
  batch.buf.reset(new (std::nothrow) uint8_t[kPassCap]);
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  std::vector<NetViewConn *> conns;
  if (!ring.ok || !ShmRing_ReaderInit(&r, ring.attach.base, ring.attach.size, Ring_Carries())) {
    V_FAIL("%s ring: write position unreadable\n", ri == 0 ? "record" : "network");
  } else if (!frame || !batch.buf || ep < 0) {
    V_FAIL("%s ring sender: %s\n", ri == 0 ? "record" : "network",
           frame && batch.buf ? std::strerror(errno) : "out of memory");
  } else {
    int64_t pass_ms = Clock_MonoMs();
    while (!g_netview.stop->load()) {
      if (snd.waiting.load()) NetView_TakeStreams(snd, ep, &r, conns);
      if (conns.empty()) {
        std::unique_lock<std::mutex> lk(snd.mutex);
        snd.cv.wait_for(lk, std::chrono::milliseconds(NETVIEW_IDLE_WAIT_MS),
                        [&] { return !snd.handoff.empty() || g_netview.stop->load(); });
        continue;
      }
      NetView_PollConns(ep, &r, frame.get(), conns);
      NetView_SendItems(ep, &r, batch, conns);
      uint32_t bits = 0;
      size_t kept = 0;
      for (NetViewConn *c : conns) {
        if (c->gone) {
          NetView_EndConn(c);
          continue;
        }
        bits |= c->wake_bits;
        conns[kept++] = c;
      }
      conns.resize(kept);
      // The writer's items come one by one at staggered instants: a pass
      // waits out its interval, so one wake carries the frames of several
      // (a wake costs more than the sends of a frame).
      const int64_t since = Clock_MonoMs() - pass_ms;
      if (since < NETVIEW_PASS_MS) Sleep_Ms((int)(NETVIEW_PASS_MS - since));
      (void)ShmRing_Wait(&r, bits, NETVIEW_WRITER_WAIT_MS);
      pass_ms = Clock_MonoMs();
    }
  }
  {
    std::lock_guard<std::mutex> lk(snd.mutex);
    snd.accepting = false;
    conns.insert(conns.end(), snd.handoff.begin(), snd.handoff.end());
    snd.handoff.clear();
    snd.waiting = 0;
  }
  for (NetViewConn *c : conns) NetView_EndConn(c);
  if (ep >= 0) ::close(ep);
}

// Hands a granted stream to its ring's sender. 1 taken, 0 the sender has
// stopped (the caller still owns the stream).
int NetView_HandOff(int ri, NetViewConn *c) {
  NetViewSender &snd = g_netview.senders[ri];
  {
    std::lock_guard<std::mutex> lk(snd.mutex);
    if (!snd.accepting) return 0;
    snd.handoff.push_back(c);
    snd.waiting = (int)snd.handoff.size();
  }
  snd.cv.notify_one();
  return 1;
}

// The access step of one connection: the first message, the session check
// and the answer; a granted stream goes to its ring's sender.
void *NetView_Tcp_Process(void *arg) {
  NetViewClient c = *static_cast<NetViewClient *>(arg);
  delete static_cast<NetViewClient *>(arg);
  pthread_setname_np(pthread_self(), "netview_conn");
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[NET_MSG_MAX_TO_RECORDER]);
  NetMsgDecoder dec;
  bool handed = false;
  if (buf && NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER)) {
    const NetWait first = NetWait_FirstMessage(g_netview.stop);
    NetMsg m;
    int res = Net_RecvMsg(c.socket, &dec, &first, &m);
    int slot = -1;
    uint32_t code = 0;
    int32_t stream_type = 0;
    const char *why = nullptr;
    bool granted = false;
    int32_t refusal = MEDIA_ACCESS_REFUSED;
    const uint32_t ip = c.peer.sin_addr.s_addr;
    if (res != NET_DECODE_MSG) {
      PrintLimit_Printf(&g_print_view_refused, ip, "%s: receive message failed! (%s)\n", "NetView_Tcp_Process",
                        NetDecode_Text(res));
    } else if (!NetView_ParseAccess(m.data, m.size, &slot, &code, &stream_type, &why)) {
      PrintLimit_Printf(&g_print_view_refused, ip, "NetView_Tcp_Process: %s\n", why);
    } else if (g_netview.stop->load()) {
      why = "stopping";
    } else if (!g_netview.cfg.ops.verify || !g_netview.cfg.ops.verify(slot, code, ip)) {
      PrintLimit_Printf(&g_print_view_refused, ip, "NetSys_NetUserVerify() return FALSE,can't login\n");
    } else if (((g_netview.cfg.ops.live_mask ? g_netview.cfg.ops.live_mask(slot) : 0) &
                NetView_DeviceChannels(g_netview.cfg.video_channels)) == 0) {
      // A user who may watch no channel would be sent no picture: the
      // viewer hears why at once rather than a stream that stays silent.
      PrintLimit_Printf(&g_print_view_refused, ip, "NetView_Tcp_Process: user of slot %d has no live right\n", slot);
      refusal = NO_RIGHT;
    } else {
      granted = true;
    }
    const int32_t id = res == NET_DECODE_MSG ? m.id_code : 0;
    if (granted) {
      const std::atomic<uint8_t> *in_use = g_netview.cfg.ops.in_use ? g_netview.cfg.ops.in_use(slot) : nullptr;
      const NetWait w = NetWait_Session(g_netview.stop, in_use);
      auto *conn = new (std::nothrow) NetViewConn;
      if (!conn) {
        V_FAIL_LIMITED(&g_print_view_resources, ip, "stream of slot %d: out of memory\n", slot);
      } else if (NetView_Answer(c.socket, MEDIA_ACCESS_ACCEPT, id, &w)) {
        // Nothing behind the access request was read: the decoder starts
        // afresh on the viewer's next message.
        NetMsgDecoder_Reset(&dec);
        conn->fd = c.socket;
        conn->in_use = in_use;
        conn->dec = dec;
        conn->dec_buf = std::move(buf);
        NetViewStream_Init(&conn->s, slot, g_netview.cfg.video_channels);
        const int ri = stream_type == NET_STREAM_MAIN ? 0 : 1;
        handed = NetView_HandOff(ri, conn) == 1;
        if (handed) g_netview.streams++;
        else delete conn;
      } else {
        PrintLimit_Printf(&g_print_view_send, ip, "NetView_Tcp_Process:Send error in MEDIA_ACCESS_ACCEPT\n");
        delete conn;
      }
      if (!handed) PrintLimit_Printf(&g_print_view_ended, ip, "NETVIEW_Client_%d will exit\n", slot);
    } else {
      g_netview.refused++;
      if (res != NET_ERR_CLOSED && res != NET_ERR_TIMEOUT && !NetView_Answer(c.socket, refusal, id, &first))
        PrintLimit_Printf(&g_print_view_send, ip, "NetView_Tcp_Process:Send error in %s\n",
                          refusal == NO_RIGHT ? "NO_RIGHT" : "MEDIA_ACCESS_REFUSED");
    }
  } else {
    V_FAIL_LIMITED(&g_print_view_resources, c.peer.sin_addr.s_addr, "receive buffer: out of memory\n");
  }
  if (!handed) {
    ::close(c.socket);
    g_netview.connections--;
  }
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
    const uint32_t mask = (uint32_t)w.Word1 & live_mask & NetView_DeviceChannels(s->video_channels);
    // A channel that joins waits for its next I-frame: its P-frames were
    // not followed while it was off.
    const uint32_t added = mask & ~s->video_mask;
    for (uint32_t c = 0; c < NETVIEW_MAX_VIDEO; c++)
      if (added & (1u << c)) s->need_iframe[c] = 1;
    s->video_mask = mask;
  }
  return NETVIEW_CMD_GO_ON;
}

uint32_t NetView_DeviceChannels(uint32_t video_channels) {
  return video_channels >= 32 ? 0xFFFFFFFFu : (1u << video_channels) - 1;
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
      PrintLimit_Printf(&g_print_view_resources, peer.sin_addr.s_addr, "Create thread failure! %s\n",
                        std::strerror(errno));
      delete c;
      ::close(fd);
      continue;
    }
    g_netview.accepted++;
  }
  // Access threads and senders see the stop within one wait step.
  for (NetViewSender &snd : g_netview.senders) snd.cv.notify_all();
  (void)NetView_Drain(NETVIEW_DRAIN_MS);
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

// Starts the sender of each ring (the rings are attached). 1 both run; 0
// none does (a started one ends on the stop flag).
int NetView_StartSenders() {
  for (int i = 0; i < kRings; i++) {
    NetViewSender &snd = g_netview.senders[i];
    {
      std::lock_guard<std::mutex> lk(snd.mutex);
      snd.accepting = true;
    }
    snd.alive = 1;
    pthread_attr_t attr;
    pthread_t tid;
    int ok = pthread_attr_init(&attr) == 0;
    if (ok) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      ok = pthread_create(&tid, &attr, pthread_netview_send, reinterpret_cast<void *>((intptr_t)i)) == 0;
      pthread_attr_destroy(&attr);
    }
    if (!ok) {
      std::printf("Create thread failure! %s\n", std::strerror(errno));
      std::lock_guard<std::mutex> lk(snd.mutex);
      snd.accepting = false;
      snd.alive = 0;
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

void *pthread_netview_send(void *arg) {
  const int ri = (int)reinterpret_cast<intptr_t>(arg) == 0 ? 0 : 1;
  pthread_setname_np(pthread_self(), ri == 0 ? "netview_send_m" : "netview_send_s");
  NetView_Send_TCPStream(ri);
  g_netview.senders[ri].alive = 0;
  return nullptr;
}

void *pthread_netview(void *) {
  pthread_setname_np(pthread_self(), "pthread_netview");
  NetModuleState &mod = NetModule_Get(NET_MODULE_NETVIEW);
  mod.thread_id.store(NetThread_Id());
  std::printf("\t  !!! pthread_netview start! pid=%d\n", (int)getpid());
  // Viewers of a previous run end on its stop flag; it is cleared only after.
  const int drained = NetView_Drain(NETVIEW_DRAIN_MS);
  mod.stop.store(0);
  if (!drained) {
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
  if (NetView_AttachRings() && NetView_StartSenders()) lfd = NetModule_Listen(NET_MODULE_NETVIEW);
  if (lfd < 0) {  // a sender that started ends on the stop flag
    mod.stop.store(1);
    (void)NetView_Drain(NETVIEW_DRAIN_MS);
  } else {
    g_netview.listener_alive = 1;
    NetView_Serve(lfd);
    g_netview.listener_alive = 0;
  }
  NetModule_Finish(NET_MODULE_NETVIEW);
  std::printf("pthread_netview_tcp() exit\n");
  return nullptr;
}

int NetView_Start(const NetViewConfig &cfg) {
  if (g_netview.listener_alive.load() || g_netview.connections.load() || Senders_Alive()) {
    V_FAIL("view server: already running\n");
    return 0;
  }
  g_netview.own_stop = 0;
  g_netview.stop = &g_netview.own_stop;
  NetView_SetConfig(cfg);
  if (!NetView_AttachRings()) return 0;
  int fd = Net_Listen(cfg.host, cfg.port, NET_LISTEN_BACKLOG);
  if (fd < 0) return 0;
  if (!NetView_StartSenders()) {
    g_netview.own_stop = 1;
    (void)NetView_Drain(NETVIEW_DRAIN_MS);
    ::close(fd);
    return 0;
  }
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
    g_netview.own_stop = 1;
    (void)NetView_Drain(NETVIEW_DRAIN_MS);
    return 0;
  }
  return 1;
}

int NetView_Stop(int wait_ms) {
  g_netview.own_stop = 1;
  for (NetViewSender &snd : g_netview.senders) snd.cv.notify_all();
  const int64_t end = Clock_MonoMs() + wait_ms;
  while (g_netview.listener_alive.load() && Clock_MonoMs() < end) Sleep_Ms(5);
  const int64_t left = end - Clock_MonoMs();
  if (!NetView_Drain(left > 0 ? (int)left : 0) || g_netview.listener_alive.load()) return 0;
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
  s.behind = g_netview.behind;
  s.connections = g_netview.connections;
  s.senders = Senders_Alive();
  return s;
}
