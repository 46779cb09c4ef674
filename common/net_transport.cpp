// TCP transport of the network protocol (interface in net_transport.h).
// Entered by the listener and connection threads of vigilnet and by the
// client library's threads; keeps no state between calls. Uses poll, so
// descriptors above FD_SETSIZE are as safe as any other.
#include "common/net_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/vlog.h"
#include "platform/clock.h"

namespace {

// 1 ready, 0 step passed, -1 error.
int Sock_Wait(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeout_ms);
    // Any event counts as ready, also POLLERR and POLLHUP, which poll reports unasked; the
    // caller's next socket call then brings out the error.
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// A step of zero or less falls back to 500 ms, because poll would spin on 0 and wait forever on a
// negative value.
int Wait_Step(const NetWait *w) { return w && w->step_ms > 0 ? w->step_ms : NET_WAIT_STEP_MS; }
int Wait_Limit(const NetWait *w) { return w ? w->max_idle_steps : 0; }

bool Sock_Transient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

}  // namespace

int Net_WaitGoesOn(const NetWait *w) {
  if (!w) return 1;
  if (w->stop && w->stop->load() != 0) return 0;
  if (w->in_use && w->in_use->load() == 0) return 0;
  return 1;
}

long Net_SendAll(int fd, const void *buf, size_t len, int flags, const NetWait *w) {
  const auto *p = static_cast<const uint8_t *>(buf);
  size_t done = 0;
  int idle = 0;
  // Chunk 0 offers everything at once. With len 4000 and chunk 1460 the sends offer 1460, 1460 and
  // 1080 bytes if each is taken whole.
  size_t chunk = w && w->chunk ? w->chunk : len;
  while (done < len) {
    if (!Net_WaitGoesOn(w)) return 0;
    // Send first and wait for room only when the socket has none: a poll
    // before every send would double the system calls of a stream.
    size_t want = len - done < chunk ? len - done : chunk;
    // MSG_DONTWAIT keeps a full socket from blocking here even on a blocking descriptor, so the
    // stop flag is still looked at; MSG_NOSIGNAL turns a broken connection into EPIPE.
    ssize_t n = ::send(fd, p + done, want, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += (size_t)n;
      idle = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // errno has a meaning only for n < 0, so n == 0 is tested first.
    if (n == 0 || !Sock_Transient(errno)) return 0;
    int r = Sock_Wait(fd, POLLOUT, Wait_Step(w));
    if (r < 0) return 0;
    // With a limit of 80 the 81st silent step in a row gives up, after about 40.5 s at 500 ms
    // each.
    if (r == 0 && Wait_Limit(w) && ++idle > Wait_Limit(w)) return -1;
  }
  return (long)len;
}

long Net_RecvExact(int fd, void *buf, size_t n, const NetWait *w) {
  auto *p = static_cast<uint8_t *>(buf);
  size_t done = 0;
  int idle = 0;
  while (done < n) {
    if (!Net_WaitGoesOn(w)) return 0;
    // The poll must come before recv, which gets no MSG_DONTWAIT: on a blocking descriptor it
    // would hold the thread past the stop flag.
    int r = Sock_Wait(fd, POLLIN, Wait_Step(w));
    if (r < 0) return 0;
    if (r == 0) {
      if (Wait_Limit(w) && ++idle > Wait_Limit(w)) return -1;
      continue;
    }
    ssize_t got = ::recv(fd, p + done, n - done, 0);
    if (got > 0) {
      done += (size_t)got;
      idle = 0;
      continue;
    }
    if (got < 0 && Sock_Transient(errno)) continue;
    return 0;  // closed by the peer or a hard error
  }
  return (long)n;
}

int Net_RecvMsg(int fd, NetMsgDecoder *dec, const NetWait *w, NetMsg *out) {
  if (!dec) return NET_ERR_CLOSED;
  uint8_t chunk[4096];
  for (;;) {
    uint32_t want = NetMsgDecoder_Want(dec);
    // Net_RecvExact returns 0 for a request of 0 bytes, which would look like a closed connection,
    // so a decoder that wants nothing is answered here, with its own failure code if it has one.
    if (want == 0) return dec->failed ? dec->failed : NET_ERR_CLOSED;
    // Bytes pass through a small local buffer; the decoder never asks for
    // more than the current message still needs.
    size_t n = want < sizeof chunk ? want : sizeof chunk;
    // Each call starts a new idle count, so the step limit applies to each piece, not to the whole
    // message.
    long got = Net_RecvExact(fd, chunk, n, w);
    if (got < 0) return NET_ERR_TIMEOUT;
    if (got == 0) return NET_ERR_CLOSED;
    size_t used = 0;
    int r = NetMsgDecoder_Feed(dec, chunk, (size_t)got, &used, out);
    if (r != NET_DECODE_MORE) return r;
  }
}

int Net_RecvShortMsg(int fd, uint8_t *buf, uint32_t cap, int dir, const NetWait *w, NetMsg *out) {
  NET_MSG_HEAD head;
  if (!buf || cap < sizeof head) return NET_ERR_SIZE_LARGE;
  const long got = Net_RecvExact(fd, buf, sizeof head, w);
  if (got <= 0) return got < 0 ? NET_ERR_TIMEOUT : NET_ERR_CLOSED;
  std::memcpy(&head, buf, sizeof head);
  if (std::memcmp(head.StartCode, NetStartCode, sizeof NetStartCode) != 0) return NET_ERR_START_CODE;
  // Tested before the unsigned subtraction below, which would wrap for a size under the 16-byte
  // head. The minimum of 20 also leaves at least 4 bytes to read, so 0 from that read means
  // failure.
  if (head.TotalSize < NET_MSG_BARE_SIZE) return NET_ERR_SIZE_SMALL;
  if (head.TotalSize > cap) return NET_ERR_SIZE_LARGE;
  const long rest = Net_RecvExact(fd, buf + sizeof head, head.TotalSize - sizeof head, w);
  // The head has already arrived, so an end here, a stop included, is reported as truncated and
  // not as closed.
  if (rest <= 0) return rest < 0 ? NET_ERR_TIMEOUT : NET_ERR_TRUNCATED;
  return NetMsg_Check(dir, buf, head.TotalSize, out);
}

int Net_WaitReadable(int fd, int timeout_ms) { return Sock_Wait(fd, POLLIN, timeout_ms); }

int Net_SetNonBlocking(int fd) {
  int fl = ::fcntl(fd, F_GETFL, 0);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) return -1;
  return 0;
}

