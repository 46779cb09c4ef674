// Effects of the change routines and the system page's services, reached
// through the queue link as a client reaches them: the clock is set only to
// a sound date and only when the clock chip takes it; a disk format stops
// recording, the daemon's modules, the disk thread and the logs, and on any
// failure starts them all again; a time-zone change moves local time and
// starts a new record file; camera colours reach the decoder chips; waits
// on a record writer that never stops are bounded.
#include <filesystem>
#include <fstream>

#include "common/settings_table.h"
#include "platform/boardsim.h"
#include "platform/console.h"
#include "platform/fb.h"
#include "platform/mpp_sim.h"
#include "platform/storage.h"
#include "recorder/program/main.h"
#include "recorder/core/rtc.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/service/setup_timezone.h"
#include "recorder/core/tw2865.h"
#include "recorder/media/database.h"
#include "recorder/media/log.h"
#include "recorder/media/mpp_video.h"
#include "recorder/media/pthread_diskm.h"
#include "tests/recorder/queue_fixture.h"
#include "tests/support/monitor_picture.h"

namespace {

struct tm Tm(int y, int mo, int d, int h, int mi, int s) {
  struct tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

class ChangeEffectsTest : public QueueLinkTest {
 protected:
  void SetUp() override {
    QueueLinkTest::SetUp();
    ASSERT_EQ(RTC_Open(), 0);
    wall_before = Clock_WallNow();
    gp_state_thread->state_record.RecordRequest.store(0);
    gp_state_thread->state_sysmanage.RecordStopRequest.store(0);
  }
  void TearDown() override {
    Clock_SetWall(wall_before);
    Setup_SetRecordStopWaitMs(MAIN_RECORD_STOP_WAIT_MS);
    gp_state_thread->state_record.RecordRequest.store(0);
    gp_state_thread->state_sysmanage.RecordStopRequest.store(0);
    QueueLinkTest::TearDown();
  }
  time_t wall_before = 0;
};

TEST_F(ChangeEffectsTest, ClockIsSetOnlyToASoundDateTheChipTakes) {
  struct Row {
    struct tm tm;
    int result;
  } rows[] = {
      {Tm(1999, 12, 31, 23, 59, 59), 0}, {Tm(2038, 1, 1, 0, 0, 0), 0},    {Tm(2030, 13, 1, 0, 0, 0), 0},
      {Tm(2030, 0, 1, 0, 0, 0), 0},      {Tm(2030, 2, 30, 0, 0, 0), 0},   {Tm(2031, 2, 29, 0, 0, 0), 0},
      {Tm(2030, 4, 31, 0, 0, 0), 0},     {Tm(2030, 1, 0, 0, 0, 0), 0},    {Tm(2030, 1, 1, 24, 0, 0), 0},
      {Tm(2030, 1, 1, 0, 60, 0), 0},     {Tm(2030, 1, 1, 0, 0, 60), 0},   {Tm(2030, 1, 1, -1, 0, 0), 0},
      {Tm(2032, 2, 29, 12, 0, 0), 1},    {Tm(2000, 1, 1, 0, 0, 0), 1},    {Tm(2037, 12, 31, 23, 59, 59), 1},
  };
  for (const Row &r : rows) {
    const int64_t since = SteadyMs();
    const time_t before = Clock_WallNow();
    gp_state_thread->state_sysmanage.RecordStopRequest.store(0);
    EXPECT_EQ(Setup_SetDateTime(r.tm), r.result) << r.tm.tm_year + 1900 << "-" << r.tm.tm_mon + 1 << "-"
                                                 << r.tm.tm_mday << " " << r.tm.tm_hour << ":" << r.tm.tm_min;
    struct tm want = r.tm;
    want.tm_isdst = -1;
    const time_t t = mktime(&want);
    if (r.result) {
      EXPECT_TRUE(ClockRanOnFrom(Clock_WallNow(), t, since)) << Clock_WallNow() << " set to " << t;
      EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 2u);  // a new file
      struct tm chip{};
      ASSERT_EQ(RTC_GetTime(&chip), 1);
      // The chip goes on ticking (23:59:59 may have turned into the next year).
      chip.tm_isdst = -1;
      EXPECT_TRUE(ClockRanOnFrom(mktime(&chip), t, since))
          << chip.tm_year + 1900 << "-" << chip.tm_mon + 1 << "-" << chip.tm_mday;
    } else {
      // Refused before anything happened: clock and recording untouched.
      EXPECT_TRUE(ClockRanOnFrom(Clock_WallNow(), before, since)) << Clock_WallNow() << " was " << before;
      EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 0u);
    }
  }

