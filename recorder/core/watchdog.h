// Board watchdog wrapper: enable, feed with a period, disable, and the
// sending of the current period (WatchdogValue) to the board watchdog and
// the front panel. Entered by start-up, the alarm manager, the power
// commands and long operations of the setup thread (firmware update); one
// descriptor for the process. Reaches the watchdog only through the
// device-I/O layer and the panel only through its FIFO.
#pragma once

// Opens the watchdog when not yet open and enables it; 0 or -1.
int Watchdog_Enable();
// Sets the period (milliseconds, whole seconds used) and feeds; result the
// keep-alive request's result (0, or -1 with "ioctl WDIOC_KEEPALIVE").
int Watchdog_Feed(int period_ms);
// Disables the watchdog; 0 or -1.
int Watchdog_Disable();
// Puts the period WatchdogValue x 10 s of the state record into effect at
// once: feeds the board watchdog with it (while WatchdogOn is 1) and sends
// FRONT_MSG_WATCHDOG with the value through the panel FIFO. Result 1, 0
// when the panel message could not be sent ("write dog failed").
int WatchDog_SendValue();
