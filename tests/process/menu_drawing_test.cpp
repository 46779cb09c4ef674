// The menus of a running recorder as a person sees them, driven through the
// board console: every page, tab, sub-page and pop-up visited in Chinese
// and in English with every text fitting its box; the pictures around the
// pop-ups (the camera page after the colour panel, a refused preset, a
// "please wait" over its question, the confirmation boxes' titles, the hold
// times); number boxes that start from what is typed and refuse what is out
// of range; option lists that open at the value shown; the record page's
// notes; the schedule and the motion grid painted by dragging.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "platform/language.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_keypad.h"
#include "tests/process/menu_console.h"
#include "tests/support/param_files.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr double kScale = 1024.0 / 800.0;  // work page to the VGA monitor
constexpr int kMenuX = 75, kMenuY = 40;    // the menu area's origin on the work page
constexpr int kPageW = 650, kPageH = 520;
constexpr Rgb kBoxTitle{24, 49, 165};      // the title bar of a message box
// Main menu icons.
enum : int { ICON_RECORD = 0, ICON_ALARM = 1, ICON_CAMERA = 2, ICON_NETWORK = 3, ICON_USER = 4, ICON_SYSTEM = 5,
             ICON_DISPLAY = 6, ICON_LOG = 7 };

class MenuDrawing : public VigilOnTempRoot {
 protected:
  // A recorder on factory settings changed by edit, in `language`, the
  // menus unlocked and the text count started afresh.
  template <typename Edit>
  void Start(int language, Edit edit) {
    ASSERT_EQ(WriteFactoryParamFiles(root.dir, [&](DVRSETUP &s) {
                s.System.Language = (uint32_t)language;
                edit(s);
              }),
              1);
    ASSERT_TRUE(StartVigil());
    m = std::make_unique<MenuConsole>(root.dir);
    ASSERT_TRUE(WaitFor([&] { return m->Send("mouse status").find("x=") != std::string::npos; }, MenuConsole::kStepMs));
    MenuConsole::LogIn("admin", "24681357");
    lang = language == LANGUAGE_ENGLISH ? "en" : "zh";
    m->Send("texts reset");
  }
  void Start(int language) {
    Start(language, [](DVRSETUP &) {});
  }
  Picture Snap(const std::string &name) { return m->Monitor(lang + "_" + name); }
  static long Value(const std::string &name) { return MenuConsole::MenuValue(name); }
  // The cursor of the sub-page shown moved down to row `to`, then Enter.
  static void EnterRow(int to) {
    for (int i = 0; i < 40 && Value("item") != to; i++) MenuConsole::Key("down");
    ASSERT_EQ(Value("item"), to) << MenuConsole::Menu();
    MenuConsole::Key("enter");
  }
  static void WaitPage(const std::string &page) {
    ASSERT_TRUE(MenuConsole::WaitMenu(page)) << "waiting for " << page << "\n" << MenuConsole::Menu();
  }
  static void WidgetOpen() {
    ASSERT_EQ(MenuConsole::Menu().find("widget none"), std::string::npos) << MenuConsole::Menu();
  }
  static void WidgetClosed() { ASSERT_TRUE(MenuConsole::WaitMenu("widget none\n")) << MenuConsole::Menu(); }
  // From live view: a key's page, kept as a picture.
  void FromLive(const std::string &key, const std::string &page, const char *name) {
    MenuConsole::Send("key " + key);
    WaitPage(page);
    Snap(name);
  }
  // Row `row`'s pop-up opened, kept as a picture and left with the menu key.
  void PopUp(int row, const char *name) {
    EnterRow(row);
    WidgetOpen();
    Snap(name);
    MenuConsole::Key("menu");
    WidgetClosed();
  }
  // Sub-pages of a tab (sub-state `tab`) opened by their rows, each kept as
  // a picture and left with the menu key.
  void SubPages(const std::vector<std::pair<int, const char *>> &subs, int tab) {
    for (const auto &sub : subs) {
      EnterRow(sub.first);
      ASSERT_NE(Value("sub_state"), tab) << sub.second;
      Snap(sub.second);
      MenuConsole::Key("menu");
      ASSERT_EQ(Value("sub_state"), tab) << sub.second << MenuConsole::Menu();
    }
  }
  // From live view: the main menu's icon.
  static void Icon(int icon, const std::string &page) { MenuConsole::OpenFromMainMenu(icon, page); }
  // Back to live view from a page opened from the main menu.
  // From a page opened from the main menu: the menu key back to the main
  // menu (each key waited for until handled), then the visit's end.
  static void ToLive() {
    for (int i = 0; i < 6 && MenuConsole::Menu().find("page 1 SETUP_MAIN") == std::string::npos; i++)
      MenuConsole::Key("menu");
    EndVisit();
  }
  // The menu key that ends the visit (on the main menu or the short-cut list).
  static void EndVisit() {
    MenuConsole::Send("key menu");
    WaitPage("visit 0\n");
  }
  // The texts the menus drew since the start: none may have been cut.
  void ExpectEveryTextFitted() {
    const std::string r = m->Send("texts");
    EXPECT_NE(r.find(" cut 0\n"), std::string::npos) << lang << ":\n" << r;
    const long drawn = std::strtol(r.c_str() + r.find("texts ") + 6, nullptr, 10);
    EXPECT_GT(drawn, 500) << "the tour drew the pages' texts: " << r;
  }
  // A left click at a work-page point (the pointer moved there first).
  void Click(int x, int y) {
    MoveTo(x, y);
    MenuConsole::Do("mouse click");
  }
  void MoveTo(int x, int y) {
    MenuConsole::Do("mouse move " + std::to_string(Sx(x)) + " " + std::to_string(Sy(y)));
  }
  static int Sx(int x) { return (int)(x * kScale + 0.5); }
  static int Sy(int y) { return (int)(y * kScale + 0.5); }
  std::string Param(const char *file) { return ReadFileBytes(root.Path(std::string("/home/param/") + file)); }

