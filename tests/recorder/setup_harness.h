// Page harness of the menus: the media processor and the OSD started as the
// recorder starts them (VGA 800 x 600, so work-page and screen pixels are
// the same), a visit of the real menu thread started in a given main state
// with a sample page, keys and mouse events posted to the menu thread's
// mailbox as the input thread posts them, each waited for until the menu
// thread is done with it and with whatever it made follow (a decoder's end,
// the live view back after a key that ends the visit), and the VGA monitor
// composed for pixel probes. A failed test
// leaves its monitor picture in $VIGIL_MONITOR_DIR (or $TMPDIR).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/mpp_sim.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"
#include "tests/recorder/mpp_fixture.h"
#include "tests/support/monitor_picture.h"

// What the sample page's handler saw of the last key.
struct SampleSeen {
  int result = 0;          // Setup_WidgetKeyProc's result
  uint16_t key = 0;        // the key the page got (synthetic after a widget answer)
  uint16_t key_param = 0;
  uint16_t answer = 0;     // the answer's 16 bits
  int keys = 0;            // keys the page handled
};
inline SampleSeen g_sample;

// The sample page: a plain background over the menu area; every key goes
// through the widget routing first and is recorded.
inline int Sample_Handler(sp_setup_object *pso) {
  uint16_t answer = 0;
  g_sample.result = Setup_WidgetKeyProc(&answer, pso);
  g_sample.key = pso->key;
  g_sample.key_param = pso->key_param;
  g_sample.answer = answer;
  g_sample.keys++;
  return 1;
}
inline void Sample_Enter(sp_setup_object *pso, int, int) {
  pso->cur_id = SETUP_SHORTCUT;
  Setup_ClearScreens();
  uint32_t at = OSD_AfterWorkPage();
  MENU_ITEM &page = main_menu[0];
  ASSERT_EQ(OSD_LoadImageAt(OSD_IMG_PAGE_BG, &page.image[MENU_IMAGE_BACKGROUND], &at, true), 0);
  pgTDEVirt1 = at;
  page.origin_x = MenuStartX;
  page.origin_y = MenuStartY;
  const int job = OSD_StartDrawing();
  ASSERT_GE(job, 0);
  ASSERT_EQ(OSD_TDE_QuickCopy(page.image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job), 0);
  ASSERT_EQ(OSD_End_Job(job), 0);
  ASSERT_EQ(OSD_TDE_RefreshPage(OSD_REFRESH_MENU), 0);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
}

// ARGB1555 -> the RGB the monitor shows.
inline Rgb Rgb555(uint16_t c) {
  return Rgb{((c >> 10) & 31) * 255 / 31, ((c >> 5) & 31) * 255 / 31, (c & 31) * 255 / 31};
}

