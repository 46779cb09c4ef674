// Process start-up of vigil, the power commands and the process signals;
// the main loop itself is in main_live. Runs in the main thread; the signal
// thread only turns SIGTERM/SIGINT into an orderly stop. Start-up owns the front-panel
// port until MainInitOK is 1; afterwards only the input thread touches it.
// Never returns from the main loop except for an orderly stop.
#include "recorder/program/main.h"
#include "platform/cdrom.h"
#include "recorder/playback/backup/backup.h"
#include "recorder/playback/backup/backup_run.h"
#include "recorder/setup/setup_thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/board_power.h"
#include "common/cli_args.h"
#include "common/dvr_config.h"
#include "common/dvrsetup.h"
#include "base/front_msg.h"
#include "common/ipc.h"
#include "common/msg_queue.h"
#include "common/print_limit.h"
#include "common/pthread_signal.h"
#include "common/sys_status_info.h"
#include "base/vlog.h"
#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/frontpanel.h"
#include "platform/inputdev.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "platform/mailer.h"
#include "platform/mobile_peer.h"
#include "platform/mpp_sim.h"
#include "platform/netif.h"
#include "platform/ptzline.h"
#include "platform/restart.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "recorder/alarm/mail_conf.h"
#include "recorder/alarm/pthread_manager.h"
#include "recorder/alarm/ptz.h"
#include "recorder/program/board.h"
#include "recorder/program/main_live.h"
#include "recorder/setup/main_lock.h"
#include "recorder/core/pthread_create.h"
#include "recorder/program/input_path.h"
#include "recorder/program/pthread_input.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/program/queue.h"
#include "recorder/program/save_queue.h"
#include "recorder/core/rtc.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/service/setup_network.h"
#include "recorder/settings/setup_param.h"
#include "recorder/settings/service/setup_timezone.h"
#include "recorder/settings/service/setup_update.h"
#include "recorder/core/state_thread.h"
#include "recorder/core/tw2865.h"
#include "recorder/core/watchdog.h"
#include "recorder/media/log.h"
#include "recorder/media/mpp_audio.h"
#include "recorder/media/mpp_video.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/media/pthread_enc.h"
#include "recorder/media/enc_shm.h"
#include "recorder/menus/osd_layout.h"

namespace {

constexpr int kVersionMajor = 2, kVersionMinor = 0, kVersionPatch = 9;
constexpr int kStartWaitPollMs = 500;      // start wait: flags printed this often
constexpr int kStartWaitLimitMs = 60000;   // start wait: gives up after this long
constexpr int kStopWaitMs = 5000;          // orderly stop: threads get this long
constexpr int kHandshakeReads = 3;         // reads per search after SYSOK
constexpr int kExitFatalSignal = 3;        // process status after a fatal signal
constexpr int kExitStartFailed = 1;        // process status after a failed start-up
constexpr int kPanelSettleMs = 1000;       // input thread started: pause before the handshake
constexpr int kStartLogDelayMs = 1000;     // threads ready: pause before the start-up log entries
// Panel firmware versions whose boards carry the hardware watchdog.
constexpr uint8_t kPanelVersionWatchdogA = 12, kPanelVersionWatchdogB = 4;
// First watchdog period after start-up: long enough for the disk check.
constexpr int kWatchdogFirstPeriodMs = 300000;
// Watchdog period the panel is told at start-up, in its 10-second units.
constexpr uint8_t kPanelWatchdogStartUnits = 18;
constexpr uint8_t kAlarmOutputsOff = 0;    // FRONT_MSG_ALARMOUT: no relay on
// Power commands: the watchdog runs out at once, so the board goes down
// even when the power program does not.
constexpr uint8_t kWatchdogPowerUnits = 1;
constexpr int kWatchdogPowerPeriodMs = 1000;
constexpr int kWatchdogResetPeriodMs = 60000;  // covers the orderly stop before a restart
// Power command: the longest wait for the relay to pass the panel message
// on (it relays one message per housekeeping or two, after those queued
// before it); checked this often.
constexpr int kPanelRelayLimitMs = 10000;
constexpr int kPanelRelayPollMs = 50;

// The main thread (set in Main_Entry before any other thread exists).
pthread_t g_main_thread;
// A reset ended the main loop from another thread: the main thread starts
// the program again once the orderly stop is done.
std::atomic<bool> g_restart_after_stop{false};

// Signals the recorder takes over (SIGKILL and SIGSTOP cannot be caught).
constexpr int kHandledSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGSEGV,
    SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};
// Signals after which the process cannot go on: on the board the reset
// procedure runs; on the host one fixed line and a non-zero exit.
constexpr int kFatalSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGSEGV, SIGSYS};

// Writes "<prefix><number><suffix>" with write(2) only (signal-safe).
void WriteSignalLine(const char *prefix, int number, const char *suffix) {
  char buf[160];
  size_t n = 0;
  for (const char *p = prefix; *p && n < sizeof buf - 16; p++) buf[n++] = *p;
  char digits[12];
  int d = 0;
  unsigned v = (unsigned)number;
  do {
    digits[d++] = (char)('0' + v % 10);
    v /= 10;
  } while (v && d < (int)sizeof digits);
  while (d > 0 && n < sizeof buf - 1) buf[n++] = digits[--d];
  for (const char *p = suffix; *p && n < sizeof buf - 1; p++) buf[n++] = *p;
  ssize_t w = write(STDOUT_FILENO, buf, n);
  (void)w;
}

