// The recorder's time zone as a data root keeps it: the index stored in its
// System section file. For the network daemon and the tools, which show or
// sort the recorder's times in the recorder's own zone while it may change
// under them. Reads only; entered by any thread.
#pragma once
#include <cstdint>
#include <string>

// Time-zone index stored in the System section file of the data root
// root_dir (a host directory; nothing is created there). 1 with *index,
// 0 when the file is missing or too short to hold it.
[[nodiscard]] int SetupZone_ReadIndex(const std::string &root_dir, uint16_t *index);
// Seconds east of UTC of the zone stored under root_dir (the factory zone
// when none is stored).
int32_t SetupZone_Offset(const std::string &root_dir);
