// Detectors of the alarm manager whose alarms only act (outputs, buzzer,
// mail, log): video loss, disk errors and the recording disk, full logs,
// lock-screen password errors and covered lenses. Entered by the alarm
// manager thread only. A video-loss alarm lasts exactly while the video is
// missing; a cover alarm fires on every sudden darkening, and a channel's
// cover stays marked (and logged once) for the rest of the run. Recording
// stopping for want of a disk, and going on again, goes into the system log.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/diskstate.h"
#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "common/log_format.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/mpp_video_api.h"
#include "platform/language/text_ids.h"
#include "recorder/alarm/manager_detect.h"
#include "recorder/alarm/manager_email.h"
#include "recorder/alarm/manager_output.h"
#include "recorder/alarm/manager_record.h"
#include "recorder/alarm/manager_show.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/core/menu_mutex.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "recorder/media/pthread_record.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"

namespace {

constexpr int32_t kCoverDrop = 3999999;     // a luma drop above this is a covered lens
constexpr uint32_t kDiskBlinkShown = 5;     // cycles the disk letter shows, then one without
constexpr uint32_t kLogBlinkCycles = 10;    // white five cycles, red five
constexpr uint32_t kLogBlinkWhite = 5;
constexpr int kLogFullHoldIndex = 3;        // hold-time index of the log-full buzzer
constexpr int kLogLineBottom = 40;          // text line, pixels above the bottom
constexpr uint16_t kLogLineBackground = 0x0844;

StateWarning &Warning() { return gp_state_thread->state_warning; }
const EVENT_SETUP &Ev() { return gp_setup_param->Event; }

bool Usable(uint32_t status) { return status == DS_ENOUGH; }
bool NoRecording(uint32_t status) {
  return status == DS_LOWSPACE || status == DS_ERROR || status == DS_NODISK || status == DS_UNFORMAT;
}

// System-log item of recording stopping for want of a disk (with its
// reason) or going on again (LogHddFullPayload).
void RecordDiskLog(uint8_t what) {
  LogItem item{};
  item.Level = what == LOG_HDD_FULL_RECORD_AGAIN ? LOG_LEVEL_INFO : LOG_LEVEL_DISK;
  item.LogType = LOG_HDD_FULL;
  item.Buffer[0] = what;
  (void)Log_LogPrint(&item);  // a full log or a failed write loses only the item
}

// Why no disk takes the recording: short of space when a disk that works
// is, else no disk can be written at all.
uint8_t NoDiskReason(uint32_t disks) {
  for (uint32_t d = 0; d < disks; d++)
    if (State_DiskStatus((int)d) == DS_LOWSPACE) return LOG_HDD_FULL_NO_SPACE;
  return LOG_HDD_FULL_NO_DISK;
}

// Start of an alarm of an event record: notice, board event, mail, outputs
// and buzzer.
void EventAlarm(int kind, const char *what, int index, int shown, const EVENT_ACTION &a) {
  Manager_AlarmNotice(kind, index, 1);
  Event_Write("manager", "alarm %s %d start", what, shown);
  Manager_MailAlarm(kind, index, a.Email, -1);
  Manager_StartActions(a.SensorOut, a.ContinueTime, a.Beep);
}

}  // namespace

int VideolossCheck() {
  StateWarning &w = Warning();
  const uint16_t lost = (uint16_t)~gp_state_thread->state_sysmanage.VideoState.load();
  w.VideoLossBits.store(lost);
  if (lost != g_manager.PrevLossBits) {
    const uint16_t newly = (uint16_t)((g_manager.PrevLossBits ^ lost) & lost);
    if (newly != 0) Manager_LogAlarm(LOG_CAMERA_LOSS, newly);
    g_manager.PrevLossBits = lost;
  }
  if (!gp_setup_param) return 1;
  const uint32_t n = Manager_VideoInNum();
  for (uint32_t c = 0; c < n; c++) {
    const uint32_t bit = 1u << c;
    if (!(lost & bit) && (g_manager.LossActive & bit)) {
      g_manager.LossActive &= ~bit;
      Manager_AlarmNotice(ALARM_KIND_VIDEO_LOSS, (int)c, 0);
      Event_Write("manager", "alarm videoloss %u end", c + 1);
    } else if ((lost & bit) && !(g_manager.LossActive & bit)) {
      g_manager.LossActive |= bit;
      EventAlarm(ALARM_KIND_VIDEO_LOSS, "videoloss", (int)c, (int)c + 1, Ev().VideoLoss);
    }
  }
  return 1;
}

