// The recorder reacting to alarms, driven as a person would drive the board:
// alarm inputs, cut cameras, motion and shrunk disks through the board
// console; results read from the front panel, the board, event and system
// logs, the record files, the monitor pictures and the outbox, whose
// messages Python's email package parses as an independent reader. The
// clock is set forward instead of waiting for hold times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/process/alarm_board_fixture.h"
#include "tests/support/system_log.h"

namespace {

constexpr int kMinute = 20;

class AlarmE2E : public AlarmBoard {};

// Pixels of a letter's cell in the letters' red (drawn one pixel below and
// right of the white): the letter is there. The cameras show no pure red.
int LetterPixels(const Picture &p, uint32_t x, uint32_t y) {
  int n = 0;
  for (uint32_t dy = 0; dy < 26; dy++)
    for (uint32_t dx = 0; dx < 14; dx++) n += Near(p.At(x + dx, y + dy), Rgb{255, 0, 0}, 30);
  return n;
}
// Row of the letters of a window from `top`, `high` pixels high: above the
// window's lowest eighth, where the camera prints its caption.
uint32_t LetterRow(uint32_t top, uint32_t high) { return top + high - high / 8 - 28; }

TEST_F(AlarmE2E, AlarmInputRecordsSwitchesOutputsShowsItsLetterAndMailsUntilItsHoldTimeEnds) {
  Prepare([](DVRSETUP &s) {
    SENSOR_ALARM &a = s.Event.SensorAlarm[2];  // input 3
    a.LinkRecord = 0x3;                        // channels 1-2
    a.SensorOut = 0x1;                         // relay 1
    a.ContinueTime = 0;                        // 5 s
    a.SensorType = 1;                          // alarm while the input is low
    a.PopupMain = 3;                           // channel 3 full screen
    a.Beep = 1;
    a.Email = 1;
  });
  ASSERT_TRUE(StartVigil());
  const std::vector<Rgb> colours = Cameras();
  ASSERT_EQ(colours.size(), 16u);

  ASSERT_EQ(Console("sensor 3 0"), 1);
  ASSERT_TRUE(WaitAlarm("inputs_active", "3"));
  ASSERT_TRUE(WaitAlarm("main_alarm_channel", "3"));
  EXPECT_TRUE(WaitAlarm("record_channels", "1,2"));
  EXPECT_TRUE(WaitPanel("alarmout", "0x01"));
  EXPECT_TRUE(WaitPanel("buzzer", "on"));
  EXPECT_TRUE(WaitPanel("light_alarm", "1"));
  ASSERT_TRUE(WaitFor([&] { return Mails() == 1; }, kWaitMs));

  // Channel 3 fills the main monitor with the input's letter in its corner.
  ASSERT_TRUE(WaitAlarm("letters", "R=1,2 I=3 M=- H=-"));
  const Picture alarm = MonitorShowing("alarm_input.png", [&](const Picture &p) {
    return Near(p.At(800, 500), colours[2], 24) && LetterPixels(p, 1024 - 100 + 64, LetterRow(0, 768)) > 10;
  });
  ASSERT_EQ(alarm.width, 1024u);
  EXPECT_TRUE(Near(alarm.At(300, 300), colours[2], 24));
  EXPECT_TRUE(Near(alarm.At(800, 500), colours[2], 24));
  EXPECT_GT(LetterPixels(alarm, 1024 - 100 + 64, LetterRow(0, 768)), 10);

  // The input is released; once its hold time has passed everything returns.
  ASSERT_EQ(Console("sensor 3 1"), 1);
  ASSERT_EQ(Console("clock set " + std::to_string(kStart + 20)), 1);
  EXPECT_TRUE(WaitAlarm("inputs_active", "-"));
  EXPECT_TRUE(WaitAlarm("main_alarm_channel", "255"));
  EXPECT_TRUE(WaitPanel("alarmout", "0x00"));
  EXPECT_TRUE(WaitPanel("buzzer", "off"));
  EXPECT_TRUE(WaitPanel("light_alarm", "0"));
  EXPECT_TRUE(WaitAlarm("record_channels", "-"));
  ASSERT_TRUE(WaitAlarm("letters", "R=- I=- M=- H=-"));
  const Picture after = MonitorShowing("after.png", [&](const Picture &p) {
    return Near(p.At(64, 70), colours[0], 24) && LetterPixels(p, 512 + 256 - 100 + 64, LetterRow(0, 192)) < 3;
  });
  EXPECT_TRUE(Near(after.At(64, 70), colours[0], 24)) << "sixteen windows again";
  EXPECT_TRUE(Near(after.At(3 * 256 + 64, 3 * 192 + 70), colours[15], 24));
  EXPECT_LT(LetterPixels(after, 512 + 256 - 100 + 64, LetterRow(0, 192)), 3);

  // The panel heard each change once: relay 1 on and off, buzzer on and off
  // (start-up sent the first "off" of each).
  std::string dbg;
  for (const char *m : {"panel", "manager", "clock"})
    for (const std::string &l : Event_ReadLines(m)) dbg += std::string(m) + " " + l + "\n";
  EXPECT_EQ(Count("panel", "recv ALARMOUT 1"), 1) << dbg;
  EXPECT_EQ(Count("panel", "recv ALARMOUT 0"), 2);
  EXPECT_EQ(Count("panel", "recv BEEP 1"), 1);
  EXPECT_EQ(Count("panel", "recv BEEP 2"), 2);

  // The event log holds the alarm of input 3.
  const std::string log = EventLog();
  EXPECT_NE(log.find("level 3 type 3 size 17"), std::string::npos) << log;
  EXPECT_NE(log.find("payload 03 00"), std::string::npos) << log;

  // One mail to the alarm receiver, read by Python's email package.
  const std::string mail = Outbox();
  EXPECT_NE(mail.find("header To = alarm@example.com"), std::string::npos) << mail;
  EXPECT_NE(mail.find("header Subject = SensorInput"), std::string::npos) << mail;
  EXPECT_NE(mail.find("body Sensor input, alarm channel=2 !"), std::string::npos) << mail;
  EXPECT_NE(mail.find("body My IP: 192.168.1.50"), std::string::npos) << mail;
  EXPECT_TRUE(std::regex_search(mail, std::regex("body (Fri|Sat) Mar 1[56] [0-9]{2}:[0-9]{2}:[0-9]{2} 2024\n")))
      << mail;
  // Body and snapshot files live only while their mail is sent.
  EXPECT_FALSE(fs::exists(root.dir + "/home/param/Content.txt"));

  // Channels 1 and 2 were recorded as sensor recording in the alarm's minute.
  StopVigil();
  const std::vector<FileHeader> files = Headers("/hdda");
  ASSERT_FALSE(files.empty());
  const FileHeader &h = files.back();
  EXPECT_EQ(h.MinuteType[0][kMinute], 5);
  EXPECT_EQ(h.MinuteType[1][kMinute], 5);
  EXPECT_EQ(h.MinuteType[2][kMinute], 0);
}

TEST_F(AlarmE2E, TwoCamerasLosingVideoTogetherGiveOneLogItemAndACoveredLensIsLoggedOnce) {
  Prepare([](DVRSETUP &s) {
    EVENT_ACTION &loss = s.Event.VideoLoss;
    loss.SensorOut = 0x2;  // relay 2
    loss.Email = 1;
  });
  ASSERT_TRUE(StartVigil());

  // Two cameras lose their signal at once: one log item names both.
  ASSERT_EQ(Console("video loss 0x000C"), 1);
  ASSERT_TRUE(WaitAlarm("video_loss", "3,4"));
  EXPECT_TRUE(WaitPanel("alarmout", "0x02"));
  EXPECT_TRUE(WaitAlarm("record_channels", "-")) << "video loss records nothing";
  // A hand over the lens of camera 7: the cover alarm, logged once.
  ASSERT_EQ(Console("camera cover 0x40"), 1);
  EXPECT_TRUE(WaitAlarm("cover", "7"));

  ASSERT_TRUE(WaitFor([&] { return Mails() == 2; }, kWaitMs));
  const std::string mail = Outbox();
  EXPECT_NE(mail.find("header Subject = VideoLoss"), std::string::npos) << mail;
  EXPECT_NE(mail.find("body VideoLoss, video channel=2 !"), std::string::npos) << mail;
  EXPECT_NE(mail.find("body VideoLoss, video channel=3 !"), std::string::npos) << mail;

  const std::string log = EventLog();
  const std::regex loss_item("type 2 size 17 prev [0-9]+ payload ([0-9a-f]{2}(?: [0-9a-f]{2})*)");
  int loss_items = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), loss_item); it != std::sregex_iterator();
       ++it, ++loss_items)
    EXPECT_EQ((*it)[1].str(), "0c 00") << log;
  EXPECT_EQ(loss_items, 1) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("type 7 size 17 prev [0-9]+ payload 40 00"))) << log;
}

