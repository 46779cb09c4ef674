// The settings lock (recorder/core/settings_mutex.h).
#include "recorder/core/settings_mutex.h"

std::recursive_mutex &Setup_SettingsMutex() {
  static std::recursive_mutex m;  // lives for the process
  return m;
}
