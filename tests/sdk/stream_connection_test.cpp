// Stream connections against a scripted peer (damaged streams, frames that
// never fit, a full queue, hostile access answers, a closed port, the one
// waiter every connection of the library shares) and
// against the running recorder: access with a login's codes, the chosen
// channels' frames each from an I-frame, audio of the chosen input, and a
// local recording of what arrived that the checker passes.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "platform/clock.h"
#include "sdk/ps_file_writer.h"
#include "sdk/stream_connection.h"
#include "tests/support/recorder_fixture.h"
#include "tests/sdk/sdk_test_util.h"
#include "tests/support/net_client.h"

namespace {

struct QueueDeleter {
  void operator()(FrameQueue *q) const { FrameQueue_Destroy(q); }
};
using QueuePtr = std::unique_ptr<FrameQueue, QueueDeleter>;

uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// A peer on a loopback port that accepts one connection.
struct ScriptedPeer {
  int listen_fd = -1, fd = -1;
  uint16_t port = 0;
  ScriptedPeer() {
    listen_fd = Net_Listen("127.0.0.1", 0, 1);
    port = Net_LocalPort(listen_fd);
  }
  ~ScriptedPeer() {
    if (fd >= 0) close(fd);
    if (listen_fd >= 0) close(listen_fd);
  }
  bool Accept() {
    fd = Net_Accept(listen_fd, 3000, nullptr);
    return fd >= 0;
  }
  bool Send(const std::vector<uint8_t> &b) {
    return Net_SendAll(fd, b.data(), b.size(), 0, nullptr) == (long)b.size();
  }
};

// A frame on the wire: "ZAMP", header, payload, end code.
std::vector<uint8_t> Wire(uint32_t ch, bool iframe, uint32_t serial, uint32_t len = 64) {
  auto item = SdkTest_Frame(ch, true, iframe, 1000, serial, len);
  PesHeader h;
  std::memcpy(&h, item.data(), sizeof h);
  std::vector<uint8_t> out(NET_FRAME_OVERHEAD + len);
  EXPECT_EQ(NetFrame_Build(out.data(), out.size(), h, item.data() + sizeof h, len), out.size());
  return out;
}

// Takes items until n arrived or ms passed; their serials.
std::vector<uint32_t> TakeSerials(FrameQueue *q, size_t n, int ms = kWaitContentMs) {
  std::vector<uint32_t> out;
  std::vector<uint8_t> buf(FRAME_QUEUE_LIVE_SIZE);
  const int64_t end = Clock_MonoMs() + ms;
  while (out.size() < n && Clock_MonoMs() < end) {
    uint32_t len = GetQueueItem(q, buf.data(), (uint32_t)buf.size());
    if (len == 0) {
      Clock_SleepMs(5);
      continue;
    }
    PesHeader h;
    std::memcpy(&h, buf.data(), sizeof h);
    EXPECT_EQ(h.len + PES_HEADER_SIZE, len);
    uint32_t serial = 0;
    std::memcpy(&serial, buf.data() + sizeof h, 4);
    out.push_back(serial);
  }
  return out;
}

class StreamParse : public ::testing::Test {
 protected:
  void Open(uint32_t queue_size = FRAME_QUEUE_LIVE_SIZE) {
    queue.reset(FrameQueue_Create(queue_size));
    ASSERT_TRUE(queue);
    ASSERT_EQ(OpenStreamConnection(queue.get(), peer.port, &conn, Loopback()), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(StreamConnection_StartReceive(&conn), 1);
  }
  void TearDown() override { CloseStreamConnection(&conn); }
  ScriptedPeer peer;
  QueuePtr queue;
  StreamConnection conn;
};

TEST_F(StreamParse, DamageIsSkippedAndOnlyWholeFramesAreQueued) {
  Open();
  std::vector<uint8_t> s = {'x', 'Z', 'A', 'q'};  // bytes before the first start code
  auto f1 = Wire(0, true, 1);
  // A start code split across two sends.
  ASSERT_TRUE(peer.Send(s));
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(f1.begin(), f1.begin() + 2)));
  Clock_SleepMs(50);
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(f1.begin() + 2, f1.end())));
  // A header with a length above the format's limit, then a frame whose end
  // code is damaged, then a good frame.
  PesHeader big{};
  big.data_type = PES_DATA_VIDEO;
  big.len = 2 * PES_MAX_LEN;
  std::vector<uint8_t> bad(4 + sizeof big);
  std::memcpy(bad.data(), NetStartCode, 4);
  std::memcpy(bad.data() + 4, &big, sizeof big);
  ASSERT_TRUE(peer.Send(bad));
  auto f2 = Wire(0, false, 2);
  f2.back() = 'X';
  ASSERT_TRUE(peer.Send(f2));
  ASSERT_TRUE(peer.Send(Wire(0, false, 3)));
  EXPECT_EQ(TakeSerials(queue.get(), 2), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(conn.dropped.load(), 2u);
  EXPECT_GE(queue->dropped.load(), 1u);  // the consumer learns that it must resync
}

