// The settings lock: a change of a section, its effect on the running
// recorder and the write of its file happen under it, whether they come
// from a menu page or from the network daemon, so two changes never
// interleave. Recursive: whoever holds it (a save routine around change and
// file write) may call the change routines, which take it too. Readers that
// answer the network (a login's copy of the settings) take it through
// SetupSettingsReadLock, so a run of changes lets them in between two
// changes instead of retaking the lock before they are woken.
#pragma once
#include <mutex>

std::recursive_mutex &Setup_SettingsMutex();
using SetupSettingsLock = std::lock_guard<std::recursive_mutex>;

// The settings lock for a reader that someone waits on: its wait is marked
// until it holds the lock.
class SetupSettingsReadLock {
 public:
  SetupSettingsReadLock();
  ~SetupSettingsReadLock();
  SetupSettingsReadLock(const SetupSettingsReadLock &) = delete;
  SetupSettingsReadLock &operator=(const SetupSettingsReadLock &) = delete;
};

// Called between two changes, without the lock: waits while a reader waits
// for the lock, at most SETUP_READERS_FIRST_MS.
constexpr int SETUP_READERS_FIRST_MS = 2000;
void Setup_LetReadersIn();
