// The display set-up page of a running menu thread: the cursor ring and
// its skip on the TV output, the option lists, and the stores: nothing
// before Apply or OK, Apply of an unchanged resolution only saving, a new
// VGA resolution taking effect on the monitor at once (vga.conf, system-log
// item of the save), and OK going back to the main menu.
#include <sys/stat.h>

#include "common/atomic_file.h"
#include "recorder/menus/osd_display.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

class DisplayPage : public MenuPages {
 protected:
  void SetUp() override {
    MenuPages::SetUp();
    gp_setup_param->Display.MainInterval = 2;
    gp_setup_param->Display.SpotInterval = 3;
    gp_setup_param->Display.reserved[0] = 7;
    gp_setup_param->Display.reserved[1] = 5;
  }
  // The main menu's display icon, as a user opens the page.
  void Open() {
    ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_MAIN);
    Click(MenuStartX + 100 + 40, MenuStartY + 70 + 280 + 40);
    ASSERT_EQ(Page(), SETUP_DISPLAY);
  }
  // Opens value field's list and takes row `row`.
  void ChooseOption(int field, int row) {
    ClickBox(pdisp_set_menu[1 + field]);
    ASSERT_EQ(Setup_GetStatus().widget_index, OPTION_LIST_WIDGET);
    ChooseListRow(row);
  }
  static std::string VgaConf() {
    char buf[64];
    const long n = File_ReadBounded(Root_Path("/home/param/vga.conf"), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, (size_t)n);
  }
};

TEST_F(DisplayPage, OpensOnExitAndTheKeysRingOverItsSevenPlaces) {
  Open();
  EXPECT_EQ(Cursor(SETUP_DISPLAY), DISPLAY_EXIT);
  EXPECT_EQ(std::string(pdisp_set_menu[1].menu_value), "3" + std::string(Language_Text(71))) << "interval index 2";
  EXPECT_STREQ(pdisp_set_menu[4].menu_value, "800x600");
  SavePicture("display_zh");
  Key(KEY_DOWN);
  EXPECT_EQ(Cursor(SETUP_DISPLAY), DISPLAY_MAIN_INTERVAL);
  Key(KEY_UP);
  EXPECT_EQ(Cursor(SETUP_DISPLAY), DISPLAY_EXIT);
  Key(KEY_UP);
  EXPECT_EQ(Cursor(SETUP_DISPLAY), DISPLAY_OK);
  // On the TV output the keys pass over the VGA resolution both ways; a click still opens it.
  gp_state_thread->state_main.OsdOutput = 1;
  const struct {
    int from;
    uint32_t key;
    int to;
  } moves[] = {{DISPLAY_IGNORE_LOSS, KEY_DOWN, DISPLAY_APPLY}, {DISPLAY_APPLY, KEY_UP, DISPLAY_IGNORE_LOSS}};
  for (const auto &m : moves) {
    Pso()->cur_loc[SETUP_DISPLAY] = (int16_t)m.from;
    Key(m.key);
    EXPECT_EQ(Cursor(SETUP_DISPLAY), m.to) << m.from;
  }
  Mouse(MOUSE_MOVE, 5, 5);
  Mouse(MOUSE_MOVE, pdisp_set_menu[4].left[3] + 20, pdisp_set_menu[4].top[3] + 10);
  EXPECT_EQ(Cursor(SETUP_DISPLAY), DISPLAY_APPLY) << "hovering over the resolution on the TV highlights Apply";
  ClickBox(pdisp_set_menu[4]);
  EXPECT_EQ(Setup_GetStatus().widget_index, OPTION_LIST_WIDGET);
  Key(KEY_MENU);  // the list left without a choice: nothing changes
  EXPECT_STREQ(pdisp_set_menu[4].menu_value, "800x600");
  // Apply on the TV output saves and leaves the menus on the TV: no output was chosen.
  ClickItem(pdisp_set_menu[1 + DISPLAY_APPLY]);
  EXPECT_EQ(gp_state_thread->state_main.OsdOutput.load(), 1);
  EXPECT_EQ(Page(), SETUP_DISPLAY);
  gp_state_thread->state_main.OsdOutput = 0;
}

