// The PTZ control page driven as a person would: front-panel keys and mouse
// clicks through the board console, the frames read on the far side of the
// PTZ line (the camera simulator's decoder) and the camera it keeps, the
// panel seen in the monitor picture. Opened from live view it drives the
// channel being watched and names it in its title strip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/process/menu_console.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/param_files.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"
#include "tools/menu_driver.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 60000;  // waits for content end as soon as it is there
// The work page (800 x 600) is shown on the 1024 x 768 screen: the mouse
// moves in screen pixels.
constexpr double kScale = 1024.0 / 800.0;
// The panel at its start place (20, 250) of the work page.
constexpr int kPanelX = 20, kPanelY = 250;

class PtzPage : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    StartLoggedIn();
    std::string reply;
    ASSERT_EQ(Console("key enter", &reply), 1) << reply;
    ASSERT_TRUE(WaitMenu("page", "80 SETUP_PTZ"));
  }
  // A recorder whose channels drive the Pelco-D cameras of the same
  // addresses (the factory setting), the menus unlocked.
  void StartLoggedIn() {
    VigilOnTempRoot::SetUp();
    ASSERT_EQ(WriteFactoryParamFiles(root.dir,
                                     [](DVRSETUP &s) {
                                       CAMERA_SETUP &c = s.Camera[0];
                                       c.PTZProtocol = 3;  // Pelco-D
                                       c.PTZAddress = 1;
                                       c.BaudRate = 2400;
                                     }),
              1);
    ASSERT_TRUE(StartVigil());
    std::string reply;
    ASSERT_EQ(Console("login admin 24681357", &reply), 1) << reply;
  }
  int Console(const std::string &line, std::string *reply = nullptr) {
    std::string r;
    const int ok = Console_Send(line, r);
    if (reply) *reply = r;
    return ok;
  }
  std::string Field(const std::string &command, const std::string &key) {
    std::string reply;
    if (!Console(command, &reply)) return "";
    std::istringstream in(reply);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return "";
  }
  ::testing::AssertionResult WaitMenu(const std::string &key, const std::string &value) {
    if (WaitFor([&] { return Field("menu", key) == value; }, kWaitMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "menu " << key << " is " << Field("menu", key) << ", not " << value;
  }
  // Decoded frames on the line, oldest first ("pelco-d addr 1 up@12 ...").
  std::vector<std::string> Frames() {
    std::string reply;
    std::vector<std::string> out;
    if (!Console("ptz frames 200", &reply)) return out;
    std::istringstream in(reply);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("frame ", 0) == 0) out.push_back(line);
    return out;
  }
  // The commands to camera `address` of the frames after the first `skip`:
  // "up", "stop" ...
  std::vector<std::string> NewCommands(size_t skip, int address = 1) {
    std::vector<std::string> out;
    const std::vector<std::string> f = Frames();
    const std::regex re("pelco-d addr " + std::to_string(address) + " ([a-z-]+)");
    for (size_t i = skip; i < f.size(); i++) {
      std::smatch m;
      if (std::regex_search(f[i], m, re)) out.push_back(m[1]);
    }
    return out;
  }
  // The commands of the frames after the first `skip` once `n` of them are
  // there. The page's call returns once its last frame has had its time on
  // the line (a click's stop goes 0.2 s after its command): when all sent
  // has been handled, every frame is on the line and the camera simulator
  // has them or is decoding them.
  std::vector<std::string> WaitCommands(size_t skip, size_t n, int address = 1) {
    Settle();
    EXPECT_TRUE(WaitFor([&] { return Frames().size() >= skip + n; }, kWaitMs)) << "frames after " << skip << ": " << Frames().size();
    return NewCommands(skip, address);
  }
  // Waits until the recorder has handled everything sent so far.
  static void Settle() { MenuConsole::WaitSettled(); }
  // A left click at a work-page point: the pointer moves there (the page
  // redraws for each move), then the click.
  void Click(int x, int y) {
    MenuConsole::Do("mouse move " + std::to_string((int)(x * kScale + 0.5)) + " " +
                    std::to_string((int)(y * kScale + 0.5)));
    MenuConsole::Do("mouse click");
  }
  // Keys at a person's pace: each is handled (and drawn) before the next.
  static void Key(const std::string &name, int times = 1) { MenuConsole::Key(name, times); }
  Picture Monitor(const std::string &name) {
    Picture pic;
    std::string reply;
    EXPECT_EQ(Console("monitor 0 " + name, &reply), 1) << reply;
    EXPECT_TRUE(ReadPng(root.dir + "/board/" + name, &pic));
    if (const char *dir = std::getenv("VIGIL_MONITOR_DIR")) {
      std::error_code ec;  // kept for a person to look at
      fs::copy_file(root.dir + "/board/" + name, std::string(dir) + "/ptz_" + name,
                    fs::copy_options::overwrite_existing, ec);
    }
    return pic;
  }
  // A point of the work page as the screen shows it.
  static Rgb At(const Picture &p, int x, int y) {
    return p.At((uint32_t)(x * kScale + 0.5), (uint32_t)(y * kScale + 0.5));
  }
};

