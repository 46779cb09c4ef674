// The alarm set-up page of a running recorder driven through the board
// console with keys and the mouse as a person would, and then the alarms it
// set up raised on the board: an input's reaction copied to every input and
// applied (event.conf bytes, the save's log item) and then input 3 closing;
// a motion area drawn with the keys and another dragged with the mouse;
// the disk, password and video reactions. Results from event.conf, the
// panel and the board event log, the alarm manager, the outbox and the
// monitor pictures. The clock is set forward instead of waiting for holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/log_format.h"
#include "platform/eventlog.h"
#include "tests/process/alarm_board_fixture.h"
#include "tests/process/menu_console.h"
#include "tests/process/menu_fixture.h"
#include "tests/support/param_files.h"
#include "tests/support/system_log.h"

namespace {

constexpr const char *kPassword = "2468";
constexpr double kScale = 1024.0 / 800.0;  // work page to the VGA monitor's pointer
constexpr int kCellW = 36, kCellH = 33;    // grid cells of the 800 x 600 work page (PAL)

class AlarmPageProcess : public AlarmBoard {
 protected:
  // vigil on the settings as edited, the menus unlocked, the alarm page open.
  template <typename Edit>
  void Open(Edit edit, const std::string &board_conf = "") {
    WriteInstallPassword(root.dir, kPassword);
    Prepare(edit, board_conf);
    ASSERT_TRUE(StartVigil());
    // Every input high: inputs that close to low (the factory's type) are at rest.
    ASSERT_EQ(Console("sensor levels 255 255"), 1);
    MenuConsole::WaitPointer(kWaitMs);
    MenuConsole::LogIn("admin", kPassword);
    // The login's visit has closed (the live view's main state follows its
    // "close" at once): the next key starts a visit of its own.
    ASSERT_TRUE(WaitFor([&] { return Closes() >= 1; }, kWaitMs));
    MenuConsole::OpenFromMainMenu(1, "page 8 SETUP_EVENT");
  }
  static long Value(const std::string &name) { return MenuConsole::MenuValue(name); }
  // Visits of the menus that have closed.
  int Closes() {
    int n = 0;
    for (const std::string &l : Event_ReadLines("setup")) n += l == "close";
    return n;
  }
  // In an open list (it opens at the value shown): row (or cell) `row`, then Enter.
  static void Choose(int row) { MenuConsole::ChooseListRow(row); }
  // Leaves the page and the main menu for live view.
  void ToLiveView() {
    MenuConsole::Key("menu");
    ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
    MenuConsole::Key("menu");
    ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
  }
  EVENT_SETUP EventConf() {
    const std::string b = ReadFileBytes(root.Path("/home/param/event.conf"));
    EVENT_SETUP e{};
    EXPECT_EQ(b.size(), sizeof e);
    if (b.size() == sizeof e) std::memcpy(&e, b.data(), sizeof e);
    return e;
  }
  int ConfigLogItems() { return SystemLogItems(root.Path("/hdda/SysLog.log"), LOG_CHANGE_CONFIG); }
  // A drag from work-page point (x1, y1), where the button goes down, to
  // (x2, y2) (the board's mouse reports it in packets of at most 127
  // pixels, so the first report of the drag is already far from the
  // start). Done once the grid shows `area`.
  void Drag(int x1, int y1, int x2, int y2, const std::string &area) {
    const int sx = (int)(x1 * kScale + 0.5), sy = (int)(y1 * kScale + 0.5);
    MenuConsole::Do("mouse move " + std::to_string(sx) + " " + std::to_string(sy));
    std::string reply;
    ASSERT_EQ(Console("mouse drag " + std::to_string(sx) + " " + std::to_string(sy) + " " +
                          std::to_string((int)(x2 * kScale + 0.5)) + " " + std::to_string((int)(y2 * kScale + 0.5)),
                      &reply),
              1)
        << reply;
    ASSERT_TRUE(m.WaitMenu(area)) << m.Menu();
  }

