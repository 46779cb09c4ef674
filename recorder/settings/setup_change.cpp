// Change routines of the configuration sections, shared by the menu saves
// and the network path: copy what differs into gp_setup_param and apply it
// at once (encoder rebuild and bit rates, recording restart, time zone, key
// tone, display, network, auto-lock), and the system page's disk format and
// clock setting. Entered by the setup thread and the save thread, one
// change at a time under the settings lock; the settle pause of a quality
// change runs after it, never under it. Waits on the record writer and
// the encoder are bounded. Never writes a section file and never prints a
// section's contents (user and net images hold passwords).
#include "recorder/settings/setup_change.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/front_msg.h"
#include "common/log_format.h"
#include "common/pthread_signal.h"
#include "common/setting_check.h"
#include "common/settings_table.h"
#include "common/user_access.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "recorder/alarm/pthread_manager.h"
#include "recorder/core/net_outbox.h"
#include "recorder/core/power_request.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/rtc.h"
#include "recorder/settings/setup_check.h"
#include "recorder/settings/setup_exchange.h"
#include "recorder/settings/setup_param.h"
#include "recorder/settings/service/setup_network.h"
#include "recorder/settings/service/setup_timezone.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_cfg.h"
#include "recorder/media/log.h"
#include "recorder/media/motion.h"
#include "recorder/media/mpp_video.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/media/pthread_enc.h"
#include "recorder/osd/osd_draw.h"
#include "recorder/osd/osd_msgbox.h"

namespace {
constexpr int64_t QUALITY_SETTLE_MS = 500;       // pause before the bit rates of a change are set
constexpr uint8_t FORMAT_WATCHDOG_VALUE = 90;    // 900 s: a format outlasts the usual period
constexpr int NOTICE_RESTART_TEXT = 42;          // "system will restart" text of the notice

std::atomic<int> g_record_stop_ms{MAIN_RECORD_STOP_WAIT_MS};  // bound of the waits on the writer
std::atomic<int> g_pause_ms{2000};                            // format pauses
std::atomic<uint64_t> g_quality_pauses{0};                     // settle pauses taken so far
constexpr uint8_t LOG_CONFIG_UNNAMED = 0xFF;                   // "Change config": no section named

int Entries(int count) { return count < 16 ? count : 16; }  // real inputs, never entry 16
int VideoEntries() { return Entries(gp_state_thread->state_main.DevInfo.VideoInNum); }
// Records of the Record section a save takes: the channels and the all-channels record.
int RecordEntries() { return VideoEntries() + 1; }

template <typename T>
const uint8_t *Bytes(const T *p) {
  return reinterpret_cast<const uint8_t *>(p);
}
template <typename T>
uint8_t *Bytes(T *p) {
  return reinterpret_cast<uint8_t *>(p);
}

// Asks the record writer to close its file and waits, bounded, until it
// did. Result 1 closed (or nothing was recorded), 0 still recording.
int Setup_StopRecording() { return Main_StopRecording(g_record_stop_ms.load()); }
// Recording closes its file (if one is open) and starts a new one.
void Setup_RestartRecording() { gp_state_thread->state_sysmanage.RecordStopRequest.store(2); }

// Under the rebuild's locks, between the old channels' destruction and the
// new ones' creation: the new record settings and the capture rates of the
// shown layout.
void Setup_StoreRecordChannels(void *ctx) {
  const RECORD_SETUP *image = static_cast<const RECORD_SETUP *>(ctx);
  (void)Settings_TakeSaved(SETUP_ID_RECORD, SAVE_RECORD_CHANNELS, Bytes(image), Bytes(&gp_setup_param->Record),
                           RecordEntries());
  const DisplayState &d0 = gp_state_thread->state_sysmanage.LiveDisplay[0];
  int windows = 0, first = 0;
  if (Mpp_GetSplitLayout((int)d0.SplitMode.load(), (int)d0.CurChannel.load() - 1, &windows, &first) == 0) {
    for (int vo : {VO_DEV_VGA, VO_DEV_TV}) (void)Mpp_SetViFrameRate(vo, windows, first);
  }
}

// A resolution changed: recording stops, every encoder channel is rebuilt
// with the new settings (in the encoder's lock order), recording restarts
// in a new file.
void Setup_RebuildRecord(const RECORD_SETUP *image) {
  if (!Setup_StopRecording()) V_FAIL("encoder rebuilt while the record file is still open\n");
  if (Enc_RebuildVideoChannelsWith(Setup_StoreRecordChannels, const_cast<RECORD_SETUP *>(image)) != 0)
    std::printf("Setup_SaveRecord():error In function Enc_SetParam(VIDEO_MAIN_STREAM)\n");
  Setup_RestartRecording();
}

template <typename T>
bool Differs(const T &a, const T &b) {
  return std::memcmp(&a, &b, sizeof(T)) != 0;
}

std::atomic<SetupPauseFn> g_settle_pause{nullptr};  // the settle pause; null: Clock_SleepMs
thread_local uint32_t t_settle_channels = 0;        // channels whose quality this thread changed

// After the settings lock: one settle pause for every quality change the
// thread made under it, then each of those channels' bit rate as the
// settings hold it now (a later change in between wins).
void Setup_SettleQualities() {
  const uint32_t channels = t_settle_channels;
  t_settle_channels = 0;
  if (channels == 0) return;
  const SetupPauseFn pause = g_settle_pause.load();
  if (pause) pause(QUALITY_SETTLE_MS);
  else Clock_SleepMs(QUALITY_SETTLE_MS);
  g_quality_pauses.fetch_add(1);
  SetupSettingsLock lock(Setup_SettingsMutex());
  for (int c = 0; c < VideoEntries(); c++) {
    if (!(channels & (1u << c))) continue;
    const REC_BASIC &b = gp_setup_param->Record.RecBasic[c];
    const uint32_t level = gp_state_thread->state_sysmanage.RateLevel[c].load();
    const int size_class = Enc_SizeClassOf(Enc_SizeCodeOfResolution(b.Resolution));
    if (Enc_SetBitRate(1, c, b.Quality, size_class, level) != 0)
      V_FAIL("channel %d: bit rate of quality %u not set\n", c + 1, b.Quality);
  }
}
}  // namespace