// Video-loss bits of the board's decoder chips (bit c: camera c+1 has no
// signal), read by the simulated cameras; only an atomic read.
uint32_t Main_BoardVideoLoss() { return BoardSim_Get(BOARD_VIDEO_LOSS); }

bool IsFatal(int sig) {
  for (int f : kFatalSignals) {
    if (f == sig) return true;
  }
  return false;
}

// Thread that owns SIGTERM and SIGINT (blocked everywhere else): turns them
// into a stop request and wakes the main loop.
void *Main_SignalThread(void *arg) {
  pthread_setname_np(pthread_self(), "signals");
  sigset_t *set = static_cast<sigset_t *>(arg);
  for (;;) {
    int sig = 0;
    if (sigwait(set, &sig) != 0) continue;
    std::printf("main.c:  ---------------  received signal=%d, ------------------------------------\n",
                sig);
    std::fflush(stdout);
    Thread_RequestStop();
    PTHREAD_SIGNAL wake{};
    wake.start_id = PTHREAD_MAIN;
    wake.m_signal = SIGNAL_KEY;
    int sent = pthread_send_signal_nowait(&wake, PTHREAD_MAIN, 0);
    (void)sent;  // the main loop also polls the stop flag
  }
  return nullptr;
}

// Blocks SIGTERM/SIGINT in this thread (and so in every thread created
// later) and starts the thread that waits for them. Result 1 ok.
int Main_StartSignalThread() {
  static sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return 0;
  pthread_t tid;
  if (pthread_create(&tid, nullptr, Main_SignalThread, &set) != 0) return 0;
  pthread_detach(tid);
  return 1;
}

// Sends one message to the panel and reads one answer into msg.
void Main_PanelExchange(FRONT_MSG *msg) {
  if (Input_WriteMsgToFront(msg) != 1) return;
  int r = Input_ReadMsgFromFront(msg);
  (void)r;  // on a timeout msg keeps what was sent
}

// Reads up to three messages looking for one of the given type; 1 found.
int Main_PanelSearch(FRONT_MSG *msg, uint8_t type) {
  for (int i = 0; i < kHandshakeReads; i++) {
    FRONT_MSG in{};
    if (Input_ReadMsgFromFront(&in) == 1 && in.Type == type) {
      *msg = in;
      return 1;
    }
  }
  return 0;
}

void Main_PanelSend(uint8_t type, uint8_t value) {
  FRONT_MSG m{};
  m.Type = type;
  m.Value = value;
  if (Input_WriteMsgToFront(&m) != 1) V_FAIL("front message %u not sent\n", type);
}

// The start-up handshake with the front panel (before the input thread
// reads the port).
void Main_FrontHandshake() {
  StateThread *st = gp_state_thread;
  std::printf("########## Send FRONT_SYSOK ... ##########\n");
  FRONT_MSG msg{};
  do {
    msg.Type = FRONT_SYSOK;
    msg.Value = 0;
    FRONT_MSG sent = msg;
    Main_PanelExchange(&msg);
    if (std::memcmp(&msg, &sent, sizeof msg) == 0) {
      msg.Value = 0;  // no answer within the second: a silent panel
      break;
    }
  } while (msg.Type != FRONT_SYSOK);
  uint8_t version = msg.Value;
  std::printf("front version = %d\n", version);
  st->state_main.FrontVersion.store(version);
  std::printf("##########  FRONT_SYSOK ... ##########\n");
  st->state_main.WatchdogOn.store(
      (version == kPanelVersionWatchdogA || version == kPanelVersionWatchdogB) ? 1 : 0);

  FRONT_MSG found{};
  if (Main_PanelSearch(&found, FRONT_MSG_KEY) &&
      (found.Value == FRONT_KEY_OUTPUT_REPORT_A || found.Value == FRONT_KEY_OUTPUT_REPORT_B)) {
    st->state_main.OsdOutput.store(0);
    if (Input_WriteMsgToFront(&found) != 1) V_FAIL("key acknowledgement not sent\n");
  }
  if (Main_PanelSearch(&found, FRONT_MSG_SENSOR_LOW)) {
    st->state_warning.SensorInputLevel.store(found.Value);
    st->state_warning.SensorLevelKnown.fetch_or(SENSOR_LEVEL_LOW_KNOWN);
    std::printf("1~8: gp_state_thread->state_warning.SensorInputLevel  = %x\n",
                st->state_warning.SensorInputLevel.load());
    if (Input_WriteMsgToFront(&found) != 1) V_FAIL("sensor acknowledgement not sent\n");
  }
  if (Main_PanelSearch(&found, FRONT_MSG_SENSOR_HIGH)) {
    uint16_t level = (uint16_t)((st->state_warning.SensorInputLevel.load() & 0x00FF) |
                                ((uint16_t)found.Value << 8));
    st->state_warning.SensorInputLevel.store(level);
    st->state_warning.SensorLevelKnown.fetch_or(SENSOR_LEVEL_HIGH_KNOWN);
    std::printf("1~16:gp_state_thread->state_warning.SensorInputLevel  = %x\n", level);
    if (Input_WriteMsgToFront(&found) != 1) V_FAIL("sensor acknowledgement not sent\n");
  }
  if (st->state_main.WatchdogOn.load() == 1) {
    // The driver is reloaded whatever the old one's state; a failed unload
    // of a driver that was not loaded is the normal case.
    (void)Cmd_Run({"rmmod", "/home/ko/extdrv/wdt.ko"});
    if (Cmd_Run({"insmod", "/home/ko/extdrv/wdt.ko"}) != 0) V_FAIL("watchdog driver not loaded\n");
    if (Watchdog_Enable() != 0) V_FAIL("watchdog not enabled\n");
    if (Watchdog_Feed(kWatchdogFirstPeriodMs) != 0) V_FAIL("watchdog not fed\n");
  }
  Main_PanelSend(FRONT_MSG_WATCHDOG, kPanelWatchdogStartUnits);
  Main_PanelSend(FRONT_MSG_BEEP, gp_setup_param->System.KeyTone ? FRONT_KEYTONE_ON : FRONT_KEYTONE_OFF);
  Main_PanelSend(FRONT_MSG_ALARMOUT, kAlarmOutputsOff);
  Main_PanelSend(FRONT_MSG_BEEP, FRONT_BEEP_OFF);
}

