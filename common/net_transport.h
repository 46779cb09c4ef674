// TCP transport of the network protocol: listening, connecting, sending all
// bytes and receiving exactly n bytes or one framed message, on non-blocking
// sockets. Every wait is a poll in steps; between steps a module stop flag
// and a session's in-use flag are looked at, so a stopping module or a closed
// session ends every pending call within one step. Entered by any thread; a
// socket is used by one thread per direction. Never raises SIGPIPE and never
// reads a byte of the stream behind the message it was asked for.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/net_msg_codec.h"

constexpr int NET_WAIT_STEP_MS = 500;        // one poll step
constexpr int NET_WAIT_MAX_IDLE_STEPS = 80;  // steps without progress before giving up (~40 s)
constexpr size_t NET_SEND_CHUNK = 1460;      // bytes per send call of a session's sender
constexpr int NET_LISTEN_BACKLOG = 5;
constexpr const char *NET_LISTEN_DEFAULT_HOST = "127.0.0.1";  // loopback unless configured

// What a wait watches between its steps. Every field is optional.
struct NetWait {
  const std::atomic<int> *stop = nullptr;        // non-zero: the module stops, the call ends
  const std::atomic<uint8_t> *in_use = nullptr;  // 0: the session is gone, the call ends
  int step_ms = NET_WAIT_STEP_MS;                // poll time-out of one step
  int max_idle_steps = 0;                        // 0: no limit; else -1 after more steps
  size_t chunk = 0;                              // sender: bytes per send call, 0 all at once
};

// The two ways the daemon waits: the first message of a connection (login,
// media and backup access) gives up after 80 silent steps; a logged-in
// session waits without limit until its slot or its module ends, and sends in
// bounded chunks.
inline NetWait NetWait_FirstMessage(const std::atomic<int> *stop) {
  NetWait w;
  w.stop = stop;
  w.max_idle_steps = NET_WAIT_MAX_IDLE_STEPS;
  return w;
}
inline NetWait NetWait_Session(const std::atomic<int> *stop, const std::atomic<uint8_t> *in_use) {
  NetWait w;
  w.stop = stop;
  w.in_use = in_use;
  w.chunk = NET_SEND_CHUNK;
  return w;
}

// 1 while a wait may go on, 0 once the stop flag or the freed session ends it.
int Net_WaitGoesOn(const NetWait *w);

// Sends all len bytes (MSG_NOSIGNAL and MSG_DONTWAIT are always added to
// flags; a full socket is waited for in steps). len when all
// went out; 0 on a connection error, a stop or a freed session; -1 after more
// than max_idle_steps steps in a row without progress.
[[nodiscard]] long Net_SendAll(int fd, const void *buf, size_t len, int flags, const NetWait *w);

// Receives exactly n bytes. n, 0 when the peer closed, on an error, a stop or
// a freed session (partial data is lost), -1 at the step limit.
[[nodiscard]] long Net_RecvExact(int fd, void *buf, size_t n, const NetWait *w);

// Receives one framed message through the decoder, asking the socket only
// for the bytes the decoder still wants, so nothing behind TotalSize is
// taken. NET_DECODE_MSG with *out filled, a decoder error, NET_ERR_CLOSED or
// NET_ERR_TIMEOUT. After a fatal result the connection must be dropped.
[[nodiscard]] int Net_RecvMsg(int fd, NetMsgDecoder *dec, const NetWait *w, NetMsg *out);

// Receives one short message (an answer whose types are all small, such as
// the access answers) into buf of cap bytes: its head first, TotalSize
// checked against cap before the rest is read, then the whole checked as
// the decoder checks it. NET_DECODE_MSG with *out pointing into buf, a
// decoder error (NET_ERR_SIZE_LARGE for a message longer than cap),
// NET_ERR_CLOSED or NET_ERR_TIMEOUT; nothing behind TotalSize is taken.
[[nodiscard]] int Net_RecvShortMsg(int fd, uint8_t *buf, uint32_t cap, int dir, const NetWait *w, NetMsg *out);

// Waits up to timeout_ms (0: a poll) for the socket to become readable.
// 1 readable (or closed by the peer), 0 not, -1 error.
int Net_WaitReadable(int fd, int timeout_ms);

// Makes a socket non-blocking. 0 ok, -1 failure.
int Net_SetNonBlocking(int fd);

// A listening TCP socket on host:port (host nullptr or "": loopback; "0.0.0.0"
// every interface; port 0: any free port), non-blocking, SO_REUSEADDR,
// close-on-exec. The descriptor, or -1 (message printed).
[[nodiscard]] int Net_Listen(const char *host, uint16_t port, int backlog);
// The port a socket is bound to, 0 on failure.
uint16_t Net_LocalPort(int fd);

// Waits up to timeout_ms for a connection and accepts it. The new socket is
// non-blocking and close-on-exec; peer is filled when given. The descriptor,
// -1 when none came in time (or a transient error), -2 on a listener error.
int Net_Accept(int listen_fd, int timeout_ms, sockaddr_in *peer);

// Connects to an IPv4 host:port within timeout_ms. A non-blocking socket or
// -1 (message printed).
[[nodiscard]] int Net_Connect(const char *host, uint16_t port, int timeout_ms);
