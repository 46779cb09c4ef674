// Simulated PTZ cameras. A camera turns, tilts, zooms, focuses and opens its
// iris at the speeds its frames ask for until a stop (a stop also ends an
// auto scan), goes to stored presets at once, opens its own menu on a call
// of preset 95 that is not stored (the Pelco convention) or on the CS850
// menu frame, and answers the Pelco-D position queries. Entered by any
// thread through the functions of ptzline_camera.h; one mutex guards all
// cameras. Never trusts a number from the line as an index.
#include "platform/sim/ptzline_camera.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

// Pan wraps around at this value and so stays within 0 to 35999, while tilt and the lens values
// stop at their limits.
constexpr int32_t kPanFull = 36000;          // hundredths of a degree
constexpr int32_t kTiltMin = -9000, kTiltMax = 9000;
constexpr int32_t kLensMax = 1000;           // zoom, focus, iris
constexpr int32_t kFocusStart = 500, kIrisStart = 500;
constexpr int32_t kPerSpeedStep = 100;       // a speed byte of 1 turns 1 degree a second
constexpr int32_t kScanRate = 2000;          // auto scan: 20 degrees a second
// The step is counted from one: speed 0 gives 100 units a second, 10 seconds for the full range,
// and speed 3 gives 400 units, 2.5 seconds.
constexpr int32_t kLensRatePerStep = 100;    // lens units a second per speed step (speed 0-3)
constexpr int32_t kIrisRate = 200;
constexpr uint16_t kMenuPreset = 95;         // call of an unset preset 95 opens the menu
constexpr uint8_t kPelcoDAnswerPan = 0x59, kPelcoDAnswerTilt = 0x5B, kPelcoDAnswerZoom = 0x5D;
constexpr uint16_t kMaxSpeedStep = 3;

// Pan and tilt are in hundredths of a degree, the other three in lens units from 0 to kLensMax. A
// preset stores all five, so recalling it restores the lens too.
struct Position {
  int32_t pan, tilt, zoom, focus, iris;
};

// The position is true only for since_ms; directions and rates tell MoveOn how to bring it up to a
// later time.
struct Camera {
  uint8_t proto = 0;
  Position pos{0, 0, 0, kFocusStart, kIrisStart};
  // Only the sign gives the way: positive is right, up, zoom in, focus far and iris open; 0 is
  // standing still.
  int pan_dir = 0, tilt_dir = 0, zoom_dir = 0, focus_dir = 0, iris_dir = 0;
  int32_t pan_rate = 0, tilt_rate = 0;  // hundredths of a degree a second
  uint16_t zoom_speed = 0, focus_speed = 0;
  bool scanning = false, menu = false;
  bool armed = false;       // CS850: a preset store is being prepared
  int armed_number = -1;    // its number once sent
  int64_t since_ms = 0;     // time the position was last moved on
  uint32_t frames = 0;
  std::map<int, Position> presets;
};

std::mutex g_mutex;  // guards g_cams
// Keyed by line address, so no address can run past an array. A camera comes into being with the
// first frame sent to it.
std::map<uint8_t, Camera> g_cams;

// Takes 64 bits so that a long movement is cut to the limits before it is narrowed.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return (int32_t)std::min<int64_t>(std::max<int64_t>(v, lo), hi); }

// No timer moves the cameras: the position is worked out on demand from the time passed. Call this
// before reading the position or changing a direction, rate or speed, or the new values would
// count for time already gone.
void MoveOn(Camera &c, int64_t now) {
  int64_t dt = now - c.since_ms;
  c.since_ms = now;
  if (dt <= 0) return;
  int64_t pan = c.pos.pan + (int64_t)c.pan_dir * c.pan_rate * dt / 1000;
  // The remainder of a negative number is negative in C++, so a full turn is added and the
  // remainder taken again: -200 becomes 35800, and 36100 becomes 100.
  c.pos.pan = (int32_t)(((pan % kPanFull) + kPanFull) % kPanFull);
  c.pos.tilt = Clamp(c.pos.tilt + (int64_t)c.tilt_dir * c.tilt_rate * dt / 1000, kTiltMin, kTiltMax);
  // At speed 2, zooming in for 500 ms adds 3 * 100 * 500 / 1000 = 150 units.
  c.pos.zoom = Clamp(c.pos.zoom + (int64_t)c.zoom_dir * (c.zoom_speed + 1) * kLensRatePerStep * dt / 1000, 0,
                     kLensMax);
  c.pos.focus = Clamp(c.pos.focus + (int64_t)c.focus_dir * (c.focus_speed + 1) * kLensRatePerStep * dt / 1000,
                      0, kLensMax);
  c.pos.iris = Clamp(c.pos.iris + (int64_t)c.iris_dir * kIrisRate * dt / 1000, 0, kLensMax);
}

// Clearing the directions is enough to stop; the rates may keep old values because they are
// multiplied by 0. The menu stays as it is.
void Halt(Camera &c) {
  c.pan_dir = c.tilt_dir = c.zoom_dir = c.focus_dir = c.iris_dir = 0;
  c.scanning = false;
}

