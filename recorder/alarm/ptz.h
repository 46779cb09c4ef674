// PTZ control: the one entry point through which every pan, tilt, zoom,
// focus, iris and preset command reaches a camera. Entered by the PTZ page
// (setup thread), the queue thread (remote clients through vigilnet), the
// mobile-message thread and the board console; calls are serialised, one
// command from its protocol's registration to the end of its last frame.
// Never sends for a channel outside 1..VideoInNum or a protocol outside the
// table; blocks its caller while the frames go out (0.2 s a frame).
#pragma once
#include <cstdint>

// PTZ command codes; the same numbers cross the network message
// PTZ_CONTROL, the queue message NET_SEND_PTZ_CTRL and the mobile FIFO.
enum PTZ_CMD : uint32_t {
  PTZ_CMD_NONE = 0,
  PTZ_CMD_STOP = 1,
  PTZ_CMD_TILT_UP = 2,
  PTZ_CMD_TILT_DOWN = 3,
  PTZ_CMD_PAN_LEFT = 4,
  PTZ_CMD_PAN_RIGHT = 5,
  PTZ_CMD_ZOOM_IN = 6,
  PTZ_CMD_ZOOM_OUT = 7,
  PTZ_CMD_FOCUS_NEAR = 8,
  PTZ_CMD_FOCUS_FAR = 9,
  PTZ_CMD_SET_PRESET = 10,    // parameter: preset number
  PTZ_CMD_GOTO_PRESET = 11,   // parameter: preset number
  PTZ_CMD_CLEAR_PRESET = 12,  // parameter: preset number
  PTZ_CMD_IRIS_OPEN = 13,
  PTZ_CMD_IRIS_CLOSE = 14,
  PTZ_CMD_RESET = 15,
  PTZ_CMD_AUTO_PAN = 16,
  PTZ_CMD_UP_LEFT = 17,
  PTZ_CMD_UP_RIGHT = 18,
  PTZ_CMD_DOWN_LEFT = 19,
  PTZ_CMD_DOWN_RIGHT = 20,
  PTZ_CMD_ZOOM_SPEED = 21,
  PTZ_CMD_FOCUS_SPEED = 22,
  PTZ_CMD_OSD_MENU = 23,
  PTZ_CMD_24 = 24,            // accepted; no driver has a frame for it
  PTZ_CMD_LAST = 24,
};

// Protocol numbers of the Camera section's PTZProtocol (0-11); only these
// three reach a camera.
constexpr uint32_t PTZ_PROTOCOL_NONE = 0;
constexpr uint32_t PTZ_PROTOCOL_PELCO_D = 3;
constexpr uint32_t PTZ_PROTOCOL_PELCO_P = 6;
constexpr uint32_t PTZ_PROTOCOL_CS850 = 11;
constexpr uint32_t PTZ_PROTOCOL_COUNT = 12;

// Sends one command to the camera of a video channel (1-based) with the
// protocol, address, baud rate and speeds of the channel's Camera settings.
// The parameter is the preset number of commands 10, 11 and 12 (low byte).
// Result 1 when the command was handed to the protocol's driver or is 0;
// 0 for a channel outside 1..VideoInNum or a protocol outside 1-11.
int PTZ_control(uint32_t channel, uint32_t command, uint32_t param);

// Stores a speed index 0-9 (the PTZ page's speed list) into both speeds of
// a channel's Camera settings in memory, in step with PTZ_control's reads.
// Result 1, 0 for a channel or index out of range.
int PTZ_SetSpeed(uint32_t channel, uint32_t index);
constexpr uint32_t PTZ_SPEED_INDEXES = 10;

// Name of a protocol number as the configuration dialogs list it
// ("PELCO-D"); "?" outside the table.
const char *PTZ_ProtocolName(uint32_t protocol);
// Command code of a name ("tilt_up", "goto_preset" ...) or of a number
// 0-4294967295 as text; result 1 with *code set, 0 unknown.
int PTZ_CommandFromName(const char *name, uint32_t *code);
// Name of a command code ("tilt_up"); "?" outside 1-24.
const char *PTZ_CommandName(uint32_t code);

// Registers the board console command "ptzctl", which sends a command as
// the PTZ page does.
void PTZ_RegisterConsole();
