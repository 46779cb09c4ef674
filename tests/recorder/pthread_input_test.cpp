// Front-panel link of the input thread against the panel simulator on the
// board's pseudo-terminal: framing, resynchronisation, read time-out, the
// start-up exchange, and the input thread's start flag.
#include "recorder/program/pthread_input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/frontpanel.h"
#include "platform/inputdev.h"
#include "platform/root.h"
#include "recorder/core/pthread_create.h"
#include "common/dvrsetup.h"
#include "base/key_code.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_support.h"

namespace {

// The panel simulator and the input devices open, the port left to the
// input thread's link.
struct PanelLink : PanelBench {
  explicit PanelLink(const std::string &conf) : PanelBench(conf, false) { EXPECT_EQ(InputDev_Start(1), 1); }
  ~PanelLink() {
    Input_CloseFrontPanel();
    InputDev_Stop();
  }
};

FRONT_MSG Msg(uint8_t type, uint8_t value) {
  FRONT_MSG m{};
  m.Type = type;
  m.Value = value;
  return m;
}

// Reads up to three messages looking for one of the given type; writes it
// back as its acknowledgement (the start-up searches for the output report
// and the two sensor messages).
bool FindAndAck(uint8_t type) {
  for (int i = 0; i < 3; i++) {
    FRONT_MSG m = Msg(0, 0);
    if (Input_ReadMsgFromFront(&m) && m.Type == type) return Input_WriteMsgToFront(&m) == 1;
  }
  return false;
}

}  // namespace

TEST(FrontPanelLink, WriteFillsCheckBytesAndReadFramesTheAnswer) {
  PanelLink p("panel_version=12\npanel_sensors=0x7FFE\n");
  ASSERT_EQ(Input_OpenFrontPanel(), 1);
  FRONT_MSG m = Msg(FRONT_SYSOK, 0);
  ASSERT_EQ(Input_WriteMsgToFront(&m), 1);
  EXPECT_EQ(m.TypeCheck, 0xFA);
  EXPECT_EQ(m.ValueCheck, 0xFF);
  struct Row {
    uint8_t type, value;
  };
  const Row want[] = {{FRONT_SYSOK, 12}, {FRONT_MSG_KEY, 0x20}, {FRONT_MSG_SENSOR_LOW, 0xFE},
                      {FRONT_MSG_SENSOR_HIGH, 0x7F}};
  for (const auto &w : want) {
    FRONT_MSG r = Msg(0, 0);
    ASSERT_EQ(Input_ReadMsgFromFront(&r), 1);
    EXPECT_EQ(r.Type, w.type);
    EXPECT_EQ(r.Value, w.value);
  }
}

TEST(FrontPanelLink, MessageWithBadCheckBytesIsSkipped) {
  PanelLink p("panel_version=12\n");
  ASSERT_EQ(Input_OpenFrontPanel(), 1);
  std::string out;
  // A key with a broken value check, noise, then a whole key message.
  ASSERT_EQ(Console_Execute("panel raw 0x0B 0xF4 0x05 0x05 0x00 0x0B 0xF4 0x17 0xE8", out), 1) << out;
  FRONT_MSG r = Msg(0, 0);
  ASSERT_EQ(Input_ReadMsgFromFront(&r), 1);
  EXPECT_EQ(r.Type, FRONT_MSG_KEY);
  EXPECT_EQ(r.Value, 0x17);
}

TEST(FrontPanelLink, ReadTimeOutLeavesTheBufferUnchangedAfterAboutOneSecond) {
  PanelLink p("panel_version=0\n");
  ASSERT_EQ(Input_OpenFrontPanel(), 1);
  FRONT_MSG m = Msg(FRONT_SYSOK, 0);
  ASSERT_EQ(Input_WriteMsgToFront(&m), 1);
  FRONT_MSG before = m;
  int64_t t0 = Clock_MonoMs();
  EXPECT_EQ(Input_ReadMsgFromFront(&m), 0);
  int64_t took = Clock_MonoMs() - t0;
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
  EXPECT_GE(took, 900);  // it waited its second (a busy machine only makes it longer)
}

