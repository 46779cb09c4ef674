// Detectors of the alarm manager: alarm inputs, motion, video loss, disks,
// log fill, lock-screen password errors and covered lenses. Each looks at
// its source once per manager cycle and, for an alarm that starts, lasts or
// ends, sets hold times, record masks, letters, monitor targets, log items,
// notices and mails. Entered by the alarm manager thread only (tests call
// them directly). Each returns 1 when its cycle went through.
#pragma once
#include <cstdint>

int WarningCheck();      // alarm inputs
int MotionCheck();       // motion detectors
int VideolossCheck();    // video present bits
int DiskCheck();         // disk states and the recording disk
int LogCheck();          // system and event log fill
int PasswordErrorCheck();  // lock-screen password errors
// Covered lenses: result 1, or the media platform's error code when a
// brightness reading fails (the rest of the channels wait for the next cycle).
int CoverAlarmCheck();

// Start values of the detectors' state.
void Manager_DetectInit();

// Shared steps of the detectors.
// Alarm notice {kind, source index, 1 start / 0 end} to the status link.
void Manager_AlarmNotice(int kind, int index, int on);
// Event-log item of an alarm (Level 3) with a 16-bit payload.
void Manager_LogAlarm(uint16_t log_type, uint16_t payload);
// The outputs and the buzzer of an alarm record: outputs held for the hold
// time; the buzzer raised and held when its flag is set.
void Manager_StartActions(uint32_t outputs, uint32_t continue_time, uint8_t beep);
