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
#include <vector>

#include "common/dvr_config.h"
#include "common/msg_queue.h"
#include "common/net_view_info.h"
#include "common/sys_status_info.h"
#include "platform/console.h"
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
  ASSERT_TRUE(WaitFor([&] { return Param("user.conf") != before; }, kWaitContentMs)) << vigil.Output() << net.Output();
  // The disabled guest is stored with its name and without its password.
  USER_RECORD stored[SETUP_USER_COUNT];
  std::memcpy(stored, Param("user.conf").data(), sizeof stored);
  EXPECT_EQ(std::string(stored[1].UserName, 5), "guest");
  EXPECT_EQ(std::string(stored[1].Password, sizeof stored[1].Password), std::string(sizeof stored[1].Password, '\0'));
  EXPECT_EQ(std::string(stored[2].Password, 4), "2222");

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
  }, kWaitContentMs));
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
                      kWaitContentMs))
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
  // Channel 2's factory camera: Pelco-D at address 2, 2400 bit/s, speed 2.
  auto frames = [] {
    std::vector<std::string> out;
    for (const auto &l : Event_ReadLines("ptz"))
      if (l.rfind("frame ", 0) == 0) out.push_back(l);
    return out;
  };
  ASSERT_TRUE(WaitFor([&] { return !frames().empty(); }, kWaitContentMs)) << vigil.Output();
  std::vector<std::string> lines = frames();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "frame 2400 8N1 pelco-d addr 2 right@12 [FF 02 00 02 0C 00 10]");
  ASSERT_TRUE(WaitFor([&] { return Status(c).SysSensorOut == 0x2u; }, kWaitContentMs));
  int32_t out_off[2] = {1, 0};
  ASSERT_TRUE(c.Send(ALARM_OUT, out_off, sizeof out_off));
  ASSERT_TRUE(WaitFor([&] { return Status(c).SysSensorOut == 0u; }, kWaitContentMs));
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
  ASSERT_TRUE(net.WaitOutput("NetMain: stop Intercom", kWaitContentMs)) << net.Output();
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

// Cameras of three protocols set from a client, then driven from the client
// (vigilcli through vigilnet and the queue link, raw codes included) and from
// the board console as the PTZ page drives them: the camera simulator on the
// far side of the recorder's PTZ line sees exactly the golden frames at each
// camera's speed, and the cameras follow.
TEST_F(VigilnetBesideVigil, PtzCommandsReachTheCamerasOnTheLineAsGoldenFrames) {
  auto cli = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{TestBinDir() + "/vigilcli", "--host", "127.0.0.1", "--port",
                                  std::to_string(port), "--user", kAdmin, "--password", kFactoryPassword};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = root.dir + "/vigilcli.out";
    EXPECT_EQ(RunProgram(argv, out), 0) << ReadFileBytes(out);
  };
  auto frames = [] {
    std::vector<std::string> out;
    for (const auto &l : Event_ReadLines("ptz"))
      if (l.rfind("frame ", 0) == 0) out.push_back(l);
    return out;
  };
  // Each step waits for its frames, so the order on the line is the order here.
  size_t seen = 0;
  auto expect = [&](const std::vector<std::string> &want) {
    std::vector<std::string> got;
    EXPECT_TRUE(WaitFor([&] { return frames().size() >= seen + want.size(); }, kWaitContentMs)) << vigil.Output();
    got = frames();
    for (size_t i = 0; i < want.size() && seen + i < got.size(); i++) EXPECT_EQ(got[seen + i], want[i]);
    seen += want.size();
  };
  cli({"camera", "2", "6", "2", "4800"});
  cli({"camera", "3", "11", "3", "9600"});
  // The client's command codes, and raw codes no local sender issues.
  cli({"ptz", "1", "tilt_up"});
  expect({"frame 2400 8N1 pelco-d addr 1 up@12 [FF 01 00 08 00 0C 15]"});
  cli({"ptz", "2", "pan_left"});
  expect({"frame 4800 8N1 pelco-p addr 2 left@12 [A0 02 00 04 0C 00 AF 05]"});
  cli({"ptz", "3", "goto_preset", "27"});
  expect({"frame 9600 8N1 cs850 addr 3 goto-preset 27 "
          "[02 41 44 03 3B 47 43 0F 3A 02 00 02 01 09 0F 00 3A 00 00 02 02 02 07 00 03] preset 27 not stored"});
  cli({"ptz", "1", "12", "5"});
  expect({"frame 2400 8N1 pelco-d addr 1 clear-preset 5 [FF 01 00 05 00 05 0B] preset 5 was not stored"});
  cli({"ptz", "2", "20"});
  expect({"frame 4800 8N1 pelco-p addr 2 down@1+right@1 [A0 02 00 12 01 01 AF 1F]"});
  cli({"ptz", "2", "stop"});
  expect({"frame 4800 8N1 pelco-p addr 2 stop [A0 02 00 00 00 00 AF 0D]"});
  // The PTZ page's path: commands on the recorder's own thread.
  std::string reply;
  ASSERT_EQ(Console_Send("ptzctl 3 osd_menu", reply), 1) << reply;
  EXPECT_EQ(reply, "PTZ_control(3, 23, 0) = 1\n");
  expect({"frame 9600 8N1 cs850 addr 3 menu [02 41 44 03 3B 47 43 07 3A 00 00 02 01 09 04 00 03] menu shown"});
  ASSERT_EQ(Console_Send("ptzctl 1 stop", reply), 1) << reply;
  expect({"frame 2400 8N1 pelco-d addr 1 stop [FF 01 00 00 00 00 01]"});
  ASSERT_EQ(Console_Send("ptzctl 17 stop", reply), 1) << reply;
  EXPECT_EQ(reply, "PTZ_control(17, 1, 0) = 0\n");
  EXPECT_FALSE(Console_Send("ptzctl 1 fly", reply));
  // The cameras as the board console shows them.
  ASSERT_EQ(Console_Send("ptz camera 1", reply), 1);
  EXPECT_NE(reply.find("camera 1 pelco-d pan 0.00 tilt "), std::string::npos) << reply;
  EXPECT_EQ(reply.find("tilt 0.00"), std::string::npos) << reply;  // it tilted up before the stop
  ASSERT_EQ(Console_Send("ptz camera 3", reply), 1);
  EXPECT_NE(reply.find("menu shown"), std::string::npos) << reply;
  ASSERT_EQ(Console_Send("ptz", reply), 1);
  EXPECT_NE(reply.find("dropped 0"), std::string::npos) << reply;
  EXPECT_EQ(frames().size(), seen);
}
