// The daemon's modules run in the test process beside a vigil child on one
// root, so the test drives the idle count itself: a silent session is dropped
// after 70 ticks and its connection closed, heart beats keep it; a client that
// sends its login slowly delays nobody else; a stop with a session logged in
// ends once the session has, and the modules start again. Then the queue link alone: keys,
// PTZ and alarm outputs leave the daemon with the right message types and
// vigil's own handlers turn them into a key in the main mailbox and an alarm
// output bit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/pthread_signal.h"
#include "netd/net_link.h"
#include "netd/net_login_guard.h"
#include "netd/net_main.h"
#include "netd/net_module.h"
#include "netd/netsys_session.h"
#include "netd/sysnet.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "recorder/program/main.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/program/queue.h"
#include "recorder/core/state_thread.h"
#include "tests/support/net_client.h"
#include "tests/support/test_support.h"

namespace {
constexpr const char *kFactoryPassword = "24681357";

TEST(NetdInProcess, SilentSessionDroppedAfterSeventyTicksHeartBeatsKeepItSlowLoginBlocksNobody) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  ChildProcess vigil;
  ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out"));
  ASSERT_TRUE(vigil.WaitOutput("Main init OK", 40000)) << vigil.Output();

  NetMainOptions opt;
  opt.port_base = 0;
  opt.queue_wait_ms = 20000;
  // A stop that waited out its limit would keep the test for ten minutes:
  // one that returns was woken by the end of what it waited for.
  opt.module_wait_ms = 600000;
  ASSERT_EQ(NetMain_Init(opt), 1);
  gp_net_state->life_manual.store(1);  // the test is the clock of the idle count
  // The login wait runs on a clock that stands still: a half login is
  // never closed by it here.
  NetGuard_SetClock([]() -> int64_t { return 1000000; });
  ASSERT_EQ(NetMain_StartNetModule(), 1);
  uint16_t port = (uint16_t)NetModule_Get(NET_MODULE_NETSYS).bound_port.load();
  ASSERT_GT(port, 0);

  // A client that connects and sends half a login holds only its own login:
  // another logs in while it is still waiting.
  NetTestClient slow;
  ASSERT_TRUE(slow.Connect(port));
  ASSERT_TRUE(slow.SendRaw("ZAMP", 4));
  ASSERT_TRUE(WaitFor([] { return NetGuard_InProgress() == 1; }, 20000));
  NetTestClient c;
  ASSERT_TRUE(c.Connect(port));
  ASSERT_EQ(c.Login("admin", kFactoryPassword), LOGIN_OK);
  EXPECT_EQ(slow.Receive(1), NET_ERR_TIMEOUT) << "the half login still waits";
  ASSERT_EQ(c.Receive(), VIEW_INFO);
  int slot = c.slot;
  EXPECT_EQ(NetSys_Lifevalue(slot), NET_LIFE_START);

  for (int i = 0; i < NET_LIFE_START - 1; i++) NetSys_DecLifevalue();
  EXPECT_EQ(NetSys_Lifevalue(slot), 1);
  ASSERT_TRUE(c.Send(HEART_BEAT, nullptr, 0));
  ASSERT_EQ(c.Receive(), HEART_BEAT);
  EXPECT_EQ(NetSys_Lifevalue(slot), NET_LIFE_START);
  for (int i = 0; i < NET_LIFE_START - 1; i++) NetSys_DecLifevalue();
  EXPECT_EQ(gp_net_state->users[slot].in_use.load(), 1);
  NetSys_DecLifevalue();
  EXPECT_EQ(gp_net_state->users[slot].in_use.load(), 0);
  EXPECT_TRUE(c.SeesClose(kNetTestReplyMs));
  // The slot comes back once its session thread has cleaned up.
  NetTestClient next;
  ASSERT_TRUE(WaitFor([&] {
    next.Close();
    return next.Connect(port) && next.Login("admin", kFactoryPassword) == LOGIN_OK;
  }, kNetTestReplyMs));
  EXPECT_EQ(next.slot, slot);

