// A minimal client of the command port, written on the common message codec
// and transport: connect (from a loopback source address of its own when
// given), log in, send requests and take replies with time limits. Used by
// the benchmarks that load a real recorder and by the tests of the network
// daemon. One client per thread; its buffers are its own.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"

constexpr int OWN_CLIENT_REPLY_MS = 20000;  // longest wait for an answer that must come

struct OwnClient {
  int fd = -1;
  int32_t slot = 0;
  uint32_t access_code = 0;
  std::unique_ptr<uint8_t[]> buf{new uint8_t[NET_MSG_MAX_TO_CLIENT]};
  NetMsgDecoder dec;
  NetMsg last;

  ~OwnClient() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Connects to the loopback port, from source address src when given (any
  // 127.x.y.z: a second client machine as the recorder sees it).
  bool Connect(uint16_t port, const char *src = nullptr) {
    if (!src) {
      fd = Net_Connect("127.0.0.1", port, 3000);
    } else {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in s{}, a{};
      s.sin_family = a.sin_family = AF_INET;
      inet_pton(AF_INET, src, &s.sin_addr);
      inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
      a.sin_port = htons(port);
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&s), sizeof s) != 0 ||
          ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || Net_SetNonBlocking(fd) != 0) {
        Close();
        return false;
      }
    }
    return fd >= 0 && NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT);
  }
  bool SendRaw(const void *p, size_t n) {
    NetWait w;
    w.max_idle_steps = 10;
    return Net_SendAll(fd, p, n, 0, &w) == (long)n;
  }
  bool Send(int32_t type, const void *payload, uint32_t len) {
    static thread_local std::unique_ptr<uint8_t[]> out{new uint8_t[NET_MSG_MAX_TO_RECORDER]};
    uint32_t n = NetMsg_Build(out.get(), NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER, type, slot, payload, len);
    return n && SendRaw(out.get(), n);
  }
  // Next message within about ms; its type, or a negative decoder result.
  // The default is generous: a busy machine may answer late.
  int Receive(int ms = OWN_CLIENT_REPLY_MS) {
    NetWait w;
    w.step_ms = 100;
    w.max_idle_steps = ms >= 100 ? ms / 100 : 1;  // 0 would mean no limit
    int r = Net_RecvMsg(fd, &dec, &w, &last);
    return r == NET_DECODE_MSG ? last.type : r;
  }
  // The next message of type (others skipped); false when none came.
  bool Await(int32_t type, int ms = OWN_CLIENT_REPLY_MS) {
    for (;;) {
      const int t = Receive(ms);
      if (t < 0) return false;
      if (t == type) return true;
    }
  }
  // Sends LOGIN as the client library does; true when it went out whole.
  bool SendLogin(const char *name, const char *password) {
    NET_LOGIN_MSG m{};
    m.Flag = NET_LOGIN_FLAG;
    Net_TextToWire(m.UserName, sizeof m.UserName, name);
    Net_TextToWire(m.Password, sizeof m.Password, password);
    return NetMsg_Encode(&m, NET_DIR_TO_RECORDER, LOGIN, 0) && SendRaw(&m, sizeof m);
  }
  // Sends LOGIN; the type of the answer, awaited about ms (LOGIN_OK fills
  // slot and access_code).
  int Login(const char *name, const char *password, int ms = OWN_CLIENT_REPLY_MS) {
    if (!SendLogin(name, password)) return -100;
    int t = Receive(ms);
    if (t == LOGIN_OK) {
      NET_LOGIN_OK_MSG ok;
      (void)NetMsg_Get(last, &ok);
      slot = last.id_code;
      access_code = ok.AccessCode;
    }
    return t;
  }
  // True when the peer closed the connection within ms.
  bool SeesClose(int ms = OWN_CLIENT_REPLY_MS) { return Receive(ms) == NET_ERR_CLOSED; }
};
