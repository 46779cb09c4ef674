// The recorder's time zone of a data root (see setup_zone.h).
#include "common/setup_zone.h"

#include <cstddef>

#include "common/atomic_file.h"
#include "common/dvrsetup.h"
#include "platform/timezone.h"

// Looks up the zone index in a data root's System section and converts it to an offset, using
// TIMEZONE_DEFAULT when none can be read.
int SetupZone_ReadIndex(const std::string &root_dir, uint16_t *index) {
  SYSTEM_SETUP sys{};
  const long got = File_ReadBounded(root_dir + kSetupSection[SETUP_ID_SYSTEM].file, &sys, sizeof sys);
  // Only the bytes through TimeZone must be present; the signed cast makes a negative result fail
  // too.
  if (got < (long)(offsetof(SYSTEM_SETUP, TimeZone) + sizeof sys.TimeZone)) return 0;
  *index = sys.TimeZone;
  return 1;
}

int32_t SetupZone_Offset(const std::string &root_dir) {
  uint16_t index = TIMEZONE_DEFAULT;
  return TimeZone_Offset(SetupZone_ReadIndex(root_dir, &index) ? index : TIMEZONE_DEFAULT);
}