TEST_F(AlarmE2E, MotionRecordsItsChannelAndThreeWrongPasswordsRaiseThePasswordAlarm) {
  Prepare([](DVRSETUP &s) {
    EVENT_ACTION &pw = s.Event.PasswordError;
    pw.SensorOut = 0x4;  // relay 3
    pw.Email = 1;
    MOTION_ALARM &m = s.Event.MotionAlarm[4];  // channel 5
    m.Sensitivity = 9;
    m.LinkRecord = 1u << 4;
    m.ContinueTime = 0;
    m.Email = 1;
  });
  ASSERT_TRUE(StartVigil());

  // Motion in camera 5 records it and marks its window.
  ASSERT_EQ(Console("motion 5 0 0 704 576 30"), 1);
  ASSERT_TRUE(WaitAlarm("motion_active", "5"));
  EXPECT_TRUE(WaitAlarm("record_channels", "5"));
  EXPECT_TRUE(WaitAlarm("letters", "R=5 I=- M=5 H=-"));
  const Picture motion = MonitorShowing("motion.png", [&](const Picture &p) {
    return LetterPixels(p, 256 - 100 + 32, LetterRow(192, 192)) > 10 && LetterPixels(p, 256 - 100, LetterRow(192, 192)) > 10;
  });
  EXPECT_GT(LetterPixels(motion, 256 - 100 + 32, LetterRow(192, 192)), 10) << "M in window 5";
  EXPECT_GT(LetterPixels(motion, 256 - 100, LetterRow(192, 192)), 10) << "R in window 5";

  // Three wrong passwords on the login page of the locked menus raise the
  // password alarm once.
  MenuConsole menus(root.dir);
  menus.Send("key menu");
  ASSERT_TRUE(menus.WaitMenu("page 43 SETUP_LOGIN")) << menus.Menu();
  MenuConsole::Login("admin", "1111");
  for (const char *password : {"2222", "3333"}) {
    MenuConsole::Key("enter");  // the notice acknowledged
    MenuConsole::Key("up");     // from OK back to the password
    MenuConsole::Key("enter");
    MenuConsole::TypeOnKeypad(password);
    MenuConsole::Key("down");
    MenuConsole::Key("enter");
  }
  EXPECT_TRUE(WaitPanel("alarmout", "0x04"));
  EXPECT_TRUE(WaitAlarm("password", "0")) << "the flag is taken";

  ASSERT_TRUE(WaitFor([&] { return Mails() == 2; }, kWaitMs)) << Outbox();
  const std::string mail = Outbox();
  EXPECT_NE(mail.find("body Motion Detected, video channel=4 !"), std::string::npos) << mail;
  EXPECT_NE(mail.find("attachment image/jpeg Channel4.jpg"), std::string::npos) << mail;
  EXPECT_NE(mail.find(" jpeg\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("header Subject = PasswordError"), std::string::npos) << mail;
  EXPECT_NE(mail.find("body Password error!"), std::string::npos) << mail;
  EXPECT_FALSE(fs::exists(root.dir + "/home/param/Channel4.jpg"));
  EXPECT_NE(EventLog().find("type 4 size 17"), std::string::npos);
}

TEST_F(AlarmE2E, AFullDiskMovesRecordingToTheOtherAndTwoFullDisksRaiseTheDiskAlarm) {
  Prepare(
      [](DVRSETUP &s) {
        for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_CONTINUOUS, sizeof b.Schedule);
        s.Record.Overwrite = 0;
        s.Event.Harddisk.Email = 1;
      },
      "disk0_size_mb=8192\ndisk1_size_mb=8192\n");
  ASSERT_TRUE(StartVigil());
  auto used_kb = [&](const std::string &dev) {
    std::string reply;
    if (!Console("disk list", &reply)) return 0ull;
    const size_t at = reply.find("used_kb=", reply.find(dev + " "));
    return at == std::string::npos ? 0ull : std::stoull(reply.substr(at + 8));
  };
  auto fill = [&](const std::string &dev) {
    std::string reply;
    return Console("disk capacity " + dev + " " + std::to_string(used_kb(dev) + 256) + "K", &reply);
  };
  ASSERT_TRUE(WaitFor([&] { return Recorded("/hdda") > 200000; }, kWaitMs));

  // Disk a fills up: the next write fails, the disk check finds it short and
  // recording goes on on disk b at once.
  ASSERT_EQ(fill("disk0"), 1);
  ASSERT_TRUE(WaitAlarm("record_disk", "b"));
  EXPECT_TRUE(WaitAlarm("disk_record_state", "0"));
  ASSERT_TRUE(WaitFor([&] { return Recorded("/hddb") > 200000; }, kWaitMs));
  const std::vector<FileHeader> a = Headers("/hdda"), b = Headers("/hddb");
  ASSERT_FALSE(a.empty());
  EXPECT_LE(b.front().StartTime, a.back().EndTime + 62) << "the minute that filled disk a goes on on disk b";
  EXPECT_EQ(Count("manager", "alarm disk"), 0) << "a move raises no alarm";

  // A minute's block reaches disk b (the record writer counts disk b as
  // working only from then on), then disk b fills up as well: recording
  // stops, the disk alarm sounds, mails and blinks its letter.
  ASSERT_EQ(Console("clock set " + std::to_string(kStart - kStart % 60 + 60)), 1);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<FileHeader> h = Headers("/hddb");
    return !h.empty() && h.back().EffectiveOffset > RECORD_HEADER_SIZE;
  }, kWaitMs));
  ASSERT_EQ(fill("disk1"), 1);
  ASSERT_TRUE(WaitAlarm("disk_record_state", "1"));
  EXPECT_TRUE(WaitPanel("buzzer", "on"));
  EXPECT_TRUE(WaitPanel("light_rec", "0"));
  EXPECT_TRUE(WaitAlarm("letters", "R=- I=- M=- H=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"));
  ASSERT_TRUE(WaitFor([&] { return Mails() == 1; }, kWaitMs));
  const std::string mail = Outbox();
  EXPECT_NE(mail.find("header Subject = DiskError"), std::string::npos) << mail;
  EXPECT_NE(mail.find("body DiskError, diskId=2 !"), std::string::npos) << mail;
}