class SetupHarness : public MppTest {
 protected:
  void SetUp() override {
    MppTest::SetUp();
    gp_setup_param->Display.VGAMode = 7;  // 800 x 600: work page = screen
    gp_state_thread->state_main.DevInfo.SensorInNum = DEVINFO_SENSOR_IN_NUM;
    gp_state_thread->state_main.SysIsLocked = 0;
    gp_state_thread->state_main.CurUserID = 0;
    USER_LOCAL_ACCESS &rights = gp_setup_param->User[0].LocalAccess;
    rights.Search = 0xFFFF;
    rights.Log = rights.PTZ = rights.SysSetup = 1;
    ASSERT_EQ(languageTypeTotalInit(&languageTotalType), 1);
    StartVideo();
    ASSERT_EQ(pthread_signal_init(), 1);
    modules_.assign(kSetupPageModules, kSetupPageModules + kSetupPageModuleCount);
    for (SetupPageModule &m : modules_) {
      if (m.id == SETUP_SHORTCUT) m = SetupPageModule{SETUP_SHORTCUT, "SAMPLE", Sample_Handler, Sample_Enter};
    }
    Setup_InstallPageModules(modules_.data(), (int)modules_.size());
    g_sample = SampleSeen{};
    for (WIN_WIDGET &w : WinWidget) w.max_len = 0;
    WinWidget[KEYBOARD_WIDGET].mode = KEYBOARD_MODE_PLAIN;  // the mode outlives a visit
  }
  void TearDown() override {
    if (HasFailure()) SavePicture(std::string("failed_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    EndVisit();
    Setup_InstallPageModules(nullptr, 0);
    gp_state_thread->state_main.MainState = MAIN_IDLE;
    MppTest::TearDown();
  }

  // A visit in main state `state`; true once its first page is current.
  bool StartVisit(uint32_t state = MAIN_SHORTCUT, int first_page = SETUP_SHORTCUT) {
    gp_state_thread->state_main.MainState = state;
    if (!pthread_create_setup()) return false;
    return WaitFor([&] {
      const SetupStatus s = Setup_GetStatus();
      return s.visiting == 1 && s.cur_id == first_page;
    }, kWaitMs);
  }
  // Ends a running visit and waits for live view.
  void EndVisit() {
    {
      std::lock_guard<std::mutex> lock(SetupMenuMutex);
      if (gp_setup_object) gp_setup_object->exit_to_live = 1;
    }
    EXPECT_TRUE(WaitFor([] { return Setup_GetStatus().visiting == 0; }, kWaitMs));
  }
  // Opens a widget over the sample page as a page handler would.
  void Open(int widget, int x, int y, int rows = 0, const char *const *list = nullptr, const char *text = nullptr) {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    ASSERT_NE(gp_setup_object, nullptr);
    Setup_OpenWidget(gp_setup_object, widget, x, y, rows, list, text);
  }
  // True once the menu thread is done with every message posted to its
  // mailbox and no visit is starting or leaving.
  static bool WaitMenus() {
    return WaitFor([] {
      const MailboxCounts m = pthread_signal_counts(PTHREAD_SETUP);
      return m.done == m.posted && Setup_VisitSettled(Thread_SetupRunning(), Setup_VisitPhase());
    }, kWaitMs);
  }
  // Posts a key as the input thread does and waits until it was handled.
  void Key(uint32_t key) {
    PTHREAD_SIGNAL m{};
    m.start_id = PTHREAD_INPUT;
    m.m_signal = SIGNAL_KEY;
    m.m_value = key;
    m.m_source = key >= MOUSE_LEFT_KEY && key <= MOUSE_HOLD_UP ? KEY_SOURCE_MOUSE : KEY_SOURCE_PANEL;
    ASSERT_EQ(pthread_send_signal(&m, PTHREAD_SETUP), 1);
    ASSERT_TRUE(WaitMenus()) << "key " << key;
  }
  void Mouse(uint32_t key, int x, int y) {
    gp_state_thread->state_input.MouseX = x;
    gp_state_thread->state_input.MouseY = y;
    Key(key);
  }
  void Click(int x, int y) {
    Mouse(MOUSE_MOVE, x, y);
    Mouse(MOUSE_LEFT_KEY, x, y);
  }
  // Centre of rectangle 0 of an item.
  static void Centre(const MENU_ITEM &m, int *x, int *y) {
    *x = (m.left[0] + m.right[0]) / 2;
    *y = (m.top[0] + m.bottom[0]) / 2;
  }
  void ClickItem(const MENU_ITEM &m) {
    int x, y;
    Centre(m, &x, &y);
    Click(x, y);
  }
  // In the open option or channel list (it opens at the value shown): the
  // arrows to row (or cell) `row`, then Enter.
  void ChooseListRow(int row) {
    const int at = Setup_GetStatus().list_row;
    ASSERT_GE(at, 0) << "no list open";
    for (int i = at; i < row; i++) Key(KEY_DOWN);
    for (int i = at; i > row; i--) Key(KEY_UP);
    ASSERT_EQ(Setup_GetStatus().list_row, row);
    Key(KEY_ENTER);
  }
  // The VGA monitor now.
  MonitorImage Monitor() {
    MonitorImage img;
    EXPECT_EQ(Vo_ComposeMonitor(VO_DEV_VGA, &img), 1);
    return img;
  }
  static Rgb At(const MonitorImage &img, int x, int y) {
    const uint8_t *p = img.rgb.data() + ((size_t)y * img.width + (size_t)x) * 3;
    return Rgb{p[0], p[1], p[2]};
  }
  // Pixels of colour c inside a rectangle of the monitor.
  static int Count(const MonitorImage &img, int x, int y, int w, int h, uint16_t c) {
    const Rgb want = Rgb555(c);
    int n = 0;
    for (int yy = y; yy < y + h; yy++)
      for (int xx = x; xx < x + w; xx++) n += Near(At(img, xx, yy), want, 12);
    return n;
  }
  // Keeps the monitor as <name>.png in $VIGIL_MONITOR_DIR (or $TMPDIR on a failure).
  void SavePicture(const std::string &name) {
    const char *dir = std::getenv("VIGIL_MONITOR_DIR");
    const bool failed = name.rfind("failed_", 0) == 0;
    if (!dir && failed) dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    if (!dir) return;
    const std::string path = std::string(dir) + "/menu_" + name + ".png";
    EXPECT_EQ(Vo_SaveMonitorPng(VO_DEV_VGA, path.c_str()), 1);
    if (failed) std::printf("monitor picture: %s\n", path.c_str());
  }
  sp_setup_object *Pso() { return gp_setup_object; }

  // Waits for content end as soon as it is there: the limit only bounds a
  // failure, on a machine whose cores are shared many times over.
  static constexpr int kWaitMs = 60000;
  std::vector<SetupPageModule> modules_;
};