// Start wait: until every permanent thread has set its start flag. The
// threads wake the wait as they set their flags; the flags still missing
// are printed every half second. On the host the wait is bounded and names
// the flags that never came.
int Main_WaitThreadsReady() {
  StateThread *st = gp_state_thread;
  const int64_t end = Clock_MonoMs() + kStartWaitLimitMs;
  int64_t next_print = Clock_MonoMs() + kStartWaitPollMs;
  for (;;) {
    const uint64_t seen = Thread_StartReports();  // before the flags: no report is missed
    struct Flag {
      const char *text;
      unsigned value;
    } flags[] = {
        {"input InitOK:%d\n", st->state_input.InitOK.load()},
        {"manager InitOK:%d\n", st->state_sysmanage.InitOK.load()},
        {"warning InitOK:%d\n", st->state_warning.InitOK.load()},
        {"diskm InitOK:%d\n", st->state_diskm.InitOK.load()},
        {"enc InitOK:%d\n", st->state_enc.EncInitOK.load()},
        {"queue InitOK:%d\n", st->state_queue.InitOK.load()},
        {"record InitOK:%d\n", st->state_record.RecordInitOK.load()},
        {"mobile Msg InitOK:%d\n", st->state_mobile.InitOK.load()},
    };
    bool all = true;
    for (const auto &f : flags) all = all && f.value != 0;
    if (all) return 1;
    const int64_t now = Clock_MonoMs();
    if (now >= next_print) {
      for (const auto &f : flags) {
        if (f.value == 0) std::printf(f.text, f.value);
      }
      std::fflush(stdout);
      next_print = now + kStartWaitPollMs;
    }
    if (now >= end || Thread_StopRequested()) {
      std::string missing;
      for (const auto &f : flags) {
        if (f.value == 0) {
          missing += ' ';
          missing.append(f.text, std::strcspn(f.text, " "));
        }
      }
      V_FAIL("start wait: no start flag from%s\n", missing.c_str());
      return 0;
    }
    (void)Thread_WaitStartReport(seen, (int)((next_print < end ? next_print : end) - now));
  }
}

}  // namespace

int Main_PrintVersion() {
  std::printf("\n\n\t!!! DVR Version %d.%d.%d  !!!\n\n", kVersionMajor, kVersionMinor, kVersionPatch);
  return 1;
}

void Main_SignalHandler(int sig) {
  WriteSignalLine("main.c:  ---------------  received signal=", sig,
                  ", ------------------------------------\n");
  if (IsFatal(sig)) {
    // The board resets here; the host ends the process with one fixed line.
    static const char kLine[] = "vigil: fatal signal, recorder stopped\n";
    ssize_t w = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    (void)w;
    _exit(kExitFatalSignal);
  }
}

void Main_InitDevInfo(DevInfo *info) {
  std::memset(info, 0, sizeof *info);
  info->ResolutionType = DEVINFO_RESOLUTION_TYPE;
  info->RecordFrameTotal = DEVINFO_RECORD_FRAME_TOTAL;
  info->NetFrameTotal = DEVINFO_NET_FRAME_TOTAL;
  info->VideoInNum = DEVINFO_VIDEO_IN_NUM;
  info->AudioInNum = DEVINFO_AUDIO_IN_NUM;
  info->SensorInNum = DEVINFO_SENSOR_IN_NUM;
  info->SensorOutNum = DEVINFO_SENSOR_OUT_NUM;
  info->UsbNum = DEVINFO_USB_NUM;
  info->HddNum = DEVINFO_HDD_NUM;
  info->SpotNum = DEVINFO_SPOT_NUM;
  info->DevType = DEVINFO_DEV_TYPE;
  std::memcpy(info->DevModel, DEVINFO_DEV_MODEL, sizeof DEVINFO_DEV_MODEL);
  info->PcbVersion = 0;
  info->LanguageBits = Language_Bit_Value;
  std::printf("DevInfo: type %u model %s video %u audio %u sensor %u/%u usb %u hdd %u spot %u\n",
              info->DevType, info->DevModel, info->VideoInNum, info->AudioInNum, info->SensorInNum,
              info->SensorOutNum, info->UsbNum, info->HddNum, info->SpotNum);
}