bool Setup_SaveAccepted(int id, int save_id, const void *image, int records) {
  SetupSettingsLock lock(Setup_SettingsMutex());
  std::string why;
  const uint8_t *now = Bytes(Setup_SectionPtr(gp_setup_param, id));
  if (Setup_JudgeSave(id, save_id, now, Bytes(image), records, &why) == 0) return true;
  std::printf("section %s, save %d refused, nothing changed: %s\n", kSetupSection[id].name, save_id, why.c_str());
  Event_Write("setup", "section %s save %d refused: %s", kSetupSection[id].name, save_id, why.c_str());
  return false;
}

int Setup_ChangeRecord(const RECORD_SETUP *image, int save_id, int *changed) {
  SetupSettingsLock lock(Setup_SettingsMutex());
  if (!Setup_SaveAccepted(SETUP_ID_RECORD, save_id, image, RecordEntries())) return 0;
  RECORD_SETUP &d = gp_setup_param->Record;
  const RECORD_SETUP before = d;
  const int n = VideoEntries();
  if (save_id == SAVE_RECORD_CHANNELS) {
    for (int c = 0; c < RecordEntries() && c < SETUP_CHANNEL_ENTRIES; c++) {
      if (image->RecBasic[c].Resolution != d.RecBasic[c].Resolution) {
        *changed = 1;
        Setup_RebuildRecord(image);
        return 1;
      }
    }
  }
  if (Settings_TakeSaved(SETUP_ID_RECORD, save_id, Bytes(image), Bytes(&d), RecordEntries()) == 0) return 1;
  *changed = 1;
  if (d.Overwrite != before.Overwrite) {
    PTHREAD_SIGNAL msg{};
    msg.start_id = PTHREAD_SETUP;
    msg.m_signal = DISKM_CHECK_SPACE;
    if (!pthread_send_signal_nowait(&msg, PTHREAD_DISKM, 0))
      V_FAIL("disk manager mailbox: full, space check not asked\n");
    std::printf("####diskm check####\n");
  }
  // Entry n holds the page's all-channels choice: no encoder behind it.
  // The new bit rates come after the settle pause, which runs once the
  // settings lock is let go (a login's copy of the settings waits for none).
  uint32_t changed_quality = 0;
  for (int c = 0; c < n; c++)
    if (d.RecBasic[c].Quality != before.RecBasic[c].Quality) changed_quality |= 1u << c;
  if (changed_quality) {
    t_settle_channels |= changed_quality;
    Setup_AfterSettingsLock(Setup_SettleQualities);
  }
  return 1;
}

