// Working copies of the menus and their saving. Each save routine starts
// its section image from the live section and writes only the fields of its
// page into it, so the change routine's comparison sees exactly what the
// page changed and the file is rewritten only then. Entered by the menu
// thread. Never prints a password or a user's record.
#include "recorder/setup/para_menu.h"

#include <cstdio>
#include <cstring>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "platform/clock.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/power_request.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/setup_param.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"

namespace {

constexpr int kColourOffset = 128;      // brightness and hue are shown 0-255 around 128
constexpr int kShownRateMin = 2;        // rate levels 0 and 1 are shown as 2
constexpr int kTitleKept = SETTING_TITLE_MAX;  // bytes of a channel title the menus keep
constexpr uint8_t kPtzSpeedSaved = 2;   // pan-tilt and zoom speed written by a camera save
constexpr int kMaskChannels = 16;       // record masks are written from flags 0-15
constexpr int kAlarmOutputs = 4;
constexpr int kStandardRestartMs = 2000;
constexpr int kMotionRowsNtsc = 15;

const DevInfo &Dev() { return gp_state_thread->state_main.DevInfo; }
// Entries 0..VideoInNum (the last is the all-channels entry), at most 17.
int ChannelEntries() { return Dev().VideoInNum < 16 ? Dev().VideoInNum + 1 : SETUP_CHANNEL_ENTRIES; }
int SensorEntries() { return Dev().SensorInNum < 16 ? Dev().SensorInNum + 1 : SETUP_CHANNEL_ENTRIES; }
int Outputs() { return Dev().SensorOutNum < kAlarmOutputs ? Dev().SensorOutNum : kAlarmOutputs; }
int MotionRows() {
  return gp_state_thread->state_main.VideoType.load() == 1 ? SETUP_MOTION_ROWS : kMotionRowsNtsc;
}
uint8_t ShownRate(uint32_t level) { return (uint8_t)(level <= 1 ? kShownRateMin : level); }

void FlagsFromMask(uint8_t *flags, int count, uint32_t mask) {
  for (int k = 0; k < count; k++) flags[k] = (uint8_t)((mask >> k) & 1);
}
// Bits of the board's real channels.
uint32_t ChannelBits() {
  const int n = Dev().VideoInNum < kMaskChannels ? Dev().VideoInNum : kMaskChannels;
  return n <= 0 ? 0 : (uint32_t)((1ull << n) - 1);
}
// Record channels as the page shows them: flag k channel k + 1, flag 16
// "all" when every channel records (or the record's own all bit is set).
void RecordFlags(uint8_t flags[kMaskChannels + 1], uint32_t mask) {
  FlagsFromMask(flags, kMaskChannels + 1, mask);
  const uint32_t all = ChannelBits();
  if (all && (mask & all) == all) flags[kMaskChannels] = 1;
}
// A mask from flags 0..count-1; the stored bits from count up stay as they were.
uint32_t MaskFromFlags(const uint8_t *flags, int count, uint32_t stored) {
  uint32_t mask = stored & ~((1u << count) - 1);
  for (int k = 0; k < count; k++)
    if (flags[k]) mask |= 1u << k;
  return mask;
}
// What the page shows is what is stored: "all" records every channel.
uint32_t RecordMask(const uint8_t *flags) {
  if (flags[kMaskChannels]) return ChannelBits();
  uint32_t mask = 0;
  for (int k = 0; k < kMaskChannels; k++)
    if (flags[k]) mask |= 1u << k;
  return mask;
}
// A u32 right shown through its low byte: unchanged flags keep the stored word.
uint32_t WidenRight(uint8_t flag, uint32_t stored) { return (stored & 0xFF) == flag ? stored : flag; }

void InitRecord(sp_setup_object *pso, int id) {
  const RECORD_SETUP &s = gp_setup_param->Record;
  RECORD_SETUP &c = pso->RecordCopy;
  if (id == PARA_RECORD_OPTIONS) {
    c.Overwrite = s.Overwrite;
    c.TimeStamp = s.TimeStamp;
    return;
  }
  const int n = id == PARA_RECORD_SCHEDULE ? SETUP_CHANNEL_ENTRIES : ChannelEntries();
  for (int e = 0; e < n; e++) {
    REC_BASIC &d = c.RecBasic[e];
    const REC_BASIC &b = s.RecBasic[e];
    if (id == PARA_RECORD_SCHEDULE) {
      std::memcpy(d.Schedule, b.Schedule, sizeof d.Schedule);
    } else {
      d.Quality = b.Quality;
      d.FrameRate = ShownRate(b.FrameRate);
      d.PreFrameRate = ShownRate(b.PreFrameRate);
      d.Resolution = b.Resolution;
      d.AudioChannel = b.AudioChannel;
    }
  }
}

void InitCamera(sp_setup_object *pso) {
  for (int e = 0; e < ChannelEntries(); e++) {
    const CAMERA_SETUP &s = gp_setup_param->Camera[e];
    CameraMenuParam &c = pso->CameraCopy[e];
    std::memset(c.Name, 0, sizeof c.Name);
    for (int i = 0; i < kTitleKept && s.PTZName[i]; i++) c.Name[i] = s.PTZName[i];
    c.PtzProtocol = (uint8_t)s.PTZProtocol;
    c.BaudRate = s.BaudRate;
    c.PtzAddress = (uint8_t)s.PTZAddress;
    c.Brightness = (uint16_t)(s.Brightness + kColourOffset);
    c.Contrast = (uint16_t)s.Contrast;
    c.Saturation = (uint16_t)s.Saturation;
    c.Hue = (uint16_t)(s.Hue + kColourOffset);
  }
}

// What an alarm input and a motion record share: recorded channels,
// outputs, hold time, pop-up channels, buzzer and e-mail.
template <typename Menu, typename Alarm>
void InitActions(Menu &m, const Alarm &a) {
  RecordFlags(m.RecordChannel, a.LinkRecord);
  FlagsFromMask(m.AlarmOut, Outputs(), a.SensorOut);
  m.ContinueTime = a.ContinueTime;
  m.MainChannel = a.PopupMain;
  m.SpotChannel = a.PopupSpot;
  m.Beep = a.Beep;
  m.Email = a.Email;
}

// ---- The alarm page's copy and the Event section ------------------------------
// The page's records convert to section records and back as a whole; which
// fields a save takes is the settings table's (by the save id).

void SensorFromRecord(const SENSOR_ALARM &a, SensorMenuParam &m) {
  std::memcpy(m.SensorText, a.SensorName, sizeof m.SensorText);
  m.SensorType = a.SensorType;
  m.SensorSpare = a.reserved;
  InitActions(m, a);
  m.PtzChannel = a.LinkPTZ;
  m.PtzPresetBefore = a.Prtset;
  m.PtzPresetAfter = a.Curset;
}

void SensorToRecord(const SensorMenuParam &m, SENSOR_ALARM &a) {
  // A bounded copy: a name of 16 characters fills the field without a NUL.
  std::memset(a.SensorName, 0, sizeof a.SensorName);
  std::memcpy(a.SensorName, m.SensorText, strnlen(m.SensorText, sizeof m.SensorText));
  a.SensorType = m.SensorType;
  a.reserved = m.SensorSpare;
  a.ContinueTime = m.ContinueTime;
  a.Beep = m.Beep;
  a.LinkRecord = RecordMask(m.RecordChannel);
  a.SensorOut = MaskFromFlags(m.AlarmOut, Outputs(), a.SensorOut);
  a.LinkPTZ = m.PtzChannel;
  a.Prtset = m.PtzPresetBefore;
  a.Curset = m.PtzPresetAfter;
  a.PopupMain = m.MainChannel;
  a.PopupSpot = m.SpotChannel;
  a.Email = m.Email;
}

void MotionFromRecord(const MOTION_ALARM &a, MotionMenuParam &m, uint8_t *custom) {
  m.Sensitivity = a.Sensitivity;
  int off = 0;
  for (int r = 0; r < MotionRows(); r++) {
    for (int col = 0; col < MENU_MOTION_COLUMNS; col++) {
      m.Area[r][col] = (uint8_t)((a.Area[r] >> col) & 1);
      if (!m.Area[r][col]) off = 1;
    }
  }
  if (custom) *custom = (uint8_t)off;
  InitActions(m, a);
}

void MotionToRecord(const MotionMenuParam &m, MOTION_ALARM &a) {
  a.ContinueTime = m.ContinueTime;
  a.Beep = m.Beep;
  a.Sensitivity = m.Sensitivity;
  for (int r = 0; r < MotionRows(); r++) {
    uint32_t row = a.Area[r] & ~SETUP_MOTION_ROW_BITS;
    for (int col = 0; col < MENU_MOTION_COLUMNS; col++)
      if (m.Area[r][col]) row |= 1u << col;
    a.Area[r] = row;
  }
  a.LinkRecord = RecordMask(m.RecordChannel);
  a.SensorOut = MaskFromFlags(m.AlarmOut, Outputs(), a.SensorOut);
  a.PopupMain = m.MainChannel;
  a.PopupSpot = m.SpotChannel;
  a.Email = m.Email;
}

EVENT_ACTION *Actions(EVENT_SETUP &e, int i) {
  EVENT_ACTION *a[] = {&e.Harddisk, &e.VideoLoss, &e.Cover, &e.PasswordError};
  return a[i];
}
constexpr int kActions = 4;  // AlarmMenuIndex: disk, video loss, cover, password

void ActionFromRecord(const EVENT_ACTION &a, AlarmMenuParam &m) {
  m.ContinueTime = a.ContinueTime;
  FlagsFromMask(m.AlarmOut, kAlarmOutputs, a.SensorOut);
  m.Beep = a.Beep;
  m.Email = a.Email;
}

void ActionToRecord(const AlarmMenuParam &m, EVENT_ACTION &a) {
  a.ContinueTime = m.ContinueTime;
  a.Beep = m.Beep;
  a.Email = m.Email;
  a.SensorOut = MaskFromFlags(m.AlarmOut, kAlarmOutputs, a.SensorOut);
}

// The records the page holds: inputs and channels 0..count (the last the
// all-inputs or all-channels record).
void EventToSection(const EventMenuParam &m, EVENT_SETUP &e) {
  for (int i = 0; i < SensorEntries(); i++) SensorToRecord(m.Sensor[i], e.SensorAlarm[i]);
  for (int c = 0; c < ChannelEntries(); c++) MotionToRecord(m.Motion[c], e.MotionAlarm[c]);
  for (int i = 0; i < kActions; i++) ActionToRecord(m.Alarm[i], *Actions(e, i));
}

void EventFromSection(const EVENT_SETUP &e, EventMenuParam &m, uint8_t *custom) {
  for (int i = 0; i < SensorEntries(); i++) SensorFromRecord(e.SensorAlarm[i], m.Sensor[i]);
  for (int c = 0; c < ChannelEntries(); c++) MotionFromRecord(e.MotionAlarm[c], m.Motion[c], custom ? custom + c : nullptr);
  for (int i = 0; i < kActions; i++) ActionFromRecord(*Actions(const_cast<EVENT_SETUP &>(e), i), m.Alarm[i]);
}

// The Event section as the alarm page loaded it, in the form the page
// writes it back (menu thread): a save takes only the values the page
// changed since, so what another client stored meanwhile stays.
EVENT_SETUP g_event_loaded;

void InitEvent(sp_setup_object *pso) {
  g_event_loaded = gp_setup_param->Event;
  EventFromSection(g_event_loaded, pso->EventCopy, pso->AreaCustom);
  EventToSection(pso->EventCopy, g_event_loaded);
}

void InitSystem(sp_setup_object *pso) {
  const SYSTEM_SETUP &s = gp_setup_param->System;
  SysMenuParam &c = pso->SysCopy;
  c.DateFormat = (uint8_t)s.DateFormat;
  c.TimeZone = s.TimeZone;
  c.DstMode = (uint8_t)s.DaylightSaving;
  c.DeviceID = s.DeviceID;  // the high byte is 0
  c.KeyTone = s.KeyTone;
  c.PasswdSwitch = s.PasswdSwitch;
  c.Language = (uint8_t)s.Language;
  c.VideoStandard = s.VideoStandard;
  c.AutoLock = (uint8_t)s.AutoLock;
}

void InitUser(sp_setup_object *pso) {
  for (int u = 0; u < SETUP_USER_COUNT; u++) {
    const USER_RECORD &r = gp_setup_param->User[u];
    UserMenuEntry &e = pso->UserCopy[u];
    e.ValidUser = r.ValidUser;
    std::memcpy(e.UserName, r.UserName, sizeof e.UserName);
    std::memcpy(e.Password, r.Password, sizeof e.Password);
    e.LocalSysSetup = r.LocalAccess.SysSetup;
    e.LocalSearch = (uint8_t)r.LocalAccess.Search;
    e.LocalRecord = r.LocalAccess.Record;
    e.LocalLog = r.LocalAccess.Log;
    e.LocalPTZ = r.LocalAccess.PTZ;
    e.LocalBackup = r.LocalAccess.Backup;
    e.RemoteSetup = r.RemoteAccess.Setup;
    e.RemotePlayback = (uint8_t)r.RemoteAccess.Playback;
    e.RemoteLog = r.RemoteAccess.Log;
    e.RemotePTZ = r.RemoteAccess.PTZ;
    e.RemoteSysInfo = r.RemoteAccess.SysInfo;
    e.RemoteLiveChannel = r.RemoteAccess.Channel;
    e.MobileAccess = r.RemoteAccess.Mobile;
  }
}

// Writes a section's file from DVRSETUP after a page's change. 1, 0 when
// the section's file could not be written.
int WriteIfChanged(int changed, int section) {
  return Setup_WriteChangedSection(Setup_SectionPtr(gp_setup_param, section), section, changed);
}

}  // namespace

