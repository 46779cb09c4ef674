// Key translation of the input thread, driven step by step: the "+10"
// prefix of panel and remote keys, the remote's command table, enter on the
// PTZ page, the mouse's clicks, double clicks, drags and holds, and the
// panel's sensor and echo messages. Keys are taken from the main loop's
// mailbox as the main loop would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/key_code.h"
#include "common/pthread_signal.h"
#include "platform/inputdev.h"
#include "platform/root.h"
#include "recorder/program/input_keys.h"
#include "recorder/program/pthread_input.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"

namespace {

constexpr time_t kT0 = 1700000000;

class InputKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    pthread_signal_init();
    Input_ResetState();
    PtzPageCursor.store(-1);
    SetMain(MAIN_IDLE, SPLIT_4);
    At(0);
  }
  void SetMain(uint32_t state, uint32_t split) {
    gp_state_thread->state_main.MainState.store(state);
    gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.store(split);
  }
  // Time = kT0 + s.
  void At(int s) { gp_state_thread->state_input.Time.store(kT0 + s); }
  // Keys waiting in the main loop's mailbox (one slot: at most one).
  std::vector<int32_t> Take() {
    std::vector<int32_t> out;
    PTHREAD_SIGNAL sig{};
    while (pthread_receive_signal(&sig, PTHREAD_MAIN, 0) == 1) {
      EXPECT_EQ(sig.start_id, (uint32_t)PTHREAD_INPUT);
      EXPECT_EQ(sig.m_signal, SIGNAL_KEY);
      last_source = sig.m_source;
      out.push_back((int32_t)sig.m_value);
    }
    return out;
  }
  void Panel(uint8_t v) {
    FRONT_MSG m = FrontMsg_Make(FRONT_MSG_KEY, v);
    Input_HandleFrontMsg(&m);
  }
  void Ir(uint8_t command, uint32_t state = IR_KEY_PRESSED) {
    IR_RECORD r{0, InputDev_IrCode(command), state};
    Input_HandleIrRecord(&r);
  }
  // One step of a gesture: 'L' left down, 'U' no button, 'R' right down,
  // 'M' move 5 px with no button, 'D' move 5 px with the left button, 'I'
  // a 400 ms pause without input, 'P' the panel's split key, 'T' the
  // remote's menu key.
  void Do(char step) {
    const uint8_t sync = MOUSE_PACKET_SYNC;
    MOUSE_PACKET p{sync, 0, 0};
    switch (step) {
      case 'L': p.Buttons = sync | MOUSE_BUTTON_LEFT; break;
      case 'R': p.Buttons = sync | MOUSE_BUTTON_RIGHT; break;
      case 'M': p = MOUSE_PACKET{sync, 5, 0}; break;
      case 'D': p = MOUSE_PACKET{(uint8_t)(sync | MOUSE_BUTTON_LEFT), 5, -3}; break;
      case 'I': return Input_HandleIdle();
      case 'P': return Panel(KEY_SPLIT);
      case 'T': return Ir(0x0E);
      default: break;
    }
    Input_HandleMousePacket(&p);
  }
  TempRoot root;
  uint16_t last_source = 0;
};

using Keys = std::vector<int32_t>;

TEST_F(InputKeys, PanelPrefixMakesChannelKeysWithinTwoSecondsOnly) {
  struct Row {
    int key_at;      // seconds after the prefix
    uint8_t digit;
    int32_t posted;
  } rows[] = {
      {0, KEY_0, KEY_CH10}, {1, KEY_3, KEY_CH13}, {2, KEY_6, KEY_CH16},
      {3, KEY_3, KEY_3},    {4, KEY_3, KEY_3},    {2, KEY_MENU, KEY_MENU},
  };
  for (const Row &r : rows) {
    Input_ResetState();
    At(0);
    Panel(KEY_PLUS10);
    EXPECT_EQ(Take(), Keys{}) << "the prefix itself is never posted";
    At(r.key_at);
    Panel(r.digit);
    EXPECT_EQ(Take(), Keys{r.posted}) << "digit " << (int)r.digit << " at " << r.key_at << " s";
    EXPECT_EQ(last_source, KEY_SOURCE_PANEL);
  }
}

TEST_F(InputKeys, PanelPtzEnterKeepsThePrefixForTheNextDigit) {
  Panel(KEY_PLUS10);
  At(1);
  Panel(KEY_PTZ_ENTER);
  EXPECT_EQ(Take(), Keys{KEY_PTZ_ENTER});
  At(2);
  Panel(KEY_3);
  EXPECT_EQ(Take(), Keys{KEY_CH13});
  Panel(KEY_3);
  EXPECT_EQ(Take(), Keys{KEY_3}) << "the prefix is used up once";
}

