// Configuration exchange with the network daemon: the network form of the
// sections, received sections applied through the change routines and
// written to their files, the status snapshot, and the user checks.
// Entered by the queue thread (sections, snapshot), the save thread
// (received sections), the setup thread (snapshot) and the mobile service
// (checks). Never prints a password and
// never lets a received image replace the recorder's magic word.
#include "recorder/settings/setup_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/front_msg.h"
#include "common/msg_queue.h"
#include "common/settings_table.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/root.h"
#include "recorder/core/front_fifo.h"
#include "recorder/core/power_request.h"
#include "recorder/core/rtc.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/service/setup_network.h"
#include "recorder/settings/setup_param.h"
#include "recorder/core/state_thread.h"
#include "recorder/core/tw2865.h"
#include "recorder/core/main_state.h"
#include "recorder/media/database.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/osd/osd_fb.h"

namespace {
// Writes an image to its section file after a change (or after an earlier
// failed write); 1, 0 when the file could not be written (printed).
int WriteSection(const void *image, int id, int changed) { return Setup_WriteChangedSection(image, id, changed); }

// Colour registers of channels 0-15 from the Camera section now in memory.
void ApplyCameraColours() {
  for (int c = 0; c < 16; c++) {
    const CAMERA_SETUP &k = gp_setup_param->Camera[c];
    Tw2865_SetBrightness(c, (uint8_t)((k.Brightness + 128) % 256));
    Tw2865_SetContrast(c, (uint8_t)(k.Contrast % 256));
    Tw2865_SetSaturation(c, (uint8_t)(k.Saturation % 256));
    Tw2865_SetHue(c, (uint8_t)((k.Hue + 128) % 256));
  }
}

// Each takes a received image (the stored form) through the change
// routines of its section's save ids; 0 when they refused it.
int ChangeRecord(const uint8_t *data) {
  RECORD_SETUP img;
  std::memcpy(&img, data, sizeof img);
  int changed = 0, ok = 1;
  for (int id : {SAVE_RECORD_CHANNELS, SAVE_RECORD_OPTIONS, SAVE_RECORD_SCHEDULE})
    ok &= Setup_ChangeRecord(&img, id, &changed);
  return WriteSection(&img, SETUP_ID_RECORD, changed) && ok;
}

int ChangeCamera(const uint8_t *data, bool *renamed) {
  CAMERA_SETUP img[SETUP_CHANNEL_ENTRIES];
  std::memcpy(img, data, sizeof img);
  for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++) {
    if (std::memcmp(img[c].PTZName, gp_setup_param->Camera[c].PTZName, sizeof img[c].PTZName) != 0) *renamed = true;
  }
  int changed = 0;
  const int ok = Setup_ChangeCamera(img, SAVE_CAMERA, &changed);
  if (!ok) *renamed = false;
  const int written = WriteSection(img, SETUP_ID_CAMERA, changed) && ok;
  ApplyCameraColours();
  return written;
}

int ChangeEvent(const uint8_t *data) {
  EVENT_SETUP img;
  std::memcpy(&img, data, sizeof img);
  static constexpr int kOrder[] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                   19, 23, 24, 20, 21, 22, 25, 26};
  int any = 0, ok = 1;
  for (int id : kOrder) {
    int changed = 0;
    ok &= Setup_ChangeEvent(&img, id, &changed);
    any |= changed;
  }
  return WriteSection(&img, SETUP_ID_EVENT, any) && ok;
}

int ChangeDisplay(const uint8_t *data) {
  DISPLAY_SETUP img;
  std::memcpy(&img, data, sizeof img);
  int changed = 0;
  const int ok = Setup_ChangeDisplay(&img, SAVE_DISPLAY, &changed);
  return WriteSection(&img, SETUP_ID_DISPLAY, changed) && ok;
}

int ChangeNet(const uint8_t *data) {
  NET_SETUP img;
  std::memcpy(&img, data, sizeof img);
  int any = 0, ok = 1;
  for (int id = SAVE_NET_FIRST; id <= SAVE_NET_LAST; id++) {
    int changed = 0;
    ok &= Setup_ChangeNet(&img, id, &changed);
    any |= changed;
  }
  explicit_bzero(&img, sizeof img);  // holds the DDNS and SMTP passwords
  return WriteSection(&gp_setup_param->Net, SETUP_ID_NET, any) && ok;
}

int ChangeSystem(const uint8_t *data) {
  // The magic word and signature belong to this unit: a client's copy must
  // never make the next start take the factory reset path.
  SYSTEM_SETUP img;
  std::memcpy(&img, data, sizeof img);
  const SYSTEM_SETUP &cur = gp_setup_param->System;
  img.MAGICNUM = cur.MAGICNUM;
  std::memcpy(img.Signature, cur.Signature, sizeof img.Signature);
  int changed = 0, standard = 0, language = 0, ok = 1;
  ok &= Setup_ChangeSystem(&img, SAVE_SYSTEM_BASE, &changed, &standard, &language);
  ok &= Setup_ChangeSystem(&img, SAVE_SYSTEM_ADVANCED, &changed, &standard, &language);
  if (!WriteSection(&img, SETUP_ID_SYSTEM, changed)) ok = 0;
  if (language) {
    std::printf("LanguageChange_flag=1\n");
    Setup_LanguageInit();
  }
  // The main loop restarts the unit in order (this thread holds the settings lock).
  if (standard) (void)Main_RequestPower("reset");
  return ok;
}

