// Main loop and live-view control driven by the key messages the input
// thread posts: channel keys, the split cycle, stepping, the channel
// sequence, double-click and drag zoom, manual recording, the menus and the
// bounded record stop of the power commands. Output windows are read back
// from the simulated media processor, the overlay from the OSD layer.
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/fb.h"
#include "platform/mpp_audio_api.h"
#include "recorder/alarm/manager_record.h"
#include "recorder/alarm/manager_show.h"
#include "recorder/alarm/pthread_manager.h"
#include "base/key_code.h"
#include "recorder/program/main.h"
#include "recorder/program/main_live.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/menu_mutex.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/media/log.h"
#include "recorder/media/mpp_audio.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/media/mpp_zoom.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/setup/setup_thread.h"
#include "tests/recorder/mpp_fixture.h"
#include "tests/support/fb_pixels.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kWaitMs = kWaitContentMs;  // a wait for what must happen: ends as soon as it did

// The group counts from 1. With SPLIT_1 it is the channel on screen, and with the other modes it
// is the page of windows, so {82, 2} means channels 5 to 8.
struct Layout {
  uint32_t split, group;
};

// Cell size of each layout on the VGA output (1024 x 768 mode).
struct Cell {
  uint32_t split, w, h;
};
// Video window rectangles and overlay pixels use different scales. Three cells of 426 x 384 add up
// to 1278 x 1152, more than the 1024 x 768 screen. The second row of the four-window layout
// therefore starts at y 576 here, while the overlay checks look for its titles 384 pixels down.
constexpr Cell kVgaCells[] = {{80, 704, 576}, {82, 512, 576}, {85, 426, 384}, {88, 320, 288}};

