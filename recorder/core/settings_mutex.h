// The settings lock: a change of a section, its effect on the running
// recorder and the write of its file happen under it, whether they come
// from a menu page or from the network daemon, so two changes never
// interleave. Recursive: whoever holds it (a save routine around change and
// file write) may call the change routines, which take it too.
#pragma once
#include <mutex>

std::recursive_mutex &Setup_SettingsMutex();
using SetupSettingsLock = std::lock_guard<std::recursive_mutex>;