int ChangeUser(const uint8_t *data) {
  USER_RECORD img[SETUP_USER_COUNT];
  std::memcpy(img, data, sizeof img);
  int changed = 0;
  const int ok = Setup_ChangeUser(img, SAVE_USER, &changed);
  const int written = WriteSection(img, SETUP_ID_USER, changed) && ok;
  explicit_bzero(img, sizeof img);  // holds the passwords
  return written;
}

int ChangeTime(const uint8_t *data) {
  uint32_t word = 0;
  std::memcpy(&word, data, sizeof word);
  time_t t = (time_t)word;
  struct tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return Setup_SetDateTime(tm);
}

// The live view's channel titles drawn again, as the alarm manager redraws
// a layout: only from live view, which is held meanwhile (a menu, playback
// or a layout switch owns the display otherwise and draws the titles when it
// ends). Called without the settings lock.
void RedrawLiveTitles() {
  std::atomic<uint32_t> &state = gp_state_thread->state_main.MainState;
  uint32_t idle = MAIN_IDLE;
  if (!state.compare_exchange_strong(idle, MAIN_STEP)) return;
  Mpp_RedrawSplitOsd((int)gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load());
  (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  uint32_t step = MAIN_STEP;
  state.compare_exchange_strong(step, MAIN_IDLE);
}

// One received section through its change routine, under the settings lock.
// A section is taken whole or not at all: what the save would leave is
// judged first, as a page's save is (the network form turned into the
// stored one).
int ChangeSection(uint32_t id, uint8_t *data, bool *renamed) {
  SetupSettingsLock lock(Setup_SettingsMutex());
  if (id < SETUP_SECTION_COUNT) {
    Settings_FromNetForm((int)id, data);
    if (!Setup_SaveAccepted((int)id, SAVE_NONE, data)) return 0;
  }
  switch (id) {
    case SETUP_ID_RECORD: return ChangeRecord(data);
    case SETUP_ID_CAMERA: return ChangeCamera(data, renamed);
    case SETUP_ID_EVENT: return ChangeEvent(data);
    case SETUP_ID_DISPLAY: return ChangeDisplay(data);
    case SETUP_ID_NET: return ChangeNet(data);
    case SETUP_ID_SYSTEM: return ChangeSystem(data);
    case SETUP_ID_USER: return ChangeUser(data);
    default: return ChangeTime(data);
  }
}

// Current time of the recorder: the input thread's clock, the board clock
// until the input thread has run.
uint32_t CurrentTime() {
  time_t t = gp_state_thread->state_input.Time.load();
  return (uint32_t)(t ? t : Clock_WallNow());
}

// Earliest start and latest end of the recordings, read from the record
// database at each request; 0 and 0 when it cannot say.
void GetRecordSpan(uint32_t *start, uint32_t *end) {
  uint32_t span[2] = {0, 0};
  if (!DB_GetDBAttribute(span)) {
    std::printf("Error in Pthread_setup:Setup_GetSysStatus:DB_GetDBAttribute\n");
    span[0] = span[1] = 0;
  }
  *start = span[0];
  *end = span[1];
}

const USER_RECORD *UserEntry(int user) {
  if (user < 0 || user >= SETUP_USER_COUNT) return nullptr;
  return &gp_setup_param->User[user];
}
}  // namespace

uint32_t Setup_GetNetSetup(uint32_t id, DVR_CONFIG *cfg) {
  uint32_t size = DvrConfig_SectionSize(id);
  std::memset(cfg, 0, sizeof *cfg);
  cfg->SetupID = id;
  if (size == 0) return 0;
  if (id == SETUP_ID_TIME) {
    uint32_t now = CurrentTime();
    std::memcpy(cfg->Data, &now, sizeof now);
    return size;
  }
  DVRSETUP copy;
  {
    SetupSettingsReadLock lock;  // a whole section, never one mid-change
    std::memcpy(&copy, gp_setup_param, sizeof copy);
  }
  uint8_t *whole = reinterpret_cast<uint8_t *>(&copy);
  for (int s = 0; s < SETUP_SECTION_COUNT; s++) Settings_ToNetForm(s, whole + kSetupSection[s].offset);
  uint32_t offset = id == ALL_PARAM_CMD ? 0 : kSetupSection[id].offset;
  std::memcpy(cfg->Data, whole + offset, size);
  explicit_bzero(&copy, sizeof copy);
  return size;
}