// The pad's corner on the work page and its zones' centres.
constexpr int kPadX = kPanelX + 30, kPadY = kPanelY + 50;
constexpr int kArmUp[2] = {kPadX + 55, kPadY + 19}, kArmDown[2] = {kPadX + 55, kPadY + 91};
constexpr int kArmLeft[2] = {kPadX + 19, kPadY + 55}, kCentre[2] = {kPadX + 55, kPadY + 55};
// Plus buttons 30 right of the pad, minus buttons 80 right of them; rows 49 and 50 apart.
constexpr int kPlusX = kPadX + 114 + 30 + 12, kMinusX = kPlusX + 25 + 80;
constexpr int kZoomY = kPadY + 12, kFocusY = kPadY + 49 + 12, kIrisY = kPadY + 98 + 12;
constexpr int kMinusFocusY = kPadY + 50 + 12, kMinusIrisY = kPadY + 100 + 12;
// Preset boxes under the pad, the speed box after the minus column.
constexpr int kCallPreset[2] = {kPadX + 114 - 100 + 40, kPadY + 113 + 55 + 15};
constexpr int kSetPreset[2] = {kCallPreset[0] + 145, kCallPreset[1]};

TEST_F(PtzPage, EnterMovesUntilAStopWhileClicksNudgeAndCursorKeysBlockTheStop) {
  // The panel opens with the pad's up arm lit.
  const Picture open = Monitor("open.png");
  const Rgb up = At(open, kPadX + 45, kPadY + 30), down = At(open, kPadX + 45, kPadY + 82);
  EXPECT_GT(up.b, up.r + 80) << "up arm lit";
  EXPECT_FALSE(Near(up, down, 40)) << "down arm not lit";

  // Enter on the up arm: the camera moves up until told otherwise.
  size_t seen = Frames().size();
  Key("enter");
  EXPECT_EQ(WaitCommands(seen, 1), (std::vector<std::string>{"up"}));
  // A cursor key moves the highlight and blocks the stop key.
  Key("up");
  EXPECT_TRUE(WaitMenu("cursor", "12"));
  Key("ptzenter");
  Key("down");  // back to the pad's up arm
  EXPECT_TRUE(WaitMenu("cursor", "1"));
  // Enter again, then the stop key of the remote: moving, then stopped.
  seen = Frames().size();
  Key("enter");
  Key("ptzenter");
  EXPECT_EQ(WaitCommands(seen, 2), (std::vector<std::string>{"up", "stop"}));

  // The menu key leaves the page without a stop.
  seen = Frames().size();
  Key("menu");
  EXPECT_TRUE(WaitMenu("visit", "0"));
  EXPECT_TRUE(NewCommands(seen).empty());
}

// Clicks at work-page points: each gives its commands on the line.
struct ClickRow {
  const char *what;
  int x, y;
  std::vector<std::string> commands;
};

TEST_F(PtzPage, ClicksOnThePadNudgeTheCameraAndTheCentreStartsAutoPan) {
  const ClickRow rows[] = {
      {"down arm", kArmDown[0], kArmDown[1], {"down", "stop"}},
      {"left arm", kArmLeft[0], kArmLeft[1], {"left", "stop"}},
      {"centre: auto pan, no stop", kCentre[0], kCentre[1], {"auto-scan"}},
  };
  for (const ClickRow &r : rows) {
    SCOPED_TRACE(r.what);
    const size_t seen = Frames().size();
    Click(r.x, r.y);
    EXPECT_EQ(WaitCommands(seen, r.commands.size()), r.commands);
  }
  EXPECT_TRUE(WaitMenu("cursor", "0")) << "the pointer over the centre highlights it";
  // A right click leaves the page.
  std::string reply;
  ASSERT_EQ(Console("mouse click right", &reply), 1) << reply;
  EXPECT_TRUE(WaitMenu("visit", "0"));
}

