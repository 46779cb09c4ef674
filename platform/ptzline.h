// PTZ line of the simulated board. The recorder's PTZ port "/dev/ttyAMA1"
// is a pseudo-terminal: <root>/dev/ttyAMA1 is a symbolic link to its slave
// side, which the recorder opens and sets up as a serial line for every
// frame. On the far side a simulator plays the cameras on the line: it
// decodes Pelco-D, Pelco-P and CS850-family frames, records each frame with
// the line's speed and format in the event log (category "ptz": "frame 2400
// 8N1 pelco-d addr 5 set-preset 3 [FF 05 00 03 00 03 0B]"), keeps every
// camera's pan, tilt, zoom, focus, iris and presets by address, and answers
// the Pelco-D position queries. Board console: "ptz ...".
// Entered by main (start, stop), the simulator thread, console threads and
// tests. Never writes outside the data root.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Creates the port and its link, starts the simulator thread and registers
// the console command "ptz". Call after Root_Init. Result 1 ok (also when
// already started), 0 failure.
[[nodiscard]] int PtzLine_StartSimulator();
// Stops the simulator, closes the port and removes the link.
void PtzLine_Stop();

// A camera as the simulator keeps it. Angles in hundredths of a degree;
// zoom 0 (wide) to 1000 (tele), focus 0 (near) to 1000 (far), iris 0
// (closed) to 1000 (open).
struct PtzCameraState {
  uint8_t address;          // as on the line
  const char *protocol;     // "pelco-d", "pelco-p", "cs850": last heard
  int32_t pan;              // 0..35999, turning right counts up
  int32_t tilt;             // -9000 (down) .. 9000 (up)
  int32_t zoom, focus, iris;
  int pan_dir, tilt_dir;    // -1, 0, 1 (right, up positive)
  int zoom_dir, focus_dir, iris_dir;  // 1 tele / far / open
  int scanning;             // 1 while auto scan turns the camera
  int menu;                 // 1 while the camera shows its own menu
  std::vector<int> presets; // preset numbers stored, ascending
  uint32_t frames;          // frames addressed to it
};
// The camera at an address, moved on to now. Result 1, 0 when no frame
// was ever addressed to it.
int PtzLine_GetCamera(uint8_t address, PtzCameraState *out);
// Stored position of a preset: result 1 with pan, tilt and zoom filled.
int PtzLine_GetPreset(uint8_t address, int preset, int32_t *pan, int32_t *tilt, int32_t *zoom);
// Frames decoded since start (or reset), and bytes dropped as no frame.
uint64_t PtzLine_FrameCount();
uint64_t PtzLine_DroppedBytes();
// Forgets cameras, frames and counts (a fresh line).
void PtzLine_Reset();
// Runs one "ptz" console command (words[0] "ptz"); result 1 ok, 0 error.
int PtzLine_Command(const std::vector<std::string> &words, std::string &out);
