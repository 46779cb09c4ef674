// The menus of a running recorder as a person sees them, driven through the
// board console: every page, tab, sub-page and pop-up visited in Chinese
// and in English (the backup page with a stick, the log with its longest
// note among them) with every text fitting its box; the pictures around
// the pop-ups (the camera page after the colour panel, a refused preset, a
// "please wait" over its question, the confirmation boxes' titles, the hold
// times); number boxes that start from what is typed and refuse what is out
// of range; option lists that open at the value shown; the record page's
// notes; the schedule and the motion grid painted by dragging; a log item
// longer than its row going on in the row below; the colour panel's
// sliders named in full; an option list's border kept over its lit row;
// the soft keyboard's letters following Caps; the rights sub-pages saying
// that a channel right covers every channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "platform/language.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_keypad.h"
#include "tests/process/menu_console.h"
#include "tests/process/menu_fixture.h"
#include "tests/support/osd_text.h"
#include "tests/support/param_files.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr int kMenuX = 75, kMenuY = 40;    // the menu area's origin on the work page
constexpr int kSmallVga = 7;               // VGA mode of 800 x 600: work page = screen
constexpr Rgb kOsdBlue{0, 0, 255};         // the caret's cell and a lit value
constexpr Rgb kYellow{255, 255, 0};        // the stripes of a watched motion cell
// The tour of every page in parts, each drawing more than 500 texts.
constexpr int kTourParts = 3;
constexpr const char *kTourPartNames[kTourParts] = {"LiveRecordAlarm", "CameraNetworkUsers",
                                                    "SystemDisplayLogAndLivePages"};
// Main menu icons.
enum : int { ICON_RECORD = 0, ICON_ALARM = 1, ICON_CAMERA = 2, ICON_NETWORK = 3, ICON_USER = 4, ICON_SYSTEM = 5,
             ICON_DISPLAY = 6, ICON_LOG = 7 };