TEST_F(StreamParse, AFrameThatCanNeverFitTheQueueIsDroppedAndTheNextArrives) {
  Open(4096);
  ASSERT_TRUE(peer.Send(Wire(1, true, 7, 5000)));
  ASSERT_TRUE(peer.Send(Wire(1, true, 8, 100)));
  EXPECT_EQ(TakeSerials(queue.get(), 1), (std::vector<uint32_t>{8}));
  EXPECT_EQ(conn.dropped.load(), 1u);
  EXPECT_EQ(queue->dropped.load(), 1u);
}

TEST_F(StreamParse, StoppingEndsAReceiveThreadWaitingOnAFullQueue) {
  Open(1024);
  for (uint32_t i = 0; i < 20; i++) ASSERT_TRUE(peer.Send(Wire(0, true, i, 200)));
  ASSERT_TRUE(WaitFor([&] { return conn.frames.load() >= 4; }, kWaitContentMs));
  Clock_SleepMs(50);
  EXPECT_LT(conn.frames.load(), 20u);  // the rest waits for room
  // The thread waits for room without a limit: only the stop ends it, and
  // the close returns once it has ended.
  CloseStreamConnection(&conn);
}

// n threads named name, within a short wait (a new thread names itself).
bool HasThreads(const std::string &name, int n) {
  return WaitFor([&] { return ThreadsNamed(name) == n; }, kWaitContentMs);
}

TEST(StreamPoller, TheLibrarysConnectionsShareOneWaiterThatEndsWithTheLast) {
  constexpr int kConns = 3;
  ScriptedPeer peers[kConns];
  StreamConnection conns[kConns];
  QueuePtr queues[kConns];
  EXPECT_TRUE(HasThreads("stream_poll", 0));
  for (int i = 0; i < kConns; i++) {
    queues[i].reset(FrameQueue_Create(FRAME_QUEUE_LIVE_SIZE));
    ASSERT_EQ(OpenStreamConnection(queues[i].get(), peers[i].port, &conns[i], Loopback()), 0);
    ASSERT_TRUE(peers[i].Accept());
    // Sent before the receive thread starts: read without waiting for more.
    ASSERT_TRUE(peers[i].Send(Wire(0, true, 100)));
    ASSERT_EQ(StreamConnection_StartReceive(&conns[i]), 1);
  }
  EXPECT_TRUE(HasThreads("stream_poll", 1));
  EXPECT_TRUE(HasThreads("stream_rx", kConns));
  for (int i = 0; i < kConns; i++) EXPECT_EQ(TakeSerials(queues[i].get(), 1), (std::vector<uint32_t>{100}));
  // Frames to every connection at once, each connection's in order, while
  // the first is closed in the middle and the third's peer hangs up.
  std::thread send([&] {
    for (uint32_t k = 0; k < 200; k++)
      for (int i = 1; i < kConns; i++)
        if (!peers[i].Send(Wire(0, k == 0, k))) return;
  });
  CloseStreamConnection(&conns[0]);
  send.join();
  std::vector<uint32_t> all(200);
  for (uint32_t k = 0; k < 200; k++) all[k] = k;
  EXPECT_EQ(TakeSerials(queues[1].get(), 200), all);
  EXPECT_EQ(TakeSerials(queues[2].get(), 200), all);
  close(peers[2].fd);
  peers[2].fd = -1;
  EXPECT_TRUE(WaitFor([&] { return conns[2].peer_closed.load() == 1; }, kWaitContentMs));
  ASSERT_TRUE(peers[1].Send(Wire(0, true, 500)));
  EXPECT_EQ(TakeSerials(queues[1].get(), 1), (std::vector<uint32_t>{500}));
  // An idle connection closes; the waiter stays for the other.
  CloseStreamConnection(&conns[1]);
  EXPECT_TRUE(HasThreads("stream_poll", 1));
  CloseStreamConnection(&conns[2]);
  EXPECT_TRUE(HasThreads("stream_poll", 0));
  EXPECT_TRUE(HasThreads("stream_rx", 0));
  // A new connection starts the waiter again.
  ScriptedPeer again;
  StreamConnection c;
  QueuePtr q(FrameQueue_Create(FRAME_QUEUE_LIVE_SIZE));
  ASSERT_EQ(OpenStreamConnection(q.get(), again.port, &c, Loopback()), 0);
  ASSERT_TRUE(again.Accept());
  ASSERT_EQ(StreamConnection_StartReceive(&c), 1);
  EXPECT_TRUE(HasThreads("stream_poll", 1));
  ASSERT_TRUE(again.Send(Wire(3, true, 7)));
  EXPECT_EQ(TakeSerials(q.get(), 1), (std::vector<uint32_t>{7}));
  CloseStreamConnection(&c);
  // A socket the waiter cannot take is refused, and leaves no thread behind.
  StreamReadyFlag flag;
  EXPECT_EQ(StreamPoller_Add(-1, &flag), 0);
  EXPECT_EQ(flag.id, 0u);
  EXPECT_TRUE(HasThreads("stream_poll", 0));
}

