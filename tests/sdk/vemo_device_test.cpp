// The device object on a scripted recorder: the summary and channel
// information taken from VIEW_INFO, channel arguments bounded by the
// recorder's video inputs, PTZ command mapping, alarm listening through the
// login's callback, unavailable features answering as such, and the logout
// that sends CLIENT_TCP_CLOSE.
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/vemo_device.h"
#include "tests/sdk/fake_device.h"
#include "tests/support/test_support.h"

namespace {
constexpr int32_t kSlot = kFakeSlot;
constexpr int32_t kAccess = kFakeAccess;
using Device = FakeDevice;

// The record is filled with 0xAB beforehand, so a byte that GetDeviceInfo leaves unwritten shows
// up as nonzero in the checks of the raw bytes.
TEST(VemoDevice, DeviceInfoComesFromViewInfoAndEveryOtherByteIsZero) {
  Device d(16);
  VEMO_DEVICE_INFO info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(d.dev->GetDeviceInfo(&info), 1);
  EXPECT_EQ(info.Size, 120);
  EXPECT_STREQ(info.DeviceName, "FAKE-DVR");
  EXPECT_EQ(info.VideoInputs, 16);
  EXPECT_EQ(info.AudioInputs, 4);
  EXPECT_EQ(info.AlarmInputs, 16);
  EXPECT_EQ(info.AlarmOutputs, 4);
  EXPECT_EQ(info.Disks, 2);
  EXPECT_EQ(info.SpotOutputs, 1);
  EXPECT_EQ(info.LanguageBits, 3u);
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&info);
  for (int i : {108, 109, 111, 112, 114, 115}) EXPECT_EQ(b[i], 0) << i;
  // The name field starts at offset 4 and FAKE-DVR takes 8 characters, so its NUL and all the
  // bytes from 12 up to 103 must be zero.
  for (int i = 4 + 8; i < 104; i++) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(d.dev->GetDeviceInfo(nullptr), 0);
}

TEST(VemoDevice, ChannelInformationIsBoundedByTheVideoInputs) {
  Device d(4);
  EXPECT_EQ(d.dev->ChannelCount(), 4);
  char name[VEMO_CHANNEL_NAME_SIZE];
  uint8_t v = 0;
  struct Case {
    int channel;
    int ok;
  };
  // Channels count from 1. With four inputs, 4 is the last one accepted and 5 the first refused;
  // 16 is refused here too, though a recorder with sixteen inputs has that channel.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{4, 1}, Case{5, 0}, Case{16, 0}, Case{17, 0}, Case{-1, 0}}) {
    EXPECT_EQ(d.dev->GetChannelName(c.channel, name, sizeof name), c.ok) << c.channel;
    EXPECT_EQ(d.dev->GetChannelAudio(c.channel, &v), c.ok) << c.channel;
    EXPECT_EQ(d.dev->GetChannelResolution(c.channel, 1, &v), c.ok) << c.channel;
    EXPECT_EQ(d.dev->ChannelValid(c.channel), c.ok) << c.channel;
  }
  ASSERT_EQ(d.dev->GetChannelName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "CAM-1");
  ASSERT_EQ(d.dev->GetChannelName(4, name, sizeof name), 1);
  EXPECT_STREQ(name, "CAM-4");
  ASSERT_EQ(d.dev->GetChannelAudio(3, &v), 1);
  EXPECT_EQ(v, 3);
  ASSERT_EQ(d.dev->GetChannelResolution(3, 1, &v), 1);
  EXPECT_EQ(v, 2) << "record resolution";
  ASSERT_EQ(d.dev->GetChannelResolution(3, 0, &v), 1);
  EXPECT_EQ(v, 1) << "network resolution";
  ASSERT_EQ(d.dev->GetVideoStandard(&v), 1);
  EXPECT_EQ(v, 1);
  // A name of 16 characters fills its field without a NUL and is still cut
  // to a terminated text.
  NET_VIEW_INFO_MSG full = FakeViewInfo(4);
  // Titles are indexed from 0 and channels from 1, so entry 1 is the name of channel 2.
  std::memset(full.ChannelTitle[1], 'N', 16);
  ASSERT_TRUE(SendViewInfo(d.peer, full, kSlot));
  // The new VIEW_INFO is taken in some time after it is sent, so the name is asked for again until
  // it changes. The first operand keeps the comparison from reading the buffer after a failed
  // call.
  ASSERT_TRUE(WaitFor([&] {
    return d.dev->GetChannelName(2, name, sizeof name) && std::string(name) == std::string(16, 'N');
  }, kWaitContentMs));
  // Four bytes leave room for three characters and the NUL.
  char small[4];
  ASSERT_EQ(d.dev->GetChannelName(2, small, sizeof small), 1);
  EXPECT_STREQ(small, "NNN");
}

