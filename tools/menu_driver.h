// Driving a running recorder's menus through its board console as a person
// does, for tools and tests alike: one key or mouse event at a time, each
// waited for until the recorder has handled it to its end (the console's
// "input" account of the key path says settled); typing on the soft keyboard and
// the keypad with the arrow keys; the start-up notices; the login; the
// record search page. The
// process's data root must be the recorder's. Every call gives true when
// the menus did what was asked within MENU_STEP_MS; never loops unbounded.
#pragma once
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/console.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_keypad.h"
#include "recorder/osd/osd_pages.h"

// Longest wait for one menu step: a step takes milliseconds, but a busy
// machine may keep the menu thread from running for seconds.
constexpr int MENU_STEP_MS = 30000;

struct MenuDriver {
  // One console line; false when the console refused it (reply says why).
  static bool Send(const std::string &line, std::string *reply) { return Console_Send(line, *reply) == 1; }
  static std::string Menu() {
    std::string reply;
    return Send("menu", &reply) ? reply : std::string();
  }
  // A number of the "menu" report ("keys", "page", "sub_state", "cursor"), -1 none.
  static long MenuValue(const std::string &name) {
    const std::string m = Menu();
    const size_t at = m.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::strtol(m.c_str() + at + name.size() + 2, nullptr, 10);
  }
  // Polls pred closely (a menu step takes milliseconds) for up to ms.
  template <typename Pred>
  static bool Poll(Pred pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  static bool WaitMenu(const std::string &text) {
    return Poll([&] { return Menu().find(text) != std::string::npos; }, MENU_STEP_MS);
  }
  // True when everything sent into the board's keys, remote and mouse so
  // far has been handled to its end: read and translated by the input
  // thread, handled by the main loop and the menus (their pictures drawn),
  // no visit starting or leaving, no click that may still pair.
  static bool Settled() {
    std::string reply;
    return Send("input", &reply) && reply.find("\nsettled 1\n") != std::string::npos;
  }
  static bool WaitSettled() { return Poll(Settled, MENU_STEP_MS); }
  // A console key or mouse command, waited for until it has been handled.
  static bool Do(const std::string &command) {
    std::string reply;
    return Send(command, &reply) && WaitSettled();
  }
  static bool Key(const std::string &name, int times = 1) {
    for (int i = 0; i < times; i++)
      if (!Do("key " + name)) return false;
    return true;
  }
  // In the open option or channel list (which opens at the value shown):
  // the arrows to row `row`; true once the list lights it.
  static bool ToListRow(int row) {
    const long at = MenuValue("list_row");
    if (at < 0) return false;
    if (row != at && !Key(row > at ? "down" : "up", (int)(row > at ? row - at : at - row))) return false;
    return MenuValue("list_row") == row;
  }
  // The arrows from focus `from` to `to` on a ring of n keys, then Enter.
  static bool PressOnRing(int from, int to, int n) {
    const int forward = ((to - from) % n + n) % n;
    const bool moved = forward <= n - forward ? Key("right", forward) : Key("left", n - forward);
    return moved && Key("enter");
  }
  // Types a text on the open soft keyboard (focus on its first key) and ENTER.
  static bool TypeOnKeyboard(const std::string &text) {
    int focus = 0;
    for (char c : text) {
      int key = -1;
      for (int k = 0; k < KEYBOARD_KEYS && key < 0; k++)
        if (psoft_keyboard[k].menu_title[0] == c) key = k;
      if (key < 0 || !PressOnRing(focus, key, KEYBOARD_KEYS)) return false;
      focus = key;
    }
    return PressOnRing(focus, KEYBOARD_KEY_ENTER, KEYBOARD_KEYS);
  }
  // Types digits on the open keypad (focus on "1") and its ENTER.
  static bool TypeOnKeypad(const std::string &digits) {
    int focus = 0;
    for (char c : digits) {
      const int key = c == '0' ? 9 : c - '1';
      if (!PressOnRing(focus, key, KEYPAD_KEYS)) return false;
      focus = key;
    }
    return PressOnRing(focus, KEYPAD_KEY_ENTER, KEYPAD_KEYS);
  }
  // On the login page (cursor on Cancel): the name, the password, OK.
  static bool Login(const std::string &name, const std::string &password) {
    return Key("down") && Key("enter") && TypeOnKeyboard(name) && Key("down") && Key("enter") &&
           TypeOnKeypad(password) && Key("down") && Key("enter");
  }
  // The start-up notices a start may open with (an unformatted disk, a
  // backup a power cut left unfinished), each acknowledged with Enter; true
  // once none is shown.
  static bool AcknowledgeStartNotices() {
    for (int i = 0; i < 8; i++) {
      if (!WaitSettled()) return false;
      if (Menu().find("page 85 SETUP_NOTICE") == std::string::npos) return true;
      if (!Key("enter")) return false;
    }
    return false;
  }
  // From live view while locked (after any start-up notice): the menu key
  // opens the login page, the user logs in and the visit ends in live view.
  static bool LogIn(const std::string &name, const std::string &password) {
    std::string reply;
    return AcknowledgeStartNotices() && Send("key menu", &reply) && WaitMenu("page 43 SETUP_LOGIN") &&
           Login(name, password) && WaitMenu("visit 0\n");
  }
  // From live view, unlocked: the short-cut list, its main menu entry, the
  // arrows to icon `icon` (0-8, row by row) and Enter; true once the menu report shows
  // `page`.
  static bool OpenFromMainMenu(int icon, const std::string &page) {
    std::string reply;
    if (!Send("key menu", &reply) || !WaitMenu("page 0 SETUP_SHORTCUT") || !Key("enter") ||
        !WaitMenu("page 1 SETUP_MAIN"))
      return false;
    // The arrows wrap inside the 3 x 3 grid: down to the icon's row, then
    // right to its column.
    for (int i = 0; i < 3 && MenuValue("cursor") / 3 != icon / 3; i++)
      if (!Key("down")) return false;
    for (int i = 0; i < 3 && MenuValue("cursor") != icon; i++)
      if (!Key("right")) return false;
    return MenuValue("cursor") == icon && Key("enter") && WaitMenu(page);
  }
  // From live view while locked: the user's login, then the system page's
  // maintenance tab (cursor on its exit button).
  static bool OpenMaintenanceTab(const std::string &password) {
    return LogIn("admin", password) && OpenFromMainMenu(5, "page 16 SETUP_SYSTEM") && Key("split", 3) &&
           MenuValue("sub_state") == 3 && MenuValue("item") == 5;
  }
  // On the maintenance tab (cursor on exit): the update kind chosen (its
  // list's row: 0 boot, 1 system, 2 application), then its update button;
  // true once a box is open (the question, or why there is none).
  static bool AskUpdate(int kind) {
    return Key("up", 5) && Key("enter") && ToListRow(kind) && Key("enter") && WaitMenu("widget none") &&
           Key("down") && Key("enter") && Menu().find("widget none") == std::string::npos;
  }
  // On the maintenance tab (cursor on exit): the factory settings' button;
  // true once its question is open.
  static bool AskFactory() {
    return Key("up") && MenuValue("item") == 4 && Key("enter") && Menu().find("widget none") == std::string::npos;
  }
  // From live view: the factory user's login, then the play key opens the
  // record search page.
  static bool OpenSearchPage() {
    std::string reply;
    return LogIn("admin", "24681357") && Send("key play", &reply) && WaitMenu("page 78 SETUP_SEARCH");
  }
};