// The tests call the key handler on their own thread, so what it does to the live-view state can
// be checked as soon as Key() returns. Work done by the menus happens on another thread and has to
// be waited for.
class MainLive : public MppTest {
 protected:
  // The base fixture goes first because the lines below already write through gp_state_thread and
  // gp_setup_param.
  void SetUp() override {
    MppTest::SetUp();
    gp_state_thread->state_main.DevInfo.HddNum = 1;
    DiskState d{};
    d.Status = DS_ENOUGH;
    ASSERT_EQ(State_WriteDisk(0, d), 1);
    ASSERT_EQ(mkdir(Root_Path("/hdda").c_str(), 0755), 0);
    // These names are what the overlay draws as window titles. Entry c belongs to channel c + 1,
    // so ExpectTitle looks for "CH-13" when channel 13 is shown.
    for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++)
      std::snprintf(gp_setup_param->Camera[c].PTZName, 16, "CH-%02d", c + 1);
    StartVideo();
    ASSERT_EQ(pthread_signal_init(), 1);
    Main_ResetLiveView();
    // Double-clicks are ignored while this is 0, so the zoom tests depend on it being 1 at the
    // start.
    VgaRoundIdle = 1;
    MainRoundStart = -1;
    gp_state_thread->state_main.SysIsLocked = 0;
    // The logged-in user may open every menu and record, so nothing ends in
    // the no-right notice.
    gp_state_thread->state_main.CurUserID = 0;
    USER_LOCAL_ACCESS &rights = gp_setup_param->User[0].LocalAccess;
    rights.Search = 0xFFFF;
    rights.Log = rights.PTZ = rights.SysSetup = rights.Record = rights.Backup = 1;
    gp_state_thread->state_main.ManualRecord = 0;
    gp_state_thread->state_sysmanage.MainSeqOn = 0;
    for (auto &on : gp_state_thread->state_main.LiveAudioOn) on = 0;  // the record outlives each test
  }
  void TearDown() override {
    // Runs after tests that started neither audio nor the log file too, so both calls must cope
    // with having nothing to close. The base fixture is taken down last, the reverse of SetUp().
    MppAudio_Reset();
    Log_CloseLogfile();
    MppTest::TearDown();
  }
  // Passes the message straight to the handler without a mailbox. It expects the result 1, so a
  // test of a refused message has to build its own message and call Main_HandleMessage itself.
  static void Key(uint32_t key, uint32_t from = PTHREAD_INPUT) {
    PTHREAD_SIGNAL m{};
    m.start_id = from;
    m.m_signal = SIGNAL_KEY;
    m.m_value = key;
    // Relies on the mouse codes being numbered from MOUSE_LEFT_KEY upwards, above the panel keys.
    m.m_source = key >= MOUSE_LEFT_KEY ? KEY_SOURCE_MOUSE : KEY_SOURCE_PANEL;
    EXPECT_EQ(Main_HandleMessage(&m), 1) << "key " << key;
  }
  // Only places the pointer and sends nothing; the next mouse key passed to Key() acts at this
  // position. Coordinates are those of the 800 x 600 work page, not screen pixels.
  static void Mouse(int x, int y) {
    gp_state_thread->state_input.MouseX = x;
    gp_state_thread->state_input.MouseY = y;
  }
  // Two separate loads, not one snapshot: while another thread changes the layout, the pair can
  // mix an old split with a new group.
  static Layout Now() {
    const DisplayState &d = gp_state_thread->state_sysmanage.LiveDisplay[0];
    return Layout{d.SplitMode.load(), d.CurChannel.load()};
  }
  // Sets a starting layout without going through a key. The state must be written before
  // Main_ApplyLayout, which is given neither split nor group.
  static void Set(uint32_t split, uint32_t group) {
    gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode = split;
    gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel = group;
    Main_ApplyLayout(1);
  }
  // With VIGIL_MONITOR_DIR set, the VGA monitor is kept there as <name>.png
  // for a person to look at.
  static void Snapshot(const char *name) {
    const char *dir = std::getenv("VIGIL_MONITOR_DIR");
    if (dir) {
      EXPECT_EQ(Vo_SaveMonitorPng(VO_DEV_VGA, (std::string(dir) + "/" + name + ".png").c_str()), 1);
    }
  }
  static uint32_t State() { return gp_state_thread->state_main.MainState.load(); }
  // Waits (bounded) for the menu to hand live view back.
  static bool WaitIdle() {
    // The menu leaves on its own thread, so the state is polled. False means the time ran out,
    // which is why callers assert on the result.
    const int64_t end = Clock_MonoMs() + kWaitMs;
    while (State() != MAIN_IDLE) {
      if (Clock_MonoMs() > end) return false;
      Clock_SleepMs(2);
    }
    return true;
  }
  // A failed query is recorded as a test failure and returns an all-zero rectangle. ASSERT cannot
  // be used here because it needs a function returning void.
  static RECT_S Rect(int dev, int chn) {
    VO_CHN_ATTR_S a{};
    EXPECT_EQ(HI_MPI_VO_GetChnAttr(dev, chn, &a), HI_SUCCESS);
    return a.stRect;
  }
  // Last logged state of a VGA window: "shown", "hidden" or "".
  static std::string WindowState(int chn) {
    // The trailing " rect" keeps channel 1 from matching the lines of channels 10 to 15.
    const std::string key = "vo dev 0 chn " + std::to_string(chn) + " rect";
    std::string state;
    for (const auto &l : Event_ReadLines("mpp")) {
      if (l.find(key) == std::string::npos) continue;
      // No break here: later lines overwrite earlier ones, so the newest entry decides.
      state = l.find("hidden") != std::string::npos ? "hidden" : "shown";
    }
    return state;
  }
  // The VGA windows show exactly the channels of the layout, each in the
  // cell the layout table gives.
  static void ExpectVgaLayout(const Layout &l, const char *what) {
    int windows = 0, first = 0;
    // The layout call counts groups from 0, hence the minus 1. For {82, 2} it gives 4 windows from
    // channel index 4; index 7 is then i = 3, column 1 and row 1, at (512, 576). A failing ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(Mpp_GetSplitLayout((int)l.split, (int)l.group - 1, &windows, &first), 0) << what;
    const int side = Mpp_SplitSide(windows);
    // A split missing from kVgaCells leaves both sizes at 0, so the size checks below fail instead
    // of passing unnoticed.
    uint32_t cw = 0, ch = 0;
    for (const Cell &c : kVgaCells) {
      if (c.split == l.split) {
        cw = c.w;
        ch = c.h;
      }
    }
    for (int chn = 0; chn < 16; chn++) {
      const bool in = chn >= first && chn < first + windows;
      // A window that was never logged gives "" and fails either way: channels outside the layout
      // must have been hidden explicitly.
      EXPECT_EQ(WindowState(chn), in ? "shown" : "hidden") << what << " chn " << chn;
      if (!in) continue;
      const int i = chn - first;
      const RECT_S r = Rect(VO_DEV_VGA, chn);
      EXPECT_EQ(r.s32X, (int32_t)((uint32_t)(i % side) * cw)) << what << " chn " << chn;
      EXPECT_EQ(r.s32Y, (int32_t)((uint32_t)(i / side) * ch)) << what << " chn " << chn;
      EXPECT_EQ(r.u32Width, cw) << what << " chn " << chn;
      EXPECT_EQ(r.u32Height, ch) << what << " chn " << chn;
    }
  }
  // Every ink pixel of title drawn at (x, y) in the 24-pixel font has colour
  // fg; with a shadow, some pixel just beside the ink has the shadow colour.
  static void ExpectTitle(const char *title, int x, int y, bool shadow) {
    int inked = 0, shadowed = 0;
    for (int k = 0; title[k]; k++) {
      uint8_t cell[24 * 24];
      int gw = 0, gh = 0;
      // A character without a glyph is skipped but still takes up its 12 pixels, because the
      // position comes from k.
      if (!Font_Glyph(24, (uint8_t)title[k], 0, cell, &gw, &gh)) continue;
      for (int r = 0; r < gh; r++) {
        for (int c = 0; c < gw; c++) {
          if (!cell[r * gw + c]) continue;
          inked++;
          EXPECT_EQ(ShownPixel(1, x + k * 12 + c, y + r), OSD_COLOR_WHITE) << title << " " << k << " " << c << "," << r;
          // The shadow lies one pixel right and one down. Where that pixel is ink itself it is
          // white, so shadow pixels are counted against a threshold instead of being required
          // beside each ink pixel.
          if (ShownPixel(1, x + k * 12 + c + 1, y + r + 1) == SPLIT_TITLE_SHADOW) shadowed++;
        }
      }
    }
    // Without a minimum, a title whose glyphs were all missing would compare no pixels and pass.
    EXPECT_GT(inked, 40) << title;
    if (shadow) EXPECT_GT(shadowed, 10) << title;
    else EXPECT_EQ(shadowed, 0) << title;
  }
  // Collects the system log in batches of at most LOG_ITEMS_PER_READ. Positions start at 1, and
  // the count is read once, so items added during the loop are left out.
  std::vector<LogItem> SysItems() {
    std::vector<LogItem> out;
    const uint32_t n = gp_state_thread->state_log.SysLogCount.load();
    for (uint32_t first = 1; first <= n;) {
      LogItem buf[LOG_ITEMS_PER_READ];
      const int got = Log_GetItem(LOG_KIND_SYSTEM, first, n, buf);
      // An empty or failed read must end the loop, since first would not move on.
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
      first += (uint32_t)got;
    }
    return out;
  }
};

