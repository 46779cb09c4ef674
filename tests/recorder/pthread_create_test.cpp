// Thread launchers: each permanent thread sets its start flag, waits for the
// end of start-up, and leaves on an orderly stop; the alarm manager's start
// values; the menu stand-in hands live view back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "recorder/alarm/manager_show.h"
#include "recorder/alarm/pthread_manager.h"
#include "platform/frontpanel.h"
#include "platform/inputdev.h"
#include "platform/root.h"
#include "common/dvrsetup.h"
#include "base/key_code.h"
#include "platform/mpp_audio_api.h"
#include "platform/mpp_video_api.h"
#include "recorder/program/main.h"
#include "recorder/core/pthread_create.h"
#include "recorder/settings/setup_default.h"
#include "recorder/program/pthread_input.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"

namespace {
struct PermanentThread {
  const char *name;
  int (*launch)();
  std::atomic<uint8_t> &(*flag)();
};

const PermanentThread kPermanent[] = {
    {"input", pthread_create_input, []() -> std::atomic<uint8_t> & { return gp_state_thread->state_input.InitOK; }},
    {"manager", pthread_create_manager, []() -> std::atomic<uint8_t> & { return gp_state_thread->state_sysmanage.InitOK; }},
    {"gpio", pthread_create_gpio, []() -> std::atomic<uint8_t> & { return gp_state_thread->state_warning.InitOK; }},
    {"diskm", pthread_create_diskm, []() -> std::atomic<uint8_t> & { return gp_state_thread->state_diskm.InitOK; }},
    {"enc", pthread_create_enc, []() -> std::atomic<uint8_t> & { return gp_state_thread->state_enc.EncInitOK; }},
    {"queue", pthread_create_queue, []() -> std::atomic<uint8_t> & { return gp_state_thread->state_queue.InitOK; }},
    {"record", pthread_create_record, []() -> std::atomic<uint8_t> & { return gp_state_thread->state_record.RecordInitOK; }},
    {"mobilemsg", pthread_create_mobilemsg, []() -> std::atomic<uint8_t> & { return gp_state_thread->state_mobile.InitOK; }},
};

class Launchers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The input thread opens the board's panel port before it sets its flag.
    ASSERT_EQ(Root_InitAt(root_.dir), 1);
    FrontPanel_SetExternal(0);
    ASSERT_EQ(FrontPanel_StartSimulator(), 1);
    ASSERT_EQ(InputDev_Start(1), 1);  // and its remote
    ASSERT_EQ(State_Allocate(), 1);
    ASSERT_EQ(pthread_signal_init(), 1);
    ASSERT_EQ(Thread_ResetStop(), 1);
    // The encoder thread builds its channels from the device counts and the
    // record, network and system settings, on a media system of its own.
    Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
    gp_state_thread->state_main.VideoType.store(1);
    gp_setup_param = Test_FreshSetup();
    for (int id : {SETUP_ID_RECORD, SETUP_ID_NET, SETUP_ID_SYSTEM, SETUP_ID_EVENT}) {
      const SetupSectionInfo &s = kSetupSection[id];
      ASSERT_EQ(Setup_BuildFactoryImage(id, reinterpret_cast<uint8_t *>(gp_setup_param) + s.offset, s.size), 1);
    }
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    MppAudio_Reset();
    gp_state_thread->state_main.MainInitOK.store(0);
    for (const PermanentThread &t : kPermanent) t.flag().store(0);
  }
  void TearDown() override {
    Thread_RequestStop();
    EXPECT_EQ(Thread_WaitStopped(5000), 1);
    Input_CloseFrontPanel();
    InputDev_Stop();
    FrontPanel_Stop();
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    MppAudio_Reset();
  }
  TempRoot root_;
};
}  // namespace

TEST_F(Launchers, EveryPermanentThreadSetsItsFlagAndStopsOnRequest) {
  for (const PermanentThread &t : kPermanent) EXPECT_EQ(t.launch(), 1) << t.name;
  for (const PermanentThread &t : kPermanent)
    EXPECT_TRUE(WaitFor([&] { return t.flag().load() == 1; }, kWaitContentMs)) << t.name;
  EXPECT_EQ(Thread_RunningCount(), 8);
  gp_state_thread->state_main.MainInitOK.store(1);  // threads go on to their loops
  EXPECT_EQ(Thread_StopRequested(), 0);
  Thread_RequestStop();
  EXPECT_EQ(Thread_StopRequested(), 1);
  EXPECT_EQ(Thread_WaitStopped(5000), 1);
  EXPECT_EQ(Thread_RunningCount(), 0);
  EXPECT_EQ(gp_state_thread->state_diskm.InitOK.load(), 0);  // set only while it runs
}