int Init_Para_Menu(sp_setup_object *pso, int id) {
  if (!pso || !gp_setup_param || !gp_state_thread) return 1;
  switch (id) {
    case PARA_RECORD_CHANNELS: case PARA_RECORD_OPTIONS: case PARA_RECORD_SCHEDULE: InitRecord(pso, id); break;
    case PARA_CAMERA: InitCamera(pso); break;
    case PARA_EVENT: InitEvent(pso); break;
    case PARA_DISPLAY: pso->DisplayCopy = gp_setup_param->Display; break;
    case PARA_NET:
      pso->NetCopy = gp_setup_param->Net;
      std::printf("init param ,gp_setup_param->Net.RemoteAudioPort %d\n", (int)gp_setup_param->Net.RemoteAudioPort);
      break;
    case PARA_SYSTEM: InitSystem(pso); break;
    case PARA_USER: InitUser(pso); break;
    default: break;
  }
  return 1;
}

int Setup_SaveRecord(sp_setup_object *pso, int save_id) {
  std::printf("Setup_SaveRecord ,line %d\n", __LINE__);
  int changed = 0;
  if (!Setup_ChangeRecord(&pso->RecordCopy, save_id, &changed)) return 0;
  return WriteIfChanged(changed, SETUP_ID_RECORD);
}

