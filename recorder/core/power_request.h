// Power commands from any thread, as a message to the main thread: the
// command waits here and the main thread's mailbox wakes it to run it; and
// the record thread's stop that comes before a power command.
#pragma once

// Longest wait of a power command for the record thread to close its file.
constexpr int MAIN_RECORD_STOP_WAIT_MS = 5000;
// Asks the record thread to stop recording (RecordStopRequest) until
// RecordRequest drops; 1 stopped, 0 not within timeout_ms (message printed).
int Main_StopRecording(int timeout_ms);
// Power command ("poweroff", "reset") asked from outside the main thread
// (menus, settings, board console): kept until the main loop takes it, and
// the main thread woken through its mailbox. 1 taken (or one is pending
// already), 0 unknown command.
int Main_RequestPower(const char *command);
// The pending power command for the main loop ("poweroff", "reset"), taken
// once; null when none.
const char *Main_TakePowerRequest();