TEST_F(Launchers, StopEndsThreadsStillWaitingForStartUp) {
  ASSERT_EQ(pthread_create_enc(), 1);
  ASSERT_EQ(pthread_create_record(), 1);
  ASSERT_TRUE(WaitFor([] { return gp_state_thread->state_record.RecordInitOK.load() == 1; }, kWaitContentMs));
  EXPECT_EQ(Thread_WaitStopped(50), 0);  // MainInitOK is still 0: they wait
  Thread_RequestStop();
  EXPECT_EQ(Thread_WaitStopped(5000), 1);
}

TEST_F(Launchers, AlarmManagerStartsWithFullLayoutAndRecordingClosed) {
  gp_state_thread->state_main.DevInfo.VideoInNum = 16;
  gp_state_thread->state_record.CloseRequest.store(0);
  gp_state_thread->state_sysmanage.VideoState.store(0);
  // What the panel reported stays as it was.
  gp_state_thread->state_warning.SensorInputLevel.store(0xFF7F);
  ASSERT_EQ(pthread_create_manager(), 1);
  ASSERT_TRUE(WaitFor([] { return gp_state_thread->state_sysmanage.InitOK.load() == 1; }, kWaitContentMs));
  const StateThread &st = *gp_state_thread;
  for (const DisplayState &d : st.state_sysmanage.LiveDisplay) {
    EXPECT_EQ(d.CurChannel.load(), 1u);
    EXPECT_EQ(d.SplitMode.load(), SPLIT_16);
    EXPECT_EQ(d.PrevSplit.load(), SPLIT_16);
    EXPECT_EQ(d.PrevChannel.load(), 1u);
  }
  EXPECT_EQ(st.state_sysmanage.WatchdogValue.load(), 3);
  EXPECT_EQ(st.state_warning.SensorInputLevel.load(), 0xFF7F);
  EXPECT_EQ(st.state_sysmanage.VideoState.load(), 0xFFFF);
  EXPECT_EQ(st.state_record.CloseRequest.load(), 1);
  EXPECT_EQ(st.state_record.RecordRequest.load(), 0);
  EXPECT_EQ(st.state_record.RecordDisk.load(), 0);
  EXPECT_EQ(VgaRoundIdle.load(), 1);
}

TEST_F(Launchers, LayoutAtStartFollowsTheNumberOfInputs) {
  struct {
    uint8_t inputs;
    uint32_t split;
  } const rows[] = {{16, SPLIT_16}, {8, SPLIT_9}, {4, SPLIT_4}};
  for (const auto &r : rows) {
    gp_state_thread->state_main.DevInfo.VideoInNum = r.inputs;
    ASSERT_EQ(Manager_InitParam(), 1);
    EXPECT_EQ(gp_state_thread->state_sysmanage.LiveDisplay[1].SplitMode.load(), r.split);
  }
  gp_state_thread->state_main.DevInfo.VideoInNum = 16;
}

TEST_F(Launchers, MenuThreadTakesItsMailboxAndReturnsToLiveView) {
  gp_state_thread->state_main.MainState.store(MAIN_DISK_NOTICE);
  ASSERT_EQ(pthread_create_setup(), 1);
  PTHREAD_SIGNAL wrong{};
  wrong.start_id = PTHREAD_QUEUE;  // the menus refuse keys from the network daemon
  ASSERT_EQ(pthread_send_signal(&wrong, PTHREAD_SETUP), 1);
  PTHREAD_SIGNAL key{};
  key.start_id = PTHREAD_MAIN;
  key.m_signal = SIGNAL_KEY;
  key.m_value = 23;
  ASSERT_EQ(pthread_send_signal(&key, PTHREAD_SETUP), 1);
  EXPECT_TRUE(WaitFor([] { return gp_state_thread->state_main.MainState.load() == MAIN_IDLE; }, kWaitContentMs));
  PTHREAD_SIGNAL left{};
  EXPECT_EQ(pthread_receive_signal(&left, PTHREAD_SETUP, 0), 0);  // both were taken
}

// The start wait sleeps until a thread reports its start flag (or a stop is
// asked), not until its next poll: a report made 50 ms into a wait of ten
// minutes ends the wait (the test would not end otherwise).
TEST_F(Launchers, AStartReportWakesTheStartWaitAndAStopEndsIt) {
  std::atomic<uint8_t> &flag = gp_state_thread->state_queue.InitOK;
  const uint64_t seen = Thread_StartReports();
  EXPECT_EQ(Thread_WaitStartReport(seen, 0), 0) << "nothing reported yet";
  std::thread reporter([&flag] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Thread_ReportStarted(flag);
  });
  EXPECT_EQ(Thread_WaitStartReport(seen, 600000), 1);
  reporter.join();
  EXPECT_EQ(flag.load(), 1);
  EXPECT_EQ(Thread_StartReports(), seen + 1);

  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Thread_RequestStop();
  });
  EXPECT_EQ(Thread_WaitStartReport(seen + 1, 600000), 0);
  stopper.join();
}
