// Screen rows of the status texts by video standard. Called once by start-up
// after the standard is known; a standard change takes effect at the next
// start of the program.
#include "recorder/menus/osd_layout.h"

#include "recorder/core/state_thread.h"

int osdTopRow = 60;
int osdMidRow = 240;

namespace {
constexpr int kTopPal = 60, kMidPal = 240, kTopNtsc = 11, kMidNtsc = 192;
}  // namespace

int OSD_InitLayout() {
  const bool pal = gp_state_thread && gp_state_thread->state_main.VideoType.load() == 1;
  osdTopRow = pal ? kTopPal : kTopNtsc;
  osdMidRow = pal ? kMidPal : kMidNtsc;
  return 1;
}
