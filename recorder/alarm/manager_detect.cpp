// Alarm-input and motion detectors of the alarm manager, and the steps every
// detector shares (notices, log items, outputs and buzzer). An input or a
// channel's motion is idle, active (renewed every cycle it triggers) or
// holding (no longer triggering, hold time not yet past); it ends in the
// first cycle after the hold time in which it does not trigger. Entered by
// the alarm manager thread only. Inputs are judged only once the panel has
// reported their levels, so a start never raises an alarm of its own.
#include "recorder/alarm/manager_detect.h"

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "platform/eventlog.h"
#include "recorder/alarm/manager_email.h"
#include "recorder/alarm/manager_output.h"
#include "recorder/alarm/manager_show.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/core/net_outbox.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "recorder/media/motion.h"

namespace {

constexpr uint32_t kAlarmNoticeType = 42;  // alarm notice for the network daemon

// Alarm notice {type, kind, index, on} (16 bytes) for the status link.
struct [[gnu::packed]] AlarmNotice {
  uint32_t Type;
  uint32_t Kind;
  uint32_t Index;
  uint32_t On;
};
static_assert(sizeof(AlarmNotice) == 16);

StateWarning &Warning() { return gp_state_thread->state_warning; }

// Channel ch (1-based) has no video signal.
bool Lost(uint8_t ch) { return ch >= 1 && ch <= 16 && (Warning().VideoLossBits.load() >> (ch - 1) & 1); }

// What an alarm input or a motion channel does, whatever its record.
struct SourceConfig {
  uint32_t record;     // record channels
  uint32_t outputs;    // SensorOut
  uint32_t hold;       // ContinueTime
  uint8_t main, spot;  // monitor channels, 1-based, 0 none
  uint8_t beep, email;
  bool Acts() const { return record || outputs || beep || main || spot; }
};

SourceConfig SensorConfig(int i) {
  const SENSOR_ALARM &a = gp_setup_param->Event.SensorAlarm[i];
  return SourceConfig{a.LinkRecord, a.SensorOut, a.ContinueTime, a.PopupMain, a.PopupSpot, a.Beep, a.Email};
}

SourceConfig MotionConfig(int c) {
  const MOTION_ALARM &a = gp_setup_param->Event.MotionAlarm[c];
  return SourceConfig{a.LinkRecord, a.SensorOut, a.ContinueTime, a.PopupMain, a.PopupSpot, a.Beep, a.Email};
}

// The alarm light follows the first alarm of a kind and goes when none is
// left (Manager_AlarmLed keeps it while the other kind still needs it).
void AlarmLight(uint32_t triggering, uint32_t active, int &req) {
  if (triggering != 0 && active == 0) {
    Manager_AlarmLed(1);
    req = 1;
  } else if (triggering == 0 && active == 0 && req == 1) {
    Manager_AlarmLed(0);
    req = 0;
  }
}

// The switch pulse of a source that triggers: armed for this and the next
// second, re-armed a cycle after it lapsed.
void Pulse(AlarmSource &s, uint32_t &pulse_bits, int i, uint8_t main_channel, time_t now) {
  const uint32_t bit = 1u << i;
  if (!(pulse_bits & bit)) {
    s.PulseUntil = now + 1;
    pulse_bits |= bit;
    s.MainPulse = main_channel;
  } else if (s.PulseUntil < now) {
    pulse_bits &= ~bit;
    s.MainPulse = 0;
  }
}

// A source that no longer triggers: its pulse ends, and the alarm ends once
// the hold time has passed. Result 1 when the alarm ended now.
int Release(AlarmSource &s, uint32_t &pulse_bits, uint32_t &active, int i, time_t now) {
  const uint32_t bit = 1u << i;
  if ((pulse_bits & bit) && s.PulseUntil < now) {
    pulse_bits &= ~bit;
    s.MainPulse = 0;
  }
  if (!(active & bit) || s.HoldUntil >= now) return 0;
  active &= ~bit;
  s.RecordMask = 0;
  s.SpotHold = 0;
  s.MainHold = 0;
  return 1;
}

// Start of an alarm of a source: log item when the source acts, notice,
// board event and mail.
void Begin(int kind, const char *what, uint16_t log_type, int i, const SourceConfig &cfg, int snapshot) {
  if (cfg.Acts()) Manager_LogAlarm(log_type, (uint16_t)(i + 1));
  Manager_AlarmNotice(kind, i, 1);
  Event_Write("manager", "alarm %s %d start", what, i + 1);
  Manager_MailAlarm(kind, i, cfg.email, snapshot);
}

void End(int kind, const char *what, int i) {
  Manager_AlarmNotice(kind, i, 0);
  Event_Write("manager", "alarm %s %d end", what, i + 1);
}

// Every cycle of a source in alarm: hold time renewed, outputs and buzzer.
void Renew(AlarmSource &s, const SourceConfig &cfg, time_t now) {
  s.HoldUntil = now + Manager_HoldSeconds(cfg.hold);
  Manager_StartActions(cfg.outputs, cfg.hold, cfg.beep);
}

}  // namespace

void Manager_AlarmNotice(int kind, int index, int on) {
  const AlarmNotice n{kAlarmNoticeType, (uint32_t)kind, (uint32_t)index, (uint32_t)on};
  (void)Queue_SendStatus(&n, sizeof n);
}