TEST_F(MainLive, PrefixKeyThenThreeShowsChannelThirteenFullScreenWithItsShadowedTitle) {
  EXPECT_EQ(Now().split, SPLIT_16);
  Key(KEY_CH13);  // what the input thread posts for prefix + 3
  EXPECT_EQ(Now().split, SPLIT_1);
  EXPECT_EQ(Now().group, 13u);
  ExpectVgaLayout(Now(), "channel 13");
  RECT_S valid{};
  ASSERT_EQ(HI_MPI_VO_GetValidImgRect(VO_DEV_VGA, &valid), HI_SUCCESS);
  EXPECT_EQ(valid.u32Width, 704u);
  EXPECT_EQ(valid.u32Height, 576u);
  ExpectTitle("CH-13", 25, 28, true);
  Snapshot("live_ch13");
  EXPECT_EQ(ShownPixel(1, 500, 1), OSD_COLOR_WHITE) << "single window: the grid is the frame round the screen";
  EXPECT_EQ(ShownPixel(1, 1023, 400), OSD_COLOR_WHITE);
  EXPECT_EQ(ShownPixel(1, 500, 300), 0) << "and nothing inside the picture";
}

TEST_F(MainLive, ChannelKeysMapToTheirChannels) {
  // The result 0 means "not a channel key"; the digit 0, the split key and the mouse button all
  // give it.
  const struct {
    uint32_t key;
    int channel;
  } cases[] = {{KEY_1, 1}, {KEY_2, 2}, {KEY_8, 8}, {KEY_9, 9}, {KEY_CH10, 10}, {KEY_CH16, 16},
               {KEY_0, 0}, {KEY_SPLIT, 0}, {MOUSE_LEFT_KEY, 0}};
  for (const auto &c : cases) EXPECT_EQ(Main_KeyToChannel((int)c.key), c.channel) << c.key;
}

TEST_F(MainLive, ChannelKeyAboveTheBoardsInputsChangesNothing) {
  // With 8 inputs, KEY_9 still maps to channel 9 but lies beyond the board, so neither split nor
  // group may move.
  gp_state_thread->state_main.DevInfo.VideoInNum = 8;
  Set(SPLIT_4, 1);
  Key(KEY_9);
  EXPECT_EQ(Now().split, SPLIT_4);
  EXPECT_EQ(Now().group, 1u);
}

TEST_F(MainLive, SplitKeyCyclesOneFourNineSixteenWithTheTableRectangles) {
  // Each press moves to the next group, and to the next split after the last group. Sixteen
  // channels make 4 groups of four, 2 groups of nine (the second only partly filled) and 1 of
  // sixteen. The start is SPLIT_16 group 1, so the first press already wraps to single view.
  const Layout expected[] = {{80, 1}, {82, 1}, {82, 2}, {82, 3}, {82, 4}, {85, 1}, {85, 2}, {88, 1}, {80, 1}};
  for (const Layout &e : expected) {
    Key(KEY_SPLIT);
    const Layout got = Now();
    const std::string what = std::to_string(e.split) + "/" + std::to_string(e.group);
    EXPECT_EQ(got.split, e.split) << what;
    EXPECT_EQ(got.group, e.group) << what;
    EXPECT_EQ(State(), MAIN_IDLE) << what;
    ExpectVgaLayout(got, what.c_str());
    Snapshot(("live_split_" + std::to_string(e.split) + "_" + std::to_string(e.group)).c_str());
  }
  // The ninth press went from sixteen windows back to one, so the split left behind is SPLIT_16.
  EXPECT_EQ(gp_state_thread->state_sysmanage.LiveDisplay[0].PrevSplit.load(), SPLIT_16);
}

