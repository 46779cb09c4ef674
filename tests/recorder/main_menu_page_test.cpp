// The main menu of a running menu thread: its nine icons and their titles
// in Chinese and in English, the 3 x 3 arrow moves, the mouse, the entries
// (the user and display pages, the notice of a page not in this build and
// the way back to the main menu), and the ways out to live view.
#include <vector>

#include "platform/language/text_ids.h"
#include "recorder/menus/osd_main_menu.h"
#include "recorder/menus/osd_shortcut.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

constexpr uint16_t kLitIcon = 0x0017, kIcon = 0x14A5;

class MainMenu : public MenuPages {
 protected:
  // The main menu through the short-cut list, as a user opens it.
  void Open() {
    ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_MAIN);
  }
  // Icon k's top-left corner (TV and VGA share the layout from the menu origin).
  static int IconX(int k) { return MenuStartX + 100 + 190 * (k % 3); }
  static int IconY(int k) { return MenuStartY + 70 + 140 * (k / 3); }
  // The icon highlighted on the monitor, -1 none or several.
  int LitIcon() {
    const MonitorImage img = Monitor();
    int lit = -1;
    for (int k = 0; k < MAIN_MENU_ICONS; k++) {
      if (Count(img, IconX(k) + 4, IconY(k) + 4, 8, 8, kLitIcon) > 40) lit = lit < 0 ? k : -2;
    }
    return lit;
  }
};

TEST_F(MainMenu, NineIconsWithTheirTitlesInBothLanguages) {
  const struct {
    int language;
    const char *picture;
    const char *log_title;
  } cases[] = {{LANGUAGE_CHINESE, "main_menu_zh", "\xC8\xD5\xD6\xBE\xB2\xE9\xBF\xB4"}, {LANGUAGE_ENGLISH, "main_menu_en", "Log"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.picture);
    UseLanguage(c.language);
    Open();
    EXPECT_STREQ(main_menu[8].menu_title, c.log_title);
    const MonitorImage img = Monitor();
    for (int k = 0; k < MAIN_MENU_ICONS; k++) {
      EXPECT_GT(Count(img, IconX(k) + 4, IconY(k) + 4, 8, 8, k == 0 ? kLitIcon : kIcon), 40) << "icon " << k;
      // The title under the icon: white text in the 24-pixel row below it.
      EXPECT_GT(Count(img, IconX(k) - 20, IconY(k) + 85, 120, 24, OSD_COLOR_WHITE), 20) << "title " << k;
    }
    SavePicture(c.picture);
    Key(KEY_MENU);
    ASSERT_TRUE(WaitIdle());
  }
}

TEST_F(MainMenu, ArrowsWrapInsideTheGridAndTheMouseFollows) {
  Open();
  const struct {
    int from;
    uint32_t key;
    int to;
  } moves[] = {{0, KEY_UP, 6},    {6, KEY_RIGHT, 7}, {7, KEY_DOWN, 1},   {1, KEY_LEFT, 0},  {0, KEY_LEFT, 2},
               {2, KEY_RIGHT, 0}, {0, KEY_DOWN, 3},  {3, KEY_LEFT, 5},   {5, KEY_DOWN, 8},  {8, KEY_DOWN, 2},
               {2, KEY_UP2, 8},   {8, KEY_RIGHT2, 6}, {6, KEY_LEFT2, 8}, {8, KEY_DOWN2, 2}};
  for (const auto &m : moves) {
    SCOPED_TRACE(testing::Message() << m.from << " key " << m.key);
    ASSERT_EQ(Cursor(SETUP_MAIN), m.from);
    Key(m.key);
    EXPECT_EQ(Cursor(SETUP_MAIN), m.to);
    EXPECT_EQ(LitIcon(), m.to);
  }
  // The pointer: onto an icon highlights it; off every icon and onto the
  // icon already lit draws nothing; the icon's edge pixel is not on it.
  Mouse(MOUSE_MOVE, IconX(4) + 40, IconY(4) + 40);
  EXPECT_EQ(LitIcon(), 4);
  const uint32_t keys = Setup_GetStatus().keys;
  Mouse(MOUSE_MOVE, IconX(4) + 41, IconY(4) + 40);
  Mouse(MOUSE_MOVE, 20, 20);
  EXPECT_EQ(Setup_GetStatus().keys, keys + 2);
  EXPECT_EQ(LitIcon(), 4);
  EXPECT_EQ(OSD_HitTestMainMenu(IconX(3), IconY(3) + 10), -1);
  EXPECT_EQ(OSD_HitTestMainMenu(IconX(3) + 1, IconY(3) + 10), 3);
  EXPECT_EQ(OSD_HitTestMainMenu(MenuStartX + 600, MenuStartY + 495), -1) << "the exit button is not tested";
}

