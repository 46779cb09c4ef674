// Time zone of the recorder: the System section's time-zone index selects a
// POSIX TZ string of the text library, set for this process only (the host's
// own zone is never touched). Entered by start-up and by the thread that
// applies a changed System section (tools reading a data root: common/setup_zone.h).
#pragma once
#include <cstdint>

// Sets TZ to TIMEZONE[index] and re-reads it; an index outside 0-32 takes
// the factory zone (26). Result 1, 0 when the environment refused it.
int Setup_SetTimeZone(uint16_t index);
