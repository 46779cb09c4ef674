// The short-cut list of a running menu thread: where it opens, the
// sub-menus beside it, the hit tests' edges, and what its entries do with
// the live view (layouts, next screen, live audio), manual recording (log
// items 48 and 49), the refusals, zoom and picture in picture, lock, and
// reboot through the power path. Probed on the VGA monitor.
#include "recorder/program/main.h"
#include "recorder/program/main_live.h"
#include "recorder/menus/osd_shortcut.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

constexpr uint16_t kBar = 0x0017, kRow = 0x0C4A;

class ShortCut : public MenuPages {
 protected:
  // A visit opened by a right click at (x, y).
  void OpenAt(int x, int y) {
    gp_state_thread->state_input.MouseX = x;
    gp_state_thread->state_input.MouseY = y;
    ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
  }
  // Moves the list cursor to an entry with the down key and presses Enter.
  void Choose(int entry) {
    while (Cursor(SETUP_SHORTCUT) != entry) Key(KEY_DOWN);
    Key(KEY_ENTER);
  }
  // The last audio-output event of the media processor (the text after "mpp ").
  static std::string LastAudioEvent() {
    std::string last;
    for (const std::string &l : Event_ReadLines("mpp")) {
      const size_t at = l.find("AO_");
      if (at != std::string::npos) last = l.substr(at);
    }
    return last;
  }
  static int Rows(const MonitorImage &img, int x, int top, int n, uint16_t colour) {
    int hits = 0;
    for (int i = 0; i < n; i++) hits += Count(img, x + 40, top + 36 * i + 14, 120, 6, colour) > 300;
    return hits;
  }
};

TEST_F(ShortCut, OpensAtTheClickMovedToStayOnThePageAndHitTestsRowsStrictly) {
  const struct {
    int x, y, list_x, list_top;
  } cases[] = {{500, 100, 272, 2}, {600, 500, 372, 32}, {100, 300, 100, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "click at " << c.x << "," << c.y);
    OpenAt(c.x, c.y);
    int x = 0, top = 0;
    OSD_ShortCutOrigin(&x, &top);
    EXPECT_EQ(x, c.list_x);
    EXPECT_EQ(top, c.list_top);
    const MonitorImage img = Monitor();
    const int first = c.list_top + SHORTCUT_HEADER_HEIGHT;
    EXPECT_GT(Count(img, c.list_x + 40, first + 4, 150, 24, kBar), 2000) << "entry 1 highlighted";
    EXPECT_EQ(Rows(img, c.list_x, first + 36, 11, kRow), 11) << "the other eleven rows";
    if (c.x == 500) SavePicture("shortcut_list");
    // Edges of row 1: the row's top and bottom lines and the gap hit nothing.
    const int row1 = first + 36;
    EXPECT_EQ(OSD_HitTestShortCut(c.list_x + 50, row1 + 1), 1);
    EXPECT_EQ(OSD_HitTestShortCut(c.list_x + 50, row1), -1);
    EXPECT_EQ(OSD_HitTestShortCut(c.list_x + 50, row1 + 34), -1);
    EXPECT_EQ(OSD_HitTestShortCut(c.list_x + 50, row1 + 35), -1);
    EXPECT_EQ(OSD_HitTestShortCut(c.list_x, row1 + 10), -1) << "left edge";
    Key(KEY_MENU);
    ASSERT_TRUE(WaitIdle());
  }
}

TEST_F(ShortCut, SubMenusOpenBesideTheListAndFollowThePointer) {
  OpenAt(100, 100);
  Key(KEY_DOWN);  // single picture: the channel sub-menu beside the list
  EXPECT_EQ(OSD_HitTestShortCutChannel(328 + 50, 9 + 1), 0) << "the channel sub-menu at x 328, top 9";
  MonitorImage img = Monitor();
  EXPECT_EQ(Rows(img, 328, 9, 16, kRow) + Rows(img, 328, 9, 1, kBar), 16) << "16 channel rows";
  SavePicture("shortcut_channels");
  // The pointer onto channel 5 gives the sub-menu the keys with 5 highlighted.
  Mouse(MOUSE_MOVE, 328 + 60, 9 + 36 * 4 + 10);
  EXPECT_EQ(Setup_GetStatus().sub_state, SHORTCUT_CHANNEL);
  EXPECT_EQ(Cursor(35), 4);
  img = Monitor();
  EXPECT_GT(Count(img, 328 + 40, 9 + 36 * 4 + 4, 150, 24, kBar), 2000);
  // Back onto the list: the sub-menu gives the keys back.
  Mouse(MOUSE_MOVE, 150, 2 + 42 + 36 * 3 + 10);
  EXPECT_EQ(Setup_GetStatus().sub_state, SHORTCUT_LIST);
  EXPECT_EQ(Cursor(SETUP_SHORTCUT), SC_NEXT_SCREEN);
  // The shutdown sub-menu: 365 below the list's top.
  Choose(SC_SHUTDOWN);  // Enter on it does nothing but the sub-menu stands
  EXPECT_EQ(OSD_HitTestShortCutShutdown(328 + 50, 2 + 365 + 1), 0);
  Key(KEY_RIGHT);
  EXPECT_EQ(Setup_GetStatus().sub_state, SHORTCUT_SHUTDOWN);
  SavePicture("shortcut_shutdown");
  Key(KEY_MENU);  // the menu key in the shutdown sub-menu ends the visit
  ASSERT_TRUE(WaitIdle());
  // The list and its split sub-menu in English.
  UseLanguage(LANGUAGE_ENGLISH);
  OpenAt(100, 100);
  Choose(SC_MULTI);
  SavePicture("shortcut_en");
  Key(KEY_MENU);
  ASSERT_TRUE(WaitIdle());
}