class MenuDrawing : public MenusOnTempRoot {
 protected:
  // A recorder on factory settings changed by edit, in `language`, the
  // menus unlocked and the text count started afresh.
  template <typename Edit>
  void Start(int language, Edit edit) {
    ASSERT_NO_FATAL_FAILURE(StartMenus(language, [&](DVRSETUP &s) {
      edit(s);
      scale = s.Display.VGAMode == kSmallVga ? 1.0 : 1024.0 / 800.0;
    }));
    m->Send("texts reset");
  }
  void Start(int language) {
    Start(language, [](DVRSETUP &) {});
  }
  // In English on a VGA monitor of 800 x 600 (the work page's pixels), with
  // the font loaded for comparing texts on the pictures.
  template <typename Edit>
  void StartSmall(Edit edit) {
    Start(LANGUAGE_ENGLISH, [&](DVRSETUP &s) {
      s.Display.VGAMode = kSmallVga;
      edit(s);
    });
    ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_ENGLISH), 0);
  }
  // A text shown whole in white at a work-page point (800 x 600 only).
  static ::testing::AssertionResult Shows(const Picture &p, const char *text, int x, int y) {
    const auto [white, inked] = TextShown(p, text, (uint32_t)x, (uint32_t)y);
    if (inked > 0 && white == inked) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" at " << x << "," << y << ": " << white << " of "
                                         << inked << " ink pixels white";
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
  int Sx(int x) const { return (int)(x * scale + 0.5); }
  int Sy(int y) const { return (int)(y * scale + 0.5); }
  // A drag with the left button from one work-page point to another.
  void Drag(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    MenuConsole::Send("mouse drag " + std::to_string(Sx(x1)) + " " + std::to_string(Sy(y1)) + " " +
                      std::to_string(Sx(x2)) + " " + std::to_string(Sy(y2)));
  }
  std::string Param(const char *file) { return ReadFileBytes(root.Path(std::string("/home/param/") + file)); }

  // Every page, tab, sub-page and pop-up of the menus in one language,
  // each kept as a picture, in three parts (each a recorder of its own: on
  // a busy machine, with the sanitizer, the whole tour takes minutes).
  void Tour(int part) {
    if (part == 0) {
      Snap("live");
      FromLive("menu", "page 0 SETUP_SHORTCUT", "shortcut");
      EndVisit();
      ASSERT_NO_FATAL_FAILURE(TourRecord());
      ASSERT_NO_FATAL_FAILURE(TourAlarm());
    } else if (part == 1) {
      ASSERT_NO_FATAL_FAILURE(TourCamera());
      ASSERT_NO_FATAL_FAILURE(TourNetwork());
      ASSERT_NO_FATAL_FAILURE(TourUsers());
    } else {
      // A stick for the backup page.
      m->Send("usb insert back1 1024");
      ASSERT_TRUE(MenuConsole::WaitMounted({"/usba"}, MenuConsole::kStepMs)) << m->Send("usb list");
      ASSERT_NO_FATAL_FAILURE(TourSystem());
      Icon(ICON_DISPLAY, "page 32 SETUP_DISPLAY");
      Snap("display");
      ToLive();
      ASSERT_NO_FATAL_FAILURE(TourLog());
      ASSERT_NO_FATAL_FAILURE(TourLivePages());
    }
  }
  void TourNetwork() {
    Icon(ICON_NETWORK, "page 9 SETUP_NETWORK");
    Snap("network_base");
    PopUp(1, "network_address");  // the address: its edit box over the box, the keypad under it
    // The base tab's refusals, each in its message box: the subnet's
    // broadcast address at Apply, a group address typed as the MAC.
    EnterRow(1);
    MenuConsole::TypeOnKeypad("192168000255");
    WidgetClosed();
    EnterRow(9);
    WidgetOpen();
    Snap("network_broadcast_refused");
    MenuConsole::Key("enter");  // the message box's OK
    WidgetClosed();
    EnterRow(4);  // the MAC: "01" typed over its first two digits, a group address
    MenuConsole::TypeOnKeyboard("01");
    WidgetOpen();
    Snap("network_mac_refused");
    MenuConsole::Key("enter");
    WidgetClosed();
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
    // The clock set to the day's last second: the system log's longest
    // note (the time set and the time before), a record file closed by
    // the hour's turn and a second day in the search list.
    EnterRow(3);
    MenuConsole::TypeOnKeypad("235959");
    WidgetClosed();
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
    ASSERT_NO_FATAL_FAILURE(TourBackup());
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
  // From the search list's days (the first day's first file closed, a
  // stick inserted): the backup page of a time range and its channel
  // panel, then of a file ticked in the list; back to the days.
  void TourBackup() {
    MenuConsole::Key("enter");  // the first day: its files
    MenuConsole::Key("right");  // the first file
    MenuConsole::Key("enter");  // play or back up?
    MenuConsole::Key("right");  // back up
    MenuConsole::Key("enter");
    WaitPage("page 33 SETUP_BACKUP");
    Snap("backup_range");
    EnterRow(6);  // the channels
    ASSERT_EQ(Value("sub_state"), 1) << MenuConsole::Menu();
    Snap("backup_channels");
    MenuConsole::Key("menu");
    ASSERT_EQ(Value("sub_state"), 0) << MenuConsole::Menu();
    MenuConsole::Key("menu");  // back to the list, on the file
    WaitPage("page 78 SETUP_SEARCH");
    MenuConsole::Key("right");  // its box, ticked
    MenuConsole::Key("enter");
    MenuConsole::Key("up");  // the backup button
    MenuConsole::Key("enter");
    WaitPage("page 33 SETUP_BACKUP");
    Snap("backup_files");
    MenuConsole::Key("menu");
    WaitPage("page 78 SETUP_SEARCH");
    MenuConsole::Key("menu");  // back to the days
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

  double scale = 1.0;  // work page to the VGA monitor
};

// Language and part of the tour.
class EveryText : public MenuDrawing, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(EveryText, FitsItsBoxOnEveryPageAndPopUp) {
  const auto [language, part] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(language));
  ASSERT_NO_FATAL_FAILURE(Tour(part));
  ExpectEveryTextFitted();
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryText,
                         ::testing::Combine(::testing::Values(LANGUAGE_CHINESE, LANGUAGE_ENGLISH),
                                            ::testing::Range(0, kTourParts)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &i) {
                           return std::string(std::get<0>(i.param) == LANGUAGE_ENGLISH ? "English" : "Chinese") +
                                  "_" + kTourPartNames[std::get<1>(i.param)];
                         });

// Camera page: channel 1's address is 5; "12" typed gives 12 (never 512),
// "300" is refused with its message and the address stays; Apply stores
// what the box shows.
TEST_F(MenuDrawing, ANumberTypedIntoItsBoxReplacesTheValueAndOneOutOfRangeIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &s) { s.Camera[0].PTZAddress = 5; }));
  Icon(ICON_CAMERA, "page 6 SETUP_CAMERA");
  auto address = [&] {
    CAMERA_SETUP c{};
    const std::string conf = Param("camera.conf");
    if (conf.size() >= sizeof c) std::memcpy(&c, conf.data(), sizeof c);
    return c.PTZAddress;
  };
  auto apply = [&] {
    const int saves = SystemLogItems(root.Path("/hdda/SysLog.log"), LOG_CHANGE_CONFIG);
    EnterRow(8);
    ASSERT_TRUE(WaitFor([&] { return SystemLogItems(root.Path("/hdda/SysLog.log"), LOG_CHANGE_CONFIG) > saves; },
                        MenuConsole::kStepMs));
    WidgetClosed();
  };
  EnterRow(4);
  WidgetOpen();
  EXPECT_TRUE(Shows(Snap("address_open"), "5", kMenuX + 210 + 6, kMenuY + 76 + 39 * 4 + 5)) << "the box opens on the value";
  MenuConsole::TypeOnKeypad("12");
  WidgetClosed();
  ASSERT_NO_FATAL_FAILURE(apply());
  EXPECT_EQ(address(), 12u);
  EnterRow(4);
  MenuConsole::TypeOnKeypad("300");
  WidgetOpen();
  const Picture refused = Snap("address_refused");
  EXPECT_TRUE(Shows(refused, "Invalid input", kMenuX + 240 + (320 - 13 * 12) / 2, kMenuY + 180 + 60))
      << "the refusal's message";
  MenuConsole::Key("enter");
  WidgetClosed();
  ASSERT_NO_FATAL_FAILURE(apply());
  EXPECT_EQ(address(), 12u) << "never 255, nor 44 (300's low byte)";
  EXPECT_TRUE(Shows(Snap("address_kept"), "12", kMenuX + 210 + 6, kMenuY + 76 + 39 * 4 + 5));
}

