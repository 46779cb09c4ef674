// Panel messages from any thread: each is one 4-byte write into the panel
// FIFO, which the input thread's relay passes on to the front panel (lights,
// alarm-output relays, buzzer, watchdog). Never blocks.
#pragma once
#include <cstdint>

#include "base/front_msg.h"

constexpr const char *FRONT_FIFO_PATH = "/home/fifo_front";
// Writes one message (type and value set; check bytes filled here) into
// FRONT_FIFO_PATH without blocking. Result 1 ok, 0 no relay reading or
// short write (message printed).
int Input_SendMsgToFrontFifoMode(FRONT_MSG msg);
// Alarm-output relays (mask) and buzzer (on non-zero) through the FIFO; 1.
int Input_SetAlarmOut(uint8_t mask);
int Input_SetBuzzer(int on);
// The buzzer on (non-zero) or off through the FIFO, and the board's event
// log line "panel buzzer on|off". 1.
int Setup_SetBuzzer(int on);