// Restores every section: the recover switch and a foreign system.conf.
static void Main_RestoreAll(bool user_level_system) {
  int r = 0;
  r |= Setup_RecoverRecordCfg();
  r |= Setup_RecoverCameraCfg();
  r |= Setup_RecoverEventCfg();
  r |= Setup_RecoverVgaCfg();
  r |= Setup_RecoverNetCfg();
  r |= user_level_system ? Setup_RecoverUsrSystemCfg() : Setup_RecoverSystemCfg();
  r |= Setup_RecoverUserCfg();
  if (r != 0) V_FAIL("factory defaults: a parameter file could not be written\n");
}

void Main_CheckRecoverSwitch() {
  if (!Board_RecoverSwitchHeld()) return;
  std::printf("recover switch is on. \nSo, all parameter set according to DEFAULT data\n");
  Main_RestoreAll(false);
}

int Main_CheckMagicNum() {
  // A missing or damaged system.conf is put right alone (its last good
  // copy, else its factory form): only a whole file of another software
  // resets every section.
  SYSTEM_SETUP local{};
  if (Setup_CheckParamFile(SETUP_ID_SYSTEM, &local) < 0) std::memset(&local, 0, sizeof local);
  uint32_t magic = local.MAGICNUM;
  if ((magic >> 24) == SETUP_MAGIC_DEVTYPE && (magic & 0xFFFFFF) == SETUP_MAGIC_VERSION) {
    gp_setup_param->System.MAGICNUM = magic;
  } else {
    std::printf("MAGICNUM NOT Matched. \nSo, all parameter set according to DEFAULT data\n");
    Main_RestoreAll(true);
  }
  const uint32_t language = local.Language;
  if (language >= 32 || (Language_Bit_Value & (1u << language)) == 0) {
    std::printf("new system has no this type of Language which stored in flash param,so we will "
                "recover system params\n");
    if (Setup_RecoverSystemCfg() != 0) V_FAIL("system.conf could not be written\n");
  }
  return 1;
}

int Main_LoadDVRSetupValue() { return Setup_LoadAllParamFiles(); }

// Looks for the disk controller's interrupt (number 29) in /proc/interrupts;
// result 1 found.
static int Main_FindSataInterrupt() {
  FILE *f = std::fopen(Root_Path("/proc/interrupts").c_str(), "r");
  if (!f) return 0;
  char line[256];
  int found = 0;
  while (!found && std::fgets(line, sizeof line, f)) {
    int irq = 0, count = 0;
    char controller[64] = "", device[64] = "";
    if (std::sscanf(line, "%d: %d %63s %63s", &irq, &count, controller, device) == 4 && irq == 29) {
      std::printf("SATA chip: %s\n", device);
      found = 1;
    }
  }
  std::fclose(f);
  return found;
}

int Main_LoadSataDriver() {
  int r = Cmd_Run({"modprobe", "sata_sil"});
  if (Main_FindSataInterrupt()) return 0;
  std::printf("Maybe no sata_sil chip on this board\n");
  r = Cmd_Run({"rmmod", "sata_sil"});
  r = Cmd_Run({"insmod", "/home/ko/extdrv/atp862x.ko"});
  (void)r;
  if (Main_FindSataInterrupt()) return 0;
  std::printf("Maybe no atp862x chip on this board\n");
  return -1;
}

void Main_LoadUsbDriver() {
  int r = Cmd_Run({"modprobe", "usb-storage"});
  (void)r;
}

int Main_InitSystemState() {
  StateThread *st = gp_state_thread;
  std::printf("[step 4]:setting system ...\n");
  st->state_main.CurLanguage.store(gp_setup_param->System.Language);
  st->state_main.VersionWord.store(STATE_VERSION_WORD);
  uint32_t mask = 0;
  const DevInfo &info = st->state_main.DevInfo;
  for (int i = 0; i < info.AudioInNum; i++) mask |= 1u << (16 + i);
  for (int i = 0; i < info.VideoInNum; i++) mask |= 1u << i;
  st->state_main.ChannelMask.store(mask);
  st->state_record.ManualRecordMask.store(0);
  st->state_main.MainInitOK.store(0);
  st->state_main.ManualRecord.store(0);
  st->state_main.MainState.store(MAIN_IDLE);
  Setup_SetTimeZone(gp_setup_param->System.TimeZone);
  Input_SetSysTimeFromRTC();
  Setup_ApplyNetwork(&gp_setup_param->Net);
  // The device description carries the address the settings just gave eth0.
  Setup_GetMacAddr(st->state_main.MacAddr);
  return 1;
}

