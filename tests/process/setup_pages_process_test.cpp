// The camera, colour and record pages of a running recorder driven through
// the board console as a person would: what they store reaches the
// parameter files byte for byte and takes effect at once (titles on the
// live view, the PTZ line, the decoder chips' colours, the encoder's
// picture size in the record ring, schedule-driven recording).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "platform/language.h"
#include "recorder/osd/osd_keypad.h"
#include "tests/process/menu_console.h"
#include "tests/support/param_files.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr int kMainRecord = 0, kMainCamera = 2;
constexpr double kScale = 1024.0 / 800.0;  // work page to the VGA monitor
constexpr Rgb kBoxTitle{24, 49, 165};      // the title bar of a message box
constexpr int kMenuX = 75, kMenuY = 40;    // the menu area's origin on the work page
// The recorder's clock (factory zone UTC+8): Saturday 2024-03-16 local
// 22:30 and 23:30, and 20:30.
constexpr time_t kSat2230 = 1710599400, kSat2330 = kSat2230 + 3600, kSat2030 = kSat2230 - 7200;
constexpr int kSaturday = 6, kFriday = 5;
// Rows of the record page's tabs (the cursor positions the console reports).
constexpr int kBasicRows = 12, kPlanRows = 17;
constexpr int kBasicChannel = 0, kBasicResolution = 1, kBasicRate = 3, kBasicApply = 9;
constexpr int kAdvancedRows = 5, kAdvancedOverwrite = 0, kAdvancedOverlay = 1, kAdvancedApply = 2;
constexpr int kPlanApply = 14, kPlanCancel = 16;

class SetupPagesProcess : public VigilOnTempRoot {
 protected:
  // A recorder on factory settings changed by edit, the menus unlocked.
  template <typename Edit>
  void Start(Edit edit) {
    ASSERT_EQ(WriteFactoryParamFiles(root.dir, edit), 1);
    ASSERT_TRUE(StartVigil());
    m = std::make_unique<MenuConsole>(root.dir);
    MenuConsole::WaitPointer();
    // The factory user logs in at the login page; the visit ends in live view.
    MenuConsole::LogIn("admin", "24681357");
  }
  // The cursor of the page moved to row `to` with the down key, then Enter.
  static void EnterRow(int to, int rows) {
    for (int i = 0; i < rows && MenuConsole::MenuValue("item") != to; i++) MenuConsole::Key("down");
    ASSERT_EQ(MenuConsole::MenuValue("item"), to) << MenuConsole::Menu();
    MenuConsole::Key("enter");
  }
  // Row `row` of the open option list.
  static void ChooseOption(int row) {
    MenuConsole::ChooseListRow(row);
    ASSERT_TRUE(MenuConsole::WaitMenu("widget none\n")) << MenuConsole::Menu();
  }
  // Keys of the open soft keyboard by their titles, from its first key.
  static void TypeKeys(const std::vector<std::string> &titles) {
    int focus = 0;
    for (const std::string &t : titles) {
      int key = -1;
      for (int k = 0; k < KEYBOARD_KEYS && key < 0; k++)
        if (t == psoft_keyboard[k].menu_title) key = k;
      ASSERT_GE(key, 0) << t;
      MenuConsole::PressOnRing(focus, key, KEYBOARD_KEYS);
      focus = key;
    }
  }
  // The open keypad's text rubbed out (`rub` characters), then digits and ENTER.
  static void RetypeOnKeypad(int rub, const std::string &digits) {
    int focus = 0;
    auto press = [&](int key) {
      MenuConsole::PressOnRing(focus, key, KEYPAD_KEYS);
      focus = key;
    };
    for (int i = 0; i < rub; i++) press(KEYPAD_KEY_BACKSPACE);
    for (char c : digits) press(c == '0' ? 9 : c - '1');
    press(KEYPAD_KEY_ENTER);
  }
  // A left click at a work-page point (the pointer moved there first).
  // The pointer goes in steps a mouse report can carry.
  void Click(int x, int y) {
    const std::string status = m->Send("mouse status");
    const size_t at_x = status.find("x="), at_y = status.find("y=");
    ASSERT_NE(at_x, std::string::npos);
    int px = std::stoi(status.substr(at_x + 2)), py = std::stoi(status.substr(at_y + 2));
    const int tx = (int)(x * kScale + 0.5), ty = (int)(y * kScale + 0.5);
    constexpr int kStep = 100;
    while (px != tx || py != ty) {
      px += std::clamp(tx - px, -kStep, kStep);
      py += std::clamp(ty - py, -kStep, kStep);
      MenuConsole::Do("mouse move " + std::to_string(px) + " " + std::to_string(py));
    }
    MenuConsole::Do("mouse click");
  }
  // Schedule tab: the legend cell of a type (0-3), the grid cell of a day and hour.
  void ClickLegend(int k) { Click(kMenuX + 36 + 126 * k + 10, kMenuY + 132 + 10); }
  void ClickCell(int day, int hour) { Click(kMenuX + 76 + 20 * hour + 10, kMenuY + 189 + 24 * day + 10); }
  // The record ring's frames of channel 1 for a second: their resolutions.
  std::string RingResolutions() {
    ChildProcess cat;
    if (!cat.Start("ringcat", {"--root", root.dir, "--ring", "record", "--seconds", "1"}, root.dir + "/ringcat.out") ||
        !cat.Wait(kWaitContentMs))
      return "";
    std::istringstream in(cat.Output());
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind("record ch 0 video", 0) == 0) out += line.substr(line.rfind(" res ") + 5) + ",";
    return out;
  }
  // A field of the alarm manager's report.
  std::string Alarm(const std::string &key) {
    std::istringstream in(m->Send("alarm"));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return "";
  }
  std::string Param(const char *file) { return ReadFileBytes(root.Path(std::string("/home/param/") + file)); }
  std::string Events(const std::string &module = "") { return m->Send("events" + (module.empty() ? "" : " " + module)); }
  // The decoder chips' values of a channel (1-16) as the board has them
  // (brightness and hue as offsets from the middle), the brightness ended by a comma.
  std::string ChipLine(int channel) {
    std::istringstream in(m->Send("video"));
    std::string line;
    const std::string key = "channel " + std::to_string(channel) + " ";
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return line.replace(line.find(" saturation"), 0, ",");
    return "";
  }

  std::unique_ptr<MenuConsole> m;
};

