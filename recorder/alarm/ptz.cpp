// PTZ control and protocol selection: PTZ_control looks up the channel's
// Camera settings, registers the channel's protocol driver, builds the
// command record and hands it to the driver's handler through the
// operation table. Entered by the setup, queue, mobile-message and console
// threads; one mutex serialises whole commands, since the operation table
// and the serial line are process-wide. Never indexes the Camera section or
// the protocol table with a number it has not checked.
#include "recorder/alarm/ptz.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "platform/console.h"
#include "recorder/alarm/ptz_driver.h"
#include "recorder/core/state_thread.h"

const PtzHandler *PTZ_OpTable = nullptr;

namespace {

std::mutex g_ptz_mutex;  // one command at a time; guards PTZ_OpTable and the speeds' writes

constexpr int kWrongFunctionLine = 1343;  // the dispatcher's refusal names this place

constexpr const char *kProtocolNames[PTZ_PROTOCOL_COUNT] = {
    "PTZ-NULL", "LG LPT-A100L",     "DRX-502A(Dome)",       "PELCO-D",
    "NK-97CHE", "SamSung SCC-641",  "PELCO-P",              "SJ2819RX",
    "Samsung MRX-1000", "Techwin SPD1600/2500", "WonWoo Eng:SB0-201P1", "Panasonic WV-CS850",
};

constexpr const char *kCommandNames[PTZ_OP_SLOTS] = {
    nullptr,      "stop",        "tilt_up",     "tilt_down",   "pan_left",   "pan_right",
    "zoom_in",    "zoom_out",    "focus_near",  "focus_far",   "set_preset", "goto_preset",
    "clear_preset", "iris_open", "iris_close",  "reset",       "auto_pan",   "up_left",
    "up_right",   "down_left",   "down_right",  "zoom_speed",  "focus_speed", "osd_menu",
    "cmd24",
};

bool CarriesPreset(uint32_t c) {
  return c == PTZ_CMD_SET_PRESET || c == PTZ_CMD_GOTO_PRESET || c == PTZ_CMD_CLEAR_PRESET;
}

// The speed a command carries: pan-tilt for the movements (diagonals too),
// zoom-focus for the two speed commands, none otherwise.
uint16_t SpeedOf(uint32_t c, const CAMERA_SETUP &cam) {
  if ((c >= PTZ_CMD_TILT_UP && c <= PTZ_CMD_PAN_RIGHT) || c == PTZ_CMD_AUTO_PAN ||
      (c >= PTZ_CMD_UP_LEFT && c <= PTZ_CMD_DOWN_RIGHT))
    return cam.PanTiltSpeed;
  if (c == PTZ_CMD_ZOOM_SPEED || c == PTZ_CMD_FOCUS_SPEED) return cam.ZoomFocusSpeed;
  return 0;
}

bool HasDriver(uint32_t protocol) {
  return protocol == PTZ_PROTOCOL_PELCO_D || protocol == PTZ_PROTOCOL_PELCO_P || protocol == PTZ_PROTOCOL_CS850;
}

bool ChannelValid(uint32_t channel) {
  const uint32_t inputs = gp_state_thread->state_main.DevInfo.VideoInNum;
  return channel >= 1 && channel <= inputs && channel < (uint32_t)SETUP_CHANNEL_ENTRIES;
}


int CmdPtzCtl(const std::vector<std::string> &w, std::string &out) {
  uint32_t channel = 0, command = 0, param = 0;
  if ((w.size() != 3 && w.size() != 4) || !Console_ParseU32(w[1], &channel) ||
      !PTZ_CommandFromName(w[2].c_str(), &command) || (w.size() == 4 && !Console_ParseU32(w[3], &param))) {
    out = "usage: ptzctl <channel 1-16> <command name or code> [parameter]";
    return 0;
  }
  int r = PTZ_control(channel, command, param);
  char b[96];
  std::snprintf(b, sizeof b, "PTZ_control(%u, %u, %u) = %d\n", channel, command, param, r);
  out = b;
  return 1;
}

}  // namespace