TEST_F(MainLive, StepKeysWrapAroundInEveryLayout) {
  // The wrap point depends on the split: 16 channels in single view, 4 groups of four, 2 groups of
  // nine. Sixteen windows have a single group, so a step there comes back to group 1.
  const struct {
    Layout from;
    uint32_t key;
    uint32_t to;
  } cases[] = {
      {{80, 1}, KEY_LEFT, 16}, {{80, 16}, KEY_RIGHT, 1}, {{80, 7}, KEY_RIGHT, 8}, {{82, 1}, KEY_LEFT, 4},
      {{82, 4}, KEY_RIGHT, 1}, {{85, 2}, KEY_RIGHT, 1}, {{85, 1}, KEY_LEFT, 2},  {{88, 1}, KEY_RIGHT, 1},
  };
  for (const auto &c : cases) {
    Set(c.from.split, c.from.group);
    Key(c.key);
    const std::string what = std::to_string(c.from.split) + "/" + std::to_string(c.from.group) + " key " +
                             std::to_string(c.key);
    EXPECT_EQ(Now().split, c.from.split) << what;
    EXPECT_EQ(Now().group, c.to) << what;
    EXPECT_EQ(State(), MAIN_IDLE) << what;
    ExpectVgaLayout(Now(), what.c_str());
  }
}

TEST_F(MainLive, SequenceKeyStepsTheChannelAtTheConfiguredInterval) {
  gp_setup_param->Display.MainInterval = 2;  // 3 seconds
  Set(SPLIT_1, 5);
  Key(KEY_UP);
  ASSERT_EQ(gp_state_thread->state_sysmanage.MainSeqOn.load(), 1);
  StateInput &in = gp_state_thread->state_input;
  // The channel moves once more than 3 seconds have passed, and the next count begins with the
  // round after the step. Counting from 1000, 1003 still holds and 1004 moves to 6. Counting from
  // 1005, 1008 holds and 1009 moves to 7; a count from 1004 would already have moved at 1008.
  const struct {
    time_t at;
    uint32_t channel;
  } steps[] = {{1000, 5}, {1002, 5}, {1003, 5}, {1004, 6}, {1005, 6}, {1008, 6}, {1009, 7}};
  for (const auto &s : steps) {
    in.Time = s.at;
    EXPECT_EQ(Manager_MainRound(), 1);
    EXPECT_EQ(Now().group, s.channel) << "at " << s.at;
    EXPECT_EQ(State(), MAIN_IDLE);
  }
  ExpectVgaLayout(Now(), "after the sequence");
  Key(KEY_UP);  // off
  // Two rounds are needed to prove the sequence is off: the first could merely begin a new count,
  // while the second, 100 seconds later, would have to step.
  in.Time = 1100;
  EXPECT_EQ(Manager_MainRound(), 1);
  in.Time = 1200;
  EXPECT_EQ(Manager_MainRound(), 1);
  EXPECT_EQ(Now().group, 7u);
  gp_state_thread->state_main.MainState = MAIN_MENU;
  EXPECT_EQ(Manager_MainRound(), 0) << "no sequence outside live view";
}

TEST_F(MainLive, DoubleClickZoomsTheWindowUnderThePointerAndBackToItsGroup) {
  Set(SPLIT_4, 2);
  // Row 400 / 300 = 1 and column 100 / 400 = 0 give the third window. Group 2 begins at channel 5,
  // so this is channel 7.
  Mouse(100, 400);  // work page 800 x 600: lower left window of the group
  Key(MOUSE_LEFT_KEY);
  Key(MOUSE_DLEFT_KEY);
  EXPECT_EQ(Now().split, SPLIT_1);
  EXPECT_EQ(Now().group, 7u);
  ExpectVgaLayout(Now(), "zoomed");
  ExpectTitle("CH-07", 25, 28, true);
  Key(MOUSE_LEFT_KEY);
  Key(MOUSE_DLEFT_KEY);
  EXPECT_EQ(Now().split, SPLIT_4);
  EXPECT_EQ(Now().group, 2u);
  ExpectVgaLayout(Now(), "back");
  ExpectTitle("CH-05", 25, 28, false);
  // Channel 8 is the lower right window, so its title is shifted by half of 1024 x 768. Titles
  // have a shadow in single view only, hence false here and true after the zoom.
  ExpectTitle("CH-08", 25 + 512, 28 + 384, false);
}

TEST_F(MainLive, DoubleClickIsIgnoredWhileAnAlarmShowsItsChannel) {
  Set(SPLIT_16, 1);
  VgaRoundIdle = 0;
  // The pointer is over a valid window, so the cleared VgaRoundIdle is what blocks the zoom.
  Mouse(100, 100);
  Key(MOUSE_DLEFT_KEY);
  EXPECT_EQ(Now().split, SPLIT_16);
}