TEST_F(ShortCut, ChannelsLayoutsAndNextScreenSwitchTheLiveView) {
  gp_setup_param->Record.RecBasic[2].AudioChannel = 2;  // channel 3 has a microphone, channel 4 none
  DisplayState &d = gp_state_thread->state_sysmanage.LiveDisplay[0];
  // Channel 3 from the channel sub-menu: one window, its audio framed in red.
  OpenAt(100, 100);
  Choose(SC_SINGLE);
  Key(KEY_RIGHT);
  Key(KEY_DOWN);
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(d.SplitMode.load(), SPLIT_1);
  EXPECT_EQ(d.CurChannel.load(), 3u);
  EXPECT_EQ(LastAudioEvent().rfind("AO_BindAi", 0), 0u) << "live audio of input 2: " << LastAudioEvent();
  EXPECT_NE(LastAudioEvent().find("ai=1/1"), std::string::npos) << LastAudioEvent();
  // Next screen from channel 3 to channel 4, which has no microphone: the live audio stops.
  OpenAt(100, 100);
  Choose(SC_NEXT_SCREEN);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(d.CurChannel.load(), 4u);
  EXPECT_EQ(LastAudioEvent().rfind("AO_BindAi", 0), std::string::npos) << "channel 3's audio stopped, no input -1: "
                                                                         << LastAudioEvent();
  // The split sub-menu: nine pictures, then next screen alternates the two groups.
  const struct {
    int choose;       // split entry, or -1 for next screen
    uint32_t split, group;
  } steps[] = {{1, SPLIT_9, 1}, {-1, SPLIT_9, 2}, {-1, SPLIT_9, 1}, {2, SPLIT_16, 1}, {-1, SPLIT_16, 1}, {0, SPLIT_4, 1}};
  for (const auto &s : steps) {
    SCOPED_TRACE(testing::Message() << "choice " << s.choose);
    OpenAt(100, 100);
    if (s.choose < 0) {
      Choose(SC_NEXT_SCREEN);
    } else {
      Choose(SC_MULTI);
      Key(KEY_LEFT);
      for (int i = 0; i < s.choose; i++) Key(KEY_DOWN);
      Key(KEY_ENTER);
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(d.SplitMode.load(), s.split);
    EXPECT_EQ(d.CurChannel.load(), s.group);
  }
  bool logged = false;
  for (const std::string &l : Event_ReadLines("main")) logged |= l.find("layout 82 group 1") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ShortCut, ManualRecordingTogglesWithItsLogItemsAndNeedsADiskAndTheRight) {
  OpenSystemLog();
  OpenAt(100, 100);
  Choose(SC_MANUAL_RECORD);
  EXPECT_EQ(gp_state_thread->state_main.ManualRecord.load(), 1);
  EXPECT_EQ(gp_state_thread->state_record.ManualRecordMask.load(), 0xFFFFu);
  EXPECT_STREQ(pshort_cut_menu[5].menu_title, Language_Text(170)) << "the entry now offers to stop";
  SavePicture("shortcut_recording");
  Key(KEY_ENTER);
  EXPECT_EQ(gp_state_thread->state_main.ManualRecord.load(), 0);
  EXPECT_EQ(gp_state_thread->state_record.ManualRecordMask.load(), 0u);
  EXPECT_STREQ(pshort_cut_menu[5].menu_title, Language_Text(169));
  EXPECT_EQ(LogItems(LOG_MANUAL_RECORD_START), 1);
  EXPECT_EQ(LogItems(LOG_MANUAL_RECORD_STOP), 1);
  EXPECT_EQ(Setup_GetStatus().visiting, 1) << "the visit goes on";
  // Every disk absent: the entry does nothing.
  DiskState none{};
  none.Status = DS_NODISK;
  ASSERT_EQ(State_WriteDisk(0, none), 1);
  Key(KEY_ENTER);
  EXPECT_EQ(gp_state_thread->state_main.ManualRecord.load(), 0);
  // Without the right: the refusal box (text 30); closing it ends the visit.
  gp_setup_param->User[0].LocalAccess.Record = 0;
  Key(KEY_ENTER);
  EXPECT_EQ(Setup_GetStatus().widget_open, 1);
  EXPECT_STREQ(pmsg_box[0].menu_title, Language_Text(30));
  Key(KEY_ENTER);
  ASSERT_TRUE(WaitIdle());
}

TEST_F(ShortCut, LockedEntriesAskForALoginAndLockLocks) {
  gp_state_thread->state_main.SysIsLocked = 1;
  for (int entry : {SC_MAIN_MENU, SC_MANUAL_RECORD, SC_PLAYBACK, SC_PTZ}) {
    SCOPED_TRACE(entry);
    OpenAt(100, 100);
    Choose(entry);
    EXPECT_EQ(Page(), SETUP_LOGIN);
    Key(KEY_MENU);
    ASSERT_TRUE(WaitIdle());
  }
  // Reboot while locked: the login page, no confirmation.
  OpenAt(100, 100);
  Choose(SC_SHUTDOWN);
  Key(KEY_RIGHT);
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  EXPECT_EQ(Page(), SETUP_LOGIN);
  Key(KEY_MENU);
  ASSERT_TRUE(WaitIdle());
  // Lock from the shutdown sub-menu.
  gp_state_thread->state_main.SysIsLocked = 0;
  OpenAt(100, 100);
  Choose(SC_SHUTDOWN);
  Key(KEY_RIGHT);
  Key(KEY_ENTER);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(gp_state_thread->state_main.SysIsLocked.load(), 1);
}

TEST_F(ShortCut, RebootIsConfirmedThenHandedToThePowerPath) {
  OpenAt(100, 100);
  Choose(SC_SHUTDOWN);
  Key(KEY_RIGHT);
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  EXPECT_EQ(Setup_GetStatus().widget_index, MSGBOX_WIDGET);
  EXPECT_STREQ(pmsg_box[0].menu_title, Language_Text(42));
  Key(KEY_RIGHT);  // Cancel
  Key(KEY_ENTER);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Main_TakePowerRequest(), nullptr) << "Cancel ends the visit and asks for nothing";
  OpenAt(100, 100);
  Choose(SC_SHUTDOWN);
  Key(KEY_RIGHT);
  Key(KEY_DOWN);
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  EXPECT_STREQ(pmsg_box[0].menu_title, Language_Text(41));
  Key(KEY_ENTER);
  const char *power = Main_TakePowerRequest();
  ASSERT_NE(power, nullptr);
  EXPECT_STREQ(power, "poweroff");
}

