// The lock screen's login outcome: a success unlocks the menus for the
// user; the third failure in a row raises the password-error alarm and
// writes the failed login into the system log. Entered by the login page of
// the menu thread and by the board console; the count is kept under a mutex.
#pragma once

constexpr int UNDO_LOCK_TRIES = 3;  // failures that raise the alarm

// user: the index (0-14) of the user whose name and password matched, or
// -1 for a refused login. Result 1 unlocked, 0 refused.
int Main_UndoLock(int user);
// Failed logins since the last success or alarm.
int Main_UndoLockFailures();
// Board console command "login NAME PASSWORD": the lock screen's login as a
// person at the recorder would type it (the password is never logged).
void Main_RegisterLockConsole();
