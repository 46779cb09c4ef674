// The command connection's remaining requests as the recorder receives
// them: log ranges no wider than a query asks, requests
// that carry a path, a text or a legacy record, and the download and play
// connections with their access messages, requests and close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/sdk/fake_device.h"
#include "tests/support/test_support.h"

namespace {

// Ranges include both ends: 7 to 7 is one item, 5 to 25 is 21 and so one too many. A refused range
// must return 0 and leave the connection silent.
TEST(DvrRequests, LogRangesWiderThanAQueryAsksOrBackwardsAreRefused) {
  FakeDevice d(16);
  DVRSocket &c = d.dev->Conn();
  ASSERT_EQ(c.SendWantEventFile(7, 7), 1);
  ASSERT_EQ(d.peer.ReceiveSkippingHeartBeats(kFakeReplyMs), WANT_EVENT_FILE);
  EXPECT_EQ(d.peer.last.size, 1075u);
  EXPECT_EQ(c.SendWantLogFile(5, 25), 0) << "more than 20 items";
  EXPECT_EQ(c.SendWantLogFile(24, 5), 0) << "backwards";
  EXPECT_EQ(c.SendWantEventFile(1, 0xFFFFFFFFu), 0);
  // The general Request path must apply the same limit as the named calls: 1 to 100 is 100 items.
  const int32_t words[2] = {1, 100};
  EXPECT_EQ(c.Request(DVR_REQ_LOG_FILE, words, 2), 0);
  // One wait covers all the refusals above, as a message sent by any of them would be read here.
  EXPECT_EQ(d.peer.Receive(200), NET_ERR_TIMEOUT) << "nothing sent for a refused range";
}

TEST(DvrRequests, PathsTextsAndLegacyRecordsGoOutWhole) {
  FakeDevice d(16);
  DVRSocket &c = d.dev->Conn();
  // The path field has 64 bytes including its terminator, so 63 characters are the longest that
  // fit: 16 + 64 + 4 = 84.
  const std::string path63(63, 'p'), path64(64, 'p');
  ASSERT_EQ(c.RequestData(DVR_REQ_PLAY_FILE_NAME, path63.data(), (uint32_t)path63.size()), 1);
  ASSERT_EQ(d.peer.ReceiveSkippingHeartBeats(kFakeReplyMs), PLAY_FILE_NAME);
  EXPECT_EQ(d.peer.last.size, 84u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.peer.last.data + 16)), path63);
  EXPECT_EQ(c.RequestData(DVR_REQ_PLAY_FILE_NAME, path64.data(), (uint32_t)path64.size()), 0)
      << "a cut path would name another file";

  // A nonzero fill tells record bytes from padding. The payload is 7212 - 20 = 7192 bytes, and its
  // last word, at 7188, must be zero rather than 0x5B.
  std::vector<uint8_t> legacy(NET_LEGACY_CONFIG_SIZE, 0x5B);
  ASSERT_EQ(c.RequestData(DVR_REQ_SETUP_FULL, legacy.data(), (uint32_t)legacy.size()), 1);
  ASSERT_EQ(d.peer.ReceiveSkippingHeartBeats(kFakeReplyMs), SETUP_CHANGED);
  EXPECT_EQ(d.peer.last.size, 7212u);
  EXPECT_EQ(std::memcmp(d.peer.last.data + 16, legacy.data(), legacy.size()), 0);
  EXPECT_EQ(NetMsg_ReadU32(d.peer.last, 16 + 7188), 0u);
  // A legacy record is taken whole or not at all; 100 bytes are refused.
  EXPECT_EQ(c.RequestData(DVR_REQ_SETUP_FULL, legacy.data(), 100), 0);

  // The length of 5 leaves out the terminator, so the string comparison also shows that a zero
  // follows the text.
  ASSERT_EQ(c.RequestData(DVR_REQ_COMMON_MSG, "hello", 5), 1);
  ASSERT_EQ(d.peer.ReceiveSkippingHeartBeats(kFakeReplyMs), COMMON_MSG);
  EXPECT_STREQ(reinterpret_cast<const char *>(d.peer.last.data + 16), "hello");
  EXPECT_EQ(c.Request(DVR_REQ_COMMON), 0) << "COMMON travels from the recorder only";
  EXPECT_EQ(c.RequestData(99, "x", 1), 0);
  EXPECT_EQ(d.peer.Receive(200), NET_ERR_TIMEOUT);
}

// Accepts one connection on the listener within a few seconds.
int AcceptOne(int lfd) {
  // A hundred tries of 50 ms give about five seconds. The caller owns the returned socket and must
  // expect -1.
  for (int i = 0; i < 100; i++) {
    const int fd = Net_Accept(lfd, 50, nullptr);
    if (fd >= 0) return fd;
  }
  return -1;
}