TEST(FrontPanelLink, StartUpExchangeReachesThePanelInOrder) {
  PanelLink p("panel_version=12\n");
  ASSERT_EQ(Input_OpenFrontPanel(), 1);
  FRONT_MSG m = Msg(FRONT_SYSOK, 0);
  do {
    m = Msg(FRONT_SYSOK, 0);
    ASSERT_EQ(Input_WriteMsgToFront(&m), 1);
    Input_ReadMsgFromFront(&m);
  } while (m.Type != FRONT_SYSOK);
  EXPECT_EQ(m.Value, 12);
  EXPECT_TRUE(FindAndAck(FRONT_MSG_KEY));
  EXPECT_TRUE(FindAndAck(FRONT_MSG_SENSOR_LOW));
  EXPECT_TRUE(FindAndAck(FRONT_MSG_SENSOR_HIGH));
  const FRONT_MSG closing[] = {Msg(FRONT_MSG_WATCHDOG, 18), Msg(FRONT_MSG_BEEP, 3),
                               Msg(FRONT_MSG_ALARMOUT, 0), Msg(FRONT_MSG_BEEP, 2)};
  for (FRONT_MSG c : closing) ASSERT_EQ(Input_WriteMsgToFront(&c), 1);
  std::vector<std::string> want = {"SYSOK 0",    "KEY 32",   "SENSOR_LOW 255", "SENSOR_HIGH 255",
                                   "WATCHDOG 18", "BEEP 3", "ALARMOUT 0",      "BEEP 2"};
  EXPECT_TRUE(WaitFor([&] { return p.Received() == want; }, kWaitContentMs));
  // Each closing message comes back as the panel's echo.
  for (const FRONT_MSG &c : closing) {
    FRONT_MSG r = Msg(0, 0);
    ASSERT_EQ(Input_ReadMsgFromFront(&r), 1);
    EXPECT_EQ(r.Type, c.Type);
    EXPECT_EQ(r.Value, c.Value);
  }
}

TEST(FrontPanelLink, InputThreadOpensThePortSetsItsFlagAndStops) {
  PanelLink p("panel_version=12\n");
  ASSERT_EQ(State_Allocate(), 1);
  ASSERT_EQ(Thread_ResetStop(), 1);
  gp_state_thread->state_main.MainInitOK.store(0);
  gp_state_thread->state_input.InitOK.store(0);
  ASSERT_EQ(pthread_create_input(), 1);
  EXPECT_TRUE(WaitFor([] { return gp_state_thread->state_input.InitOK.load() == 1; }, kWaitContentMs));
  EXPECT_GE(Input_FrontFd(), 0);
  EXPECT_NEAR((double)gp_state_thread->state_input.Time.load(), (double)Clock_WallNow(), 2.0);
  gp_state_thread->state_main.MainInitOK.store(1);
  Thread_RequestStop();
  EXPECT_EQ(Thread_WaitStopped(5000), 1);
  EXPECT_EQ(Thread_ResetStop(), 1);
}

TEST(FrontPanelLink, InputThreadEndsWithoutFlagWhenThePortIsMissing) {
  PanelLink p("absent=ttyAMA3\n");
  ASSERT_EQ(State_Allocate(), 1);
  ASSERT_EQ(Thread_ResetStop(), 1);
  gp_state_thread->state_input.InitOK.store(0);
  ASSERT_EQ(pthread_create_input(), 1);
  EXPECT_EQ(Thread_WaitStopped(5000), 1);
  EXPECT_EQ(gp_state_thread->state_input.InitOK.load(), 0);
}

