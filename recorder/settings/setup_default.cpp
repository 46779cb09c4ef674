// Factory images of the configuration sections, the Recover routines that
// write them, the factory reset of every section, and the language set-up.
// Entered by start-up, the setup thread and the queue thread; each call
// works on its own images. Never touches gp_setup_param's sections and
// never prints a password (the board console's factory login answers only
// the one who asks).
#include "recorder/settings/setup_default.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/devinfo.h"
#include "common/dvrsetup.h"
#include "common/atomic_file.h"
#include "common/log_format.h"
#include "common/settings_table.h"
#include "base/vlog.h"
#include "platform/console.h"
#include "platform/fileio.h"
#include "platform/language.h"
#include "platform/restart.h"
#include "platform/root.h"
#include "recorder/settings/install_settings.h"
#include "recorder/settings/setup_param.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"

namespace {
// Net placeholders of an unconfigured unit (reserved example domain).
constexpr char kMacPlaceholder[] = "aa:bb:cc:dd:ee:ff";
constexpr char kEmailSender[] = "dvr@example.com";
constexpr char kEmailReceiver[] = "alarm@example.com";
constexpr char kSmtpServer[] = "smtp.example.com";
constexpr char kDeviceName[] = "DVR";
constexpr char kSignature[] = "PARAMBLOCKSIGNATUREVALUE";  // first 16 bytes stored
constexpr char kAdminName[] = "admin";

constexpr uint8_t kFactoryCameraReserved = 8;
constexpr uint32_t kFactorySystemWord56 = 2;
constexpr uint8_t kFactoryDisplayReserved[] = {7, 5};

// Fixed text field: NUL-padded copy, cut at the field size.
template <size_t N>
void PutText(char (&field)[N], const char *text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, N));
}

struct BoardCounts {
  int video;   // video channels; channel tables are filled for 0..video
  int sensor;  // alarm inputs; sensor tables are filled for 0..sensor
};

// Counts from the device description; the board values before it exists.
BoardCounts Board() {
  constexpr int kMax = SETUP_CHANNEL_ENTRIES - 1;
  if (!gp_state_thread) return {DEVINFO_VIDEO_IN_NUM, DEVINFO_SENSOR_IN_NUM};
  const DevInfo &d = gp_state_thread->state_main.DevInfo;
  return {d.VideoInNum < kMax ? d.VideoInNum : kMax, d.SensorInNum < kMax ? d.SensorInNum : kMax};
}

// Every section starts zeroed and takes the settings table's factory
// values; what depends on the entry (titles, addresses, the channel of an
// input) or on the installation is written here.
template <typename T>
uint8_t *Bytes(T *p) {
  return reinterpret_cast<uint8_t *>(p);
}

void BuildRecord(RECORD_SETUP *r) {
  std::memset(r, 0, sizeof *r);
  Settings_PutFactory(SETUP_ID_RECORD, Bytes(r), Board().video + 1);
}

void BuildCamera(CAMERA_SETUP *cam) {
  std::memset(cam, 0, sizeof(CAMERA_SETUP) * SETUP_CHANNEL_ENTRIES);
  const int video = Board().video;
  Settings_PutFactory(SETUP_ID_CAMERA, Bytes(cam), video + 1);
  for (int c = 0; c <= video; c++) {
    CAMERA_SETUP &k = cam[c];
    if (c < video) {
      char title[sizeof k.PTZName];
      std::snprintf(title, sizeof title, "CH-%02d", c + 1);
      PutText(k.PTZName, title);
      k.PTZAddress = (uint32_t)(c + 1);
    }
    k.reserved = kFactoryCameraReserved;
  }
}

void BuildEvent(EVENT_SETUP *e) {
  std::memset(e, 0, sizeof *e);
  const BoardCounts n = Board();
  Settings_PutFactory(SETUP_ID_EVENT, Bytes(e), n.sensor + 1, "SensorAlarm");
  Settings_PutFactory(SETUP_ID_EVENT, Bytes(e), n.video + 1, "MotionAlarm");
  Settings_PutFactory(SETUP_ID_EVENT, Bytes(e), 0, "");
  // Each input and each channel records its own channel.
  for (int i = 0; i <= n.sensor; i++) {
    e->SensorAlarm[i].LinkRecord = 1u << i;
    e->SensorAlarm[i].reserved = 1;
  }
  for (int c = 0; c <= n.video; c++) e->MotionAlarm[c].LinkRecord = 1u << c;
}

void BuildDisplay(DISPLAY_SETUP *d) {
  std::memset(d, 0, sizeof *d);
  Settings_PutFactory(SETUP_ID_DISPLAY, Bytes(d), 0);
  std::memcpy(d->reserved, kFactoryDisplayReserved, sizeof d->reserved);
}

