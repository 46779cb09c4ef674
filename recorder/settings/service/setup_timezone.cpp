// Process time zone from the configured index. Entered by start-up and by
// the settings-change path; localtime conversions on other threads see the
// old or the new zone. Never writes the host's zone files or environment of
// other processes.
#include "recorder/settings/service/setup_timezone.h"

#include <cstdio>

#include "common/dvrsetup.h"
#include "base/vlog.h"
#include "platform/timezone.h"

int Setup_SetTimeZone(uint16_t index) {
  if (index >= TIMEZONE_COUNT) {
    std::printf("Setup_SetTimeZone(), index %u out of range, zone %d used\n", index,
                TIMEZONE_DEFAULT);
    index = TIMEZONE_DEFAULT;
  }
  if (!TimeZone_Set(index)) {
    V_FAIL("setenv TZ=%s: failed\n", TimeZone_Text(index));
    return 0;
  }
  return 1;
}
