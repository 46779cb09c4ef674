// Alarm outputs, buzzer and alarm light: hold times set by the detectors
// become relay, buzzer and light messages to the front panel, through the
// panel FIFO that the input thread relays. The panel hears only changes, so
// a relay never clicks for an alarm that merely lasts. Entered by the alarm
// manager thread only.
#include "recorder/alarm/manager_output.h"

#include <cstdio>

#include "base/front_msg.h"
#include "base/vlog.h"
#include "platform/eventlog.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/core/front_fifo.h"
#include "recorder/core/net_outbox.h"
#include "recorder/core/state_thread.h"

namespace {

constexpr uint16_t kNetOutputHoldSeconds = 1;  // remote outputs drop a second after release
constexpr int kOutputNoticeType = 43;           // output notice for the network daemon
constexpr uint8_t kRelayMaskBits = 0xFF;

// Output notice {type, output, on} (12 bytes) for the status link.
struct [[gnu::packed]] OutputNotice {
  uint32_t Type;
  uint32_t Output;
  uint32_t On;
};
static_assert(sizeof(OutputNotice) == 12);

void Manager_Light(uint8_t value) {
  if (Input_SendMsgToFrontFifoMode(FrontMsg_Make(FRONT_MSG_LIGHT, value)) != 1)
    V_FAIL("alarm light %u not sent to the panel\n", value);
}

}  // namespace

void Manager_OutputInit() {
  for (time_t &t : g_manager.OutputUntil) t = 0;  // every output off, nothing held
  g_manager.OutputActive.store(0);
  g_manager.OutputSent = 0;  // start-up told the panel: all relays off
  g_manager.BeepFlag.store(BEEP_IDLE);
  g_manager.BeepEndTime.store(0);
  g_manager.AlarmLedOn.store(0);
  gp_state_thread->state_warning.AlarmOut.store(0);
  gp_state_thread->state_warning.BuzzerOn.store(0);
}

int Manager_HoldOutputs(uint32_t outputMask, uint16_t seconds) {
  if (outputMask == 0) return 1;
  const time_t until = Manager_Now() + seconds;
  const uint32_t n = Manager_SensorOutNum();
  for (uint32_t k = 0; k < n; k++) {
    if ((outputMask >> k & 1) && (uint64_t)until > (uint64_t)g_manager.OutputUntil[k]) g_manager.OutputUntil[k] = until;
  }
  return 1;
}

int Manager_HoldBeep(uint16_t seconds) {
  const time_t until = Manager_Now() + seconds;
  if ((uint64_t)until >= (uint64_t)g_manager.BeepEndTime.load()) g_manager.BeepEndTime.store(until);
  return 1;
}

void Manager_SoundBuzzer(uint16_t seconds) {
  int idle = BEEP_IDLE;
  g_manager.BeepFlag.compare_exchange_strong(idle, BEEP_NEEDSTART);
  (void)Manager_HoldBeep(seconds);
}

int Manager_SensorOut() {
  StateWarning &w = gp_state_thread->state_warning;
  const uint32_t prev = w.AlarmOut.load();
  (void)Manager_HoldOutputs(w.NetAlarmOut.load(), kNetOutputHoldSeconds);
  const time_t now = Manager_Now();
  const uint32_t n = Manager_SensorOutNum();
  uint32_t active = 0;
  for (uint32_t k = 0; k < n; k++) {
    if (g_manager.OutputUntil[k] < now) {
      g_manager.OutputUntil[k] = 0;
    } else {
      active |= 1u << k;
    }
  }
  g_manager.OutputActive.store(active);
  uint32_t bits = prev;
  for (uint32_t k = 0; k < n; k++) {
    const bool on = active >> k & 1, was = prev >> k & 1;
    if (on == was) continue;
    const OutputNotice notice{kOutputNoticeType, k, on ? 1u : 0u};
    (void)Queue_SendStatus(&notice, sizeof notice);
    bits = on ? bits | 1u << k : bits & ~(1u << k);
    Event_Write("manager", "output %u %s", k + 1, on ? "on" : "off");
  }
  w.AlarmOut.store(bits);
  if (active != g_manager.OutputSent) {
    if (Input_SetAlarmOut((uint8_t)(bits & kRelayMaskBits)) != 1) {
      std::printf("%s:%d:Open SensorOut Error!\n", "Manager_SensorOut", __LINE__);
      return 0;
    }
    g_manager.OutputSent = active;
  }
  return 1;
}

int Manager_Beep() {
  StateWarning &w = gp_state_thread->state_warning;
  const time_t now = Manager_Now();
  const int flag = g_manager.BeepFlag.load();
  switch (flag) {
    case BEEP_IDLE:
      if (w.BuzzerOn.load()) {
        (void)Setup_SetBuzzer(0);
        w.BuzzerOn.store(0);
      }
      break;
    case BEEP_NEEDSTART:
      std::printf("BEEP_NEEDSTART\n");
      (void)Setup_SetBuzzer(1);
      g_manager.BeepFlag.store(BEEP_SOUNDING);
      w.BuzzerOn.store(1);
      break;
    case BEEP_SOUNDING:
      if (g_manager.BeepEndTime.load() < now) g_manager.BeepFlag.store(BEEP_IDLE);
      break;
    case BEEP_OFF:
      std::printf("BEEP_OFF\n");
      if (g_manager.BeepEndTime.load() < now) {
        g_manager.BeepFlag.store(BEEP_IDLE);
      } else if (w.BuzzerOn.load()) {
        (void)Setup_SetBuzzer(0);
        w.BuzzerOn.store(0);
      }
      break;
    default:
      std::printf("%s:%d: wrong BeepFlag %d!\n", "Manager_Beep", __LINE__, flag);
      break;
  }
  return 1;
}

void Manager_AlarmLed(int on) {
  const StateWarning &w = gp_state_thread->state_warning;
  if (on == 1 && !g_manager.AlarmLedOn.load()) {
    Manager_Light(FRONT_LIGHT_ALARM_ON);
    g_manager.AlarmLedOn.store(1);
  } else if (on == 0 && g_manager.AlarmLedOn.load() && w.SensorActive.load() == 0 && w.MotionActive.load() == 0) {
    Manager_Light(FRONT_LIGHT_ALARM_OFF);
    g_manager.AlarmLedOn.store(0);
  }
}
