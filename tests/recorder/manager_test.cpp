// The alarm manager's steps run cycle by cycle on a set clock: inputs and
// their levels, hold times of outputs and buzzer, remote outputs, motion
// switched off mid-alarm, password errors, the disk check, the main
// monitor's alarm switching, the auto lock, the watchdog feed, the mail
// address check and the mail body. The panel's side is read from the FIFO
// the manager writes to, the layouts from the state record.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/front_msg.h"
#include "platform/eventlog.h"
#include "common/msg_queue.h"
#include "platform/root.h"
#include "recorder/alarm/manager_detect.h"
#include "recorder/alarm/manager_email.h"
#include "recorder/alarm/manager_output.h"
#include "recorder/alarm/manager_record.h"
#include "recorder/alarm/manager_show.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/alarm/pthread_manager.h"
#include "recorder/program/main_live.h"
#include "recorder/program/pthread_input.h"
#include "recorder/core/pthread_signal.h"
#include "tests/recorder/mpp_fixture.h"

namespace {

constexpr time_t kT0 = 1710519605;  // 2024-03-15 16:20:05 UTC

class Manager : public MppTest {
 protected:
  void SetUp() override {
    MppTest::SetUp();
    StartVideo();
    ASSERT_EQ(pthread_signal_init(), 1);
    DevInfo &d = gp_state_thread->state_main.DevInfo;
    d.SensorInNum = 16;
    d.SensorOutNum = 4;
    d.HddNum = 2;
    SetTime(kT0);
    ASSERT_EQ(Manager_InitParam(), 1);
    gp_state_thread->state_sysmanage.VideoState.store(0xFFFF);
    gp_state_thread->state_warning.SensorInputLevel.store(0xFFFF);
    gp_state_thread->state_warning.SensorLevelKnown.store(SENSOR_LEVEL_LOW_KNOWN | SENSOR_LEVEL_HIGH_KNOWN);
    gp_state_thread->state_main.MainState.store(MAIN_IDLE);
    ASSERT_EQ(Fifo_Make(FRONT_FIFO_PATH), 0);
    panel_ = open(Root_Path(FRONT_FIFO_PATH).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(panel_, 0);
  }
  void TearDown() override {
    if (panel_ >= 0) close(panel_);
    MppTest::TearDown();
  }
  static void SetTime(time_t t) {
    gp_state_thread->state_input.Time.store(t);
    struct tm tm;
    gmtime_r(&t, &tm);
    State_SetCurTm(tm);
  }
  // The manager's auto-lock step on each second from `from` to `to`.
  static void LockSeconds(time_t from, time_t to) {
    for (time_t t = from; t <= to; t++) {
      SetTime(t);
      (void)Manager_CheckNewHour();
      EXPECT_EQ(KeyboardLock(), 1);
    }
  }
  // The panel messages sent since the last call, as "TYPE value".
  std::vector<std::string> Panel() {
    std::vector<std::string> out;
    FRONT_MSG m;
    while (read(panel_, &m, sizeof m) == (ssize_t)sizeof m)
      out.push_back(std::string(FrontMsg_TypeName(m.Type)) + " " + std::to_string(m.Value));
    return out;
  }
  // The steps of a cycle that act on inputs, outputs and buzzer.
  static void Cycle() {
    (void)Manager_CheckNewHour();
    EXPECT_EQ(WarningCheck(), 1);
    EXPECT_EQ(MotionCheck(), 1);
    EXPECT_EQ(PasswordErrorCheck(), 1);
    EXPECT_EQ(Manager_Beep(), 1);
    EXPECT_EQ(Manager_SensorOut(), 1);
  }
  static int ManagerEvents(const std::string &text) {
    int n = 0;
    for (const std::string &l : Event_ReadLines("manager")) n += l.find(text) != std::string::npos;
    return n;
  }
  static uint32_t Outputs() { return gp_state_thread->state_warning.AlarmOut.load(); }
  int panel_ = -1;
};

TEST_F(Manager, InputsAreJudgedByTheirTypeOnlyOnceThePanelReportedTheirLevels) {
  struct Row {
    const char *what;
    uint8_t type;
    uint16_t level;
    uint8_t known;
    bool alarm;
  } const rows[] = {
      {"normally open, high", 0, 0xFFFF, 3, true},
      {"normally open, low", 0, 0xFFFB, 3, false},
      {"normally closed, high", 1, 0xFFFF, 3, false},
      {"normally closed, low", 1, 0xFFFB, 3, true},
      {"level not reported yet", 0, 0xFFFF, 2, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    gp_setup_param->Event.SensorAlarm[2].SensorType = r.type;
    gp_state_thread->state_warning.SensorInputLevel.store(r.level);
    gp_state_thread->state_warning.SensorLevelKnown.store(r.known);
    EXPECT_EQ(WarningCheck(), 1);
    EXPECT_EQ((gp_state_thread->state_warning.SensorAlarmBits.load() >> 2) & 1, r.alarm ? 1u : 0u);
  }
}

TEST_F(Manager, AnInputOfOneCycleHoldsItsOutputAndBuzzerUntilItsHoldTimeHasPassed) {
  for (SENSOR_ALARM &a : gp_setup_param->Event.SensorAlarm) a.SensorType = 1;  // every input quiet while high
  SENSOR_ALARM &a = gp_setup_param->Event.SensorAlarm[0];
  a.ContinueTime = 1;  // 10 s
  a.SensorOut = 0x2;
  a.Beep = 1;
  Cycle();
  EXPECT_TRUE(Panel().empty()) << "nothing at start: every output stays off";
  gp_state_thread->state_warning.SensorInputLevel.store(0xFFFE);
  Cycle();
  gp_state_thread->state_warning.SensorInputLevel.store(0xFFFF);
  EXPECT_EQ(Outputs(), 0x2u);
  EXPECT_EQ(Panel(), (std::vector<std::string>{"LIGHT 2", "BEEP 1", "ALARMOUT 2"}));
  for (time_t t = kT0; t <= kT0 + 10; t++) {
    SetTime(t);
    Cycle();
    EXPECT_EQ(Outputs(), 0x2u) << t - kT0;
  }
  EXPECT_EQ(gp_state_thread->state_warning.SensorActive.load(), 1u) << "holding";
  EXPECT_TRUE(Panel().empty()) << "a lasting alarm sends nothing more";
  SetTime(kT0 + 11);
  Cycle();
  EXPECT_EQ(Outputs(), 0u);
  EXPECT_EQ(gp_state_thread->state_warning.SensorActive.load(), 0u);
  Cycle();  // the light and the buzzer go off the cycle after
  EXPECT_EQ(Panel(), (std::vector<std::string>{"ALARMOUT 0", "LIGHT 5", "BEEP 2"}));
  EXPECT_EQ(ManagerEvents("alarm input 1 start"), 1);
  EXPECT_EQ(ManagerEvents("alarm input 1 end"), 1);
}

TEST_F(Manager, OutputsKeepTheLongestHoldAndRemoteOutputsDropASecondAfterRelease) {
  (void)Manager_HoldOutputs(0x1, 10);
  (void)Manager_HoldOutputs(0x1, 60);
  (void)Manager_HoldOutputs(0x1, 10);
  SetTime(kT0 + 59);
  EXPECT_EQ(Manager_SensorOut(), 1);
  EXPECT_EQ(Outputs(), 0x1u);
  SetTime(kT0 + 61);
  EXPECT_EQ(Manager_SensorOut(), 1);
  EXPECT_EQ(Outputs(), 0u);

  gp_state_thread->state_warning.NetAlarmOut.store(0x2);
  EXPECT_EQ(Manager_SensorOut(), 1);
  EXPECT_EQ(Outputs(), 0x2u);
  gp_state_thread->state_warning.NetAlarmOut.store(0);
  SetTime(kT0 + 62);
  EXPECT_EQ(Manager_SensorOut(), 1);
  EXPECT_EQ(Outputs(), 0x2u) << "held for the second after release";
  SetTime(kT0 + 63);
  EXPECT_EQ(Manager_SensorOut(), 1);
  EXPECT_EQ(Outputs(), 0u);
  EXPECT_EQ(Panel(), (std::vector<std::string>{"ALARMOUT 1", "ALARMOUT 0", "ALARMOUT 2", "ALARMOUT 0"}));
}

TEST_F(Manager, ASilencedBuzzerStaysSilentWhileAlarmsOnlyMoveItsEnd) {
  g_manager.BeepFlag.store(BEEP_OFF);
  g_manager.BeepEndTime.store(kT0 + 5);
  Manager_SoundBuzzer(20);
  EXPECT_EQ(g_manager.BeepFlag.load(), BEEP_OFF);
  EXPECT_EQ(g_manager.BeepEndTime.load(), kT0 + 20);
  SetTime(kT0 + 20);
  EXPECT_EQ(Manager_Beep(), 1);
  EXPECT_EQ(g_manager.BeepFlag.load(), BEEP_OFF);
  SetTime(kT0 + 21);
  EXPECT_EQ(Manager_Beep(), 1);
  EXPECT_EQ(g_manager.BeepFlag.load(), BEEP_IDLE);
  EXPECT_TRUE(Panel().empty()) << "no sound all along";
}

TEST_F(Manager, MotionSwitchedOffDuringItsAlarmEndsItAtOnceWithoutEndNotice) {
  MOTION_ALARM &m = gp_setup_param->Event.MotionAlarm[3];
  m.Sensitivity = 5;
  m.LinkRecord = 0x8;
  m.PopupMain = 4;
  m.PopupSpot = 4;
  gp_state_thread->state_warning.MotionAlarmBits.store(0x8);
  EXPECT_EQ(MotionCheck(), 1);
  EXPECT_EQ(gp_state_thread->state_warning.MotionActive.load(), 0x8u);
  EXPECT_EQ(gp_state_thread->state_record.MotionRecordMask.load(), 0x8u);
  EXPECT_EQ(g_manager.Motion[3].MainHold, 4);
  m.Sensitivity = 0;
  EXPECT_EQ(MotionCheck(), 1);
  EXPECT_EQ(gp_state_thread->state_warning.MotionActive.load(), 0u);
  EXPECT_EQ(gp_state_thread->state_record.MotionRecordMask.load(), 0u);
  EXPECT_EQ(g_manager.Motion[3].MainHold, 0);
  EXPECT_EQ(g_manager.Motion[3].SpotHold, 0);
  EXPECT_EQ(ManagerEvents("alarm motion 4 start"), 1);
  EXPECT_EQ(ManagerEvents("alarm motion 4 end"), 0);
}

TEST_F(Manager, EachRaisingOfThePasswordErrorGivesOneAlarm) {
  gp_setup_param->Event.PasswordError.SensorOut = 0x4;
  std::atomic<uint16_t> &flag = gp_state_thread->state_warning.PasswordErrorFlag;
  flag.store(1);
  EXPECT_EQ(PasswordErrorCheck(), 1);
  EXPECT_EQ(ManagerEvents("alarm password"), 1);
  flag.store(1);  // raised again while the first is handled
  EXPECT_EQ(PasswordErrorCheck(), 1);
  EXPECT_EQ(flag.load(), 0);
  EXPECT_EQ(PasswordErrorCheck(), 1);
  EXPECT_EQ(ManagerEvents("alarm password"), 1);
  flag.store(1);
  EXPECT_EQ(PasswordErrorCheck(), 1);
  EXPECT_EQ(ManagerEvents("alarm password"), 2);
}

TEST_F(Manager, TheDiskCheckMovesRecordingToADiskWithSpaceOrStopsItWithTheDiskLetterBlinking) {
  auto status = [](int d, uint32_t s) {
    DiskState st{};
    st.Status = s;
    ASSERT_EQ(State_WriteDisk(d, st), 1);
  };
  // A move to a disk with space silences the buzzer of a full disk; the
  // alarm of a failed disk keeps the buzzer its set-up asks for.
  struct Move {
    const char *what;
    uint8_t beep;       // Harddisk buzzer flag
    uint32_t disk_a;    // status of the recording disk
    int before, after;  // BeepFlag
  } moves[] = {
      {"full disk", 0, DS_LOWSPACE, BEEP_SOUNDING, BEEP_OFF},
      {"failed disk", 1, DS_ERROR, BEEP_IDLE, BEEP_NEEDSTART},
  };
  for (const Move &m : moves) {
    SCOPED_TRACE(m.what);
    gp_setup_param->Event.Harddisk.Beep = m.beep;
    gp_state_thread->state_record.RecordDisk.store(0);
    DiskRecordState.store(0);
    status(0, m.disk_a);
    status(1, DS_ENOUGH);
    g_manager.BeepFlag.store(m.before);
    EXPECT_EQ(DiskCheck(), 1);
    EXPECT_EQ(gp_state_thread->state_record.RecordDisk.load(), 1);
    EXPECT_EQ(DiskRecordState.load(), 2u);
    EXPECT_EQ(g_manager.BeepFlag.load(), m.after);
  }

  gp_setup_param->Event.Harddisk.Beep = 0;
  status(0, DS_LOWSPACE);
  status(1, DS_LOWSPACE);
  g_manager.BeepFlag.store(BEEP_IDLE);
  std::vector<int> letter;
  for (int cycle = 0; cycle < 12; cycle++) {
    EXPECT_EQ(DiskCheck(), 1);
    letter.push_back(Manager_WarnShown(WARN_DISK) != 0);
  }
  EXPECT_EQ(DiskRecordState.load(), 1u);
  EXPECT_EQ(g_manager.BeepFlag.load(), BEEP_NEEDSTART) << "whatever the buzzer flag";
  EXPECT_EQ(letter, (std::vector<int>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}));

  status(0, DS_ENOUGH);
  EXPECT_EQ(DiskCheck(), 1);
  EXPECT_EQ(gp_state_thread->state_record.RecordDisk.load(), 0);
  EXPECT_EQ(DiskRecordState.load(), 2u);
}

TEST_F(Manager, AlarmsSwitchTheMainMonitorToTheirLowestChannelAndBack) {
  DisplayState &d0 = gp_state_thread->state_sysmanage.LiveDisplay[0];
  auto layout = [&] { return std::make_pair(d0.SplitMode.load(), d0.CurChannel.load()); };
  // Sixteen windows: an alarm holding channel 5 shows it alone.
  g_manager.Sensor[2].MainHold = 5;
  EXPECT_EQ(VGARound(), 1);
  EXPECT_EQ(layout(), std::make_pair(SPLIT_1, 5u));
  EXPECT_EQ(VgaRoundIdle.load(), 0);
  // A second alarm on channel 4 wins (lowest channel), a pulse before a hold.
  g_manager.Motion[6].MainHold = 7;
  g_manager.Motion[3].MainPulse = 4;
  EXPECT_EQ(VGARound(), 1);
  EXPECT_EQ(layout(), std::make_pair(SPLIT_1, 4u));
  // While a recording plays nothing switches.
  g_manager.Motion[3].MainPulse = 0;
  gp_state_thread->state_dec.IsRunning.store(1);
  EXPECT_EQ(VGARound(), 1);
  EXPECT_EQ(layout(), std::make_pair(SPLIT_1, 4u));
  gp_state_thread->state_dec.IsRunning.store(0);
  EXPECT_EQ(VGARound(), 1);
  EXPECT_EQ(layout(), std::make_pair(SPLIT_1, 5u));
  // No alarm left: the saved view of the second switch (single window) stays.
  g_manager.Sensor[2].MainHold = 0;
  g_manager.Motion[6].MainHold = 0;
  EXPECT_EQ(VGARound(), 1);
  EXPECT_EQ(VgaRoundIdle.load(), 1);
  EXPECT_EQ(d0.SplitMode.load(), SPLIT_1);

  // From sixteen windows and back.
  ASSERT_EQ(Manager_InitParam(), 1);
  g_manager.Sensor[0].MainHold = 9;
  EXPECT_EQ(VGARound(), 1);
  EXPECT_EQ(layout(), std::make_pair(SPLIT_1, 9u));
  gp_state_thread->state_main.MainState.store(MAIN_MENU);
  g_manager.Sensor[0].MainHold = 0;
  EXPECT_EQ(VGARound(), 1);
  EXPECT_EQ(layout(), std::make_pair(SPLIT_1, 9u)) << "only in live view";
  gp_state_thread->state_main.MainState.store(MAIN_IDLE);
  EXPECT_EQ(VGARound(), 1);
  EXPECT_EQ(layout(), std::make_pair(SPLIT_16, 1u));
  EXPECT_EQ(Manager_AlarmMainChannel(), 255);
}

TEST_F(Manager, TheAutoLockCountsLiveViewSecondsOnly) {
  gp_setup_param->System.AutoLock = 1;
  std::atomic<int32_t> &left = gp_state_thread->state_sysmanage.AutoLockLeft;
  gp_state_thread->state_main.SysIsLocked.store(0);
  left.store(2);
  gp_state_thread->state_main.MainState.store(MAIN_MENU);
  SetTime(kT0 + 1);
  (void)Manager_CheckNewHour();
  EXPECT_EQ(KeyboardLock(), 1);
  EXPECT_EQ(left.load(), 2);
  gp_state_thread->state_main.MainState.store(MAIN_IDLE);
  LockSeconds(kT0 + 2, kT0 + 3);
  EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 1);
  EXPECT_EQ(left.load(), -1);
}

// A clock set forward counts at the next new second whatever cycle first
// saw it: the manager's look for a new second and the clock the countdown
// reads are taken apart, and a cycle that is not a new second's (its second
// was looked at before the clock moved) must not swallow the move.
TEST_F(Manager, AClockSetForwardBetweenTwoLooksStillCountsTowardsTheLock) {
  gp_setup_param->System.AutoLock = 1;
  std::atomic<int32_t> &left = gp_state_thread->state_sysmanage.AutoLockLeft;
  gp_state_thread->state_main.SysIsLocked.store(0);
  gp_state_thread->state_main.MainState.store(MAIN_IDLE);
  LockSeconds(kT0 + 1, kT0 + 2);
  left.store(180);  // a key in live view
  (void)Manager_CheckNewHour();  // a cycle inside the same second...
  gp_state_thread->state_input.Time.store(kT0 + 177);  // ...whose countdown reads the clock just set
  EXPECT_EQ(KeyboardLock(), 1);
  EXPECT_EQ(left.load(), 180) << "not a new second's cycle";
  LockSeconds(kT0 + 178, kT0 + 178);
  EXPECT_EQ(left.load(), 180 - 176);
  LockSeconds(kT0 + 179, kT0 + 182);
  EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 1);
}