  // The network's time word of a refused date changes nothing either.
  const int64_t since = SteadyMs();
  const time_t before = Clock_WallNow();
  uint32_t word = 100;  // 1970
  ASSERT_TRUE(ChangeSection(SETUP_ID_TIME, &word, 4));
  EXPECT_TRUE(ClockRanOnFrom(Clock_WallNow(), before, since)) << Clock_WallNow() << " was " << before;

  // A clock chip that refuses the time: failure, both clocks as they were,
  // recording restarts.
  std::string why;
  ASSERT_EQ(BoardSim_SetText("absent", "rtc_ds1307", &why), 1) << why;
  EXPECT_EQ(RTC_Open(), -1);
  EXPECT_EQ(Setup_SetDateTime(Tm(2031, 6, 1, 12, 0, 0)), 0);
  EXPECT_TRUE(ClockRanOnFrom(Clock_WallNow(), before, since)) << Clock_WallNow() << " was " << before;
  EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 2u);
  ASSERT_EQ(BoardSim_SetText("absent", "", &why), 1) << why;
}

TEST_F(ChangeEffectsTest, WaitsOnARecordWriterThatNeverStopsAreBounded) {
  Setup_SetRecordStopWaitMs(200);
  gp_state_thread->state_record.RecordRequest.store(1);  // a writer that never answers
  // Each wait gives up after its 200 ms: the calls return (a wait without
  // its bound would keep the test), each with its failure.
  const int64_t since = SteadyMs();
  const time_t before = Clock_WallNow();
  EXPECT_EQ(Setup_SetDateTime(Tm(2031, 6, 1, 12, 0, 0)), 0);
  EXPECT_TRUE(ClockRanOnFrom(Clock_WallNow(), before, since)) << "not set under an open file";
  const int disks[2] = {1, 1};
  EXPECT_EQ(Setup_Format(FORMAT_DISKS, disks), 0);
  // A resolution change still takes effect; recording is asked to restart.
  std::string data = WantSetup(SETUP_ID_RECORD);
  ASSERT_EQ(data.size(), 4 + sizeof(RECORD_SETUP));
  RECORD_SETUP r;
  std::memcpy(&r, data.data() + 4, sizeof r);
  r.RecBasic[6].Resolution = 2;
  r.RecBasic[6].FrameRate = Settings_RecordRateTop(2);  // a rate above HD1's top is refused
  ASSERT_TRUE(ChangeSection(SETUP_ID_RECORD, &r, sizeof r));
  EXPECT_EQ(gp_setup_param->Record.RecBasic[6].Resolution, 2);
  EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 2u);
  EXPECT_EQ(Main_TakePowerRequest(), nullptr);  // the format did not restart the unit
}