  MenuConsole m{root.dir};
};

TEST_F(AlarmPageProcess, AnInputsReactionSetOnThePageIsWhatInputThreeDoes) {
  // No input records anything to begin with.
  ASSERT_NO_FATAL_FAILURE(Open([](DVRSETUP &s) {
    for (SENSOR_ALARM &a : s.Event.SensorAlarm) a.LinkRecord = 0;
  }));
  const int saves = ConfigLogItems();
  m.Monitor("alarm_page_opened");
  EXPECT_EQ(Value("event_cursor"), 14) << "the page opens on Exit";
  // Input 3, normally closed.
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  Choose(2);
  EXPECT_EQ(Value("event_input"), 3);
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  Choose(1);
  // Record channels 3 and 4 (the caption row is passed over), OK.
  MenuConsole::Key("down");
  EXPECT_EQ(Value("event_cursor"), 3);
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 5) << m.Menu();
  MenuConsole::Key("down", 3);
  MenuConsole::Key("enter");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  m.Monitor("alarm_page_record_channels");
  MenuConsole::Key("up", 5);
  EXPECT_EQ(Value("event_cursor"), 18) << "OK";
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 0);
  // Alarm outputs 1 and 2, OK.
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 7);
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 4);
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 0);
  // Buzzer on; hold 30 s (the fifth hold time).
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  Choose(1);
  MenuConsole::Key("down", 3);
  MenuConsole::Key("enter");
  Choose(4);
  // Copy to every input: the last cell of the list.
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  Choose(16);
  // More settings: e-mail on, OK.
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 16);
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 0);
  m.Monitor("alarm_page_input_set");
  // Copy, then Apply.
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_TRUE(WaitFor([&] { return ConfigLogItems() > saves; }, kWaitMs)) << "the save's log item";
  const EVENT_SETUP e = EventConf();
  for (int i = 0; i < 16; i++) {
    const SENSOR_ALARM &a = e.SensorAlarm[i];
    EXPECT_EQ(a.SensorType, 1) << i;
    EXPECT_EQ(a.SensorOut, 0x3u) << i;
    EXPECT_EQ(a.LinkRecord, 0xCu) << i;
    EXPECT_EQ(a.ContinueTime, 4u) << i;
    EXPECT_EQ(a.Beep, 1) << i;
    EXPECT_EQ(a.Email, 1) << i;
  }
  ToLiveView();

  // Input 3 closes: relays 1 and 2, the buzzer, channels 3 and 4 recorded, one mail.
  ASSERT_EQ(Console("sensor 3 0"), 1);
  ASSERT_TRUE(WaitAlarm("inputs_active", "3"));
  EXPECT_TRUE(WaitAlarm("record_channels", "3,4"));
  EXPECT_TRUE(WaitPanel("alarmout", "0x03"));
  EXPECT_TRUE(WaitPanel("buzzer", "on"));
  ASSERT_TRUE(WaitFor([&] { return Mails() == 1; }, kWaitMs));
  EXPECT_NE(Outbox().find("header Subject = SensorInput"), std::string::npos);
  // Released, and the hold time past: everything off again.
  ASSERT_EQ(Console("sensor 3 1"), 1);
  ASSERT_EQ(Console("clock set " + std::to_string(kStart + 120)), 1);
  EXPECT_TRUE(WaitAlarm("inputs_active", "-"));
  EXPECT_TRUE(WaitPanel("alarmout", "0x00"));
  EXPECT_TRUE(WaitPanel("buzzer", "off"));
  EXPECT_TRUE(WaitAlarm("record_channels", "-"));
  EXPECT_EQ(Count("panel", "recv ALARMOUT 3"), 1);
  EXPECT_EQ(Count("panel", "recv BEEP 1"), 1);
  EXPECT_EQ(Mails(), 1u);
}

