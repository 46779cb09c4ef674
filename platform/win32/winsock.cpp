// Winsock start-up bookkeeping and socket helpers on POSIX sockets.
// Entered by any thread of the client library. Sockets belong to their
// callers; this file keeps only the start-up count and the test settings.
#include "platform/win32/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Keeps a locked count of start-ups and wraps POSIX sockets behind Winsock-like calls. The count
// is bookkeeping only: the socket helpers never consult it. Failures of socket calls travel
// through errno, which WSAGetLastError hands back, so read it before another call overwrites it.
// The three waits share PollOne and differ in how they judge the returned events;
// Sock_ConnectTimeout starts a connect and leaves its verdict to Sock_WaitConnected.
constexpr WORD kHostVersion = MAKEWORD(2, 0);

std::mutex g_wsa_lock;
WORD g_host_version = kHostVersion;  // under g_wsa_lock
bool g_not_ready = false;            // under g_wsa_lock
int g_start_count = 0;               // under g_wsa_lock

// Version words compare major first.
int VersionKey(WORD v) { return LOBYTE(v) * 256 + HIBYTE(v); }

// poll for one event with a millisecond time-out (negative: none).
int PollOne(SOCKET s, short events, int timeout_ms, short *revents) {
  // poll skips a negative descriptor, so without this check an invalid socket would look like a
  // time-out.
  if (s < 0) {
    errno = EBADF;
    return -1;
  }
  pollfd p{s, events, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  // Written only when an event arrived, so callers start their copy at 0.
  if (r > 0) *revents = p.revents;
  return r;
}

}  // namespace

int WSAStartup(WORD requested, WSADATA *data) {
  std::lock_guard<std::mutex> lk(g_wsa_lock);
  if (g_not_ready) return WSASYSNOTREADY;
  if (VersionKey(requested) < VersionKey(MAKEWORD(1, 0))) return WSAVERNOTSUPPORTED;
  // Words hold the major version in the low byte, so raw values misorder: 1.2 is 0x0201, above 2.0
  // at 0x0002. By key, a request for 2.2 (514) against host 2.0 (512) is granted 2.0, and 1.1
  // (257) stays 1.1.
  WORD granted = VersionKey(requested) < VersionKey(g_host_version) ? requested : g_host_version;
  if (data) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = granted;
    data->wHighVersion = g_host_version;
    std::snprintf(data->szDescription, sizeof data->szDescription, "POSIX sockets");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  }
  g_start_count++;
  return 0;
}

int WSACleanup() {
  std::lock_guard<std::mutex> lk(g_wsa_lock);
  if (g_start_count <= 0) {
    errno = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  g_start_count--;
  return 0;
}

int WSAGetLastError() { return errno; }

void Winsock_SetHostVersion(WORD version) {
  std::lock_guard<std::mutex> lk(g_wsa_lock);
  g_host_version = version;
}

void Winsock_SetNotReady(bool not_ready) {
  std::lock_guard<std::mutex> lk(g_wsa_lock);
  g_not_ready = not_ready;
}

int Winsock_StartCount() {
  std::lock_guard<std::mutex> lk(g_wsa_lock);
  return g_start_count;
}

int closesocket(SOCKET s) {
  if (s < 0) {
    errno = EBADF;
    return SOCKET_ERROR;
  }
  // Not retried on EINTR: Linux has already released the number, and another thread may own it by
  // then.
  return close(s) == 0 ? 0 : SOCKET_ERROR;
}

SOCKET Sock_OpenTcp() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return s < 0 ? INVALID_SOCKET : s;
}

int Sock_SetNonBlocking(SOCKET s, bool on) {
  int fl = fcntl(s, F_GETFL);
  if (fl < 0) return -1;
  fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, fl) == 0 ? 0 : -1;
}

uint32_t Sock_ParseIPv4(const char *text) {
  in_addr a{};
  if (!text || inet_pton(AF_INET, text, &a) != 1) return 0;
  return a.s_addr;
}

int Sock_WaitConnected(SOCKET s, int timeout_ms) {
  short rev = 0;
  // A negative time-out becomes a single immediate check, since poll would take it as no limit.
  int r = PollOne(s, POLLOUT, timeout_ms < 0 ? 0 : timeout_ms, &rev);
  if (r <= 0) return r;
  int err = 0;
  socklen_t len = sizeof err;
  // poll also wakes for a connect that failed; SO_ERROR holds the outcome, and reading it clears
  // it.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
  if (err != 0) {
    errno = err;
    return -1;
  }
  return (rev & POLLOUT) ? 1 : -1;
}

int Sock_ConnectTimeout(SOCKET s, uint32_t addr_net, uint16_t port, int timeout_ms) {
  if (s < 0 || Sock_SetNonBlocking(s, true) != 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr_net;
  sa.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) return 0;
  // An interrupted connect carries on in the background, so it is waited for just like
  // EINPROGRESS. On failure or time-out the socket stays open and non-blocking, for the caller to
  // close.
  if (errno != EINPROGRESS && errno != EINTR) return -1;
  return Sock_WaitConnected(s, timeout_ms) == 1 ? 0 : -1;
}

int Sock_WaitReadable(SOCKET s, int timeout_ms) {
  short rev = 0;
  int r = PollOne(s, POLLIN, timeout_ms < 0 ? 0 : timeout_ms, &rev);
  if (r <= 0) return r;
  if (rev & POLLNVAL) return -1;
  return 1;  // data, an end or an error: the next recv tells which
}

int Sock_WaitWritable(SOCKET s, int timeout_ms) {
  short rev = 0;
  int r = PollOne(s, POLLOUT, timeout_ms < 0 ? 0 : timeout_ms, &rev);
  if (r <= 0) return r;
  // POLLOUT can arrive together with an error or hang-up, so these bits are tested first.
  if (rev & (POLLERR | POLLNVAL | POLLHUP)) return -1;
  return 1;
}

ssize_t Sock_Send(SOCKET s, const void *data, size_t len) {
  ssize_t n;
  do {
    // May take fewer than len bytes; a full non-blocking socket gives -1 with EAGAIN, which is not
    // retried here.
    n = send(s, data, len, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Sock_Recv(SOCKET s, void *buf, size_t len) {
  ssize_t n;
  do {
    n = recv(s, buf, len, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}
