// Record control of the alarm manager: channel masks from schedule, manual
// recording and alarms; the close request at an hour change, a stop request,
// a disk problem or when nothing is to be recorded; the start request when
// something is. Entered by the alarm manager thread only. Only sets the
// request bytes (and wakes the record writer when they or the masks
// change); the record writer clears them.
#include "recorder/alarm/manager_record.h"

#include <cstdio>
#include <ctime>

#include "common/dvrsetup.h"
#include "common/front_msg.h"
#include "common/vlog.h"
#include "platform/eventlog.h"
#include "recorder/core/pthread_input.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/pthread_record.h"

std::atomic<uint32_t> DiskRecordState{0};
std::atomic<int> NewHour{0};
std::atomic<int> RecordLedOn{0};

namespace {
constexpr uint32_t PRE_RATE_NONE_A = 0;  // PreFrameRate values meaning "no pre-event rate"
constexpr uint32_t PRE_RATE_NONE_B = 6;
int g_prev_hour = -1;                    // hour of the previous cycle, -1 none yet

uint32_t VideoInNum() {
  uint32_t n = gp_state_thread->state_main.DevInfo.VideoInNum;
  return n > 16 ? 16 : n;
}

// Record light of the front panel: through the panel FIFO, which the input
// thread relays (it is the panel line's only writer); the change is also
// written to the board's event log.
void Manager_RecordLight(int on) {
  RecordLedOn.store(on);
  Event_Write("manager", "record light %s", on ? "on" : "off");
  const FRONT_MSG msg = FrontMsg_Make(FRONT_MSG_LIGHT, on ? FRONT_LIGHT_REC_ON : FRONT_LIGHT_REC_OFF);
  if (Input_SendMsgToFrontFifoMode(msg) != 1) V_FAIL("record light %s not sent to the panel\n", on ? "on" : "off");
}
}  // namespace

void Manager_RecordControlInit() {
  g_prev_hour = -1;
  NewHour.store(0);
  DiskRecordState.store(0);
  RecordLedOn.store(0);
}

int Manager_CheckNewHour() {
  struct tm tm;
  State_GetCurTm(&tm);
  NewHour.store(g_prev_hour != -1 && tm.tm_hour != g_prev_hour);
  g_prev_hour = tm.tm_hour;
  return NewHour.load();
}

uint32_t Manager_AudioMask(uint32_t channelMask) {
  if (!gp_setup_param) return 0;
  uint32_t out = 0;
  const uint32_t n = VideoInNum();
  for (uint32_t c = 0; c < n; c++) {
    uint8_t a = gp_setup_param->Record.RecBasic[c].AudioChannel;
    if ((channelMask >> c & 1) && a >= 1 && a <= 4) out |= 1u << (a - 1);
  }
  return out;
}

int Manager_RecordControl() {
  StateThread *st = gp_state_thread;
  StateRecord &rec = st->state_record;
  struct tm tm;
  State_GetCurTm(&tm);
  const uint32_t n = VideoInNum();
  const uint32_t all = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  const uint32_t manual = st->state_main.ManualRecord.load() == 1 ? all : 0;
  uint32_t any = manual, schedule = 0;
  const bool cell_ok = tm.tm_wday >= 0 && tm.tm_wday < SETUP_SCHEDULE_DAYS && tm.tm_hour >= 0 &&
                       tm.tm_hour < SETUP_SCHEDULE_HOURS;
  if (gp_setup_param && cell_ok) {
    for (uint32_t c = 0; c < n; c++) {
      const REC_BASIC &rb = gp_setup_param->Record.RecBasic[c];
      const uint8_t cell = rb.Schedule[tm.tm_wday][tm.tm_hour];
      const bool pre = rb.PreFrameRate != PRE_RATE_NONE_A && rb.PreFrameRate != PRE_RATE_NONE_B;
      if (cell == SCHEDULE_CONTINUOUS || (cell == SCHEDULE_PRE_ALARM && pre)) schedule |= 1u << c;
      if (cell != SCHEDULE_NONE) any |= 1u << c;
    }
  }
  const uint32_t record = (rec.SensorRecordMask.load() | manual | rec.MotionRecordMask.load() |
                           schedule) &
                          st->state_sysmanage.VideoState.load();
  const uint32_t audio = Manager_AudioMask(record);
  bool changed = rec.RecordChannel.exchange(record) != record;
  changed = rec.AudioRecordMask.exchange(audio) != audio || changed;

  if (rec.RecordRequest.load() == 1) {
    if (record == 0 && RecordLedOn.load()) {
      Manager_RecordLight(0);
      std::printf("send FRONT_LIGHT_REC_OFF\n");
    } else if (record != 0 && !RecordLedOn.load()) {
      Manager_RecordLight(1);
      std::printf("send FRONT_LIGHT_REC_ON\n");
    }
  }

  const uint32_t stop = st->state_sysmanage.RecordStopRequest.load();
  const uint32_t disk = DiskRecordState.load();
  if ((stop == 1 || stop == 2 || disk == 1 || disk == 2 || NewHour.load() || any == 0) &&
      rec.CloseRequest.load() == 0) {
    rec.CloseRequest.store(1);
    Manager_RecordLight(0);
    changed = true;
  }
  if (disk != 1 && stop != 1 && any != 0 && rec.RecordRequest.load() != 1) {
    DiskRecordState.store(0);
    st->state_sysmanage.RecordStopRequest.store(0);
    rec.RecordRequest.store(1);
    Manager_RecordLight(1);
    changed = true;
  }
  if (changed) Record_Wake();
  return 1;
}