// Pixels that differ between two pictures in a work-page rectangle.
int Differing(const Picture &a, const Picture &b, int x, int y, int w, int h) {
  int n = 0;
  for (int yy = MenuConsole::Sy(a, y); yy < MenuConsole::Sy(a, y + h); yy++)
    for (int xx = MenuConsole::Sx(a, x); xx < MenuConsole::Sx(a, x + w); xx++)
      n += !Near(a.At((uint32_t)xx, (uint32_t)yy), b.At((uint32_t)xx, (uint32_t)yy), 24);
  return n;
}
// The first two windows' titles on the 16-window live view (work page).
constexpr int kTitle1[4] = {20, 10, 72, 26}, kTitle2[4] = {220, 10, 72, 26};

CAMERA_SETUP CameraRecord(const std::string &conf, int k) {
  CAMERA_SETUP c{};
  if (conf.size() >= sizeof c * (size_t)(k + 1)) std::memcpy(&c, conf.data() + sizeof c * k, sizeof c);
  return c;
}

// Camera page: channel 1's title typed on the soft keyboard, PTZ protocol,
// baud rate and address chosen; Apply saves camera.conf (a system-log item)
// and the live view and the PTZ line follow; an address of 300 is refused.
TEST_F(SetupPagesProcess, CameraPageTitleAndPtzLineReachCameraConfTheLiveViewAndThePtzLine) {
  Start([](DVRSETUP &) {});
  Picture before;
  ASSERT_TRUE(WaitFor([&] {
    before = m->Monitor("live_before");
    return MenuConsole::CountWork(before, kTitle2[0], kTitle2[1], kTitle2[2], kTitle2[3], Rgb{255, 255, 255}) > 20;
  }, MenuConsole::kStepMs)) << "the live titles";
  MenuConsole::OpenFromMainMenu(kMainCamera, "page 6 SETUP_CAMERA");
  EXPECT_EQ(MenuConsole::MenuValue("item"), 10) << "the cursor starts on Exit";
  m->Monitor("camera_zh");
  // Title: the factory "CH-01" rubbed out, "Gate1" typed.
  EnterRow(1, 11);
  ASSERT_TRUE(WaitFor([&] { return m->Menu().find("widget none") == std::string::npos; }, MenuConsole::kStepMs));
  TypeKeys({"BACKSPACE", "BACKSPACE", "BACKSPACE", "BACKSPACE", "BACKSPACE", "CAPS", "gG", "CAPS", "aA", "tT", "eE",
            "1", "ENTER"});
  ASSERT_TRUE(m->WaitMenu("widget none\n")) << m->Menu();
  // Protocol Pelco-D (row 3), baud 2400 (row 1), address 3.
  EnterRow(2, 11);
  ChooseOption(3);
  EnterRow(3, 11);
  ChooseOption(1);
  EnterRow(4, 11);
  RetypeOnKeypad(1, "3");
  ASSERT_TRUE(m->WaitMenu("widget none\n")) << m->Menu();
  m->Monitor("camera_edited_zh");
  const int saves = SystemLogItems(root.Path("/hdda/SysLog.log"), LOG_CHANGE_CONFIG);
  EnterRow(8, 11);  // Apply
  ASSERT_TRUE(WaitFor([&] { return CameraRecord(Param("camera.conf"), 0).PTZAddress == 3; }, MenuConsole::kStepMs));
  const CAMERA_SETUP c = CameraRecord(Param("camera.conf"), 0);
  EXPECT_EQ(std::string(c.PTZName, strnlen(c.PTZName, sizeof c.PTZName)), "Gate1");
  EXPECT_EQ(c.PTZProtocol, 3u);
  EXPECT_EQ(c.BaudRate, 2400u);
  EXPECT_EQ(std::string(CameraRecord(Param("camera.conf"), 1).PTZName), "CH-02") << "channel 2 untouched";
  EXPECT_TRUE(WaitFor([&] { return SystemLogItems(root.Path("/hdda/SysLog.log"), LOG_CHANGE_CONFIG) > saves; },
                      MenuConsole::kStepMs));

  // Address "300" (typed over the "3" shown) is refused with its message:
  // never stored, as 255 or as its low byte (44); Apply keeps 3.
  ASSERT_TRUE(m->WaitMenu("widget none\n"));
  EnterRow(4, 11);
  MenuConsole::TypeOnKeypad("300");
  ASSERT_EQ(m->Menu().find("widget none"), std::string::npos) << "the message box" << m->Menu();
  MenuConsole::Key("enter");
  ASSERT_TRUE(m->WaitMenu("widget none\n")) << m->Menu();
  const int applied = SystemLogItems(root.Path("/hdda/SysLog.log"), LOG_CHANGE_CONFIG);
  EnterRow(8, 11);
  ASSERT_TRUE(WaitFor([&] { return SystemLogItems(root.Path("/hdda/SysLog.log"), LOG_CHANGE_CONFIG) > applied; },
                      MenuConsole::kStepMs));
  EXPECT_EQ(CameraRecord(Param("camera.conf"), 0).PTZAddress, 3u);
  // Back to 3 and out of the menus: the live view names channel 1 "Gate1".
  EnterRow(4, 11);
  RetypeOnKeypad(3, "3");
  EnterRow(9, 11);  // OK
  ASSERT_TRUE(m->WaitMenu("page 1 SETUP_MAIN")) << m->Menu();
  MenuConsole::Key("menu");
  ASSERT_TRUE(m->WaitMenu("visit 0\n")) << m->Menu();
  EXPECT_EQ(CameraRecord(Param("camera.conf"), 0).PTZAddress, 3);
  // The live view's titles are drawn once the visit has ended.
  Picture after;
  EXPECT_TRUE(WaitFor([&] {
    after = m->Monitor("live_gate1");
    return Differing(before, after, kTitle1[0], kTitle1[1], kTitle1[2], kTitle1[3]) > 50;
  }, MenuConsole::kStepMs)) << "channel 1 renamed";
  EXPECT_LT(Differing(before, after, kTitle2[0], kTitle2[1], kTitle2[2], kTitle2[3]), 10) << "channel 2 kept";

  // The PTZ page's Up on the pad: a Pelco-D frame to address 3 on the line.
  m->Send("key enter");
  ASSERT_TRUE(m->WaitMenu("page 80 SETUP_PTZ")) << m->Menu();
  MenuConsole::Key("enter");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(m->Send("ptz frames 50"), std::regex("pelco-d addr 3 up")); },
                      MenuConsole::kStepMs))
      << m->Send("ptz frames 50");
  EXPECT_NE(m->Send("ptz status").find("2400"), std::string::npos) << m->Send("ptz status");
}