namespace {

bool Addr_Parse(const char *host, uint16_t port, sockaddr_in *sa) {
  std::memset(sa, 0, sizeof *sa);
  sa->sin_family = AF_INET;
  sa->sin_port = htons(port);
  const char *h = host && *host ? host : NET_LISTEN_DEFAULT_HOST;
  // inet_pton takes dotted IPv4 text only; host names are not resolved.
  return ::inet_pton(AF_INET, h, &sa->sin_addr) == 1;
}

}  // namespace

int Net_Listen(const char *host, uint16_t port, int backlog) {
  sockaddr_in sa;
  if (!Addr_Parse(host, port, &sa)) {
    V_FAIL("listen address %s: not an IPv4 address\n", host);
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    V_FAIL("socket for port %u: %s\n", port, std::strerror(errno));
    return -1;
  }
  int one = 1;
  // SO_REUSEADDR has to be set before bind to let a restarted program take a port whose old
  // connections are still in TIME_WAIT.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
      ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0 || ::listen(fd, backlog) < 0) {
    V_FAIL("listen on %s:%u: %s\n", host && *host ? host : NET_LISTEN_DEFAULT_HOST, port,
           std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t Net_LocalPort(int fd) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) < 0) return 0;
  return ntohs(sa.sin_port);
}

int Net_Accept(int listen_fd, int timeout_ms, sockaddr_in *peer) {
  int r = Sock_Wait(listen_fd, POLLIN, timeout_ms);
  if (r < 0) return -2;
  if (r == 0) return -1;
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
  // are asked for here.
  int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr *>(&sa), &len,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    // These errors concern one connection or a passing shortage of descriptors, so the listener
    // stays usable.
    if (Sock_Transient(e) || e == ECONNABORTED || e == EPROTO || e == EMFILE || e == ENFILE)
      return -1;  // the next call tries again
    V_FAIL("accept: %s\n", std::strerror(e));
    return -2;
  }
  if (peer) *peer = sa;
  return fd;
}

int Net_Connect(const char *host, uint16_t port, int timeout_ms) {
  sockaddr_in sa;
  // An empty host is refused before Addr_Parse, which would replace it with loopback.
  if (!host || !*host || !Addr_Parse(host, port, &sa)) {
    V_FAIL("connect %s:%u: not an IPv4 address\n", host ? host : "(none)", port);
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    V_FAIL("socket for %s:%u: %s\n", host, port, std::strerror(errno));
    return -1;
  }
  int r = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  if (r < 0 && errno != EINPROGRESS) {
    V_FAIL("connect %s:%u: %s\n", host, port, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  if (r < 0) {
    // The deadline is on the monotonic clock, so setting the wall clock does not change the wait.
    int64_t end = Clock_MonoMs() + timeout_ms;
    int w;
    do {
      int left = (int)(end - Clock_MonoMs());
      // Clamped to 0 because a negative time-out would make poll wait forever.
      w = Sock_Wait(fd, POLLOUT, left > 0 ? left : 0);
    } while (w == 0 && Clock_MonoMs() < end);
    int err = 0;
    socklen_t len = sizeof err;
    if (w <= 0) {
      V_FAIL("connect %s:%u: %s\n", host, port, w == 0 ? "timed out" : std::strerror(errno));
      ::close(fd);
      return -1;
    }
    // POLLOUT also reports a failed connect; only SO_ERROR tells whether the connection stands.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err != 0) {
      V_FAIL("connect %s:%u: %s\n", host, port, std::strerror(err ? err : errno));
      ::close(fd);
      return -1;
    }
  }
  return fd;
}
