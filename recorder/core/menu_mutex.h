// The one mutex of the menu pages and the OSD work page while a visit runs:
// the menu thread holds it around each handler call; any other thread that
// draws on a menu page (the alarm manager's notices, the disk messages, the
// board console's reads of the page state) takes it and reports to the menu
// thread through mailbox PTHREAD_SETUP instead of writing the setup object.
#pragma once
#include <mutex>

extern std::mutex SetupMenuMutex;