// Both disks short of space with overwriting off: recording stops, and the
// system log says so and why; space given back on one disk, recording goes
// on there, and the log says that too.
TEST_F(AlarmE2E, FullDisksStopRecordingAndSpaceGivenBackStartsItAgainAndTheSystemLogSaysBoth) {
  Prepare(
      [](DVRSETUP &s) {
        for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_CONTINUOUS, sizeof b.Schedule);
        s.Record.Overwrite = 0;
      },
      "disk0_size_mb=8192\ndisk1_size_mb=8192\n");
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(WaitFor([&] { return Recorded("/hdda") > 200000; }, kWaitMs));
  EXPECT_TRUE(WaitPanel("light_rec", "1"));
  // Each disk keeps 1 GiB free: short of what recording asks for, room for
  // the logs. The disk manager sees it at its next space check (one a
  // cycle of about 21 s).
  for (const char *dev : {"disk0", "disk1"}) {
    std::string reply;
    ASSERT_EQ(Console("disk list", &reply), 1) << reply;
    const size_t at = reply.find("used_kb=", reply.find(std::string(dev) + " "));
    ASSERT_NE(at, std::string::npos) << reply;
    const unsigned long long cap_kb = std::stoull(reply.substr(at + 8)) + 1024ull * 1024;
    ASSERT_EQ(Console("disk capacity " + std::string(dev) + " " + std::to_string(cap_kb) + "K", &reply), 1)
        << reply;
  }
  ASSERT_TRUE(WaitAlarm("disk_record_state", "1", 3 * kWaitContentMs));
  EXPECT_TRUE(WaitPanel("light_rec", "0"));
  // What the system log says of recording, as logdump prints it.
  const std::string log = root.dir + "/hdda/SysLog.log", dump = root.dir + "/logdump.out";
  auto record_items = [&] {
    std::vector<std::string> items;
    for (const std::string &t : LogdumpTexts(log, dump))
      if (t.find(": record st") != std::string::npos) items.push_back(t);
    return items;
  };
  ASSERT_TRUE(WaitFor([&] { return !record_items().empty(); }, kWaitMs)) << ReadFileBytes(dump);
  EXPECT_EQ(record_items(), std::vector<std::string>{"HDD full: record stop"}) << ReadFileBytes(dump);

  std::string reply;
  ASSERT_EQ(Console("disk capacity disk1 8192M", &reply), 1) << reply;
  ASSERT_TRUE(WaitAlarm("disk_record_state", "0", 3 * kWaitContentMs));
  EXPECT_TRUE(WaitAlarm("record_disk", "b"));
  EXPECT_TRUE(WaitPanel("light_rec", "1"));
  ASSERT_TRUE(WaitFor([&] { return record_items().size() >= 2; }, kWaitMs)) << ReadFileBytes(dump);
  EXPECT_EQ(record_items(), (std::vector<std::string>{"HDD full: record stop", "HDD space: record start"}))
      << ReadFileBytes(dump);
}

