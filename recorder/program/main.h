// Process start-up and power commands of vigil. Start-up runs in the main
// thread; the power commands in whichever thread calls them.
#pragma once
#include "common/devinfo.h"
#include "recorder/core/power_request.h"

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
// "poweroff" or "reset": never returns (on the host the process ends in
// order); any other text: -1.
int Main_PowerCommand(const char *command);