// Pelco-D answer FF addr 00 code hi lo sum.
void Answer(uint8_t address, uint8_t code, uint32_t value, PtzCamResult *out) {
  uint8_t *a = out->answer;
  a[0] = 0xFF;
  a[1] = address;
  a[2] = 0x00;
  a[3] = code;
  a[4] = (uint8_t)(value >> 8);
  a[5] = (uint8_t)value;
  // The sum leaves out the leading FF and keeps the low eight bits. Address 1 at pan 9000 (0x2328)
  // gives 01 + 00 + 59 + 23 + 28 = A5.
  a[6] = (uint8_t)(a[1] + a[2] + a[3] + a[4] + a[5]);
  out->answer_len = 7;
}

// fmt must hold exactly one %d.
std::string Note(const char *fmt, int v) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

// Expects g_mutex held, the position already moved on to now, and the note and answer length in
// out cleared, since many operations leave them alone.
void Apply(Camera &c, const PtzFrame &f, PtzCamResult *out) {
  switch (f.op) {
    case PTZOP_MOVE:
      // A move frame replaces all five directions together, so one with every direction 0 is the
      // stop, and it ends an auto scan as well.
      c.scanning = false;
      c.pan_dir = f.pan;
      c.tilt_dir = f.tilt;
      c.zoom_dir = f.zoom;
      c.focus_dir = f.focus;
      c.iris_dir = f.iris;
      c.pan_rate = f.pan_speed * kPerSpeedStep;
      c.tilt_rate = f.tilt_speed * kPerSpeedStep;
      break;
    case PTZOP_SCAN:
      // Ends any other movement first, so that a scan only pans; a value of 0 therefore just stops
      // the camera.
      Halt(c);
      c.scanning = f.value != 0;
      if (c.scanning) {
        c.pan_dir = 1;
        c.pan_rate = kScanRate;
      }
      break;
    case PTZOP_PRESET_SET:
      c.presets[f.value] = c.pos;
      out->note = Note("preset %d stored", f.value);
      break;
    case PTZOP_PRESET_CLEAR:
      out->note = Note(c.presets.erase(f.value) ? "preset %d cleared" : "preset %d was not stored", f.value);
      break;
    case PTZOP_PRESET_GOTO: {
      // A stored preset is looked up first, so once 95 has been stored, calling it goes there and
      // no longer opens the menu.
      auto it = c.presets.find(f.value);
      if (it != c.presets.end()) {
        // Without this the camera would drift off the preset with its earlier movement.
        Halt(c);
        c.pos = it->second;
        out->note = Note("at preset %d", f.value);
      } else if (f.value == kMenuPreset && f.proto != PTZ_PROTO_CS850) {
        c.menu = true;
        out->note = "menu shown";
      } else {
        out->note = Note("preset %d not stored", f.value);
      }
      break;
    }
    case PTZOP_ZOOM_SPEED: c.zoom_speed = std::min(f.value, kMaxSpeedStep); break;
    case PTZOP_FOCUS_SPEED: c.focus_speed = std::min(f.value, kMaxSpeedStep); break;
    case PTZOP_RESET:
      Halt(c);
      // Stored presets survive a reset, and so does a preset store being prepared.
      c.pos = Position{0, 0, 0, kFocusStart, kIrisStart};
      c.menu = false;
      c.zoom_speed = c.focus_speed = 0;
      break;
    case PTZOP_MENU:
      c.menu = !c.menu;
      out->note = c.menu ? "menu shown" : "menu closed";
      break;
    case PTZOP_QUERY_PAN: Answer(f.address, kPelcoDAnswerPan, (uint32_t)c.pos.pan, out); break;
    case PTZOP_QUERY_TILT:
      // The answer carries no sign, so a tilt below zero is sent as an angle under a full turn:
      // -1000 goes out as 35000.
      Answer(f.address, kPelcoDAnswerTilt, (uint32_t)(c.pos.tilt < 0 ? c.pos.tilt + kPanFull : c.pos.tilt), out);
      break;
    // Scales 0 to 1000 onto 0 to 65535, so zoom 500 is sent as 32767; the product still fits in 32
    // bits.
    case PTZOP_QUERY_ZOOM: Answer(f.address, kPelcoDAnswerZoom, (uint32_t)c.pos.zoom * 0xFFFFu / kLensMax, out); break;
    case PTZOP_PRESET_ARM:
      // Storing takes three frames in order: arm, number, store. Arming again drops a number sent
      // earlier.
      c.armed = true;
      c.armed_number = -1;
      break;
    case PTZOP_PRESET_NUMBER:
      if (c.armed) c.armed_number = f.value;
      break;
    case PTZOP_PRESET_STORE:
      if (c.armed && c.armed_number >= 0) {
        c.presets[c.armed_number] = c.pos;
        out->note = Note("preset %d stored", c.armed_number);
      } else {
        out->note = "store without an armed preset ignored";
      }
      // Every store frame disarms, even an ignored one, so the next store must start again from
      // the arm frame.
      c.armed = false;
      c.armed_number = -1;
      break;
    default:
      break;
  }
}

