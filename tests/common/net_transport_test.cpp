// Transport over real loopback sockets: listen, connect, accept, send all,
// receive exactly n bytes and one framed message, time-out limits, stop and
// session flags, and a message receive that leaves the following stream bytes
// in the socket. Waits use short steps so the limits are reached quickly.
#include "common/net_transport.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/net_frame.h"
#include "common/net_msg_body.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A connected pair on the loopback interface.
struct Pair {
  Pair() {
    // Port 0 lets the kernel pick a free port, and Net_LocalPort reads the number back, so no
    // fixed port has to be free on the machine.
    listener = Net_Listen(nullptr, 0, NET_LISTEN_BACKLOG);
    EXPECT_GE(listener, 0);
    port = Net_LocalPort(listener);
    // Connecting before accepting works in a single thread: the kernel completes the handshake
    // against the listen backlog, and Net_Accept then picks up the waiting connection.
    client = Net_Connect("127.0.0.1", port, 2000);
    EXPECT_GE(client, 0);
    server = Net_Accept(listener, 2000, &peer);
    EXPECT_GE(server, 0);
  }
  ~Pair() {
    // A test that closes a descriptor itself must set the field to -1. Otherwise the number is
    // closed twice here, and by then it may belong to another open file.
    for (int fd : {listener, client, server})
      if (fd >= 0) ::close(fd);
  }
  int listener = -1, client = -1, server = -1;
  uint16_t port = 0;
  sockaddr_in peer{};
};

// Three steps of 10 ms end a silent wait after about 30 ms. Tests that move much data pass a
// larger count, such as 200 steps for 2 s.
NetWait Quick(int max_idle = 3) {
  NetWait w;
  w.step_ms = 10;
  w.max_idle_steps = max_idle;
  return w;
}

TEST(NetTransport, ListensOnLoopbackByDefault) {
  int fd = Net_Listen(nullptr, 0, NET_LISTEN_BACKLOG);
  ASSERT_GE(fd, 0);
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len), 0);
  // The socket address is in network byte order and INADDR_LOOPBACK in host order, hence the
  // conversion before comparing.
  EXPECT_EQ(ntohl(sa.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(Net_LocalPort(fd), 0);
  ::close(fd);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Net_Listen("not-an-address", 0, 5), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Net_Listen"), std::string::npos);
}

TEST(NetTransport, AcceptGivesThePeerAddressAndTimesOutWithoutCaller) {
  Pair p;
  EXPECT_EQ(ntohl(p.peer.sin_addr.s_addr), INADDR_LOOPBACK);
  // The pair's one connection was already accepted, so the backlog is empty and the 10 ms run out.
  // The peer address is optional.
  EXPECT_EQ(Net_Accept(p.listener, 10, nullptr), -1);
}

TEST(NetTransport, ConnectToAClosedPortFails) {
  // Opening and closing a listener yields a port number that was free a moment ago, so the connect
  // is refused instead of reaching some real service.
  int fd = Net_Listen(nullptr, 0, 1);
  uint16_t port = Net_LocalPort(fd);
  ::close(fd);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Net_Connect("127.0.0.1", port, 1000), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Net_Connect"), std::string::npos);
}

TEST(NetTransport, LargestReplyGoesOutInChunksAndComesInWhole) {
  Pair p;
  // Two 4-byte numbers and 307200 bytes make a payload of 307208. The message adds a 16-byte head
  // and a 4-byte tail, which gives the 307228 expected below.
  Bytes payload(8 + 307200);
  uint32_t first = 1, last = 30720;
  std::memcpy(payload.data(), &first, 4);
  std::memcpy(payload.data() + 4, &last, 4);
  // As 7 is odd, the low byte runs through all 256 values before it repeats, so pieces that are
  // lost or out of order show up in the final comparison.
  for (size_t i = 8; i < payload.size(); i++) payload[i] = (uint8_t)(i * 7);
  Bytes msg(NET_MSG_MAX_TO_CLIENT);
  ASSERT_EQ(NetMsg_Build(msg.data(), (uint32_t)msg.size(), NET_DIR_TO_CLIENT, SEND_FILE_INDEX, 2,
                         payload.data(), (uint32_t)payload.size()),
            307228u);
  // The sender needs its own thread. The message can exceed what the socket buffers hold, and in
  // one thread the send would then wait for a reader that never starts.
  std::thread sender([&] {
    NetWait w = Quick(200);
    w.chunk = NET_SEND_CHUNK;
    EXPECT_EQ(Net_SendAll(p.server, msg.data(), msg.size(), 0, &w), (long)msg.size());
  });
  std::unique_ptr<uint8_t[]> buf(new uint8_t[NET_MSG_MAX_TO_CLIENT]);
  NetMsgDecoder dec;
  ASSERT_EQ(NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT), 1);
  NetWait w = Quick(200);
  NetMsg got;
  // EXPECT and not ASSERT: a return before the join would destroy a running std::thread, which
  // ends the whole process.
  EXPECT_EQ(Net_RecvMsg(p.client, &dec, &w, &got), NET_DECODE_MSG);
  sender.join();
  EXPECT_EQ(got.type, SEND_FILE_INDEX);
  EXPECT_EQ(got.id_code, 2);
  // This must stop the test on a mismatch, because the comparison after it reads msg.size() bytes
  // from the received data.
  ASSERT_EQ(got.size, msg.size());
  EXPECT_EQ(0, std::memcmp(got.data, msg.data(), msg.size()));
}

