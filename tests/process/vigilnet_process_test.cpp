// The vigil and vigilnet programs side by side on one data root, driven by a
// protocol client: login answers, VIEW_INFO against the recorder's status,
// the five-session limit, disabled users, configuration changes reaching the
// parameter files, PTZ and alarm outputs reaching the recorder, range checks,
// session close and module restart on vigil's command.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/dvr_config.h"
#include "common/msg_queue.h"
#include "common/net_view_info.h"
#include "common/sys_status_info.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/net_client.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {
constexpr const char *kAdmin = "admin";
constexpr const char *kFactoryPassword = "24681357";

class VigilnetBesideVigil : public RecorderPair {
 protected:
  void SetUp() override {
    RecorderPair::SetUp();
    StartPrograms();
  }
  void LoginAdmin(NetTestClient &c) {
    ASSERT_TRUE(c.Connect(port));
    ASSERT_EQ(c.Login(kAdmin, kFactoryPassword), LOGIN_OK) << net.Output();
    ASSERT_EQ(c.Receive(), VIEW_INFO);
  }
  // Reads a section through the protocol into out.
  void GetSection(NetTestClient &c, int32_t id, void *out, uint32_t size) {
    ASSERT_TRUE(c.Send(WANT_SYS_CONFIG, &id, 4));
    ASSERT_EQ(c.Receive(), WANT_SYS_CONFIG);
    ASSERT_EQ(c.last.size, 24 + size);
    EXPECT_EQ(NetMsg_ReadU32(c.last, 16), (uint32_t)id);
    ASSERT_EQ(NetMsg_Read(c.last, 20, out, size), 1);
  }
  // Sends a SETUP_CHANGED as the client does (section padded to 3132 bytes).
  void SendSection(NetTestClient &c, int32_t id, const void *data, uint32_t size) {
    static uint8_t payload[4 + 3132];
    std::memset(payload, 0, sizeof payload);
    std::memcpy(payload, &id, 4);
    std::memcpy(payload + 4, data, size);
    ASSERT_TRUE(c.Send(SETUP_CHANGED, payload, sizeof payload));
  }
  std::string Param(const char *file) { return ReadFileBytes(root.Path(std::string("/home/param/") + file)); }
  SYS_STATUS_INFO Status(NetTestClient &c) {
    SYS_STATUS_INFO s{};
    EXPECT_TRUE(c.Send(WANT_SYS_STATUS, nullptr, 0));
    EXPECT_EQ(c.Receive(), WANT_SYS_STATUS);
    EXPECT_EQ(NetMsg_Read(c.last, 16, &s, sizeof s), 1);
    return s;
  }
};

TEST_F(VigilnetBesideVigil, AdminGetsLoginOkAndViewInfoOfTheRecorder) {
  NetTestClient c;
  ASSERT_TRUE(c.Connect(port));
  ASSERT_EQ(c.Login(kAdmin, kFactoryPassword), LOGIN_OK) << net.Output();
  EXPECT_EQ(c.slot, 0);
  NET_LOGIN_OK_MSG ok;
  ASSERT_EQ(NetMsg_Get(c.last, &ok), 1);
  EXPECT_EQ(ok.DevType, 21u);
  EXPECT_EQ(ok.SysVersion, NET_SYS_VERSION);
  ASSERT_EQ(c.Receive(), VIEW_INFO);
  NET_VIEW_INFO_MSG info;
  ASSERT_EQ(NetMsg_Get(c.last, &info), 1);
  SYS_STATUS_INFO s = Status(c);
  EXPECT_EQ(info.head.IDCode, 0);
  EXPECT_EQ(info.VideoInNum, s.Dev.VideoInNum);
  EXPECT_EQ(info.VideoStandard, s.VideoStandard);
  EXPECT_EQ(0, std::memcmp(info.Mac, s.MacAddr, 6));
  EXPECT_EQ(0, std::strncmp(info.Model, s.Dev.DevModel, 8));
  EXPECT_EQ(0, std::strncmp(info.DevName, s.DeviceName, 16));
  // The answer to a VIEW_INFO request is the same record.
  ASSERT_TRUE(c.Send(VIEW_INFO, nullptr, 0));
  ASSERT_EQ(c.Receive(), VIEW_INFO);
  NET_VIEW_INFO_MSG again;
  ASSERT_EQ(NetMsg_Get(c.last, &again), 1);
  EXPECT_EQ(0, std::memcmp(&info, &again, sizeof info));
  // A wrong IDCode and a PTZ_CONTROL shorter than its fixed size are dropped
  // without reply; the next correct request is served.
  int32_t own = c.slot;
  c.slot = own + 1;
  ASSERT_TRUE(c.Send(HEART_BEAT, nullptr, 0));
  c.slot = own;
  uint8_t short_ptz[24] = {'Z', 'A', 'M', 'P', 24, 0, 0, 0, (uint8_t)own, 0, 0, 0, PTZ_CONTROL, 0, 0, 0,
                           1, 0, 0, 0, 'z', 'a', 'm', 'p'};
  ASSERT_TRUE(c.SendRaw(short_ptz, sizeof short_ptz));
  ASSERT_TRUE(c.Send(HEART_BEAT, nullptr, 0));
  EXPECT_EQ(c.Receive(), HEART_BEAT);
  EXPECT_EQ(c.Receive(1000), NET_ERR_TIMEOUT) << "one answer only";
  EXPECT_EQ(net.Output().find(kFactoryPassword), std::string::npos) << "password printed";
}

