// The command connection against a scripted recorder on a socket pair: the
// receive thread's acceptance of sizes and codes and its resync after
// damage, ALARM_IN notices, heart beats, synchronous requests (serialised,
// matched by SetupID, never robbed by a heart beat, ended by a lost
// connection, which a refused send tells at once, or by the recorder's
// refusal) and the close message of a logout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "sdk/dvr_socket.h"
#include "sdk/sync_request.h"
#include "tests/sdk/fake_recorder.h"
#include "tests/support/notice_capture.h"
#include "tests/support/test_support.h"

namespace {

constexpr int32_t kSlot = 2;
constexpr int32_t kAccess = 0x5A5A;

struct Connection {
  DVRSocket conn;
  FakePeer peer;
  explicit Connection(int32_t id = kSlot, int heartbeat_ms = DVR_HEARTBEAT_MS) {
    auto [lib, far] = CommandSocketPair();
    peer.Attach(far);
    conn.Attach(lib, kAccess, id, htonl(0x7F000001), 40003);
    conn.SetHeartBeatPeriod(heartbeat_ms);
    EXPECT_EQ(conn.StartThreads(), 1);
  }
};

std::vector<uint8_t> Raw(int32_t type, uint32_t total, uint32_t word, const char *end = "zamp") {
  std::vector<uint8_t> m(total < 20 ? 20 : total, 0);
  std::memcpy(m.data(), "ZAMP", 4);
  std::memcpy(m.data() + 4, &total, 4);
  std::memcpy(m.data() + 12, &type, 4);
  std::memcpy(m.data() + 16, &word, 4);
  std::memcpy(m.data() + m.size() - 4, end, 4);
  return m;
}

TEST(DvrReceive, LargestReplyIsAcceptedAndDamagedMessagesAreSkippedUpToTheNextGoodOne) {
  Connection c;
  // SEND_FILE_INDEX with 30720 entries: 307228 bytes, the largest accepted.
  std::vector<uint8_t> index(8 + NET_INDEX_MAX_ITEMS * NET_INDEX_ITEM_SIZE, 0x5C);
  uint32_t first = 0, last = NET_INDEX_MAX_ITEMS - 1;
  std::memcpy(index.data(), &first, 4);
  std::memcpy(index.data() + 4, &last, 4);
  ASSERT_TRUE(c.peer.Send(SEND_FILE_INDEX, kSlot, index.data(), (uint32_t)index.size()));
  ASSERT_TRUE(WaitFor([&] { return c.conn.LastReply() == DVR_REPLY_FILE_INDEX; }, kFakeReplyMs));
  std::vector<uint8_t> got(index.size());
  EXPECT_EQ(c.conn.CopyRecvBuf(got.data(), (uint32_t)got.size()), NET_MSG_MAX_TO_CLIENT - 20);
  EXPECT_EQ(got, index);

  // Each damaged message is followed by a good LOG_NUM with its own count:
  // only the good counts arrive, in order.
  struct Damage {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  const Damage damaged[] = {
      {"size one above the largest", Raw(WANT_SYS_CONFIG, NET_MSG_MAX_TO_CLIENT + 1, 0)},
      {"size below 20", Raw(LOG_NUM, 19, 0)},
      {"bad end code", Raw(LOG_NUM, 24, 666, "zamq")},
      {"LOG_NUM of the wrong size", Raw(LOG_NUM, 28, 667)},
      {"stray bytes", {'x', 'Z', 'A', 'M', 'Q', 'Z', 'A'}},
  };
  uint32_t count = 100;
  for (const Damage &d : damaged) {
    c.conn.ResetLastReply();
    ASSERT_TRUE(c.peer.SendRaw(d.bytes.data(), d.bytes.size())) << d.what;
    ASSERT_TRUE(c.peer.SendWord(LOG_NUM, ++count)) << d.what;
    ASSERT_TRUE(WaitFor([&] { return c.conn.LastReply() == DVR_REPLY_LOG_NUM; }, kFakeReplyMs)) << d.what;
    uint32_t w = 0;
    c.conn.CopyRecvBuf(&w, 4);
    EXPECT_EQ(w, count) << d.what;
  }
}

TEST(DvrReceive, AlarmInReachesTheCallbackAsCodeMinusOneOnlyWhileListening) {
  Connection c;
  int32_t w[3] = {NET_ALARM_IN_TALK_REQUEST, 11, 22};
  ASSERT_TRUE(c.peer.Send(ALARM_IN, kSlot, w, sizeof w));  // nobody listens yet
  ASSERT_TRUE(c.peer.SendWord(LOG_NUM, 1));                // handled after the notice
  ASSERT_TRUE(WaitFor([&] { return c.conn.LastReply() == DVR_REPLY_LOG_NUM; }, kFakeReplyMs));
  c.conn.ResetLastReply();
  LoginHandle *marker = reinterpret_cast<LoginHandle *>(&g_notice);
  c.conn.SetCallback(Notice_Capture, marker, 99);
  ASSERT_TRUE(c.peer.Send(ALARM_IN, kSlot, w, sizeof w));
  ASSERT_TRUE(WaitFor([&] { return g_notice.calls.load() == 1; }, kFakeReplyMs));
  EXPECT_EQ(g_notice.code, 0xFFFE);
  EXPECT_EQ(g_notice.login, marker);
  EXPECT_EQ(g_notice.len, 16);
  EXPECT_EQ(g_notice.record[0], 16);
  EXPECT_EQ(g_notice.record[1], 0xFFFE);
  EXPECT_EQ(g_notice.record[2], 11);
  EXPECT_EQ(g_notice.record[3], 22);
  EXPECT_EQ(g_notice.address, "127.0.0.1");
  EXPECT_EQ(g_notice.port, 40003);
  EXPECT_EQ(g_notice.user, 99);
  w[0] = NET_ALARM_IN_TALK_STOPPED;
  ASSERT_TRUE(c.peer.Send(ALARM_IN, kSlot, w, sizeof w));
  ASSERT_TRUE(WaitFor([&] { return g_notice.calls.load() == 2; }, kFakeReplyMs));
  EXPECT_EQ(g_notice.code, 0x5554);
  c.conn.SetCallback(nullptr, nullptr, 0);
  ASSERT_TRUE(c.peer.Send(ALARM_IN, kSlot, w, sizeof w));
  ASSERT_TRUE(c.peer.SendWord(LOG_NUM, 1));
  ASSERT_TRUE(WaitFor([&] { return c.conn.LastReply() == DVR_REPLY_LOG_NUM; }, kFakeReplyMs));
  EXPECT_EQ(g_notice.calls.load(), 2);
}

TEST(DvrHeartBeat, NoneBeforeTheLoginAndEveryPeriodAfterIt) {
  Connection before(-1, 10);
  EXPECT_EQ(before.peer.Receive(300), NET_ERR_TIMEOUT);
  EXPECT_EQ(before.conn.HeartBeatsSent(), 0u);

  Connection after(kSlot, 10);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(after.peer.Receive(), HEART_BEAT);
    EXPECT_EQ(after.peer.last.id_code, kSlot);
    EXPECT_EQ(after.peer.last.size, 20u);
  }
}

// The recorder's answer to a section request: SetupID then the section.
bool SendSection(FakePeer &p, int32_t id, uint8_t fill) {
  std::vector<uint8_t> payload(4 + NetMsg_ConfigSectionSize(id), fill);
  std::memcpy(payload.data(), &id, 4);
  return p.Send(WANT_SYS_CONFIG, kSlot, payload.data(), (uint32_t)payload.size());
}

TEST(SyncRequest, HeartBeatsWhileARequestIsPendingNeverEraseItsReply) {
  Connection c(kSlot, 5);
  c.conn.SetWaitCount(kFakeReplyMs);
  std::thread rec([&] {
    int beats = 0;
    ASSERT_EQ(c.peer.ReceiveSkippingHeartBeats(kFakeReplyMs), WANT_SYS_CONFIG);
    EXPECT_EQ(NetMsg_ReadU32(c.peer.last, 16), 3u);
    // Answer only after several heart beats passed the pending request.
    while (beats < 4) {
      ASSERT_EQ(c.peer.Receive(), HEART_BEAT);
      beats++;
    }
    ASSERT_TRUE(SendSection(c.peer, 3, 0x33));
  });
  uint8_t display[12] = {};
  EXPECT_EQ(Sync_GetConfig(c.conn, 3, display, sizeof display), 1);
  rec.join();
  for (uint8_t b : display) EXPECT_EQ(b, 0x33);
  // The count is raised once a beat went out whole: the peer may read the
  // fourth beat before the sender counted it.
  EXPECT_TRUE(WaitFor([&] { return c.conn.HeartBeatsSent() >= 4u; }, kWaitContentMs)) << c.conn.HeartBeatsSent();
}

TEST(SyncRequest, ReplyForAnotherSetupIdIsIgnored) {
  Connection c;
  c.conn.SetWaitCount(400);
  std::thread rec([&] {
    ASSERT_EQ(c.peer.Receive(), WANT_SYS_CONFIG);
    ASSERT_TRUE(SendSection(c.peer, 3, 0x33));  // someone else's section only
    ASSERT_EQ(c.peer.Receive(), WANT_SYS_CONFIG);
    ASSERT_TRUE(SendSection(c.peer, 3, 0x33));
    ASSERT_TRUE(SendSection(c.peer, 5, 0x55));
  });
  uint8_t system[76];
  std::memset(system, 0xEE, sizeof system);
  EXPECT_EQ(Sync_GetConfig(c.conn, 5, system, sizeof system), 0);
  EXPECT_EQ(system[0], 0xEE) << "nothing copied from the wrong reply";
  c.conn.SetWaitCount(kFakeReplyMs);  // the right reply comes, however late
  EXPECT_EQ(Sync_GetConfig(c.conn, 5, system, sizeof system), 1);
  rec.join();
  for (uint8_t b : system) EXPECT_EQ(b, 0x55);
  // A size that is not the section's is refused without a request.
  EXPECT_EQ(Sync_GetConfig(c.conn, 5, system, 75), 0);
  EXPECT_EQ(c.peer.Receive(200), NET_ERR_TIMEOUT);
}

TEST(SyncRequest, NoReplyTimesOutAndALateReplyDoesNotSatisfyTheNextRequest) {
  Connection c;
  c.conn.SetWaitCount(200);
  EXPECT_EQ(Sync_QueryCount(c.conn, DVR_REQ_LOG_NUM), -1);
  ASSERT_EQ(c.peer.Receive(), LOG_NUM);
  ASSERT_TRUE(c.peer.SendWord(LOG_NUM, 7));  // late
  ASSERT_TRUE(WaitFor([&] { return c.conn.LastReply() == DVR_REPLY_LOG_NUM; }, kFakeReplyMs));
  c.conn.SetWaitCount(kFakeReplyMs);
  std::thread rec([&] {
    ASSERT_EQ(c.peer.Receive(), EVENT_NUM);
    ASSERT_TRUE(c.peer.SendWord(EVENT_NUM, 0));
  });
  EXPECT_EQ(Sync_QueryCount(c.conn, DVR_REQ_EVENT_NUM), 0) << "an empty log is 0, not a failure";
  rec.join();
}

TEST(SyncRequest, ConcurrentRequestsEachGetTheirOwnSection) {
  Connection c;
  std::thread rec([&] {
    for (int i = 0; i < 2; i++) {
      ASSERT_EQ(c.peer.Receive(), WANT_SYS_CONFIG);
      int32_t id = (int32_t)NetMsg_ReadU32(c.peer.last, 16);
      ASSERT_TRUE(SendSection(c.peer, id, (uint8_t)(0x10 * id)));
    }
  });
  uint8_t display[12], system[76];
  auto a = std::async(std::launch::async, [&] { return Sync_GetConfig(c.conn, 3, display, sizeof display); });
  auto b = std::async(std::launch::async, [&] { return Sync_GetConfig(c.conn, 5, system, sizeof system); });
  EXPECT_EQ(a.get(), 1);
  EXPECT_EQ(b.get(), 1);
  rec.join();
  for (uint8_t x : display) EXPECT_EQ(x, 0x30);
  for (uint8_t x : system) EXPECT_EQ(x, 0x50);
}

TEST(SyncRequest, LostConnectionEndsAPendingRequestAtOnce) {
  Connection c;
  // A reply wait of ten minutes: the request ends only because the
  // connection went.
  c.conn.SetWaitCount(600000);
  std::thread rec([&] {
    const int type = c.peer.Receive();
    c.peer.Close();
    EXPECT_EQ(type, LOG_NUM);
  });
  EXPECT_EQ(Sync_QueryCount(c.conn, DVR_REQ_LOG_NUM), -1);
  rec.join();
  EXPECT_EQ(c.conn.ConnectionLost(), 1);
  EXPECT_EQ(c.conn.SendHeartBeat(), 0);
}

// A request the recorder refuses (NO_RIGHT carrying its Type) ends with the
// refusal as soon as it comes, whatever the reply wait; nothing is copied
// out. A refusal of another kind of request leaves it waiting for its reply.
TEST(SyncRequest, ARefusedRequestEndsWithNoRightAndARefusalOfAnotherKindDoesNot) {
  struct Case {
    const char *name;
    int32_t type;                              // what goes out
    std::function<int64_t(DVRSocket &)> call;  // the request; its result
    int64_t refused;                           // its result when refused
  };
  static uint8_t out[SYNC_DB_DAY_LIST_SIZE];
  const Case cases[] = {
      {"section", WANT_SYS_CONFIG, [](DVRSocket &d) { return (int64_t)Sync_GetConfig(d, 3, out, 12); },
       SYNC_NO_RIGHT},
      {"legacy record", WANT_SYS_CONFIG, [](DVRSocket &d) { return (int64_t)Sync_GetLegacyConfig(d, out); },
       SYNC_NO_RIGHT},
      {"system log count", LOG_NUM, [](DVRSocket &d) { return Sync_QueryCount(d, DVR_REQ_LOG_NUM); },
       SYNC_COUNT_NO_RIGHT},
      {"event log count", EVENT_NUM, [](DVRSocket &d) { return Sync_QueryCount(d, DVR_REQ_EVENT_NUM); },
       SYNC_COUNT_NO_RIGHT},
      {"log block", WANT_EVENT_FILE,
       [](DVRSocket &d) {
         static uint8_t block[SYNC_LOG_BLOCK_SIZE];
         return (int64_t)Sync_QueryLogBlock(d, 1, 20, DVR_REQ_EVENT_FILE, block);
       },
       SYNC_NO_RIGHT},
      {"record dates", WANT_DB_DATE, [](DVRSocket &d) { return (int64_t)Sync_QueryDbDates(d, out); },
       SYNC_NO_RIGHT},
      {"record day", WANT_DB_DAY_FILE,
       [](DVRSocket &d) { return (int64_t)Sync_QueryDbDayFiles(d, out, 2024u << 16 | 3u << 8 | 15u); },
       SYNC_NO_RIGHT},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Connection c;
    c.conn.SetWaitCount(kFakeReplyMs);
    std::memset(out, 0xEE, sizeof out);
    std::thread rec([&] {
      ASSERT_EQ(c.peer.Receive(), k.type);
      ASSERT_TRUE(c.peer.SendWord(NO_RIGHT, (uint32_t)k.type));
    });
    EXPECT_EQ(k.call(c.conn), k.refused);
    rec.join();
    EXPECT_EQ(out[0], 0xEE) << "nothing copied out";
    EXPECT_EQ(c.conn.ConnectionLost(), 0);
  }
  // Refusals of other requests (a save, the other log) do not end it.
  Connection c;
  c.conn.SetWaitCount(kFakeReplyMs);
  std::thread rec([&] {
    ASSERT_EQ(c.peer.Receive(), LOG_NUM);
    ASSERT_TRUE(c.peer.SendWord(NO_RIGHT, (uint32_t)SETUP_CHANGED));
    ASSERT_TRUE(c.peer.SendWord(NO_RIGHT, (uint32_t)EVENT_NUM));
    ASSERT_TRUE(c.peer.SendWord(LOG_NUM, 9));
  });
  EXPECT_EQ(Sync_QueryCount(c.conn, DVR_REQ_LOG_NUM), 9);
  rec.join();
  EXPECT_EQ(c.conn.SavesRefused(), 1u);
}

// A request sent after the recorder ended the connection fails at its send:
// the connection is told lost by then, not only once the receive thread has
// read the end (here none runs), so the caller can tell an ended connection
// from a silent recorder.
TEST(SyncRequest, ASendRefusedByAnEndedConnectionTellsItLostAtOnce) {
  DVRSocket conn;
  FakePeer peer;
  auto [lib, far] = CommandSocketPair();
  peer.Attach(far);
  conn.Attach(lib, kAccess, kSlot, htonl(0x7F000001), 40003);
  conn.SetWaitCount(600000);
  peer.Close();
  EXPECT_EQ(conn.ConnectionLost(), 0);
  uint8_t display[12];
  EXPECT_EQ(Sync_GetConfig(conn, 3, display, sizeof display), 0);
  EXPECT_EQ(conn.ConnectionLost(), 1);
}

TEST(DvrDisconnect, SendsClientTcpCloseWithTheAccessCodeThenCloses) {
  Connection c;
  ASSERT_EQ(c.conn.Disconnect(), 1);
  ASSERT_EQ(c.peer.Receive(), CLIENT_TCP_CLOSE);
  EXPECT_EQ(c.peer.last.size, 24u);
  EXPECT_EQ(c.peer.last.id_code, kSlot);
  EXPECT_EQ(NetMsg_ReadU32(c.peer.last, 16), (uint32_t)kAccess);
  EXPECT_EQ(c.peer.Receive(), NET_ERR_CLOSED);
  EXPECT_EQ(c.conn.CmdSocket(), -1);
  EXPECT_EQ(c.conn.AccessCode(), -1);
  EXPECT_EQ(c.conn.DeviceAddr(), 0u);
  EXPECT_EQ(c.conn.SendViewInfo(), 0);
}

TEST(DvrRequests, LogRangeAndSetupChangedHaveTheirFixedSizes) {
  Connection c;
  ASSERT_EQ(c.conn.SendWantLogFile(5, 24), 1);
  ASSERT_EQ(c.peer.Receive(), WANT_LOG_FILE);
  EXPECT_EQ(c.peer.last.size, 19u * 1047 + 1075);
  EXPECT_EQ(NetMsg_ReadU32(c.peer.last, 16), 5u);
  EXPECT_EQ(NetMsg_ReadU32(c.peer.last, 20), 24u);
  for (uint32_t at = 24; at + 4 <= c.peer.last.size - 4; at += 4) ASSERT_EQ(NetMsg_ReadU32(c.peer.last, at), 0u);
  uint8_t display[12];
  std::memset(display, 0x12, sizeof display);
  ASSERT_EQ(Sync_SetConfig(c.conn, 3, display, sizeof display), 1);
  ASSERT_EQ(c.peer.Receive(), SETUP_CHANGED);
  EXPECT_EQ(c.peer.last.size, 3156u);
  EXPECT_EQ(NetMsg_ReadU32(c.peer.last, 16), 3u);
  EXPECT_EQ(NetMsg_ReadU32(c.peer.last, 20), 0x12121212u);
  EXPECT_EQ(NetMsg_ReadU32(c.peer.last, 32), 0u);
  EXPECT_EQ(Sync_SetConfig(c.conn, 8, display, sizeof display), 0);
  EXPECT_EQ(Sync_SetConfig(c.conn, 3, display, 11), 0);
  EXPECT_EQ(c.peer.Receive(200), NET_ERR_TIMEOUT);
}
}  // namespace
