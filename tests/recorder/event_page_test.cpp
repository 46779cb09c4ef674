// The alarm set-up page of a running menu thread: its tabs and sub-pages
// drawn in both languages, the working copy's way into the Event section
// (copy to every input, apply), the motion area grid with the keys and the
// mouse (cells only ever 0 or 1, nothing painted off the work page, the
// ring of the rows in use, a tab switch that leaves the grid), the preset
// check, and a working copy that cannot be had.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/language/text_ids.h"
#include "recorder/menus/osd_event.h"
#include "recorder/menus/osd_motion_area.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

constexpr int kSensorSlot = 44, kMotionSlot = 45, kGridSlot = 61;

class EventPage : public MenuPages {
 protected:
  void SetUp() override {
    MenuPages::SetUp();
    gp_state_thread->state_main.DevInfo.SensorOutNum = DEVINFO_SENSOR_OUT_NUM;
    for (MOTION_ALARM &m : gp_setup_param->Event.MotionAlarm)
      for (int r = 0; r < SETUP_MOTION_ROWS; r++) m.Area[r] = SETUP_MOTION_ROW_BITS;
  }
  void TearDown() override {
    OSD_EventAllocate = saved_allocate_;
    MotionAreaRows = rows_;
    MotionCellHeight = cell_height_;
    MenuPages::TearDown();
  }
  void *(*saved_allocate_)(size_t) = OSD_EventAllocate;
  uint16_t rows_ = MotionAreaRows, cell_height_ = MotionCellHeight;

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
    ChooseListRow(k);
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

TEST_F(EventPage, AnInputsReactionIsCopiedToEveryInputAndApplied) {
  Open();
  ClickBox(Item(1, 1));  // input 3
  ChooseListRow(2);
  EXPECT_EQ(OSD_EventShown(EVENT_SENSOR), 2);
  ChooseOnTab(1, 2, 1);  // normally closed
  Press(Item(1, 5));     // outputs 1 and 2, OK
  ASSERT_EQ(Sub(), EVENT_SENSOR_OUT);
  ClickItem(Item(8, 0));
  ClickItem(Item(8, 1));
  SavePicture("event_outputs_ticked");
  ClickItem(Item(8, 5));
  ASSERT_EQ(Sub(), EVENT_SENSOR);
  EXPECT_STREQ(Item(1, 5).menu_value, "1/2");
  Press(Item(1, 4));  // record channels 3 and 4, OK
  ASSERT_EQ(Sub(), EVENT_SENSOR_RECORD);
  ClickItem(Item(6, 2));
  ClickItem(Item(6, 3));
  ClickItem(Item(6, 18));
  EXPECT_STREQ(Item(1, 4).menu_value, "3/4");
  ChooseOnTab(1, 9, 4);  // hold 30 s
  ChooseOnTab(1, 6, 1);  // buzzer on
  Press(Item(1, 11));    // e-mail on, OK
  ASSERT_EQ(Sub(), EVENT_SENSOR_EMAIL);
  ClickItem(Item(16, 0));
  ClickItem(Item(16, 2));
  ASSERT_EQ(Sub(), EVENT_SENSOR);
  ChooseOnTab(1, 10, EVENT_ALL);  // copy to every input
  SavePicture("event_sensor_edited");
  Press(Item(1, 12));
  Press(Item(1, 13));  // apply
  for (int i = 0; i < EVENT_ALL; i++) {
    const SENSOR_ALARM &a = gp_setup_param->Event.SensorAlarm[i];
    EXPECT_EQ(a.SensorType, 1) << i;
    EXPECT_EQ(a.SensorOut, 0x3u) << i;
    EXPECT_EQ(a.LinkRecord, 0xCu) << i;
    EXPECT_EQ(a.ContinueTime, 4u) << i;
    EXPECT_EQ(a.Beep, 1) << i;
    EXPECT_EQ(a.Email, 1) << i;
  }
  EXPECT_EQ(Sub(), EVENT_SENSOR) << "apply stays";
}

TEST_F(EventPage, ListChangesLeftWithExitAreDroppedAndMissingOutputsTakeNoClick) {
  gp_state_thread->state_main.DevInfo.SensorOutNum = 2;
  Open();
  Press(Item(1, 5));
  ASSERT_EQ(Sub(), EVENT_SENSOR_OUT);
  ClickItem(Item(8, 0));
  ClickItem(Item(8, 3));  // output 4: this device has two
  EXPECT_EQ(pEventMenuParam->Sensor[0].AlarmOut[0], 1);
  EXPECT_EQ(pEventMenuParam->Sensor[0].AlarmOut[3], 0);
  ClickItem(Item(8, 6));  // Exit: back to the tab, the change dropped
  ASSERT_EQ(Sub(), EVENT_SENSOR);
  EXPECT_EQ(pEventMenuParam->Sensor[0].AlarmOut[0], 0);
  EXPECT_STREQ(Item(1, 5).menu_value, Language_Text(kTextNoChannel));
  // The all box ticks every channel; unticking one unticks it.
  Press(Item(1, 4));
  ClickItem(Item(6, EVENT_ALL));
  for (int k = 0; k <= EVENT_ALL; k++) EXPECT_EQ(Item(6, k).menu_value[0], 1) << k;
  ClickItem(Item(6, 5));
  EXPECT_EQ(Item(6, EVENT_ALL).menu_value[0], 0);
  // A click on the motion tab shows it, from the sub-page too.
  int x, y;
  Centre(Item(2, 0), &x, &y);
  Click(x, y);
  EXPECT_EQ(Sub(), EVENT_MOTION);
  EXPECT_EQ(Pso()->cur_loc[kMotionSlot], 14);
}

TEST_F(EventPage, RecordTextsListChannelsAndCutLongLists) {
  const struct {
    std::vector<int> channels;
    const char *text;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "1/2/3/4/5/6/7/8/9"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 10}, "1/2/3/4/5/6/7/8/10"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "1/2/3/4/5/6/7/8/9..."},
      {{10, 11, 12, 13, 14, 15, 16}, "10/11/12/13/14/15..."},
  };
  for (const auto &c : cases) {
    uint8_t flags[17] = {};
    for (int ch : c.channels) flags[ch - 1] = 1;
    char text[MENU_TEXT_SIZE];
    OSD_EventRecordText(flags, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  const uint8_t outputs[4] = {1, 0, 1, 0};
  char text[MENU_TEXT_SIZE];
  OSD_EventOutputText(outputs, text, sizeof text);
  EXPECT_STREQ(text, "1/3");
}

TEST_F(EventPage, TheGridTakesRectanglesFromTheKeysAndTheMouseAndKeepsCellsZeroOrOne) {
  Open();
  Key(KEY_SPLIT);
  ASSERT_EQ(Sub(), EVENT_MOTION);
  ChooseOnTab(2, 3, 1);  // custom area: the grid
  ASSERT_EQ(Sub(), EVENT_AREA);
  EXPECT_EQ(gp_state_thread->state_main.MainState.load(), (uint32_t)MAIN_MOTION_AREA);
  // Enter, three right, one down, Enter: 2 x 4 cells cleared.
  Key(KEY_ENTER);
  for (int i = 0; i < 3; i++) Key(KEY_RIGHT);
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 5; c++) EXPECT_EQ(Cell(0, r, c), r < 2 && c < 4 ? 0 : 1) << r << "," << c;
  // A click opens a selection with no fill value pending: the next cursor
  // move writes nothing into the cells it sweeps.
  int x, y;
  CellCentre(5 * 22 + 5, &x, &y);
  Click(x, y);
  EXPECT_EQ(Cell(0, 5, 5), 0) << "the clicked cell turns";
  Key(KEY_DOWN);
  Key(KEY_DOWN);
  for (int r = 0; r < MotionAreaRows; r++)
    for (int c = 0; c < 22; c++) EXPECT_LE(Cell(0, r, c), 1) << r << "," << c;
  Key(KEY_ENTER);  // the selection closed
  // A drag that starts on a watched cell clears the 3 x 3 cells it spans.
  int x1, y1, x2, y2;
  CellCentre(10 * 22 + 10, &x1, &y1);
  CellCentre(12 * 22 + 12, &x2, &y2);
  gp_state_thread->state_input.PressX = x1;  // where the button went down, as the input thread keeps it
  gp_state_thread->state_input.PressY = y1;
  Mouse(MOUSE_LEFT_DOWN_MOVE, x1, y1);
  Mouse(MOUSE_LEFT_DOWN_MOVE, x2, y2);
  Mouse(MOUSE_LEFT_UP, 800, 600);  // released off the page: the drag's last cell closes it
  for (int r = 10; r <= 12; r++)
    for (int c = 10; c <= 12; c++) EXPECT_EQ(Cell(0, r, c), 0) << r << "," << c;
  EXPECT_EQ(Cell(0, 13, 13), 1);
  SavePicture("event_grid_pal");
  // The menu key: the motion tab with the custom area; apply stores the words.
  Key(KEY_MENU);
  ASSERT_EQ(Sub(), EVENT_MOTION);
  EXPECT_EQ(gp_state_thread->state_main.MainState.load(), (uint32_t)MAIN_MENU);
  EXPECT_EQ(Pso()->AreaCustom[0], 1);
  Press(Item(2, 13));
  const MOTION_ALARM &m = gp_setup_param->Event.MotionAlarm[0];
  EXPECT_EQ(m.Area[0] & 0x3FFFFF, 0x3FFFF0u);
  EXPECT_EQ(m.Area[1] & 0x3FFFFF, 0x3FFFF0u);
  EXPECT_EQ(m.Area[11] & 0x3FFFFF, 0x3FFFFFu & ~(0x7u << 10));
}