int Main_Initialize() {
  std::printf("[step 0]:allocate memory ...\n");
  if (!State_Allocate()) {
    std::printf("%s:%d:malloc gp_state_thread error\n", "Main_Initialize", __LINE__);
    return 0;
  }
  gp_setup_param = new (std::nothrow) DVRSETUP{};
  if (!gp_setup_param) {
    std::printf("%s:%d:malloc gp_setup_param error\n", "Main_Initialize", __LINE__);
    return 0;
  }
  Setup_SetEmailConfWriter(Setup_EmailConfWriter);
  if (Enc_Create_RecordShm() != 1 || Enc_Create_NetShm() != 1 || Enc_Create_AudioShm() != 1) return 0;

  languageTypeTotalInit(&languageTotalType);
  Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
  Main_CheckRecoverSwitch();

  std::printf("[step 1]:hardware init&font init ...\n");
  std::printf("[step 2]:check magic number ...\n");
  Main_CheckMagicNum();

  std::printf("[step 3]:load dvr setup value ...\n");
  (void)Setup_FinishFactoryReset();  // one a power cut left is completed first
  if (Main_LoadDVRSetupValue() != 0) {
    // The loader runs a section it could neither read nor write on its
    // factory values: the recorder works, but changed settings will not last.
    V_FAIL("parameter files under %s not all readable or writable: factory values in use\n",
           Root_Path("/home/param").c_str());
    Event_Write("main", "parameter files not loaded: factory values in use");
  }
  uint32_t video_type = 0;
  Enc_GetVideoType(&video_type);
  gp_state_thread->state_main.VideoType.store(video_type);
  std::printf(video_type == 1 ? "video_type = PAL\n" : "video_type = NTSC\n");
  OSD_InitLayout();
  Setup_GetMacAddr(gp_state_thread->state_main.MacAddr);
  pthread_signal_init();
  Main_OpenDevices();
  uint8_t chip_info[4] = {};
  Tw2865_Init(chip_info);

  // Colour settings to the decoder chips: brightness and hue are stored
  // signed around 0 and handed over offset by 128.
  const int channels = gp_state_thread->state_main.DevInfo.VideoInNum;
  for (int c = 0; c < channels; c++) {
    const CAMERA_SETUP &cam = gp_setup_param->Camera[c];
    Tw2865_SetBrightness(c, (uint8_t)((cam.Brightness + 128) & 0xFF));
    Tw2865_SetContrast(c, (uint8_t)(cam.Contrast & 0xFF));
    Tw2865_SetSaturation(c, (uint8_t)(cam.Saturation & 0xFF));
    Tw2865_SetHue(c, (uint8_t)((cam.Hue + 128) & 0xFF));
  }
  Main_LoadSataDriver();
  Main_LoadUsbDriver();
  Main_InitSystemState();
  return 1;
}

int Main_PostInitialize() {
  std::printf("harddisk check start!\n");
  Diskm_CheckDiskAttached();
  const int hdd = gp_state_thread->state_main.DevInfo.HddNum;
  for (int i = 0; i < hdd; i++) {
    if (State_DiskStatus(i) == DS_UNFORMAT) {
      Setup_AddStartNotice(kTextUnformattedDisk);
      break;
    }
  }
  // A log that cannot be opened loses its entries, not the recording.
  std::printf("system log initialize!\n");
  if (Log_InitLogfile() != 1) V_FAIL("system log not opened: its entries are lost\n");
  std::printf("event log initialize!\n");
  if (Log_InitEventFile() != 1) V_FAIL("event log not opened: its entries are lost\n");
  return 1;
}

// Writes the start-up entries of the system log.
static void Main_WriteStartLog() {
  LogItem item{};
  item.LogType = LOG_SYSTEM_START;
  item.Level = LOG_LEVEL_INFO;
  uint32_t version = gp_state_thread->state_main.VersionWord.load();
  std::memcpy(item.Buffer, &version, sizeof version);
  Log_LogPrint(&item);
  const int hdd = gp_state_thread->state_main.DevInfo.HddNum;
  for (int i = 0; i < hdd; i++) {
    LogItem disk{};
    disk.LogType = LOG_HDD_CHECK;
    disk.Level = LOG_LEVEL_INFO;
    disk.Buffer[0] = (uint8_t)(i * 8 + (State_DiskStatus(i) != DS_NODISK ? 1 : 0));
    Log_LogPrint(&disk);
  }
  Setup_LogParamNotes();  // parameter files restored at start
}

