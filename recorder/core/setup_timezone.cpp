// Process time zone from the configured index. Entered by start-up and by
// the settings-change path; localtime conversions on other threads see the
// old or the new zone. Never writes the host's zone files or environment of
// other processes.
#include "recorder/core/setup_timezone.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/vlog.h"
#include "platform/language.h"

int Setup_SetTimeZone(uint16_t index) {
  if (index >= TIMEZONE_COUNT) {
    std::printf("Setup_SetTimeZone(), index %u out of range, zone %d used\n", index,
                TIMEZONE_DEFAULT);
    index = TIMEZONE_DEFAULT;
  }
  if (setenv("TZ", TIMEZONE[index], 1) != 0) {
    V_FAIL("setenv TZ=%s: failed\n", TIMEZONE[index]);
    return 0;
  }
  tzset();
  return 1;
}
