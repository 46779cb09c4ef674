// The menu mutex (recorder/core/menu_mutex.h).
#include "recorder/core/menu_mutex.h"

std::mutex SetupMenuMutex;