// An option list opens at the value its box shows: Enter at once keeps the
// time zone (GMT+08:00, never the list's first, GMT-12:00), the hold time
// list opens on 15 s and the channel grid on channel 3.
TEST_F(MenuDrawing, OptionListsOpenAtTheValueShown) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &) {}));
  Icon(ICON_SYSTEM, "page 16 SETUP_SYSTEM");
  const std::string before = Param("system.conf");
  EnterRow(1);
  WidgetOpen();
  EXPECT_GT(Value("list_row"), 0) << "not the first zone";
  Snap("zones_open");
  MenuConsole::Key("enter");
  WidgetClosed();
  EXPECT_TRUE(Shows(Snap("zone_kept"), "GMT+08:00", kMenuX + 210 + 6, kMenuY + 84 + 36 + 5));
  EnterRow(6);  // Apply
  EXPECT_EQ(Param("system.conf"), before) << "the zone stored is the one it was";
  ToLive();
  Icon(ICON_ALARM, "page 8 SETUP_EVENT");
  EnterRow(0);  // alarm input 3
  MenuConsole::ChooseListRow(2);
  EnterRow(0);
  EXPECT_EQ(Value("list_row"), 2) << "the channel grid on input 3";
  MenuConsole::Key("menu");
  WidgetClosed();
  EnterRow(8);
  EXPECT_EQ(Value("list_row"), 2) << "the hold times on 15 s (5, 10, 15, ...)";
  Snap("hold_times_open");
}