TEST_F(MainLive, DoubleClickOnAnEmptyNineWindowCellKeepsTheLayout) {
  Set(SPLIT_9, 2);
  // Column 700 * 3 / 800 = 2 and row 500 * 3 / 600 = 2 give the ninth cell. Group 2 begins at
  // channel 10, which would make it channel 18 of 16.
  Mouse(700, 500);  // ninth cell: no channel 18
  Key(MOUSE_DLEFT_KEY);
  EXPECT_EQ(Now().split, SPLIT_9);
  EXPECT_EQ(Now().group, 2u);
}

TEST_F(MainLive, DragInSingleWindowViewSetsTheZoomWindowAndRightClickRestores) {
  Set(SPLIT_1, 3);
  // The drag starts at the lower right and ends at the upper left, so the corners have to be
  // sorted before a width and height can be taken.
  Mouse(500, 400);
  Key(MOUSE_LEFT_DOWN_MOVE);
  EXPECT_EQ(State(), MAIN_ZOOM);
  Mouse(100, 100);
  Key(MOUSE_LEFT_DOWN_MOVE);
  Key(MOUSE_LEFT_UP);
  EXPECT_EQ(ZoomActive.load(), 1);
  EXPECT_EQ(State(), MAIN_ZOOM);
  for (int dev : {VO_DEV_VGA, VO_DEV_TV}) {
    VO_ZOOM_ATTR_S z{};
    // The pointer is scaled from 800 x 600 to the 704 x 576 picture: x 100 * 704 / 800 = 88, y 100
    // * 576 / 600 = 96, width 400 * 704 / 800 = 352, height 300 * 576 / 600 = 288. Window 2 is
    // channel 3 counted from 0, and both outputs must get the same rectangle.
    ASSERT_EQ(HI_MPI_VO_GetZoomInWindow(dev, 2, &z), HI_SUCCESS);
    EXPECT_EQ(z.stZoomRect.s32X, 88) << dev;
    EXPECT_EQ(z.stZoomRect.s32Y, 96) << dev;
    EXPECT_EQ(z.stZoomRect.u32Width, 352u) << dev;
    EXPECT_EQ(z.stZoomRect.u32Height, 288u) << dev;
  }
  Mouse(300, 300);
  Key(MOUSE_LEFT_DOWN_MOVE);  // a zoom in force ignores further drags
  Key(MOUSE_LEFT_UP);
  VO_ZOOM_ATTR_S z{};
  ASSERT_EQ(HI_MPI_VO_GetZoomInWindow(VO_DEV_VGA, 2, &z), HI_SUCCESS);
  EXPECT_EQ(z.stZoomRect.u32Width, 352u);
  Key(MOUSE_RIGHT_KEY);
  EXPECT_EQ(State(), MAIN_IDLE);
  EXPECT_EQ(ZoomActive.load(), 0);
  ASSERT_EQ(HI_MPI_VO_GetZoomInWindow(VO_DEV_VGA, 2, &z), HI_SUCCESS);
  // A width of 0 is how a window without zoom reads back.
  EXPECT_EQ(z.stZoomRect.u32Width, 0u);
  EXPECT_EQ(Now().split, SPLIT_1);
  EXPECT_EQ(Now().group, 3u);
}

TEST_F(MainLive, TooSmallDragFallsBackToLiveView) {
  Set(SPLIT_1, 3);
  Mouse(200, 200);
  Key(MOUSE_LEFT_DOWN_MOVE);
  // A drag of 2 x 2 work-page pixels. Releasing it must also leave MAIN_ZOOM, or later keys would
  // still be handled as zoom keys.
  Mouse(202, 202);
  Key(MOUSE_LEFT_DOWN_MOVE);
  Key(MOUSE_LEFT_UP);
  EXPECT_EQ(ZoomActive.load(), 0);
  EXPECT_EQ(State(), MAIN_IDLE);
}

TEST_F(MainLive, DragInAMultiWindowViewStartsNoZoom) {
  Set(SPLIT_4, 1);
  Key(MOUSE_LEFT_DOWN_MOVE);
  EXPECT_EQ(State(), MAIN_IDLE);
}

