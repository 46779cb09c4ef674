// Cameras on the simulated PTZ line: one per address, moved by the frames
// the decoder gives (ptzline_decode.h) and by time while a movement runs.
// Platform-only header. Entered by the line simulator thread, console threads,
// tests and the fuzz target; the cameras are guarded by one mutex inside.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sim/ptzline_decode.h"
#include "platform/ptzline.h"

// What a frame did to its camera, for the event log ("preset 3 stored").
struct PtzCamResult {
  std::string note;        // empty when nothing worth saying
  uint8_t answer[PTZ_FRAME_MAX];  // bytes the camera sends back
  size_t answer_len;
};

// Applies a decoded frame at monotonic time now_ms.
void PtzCams_Apply(const PtzFrame &f, int64_t now_ms, PtzCamResult *out);
int PtzCams_Get(uint8_t address, int64_t now_ms, PtzCameraState *out);
int PtzCams_GetPreset(uint8_t address, int preset, int32_t *pan, int32_t *tilt, int32_t *zoom);
// One line per camera heard, moved on to now_ms.
std::string PtzCams_Describe(int64_t now_ms);
// One camera with its presets; empty when unknown.
std::string PtzCams_DescribeOne(uint8_t address, int64_t now_ms);
void PtzCams_Reset();