// Hundredths of a degree as "-12.05".
std::string Angle(int32_t v) {
  char b[24];
  // The sign is printed apart because the whole part of a small negative angle is 0 and would lose
  // it: -5 gives "-0.05".
  std::snprintf(b, sizeof b, "%s%d.%02d", v < 0 ? "-" : "", std::abs(v) / 100, std::abs(v) % 100);
  return b;
}

// A null pointer stands for no movement, and Describe leaves that part out.
const char *DirText(int dir, const char *plus, const char *minus) { return dir > 0 ? plus : dir < 0 ? minus : nullptr; }

std::string Describe(uint8_t address, const Camera &c) {
  std::string moving;
  const char *parts[] = {DirText(c.pan_dir, "right", "left"), DirText(c.tilt_dir, "up", "down"),
                         DirText(c.zoom_dir, "zoom-in", "zoom-out"), DirText(c.focus_dir, "focus-far", "focus-near"),
                         DirText(c.iris_dir, "iris-open", "iris-close")};
  for (const char *p : parts) {
    if (!p) continue;
    if (!moving.empty()) moving += '+';
    moving += p;
  }
  std::string presets;
  for (const auto &p : c.presets) presets += (presets.empty() ? "" : ",") + std::to_string(p.first);
  char b[320];
  std::snprintf(b, sizeof b,
                "camera %u %s pan %s tilt %s zoom %d focus %d iris %d moving %s%s menu %s presets %s frames %u\n",
                address, PtzProto_Name(c.proto), Angle(c.pos.pan).c_str(), Angle(c.pos.tilt).c_str(), c.pos.zoom,
                c.pos.focus, c.pos.iris, moving.empty() ? "none" : moving.c_str(), c.scanning ? " (auto scan)" : "",
                c.menu ? "shown" : "off", presets.empty() ? "none" : presets.c_str(), c.frames);
  return b;
}

}  // namespace

void PtzCams_Apply(const PtzFrame &f, int64_t now_ms, PtzCamResult *out) {
  out->note.clear();
  out->answer_len = 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cams.find(f.address);
  if (it == g_cams.end()) {
    it = g_cams.emplace(f.address, Camera{}).first;
    // Starts the new camera's clock now, so MoveOn sees no time passed since its creation.
    it->second.since_ms = now_ms;
  }
  Camera &c = it->second;
  MoveOn(c, now_ms);
  c.proto = f.proto;
  c.frames++;
  Apply(c, f, out);
}

// Returns 0 and leaves out untouched for an address that has had no frame; asking does not create
// a camera.
int PtzCams_Get(uint8_t address, int64_t now_ms, PtzCameraState *out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cams.find(address);
  if (it == g_cams.end()) return 0;
  Camera &c = it->second;
  MoveOn(c, now_ms);
  *out = PtzCameraState{address, PtzProto_Name(c.proto), c.pos.pan, c.pos.tilt, c.pos.zoom, c.pos.focus,
                        c.pos.iris, c.pan_dir, c.tilt_dir, c.zoom_dir, c.focus_dir, c.iris_dir,
                        c.scanning ? 1 : 0, c.menu ? 1 : 0, {}, c.frames};
  // The map is ordered, so the numbers come out ascending.
  for (const auto &p : c.presets) out->presets.push_back(p.first);
  return 1;
}

// Needs no time, as stored positions do not move; the outputs are written only when 1 is returned.
int PtzCams_GetPreset(uint8_t address, int preset, int32_t *pan, int32_t *tilt, int32_t *zoom) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cams.find(address);
  if (it == g_cams.end()) return 0;
  auto p = it->second.presets.find(preset);
  if (p == it->second.presets.end()) return 0;
  *pan = p->second.pan;
  *tilt = p->second.tilt;
  *zoom = p->second.zoom;
  return 1;
}

std::string PtzCams_Describe(int64_t now_ms) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string out;
  for (auto &[address, c] : g_cams) {
    MoveOn(c, now_ms);
    out += Describe(address, c);
  }
  return out.empty() ? "no camera has been addressed\n" : out;
}

// An unknown address gives an empty string, unlike PtzCams_Describe, which returns a sentence when
// there are no cameras.
std::string PtzCams_DescribeOne(uint8_t address, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cams.find(address);
  if (it == g_cams.end()) return std::string();
  Camera &c = it->second;
  MoveOn(c, now_ms);
  std::string out = Describe(address, c);
  for (const auto &[n, p] : c.presets) {
    char b[128];
    std::snprintf(b, sizeof b, "  preset %d: pan %s tilt %s zoom %d focus %d iris %d\n", n, Angle(p.pan).c_str(),
                  Angle(p.tilt).c_str(), p.zoom, p.focus, p.iris);
    out += b;
  }
  return out;
}

// Forgets the presets too; the next frame to an address starts a fresh camera at the initial
// position.
void PtzCams_Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cams.clear();
}