namespace {

// Panel, remote and mouse of a board with the input thread's devices open
// but no input thread: the test runs its steps.
struct InputBench : PanelLink {
  InputBench() : PanelLink("panel_version=12\n") {
    EXPECT_EQ(State_Allocate(), 1);
    gp_setup_param = Test_FreshSetup();
    pthread_signal_init();
    Input_ResetState();
    gp_state_thread->state_main.MainState.store(MAIN_IDLE);
    gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.store(SPLIT_4);
    gp_state_thread->state_input.Time.store(Clock_WallNow());
    EXPECT_EQ(Input_OpenFrontPanel(), 1);
    EXPECT_EQ(Input_OpenDevices(), 1);
  }
  ~InputBench() {
    Input_SetRelayEchoWaitMs(0);
    Input_CloseDevices();
  }
  // Runs the device step until a key reaches the main mailbox or wait_ms
  // passes without one.
  std::vector<int32_t> Keys(size_t count, int wait_ms = 3000) {
    std::vector<int32_t> out;
    int64_t end = Clock_MonoMs() + wait_ms;
    while (out.size() < count && Clock_MonoMs() < end) {
      (void)Input_ServiceDevices(50);
      PTHREAD_SIGNAL sig{};
      if (pthread_receive_signal(&sig, PTHREAD_MAIN, 0) == 1) {
        source = sig.m_source;
        out.push_back((int32_t)sig.m_value);
      }
    }
    return out;
  }
  uint32_t PanelCount(uint8_t type) {
    FrontPanelState s;
    FrontPanel_GetState(&s);
    return s.by_type[type];
  }
  // Relay steps, each followed by reading what the panel answered until
  // the line stays quiet longer than the relay's wait for an echo.
  void RelaySteps(int n) {
    for (int i = 0; i < n; i++) {
      Input_RelayStep();
      WaitFor([] { return Input_ServiceDevices(60) == 0; }, 2000);
    }
  }
  // Relay steps until the relay holds nothing, the echo waited for as long
  // as a busy machine's panel simulator may take to answer: a message that
  // is echoed is written no second time however late the echo.
  bool RelayUntilEchoed() {
    Input_SetRelayEchoWaitMs(kWaitContentMs);
    return WaitFor([] {
      Input_RelayStep();
      (void)Input_ServiceDevices(20);
      return Input_RelayPending() == 0 && Input_RelayIdle();
    }, kWaitContentMs);
  }
  uint16_t source = 0;
};

using Keys = std::vector<int32_t>;

}  // namespace

TEST(InputDevices, PanelChannelKeyComesAsPrefixAndDigitAndIsPostedAsTheChannel) {
  InputBench b;
  std::string out;
  ASSERT_EQ(Console_Execute("key ch13", out), 1) << out;
  EXPECT_EQ(b.Keys(1), Keys{KEY_CH13});
  EXPECT_EQ(b.source, KEY_SOURCE_PANEL);
  ASSERT_EQ(Console_Execute("key menu", out), 1) << out;
  EXPECT_EQ(b.Keys(1), Keys{KEY_MENU});
  EXPECT_EQ(Console_Execute("key nosuchkey", out), 0);
  EXPECT_NE(out.find("ch16"), std::string::npos) << out;
}

TEST(InputDevices, SensorLevelsFromThePanelReachTheStateRecord) {
  InputBench b;
  std::string out;
  ASSERT_EQ(Console_Execute("sensor levels 0x0F 0xF0", out), 1) << out;
  EXPECT_TRUE(WaitFor([] {
    (void)Input_ServiceDevices(20);
    return gp_state_thread->state_warning.SensorInputLevel.load() == 0xF00F;
  }, kWaitContentMs));
  ASSERT_EQ(Console_Execute("sensor 16 0", out), 1) << out;
  EXPECT_TRUE(WaitFor([] {
    (void)Input_ServiceDevices(20);
    return gp_state_thread->state_warning.SensorInputLevel.load() == 0x700F;
  }, kWaitContentMs));
}

TEST(InputDevices, WatchdogQueryIsAnsweredWithTheCurrentPeriod) {
  InputBench b;
  gp_state_thread->state_sysmanage.WatchdogValue.store(7);
  std::string out;
  ASSERT_EQ(Console_Execute("panel query", out), 1) << out;
  EXPECT_TRUE(WaitFor([] {
    (void)Input_ServiceDevices(20);
    FrontPanelState s;
    FrontPanel_GetState(&s);
    return s.watchdog == 7;
  }, kWaitContentMs));
}

TEST(InputDevices, RemoteRecordsBecomeKeys) {
  InputBench b;
  std::string out;
  ASSERT_EQ(Console_Execute("ir 0x00", out), 1) << out;  // +10
  ASSERT_EQ(Console_Execute("ir 0x0C", out), 1) << out;  // digit 0
  EXPECT_EQ(b.Keys(1), Keys{KEY_CH10});
  EXPECT_EQ(b.source, KEY_SOURCE_PANEL);
  ASSERT_EQ(Console_Execute("ir 0xF30C7F80", out), 1) << out;  // whole code: digit 0
  EXPECT_EQ(b.Keys(1), Keys{KEY_0});
  EXPECT_EQ(Console_Execute("ir zero", out), 0);
}

