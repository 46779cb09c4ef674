// Working copies of the menus and their saving. Each save routine starts
// its section image from the live section and writes only the fields of its
// page into it, so the change routine's comparison sees exactly what the
// page changed and the file is rewritten only then. Entered by the menu
// thread. Never prints a password or a user's record.
#include "recorder/setup/para_menu.h"

#include <cstdio>
#include <cstring>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "platform/clock.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/power_request.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/setup_param.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"

namespace {

constexpr int kColourOffset = 128;      // brightness and hue are shown 0-255 around 128
constexpr int kShownRateMin = 2;        // rate levels 0 and 1 are shown as 2
constexpr int kTitleKept = 14;          // bytes of a channel title the menus keep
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
// A mask from flags 0..count-1; the stored bits from count up stay as they were.
uint32_t MaskFromFlags(const uint8_t *flags, int count, uint32_t stored) {
  uint32_t mask = stored & ~((1u << count) - 1);
  for (int k = 0; k < count; k++)
    if (flags[k]) mask |= 1u << k;
  return mask;
}
uint32_t RecordMask(const uint8_t *flags) {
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
  FlagsFromMask(m.RecordChannel, ChannelEntries(), a.LinkRecord);
  FlagsFromMask(m.AlarmOut, Outputs(), a.SensorOut);
  m.ContinueTime = a.ContinueTime;
  m.MainChannel = a.PopupMain;
  m.SpotChannel = a.PopupSpot;
  m.Beep = a.Beep;
  m.Email = a.Email;
}

void InitEvent(sp_setup_object *pso) {
  const EVENT_SETUP &s = gp_setup_param->Event;
  EventMenuParam &c = pso->EventCopy;
  for (int e = 0; e < SensorEntries(); e++) {
    const SENSOR_ALARM &a = s.SensorAlarm[e];
    SensorMenuParam &m = c.Sensor[e];
    std::memcpy(m.SensorText, a.SensorName, sizeof m.SensorText);
    m.SensorType = a.SensorType;
    m.SensorSpare = a.reserved;
    InitActions(m, a);
    m.PtzChannel = a.LinkPTZ;
    m.PtzPresetBefore = a.Prtset;
    m.PtzPresetAfter = a.Curset;
  }
  for (int e = 0; e < ChannelEntries(); e++) {
    const MOTION_ALARM &a = s.MotionAlarm[e];
    MotionMenuParam &m = c.Motion[e];
    m.Sensitivity = a.Sensitivity;
    int off = 0;
    for (int r = 0; r < MotionRows(); r++) {
      for (int col = 0; col < MENU_MOTION_COLUMNS; col++) {
        m.Area[r][col] = (uint8_t)((a.Area[r] >> col) & 1);
        if (!m.Area[r][col]) off = 1;
      }
    }
    pso->AreaCustom[e] = (uint8_t)off;
    InitActions(m, a);
  }
  const EVENT_ACTION *actions[] = {&s.Harddisk, &s.VideoLoss, &s.Cover, &s.PasswordError};
  for (int i = 0; i < 4; i++) {
    AlarmMenuParam &m = c.Alarm[i];
    m.ContinueTime = actions[i]->ContinueTime;
    FlagsFromMask(m.AlarmOut, kAlarmOutputs, actions[i]->SensorOut);
    m.Beep = actions[i]->Beep;
    m.Email = actions[i]->Email;
  }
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

// Sections whose last write from a page failed (DVRSETUP holds more than
// their files): the next save writes them whether or not it changes
// anything, so a second try never calls a file saved that still holds the
// old settings. Under the settings lock.
bool g_unwritten[SETUP_SECTION_COUNT];

// Writes a section's file from DVRSETUP when "changed" is set or an
// earlier write failed. 1, 0 when the section's file could not be written.
int WriteIfChanged(int changed, int section) {
  if (!changed && !g_unwritten[section]) return 1;
  const bool written = Setup_WriteParamFile(Setup_SectionPtr(gp_setup_param, section), section) == 0;
  g_unwritten[section] = !written;
  if (written) return 1;
  std::printf("%s:%d:%s not written\n", "Save_Para_Menu", __LINE__, kSetupSection[section].file);
  return 0;
}

void SensorFields(SENSOR_ALARM &a, const SensorMenuParam &m, int id) {
  const bool all = id == SAVE_SENSOR_MAIN;
  if (all) {
    // A bounded copy: a name of 16 characters fills the field without a NUL.
    std::memset(a.SensorName, 0, sizeof a.SensorName);
    std::memcpy(a.SensorName, m.SensorText, strnlen(m.SensorText, sizeof m.SensorText));
    a.SensorType = m.SensorType;
    a.reserved = m.SensorSpare;
    a.ContinueTime = m.ContinueTime;
    a.Beep = m.Beep;
  }
  if (all || id == SAVE_SENSOR_RECORD) a.LinkRecord = RecordMask(m.RecordChannel);
  if (all || id == SAVE_SENSOR_OUT) a.SensorOut = MaskFromFlags(m.AlarmOut, Outputs(), a.SensorOut);
  if (all || id == SAVE_SENSOR_PTZ) {
    a.LinkPTZ = m.PtzChannel;
    a.Prtset = m.PtzPresetBefore;
    a.Curset = m.PtzPresetAfter;
  }
  if (all || id == SAVE_SENSOR_POPUP) {
    a.PopupMain = m.MainChannel;
    a.PopupSpot = m.SpotChannel;
  }
  if (all || id == SAVE_SENSOR_EMAIL) a.Email = m.Email;
}

void MotionFields(MOTION_ALARM &a, const MotionMenuParam &m, int id) {
  const bool all = id == SAVE_MOTION_MAIN;
  if (all) {
    a.ContinueTime = m.ContinueTime;
    a.Beep = m.Beep;
    a.Sensitivity = m.Sensitivity;
    for (int r = 0; r < MotionRows(); r++) {
      uint32_t row = a.Area[r] & ~SETUP_MOTION_ROW_BITS;
      for (int col = 0; col < MENU_MOTION_COLUMNS; col++)
        if (m.Area[r][col]) row |= 1u << col;
      a.Area[r] = row;
    }
  }
  if (all || id == SAVE_MOTION_RECORD) a.LinkRecord = RecordMask(m.RecordChannel);
  if (all || id == SAVE_MOTION_OUT) a.SensorOut = MaskFromFlags(m.AlarmOut, Outputs(), a.SensorOut);
  if (all || id == SAVE_MOTION_POPUP) {
    a.PopupMain = m.MainChannel;
    a.PopupSpot = m.SpotChannel;
  }
  if (all || id == SAVE_MOTION_EMAIL) a.Email = m.Email;
}

void ActionFields(EVENT_ACTION &a, const AlarmMenuParam &m, bool page, bool outputs) {
  if (page) {
    a.ContinueTime = m.ContinueTime;
    a.Beep = m.Beep;
    a.Email = m.Email;
  }
  if (outputs) a.SensorOut = MaskFromFlags(m.AlarmOut, kAlarmOutputs, a.SensorOut);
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
  (void)Setup_ChangeRecord(&pso->RecordCopy, save_id, &changed);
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
  (void)Setup_ChangeCamera(image, save_id, &changed);
  return WriteIfChanged(changed, SETUP_ID_CAMERA);
}

int Setup_SaveEvent(sp_setup_object *pso, int save_id) {
  std::printf("Setup_SaveEvent\n");
  EVENT_SETUP image = gp_setup_param->Event;
  const EventMenuParam &c = pso->EventCopy;
  if (save_id <= SAVE_SENSOR_EMAIL) {
    for (int e = 0; e < SensorEntries() && e < kMaskChannels; e++) SensorFields(image.SensorAlarm[e], c.Sensor[e], save_id);
  } else if (save_id <= SAVE_MOTION_EMAIL) {
    for (int e = 0; e < ChannelEntries() && e < kMaskChannels; e++) MotionFields(image.MotionAlarm[e], c.Motion[e], save_id);
  } else {
    const bool video = save_id == SAVE_VIDEO_PAGE;
    ActionFields(image.VideoLoss, c.Alarm[ALARM_MENU_VIDEOLOSS], video, save_id == SAVE_VIDEOLOSS_OUT);
    ActionFields(image.Cover, c.Alarm[ALARM_MENU_COVER], video,
                 save_id == SAVE_VIDEOLOSS_OUT || save_id == SAVE_COVER_OUT);
    ActionFields(image.Harddisk, c.Alarm[ALARM_MENU_DISK], save_id == SAVE_HARDDISK_PAGE,
                 save_id == SAVE_HARDDISK_PAGE || save_id == SAVE_HARDDISK_OUT);
    ActionFields(image.PasswordError, c.Alarm[ALARM_MENU_PASSWORD], save_id == SAVE_PASSWORD_PAGE,
                 save_id == SAVE_PASSWORD_PAGE || save_id == SAVE_PASSWORD_OUT);
  }
  int changed = 0;
  (void)Setup_ChangeEvent(&image, save_id, &changed);
  return WriteIfChanged(changed, SETUP_ID_EVENT);
}

int Setup_SaveDisplay(sp_setup_object *pso, int save_id) {
  int changed = 0;
  (void)Setup_ChangeDisplay(&pso->DisplayCopy, save_id, &changed);
  return WriteIfChanged(changed, SETUP_ID_DISPLAY);
}

int Setup_SaveNet(sp_setup_object *pso, int save_id) {
  int changed = 0;
  (void)Setup_ChangeNet(&pso->NetCopy, save_id, &changed);
  return WriteIfChanged(changed, SETUP_ID_NET);
}

int Setup_SaveSystem(sp_setup_object *pso, int save_id) {
  SYSTEM_SETUP image = gp_setup_param->System;
  const SysMenuParam &c = pso->SysCopy;
  if (save_id == SAVE_SYSTEM_BASE) {
    image.DateFormat = c.DateFormat;
    image.TimeZone = c.TimeZone;
    image.DaylightSaving = c.DstMode;
    image.DeviceID = (uint8_t)c.DeviceID;
    image.KeyTone = c.KeyTone;
    image.PasswdSwitch = c.PasswdSwitch;
  } else if (save_id == SAVE_SYSTEM_ADVANCED) {
    image.Language = c.Language;
    image.VideoStandard = c.VideoStandard;
    image.AutoLock = c.AutoLock;
  }
  int changed = 0, standard = 0, language = 0;
  (void)Setup_ChangeSystem(&image, save_id, &changed, &standard, &language);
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
  (void)Setup_ChangeUser(image, save_id, &changed);
  return WriteIfChanged(changed, SETUP_ID_USER);
}

namespace {
// The section a save id writes (SETUP_ID_...), -1 for none.
int SavedSection(int save_id) {
  if (save_id >= SAVE_RECORD_CHANNELS && save_id <= SAVE_RECORD_SCHEDULE) return SETUP_ID_RECORD;
  if (save_id == SAVE_CAMERA) return SETUP_ID_CAMERA;
  if (save_id >= SAVE_EVENT_FIRST && save_id <= SAVE_EVENT_LAST) return SETUP_ID_EVENT;
  if (save_id == SAVE_DISPLAY) return SETUP_ID_DISPLAY;
  if (save_id >= SAVE_NET_FIRST && save_id <= SAVE_NET_LAST) return SETUP_ID_NET;
  if (save_id == SAVE_SYSTEM_BASE || save_id == SAVE_SYSTEM_ADVANCED) return SETUP_ID_SYSTEM;
  if (save_id >= SAVE_USER && save_id <= SAVE_USER_EDIT) return SETUP_ID_USER;
  return -1;
}
constexpr uint8_t kConfigUnnamed = 0xFF;  // "Change config"
}  // namespace

int Save_Para_Menu(sp_setup_object *pso, int save_id) {
  if (!pso || !gp_setup_param || !gp_state_thread) return 1;
  // A change, its effect and the file write stay one step against the network path.
  SetupSettingsLock lock(Setup_SettingsMutex());
  int saved = 1;
  if (save_id >= SAVE_RECORD_CHANNELS && save_id <= SAVE_RECORD_SCHEDULE) {
    std::printf("fun %s %d\n", "Save_Para_Menu", __LINE__);
    saved = Setup_SaveRecord(pso, save_id);
  } else if (save_id == SAVE_CAMERA) {
    saved = Setup_SaveCamera(pso, save_id);
  } else if (save_id >= SAVE_EVENT_FIRST && save_id <= SAVE_EVENT_LAST) {
    saved = Setup_SaveEvent(pso, save_id);
  } else if (save_id == SAVE_DISPLAY) {
    saved = Setup_SaveDisplay(pso, save_id);
  } else if (save_id >= SAVE_NET_FIRST && save_id <= SAVE_NET_LAST) {
    saved = Setup_SaveNet(pso, save_id);
  } else if (save_id == SAVE_SYSTEM_BASE || save_id == SAVE_SYSTEM_ADVANCED) {
    saved = Setup_SaveSystem(pso, save_id);
  } else if (save_id >= SAVE_USER && save_id <= SAVE_USER_EDIT) {
    saved = Setup_SaveUser(pso, save_id);
  }
  // The save's item names the section it wrote.
  const int section = SavedSection(save_id);
  const uint8_t what = section >= 0 ? (uint8_t)(LOG_CONFIG_SECTION_BASE + section) : kConfigUnnamed;
  if (!Log_Item(LOG_CHANGE_CONFIG, LOG_LEVEL_INFO, what))
    std::printf("%s:%d:log item %d not written\n", "Save_Para_Menu", __LINE__, LOG_CHANGE_CONFIG);
  return saved;
}