TEST(DvrRequests, DownloadAndPlayConnectionsPresentTheSessionAndClose) {
  const int backup_l = Net_Listen("127.0.0.1", 0, 4), play_l = Net_Listen("127.0.0.1", 0, 4);
  ASSERT_GE(backup_l, 0);
  ASSERT_GE(play_l, 0);
  // The download connection goes to the port one below the device's: with the listener on 41000
  // the device is given 41001.
  FakeDevice d(16, (uint16_t)(Net_LocalPort(backup_l) + 1));
  DVRSocket &c = d.dev->Conn();

  ASSERT_EQ(c.ConnectBackup(1000), 1);
  // ConnectBackup has already returned by now. The kernel completes the connection in the listen
  // queue, and the access message waits there to be read.
  FakePeer backup(AcceptOne(backup_l));
  ASSERT_GE(backup.fd, 0);
  ASSERT_EQ(backup.Receive(), BACKUP_ACCESS);
  EXPECT_EQ(backup.last.size, 28u);
  EXPECT_EQ(backup.last.id_code, kFakeSlot);
  EXPECT_EQ(NetMsg_ReadU32(backup.last, 16), (uint32_t)kFakeAccess);
  EXPECT_EQ(NetMsg_ReadU32(backup.last, 20), (uint32_t)kFakeSlot);
  // The same seven values in both signednesses, because the two calls take different types. Either
  // way the payload is 28 bytes, and 16 + 28 + 4 = 48.
  const uint32_t record[7] = {3, 3, 100, 200, 2, 0, 0};
  const int32_t words[7] = {3, 3, 100, 200, 2, 0, 0};
  ASSERT_EQ(c.Request(DVR_REQ_BACKUP_SIZE, words, 7), 1);
  ASSERT_EQ(backup.Receive(), BACKUP_SIZE);
  EXPECT_EQ(backup.last.size, 48u);
  EXPECT_EQ(std::memcmp(backup.last.data + 16, record, sizeof record), 0);
  ASSERT_EQ(c.Request(DVR_REQ_RIGHT_CHECK), 1);
  ASSERT_EQ(backup.Receive(), RIGHT_CHECK);
  ASSERT_EQ(c.SendPlayFileName(c.BackupSocket(), "/hdda/x.h264"), 1);
  ASSERT_EQ(backup.Receive(), PLAY_FILE_NAME);
  ASSERT_EQ(c.SendBackupStart(c.BackupSocket(), record), 1);
  ASSERT_EQ(backup.Receive(), BACKUP_START);
  EXPECT_EQ(backup.last.size, 48u);
  // The close message with the access code must arrive before the end of the connection.
  // Afterwards the socket reads -1, and requests that need it return 0.
  ASSERT_EQ(c.CloseBackup(), 1);
  ASSERT_EQ(backup.Receive(), CLIENT_TCP_CLOSE);
  EXPECT_EQ(NetMsg_ReadU32(backup.last, 16), (uint32_t)kFakeAccess);
  EXPECT_EQ(backup.Receive(), NET_ERR_CLOSED);
  EXPECT_EQ(c.BackupSocket(), -1);
  EXPECT_EQ(c.SendRightCheck(), 0) << "no download connection";

  // Unlike the download port, the play port is passed in the request itself.
  const int32_t port[1] = {Net_LocalPort(play_l)};
  ASSERT_EQ(c.Request(DVR_REQ_CONNECT_PLAY, port, 1), 1);
  FakePeer play(AcceptOne(play_l));
  ASSERT_EQ(play.Receive(), MEDIA_ACCESS);
  EXPECT_EQ(play.last.size, 32u);
  EXPECT_EQ(NetMsg_ReadU32(play.last, 16), (uint32_t)kFakeAccess);
  EXPECT_EQ(NetMsg_ReadU32(play.last, 20), (uint32_t)kFakeSlot);
  EXPECT_EQ(NetMsg_ReadU32(play.last, 24), 0u) << "the main stream";
  EXPECT_GE(c.PlaySocket(), 0);

  (void)c.Disconnect();
  // The play listener is still open here, so the refusal comes from the ended session and not from
  // a failed connect.
  EXPECT_EQ(c.ConnectPlay(port[0], 500), 0) << "not connected";
  EXPECT_EQ(c.SendPlayFileName(c.PlaySocket(), "/hdda/x.h264"), 0) << "the command socket is closed";
  close(backup_l);
  close(play_l);
}

}  // namespace