int PTZ_SelectProtocol(uint32_t protocol, uint8_t) {
  if (protocol == PTZ_PROTOCOL_NONE || protocol >= PTZ_PROTOCOL_COUNT) return 0;
  if (protocol == PTZ_PROTOCOL_PELCO_D) PTZ_PelcoD_Register();
  if (protocol == PTZ_PROTOCOL_PELCO_P) PTZ_PelcoP_Register();
  if (protocol == PTZ_PROTOCOL_CS850) PTZ_Cs850_Register();
  return 1;
}

int GetProtocol_ptz_server(const PTZ_COMMAND &cmd) {
  if (!HasDriver(cmd.protocol) || cmd.command < PTZ_CMD_STOP || cmd.command > PTZ_CMD_LAST) {
    std::printf("%s,%d:Wrong function!\n", "GetProtocol_ptz_server", kWrongFunctionLine);
    return 0;
  }
  const PtzHandler handler = PTZ_OpTable ? PTZ_OpTable[cmd.command] : nullptr;
  if (handler) handler(cmd);
  return 0;
}

int PTZ_control(uint32_t channel, uint32_t command, uint32_t param) {
  if (command == PTZ_CMD_NONE) return 1;
  if (!ChannelValid(channel)) {
    std::printf("PTZ_control->invalid channel:%d\n", (int)channel);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_ptz_mutex);
  const CAMERA_SETUP cam = gp_setup_param->Camera[channel - 1];
  // The whole protocol number is checked: a value above 11 selects nothing.
  if (!PTZ_SelectProtocol(cam.PTZProtocol, (uint8_t)cam.PTZAddress)) return 0;
  PTZ_COMMAND rec{};
  rec.address = (uint8_t)cam.PTZAddress;
  rec.preset = CarriesPreset(command) ? (uint8_t)param : 0;
  rec.start = command == PTZ_CMD_STOP ? 0 : 1;
  // A code beyond 16 bits must not wrap onto a real command.
  rec.command = command > UINT16_MAX ? (uint16_t)UINT16_MAX : (uint16_t)command;
  rec.speed = SpeedOf(command, cam);
  rec.protocol = (uint16_t)cam.PTZProtocol;
  rec.baud = (int32_t)cam.BaudRate;
  (void)GetProtocol_ptz_server(rec);
  return 1;
}

int PTZ_SetSpeed(uint32_t channel, uint32_t index) {
  if (!ChannelValid(channel) || index >= PTZ_SPEED_INDEXES) return 0;
  std::lock_guard<std::mutex> lock(g_ptz_mutex);
  CAMERA_SETUP &cam = gp_setup_param->Camera[channel - 1];
  cam.PanTiltSpeed = (uint8_t)index;
  cam.ZoomFocusSpeed = (uint8_t)index;
  return 1;
}

const char *PTZ_ProtocolName(uint32_t protocol) {
  return protocol < PTZ_PROTOCOL_COUNT ? kProtocolNames[protocol] : "?";
}

int PTZ_CommandFromName(const char *name, uint32_t *code) {
  if (!name) return 0;
  for (uint32_t c = PTZ_CMD_STOP; c <= PTZ_CMD_LAST; c++) {
    if (std::strcmp(kCommandNames[c], name) == 0) {
      *code = c;
      return 1;
    }
  }
  return Console_ParseU32(name, code);
}

const char *PTZ_CommandName(uint32_t code) {
  return code >= PTZ_CMD_STOP && code <= PTZ_CMD_LAST ? kCommandNames[code] : "?";
}

void PTZ_RegisterConsole() {
  Console_Register("ptzctl",
                   "<channel 1-16> <command> [parameter]  sends a PTZ command as the PTZ page does: stop "
                   "tilt_up tilt_down pan_left pan_right zoom_in zoom_out focus_near focus_far set_preset "
                   "goto_preset clear_preset iris_open iris_close reset auto_pan up_left up_right "
                   "down_left down_right zoom_speed focus_speed osd_menu, or a code",
                   CmdPtzCtl);
}