// Ends the process in order: threads told and waited for (bounded), logs
// closed, board simulators stopped; the frame rings and the link's queues
// go with the recorder, so an orderly stop leaves no System V object of the
// root behind (a start after a crash takes over stale ones).
static int Main_Shutdown(int status) {
  Thread_RequestStop();
  (void)Backup_Stop();  // a running backup ends as its stop ends it: only a power cut leaves it unfinished
  if (!Thread_WaitStopped(kStopWaitMs))
    V_FAIL("orderly stop: %d threads still running\n", Thread_RunningCount());
  Mpp_Exit();  // the media system's own threads end before the process does
  Log_CloseLogfile();
  Input_CloseFrontPanel();
  FrontPanel_Stop();
  PtzLine_Stop();
  Console_Stop();
  if (!Enc_Remove_Shm() || !Queue_RemoveMsgQueues())
    V_FAIL("orderly stop: System V objects of %s left behind\n", Root_Dir().c_str());
  PrintLimit_FlushAll("vigil");  // the counts of repeated lines still counting
  std::fflush(stdout);
  return status;
}

// Ends the process after a power command: in the main thread at once; from
// any other thread the main loop is woken to end it and the caller leaves.
// The orderly stop has closed what the recorder owns; the process then ends
// without running static destructors, which a thread still ending (a menu
// visit drawing its last box) could otherwise find freed under it. A reset
// starts the program again in its place, as the board's reset does.
[[noreturn]] static void Main_EndProcess(bool restart) {
  if (pthread_equal(pthread_self(), g_main_thread)) {
    const int status = Main_Shutdown(0);
    if (restart) Restart_Exec("vigil");
    std::fflush(nullptr);
    std::_Exit(status);
  }
  if (restart) g_restart_after_stop.store(true);
  Thread_RequestStop();
  PTHREAD_SIGNAL wake{};
  wake.start_id = PTHREAD_MAIN;
  (void)pthread_send_signal_nowait(&wake, PTHREAD_MAIN, 0);
  pthread_exit(nullptr);
}

int Main_PowerCommand(const char *command) {
  bool poweroff = std::strcmp(command, "poweroff") == 0;
  bool reset = std::strcmp(command, "reset") == 0;
  if (!poweroff && !reset) {
    std::printf("wrong command: %s\n", command);
    return -1;
  }
  // Told first, so that vigilnet, finding its recorder gone, knows whether it comes back.
  if (!(poweroff ? BoardPower_NoteOff(command) : BoardPower_NoteReset(command)))
    V_FAIL("power record of %s not written\n", Root_Dir().c_str());
  LogItem item{};
  item.LogType = poweroff ? LOG_SYSTEM_SHUTDOWN : LOG_SYSTEM_RESTART;
  item.Level = LOG_LEVEL_INFO;
  item.Buffer[0] = 0;
  Log_LogPrint(&item);
  // The record thread closes the current file; one that does not answer
  // cannot keep the recorder from powering off.
  (void)Main_StopRecording(MAIN_RECORD_STOP_WAIT_MS);
  Log_CloseLogfile();
  std::printf(poweroff ? "we will poweroff\n" : "we will reset\n");
  if (gp_state_thread->state_main.WatchdogOn.load() == 1) {
    gp_state_thread->state_sysmanage.WatchdogValue.store(kWatchdogPowerUnits);
    if (reset) std::printf("1    .....     we will reset\n");
    // The host's reset is the orderly stop and the start that follows it:
    // the watchdog resets the board only when that stop hangs.
    Watchdog_Feed(reset ? kWatchdogResetPeriodMs : kWatchdogPowerPeriodMs);
    if (poweroff) Watchdog_Disable();
  }
  if (poweroff) {
    int r = Cmd_Run({"poweroff"});
    (void)r;
  }
  // The board goes dark once the panel has the message; the host records
  // the event and ends the process in order (threads, media, logs).
  FRONT_MSG panel{};
  panel.Type = poweroff ? FRONT_MSG_POWEROFF : FRONT_MSG_RESET;
  if (Input_SendMsgToFrontFifoMode(panel) == 1) {
    const int64_t end = Clock_MonoMs() + kPanelRelayLimitMs;
    while (!Input_RelayIdle() && Clock_MonoMs() < end) Clock_SleepMs(kPanelRelayPollMs);
    if (!Input_RelayIdle()) V_FAIL("panel message %s not relayed in time\n", command);
  }
  Event_Write("power", "%s", command);
  if (reset) std::printf("vigil: reset, the recorder starts again\n");
  else std::printf("vigil: %s, recorder stopped\n", command);
  Main_EndProcess(reset);
}

// The board watchdog ran out (a hung recorder): the board resets at once,
// without an orderly stop, as the hardware would; the start that follows
// clears what the cut-off run left.
static void Main_WatchdogReset() {
  (void)BoardPower_NoteReset("watchdog");
  Event_Write("power", "reset by the watchdog");
  std::printf("vigil: watchdog ran out, the board resets\n");
  Restart_Exec("vigil");
}

// Board console: power off or restart as the short-cut list's shutdown items do.
static int Main_CmdPower(const std::vector<std::string> &words, std::string &out) {
  if (words.size() != 2 || !Main_RequestPower(words[1].c_str())) {
    out = "usage: power poweroff|reset";
    return 0;
  }
  out = "power " + words[1] + " requested";
  return 1;
}

// ---- Start-up stages: each gives 1, or prints why it failed and gives 0 ----

