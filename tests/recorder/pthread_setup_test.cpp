// The menu thread as the main loop starts it: the first page by main
// state, the right check, a page without a module, the key rewrites and
// senders of its mailbox, the menu mutex around the handlers, and the live
// view restored on every way out of a visit.
#include <thread>

#include "common/log_format.h"
#include "platform/eventlog.h"
#include "platform/console.h"
#include "platform/fb.h"
#include "platform/language/text_ids.h"
#include "recorder/core/pthread_create.h"
#include "recorder/media/mpp_split_osd.h"
#include "tests/recorder/setup_harness.h"

namespace {

int g_enter_x = 0, g_enter_y = 0;
int g_fail_on_key = -1;

int Sample_FailingHandler(sp_setup_object *pso) {
  if (pso->key == g_fail_on_key) return 0;
  return Sample_Handler(pso);
}
void Sample_EnterAt(sp_setup_object *pso, int x, int y) {
  g_enter_x = x;
  g_enter_y = y;
  Sample_Enter(pso, x, y);
}
void Sample_EnterPtz(sp_setup_object *pso, int x, int y) {
  Sample_Enter(pso, x, y);
  pso->cur_id = SETUP_PTZ;
}

class SetupThread : public SetupHarness {
 protected:
  void SetUp() override {
    SetupHarness::SetUp();
    for (SetupPageModule &m : modules_) {
      if (m.id == SETUP_SHORTCUT) m.handler = Sample_FailingHandler, m.enter = Sample_EnterAt;
      if (m.id == SETUP_PTZ) m = SetupPageModule{SETUP_PTZ, "SAMPLE_PTZ", Sample_Handler, Sample_EnterPtz};
      if (m.id == SETUP_PLAYBACK) m = SetupPageModule{SETUP_PLAYBACK, "SAMPLE_PLAYBACK", Sample_Handler, nullptr};
      // First pages taken out of the table: their visits show the not-built notice.
      if (m.id == SETUP_SYSINFO || m.id == SETUP_LOGIN || m.id == SETUP_LOG_QUERY || m.id == SETUP_SEARCH)
        m.handler = nullptr, m.enter = nullptr, m.page = nullptr;
    }
    Setup_InstallPageModules(modules_.data(), (int)modules_.size());
    g_fail_on_key = -1;
  }
  static bool WaitIdle() {
    return WaitFor([] { return gp_state_thread->state_main.MainState.load() == MAIN_IDLE; }, kWaitMs);
  }
  // The live view's grid is on the monitor: a white line between the first
  // two windows of sixteen, and no menu panel in the middle.
  void ExpectLiveView(const std::string &what) {
    const MonitorImage img = Monitor();
    EXPECT_GT(Count(img, 198, 300, 4, 20, OSD_COLOR_WHITE), 20) << what << ": the grid";
    EXPECT_EQ(Count(img, 300, 300, 100, 50, 0x0C4A), 0) << what << ": no menu left";
  }
};

TEST_F(SetupThread, APageWithoutAModuleShowsItsNoticeAndTheVisitReturnsToLiveView) {
  const struct {
    uint32_t state;
    uint32_t closing_key;
  } cases[] = {{MAIN_LOG, KEY_MENU}, {MAIN_SEARCH, KEY_ENTER}, {MAIN_SYSINFO, MOUSE_RIGHT_KEY}, {MAIN_LOGIN, KEY_LEFT}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "main state " << c.state);
    ASSERT_TRUE(StartVisit(c.state, SETUP_NOTICE));
    const SetupStatus s = Setup_GetStatus();
    EXPECT_EQ(s.widget_open, 1);
    EXPECT_EQ(s.widget_index, MSGBOX_OK_WIDGET);
    EXPECT_STREQ(pmsg_box[0].menu_title, Language_Text(kTextPageNotAvailable));
    const MonitorImage img = Monitor();
    const int x = MenuStartX + 160, y = MenuStartY + 145;
    EXPECT_GT(Count(img, x + 10, y + 40, 100, 20, 0x0C4A), 1500) << "the notice on the monitor";
    if (c.state == MAIN_LOG) SavePicture("notice_not_built");
    Key(KEY_SPLIT);  // taken by the notice, nothing happens
    EXPECT_EQ(gp_state_thread->state_main.MainState.load(), c.state);
    Key(c.closing_key);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Setup_GetStatus().visiting, 0);
    ExpectLiveView("after the notice");
  }
}