TEST_F(PtzPage, ClicksOnZoomFocusAndIrisGiveTheirCommandThenAStop) {
  const ClickRow rows[] = {
      {"zoom in", kPlusX, kZoomY, {"zoom-in", "stop"}},
      {"zoom out", kMinusX, kZoomY, {"zoom-out", "stop"}},
      {"focus near", kPlusX, kFocusY, {"focus-near", "stop"}},
      {"focus far", kMinusX, kMinusFocusY, {"focus-far", "stop"}},
      {"iris open", kPlusX, kIrisY, {"iris-open", "stop"}},
      {"iris close", kMinusX, kMinusIrisY, {"iris-close", "stop"}},
  };
  for (const ClickRow &r : rows) {
    SCOPED_TRACE(r.what);
    const size_t seen = Frames().size();
    Click(r.x, r.y);
    EXPECT_EQ(WaitCommands(seen, r.commands.size()), r.commands);
  }
  EXPECT_TRUE(WaitMenu("cursor", "10")) << "the last button clicked is highlighted";
}

TEST_F(PtzPage, APresetIsSetAndCalledThroughTheKeypad) {
  // Set preset 7 with the front panel on the keypad (keys 1-9, 0, Del, OK).
  Click(kSetPreset[0], kSetPreset[1]);
  EXPECT_TRUE(WaitMenu("cursor", "13"));
  EXPECT_TRUE(WaitMenu("widget", "6"));
  Monitor("keypad.png");
  Key("right", 6);  // to "7"
  Key("enter");
  size_t seen = Frames().size();
  Key("menu");      // the keypad closes: the number goes out
  EXPECT_TRUE(WaitMenu("widget", "none"));
  std::vector<std::string> sent = WaitCommands(seen, 1);
  EXPECT_EQ(sent, (std::vector<std::string>{"set-preset"}));
  EXPECT_NE(Frames().back().find("preset 7 stored"), std::string::npos) << Frames().back();
  // The camera's place, without its frame count.
  auto place = [&] {
    const std::string c = Field("ptz camera 1", "camera");
    return c.substr(0, c.find(" moving"));
  };
  const std::string stored_at = place();

  // The camera pans left for a while (a click puts the cursor on the arm,
  // enter starts the move, the remote's enter stops it), then goes back to
  // preset 7 through the call box.
  seen = Frames().size();
  Click(kArmLeft[0], kArmLeft[1]);
  WaitCommands(seen, 2);
  Key("enter");
  EXPECT_TRUE(WaitFor([&] { return place() != stored_at; }, kWaitMs)) << "the camera moves";
  Key("ptzenter");
  EXPECT_NE(place(), stored_at);
  Click(kCallPreset[0], kCallPreset[1]);
  EXPECT_TRUE(WaitMenu("widget", "6"));
  Key("right", 6);
  Key("enter");
  seen = Frames().size();
  Key("menu");
  EXPECT_EQ(WaitCommands(seen, 1), (std::vector<std::string>{"goto-preset"}));
  EXPECT_NE(Frames().back().find("at preset 7"), std::string::npos) << Frames().back();
  EXPECT_EQ(place(), stored_at);
}

TEST_F(PtzPage, TheSpeedListSetsTheSpeedAndAPresetBoxKeepsThreeDigitsUpTo255) {
  // The sixth speed of the list: later moves go at its speed.
  const std::regex speed_re("up@([0-9]+)");
  size_t seen = Frames().size();
  Click(kArmUp[0], kArmUp[1]);
  WaitCommands(seen, 2);
  std::vector<std::string> f = Frames();
  std::smatch m;
  std::string first_speed;
  for (size_t i = seen; i < f.size(); i++)
    if (std::regex_search(f[i], m, speed_re)) first_speed = m[1];
  ASSERT_FALSE(first_speed.empty());
  // Speed box: to the speed list with the mouse, the sixth row with the keys.
  const int speed_x = kMinusX + 13 + 40 + 20, speed_y = kMinusIrisY + 13 + 45 + 15;
  Click(speed_x, speed_y);
  EXPECT_TRUE(WaitMenu("widget", "3"));
  Monitor("speed_list.png");
  ASSERT_TRUE(MenuDriver::ToListRow(5)) << MenuDriver::Menu();
  Key("enter");
  EXPECT_TRUE(WaitMenu("widget", "none"));
  Monitor("speed_chosen.png");
  seen = Frames().size();
  Click(kArmUp[0], kArmUp[1]);
  WaitCommands(seen, 2);
  f = Frames();
  std::string second_speed;
  for (size_t i = seen; i < f.size(); i++)
    if (std::regex_search(f[i], m, speed_re)) second_speed = m[1];
  EXPECT_FALSE(second_speed.empty());
  EXPECT_NE(second_speed, first_speed) << "a faster speed index moves faster";

  // 3, 0, 0 and a refused fourth digit: 300 is above the highest preset,
  // refused with its message when the keypad closes; nothing is sent.
  Click(kCallPreset[0], kCallPreset[1]);
  EXPECT_TRUE(WaitMenu("widget", "6"));
  Key("right", 2);  // "3"
  Key("enter");
  Key("right", 7);  // "0"
  Key("enter", 2);
  Key("left", 5);   // "5"
  Key("enter");
  Monitor("preset300.png");
  seen = Frames().size();
  Key("menu");
  EXPECT_TRUE(WaitMenu("widget", "0")) << "the message box";
  Key("enter");
  EXPECT_TRUE(WaitMenu("widget", "none"));
  EXPECT_EQ(Frames().size(), seen) << "no preset called";
  // 2, 5, 5: the call goes to preset 255.
  Click(kCallPreset[0], kCallPreset[1]);
  EXPECT_TRUE(WaitMenu("widget", "6"));
  Key("right");     // "2"
  Key("enter");
  Key("right", 3);  // "5"
  Key("enter", 2);
  Monitor("preset255.png");
  Key("menu");
  EXPECT_EQ(WaitCommands(seen, 1), (std::vector<std::string>{"goto-preset"}));
  EXPECT_NE(Frames().back().find("goto-preset 255"), std::string::npos) << Frames().back();
}