TEST_F(MainLive, RecordKeyTogglesManualRecordingWithItsLogItems) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  // The log may already hold items, so the new ones are found by position after this count.
  const size_t before = SysItems().size();
  Key(KEY_RECORD);
  EXPECT_EQ(gp_state_thread->state_main.ManualRecord.load(), 1);
  EXPECT_EQ(gp_state_thread->state_record.ManualRecordMask.load(), 0xFFFFu);
  // No alarm manager thread is relied on here; one control cycle is run by hand. Channels without
  // video are masked out of recording, so VideoState has all 16 bits set, and RecordRequest is
  // cleared so that the 1 checked afterwards comes from this cycle.
  Manager_RecordControlInit();
  gp_state_thread->state_sysmanage.VideoState = 0xFFFF;
  gp_state_thread->state_record.RecordRequest = 0;
  gp_state_thread->state_sysmanage.RecordStopRequest = 0;
  ASSERT_EQ(Manager_RecordControl(), 1);
  EXPECT_EQ(gp_state_thread->state_record.RecordRequest.load(), 1) << "the alarm manager starts recording";
  EXPECT_EQ(gp_state_thread->state_record.RecordChannel.load(), 0xFFFFu);
  Key(KEY_RECORD);
  EXPECT_EQ(gp_state_thread->state_main.ManualRecord.load(), 0);
  EXPECT_EQ(gp_state_thread->state_record.ManualRecordMask.load(), 0u);
  const std::vector<LogItem> items = SysItems();
  // Must stop the test on a mismatch, because the lines below index the two new items.
  ASSERT_EQ(items.size(), before + 2);
  EXPECT_EQ(items[before].LogType, LOG_MANUAL_RECORD_START);
  EXPECT_EQ(items[before + 1].LogType, LOG_MANUAL_RECORD_STOP);
  for (size_t i = before; i < items.size(); i++) {
    EXPECT_EQ(items[i].Level, LOG_LEVEL_INFO);
    EXPECT_EQ(items[i].Buffer[0], 0);
  }
}

TEST_F(MainLive, MenuKeysOpenTheirMenuAndTheMenuHandsLiveViewBack) {
  // While locked, the play, info and menu keys lead to the login page, but a right click still
  // opens the short-cut list.
  const struct {
    uint32_t key;
    uint8_t locked;
    uint32_t state;
  } cases[] = {
      {KEY_MENU, 0, MAIN_SHORTCUT}, {MOUSE_RIGHT_KEY, 1, MAIN_SHORTCUT}, {KEY_PLAY, 1, MAIN_LOGIN},
      {KEY_PLAY, 0, MAIN_SEARCH},   {KEY_ENTER, 0, MAIN_PTZ},            {KEY_LOG, 0, MAIN_LOG},
      {KEY_IR_LOG, 0, MAIN_LOG},    {KEY_INFO, 0, MAIN_SYSINFO},         {KEY_IR_INFO, 1, MAIN_LOGIN},
      {KEY_MENU, 1, MAIN_LOGIN},
  };
  for (const auto &c : cases) {
    gp_state_thread->state_main.SysIsLocked = c.locked;
    Key(c.key);
    EXPECT_EQ(State(), c.state) << "key " << c.key << " locked " << (int)c.locked;
    Key(KEY_SPLIT);  // forwarded: the menu's notice takes it and stays
    EXPECT_EQ(State(), c.state) << "key " << c.key;
    Key(KEY_MENU);  // the page left (or the notice of a page not built acknowledged)
    // The log page goes back to the main menu, whose menu key gives live view back.
    if (c.state == MAIN_LOG) {
      // The page change happens on the menu thread. A second menu key sent before the main menu is
      // up could still be taken by the log page.
      ASSERT_TRUE(WaitFor([] { return State() == MAIN_MENU; }, kWaitMs)) << "key " << c.key;
      Key(KEY_MENU);
    }
    ASSERT_TRUE(WaitIdle()) << "key " << c.key;
  }
  EXPECT_EQ(Now().split, SPLIT_16) << "the split key went to the menu, not the live view";
}

TEST_F(MainLive, PtzStateTakesChannelKeysAndForwardsEveryKey) {
  gp_state_thread->state_diskm.state_ptz.PTZChannel = 0;
  Key(KEY_ENTER);
  ASSERT_EQ(State(), MAIN_PTZ);
  gp_state_thread->state_diskm.state_ptz.PTZChannel = 4;
  Key(KEY_0);  // not a channel key: PTZChannel stays
  EXPECT_EQ(gp_state_thread->state_diskm.state_ptz.PTZChannel.load(), 4);
  Key(KEY_MENU);
  ASSERT_TRUE(WaitIdle());
  Key(KEY_ENTER);
  ASSERT_EQ(State(), MAIN_PTZ);
  // The channel is stored counting from 1, as the key names it. The earlier KEY_0 maps to no
  // channel and so left the 4 in place.
  Key(KEY_CH12);
  EXPECT_EQ(gp_state_thread->state_diskm.state_ptz.PTZChannel.load(), 12);
  Key(KEY_MENU);
  ASSERT_TRUE(WaitIdle());
}

