// The alarm manager's own state: one record per alarm input and per
// channel's motion detector, the masks and counters of the detectors, the
// outputs, the buzzer and the lights. Written by the alarm manager thread
// only (tests call the steps directly while no manager runs); the fields
// other threads read (console, status) are atomics of their width.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

#include "recorder/core/state_thread.h"

constexpr int MANAGER_SOURCES = 16;   // alarm inputs, and motion detectors (one per channel)
constexpr int MANAGER_OUTPUTS = 4;    // alarm-output relays of the panel
constexpr int MANAGER_DISKS = 2;      // internal disks the disk check looks at

// Alarm kinds: the mail body's alarm line and the alarm notices.
enum AlarmKind : int {
  ALARM_KIND_SENSOR = 1,
  ALARM_KIND_MOTION = 2,
  ALARM_KIND_DISK = 3,
  ALARM_KIND_VIDEO_LOSS = 4,
  ALARM_KIND_PASSWORD = 5,
  ALARM_KIND_COVER = 6,
};

// Buzzer states (BeepFlag).
enum BeepState : int {
  BEEP_IDLE = 0,
  BEEP_NEEDSTART = 1,  // a detector wants the buzzer on
  BEEP_SOUNDING = 2,
  BEEP_OFF = 3,        // silenced after recording moved to a healthy disk
};

// State of one alarm input or one channel's motion detector.
struct AlarmSource {
  time_t HoldUntil;     // alarm in force while the clock is not past this second
  time_t PulseUntil;    // end of the running main-output switch pulse
  uint32_t RecordMask;  // record channels gathered while the alarm is in force
  uint8_t MainPulse;    // channel (1-based) the pulse puts on the main monitor, 0 none
  uint8_t SpotHold;     // channel (1-based) for the spot monitor while in force, 0 none
  uint8_t MainHold;     // channel (1-based) for the main monitor while in force, 0 none
};

struct ManagerState {
  AlarmSource Sensor[MANAGER_SOURCES];  // alarm inputs 1-16
  AlarmSource Motion[MANAGER_SOURCES];  // motion of channels 1-16
  uint32_t SensorPulse;                 // inputs with a running switch pulse
  uint32_t MotionPulse;                 // channels with a running switch pulse
  uint32_t LossActive;                  // channels whose video-loss alarm fired, video still missing
  uint32_t DiskAlarm;                   // disks whose error alarm fired
  int PasswordState;                    // 1 from the cycle a password alarm fired
  uint16_t PrevLossBits;                // VideoLossBits at its last change
  uint16_t PrevCoverBits;               // CoverBits at its last change
  int32_t PrevLuma[MANAGER_SOURCES];    // each channel's luma of the previous cycle, 0 at start
  int SensorLedReq;                     // the inputs switched the alarm light on
  int MotionLedReq;                     // motion switched the alarm light on
  uint32_t DiskBlink;                   // 0..5: cycles of the disk letter
  int LogBeepStarted;                   // the buzzer was started once for a full log
  uint32_t LogBlink;                    // 0..9: colour phase of the log-full text
  std::atomic<int> NewSecond;           // 1 in the cycle whose clock second changed
  std::atomic<int> NewHour;             // 1 in the cycle whose clock hour changed
  struct tm Tm;                         // the clock as the last cycle saw it
  bool TmValid;                         // Tm was taken

  // Outputs, buzzer and lights.
  time_t OutputUntil[MANAGER_OUTPUTS];  // output k stays on while the clock is not past this
  std::atomic<uint32_t> OutputActive;   // outputs whose hold time runs
  uint32_t OutputSent;                  // output mask last handed to the panel
  std::atomic<int> BeepFlag;            // BeepState
  std::atomic<time_t> BeepEndTime;      // the buzzer may sound until this second
  std::atomic<int> AlarmLedOn;          // alarm light switched on
};

// The one manager state of the process.
extern ManagerState g_manager;

// Bits 0..n-1 set (n at most 32).
inline uint32_t Manager_LowBits(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }
// Loop bounds of the board, cut to what the manager keeps.
uint32_t Manager_VideoInNum();
uint32_t Manager_SensorInNum();
uint32_t Manager_SensorOutNum();
uint32_t Manager_HddNum();
// The state clock's current second.
time_t Manager_Now();
// Hold time in seconds of a hold-time index (a damaged index gives the shortest).
uint16_t Manager_HoldSeconds(uint32_t continue_time);