// One recorder per data root: a lock on a file of the root, held for the
// life of the process (the kernel drops it when the process ends, however
// it ends). A second recorder on the same root would share the first one's
// rings and queues and remove them when it stops. vigilnet looks at the
// same lock to tell whether a recorder runs.
static int Main_LockRoot() {
  if (Recorder_LockRoot() >= 0) return 1;  // the descriptor stays open: it holds the lock
  if (errno == EAGAIN)
    V_FAIL("another vigil runs on the data root %s\n", Root_Dir().c_str());
  else
    V_FAIL("lock %s: %s\n", Root_Path(RECORDER_LOCK_PATH).c_str(), std::strerror(errno));
  return 0;
}

// A start after a power cut: the System V objects of the root outlive a
// killed recorder. The link's queues may hold requests whose wake-ups were
// lost (the queue thread would then answer every later request one message
// late, for ever) and the rings hold a dead run's frames, so all of them go
// and are made afresh; so does the daemon's own queue. The root lock is
// held: no other vigil uses them; a vigilnet of the dead run sees its
// recorder's queues gone and ends.
static int Main_ClearDeadRun() {
  if (!Enc_Remove_Shm() || !Queue_RemoveMsgQueues() || !MsgQueue_Remove(QUEUE_KEY_NETSYS)) {
    V_FAIL("System V objects of a dead run on %s cannot be removed\n", Root_Dir().c_str());
    return 0;
  }
  return 1;
}

// Signals, the board simulators and the board console.
static int Main_StageBoard() {
  g_main_thread = pthread_self();
  for (int sig : kHandledSignals) {
    if (sig != SIGTERM && sig != SIGINT) signal(sig, Main_SignalHandler);
  }
  if (!Main_StartSignalThread()) {
    V_FAIL("signal thread not started\n");
    return 0;
  }
  BoardSim_RegisterConsole();
  MppSim_RegisterConsole();
  MppAudio_RegisterConsole();
  Console_Register("power", "poweroff|reset  the power commands of the menus", Main_CmdPower);
  PowerCut_RegisterConsole();
  BoardSim_SetWatchdogReset(Main_WatchdogReset);
  Setup_RegisterConsole();
  Setup_RegisterFactoryConsole();
  InputPath_RegisterConsole();
  Backup_RegisterConsole();
  Setup_RegisterFormatConsole();
  NetIf_Init();
  Setup_RegisterUpdateConsole();
  MobilePeer_RegisterConsole();
  PTZ_RegisterConsole();
  Manager_RegisterConsole();
  SaveQueue_RegisterConsole();
  Main_RegisterLockConsole();
  if (!Mailer_Register()) V_FAIL("mail program not registered\n");
  // A camera whose decoder chip reports no signal gives the no-signal
  // picture everywhere: live view, records and network streams.
  SimCam_SetVideoLossProvider(Main_BoardVideoLoss);
  if (!Storage_Init()) {
    V_FAIL("disks of the board not set up under %s\n", Root_Dir().c_str());
    return 0;
  }
  if (!Cdrom_Init()) V_FAIL("CD writer programs not registered\n");
  if (!Backup_ClearDeadRun()) V_FAIL("a cut CD backup's work mount is left: CD backups will fail\n");
  if (!Console_Start()) {
    V_FAIL("board console not started on %s\n", Console_SocketPath().c_str());
    return 0;
  }
  if (!FrontPanel_StartSimulator()) {
    V_FAIL("front panel port not created\n");
    return 0;
  }
  if (!PtzLine_StartSimulator()) V_FAIL("PTZ line not created under %s\n", Root_Dir().c_str());
  // The remote and the mouse are optional devices: without them the panel works.
  if (!InputDev_Start(1)) V_FAIL("remote and mouse devices not created under %s\n", Root_Dir().c_str());
  std::printf("sizeof(DVRSETUP)=%d\n", (int)sizeof(DVRSETUP));
  std::printf("sizeof(DVR_CONFIG)=%d\n", (int)sizeof(DVR_CONFIG));
  std::printf("sizeof(SYS_STATUS_INFO)=%d\n", (int)sizeof(SYS_STATUS_INFO));
  return Main_PrintVersion();
}

// The input thread and the handshake with the front panel (start-up owns
// the panel line until MainInitOK).
static int Main_StagePanel() {
  if (!Input_OpenFrontPanel()) {
    V_FAIL("front panel port not opened\n");
    return 0;
  }
  if (!pthread_create_input()) {
    std::printf("%s:%d:create input thread error\n", "main", __LINE__);
    return 0;
  }
  Clock_SleepMs(kPanelSettleMs);
  Main_FrontHandshake();
  return 1;
}

// Media system, video inputs and outputs with the OSD, audio inputs.
static int Main_StageMedia() {
  if (Mpp_Init() != 0) {
    std::printf("Mpp_Init() failed!\n");
    return 0;
  }
  std::printf("set preview!\n");
  StateThread *st = gp_state_thread;
  const int channels = st->state_main.DevInfo.VideoInNum;
  if (Mpp_VIO_Init((int)st->state_main.VideoType.load(), channels) != 0) {
    std::printf("Mpp_VIO_Init() failed!\n");
    return 0;
  }
  Mpp_SetViFrameRate(st->state_main.OsdOutput.load(), channels, 0);
  Mpp_StartTalkAi();
  Mpp_StartAudioInAi();
  return 1;
}