uint64_t Setup_QualityPauses() { return g_quality_pauses.load(); }

void Setup_SetSettlePause(SetupPauseFn pause) { g_settle_pause.store(pause); }

void Setup_LogSectionSaved(int section, bool remote) {
  const uint16_t type = remote ? LOG_CHANGE_CONFIG_REMOTE : LOG_CHANGE_CONFIG;
  const bool named = section >= 0 && section < LOG_CONFIG_SECTIONS;
  const uint8_t what = named ? (uint8_t)(LOG_CONFIG_SECTION_BASE + section) : LOG_CONFIG_UNNAMED;
  if (!Log_Item(type, LOG_LEVEL_INFO, what)) V_FAIL("log item %u of section %d: not written\n", type, section);
}

int Setup_ChangeCamera(const CAMERA_SETUP image[SETUP_CHANNEL_ENTRIES], int, int *changed) {
  SetupSettingsLock lock(Setup_SettingsMutex());
  if (!Setup_SaveAccepted(SETUP_ID_CAMERA, SAVE_CAMERA, image)) return 0;
  // Colours are driven live by the colour page; PTZ reads the section per command.
  if (std::memcmp(gp_setup_param->Camera, image, sizeof gp_setup_param->Camera) != 0) {
    std::memcpy(gp_setup_param->Camera, image, sizeof gp_setup_param->Camera);
    *changed = 1;
  }
  return 1;
}

int Setup_ChangeEvent(const EVENT_SETUP *image, int save_id, int *changed) {
  if (save_id < SAVE_EVENT_FIRST || save_id > SAVE_EVENT_LAST) return 1;
  SetupSettingsLock lock(Setup_SettingsMutex());
  if (!Setup_SaveAccepted(SETUP_ID_EVENT, save_id, image)) return 0;
  EVENT_SETUP &d = gp_setup_param->Event;
  uint8_t sensitivity[SETUP_CHANNEL_ENTRIES];
  for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++) sensitivity[c] = d.MotionAlarm[c].Sensitivity;
  // Every record the section holds, the all-inputs and all-channels records too.
  *changed = Settings_TakeSaved(SETUP_ID_EVENT, save_id, Bytes(image), Bytes(&d)) > 0 ? 1 : 0;
  for (int c = 0; c < VideoEntries(); c++)
    if (d.MotionAlarm[c].Sensitivity != sensitivity[c]) Motion_SetThreshold(c, d.MotionAlarm[c].Sensitivity);
  return 1;
}

int Setup_ChangeDisplay(const DISPLAY_SETUP *image, int, int *changed) {
  SetupSettingsLock lock(Setup_SettingsMutex());
  if (!Setup_SaveAccepted(SETUP_ID_DISPLAY, SAVE_DISPLAY, image)) return 0;
  DISPLAY_SETUP &d = gp_setup_param->Display;
  bool vga = image->VGAMode != d.VGAMode;
  (void)Settings_TakeSaved(SETUP_ID_DISPLAY, SAVE_DISPLAY, Bytes(image), Bytes(&d));
  // The VGA output is restarted in the new mode and laid out again (nothing
  // before the outputs run).
  if (vga && Mpp_ApplyVgaMode(d.VGAMode) != 0)
    std::printf("Setup_ChangeDisplay: VGA output not set to mode %u\n", d.VGAMode);
  *changed = 1;  // a display save always rewrites its file
  return 1;
}