void Manager_LogAlarm(uint16_t log_type, uint16_t payload) {
  LogItem item{};
  item.Level = LOG_LEVEL_ALARM;
  item.LogType = log_type;
  item.Buffer[0] = (uint8_t)(payload & 0xFF);
  item.Buffer[1] = (uint8_t)(payload >> 8);
  (void)Log_EventPrint(&item);  // a full log or a failed write loses only the item
}

void Manager_StartActions(uint32_t outputs, uint32_t continue_time, uint8_t beep) {
  const uint16_t h = Manager_HoldSeconds(continue_time);
  (void)Manager_HoldOutputs(outputs, h);
  if (beep) Manager_SoundBuzzer(h);
}

int WarningCheck() {
  StateWarning &w = Warning();
  if (!gp_setup_param) return 1;
  const uint32_t n = Manager_SensorInNum();
  const uint16_t level = w.SensorInputLevel.load();
  const uint8_t known = w.SensorLevelKnown.load();
  uint32_t alarm = 0;
  for (uint32_t i = 0; i < n; i++) {
    if (!(known & (i < 8 ? SENSOR_LEVEL_LOW_KNOWN : SENSOR_LEVEL_HIGH_KNOWN))) continue;
    const bool high = level >> i & 1;
    const uint8_t type = gp_setup_param->Event.SensorAlarm[i].SensorType;
    if ((type == 0 && high) || (type == 1 && !high)) alarm |= 1u << i;
  }
  w.SensorAlarmBits.store(alarm);
  uint32_t active = w.SensorActive.load();
  AlarmLight(alarm, active, g_manager.SensorLedReq);
  const time_t now = Manager_Now();
  for (uint32_t i = 0; i < n; i++) {
    AlarmSource &s = g_manager.Sensor[i];
    const SourceConfig cfg = SensorConfig((int)i);
    if (!(alarm >> i & 1)) {
      if (Release(s, g_manager.SensorPulse, active, (int)i, now)) End(ALARM_KIND_SENSOR, "input", (int)i);
      continue;
    }
    const uint8_t m = cfg.main;
    Pulse(s, g_manager.SensorPulse, (int)i, m == 0 ? 0 : Lost(m) ? s.MainPulse : m, now);
    s.RecordMask |= cfg.record;
    if (!(active >> i & 1)) Begin(ALARM_KIND_SENSOR, "input", LOG_SENSOR_TRIGGERED, (int)i, cfg, -1);
    active |= 1u << i;
    Renew(s, cfg, now);
    if (cfg.spot == 0) s.SpotHold = 0;
    else if (!Lost(cfg.spot)) s.SpotHold = cfg.spot;
    if (m == 0) s.MainHold = 0;
    else if (!Lost(m)) s.MainHold = m;
  }
  w.SensorActive.store(active);
  uint32_t record = 0;
  for (const AlarmSource &s : g_manager.Sensor) record |= s.RecordMask;
  gp_state_thread->state_record.SensorRecordMask.store(record);
  Manager_UpdateWarnOSD(WARN_SENSOR, active);
  return 1;
}

int MotionCheck() {
  StateWarning &w = Warning();
  if (!gp_setup_param) return 1;
  uint8_t md[2];
  if (Motion_GetMdStatus(md) == 0) w.MotionAlarmBits.store((uint16_t)(md[0] | md[1] << 8));
  const uint32_t n = Manager_VideoInNum();
  uint32_t motion = w.MotionAlarmBits.load();
  for (uint32_t c = 0; c < n; c++) {
    if (gp_setup_param->Event.MotionAlarm[c].Sensitivity == 0) motion &= ~(1u << c);
  }
  uint32_t active = w.MotionActive.load();
  AlarmLight(motion, active, g_manager.MotionLedReq);
  const time_t now = Manager_Now();
  uint32_t record = 0;
  for (uint32_t c = 0; c < n; c++) {
    AlarmSource &s = g_manager.Motion[c];
    const SourceConfig cfg = MotionConfig((int)c);
    if (gp_setup_param->Event.MotionAlarm[c].Sensitivity == 0) {
      // Switched off: the alarm goes at once, without an end notice.
      s.RecordMask = 0;
      active &= ~(1u << c);
      g_manager.MotionPulse &= ~(1u << c);
      s.MainPulse = s.SpotHold = s.MainHold = 0;
      continue;
    }
    if (motion >> c & 1) {
      const uint8_t m = cfg.main;
      Pulse(s, g_manager.MotionPulse, (int)c, m != 0 && !Lost(m) ? m : 0, now);
      s.RecordMask |= cfg.record;
      if (!(active >> c & 1)) Begin(ALARM_KIND_MOTION, "motion", LOG_MOTION_DETECTED, (int)c, cfg, (int)c);
      active |= 1u << c;
      Renew(s, cfg, now);
      if (cfg.spot != 0 && !Lost(cfg.spot)) s.SpotHold = cfg.spot;
      s.MainHold = m;
    } else if (Release(s, g_manager.MotionPulse, active, (int)c, now)) {
      End(ALARM_KIND_MOTION, "motion", (int)c);
    }
    record |= s.RecordMask;
  }
  w.MotionActive.store((uint16_t)active);
  gp_state_thread->state_record.MotionRecordMask.store(record);
  Manager_UpdateWarnOSD(WARN_MOTION, active & ~(uint32_t)w.VideoLossBits.load());
  return 1;
}
