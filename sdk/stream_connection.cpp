// Stream connections (interface in sdk/stream_connection.h): connect with a
// time-out, whole sends and bounded receives on a non-blocking socket, the
// access exchange, and the receive thread that parses the frame stream
// through the shared frame reader into the connection's queue. Entered by
// the owner's threads and the receive thread. Never trusts a length from
// the recorder: the answer's TotalSize and every frame's ItemSize are
// checked before a byte is copied.
#include "sdk/stream_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "sdk/stream_poller.h"

namespace {

// poll for one event: 1 ready, 0 time-out, -1 error.
int Sock_Wait(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r == 0 ? 0 : 1;
  }
}

// The access answer is a bare message; a longer one is not an answer.
constexpr uint32_t kAccessAnswerMax = 64;

void Sock_Close(StreamConnection *c) {
  int fd = c->socket.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace

namespace {

// Connects a new non-blocking socket with the receive buffer of its variant.
int ConnectWith(StreamConnection *c, uint32_t addr, uint16_t port, bool talk);

}  // namespace

int ConnectStreamSocket(StreamConnection *c, uint32_t addr, uint16_t port) {
  return ConnectWith(c, addr, port, false);
}

int ConnectTalkSocket(StreamConnection *c, const char *ip, uint16_t port) {
  in_addr a{};
  if (!ip || inet_pton(AF_INET, ip, &a) != 1) {
    V_FAIL("%s: not an IPv4 address\n", ip ? ip : "(null)");
    return 1;
  }
  return ConnectWith(c, a.s_addr, port, true);
}

int OpenTalkConnection(FrameQueue *queue, uint16_t port, const char *ip, StreamConnection *c) {
  if (!c) return 1;
  c->queue = queue;
  if (ConnectTalkSocket(c, ip, port) == 0) return 0;
  StreamConnection_StopReceive(c);
  Sock_Close(c);
  return 1;
}

namespace {

int ConnectWith(StreamConnection *c, uint32_t addr, uint16_t port, bool talk) {
  if (!c) return 1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    V_FAIL("socket for port %u: %s\n", port, std::strerror(errno));
    return 1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    V_FAIL("non-blocking mode: %s\n", std::strerror(errno));
    ::close(fd);
    return 1;
  }
  // Large receive buffers take whole I-frames in few calls; the host keeps
  // the largest value it accepts. Talk carries small voice frames.
  if (talk) {
    const int size = STREAM_TALK_RCVBUF;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  } else {
    for (int size = 0; size < STREAM_RCVBUF_LIMIT; size += STREAM_RCVBUF_STEP)
      (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = addr;
  int r = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  if (r < 0 && errno != EINPROGRESS) {
    V_FAIL("connect port %u: %s\n", port, std::strerror(errno));
    ::close(fd);
    return 1;
  }
  if (r < 0) {
    const int64_t end = Clock_MonoMs() + STREAM_CONNECT_TIMEOUT_MS;
    int w = 0;
    do {
      const int64_t left = end - Clock_MonoMs();
      w = Sock_Wait(fd, POLLOUT, left > 0 ? (int)left : 0);
    } while (w == 0 && Clock_MonoMs() < end);
    int err = 0;
    socklen_t len = sizeof err;
    // A refused connect also makes the socket writable: its error decides.
    if (w <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err != 0) {
      V_FAIL("connect port %u: %s\n", port,
             w == 0 ? "timed out" : std::strerror(err ? err : errno));
      ::close(fd);
      return 1;
    }
  }
  c->socket.store(fd);
  return 0;
}

}  // namespace

int OpenStreamConnection(FrameQueue *queue, uint16_t port, StreamConnection *c, uint32_t addr) {
  if (!c) return 1;
  c->queue = queue;
  if (ConnectStreamSocket(c, addr, port) == 0) return 0;
  StreamConnection_StopReceive(c);
  Sock_Close(c);
  return 1;
}

int SendStreamData(StreamConnection *c, const void *bytes, uint32_t count) {
  if (!c || !bytes) return 1;
  const int fd = c->socket.load();
  if (fd <= 0) return 1;
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  uint32_t left = count;
  while (left > 0) {
    if (Sock_Wait(fd, POLLOUT, STREAM_SEND_WAIT_MS) != 1) return 1;
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return 1;
    }
    p += n;
    left -= (uint32_t)n;
  }
  return 0;
}

long ReceiveStreamData(StreamConnection *c, void *buf, uint32_t count) {
  if (!c || !buf) return -1;
  const int fd = c->socket.load();
  if (fd < 0) return -1;
  uint8_t *p = static_cast<uint8_t *>(buf);
  uint32_t got = 0;
  int timeouts = 0;
  while (got < count) {
    int w = Sock_Wait(fd, POLLIN, STREAM_RECV_WAIT_MS);
    if (w < 0) return -1;
    if (w == 0) {
      if (++timeouts >= STREAM_RECV_MAX_WAITS) break;
      continue;
    }
    ssize_t n = ::recv(fd, p + got, count - got, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return -2;
    got += (uint32_t)n;
  }
  return (long)got;
}

int StreamConnection_Access(StreamConnection *c, int32_t id_code, uint32_t access_code,
                            int32_t stream_type) {
  return StreamConnection_AccessWithin(c, id_code, access_code, stream_type, 0) == STREAM_ACCESS_ACCEPTED;
}

namespace {

// Receives exactly n bytes: within wait_ms in all, or (wait_ms 0) by
// ReceiveStreamData's waits. 1 / 0.
int ReceiveExact(StreamConnection *c, uint8_t *buf, uint32_t n, int wait_ms) {
  if (wait_ms <= 0) return ReceiveStreamData(c, buf, n) == (long)n;
  const int fd = c->socket.load();
  const int64_t end = Clock_MonoMs() + wait_ms;
  uint32_t got = 0;
  while (got < n) {
    const int64_t left = end - Clock_MonoMs();
    if (left <= 0 || Sock_Wait(fd, POLLIN, (int)left) != 1) return 0;
    const ssize_t r = ::recv(fd, buf + got, n - got, 0);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (r <= 0) return 0;
    got += (uint32_t)r;
  }
  return 1;
}

}  // namespace

int StreamConnection_AccessWithin(StreamConnection *c, int32_t id_code, uint32_t access_code,
                                  int32_t stream_type, int wait_ms) {
  NET_MEDIA_ACCESS_MSG m{};
  m.AccessCode = access_code;
  m.IDCopy = id_code;
  m.StreamType = stream_type > 0 ? NET_STREAM_SECOND : NET_STREAM_MAIN;
  if (NetMsg_Encode(&m, NET_DIR_TO_RECORDER, MEDIA_ACCESS, id_code) != sizeof m ||
      SendStreamData(c, &m, sizeof m) != 0) {
    V_FAIL("MEDIA_ACCESS of slot %d: send failed\n", id_code);
    return STREAM_ACCESS_NO_ANSWER;
  }
  const int64_t start = Clock_MonoMs();
  uint8_t answer[kAccessAnswerMax];
  NET_MSG_HEAD head;
  if (!ReceiveExact(c, answer, sizeof head, wait_ms)) {
    V_FAIL("MEDIA_ACCESS of slot %d: no answer\n", id_code);
    return STREAM_ACCESS_NO_ANSWER;
  }
  std::memcpy(&head, answer, sizeof head);
  if (std::memcmp(head.StartCode, NetStartCode, sizeof NetStartCode) != 0 ||
      head.TotalSize < NET_MSG_BARE_SIZE || head.TotalSize > sizeof answer) {
    V_FAIL("MEDIA_ACCESS of slot %d: answer with size %u refused\n", id_code, head.TotalSize);
    return STREAM_ACCESS_NO_ANSWER;
  }
  const uint32_t rest = head.TotalSize - (uint32_t)sizeof head;
  const int left = wait_ms > 0 ? (int)std::max<int64_t>(1, wait_ms - (Clock_MonoMs() - start)) : 0;
  if (!ReceiveExact(c, answer + sizeof head, rest, left)) {
    V_FAIL("MEDIA_ACCESS of slot %d: answer cut short\n", id_code);
    return STREAM_ACCESS_NO_ANSWER;
  }
  NetMsg msg;
  if (NetMsg_Check(NET_DIR_TO_CLIENT, answer, head.TotalSize, &msg) != NET_DECODE_MSG) {
    V_FAIL("MEDIA_ACCESS of slot %d: damaged answer\n", id_code);
    return STREAM_ACCESS_NO_ANSWER;
  }
  if (msg.type == NO_RIGHT) {
    V_FAIL("MEDIA_ACCESS of slot %d: refused: the user has no right to it\n", id_code);
    return STREAM_ACCESS_NO_RIGHT;
  }
  if (msg.type != MEDIA_ACCESS_ACCEPT) {
    V_FAIL("MEDIA_ACCESS of slot %d: refused (answer type %d)\n", id_code, head.Type);
    return STREAM_ACCESS_REFUSED;
  }
  return STREAM_ACCESS_ACCEPTED;
}

int StreamConnection_SendPlayStatus(StreamConnection *c, int32_t id_code, int32_t status,
                                    int32_t value) {
  if (!c || c->socket.load() < 0) return 0;
  NET_WORD2_MSG m{};
  m.Word0 = status;
  m.Word1 = value;
  if (NetMsg_Encode(&m, NET_DIR_TO_RECORDER, PLAY_STATUS_CHANGE, id_code) != sizeof m) return 0;
  return SendStreamData(c, &m, sizeof m) == 0 ? 1 : 0;
}

int StreamConnection_StartReceive(StreamConnection *c) {
  if (!c || c->has_thread || c->socket.load() < 0) return 0;
  c->stop.store(0);
  c->peer_closed.store(0);
  c->polled = StreamPoller_Add(c->socket.load(), &c->ready);
  if (pthread_create(&c->thread, nullptr, StreamReceiveThread, c) != 0) {
    V_FAIL("receive thread: cannot start\n");
    if (c->polled) StreamPoller_Remove(c->socket.load(), &c->ready);
    c->polled = 0;
    return 0;
  }
  c->has_thread = 1;
  return 1;
}

void StreamConnection_StopReceive(StreamConnection *c) {
  if (!c || !c->has_thread) return;
  c->stop.store(1);
  if (c->polled) StreamReady_Set(&c->ready);
  pthread_join(c->thread, nullptr);
  c->has_thread = 0;
  if (c->polled) StreamPoller_Remove(c->socket.load(), &c->ready);
  c->polled = 0;
}

void CloseStreamConnection(StreamConnection *c) {
  if (!c) return;
  StreamConnection_StopReceive(c);
  Sock_Close(c);
}

namespace {

// Hands one checked frame to the queue as [PesHeader | payload]; waits while
// the queue is full. A frame that can never fit is dropped and counted, so
// the consumer resynchronises at the next I-frame.
void Rx_Deliver(StreamConnection *c, uint8_t *item, const NetFrame &f) {
  const uint32_t len = PES_HEADER_SIZE + f.len;
  if (!c->queue) return;
  if (!FrameQueue_ItemFits(c->queue, len)) {
    c->dropped.fetch_add(1);
    FrameQueue_NoteDropped(c->queue);
    return;
  }
  PesHeader h = f.head;
  h.len = f.len;
  std::memcpy(item, &h, sizeof h);  // the payload already lies behind it
  if (h.data_type == PES_DATA_VIDEO) {
    const timespec now = Clock_WallSpec();
    const uint32_t ms = (uint32_t)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
    const uint32_t delay = ms - h.pts;
    c->delay_ms[delay < STREAM_DELAY_BUCKETS ? delay : STREAM_DELAY_BUCKETS - 1].fetch_add(1);
  }
  while (!c->stop.load()) {
    if (PutQueueItem(c->queue, len, item) == len) {
      c->frames.fetch_add(1);
      return;
    }
    Clock_SleepMs(STREAM_RX_RETRY_MS);
  }
}

}  // namespace

void *StreamReceiveThread(void *arg) {
  StreamConnection *c = static_cast<StreamConnection *>(arg);
  pthread_setname_np(pthread_self(), "stream_rx");
  std::unique_ptr<uint8_t[]> rx(new (std::nothrow) uint8_t[STREAM_RX_BUFFER]);
  // Item under assembly: the PesHeader, then a payload of at most PES_MAX_LEN
  // that the frame reader writes directly behind it.
  std::unique_ptr<uint8_t[]> item(new (std::nothrow) uint8_t[PES_HEADER_SIZE + PES_MAX_LEN]);
  NetFrameReader reader;
  if (!rx || !item || !NetFrameReader_Init(&reader, item.get() + PES_HEADER_SIZE, PES_MAX_LEN)) {
    V_FAIL("receive thread: out of memory\n");
    return nullptr;
  }
  uint32_t bad_seen = 0;
  bool more = false;  // the last receive filled the buffer: more may be waiting
  while (!c->stop.load()) {
    const int fd = c->socket.load();
    if (fd < 0 || (!c->polled && Sock_Wait(fd, POLLIN, STREAM_RX_WAIT_MS) < 0)) {
      Clock_SleepMs(STREAM_RX_RETRY_MS);
      continue;
    }
    // Registered with the poller: its flag says data came since the last
    // look; cleared before the receive, so what comes during it sets it again.
    if (c->polled && !more) (void)StreamReady_Wait(&c->ready, STREAM_RX_WAIT_MS);
    if (c->stop.load()) break;
    ssize_t n = ::recv(fd, rx.get(), STREAM_RX_BUFFER, MSG_DONTWAIT);
    more = n == (ssize_t)STREAM_RX_BUFFER;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) {
      // The connection is gone; the thread ends only by its stop flag.
      c->peer_closed.store(1);
      Clock_SleepMs(STREAM_RX_RETRY_MS);
      continue;
    }
    c->bytes.fetch_add((uint64_t)n);
    size_t off = 0;
    while (off < (size_t)n && !c->stop.load()) {
      size_t used = 0;
      NetFrame f;
      const int r = NetFrameReader_Feed(&reader, rx.get() + off, (size_t)n - off, &used, &f);
      off += used;
      if (reader.bad_frames != bad_seen) {
        // A frame with a length above the format's limit or a damaged end
        // code was dropped: the consumer must not go on as if it came.
        c->dropped.fetch_add(reader.bad_frames - bad_seen);
        FrameQueue_NoteDropped(c->queue);
        bad_seen = reader.bad_frames;
      }
      if (r == NET_FRAME_OK) Rx_Deliver(c, item.get(), f);
    }
  }
  return nullptr;
}