TEST_F(ChangeEffectsTest, TimeZoneMovesLocalTimeAndStartsANewRecordFile) {
  const char *tz = std::getenv("TZ");
  const std::string old_tz = tz ? tz : "";
  std::string data = WantSetup(SETUP_ID_SYSTEM);
  ASSERT_EQ(data.size(), 4 + sizeof(SYSTEM_SETUP));
  SYSTEM_SETUP s;
  std::memcpy(&s, data.data() + 4, sizeof s);
  Setup_SetTimeZone(s.TimeZone);  // the zone the recorder runs in now
  const time_t stored = 1700000000;
  struct tm before{};
  localtime_r(&stored, &before);
  s.TimeZone = (uint16_t)(s.TimeZone == 13 ? 26 : 13);  // GMT+0 or GMT+8
  ASSERT_TRUE(ChangeSection(SETUP_ID_SYSTEM, &s, sizeof s));
  struct tm after{};
  localtime_r(&stored, &after);
  EXPECT_EQ(after.tm_gmtoff, s.TimeZone == 13 ? 0 : 8 * 3600);
  EXPECT_NE(after.tm_hour, before.tm_hour);
  EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 2u);
  EXPECT_EQ(FieldAt<uint16_t>(Bytes(SETUP_ID_SYSTEM), offsetof(SYSTEM_SETUP, TimeZone)), s.TimeZone);
  if (tz) setenv("TZ", old_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(ChangeEffectsTest, StandardChangeRestartsTheUnitAndLanguageChangeSwitchesTexts) {
  (void)Main_TakePowerRequest();
  std::string data = WantSetup(SETUP_ID_SYSTEM);
  ASSERT_EQ(data.size(), 4 + sizeof(SYSTEM_SETUP));
  SYSTEM_SETUP s;
  std::memcpy(&s, data.data() + 4, sizeof s);
  ASSERT_EQ(Setup_LanguageInit(), 1);
  const char *const *texts = menuValueInCurLang.load();
  s.Language = s.Language == LANGUAGE_CHINESE ? LANGUAGE_ENGLISH : LANGUAGE_CHINESE;
  ASSERT_TRUE(ChangeSection(SETUP_ID_SYSTEM, &s, sizeof s));
  EXPECT_NE(menuValueInCurLang.load(), texts);  // the other language's texts
  EXPECT_EQ(Main_TakePowerRequest(), nullptr);
  s.VideoStandard = s.VideoStandard ? 0 : 1;
  ASSERT_TRUE(ChangeSection(SETUP_ID_SYSTEM, &s, sizeof s));
  EXPECT_EQ(FieldAt<uint8_t>(Bytes(SETUP_ID_SYSTEM), offsetof(SYSTEM_SETUP, VideoStandard)), s.VideoStandard);
  EXPECT_STREQ(Main_TakePowerRequest(), "reset");  // the main loop restarts in the new standard
}

TEST_F(ChangeEffectsTest, ANetworkChangeWaitsForAPageSaveInProgress) {
  DISPLAY_SETUP d = gp_setup_param->Display;
  const std::string file_before = Bytes(SETUP_ID_DISPLAY);
  d.MainInterval = 13;
  static DVR_CONFIG cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.SetupID = SETUP_ID_DISPLAY;
  std::memcpy(cfg.Data, &d, sizeof d);
  const int32_t sender = daemon.next_id++;
  {
    // A menu save holds the settings lock around its change and file write;
    // the save is taken meanwhile (its answer needs no lock).
    SetupSettingsLock page(Setup_SettingsMutex());
    ASSERT_TRUE(daemon.Send(sender, NET_CHANGE_CONFIG, &cfg, sizeof cfg));
    static MSG_QUEUE answer;
    ASSERT_GT(daemon.Receive(sender, &answer), 0);
    EXPECT_EQ(MsgQueue_DataWord(answer, 0), (int32_t)NET_SAVE_TAKEN);
    Clock_SleepMs(200);
    EXPECT_NE(gp_setup_param->Display.MainInterval, 13u);
    EXPECT_EQ(Bytes(SETUP_ID_DISPLAY), file_before);
  }
  ASSERT_TRUE(daemon.After(sender));
  EXPECT_EQ(gp_setup_param->Display.MainInterval, 13u);
  EXPECT_EQ(FieldAt<uint32_t>(Bytes(SETUP_ID_DISPLAY), 0), 13u);
}

TEST_F(ChangeEffectsTest, CameraColoursReachTheDecoderChips) {
  ASSERT_EQ(Tw2865_Open(), 0);
  std::string data = WantSetup(SETUP_ID_CAMERA);
  ASSERT_EQ(data.size(), 4 + 680u);
  CAMERA_SETUP cams[SETUP_CHANNEL_ENTRIES];
  std::memcpy(cams, data.data() + 4, sizeof cams);
  cams[2].Brightness = 40;   // stored around 0, set offset by 128
  cams[2].Contrast = 200;
  cams[9].Hue = -100;
  cams[9].Saturation = 17;
  ASSERT_TRUE(ChangeSection(SETUP_ID_CAMERA, cams, sizeof cams));
  std::string log;
  for (const auto &l : Event_ReadLines("tw2865")) log += l + "\n";
  for (const char *line : {"channel 3 brightness 40", "channel 3 contrast 200", "channel 10 hue -100",
                           "channel 10 saturation 17"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// The video outputs running as start-up leaves them, live view of sixteen
// windows with the OSD on the VGA output.
class DisplayChangeTest : public QueueLinkTest {
 protected:
  void SetUp() override {
    QueueLinkTest::SetUp();
    StateThread *st = gp_state_thread;
    st->state_main.MainState = MAIN_IDLE;
    st->state_main.OsdOutput = 0;
    st->state_sysmanage.LiveDisplay[0].SplitMode = SPLIT_16;
    st->state_sysmanage.LiveDisplay[0].CurChannel = 1;
    Fb_ResetAll();
    ASSERT_EQ(Mpp_Init(), 0);
    ASSERT_EQ(Mpp_VIO_Init(1, DEVINFO_VIDEO_IN_NUM), 0);
  }
  void TearDown() override {
    Mpp_Exit();
    QueueLinkTest::TearDown();
  }
  Picture Vga(const char *name) {
    const std::string path = root.Path(std::string("/board/") + name);
    Picture p;
    EXPECT_EQ(Vo_SaveMonitorPng(VO_DEV_VGA, path.c_str()), 1);
    EXPECT_TRUE(ReadPng(path, &p)) << path;
    if (const char *keep = getenv("VIGIL_KEEP_PNG_DIR"))
      Vo_SaveMonitorPng(VO_DEV_VGA, (std::string(keep) + "/" + name).c_str());
    return p;
  }
};

TEST_F(DisplayChangeTest, VgaModeChangeRelaysTheOutputAtItsNewSize) {
  ASSERT_EQ(gp_setup_param->Display.VGAMode, 8);
  Picture before = Vga("vga-1024.png");
  EXPECT_EQ(before.width, 1024u);
  EXPECT_EQ(before.height, 768u);
  struct Row {
    uint8_t mode;
    uint32_t width, height;
  } rows[] = {{9, 1280, 1024}, {7, 800, 600}};
  for (const Row &r : rows) {
    DISPLAY_SETUP d = gp_setup_param->Display;
    d.VGAMode = r.mode;
    ASSERT_TRUE(ChangeSection(SETUP_ID_DISPLAY, &d, sizeof d));
    Picture p = Vga(r.mode == 9 ? "vga-1280.png" : "vga-800.png");
    EXPECT_EQ(p.width, r.width);
    EXPECT_EQ(p.height, r.height);
    // Sixteen windows of moving pictures and the white grid over them: the
    // middle of the first window is not the background, the grid line
    // between the first two windows is white.
    const Rgb inside = p.At(r.width / 8, r.height / 8);
    EXPECT_FALSE(inside.r == 0 && inside.g == 0 && inside.b == 0) << r.mode;
    bool grid = false;
    for (uint32_t x = r.width / 4 - 4; x <= r.width / 4 + 4; x++) {
      const Rgb g = p.At(x, r.height / 8);
      grid |= g.r > 200 && g.g > 200 && g.b > 200;
    }
    EXPECT_TRUE(grid) << r.mode;
    EXPECT_EQ(FieldAt<uint8_t>(Bytes(SETUP_ID_DISPLAY), offsetof(DISPLAY_SETUP, VGAMode)), r.mode);
  }
}

// A board with its two disks, the disk thread and both logs running, and
// the daemon announced: what a format stops can be seen starting again.
class FormatTest : public QueueLinkTest {
 protected:
  void SetUp() override {
    QueueLinkTest::SetUp();
    std::ofstream(root.Path("/board/board.conf")) << "disk0_size_mb=2048\ndisk1_size_mb=2048\n";
    DevInfo &d = gp_state_thread->state_main.DevInfo;
    d.HddNum = 2;
    d.UsbNum = 2;
    ASSERT_EQ(Storage_Init(), 1);
    ASSERT_EQ(Diskm_CheckDiskAttached(), 1);
    ASSERT_EQ(Diskm_DoRun(1), 1);
    ASSERT_EQ(Log_InitLogfile(), 1);
    ASSERT_EQ(Log_InitEventFile(), 1);
    Setup_SetFormatPauseMs(0);
    gp_state_thread->state_record.RecordRequest.store(0);
    gp_state_thread->state_sysmanage.RecordStopRequest.store(0);
    (void)Main_TakePowerRequest();
    Announce();
    DaemonCommands();
  }
  void TearDown() override {
    (void)Diskm_DoRun(0);
    (void)Log_CloseLogfile();
    DB_CloseAll();
    Setup_SetFormatPauseMs(2000);
    (void)Main_TakePowerRequest();
    QueueLinkTest::TearDown();
  }
  bool DiskThreadRuns() { return gp_state_thread->state_diskm.InitOK.load() == 1; }
  bool LogsOpen() {
    return gp_state_thread->state_log.pLogFile.load() != nullptr &&
           gp_state_thread->state_log.eventfilepath.load() != nullptr;
  }
  std::string Commands() {
    std::string all;
    for (const auto &l : Event_ReadLines("cmd")) all += l + "\n";
    return all;
  }
  const std::string close_ = std::to_string(DVR_CMD_NET_CLOSE) + " ";
  const std::string start_ = std::to_string(DVR_CMD_NET_START) + " ";
};

TEST_F(FormatTest, FormatOfAFlaggedDiskEndsInARestart) {
  const int disks[2] = {0, 1};
  EXPECT_EQ(Setup_Format(FORMAT_DISKS, disks), 1);
  const std::string log = Commands();
  EXPECT_NE(log.find("format_script hdd /dev/sdb /dev/sdb1 /dev/sdb2 /dev/sdb3 -> 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("format_script hdd /dev/sda"), std::string::npos) << log;  // disk 1 not flagged
  EXPECT_NE(log.find("reboot -> 0"), std::string::npos);
  EXPECT_STREQ(Main_TakePowerRequest(), "reset");
  EXPECT_EQ(gp_state_thread->state_sysmanage.WatchdogValue.load(), 90);
  // Stopped for the format and left so for the restart.
  EXPECT_FALSE(DiskThreadRuns());
  EXPECT_FALSE(LogsOpen());
  EXPECT_EQ(DaemonCommands(), close_);
}

TEST_F(FormatTest, FailedFormatStartsEverythingAgain) {
  std::string why;
  struct Row {
    int exit_status;
    int signal;
  } rows[] = {{1, 0}, {0, 9}};  // a script that fails, one that is killed
  for (const Row &r : rows) {
    ASSERT_EQ(Storage_SetFormatResult("disk1", r.exit_status, r.signal, why), 1) << why;
    gp_state_thread->state_sysmanage.RecordStopRequest.store(0);
    const int disks[2] = {0, 1};
    EXPECT_EQ(Setup_Format(FORMAT_DISKS, disks), 0);
    EXPECT_TRUE(DiskThreadRuns());
    EXPECT_TRUE(LogsOpen());
    EXPECT_EQ(gp_state_thread->state_sysmanage.RecordStopRequest.load(), 2u);
    EXPECT_EQ(DaemonCommands(), close_ + start_);
    EXPECT_EQ(Main_TakePowerRequest(), nullptr);
    EXPECT_EQ(Commands().find("reboot"), std::string::npos);
  }
  // The logs still take items after the failed format.
  LogItem item{};
  item.LogType = 45;
  item.Level = 1;
  EXPECT_EQ(Log_LogPrint(&item), 1);
}

TEST_F(FormatTest, ConsoleRunsTheFormatAndLogsItsResult) {
  Setup_RegisterFormatConsole();
  std::string out;
  EXPECT_EQ(Console_Execute("format hdd 3", out), 0);
  EXPECT_EQ(out, "disk 3: not a disk of this board (1-2)");
  EXPECT_EQ(Console_Execute("format hdd 1,x", out), 0);
  EXPECT_EQ(Console_Execute("format everything", out), 0);
  ASSERT_EQ(Console_Execute("format syslog", out), 1) << out;
  ASSERT_TRUE(WaitFor(
      [] {
        for (const auto &l : Event_ReadLines("setup"))
          if (l == "format type 3 -> 1") return true;
        return false;
      },
      kWaitContentMs));
  // The log deletion stopped the daemon's modules; the console started them again.
  EXPECT_EQ(DaemonCommands(), close_ + start_);
}

TEST_F(FormatTest, LogDeletionAndStopOnlyAndUnknownTypes) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_Format(5, nullptr), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Setup_Format: Format Type Error:5"), std::string::npos);
  EXPECT_EQ(DaemonCommands(), "");

  LogItem item{};
  item.LogType = 45;
  item.Level = 1;
  ASSERT_EQ(Log_LogPrint(&item), 1);
  ASSERT_EQ(Log_LogPrint(&item), 1);
  const uint32_t items = gp_state_thread->state_log.SysLogCount.load();
  EXPECT_EQ(Setup_Format(FORMAT_SYSLOG, nullptr), 1);
  EXPECT_LT(gp_state_thread->state_log.SysLogCount.load(), items);  // a fresh log
  EXPECT_EQ(DaemonCommands(), close_);  // the caller starts the modules again
  EXPECT_EQ(Setup_Format(FORMAT_EVENTLOG, nullptr), 1);
  EXPECT_EQ(DaemonCommands(), close_);
  // A log whose file is gone cannot be deleted: failure, modules started again.
  std::filesystem::remove(root.Path("/hdda/EventLog.log"));
  EXPECT_EQ(Setup_Format(FORMAT_EVENTLOG, nullptr), 0);
  EXPECT_EQ(DaemonCommands(), close_ + start_);

  EXPECT_EQ(Setup_Format(FORMAT_STOP_ONLY, nullptr), 1);
  EXPECT_FALSE(DiskThreadRuns());
  EXPECT_EQ(DaemonCommands(), close_);
  EXPECT_EQ(Main_TakePowerRequest(), nullptr);
}

}  // namespace
