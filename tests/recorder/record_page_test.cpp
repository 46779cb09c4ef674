// The record and camera pages of a running menu thread where their values
// leave the ordinary: the frame-rate budget's table of cases, stored values
// no option names (shown as "--", kept as stored), a budget used up by the
// other channels (the lowest level the page shows is stored), and the
// quality list from the highest down.
#include <cstring>

#include "platform/language.h"
#include "platform/vpp_region.h"
#include "recorder/alarm/manager_timestamp.h"
#include "platform/language/text_ids.h"
#include "recorder/setup/setup_camera.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

class RecordPage : public MenuPages {
 protected:
  // The board's channels and record frame budget.
  void SetUp() override {
    MenuPages::SetUp();
    gp_state_thread->state_main.DevInfo.VideoInNum = DEVINFO_VIDEO_IN_NUM;
    gp_state_thread->state_main.DevInfo.RecordFrameTotal = DEVINFO_RECORD_FRAME_TOTAL;
  }
  // The main menu's icon k (0 record, 2 camera) through the short-cut list.
  void OpenIcon(int k, int page) {
    ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_MAIN);
    for (int i = 0; i < k; i++) Key(KEY_RIGHT);
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), page);
  }
  // The basic tab's cursor on row `row`, then Enter.
  void EnterBasicRow(int row) {
    for (int i = 0; i < 12 && Cursor(3) != row; i++) Key(KEY_DOWN);
    ASSERT_EQ(Cursor(3), row);
    Key(KEY_ENTER);
  }
  static void SetAll(uint8_t resolution, uint32_t level) {
    for (REC_BASIC &b : gp_setup_param->Record.RecBasic) {
      b.Resolution = resolution;
      b.FrameRate = level;
    }
  }
};

constexpr uint8_t kD1 = 0, kCif = 1, kHd1 = 2;

TEST_F(RecordPage, FrameLimitFollowsTheBudgetTable) {
  static sp_setup_object pso;  // the working copy the budget reads
  struct Case {
    const char *what;
    uint32_t pal;
    uint8_t resolution;
    uint32_t level;       // every channel
    int cur_ch;
    uint8_t own_resolution;  // of cur_ch (below 16)
    int expect;
  } cases[] = {
      {"PAL, all CIF: 25 each", 1, kCif, 5, 16, kCif, 5},
      {"PAL, all HD1", 1, kHd1, 4, 16, kHd1, 4},
      {"PAL, all D1", 1, kD1, 5, 16, kD1, 3},
      {"NTSC, all CIF: 30 fits 480 / 16 exactly", 0, kCif, 5, 16, kCif, 5},
      {"one D1 beside 15 CIF at 25", 1, kCif, 5, 0, kD1, 3},
      {"the others use it all up", 1, kD1, 5, 0, kCif, 1},
      {"another channel's damaged resolution never fits", 1, 9, 5, 0, kCif, 1},
      {"a damaged resolution of its own never fits", 1, kCif, 2, 0, 7, 1},
      {"another channel's damaged level never fits", 1, kCif, 40, 0, kCif, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&pso, 0, sizeof pso);
    pso.cur_id = SETUP_RECORD;
    gp_state_thread->state_main.VideoType.store(c.pal);
    for (REC_BASIC &b : pso.RecordCopy.RecBasic) {
      b.Resolution = c.resolution;
      b.FrameRate = c.level;
    }
    pso.cur_ch = (uint16_t)c.cur_ch;
    if (c.cur_ch < 16) pso.RecordCopy.RecBasic[c.cur_ch].Resolution = c.own_resolution;
    EXPECT_EQ(Setup_FrameLimit(&pso), c.expect);
  }
  gp_state_thread->state_main.VideoType.store(1);
  pso.cur_id = SETUP_CAMERA;
  EXPECT_EQ(Setup_FrameLimit(&pso), 2) << "asked from another page";
}

TEST_F(RecordPage, StoredValuesNoOptionNamesShowAFallbackAndStayAsStored) {
  REC_BASIC &b = gp_setup_param->Record.RecBasic[0];
  b.Quality = 9;
  b.FrameRate = 9;
  b.Resolution = 7;
  b.AudioChannel = 200;
  gp_setup_param->Record.Overwrite = 5;
  gp_setup_param->Camera[0].PTZProtocol = 40;
  OpenIcon(0, SETUP_RECORD);
  for (int item : {5, 6, 7, 8}) EXPECT_STREQ(precord_menu[item].menu_value, "--") << item;
  EXPECT_STREQ(precord_advanced_menu[4].menu_value, "--");
  SavePicture("record_fallback");
  // The frame-rate list of an unknown resolution opens nothing.
  EnterBasicRow(3);
  EXPECT_EQ(Setup_GetStatus().widget_open, 0);
  EXPECT_EQ(Pso()->RecordCopy.RecBasic[0].Quality, 9u);
  EXPECT_EQ(Pso()->RecordCopy.RecBasic[0].Resolution, 7);
  Key(KEY_MENU);
  ASSERT_EQ(Page(), SETUP_MAIN);
  Key(KEY_RIGHT);
  Key(KEY_RIGHT);
  Key(KEY_ENTER);
  ASSERT_EQ(Page(), SETUP_CAMERA);
  EXPECT_STREQ(camera_setup_menu[3].menu_value, "--");
  EXPECT_EQ(Pso()->CameraCopy[0].PtzProtocol, 40);
}

