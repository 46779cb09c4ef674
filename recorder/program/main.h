// Process start-up and power commands of vigil. Start-up runs in the main
// thread; the power commands in whichever thread calls them.
#pragma once
#include "common/devinfo.h"

// Process entry (after the data root options): start-up, then the main
// loop; returns only on an orderly stop (0) or a start-up failure (1).
int Main_Entry(int argc, char **argv);
int Main_PrintVersion();
void Main_SignalHandler(int sig);
[[nodiscard]] int Main_Initialize();
void Main_InitDevInfo(DevInfo *info);
void Main_CheckRecoverSwitch();
int Main_CheckMagicNum();
int Main_LoadDVRSetupValue();
int Main_LoadSataDriver();
void Main_LoadUsbDriver();
int Main_InitSystemState();
int Main_PostInitialize();
// Longest wait of a power command for the record thread to close its file.
constexpr int MAIN_RECORD_STOP_WAIT_MS = 5000;
// Asks the record thread to stop recording (RecordStopRequest) until
// RecordRequest drops; 1 stopped, 0 not within timeout_ms (message printed).
int Main_StopRecording(int timeout_ms);
// Power command asked from outside the main thread (board console): the
// main loop runs it. 1 taken, 0 unknown command.
int Main_RequestPower(const char *command);
// The pending power command for the main loop ("poweroff", "reset"), taken
// once; null when none.
const char *Main_TakePowerRequest();
// "poweroff" or "reset": never returns (on the host the process ends in
// order); any other text: -1.
int Main_PowerCommand(const char *command);
