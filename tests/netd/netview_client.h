// A live view client for tests: presents a session on the view port, steers
// the stream with PLAY_STATUS_CHANGE and collects frames through the shared
// frame reader.
#pragma once
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "platform/clock.h"

struct ViewFrame {
  PesHeader head;
  std::vector<uint8_t> payload;
};

struct ViewClient {
  int fd = -1;
  int32_t slot = 0;
  std::vector<uint8_t> buf = std::vector<uint8_t>(PES_MAX_LEN);
  NetFrameReader reader;

  ~ViewClient() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Connects from source address src (nullptr: any), with a receive
  // buffer of rcvbuf bytes (0: the system's).
  bool Connect(uint16_t port, const char *src = nullptr, int rcvbuf = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    if (rcvbuf > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0) return false;
    if (src) {
      sockaddr_in s{};
      s.sin_family = AF_INET;
      inet_pton(AF_INET, src, &s.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr *>(&s), sizeof s) != 0) return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return false;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return NetFrameReader_Init(&reader, buf.data(), (uint32_t)buf.size()) == 1;
  }
  bool SendRaw(const void *p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL) == (ssize_t)n; }
  bool Access(int32_t id, uint32_t code, int32_t stream_type) {
    NET_MEDIA_ACCESS_MSG m{};
    m.AccessCode = code;
    m.IDCopy = id;
    m.StreamType = stream_type;
    slot = id;
    return NetMsg_Encode(&m, NET_DIR_TO_RECORDER, MEDIA_ACCESS, id) == sizeof m &&
           SendRaw(&m, sizeof m);
  }
  // The access answer's type (its word in *word: NO_RIGHT names the refused
  // request), 0 when none came whole, -1 when it is no message.
  int32_t Answer(uint32_t *word = nullptr) {
    uint8_t a[sizeof(NET_WORD_MSG)] = {};
    NetWait w;
    w.step_ms = 100;
    w.max_idle_steps = 50;
    NetMsg m;
    const int r = Net_RecvShortMsg(fd, a, sizeof a, NET_DIR_TO_CLIENT, &w, &m);
    if (r == NET_ERR_CLOSED || r == NET_ERR_TIMEOUT) return 0;
    if (r != NET_DECODE_MSG) return -1;
    if (word) *word = NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET);
    return m.type;
  }
  bool Status(int32_t what, int32_t value) {
    NET_WORD2_MSG m{};
    m.Word0 = what;
    m.Word1 = value;
    return NetMsg_Encode(&m, NET_DIR_TO_RECORDER, PLAY_STATUS_CHANGE, slot) == sizeof m &&
           SendRaw(&m, sizeof m);
  }
  bool CloseStream(uint32_t code) {
    NET_WORD_MSG m{};
    m.Value = code;
    return NetMsg_Encode(&m, NET_DIR_TO_RECORDER, CLIENT_TCP_CLOSE, slot) == sizeof m &&
           SendRaw(&m, sizeof m);
  }
  // Reads until count frames came or ms passed. Frames appended to out.
  // Returns false when the connection ended.
  bool Frames(std::vector<ViewFrame> *out, size_t count, int ms) {
    const int64_t end = Clock_MonoMs() + ms;
    uint8_t chunk[16384];
    while (out->size() < count && Clock_MonoMs() < end) {
      int r = Net_WaitReadable(fd, 50);
      if (r <= 0) continue;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      size_t off = 0;
      while (off < (size_t)n) {
        size_t used = 0;
        NetFrame f;
        if (NetFrameReader_Feed(&reader, chunk + off, (size_t)n - off, &used, &f) == NET_FRAME_OK)
          out->push_back(ViewFrame{f.head, std::vector<uint8_t>(f.payload, f.payload + f.len)});
        off += used;
      }
    }
    return true;
  }
  // true when the server closed the connection within ms.
  bool ClosedWithin(int ms) {
    const int64_t end = Clock_MonoMs() + ms;
    uint8_t chunk[16384];
    while (Clock_MonoMs() < end) {
      int r = Net_WaitReadable(fd, 50);
      if (r <= 0) continue;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
  }
};
