// Alarm manager thread: start values, the 200 ms cycle of detectors, record
// control, monitor switching, outputs, buzzer, auto lock, cover check,
// watchdog and clock, and the board console's view of it. Runs in its own
// thread only (WatchDogCheck also from the update and format code, under
// its own mutex); never blocks on another thread's mailbox or lock.
#include "recorder/alarm/pthread_manager.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "base/front_msg.h"
#include "common/pthread_signal.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "recorder/alarm/manager_detect.h"
#include "recorder/alarm/manager_email.h"
#include "recorder/alarm/manager_output.h"
#include "recorder/alarm/manager_record.h"
#include "recorder/alarm/manager_show.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/core/front_fifo.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/core/watchdog.h"
#include "recorder/media/pthread_record.h"

ManagerState g_manager;

namespace {
constexpr uint8_t WATCHDOG_START_VALUE = 3;      // 30 s period
constexpr uint16_t ALL_CHANNELS_VIDEO = 0xFFFF;  // video present until the first poll
constexpr int MANAGER_CYCLE_MS = 200;            // one manager cycle
constexpr int kWatchdogMsPerUnit = 10000;        // WatchdogValue counts 10-second units
constexpr uint32_t kWatchdogTicks = 4;           // a feed after more new seconds than this
constexpr int kClearedSlots[] = {PTHREAD_UNUSED4, PTHREAD_SETUP, PTHREAD_UNUSED11,
                                 PTHREAD_UNUSED12, PTHREAD_LOGFILE, PTHREAD_NOACTION};

std::mutex g_watchdog_mutex;  // the tick counter and the feed (manager, update, format)
uint32_t g_watchdog_ticks = kWatchdogTicks + 1;  // the first new second feeds

// Layout that shows every channel of the board at once.
uint32_t Manager_FullSplit(uint8_t video_in_num) {
  if (video_in_num == 16) return SPLIT_16;
  if (video_in_num == 8) return SPLIT_9;
  return SPLIT_4;
}

bool LiveView() { return gp_state_thread->state_main.MainState.load() == MAIN_IDLE; }

// A step's failure costs its console line for this cycle.
void Step(int (*fn)(), const char *what) {
  if (fn() == 0) std::printf("%s:%d:Error in %s!!\n", "pthread_manager", __LINE__, what);
  std::fflush(stdout);
}

}  // namespace

uint32_t Manager_VideoInNum() {
  const uint32_t n = gp_state_thread->state_main.DevInfo.VideoInNum;
  return n > MANAGER_SOURCES ? MANAGER_SOURCES : n;
}
uint32_t Manager_SensorInNum() {
  const uint32_t n = gp_state_thread->state_main.DevInfo.SensorInNum;
  return n > MANAGER_SOURCES ? MANAGER_SOURCES : n;
}
uint32_t Manager_SensorOutNum() {
  const uint32_t n = gp_state_thread->state_main.DevInfo.SensorOutNum;
  return n > MANAGER_OUTPUTS ? MANAGER_OUTPUTS : n;
}
uint32_t Manager_HddNum() {
  const uint32_t n = gp_state_thread->state_main.DevInfo.HddNum;
  return n > MANAGER_DISKS ? MANAGER_DISKS : n;
}
time_t Manager_Now() { return gp_state_thread->state_input.Time.load(); }
uint16_t Manager_HoldSeconds(uint32_t continue_time) { return (uint16_t)Settings_HoldSeconds(continue_time); }

int Manager_InitParam() {
  StateThread *st = gp_state_thread;
  const uint32_t split = Manager_FullSplit(st->state_main.DevInfo.VideoInNum);
  for (DisplayState &d : st->state_sysmanage.LiveDisplay) {
    d.CurChannel.store(1);
    d.SplitMode.store(split);
    d.PrevSplit.store(split);
    d.PrevChannel.store(1);
  }
  st->state_sysmanage.WatchdogValue.store(WATCHDOG_START_VALUE);
  // The alarm-input levels stay as the panel reported them: the inputs are
  // judged only once their levels are known. Every camera counts as present
  // until the video-loss poller's first reading (it waits for this start).
  st->state_sysmanage.VideoState.store(ALL_CHANNELS_VIDEO);

  StateRecord &rec = st->state_record;
  rec.RecordDisk.store(0);
  rec.RecordChannel.store(0);
  rec.CloseRequest.store(1);
  rec.RecordRequest.store(0);
  rec.MotionRecordMask.store(0);
  rec.SensorRecordMask.store(0);
  Record_Wake();  // the record writer sleeps on its wake-up: it sees the requests at once
  Manager_RecordControlInit();
  Manager_DetectInit();
  Manager_OutputInit();
  Manager_ShowInit();
  g_manager.NewSecond.store(0);
  g_manager.NewHour.store(0);
  State_GetCurTm(&g_manager.Tm);
  g_manager.TmValid = true;
  {
    std::lock_guard<std::mutex> lock(g_watchdog_mutex);
    g_watchdog_ticks = kWatchdogTicks + 1;
  }
  Thread_ReportStarted(st->state_sysmanage.InitOK);
  return 1;
}