int Setup_ChangeSystem(const SYSTEM_SETUP *image, int save_id, int *changed,
                       int *standard_changed, int *language_changed) {
  SetupSettingsLock lock(Setup_SettingsMutex());
  if (!Setup_SaveAccepted(SETUP_ID_SYSTEM, save_id, image)) return 0;
  SYSTEM_SETUP &d = gp_setup_param->System;
  const SYSTEM_SETUP before = d;
  if (Settings_TakeSaved(SETUP_ID_SYSTEM, save_id, Bytes(image), Bytes(&d)) > 0) *changed = 1;
  if (d.TimeZone != before.TimeZone) {
    Setup_SetTimeZone(d.TimeZone);
    // Record files are named by local time: the next one is named in the new zone.
    Setup_RestartRecording();
  }
  if (d.KeyTone != before.KeyTone) Setup_SetKeyTone(d.KeyTone);
  if (d.Language != before.Language) *language_changed = 1;
  if (d.VideoStandard != before.VideoStandard) *standard_changed = 1;
  if (save_id == SAVE_SYSTEM_ADVANCED) {
    const int32_t seconds = Settings_AutoLockSeconds(d.AutoLock);
    if (seconds > 0) gp_state_thread->state_sysmanage.AutoLockLeft.store(seconds);
  }
  return 1;
}

int Setup_ChangeUser(USER_RECORD image[SETUP_USER_COUNT], int save_id, int *changed) {
  SetupSettingsLock lock(Setup_SettingsMutex());
  // The channel rights of users other than admin are held as every channel
  // or none, in the image the caller writes as in memory.
  (void)Settings_ToHeldForm(SETUP_ID_USER, Bytes(image));
  // Nobody is locked out: every enabled entry can log in, and someone
  // enabled keeps the rights to change the settings.
  if (!Setup_SaveAccepted(SETUP_ID_USER, save_id, image)) return 0;
  // A deleted or disabled user keeps no password (the caller writes image).
  (void)User_ClearDisabledPasswords(image);
  if (std::memcmp(gp_setup_param->User, image, sizeof gp_setup_param->User) == 0) {
    *changed = 0;
    return 1;
  }
  std::memcpy(gp_setup_param->User, image, sizeof gp_setup_param->User);
  *changed = 1;
  return 1;
}

namespace {
// A date the board clock keeps, with every field of the time in range.
bool ValidDateTime(const struct tm &tm) {
  return SettingCheck_ClockDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) && tm.tm_hour >= 0 &&
         tm.tm_hour <= 23 && tm.tm_min >= 0 && tm.tm_min <= 59 && tm.tm_sec >= 0 && tm.tm_sec <= 59;
}
}  // namespace

namespace {
// The clock's change in the system log: the time set and the time it was
// (local times of the recorder's zone).
void Setup_LogClockSet(time_t before, time_t now) {
  char from[24] = "?", to[24] = "?", note[80];
  struct tm a{}, b{};
  if (localtime_r(&before, &a)) std::strftime(from, sizeof from, "%Y-%m-%d %H:%M:%S", &a);
  if (localtime_r(&now, &b)) std::strftime(to, sizeof to, "%Y-%m-%d %H:%M:%S", &b);
  std::snprintf(note, sizeof note, "Clock set to %s (was %s)", to, from);
  if (!Log_Note(LOG_LEVEL_INFO, note)) V_FAIL("system log: %s not written\n", note);
}
}  // namespace

