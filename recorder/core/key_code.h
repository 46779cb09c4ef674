// KEY_CODE: the key and mouse codes that the input thread posts to the main
// loop (m_value of a key message) and that the main loop, the menus and the
// widgets act on. In-memory codes shared by the threads of vigil; the panel
// and the network daemon send the same numbers.
#pragma once
#include <cstdint>

enum KEY_CODE : int32_t {
  KEY_1 = 0,                 // digit 1; channel key for channel 1
  KEY_0 = 1,                 // digit 0
  KEY_PLUS10 = 2,            // prefix of channels 10-16; never posted
  KEY_REW = 3,
  KEY_STEP_BACK = 4,
  KEY_PLAY = 5,              // live view: record search
  KEY_STEP_FORWARD = 6,
  KEY_FF = 7,
  KEY_SPLIT = 8,             // live view: next split layout
  KEY_UP = 9,                // live view: channel sequence on/off
  KEY_2 = 10,                // digits 2-8: 10..16
  KEY_3 = 11,
  KEY_4 = 12,
  KEY_5 = 13,
  KEY_6 = 14,
  KEY_7 = 15,
  KEY_8 = 16,
  KEY_ENTER = 17,            // live view: PTZ page
  KEY_DOWN = 18,
  KEY_9 = 19,
  KEY_RIGHT = 20,            // live view: next channel or group
  KEY_RECORD = 21,           // manual recording on/off
  KEY_LEFT = 22,             // live view: previous channel or group
  KEY_MENU = 23,             // live view: short-cut menu
  KEY_PTZ_ENTER = 25,
  KEY_LOG = 36,
  KEY_AUDIO = 37,            // live audio of the selected window
  KEY_INFO = 38,
  KEY_CH10 = 48,             // prefix + digit: channels 10..16 = 48..54
  KEY_CH11 = 49,
  KEY_CH12 = 50,
  KEY_CH13 = 51,
  KEY_CH14 = 52,
  KEY_CH15 = 53,
  KEY_CH16 = 54,
  MOUSE_LEFT_KEY = 144,      // left click
  MOUSE_RIGHT_KEY = 145,     // right click
  MOUSE_MOVE = 146,
  MOUSE_DLEFT_KEY = 147,     // double click
  MOUSE_LEFT_DOWN_MOVE = 148,  // drag movement
  MOUSE_LEFT_UP = 149,       // release after a drag
  MOUSE_LEFT_HOLD = 150,
  MOUSE_HOLD_UP = 151,
  KEY_NOACTION = 152,        // idle watcher of playback
  KEY_IR_INFO = 241,
  KEY_IR_LOG = 242,
  KEY_IR_243 = 243,
  KEY_SPOT = 244,            // live view: next key chooses the spot channel
  KEY_IR_245 = 245,
};