// Camera page: while camera.conf cannot be written, Apply and OK say
// "Change failed" in a box that stays, and the page and its edit stay, and
// the system log gets no change item; once it can, Apply says "Saved" and
// writes it, and OK says it again and leaves, each with its item.
TEST_F(SetupPagesProcess, CameraPageApplyAndOkSayWhetherCameraConfWasWritten) {
  Start([](DVRSETUP &) {});
  const std::string log = root.Path("/hdda/SysLog.log"), dump = root.dir + "/logdump.out";
  auto changes = [&] { return LogdumpCount(log, dump, "Change config: camera"); };
  ASSERT_EQ(changes(), 0);
  MenuConsole::OpenFromMainMenu(kMainCamera, "page 6 SETUP_CAMERA");
  // Another PTZ protocol: the list's next row (wherever the list opens).
  const uint8_t protocol = CameraRecord(Param("camera.conf"), 0).PTZProtocol;
  EnterRow(2, 11);
  ChooseOption(1);
  // camera.conf cannot be replaced: its place is taken by a directory.
  const std::string conf = root.Path("/home/param/camera.conf");
  std::filesystem::remove(conf);
  ASSERT_TRUE(std::filesystem::create_directory(conf));
  for (int button : {8, 9}) {  // Apply, OK
    EnterRow(button, 11);
    EXPECT_EQ(m->Menu().find("widget none"), std::string::npos) << "a box stays: " << m->Menu();
    EXPECT_TRUE(m->WaitMenu("page 6 SETUP_CAMERA")) << m->Menu();
    const Picture pic = m->Monitor(button == 8 ? "camera_apply_failed_zh" : "camera_ok_failed_zh");
    EXPECT_GT(MenuConsole::CountWork(pic, kMenuX, kMenuY, 650, 520, kBoxTitle, 8), 500) << "the message box";
    EXPECT_EQ(Events("setup").find("page 6 save 7 saved"), std::string::npos);
    MenuConsole::Key("enter");  // the box's OK
    ASSERT_TRUE(m->WaitMenu("widget none\n")) << m->Menu();
  }
  EXPECT_NE(Events("setup").find("page 6 save 7 failed"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(conf)) << "nothing written in its place";
  // The saves ended (their result is in the events): neither left a change item.
  EXPECT_EQ(changes(), 0) << "a failed save is no change";

  std::filesystem::remove_all(conf);
  EnterRow(8, 11);  // Apply: saved, the page stays
  EXPECT_NE(CameraRecord(Param("camera.conf"), 0).PTZProtocol, protocol);
  EXPECT_NE(Events("setup").find("page 6 save 7 saved"), std::string::npos);
  EXPECT_EQ(changes(), 1);
  ASSERT_TRUE(m->WaitMenu("page 6 SETUP_CAMERA")) << m->Menu();
  ASSERT_TRUE(m->WaitMenu("widget none\n")) << m->Menu();
  EnterRow(9, 11);  // OK: saved again, then the main menu
  ASSERT_TRUE(m->WaitMenu("page 1 SETUP_MAIN")) << m->Menu();
  const std::string events = Events("setup");
  EXPECT_NE(events.find("page 6 save 7 saved"), events.rfind("page 6 save 7 saved")) << "OK says it too";
  EXPECT_EQ(changes(), 2);
}

// Points on the colour panel's brightness track (the panel at 20, 250;
// tracks 140 in, after the sliders' names, 320 long), work-page x rounded
// up onto the monitor so that the pointer read back lands on the point,
// never before it.
constexpr int kTrackIn = 140;
constexpr int kKnobLeft = 20 + kTrackIn, kKnobMiddle = 20 + kTrackIn + 160, kKnobRight = 20 + kTrackIn + 320;
std::string KnobDrag(int from, int to) {
  const std::string y = std::to_string((int)((250 + 60 + 15) * kScale));
  return "mouse drag " + std::to_string((int)std::ceil(from * kScale)) + " " + y + " " +
         std::to_string((int)std::ceil(to * kScale)) + " " + y;
}

// Colour panel: brightness steps reach the decoder chip at once and show
// the percentage; leaving without Apply puts the saved value back, Apply
// saves it. With all channels chosen every channel previews (never a
// channel the board does not have).
TEST_F(SetupPagesProcess, ColourPanelStepsReachTheChipAtOnceAndOnlyApplyKeepsThem) {
  Start([](DVRSETUP &) {});
  const std::string factory = ChipLine(1);
  ASSERT_NE(factory.find("brightness 0,"), std::string::npos) << factory;
  MenuConsole::OpenFromMainMenu(kMainCamera, "page 6 SETUP_CAMERA");
  EnterRow(5, 11);
  ASSERT_TRUE(m->WaitMenu("page 7 SETUP_COLOR")) << m->Menu();
  EXPECT_EQ(MenuConsole::MenuValue("item"), 4) << "the cursor starts on restore default";
  MenuConsole::Key("up", 4);
  ASSERT_EQ(MenuConsole::MenuValue("item"), 0);
  MenuConsole::Key("right");  // 128 -> 130, 50%
  EXPECT_NE(ChipLine(1).find("brightness 2,"), std::string::npos) << ChipLine(1);
  EXPECT_NE(ChipLine(2).find("brightness 0,"), std::string::npos) << "only channel 1";
  const Picture colour = m->Monitor("colour_zh");
  // "50%" beside the brightness track.
  EXPECT_GT(MenuConsole::CountWork(colour, kKnobRight + 4, 250 + 60, 48, 26, Rgb{255, 255, 255}), 20);
  // The knob dragged to the track's right end: 255 on the chip once the
  // drag has been handled to its release.
  MenuConsole::Do(KnobDrag(kKnobMiddle, kKnobRight));
  EXPECT_NE(ChipLine(1).find("brightness 127,"), std::string::npos) << ChipLine(1);
  ASSERT_TRUE(m->WaitMenu("page 7 SETUP_COLOR")) << m->Menu();
  // Left without Apply: the saved brightness is back on the chip.
  MenuConsole::Key("menu");
  ASSERT_TRUE(m->WaitMenu("page 6 SETUP_CAMERA")) << m->Menu();
  MenuConsole::Key("menu");
  ASSERT_TRUE(m->WaitMenu("page 1 SETUP_MAIN")) << m->Menu();
  EXPECT_NE(ChipLine(1).find("brightness 0,"), std::string::npos) << ChipLine(1);
  // All channels: a step previews on channels 1-16; Apply saves it for each.
  MenuConsole::Key("enter");
  ASSERT_TRUE(m->WaitMenu("page 6 SETUP_CAMERA")) << m->Menu();
  EnterRow(0, 11);
  MenuConsole::PressOnRing(0, 16, 17);
  ASSERT_TRUE(m->WaitMenu("widget none\n")) << m->Menu();
  EnterRow(5, 11);
  ASSERT_TRUE(m->WaitMenu("page 7 SETUP_COLOR")) << m->Menu();
  MenuConsole::Key("up", 4);
  MenuConsole::Key("left");  // 128 -> 117
  for (int c = 1; c <= 16; c++) EXPECT_NE(ChipLine(c).find("brightness -11,"), std::string::npos) << ChipLine(c);
  MenuConsole::Key("menu");
  ASSERT_TRUE(m->WaitMenu("page 6 SETUP_CAMERA")) << m->Menu();
  EnterRow(8, 11);  // Apply
  ASSERT_TRUE(WaitFor([&] { return CameraRecord(Param("camera.conf"), 15).Brightness == 117 - 128; },
                      MenuConsole::kStepMs));
  EXPECT_EQ(CameraRecord(Param("camera.conf"), 0).Brightness, 117 - 128);
  EXPECT_NE(ChipLine(16).find("brightness -11,"), std::string::npos) << ChipLine(16);
}

// A number of the console's "input" report.
long InputValue(const std::string &name) {
  std::istringstream in(MenuConsole::Send("input"));
  std::string word;
  long v = -1;
  while (in >> word) {
    if (word == name && in >> v) return v;
  }
  return -1;
}

// Colour panel on a recorder kept busy by a flood of drags that wait only
// until the input thread has read their packets, not until they are
// handled (every move redraws the panel and sets the chip, so most moves
// find a mailbox full and are merged into the newer move it keeps, and the
// releases wait behind them): the knob ends where the last drag
// let go, whichever way it went. The console turns a drag's points into
// packet movements from the pointer the input thread last read, so each
// drag goes once the one before has been read, as a hand moves a mouse.
TEST_F(SetupPagesProcess, ColourKnobEndsWhereAFloodOfDragsLetGo) {
  Start([](DVRSETUP &) {});
  MenuConsole::OpenFromMainMenu(kMainCamera, "page 6 SETUP_CAMERA");
  EnterRow(5, 11);
  ASSERT_TRUE(m->WaitMenu("page 7 SETUP_COLOR")) << m->Menu();
  MenuConsole::Key("up", 4);
  ASSERT_EQ(MenuConsole::MenuValue("item"), 0);
  struct Case {
    int last_from, last_to;
    const char *brightness;  // on the chip: (x - left) * 255 / 320 - 128
  };
  const Case cases[] = {{kKnobLeft, kKnobRight, "brightness 127,"},
                        {kKnobRight, kKnobLeft, "brightness -128,"},
                        {kKnobRight, kKnobMiddle, "brightness -1,"},
                        {kKnobLeft, kKnobMiddle, "brightness -1,"}};
  constexpr int kDrags = 24;
  for (const Case &c : cases) {
    for (int i = 0; i < kDrags; i++) {
      const bool right = i % 2 == 0;
      m->Send(KnobDrag(right ? kKnobLeft : kKnobRight, right ? kKnobRight : kKnobLeft));
      ASSERT_TRUE(WaitFor([] { return InputValue("mouse_handled") + InputValue("mouse_lost") == InputValue("mouse_sent"); },
                          MenuConsole::kStepMs))
          << MenuConsole::Send("input");
    }
    MenuConsole::Do(KnobDrag(c.last_from, c.last_to));
    EXPECT_NE(ChipLine(1).find(c.brightness), std::string::npos) << c.last_to << ": " << ChipLine(1)
                                                                 << MenuConsole::Send("input");
    EXPECT_EQ(MenuConsole::MenuValue("page"), 7) << m->Menu();
    EXPECT_EQ(InputValue("main_dropped") + InputValue("setup_dropped"), 0) << "no key let go: " << MenuConsole::Send("input");
  }
}

// Every tab of the record page, the camera page and the colour panel in
// English, as pictures to look at.
TEST_F(SetupPagesProcess, EveryTabInEnglish) {
  Start([](DVRSETUP &s) { s.System.Language = LANGUAGE_ENGLISH; });
  MenuConsole::OpenFromMainMenu(kMainRecord, "page 2 SETUP_RECORD");
  m->Monitor("record_basic_en");
  for (const char *tab : {"record_advanced_en", "record_schedule_en"}) {
    MenuConsole::Key("split");
    m->Monitor(tab);
  }
  EXPECT_EQ(MenuConsole::MenuValue("sub_state"), 2);
  MenuConsole::Key("menu");
  ASSERT_TRUE(m->WaitMenu("page 1 SETUP_MAIN")) << m->Menu();
  MenuConsole::Key("right", 2);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m->WaitMenu("page 6 SETUP_CAMERA")) << m->Menu();
  m->Monitor("camera_en");
  EnterRow(5, 11);
  ASSERT_TRUE(m->WaitMenu("page 7 SETUP_COLOR")) << m->Menu();
  m->Monitor("colour_en");
}