TEST(NetTransport, MessageReceiveLeavesTheFollowingFramesInTheSocket) {
  // The view port: MEDIA_ACCESS_ACCEPT, then unframed live frames at once.
  Pair p;
  NET_BARE_MSG accept{};
  ASSERT_EQ(NetMsg_Encode(&accept, NET_DIR_TO_CLIENT, MEDIA_ACCESS_ACCEPT, 1), 20u);
  PesHeader h{};
  h.channel_id = 2;
  h.data_type = PES_DATA_VIDEO;
  Bytes payload(50, 0x5A);
  Bytes frame(NET_FRAME_OVERHEAD + payload.size());
  ASSERT_EQ(NetFrame_Build(frame.data(), frame.size(), h, payload.data(), 50), frame.size());
  Bytes both(sizeof accept + frame.size());
  std::memcpy(both.data(), &accept, sizeof accept);
  std::memcpy(both.data() + sizeof accept, frame.data(), frame.size());
  NetWait w = Quick();
  // Message and frame go out in one call, so the frame can already be queued behind the message
  // when the receive starts. A receive that read ahead would swallow part of it.
  ASSERT_EQ(Net_SendAll(p.server, both.data(), both.size(), 0, &w), (long)both.size());

  std::unique_ptr<uint8_t[]> buf(new uint8_t[NET_MSG_MAX_TO_CLIENT]);
  NetMsgDecoder dec;
  ASSERT_EQ(NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT), 1);
  NetMsg got;
  ASSERT_EQ(Net_RecvMsg(p.client, &dec, &w, &got), NET_DECODE_MSG);
  EXPECT_EQ(got.type, MEDIA_ACCESS_ACCEPT);
  Bytes rest(frame.size());
  // Had the message receive taken even one byte of the frame, this would run into the step limit
  // and return -1 instead of the full length.
  ASSERT_EQ(Net_RecvExact(p.client, rest.data(), rest.size(), &w), (long)rest.size());
  EXPECT_EQ(rest, frame);
}

TEST(NetTransport, SilentPeerEndsTheReceiveAtTheStepLimit) {
  Pair p;
  uint8_t b[8];
  NetWait w = Quick(3);
  // A time-out gives -1, which callers can tell from the 0 returned when a flag ends the call.
  EXPECT_EQ(Net_RecvExact(p.server, b, sizeof b, &w), -1);
  // A message begun but never finished: the same, partial data is dropped.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[NET_MSG_MAX_TO_RECORDER]);
  NetMsgDecoder dec;
  ASSERT_EQ(NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER), 1);
  // The eight bytes are the magic and the total size 0x28 in little-endian order, so 40 bytes are
  // announced and the other 32 never come.
  ASSERT_EQ(::send(p.client, "ZAMP\x28\0\0\0", 8, 0), 8);
  NetMsg got;
  EXPECT_EQ(Net_RecvMsg(p.server, &dec, &w, &got), NET_ERR_TIMEOUT);
}

TEST(NetTransport, PeerClosingInsideAMessageIsAClosedConnection) {
  Pair p;
  NET_LOGIN_MSG login{};
  ASSERT_EQ(NetMsg_Encode(&login, NET_DIR_TO_RECORDER, LOGIN, 0), 40u);
  // Thirty of the 40 bytes include the whole 16-byte head, so the connection ends inside the body.
  ASSERT_EQ(::send(p.client, &login, 30, 0), 30);
  ::close(p.client);
  p.client = -1;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[NET_MSG_MAX_TO_RECORDER]);
  NetMsgDecoder dec;
  ASSERT_EQ(NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER), 1);
  NetWait w = Quick();
  NetMsg got;
  // The two layers report different things: the transport says the connection closed, while the
  // decoder still holds the unfinished message and calls it truncated.
  EXPECT_EQ(Net_RecvMsg(p.server, &dec, &w, &got), NET_ERR_CLOSED);
  EXPECT_EQ(NetMsgDecoder_Finish(&dec), NET_ERR_TRUNCATED);
}

