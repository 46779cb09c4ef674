// Infrared receiver "/dev/Hi_IR" and mouse "/dev/mouse0" of the simulated
// board: each is a FIFO under the data root that the recorder opens
// read/write and reads records from, and that the board console (or a test)
// writes records into. The mouse is plugged by creating its FIFO and pulled
// by removing it, so the recorder sees it appear and disappear.
// Entered by main (start/stop), the console thread and tests; record writes
// never block (a full or unread device refuses the record).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

constexpr const char *IR_DEVICE_PATH = "/dev/Hi_IR";
constexpr const char *MOUSE_DEVICE_PATH = "/dev/mouse0";

// One record of the infrared driver, 12 bytes.
struct [[gnu::packed]] IR_RECORD {
  uint32_t Unused;  // 0
  uint32_t Code;    // 4: bits 16-23 command, 24-31 its complement, 0-15 address
  uint32_t State;   // 8: IR_KEY_PRESSED or IR_KEY_REPEAT
};
static_assert(sizeof(IR_RECORD) == 12);
static_assert(offsetof(IR_RECORD, Code) == 4);
static_assert(offsetof(IR_RECORD, State) == 8);
static_assert(std::is_trivially_copyable_v<IR_RECORD>);
constexpr uint32_t IR_KEY_REPEAT = 0;   // key held and repeating
constexpr uint32_t IR_KEY_PRESSED = 1;  // key pressed
constexpr uint16_t IR_REMOTE_ADDRESS = 0x7F80;  // address the simulated remote sends

// The 32-bit code of a remote button's command byte.
inline uint32_t InputDev_IrCode(uint8_t command) {
  return ((uint32_t)(uint8_t)~command << 24) | ((uint32_t)command << 16) | IR_REMOTE_ADDRESS;
}

// One PS/2 mouse packet, 3 bytes.
struct [[gnu::packed]] MOUSE_PACKET {
  uint8_t Buttons;  // 0: MOUSE_BUTTON_* bits
  int8_t Dx;        // 1: x movement, right positive
  int8_t Dy;        // 2: y movement, up positive
};
static_assert(sizeof(MOUSE_PACKET) == 3);
static_assert(std::is_trivially_copyable_v<MOUSE_PACKET>);
constexpr uint8_t MOUSE_BUTTON_LEFT = 0x01;
constexpr uint8_t MOUSE_BUTTON_RIGHT = 0x02;
constexpr uint8_t MOUSE_PACKET_SYNC = 0x08;  // always set in byte 0

// Creates the remote's FIFO and, when mouse_plugged, the mouse's; registers
// the console commands "ir" and "mouse". Result 1 ok, 0 failure.
[[nodiscard]] int InputDev_Start(int mouse_plugged);
// Removes both FIFOs (the recorder's open descriptors stay valid).
void InputDev_Stop();

// Writes one remote record. Result 1 ok, 0 (why set) when nobody reads the
// remote or its FIFO is full.
int InputDev_SendIr(uint32_t code, uint32_t state, std::string *why);
// Writes mouse packets for a movement of (dx, dy) screen pixels (y down)
// with the given buttons held; long moves are cut into packets of at most
// 127. A zero movement writes one packet. Result 1 ok, 0 (why set).
int InputDev_SendMouse(uint8_t buttons, int dx, int dy, std::string *why);
// Plugs (creates the FIFO) or pulls (removes it) the mouse. Result 1 ok.
int InputDev_PlugMouse(int plugged, std::string *why);
int InputDev_MousePlugged();

// Records written into the devices since the program started (a write is
// whole or nothing), so that the reader's counts can be held against them.
struct InputDevSent {
  uint64_t mouse_packets;
  uint64_t ir_records;
};
InputDevSent InputDev_GetSent();

// Where the recorder's pointer is now (screen pixels of the OSD layer), so
// that "mouse move X Y" can move to a place; set by the recorder's input
// thread. Without a source the simulator keeps its own estimate.
using PointerSourceFn = void (*)(int *x, int *y);
void InputDev_SetPointerSource(PointerSourceFn fn);