int Setup_SetDateTime(struct tm tm) {
  if (!ValidDateTime(tm)) {
    V_FAIL("date %04d-%02d-%02d %02d:%02d:%02d refused: outside 2000-2037 or a field out of range\n",
           tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return 0;
  }
  SetupSettingsLock lock(Setup_SettingsMutex());
  tm.tm_isdst = -1;
  struct tm local = tm;
  const time_t t = mktime(&local);
  if (t == (time_t)-1) {
    V_FAIL("date %04d-%02d-%02d: cannot be converted\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return 0;
  }
  const time_t before = Clock_WallNow();
  int ok = Setup_StopRecording();
  if (ok && !RTC_SetTime(&local)) {
    V_FAIL("clock chip: time not taken, board clock left as it was\n");
    ok = 0;
  }
  if (ok) {
    std::printf("Buffer = date -s %02d%02d%02d%02d%04d.%02d \n", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_year + 1900, local.tm_sec);
    if (!Clock_SetWall(t)) {
      V_FAIL("board clock: offset not stored for the other programs\n");
      ok = 0;
    }
    Event_Write("clock", "set %lld", (long long)t);
    Setup_LogClockSet(before, t);
  }
  Setup_RestartRecording();
  return ok;
}

namespace {
// The watchdog gets the long period of a format and the panel is told.
void Setup_FeedWatchdogForFormat() {
  StateThread *st = gp_state_thread;
  st->state_sysmanage.WatchdogValue.store(FORMAT_WATCHDOG_VALUE);
  (void)WatchDogCheck(0);
}

// What a format stopped, so that a failure can start it again.
struct FormatStopped {
  bool recording = false;
  bool net = false;
  bool diskm = false;
  bool logs = false;
};

// After a failed format: disks found again, the disk thread, the logs, the
// daemon's modules and recording start as they were.
void Setup_FormatRestart(const FormatStopped &s) {
  if (s.diskm) {
    (void)Diskm_CheckDiskAttached();
    if (!Diskm_DoRun(1)) V_FAIL("disk thread not started again\n");
  }
  if (s.logs && (!Log_InitLogfile() || !Log_InitEventFile())) V_FAIL("logs not opened again\n");
  if (s.net && !Queue_StartNet()) std::printf("Setup_Format:Queue_StartNet() FAILURE!\n");
  if (s.recording) Setup_RestartRecording();
}

int Setup_FormatFailed(const FormatStopped &s) {
  Setup_FormatRestart(s);
  return 0;
}
}  // namespace

void Setup_SetFormatPauseMs(int ms) { g_pause_ms.store(ms < 0 ? 0 : ms); }
void Setup_SetRecordStopWaitMs(int ms) { g_record_stop_ms.store(ms < 0 ? 0 : ms); }

int Setup_Format(int type, const int *disks) {
  if (type < FORMAT_DISKS || type > FORMAT_EVENTLOG) {
    std::printf("Setup_Format: Format Type Error:%d\n", type);
    return 1;
  }
  SetupSettingsLock lock(Setup_SettingsMutex());
  FormatStopped stopped;
  if (type == FORMAT_SYSLOG || type == FORMAT_EVENTLOG) {
    stopped.net = Queue_StopNet() == 1;
    if (!stopped.net) std::printf("Setup_Format:Queue_StopNet() FAILURE!\n");
    if (type == FORMAT_SYSLOG ? Log_DeleteLogfile() : Log_DeleteEventfile()) return 1;
    std::printf(type == FORMAT_SYSLOG ? "Setup_Format:Log_DeleteLogfile FAILURE!\n"
                                      : "Setup_Format:Log_DeleteEventfile FAILURE!\n");
    return Setup_FormatFailed(stopped);
  }
  stopped.recording = true;
  if (!Setup_StopRecording()) {
    std::printf("Setup_Format->Record not exit!\n");
    return Setup_FormatFailed(stopped);
  }
  stopped.net = Queue_StopNet() == 1;
  if (!stopped.net) std::printf("Setup_Format:Queue_StopNet() FAILURE!\n");
  if (!Diskm_DoRun(0)) {
    std::printf("Setup_Format:Diskm_DoRun(0)--Stop FAILURE!\n");
    return Setup_FormatFailed(stopped);
  }
  stopped.diskm = true;
  if (type == FORMAT_STOP_ONLY) return 1;
  stopped.logs = true;
  if (!Log_CloseLogfile()) {
    std::printf("Setup_Format:Log_CloseLogfile FAILURE!\n");
    return Setup_FormatFailed(stopped);
  }
  const int hdd = gp_state_thread->state_main.DevInfo.HddNum;
  for (int i = 0; i < hdd && disks; i++) {
    if (disks[i] != 1) continue;
    Setup_FeedWatchdogForFormat();
    Clock_SleepMs(g_pause_ms.load());
    // Only a script that ended with status 0 has formatted the disk.
    char note[64];
    if (Diskm_FormatDisk((char)i) != 1) {
      std::printf("Setup_Format: disk %d not formatted\n", i + 1);
      const int r = Setup_FormatFailed(stopped);  // the logs are open again
      std::snprintf(note, sizeof note, "Disk format: HDD-%d failed", i + 1);
      if (!Log_Note(LOG_LEVEL_DISK, note)) V_FAIL("system log: %s not written\n", note);
      return r;
    }
    // The log of this run may be on the disk just formatted: the next start tells it.
    std::snprintf(note, sizeof note, "Disk format: HDD-%d OK", i + 1);
    Setup_KeepNoteForNextStart(note);
  }
  const char *const *texts = menuValueInCurLang.load();
  (void)OSD_ShowNoticeBox(texts ? texts[NOTICE_RESTART_TEXT] : nullptr);
  Clock_SleepMs(g_pause_ms.load());
  OSD_FB_ClearAllPages();
  if (Cmd_Run({"reboot"}) != 0) V_FAIL("reboot refused\n");
  // On the host the restart is the recorder ending in order.
  (void)Main_RequestPower("reset");
  return 1;
}

namespace {
// One format at a time from the console; the system page runs its own.
std::atomic<bool> g_console_format{false};

// format hdd <disk 1-8>[,<disk>...] | syslog | eventlog
int Setup_CmdFormat(const std::vector<std::string> &w, std::string &out) {
  int type = 0;
  auto disks = std::make_shared<std::array<int, STATE_DISKS>>();
  disks->fill(0);
  if (w.size() == 3 && w[1] == "hdd") {
    type = FORMAT_DISKS;
    size_t start = 0;
    while (start <= w[2].size()) {
      const size_t comma = w[2].find(',', start);
      const std::string one = w[2].substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      char *end = nullptr;
      const long d = std::strtol(one.c_str(), &end, 10);
      if (one.empty() || !end || *end || d < 1 || d > gp_state_thread->state_main.DevInfo.HddNum) {
        out = "disk " + one + ": not a disk of this board (1-" +
              std::to_string(gp_state_thread->state_main.DevInfo.HddNum) + ")";
        return 0;
      }
      (*disks)[(size_t)d - 1] = 1;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (w.size() == 2 && (w[1] == "syslog" || w[1] == "eventlog")) {
    type = w[1] == "syslog" ? FORMAT_SYSLOG : FORMAT_EVENTLOG;
  } else {
    out = "usage: format hdd <disk>[,<disk>...] | syslog | eventlog";
    return 0;
  }
  bool idle = false;
  if (!g_console_format.compare_exchange_strong(idle, true)) {
    out = "a format is already running";
    return 0;
  }
  try {
    std::thread([type, disks] {
      const int r = Setup_Format(type, disks->data());
      // As the system page does: the daemon's modules start again after a log deletion.
      if (r == 1 && type != FORMAT_DISKS && !Queue_StartNet()) std::printf("Setup_Format:Queue_StartNet() FAILURE!\n");
      Event_Write("setup", "format type %d -> %d", type, r);
      g_console_format.store(false);
    }).detach();
  } catch (const std::system_error &) {
    g_console_format.store(false);
    out = "no thread for the format";
    return 0;
  }
  out = "format started (result in \"events setup\")";
  return 1;
}
}  // namespace

void Setup_RegisterFormatConsole() {
  Console_Register("format", "hdd <disk>[,<disk>...] | syslog | eventlog  the system page's disk format and log deletion",
                   Setup_CmdFormat);
}
