// Record control of the alarm manager: which channels and audio inputs are
// recorded, and when the writer is asked to close and to start a file.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "common/dvrsetup.h"
#include "platform/root.h"
#include "recorder/alarm/manager_record.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/alarm/pthread_manager.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"

namespace {

class RecordControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root_.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    setup_ = DVRSETUP{};
    gp_setup_param = &setup_;
    StateThread *st = gp_state_thread;
    st->state_main.DevInfo.VideoInNum = 16;
    st->state_main.ManualRecord.store(0);
    st->state_sysmanage.VideoState.store(0xFFFF);
    st->state_sysmanage.RecordStopRequest.store(0);
    st->state_record.MotionRecordMask.store(0);
    st->state_record.SensorRecordMask.store(0);
    st->state_record.RecordRequest.store(0);
    st->state_record.CloseRequest.store(1);
    Manager_RecordControlInit();
    SetHour(3, 14);  // Wednesday 14:xx
  }
  void SetHour(int wday, int hour) {
    struct tm tm{};
    tm.tm_year = 126;
    tm.tm_mday = 1;
    tm.tm_wday = wday;
    tm.tm_hour = hour;
    State_SetCurTm(tm);
  }
  DVRSETUP setup_{};
  bool open_ = false;  // the writer stand-in has a file open
  TempRoot root_;
};

struct MaskRow {
  const char *what;
  uint8_t cell;            // schedule cell of channel 2 now
  uint32_t pre_rate;       // its PreFrameRate
  uint8_t manual;          // ManualRecord
  uint32_t motion, sensor; // alarm masks
  uint16_t video;          // VideoState
  uint32_t record;         // expected RecordChannel
  uint8_t request;         // expected RecordRequest after one cycle (from 0)
};

TEST_F(RecordControl, ChannelsFollowScheduleManualAlarmsAndVideo) {
  const MaskRow rows[] = {
      {"nothing", 0, 0, 0, 0, 0, 0xFFFF, 0x0, 0},
      {"timed", 2, 0, 0, 0, 0, 0xFFFF, 0x4, 1},
      {"alarm-only cell keeps the file open", 3, 0, 0, 0, 0, 0xFFFF, 0x0, 1},
      {"pre-event with a rate", 4, 2, 0, 0, 0, 0xFFFF, 0x4, 1},
      {"pre-event without a rate", 4, 6, 0, 0, 0, 0xFFFF, 0x0, 1},
      {"pre-event rate 0", 4, 0, 0, 0, 0, 0xFFFF, 0x0, 1},
      {"manual: all inputs", 0, 0, 1, 0, 0, 0xFFFF, 0xFFFF, 1},
      {"motion alone asks for no file", 0, 0, 0, 0x10, 0, 0xFFFF, 0x10, 0},
      {"sensor with an alarm cell", 3, 0, 0, 0, 0x4, 0xFFFF, 0x4, 1},
      {"no video, no recording", 2, 0, 1, 0x4, 0x4, 0xFFFB, 0xFFFB, 1},
  };
  for (const MaskRow &r : rows) {
    SCOPED_TRACE(r.what);
    setup_ = DVRSETUP{};
    setup_.Record.RecBasic[2].Schedule[3][14] = r.cell;
    setup_.Record.RecBasic[2].PreFrameRate = r.pre_rate;
    setup_.Record.RecBasic[2].AudioChannel = 3;
    StateThread *st = gp_state_thread;
    st->state_main.ManualRecord.store(r.manual);
    st->state_record.MotionRecordMask.store(r.motion);
    st->state_record.SensorRecordMask.store(r.sensor);
    st->state_sysmanage.VideoState.store(r.video);
    st->state_record.RecordRequest.store(0);
    st->state_record.CloseRequest.store(1);
    EXPECT_EQ(Manager_RecordControl(), 1);
    EXPECT_EQ(st->state_record.RecordChannel.load(), r.record);
    EXPECT_EQ(st->state_record.AudioRecordMask.load(), (r.record & 0x4) ? 0x4u : 0u);
    EXPECT_EQ(st->state_record.RecordRequest.load(), r.request);
  }
}