TEST(VemoDevice, PtzCommandsMapToTheRecordersCodesAndChannelsAreChecked) {
  Device d(4);
  struct Case {
    int channel, command, param;
    int result;
    int32_t code, sent_param;
  };
  // The codes follow no fixed offset from the commands: 9 gives 13 but 11 gives 10. Commands 11
  // and 14 pass their parameter on, while 0, 9 and 10 send 0 in its place, whatever the caller
  // gave. Commands 15 and -1 lie just outside the accepted range.
  const Case cases[] = {
      {1, 0, 9, VEMO_PTZ_SENT, 1, 0},   {2, 9, 9, VEMO_PTZ_SENT, 13, 0},
      {3, 10, 9, VEMO_PTZ_SENT, 14, 0}, {4, 11, 9, VEMO_PTZ_SENT, 10, 9},
      {4, 14, 5, VEMO_PTZ_SENT, 23, 5}, {1, 15, 0, VEMO_PTZ_BAD_COMMAND, 0, 0},
      {1, -1, 0, VEMO_PTZ_BAD_COMMAND, 0, 0}, {5, 1, 0, VEMO_PTZ_BAD_CHANNEL, 0, 0},
      {0, 1, 0, VEMO_PTZ_BAD_CHANNEL, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(d.dev->PTZControl(c.channel, c.command, c.param), c.result) << c.command;
    // The refused cases stand last in the table, so a message sent for one of them by mistake is
    // still unread when the final Receive expects a time-out.
    if (c.result != VEMO_PTZ_SENT) continue;
    ASSERT_EQ(d.peer.ReceiveSkippingHeartBeats(kFakeReplyMs), PTZ_CONTROL);
    // 32 bytes are the 16 of the head, three payload words (channel, code, parameter) and the 4 of
    // the end code.
    EXPECT_EQ(d.peer.last.size, 32u);
    EXPECT_EQ((int32_t)NetMsg_ReadU32(d.peer.last, 16), c.channel);
    EXPECT_EQ((int32_t)NetMsg_ReadU32(d.peer.last, 20), c.code) << c.command;
    EXPECT_EQ((int32_t)NetMsg_ReadU32(d.peer.last, 24), c.sent_param) << c.command;
  }
  EXPECT_EQ(d.peer.Receive(200), NET_ERR_TIMEOUT) << "refused commands send nothing";
}

int g_calls = 0;
int g_code = 0;
LoginHandle *g_login = nullptr;
void OnNotice(int code, LoginHandle *login, char *, int, char *, int, int) {
  g_code = code;
  g_login = login;
  g_calls++;
}

TEST(VemoDevice, ListeningHandsAlarmNoticesToTheCallbackUntilStopped) {
  Device d(16);
  // Only the address of this handle matters: the callback must be given the same pointer that
  // StartListen received.
  LoginHandle login;
  ASSERT_EQ(d.dev->StartListen(OnNotice, &login, 5), 1);
  int32_t w[3] = {NET_ALARM_IN_TALK_REQUEST, 0, 0};
  ASSERT_TRUE(d.peer.Send(ALARM_IN, kSlot, w, sizeof w));
  ASSERT_TRUE(WaitFor([&] { return g_calls == 1; }, kWaitContentMs));
  // The callback gets a code of the library's own for a talk request, not the word the recorder
  // sent.
  EXPECT_EQ(g_code, 0xFFFE);
  EXPECT_EQ(g_login, &login);
  ASSERT_EQ(d.dev->StopListen(), 1);
  ASSERT_TRUE(d.peer.Send(ALARM_IN, kSlot, w, sizeof w));
  // LOG_NUM follows the second alarm on the same connection, and messages arrive in order. Once
  // its reply is noted, the alarm has been passed over, so an unchanged count shows that it was
  // dropped and not merely late.
  ASSERT_TRUE(d.peer.SendWord(LOG_NUM, 1));
  ASSERT_TRUE(WaitFor([&] { return d.dev->Conn().LastReply() == DVR_REPLY_LOG_NUM; }, kWaitContentMs));
  EXPECT_EQ(g_calls, 1);
}

TEST(VemoDevice, UnavailableFeaturesAnswerAsSuchAndUserManagementIsRefused) {
  Device d(4);
  EXPECT_EQ(d.dev->PlayIsEnd(), 1) << "no remote play open";
  EXPECT_EQ(d.dev->DumpProgress(), -1) << "no download opened";
  EXPECT_EQ(d.dev->IsOnSpeech(), 0);
  EXPECT_EQ(d.dev->StartRemotePlayAudio(9), 0) << "no remote play open";
  // The device has four inputs, so channel 5 is the first without a picture.
  EXPECT_EQ(d.dev->CapturePicture(5, "/tmp/x.bmp"), 0) << "no picture of channel 5";
  int x = 0;
  EXPECT_EQ(d.dev->AddUser(&x), 0);
  EXPECT_EQ(d.dev->DelUser(&x), 0);
  EXPECT_EQ(d.dev->EditUserInfo(&x), 0);
  EXPECT_EQ(d.dev->GetUserInfoList(&x), 0);
  EXPECT_EQ(d.dev->GetRecordCfg(&x), 0);
  EXPECT_EQ(d.dev->SetRecordCfg(&x), 0);
  EXPECT_EQ(d.dev->Reserved53(1, 2, 3), -1);
  EXPECT_EQ(Vemo_PtzCode(13), 16);
}

TEST(VemoDevice, LogoutSendsClientTcpCloseAndClosesTheConnection) {
  Device d(16);
  d.dev->Logout();
  // Heartbeats sent before the logout may still be waiting ahead of the close message, so they are
  // skipped.
  ASSERT_EQ(d.peer.ReceiveSkippingHeartBeats(kFakeReplyMs), CLIENT_TCP_CLOSE);
  EXPECT_EQ(NetMsg_ReadU32(d.peer.last, 16), (uint32_t)kAccess);
  EXPECT_EQ(d.peer.last.id_code, kSlot);
  // The connection must end only after CLIENT_TCP_CLOSE has gone out; closing first would leave
  // the recorder without the message.
  EXPECT_EQ(d.peer.Receive(), NET_ERR_CLOSED);
  // Logout leaves the device object in place, so its state can still be read; -1 is the mode with
  // no remote play.
  EXPECT_EQ(d.dev->RemotePlayMode, -1);
}
}  // namespace
