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
#include "platform/ptzline.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/queue.h"
#include "tests/recorder/setup_fixture.h"
#include "tests/support/fake_daemon.h"

class QueueLinkTest : public SetupStoreTest {
 protected:
  void SetUp() override {
    SetupStoreTest::SetUp();
    WriteAllFactory();
    ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
    DevInfo &d = gp_state_thread->state_main.DevInfo;
    d.SensorOutNum = DEVINFO_SENSOR_OUT_NUM;
    d.HddNum = DEVINFO_HDD_NUM;
    // The state record outlives a test: start each from clear alarm switches.
    gp_state_thread->state_warning.NetSensorIn.store(0);
    gp_state_thread->state_warning.NetAlarmOut.store(0);
    gp_state_thread->state_intercomdec.IntercomRunning.store(0);
    gp_state_thread->state_queue.InitOK.store(0);
    gp_state_thread->state_main.MainInitOK.store(1);
    ASSERT_EQ(Thread_WaitStopped(5000), 1);  // threads of an earlier test have ended
    ASSERT_EQ(Thread_ResetStop(), 1);
    ASSERT_EQ(pthread_create_queue(), 1);
    ASSERT_TRUE(WaitFor([] { return gp_state_thread->state_queue.InitOK.load() == 1; }, 5000));
    ASSERT_TRUE(daemon.Open(root));
    ASSERT_EQ(PtzLine_StartSimulator(), 1);
  }
  void TearDown() override {
    Thread_RequestStop();
    daemon.Wake();  // ends the thread's wait at once
    EXPECT_EQ(Thread_WaitStopped(5000), 1);
    EXPECT_EQ(Thread_ResetStop(), 1);
    gp_state_thread->state_queue.InitOK.store(0);
    gp_state_thread->state_main.MainInitOK.store(0);
    daemon.Close();
    PtzLine_Stop();
    SetupStoreTest::TearDown();
  }

  // A DVR_CONFIG of the section as the daemon would send it (7352 bytes).
  bool ChangeSection(uint32_t id, const void *image, size_t size) {
    static DVR_CONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.SetupID = id;
    std::memcpy(cfg.Data, image, size);
    return daemon.Send(daemon.next_id++, NET_CHANGE_CONFIG, &cfg, sizeof cfg) && daemon.Barrier();
  }
  // The section's reply data (SetupID, then the image); empty when none came.
  std::string WantSetup(uint32_t id) {
    static MSG_QUEUE r;
    if (daemon.Ask(NET_WANT_SETUP, &id, 4, &r) == 0 || r.MsgType != NET_WANT_SETUP) return {};
    return std::string(reinterpret_cast<const char *>(r.Data), (size_t)r.Len);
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