int Setup_SaveCamera(sp_setup_object *pso, int save_id) {
  CAMERA_SETUP image[SETUP_CHANNEL_ENTRIES];
  std::memcpy(image, gp_setup_param->Camera, sizeof image);
  for (int e = 0; e < ChannelEntries(); e++) {
    const CameraMenuParam &c = pso->CameraCopy[e];
    CAMERA_SETUP &s = image[e];
    std::memset(s.PTZName, 0, sizeof s.PTZName);
    for (int i = 0; i < kTitleKept && c.Name[i]; i++) s.PTZName[i] = c.Name[i];
    s.PTZProtocol = c.PtzProtocol;
    s.BaudRate = c.BaudRate;
    s.PTZAddress = c.PtzAddress;
    s.Brightness = (int16_t)(c.Brightness - kColourOffset);
    s.Contrast = (int16_t)c.Contrast;
    s.Saturation = (int16_t)c.Saturation;
    s.Hue = (int16_t)(c.Hue - kColourOffset);
    s.PanTiltSpeed = kPtzSpeedSaved;
    s.ZoomFocusSpeed = kPtzSpeedSaved;
    s.reserved = 0;
  }
  int changed = 0;
  if (!Setup_ChangeCamera(image, save_id, &changed)) return 0;
  return WriteIfChanged(changed, SETUP_ID_CAMERA);
}

