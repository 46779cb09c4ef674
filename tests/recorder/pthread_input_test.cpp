// Front-panel link of the input thread against the panel simulator on the
// board's pseudo-terminal: framing, resynchronisation, read time-out, the
// start-up exchange, and the input thread's start flag.
#include "recorder/core/pthread_input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/frontpanel.h"
#include "platform/root.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"

namespace {

struct PanelLink {
  explicit PanelLink(const std::string &conf) {
    EXPECT_EQ(Root_InitAt(root.dir), 1);
    std::ofstream(root.Path("/board/board.conf")) << conf;
    FrontPanel_SetExternal(0);
    EXPECT_EQ(FrontPanel_StartSimulator(), 1);
  }
  ~PanelLink() {
    Input_CloseFrontPanel();
    FrontPanel_Stop();
  }
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto &l : Event_ReadLines("panel")) {
      if (l.rfind("recv ", 0) == 0) out.push_back(l.substr(5));
    }
    return out;
  }
  TempRoot root;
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
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 5000);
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
  EXPECT_TRUE(WaitFor([&] { return p.Received() == want; }, 3000));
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
  EXPECT_TRUE(WaitFor([] { return gp_state_thread->state_input.InitOK.load() == 1; }, 5000));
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
