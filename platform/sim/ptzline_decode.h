// Frame decoder of the PTZ line simulator: the bytes a camera on the line
// receives, cut into frames of the three protocols the simulated cameras
// understand and decoded into what each frame asks of a camera.
//   Pelco-D:  FF addr cmd1 cmd2 data1 data2 sum      (sum of bytes 1-5)
//   Pelco-P:  A0 addr data1 data2 data3 data4 AF xor (xor of bytes 0-6)
//   CS850:    02 'A' 'D' addr ';' 'G' 'C' n ':' body(n) 03, n 7 or 15
//             (a 15-byte body is two 7-byte groups around ':')
// Bytes that start no frame are handed back as noise. Platform-only header;
// the state is the caller's (one decoder per line), no globals. Never reads
// past the bytes it was given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum PtzProto : uint8_t { PTZ_PROTO_PELCO_D = 1, PTZ_PROTO_PELCO_P = 2, PTZ_PROTO_CS850 = 3 };

enum PtzOp : uint8_t {
  PTZOP_MOVE,           // pan, tilt, zoom, focus and iris directions; all 0 is a stop
  PTZOP_SCAN,           // auto scan on (value 1) or off (0)
  PTZOP_PRESET_SET,     // value: preset number
  PTZOP_PRESET_GOTO,
  PTZOP_PRESET_CLEAR,
  PTZOP_ZOOM_SPEED,     // value: speed 0-3
  PTZOP_FOCUS_SPEED,
  PTZOP_RESET,          // camera back to its defaults
  PTZOP_MENU,           // the camera's own on-screen menu
  PTZOP_QUERY_PAN,      // Pelco-D position queries
  PTZOP_QUERY_TILT,
  PTZOP_QUERY_ZOOM,
  PTZOP_PRESET_ARM,     // CS850: the following number frame names a preset to store
  PTZOP_PRESET_NUMBER,  // CS850: value: the preset number
  PTZOP_PRESET_STORE,   // CS850: stores the armed preset
  PTZOP_OTHER,          // a whole frame asking for nothing the cameras know; value: code
};

constexpr size_t PTZ_FRAME_MAX = 32;   // longest frame kept (CS850 long: 25)
constexpr size_t PTZ_DECODER_BUF = 64; // bytes held while a frame is incomplete

struct PtzFrame {
  uint8_t proto;        // PtzProto
  uint8_t address;      // raw address byte
  uint8_t op;           // PtzOp
  int8_t pan;           // 1 right, -1 left
  int8_t tilt;          // 1 up, -1 down
  int8_t zoom;          // 1 tele (in), -1 wide (out)
  int8_t focus;         // 1 far, -1 near
  int8_t iris;          // 1 open, -1 close
  uint8_t pan_speed;    // speed bytes as sent
  uint8_t tilt_speed;
  uint16_t value;       // preset, speed, scan switch or unknown code
  uint8_t len;          // frame bytes
  uint8_t bytes[PTZ_FRAME_MAX];
};

struct PtzDecoder {
  uint8_t buf[PTZ_DECODER_BUF];
  size_t len;
};

enum PtzDecodeResult { PTZ_DECODE_NEED = 0, PTZ_DECODE_FRAME = 1, PTZ_DECODE_NOISE = 2 };

// Appends received bytes as far as they fit; result the count taken. Take
// results out with PtzDecoder_Next until it answers NEED, then push the
// rest: a full buffer always yields a frame or noise.
size_t PtzDecoder_Push(PtzDecoder *d, const uint8_t *p, size_t n);
// Takes the next result out of the buffer: a frame (*frame filled), noise
// (the bytes that start no frame copied to noise, which holds
// PTZ_DECODER_BUF bytes, *noise_len their count), or NEED when nothing or
// only the start of a frame is left.
int PtzDecoder_Next(PtzDecoder *d, PtzFrame *frame, uint8_t *noise, size_t *noise_len);
// Hands back whatever is left (an incomplete frame on a line gone quiet) as
// noise; result the byte count.
size_t PtzDecoder_Flush(PtzDecoder *d, uint8_t *noise, size_t *noise_len);

// "pelco-d addr 5 set-preset 3", "cs850 addr 3 pan-right speed 56".
std::string PtzFrame_Text(const PtzFrame &f);
// "FF 05 00 03 00 03 0B".
std::string PtzFrame_Hex(const uint8_t *p, size_t n);
// "pelco-d", "pelco-p", "cs850".
const char *PtzProto_Name(uint8_t proto);
