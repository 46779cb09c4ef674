// Alarm outputs, buzzer and alarm light of the alarm manager: the detectors
// only set hold times; the steps here, once per manager cycle, turn them
// into front-panel messages, sent only when something changed. Entered by
// the alarm manager thread only (tests call the steps directly).
#pragma once
#include <cstdint>

// Output k (bit k of outputMask) stays on at least until the clock has
// passed now + seconds. A mask of 0 does nothing. Result 1.
int Manager_HoldOutputs(uint32_t outputMask, uint16_t seconds);
// The buzzer may sound until now + seconds (never shortened). Result 1.
int Manager_HoldBeep(uint16_t seconds);
// Raises the buzzer request from idle (other states are left) and holds it
// for `seconds`.
void Manager_SoundBuzzer(uint16_t seconds);
// One step of the outputs: remote outputs held a second more, outputs whose
// hold time passed dropped, the relay mask sent to the panel on a change.
// Result 1.
int Manager_SensorOut();
// One step of the buzzer by BeepFlag. Result 1.
int Manager_Beep();
// Alarm light: on (1) when off; off (0) when on and no input or motion
// alarm is in force; anything else does nothing.
void Manager_AlarmLed(int on);
// Start values: outputs off with nothing held, buzzer idle, light off.
void Manager_OutputInit();
