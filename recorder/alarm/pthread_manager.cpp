// Alarm manager thread pthread_manager: sets the live layouts of both
// displays, the watchdog period, the alarm-input levels and the recording
// requests at its start (Manager_InitParam). Its 200 ms cycle runs the
// record control (hour change, record requests) and display 0's channel
// sequence; it checks no alarm inputs, motion or video loss.
// Runs in its own thread only; must not block on other threads' mailboxes.
#include "recorder/alarm/pthread_manager.h"

#include <pthread.h>

#include "recorder/alarm/manager_record.h"
#include "recorder/alarm/manager_show.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"

std::atomic<int> VgaRoundIdle{1};

namespace {
constexpr uint8_t WATCHDOG_START_VALUE = 3;        // 30 s period
constexpr uint16_t ALL_INPUTS_HIGH = 0xFFFF;       // alarm inputs before the panel reports
constexpr uint16_t ALL_CHANNELS_VIDEO = 0xFFFF;    // video present until the first poll
constexpr int MANAGER_CYCLE_MS = 200;              // one manager cycle

// Layout that shows every channel of the board at once.
uint32_t Manager_FullSplit(uint8_t video_in_num) {
  if (video_in_num == 16) return SPLIT_16;
  if (video_in_num == 8) return SPLIT_9;
  return SPLIT_4;
}
}  // namespace

int Manager_InitParam() {
  StateThread *st = gp_state_thread;
  uint32_t split = Manager_FullSplit(st->state_main.DevInfo.VideoInNum);
  for (DisplayState &d : st->state_sysmanage.LiveDisplay) {
    d.CurChannel.store(1);
    d.SplitMode.store(split);
    d.PrevSplit.store(split);
    d.PrevChannel.store(1);
  }
  st->state_sysmanage.WatchdogValue.store(WATCHDOG_START_VALUE);
  st->state_warning.SensorInputLevel.store(ALL_INPUTS_HIGH);
  st->state_sysmanage.VideoState.store(ALL_CHANNELS_VIDEO);

  StateRecord &rec = st->state_record;
  rec.RecordDisk.store(0);  // nothing else writes it: record files go to the first disk
  rec.RecordChannel.store(0);
  rec.CloseRequest.store(1);
  rec.RecordRequest.store(0);
  rec.MotionRecordMask.store(0);
  rec.SensorRecordMask.store(0);
  Manager_RecordControlInit();

  st->state_warning.MotionActive.store(0);
  st->state_warning.SensorActive.store(0);
  st->state_warning.AlarmOut.store(0);
  VgaRoundIdle.store(1);

  Thread_ReportStarted(st->state_sysmanage.InitOK);
  return 1;
}

void *pthread_manager(void *) {  // start values, then record control and channel sequence
  pthread_detach(pthread_self());
  Manager_InitParam();
  if (!Thread_WaitMainInit()) return nullptr;
  while (!Thread_WaitStop(MANAGER_CYCLE_MS)) {
    Manager_CheckNewHour();
    Manager_RecordControl();
    (void)Manager_MainRound();
  }
  return nullptr;
}
