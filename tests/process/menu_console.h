// Driving a running recorder's menus through the board console as a person
// does: one key or mouse event at a time, each waited for until the menu
// thread handled it; typing on the soft keyboard and the keypad with the
// arrow keys; the login; monitor pictures and their pixels.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/menu_item.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_keypad.h"
#include "recorder/osd/osd_pages.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/test_support.h"

class MenuConsole {
 public:
  explicit MenuConsole(const std::string &root) : root_(root) { (void)OSD_SetPagePointers(); }

  static constexpr int kStepMs = 5000;
  static constexpr int kWorkWidth = 800, kWorkHeight = 600;

  static std::string Send(const std::string &line) {
    std::string reply;
    EXPECT_EQ(Console_Send(line, reply), 1) << line << ": " << reply;
    return reply;
  }
  static std::string Menu() { return Send("menu"); }
  // A number of the "menu" report ("keys", "page", "sub_state", "cursor").
  static long MenuValue(const std::string &name) {
    const std::string m = Menu();
    const size_t at = m.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::strtol(m.c_str() + at + name.size() + 2, nullptr, 10);
  }
  static bool WaitMenu(const std::string &text) {
    return WaitFor([&] { return Menu().find(text) != std::string::npos; }, kStepMs);
  }
  // A console key or mouse command, waited for until the menus took it.
  static void Do(const std::string &command) {
    const long before = MenuValue("keys");
    Send(command);
    // Polled closely: a menu key is handled within a few milliseconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
    bool taken = false;
    while (!(taken = MenuValue("keys") > before) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(taken) << command << "\n" << Menu();
  }
  static void Key(const std::string &name, int times = 1) {
    for (int i = 0; i < times; i++) Do("key " + name);
  }
  // The arrows from focus `from` to `to` on a ring of n keys, then Enter.
  static void PressOnRing(int from, int to, int n) {
    const int forward = ((to - from) % n + n) % n;
    if (forward <= n - forward) Key("right", forward);
    else Key("left", n - forward);
    Key("enter");
  }
  // Types a text on the open soft keyboard (focus on its first key) and ENTER.
  static void TypeOnKeyboard(const std::string &text) {
    int focus = 0;
    for (char c : text) {
      int key = -1;
      for (int k = 0; k < KEYBOARD_KEYS && key < 0; k++)
        if (psoft_keyboard[k].menu_title[0] == c) key = k;
      ASSERT_GE(key, 0) << c;
      PressOnRing(focus, key, KEYBOARD_KEYS);
      focus = key;
    }
    PressOnRing(focus, KEYBOARD_KEY_ENTER, KEYBOARD_KEYS);
  }
  // Types digits on the open keypad (focus on "1") and its ENTER.
  static void TypeOnKeypad(const std::string &digits) {
    int focus = 0;
    for (char c : digits) {
      const int key = c == '0' ? 9 : c - '1';
      PressOnRing(focus, key, KEYPAD_KEYS);
      focus = key;
    }
    PressOnRing(focus, KEYPAD_KEY_ENTER, KEYPAD_KEYS);
  }
  // On the login page (cursor on Cancel): the name, the password, OK.
  static void Login(const std::string &name, const std::string &password) {
    Key("down");   // the name
    Key("enter");
    TypeOnKeyboard(name);
    Key("down");   // the password
    Key("enter");
    TypeOnKeypad(password);
    Key("down");   // OK
    Key("enter");
  }
  // From live view: the factory user's login, then the play key opens the
  // record search page.
  static void OpenSearchPage() {
    Send("key menu");
    ASSERT_TRUE(WaitMenu("page 43 SETUP_LOGIN")) << Menu();
    Login("admin", "24681357");
    ASSERT_TRUE(WaitMenu("visit 0\n")) << Menu();
    Send("key play");
    ASSERT_TRUE(WaitMenu("page 78 SETUP_SEARCH")) << Menu();
  }
  // The VGA monitor as a picture (kept under the root's board directory,
  // and in $VIGIL_MONITOR_DIR as process_<name>.png when that is set).
  Picture Monitor(const std::string &name) {
    Send("monitor 0 " + name + ".png");
    const std::string path = root_ + "/board/" + name + ".png";
    Picture pic;
    EXPECT_TRUE(ReadPng(path, &pic)) << name;
    if (const char *dir = std::getenv("VIGIL_MONITOR_DIR")) {
      std::ifstream in(path, std::ios::binary);
      std::ofstream(std::string(dir) + "/process_" + name + ".png", std::ios::binary) << in.rdbuf();
    }
    return pic;
  }
  // A work-page coordinate (the menus' 800 x 600) on a monitor of another size.
  static int Sx(const Picture &pic, int x) { return (int)((int64_t)x * pic.width / kWorkWidth); }
  static int Sy(const Picture &pic, int y) { return (int)((int64_t)y * pic.height / kWorkHeight); }
  // Pixels near a colour in a work-page rectangle, scaled to the monitor.
  static int CountWork(const Picture &pic, int x, int y, int w, int h, Rgb c, int tolerance = 12) {
    return Count(pic, Sx(pic, x), Sy(pic, y), Sx(pic, x + w) - Sx(pic, x), Sy(pic, y + h) - Sy(pic, y), c, tolerance);
  }
  // Pixels near a colour in a rectangle.
  static int Count(const Picture &pic, int x, int y, int w, int h, Rgb c, int tolerance = 12) {
    int n = 0;
    for (int yy = y; yy < y + h && yy < (int)pic.height; yy++)
      for (int xx = x; xx < x + w && xx < (int)pic.width; xx++) n += Near(pic.At(xx, yy), c, tolerance);
    return n;
  }

 private:
  std::string root_;
};

// Colours of the menu pictures as the monitor shows them.
inline constexpr Rgb kMenuPanel{24, 16, 82};   // page and box background
inline constexpr Rgb kMenuFocus{0, 0, 189};    // highlighted button or row
inline constexpr Rgb kMenuWhite{255, 255, 255};
