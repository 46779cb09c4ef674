// StreamConnection: one TCP connection to the recorder's view port that
// carries frames rather than request and reply messages, with its connect,
// send and receive helpers, the access exchange, the play-status requests
// and the receive thread that turns the frame stream into FrameQueue items
// (each item: the 24-byte PesHeader then its payload); the receive thread
// learns of data through the library's one waiter (sdk/stream_poller.h).
// Entered by the owner's threads (open, send, close) and by the
// connection's own receive thread. Never queues a frame whose length was
// not checked against the frame format and the queue, and never blocks its
// owner for more than the documented waits.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "sdk/frame_queue.h"
#include "sdk/stream_poller.h"

constexpr int STREAM_CONNECT_TIMEOUT_MS = 3000;  // non-blocking connect
constexpr int STREAM_SEND_WAIT_MS = 1000;        // one wait for a writable socket
constexpr int STREAM_RECV_WAIT_MS = 2000;        // one wait for data
constexpr int STREAM_RECV_MAX_WAITS = 3;         // time-outs before a receive gives up
constexpr int STREAM_RX_WAIT_MS = 1000;          // receive thread: one wait for data
constexpr int STREAM_RX_RETRY_MS = 10;           // full queue / lost connection retry
constexpr uint32_t STREAM_RX_BUFFER = 131072;    // receive thread: bytes per recv
// SO_RCVBUF set before connecting: 0, 16 KiB, ... in steps below 192 KiB (the
// last accepted value stays).
constexpr int STREAM_RCVBUF_STEP = 16384;
constexpr int STREAM_RCVBUF_LIMIT = 196608;
constexpr int STREAM_TALK_RCVBUF = 32768;        // the talk variant's receive buffer
// Delay counts of video frames, one per millisecond; the last counts that
// many milliseconds or more.
constexpr uint32_t STREAM_DELAY_BUCKETS = 256;

struct StreamConnection {
  pthread_t thread{};                 // receive thread; valid while has_thread
  int has_thread = 0;                 // owner's thread only
  std::atomic<int> socket{-1};        // -1 closed; owner writes, receive thread reads
  std::atomic<int> stop{0};           // 1 ends the receive thread; owner writes
  FrameQueue *queue = nullptr;        // receives the frames; owner sets before the thread
  // The library's poller wakes the receive thread through ready while the
  // socket is registered (polled 1); otherwise the thread polls the socket.
  StreamReadyFlag ready;
  int polled = 0;                     // owner's thread only
  // Counters; written by the receive thread, read by anyone.
  std::atomic<uint64_t> frames{0};    // frames queued
  std::atomic<uint64_t> bytes{0};     // bytes received
  std::atomic<uint32_t> dropped{0};   // frames dropped: bad length, end code or never fitting
  std::atomic<int> peer_closed{0};    // 1 once the recorder closed or the socket failed
  // Video frames by their delay from the recorder's ring (the frame's time
  // stamp, wall-clock ms) to their arrival here, in ms.
  std::atomic<uint32_t> delay_ms[STREAM_DELAY_BUCKETS] = {};
};

// Creates the socket (non-blocking, receive buffer as above) and connects to
// addr (IPv4, network order):port within STREAM_CONNECT_TIMEOUT_MS. 0 ok; 1
// failed (socket closed, c->socket -1).
[[nodiscard]] int ConnectStreamSocket(StreamConnection *c, uint32_t addr, uint16_t port);
// The talk variant: the recorder's dotted IPv4 text, a receive buffer of
// STREAM_TALK_RCVBUF. 0 ok; 1 failed.
[[nodiscard]] int ConnectTalkSocket(StreamConnection *c, const char *ip, uint16_t port);
[[nodiscard]] int OpenTalkConnection(FrameQueue *queue, uint16_t port, const char *ip,
                                     StreamConnection *c);
// Remembers the queue and connects. 0 ok; 1 failed (receive thread stopped,
// socket closed).
[[nodiscard]] int OpenStreamConnection(FrameQueue *queue, uint16_t port, StreamConnection *c,
                                       uint32_t addr);
// Sends all count bytes, each wait for a writable socket at most
// STREAM_SEND_WAIT_MS. 0 all sent; 1 not (no socket, error, time-out).
// Callers serialise their own sends.
[[nodiscard]] int SendStreamData(StreamConnection *c, const void *bytes, uint32_t count);
// Receives up to count bytes: count when complete, fewer after the third
// STREAM_RECV_WAIT_MS time-out, -1 on a socket error, -2 closed by the peer.
[[nodiscard]] long ReceiveStreamData(StreamConnection *c, void *buf, uint32_t count);

// The access exchange on a connected socket: MEDIA_ACCESS {access_code,
// id_code, stream_type} sent, then the answer read whole with its size
// checked before any byte of it is used. 1 for MEDIA_ACCESS_ACCEPT, 0 for
// anything else (refusal, bad size or codes, silence).
[[nodiscard]] int StreamConnection_Access(StreamConnection *c, int32_t id_code,
                                          uint32_t access_code, int32_t stream_type);
// The same exchange with the whole answer awaited within wait_ms (0: the
// receive waits above): STREAM_ACCESS_ACCEPTED, _REFUSED (the recorder said
// no), _NO_RIGHT (it refused for want of the user's right: NO_RIGHT) or
// _NO_ANSWER (silence, a damaged or cut answer, a failed send).
enum STREAM_ACCESS_RESULT : int {
  STREAM_ACCESS_NO_ANSWER = 0,
  STREAM_ACCESS_ACCEPTED = 1,
  STREAM_ACCESS_REFUSED = 2,
  STREAM_ACCESS_NO_RIGHT = 3,
};
[[nodiscard]] int StreamConnection_AccessWithin(StreamConnection *c, int32_t id_code,
                                                uint32_t access_code, int32_t stream_type,
                                                int wait_ms);
// PLAY_STATUS_CHANGE {status, value} for the session id_code. 1 when all 28
// bytes went out; 0 otherwise or without a connection.
[[nodiscard]] int StreamConnection_SendPlayStatus(StreamConnection *c, int32_t id_code,
                                                  int32_t status, int32_t value);

// Starts the receive thread (stop flag cleared first). 1 / 0.
[[nodiscard]] int StreamConnection_StartReceive(StreamConnection *c);
// Sets the stop flag and waits for the receive thread; a thread waiting on
// a full queue ends within STREAM_RX_RETRY_MS.
void StreamConnection_StopReceive(StreamConnection *c);
// Stops the receive thread and closes the socket; the record may be reused
// or freed afterwards.
void CloseStreamConnection(StreamConnection *c);

// The receive thread: frames from the socket into c->queue until c->stop.
void *StreamReceiveThread(void *arg);
