// Driving a running recorder's menus through the board console as a person
// does: one key or mouse event at a time, each waited for until the
// recorder handled it to its end; typing on the soft keyboard and the keypad with the
// arrow keys; the login (the tools' menu driver, with the test's checks);
// monitor pictures and their pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/menu_item.h"
#include "recorder/osd/osd_pages.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/test_support.h"
#include "tools/menu_driver.h"

class MenuConsole {
 public:
  explicit MenuConsole(const std::string &root) : root_(root) { (void)OSD_SetPagePointers(); }

  static constexpr int kStepMs = MENU_STEP_MS;
  static constexpr int kWorkWidth = 800, kWorkHeight = 600;

  static std::string Send(const std::string &line) {
    std::string reply;
    EXPECT_TRUE(MenuDriver::Send(line, &reply)) << line << ": " << reply;
    return reply;
  }
  static std::string Menu() { return MenuDriver::Menu(); }
  // A number of the "menu" report ("keys", "page", "sub_state", "cursor").
  static long MenuValue(const std::string &name) { return MenuDriver::MenuValue(name); }
  static bool WaitMenu(const std::string &text) { return MenuDriver::WaitMenu(text); }
  // The value texts the rows of the sub-page shown hold ("menu values"), by cursor.
  static std::map<int, std::string> Values() {
    std::map<int, std::string> v;
    std::istringstream in(Send("menu values"));
    std::string word, text;
    int k = 0;
    while (in >> word >> k) {
      std::getline(in, text);
      v[k] = text.empty() ? text : text.substr(1);
    }
    return v;
  }
  // A console key or mouse command, waited for until it has been handled.
  static void Do(const std::string &command) {
    EXPECT_TRUE(MenuDriver::Do(command)) << command << "\n" << Menu() << Send("input");
  }
  // Waits until everything sent so far has been handled (drawn included).
  static void WaitSettled() { EXPECT_TRUE(MenuDriver::WaitSettled()) << Menu() << Send("input"); }
  static void Key(const std::string &name, int times = 1) {
    for (int i = 0; i < times; i++) Do("key " + name);
  }
  // In the open list (opened at the value shown): row `row`, then Enter.
  static void ChooseListRow(int row) {
    EXPECT_TRUE(MenuDriver::ToListRow(row)) << row << "\n" << Menu();
    Key("enter");
  }
  // The arrows from focus `from` to `to` on a ring of n keys, then Enter.
  static void PressOnRing(int from, int to, int n) { EXPECT_TRUE(MenuDriver::PressOnRing(from, to, n)) << Menu(); }
  // Types a text on the open soft keyboard (focus on its first key) and ENTER.
  static void TypeOnKeyboard(const std::string &text) {
    ASSERT_TRUE(MenuDriver::TypeOnKeyboard(text)) << text << "\n" << Menu();
  }
  // Types digits on the open keypad (focus on "1") and its ENTER.
  static void TypeOnKeypad(const std::string &digits) {
    EXPECT_TRUE(MenuDriver::TypeOnKeypad(digits)) << digits << "\n" << Menu();
  }
  // Waits until the board's stick list shows each mount point ("/usba")
  // mounted and the recorder lists it among its sticks (the disk manager
  // takes a stick a moment after the board mounted it).
  static bool WaitMounted(std::initializer_list<std::string> mounts, int timeout_ms) {
    return WaitFor(
        [&] {
          const std::string list = Send("usb list"), update = Send("update");
          for (const std::string &m : mounts)
            if (list.find("mounts=" + m) == std::string::npos || !StickListed(update, m + "/")) return false;
          return true;
        },
        timeout_ms);
  }
  // Waits until the recorder has its mouse (it reports a pointer position).
  static void WaitPointer(int timeout_ms = kStepMs) {
    ASSERT_TRUE(WaitFor([] { return Send("mouse status").find("x=") != std::string::npos; }, timeout_ms));
  }
  // On the login page (cursor on Cancel): the name, the password, OK.
  static void Login(const std::string &name, const std::string &password) {
    EXPECT_TRUE(MenuDriver::Login(name, password)) << Menu();
  }
  // From live view while locked: the login page, the user's login, back in
  // live view.
  static void LogIn(const std::string &name, const std::string &password) {
    ASSERT_TRUE(MenuDriver::LogIn(name, password)) << Menu();
  }
  // From live view, unlocked: the main menu's icon `icon` (0-8) opens `page`
  // (as the menu report names it, e.g. "page 9 SETUP_NETWORK").
  static void OpenFromMainMenu(int icon, const std::string &page) {
    ASSERT_TRUE(MenuDriver::OpenFromMainMenu(icon, page)) << Menu();
  }
  // From live view: the factory user's login, then the play key opens the
  // record search page.
  static void OpenSearchPage() { ASSERT_TRUE(MenuDriver::OpenSearchPage()) << Menu(); }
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
  // The monitor's picture once `shows` holds for it (the drawing follows a
  // key or a state a moment later, on a busy machine seconds later), or the
  // last one taken.
  template <typename Shows>
  Picture MonitorShowing(const std::string &name, Shows shows) {
    return TakeUntil([&] { return Monitor(name); }, shows, kStepMs);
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