int Setup_SaveEvent(sp_setup_object *pso, int save_id) {
  std::printf("Setup_SaveEvent\n");
  EVENT_SETUP page = g_event_loaded;
  EventToSection(pso->EventCopy, page);
  EVENT_SETUP image = gp_setup_param->Event;
  (void)Settings_TakeChanged(SETUP_ID_EVENT, save_id, reinterpret_cast<const uint8_t *>(&g_event_loaded),
                             reinterpret_cast<const uint8_t *>(&page), reinterpret_cast<uint8_t *>(&image));
  int changed = 0;
  if (!Setup_ChangeEvent(&image, save_id, &changed)) return 0;
  // What this save stored is what the page now holds as loaded.
  (void)Settings_TakeSaved(SETUP_ID_EVENT, save_id, reinterpret_cast<const uint8_t *>(&page),
                           reinterpret_cast<uint8_t *>(&g_event_loaded));
  return WriteIfChanged(changed, SETUP_ID_EVENT);
}

void Para_CommitEvent(sp_setup_object *pso, const EventMenuParam &work, int save_id, int input, int channel) {
  if (!pso) return;
  EVENT_SETUP committed = g_event_loaded;
  EventToSection(pso->EventCopy, committed);
  EVENT_SETUP shown = committed;
  // The record shown; the all-inputs (all-channels) record is what every input becomes.
  const int all = SETUP_CHANNEL_ENTRIES - 1;
  for (int i = 0; i < SensorEntries(); i++)
    if (i == input || input == all) SensorToRecord(work.Sensor[input], shown.SensorAlarm[i]);
  for (int c = 0; c < ChannelEntries(); c++)
    if (c == channel || channel == all) MotionToRecord(work.Motion[channel], shown.MotionAlarm[c]);
  for (int i = 0; i < kActions; i++) ActionToRecord(work.Alarm[i], *Actions(shown, i));
  (void)Settings_TakeSaved(SETUP_ID_EVENT, save_id, reinterpret_cast<const uint8_t *>(&shown),
                           reinterpret_cast<uint8_t *>(&committed));
  EventFromSection(committed, pso->EventCopy, nullptr);
}

