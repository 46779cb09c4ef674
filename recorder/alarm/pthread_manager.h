// Alarm manager thread: live layouts at start, recording requests, alarms,
// watchdog. Started once by start-up; other threads read what it writes and
// must not call Manager_InitParam while it runs.
#pragma once
#include <atomic>

// 1 while display 0 shows its saved layout, 0 while the alarm switching shows
// an alarmed channel full screen. Written by the alarm manager; the live view
// allows the double-click zoom only while it is 1.
extern std::atomic<int> VgaRoundIdle;

// Start values of the alarm manager's part of the state record; sets the
// manager's InitOK last. Result 1.
int Manager_InitParam();
