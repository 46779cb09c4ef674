// Pelco-D driver (protocol 3, the factory default of every channel): one
// 7-byte frame per command, FF addr cmd1 cmd2 data1 data2 sum, at the
// channel's speed, 8N1. Entered through the operation table inside a
// serialised PTZ_control; the template is constant, so every command starts
// from its initial bytes.
#include <cstdio>

#include "recorder/alarm/ptz_driver.h"

namespace {

constexpr int kLineProtocol = 2;  // protocol number - 1
constexpr PtzByte K(uint8_t v) { return PtzFixed(v); }

constexpr PtzTemplateDriver MakePelcoD() {
  PtzTemplateDriver d{{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 7, PTZ_SUM_1_TO_5, kLineProtocol, {}};
  auto row = [&d](uint32_t c, PtzByte cmd1, PtzByte cmd2, PtzByte data1, PtzByte data2) {
    d.rows[c] = {true, {cmd1, cmd2, data1, data2}, nullptr};
  };
  PtzPelco_SharedRows(d);
  d.rows[PTZ_CMD_PAN_LEFT].trace = "pan left!!!!!!!!!!!!!!!!!!!!!!!\n";
  row(PTZ_CMD_FOCUS_NEAR, K(0x01), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_FOCUS_FAR, K(0x00), K(0x80), K(0x00), K(0x00));
  row(PTZ_CMD_IRIS_OPEN, K(0x02), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_IRIS_CLOSE, K(0x04), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_RESET, K(0x00), K(0x29), K(0x00), K(0x00));
  // Auto scan on with the camera on (sense bit set), whatever the start flag.
  row(PTZ_CMD_AUTO_PAN, K(0x98), K(0x00), K(0x00), K(0x00));
  row(PTZ_CMD_ZOOM_SPEED, K(0x00), K(0x25), K(0x00), kPtzZ);
  row(PTZ_CMD_FOCUS_SPEED, K(0x00), K(0x27), K(0x00), kPtzZ);
  // The camera's own menu is called up as preset 95.
  row(PTZ_CMD_OSD_MENU, K(0x00), K(0x07), K(0x00), K(0x5F));
  return d;
}
constexpr PtzTemplateDriver kPelcoD = MakePelcoD();

void PelcoD_Handle(const PTZ_COMMAND &cmd) { PtzTemplate_Send(kPelcoD, cmd); }

constexpr PtzOps kOps = PtzOps_ForTemplate(kPelcoD, PelcoD_Handle);

}  // namespace

void PTZ_PelcoD_Register() { PTZ_OpTable = kOps.slot; }