int Setup_SaveDisplay(sp_setup_object *pso, int save_id) {
  int changed = 0;
  if (!Setup_ChangeDisplay(&pso->DisplayCopy, save_id, &changed)) return 0;
  return WriteIfChanged(changed, SETUP_ID_DISPLAY);
}

int Setup_SaveNet(sp_setup_object *pso, int save_id) {
  int changed = 0;
  if (!Setup_ChangeNet(&pso->NetCopy, save_id, &changed)) return 0;
  return WriteIfChanged(changed, SETUP_ID_NET);
}

int Setup_SaveSystem(sp_setup_object *pso, int save_id) {
  // The whole copy; the change routine takes the fields of the save id.
  SYSTEM_SETUP image = gp_setup_param->System;
  const SysMenuParam &c = pso->SysCopy;
  image.DateFormat = c.DateFormat;
  image.TimeZone = c.TimeZone;
  image.DaylightSaving = c.DstMode;
  image.DeviceID = (uint8_t)c.DeviceID;
  image.KeyTone = c.KeyTone;
  image.PasswdSwitch = c.PasswdSwitch;
  image.Language = c.Language;
  image.VideoStandard = c.VideoStandard;
  image.AutoLock = c.AutoLock;
  int changed = 0, standard = 0, language = 0;
  if (!Setup_ChangeSystem(&image, save_id, &changed, &standard, &language)) return 0;
  const int written = WriteIfChanged(changed, SETUP_ID_SYSTEM);
  if (language) {
    std::printf("LanguageChange_flag=1\n");
    (void)Setup_LanguageInit();
  }
  if (standard) {
    // The new standard needs a restart; the main loop carries it out in order.
    (void)OSD_ShowNoticeBox(Language_Text(kTextRestart));
    (void)OSD_FB_PanDisplay(SetupOsdFd);
    Clock_SleepMs(kStandardRestartMs);
    OSD_FB_ClearAllPages();
    (void)Main_RequestPower("reset");
  }
  return written;
}