TEST(NetTransport, OversizeHeadIsRefusedBeforeItsBodyIsRead) {
  Pair p;
  uint8_t head[16] = {'Z', 'A', 'M', 'P'};
  // One byte above the buffer given to the decoder, the smallest total that has to be refused.
  uint32_t total = NET_MSG_MAX_TO_RECORDER + 1;
  std::memcpy(head + 4, &total, 4);
  ASSERT_EQ(::send(p.client, head, sizeof head, 0), 16);
  std::unique_ptr<uint8_t[]> buf(new uint8_t[NET_MSG_MAX_TO_RECORDER]);
  NetMsgDecoder dec;
  ASSERT_EQ(NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER), 1);
  NetWait w = Quick();
  NetMsg got;
  EXPECT_EQ(Net_RecvMsg(p.server, &dec, &w, &got), NET_ERR_SIZE_LARGE);
  uint8_t rest[8];
  // Sixteen bytes were sent and eight are still readable, so the refusal came after the magic and
  // the size alone.
  EXPECT_EQ(Net_RecvExact(p.server, rest, sizeof rest, &w), 8);  // never taken by the receive
}

TEST(NetTransport, StopFlagAndFreedSessionEndPendingCalls) {
  Pair p;
  std::atomic<int> stop{0};
  std::atomic<uint8_t> in_use{1};
  NetWait w;
  w.step_ms = 10;
  w.stop = &stop;
  w.in_use = &in_use;
  uint8_t b[4];
  // Joined at once, so the flag is already set when the receive begins. The second half covers a
  // flag that changes during the wait.
  std::thread t([&] { stop = 1; });
  t.join();
  EXPECT_EQ(Net_RecvExact(p.server, b, sizeof b, &w), 0);  // no limit, ended by the flag
  stop = 0;
  std::thread freer([&] {
    // The delay spans three 10 ms steps, so the receive is normally waiting already when the
    // session is freed, and it notices at a following step.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    in_use = 0;
  });
  EXPECT_EQ(Net_RecvExact(p.server, b, sizeof b, &w), 0);
  freer.join();
  // The socket could take these four bytes at once. The 0 shows that the session flag is looked at
  // before anything is sent, and the same call succeeds once the flag is set again.
  EXPECT_EQ(Net_SendAll(p.server, b, sizeof b, 0, &w), 0);
  in_use = 1;
  EXPECT_EQ(Net_SendAll(p.server, b, sizeof b, 0, &w), 4);
}

TEST(NetTransport, SendToAPeerThatNeverReadsEndsAtTheStepLimit) {
  Pair p;
  // Small buffers on both ends fill long before the 8 MiB are through, so the send stalls and
  // reaches its limit. The result is -1 although part of the data has left.
  int small = 4096;
  ASSERT_EQ(setsockopt(p.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(setsockopt(p.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  Bytes big(8 << 20);
  NetWait w = Quick(3);
  w.chunk = NET_SEND_CHUNK;
  EXPECT_EQ(Net_SendAll(p.server, big.data(), big.size(), 0, &w), -1);
}

TEST(NetTransport, SendToAClosedPeerFailsWithoutSignal) {
  Pair p;
  ::close(p.client);
  p.client = -1;
  Bytes data(1 << 20);
  NetWait w = Quick(50);
  long r = 1;
  // The first send after the close may still succeed, because the kernel takes bytes before the
  // peer's reset arrives. Repeating it up to 20 times makes the failure certain to surface, and r
  // starts at 1 to enter the loop.
  for (int i = 0; i < 20 && r > 0; i++) r = Net_SendAll(p.server, data.data(), data.size(), 0, &w);
  EXPECT_EQ(r, 0);  // EPIPE or ECONNRESET, and the process is still here
}

TEST(NetTransport, DaemonWaitsAreLimitedForFirstMessagesAndChunkedForSessions) {
  std::atomic<int> stop{0};
  std::atomic<uint8_t> in_use{1};
  NetWait first = NetWait_FirstMessage(&stop);
  EXPECT_EQ(first.step_ms, 500);
  // 80 steps of 500 ms give a new connection 40 s to deliver its first message. No session is
  // watched at that stage, so in_use stays null.
  EXPECT_EQ(first.max_idle_steps, 80);
  EXPECT_EQ(first.in_use, nullptr);
  NetWait session = NetWait_Session(&stop, &in_use);
  // Zero means no idle limit: a quiet session lasts until the stop flag is set or its in_use flag
  // is cleared.
  EXPECT_EQ(session.max_idle_steps, 0);
  EXPECT_EQ(session.chunk, 1460u);
  EXPECT_EQ(session.in_use, &in_use);
}

TEST(NetTransport, WaitReadableReportsPendingBytes) {
  Pair p;
  // A time-out of 0 asks without waiting. The later call may wait up to a second, since the byte
  // needs a moment to cross.
  EXPECT_EQ(Net_WaitReadable(p.server, 0), 0);
  ASSERT_EQ(::send(p.client, "x", 1, 0), 1);
  EXPECT_EQ(Net_WaitReadable(p.server, 1000), 1);
}

}  // namespace