TEST_F(VigilnetBesideVigil, LoginAnswersForBadPasswordUnknownDisabledAndSixthUser) {
  NetTestClient admin;
  LoginAdmin(admin);
  // Users 1 (disabled "guest") and 2 ("oper", no configuration right).
  USER_RECORD users[SETUP_USER_COUNT];
  GetSection(admin, SETUP_ID_USER, users, sizeof users);
  std::string before = Param("user.conf");
  users[1] = USER_RECORD{};
  users[1].ValidUser = 0;
  std::memcpy(users[1].UserName, "guest", 5);
  std::memcpy(users[1].Password, "1111", 4);
  users[2] = USER_RECORD{};
  users[2].ValidUser = 1;
  std::memcpy(users[2].UserName, "oper", 4);
  std::memcpy(users[2].Password, "2222", 4);
  users[2].RemoteAccess.Channel = 0x5;
  SendSection(admin, SETUP_ID_USER, users, sizeof users);
  ASSERT_TRUE(WaitFor([&] { return Param("user.conf") != before; }, 5000)) << vigil.Output() << net.Output();

  // Each from an address of its own: a second failure from one address is
  // answered only after a delay.
  struct Case {
    const char *name, *password;
    int answer;
    const char *src;
  };
  const Case cases[] = {
      {kAdmin, "wrong", LOGIN_BAD_PASSWORD, "127.0.0.11"}, {"nobody", "x", LOGIN_NO_USER, "127.0.0.12"},
      {"guest", "1111", LOGIN_NO_USER, "127.0.0.13"},      {"guest", "wrong", LOGIN_NO_USER, "127.0.0.14"},
      {"", "", LOGIN_NO_USER, "127.0.0.15"},
  };
  for (const Case &k : cases) {
    NetTestClient c;
    ASSERT_TRUE(c.Connect(port, k.src));
    EXPECT_EQ(c.Login(k.name, k.password), k.answer) << k.name;
    EXPECT_TRUE(c.SeesClose()) << k.name;
  }
  // A user without the configuration right gets NO_RIGHT naming the request.
  NetTestClient oper;
  ASSERT_TRUE(oper.Connect(port));
  ASSERT_EQ(oper.Login("oper", "2222"), LOGIN_OK);
  ASSERT_EQ(oper.Receive(), VIEW_INFO);
  int32_t id = SETUP_ID_DISPLAY;
  ASSERT_TRUE(oper.Send(WANT_SYS_CONFIG, &id, 4));
  ASSERT_EQ(oper.Receive(), NO_RIGHT);
  EXPECT_EQ(NetMsg_ReadU32(oper.last, 16), (uint32_t)WANT_SYS_CONFIG);

  NetTestClient more[3];
  for (NetTestClient &c : more) {
    ASSERT_TRUE(c.Connect(port));
    ASSERT_EQ(c.Login(kAdmin, kFactoryPassword), LOGIN_OK);
    ASSERT_EQ(c.Receive(), VIEW_INFO);
  }
  NetTestClient sixth;
  ASSERT_TRUE(sixth.Connect(port));
  EXPECT_EQ(sixth.Login(kAdmin, kFactoryPassword), LOGIN_FULL);
  EXPECT_TRUE(sixth.SeesClose());

  // CLIENT_TCP_CLOSE with the session's code frees its slot at once.
  int32_t freed = more[1].slot;
  ASSERT_TRUE(more[1].Send(CLIENT_TCP_CLOSE, &more[1].access_code, 4));
  EXPECT_TRUE(more[1].SeesClose());
  NetTestClient again;
  ASSERT_TRUE(WaitFor([&] {
    again.Close();
    return again.Connect(port) && again.Login(kAdmin, kFactoryPassword) == LOGIN_OK;
  }, 5000));
  EXPECT_EQ(again.slot, freed);
  std::string out = net.Output();
  EXPECT_EQ(out.find("1111"), std::string::npos) << "password printed";
  EXPECT_EQ(out.find("2222"), std::string::npos) << "password printed";
}