// The menus start locked and the countdown waits: a login that comes
// before the manager's first second (a busy start) stays logged in.
TEST_F(Manager, ALoginBeforeTheFirstCountedSecondIsNotLockedAgain) {
  gp_setup_param->System.AutoLock = 1;
  const auto fresh = std::make_unique<StateThread>();
  gp_state_thread->state_sysmanage.AutoLockLeft.store(fresh->state_sysmanage.AutoLockLeft.load());
  gp_state_thread->state_main.SysIsLocked.store(0);  // the login
  gp_state_thread->state_main.MainState.store(MAIN_IDLE);
  LockSeconds(kT0 + 1, kT0 + 3);
  EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 0);
}

TEST_F(Manager, TheWatchdogIsFedOnTheFirstNewSecondThenEveryFifth) {
  gp_state_thread->state_main.WatchdogOn.store(0);
  std::vector<int> fed;
  for (int s = 1; s <= 11; s++) {
    SetTime(kT0 + s);
    (void)Manager_CheckNewHour();
    EXPECT_EQ(WatchDogCheck(1), 1);
    fed.push_back((int)Panel().size());
  }
  EXPECT_EQ(fed, (std::vector<int>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  gp_state_thread->state_sysmanage.WatchdogValue.store(90);
  EXPECT_EQ(WatchDogCheck(0), 1);
  EXPECT_EQ(Panel(), (std::vector<std::string>{"WATCHDOG 90"})) << "a long operation's period goes at once";
}

TEST_F(Manager, MailAddressesThatCouldBecomeOptionsOrBreakTheLineAreRefused) {
  struct Row {
    const char *address;
    int ok;
  } const rows[] = {
      {"alarm@example.com", 1}, {"", 0}, {"-oProxyCommand=x", 0}, {"a b@example.com", 0},
      {"a\"b@example.com", 0},  {"a'b@x", 0}, {"a\\b@x", 0}, {"a\nb@x", 0}, {"a\tb", 0},
  };
  for (const Row &r : rows) EXPECT_EQ(Manager_CheckMailAddress(r.address, MAIL_ADDRESS_MAX), r.ok) << r.address;
  char full[MAIL_ADDRESS_MAX];
  std::memset(full, 'a', sizeof full);
  EXPECT_EQ(Manager_CheckMailAddress(full, sizeof full), 0) << "no terminator within the field";
}

TEST_F(Manager, TheMailBodyNamesTheAlarmTheRecorderAndTheTime) {
  struct tm when {};
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_wday = 2;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  const uint8_t ip[4] = {10, 0, 0, 7};
  struct Row {
    int kind, index;
    const char *line;
  } const rows[] = {
      {ALARM_KIND_SENSOR, 2, "Sensor input, alarm channel=2 !\n\n"},
      {ALARM_KIND_MOTION, 0, "Motion Detected, video channel=0 !\n\n"},
      {ALARM_KIND_DISK, 1, "DiskError, diskId=1 !\n\n"},
      {ALARM_KIND_VIDEO_LOSS, 15, "VideoLoss, video channel=15 !\n\n"},
      {ALARM_KIND_COVER, 1, "VideoCover,video channel = 1 ! \n\n"},
      {ALARM_KIND_PASSWORD, 0, "Password error!\n\n"},
  };
  for (const Row &r : rows) {
    ASSERT_EQ(Manager_WriteEmailContent(MAIL_BODY_PATH, r.kind, r.index, when, ip, "00:11:22:33:44:55"), 1);
    EXPECT_EQ(ReadFileBytes(Root_Path(MAIL_BODY_PATH)),
              std::string(r.line) + "My IP: 10.0.0.7\nMy MAC: 00:11:22:33:44:55\nTue Mar  5 07:08:09 2024\n");
  }
  EXPECT_STREQ(Manager_MailSubject(ALARM_KIND_COVER), "VideoCover");
  EXPECT_STREQ(Manager_MailSubject(ALARM_KIND_PASSWORD), "PasswordError");
}

TEST_F(Manager, TheClockTextFollowsTheDateFormat) {
  struct tm tm {};
  tm.tm_year = 124;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  const char *const expected[] = {"2024/12/31 23:59:58", "31/12/2024 23:59:58", "12/31/2024 23:59:58",
                                  "2024/12/31 23:59:58"};
  for (uint32_t f = 0; f < 4; f++) {
    char text[MANAGER_CLOCK_TEXT];
    Manager_ClockText(tm, f, text);
    EXPECT_STREQ(text, expected[f]) << f;
  }
}

}  // namespace