// Pop-ups and panels leave the page they stand on whole: the colour
// panel's strip is gone from beside the camera page, the symbol bar stands
// under the keyboard (the "Copy to" row stays), an address's edit box
// stands on its own value box, a refused preset's message stands over the
// page drawn, the confirmation boxes carry their title, and a hold time
// reads "15 s".
TEST_F(MenuDrawing, PopUpsLeaveThePageTheyStandOnWhole) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &) {}));
  Icon(ICON_CAMERA, "page 6 SETUP_CAMERA");
  EnterRow(5);
  WaitPage("page 7 SETUP_COLOR");
  MenuConsole::Key("menu");
  WaitPage("page 6 SETUP_CAMERA");
  const Picture camera = Snap("camera_after_colour");
  // The colour panel stood at (20, 250), 450 x 260: left of the page only the cameras show.
  EXPECT_EQ(MenuConsole::Count(camera, 20, 250, kMenuX - 20, 260, kMenuPanel, 4), 0);
  EnterRow(1);  // the title's keyboard and its symbol bar
  MenuConsole::PressOnRing(0, KEYBOARD_KEY_INPUT_CHARACTER, KEYBOARD_KEYS);
  EXPECT_TRUE(Shows(Snap("camera_symbols"), "Copy to", kMenuX + 50, kMenuY + 418 + 6));
  MenuConsole::Key("menu");
  WidgetClosed();
  ToLive();

  Icon(ICON_NETWORK, "page 9 SETUP_NETWORK");
  EnterRow(1);  // the IP address
  WidgetOpen();
  // The caret's blue cell on the address's own box (the row at 96 + 36).
  const Picture address = Snap("address_edit");
  EXPECT_GT(MenuConsole::Count(address, kMenuX + 210 + 6, kMenuY + 132 + 5, 12, 24, kOsdBlue, 8), 100);
  EXPECT_EQ(MenuConsole::Count(address, kMenuX + 210 + 6, kMenuY + 168 + 5, 12, 24, kOsdBlue, 8), 0)
      << "nothing of the edit box on the next row";
  MenuConsole::Key("menu");
  WidgetClosed();
  ToLive();

  Icon(ICON_ALARM, "page 8 SETUP_EVENT");
  const Picture input = Snap("alarm_input");
  EXPECT_TRUE(Shows(input, "15 s", kMenuX + 210 + 6, kMenuY + 84 + 36 * 8 + 5)) << "one blank before the unit";
  EnterRow(6);  // linked PTZ
  ASSERT_EQ(Value("sub_state"), 9) << MenuConsole::Menu();
  EnterRow(0);
  MenuConsole::ChooseListRow(1);  // camera 2
  EnterRow(1);  // the call preset: 300 is refused
  MenuConsole::TypeOnKeypad("300");
  WidgetOpen();
  const Picture refused = Snap("preset_refused");
  // The page stands whole left of the message box (at 200, 220 in the menu area).
  EXPECT_GT(MenuConsole::Count(refused, kMenuX + 10, kMenuY + 240, 180, 200, kMenuPanel, 4), 20000);
  MenuConsole::Key("enter");
  WidgetClosed();
  ToLive();

  Icon(ICON_SYSTEM, "page 16 SETUP_SYSTEM");
  MenuConsole::Key("split", 3);
  EnterRow(3);  // delete a log: the question, with the boxes' title "Notice"
  WidgetOpen();
  EXPECT_TRUE(Shows(Snap("question"), "Notice", kMenuX + 160 + (320 - 6 * 12) / 2, kMenuY + 145));
  MenuConsole::Key("down");  // Cancel
  MenuConsole::Key("enter");
  WidgetClosed();
}