int Manager_CheckNewHour() {
  struct tm now;
  State_GetCurTm(&now);
  g_manager.NewHour.store(0);
  g_manager.NewSecond.store(0);
  if (!g_manager.TmValid) {
    g_manager.Tm = now;
    g_manager.TmValid = true;
    return 0;
  }
  if (now.tm_hour != g_manager.Tm.tm_hour) {
    g_manager.Tm = now;
    g_manager.NewHour.store(1);
  } else if (now.tm_sec != g_manager.Tm.tm_sec) {
    g_manager.Tm = now;
    g_manager.NewSecond.store(1);
  }
  return g_manager.NewHour.load();
}

int manager_clear_signal() {
  if (!LiveView()) return 1;
  for (int slot : kClearedSlots) {
    PTHREAD_SIGNAL msg{};
    if (pthread_receive_signal(&msg, slot, 0) == 1) {
      pthread_signal_done(slot);  // nobody reads it: done with by being cleared
      std::printf("%s,%d:manager clean signal start_id=0x%x,m_value=0x%02x,m_signal=0x%02x\n", "manager_clear_signal",
                  __LINE__, msg.start_id, msg.m_value, msg.m_signal);
    }
  }
  return 1;
}

namespace {
// The clock second the auto-lock countdown last looked at (0: none yet);
// manager thread only.
time_t g_lock_counted = 0;
// The clock second of the last whole cycle (its start), for the console:
// a cycle that saw a second has acted on it.
std::atomic<long long> g_cycle_second{0};
}  // namespace

int KeyboardLock() {
  StateThread *st = gp_state_thread;
  const time_t now = Manager_Now();
  if (!gp_setup_param || gp_setup_param->System.AutoLock == 0 || !LiveView()) {
    g_lock_counted = 0;  // no countdown: the next one starts afresh
    return 1;
  }
  if (g_lock_counted == 0) g_lock_counted = now;
  // Only the first cycle of a new second counts, from the second counted
  // last: a clock set forward between a cycle's look for a new second and
  // this look is counted at the next new second, not lost.
  if (!g_manager.NewSecond.load()) return 1;
  const time_t counted = g_lock_counted;
  g_lock_counted = now;
  std::atomic<int32_t> &left = st->state_sysmanage.AutoLockLeft;
  if (left.load() < 0) return 1;
  // The countdown counts the clock's seconds since it last counted (one a
  // cycle of a new second, more when the clock was set forward; none back).
  const time_t elapsed = now > counted ? now - counted : 1;
  const int32_t step = elapsed > INT32_MAX ? INT32_MAX : (int32_t)elapsed;
  if (left.fetch_sub(step) - step < 1) {
    if (st->state_main.SysIsLocked.exchange(1) == 0) Event_Write("manager", "menus locked after the idle time");
    left.store(-1);
  }
  return 1;
}

int WatchDogCheck(int flag) {
  std::lock_guard<std::mutex> lock(g_watchdog_mutex);
  if (flag != 0) {
    if (!g_manager.NewSecond.load()) return 1;
    if (++g_watchdog_ticks <= kWatchdogTicks) return 1;
  }
  StateThread *st = gp_state_thread;
  const uint8_t value = st->state_sysmanage.WatchdogValue.load();
  if (st->state_main.WatchdogOn.load() == 1) (void)Watchdog_Feed(value * kWatchdogMsPerUnit);
  if (Input_SendMsgToFrontFifoMode(FrontMsg_Make(FRONT_MSG_WATCHDOG, value)) != 1) {
    std::printf("write dog failed\n");
    if (flag != 0) g_watchdog_ticks--;  // the next new second tries again
    return 0;
  }
  g_watchdog_ticks = 0;
  return 1;
}

