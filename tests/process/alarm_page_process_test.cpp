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

#include <cstring>
#include <fstream>
#include <string>

#include "common/log_format.h"
#include "tests/process/alarm_board_fixture.h"
#include "tests/process/menu_console.h"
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
    mkdir((root.dir + "/etc").c_str(), 0755);
    std::ofstream(root.dir + "/etc/vigil-install.conf") << "factory_user_password=" << kPassword << "\n";
    Prepare(edit, board_conf);
    ASSERT_TRUE(StartVigil());
    // Every input high: inputs that close to low (the factory's type) are at rest.
    ASSERT_EQ(Console("sensor levels 255 255"), 1);
    ASSERT_TRUE(WaitFor([&] { return m.Send("mouse status").find("x=") != std::string::npos; }, kWaitMs));
    m.Send("key menu");
    ASSERT_TRUE(m.WaitMenu("page 43 SETUP_LOGIN")) << m.Menu();
    MenuConsole::Login("admin", kPassword);
    ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
    m.Send("key menu");
    ASSERT_TRUE(m.WaitMenu("page 0 SETUP_SHORTCUT")) << m.Menu();
    MenuConsole::Key("enter");
    ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
    MenuConsole::Key("right");
    MenuConsole::Key("enter");
    ASSERT_TRUE(m.WaitMenu("page 8 SETUP_EVENT")) << m.Menu();
  }
  static long Value(const std::string &name) { return MenuConsole::MenuValue(name); }
  // In an open list: `downs` rows (or cells) on, then Enter.
  static void Choose(int downs) {
    MenuConsole::Key("down", downs);
    MenuConsole::Key("enter");
  }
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
  // Moves the pointer to a work-page point and waits until the menus took it.
  void PointAt(int x, int y) {
    MenuConsole::Do("mouse move " + std::to_string((int)(x * kScale + 0.5)) + " " +
                    std::to_string((int)(y * kScale + 0.5)));
  }
  // A drag between two work-page points; done once the grid shows `area`.
  void Drag(int x1, int y1, int x2, int y2, const std::string &area) {
    PointAt(x1, y1);
    std::string reply;
    ASSERT_EQ(Console("mouse drag " + std::to_string((int)(x1 * kScale + 0.5)) + " " +
                          std::to_string((int)(y1 * kScale + 0.5)) + " " + std::to_string((int)(x2 * kScale + 0.5)) +
                          " " + std::to_string((int)(y2 * kScale + 0.5)),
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
  MenuConsole::Key("up");
  MenuConsole::Key("enter");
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

}  // namespace