void BuildNet(NET_SETUP *n) {
  std::memset(n, 0, sizeof *n);
  Settings_PutFactory(SETUP_ID_NET, Bytes(n), 0);
  PutText(n->MacAddrText, kMacPlaceholder);
  PutText(n->EmailSender, kEmailSender);
  InstallSettings inst;
  Install_ReadSettings(&inst);
  std::memcpy(n->SmtpPassword, inst.smtp_password, sizeof n->SmtpPassword);
  explicit_bzero(&inst, sizeof inst);
  PutText(n->EmailReceiver, kEmailReceiver);
  PutText(n->SmtpServer, kSmtpServer);
}

void BuildSystem(SYSTEM_SETUP *s) {
  std::memset(s, 0, sizeof *s);
  Settings_PutFactory(SETUP_ID_SYSTEM, Bytes(s), 0);
  s->MAGICNUM = SETUP_MAGICNUM;
  PutText(s->DeviceName, kDeviceName);
  s->Language = languageTotalType.ids[0];  // the library's first language
  s->reserved3 = kFactorySystemWord56;
  std::memcpy(s->Signature, kSignature, sizeof s->Signature);
}

// Admin with the installation's password; the other entries disabled and
// empty (a disabled entry holds no password).
void BuildUser(USER_RECORD *u) {
  std::memset(u, 0, sizeof(USER_RECORD) * SETUP_USER_COUNT);
  InstallSettings inst;
  Install_ReadSettings(&inst);
  std::memcpy(u[0].Password, inst.user_password, sizeof u[0].Password);
  explicit_bzero(&inst, sizeof inst);
  USER_RECORD &a = u[0];
  a.ValidUser = 1;
  PutText(a.UserName, kAdminName);
  a.LocalAccess.Search = 1;
  a.LocalAccess.SysSetup = 1;
  a.LocalAccess.Record = 1;
  a.LocalAccess.Log = 1;
  a.LocalAccess.PTZ = 1;
  a.LocalAccess.Backup = 1;
  a.RemoteAccess.Playback = 1;
  a.RemoteAccess.Channel = 1;
  a.RemoteAccess.Setup = 1;
  a.RemoteAccess.Log = 1;
  a.RemoteAccess.PTZ = 1;
  a.RemoteAccess.SysInfo = 1;
  a.RemoteAccess.Mobile = 1;
}

// Builds, writes and wipes one section image.
int WriteFactory(int id) {
  uint8_t image[SETUP_SECTION_MAX];
  Setup_BuildFactoryImage(id, image, sizeof image);
  int r = Setup_WriteParamFile(image, id);
  explicit_bzero(image, sizeof image);
  return r;
}
}  // namespace

int Setup_BuildFactoryImage(int id, void *image, size_t size) {
  if (id < 0 || id >= SETUP_SECTION_COUNT || size < kSetupSection[id].size) return 0;
  switch (id) {
    case SETUP_ID_RECORD: BuildRecord(static_cast<RECORD_SETUP *>(image)); break;
    case SETUP_ID_CAMERA: BuildCamera(static_cast<CAMERA_SETUP *>(image)); break;
    case SETUP_ID_EVENT: BuildEvent(static_cast<EVENT_SETUP *>(image)); break;
    case SETUP_ID_DISPLAY: BuildDisplay(static_cast<DISPLAY_SETUP *>(image)); break;
    case SETUP_ID_NET: BuildNet(static_cast<NET_SETUP *>(image)); break;
    case SETUP_ID_SYSTEM: BuildSystem(static_cast<SYSTEM_SETUP *>(image)); break;
    case SETUP_ID_USER: BuildUser(static_cast<USER_RECORD *>(image)); break;
  }
  return 1;
}

int Setup_RecoverRecordCfg() {
  std::printf("Setup_RecoverRecordCfg()\n");
  return WriteFactory(SETUP_ID_RECORD);
}

int Setup_RecoverCameraCfg() {
  std::printf("Setup_RecoverCameraCfg()\n");
  return WriteFactory(SETUP_ID_CAMERA);
}

int Setup_RecoverEventCfg() {
  std::printf("Setup_RecoverEventCfg()\n");
  return WriteFactory(SETUP_ID_EVENT);
}

int Setup_RecoverVgaCfg() {
  std::printf("Setup_RecoverVgaCfg()\n");
  return WriteFactory(SETUP_ID_DISPLAY);
}

int Setup_RecoverNetCfg() {
  std::printf("Setup_RecoverNetCfg()\n");
  return WriteFactory(SETUP_ID_NET);
}

int Setup_RecoverSystemCfg() {
  std::printf("Setup_RecoverSystemCfg()\n");
  return WriteFactory(SETUP_ID_SYSTEM);
}