TEST_F(InputKeys, RemoteCommandTableAndAddressBits) {
  struct Row {
    uint32_t code;
    int32_t key;
  } rows[] = {
      {InputDev_IrCode(0x01), KEY_1},     {InputDev_IrCode(0x0C), KEY_0},
      {InputDev_IrCode(0x09), KEY_9},     {InputDev_IrCode(0x0E), KEY_MENU},
      {InputDev_IrCode(0x14), KEY_ENTER}, {InputDev_IrCode(0x1F), KEY_SPOT},
      {InputDev_IrCode(0x0A), KEY_UNMAPPED}, {InputDev_IrCode(0x20), KEY_UNMAPPED},
      {InputDev_IrCode(0xFF), KEY_UNMAPPED}, {0x00120000u, KEY_RIGHT},  // address and complement ignored
      {0xE41BFFFFu, KEY_SPLIT},
  };
  for (const Row &r : rows) EXPECT_EQ(Input_MapIRKey(r.code), r.key) << std::hex << r.code;
}

TEST_F(InputKeys, RemotePrefixAndUnmappedCodesArePostedAsTheyCome) {
  Ir(0x00);  // +10
  At(1);
  Ir(0x03);  // digit 3
  EXPECT_EQ(Take(), Keys{KEY_CH13});
  EXPECT_EQ(last_source, KEY_SOURCE_PANEL);
  Ir(0x00);
  At(5);
  Ir(0x03);
  EXPECT_EQ(Take(), Keys{KEY_3}) << "a prefix 4 s old is dropped";
  Ir(0x0A);
  EXPECT_EQ(Take(), Keys{KEY_UNMAPPED});
  Ir(0x16, IR_KEY_REPEAT);
  EXPECT_EQ(Take(), Keys{}) << "held keys repeat only as enter on the PTZ page";
}

TEST_F(InputKeys, RemoteEnterOnThePtzPageIsPtzEnterAndRepeatsWhileHeld) {
  SetMain(MAIN_PTZ, SPLIT_1);
  PtzPageCursor.store(3);
  Ir(0x14);
  EXPECT_EQ(Take(), Keys{KEY_PTZ_ENTER});
  Ir(0x14, IR_KEY_REPEAT);
  EXPECT_EQ(Take(), Keys{KEY_ENTER});
  Ir(0x14, IR_KEY_REPEAT);
  EXPECT_EQ(Take(), Keys{KEY_ENTER});
  PtzPageCursor.store(11);
  Ir(0x14);
  EXPECT_EQ(Take(), Keys{KEY_ENTER});
  Ir(0x14, IR_KEY_REPEAT);
  EXPECT_EQ(Take(), Keys{});
  PtzPageCursor.store(-1);  // no PTZ page open
  Ir(0x14);
  EXPECT_EQ(Take(), Keys{KEY_ENTER});
}

// Mouse gestures, steps as InputKeys::Do takes them.
struct Gesture {
  const char *name;
  uint32_t main_state;
  uint32_t split;
  const char *steps;
  std::vector<int32_t> keys;
};

TEST_F(InputKeys, MouseGestures) {
  const Gesture table[] = {
      {"click in live view", MAIN_IDLE, SPLIT_4, "LU", {MOUSE_LEFT_KEY}},
      {"double click in live view", MAIN_IDLE, SPLIT_4, "LULU", {MOUSE_LEFT_KEY, MOUSE_DLEFT_KEY}},
      {"two clicks with a pause", MAIN_IDLE, SPLIT_4, "LUILU", {MOUSE_LEFT_KEY, MOUSE_LEFT_KEY}},
      {"triple click", MAIN_IDLE, SPLIT_4, "LULULU", {MOUSE_LEFT_KEY, MOUSE_DLEFT_KEY, MOUSE_LEFT_KEY}},
      {"double click in playback", MAIN_PLAYBACK, SPLIT_4, "LULU", {MOUSE_LEFT_KEY, MOUSE_DLEFT_KEY}},
      {"double click in a menu", MAIN_MENU, SPLIT_4, "LULU", {MOUSE_LEFT_KEY, MOUSE_LEFT_KEY}},
      {"drag in one window", MAIN_IDLE, SPLIT_1, "LDU", {MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_UP}},
      {"drag in four windows is a click", MAIN_IDLE, SPLIT_4, "LDU", {MOUSE_LEFT_KEY}},
      {"drag on the colour editor", MAIN_COLOR, SPLIT_4, "LDDU",
       {MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_UP}},
      {"right click", MAIN_IDLE, SPLIT_4, "RU", {MOUSE_RIGHT_KEY}},
      {"move", MAIN_MENU, SPLIT_4, "MM", {MOUSE_MOVE, MOUSE_MOVE}},
      {"hold on the PTZ page after a pause", MAIN_PTZ, SPLIT_1, "LIU", {MOUSE_LEFT_HOLD, MOUSE_HOLD_UP}},
      {"hold on the PTZ page by a still packet", MAIN_PTZ, SPLIT_1, "LLU", {MOUSE_LEFT_HOLD, MOUSE_HOLD_UP}},
      {"pause with the button down in live view", MAIN_IDLE, SPLIT_4, "LIU", {MOUSE_LEFT_KEY}},
  };
  for (const Gesture &g : table) {
    Input_ResetState();
    pthread_signal_init();
    SetMain(g.main_state, g.split);
    std::vector<int32_t> got;
    for (const char *s = g.steps; *s; s++) {
      Do(*s);
      for (int32_t k : Take()) got.push_back(k);
    }
    EXPECT_EQ(got, g.keys) << g.name;
    if (!g.keys.empty()) {
      EXPECT_EQ(last_source, KEY_SOURCE_MOUSE) << g.name;
    }
  }
}

