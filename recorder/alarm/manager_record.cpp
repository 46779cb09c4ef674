// Record control of the alarm manager: frame-rate levels and channel masks
// from the schedule, manual recording and the alarms; the close request at
// an hour change, a stop request, a disk problem or when nothing is to be
// recorded; the start request when something is; the record letters and
// light from the file the writer really has open. Entered by the alarm
// manager thread only. Only sets the request bytes and masks (and wakes the
// record writer whenever it does); the record writer clears the requests.
// Never waits for the encoder lock: a busy lock skips the rate step.
#include "recorder/alarm/manager_record.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/dvrsetup.h"
#include "base/front_msg.h"
#include "base/vlog.h"
#include "platform/eventlog.h"
#include "recorder/alarm/manager_show.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/core/front_fifo.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_cfg.h"
#include "recorder/media/pthread_enc.h"
#include "recorder/media/pthread_record.h"
#include "recorder/osd/osd_fb.h"

std::atomic<uint32_t> DiskRecordState{0};
std::atomic<int> RecordLedOn{0};

namespace {
constexpr uint32_t PRE_RATE_NONE_A = 0;  // PreFrameRate values meaning "no pre-event rate"
constexpr uint32_t PRE_RATE_NONE_B = 6;

// Record light of the front panel: through the panel FIFO, which the input
// thread relays (it is the panel line's only writer); the change is also
// written to the board's event log.
void Manager_RecordLight(int on) {
  RecordLedOn.store(on);
  Event_Write("manager", "record light %s", on ? "on" : "off");
  const FRONT_MSG msg = FrontMsg_Make(FRONT_MSG_LIGHT, on ? FRONT_LIGHT_REC_ON : FRONT_LIGHT_REC_OFF);
  if (Input_SendMsgToFrontFifoMode(msg) != 1) V_FAIL("record light %s not sent to the panel\n", on ? "on" : "off");
}

// Schedule cell of a channel for the clock's weekday and hour; none for a
// clock outside the table.
uint8_t Manager_Cell(const REC_BASIC &rb, const struct tm &tm) {
  const bool ok = tm.tm_wday >= 0 && tm.tm_wday < SETUP_SCHEDULE_DAYS && tm.tm_hour >= 0 &&
                  tm.tm_hour < SETUP_SCHEDULE_HOURS;
  return ok ? rb.Schedule[tm.tm_wday][tm.tm_hour] : (uint8_t)SCHEDULE_NONE;
}

// Frame-rate level of each channel's main stream: the full level, or the
// pre-event level in an alarm-and-timed hour without an alarm of the channel
// (alarm input c+1 counts for channel c+1). A changed level is set on the
// encoder; a failure is not retried (the level stays as asked).
void Manager_RateLevels(const struct tm &tm, uint32_t n) {
  StateThread *st = gp_state_thread;
  std::unique_lock<std::mutex> lock(st->state_main.EncParamMutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // settings are rebuilding the encoders
  const uint32_t alarms = st->state_warning.MotionActive.load() | st->state_warning.SensorActive.load();
  for (uint32_t c = 0; c < n; c++) {
    const REC_BASIC &rb = gp_setup_param->Record.RecBasic[c];
    const uint8_t cell = Manager_Cell(rb, tm);
    uint32_t level = rb.FrameRate;
    if (cell == SCHEDULE_PRE_ALARM && !(alarms >> c & 1)) level = rb.PreFrameRate;
    if (st->state_sysmanage.RateLevel[c].load() == level) continue;
    const int size_class = Enc_SizeClassOf(Enc_SizeCodeOfResolution(rb.Resolution));
    if (Enc_SetBitRate(1, (int)c, rb.Quality, size_class, level) != 0)
      std::printf("Manager_RecordControl: channel %u frame-rate level %u not set\n", c + 1, level);
    st->state_sysmanage.RateLevel[c].store(level);
  }
}
// The file the record writer has open lies on the disk recording goes to.
bool Manager_FileOnRecordDisk(const char *path) {
  const char disk = (char)('a' + gp_state_thread->state_record.RecordDisk.load());
  return std::strncmp(path, "/hdd", 4) == 0 && path[4] == disk;
}

}  // namespace

void Manager_RecordControlInit() {
  DiskRecordState.store(0);
  RecordLedOn.store(0);
}

uint32_t Manager_AudioMask(uint32_t channelMask) {
  if (!gp_setup_param) return 0;
  uint32_t out = 0;
  const uint32_t n = Manager_VideoInNum();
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
  const uint32_t n = Manager_VideoInNum();
  if (gp_setup_param) Manager_RateLevels(tm, n);

  const uint32_t manual = st->state_main.ManualRecord.load() == 1 ? Manager_LowBits(n) : 0;
  uint32_t any = manual, schedule = 0;
  if (gp_setup_param) {
    for (uint32_t c = 0; c < n; c++) {
      const REC_BASIC &rb = gp_setup_param->Record.RecBasic[c];
      const uint8_t cell = Manager_Cell(rb, tm);
      const bool pre = rb.PreFrameRate != PRE_RATE_NONE_A && rb.PreFrameRate != PRE_RATE_NONE_B;
      if (cell == SCHEDULE_CONTINUOUS || (cell == SCHEDULE_PRE_ALARM && pre)) schedule |= 1u << c;
      if (cell != SCHEDULE_NONE) any |= 1u << c;
    }
  }
  const uint32_t record = (rec.SensorRecordMask.load() | manual | rec.MotionRecordMask.load() | schedule) &
                          st->state_sysmanage.VideoState.load();
  // The writer names its file only while the file is open and its writes
  // reach the disk: letters and light show what is really being recorded.
  char file[STATE_PATH_LEN];
  State_GetRecordFileNow(file, sizeof file);
  const bool writing = file[0] != '\0';
  Manager_UpdateWarnOSD(WARN_RECORD, rec.CloseRequest.load() == 0 && writing ? record : 0);
  const uint32_t audio = Manager_AudioMask(record);
  bool changed = rec.RecordChannel.exchange(record) != record;
  changed = rec.AudioRecordMask.exchange(audio) != audio || changed;

  const uint32_t stop = st->state_sysmanage.RecordStopRequest.load();
  // A move to another disk closes the file on the old one; a file the writer
  // opened after the move is already where it belongs, and a writer that
  // lost its file to the failed disk has nothing to close.
  if (DiskRecordState.load() == 2 && rec.CloseRequest.load() == 0 &&
      (!writing || Manager_FileOnRecordDisk(file)))
    DiskRecordState.store(0);
  const uint32_t disk = DiskRecordState.load();
  // A change of the clock hour asks for no close: the writer ends the file
  // of the hour itself at the first frame of another hour, where the frames
  // say the hour turned (a close asked for here would come when this thread
  // sees the turn, on a busy machine after frames of the new hour went into
  // the old file, and the next file would begin late).
  if ((stop == 1 || stop == 2 || disk == 1 || disk == 2 || any == 0) && rec.CloseRequest.load() == 0) {
    rec.CloseRequest.store(1);
    changed = true;
  }
  if (disk != 1 && stop != 1 && any != 0 && rec.RecordRequest.load() != 1) {
    DiskRecordState.store(0);
    st->state_sysmanage.RecordStopRequest.store(0);
    rec.RecordRequest.store(1);
    changed = true;
  }
  // The record light is on while channels are recorded into an open file
  // that takes its writes: off at a close, a failed write or a failed disk,
  // on again once the writer has a file.
  const int lit = rec.RecordRequest.load() == 1 && rec.CloseRequest.load() == 0 && writing && record != 0;
  if (lit != RecordLedOn.load()) {
    Manager_RecordLight(lit);
    std::printf(lit ? "send FRONT_LIGHT_REC_ON\n" : "send FRONT_LIGHT_REC_OFF\n");
  }
  if (changed) Record_Wake();
  return 1;
}