TEST_F(DisplayPage, ChoicesReachTheSectionOnlyThroughApplyOrOk) {
  OpenSystemLog();
  const std::string before = VgaConf();
  const int saves = LogItems(LOG_CHANGE_CONFIG);
  Open();
  ChooseOption(DISPLAY_MAIN_INTERVAL, 4);
  ChooseOption(DISPLAY_IGNORE_LOSS, 1);
  EXPECT_EQ(std::string(pdisp_set_menu[1].menu_value), "5" + std::string(Language_Text(71)));
  SavePicture("display_chosen");
  ClickItem(pdisp_set_menu[1 + DISPLAY_EXIT]);
  EXPECT_EQ(Page(), SETUP_MAIN);
  EXPECT_EQ(gp_setup_param->Display.MainInterval, 2u);
  EXPECT_EQ(gp_setup_param->Display.IgnoreVideoLoss, 0);
  EXPECT_EQ(VgaConf(), before);
  EXPECT_EQ(LogItems(LOG_CHANGE_CONFIG), saves);
  // The next entry shows the stored values; Apply with the resolution unchanged only saves.
  Click(MenuStartX + 100 + 40, MenuStartY + 70 + 280 + 40);
  EXPECT_EQ(std::string(pdisp_set_menu[1].menu_value), "3" + std::string(Language_Text(71)));
  ChooseOption(DISPLAY_SPOT_INTERVAL, 0);
  ClickItem(pdisp_set_menu[1 + DISPLAY_APPLY]);
  EXPECT_EQ(Page(), SETUP_DISPLAY);
  EXPECT_EQ(gp_setup_param->Display.SpotInterval, 0u);
  EXPECT_EQ(gp_setup_param->Display.reserved[0], 7) << "the bytes the page does not show are carried";
  EXPECT_EQ(LogItems(LOG_CHANGE_CONFIG), saves + 1);
  const std::string after = VgaConf();
  ASSERT_EQ(after.size(), sizeof(DISPLAY_SETUP));
  EXPECT_EQ(after[4], 0) << "spot interval 0 in the file";
  bool reset = false;
  for (const std::string &l : Event_ReadLines("setup")) reset |= l.find("vga mode") != std::string::npos;
  EXPECT_FALSE(reset) << "no output rebuilt";
}

TEST_F(DisplayPage, ANewVgaResolutionTakesEffectAtOnce) {
  OpenSystemLog();
  const int saves = LogItems(LOG_CHANGE_CONFIG);
  Open();
  ChooseOption(DISPLAY_VGA_MODE, 2);
  EXPECT_STREQ(pdisp_set_menu[4].menu_value, "1280x1024");
  EXPECT_EQ(Monitor().width, 800u) << "nothing before Apply";
  ClickItem(pdisp_set_menu[1 + DISPLAY_APPLY]);
  EXPECT_EQ(Page(), SETUP_DISPLAY);
  EXPECT_EQ(gp_setup_param->Display.VGAMode, 9);
  const MonitorImage img = Monitor();
  EXPECT_EQ(img.width, 1280u);
  EXPECT_EQ(img.height, 1024u);
  EXPECT_EQ(VgaConf()[9], 9) << "VGAMode in vga.conf";
  EXPECT_GE(LogItems(LOG_CHANGE_CONFIG), saves + 1);
  EXPECT_STREQ(pdisp_set_menu[4].menu_value, "1280x1024") << "the page drawn again from the section";
  SavePicture("display_1280");
  // OK with 800 x 600 goes back to the main menu, the output in its old size.
  ChooseOption(DISPLAY_VGA_MODE, 0);
  ClickItem(pdisp_set_menu[1 + DISPLAY_OK]);
  EXPECT_EQ(Page(), SETUP_MAIN);
  EXPECT_EQ(Monitor().width, 800u);
  EXPECT_EQ(VgaConf()[9], 7);
}

TEST_F(DisplayPage, EnglishTexts) {
  UseLanguage(LANGUAGE_ENGLISH);
  Open();
  EXPECT_STREQ(pdisp_set_menu[3].menu_value, "No");
  SavePicture("display_en");
}

}  // namespace
