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
  PtzPelco_SharedRows(d);
  row(PTZ_CMD_FOCUS_NEAR, K(0x52), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_FOCUS_FAR, K(0x51), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_IRIS_OPEN, K(0x54), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_IRIS_CLOSE, K(0x58), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_AUTO_PAN, K(0x70), K(0x00), K(0x00), K(0x00));
  return d;  // reset, lens speeds, menu and 24: no frame
}
constexpr PtzTemplateDriver kPelcoP = MakePelcoP();

void PelcoP_Handle(const PTZ_COMMAND &cmd) { PtzTemplate_Send(kPelcoP, cmd); }

constexpr PtzOps kOps = PtzOps_ForTemplate(kPelcoP, PelcoP_Handle);

}  // namespace

void PTZ_PelcoP_Register() { PTZ_OpTable = kOps.slot; }
