// The recorder's end of a command connection, scripted by a test: a peer on
// a socket pair or a loopback listener that receives the library's requests
// through the message codec and sends replies, notices and damaged bytes.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "common/net_view_info.h"

// Longest wait for a request or an answer that must come (generous: a busy
// machine sends late).
constexpr int kFakeReplyMs = 20000;

struct FakePeer {
  int fd = -1;
  std::unique_ptr<uint8_t[]> buf{new uint8_t[NET_MSG_MAX_TO_RECORDER]};
  NetMsgDecoder dec;
  NetMsg last;
  int send_idle_steps = 20;  // steps of NET_WAIT_STEP_MS a send waits for the reader to go on

  explicit FakePeer(int f = -1) { Attach(f); }
  ~FakePeer() { Close(); }
  void Attach(int f) {
    fd = f;
    (void)NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER);
  }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  bool SendRaw(const void *p, size_t n) {
    NetWait w;
    w.max_idle_steps = send_idle_steps;
    return Net_SendAll(fd, p, n, 0, &w) == (long)n;
  }
  // A well-formed message from the recorder.
  bool Send(int32_t type, int32_t id, const void *payload, uint32_t len) {
    std::vector<uint8_t> out(NET_MSG_MAX_TO_CLIENT);
    uint32_t n = NetMsg_Build(out.data(), (uint32_t)out.size(), NET_DIR_TO_CLIENT, type, id, payload, len);
    return n && SendRaw(out.data(), n);
  }
  bool SendWord(int32_t type, uint32_t word) { return Send(type, 0, &word, 4); }
  // The next request within ms: its type, or a negative decoder result.
  int Receive(int ms = kFakeReplyMs) {
    NetWait w;
    w.step_ms = 50;
    w.max_idle_steps = ms / 50;
    int r = Net_RecvMsg(fd, &dec, &w, &last);
    return r == NET_DECODE_MSG ? last.type : r;
  }
  // Stays silent until the library's end closes the connection (what it
  // sends is read and dropped), at most ms. True when it closed.
  bool WaitClosed(int ms = kFakeReplyMs) {
    NetWait w;
    w.step_ms = 50;
    w.max_idle_steps = ms / 50;
    for (;;) {
      uint8_t byte = 0;
      const long n = Net_RecvExact(fd, &byte, 1, &w);
      if (n <= 0) return n == 0;
    }
  }
  // The next request that is not a heart beat; heart beats are counted.
  int ReceiveSkippingHeartBeats(int ms, int *beats = nullptr) {
    for (;;) {
      int t = Receive(ms);
      if (t != HEART_BEAT) return t;
      if (beats) ++*beats;
    }
  }
};

// A SEND_PES_PACKET answer's payload: the length word, then one video frame
// of `channel` at `time` (pts 0: pacing never waits for it) with `bytes`
// payload bytes of `fill`.
inline std::vector<uint8_t> FakeFrameAnswer(uint32_t time, uint32_t channel = 0, uint32_t bytes = 16,
                                            uint8_t fill = 0x33) {
  std::vector<uint8_t> p(4 + PES_HEADER_SIZE + bytes, fill);
  const uint32_t n = PES_HEADER_SIZE + bytes;
  PesHeader h{};
  h.channel_id = channel;
  h.data_type = PES_DATA_VIDEO;
  h.frame_type = I_PICTURE;
  h.time = time;
  h.len = bytes;
  std::memcpy(p.data(), &n, 4);
  std::memcpy(p.data() + 4, &h, sizeof h);
  return p;
}

// A socket pair: first the library's end (non-blocking), second the peer's.
inline std::pair<int, int> CommandSocketPair() {
  int sv[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {-1, -1};
  (void)Net_SetNonBlocking(sv[0]);
  (void)Net_SetNonBlocking(sv[1]);
  return {sv[0], sv[1]};
}

// A VIEW_INFO of a recorder with `inputs` video inputs; channel c is named
// "CAM-<c+1>", linked to audio input c % 4 + 1, record resolution c % 3.
inline NET_VIEW_INFO_MSG FakeViewInfo(uint8_t inputs) {
  NET_VIEW_INFO_MSG v{};
  std::memcpy(v.DevName, "FAKE-DVR", 8);
  for (int c = 0; c < inputs && c < 16; c++) {
    std::string name = "CAM-" + std::to_string(c + 1);
    std::memcpy(v.ChannelTitle[c], name.data(), name.size());
    v.RecResolution[c] = (uint8_t)(c % 3);
    v.NetResolution[c] = 1;
    v.AudioLink[c] = (uint8_t)(c % 4 + 1);
  }
  v.VideoStandard = 1;
  v.VideoInNum = inputs;
  v.AudioInNum = 4;
  v.SensorInNum = 16;
  v.SensorOutNum = 4;
  v.HddNum = 2;
  v.SpotNum = 1;
  v.LanguageBits = 0x3;
  return v;
}

inline bool SendViewInfo(FakePeer &p, const NET_VIEW_INFO_MSG &v, int32_t slot) {
  return p.Send(VIEW_INFO, slot, reinterpret_cast<const uint8_t *>(&v) + NET_MSG_PAYLOAD_OFFSET,
                NET_VIEW_INFO_PAYLOAD);
}

// A loopback listener whose accepted connections are handed, one after the
// other, to a script running on the listener's thread.
struct FakeListener {
  int lfd = -1;
  uint16_t port = 0;
  std::thread th;
  std::atomic<int> stop{0};
  std::function<void(FakePeer &)> script;

  bool Start(std::function<void(FakePeer &)> fn) {
    script = std::move(fn);
    lfd = Net_Listen("127.0.0.1", 0, 4);
    if (lfd < 0) return false;
    port = Net_LocalPort(lfd);
    th = std::thread([this] {
      while (!stop.load()) {
        int fd = Net_Accept(lfd, 50, nullptr);
        if (fd < 0) continue;
        FakePeer peer(fd);
        script(peer);
      }
    });
    return true;
  }
  ~FakeListener() {
    stop.store(1);
    if (th.joinable()) th.join();
    if (lfd >= 0) close(lfd);
  }
};

// Answers the library's requests on a peer from a thread of its own: each
// request that is not a heart beat goes to handler (the request in
// peer.last), until the responder is stopped.
struct FakeResponder {
  std::thread th;
  std::atomic<int> stop{0};
  void Start(FakePeer &p, std::function<void(FakePeer &)> handler) {
    th = std::thread([this, &p, handler] {
      while (!stop.load()) {
        if (Net_WaitReadable(p.fd, 20) != 1) continue;
        const int t = p.Receive();
        if (t < 0 && NetDecode_IsFatal(t)) break;
        if (t > 0 && t != HEART_BEAT) handler(p);
      }
    });
  }
  void Stop() {
    stop.store(1);
    if (th.joinable()) th.join();
  }
  ~FakeResponder() { Stop(); }
};
