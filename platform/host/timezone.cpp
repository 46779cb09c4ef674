// Time-zone table and the process zone (see timezone.h). The table is
// constant; TimeZone_Set is called by start-up, a settings change or a tool's
// main, while localtime conversions on other threads see the old or the new
// zone.
#include "platform/timezone.h"

#include <cstdlib>
#include <ctime>

// Index order of the time-zone option list, west to east. POSIX sense:
// "GMT-08:00" is eight hours east of UTC (index 26, the factory zone).
const char *const TIMEZONE[TIMEZONE_COUNT] = {
    "GMT+12:00", "GMT+11:00", "GMT+10:00", "GMT+09:00", "GMT+08:00", "GMT+07:00",
    "GMT+06:00", "GMT+05:00", "GMT+04:00", "GMT+03:30", "GMT+03:00", "GMT+02:00",
    "GMT+01:00", "GMT+00:00", "GMT-01:00", "GMT-02:00", "GMT-03:00", "GMT-03:30",
    "GMT-04:00", "GMT-04:30", "GMT-05:00", "GMT-05:30", "GMT-05:45", "GMT-06:00",
    "GMT-06:30", "GMT-07:00", "GMT-08:00", "GMT-09:00", "GMT-09:30", "GMT-10:00",
    "GMT-11:00", "GMT-12:00", "GMT-13:00",
};

const char *TimeZone_Text(int index) {
  if (index < 0 || index >= TIMEZONE_COUNT) index = TIMEZONE_DEFAULT;
  return TIMEZONE[index];
}

int TimeZone_Offset(int index) {
  // "GMT+HH:MM": POSIX counts west, so the sign turns.
  const char *t = TimeZone_Text(index);
  const int hours = std::atoi(t + 4), minutes = std::atoi(t + 7);
  const int west = (hours * 60 + minutes) * 60;
  return t[3] == '-' ? west : -west;
}

int TimeZone_Set(int index) {
  if (setenv("TZ", TimeZone_Text(index), 1) != 0) return 0;
  tzset();
  return 1;
}
