// Time zones of the recorder: the table behind the System section's
// TimeZone index (POSIX TZ strings, west to east) and the setting of this
// process's zone from an index. The recorder, its network daemon and the
// tools that show the recorder's times use this one table. Constant data;
// TimeZone_Set changes only this process's TZ, never the host's zone.
#pragma once

constexpr int TIMEZONE_COUNT = 33;    // time-zone indexes 0-32
constexpr int TIMEZONE_DEFAULT = 26;  // factory zone, UTC+8 (Beijing)

// POSIX TZ strings by time-zone index, west to east ("GMT+12:00" is UTC-12).
extern const char *const TIMEZONE[TIMEZONE_COUNT];

// TZ text of an index; an index outside 0-32 takes the factory zone's.
const char *TimeZone_Text(int index);
// Offset of the zone of an index from UTC, in seconds east (index 26:
// +28800); an index outside 0-32 takes the factory zone's. The zones keep
// no daylight saving: the offset holds all year.
int TimeZone_Offset(int index);
// Sets this process's TZ to TimeZone_Text(index) and re-reads it, so local
// times follow at once. 1, or 0 when the environment refused the value.
[[nodiscard]] int TimeZone_Set(int index);