// The record page says that one resolution serves every channel and what
// ends the frame rates offered (the budget the channels share, or the
// resolution), following a new resolution; on the schedule tab a drag
// paints every cell it crosses, from the cell where the button went down,
// and a press on Apply that moves a little before it is let go applies.
TEST_F(MenuDrawing, TheRecordPageSaysWhatTheResolutionAndRatesDependOnAndTheScheduleTakesADrag) {
  // Channels 2-16 at D1 and 12 frames a second: nothing of the budget is left for channel 1.
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &s) {
    for (int c = 1; c < 16; c++) {
      s.Record.RecBasic[c].Resolution = 0;
      s.Record.RecBasic[c].FrameRate = 4;
    }
  }));
  Icon(ICON_RECORD, "page 2 SETUP_RECORD");
  constexpr int kNoteX = kMenuX + 36, kResolutionNoteY = kMenuY + 96 + 36 * 6 + 5, kRateNoteY = kMenuY + 96 + 36 * 8 + 5;
  const Picture budget = Snap("record_budget");
  EXPECT_TRUE(Shows(budget, "Resolution: one for every channel", kNoteX, kResolutionNoteY));
  EXPECT_TRUE(Shows(budget, "Frame rate up to 2 FPS (budget of all channels)", kNoteX, kRateNoteY));
  // D1 for every channel at its top rate: within the budget, the resolution ends the list.
  EnterRow(1);
  MenuConsole::ChooseListRow(0);
  WidgetClosed();
  EXPECT_TRUE(Shows(Snap("record_d1"), "Frame rate up to 6 FPS (this resolution's top)", kNoteX, kRateNoteY));

  // The schedule: "none" chosen on the legend, dragged from Monday 02 h to
  // Wednesday 10 h; every cell of the line between them loses its recording.
  MenuConsole::Key("split", 2);
  ASSERT_EQ(Value("sub_state"), 2) << MenuConsole::Menu();
  auto cell = [](int day, int hour, int *x, int *y) {
    *x = kMenuX + 76 + 20 * hour + 10;
    *y = kMenuY + 189 + 24 * day + 10;
  };
  Click(kMenuX + 36 + 10, kMenuY + 132 + 10);
  int x1, y1, x2, y2;
  cell(1, 2, &x1, &y1);
  cell(3, 10, &x2, &y2);
  Drag(x1, y1, x2, y2);
  ASSERT_TRUE(MenuConsole::WaitMenu("item 8\n")) << "the cursor on Wednesday, where the drag ended\n"
                                                   << MenuConsole::Menu();
  Snap("schedule_dragged");
  const std::string before = Param("record.conf");
  // Apply clicked by a hand that shakes: the button goes down, the pointer
  // moves 3 pixels, the button comes up; a click, not a drag that is lost.
  constexpr int kApplyX = kMenuX + 355, kApplyY = kMenuY + 495;
  Drag(kApplyX, kApplyY, kApplyX + 3, kApplyY + 2);
  ASSERT_TRUE(WaitFor([&] { return Param("record.conf") != before; }, MenuConsole::kStepMs)) << MenuConsole::Menu();
  RECORD_SETUP r{};
  const std::string conf = Param("record.conf");
  ASSERT_GE(conf.size(), sizeof r);
  std::memcpy(&r, conf.data(), sizeof r);
  const auto &plan = r.RecBasic[0].Schedule;
  for (const auto &dh : {std::pair{1, 2}, std::pair{1, 3}, std::pair{2, 6}, std::pair{3, 9}, std::pair{3, 10}})
    EXPECT_EQ(plan[dh.first][dh.second], SCHEDULE_NONE) << dh.first << " " << dh.second << " crossed";
  for (const auto &dh : {std::pair{1, 10}, std::pair{3, 2}, std::pair{0, 2}, std::pair{4, 10}, std::pair{2, 12}})
    EXPECT_NE(plan[dh.first][dh.second], SCHEDULE_NONE) << dh.first << " " << dh.second << " off the line";
}