TEST_F(EventPage, OnNtscTheGridsRingHasFifteenRowsAndItsLastFrameStaysOnThePage) {
  MotionAreaRows = 15;
  MotionCellHeight = 40;  // 15 x 40: the grid fills the 600 rows of the work page
  Open();
  Key(KEY_SPLIT);
  ChooseOnTab(2, 3, 1);
  ASSERT_EQ(Sub(), EVENT_AREA);
  Key(KEY_UP);
  EXPECT_EQ(Pso()->cur_loc[kGridSlot], 14 * 22) << "up from the first row: the last row in use";
  Key(KEY_LEFT);
  EXPECT_EQ(Pso()->cur_loc[kGridSlot], 14 * 22 - 1);
  for (int i = 0; i < 15; i++) Key(KEY_DOWN);
  EXPECT_EQ(Pso()->cur_loc[kGridSlot], 14 * 22 - 1) << "a lap of the rows in use";
  SavePicture("event_grid_ntsc");
  const MonitorImage img = Monitor();
  ASSERT_EQ(img.height, 600u);
  // The frame under the last row is drawn on the page's last row.
  EXPECT_GT(Count(img, 40, 599, 20, 1, OSD_COLOR_WHITE), 15);
  // A watched cell is hatched: yellow on every sixth pixel of a row, the picture between.
  constexpr uint16_t kYellow = 0x7FE0;
  EXPECT_GE(Count(img, 40, 590, 24, 1, kYellow), 3);
  EXPECT_LE(Count(img, 40, 590, 24, 1, kYellow), 5);
  // A tab switch leaves the grid for the disk tab and the menus' main state.
  Key(KEY_SPLIT);
  EXPECT_EQ(Sub(), EVENT_DISK);
  EXPECT_EQ(gp_state_thread->state_main.MainState.load(), (uint32_t)MAIN_MENU);
  SavePicture("event_after_grid");
}