TEST_F(RecordControl, StopRequestsAndDiskStateCloseAndRestartTheFileAndTheHourLeavesItToTheWriter) {
  std::memset(setup_.Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  StateThread *st = gp_state_thread;
  StateRecord &rec = st->state_record;
  // Writer stand-in: it opens when asked and closes when told, naming its
  // file while it is open, as the thread does.
  auto open = [&](bool now) {
    open_ = now;
    State_SetRecordFileNow(now ? "/hdda/20260301_140000_ps.h264" : "");
  };
  auto writer = [&] {
    if (rec.RecordRequest.load() == 1 && rec.CloseRequest.load() == 1) {
      if (open_) {
        open(false);
        rec.RecordRequest.store(0);
      } else {
        open(true);
        rec.CloseRequest.store(0);
      }
    } else if (rec.RecordRequest.load() == 1 && !open_) {
      open(true);
      rec.CloseRequest.store(0);
    }
  };
  auto cycle = [&] {
    (void)Manager_CheckNewHour();
    Manager_RecordControl();
    writer();
  };
  cycle();
  ASSERT_TRUE(open_);
  EXPECT_EQ(RecordLedOn.load(), 0) << "no file was open yet";
  cycle();
  EXPECT_EQ(rec.CloseRequest.load(), 0);
  EXPECT_EQ(RecordLedOn.load(), 1) << "the file is open";
  // The writer loses its file to a failed write while recording is still
  // asked for: the light goes off, and on again once it has a file.
  open(false);
  EXPECT_EQ(Manager_RecordControl(), 1);
  EXPECT_EQ(RecordLedOn.load(), 0);
  EXPECT_EQ(rec.RecordRequest.load(), 1);
  open(true);
  EXPECT_EQ(Manager_RecordControl(), 1);
  EXPECT_EQ(RecordLedOn.load(), 1);

  // Hour change: seen, and no close asked for it: the writer ends the file
  // of the hour itself at the first frame of the next one.
  SetHour(3, 15);
  cycle();
  EXPECT_EQ(g_manager.NewHour.load(), 1);
  EXPECT_TRUE(open_);
  EXPECT_EQ(rec.CloseRequest.load(), 0);
  cycle();
  EXPECT_TRUE(open_);
  EXPECT_EQ(g_manager.NewHour.load(), 0);

  // Stop request 1: closed and stays closed.
  st->state_sysmanage.RecordStopRequest.store(1);
  for (int i = 0; i < 3; i++) cycle();
  EXPECT_FALSE(open_);
  EXPECT_EQ(rec.RecordRequest.load(), 0);
  // Stop request 2: recording resumes and the request is cleared.
  st->state_sysmanage.RecordStopRequest.store(2);
  for (int i = 0; i < 3; i++) cycle();
  EXPECT_TRUE(open_);
  EXPECT_EQ(st->state_sysmanage.RecordStopRequest.load(), 0u);

  // No space anywhere: stopped; recording moved to another disk: restarted.
  DiskRecordState.store(1);
  for (int i = 0; i < 3; i++) cycle();
  EXPECT_FALSE(open_);
  DiskRecordState.store(2);
  for (int i = 0; i < 3; i++) cycle();
  EXPECT_TRUE(open_);
  EXPECT_EQ(DiskRecordState.load(), 0u);

  // An hour without any schedule cell and without manual recording: no file.
  SetHour(3, 16);
  setup_.Record.RecBasic[0].Schedule[3][16] = SCHEDULE_NONE;
  for (int i = 0; i < 3; i++) cycle();
  EXPECT_FALSE(open_);
  EXPECT_EQ(RecordLedOn.load(), 0);
  st->state_main.ManualRecord.store(1);
  cycle();
  EXPECT_TRUE(open_);
}

// The clock put back an hour, or on to the next, while the writer opens a
// file (asked to record, its close request still set, its file not yet
// named) or has one open: no close is asked for the hour (the writer begins
// a file at the first frame of another hour).
TEST_F(RecordControl, AnHourChangeAsksForNoCloseWhileTheWriterOpensOrHasAFile) {
  std::memset(setup_.Record.RecBasic[0].Schedule, SCHEDULE_CONTINUOUS, 168);
  StateRecord &rec = gp_state_thread->state_record;
  (void)Manager_CheckNewHour();  // the manager has seen 14:xx
  rec.RecordRequest.store(1);
  rec.CloseRequest.store(1);
  State_SetRecordFileNow("");
  SetHour(3, 13);
  ASSERT_EQ(Manager_CheckNewHour(), 1);
  EXPECT_EQ(Manager_RecordControl(), 1);
  // The file is open, begun at 14:59:59; the writer clears its close request.
  State_SetRecordFileNow("/hdda/20260101_145959_ps.h264");
  rec.CloseRequest.store(0);
  for (int hour : {13, 14, 15}) {
    SetHour(3, hour);
    (void)Manager_CheckNewHour();
    EXPECT_EQ(Manager_RecordControl(), 1);
    EXPECT_EQ(rec.CloseRequest.load(), 0) << hour;
    EXPECT_EQ(rec.RecordRequest.load(), 1) << hour;
  }
}

TEST_F(RecordControl, WithoutConfigurationNothingIsRecorded) {
  gp_setup_param = nullptr;
  EXPECT_EQ(Manager_RecordControl(), 1);
  EXPECT_EQ(gp_state_thread->state_record.RecordChannel.load(), 0u);
  EXPECT_EQ(gp_state_thread->state_record.RecordRequest.load(), 0);
  EXPECT_EQ(Manager_AudioMask(0xFFFF), 0u);
}

}  // namespace
