// What the PTZ protocol drivers share with the control module and the
// serial line: the command record, the operation table, the frame bytes
// built from a record, and the line itself. Entered only inside a
// serialised PTZ_control (the table and the line are process-wide).
#pragma once
#include <cstddef>
#include <cstdint>

#include "recorder/alarm/ptz.h"

// The command record PTZ_control builds for one command (memory only).
struct PTZ_COMMAND {
  uint8_t address;    // low byte of PTZAddress
  uint8_t preset;     // low byte of the parameter of commands 10, 11 and 12; else 0
  uint8_t start;      // 0 for PTZ_CMD_STOP, else 1
  uint16_t command;   // PTZ_CMD code
  uint16_t speed;     // PanTiltSpeed (pan, tilt, diagonals, auto pan), ZoomFocusSpeed (21, 22), else 0
  uint16_t protocol;  // PTZProtocol
  int32_t baud;       // BaudRate, bit/s
};

// A driver's handler of one command: builds and sends its frames.
using PtzHandler = void (*)(const PTZ_COMMAND &cmd);
constexpr size_t PTZ_OP_SLOTS = PTZ_CMD_LAST + 1;  // indexed by command; slot 0 unused
// Operation table of the protocol registered last (null before the first).
extern const PtzHandler *PTZ_OpTable;

// Selects a protocol for the next command: runs the register function of
// protocols 3, 6 and 11. Result 1 for protocols 1-11, 0 otherwise.
int PTZ_SelectProtocol(uint32_t protocol, uint8_t address);
// Hands the record to its handler when its protocol has a driver and its
// command is 1-24; says what it refused. Result 0 always.
int GetProtocol_ptz_server(const PTZ_COMMAND &cmd);

// Register functions: install the driver's table into PTZ_OpTable.
void PTZ_PelcoD_Register();
void PTZ_PelcoP_Register();
void PTZ_Cs850_Register();

// ---- Frame bytes -------------------------------------------------------------
// A frame byte is a fixed value or a value taken from the record.
enum PtzField : uint8_t {
  PTZ_FIELD_FIXED,       // value as given
  PTZ_FIELD_SPEED,       // pan-tilt speed S = speed * 63 / 10
  PTZ_FIELD_DIAGONAL,    // diagonal speed D = (unsigned)(speed * 63 / 100.0)
  PTZ_FIELD_LENS_SPEED,  // zoom-focus speed Z = speed * 3 / 10
  PTZ_FIELD_PRESET,      // preset number
  PTZ_FIELD_TENS,        // preset / 10 as a raw byte
  PTZ_FIELD_UNITS,       // preset % 10 as a raw byte
};
struct PtzByte {
  uint8_t field;  // PtzField
  uint8_t value;  // PTZ_FIELD_FIXED
};
constexpr PtzByte PtzFixed(uint8_t v) { return {PTZ_FIELD_FIXED, v}; }
constexpr PtzByte kPtzS{PTZ_FIELD_SPEED, 0};
constexpr PtzByte kPtzD{PTZ_FIELD_DIAGONAL, 0};
constexpr PtzByte kPtzZ{PTZ_FIELD_LENS_SPEED, 0};
constexpr PtzByte kPtzP{PTZ_FIELD_PRESET, 0};
constexpr PtzByte kPtzT{PTZ_FIELD_TENS, 0};
constexpr PtzByte kPtzU{PTZ_FIELD_UNITS, 0};
// The byte's value for a record (stored as its low byte).
uint8_t PtzByte_Value(PtzByte b, const PTZ_COMMAND &cmd);

// A Pelco-style driver: a fixed frame template whose bytes 2-5 each command
// sets, an address at byte 1 and a checksum in the last byte.
enum PtzChecksum : uint8_t { PTZ_SUM_1_TO_5, PTZ_XOR_0_TO_6 };
struct PtzTemplateRow {
  bool present;          // the protocol has a frame for the command
  PtzByte data[4];       // frame bytes 2-5
  const char *trace;     // printed before the frame is sent; may be null
};
struct PtzTemplateDriver {
  uint8_t initial[8];    // template as the register function resets it
  uint8_t length;        // 7 or 8
  uint8_t checksum;      // PtzChecksum
  int line_protocol;     // protocol number - 1, for the serial line
  PtzTemplateRow rows[PTZ_OP_SLOTS];
};
constexpr size_t PTZ_TEMPLATE_ADDRESS_AT = 1;
constexpr size_t PTZ_TEMPLATE_DATA_AT = 2;
// Rows alike in Pelco-D and Pelco-P: stop, the four directions, zoom, the
// preset commands and the diagonals (the movement bits sit in byte 3, the
// pan speed in byte 4, the tilt speed and preset number in byte 5).
constexpr void PtzPelco_SharedRows(PtzTemplateDriver &d) {
  auto row = [&d](uint32_t c, uint8_t bits, PtzByte pan, PtzByte tilt) {
    d.rows[c] = {true, {PtzFixed(0x00), PtzFixed(bits), pan, tilt}, nullptr};
  };
  const PtzByte zero = PtzFixed(0x00);
  row(PTZ_CMD_STOP, 0x00, zero, zero);
  row(PTZ_CMD_TILT_UP, 0x08, zero, kPtzS);
  row(PTZ_CMD_TILT_DOWN, 0x10, zero, kPtzS);
  row(PTZ_CMD_PAN_LEFT, 0x04, kPtzS, zero);
  row(PTZ_CMD_PAN_RIGHT, 0x02, kPtzS, zero);
  row(PTZ_CMD_ZOOM_IN, 0x20, zero, zero);
  row(PTZ_CMD_ZOOM_OUT, 0x40, zero, zero);
  row(PTZ_CMD_SET_PRESET, 0x03, zero, kPtzP);
  row(PTZ_CMD_GOTO_PRESET, 0x07, zero, kPtzP);
  row(PTZ_CMD_CLEAR_PRESET, 0x05, zero, kPtzP);
  row(PTZ_CMD_UP_LEFT, 0x0C, kPtzD, kPtzD);
  row(PTZ_CMD_UP_RIGHT, 0x0A, kPtzD, kPtzD);
  row(PTZ_CMD_DOWN_LEFT, 0x14, kPtzD, kPtzD);
  row(PTZ_CMD_DOWN_RIGHT, 0x12, kPtzD, kPtzD);
}

// Builds the command's frame from the template and sends it.
void PtzTemplate_Send(const PtzTemplateDriver &driver, const PTZ_COMMAND &cmd);

// A driver's operation table: handler in the slots of the commands it has.
struct PtzOps {
  PtzHandler slot[PTZ_OP_SLOTS];
};
constexpr PtzOps PtzOps_ForTemplate(const PtzTemplateDriver &d, PtzHandler handler) {
  PtzOps ops{};
  for (size_t c = 1; c < PTZ_OP_SLOTS; c++) ops.slot[c] = d.rows[c].present ? handler : nullptr;
  return ops;
}

// ---- Serial line ---------------------------------------------------------------
// Sends one frame on "/dev/ttyAMA1": opens the line, sets it up for baud
// and the protocol's character format (protocol number - 1, 0-10), writes
// the bytes one at a time, pauses 0.2 s and closes the line. Failures are
// printed; result 1 in every case.
int PTZ_SendFrame(const uint8_t *bytes, uint16_t length, int protocol_index, int baud);
// The pause after a frame and the pauses inside multi-frame commands.
constexpr int PTZ_FRAME_PAUSE_MS = 200;
void PTZ_Pause(int ms);
// Tests shorten every PTZ pause to at most ms (negative: no limit).
void PTZ_SetPauseLimitMs(int ms);
