// Key and mouse codes that the input thread, the main loop, the menus and
// the widgets exchange in m_value of a key message, and the board names of
// the keys (board console, tests). Header only; holds no state; entered by
// any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

enum KEY_CODE : int32_t {
  KEY_UNMAPPED = -1,            // remote code without a key; posted and acted on by nothing
  KEY_1 = 0,                    // digit 1; channel 1
  KEY_0 = 1,                    // digit 0
  KEY_PLUS10 = 2,               // prefix: next digit 0-6 within 2 s is channel 10-16; never posted
  KEY_REW = 3,                  // playback: backward, faster each press
  KEY_STEP_BACK = 4,            // playback: one step back
  KEY_PLAY = 5,                 // live view: record search; playback: stop
  KEY_STEP_FORWARD = 6,         // playback: one step forward
  KEY_FF = 7,                   // playback: forward, faster each press
  KEY_SPLIT = 8,                // live view: next split layout
  KEY_UP = 9,                   // up; live view: channel sequence
  KEY_2 = 10,                   // digits 2-8: channels 2-8
  KEY_3 = 11,
  KEY_4 = 12,
  KEY_5 = 13,
  KEY_6 = 14,
  KEY_7 = 15,
  KEY_8 = 16,
  KEY_ENTER = 17,               // enter; live view: PTZ page
  KEY_DOWN = 18,                // down
  KEY_9 = 19,                   // digit 9; channel 9
  KEY_RIGHT = 20,               // right; live view: next channel or group
  KEY_RECORD = 21,              // manual recording on or off
  KEY_LEFT = 22,                // left; live view: previous channel or group
  KEY_MENU = 23,                // menu; live view: short-cut menu
  KEY_PTZ_ENTER = 25,           // enter on the PTZ page's first eleven positions
  KEY_LOG = 36,                 // live view: log query
  KEY_AUDIO = 37,               // live view: live audio of the selected window
  KEY_INFO = 38,                // live view: system information
  KEY_CH10 = 48,                // prefix + digit 0
  KEY_CH11 = 49,                // prefix + digit 1
  KEY_CH12 = 50,                // prefix + digit 2
  KEY_CH13 = 51,                // prefix + digit 3
  KEY_CH14 = 52,                // prefix + digit 4
  KEY_CH15 = 53,                // prefix + digit 5
  KEY_CH16 = 54,                // prefix + digit 6
  KEY_LEFT2 = 64,               // second codes of the arrows (the menus take them as the arrows)
  KEY_RIGHT2 = 65,
  KEY_DOWN2 = 66,
  KEY_UP2 = 67,
  MOUSE_LEFT_KEY = 144,         // left click
  MOUSE_RIGHT_KEY = 145,        // right click
  MOUSE_MOVE = 146,             // movement without a button
  MOUSE_DLEFT_KEY = 147,        // double click
  MOUSE_LEFT_DOWN_MOVE = 148,   // movement with the left button down (drag)
  MOUSE_LEFT_UP = 149,          // left button released after a drag
  MOUSE_LEFT_HOLD = 150,        // left button held on the PTZ page
  MOUSE_HOLD_UP = 151,          // release after MOUSE_LEFT_HOLD
  KEY_NOACTION = 152,           // idle watcher: no input for a while in playback
  KEY_IR_INFO = 241,            // remote: as KEY_INFO
  KEY_IR_LOG = 242,             // remote: as KEY_LOG
  KEY_IR_243 = 243,             // remote: no function
  KEY_SPOT = 244,               // remote: next key chooses the spot channel
  KEY_IR_245 = 245,             // remote: no function
};

// Board names of the panel keys, as the board console spells them. The
// channel keys are ch1-ch16 (ch1-ch9 are the digits 1-9 by another name);
// channel keys 10-16 are sent by the panel as the prefix and a digit.
struct KeyName {
  const char *name;
  int32_t code;
};
inline constexpr KeyName kKeyNames[] = {
    {"1", KEY_1},         {"2", KEY_2},         {"3", KEY_3},
    {"4", KEY_4},         {"5", KEY_5},         {"6", KEY_6},
    {"7", KEY_7},         {"8", KEY_8},         {"9", KEY_9},
    {"0", KEY_0},         {"plus10", KEY_PLUS10}, {"rew", KEY_REW},
    {"stepback", KEY_STEP_BACK}, {"play", KEY_PLAY}, {"stepfwd", KEY_STEP_FORWARD},
    {"ff", KEY_FF},       {"split", KEY_SPLIT}, {"up", KEY_UP},
    {"down", KEY_DOWN},   {"left", KEY_LEFT},   {"right", KEY_RIGHT},
    {"enter", KEY_ENTER}, {"record", KEY_RECORD}, {"menu", KEY_MENU},
    {"ptzenter", KEY_PTZ_ENTER}, {"log", KEY_LOG}, {"audio", KEY_AUDIO},
    {"info", KEY_INFO},   {"ch1", KEY_1},       {"ch2", KEY_2},
    {"ch3", KEY_3},       {"ch4", KEY_4},       {"ch5", KEY_5},
    {"ch6", KEY_6},       {"ch7", KEY_7},       {"ch8", KEY_8},
    {"ch9", KEY_9},       {"ch10", KEY_CH10},   {"ch11", KEY_CH11},
    {"ch12", KEY_CH12},   {"ch13", KEY_CH13},   {"ch14", KEY_CH14},
    {"ch15", KEY_CH15},   {"ch16", KEY_CH16},
};

// Code of a board key name; KEY_UNMAPPED when unknown.
inline int32_t KeyCode_FromName(const char *name) {
  for (const KeyName &k : kKeyNames) {
    if (name && std::strcmp(k.name, name) == 0) return k.code;
  }
  return KEY_UNMAPPED;
}

// The digit key that follows the prefix for channel keys 10-16 (KEY_CH10 ..
// KEY_CH16), KEY_UNMAPPED for any other code.
inline int32_t KeyCode_ChannelDigit(int32_t code) {
  static constexpr int32_t kDigits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6};
  if (code < KEY_CH10 || code > KEY_CH16) return KEY_UNMAPPED;
  return kDigits[code - KEY_CH10];
}