TEST_F(ShortCut, ZoomNeedsOnePictureAndPictureInPictureTwoChannelsWithVideo) {
  // Zoom in sixteen pictures: the box with text 53; closing it ends the visit.
  OpenAt(100, 100);
  Choose(SC_ZOOM);
  EXPECT_STREQ(pmsg_box[0].menu_title, Language_Text(53));
  Key(KEY_ENTER);
  ASSERT_TRUE(WaitIdle());
  // One picture: the zoom starts, the list is hidden and the page stays 0.
  gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode = SPLIT_1;
  OpenAt(100, 100);
  Choose(SC_ZOOM);
  EXPECT_EQ(gp_state_thread->state_main.MainState.load(), MAIN_ZOOM);
  EXPECT_EQ(ZoomFromMenu.load(), 1);
  EXPECT_EQ(ShortCutShown, 0);
  SavePicture("shortcut_zoom_hint");
  // Back from the zoom the main loop forwards the right click: the list comes again.
  gp_state_thread->state_main.MainState = MAIN_SHORTCUT;
  Mouse(MOUSE_RIGHT_KEY, 200, 200);
  EXPECT_EQ(ShortCutShown, 1);
  EXPECT_EQ(Setup_GetStatus().visiting, 1);
  Mouse(MOUSE_RIGHT_KEY, 200, 200);
  ASSERT_TRUE(WaitIdle());
  // Picture in picture with one channel having video: the visit ends, nothing changes.
  gp_state_thread->state_sysmanage.VideoState = 0x0001;
  OpenAt(100, 100);
  Choose(SC_PIP);
  ASSERT_TRUE(WaitIdle());
  gp_state_thread->state_sysmanage.VideoState = 0x0003;
  OpenAt(100, 100);
  Choose(SC_PIP);
  EXPECT_EQ(gp_state_thread->state_main.MainState.load(), MAIN_PIP);
  gp_state_thread->state_main.MainState = MAIN_SHORTCUT;
  Mouse(MOUSE_RIGHT_KEY, 200, 200);
  Mouse(MOUSE_RIGHT_KEY, 200, 200);
  ASSERT_TRUE(WaitIdle());
}

}  // namespace