TEST_F(EventPage, APresetMustBeOneToThreeDigitsUpTo255) {
  Open();
  Press(Item(1, 7));
  ASSERT_EQ(Sub(), EVENT_SENSOR_PTZ);
  ClickBox(Item(10, 1));
  EXPECT_FALSE(Setup_GetStatus().widget_open) << "no presets without a linked camera";
  ClickBox(Item(10, 0));  // camera 2
  ChooseListRow(1);
  ASSERT_EQ(pEventMenuParam->Sensor[0].PtzChannel, 2);
  const struct {
    const char *typed;
    bool taken;
    int value;
  } cases[] = {{"", false, 0}, {"256", false, 0}, {"7", true, 7}, {"255", true, 255}};
  for (const auto &c : cases) {
    ClickBox(Item(10, 1));
    ASSERT_EQ(Setup_GetStatus().widget_index, EDIT_WIDGET) << c.typed;
    TypeOnKeypad(c.typed);
    if (!c.taken) {
      EXPECT_EQ(Setup_GetStatus().widget_index, MSGBOX_OK_WIDGET) << c.typed;
      Key(KEY_ENTER);
    }
    EXPECT_EQ(pEventMenuParam->Sensor[0].PtzPresetBefore, c.value) << c.typed;
    EXPECT_EQ(std::string(Item(10, 1).menu_value), std::to_string(c.value)) << c.typed;
  }
}

TEST_F(EventPage, AWorkingCopyThatCannotBeHadEndsTheVisitWithANotice) {
  OSD_EventAllocate = [](size_t) -> void * { return nullptr; };
  ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
  Key(KEY_ENTER);
  Key(KEY_RIGHT);
  Key(KEY_ENTER);
  EXPECT_EQ(Page(), SETUP_NOTICE);
  EXPECT_EQ(pEventMenuParam, nullptr);
  SavePicture("event_no_copy");
  Key(KEY_ENTER);
  EXPECT_TRUE(WaitIdle()) << "live view again";
}

}  // namespace