// A log item longer than its row (a clock change's note gives the time set
// and the time before) goes on in the row below it, under its text and
// with no time of its own, never on the page's right margin or frame; no
// text of the list is cut.
TEST_F(MenuDrawing, ALogItemLongerThanItsRowGoesOnInTheRowBelowInsideThePage) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &) {}));
  Icon(ICON_SYSTEM, "page 16 SETUP_SYSTEM");
  EnterRow(3);  // the time
  MenuConsole::TypeOnKeypad("093000");
  WidgetClosed();
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string &t : SystemLogMessages(root.Path("/hdda/SysLog.log")))
          if (t.rfind("Clock set to ", 0) == 0) return true;
        return false;
      },
      MenuConsole::kStepMs));
  ToLive();
  FromLive("log", "page 27 SETUP_LOG", "log_form");
  m->Send("texts reset");
  Click(kMenuX + 418 + 54, kMenuY + 478 + 18);  // Search
  const Picture found = Snap("log_long_item");
  constexpr int kRowsTop = kMenuY + 88, kRowsHeight = 24 * 16, kRight = kMenuX + 650, kMargin = 18;
  constexpr int kTimeX = kMenuX + 18, kTextX = kMenuX + 188;
  constexpr Rgb kWhite{255, 255, 255};
  EXPECT_EQ(MenuConsole::Count(found, kRight - kMargin, kRowsTop, kMargin, kRowsHeight, kWhite, 40), 0)
      << "nothing on the margin or the frame";
  // One row with a time whose text goes on in the next row, which has none.
  auto ink = [&](int x, int r) { return MenuConsole::Count(found, x, kRowsTop + 24 * r, 150, 18, kWhite, 40); };
  int goes_on = 0;
  for (int r = 0; r + 1 < 16; r++) goes_on += ink(kTimeX, r) > 20 && ink(kTextX, r + 1) > 20 && ink(kTimeX, r + 1) == 0;
  EXPECT_EQ(goes_on, 1) << "the note goes on in the row below";
  const std::string texts = m->Send("texts");
  EXPECT_NE(texts.find(" cut 0\n"), std::string::npos) << texts;
}

// The colour panel names its sliders in full ("Contrast", never
// "Contr."), each name a margin in from the panel's frame and clear of its
// track.
TEST_F(MenuDrawing, TheColourPanelNamesItsSlidersInFullClearOfItsFrame) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &) {}));
  Icon(ICON_CAMERA, "page 6 SETUP_CAMERA");
  EnterRow(5);
  WaitPage("page 7 SETUP_COLOR");
  const Picture panel = Snap("colour_names");
  constexpr int kPanelX = 20, kPanelY = 250, kFrame = 2;  // where the panel opens; its frame's width
  const char *names[] = {"Brightness", "Contrast", "Saturation", "Hue"};
  for (int k = 0; k < 4; k++) {
    const int y = kPanelY + 60 + 35 * k + 6;
    EXPECT_TRUE(Shows(panel, names[k], kPanelX + 12, y)) << names[k];
    EXPECT_EQ(MenuConsole::Count(panel, kPanelX + kFrame, y, 12 - kFrame, 24, kMenuWhite, 40), 0)
        << names[k] << ": nothing between the frame and the name";
  }
}

// The motion grid lies over the camera whose area it marks, full screen:
// the picture shows through every cell, a watched cell striped; leaving
// the grid gives the live view its sixteen windows back.
TEST_F(MenuDrawing, TheMotionGridLiesOverItsCameraFullScreenAndLetsThePictureThrough) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &) {}));
  const std::vector<Rgb> colours = CameraColours(m->Send("camera"));
  ASSERT_EQ(colours.size(), 16u);
  Icon(ICON_ALARM, "page 8 SETUP_EVENT");
  MenuConsole::Key("split");  // the motion tab, camera 1
  EnterRow(2);                // the detection area: custom, the grid
  MenuConsole::ChooseListRow(1);
  ASSERT_TRUE(MenuConsole::WaitMenu("sub_state 15\n")) << MenuConsole::Menu();
  const Picture grid = Snap("motion_grid");
  // Away from the camera's number and title, in the four corners of the
  // screen: camera 1's picture between the stripes of watched cells.
  const int corners[4][2] = {{120, 60}, {520, 60}, {120, 380}, {520, 380}};
  for (const auto &c : corners) {
    const int area = 180 * 100;
    EXPECT_GT(MenuConsole::Count(grid, c[0], c[1], 180, 100, colours[0], 24), area / 3) << c[0] << "," << c[1];
    EXPECT_GT(MenuConsole::Count(grid, c[0], c[1], 180, 100, kYellow, 24), area / 8) << c[0] << "," << c[1];
  }
  MenuConsole::Key("menu");
  ASSERT_EQ(Value("sub_state"), 1) << MenuConsole::Menu();
  ToLive();
  // Camera 16 in the last window again.
  EXPECT_GT(MenuConsole::Count(Snap("live_after_grid"), 620, 460, 100, 60, colours[15], 24), 3000);
}