TEST(StreamConnect, APortWhereNothingListensFailsAtOnce) {
  int fd = Net_Listen("127.0.0.1", 0, 1);
  const uint16_t port = Net_LocalPort(fd);
  close(fd);
  StreamConnection c;
  QueuePtr q(FrameQueue_Create(4096));
  EXPECT_EQ(OpenStreamConnection(q.get(), port, &c, Loopback()), 1);
  EXPECT_EQ(c.socket.load(), -1);
  EXPECT_EQ(StreamConnection_SendPlayStatus(&c, 0, VIDEO_CHANGE, 1), 0);
}

// Each answer to the access is told apart, and only an accept admits: a
// refusal, a refusal for want of the user's right (NO_RIGHT naming
// MEDIA_ACCESS), and answers whose size or codes are wrong (no answer).
TEST(StreamConnect, EachAccessAnswerIsToldApartAndOnlyAnAcceptAdmits) {
  struct Case {
    const char *what;
    std::vector<uint8_t> answer;
    int result;
  };
  const auto bytes = [](const void *p, size_t n) {
    return std::vector<uint8_t>(static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
  };
  std::vector<Case> cases;
  {
    NET_BARE_MSG ok{};
    (void)NetMsg_Encode(&ok, NET_DIR_TO_CLIENT, MEDIA_ACCESS_ACCEPT, 1);
    cases.push_back({"accepted", bytes(&ok, sizeof ok), STREAM_ACCESS_ACCEPTED});
    NET_BARE_MSG m{};
    (void)NetMsg_Encode(&m, NET_DIR_TO_CLIENT, MEDIA_ACCESS_REFUSED, 1);
    cases.push_back({"refused", bytes(&m, sizeof m), STREAM_ACCESS_REFUSED});
    NET_WORD_MSG no{};
    no.Value = MEDIA_ACCESS;
    (void)NetMsg_Encode(&no, NET_DIR_TO_CLIENT, NO_RIGHT, 1);
    cases.push_back({"no right", bytes(&no, sizeof no), STREAM_ACCESS_NO_RIGHT});
    NET_BARE_MSG huge{};
    (void)NetMsg_Encode(&huge, NET_DIR_TO_CLIENT, MEDIA_ACCESS_ACCEPT, 1);
    huge.head.TotalSize = 0x7FFFFFF0;  // a length that must never be used
    cases.push_back({"huge size", bytes(&huge, sizeof huge), STREAM_ACCESS_NO_ANSWER});
    NET_BARE_MSG code{};
    (void)NetMsg_Encode(&code, NET_DIR_TO_CLIENT, MEDIA_ACCESS_ACCEPT, 1);
    code.End[0] = 'Z';
    cases.push_back({"damaged end code", bytes(&code, sizeof code), STREAM_ACCESS_NO_ANSWER});
  }
  for (const Case &k : cases) {
    ScriptedPeer peer;
    StreamConnection c;
    QueuePtr q(FrameQueue_Create(4096));
    ASSERT_EQ(OpenStreamConnection(q.get(), peer.port, &c, Loopback()), 0) << k.what;
    ASSERT_TRUE(peer.Accept());
    std::thread answer([&] {
      NET_MEDIA_ACCESS_MSG req{};
      if (Net_RecvExact(peer.fd, &req, sizeof req, nullptr) == (long)sizeof req) (void)peer.Send(k.answer);
    });
    EXPECT_EQ(StreamConnection_AccessWithin(&c, 1, 0x55, 0, 0), k.result) << k.what;
    answer.join();
    CloseStreamConnection(&c);
  }
}

TEST(StreamConnect, ReceiveGivesTheWholeCountOrTellsThatThePeerClosed) {
  ScriptedPeer peer;
  StreamConnection c;
  ASSERT_EQ(ConnectStreamSocket(&c, Loopback(), peer.port), 0);
  ASSERT_TRUE(peer.Accept());
  std::vector<uint8_t> sixteen(16, 7);
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 5)));
  std::thread rest([&] {
    Clock_SleepMs(50);
    (void)peer.Send(std::vector<uint8_t>(sixteen.begin() + 5, sixteen.end()));
  });
  uint8_t buf[16] = {};
  EXPECT_EQ(ReceiveStreamData(&c, buf, sizeof buf), 16);
  rest.join();
  EXPECT_EQ(buf[15], 7);
  EXPECT_EQ(SendStreamData(&c, buf, sizeof buf), 0);
  uint8_t got[16];
  NetWait w;
  w.max_idle_steps = 10;
  EXPECT_EQ(Net_RecvExact(peer.fd, got, sizeof got, &w), 16);
  close(peer.fd);
  peer.fd = -1;
  EXPECT_EQ(ReceiveStreamData(&c, buf, sizeof buf), -2);
  CloseStreamConnection(&c);
  EXPECT_EQ(SendStreamData(&c, buf, sizeof buf), 1);  // no connection: nothing sent
}