// A main loop that has not taken the key before loses nothing: its
// mailbox keeps every key in order, and a move (the newest of a run) before
// the key that follows it, so a drag ends where the pointer was let go.
TEST_F(InputKeys, KeysBehindABusyMainLoopAreKeptInOrderWithTheirMovesMerged) {
  const struct {
    const char *name;
    uint32_t main_state, split;
    const char *steps;
    std::vector<int32_t> keys;  // after the key the main loop has not taken
    int move_owed;              // a move kept until the main loop takes
  } table[] = {
      {"moves between keys merged, the keys in order", MAIN_MENU, SPLIT_4, "MMPMMTM",
       {MOUSE_MOVE, KEY_SPLIT, MOUSE_MOVE, KEY_MENU, MOUSE_MOVE}, 1},
      {"a drag and its release", MAIN_COLOR, SPLIT_4, "LDDDU", {MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_UP}, 1},
      {"two drags", MAIN_COLOR, SPLIT_4, "LDDULDU",
       {MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_UP, MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_UP}, 1},
      {"a click and a double click", MAIN_IDLE, SPLIT_4, "LULU", {MOUSE_LEFT_KEY, MOUSE_DLEFT_KEY}, 0},
      {"a move and a right click", MAIN_MENU, SPLIT_4, "MRU", {MOUSE_MOVE, MOUSE_RIGHT_KEY}, 1},
      {"a hold on the PTZ page", MAIN_PTZ, SPLIT_1, "LIU", {MOUSE_LEFT_HOLD, MOUSE_HOLD_UP}, 0},
      {"panel and remote keys", MAIN_IDLE, SPLIT_4, "PTPT", {KEY_SPLIT, KEY_MENU, KEY_SPLIT, KEY_MENU}, 0},
  };
  for (const auto &g : table) {
    SCOPED_TRACE(g.name);
    Input_ResetState();
    pthread_signal_init();
    SetMain(g.main_state, g.split);
    ASSERT_EQ(Input_PostKey(KEY_1, KEY_SOURCE_PANEL), 1);  // not taken: the slot stays full
    for (const char *s = g.steps; *s; s++) Do(*s);
    EXPECT_EQ(Input_MoveOwed(), g.move_owed);
    Keys want{KEY_1};
    want.insert(want.end(), g.keys.begin(), g.keys.end());
    EXPECT_EQ(Take(), want);
    EXPECT_EQ(Input_MoveOwed(), 0);
    EXPECT_EQ(pthread_signal_counts(PTHREAD_MAIN).dropped, 0u);
  }
}

TEST_F(InputKeys, PacketsWithBothButtonsOrWithoutSyncBitAreIgnored) {
  const MOUSE_PACKET odd[] = {{0x0B, 0, 0}, {0x01, 0, 0}, {0x00, 9, 9}, {0x0C, 0, 0}};
  for (const MOUSE_PACKET &p : odd) Input_HandleMousePacket(&p);
  MOUSE_PACKET up{MOUSE_PACKET_SYNC, 0, 0};
  Input_HandleMousePacket(&up);
  EXPECT_EQ(Take(), Keys{});
}

TEST_F(InputKeys, SensorMessagesSetTheLevelsAndEchoesRecordTheirType) {
  gp_state_thread->state_warning.SensorInputLevel.store(0xFFFF);
  FRONT_MSG lo = FrontMsg_Make(FRONT_MSG_SENSOR_LOW, 0x12), hi = FrontMsg_Make(FRONT_MSG_SENSOR_HIGH, 0x34);
  Input_HandleFrontMsg(&lo);
  EXPECT_EQ(gp_state_thread->state_warning.SensorInputLevel.load(), 0xFF12);
  Input_HandleFrontMsg(&hi);
  EXPECT_EQ(gp_state_thread->state_warning.SensorInputLevel.load(), 0x3412);
  FRONT_MSG light = FrontMsg_Make(FRONT_MSG_LIGHT, FRONT_LIGHT_REC_ON);
  Input_HandleFrontMsg(&light);
  EXPECT_EQ(gp_state_thread->state_input.FrontAck.load(), FRONT_MSG_LIGHT);
  FRONT_MSG other = FrontMsg_Make(0x33, 1);
  Input_HandleFrontMsg(&other);
  EXPECT_EQ(gp_state_thread->state_input.FrontAck.load(), FRONT_MSG_LIGHT);
  EXPECT_EQ(Take(), Keys{});
}

}  // namespace