// A menu busy for longer than the main loop's look period (it draws
// nothing while the menu mutex is held): every key forwarded meanwhile
// waits for the menus' mailbox, a move is kept there, and all reach the
// menus once they take keys again; a release or a split key is not let go.
TEST_F(MainLive, KeysForAMenuBusyPastTheForwardLookAllReachIt) {
  Key(KEY_MENU);
  ASSERT_EQ(State(), MAIN_SHORTCUT);
  // The counts are taken only once the menu is ready, so that opening it does not disturb the
  // differences checked below.
  ASSERT_TRUE(WaitFor([] { return Setup_VisitPhase() == VISIT_READY; }, kWaitContentMs));
  const MailboxCounts before = pthread_signal_counts(PTHREAD_SETUP);
  const uint64_t looks = Main_ForwardLooks();
  const uint32_t keys[] = {KEY_SPLIT, MOUSE_LEFT_UP, MOUSE_MOVE, MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_UP, KEY_SPLIT};
  std::unique_lock<std::mutex> busy(SetupMenuMutex);
  // Forwarding blocks while the menu is busy, so the keys are sent from a second thread; this one
  // has to stay free to release the mutex.
  std::thread main_loop([&] {
    for (uint32_t k : keys) Key(k);
  });
  const bool waited = WaitFor([&] { return Main_ForwardLooks() >= looks + 2; }, kWaitContentMs);
  // Unlock and join come before the assertion on waited. Joining with the mutex held could wait on
  // keys the menu cannot take, and returning from the test with a joinable std::thread ends the
  // whole program.
  busy.unlock();
  main_loop.join();
  ASSERT_TRUE(waited) << "the keys waited two look periods for the busy menu";
  // An empty mailbox is not enough: done must also reach posted, which shows the last key taken
  // was handled.
  ASSERT_TRUE(WaitFor([] {
    const MailboxCounts c = pthread_signal_counts(PTHREAD_SETUP);
    return c.kept == 0 && c.done == c.posted;
  }, kWaitContentMs));
  const MailboxCounts after = pthread_signal_counts(PTHREAD_SETUP);
  // Six keys were sent. If one move is merged, 5 are posted and 1 merged, and the sum is still 6.
  EXPECT_EQ(after.posted + after.merged - before.posted - before.merged, std::size(keys))
      << "every key posted, or a move merged into the newer one";
  EXPECT_EQ(after.dropped, before.dropped);
  EXPECT_EQ(State(), MAIN_SHORTCUT);
  Key(KEY_MENU);
  ASSERT_TRUE(WaitIdle());
}

TEST_F(MainLive, AutoLockIsReArmedByEveryKeyInLiveView) {
  // The setting is a choice, not the time itself: 3 reloads AutoLockLeft with 300. With 0 the key
  // leaves the counter alone, so the 12 stays. KEY_UP also toggles the channel sequence, and the
  // two presses leave it off again.
  gp_setup_param->System.AutoLock = 3;
  gp_state_thread->state_sysmanage.AutoLockLeft = 12;
  Key(KEY_UP);
  EXPECT_EQ(gp_state_thread->state_sysmanage.AutoLockLeft.load(), 300);
  gp_setup_param->System.AutoLock = 0;
  gp_state_thread->state_sysmanage.AutoLockLeft = 12;
  Key(KEY_UP);
  EXPECT_EQ(gp_state_thread->state_sysmanage.AutoLockLeft.load(), 12);
}

TEST_F(MainLive, LeftClickFramesTheWindowWithLiveAudioAndTheAudioKeySwitchesItOff) {
  ASSERT_EQ(Mpp_StartAudioInAi(), 0);
  gp_setup_param->Record.RecBasic[5].AudioChannel = 3;  // camera 6 has line input 3
  Set(SPLIT_16, 1);
  Mouse(300, 200);  // work page 800 x 600: column 1, row 1 = channel 6
  Key(MOUSE_LEFT_KEY);
  // SelectedWindow counts from 1 while LiveAudioOn and RecBasic count from 0, so window 6 goes
  // with index 5.
  EXPECT_EQ(SelectedWindow.load(), 6);
  EXPECT_EQ(gp_state_thread->state_main.LiveAudioOn[5].load(), 1u);
  // The frame round the sixth window lies on its grid lines (x 255, y 191).
  EXPECT_EQ(ShownPixel(1, 300, 191), OSD_COLOR_RED);
  EXPECT_EQ(ShownPixel(1, 255, 250), OSD_COLOR_RED);
  EXPECT_EQ(ShownPixel(1, 300, 100), 0);
  Key(KEY_AUDIO);
  EXPECT_EQ(gp_state_thread->state_main.LiveAudioOn[5].load(), 0u);
  EXPECT_EQ(ShownPixel(1, 300, 191), OSD_COLOR_WHITE) << "frame erased, grid line back";
  Key(KEY_AUDIO);
  EXPECT_EQ(ShownPixel(1, 300, 191), OSD_COLOR_RED);
  // Selecting another window switches the old window's audio off and removes its frame, even
  // though the new one has no audio to play.
  Mouse(50, 50);  // channel 1, no audio input linked
  Key(MOUSE_LEFT_KEY);
  EXPECT_EQ(SelectedWindow.load(), 1);
  EXPECT_EQ(gp_state_thread->state_main.LiveAudioOn[5].load(), 0u);
  EXPECT_EQ(ShownPixel(1, 300, 191), OSD_COLOR_WHITE);
  EXPECT_NE(ShownPixel(1, 1, 100), OSD_COLOR_RED) << "no frame without live audio";
}