TEST_F(SetupThread, NoRightShowsItsNoticeThenLiveViewAndAUserOutsideTheTableHasNoRights) {
  gp_setup_param->User[0].LocalAccess.Log = 0;
  gp_state_thread->state_main.MainState = MAIN_LOG;
  // The notice is held until the monitor has been looked at, however slowly
  // this machine takes the pictures.
  Setup_SetNoRightMs(600000);
  struct Reset {
    ~Reset() { Setup_SetNoRightMs(SETUP_NO_RIGHT_MS); }
  } reset;
  ASSERT_TRUE(pthread_create_setup());
  ASSERT_TRUE(WaitFor([] { return Setup_GetStatus().visiting == 1; }, kWaitMs));
  EXPECT_TRUE(WaitFor([&] { return Count(Monitor(), 250 + 10, 160 + 40, 100, 20, 0x0C4A) > 1500; }, kWaitMs))
      << "the screen notice at (250, 160)";
  SavePicture("notice_no_right");
  Setup_SetNoRightMs(0);
  ASSERT_TRUE(WaitIdle());
  ExpectLiveView("after the refused right");
  gp_state_thread->state_main.CurUserID = 40;  // no such user
  EXPECT_EQ(Setup_UserHasRight('S'), 0);
  EXPECT_EQ(Setup_UserHasRight('P'), 0);
  gp_state_thread->state_main.CurUserID = 0;
  EXPECT_EQ(Setup_UserHasRight('S'), 1);
}

TEST_F(SetupThread, StartPositionAndKeysAsThePageReceivesThem) {
  gp_state_thread->state_input.MouseX = -1;
  gp_state_thread->state_input.MouseY = 300;
  ASSERT_TRUE(StartVisit());
  EXPECT_EQ(g_enter_x, 160);
  EXPECT_EQ(g_enter_y, 160);
  Key(KEY_PLAY);  // a panel key keeps key_param 0: never taken for a widget's answer
  EXPECT_EQ(g_sample.key, KEY_PLAY);
  EXPECT_EQ(g_sample.key_param, SETUP_KEY_PANEL);
  Mouse(MOUSE_LEFT_HOLD, 10, 10);
  EXPECT_EQ(g_sample.key, MOUSE_LEFT_KEY) << "outside the PTZ page a hold is a click";
  EXPECT_EQ(g_sample.key_param, SETUP_KEY_MOUSE);
  // The decoder's end on the playback page is the menu key of its bar; an
  // end that comes after playback was left (another page shown) is ignored.
  PTHREAD_SIGNAL dec{};
  dec.start_id = PTHREAD_DEC;
  dec.m_signal = DEC_PLAY_END;
  const int16_t page = Setup_GetStatus().cur_id;
  ASSERT_NE(page, SETUP_PLAYBACK);
  const uint32_t handled_before = Setup_GetStatus().keys;
  ASSERT_EQ(pthread_send_signal(&dec, PTHREAD_SETUP), 1);
  Key(KEY_UP);  // handled after the end message
  EXPECT_EQ(Setup_GetStatus().keys, handled_before + 1) << "only the key reached a page";
  EXPECT_EQ(Setup_GetStatus().cur_id, page);
  Pso()->cur_id = SETUP_PLAYBACK;
  // The end of an earlier playback's decoder, taken after this playback
  // started, is not this one's.
  PTHREAD_SIGNAL stale = dec;
  stale.m_source = (uint16_t)(Thread_DecRun() - 1);
  const uint32_t handled_stale = Setup_GetStatus().keys;
  ASSERT_EQ(pthread_send_signal(&stale, PTHREAD_SETUP), 1);
  Key(KEY_UP);
  EXPECT_EQ(Setup_GetStatus().keys, handled_stale + 1) << "only the key reached the playback page";
  EXPECT_EQ(Setup_GetStatus().cur_id, SETUP_PLAYBACK);
  dec.m_source = Thread_DecRun();
  const int before = g_sample.keys;
  ASSERT_EQ(pthread_send_signal(&dec, PTHREAD_SETUP), 1);
  ASSERT_TRUE(WaitFor([&] { return g_sample.keys > before; }, kWaitMs));
  EXPECT_EQ(Setup_GetStatus().cur_id, SETUP_PLAYBACK);
  EXPECT_EQ(g_sample.key, KEY_MENU);
  // In playback KEY_NOACTION reaches the page once until another key came.
  gp_state_thread->state_main.MainState = MAIN_PLAYBACK;
  const uint32_t handled = Setup_GetStatus().keys;
  Key(KEY_NOACTION);
  EXPECT_EQ(g_sample.key, KEY_NOACTION);
  PTHREAD_SIGNAL idle{};
  idle.start_id = PTHREAD_INPUT;
  idle.m_value = KEY_NOACTION;
  ASSERT_EQ(pthread_send_signal(&idle, PTHREAD_SETUP), 1);
  Key(KEY_UP);
  EXPECT_EQ(Setup_GetStatus().keys, handled + 2) << "the second KEY_NOACTION went no further";
  Key(KEY_NOACTION);
  EXPECT_EQ(g_sample.key, KEY_NOACTION) << "handed again after another key";
  PTHREAD_SIGNAL keep_alive{};
  EXPECT_EQ(pthread_receive_signal(&keep_alive, PTHREAD_NOACTION, 0), 1) << "the idle watcher hears of every key";
  gp_state_thread->state_main.MainState = MAIN_SHORTCUT;
}