int Manager_Cycle() {
  const time_t second = Manager_Now();
  (void)manager_clear_signal();
  (void)Manager_CheckNewHour();
  Step(VideolossCheck, "VideolossCheck");
  Step(WarningCheck, "WarningCheck");
  Step(MotionCheck, "MotionCheck");
  Step(DiskCheck, "DiskCheck");
  Step(LogCheck, "LogCheck");
  Step(PasswordErrorCheck, "PasswordErrorCheck");
  if (Manager_RecordControl() == 0) {
    std::printf("%s:%d:Error in Record Control!!\n", "pthread_manager", __LINE__);
    std::fflush(stdout);
    return 0;
  }
  Step(Manager_SpotRound, "SpotRound");
  Step(VGARound, "VGARound");
  Step(Manager_Beep, "Beep Control");
  Step(Manager_SensorOut, "SensorOut Control");
  Step(KeyboardLock, "KeyboardLock");
  if (CoverAlarmCheck() != 1) std::printf("%s:%d:Error in CoverAlarmCheck!!\n", "pthread_manager", __LINE__);
  if (WatchDogCheck(1) == 0) std::printf("%s:%d:Error in WatchDogCheck!!\n", "pthread_manager", __LINE__);
  Manager_ShowClock();
  std::fflush(stdout);
  g_manager.NewSecond.store(0);
  g_manager.NewHour.store(0);
  g_cycle_second.store((long long)second);
  return 1;
}

void *pthread_manager(void *) {
  pthread_detach(pthread_self());
  std::printf("\t  !!! pthread_manager start! pid=%d\n", (int)getpid());
  if (Manager_InitParam() == 0) std::printf("%s:%d:Initialize Param Error!\n", "pthread_manager", __LINE__);
  if (!Thread_WaitMainInit()) return nullptr;
  State_GetCurTm(&g_manager.Tm);
  while (!Thread_WaitStop(MANAGER_CYCLE_MS)) {
    if (Manager_Cycle() == 0) break;
  }
  return nullptr;
}

namespace {

std::string Bits(uint32_t mask) {
  std::string s;
  for (int i = 0; i < 32; i++)
    if (mask >> i & 1) s += (s.empty() ? "" : ",") + std::to_string(i + 1);
  return s.empty() ? "-" : s;
}

// alarm: the manager's view, channels, inputs, outputs and disks numbered from 1.
int CmdAlarm(const std::vector<std::string> &, std::string &out) {
  const StateThread *st = gp_state_thread;
  if (!st) {
    out = "no recorder state";
    return 0;
  }
  const StateWarning &w = st->state_warning;
  // The second the outputs release: the latest hold of an output that runs.
  long long until = 0;
  for (uint32_t k = 0; k < Manager_SensorOutNum(); k++)
    if ((g_manager.OutputActive.load() >> k & 1) && (long long)g_manager.OutputUntil[k] > until)
      until = (long long)g_manager.OutputUntil[k];
  char buf[1200];
  std::snprintf(buf, sizeof buf,
                "now %lld\noutputs_until %lld\nmain_round_start %lld\nauto_lock_left %d\n"
                "inputs_alarm %s\ninputs_active %s\nmotion %s\nmotion_active %s\nvideo_loss %s\ncover %s\n"
                "disk_error %s\npassword %d\noutputs %s\nbuzzer %s\nalarm_light %d\nrecord_channels %s\n"
                "record_disk %c\ndisk_record_state %u\nletters R=%s I=%s M=%s H=%s\nclock %d\nmain_alarm_channel %u\n"
                "spot_channel %d\nmail_pending %d\n",
                g_cycle_second.load(), until, (long long)MainRoundStart.load(),
                (int)st->state_sysmanage.AutoLockLeft.load(), Bits(w.SensorAlarmBits.load()).c_str(),
                Bits(w.SensorActive.load()).c_str(),
                Bits(w.MotionAlarmBits.load()).c_str(), Bits(w.MotionActive.load()).c_str(),
                Bits(w.VideoLossBits.load()).c_str(), Bits(w.CoverBits.load()).c_str(),
                Bits(w.DiskErrorBits.load()).c_str(), (int)w.PasswordErrorFlag.load(), Bits(w.AlarmOut.load()).c_str(),
                w.BuzzerOn.load() ? "on" : "off", g_manager.AlarmLedOn.load(),
                Bits(st->state_record.RecordChannel.load()).c_str(), 'a' + st->state_record.RecordDisk.load(),
                DiskRecordState.load(), Bits(Manager_WarnShown(WARN_RECORD)).c_str(),
                Bits(Manager_WarnShown(WARN_SENSOR)).c_str(), Bits(Manager_WarnShown(WARN_MOTION)).c_str(),
                Bits(Manager_WarnShown(WARN_DISK)).c_str(), Manager_ClockShown() ? 1 : 0, Manager_AlarmMainChannel(),
                st->state_sysmanage.SpotChannel.load(), Manager_MailPending());
  out = buf;
  return 1;
}

}  // namespace

void Manager_RegisterConsole() {
  Console_Register("alarm", "what the alarm manager holds: inputs, motion, video loss, covers, disks, outputs, "
                            "buzzer, recording, letters, monitors, mails",
                   CmdAlarm);
}
