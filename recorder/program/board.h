// Board devices of the recorder: opening them at start-up, the recover
// switch, and the wrappers of the clock chip, the decoder chips and the
// watchdog (rtc.h, tw2865.h, watchdog.h). Entered by start-up and the
// settings code; reaches the board only through the device-I/O layer.
#pragma once
#include <cstdint>

#include "recorder/core/rtc.h"
#include "recorder/core/tw2865.h"
#include "recorder/core/watchdog.h"

// Opens the decoder chips, then the clock chip; their results are not
// looked at. Result 1.
int Main_OpenDevices();
// Reads the recover switch through the GPIO bit-read request (group 1,
// bit 7, reads 0 while held). Result 1 held; 0 released or GPIO unusable.
[[nodiscard]] int Board_RecoverSwitchHeld();