// An option list's border stays whole over its lit row: the two lines of
// the frame (light outside, dark inside) above the first row lit, in the
// date formats' short list and in the time zones' scrolling one (and under
// the fourth row of its window, lit too).
TEST_F(MenuDrawing, AnOptionListKeepsItsBorderOverItsLitRow) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &s) { s.System.TimeZone = 0; }));
  constexpr Rgb kLight{90, 90, 222}, kDark{8, 8, 8};  // the panel pictures' border lines
  // The lit row's pixels (the focus blue) in the list's place: their top
  // and bottom lines and their left and right ends.
  struct Box {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  };
  auto lit = [](const Picture &p) {
    Box b;
    for (uint32_t y = 0; y < p.height; y++)
      for (uint32_t x = 0; x < p.width; x++)
        if (Near(p.At(x, y), kMenuFocus, 12)) {
          b.left = std::min(b.left, (int)x), b.right = std::max(b.right, (int)x);
          b.top = std::min(b.top, (int)y), b.bottom = std::max(b.bottom, (int)y);
        }
    return b;
  };
  // Pixels of a colour on line y over the lit row's width.
  auto line = [](const Picture &p, const Box &b, int y, Rgb c) {
    return MenuConsole::Count(p, b.left, y, b.right - b.left + 1, 1, c, 12);
  };
  Icon(ICON_SYSTEM, "page 16 SETUP_SYSTEM");
  for (const auto &[row, name] : {std::pair{0, "date_formats"}, std::pair{1, "zones"}}) {
    SCOPED_TRACE(name);
    EnterRow(row);
    WidgetOpen();
    ASSERT_EQ(Value("list_row"), 0) << "the first row lit";
    const Picture open = Snap(std::string(name) + "_first_lit");
    const Box b = lit(open);
    ASSERT_GT(b.right - b.left, 200) << "a lit row";
    const int width = b.right - b.left + 1;
    EXPECT_EQ(line(open, b, b.top - 1, kDark), width) << "the frame's inner line over the lit row";
    EXPECT_EQ(line(open, b, b.top - 2, kLight), width) << "the frame's outer line over the lit row";
    if (row == 1) {
      MenuConsole::Key("down", 3);  // the window's fourth row
      const Picture last = Snap("zones_fourth_lit");
      const Box l = lit(last);
      EXPECT_EQ(line(last, l, l.bottom + 1, kDark), l.right - l.left + 1) << "the frame's inner line under it";
      EXPECT_EQ(line(last, l, l.bottom + 2, kLight), l.right - l.left + 1) << "the frame's outer line under it";
    }
    MenuConsole::Key("menu");
    WidgetClosed();
  }
}

