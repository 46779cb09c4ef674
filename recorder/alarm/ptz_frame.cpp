// Frame bytes of the PTZ drivers: the values a frame takes from a command
// record (speeds, preset digits) and the frames of the template drivers
// (Pelco-D, Pelco-P), built from a constant template and one row per
// command. Entered by the drivers inside a serialised PTZ_control; keeps no
// state, so every command starts from the template's initial bytes.
#include <cstdio>
#include <cstring>

#include "recorder/alarm/ptz_driver.h"

namespace {
constexpr unsigned kSpeedScale = 63;     // top speed byte of the protocols
constexpr unsigned kSpeedSteps = 10;     // speed indexes 0-9
constexpr double kDiagonalSteps = 100.0;
constexpr unsigned kLensScale = 3;       // zoom-focus speeds 0-3
}  // namespace

uint8_t PtzByte_Value(PtzByte b, const PTZ_COMMAND &cmd) {
  switch (b.field) {
    case PTZ_FIELD_SPEED: return (uint8_t)(cmd.speed * kSpeedScale / kSpeedSteps);
    case PTZ_FIELD_DIAGONAL: return (uint8_t)(unsigned)(cmd.speed * kSpeedScale / kDiagonalSteps);
    case PTZ_FIELD_LENS_SPEED: return (uint8_t)(cmd.speed * kLensScale / kSpeedSteps);
    case PTZ_FIELD_PRESET: return cmd.preset;
    case PTZ_FIELD_TENS: return (uint8_t)(cmd.preset / 10u);
    case PTZ_FIELD_UNITS: return (uint8_t)(cmd.preset % 10u);
    default: return b.value;
  }
}

void PtzTemplate_Send(const PtzTemplateDriver &d, const PTZ_COMMAND &cmd) {
  if (cmd.command >= PTZ_OP_SLOTS || !d.rows[cmd.command].present) return;
  const PtzTemplateRow &row = d.rows[cmd.command];
  uint8_t frame[sizeof d.initial];
  std::memcpy(frame, d.initial, sizeof frame);
  frame[PTZ_TEMPLATE_ADDRESS_AT] = cmd.address;
  for (size_t i = 0; i < 4; i++) frame[PTZ_TEMPLATE_DATA_AT + i] = PtzByte_Value(row.data[i], cmd);
  const size_t last = d.length - 1u;
  uint8_t check = 0;
  if (d.checksum == PTZ_SUM_1_TO_5) {
    for (size_t i = 1; i <= 5; i++) check = (uint8_t)(check + frame[i]);
  } else {
    for (size_t i = 0; i < last; i++) check ^= frame[i];
  }
  frame[last] = check;
  if (row.trace) std::printf("%s", row.trace);
  PTZ_SendFrame(frame, d.length, d.line_protocol, cmd.baud);
}