TEST_F(AlarmE2E, AFailingDiskRaisesTheDiskAlarmRecordingMovesAtOnceAndLightAndLettersShowWhatIsWritten) {
  Prepare(
      [](DVRSETUP &s) {
        for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_CONTINUOUS, sizeof b.Schedule);
        EVENT_ACTION &hd = s.Event.Harddisk;
        hd.SensorOut = 0x2;     // relay 2
        hd.Beep = 1;
        hd.ContinueTime = 14;   // 600 s: on for the whole test
      },
      "disk0_size_mb=8192\ndisk1_size_mb=8192\n");
  ASSERT_TRUE(StartVigil());
  const std::string all = "R=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16 I=- M=- H=-";
  ASSERT_TRUE(WaitFor([&] { return Recorded("/hdda") > 200000; }, kWaitMs));
  EXPECT_TRUE(WaitPanel("light_rec", "1"));
  EXPECT_TRUE(WaitAlarm("letters", all));
  EXPECT_TRUE(WaitPanel("buzzer", "off"));

  // Disk a fails: reads and writes give I/O errors. The disk alarm sounds
  // with its relay and buzzer, and recording goes on on disk b at once: its
  // first file starts with the frames that came while it moved.
  std::string reply;
  ASSERT_EQ(Console("disk error disk0 io", &reply), 1) << reply;
  ASSERT_TRUE(WaitAlarm("record_disk", "b"));
  EXPECT_TRUE(WaitAlarm("disk_error", "1"));
  EXPECT_TRUE(WaitPanel("alarmout", "0x02"));
  EXPECT_TRUE(WaitPanel("buzzer", "on"));
  ASSERT_TRUE(WaitFor([&] { return Recorded("/hddb") > 200000; }, kWaitMs));
  EXPECT_TRUE(WaitPanel("light_rec", "1"));
  EXPECT_TRUE(WaitAlarm("letters", all));
  const std::vector<std::string> on_a = FilesOn("/hdda"), on_b = FilesOn("/hddb");
  ASSERT_FALSE(on_a.empty());
  ASSERT_FALSE(on_b.empty());
  const std::vector<RecordedFrame> before = VideoFrames(on_a.back(), false), after = VideoFrames(on_b.front(), false);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  // Nothing was lost while recording moved: the record ring holds what came
  // during the move and the writer kept its place in it (it says when the
  // encoder lapped it), so disk b's file goes on after disk a's last frame.
  EXPECT_EQ(vigil.Output().find("record ring resynchronised"), std::string::npos)
      << "frames lost while recording moved";
  EXPECT_GT((int32_t)(after.front().pts - before.back().pts), 0);

  // Disk b's writes fail too: nothing is being recorded, and the panel and
  // the live view say so; the disk letter blinks and the buzzer sounds.
  ASSERT_EQ(Console("iofault fail /hddb write EIO", &reply), 1) << reply;
  ASSERT_TRUE(WaitAlarm("disk_record_state", "1"));
  EXPECT_TRUE(WaitAlarm("disk_error", "1,2"));
  EXPECT_TRUE(WaitPanel("light_rec", "0"));
  EXPECT_TRUE(WaitAlarm("letters", "R=- I=- M=- H=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"));
  EXPECT_TRUE(WaitPanel("buzzer", "on"));

  // Both disks work again: the disk alarms end and recording resumes, with
  // the light and the letters.
  ASSERT_EQ(Console("iofault clear", &reply), 1) << reply;
  ASSERT_EQ(Console("disk error disk0 none", &reply), 1) << reply;
  ASSERT_TRUE(WaitAlarm("disk_error", "-"));
  EXPECT_TRUE(WaitAlarm("disk_record_state", "0"));
  EXPECT_TRUE(WaitPanel("light_rec", "1"));
  EXPECT_TRUE(WaitAlarm("letters", all));
  const uintmax_t recorded = Recorded("/hdda") + Recorded("/hddb");
  EXPECT_TRUE(WaitFor([&] { return Recorded("/hdda") + Recorded("/hddb") > recorded + 200000; }, kWaitMs));

  // One disk error item each (the event log may have been on a failing
  // disk: the board's copy of the items): disk a's statfs I/O error (code
  // 0), disk b's failed writes (code 7).
  EXPECT_EQ(Count("log", "event type=6 level=4 len=1 first=0"), 1);
  EXPECT_EQ(Count("log", "event type=6 level=4 len=1 first=15"), 1);
}