// The soft keyboard's letter keys show capitals while Caps is on and small
// letters after it is pressed again, as the letters they type.
TEST_F(MenuDrawing, TheKeyboardsLettersFollowCaps) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &) {}));
  // A key label (16-pixel font, dark on the key's grey) at (x, y).
  auto label_at = [](const Picture &p, char c, int x, int y) {
    constexpr Rgb kKeyInk{8, 8, 8}, kKeyFace{107, 107, 107};
    uint8_t cell[16 * 16];
    int w = 0, h = 0;
    if (!Font_Glyph(16, (uint8_t)c, 0, cell, &w, &h)) return false;
    for (int r = 0; r < h; r++)
      for (int k = 0; k < w; k++)
        if (!Near(p.At((uint32_t)(x + k), (uint32_t)(y + r)), cell[r * w + k] ? kKeyInk : kKeyFace, 16)) return false;
    return true;
  };
  // The letters of the keyboard's second row, key by key 23 pixels apart
  // from the "q" key's label: how many show in that case.
  const std::string small = "qwertyuiop", capitals = "QWERTYUIOP";
  auto shown = [&](const Picture &p, int x, int y, const std::string &letters) {
    int n = 0;
    for (size_t j = 0; j < letters.size(); j++) n += label_at(p, letters[j], x + 23 * (int)j, y);
    return n;
  };
  Icon(ICON_USER, "page 20 SETUP_USER");
  MenuConsole::Key("up", 3);  // Add
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 1) << MenuConsole::Menu();
  MenuConsole::Key("enter");  // the name: the keyboard
  WidgetOpen();
  const Picture before = Snap("keyboard_small");
  int qx = -1, qy = -1;
  for (uint32_t y = 0; y + 16 < before.height && qx < 0; y++)
    for (uint32_t x = 0; x + 8 < before.width && qx < 0; x++)
      if (label_at(before, 'q', (int)x, (int)y)) qx = (int)x, qy = (int)y;
  ASSERT_GE(qx, 0) << "the q key";
  EXPECT_EQ(shown(before, qx, qy, small), 10);
  MenuConsole::PressOnRing(0, KEYBOARD_KEY_CAPS, KEYBOARD_KEYS);
  const Picture caps = Snap("keyboard_caps");
  EXPECT_EQ(shown(caps, qx, qy, capitals), 10) << "capitals while Caps is on";
  EXPECT_EQ(shown(caps, qx, qy, small), 0);
  MenuConsole::PressOnRing(KEYBOARD_KEY_CAPS, KEYBOARD_KEY_CAPS - 10, KEYBOARD_KEYS);  // "q" types "Q"
  MenuConsole::PressOnRing(KEYBOARD_KEY_CAPS - 10, KEYBOARD_KEY_CAPS, KEYBOARD_KEYS);
  const Picture after = Snap("keyboard_small_again");
  EXPECT_EQ(shown(after, qx, qy, small), 10) << "small letters once Caps is pressed again";
  EXPECT_EQ(shown(after, qx, qy, capitals), 0);
  MenuConsole::PressOnRing(KEYBOARD_KEY_CAPS, KEYBOARD_KEY_ENTER, KEYBOARD_KEYS);
  WidgetClosed();
  EXPECT_EQ(MenuConsole::Values()[0], "Q") << "the name typed";
}

// Each rights sub-page says under its rows that its channel rights cover
// every channel (none of them is for some channels only).
TEST_F(MenuDrawing, TheRightsSubPagesSayAChannelRightCoversEveryChannel) {
  ASSERT_NO_FATAL_FAILURE(StartSmall([](DVRSETUP &) {}));
  Icon(ICON_USER, "page 20 SETUP_USER");
  MenuConsole::Key("up", 3);  // Add
  MenuConsole::Key("enter");
  MenuConsole::Key("down", 3);  // the rights
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 3) << MenuConsole::Menu();
  // The note a row's gap under the eight rows, at the boxes' left.
  constexpr int kNoteX = kMenuX + 30, kNoteY = kMenuY + 96 + 36 * 9;
  EXPECT_TRUE(Shows(Snap("rights_local_note"), "Search, playback right covers every channel", kNoteX, kNoteY));
  MenuConsole::Key("split");
  ASSERT_EQ(Value("sub_state"), 4) << MenuConsole::Menu();
  EXPECT_TRUE(Shows(Snap("rights_network_note"), "Playback, live view rights cover every channel", kNoteX, kNoteY));
  const std::string texts = m->Send("texts");
  EXPECT_NE(texts.find(" cut 0\n"), std::string::npos) << texts;
}

}  // namespace