TEST(InputDevices, MouseDoubleClickAndTwoSeparateClicks) {
  InputBench b;
  std::string out;
  ASSERT_EQ(Console_Execute("mouse dblclick", out), 1) << out;
  EXPECT_EQ(b.Keys(2), (Keys{MOUSE_LEFT_KEY, MOUSE_DLEFT_KEY}));
  EXPECT_EQ(b.source, KEY_SOURCE_MOUSE);
  // A pause of the input wait between two clicks makes them two clicks.
  ASSERT_EQ(Console_Execute("mouse click", out), 1) << out;
  EXPECT_EQ(b.Keys(1), Keys{MOUSE_LEFT_KEY});
  EXPECT_EQ(Input_ServiceDevices(INPUT_WAIT_MS), 0);
  ASSERT_EQ(Console_Execute("mouse click", out), 1) << out;
  EXPECT_EQ(b.Keys(1), Keys{MOUSE_LEFT_KEY});
  ASSERT_EQ(Console_Execute("mouse click right", out), 1) << out;
  EXPECT_EQ(b.Keys(1), Keys{MOUSE_RIGHT_KEY});
}

TEST(InputDevices, MouseDragInOneWindowLayout) {
  InputBench b;
  gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.store(SPLIT_1);
  std::string out;
  ASSERT_EQ(Console_Execute("mouse drag 100 100 300 200", out), 1) << out;
  // Move to the start, press, drag (two packets for 200 px), release.
  EXPECT_EQ(b.Keys(4), (Keys{MOUSE_MOVE, MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_UP}));
}

TEST(InputDevices, MouseIsReopenedWhenPluggedAgain) {
  InputBench b;
  EXPECT_EQ(Input_MouseOpen(), 1);
  std::string out;
  ASSERT_EQ(Console_Execute("mouse unplug", out), 1) << out;
  Input_Housekeeping();
  EXPECT_EQ(Input_MouseOpen(), 0);
  EXPECT_EQ(Console_Execute("mouse click", out), 0);
  ASSERT_EQ(Console_Execute("mouse plug", out), 1) << out;
  Input_Housekeeping();
  EXPECT_EQ(Input_MouseOpen(), 1);
  ASSERT_EQ(Console_Execute("mouse click", out), 1) << out;
  EXPECT_EQ(b.Keys(1), Keys{MOUSE_LEFT_KEY});
  // Pulled and plugged again between two checks: the new device is opened.
  ASSERT_EQ(Console_Execute("mouse unplug", out), 1) << out;
  ASSERT_EQ(Console_Execute("mouse plug", out), 1) << out;
  Input_Housekeeping();
  EXPECT_EQ(Input_MouseOpen(), 1);
  ASSERT_EQ(Console_Execute("mouse click right", out), 1) << out;
  EXPECT_EQ(b.Keys(1), Keys{MOUSE_RIGHT_KEY});
}

TEST(InputRelay, EchoedMessageIsWrittenOnce) {
  InputBench b;
  ASSERT_EQ(Input_SendMsgToFrontFifoMode(FrontMsg_Make(FRONT_MSG_LIGHT, FRONT_LIGHT_REC_ON)), 1);
  EXPECT_TRUE(b.RelayUntilEchoed());
  EXPECT_EQ(b.PanelCount(FRONT_MSG_LIGHT), 1u);
  EXPECT_EQ(Input_RelayPending(), 0);
  FrontPanelState s;
  FrontPanel_GetState(&s);
  EXPECT_EQ(s.light_rec, 1);
}