RECORD_SETUP RecordConf(const std::string &conf) {
  RECORD_SETUP r{};
  if (conf.size() >= sizeof r) std::memcpy(&r, conf.data(), sizeof r);
  return r;
}

// Record page, basic tab: channel 1 to CIF (every channel follows), then all
// channels to D1 with the highest rate the budget allows (level 3 for 16
// channels of D1 on PAL); Apply writes record.conf and the encoder is
// rebuilt at once: channel 1's frames in the record ring are D1.
TEST_F(SetupPagesProcess, RecordBasicTabResolutionAndBudgetReachRecordConfAndTheRing) {
  Start([](DVRSETUP &s) {
    for (REC_BASIC &b : s.Record.RecBasic) {
      b.Resolution = 2;  // HD1
      b.FrameRate = 4;
    }
  });
  MenuConsole::OpenFromMainMenu(kMainRecord, "page 2 SETUP_RECORD");
  EXPECT_EQ(MenuConsole::MenuValue("item"), kBasicRows - 1) << "the cursor starts on Cancel";
  m->Monitor("record_basic_zh");
  EnterRow(kBasicResolution, kBasicRows);
  ChooseOption(1);  // CIF
  EnterRow(kBasicChannel, kBasicRows);
  MenuConsole::PressOnRing(0, 16, 17);  // the channel list's "all" cell
  ASSERT_TRUE(m->WaitMenu("widget none\n")) << m->Menu();
  EnterRow(kBasicResolution, kBasicRows);
  ChooseOption(0);  // D1
  EnterRow(kBasicRate, kBasicRows);
  m->Monitor("record_rates_d1_zh");
  ChooseOption(1);  // the last of the two levels offered
  m->Monitor("record_basic_all_d1_zh");
  EnterRow(kBasicApply, kBasicRows);
  ASSERT_TRUE(WaitFor([&] { return RecordConf(Param("record.conf")).RecBasic[0].Resolution == 0; },
                      MenuConsole::kStepMs));
  const std::string conf = Param("record.conf");
  ASSERT_EQ(conf.size(), sizeof(RECORD_SETUP));
  for (int c = 0; c < 16; c++) {
    SCOPED_TRACE(c);
    const size_t at = offsetof(RECORD_SETUP, RecBasic) + sizeof(REC_BASIC) * c;
    EXPECT_EQ((uint8_t)conf[at + offsetof(REC_BASIC, Resolution)], 0) << "D1";
    uint32_t level = 0;
    std::memcpy(&level, conf.data() + at + offsetof(REC_BASIC, FrameRate), 4);
    EXPECT_EQ(level, 3u) << "16 x D1 at 24 frames/s within 400";
  }
  // The encoder was rebuilt: channel 1's newest frames are D1.
  EXPECT_TRUE(WaitFor([&] {
    const std::string r = RingResolutions();
    return !r.empty() && r.find("1,") == std::string::npos && r.find("2,") == std::string::npos;
  }, kWaitContentMs)) << RingResolutions();
}

