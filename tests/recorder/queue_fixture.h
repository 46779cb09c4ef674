// Queue-link tests: the recorder's queue thread runs on a fresh root with
// factory settings, and the test plays the network daemon through the real
// System V queues and FIFOs, with the same shared records vigilnet uses.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "common/dvr_config.h"
#include "common/intercom_user_list.h"
#include "common/msg_queue.h"
#include "common/sys_status_info.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/netif.h"
#include "platform/ptzline.h"
#include "recorder/core/pthread_create.h"
#include "recorder/program/queue.h"
#include "recorder/settings/service/setup_network.h"
#include "tests/recorder/setup_fixture.h"
#include "tests/support/fake_daemon.h"

// Starts the recorder's queue thread on root (start-up complete) and opens
// the daemon's side; true when both run.
inline bool QueueLink_Start(const TempRoot &root, FakeDaemon *daemon) {
  gp_state_thread->state_queue.InitOK.store(0);
  gp_state_thread->state_main.MainInitOK.store(1);
  if (Thread_WaitStopped(5000) != 1) return false;  // threads of an earlier test have ended
  if (Thread_ResetStop() != 1 || pthread_create_queue() != 1) return false;
  if (!WaitFor([] { return gp_state_thread->state_queue.InitOK.load() == 1; }, kWaitContentMs)) return false;
  return daemon->Open(root);
}
// Ends the queue thread and the programs the network settings started.
inline void QueueLink_Stop(FakeDaemon *daemon) {
  Thread_RequestStop();
  daemon->Wake();  // ends the thread's wait at once
  EXPECT_EQ(Thread_WaitStopped(5000), 1);
  EXPECT_EQ(Thread_ResetStop(), 1);
  Setup_StopNetPrograms();
  gp_state_thread->state_queue.InitOK.store(0);
  gp_state_thread->state_main.MainInitOK.store(0);
  daemon->Close();
}

// A DVR_CONFIG of the section as the daemon sends it (7352 bytes), taken
// and applied.
inline bool QueueLink_ChangeSection(FakeDaemon *daemon, uint32_t id, const void *image, size_t size) {
  static DVR_CONFIG cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.SetupID = id;
  std::memcpy(cfg.Data, image, size);
  uint32_t taken = NET_SAVE_REFUSED;
  return daemon->Save(&cfg, sizeof cfg, &taken) && taken == NET_SAVE_TAKEN;
}
// The section's reply data (SetupID, then the image); empty when none came.
inline std::string QueueLink_WantSetup(FakeDaemon *daemon, uint32_t id) {
  static MSG_QUEUE r;
  if (daemon->Ask(NET_WANT_SETUP, &id, 4, &r) == 0 || r.MsgType != NET_WANT_SETUP) return {};
  return std::string(reinterpret_cast<const char *>(r.Data), (size_t)r.Len);
}

class QueueLinkTest : public SetupStoreTest {
 protected:
  void SetUp() override {
    SetupStoreTest::SetUp();
    WriteAllFactory();
    ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
    NetIf_Init();  // a board's eth0 as it powers up
    DevInfo &d = gp_state_thread->state_main.DevInfo;
    d.SensorOutNum = DEVINFO_SENSOR_OUT_NUM;
    d.HddNum = DEVINFO_HDD_NUM;
    // The state record outlives a test: start each from clear alarm switches.
    gp_state_thread->state_warning.NetSensorIn.store(0);
    gp_state_thread->state_warning.NetAlarmOut.store(0);
    gp_state_thread->state_intercomdec.IntercomRunning.store(0);
    ASSERT_TRUE(QueueLink_Start(root, &daemon));
    ASSERT_EQ(PtzLine_StartSimulator(), 1);
  }
  void TearDown() override {
    PtzLine_Stop();
    QueueLink_Stop(&daemon);
    SetupStoreTest::TearDown();
  }

  bool ChangeSection(uint32_t id, const void *image, size_t size) {
    return QueueLink_ChangeSection(&daemon, id, image, size);
  }
  std::string WantSetup(uint32_t id) { return QueueLink_WantSetup(&daemon, id); }

  // The daemon announces its main thread, so the recorder's start and stop
  // commands reach it; their messages are taken off its queue.
  void Announce(int32_t id = 777) {
    ASSERT_TRUE(daemon.Send(id, DVR_CMD_NET_START, nullptr, 0));
    ASSERT_TRUE(daemon.Barrier());
  }
  // Types of the commands the recorder sent to the announced thread.
  std::string DaemonCommands(int32_t id = 777) {
    static MSG_QUEUE m;
    std::string types;
    while (MsgQueue_Receive(daemon.net_qid, &m, id) > 0) types += std::to_string(m.MsgType) + " ";
    return types;
  }

  // Frames the camera simulator on the PTZ line decoded so far.
  static std::vector<std::string> PtzFrames() {
    std::vector<std::string> out;
    for (const auto &l : Event_ReadLines("ptz"))
      if (l.rfind("frame ", 0) == 0) out.push_back(l);
    return out;
  }

  FakeDaemon daemon;
};