int DiskCheck() {
  if (!gp_setup_param) return 1;
  StateWarning &w = Warning();
  const EVENT_ACTION &hd = Ev().Harddisk;
  const uint16_t h = Manager_HoldSeconds(hd.ContinueTime);
  const uint32_t disks = Manager_HddNum();
  for (uint32_t d = 0; d < disks; d++) {
    const uint32_t status = State_DiskStatus((int)d);
    const uint32_t bit = 1u << d;
    if (status == DS_ERROR || status == DS_UNFORMAT) {
      if (g_manager.DiskAlarm & bit) continue;
      Manager_AlarmNotice(ALARM_KIND_DISK, (int)d, 1);
      Event_Write("manager", "alarm disk %c start (status %u)", 'a' + d, status);
      Manager_MailAlarm(ALARM_KIND_DISK, (int)d, hd.Email, -1);
      g_manager.DiskAlarm |= bit;
      w.DiskErrorBits.fetch_or((uint16_t)bit);
      (void)Manager_HoldOutputs(hd.SensorOut, h);
      if (hd.Beep) {
        Manager_SoundBuzzer(h);
        std::printf("DISKERROR,we set beep, diskid=%u\n", d);
      }
    } else if (g_manager.DiskAlarm & bit) {
      g_manager.DiskAlarm &= ~bit;
      w.DiskErrorBits.fetch_and((uint16_t)~bit);
      Manager_AlarmNotice(ALARM_KIND_DISK, (int)d, 0);
      Event_Write("manager", "alarm disk %c end", 'a' + d);
    }
  }
  if (disks == 0) return 1;
  StateRecord &rec = gp_state_thread->state_record;
  uint32_t disk = rec.RecordDisk.load();
  if (NoRecording(State_DiskStatus((int)disk))) {
    for (uint32_t moves = 0; moves < disks && !Usable(State_DiskStatus((int)disk)); moves++)
      disk = (disk + 1) % disks;
    if (Usable(State_DiskStatus((int)disk))) {
      Event_Write("manager", "recording moves to disk %c", 'a' + disk);
      rec.RecordDisk.store((uint8_t)disk);
      if (DiskRecordState.exchange(2) == 1) RecordDiskLog(LOG_HDD_FULL_RECORD_AGAIN);
      // The move silences the buzzer of a full disk; a failed disk's alarm
      // keeps the buzzer its set-up asks for.
      if (g_manager.DiskAlarm == 0) g_manager.BeepFlag.store(BEEP_OFF);
      Manager_UpdateWarnOSD(WARN_DISK, 0);
      Record_Wake();
    } else {
      if (rec.RecordDisk.exchange((uint8_t)disk) != disk) Record_Wake();
      if (DiskRecordState.load() != 1) {
        DiskRecordState.store(1);
        Event_Write("manager", "no disk with enough space: recording stops");
        RecordDiskLog(NoDiskReason(disks));
        // The mail names the number of disks that were tried.
        Manager_MailAlarm(ALARM_KIND_DISK, (int)disks, hd.Email, -1);
        Manager_SoundBuzzer(h);
      }
      if (g_manager.DiskBlink < kDiskBlinkShown) {
        Manager_UpdateWarnOSD(WARN_DISK, 0xFFFF);
        g_manager.DiskBlink++;
      } else {
        Manager_UpdateWarnOSD(WARN_DISK, 0);
        g_manager.DiskBlink = 0;
      }
    }
  }
  if (State_DiskStatus((int)rec.RecordDisk.load()) == DS_ENOUGH && DiskRecordState.load() != 2) {
    if (DiskRecordState.exchange(0) == 1) {
      Event_Write("manager", "disk %c has space: recording resumes", 'a' + rec.RecordDisk.load());
      RecordDiskLog(LOG_HDD_FULL_RECORD_AGAIN);
      Manager_UpdateWarnOSD(WARN_DISK, 0);
    }
  }
  return 1;
}

int PasswordErrorCheck() {
  StateWarning &w = Warning();
  if (w.PasswordErrorFlag.load() == 0) {
    g_manager.PasswordState = 0;
    return 1;
  }
  if (g_manager.PasswordState == 0) {
    g_manager.PasswordState = 1;
    if (gp_setup_param) EventAlarm(ALARM_KIND_PASSWORD, "password", 0, 0, Ev().PasswordError);
    return 1;
  }
  w.PasswordErrorFlag.store(0);
  return 1;
}

