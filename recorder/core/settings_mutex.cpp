// The settings lock (recorder/core/settings_mutex.h).
#include "recorder/core/settings_mutex.h"

#include <atomic>

#include "platform/clock.h"

namespace {
std::atomic<int> g_readers_waiting{0};  // readers inside SetupSettingsReadLock's lock()
constexpr int READER_POLL_MS = 1;
}  // namespace

std::recursive_mutex &Setup_SettingsMutex() {
  static std::recursive_mutex m;  // lives for the process
  return m;
}

SetupSettingsReadLock::SetupSettingsReadLock() {
  g_readers_waiting.fetch_add(1);
  Setup_SettingsMutex().lock();
  g_readers_waiting.fetch_sub(1);
}

SetupSettingsReadLock::~SetupSettingsReadLock() { Setup_SettingsMutex().unlock(); }

void Setup_LetReadersIn() {
  const int64_t until = Clock_MonoMs() + SETUP_READERS_FIRST_MS;
  while (g_readers_waiting.load() > 0 && Clock_MonoMs() < until) Clock_SleepMs(READER_POLL_MS);
}