  // A stop with a session logged in returns once the session has ended (the
  // supervisor is woken by the session's end, not by a time-out), and the
  // modules start again.
  EXPECT_EQ(NetMain_StopNetModule(), 1);
  EXPECT_EQ(NetSys_SessionsGone(), 1);
  EXPECT_EQ(next.Receive(), VIEW_INFO);
  EXPECT_TRUE(next.SeesClose(kNetTestReplyMs));
  ASSERT_EQ(NetMain_StartNetModule(), 1);
  port = (uint16_t)NetModule_Get(NET_MODULE_NETSYS).bound_port.load();
  NetTestClient again;
  ASSERT_TRUE(again.Connect(port));
  ASSERT_EQ(again.Login("admin", kFactoryPassword), LOGIN_OK);

  // A listener that fails for good ends its module and clears its running flag.
  for (int id : {NET_MODULE_NETBACKUP, NET_MODULE_NETSYS}) {
    int lfd = NetModule_Get(id).listen_fd.load();
    ASSERT_GE(lfd, 0);
    ASSERT_EQ(shutdown(lfd, SHUT_RDWR), 0);
    EXPECT_TRUE(WaitFor([&] { return NetModule_Get(id).running.load() == 0; }, kNetTestReplyMs)) << id;
  }
  NetMain_Shutdown();  // returns at once: the modules had ended
  EXPECT_EQ(NetModule_Get(NET_MODULE_NETSYS).running.load(), 0);
  NetGuard_SetClock(nullptr);
  vigil.Signal(SIGTERM);
  if (!vigil.Wait(kWaitContentMs)) vigil.Kill();
}

TEST(NetdQueueLink, KeysPtzAndAlarmOutputsReachVigilsHandlersWithTheirTypes) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  if (!gp_net_state) gp_net_state = new NET_PTHREAD_STATE;
  int dvr = MsgQueue_Get(QUEUE_KEY_DVR, 1);
  int netq = MsgQueue_Get(QUEUE_KEY_NET, 1);
  ASSERT_GE(dvr, 0);
  ASSERT_GE(netq, 0);
  gp_net_state->dvr_msqid = dvr;
  gp_net_state->net_msqid = netq;
  ASSERT_EQ(Fifo_Make(FIFO_DVR), 0);
  int reader = open(root.Path(FIFO_DVR).c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(State_Allocate(), 1);
  Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
  ASSERT_EQ(pthread_signal_init(), 1);

  static MSG_QUEUE msg, got;
  ASSERT_EQ(NetSys_SendKey(77, &msg, 0x2A), 1);
  QueueSensorOut out{2, 1};
  ASSERT_EQ(NetSys_SetWarnOut(77, &msg, &out), 1);
  QueuePtzCtrl ptz{3, 1, 0};
  ASSERT_EQ(NetSys_PTZcontrol(77, &msg, &ptz), 1);

  struct Expect {
    int32_t type, len;
  } expect[] = {{NET_SEND_KEY_CTRL, 4}, {NET_SET_SENSOROUT, 8}, {NET_SEND_PTZ_CTRL, 12}};
  for (const Expect &e : expect) {
    int n = MsgQueue_Receive(dvr, &got, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(got.MsgID, 77);
    EXPECT_EQ(got.MsgType, e.type);
    EXPECT_EQ(got.Len, e.len);
    if (e.type != NET_SEND_PTZ_CTRL) {
      EXPECT_EQ(Queue_HandleMessage(&got, n), 1) << e.type;
    }
  }
  PTHREAD_SIGNAL key{};
  ASSERT_EQ(pthread_receive_signal(&key, PTHREAD_MAIN, 0), 1);
  EXPECT_EQ(key.m_signal, SIGNAL_KEY);
  EXPECT_EQ(key.m_value, 0x2Au);
  EXPECT_EQ(key.start_id, (uint32_t)PTHREAD_QUEUE);
  EXPECT_EQ(gp_state_thread->state_warning.NetAlarmOut.load(), 1u << 2);
  close(reader);
  msgctl(dvr, IPC_RMID, nullptr);
  msgctl(netq, IPC_RMID, nullptr);
}
}  // namespace