int Setup_RecoverUsrSystemCfg() {
  std::printf("Setup_RecoverUsrSystemCfg()\n");
  std::string path = Setup_ParamFilePath(SETUP_ID_SYSTEM);
  // Bytes a cut file lacks count as factory values, so a damaged file does
  // not turn the unit to NTSC or language 0.
  SYSTEM_SETUP stored;
  BuildSystem(&stored);
  long got = Setup_ReadParamFile(SETUP_ID_SYSTEM, &stored, sizeof stored);
  if (got < 0) {
    std::printf("Setup_RecoverUsrSystemCfg(), open %s failed,create it\n", path.c_str());
    if (Setup_RecoverSystemCfg() != 0) {
      std::printf("create %s failed\n", path.c_str());
      return -1;
    }
    if (Setup_ReadParamFile(SETUP_ID_SYSTEM, &stored, sizeof stored) < 0) {
      V_FAIL("read %s: cannot open it after creating it\n", path.c_str());
      return -1;
    }
  }
  SYSTEM_SETUP s;
  BuildSystem(&s);
  // What belongs to the unit survives: the device name's bytes after
  // "DVR\0", the language, byte 52 and the video standard.
  constexpr size_t kNameKept = sizeof kDeviceName;
  std::memcpy(s.DeviceName + kNameKept, stored.DeviceName + kNameKept,
              sizeof s.DeviceName - kNameKept);
  s.Language = stored.Language;
  s.reserved2 = stored.reserved2;
  s.VideoStandard = stored.VideoStandard;
  return Setup_WriteParamFile(&s, SETUP_ID_SYSTEM);
}

int Setup_RecoverUserCfg() {
  std::printf("Setup_RecoverUserCfg()\n");
  return WriteFactory(SETUP_ID_USER);
}

namespace {
constexpr char kFactoryMark[4] = {'V', 'F', 'R', 'S'};  // the mark's bytes

// Every section's factory file, the System section at user level, in order.
int ResetEverySection() {
  int (*const kSteps[])() = {Setup_RecoverRecordCfg, Setup_RecoverCameraCfg, Setup_RecoverEventCfg,
                              Setup_RecoverVgaCfg,    Setup_RecoverNetCfg,    Setup_RecoverUsrSystemCfg,
                              Setup_RecoverUserCfg};
  int failed = 0;
  for (int (*step)() : kSteps) {
    failed |= step();
    PowerCut_Point("factory.section");
  }
  return failed ? -1 : 0;
}

// The mark goes once every section is written; its directory is flushed.
void RemoveMark() {
  const std::string path = Root_Path(FACTORY_RESET_MARK);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    V_FAIL("%s: not removed: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  (void)FileIO_SyncDirOf(path);
}
}  // namespace

int Setup_FactoryReset() {
  const std::string mark = Root_Path(FACTORY_RESET_MARK);
  if (File_WriteAtomic(mark, kFactoryMark, sizeof kFactoryMark, 0600) != 0) {
    V_FAIL("factory reset not begun: %s not written\n", mark.c_str());
    return -1;
  }
  if (ResetEverySection() != 0) {
    if (!Log_Note(LOG_LEVEL_ALARM, "Factory settings: not every section written")) V_FAIL("system log note lost\n");
    return -1;
  }
  RemoveMark();
  if (!Log_Note(LOG_LEVEL_INFO, "Factory settings restored")) V_FAIL("system log note lost\n");
  return 0;
}

int Setup_FinishFactoryReset() {
  const std::string mark = Root_Path(FACTORY_RESET_MARK);
  if (access(mark.c_str(), F_OK) != 0) return 0;
  std::printf("Setup_FinishFactoryReset: a factory reset was cut short: every section written again\n");
  if (ResetEverySection() != 0) {
    Setup_AddStartNote("Factory settings cut short by a power cut; completing them failed");
    return 1;
  }
  RemoveMark();
  Setup_AddStartNote("Factory settings cut short by a power cut: completed at start");
  return 1;
}

int Setup_LanguageInit() {
  if (!gp_setup_param) {
    V_FAIL("language: no configuration record\n");
    return 0;
  }
  uint32_t lang = gp_setup_param->System.Language;
  std::printf("Setup_LanguageInit(), language=%u\n", lang);
  if (lang == LANGUAGE_CHINESE || lang == LANGUAGE_ENGLISH) {
    FONT_24.store(24);
  } else if (lang == LANGUAGE_RUSSIAN) {
    FONT_24.store(12);
  }
  int manual = gp_state_thread ? gp_state_thread->state_main.ManualRecord.load() : 0;
  if (lang < (uint32_t)LANGUAGE_ID_MAX && languageTotalType.texts[lang]) {
    ImageTitleLanguageInit((int)lang, manual);
    menuValueInCurLang.store(languageTotalType.texts[lang]);
  } else {
    // A language without texts keeps the current ones rather than a null list.
    std::printf("Setup_LanguageInit(), language %u has no texts, current texts kept\n", lang);
  }
  return 1;
}

namespace {
int CmdFactory(const std::vector<std::string> &, std::string &out) {
  USER_RECORD users[SETUP_USER_COUNT];
  BuildUser(users);
  const USER_RECORD &a = users[0];
  out = "user " + std::string(a.UserName, strnlen(a.UserName, sizeof a.UserName)) + " password " +
        std::string(a.Password, strnlen(a.Password, sizeof a.Password)) + "\n";
  explicit_bzero(users, sizeof users);
  return 1;
}
}  // namespace

void Setup_RegisterFactoryConsole() {
  Console_Register("factory", "the factory login (user and password) of a new root or a factory reset", CmdFactory);
}