TEST_F(SetupThread, HoldStaysAHoldOnThePtzPadOnly) {
  gp_state_thread->state_main.MainState = MAIN_PTZ;
  ASSERT_TRUE(StartVisit(MAIN_PTZ, SETUP_PTZ));
  for (int cursor : {10, 11}) {
    Pso()->cur_loc[SETUP_PTZ] = (int16_t)cursor;
    Mouse(MOUSE_LEFT_HOLD, 10, 10);
    EXPECT_EQ(g_sample.key, cursor <= 10 ? MOUSE_LEFT_HOLD : MOUSE_LEFT_KEY) << "cursor " << cursor;
  }
}

TEST_F(SetupThread, HandlersRunUnderTheMenuMutexAndAFailedHandlerStillRestoresLiveView) {
  ASSERT_TRUE(StartVisit());
  const uint32_t before = Setup_GetStatus().keys;
  {
    // A worker drawing on the menu pages holds the mutex: the key waits.
    std::unique_lock<std::mutex> lock(SetupMenuMutex);
    PTHREAD_SIGNAL m{};
    m.start_id = PTHREAD_INPUT;
    m.m_value = KEY_DOWN;
    ASSERT_EQ(pthread_send_signal(&m, PTHREAD_SETUP), 1);
    Clock_SleepMs(100);
    EXPECT_EQ(g_sample.keys, 0) << "no handler runs while another thread draws";
  }
  ASSERT_TRUE(WaitFor([&] { return Setup_GetStatus().keys > before; }, kWaitMs));
  g_fail_on_key = KEY_ENTER;
  PTHREAD_SIGNAL m{};
  m.start_id = PTHREAD_INPUT;
  m.m_value = KEY_ENTER;
  ASSERT_EQ(pthread_send_signal(&m, PTHREAD_SETUP), 1);
  ASSERT_TRUE(WaitIdle());
  ExpectLiveView("after a failed handler");
  bool logged = false;
  for (const std::string &l : Event_ReadLines("setup")) logged |= l.find("failed") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The start-up notices (an unformatted disk, a backup a power cut left
// unfinished) show one after the other in the start's first visit; the
// last acknowledged, live view comes back.
TEST_F(SetupThread, StartUpNoticesShowOneAfterTheOtherThenLiveView) {
  Setup_AddStartNotice(kTextUnformattedDisk);
  Setup_AddStartNotice(kTextBackupCutShort);
  ASSERT_TRUE(StartVisit(MAIN_DISK_NOTICE, SETUP_NOTICE));
  const auto shown = [] {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    return std::string(pmsg_box[0].menu_title);
  };
  EXPECT_EQ(shown(), Language_Text(kTextUnformattedDisk));
  Key(KEY_ENTER);
  EXPECT_EQ(Setup_GetStatus().cur_id, SETUP_NOTICE);
  EXPECT_EQ(Setup_GetStatus().widget_index, MSGBOX_OK_WIDGET);
  EXPECT_EQ(shown(), Language_Text(kTextBackupCutShort));
  Key(KEY_ENTER);
  ASSERT_TRUE(WaitIdle());
  ExpectLiveView("after the start-up notices");
}

TEST_F(SetupThread, ConsoleTellsThePageCursorAndOpenWidget) {
  Setup_RegisterConsole();
  ASSERT_TRUE(StartVisit(MAIN_LOG, SETUP_NOTICE));
  std::string out;
  ASSERT_EQ(Console_Execute("menu", out), 1);
  EXPECT_NE(out.find("visit 1"), std::string::npos) << out;
  EXPECT_NE(out.find("page 85 SETUP_NOTICE"), std::string::npos) << out;
  EXPECT_NE(out.find("widget 0"), std::string::npos) << out;
  Key(KEY_MENU);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Console_Execute("menu", out), 1);
  EXPECT_NE(out.find("visit 0"), std::string::npos) << out;
  EXPECT_NE(out.find("widget none"), std::string::npos) << out;
}

}  // namespace