TEST_F(AlarmPageProcess, AMotionAreaDrawnWithKeysAndMouseIsWhereMotionAlarms) {
  // Channel 2 watches its whole picture: its alarm shows that the detector
  // has looked at the motion of both cameras.
  ASSERT_NO_FATAL_FAILURE(Open([](DVRSETUP &s) { s.Event.MotionAlarm[1].Sensitivity = 9; }));
  MenuConsole::Key("split");
  ASSERT_EQ(Value("sub_state"), 1);
  MenuConsole::Key("down", 2);  // sensitivity 9
  MenuConsole::Key("enter");
  Choose(9);
  MenuConsole::Key("down");  // detection area: custom, the grid
  MenuConsole::Key("enter");
  Choose(1);
  ASSERT_EQ(Value("sub_state"), 15) << m.Menu();
  // Every cell cleared: Enter on the first, left to the last, Enter.
  MenuConsole::Key("enter");
  MenuConsole::Key("left");
  MenuConsole::Key("enter");
  uint32_t rows[18] = {};
  ASSERT_TRUE(m.WaitMenu(MotionAreaWords(rows, 18))) << m.Menu();
  // Cells (2, 2) to (4, 4) with the keys.
  MenuConsole::Key("right");
  MenuConsole::Key("down", 2);
  MenuConsole::Key("right", 2);
  MenuConsole::Key("enter");
  MenuConsole::Key("right", 2);
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  for (int r = 2; r <= 4; r++) rows[r] = 0x1C;
  ASSERT_TRUE(m.WaitMenu(MotionAreaWords(rows, 18))) << m.Menu();
  // Cells (10, 14) to (12, 16) dragged with the mouse, centre to centre.
  for (int r = 10; r <= 12; r++) rows[r] = 0x1C000;
  ASSERT_NO_FATAL_FAILURE(Drag(14 * kCellW + kCellW / 2, 10 * kCellH + kCellH / 2, 16 * kCellW + kCellW / 2,
                               12 * kCellH + kCellH / 2, MotionAreaWords(rows, 18)));
  m.Monitor("alarm_page_grid_pal");
  // Back on the motion tab, Apply: the area words in event.conf.
  MenuConsole::Key("menu");
  ASSERT_EQ(Value("sub_state"), 1);
  m.Monitor("alarm_page_motion_custom");
  MenuConsole::Key("down", 9);
  EXPECT_EQ(Value("event_cursor"), 12);
  MenuConsole::Key("enter");
  ASSERT_TRUE(WaitFor([&] { return EventConf().MotionAlarm[0].Sensitivity == 9; }, kWaitMs));
  const MOTION_ALARM a = EventConf().MotionAlarm[0];
  for (int r = 0; r < 18; r++) EXPECT_EQ(a.Area[r] & 0x3FFFFF, rows[r]) << r;
  ToLiveView();

  // Motion outside both areas (cells 14-16 of columns 18-21) alarms nothing;
  // inside the dragged one it does.
  ASSERT_EQ(Console("motion 1 600 450 96 96 30"), 1);
  ASSERT_EQ(Console("motion 2 0 0 704 576 30"), 1);
  ASSERT_TRUE(WaitAlarm("motion_active", "2"));
  EXPECT_EQ(Fields("alarm", ' ')["motion_active"], "2");
  ASSERT_EQ(Console("motion 1 448 320 96 96 30"), 1);
  EXPECT_TRUE(WaitAlarm("motion_active", "1,2"));
}

