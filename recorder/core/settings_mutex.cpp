// The settings lock (recorder/core/settings_mutex.h): the recursive mutex,
// each thread's count of its holds and the work it left for after its
// outermost hold. Entered by every thread that changes or reads settings;
// never runs left work while the thread holds the lock.
#include "recorder/core/settings_mutex.h"

#include <atomic>

#include "base/vlog.h"
#include "platform/clock.h"

namespace {
std::atomic<int> g_readers_waiting{0};  // readers inside SetupSettingsReadLock's lock()
constexpr int READER_POLL_MS = 1;

constexpr int AFTER_LOCK_MAX = 4;                 // kinds of work left at once
thread_local int t_holds = 0;                     // this thread's holds of the lock
thread_local void (*t_after[AFTER_LOCK_MAX])() = {};  // work left for after the outermost hold

void Hold() {
  Setup_SettingsMutex().lock();
  t_holds++;
}

// Releases one hold; after the outermost, the work left runs (each once).
void Release() {
  t_holds--;
  Setup_SettingsMutex().unlock();
  if (t_holds != 0) return;
  for (auto &slot : t_after) {
    void (*fn)() = slot;
    slot = nullptr;
    if (fn) fn();
  }
}
}  // namespace

std::recursive_mutex &Setup_SettingsMutex() {
  static std::recursive_mutex m;  // lives for the process
  return m;
}

SetupSettingsLock::SetupSettingsLock(std::recursive_mutex &m) : m_(m) {
  if (&m_ == &Setup_SettingsMutex()) Hold();
  else m_.lock();
}

SetupSettingsLock::~SetupSettingsLock() {
  if (&m_ == &Setup_SettingsMutex()) Release();
  else m_.unlock();
}

SetupSettingsReadLock::SetupSettingsReadLock() {
  g_readers_waiting.fetch_add(1);
  Hold();
  g_readers_waiting.fetch_sub(1);
}

SetupSettingsReadLock::~SetupSettingsReadLock() { Release(); }

void Setup_AfterSettingsLock(void (*fn)()) {
  if (t_holds == 0) {
    fn();
    return;
  }
  for (auto &slot : t_after)
    if (slot == fn) return;
  for (auto &slot : t_after)
    if (!slot) {
      slot = fn;
      return;
    }
  // Never with the few kinds of work there are; run late rather than lost.
  V_FAIL("settings lock: no room for work after it, run under it\n");
  fn();
}

void Setup_LetReadersIn() {
  const int64_t until = Clock_MonoMs() + SETUP_READERS_FIRST_MS;
  while (g_readers_waiting.load() > 0 && Clock_MonoMs() < until) Clock_SleepMs(READER_POLL_MS);
}
