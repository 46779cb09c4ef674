// Board watchdog wrapper: enable, feed with a period, disable. Entered by
// start-up, the alarm manager's feed (WatchDogCheck) and the power
// commands; one descriptor for the process. Reaches the watchdog only
// through the device-I/O layer.
#pragma once

// Opens the watchdog when not yet open and enables it; 0 or -1.
int Watchdog_Enable();
// Sets the period (milliseconds, whole seconds used) and feeds; result the
// keep-alive request's result (0, or -1 with "ioctl WDIOC_KEEPALIVE").
int Watchdog_Feed(int period_ms);
// Disables the watchdog; 0 or -1.
int Watchdog_Disable();