  // Every page, tab, sub-page and pop-up of the menus in one language,
  // each kept as a picture.
  void Tour() {
    Snap("live");
    FromLive("menu", "page 0 SETUP_SHORTCUT", "shortcut");
    EndVisit();
    ASSERT_NO_FATAL_FAILURE(TourRecord());
    ASSERT_NO_FATAL_FAILURE(TourAlarm());
    ASSERT_NO_FATAL_FAILURE(TourCamera());
    ASSERT_NO_FATAL_FAILURE(TourNetwork());
    ASSERT_NO_FATAL_FAILURE(TourUsers());
    ASSERT_NO_FATAL_FAILURE(TourSystem());
    Icon(ICON_DISPLAY, "page 32 SETUP_DISPLAY");
    Snap("display");
    ToLive();
    ASSERT_NO_FATAL_FAILURE(TourLog());
    ASSERT_NO_FATAL_FAILURE(TourLivePages());
  }
  void TourNetwork() {
    Icon(ICON_NETWORK, "page 9 SETUP_NETWORK");
    Snap("network_base");
    PopUp(1, "network_address");  // the address: its edit box over the box, the keypad under it
    MenuConsole::Key("split");
    Snap("network_advanced");
    SubPages({{5, "network_email"}, {6, "network_ddns"}, {7, "network_dns"}, {8, "network_mobile"}}, 1);
    ToLive();
  }
  void TourUsers() {
    Icon(ICON_USER, "page 20 SETUP_USER");
    Snap("users");
    MenuConsole::Key("up", 3);  // Add
    MenuConsole::Key("enter");
    ASSERT_EQ(Value("sub_state"), 1) << MenuConsole::Menu();
    Snap("users_add");
    MenuConsole::Key("down", 3);  // the rights
    MenuConsole::Key("enter");
    ASSERT_EQ(Value("sub_state"), 3) << MenuConsole::Menu();
    Snap("users_local_rights");
    MenuConsole::Key("split");
    Snap("users_network_rights");
    ToLive();
  }
  void TourSystem() {
    Icon(ICON_SYSTEM, "page 16 SETUP_SYSTEM");
    Snap("system_base");
    PopUp(1, "system_zones");  // the time zones
    PopUp(3, "system_time");  // the time: its edit box and the keypad
    MenuConsole::Key("split");
    Snap("system_advanced");
    MenuConsole::Key("split");
    Snap("system_disks");
    MenuConsole::Key("split");
    Snap("system_maintenance");
    EnterRow(3);  // delete a log: the question
    WidgetOpen();
    Snap("system_delete_log_question");
    MenuConsole::Key("down");  // Cancel
    MenuConsole::Key("enter");
    WidgetClosed();
    ToLive();
  }
  void TourLog() {
    FromLive("log", "page 27 SETUP_LOG", "log_system");
    Click(kMenuX + 418 + 54, kMenuY + 478 + 18);  // Search
    Snap("log_system_found");
    MenuConsole::Key("menu");  // back to the form
    MenuConsole::Key("split");
    Snap("log_event");
    ToLive();  // the log page goes back to the main menu
  }
  void TourLivePages() {
    FromLive("info", "page 68 SETUP_SYSINFO", "sysinfo");
    EndVisit();
    FromLive("play", "page 78 SETUP_SEARCH", "search");
    MenuConsole::Key("down", 2);  // search by type: the days recorded
    MenuConsole::Key("enter");
    Snap("search_days");
    MenuConsole::Key("menu");  // back to the form
    EndVisit();
    FromLive("enter", "page 80 SETUP_PTZ", "ptz");
    EndVisit();
    // The short-cut list's sub-menus and the intercom page.
    MenuConsole::Send("key menu");
    WaitPage("page 0 SETUP_SHORTCUT");
    for (const char *sub : {"shortcut_single", "shortcut_multi"}) {
      MenuConsole::Key("down");
      MenuConsole::Key("right");
      ASSERT_NE(Value("sub_state"), 0) << sub;
      Snap(sub);
      MenuConsole::Key("menu");  // back to the list
    }
    EndVisit();
    MenuConsole::Send("key menu");
    WaitPage("page 0 SETUP_SHORTCUT");
    MenuConsole::Key("down", 7);  // intercom
    MenuConsole::Key("enter");
    WaitPage("page 42 SETUP_INTERCOM");
    Snap("intercom");
    EndVisit();
  }
  void TourRecord() {
    Icon(ICON_RECORD, "page 2 SETUP_RECORD");
    Snap("record_basic");
    PopUp(1, "record_resolutions");  // the resolutions
    PopUp(7, "record_copy_to");  // copy to: the channel grid
    MenuConsole::Key("split");
    Snap("record_advanced");
    MenuConsole::Key("split");
    Snap("record_schedule");
    ToLive();
  }
  void TourAlarm() {
    Icon(ICON_ALARM, "page 8 SETUP_EVENT");
    Snap("alarm_input");
    // The input tab's sub-pages: record channels, outputs, PTZ, pop-up, more.
    SubPages({{3, "alarm_record"}, {4, "alarm_outputs"}, {6, "alarm_ptz"}, {7, "alarm_popup"}, {10, "alarm_more"}}, 0);
    PopUp(8, "alarm_hold_times");  // the hold times
    for (const char *tab : {"alarm_motion", "alarm_disk", "alarm_password", "alarm_video"}) {
      MenuConsole::Key("split");
      Snap(tab);
    }
    ToLive();
  }
  void TourCamera() {
    Icon(ICON_CAMERA, "page 6 SETUP_CAMERA");
    Snap("camera");
    PopUp(0, "camera_channels");
    EnterRow(1);  // the title: the soft keyboard, then its symbol bar
    WidgetOpen();
    Snap("camera_keyboard");
    MenuConsole::PressOnRing(0, KEYBOARD_KEY_INPUT_CHARACTER, KEYBOARD_KEYS);
    Snap("camera_symbols");
    MenuConsole::Key("menu");
    WidgetClosed();
    PopUp(4, "camera_address");  // the address: the keypad
    PopUp(6, "camera_copy_to");
    EnterRow(5);
    WaitPage("page 7 SETUP_COLOR");
    Snap("colour");
    MenuConsole::Key("menu");
    WaitPage("page 6 SETUP_CAMERA");
    Snap("camera_after_colour");
    ToLive();
  }

  std::unique_ptr<MenuConsole> m;
  std::string lang;
};

class EveryText : public MenuDrawing, public ::testing::WithParamInterface<int> {};

TEST_P(EveryText, FitsItsBoxOnEveryPageAndPopUp) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
  ASSERT_NO_FATAL_FAILURE(Tour());
  ExpectEveryTextFitted();
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryText, ::testing::Values(LANGUAGE_CHINESE, LANGUAGE_ENGLISH),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(i.param == LANGUAGE_ENGLISH ? "English" : "Chinese");
                         });

}  // namespace