int Setup_SaveUser(sp_setup_object *pso, int save_id) {
  USER_RECORD image[SETUP_USER_COUNT];
  std::memcpy(image, gp_setup_param->User, sizeof image);
  for (int u = 0; u < SETUP_USER_COUNT; u++) {
    const UserMenuEntry &e = pso->UserCopy[u];
    USER_RECORD &r = image[u];
    r.ValidUser = (uint8_t)e.ValidUser;
    std::memcpy(r.UserName, e.UserName, sizeof r.UserName);
    std::memcpy(r.Password, e.Password, sizeof r.Password);
    r.LocalAccess.SysSetup = e.LocalSysSetup;
    r.LocalAccess.Search = WidenRight(e.LocalSearch, r.LocalAccess.Search);
    r.LocalAccess.Record = e.LocalRecord;
    r.LocalAccess.Log = e.LocalLog;
    r.LocalAccess.PTZ = e.LocalPTZ;
    r.LocalAccess.Backup = e.LocalBackup;
    r.RemoteAccess.Setup = e.RemoteSetup;
    r.RemoteAccess.Playback = WidenRight(e.RemotePlayback, r.RemoteAccess.Playback);
    r.RemoteAccess.Log = e.RemoteLog;
    r.RemoteAccess.PTZ = e.RemotePTZ;
    r.RemoteAccess.SysInfo = e.RemoteSysInfo;
    r.RemoteAccess.Channel = e.RemoteLiveChannel;
    r.RemoteAccess.Mobile = e.MobileAccess;
  }
  int changed = 0;
  const int taken = Setup_ChangeUser(image, save_id, &changed);
  explicit_bzero(image, sizeof image);  // holds the passwords
  if (!taken) return 0;
  return WriteIfChanged(changed, SETUP_ID_USER);
}

int Save_Para_Menu(sp_setup_object *pso, int save_id) {
  if (!pso || !gp_setup_param || !gp_state_thread) return 1;
  // A change, its effect and the file write stay one step against the network path.
  SetupSettingsLock lock(Setup_SettingsMutex());
  int saved = 1;
  // The settings table says which section the save id's fields belong to.
  const int section = Settings_SectionOfSave(save_id);
  switch (section) {
    case SETUP_ID_RECORD:
      std::printf("fun %s %d\n", "Save_Para_Menu", __LINE__);
      saved = Setup_SaveRecord(pso, save_id);
      break;
    case SETUP_ID_CAMERA: saved = Setup_SaveCamera(pso, save_id); break;
    case SETUP_ID_EVENT: saved = Setup_SaveEvent(pso, save_id); break;
    case SETUP_ID_DISPLAY: saved = Setup_SaveDisplay(pso, save_id); break;
    case SETUP_ID_NET: saved = Setup_SaveNet(pso, save_id); break;
    case SETUP_ID_SYSTEM: saved = Setup_SaveSystem(pso, save_id); break;
    case SETUP_ID_USER: saved = Setup_SaveUser(pso, save_id); break;
    default: break;
  }
  // Only a save that took and reached its file leaves a change item.
  if (saved) Setup_LogSectionSaved(section, false);
  return saved;
}
