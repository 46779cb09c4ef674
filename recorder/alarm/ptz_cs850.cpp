// CS850 camera driver (protocol 11, "Panasonic WV-CS850"): each handler
// builds its frames whole, STX 'A' 'D' addr ';' 'G' 'C' n ':' body ETX, with
// a 7-byte body (17-byte frame) or two 7-byte groups around ':' (25 bytes),
// at the channel's speed, 8N1. Setting a preset takes three frames 1 s apart.
// Entered through the operation table inside a serialised PTZ_control;
// keeps no state between commands.
#include <cstdio>
#include <cstring>

#include "recorder/alarm/ptz_driver.h"

namespace {

constexpr int kLineProtocol = 10;  // protocol number - 1
constexpr uint8_t kStx = 0x02, kEtx = 0x03, kColon = 0x3A;
constexpr uint8_t kHead[] = {kStx, 'A', 'D', 0x00, ';', 'G', 'C'};  // byte 3: address
constexpr size_t kAddressAt = 3;
constexpr size_t kGroup = 7;
constexpr uint8_t kShortBody = 7, kLongBody = 15;
constexpr size_t kLongFrame = sizeof kHead + 2 + kLongBody + 1;  // 25
constexpr int kPresetStepMs = 1000;                              // between the set-preset frames
constexpr size_t kMaxFrames = 3;

constexpr PtzByte K(uint8_t v) { return PtzFixed(v); }

struct CsFrame {
  bool is_long;
  PtzByte body[2 * kGroup];  // the second group only in a long frame
  int pause_ms;              // after the frame (beyond the line's own pause)
};
struct CsRow {
  bool present;
  size_t frames;
  CsFrame frame[kMaxFrames];
  const char *trace;  // printed after the frames
};

constexpr CsFrame Short(PtzByte a, PtzByte b, PtzByte c, PtzByte d, PtzByte e, PtzByte f, PtzByte g, int pause = 0) {
  return {false, {a, b, c, d, e, f, g, K(0), K(0), K(0), K(0), K(0), K(0), K(0)}, pause};
}
constexpr CsFrame Long(uint8_t dir, PtzByte a, PtzByte b, PtzByte c) {
  return {true, {K(0x02), K(0x00), K(0x02), K(0x01), K(0x03), K(0x02), K(dir), K(0x02), K(0x00), K(0x02), K(0x02), a,
                 b, c},
          0};
}

struct CsTable {
  CsRow rows[PTZ_OP_SLOTS];
};
constexpr CsTable MakeRows() {
  CsTable t{};
  auto one = [&t](uint32_t c, CsFrame f, const char *trace) { t.rows[c] = {true, 1, {f, {}, {}}, trace}; };
  one(PTZ_CMD_STOP, Short(K(0x00), K(0x00), K(0x02), K(0x01), K(0x00), K(0x00), K(0x04)), "CS850:ptz_stop\n");
  one(PTZ_CMD_TILT_UP, Long(0x0A, K(0x00), kPtzS, K(0x00)), "CS850:tilt_up\n");
  one(PTZ_CMD_TILT_DOWN, Long(0x0E, K(0x00), kPtzS, K(0x00)), "CS850:tilt_down\n");
  one(PTZ_CMD_PAN_LEFT, Long(0x08, kPtzS, K(0x00), K(0x00)), "CS850:pan_left\n");
  one(PTZ_CMD_PAN_RIGHT, Long(0x0C, kPtzS, K(0x02), K(0x00)), "CS850:pan_right\n");
  one(PTZ_CMD_ZOOM_IN, Short(K(0x02), K(0x00), K(0x02), K(0x01), K(0x02), K(0x02), K(0x0C)), "CS850:Zoom_in\n");
  one(PTZ_CMD_ZOOM_OUT, Short(K(0x02), K(0x00), K(0x02), K(0x01), K(0x02), K(0x02), K(0x08)), "CS850:Zoom_out\n");
  one(PTZ_CMD_FOCUS_NEAR, Short(K(0x02), K(0x00), K(0x02), K(0x01), K(0x02), K(0x02), K(0x0E)),
      "CS850:Zoom_Near\n");
  one(PTZ_CMD_FOCUS_FAR, Short(K(0x02), K(0x00), K(0x02), K(0x01), K(0x02), K(0x02), K(0x0A)),
      "CS850:Focus_Par\n");
  one(PTZ_CMD_GOTO_PRESET,
      {true, {K(0x02), K(0x00), K(0x02), K(0x01), K(0x09), K(0x0F), K(0x00), K(0x00), K(0x00), K(0x02), K(0x02),
              kPtzT, kPtzU, K(0x00)},
       0},
      "CS850:Go2Preset\n");
  one(PTZ_CMD_IRIS_OPEN, Short(K(0x00), K(0x00), K(0x02), K(0x01), K(0x00), K(0x00), K(0x02)), "CS850:IrisOpen\n");
  one(PTZ_CMD_IRIS_CLOSE, Short(K(0x00), K(0x00), K(0x02), K(0x01), K(0x00), K(0x00), K(0x03)),
      "CS850:IrisClose\n");
  one(PTZ_CMD_AUTO_PAN, Short(K(0x02), K(0x00), K(0x02), K(0x01), K(0x03), K(0x00), K(0x00)), "CS850:AutoPan\n");
  one(PTZ_CMD_OSD_MENU, Short(K(0x00), K(0x00), K(0x02), K(0x01), K(0x09), K(0x04), K(0x00)), "CS850:OSDMenu\n");
  // The lens speeds have no frame in this family; the handlers only say so.
  t.rows[PTZ_CMD_ZOOM_SPEED] = {true, 0, {}, "CS850:ZoomSpeed\n"};
  t.rows[PTZ_CMD_FOCUS_SPEED] = {true, 0, {}, "CS850:FocusSpeed\n"};
  // Arm, number, store.
  t.rows[PTZ_CMD_SET_PRESET] = {
      true,
      3,
      {Short(K(0x02), K(0x00), K(0x02), K(0x01), K(0x05), K(0x04), K(0x00), kPresetStepMs),
       Short(K(0x02), K(0x00), K(0x02), K(0x02), kPtzT, kPtzU, K(0x00), kPresetStepMs),
       Short(K(0x02), K(0x00), K(0x02), K(0x01), K(0x01), K(0x05), K(0x02))},
      "CS850:SetPreset\n"};
  return t;
}
constexpr CsTable kRows = MakeRows();

// The frame of one row entry; result its length.
size_t Build(const CsFrame &f, const PTZ_COMMAND &cmd, uint8_t *out) {
  size_t n = 0;
  std::memcpy(out, kHead, sizeof kHead);
  out[kAddressAt] = cmd.address;
  n = sizeof kHead;
  out[n++] = f.is_long ? kLongBody : kShortBody;
  out[n++] = kColon;
  for (size_t i = 0; i < kGroup; i++) out[n++] = PtzByte_Value(f.body[i], cmd);
  if (f.is_long) {
    out[n++] = kColon;
    for (size_t i = kGroup; i < 2 * kGroup; i++) out[n++] = PtzByte_Value(f.body[i], cmd);
  }
  out[n++] = kEtx;
  return n;
}

void Cs850_Handle(const PTZ_COMMAND &cmd) {
  if (cmd.command >= PTZ_OP_SLOTS || !kRows.rows[cmd.command].present) return;
  const CsRow &row = kRows.rows[cmd.command];
  for (size_t i = 0; i < row.frames; i++) {
    uint8_t frame[kLongFrame];
    size_t n = Build(row.frame[i], cmd, frame);
    PTZ_SendFrame(frame, (uint16_t)n, kLineProtocol, cmd.baud);
    if (row.frame[i].pause_ms) PTZ_Pause(row.frame[i].pause_ms);
  }
  std::printf("%s", row.trace);
}

constexpr PtzOps MakeOps() {
  PtzOps ops{};
  for (size_t c = 1; c < PTZ_OP_SLOTS; c++) ops.slot[c] = kRows.rows[c].present ? Cs850_Handle : nullptr;
  return ops;
}
constexpr PtzOps kOps = MakeOps();

}  // namespace

void PTZ_Cs850_Register() {
  PTZ_OpTable = kOps.slot;
  std::printf("I'm in CS850\n");
}
