// The camera, colour and record pages of a running recorder driven through
// the board console as a person would: what they store reaches the
// parameter files byte for byte and takes effect at once (titles on the
// live view, the PTZ line, the decoder chips' colours, the encoder's
// picture size in the record ring, schedule-driven recording).
#include <gtest/gtest.h>

#include <cstring>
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

class SetupPagesProcess : public VigilOnTempRoot {
 protected:
  // A recorder on factory settings changed by edit, the menus unlocked.
  template <typename Edit>
  void Start(Edit edit) {
    ASSERT_EQ(WriteFactoryParamFiles(root.dir, edit), 1);
    ASSERT_TRUE(StartVigil());
    m = std::make_unique<MenuConsole>(root.dir);
    ASSERT_TRUE(WaitFor([&] { return m->Send("mouse status").find("x=") != std::string::npos; }, MenuConsole::kStepMs));
    m->Send("login admin 24681357");
  }
  // From live view: the short-cut list, the main menu, the icon, Enter.
  void OpenFromMainMenu(int icon, const std::string &page) {
    m->Send("key menu");
    ASSERT_TRUE(m->WaitMenu("page 0 SETUP_SHORTCUT")) << m->Menu();
    MenuConsole::Key("enter");
    ASSERT_TRUE(m->WaitMenu("page 1 SETUP_MAIN")) << m->Menu();
    for (int i = 0; i < 9 && MenuConsole::MenuValue("cursor") != icon; i++) MenuConsole::Key("right");
    ASSERT_EQ(MenuConsole::MenuValue("cursor"), icon);
    MenuConsole::Key("enter");
    ASSERT_TRUE(m->WaitMenu(page)) << m->Menu();
  }
  // The cursor of the page moved to row `to` with the down key, then Enter.
  static void EnterRow(int to, int rows) {
    const long from = MenuConsole::MenuValue("item");
    MenuConsole::Key("down", (int)((to - from + rows) % rows));
    ASSERT_EQ(MenuConsole::MenuValue("item"), to) << MenuConsole::Menu();
    MenuConsole::Key("enter");
  }
  // Row `row` of the open option list.
  static void ChooseOption(int row) {
    MenuConsole::Key("down", row);
    MenuConsole::Key("enter");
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
  std::string Param(const char *file) { return ReadFileBytes(root.Path(std::string("/home/param/") + file)); }
  std::string Events() { return m->Send("events"); }
  // The decoder chips' values of a channel (1-16) as the board has them.
  std::string ChipLine(int channel) {
    std::istringstream in(m->Send("video"));
    std::string line;
    const std::string key = "channel " + std::to_string(channel) + " ";
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return line;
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
// and the live view and the PTZ line follow; an address of 300 is stored as 255.
TEST_F(SetupPagesProcess, CameraPageTitleAndPtzLineReachCameraConfTheLiveViewAndThePtzLine) {
  Start([](DVRSETUP &) {});
  const Picture before = m->Monitor("live_before");
  OpenFromMainMenu(kMainCamera, "page 6 SETUP_CAMERA");
  EXPECT_EQ(MenuConsole::MenuValue("item"), 10) << "the cursor starts on Exit";
  m->Monitor("camera_en");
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
  m->Monitor("camera_edited_en");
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

  // Address "300": stored as 255, never as its low byte (44).
  ASSERT_TRUE(m->WaitMenu("widget none\n"));
  EnterRow(4, 11);
  RetypeOnKeypad(1, "300");
  EnterRow(8, 11);
  ASSERT_TRUE(WaitFor([&] { return CameraRecord(Param("camera.conf"), 0).PTZAddress == 255; },
                      MenuConsole::kStepMs))
      << (int)CameraRecord(Param("camera.conf"), 0).PTZAddress;
  // Back to 3 and out of the menus: the live view names channel 1 "Gate1".
  EnterRow(4, 11);
  RetypeOnKeypad(3, "3");
  EnterRow(9, 11);  // OK
  ASSERT_TRUE(m->WaitMenu("page 1 SETUP_MAIN")) << m->Menu();
  MenuConsole::Key("menu");
  ASSERT_TRUE(m->WaitMenu("visit 0\n")) << m->Menu();
  EXPECT_EQ(CameraRecord(Param("camera.conf"), 0).PTZAddress, 3);
  const Picture after = m->Monitor("live_gate1");
  EXPECT_GT(Differing(before, after, kTitle1[0], kTitle1[1], kTitle1[2], kTitle1[3]), 50) << "channel 1 renamed";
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

}  // namespace
