// Pelco-P driver (protocol 6): one 8-byte frame per command, A0 addr data1
// data2 data3 data4 AF xor, at the channel's speed, 8N1. Entered through the
// operation table inside a serialised PTZ_control; the template is constant,
// so every command starts from its initial bytes.
#include "recorder/alarm/ptz_driver.h"

namespace {

constexpr int kLineProtocol = 5;  // protocol number - 1
constexpr PtzByte K(uint8_t v) { return PtzFixed(v); }

constexpr PtzTemplateDriver MakePelcoP() {
  PtzTemplateDriver d{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x00}, 8, PTZ_XOR_0_TO_6, kLineProtocol, {}};
  auto row = [&d](uint32_t c, PtzByte data1, PtzByte data2, PtzByte data3, PtzByte data4) {
    d.rows[c] = {true, {data1, data2, data3, data4}, nullptr};
  };
  row(PTZ_CMD_STOP, K(0x00), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_TILT_UP, K(0x00), K(0x08), K(0x00), kPtzS);
  row(PTZ_CMD_TILT_DOWN, K(0x00), K(0x10), K(0x00), kPtzS);
  row(PTZ_CMD_PAN_LEFT, K(0x00), K(0x04), kPtzS, K(0x00));
  row(PTZ_CMD_PAN_RIGHT, K(0x00), K(0x02), kPtzS, K(0x00));
  row(PTZ_CMD_ZOOM_IN, K(0x00), K(0x20), K(0x00), K(0x00));
  row(PTZ_CMD_ZOOM_OUT, K(0x00), K(0x40), K(0x00), K(0x00));
  row(PTZ_CMD_FOCUS_NEAR, K(0x52), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_FOCUS_FAR, K(0x51), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_SET_PRESET, K(0x00), K(0x03), K(0x00), kPtzP);
  row(PTZ_CMD_GOTO_PRESET, K(0x00), K(0x07), K(0x00), kPtzP);
  row(PTZ_CMD_CLEAR_PRESET, K(0x00), K(0x05), K(0x00), kPtzP);
  row(PTZ_CMD_IRIS_OPEN, K(0x54), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_IRIS_CLOSE, K(0x58), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_AUTO_PAN, K(0x70), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_UP_LEFT, K(0x00), K(0x0C), kPtzD, kPtzD);
  row(PTZ_CMD_UP_RIGHT, K(0x00), K(0x0A), kPtzD, kPtzD);
  row(PTZ_CMD_DOWN_LEFT, K(0x00), K(0x14), kPtzD, kPtzD);
  row(PTZ_CMD_DOWN_RIGHT, K(0x00), K(0x12), kPtzD, kPtzD);
  return d;  // reset, lens speeds, menu and 24: no frame
}
constexpr PtzTemplateDriver kPelcoP = MakePelcoP();

void PelcoP_Handle(const PTZ_COMMAND &cmd) { PtzTemplate_Send(kPelcoP, cmd); }

constexpr PtzOps kOps = PtzOps_ForTemplate(kPelcoP, PelcoP_Handle);

}  // namespace

void PTZ_PelcoP_Register() { PTZ_OpTable = kOps.slot; }
