// The alarm set-up page of a running menu thread: its tabs and sub-pages
// drawn in both languages, the working copy's way into the Event section
// (copy to every input, apply), the motion area grid with the keys and the
// mouse (cells only ever 0 or 1, nothing painted off the work page, the
// ring of the rows in use, a tab switch that leaves the grid), the preset
// check, and a working copy that cannot be had.
#include <cstdlib>
#include <cstring>

#include "recorder/menus/osd_event.h"
#include "recorder/menus/osd_motion_area.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

constexpr int kSensorSlot = 44, kMotionSlot = 45, kGridSlot = 61;

class EventPage : public MenuPages {
 protected:
  // The main menu's alarm icon, as a user opens the page.
  void Open() {
    ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_MAIN);
    Key(KEY_RIGHT);
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_EVENT);
    ASSERT_NE(pEventMenuParam, nullptr);
  }
  MENU_ITEM &Item(int subpage, int i) { return OSD_EventItem(subpage, i); }
  int Sub() { return Setup_GetStatus().sub_state; }
  // A click on an item: its value box, or its button or check box.
  void Press(const MENU_ITEM &m) {
    if (m.right[3] > m.left[3]) ClickBox(m);
    else ClickItem(m);
  }
  // Opens a tab's value box (cursor c: item c + 1) and takes cell or row k.
  void ChooseOnTab(int subpage, int item, int k) {
    ClickBox(Item(subpage, item));
    ASSERT_TRUE(Setup_GetStatus().widget_open) << item;
    for (int i = 0; i < k; i++) Key(KEY_DOWN);
    Key(KEY_ENTER);
    ASSERT_FALSE(Setup_GetStatus().widget_open);
  }
  // The grid's cell centre on the work page.
  static void CellCentre(int cell, int *x, int *y) {
    *x = cell % 22 * MotionCellWidth + MotionCellWidth / 2;
    *y = cell / 22 * MotionCellHeight + MotionCellHeight / 2;
  }
  uint8_t Cell(int ch, int r, int c) { return pEventMenuParam->Motion[ch].Area[r][c]; }
};

TEST_F(EventPage, TabsAndSubPagesAreDrawnInBothLanguages) {
  for (int language : {0, 1}) {
    UseLanguage(language);
    Open();
    const char *lang = language == 0 ? "zh" : "en";
    EXPECT_EQ(Sub(), EVENT_SENSOR);
    EXPECT_EQ(Pso()->cur_loc[kSensorSlot], 14) << "opens on Exit";
    SavePicture(std::string("event_sensor_") + lang);
    const char *names[] = {"motion", "disk", "password", "video"};
    for (const char *n : names) {
      Key(KEY_SPLIT);
      SavePicture(std::string("event_") + n + "_" + lang);
    }
    Key(KEY_SPLIT);
    EXPECT_EQ(Sub(), EVENT_SENSOR) << "the strip wraps";
    // Record channels, outputs, PTZ, pop-up and e-mail of the input tab.
    const struct {
      int item, sub;
      const char *name;
    } subs[] = {{4, EVENT_SENSOR_RECORD, "record"}, {5, EVENT_SENSOR_OUT, "outputs"}, {7, EVENT_SENSOR_PTZ, "ptz"},
                {8, EVENT_SENSOR_POPUP, "popup"},   {11, EVENT_SENSOR_EMAIL, "email"}};
    for (const auto &s : subs) {
      Press(Item(1, s.item));
      EXPECT_EQ(Sub(), s.sub) << s.name;
      SavePicture(std::string("event_sub_") + s.name + "_" + lang);
      Key(KEY_MENU);
      EXPECT_EQ(Sub(), EVENT_SENSOR);
    }
    EndVisit();
  }
}

}  // namespace