TEST_F(RecordPage, ABudgetUsedUpStoresTheLowestLevelOffered) {
  SetAll(kD1, 5);  // 15 x 100 frames: nothing is left for channel 1
  gp_setup_param->Record.RecBasic[0].Resolution = kCif;
  gp_setup_param->Record.RecBasic[0].FrameRate = 5;
  OpenIcon(0, SETUP_RECORD);
  EXPECT_EQ(Pso()->frame_limit, 1);
  EnterBasicRow(3);
  ASSERT_EQ(Setup_GetStatus().widget_open, 1);
  ChooseListRow(0);  // the only level offered
  EXPECT_EQ(Pso()->RecordCopy.RecBasic[0].FrameRate, 2u);
  EXPECT_STREQ(precord_menu[7].menu_value, "2 FPS");
}

TEST_F(RecordPage, QualityFourIsShownAndChosenAsTheHighest) {
  gp_setup_param->Record.RecBasic[0].Quality = 4;
  OpenIcon(0, SETUP_RECORD);
  EXPECT_STREQ(precord_menu[6].menu_value, Language_Text(kTextQualityHighest));
  EnterBasicRow(2);
  ChooseListRow(1);  // "high"
  EXPECT_EQ(Pso()->RecordCopy.RecBasic[0].Quality, 3u);
  EXPECT_STREQ(precord_menu[6].menu_value, Language_Text(kTextQualityHigh));
}

// The overlay switched off on the advanced tab: at the next second the date
// and time regions leave the recorded pictures.
TEST_F(RecordPage, OverlayOffOnTheAdvancedTabTakesTheTimeOffTheRecordings) {
  gp_setup_param->Record.TimeStamp = 1;
  std::atomic<time_t> &now = gp_state_thread->state_input.Time;
  now.store(1710599400);
  Manager_UpdateTimeStamp();
  now.store(now.load() + 1);
  Manager_UpdateTimeStamp();
  ASSERT_EQ(Vpp_RegionOfIndex(0, nullptr, nullptr, 0), 1) << "the stamp is on";
  OpenIcon(0, SETUP_RECORD);
  Key(KEY_SPLIT);
  ASSERT_EQ(Pso()->sub_state, 1);
  for (int i = 0; i < 5 && Cursor(4) != 1; i++) Key(KEY_DOWN);
  Key(KEY_ENTER);  // the overlay's list
  ChooseListRow(0);  // no
  EXPECT_STREQ(precord_advanced_menu[5].menu_value, Language_Text(kTextNo));
  Key(KEY_DOWN);
  ASSERT_EQ(Cursor(4), 2);
  Key(KEY_ENTER);  // Apply
  EXPECT_EQ(gp_setup_param->Record.TimeStamp, 0);
  now.store(now.load() + 1);
  Manager_UpdateTimeStamp();
  EXPECT_EQ(Vpp_RegionOfIndex(0, nullptr, nullptr, 0), 0) << "the stamp is off";
}

// Copy to all channels: every record but the source's own, the all-channels
// record included; nothing reaches the section before Apply.
TEST_F(RecordPage, CopyToAllChannelsLeavesTheSourceAndReachesTheAllChannelsRecord) {
  gp_setup_param->Record.RecBasic[0].Quality = 1;
  gp_setup_param->Record.RecBasic[0].AudioChannel = 3;
  OpenIcon(0, SETUP_RECORD);
  Pso()->copy_ch = 16;
  EnterBasicRow(8);  // Copy
  for (int e = 1; e <= 16; e++) {
    SCOPED_TRACE(e);
    EXPECT_EQ(Pso()->RecordCopy.RecBasic[e].Quality, 1u);
    EXPECT_EQ(Pso()->RecordCopy.RecBasic[e].AudioChannel, 3);
  }
  EXPECT_NE(gp_setup_param->Record.RecBasic[5].Quality, 1u) << "not saved before Apply";
  Key(KEY_MENU);
  ASSERT_EQ(Page(), SETUP_MAIN);
  gp_setup_param->Camera[3].PTZProtocol = 6;
  gp_setup_param->Camera[3].PTZAddress = 9;
  Key(KEY_RIGHT);
  Key(KEY_RIGHT);
  Key(KEY_ENTER);
  ASSERT_EQ(Page(), SETUP_CAMERA);
  Pso()->cur_ch = 3;
  Pso()->CameraCopy[3].CopyTo = 16;
  Pso()->cur_loc[SETUP_CAMERA] = 7;
  Key(KEY_ENTER);  // Copy
  for (int e = 0; e <= 16; e++) {
    SCOPED_TRACE(e);
    EXPECT_EQ(Pso()->CameraCopy[e].PtzProtocol, 6);
    EXPECT_EQ(Pso()->CameraCopy[e].PtzAddress, e == 3 ? 9 : gp_setup_param->Camera[e].PTZAddress) << "no address";
  }
  EXPECT_EQ(Pso()->CameraCopy[3].CopyTo, 16) << "the source itself untouched";
}

TEST_F(RecordPage, CameraPageRightDoesNothingAndAllChannelsTakeNoTitleOrAddress) {
  OpenIcon(2, SETUP_CAMERA);
  ASSERT_EQ(Cursor(SETUP_CAMERA), 10);
  Key(KEY_RIGHT);
  Key(KEY_RIGHT2);
  EXPECT_EQ(Cursor(SETUP_CAMERA), 10);
  Key(KEY_LEFT);
  EXPECT_EQ(Cursor(SETUP_CAMERA), 9);
  Pso()->cur_ch = 16;  // all channels, as the channel list's last cell sets it
  for (int c : {1, 4}) {
    SCOPED_TRACE(c);
    Pso()->cur_loc[SETUP_CAMERA] = (int16_t)c;
    Key(KEY_ENTER);
    EXPECT_EQ(Setup_GetStatus().widget_open, 0) << "no edit box";
  }
}

}  // namespace
