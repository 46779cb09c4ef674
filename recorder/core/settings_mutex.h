// The settings lock: a change of a section, its effect on the running
// recorder and the write of its file happen under it, whether they come
// from a menu page or from the network daemon, so two changes never
// interleave. Recursive: whoever holds it (a save routine around change and
// file write) may call the change routines, which take it too. Readers that
// answer the network (a login's copy of the settings) take it through
// SetupSettingsReadLock, so a run of changes lets them in between two
// changes instead of retaking the lock before they are woken. Nobody sleeps
// holding it: a change that must pause (a settle time) leaves that work for
// after the thread's outermost hold, which runs it without the lock.
#pragma once
#include <mutex>

std::recursive_mutex &Setup_SettingsMutex();

// The settings lock for a change; when the thread's outermost hold (of
// this or of SetupSettingsReadLock) ends, the work left with
// Setup_AfterSettingsLock runs, without the lock.
class SetupSettingsLock {
 public:
  explicit SetupSettingsLock(std::recursive_mutex &m);
  ~SetupSettingsLock();
  SetupSettingsLock(const SetupSettingsLock &) = delete;
  SetupSettingsLock &operator=(const SetupSettingsLock &) = delete;

 private:
  std::recursive_mutex &m_;
};

// The settings lock for a reader that someone waits on: its wait is marked
// until it holds the lock.
class SetupSettingsReadLock {
 public:
  SetupSettingsReadLock();
  ~SetupSettingsReadLock();
  SetupSettingsReadLock(const SetupSettingsReadLock &) = delete;
  SetupSettingsReadLock &operator=(const SetupSettingsReadLock &) = delete;
};

// Leaves work for after the calling thread's outermost settings lock: fn
// runs once however often it is left, after the lock is released and
// without it (it may take the lock again for its last step). Called by a
// thread holding the lock; without it fn runs at once.
void Setup_AfterSettingsLock(void (*fn)());

// Called between two changes, without the lock: waits while a reader waits
// for the lock, at most SETUP_READERS_FIRST_MS.
constexpr int SETUP_READERS_FIRST_MS = 2000;
void Setup_LetReadersIn();