int CoverAlarmCheck() {
  StateWarning &w = Warning();
  const uint16_t video = gp_state_thread->state_sysmanage.VideoState.load();
  const uint32_t n = Manager_VideoInNum();
  for (uint32_t c = 0; c < n; c++) {
    if (!(video >> c & 1)) continue;
    VI_CH_LUM_S lum{};
    const HI_S32 r = HI_MPI_VI_GetChnLuma((VI_DEV)(c / 4), (VI_CHN)(c % 4), &lum);
    if (r != HI_SUCCESS) {
      std::printf("get vi luma err:0x%x\n", (unsigned)r);
      return r;
    }
    const int32_t luma = (int32_t)lum.u32Lum;
    const int32_t drop = (int32_t)((uint32_t)g_manager.PrevLuma[c] - (uint32_t)luma);
    if (drop > kCoverDrop) {
      w.CoverBits.fetch_or((uint16_t)(1u << c));
      if (gp_setup_param) EventAlarm(ALARM_KIND_COVER, "cover", (int)c + 1, (int)c + 1, Ev().Cover);
    }
    g_manager.PrevLuma[c] = luma;
  }
  const uint16_t cover = w.CoverBits.load();
  if (cover != g_manager.PrevCoverBits) {
    const uint16_t newly = (uint16_t)((g_manager.PrevCoverBits ^ cover) & cover);
    if (newly != 0) Manager_LogAlarm(LOG_CAMERA_COVER, newly);
    g_manager.PrevCoverBits = cover;
  }
  return 1;
}

int LogCheck() {
  int text = 0;
  if (Log_IsFull(LOG_KIND_SYSTEM)) text = kTextSystemLogFull;
  else if (Log_IsFull(LOG_FULL_EVENT)) text = kTextEventLogFull;
  if (text == 0) return 1;
  if (!g_manager.LogBeepStarted) {
    g_manager.LogBeepStarted = 1;
    Event_Write("manager", "%s log full", text == kTextSystemLogFull ? "system" : "event");
    Manager_SoundBuzzer((uint16_t)Settings_HoldSeconds(kLogFullHoldIndex));
  }
  const uint32_t phase = g_manager.LogBlink;
  g_manager.LogBlink = (phase + 1) % kLogBlinkCycles;
  std::unique_lock<std::mutex> menu(SetupMenuMutex, std::try_to_lock);
  if (!menu.owns_lock() || gp_state_thread->state_main.MainState.load() != MAIN_IDLE) return 1;
  std::lock_guard<std::recursive_mutex> live(LiveOsdMutex);
  const char *s = Language_Text(text);
  const int len = (int)std::strlen(s);
  const int x = (mDisp_info.width - len * FONT_24.load() / 2) / 2;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_print((uint16_t)(x < 0 ? 0 : x), (uint16_t)(mDisp_info.height - kLogLineBottom),
               phase < kLogBlinkWhite ? OSD_COLOR_WHITE : OSD_COLOR_RED, kLogLineBackground, s, FONT_24.load());
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_FULL);
  (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  return 1;
}

void Manager_DetectInit() {
  for (AlarmSource *table : {g_manager.Sensor, g_manager.Motion}) {
    for (int i = 0; i < MANAGER_SOURCES; i++) table[i] = AlarmSource{Manager_Now(), Manager_Now(), 0, 0, 0, 0};
  }
  g_manager.SensorPulse = g_manager.MotionPulse = 0;
  g_manager.LossActive = g_manager.DiskAlarm = 0;
  g_manager.PasswordState = 0;
  g_manager.PrevLossBits = 0;
  g_manager.PrevCoverBits = 0;
  std::memset(g_manager.PrevLuma, 0, sizeof g_manager.PrevLuma);
  g_manager.SensorLedReq = g_manager.MotionLedReq = 0;
  g_manager.DiskBlink = 0;
  g_manager.LogBeepStarted = 0;
  g_manager.LogBlink = 0;
  StateWarning &w = Warning();
  w.SensorActive.store(0);
  w.MotionActive.store(0);
  w.SensorAlarmBits.store(0);
  w.MotionAlarmBits.store(0);
  w.VideoLossBits.store(0xFFFF);
  w.CoverBits.store(0);
  w.DiskErrorBits.store(0);
}