TEST_F(MainLive, AudioKeyBeforeAnyWindowWasClickedDoesNothing) {
  Key(KEY_AUDIO);
  for (int w = 0; w < 16; w++) EXPECT_EQ(gp_state_thread->state_main.LiveAudioOn[w].load(), 0u) << w;
}

TEST_F(MainLive, SpotSelectionEndsWithTheNextKey) {
  Key(KEY_SPOT);
  EXPECT_EQ(State(), MAIN_SPOT_SELECT);
  Key(KEY_MENU);  // not a channel key: the selection ends, no menu opens
  EXPECT_EQ(State(), MAIN_IDLE);
  Key(KEY_SPOT);
  Key(KEY_4);
  EXPECT_EQ(State(), MAIN_IDLE);
  EXPECT_EQ(Now().split, SPLIT_16) << "the spot key changes only the spot output";
}

TEST_F(MainLive, KeyFromTheNetworkDaemonActsLikeALocalKey) {
  // From the sixteen-window start, one split step wraps to single view, just as with a panel key.
  Key(KEY_SPLIT, PTHREAD_QUEUE);
  EXPECT_EQ(Now().split, SPLIT_1);
}

TEST_F(MainLive, UnknownMainStateIsRefusedAndKeysAreIgnoredWhileLayoutsChange) {
  gp_state_thread->state_main.MainState = 9;
  // Built by hand because Key() expects success, and an unknown state must return 0. During
  // MAIN_SPLIT and MAIN_STEP the message is accepted with 1 but has no effect, so Key() can be
  // used there.
  PTHREAD_SIGNAL m{};
  m.start_id = PTHREAD_INPUT;
  m.m_value = KEY_SPLIT;
  EXPECT_EQ(Main_HandleMessage(&m), 0);
  for (uint32_t s : {(uint32_t)MAIN_SPLIT, (uint32_t)MAIN_STEP}) {
    gp_state_thread->state_main.MainState = s;
    Key(KEY_SPLIT);
    EXPECT_EQ(Now().split, SPLIT_16);
  }
}

TEST_F(MainLive, MainLoopTakesKeysPostedToItsMailboxUntilAStop) {
  std::thread loop(Main_Loop);
  PTHREAD_SIGNAL m{};
  m.start_id = PTHREAD_INPUT;
  m.m_value = KEY_CH13;
  // The two keys also prove the order: channel 13 and then right gives 14. Taken the other way
  // round, right would stay in the sixteen-window view and the result would be 13.
  ASSERT_EQ(pthread_send_signal(&m, PTHREAD_MAIN), 1);
  m.m_value = KEY_RIGHT;
  ASSERT_EQ(pthread_send_signal(&m, PTHREAD_MAIN), 1);
  const int64_t end = Clock_MonoMs() + kWaitMs;
  while (Now().group != 14u && Clock_MonoMs() < end) Clock_SleepMs(2);
  EXPECT_EQ(Now().split, SPLIT_1);
  EXPECT_EQ(Now().group, 14u);
  // The stop is requested before the wake-up message is posted. In the reverse order the loop
  // could take the message, see no stop yet and go back to waiting, and join() would hang.
  Thread_RequestStop();
  m.m_value = 0;
  m.start_id = PTHREAD_MAIN;
  ASSERT_EQ(pthread_send_signal(&m, PTHREAD_MAIN), 1);
  loop.join();
  EXPECT_EQ(Now().group, 14u) << "the stop wake-up is no key";
  // Clears the stop request again so that it does not carry over into later tests.
  EXPECT_EQ(Thread_ResetStop(), 1);
}

TEST_F(MainLive, RecordStopOfThePowerCommandsIsBounded) {
  StateThread *st = gp_state_thread;
  st->state_record.RecordRequest = 1;
  st->state_sysmanage.RecordStopRequest = 0;
  // Its wait of 100 ms ends: the call returns, with its failure.
  EXPECT_EQ(Main_StopRecording(100), 0) << "no record thread answers";
  EXPECT_EQ(st->state_sysmanage.RecordStopRequest.load(), 1u);
  // A record thread that closes its file on the request.
  st->state_sysmanage.RecordStopRequest = 0;
  std::thread record([st] {
    const int64_t end = Clock_MonoMs() + kWaitMs;
    while (st->state_sysmanage.RecordStopRequest.load() != 1 && Clock_MonoMs() < end) Clock_SleepMs(1);
    // Clearing RecordRequest is the answer Main_StopRecording waits for. The loop above is
    // bounded, so the thread ends and can be joined even if no stop request arrives.
    st->state_record.RecordRequest = 0;
  });
  EXPECT_EQ(Main_StopRecording(kWaitMs), 1);
  record.join();
}

TEST_F(MainLive, PowerCommandRefusesOtherTexts) {
  // The two calls refuse differently: Main_PowerCommand returns -1 and Main_RequestPower returns
  // 0.
  EXPECT_EQ(Main_PowerCommand("halt"), -1);
  EXPECT_EQ(Main_RequestPower("halt"), 0);
}

}  // namespace