// ---- Against the running recorder.

class StreamLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rec = new RunningRecorder;
    start_error = rec->Start();
  }
  static void TearDownTestSuite() {
    delete rec;
    rec = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(start_error, "");
    ASSERT_TRUE(login.Connect((uint16_t)rec->sys_port));
    ASSERT_EQ(login.Login(kAdminUser, kAdminPassword), LOGIN_OK);
    queue.reset(FrameQueue_Create(FRAME_QUEUE_LIVE_SIZE));
    ASSERT_EQ(OpenStreamConnection(queue.get(), (uint16_t)rec->view_port, &conn, Loopback()), 0);
    ASSERT_EQ(StreamConnection_Access(&conn, login.slot, login.access_code, 0), 1);
    ASSERT_EQ(StreamConnection_StartReceive(&conn), 1);
  }
  void TearDown() override {
    CloseStreamConnection(&conn);
    NET_WORD_MSG bye{};
    bye.Value = login.access_code;
    if (login.fd >= 0) (void)login.Send(CLIENT_TCP_CLOSE, &bye.Value, 4);
  }
  // Frames of the next ms milliseconds, or until enough(frames so far).
  template <typename Enough>
  std::vector<std::vector<uint8_t>> Collect(int ms, Enough enough) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> buf(FRAME_QUEUE_LIVE_SIZE);
    const int64_t end = Clock_MonoMs() + ms;
    while (Clock_MonoMs() < end && !enough(out)) {
      uint32_t len = GetQueueItem(queue.get(), buf.data(), (uint32_t)buf.size());
      if (len == 0) {
        Clock_SleepMs(5);
        continue;
      }
      out.emplace_back(buf.begin(), buf.begin() + len);
    }
    return out;
  }
  std::vector<std::vector<uint8_t>> Collect(int ms) {
    return Collect(ms, [](const std::vector<std::vector<uint8_t>> &) { return false; });
  }
  // Video frames of channel ch among frames.
  static int VideoOf(const std::vector<std::vector<uint8_t>> &frames, uint32_t ch) {
    int n = 0;
    for (const auto &f : frames) n += Head(f).data_type == PES_DATA_VIDEO && Head(f).channel_id == ch;
    return n;
  }
  static PesHeader Head(const std::vector<uint8_t> &f) {
    PesHeader h;
    std::memcpy(&h, f.data(), sizeof h);
    return h;
  }
  static inline RunningRecorder *rec = nullptr;
  static inline std::string start_error;
  NetTestClient login;
  QueuePtr queue;
  StreamConnection conn;
};