// The page opened from live view, before the menus are entered.
class PtzRoads : public PtzPage {
 protected:
  void SetUp() override { StartLoggedIn(); }
  // Sends a console command and waits until the main loop logged `text`.
  static void AndWaitMain(const std::string &command, const std::string &text) {
    auto count = [&] {
      size_t n = 0;
      for (const std::string &l : Event_ReadLines("main")) n += l.find(text) != std::string::npos;
      return n;
    };
    const size_t before = count();
    MenuConsole::Send(command);
    ASSERT_TRUE(WaitFor([&] { return count() > before; }, kWaitMs)) << command << ": no " << text;
  }
  // Enter in live view opens the page; a picture of it.
  Picture OpenPage(const std::string &name) {
    EXPECT_TRUE(WaitMenu("visit", "0"));
    Key("enter");
    EXPECT_TRUE(WaitMenu("page", "80 SETUP_PTZ"));
    return Monitor(name);
  }
  // Enter on the pad's up arm, then the remote's stop: both to `address`.
  void ExpectUpAndStop(int address) {
    const size_t seen = Frames().size();
    Key("enter");
    Key("ptzenter");
    EXPECT_EQ(WaitCommands(seen, 2, address), (std::vector<std::string>{"up", "stop"})) << "address " << address;
  }
  // White text pixels at the right of the title strip (where the page names
  // its channel), and the strip's pixels there.
  static int TitleInk(const Picture &p) {
    int n = 0;
    for (int y = kPanelY + 2; y < kPanelY + 34; y++)
      for (int x = kPanelX + 340; x < kPanelX + 446; x++) n += Near(At(p, x, y), Rgb{255, 255, 255}, 40);
    return n;
  }
};

TEST_F(PtzRoads, EnterFromLiveViewDrivesTheChannelWatchedAndAChannelKeyOnThePageAnother) {
  // The short-cut list opened over window 4 of the sixteen: its PTZ entry
  // would take channel 4; the list is closed again.
  MenuConsole::Send("mouse move 900 100");
  MenuConsole::Send("mouse click right");
  ASSERT_TRUE(WaitMenu("page", "0 SETUP_SHORTCUT"));
  Key("menu");
  ASSERT_TRUE(WaitMenu("visit", "0"));
  // Channel 3 full screen (the pointer still where window 4 was): Enter
  // drives camera 3 and the page says so.
  AndWaitMain("key 3", "layout 80 group 3");
  const Picture ch3 = OpenPage("road_channel3.png");
  EXPECT_GT(TitleInk(ch3), 40) << "the title strip names the channel";
  ExpectUpAndStop(3);
  // A channel key on the page: camera 12 from now on, named in the strip.
  Key("ch12");
  const Picture ch12 = Monitor("road_channel12.png");
  int changed = 0;
  for (int y = kPanelY + 2; y < kPanelY + 34; y++)
    for (int x = kPanelX + 340; x < kPanelX + 446; x++) changed += !Near(At(ch3, x, y), At(ch12, x, y), 40);
  EXPECT_GT(changed, 10) << "the strip names channel 12";
  ExpectUpAndStop(12);
  Key("menu");
  ASSERT_TRUE(WaitMenu("visit", "0"));

  // Four windows, window 2 clicked: Enter drives camera 2.
  AndWaitMain("key split", "layout 82 group 1");
  MenuConsole::Send("mouse move 700 100");
  AndWaitMain("mouse click", "window 2 selected");
  OpenPage("road_window2.png");
  ExpectUpAndStop(2);
  Key("menu");
}

}  // namespace
