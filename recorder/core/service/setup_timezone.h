// Time zone of the recorder: the System section's time-zone index selects a
// POSIX TZ string of the text library, set for this process only (the host's
// own zone is never touched). Entered by start-up, by the thread that
// applies a changed System section and by tools reading a data root.
#pragma once
#include <cstdint>
#include <string>

// Sets TZ to TIMEZONE[index] and re-reads it; an index outside 0-32 takes
// the factory zone (26). Result 1, 0 when the environment refused it.
int Setup_SetTimeZone(uint16_t index);

// Time-zone index stored in the System section file of the data root
// root_dir (a host directory; nothing is created there). For tools that
// show a recorder's times. 1 with *index, 0 when the file is missing or
// too short to hold it.
int Setup_ReadTimeZoneOf(const std::string &root_dir, uint16_t *index);