TEST_F(StreamLive, ChosenChannelsArriveEachFromAnIFrameAndAudioOfTheChosenInput) {
  EXPECT_TRUE(Collect(300).empty());  // nothing before a choice
  ASSERT_EQ(StreamConnection_SendPlayStatus(&conn, login.slot, VIDEO_CHANGE, (1 << 0) | (1 << 2)), 1);
  ASSERT_EQ(StreamConnection_SendPlayStatus(&conn, login.slot, AUDIO_CHANGE, 2), 1);
  // Until both channels have more than 20 frames and the audio came: a
  // busy machine only makes that take longer.
  auto frames = Collect(kWaitContentMs, [](const std::vector<std::vector<uint8_t>> &got) {
    bool audio = false;
    for (const auto &f : got) audio |= Head(f).data_type == PES_DATA_AUDIO;
    return audio && VideoOf(got, 0) > 20 && VideoOf(got, 2) > 20;
  });
  std::map<uint32_t, int> video;
  std::set<uint32_t> audio;
  std::set<uint32_t> started;
  for (const auto &f : frames) {
    const PesHeader h = Head(f);
    ASSERT_EQ(h.len + PES_HEADER_SIZE, f.size());
    if (h.data_type == PES_DATA_AUDIO) {
      audio.insert(h.channel_id);
      continue;
    }
    ASSERT_EQ(h.data_type, PES_DATA_VIDEO);
    if (!started.count(h.channel_id)) {
      EXPECT_EQ(h.frame_type, I_PICTURE) << "channel " << h.channel_id;
      started.insert(h.channel_id);
    }
    video[h.channel_id]++;
  }
  EXPECT_EQ(started, (std::set<uint32_t>{0, 2}));
  EXPECT_GT(video[0], 20);
  EXPECT_GT(video[2], 20);
  EXPECT_EQ(audio, (std::set<uint32_t>{1}));  // input 2 is channel_id 1
  EXPECT_EQ(conn.dropped.load(), 0u);
}

TEST_F(StreamLive, ReceivedFramesRecordedLocallyPassTheChecker) {
  ASSERT_EQ(StreamConnection_SendPlayStatus(&conn, login.slot, VIDEO_CHANGE, 1 << 4), 1);
  const std::string path = rec->root.dir + "/live5.h264";
  FileHeader hd{};
  hd.FileType = RECORD_FILE_TYPE;
  hd.RecordChannel = 1u << 4;
  hd.ChRateLevel[4] = 5;
  CPSFileWriter w;
  ASSERT_EQ(w.Open(path.c_str(), &hd, 1), 1);
  int written = 0;
  const auto frames = Collect(kWaitContentMs, [](const std::vector<std::vector<uint8_t>> &got) {
    return VideoOf(got, 4) > 20;
  });
  for (const auto &f : frames) written += w.WriteFrame((uint32_t)f.size(), f.data());
  ASSERT_EQ(w.Close(), 1);
  EXPECT_GT(written, 20);
  std::string out;
  EXPECT_EQ(SdkTest_RecInfo(path, rec->root.dir + "/recinfo.out", &out), 0) << out;
}

}  // namespace
