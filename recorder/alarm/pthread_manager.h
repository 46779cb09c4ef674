// Alarm manager thread pthread_manager: five times a second it looks at the
// alarm inputs, motion, video, disks, logs, password errors and picture
// brightness, drives recording, outputs, buzzer, lights, monitors and mail,
// and keeps the housekeeping that needs a steady clock (auto lock, watchdog,
// unowned mailbox slots). Started once by start-up; other threads read what
// it writes and must not call Manager_InitParam while it runs.
#pragma once

// Start values of the manager and of the state it owns; sets the manager's
// InitOK last. Result 1.
int Manager_InitParam();
// One manager cycle (the thread's loop body; tests run cycles directly).
// Result 0 when record control failed (the thread then ends), else 1.
int Manager_Cycle();
// Clock flags of the cycle: NewHour when the clock's hour changed, else
// NewSecond when its second did (the hour's first second raises only
// NewHour). Result NewHour.
int Manager_CheckNewHour();
// Housekeeping of the cycle, each result 1.
int manager_clear_signal();  // live view: takes messages nobody reads (slots 4, 3, 11, 12, 14, 17)
int KeyboardLock();          // auto lock: counts the live view's idle seconds down
// Watchdog feed with the period WatchdogValue x 10 s: to the board watchdog
// (when used) and to the front panel. flag 1 is the manager's: it feeds
// every fifth new second; flag 0 feeds at once (a long operation that just
// changed the period). 0 when the panel message could not be sent (the
// next new second tries again).
int WatchDogCheck(int flag);
// Board console command "alarm": what the alarm manager holds now.
void Manager_RegisterConsole();