// A backup a power cut left unfinished: the system log says so (a note of
// the start) and a start-up notice tells whoever looks at the monitor.
static void Main_TellCutBackup() {
  char note[160];
  if (!BackupRun_FinishCut(note, sizeof note)) return;
  Setup_AddStartNote(note);
  Event_Write("backup", "%s", note);
  Setup_AddStartNotice(kTextBackupCutShort);
}

// Disks and logs, the language, the menus locked; the start-up notices
// open the first visit, in the language of the settings.
static int Main_StageSystem() {
  if (!Main_PostInitialize()) return 0;
  Main_TellCutBackup();
  (void)Setup_FinishCutUpdate();  // an update a power cut left: cleared or completed, and logged
  Setup_LanguageInit();
  // Locked: the idle countdown waits for a key in live view after a login
  // (counting now could lock again a login that came before its first second).
  gp_state_thread->state_main.SysIsLocked.store(1);
  gp_state_thread->state_sysmanage.AutoLockLeft.store(-1);
  if (Setup_StartNoticeCount() > 0) {
    gp_state_thread->state_main.MainState.store(MAIN_DISK_NOTICE);
    if (!pthread_create_setup()) std::printf("%s:%d:create setup thread error\n", __func__, __LINE__);
  }
  return 1;
}

// The permanent threads, in their order. A thread that cannot be created
// would keep the start wait from ever ending: start-up stops at once.
static int Main_StageThreads() {
  std::printf("[setp 5]:create permanent thread ...\n");
  std::printf("\t  !!! main start! pid=%d\n", (int)getpid());
  struct Launcher {
    int (*fn)();
    const char *msg;
  } launchers[] = {
      {pthread_create_manager, "%s:%d:create manager thread error\n"},
      {pthread_create_gpio, "%s:%d:create gpio thread error\n"},
      {pthread_create_diskm, "%s:%d:create diskm thread error\n"},
      {pthread_create_enc, "%s:%d:create enc thread error\n"},
      {pthread_create_queue, "%s:%d:create queue thread error\n"},
      {pthread_create_record, "%s:%d:create record thread error\n"},
      {pthread_create_mobilemsg, "%s:%d:create mobile msg thread error\n"},
  };
  for (const auto &l : launchers) {
    if (!l.fn()) {
      std::printf(l.msg, "main", __LINE__);
      return 0;
    }
  }
  return 1;
}

// The start-up log entries, then the main loop may begin.
static int Main_StageOpen() {
  Clock_SleepMs(kStartLogDelayMs);
  Main_WriteStartLog();
  std::printf("-----------------------Main init OK-------------------\n");
  gp_state_thread->state_main.MainInitOK.store(1);
  Main_ResetLiveView();
  Event_Write("main", "main loop");
  return 1;
}

// Command line of vigil.
constexpr CliOption kVigilOptions[] = {{"--root", 1}, {"--panel", 1}};
constexpr CliDesc kVigilCli = Cli_Spec(
    "usage: vigil [--root DIR] [--panel internal|external]\n"
    "  --root DIR    data root (default $VIGIL_ROOT, else ./vigil-root)\n"
    "  --panel MODE  external: the front panel is left to panelsim\n",
    kVigilOptions, 0, 0);

int Main_Entry(int argc, char **argv) {
  Restart_SetProgram(argc, argv);  // a reset starts the program as it was started
  Cli_Check(argc, argv, kVigilCli);
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "vigil: cannot create the data root\n");
    return kExitStartFailed;
  }
  FrontPanel_TakeOptions(&argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Nothing of the root is touched (not even its System V objects at the
  // stop) unless this process is its only recorder.
  if (!Main_LockRoot() || !Main_ClearDeadRun()) return kExitStartFailed;
  if (!BoardPower_NoteOn()) V_FAIL("power record of %s not written\n", Root_Dir().c_str());

  struct Stage {
    const char *name;
    int (*run)();
  };
  static constexpr Stage kStages[] = {
      {"Main_StageBoard", Main_StageBoard},     {"Main_Initialize", Main_Initialize},
      {"Main_StagePanel", Main_StagePanel},     {"Main_StageMedia", Main_StageMedia},
      {"Main_StageSystem", Main_StageSystem},   {"Main_StageThreads", Main_StageThreads},
      {"Main_WaitThreadsReady", Main_WaitThreadsReady}, {"Main_StageOpen", Main_StageOpen},
  };
  for (const Stage &stage : kStages) {
    if (!stage.run()) {
      std::printf("\t!!! ERROR: %s failure,exit !!!\n", stage.name);
      return Main_Shutdown(kExitStartFailed);
    }
  }
  Main_Loop();
  std::printf("vigil: orderly stop\n");
  const int status = Main_Shutdown(0);
  if (g_restart_after_stop.load()) Restart_Exec("vigil");
  return status;
}