TEST_F(VigilnetBesideVigil, DisplayChangeReachesVgaConfOnDisk) {
  NetTestClient c;
  LoginAdmin(c);
  DISPLAY_SETUP d{};
  GetSection(c, SETUP_ID_DISPLAY, &d, sizeof d);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&d), sizeof d), Param("vga.conf"));
  d.MainInterval = d.MainInterval == 5 ? 6 : 5;
  SendSection(c, SETUP_ID_DISPLAY, &d, sizeof d);
  ASSERT_TRUE(WaitFor([&] { return Param("vga.conf") == std::string(reinterpret_cast<char *>(&d), sizeof d); },
                      5000))
      << vigil.Output();
  // A SetupID outside 0-8 is not relayed; the session goes on.
  std::string now = Param("vga.conf");
  uint8_t bad[4 + 3132] = {};
  int32_t id = 9;
  std::memcpy(bad, &id, 4);
  ASSERT_TRUE(c.Send(SETUP_CHANGED, bad, sizeof bad));
  ASSERT_TRUE(c.Send(HEART_BEAT, nullptr, 0));
  EXPECT_EQ(c.Receive(), HEART_BEAT);
  EXPECT_EQ(Param("vga.conf"), now);
}

TEST_F(VigilnetBesideVigil, PtzAndAlarmOutputsReachTheRecorderOnlyInRange) {
  NetTestClient c;
  LoginAdmin(c);
  int32_t ptz_bad[3] = {17, 3, 0};   // channel beyond the 16 inputs
  int32_t ptz_zero[3] = {0, 3, 0};
  int32_t ptz_ok[3] = {2, 5, 7};
  ASSERT_TRUE(c.Send(PTZ_CONTROL, ptz_bad, sizeof ptz_bad));
  ASSERT_TRUE(c.Send(PTZ_CONTROL, ptz_zero, sizeof ptz_zero));
  ASSERT_TRUE(c.Send(PTZ_CONTROL, ptz_ok, sizeof ptz_ok));
  int32_t out_bad[2] = {9, 1};
  int32_t out_ok[2] = {1, 1};
  ASSERT_TRUE(c.Send(ALARM_OUT, out_bad, sizeof out_bad));
  ASSERT_TRUE(c.Send(ALARM_OUT, out_ok, sizeof out_ok));
  ASSERT_TRUE(WaitFor([&] { return !Event_ReadLines("ptz").empty(); }, 5000)) << vigil.Output();
  std::vector<std::string> lines = Event_ReadLines("ptz");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("channel=2 command=5"), std::string::npos) << lines[0];
  ASSERT_TRUE(WaitFor([&] { return Status(c).SysSensorOut == 0x2u; }, 5000));
  int32_t out_off[2] = {1, 0};
  ASSERT_TRUE(c.Send(ALARM_OUT, out_off, sizeof out_off));
  ASSERT_TRUE(WaitFor([&] { return Status(c).SysSensorOut == 0u; }, 5000));
}

TEST_F(VigilnetBesideVigil, ModulesStopAndRestartOnTheRecordersCommands) {
  // vigil addresses its commands to the daemon's main thread (the process id).
  int qid = MsgQueue_Get(QUEUE_KEY_NET, 0);
  ASSERT_GE(qid, 0);
  int fifo = open(root.Path(FIFO_NET).c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  auto command = [&](int32_t type) {
    static MSG_QUEUE m;
    std::memset(&m, 0, sizeof m);
    m.MsgID = net.pid;
    m.MsgType = type;
    return MsgQueue_Send(qid, &m, MSG_QUEUE_HEAD, 100) == 1 && Fifo_WriteWord(fifo, net.pid, 500) == 1;
  };
  NetTestClient c;
  LoginAdmin(c);
  ASSERT_TRUE(command(DVR_CMD_NET_CLOSE));
  ASSERT_TRUE(net.WaitOutput("NetMain: stop Intercom", 15000)) << net.Output();
  EXPECT_TRUE(c.SeesClose(15000));
  NetTestClient refused;
  EXPECT_FALSE(refused.Connect(port) && refused.Login(kAdmin, kFactoryPassword) == LOGIN_OK);
  size_t before = net.Output().size();
  ASSERT_TRUE(command(DVR_CMD_NET_START));
  ASSERT_TRUE(WaitFor([&] {
    std::string o = net.Output();
    return o.size() > before && o.find("intercom listening", before) != std::string::npos;
  }, 15000)) << net.Output();
  port = PortOf("netsys");
  NetTestClient back;
  LoginAdmin(back);
  close(fifo);
}
}  // namespace