TEST_F(MainMenu, EntriesOpenTheirPagesOrTheNoticeThatComesBack) {
  // A build whose alarm page is left out: its icon shows the notice.
  static std::vector<SetupPageModule> modules(kSetupPageModules, kSetupPageModules + kSetupPageModuleCount);
  for (SetupPageModule &m : modules) {
    if (m.id == SETUP_EVENT) m = SetupPageModule{SETUP_EVENT, "SETUP_EVENT", nullptr, nullptr};
  }
  Setup_InstallPageModules(modules.data(), (int)modules.size());
  Open();
  // Record, camera, users and display: their pages; the menu key brings the main menu back.
  const struct {
    int cursor, page;
  } built[] = {{0, SETUP_RECORD}, {2, SETUP_CAMERA}, {4, SETUP_USER}, {6, SETUP_DISPLAY}};
  for (const auto &b : built) {
    SCOPED_TRACE(b.page);
    Mouse(MOUSE_MOVE, IconX(b.cursor) + 40, IconY(b.cursor) + 40);
    Key(KEY_ENTER);
    EXPECT_EQ(Page(), b.page);
    Key(KEY_MENU);
    EXPECT_EQ(Page(), SETUP_MAIN);
    EXPECT_EQ(Cursor(SETUP_MAIN), b.cursor) << "the main menu keeps its cursor";
    EXPECT_EQ(LitIcon(), b.cursor);
  }
  // Alarm (left out of this build) by a click: the notice, acknowledged back to the main menu.
  Click(IconX(1) + 40, IconY(1) + 40);
  EXPECT_EQ(Page(), SETUP_NOTICE);
  EXPECT_STREQ(pmsg_box[0].menu_title, Language_Text(kTextPageNotAvailable));
  SavePicture("main_menu_notice");
  Key(KEY_ENTER);
  EXPECT_EQ(Page(), SETUP_MAIN);
  EXPECT_EQ(Setup_GetStatus().visiting, 1);
  // Exit icon, the menu key and a right click end the visit.
  for (uint32_t how : {(uint32_t)KEY_ENTER, (uint32_t)KEY_MENU, (uint32_t)MOUSE_RIGHT_KEY}) {
    SCOPED_TRACE(how);
    if (Setup_GetStatus().visiting == 0) Open();
    if (how == KEY_ENTER) Mouse(MOUSE_MOVE, IconX(8) + 40, IconY(8) + 40);
    if (how == MOUSE_RIGHT_KEY) Mouse(how, 300, 300);
    else Key(how);
    ASSERT_TRUE(WaitIdle());
  }
}

TEST_F(MainMenu, OpenedOnlyWithTheSetUpRight) {
  gp_setup_param->User[0].LocalAccess.SysSetup = 0;
  ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
  Key(KEY_ENTER);
  EXPECT_EQ(Page(), SETUP_SHORTCUT);
  EXPECT_STREQ(pmsg_box[0].menu_title, Language_Text(30));
  Key(KEY_ENTER);
  ASSERT_TRUE(WaitIdle());
}

}  // namespace
