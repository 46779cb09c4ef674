// Playback control bar through the menu thread as a person drives it: the
// decoder thread plays a record file through a decoder kit that holds its
// pictures (it keeps playing); the bar's keys write the play modes and the
// speed text (fast forward 2x .. 32x and back to normal, rewind, pause,
// steps), the idle key hides the bar unless the mouse rests on it, the
// channel panel and the full-screen double click change the layout (a
// window without a channel changes nothing), the menu key ends playback
// and goes back to the search list. A decoder that cannot be started
// leaves no playback behind.
#include <gtest/gtest.h>

#include <string>

#include "recorder/menus/osd_playback.h"
#include "recorder/playback/search_list.h"
#include "recorder/setup/setup_handlers.h"
#include "tests/recorder/playback_fixture.h"
#include "tests/recorder/setup_harness.h"

namespace {

class PlaybackBar : public SetupHarness {
 protected:
  void SetUp() override {
    SetupHarness::SetUp();
    ASSERT_EQ(Thread_ResetStop(), 1);
    gp_setup_param->User[0].LocalAccess.Search = 1;
    gp_state_thread->state_main.DevInfo.VideoInNum = 16;
    RecordingKit::Reset();
    RecordingKit::block_sends.store(true);  // the pictures are held: playback goes on
    Dec_SetKit(RecordingKit::Ops());
    mkdir(root.Path("/hdda").c_str(), 0755);
    path_ = "/hdda/20260315_090000_ps.h264";
    RecordFileBuilder b(root.Path(path_), 1773565200, 4);
    b.Seconds(1773565200, 1773565210);
    b.Write();
    State_SetPlayFile(path_.c_str());
    gp_state_thread->state_dec.SearchStartTime.store(0);
  }
  void TearDown() override {
    (void)pthread_cancel_dec();
    Dec_SetKit(nullptr);
    SetupHarness::TearDown();
  }
  // Playback from the search list as the page starts it.
  int Start() {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    return Setup_StartPlayback(Pso(), SETUP_SEARCH_LIST, true);
  }
  static int32_t Mode() { return gp_state_thread->state_dec.ModePlay.load(); }
  // Ink of the speed text right of the forward button and left of rewind.
  int SpeedInk(const MonitorImage &img, bool rewind) {
    int x = 0, y = 0;
    OSD_PlayBackSpeedTextPos(rewind, &x, &y);
    return Count(img, x, y, 36, 24, OSD_COLOR_WHITE);
  }
  int BarPixels(const MonitorImage &img) {
    return Count(img, MenuStartX + 10, MenuStartY + PLAY_BAR_TOP + 2, 30, 6, 0x0C4A);
  }
  // The idle watcher's key (a mouse event).
  void IdleKey() {
    PTHREAD_SIGNAL m{};
    m.start_id = PTHREAD_INPUT;
    m.m_value = KEY_NOACTION;
    m.m_source = KEY_SOURCE_MOUSE;
    ASSERT_EQ(pthread_send_signal(&m, PTHREAD_SETUP), 1);
    ASSERT_TRUE(WaitMenus());
  }
  std::string path_;
};

TEST_F(PlaybackBar, TransportKeysWriteThePlayModesAndTheSpeedText) {
  ASSERT_TRUE(StartVisit(MAIN_SEARCH, SETUP_SEARCH));
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(Setup_GetStatus().cur_id, SETUP_PLAYBACK);
  EXPECT_EQ(gp_state_thread->state_main.MainState.load(), (uint32_t)MAIN_PLAYBACK);
  EXPECT_EQ(Mode(), PLAY_PLUS_0);
  MonitorImage img = Monitor();
  EXPECT_GT(SpeedInk(img, false), 20) << "x1";
  EXPECT_GT(BarPixels(img), 100);
  SavePicture("playback_bar_x1");
  // Forward six times from normal play: 2x .. 32x, then normal again.
  const int32_t forward[] = {PLAY_PLUS_1, PLAY_PLUS_1 + 1, PLAY_PLUS_1 + 2, PLAY_PLUS_1 + 3, PLAY_PLUS_5, PLAY_PLUS_0};
  for (int32_t want : forward) {
    Key(KEY_FF);
    EXPECT_EQ(Mode(), want);
    if (want == PLAY_PLUS_1 + 2) SavePicture("playback_bar_x8");
  }
  // Rewind after 8x starts at 1x left of the rewind button; forward after
  // it plays normally.
  Key(KEY_FF);
  Key(KEY_FF);
  Key(KEY_FF);
  Key(KEY_REW);
  EXPECT_EQ(Mode(), PLAY_MINUS_0);
  img = Monitor();
  EXPECT_GT(SpeedInk(img, true), 20) << "x1 left of rewind";
  EXPECT_EQ(SpeedInk(img, false), 0);
  Key(KEY_REW);
  EXPECT_EQ(Mode(), PLAY_MINUS_1);
  Key(KEY_FF);
  EXPECT_EQ(Mode(), PLAY_PLUS_0);
  // Pause: no speed text; a step forward after it.
  Key(KEY_PLAY);
  EXPECT_EQ(Mode() == PLAY_STOP || Mode() == PLAY_IDLE, true) << Mode();
  img = Monitor();
  EXPECT_EQ(SpeedInk(img, false) + SpeedInk(img, true), 0);
  Key(KEY_STEP_FORWARD);
  EXPECT_TRUE(Mode() == STEP_F_REQ || Mode() == STEP_F || Mode() == PLAY_IDLE_F || Mode() == PLAY_IDLE) << Mode();
  // The sound key toggles the sound alone.
  const int muted = gp_state_thread->state_dec.muteFlag.load();
  Key(KEY_AUDIO);
  EXPECT_NE(gp_state_thread->state_dec.muteFlag.load(), muted);
  // The menu key ends playback: the list, the play state back to forward x1.
  // The decoder's own end notice follows in the mailbox (handled as the end
  // once more, which only redraws the list); the key is done with after it.
  Key(KEY_MENU);
  EXPECT_EQ(Setup_GetStatus().cur_id, SETUP_SEARCH);
  EXPECT_EQ(Setup_GetStatus().sub_state, 1);
  EXPECT_EQ(gp_state_thread->state_main.MainState.load(), (uint32_t)MAIN_SEARCH);
  EXPECT_EQ(Thread_DecRunning(), 0);
  ASSERT_EQ(Start(), 1);
  EXPECT_GT(SpeedInk(Monitor(), false), 20) << "x1 again";
  Key(KEY_FF);
  EXPECT_EQ(Mode(), PLAY_PLUS_1) << "the next playback starts at normal speed";
}

TEST_F(PlaybackBar, TheIdleKeyHidesTheBarUnlessTheMouseRestsOnIt) {
  ASSERT_TRUE(StartVisit(MAIN_SEARCH, SETUP_SEARCH));
  ASSERT_EQ(Start(), 1);
  gp_state_thread->state_input.MouseX = MenuStartX + 300;
  gp_state_thread->state_input.MouseY = MenuStartY + PLAY_BAR_TOP + 20;
  IdleKey();
  EXPECT_GT(BarPixels(Monitor()), 100) << "the mouse on the bar keeps it";
  gp_state_thread->state_input.MouseY = MenuStartY + 100;
  Key(KEY_RIGHT);  // another key first: the idle key is handed once until another key came
  IdleKey();
  MonitorImage img = Monitor();
  EXPECT_EQ(BarPixels(img), 0) << "hidden";
  SavePicture("playback_bar_hidden");
  // A mouse move onto another bar button brings the whole bar back.
  const MENU_ITEM &stop = play_back[PLAY_BTN_STOP];
  Mouse(MOUSE_MOVE, (stop.left[0] + stop.right[0]) / 2, (stop.top[0] + stop.bottom[0]) / 2);
  img = Monitor();
  EXPECT_GT(BarPixels(img), 100);
  EXPECT_EQ(Pso()->cur_loc[SETUP_PLAYBACK], PLAY_BTN_STOP);
}

TEST_F(PlaybackBar, PanelsAndTheDoubleClickChangeTheLayoutOnlyToAWindowWithAChannel) {
  ASSERT_TRUE(StartVisit(MAIN_SEARCH, SETUP_SEARCH));
  ASSERT_EQ(Start(), 1);
  StateDec &d = gp_state_thread->state_dec;
  EXPECT_EQ(d.split_mode.load(), SPLIT_16);
  // The single-window button opens the channel panel; the arrows move over
  // four rows of four.
  ClickItem(play_back[PLAY_BTN_SPLIT1]);
  ASSERT_EQ(Pso()->sub_state, 1);
  SavePicture("playback_channel_panel");
  const struct {
    int from;
    uint32_t key;
    int to;
  } moves[] = {{1, KEY_UP, 13}, {13, KEY_DOWN, 1}, {7, KEY_RIGHT, 4}, {8, KEY_LEFT, 11}};
  for (const auto &m : moves) {
    {
      std::lock_guard<std::mutex> lock(SetupMenuMutex);
      Pso()->cur_loc[SETUP_PLAY_CHANNEL] = (int16_t)m.from;
    }
    Key(m.key);
    EXPECT_EQ(Pso()->cur_loc[SETUP_PLAY_CHANNEL], m.to) << m.from << " " << m.key;
  }
  Key(KEY_ENTER);  // channel 12 alone
  EXPECT_EQ(d.split_mode.load(), SPLIT_1);
  EXPECT_EQ(d.DecQuadGroup.load(), 11);
  EXPECT_EQ(Pso()->sub_state, 0);
  // Double click outside the bar: back to sixteen windows, then window 6 alone.
  Mouse(MOUSE_DLEFT_KEY, 100, 100);
  EXPECT_EQ(d.split_mode.load(), SPLIT_16);
  Mouse(MOUSE_DLEFT_KEY, MenuStartX == 0 ? 300 : 300, 200);  // row 1, column 1 of four: window 6
  EXPECT_EQ(d.split_mode.load(), SPLIT_1);
  EXPECT_EQ(d.DecQuadGroup.load(), 5);
  Mouse(MOUSE_DLEFT_KEY, 100, 100);
  EXPECT_EQ(d.split_mode.load(), SPLIT_16);
  // Four channels only: a window beyond them changes nothing; nor does a
  // double click on the bar.
  gp_state_thread->state_main.DevInfo.VideoInNum = 4;
  Mouse(MOUSE_DLEFT_KEY, 700, 500);
  EXPECT_EQ(d.split_mode.load(), SPLIT_16);
  const MENU_ITEM &ff = play_back[PLAY_BTN_FORWARD];
  Mouse(MOUSE_DLEFT_KEY, ff.left[0] + 3, ff.top[0] + 3);
  EXPECT_EQ(d.split_mode.load(), SPLIT_16);
}

TEST_F(PlaybackBar, ADecoderThatCannotStartLeavesNoPlaybackBehind) {
  ASSERT_TRUE(StartVisit(MAIN_SEARCH, SETUP_SEARCH));
  // A decoder already inside its body: a second cannot be started. It plays
  // all sixteen windows, so its frames are fed (and held), never refused as
  // outside the layout, which would end it before the check below.
  gp_state_thread->state_dec.split_mode.store(SPLIT_16);
  gp_state_thread->state_dec.DecQuadGroup.store(0);
  gp_state_thread->state_dec.ModePlay.store(PLAY_PLUS_0);
  ASSERT_EQ(pthread_create_dec(), 1);
  ASSERT_TRUE(WaitFor([] { return Thread_DecRunning() == 1; }, kWaitMs));
  const uint32_t live_split = gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load();
  {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    const int r = Setup_StartPlayback(Pso(), SETUP_SEARCH_LIST, true);
    EXPECT_EQ(r, 0);
  }
  const SetupStatus s = Setup_GetStatus();
  EXPECT_EQ(s.visiting, 1) << "the visit goes on";
  EXPECT_EQ(s.cur_id, SETUP_SEARCH);
  EXPECT_EQ(s.widget_open, 1) << "the message";
  EXPECT_EQ(s.widget_index, MSGBOX_OK_WIDGET);
  EXPECT_EQ(gp_state_thread->state_main.MainState.load(), (uint32_t)MAIN_SEARCH);
  EXPECT_EQ(gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load(), live_split);
  SavePicture("playback_not_started");
  Key(KEY_ENTER);
  EXPECT_EQ(Setup_GetStatus().widget_open, 0);
}

// The search page's condition lives in the visit's setup object: once the
// visit ends, the search lists no longer reach into it.
TEST_F(PlaybackBar, TheSearchConditionGoesWithTheVisit) {
  ASSERT_TRUE(StartVisit(MAIN_SEARCH, SETUP_SEARCH));
  EXPECT_NE(pSearch_filed, nullptr);
  Key(KEY_MENU);  // the form's way out: live view
  ASSERT_TRUE(WaitFor([] { return Setup_GetStatus().visiting == 0; }, kWaitMs));
  EXPECT_EQ(pSearch_filed, nullptr) << "the lists would read the freed object";
}

}  // namespace