int Setup_NetChangeWhole(uint32_t id, size_t len) {
  if (len < offsetof(DVR_CONFIG, Data)) {
    V_FAIL("%zu bytes hold no SetupID\n", len);
    return 0;
  }
  uint32_t size = id <= SETUP_ID_TIME ? DvrConfig_SectionSize(id) : 0;
  if (size == 0) {
    std::printf("Setup_NetChangeParam(),wrong SetupID=%u\n", id);
    return 0;
  }
  if (len < offsetof(DVR_CONFIG, Data) + size) {
    V_FAIL("SetupID %u: %zu bytes hold no whole %u-byte section\n", id, len, size);
    return 0;
  }
  return 1;
}

int Setup_NetChangeParam(DVR_CONFIG *cfg, size_t len) {
  if (!Setup_NetChangeWhole(cfg->SetupID, len)) return 0;
  const uint32_t id = cfg->SetupID;
  // Change, effect and file write of one section at a time, as for a menu save.
  bool renamed = false;
  const int result = ChangeSection(id, cfg->Data, &renamed);
  if (renamed) RedrawLiveTitles();
  // A section taken and written leaves its item; the clock leaves its own note.
  if (result && id < SETUP_SECTION_COUNT) Setup_LogSectionSaved((int)id, true);
  return result;
}

int Setup_GetSysStatus(SYS_STATUS_INFO *info) {
  const StateThread *st = gp_state_thread;
  const DVRSETUP &s = *gp_setup_param;
  std::memset(info, 0, sizeof *info);
  info->SysVersion = SYS_STATUS_VERSION;
  info->FrontVersion = st->state_main.FrontVersion.load();
  info->VideoStandard = (uint8_t)st->state_main.VideoType.load();
  info->RtcStatus = RTC_GetStatus();
  NET_SETUP net;
  uint32_t resolution[SYS_STATUS_CHANNELS] = {};
  {
    SetupSettingsReadLock lock;  // the settings of one moment, never mid-change
    net = s.Net;
    std::memcpy(info->DeviceName, s.System.DeviceName, sizeof info->DeviceName);
    info->DeviceID = s.System.DeviceID;
    for (int c = 0; c < SYS_STATUS_CHANNELS && c < SETUP_CHANNEL_ENTRIES; c++)
      resolution[c] = s.Record.RecBasic[c].Resolution;
  }
  Setup_GetIpAddr(&net);  // the interface's address, under DHCP too
  info->SysIP = net.IpAddr;
  explicit_bzero(&net, sizeof net);
  uint8_t mac[6] = {};
  Setup_GetMacAddr(mac);
  std::memcpy(info->MacAddr, mac, sizeof info->MacAddr);
  uint32_t start = 0, end = 0;
  GetRecordSpan(&start, &end);
  info->StartTime = start;
  info->EndTime = end;
  int disks = st->state_main.DevInfo.HddNum;
  for (int i = 0; i < disks && i < SYS_STATUS_DISKS; i++) {
    DiskState d{};
    if (State_ReadDisk(i, &d)) std::memcpy(&info->Disk[i], &d, sizeof d);
  }
  info->VideoState = st->state_sysmanage.VideoState.load();
  info->RecordChannel = st->state_record.RecordChannel.load();
  info->AudioRecord = st->state_record.AudioRecordMask.load();
  info->MotionAlarm = st->state_warning.MotionActive.load();
  info->SensorAlarm = st->state_warning.SensorActive.load() | st->state_warning.NetSensorIn.load();
  info->SysSensorOut = st->state_warning.AlarmOut.load() | st->state_warning.NetAlarmOut.load();
  int channels = st->state_main.DevInfo.VideoInNum;
  for (int c = 0; c < channels && c < SYS_STATUS_CHANNELS; c++)
    info->Resolution[c] = resolution[c];
  std::memcpy(&info->Dev, &st->state_main.DevInfo, sizeof info->Dev);
  return 1;
}

int Setup_CheckLocalUser(int user, const char *password) {
  const USER_RECORD *u = UserEntry(user);
  return u ? User_CheckPassword(*u, password) : USER_CHECK_NO_USER;
}

int Setup_CheckMobileUser(const char *name, const char *password, int *user_index) {
  return User_Check(gp_setup_param->User, name, password, user_index);
}

uint32_t Setup_CheckNetRight(int user, int kind) {
  const USER_RECORD *u = UserEntry(user);
  if (!u) {
    std::printf("Setup_CheckNetRight(), wrong user number %d\n", user);
    return 0;
  }
  if (!u->ValidUser) {
    std::printf("isn't a ValidUser\n");
    return 0;
  }
  return User_RemoteRight(u->RemoteAccess, kind);
}

int Setup_SetCameraName(uint32_t, const char *) { return 1; }
int Setup_SetSpotChannel(int) { return 1; }
int Setup_SetLiveAudio(int) { return 1; }

int Setup_SetKeyTone(int on) {
  Input_SendMsgToFrontFifoMode(FrontMsg_Make(FRONT_MSG_BEEP, on ? FRONT_KEYTONE_ON : FRONT_KEYTONE_OFF));
  Event_Write("panel", "key tone %s", on ? "on" : "off");
  return 1;
}