TEST_F(AlarmE2E, TheClockShowsInTheDateFormatAndTheWatchdogIsFedThroughTenMinutes) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  Prepare([](DVRSETUP &s) { s.System.DateFormat = 1; });  // day/month/year
  ASSERT_TRUE(StartVigil());
  ASSERT_EQ(TimeZone_Set(TIMEZONE_DEFAULT), 1);  // the recorder's zone, for the expected text

  // 1024 x 768: the clock at x = W - W/2 - W/8 = 384, y = 5, white.
  std::string reply;
  ASSERT_TRUE(WaitFor([&] {
    // The clock read before and after the picture: the picture shows a
    // second between them (however long the picture took).
    if (!Console("clock", &reply)) return false;
    const time_t before = (time_t)std::atoll(reply.c_str());
    const Picture p = Monitor("clock.png");
    if (p.width != 1024 || !Console("clock", &reply)) return false;
    const time_t now = (time_t)std::atoll(reply.c_str());
    for (time_t t = before - 1; t <= now; t++) {
      struct tm tm;
      localtime_r(&t, &tm);
      char text[80];
      std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                    tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
      const auto [white, inked] = TextShown(p, text, 384, 5);
      if (inked > 200 && white == inked) return true;
    }
    return false;
  }, kWaitMs)) << reply;

  // Ten minutes of board time in steps of a minute and a second (each step a
  // new second): the panel and the board watchdog keep getting their feed
  // every fifth new second, and neither runs out.
  const int feeds = Count("watchdog", "feed");
  for (int minute = 1; minute <= 10; minute++) {
    ASSERT_EQ(Console("clock set " + std::to_string(kStart + 61 * minute)), 1);
    Clock_SleepMs(300);
  }
  EXPECT_TRUE(WaitFor([&] { return Count("watchdog", "feed") > feeds; }, kWaitMs));
  EXPECT_EQ(Count("watchdog", "would have happened"), 0);
  EXPECT_EQ(Count("panel", "watchdog expired"), 0);
  EXPECT_TRUE(WaitPanel("watchdog", "3"));
  EXPECT_TRUE(WaitPanel("watchdog_lapsed", "0"));
}

}  // namespace