TEST_F(AlarmPageProcess, DiskPasswordAndVideoReactionsSetOnThePageAreWhatTheirAlarmsDo) {
  // In English on NTSC, recording all the time on two disks.
  ASSERT_NO_FATAL_FAILURE(Open(
      [](DVRSETUP &s) {
        for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_CONTINUOUS, sizeof b.Schedule);
        s.System.Language = 1;
        s.System.VideoStandard = 0;
      },
      "disk0_size_mb=8192\ndisk1_size_mb=8192\n"));
  m.Monitor("alarm_page_sensor_en");
  // Password tab: output 3, buzzer, e-mail, Apply.
  MenuConsole::Key("split", 3);
  ASSERT_EQ(Value("sub_state"), 3);
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 13);
  MenuConsole::Key("down", 3);
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 3);
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 3);
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  Choose(1);
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  m.Monitor("alarm_page_password_en");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  // Video tab: video-loss output 4 and e-mail, Apply.
  MenuConsole::Key("split");
  ASSERT_EQ(Value("sub_state"), 4);
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 14);
  MenuConsole::Key("down", 4);
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 4);
  MenuConsole::Key("down", 3);
  MenuConsole::Key("enter");
  m.Monitor("alarm_page_video_en");
  MenuConsole::Key("down", 5);
  EXPECT_EQ(Value("event_cursor"), 9);
  MenuConsole::Key("enter");
  // Disk tab: output 2, buzzer, e-mail, Apply.
  MenuConsole::Key("split", 3);
  ASSERT_EQ(Value("sub_state"), 2);
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 4);
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 2);
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  Choose(1);
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  m.Monitor("alarm_page_disk_en");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_TRUE(WaitFor([&] { return EventConf().Harddisk.SensorOut == 0x2; }, kWaitMs));
  const EVENT_SETUP e = EventConf();
  EXPECT_EQ(e.PasswordError.SensorOut, 0x4u);
  EXPECT_EQ(e.PasswordError.Beep, 1);
  EXPECT_EQ(e.PasswordError.Email, 1);
  EXPECT_EQ(e.VideoLoss.SensorOut, 0x8u);
  EXPECT_EQ(e.VideoLoss.Email, 1);
  EXPECT_EQ(e.Harddisk.Beep, 1);
  EXPECT_EQ(e.Harddisk.Email, 1);
  // The NTSC grid: fifteen rows over the whole screen.
  MenuConsole::Key("split", 4);
  ASSERT_EQ(Value("sub_state"), 1);
  MenuConsole::Key("down", 3);
  MenuConsole::Key("enter");
  Choose(1);
  ASSERT_EQ(Value("sub_state"), 15);
  MenuConsole::Key("up");
  EXPECT_EQ(Value("event_cursor"), 14 * 22) << "fifteen rows in the ring";
  m.Monitor("alarm_page_grid_ntsc");
  MenuConsole::Key("menu");
  MenuConsole::Key("split", 4);  // the motion tab's changes stay unsaved
  ToLiveView();

  // Three wrong passwords: relay 3, the buzzer, a mail.
  for (int i = 0; i < 3; i++) EXPECT_EQ(Console("login admin 1111"), 0);
  EXPECT_TRUE(WaitPanel("alarmout", "0x04"));
  EXPECT_TRUE(WaitPanel("buzzer", "on"));
  ASSERT_TRUE(WaitFor([&] { return Mails() == 1; }, kWaitMs));
  ASSERT_EQ(Console("clock set " + std::to_string(kStart + 2000)), 1);
  ASSERT_TRUE(WaitPanel("alarmout", "0x00"));
  // Camera 5 cut: relay 4 and a mail.
  ASSERT_EQ(Console("video cut 5"), 1);
  EXPECT_TRUE(WaitPanel("alarmout", "0x08"));
  ASSERT_TRUE(WaitFor([&] { return Mails() == 2; }, kWaitMs));
  ASSERT_EQ(Console("video restore 5"), 1);
  ASSERT_TRUE(WaitAlarm("video_loss", "-"));
  ASSERT_EQ(Console("clock set " + std::to_string(kStart + 4000)), 1);
  ASSERT_TRUE(WaitPanel("alarmout", "0x00"));
  // Disk a fails: relay 2, the buzzer, a mail.
  std::string reply;
  ASSERT_EQ(Console("disk error disk0 io", &reply), 1) << reply;
  EXPECT_TRUE(WaitAlarm("disk_error", "1"));
  EXPECT_TRUE(WaitPanel("alarmout", "0x02"));
  EXPECT_TRUE(WaitPanel("buzzer", "on"));
  ASSERT_TRUE(WaitFor([&] { return Mails() == 3; }, kWaitMs));
  const std::string mail = Outbox();
  for (const char *subject : {"PasswordError", "VideoLoss", "DiskError"})
    EXPECT_NE(mail.find(std::string("header Subject = ") + subject), std::string::npos) << subject << "\n" << mail;
}

}  // namespace