TEST(InputRelay, MessageWithoutEchoIsWrittenThreeTimesThenDropped) {
  InputBench b;
  std::string out;
  ASSERT_EQ(Console_Execute("panel echo ALARMOUT off", out), 1) << out;
  ASSERT_EQ(Input_SetAlarmOut(0x05), 1);
  ASSERT_EQ(Input_SetBuzzer(1), 1);
  b.RelaySteps(3);
  // The panel simulator counts each write as it reads it.
  EXPECT_TRUE(WaitFor([&] { return b.PanelCount(FRONT_MSG_ALARMOUT) >= 3u; }, kWaitContentMs));
  EXPECT_EQ(b.PanelCount(FRONT_MSG_ALARMOUT), 3u);
  EXPECT_EQ(Input_RelayPending(), 3);
  b.RelaySteps(1);  // dropped
  EXPECT_EQ(Input_RelayPending(), 0);
  EXPECT_TRUE(b.RelayUntilEchoed());  // the buzzer message after it, echoed
  EXPECT_EQ(b.PanelCount(FRONT_MSG_ALARMOUT), 3u);
  EXPECT_EQ(b.PanelCount(FRONT_MSG_BEEP), 1u);
  FrontPanelState s;
  FrontPanel_GetState(&s);
  EXPECT_EQ(s.alarmout, 0x05);
  EXPECT_EQ(s.buzzer, 1);
}

TEST(InputRelay, SendersGetZeroWhileNobodyReadsTheFifo) {
  PanelLink p("panel_version=12\n");
  EXPECT_EQ(Input_SendMsgToFrontFifoMode(FrontMsg_Make(FRONT_MSG_LIGHT, 1)), 0);
}

TEST(InputThread, KeysOfAllDevicesReachTheMainMailbox) {
  PanelLink p("panel_version=12\n");
  ASSERT_EQ(State_Allocate(), 1);
  gp_setup_param = Test_FreshSetup();
  pthread_signal_init();
  ASSERT_EQ(Thread_ResetStop(), 1);
  gp_state_thread->state_main.MainState.store(MAIN_IDLE);
  gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.store(SPLIT_4);
  gp_state_thread->state_main.MainInitOK.store(1);
  ASSERT_EQ(pthread_create_input(), 1);
  ASSERT_TRUE(WaitFor([] { return gp_state_thread->state_input.InitOK.load() == 1; }, kWaitContentMs));
  // The main loop's side: a blocking receiver, as the main loop takes keys
  // (a key finding the one-message slot full is kept behind it in order).
  std::mutex got_mutex;
  std::vector<int32_t> got;
  std::thread receiver([&] {
    for (;;) {
      PTHREAD_SIGNAL sig{};
      if (pthread_receive_signal(&sig, PTHREAD_MAIN, 1) != 1) continue;
      if (sig.start_id != PTHREAD_INPUT) return;  // the test's own end mark
      std::lock_guard<std::mutex> lock(got_mutex);
      got.push_back((int32_t)sig.m_value);
    }
  });
  auto count = [&] {
    std::lock_guard<std::mutex> lock(got_mutex);
    return got.size();
  };
  std::string out;
  EXPECT_EQ(Console_Execute("key split", out), 1) << out;
  EXPECT_TRUE(WaitFor([&] { return count() == 1; }, kWaitContentMs));
  EXPECT_EQ(Console_Execute("ir 0x0E", out), 1) << out;
  EXPECT_TRUE(WaitFor([&] { return count() == 2; }, kWaitContentMs));
  EXPECT_EQ(Console_Execute("mouse dblclick", out), 1) << out;
  EXPECT_TRUE(WaitFor([&] { return count() == 4; }, kWaitContentMs));
  PTHREAD_SIGNAL end{};
  end.start_id = PTHREAD_MAIN;
  EXPECT_EQ(pthread_send_signal(&end, PTHREAD_MAIN), 1);
  receiver.join();
  EXPECT_EQ(got, (Keys{KEY_SPLIT, KEY_MENU, MOUSE_LEFT_KEY, MOUSE_DLEFT_KEY}));
  // A message for the panel written into the FIFO reaches the panel.
  ASSERT_EQ(Input_SendMsgToFrontFifoMode(FrontMsg_Make(FRONT_MSG_LIGHT, FRONT_LIGHT_ALARM_ON)), 1);
  EXPECT_TRUE(WaitFor([] {
    FrontPanelState s;
    FrontPanel_GetState(&s);
    return s.light_alarm == 1;
  }, kWaitContentMs));
  Thread_RequestStop();
  EXPECT_EQ(Thread_WaitStopped(5000), 1);
  EXPECT_EQ(Thread_ResetStop(), 1);
}
