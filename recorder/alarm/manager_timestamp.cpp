// Date and time stamps of the recorded pictures: one overlay region per
// video channel plus two, refreshed by the input thread once a second.
// Entered by the input thread only; its state below is that thread's. The
// region functions' results are not acted on: a failed refresh is retried
// the next second. Never runs before the configuration record exists.
#include "recorder/alarm/manager_timestamp.h"

#include <cstdint>
#include <ctime>

#include "common/dvrsetup.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_timestamp.h"

namespace {

constexpr int kStampRegions = STATE_CHANNELS + OSD_TIME_EXTRA_REGIONS;

struct StampState {
  time_t second;                       // second last handled, 0 none
  bool regions_on;                     // the regions exist
  uint8_t resolution[STATE_CHANNELS];  // channel resolutions the regions were made for
  int handles[kStampRegions];
  REGION_CTRL_PARAM_U records[kStampRegions];
};
StampState g_stamp = {};

void RememberResolutions() {
  for (int c = 0; c < STATE_CHANNELS; c++) g_stamp.resolution[c] = gp_setup_param->Record.RecBasic[c].Resolution;
}

bool ResolutionChanged() {
  bool changed = false;
  for (int c = 0; c < STATE_CHANNELS; c++) {
    uint8_t now = gp_setup_param->Record.RecBasic[c].Resolution;
    if (now != g_stamp.resolution[c]) changed = true;
    g_stamp.resolution[c] = now;
  }
  return changed;
}

}  // namespace

void Manager_UpdateTimeStamp() {
  if (!gp_state_thread || !gp_setup_param) return;
  const time_t now = gp_state_thread->state_input.Time.load();
  if (g_stamp.second == 0) {
    g_stamp.second = now;
    return;
  }
  if (now == g_stamp.second) return;
  g_stamp.second = now;
  if (gp_setup_param->Record.TimeStamp == 0) {
    if (g_stamp.regions_on) (void)OSD_DestroyTimeRegions(g_stamp.handles);
    g_stamp.regions_on = false;
    return;
  }
  if (g_stamp.regions_on) {
    if (ResolutionChanged()) {
      (void)OSD_DestroyTimeRegions(g_stamp.handles);
      (void)OSD_CreateTimeRegions(g_stamp.handles, g_stamp.records);
    }
  } else {
    (void)OSD_CreateTimeRegions(g_stamp.handles, g_stamp.records);
    g_stamp.regions_on = true;
    RememberResolutions();
  }
  (void)OSD_UpdateTimeRegions(g_stamp.handles, g_stamp.records);
}