// Record page, advanced tab: overwrite and the date/time overlay switched
// off reach record.conf.
TEST_F(SetupPagesProcess, RecordAdvancedTabSwitchesReachRecordConf) {
  Start([](DVRSETUP &s) {
    s.Record.Overwrite = 1;
    s.Record.TimeStamp = 1;
  });
  MenuConsole::OpenFromMainMenu(kMainRecord, "page 2 SETUP_RECORD");
  MenuConsole::Key("split");
  ASSERT_TRUE(m->WaitMenu("sub_state 1\n")) << m->Menu();
  EXPECT_EQ(MenuConsole::MenuValue("item"), kAdvancedRows - 1);
  EnterRow(kAdvancedOverwrite, kAdvancedRows);
  ChooseOption(0);
  EnterRow(kAdvancedOverlay, kAdvancedRows);
  ChooseOption(0);
  m->Monitor("record_advanced_zh");
  EnterRow(kAdvancedApply, kAdvancedRows);
  ASSERT_TRUE(WaitFor([&] { return RecordConf(Param("record.conf")).TimeStamp == 0; }, MenuConsole::kStepMs));
  EXPECT_EQ(RecordConf(Param("record.conf")).Overwrite, 0);
}

// Schedule tab: cells painted by keys (the last hour of Saturday, reached
// with Left from the copy-to box) and by mouse in each of the four types;
// Apply writes the schedule; at a painted hour channel 1 records, at an
// unpainted one it does not.
TEST_F(SetupPagesProcess, RecordScheduleTabPaintedCellsDriveRecording) {
  std::ofstream(root.dir + "/board/clock_offset") << (long long)kSat2030 - (long long)time(nullptr) << "\n";
  Start([](DVRSETUP &s) {
    for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, 0, sizeof b.Schedule);
  });
  MenuConsole::OpenFromMainMenu(kMainRecord, "page 2 SETUP_RECORD");
  MenuConsole::Key("split", 2);
  ASSERT_TRUE(m->WaitMenu("sub_state 2\n")) << m->Menu();
  EXPECT_EQ(MenuConsole::MenuValue("item"), kPlanCancel);
  // By keys: "timed" on the legend, down to the copy-to box, Left: Saturday 23:00.
  EnterRow(2, kPlanRows);
  MenuConsole::Key("down", 10);
  ASSERT_EQ(MenuConsole::MenuValue("item"), 12) << m->Menu();
  MenuConsole::Key("left");
  MenuConsole::Key("enter");
  // By mouse: event at 21:00, timed and event at 22:00, 20:00 timed then none.
  ClickLegend(2);
  ClickCell(kSaturday, 21);
  ClickLegend(3);
  ClickCell(kSaturday, 22);
  ClickLegend(1);
  ClickCell(kSaturday, 20);
  ClickLegend(0);
  ClickCell(kSaturday, 20);
  ClickLegend(1);
  ClickCell(kFriday, 23);
  m->Monitor("record_schedule_zh");
  EnterRow(kPlanApply, kPlanRows);
  ASSERT_TRUE(WaitFor([&] { return RecordConf(Param("record.conf")).RecBasic[0].Schedule[kSaturday][23] == 2; },
                      MenuConsole::kStepMs));
  const RECORD_SETUP r = RecordConf(Param("record.conf"));
  const uint8_t *sat = r.RecBasic[0].Schedule[kSaturday];
  EXPECT_EQ(std::vector<int>(sat + 19, sat + 24), (std::vector<int>{0, 0, 3, 4, 2}));
  EXPECT_EQ(r.RecBasic[0].Schedule[kFriday][23], 2);
  int painted = 0;
  for (const REC_BASIC &b : r.RecBasic)
    for (const auto &day : b.Schedule)
      for (uint8_t cell : day) painted += cell != 0;
  EXPECT_EQ(painted, 4) << "nothing else written";
  // Out of the menus; the clock at a painted hour, then an unpainted one.
  EnterRow(kPlanCancel, kPlanRows);
  MenuConsole::Key("menu");
  ASSERT_TRUE(m->WaitMenu("visit 0\n")) << m->Menu();
  m->Send("clock set " + std::to_string(kSat2330));
  EXPECT_TRUE(WaitFor([&] { return Alarm("record_channels") == "1"; }, kWaitContentMs)) << m->Send("alarm");
  m->Send("clock set " + std::to_string(kSat2030));
  EXPECT_TRUE(WaitFor([&] { return Alarm("record_channels") == "-"; }, kWaitContentMs)) << m->Send("alarm");
}

}  // namespace
