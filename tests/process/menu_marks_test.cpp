// What the menus of a running recorder mark on the monitor and where, as
// a person driving them through the board console sees it, in Chinese and
// in English: an edit box over its own value box, a check row's caption
// plain again once the cursor left it, an option list's lit row inside the
// list, the cursor on an empty value box and on a motion grid just opened,
// the digit 4 in a channel list drawn as heavy as the other digits; and the
// motion grid taking every click and a drag to the screen's edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "tests/process/menu_console.h"
#include "tests/process/menu_fixture.h"
#include "tests/support/osd_text.h"

namespace {

constexpr int kMenuX = 75, kMenuY = 40;  // the menu area's origin on the work page
constexpr int kSmallVga = 7;             // VGA mode of 800 x 600: work page = screen
constexpr Rgb kOsdBlue{0, 0, 255};       // a lit value, a lit caption, the caret's cell
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kYellow{255, 255, 0};      // the stripes of a watched motion cell
enum : int { ICON_ALARM = 1, ICON_USER = 4, ICON_SYSTEM = 5 };
// Rows of the page forms: value boxes at x 210, 320 x 34, 36 apart.
constexpr int kBoxX = 210, kBoxW = 320, kBoxH = 34, kPitch = 36, kValueDx = 6, kValueDy = 5;
constexpr int kSystemRowY = 84;  // the system page's first row (the alarm page's too)
// The option lists: drawn from 2 pixels left of the box they open from;
// rows of 34; a short list's rows 322 wide, a scrolling list's frame 341
// with its scroll bar from 321.
constexpr int kListDx = -2, kListRowH = 34, kShortRowW = 322, kScrollBarX = 321, kFrameW = 341, kFrameH = 135;
// Motion grid cells on the 800 x 600 work page (PAL): 22 x 18 of 36 x 33.
constexpr int kCellW = 36, kCellH = 33, kColumns = 22, kRows = 18;

class MenuMarks : public MenusOnTempRoot {
 protected:
  // On a VGA monitor of 800 x 600 (the work page's pixels).
  void StartSmall(int language) {
    StartMenus(language, [](DVRSETUP &s) { s.Display.VGAMode = kSmallVga; });
  }
  Picture Snap(const std::string &name) { return m->Monitor("marks_" + lang + "_" + name); }
  static long Value(const std::string &name) { return MenuConsole::MenuValue(name); }
  // The cursor of the sub-page shown moved down to row `to`.
  static void ToRow(int to) {
    for (int i = 0; i < 40 && Value("item") != to; i++) MenuConsole::Key("down");
    ASSERT_EQ(Value("item"), to) << MenuConsole::Menu();
  }
  static void EnterRow(int to) {
    ASSERT_NO_FATAL_FAILURE(ToRow(to));
    MenuConsole::Key("enter");
  }
  static void WidgetOpen() {
    ASSERT_EQ(MenuConsole::Menu().find("widget none"), std::string::npos) << MenuConsole::Menu();
  }
  static void WidgetClosed() { ASSERT_TRUE(MenuConsole::WaitMenu("widget none\n")) << MenuConsole::Menu(); }
  static int Count(const Picture &p, int x, int y, int w, int h, Rgb c, int tolerance = 12) {
    return MenuConsole::Count(p, x, y, w, h, c, tolerance);
  }
  // A box row's value box on the work page (row k of a page whose first row is at y0).
  static int BoxY(int y0, int k) { return kMenuY + y0 + kPitch * k; }
};

class MenuMarksIn : public MenuMarks, public ::testing::WithParamInterface<int> {};

// System page, base tab: the date's edit box opens on the date's own box
// (its caret on the date, nothing of it on the time's row), as the time's
// does; on the disk tab, the disk rows' captions are plain again once the
// cursor went on; the time-zone list (scrolling) and the key-tone list
// (short) light their row inside the list.
TEST_P(MenuMarksIn, SystemPageEditBoxCheckCaptionsAndListRows) {
  ASSERT_NO_FATAL_FAILURE(StartSmall(GetParam()));
  ASSERT_EQ(OSD_FB_ReadFont(GetParam()), 0);
  MenuConsole::OpenFromMainMenu(ICON_SYSTEM, "page 16 SETUP_SYSTEM");
  constexpr int kDate = 2, kTime = 3, kZone = 1, kKeyTone = 5;
  const std::string date = MenuConsole::Values()[kDate];
  ASSERT_EQ(date.size(), 10u) << date;
  EnterRow(kDate);
  WidgetOpen();
  const Picture edit = Snap("date_edit");
  const int text_x = kMenuX + kBoxX + kValueDx;
  EXPECT_GT(Count(edit, text_x, BoxY(kSystemRowY, kDate) + kValueDy, 12, 24, kOsdBlue, 8), 100)
      << "the caret on the date's own box";
  EXPECT_EQ(Count(edit, kMenuX + kBoxX, BoxY(kSystemRowY, kTime), kBoxW, kBoxH, kOsdBlue, 8), 0)
      << "nothing of the edit box on the time's row";
  const auto [white, inked] = TextShown(edit, date.c_str(), text_x, BoxY(kSystemRowY, kDate) + kValueDy);
  EXPECT_TRUE(inked > 0 && white == inked) << "the date in the edit box: " << white << " of " << inked;
  MenuConsole::Key("menu");
  WidgetClosed();

  // The time zones: a scrolling list under the zone's box; its lit row
  // stops before the scroll bar.
  EnterRow(kZone);
  WidgetOpen();
  const Picture zones = Snap("zones");
  const int list_x = kMenuX + kBoxX + kListDx, zones_y = BoxY(kSystemRowY, kZone) + kPitch;
  EXPECT_GT(Count(zones, list_x, zones_y, kScrollBarX, kFrameH, kMenuFocus), 1000) << "a lit row";
  EXPECT_EQ(Count(zones, list_x + kScrollBarX - 4, zones_y, kFrameW - kScrollBarX + 4, kFrameH, kMenuFocus), 0)
      << "the lit row ends before the scroll bar";
  MenuConsole::Key("menu");
  WidgetClosed();
  // The key tone: a short list of two rows; its lit row ends inside them.
  EnterRow(kKeyTone);
  WidgetOpen();
  const Picture tones = Snap("key_tones");
  const int tones_y = BoxY(kSystemRowY, kKeyTone) + kPitch;
  EXPECT_GT(Count(tones, list_x, tones_y, kShortRowW, 2 * kListRowH, kMenuFocus), 1000) << "a lit row";
  EXPECT_EQ(Count(tones, list_x + kShortRowW - 4, tones_y, 12, 2 * kListRowH, kMenuFocus), 0)
      << "nothing lit on the list's right edge or past it";
  MenuConsole::Key("menu");
  WidgetClosed();

  // The disk tab: disks 1 and 2, each lit in turn, then Format.
  MenuConsole::Key("split", 2);
  ASSERT_EQ(Value("sub_state"), 2) << MenuConsole::Menu();
  constexpr int kDiskCaptionX = 60, kDiskRowY = 160, kFormat = 4;
  auto caption_lit = [&](const Picture &p, int r) {
    return Count(p, kMenuX + kDiskCaptionX, kMenuY + kDiskRowY + kPitch * r, 80, 24, kOsdBlue, 8);
  };
  ASSERT_NO_FATAL_FAILURE(ToRow(0));
  EXPECT_GT(caption_lit(Snap("disk_1_lit"), 0), 100) << "disk 1's caption lit";
  ASSERT_NO_FATAL_FAILURE(ToRow(1));
  const Picture second = Snap("disk_2_lit");
  EXPECT_EQ(caption_lit(second, 0), 0) << "disk 1's caption plain";
  EXPECT_GT(caption_lit(second, 1), 100) << "disk 2's caption lit";
  ASSERT_NO_FATAL_FAILURE(ToRow(kFormat));
  const Picture format = Snap("disk_format_lit");
  EXPECT_EQ(caption_lit(format, 0), 0);
  EXPECT_EQ(caption_lit(format, 1), 0) << "disk 2's caption plain";
}

// Alarm page: the disk tab's e-mail row plain again once the cursor went
// on; the channel list's 4 drawn with the strokes of the other digits;
// the motion grid opens with its cursor on the first cell, and keeps a
// cursor when a rectangle drawn with the keys ends.
TEST_P(MenuMarksIn, AlarmPageCheckCaptionDigitsAndGridCursor) {
  ASSERT_NO_FATAL_FAILURE(StartSmall(GetParam()));
  MenuConsole::OpenFromMainMenu(ICON_ALARM, "page 8 SETUP_EVENT");

  // The input's channel list under its box (row 0): the cells of 1 and 4.
  EnterRow(0);
  WidgetOpen();
  const Picture list = Snap("channel_list");
  const int list_x = kMenuX + kBoxX, list_y = BoxY(kSystemRowY, 0) + kPitch;
  constexpr int kCell = 34;
  // The width of the last inked row of a cell's white digit: the foot of
  // the 1 is a bar, the 4 ends in its stem.
  auto last_row = [&](int cell) {
    const int x = list_x + kCell * cell, y = list_y;
    for (int yy = y + kCell - 2; yy > y + 1; yy--) {
      const int n = Count(list, x + 2, yy, kCell - 4, 1, kWhite, 0);
      if (n > 0) return n;
    }
    return 0;
  };
  auto stem = [&](int cell) {  // the 1's stem: the white run across its middle row
    return Count(list, list_x + kCell * cell + 2, list_y + kCell / 2, kCell - 4, 1, kWhite, 0);
  };
  EXPECT_EQ(stem(0), 2) << "the 1's stem";
  EXPECT_EQ(last_row(3), stem(0)) << "the 4's stem under its bar, as wide as the 1's";
  MenuConsole::Key("menu");
  WidgetClosed();

  // The disk tab: the e-mail row (row 4 of the tab) lit, then Apply.
  MenuConsole::Key("split", 2);
  ASSERT_EQ(Value("sub_state"), 2) << MenuConsole::Menu();
  constexpr int kEmail = 3, kApply = 4, kEmailRow = 4, kCaptionX = 30;
  auto caption_lit = [&](const Picture &p) {
    return Count(p, kMenuX + kCaptionX, BoxY(kSystemRowY, kEmailRow) + kValueDy, 120, 24, kOsdBlue, 8);
  };
  ASSERT_NO_FATAL_FAILURE(ToRow(kEmail));
  EXPECT_GT(caption_lit(Snap("alarm_email_lit")), 100) << "the e-mail caption lit";
  ASSERT_NO_FATAL_FAILURE(ToRow(kApply));
  EXPECT_EQ(caption_lit(Snap("alarm_email_left")), 0) << "the e-mail caption plain";

  // The motion tab, camera 1: the detection area's custom grid.
  MenuConsole::Key("split", 4);
  ASSERT_EQ(Value("sub_state"), 1) << MenuConsole::Menu();
  EnterRow(2);
  MenuConsole::ChooseListRow(1);
  ASSERT_TRUE(MenuConsole::WaitMenu("sub_state 15\n")) << MenuConsole::Menu();
  // The cursor: a white frame 2 pixels in from a cell's edges, 2 thick.
  auto cursor = [](const Picture &p, int cell) {
    const int x = cell % kColumns * kCellW, y = cell / kColumns * kCellH;
    return Count(p, x + 4, y + 2, kCellW - 8, 2, kWhite, 0) + Count(p, x + 2, y + 4, 2, kCellH - 8, kWhite, 0);
  };
  const Picture opened = Snap("grid_opened");
  EXPECT_GT(cursor(opened, 0), 60) << "the cursor on the first cell";
  EXPECT_LT(cursor(opened, 1), 10);
  // A rectangle of cells 0 and 1 with the keys: Enter, right, Enter.
  MenuConsole::Key("enter");
  MenuConsole::Key("right");
  MenuConsole::Key("enter");
  const Picture ended = Snap("grid_rectangle_ended");
  EXPECT_GT(cursor(ended, 1), 60) << "the cursor stays where the rectangle ended";
  EXPECT_LT(cursor(ended, 0), 10);
}

// User page, Add: each of the four input rows (name, password, its
// confirmation, the rights) shows the cursor on its box, empty or not.
TEST_P(MenuMarksIn, AddUserPageShowsTheCursorOnEveryInputRow) {
  ASSERT_NO_FATAL_FAILURE(StartSmall(GetParam()));
  MenuConsole::OpenFromMainMenu(ICON_USER, "page 20 SETUP_USER");
  MenuConsole::Key("up", 3);  // Add
  MenuConsole::Key("enter");
  ASSERT_EQ(Value("sub_state"), 1) << MenuConsole::Menu();
  constexpr int kRowY = 96, kInputs = 4;
  auto lit = [&](const Picture &p, int k) {
    return Count(p, kMenuX + kBoxX + kValueDx, BoxY(kRowY, k) + kValueDy, kBoxW - 2 * kValueDx, 24, kOsdBlue, 8);
  };
  for (int k = 0; k < kInputs; k++) {
    SCOPED_TRACE(k);
    ASSERT_NO_FATAL_FAILURE(ToRow(k));
    const Picture p = Snap("add_user_row" + std::to_string(k));
    EXPECT_GE(lit(p, k), 12 * 24) << "the cursor on the row's box";
    for (int j = 0; j < kInputs; j++) {
      if (j == k) continue;
      EXPECT_EQ(lit(p, j), 0) << "row " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, MenuMarksIn, ::testing::Values(LANGUAGE_CHINESE, LANGUAGE_ENGLISH),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(i.param == LANGUAGE_ENGLISH ? "English" : "Chinese");
                         });

// The motion grid on the 1024 x 768 monitor, every cell watched: a drag
// clears its rectangle and the click after it clears its cell at once; a
// drag from the top left corner to the screen's right edge clears every
// column, the last two too, as a click at that edge turns the last column.
TEST_F(MenuMarks, TheMotionGridTakesTheClickAfterADragAndADragToTheScreensEdge) {
  ASSERT_NO_FATAL_FAILURE(StartMenus(LANGUAGE_ENGLISH, [](DVRSETUP &) {}));
  lang = "grid";
  MenuConsole::OpenFromMainMenu(ICON_ALARM, "page 8 SETUP_EVENT");
  MenuConsole::Key("split");
  EnterRow(2);
  MenuConsole::ChooseListRow(1);
  ASSERT_TRUE(MenuConsole::WaitMenu("sub_state 15\n")) << MenuConsole::Menu();
  uint32_t rows[kRows];
  for (uint32_t &r : rows) r = 0x3FFFFF;
  ASSERT_TRUE(MenuConsole::WaitMenu(MotionAreaWords(rows, kRows))) << "every cell watched\n" << MenuConsole::Menu();
  // Screen points of the 1024 x 768 monitor: a cell's centre.
  constexpr double kScale = 1024.0 / 800.0;
  auto sx = [&](int column) { return (int)((column * kCellW + kCellW / 2) * kScale); };
  auto sy = [&](int row) { return (int)((row * kCellH + kCellH / 2) * kScale); };
  auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  // Yellow in a cell (picture of 1024 x 768).
  auto watched = [&](const Picture &p, int column, int row) {
    return MenuConsole::CountWork(p, column * kCellW + 4, row * kCellH + 4, kCellW - 8, kCellH - 8, kYellow, 24);
  };

  // Cells (2, 2) to (4, 4) dragged clear; then one click on (10, 8).
  MenuConsole::Do("mouse move " + at(sx(2), sy(2)));
  MenuConsole::Do("mouse drag " + at(sx(2), sy(2)) + " " + at(sx(4), sy(4)));
  for (int r = 2; r <= 4; r++) rows[r] = 0x3FFFFF & ~0x1Cu;
  ASSERT_TRUE(MenuConsole::WaitMenu(MotionAreaWords(rows, kRows))) << MenuConsole::Menu();
  MenuConsole::Do("mouse move " + at(sx(10), sy(8)));
  MenuConsole::Do("mouse click");
  rows[8] &= ~(1u << 10);
  EXPECT_TRUE(MenuConsole::WaitMenu(MotionAreaWords(rows, kRows))) << "the first click after the drag\n"
                                                                  << MenuConsole::Menu();
  const Picture clicked = Snap("click_after_drag");
  EXPECT_EQ(watched(clicked, 10, 8), 0) << "the clicked cell clear";
  EXPECT_EQ(watched(clicked, 3, 3), 0) << "the dragged cells clear";
  EXPECT_GT(watched(clicked, 11, 8), 40) << "its neighbour watched";

  // A click at the screen's right edge turns the last column's cell.
  MenuConsole::Do("mouse move " + at(1015, sy(12)));
  MenuConsole::Do("mouse click");
  rows[12] &= ~(1u << 21);
  EXPECT_TRUE(MenuConsole::WaitMenu(MotionAreaWords(rows, kRows))) << "a click at the edge\n" << MenuConsole::Menu();

  // From the top left corner to the right edge near the bottom: every cell clear.
  MenuConsole::Do("mouse move 10 10");
  MenuConsole::Do("mouse drag 10 10 1015 760");
  for (uint32_t &r : rows) r = 0;
  EXPECT_TRUE(MenuConsole::WaitMenu(MotionAreaWords(rows, kRows))) << "the whole grid\n" << MenuConsole::Menu();
  const Picture dragged = Snap("drag_to_edge");
  for (int r = 0; r < kRows; r++)
    for (int c : {19, 20, 21}) EXPECT_EQ(watched(dragged, c, r), 0) << "row " << r << " column " << c;
}

}  // namespace
