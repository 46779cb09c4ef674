// Log query page driven through the menu thread as a person would: the
// log key opens the system form, search shows 16 items a screen with their
// times and texts in English or Chinese, the list pages by the page step
// and back, the split key and the tabs switch to the event log, a category
// chosen from the option list filters it, and the menu key goes back. The
// monitor pictures are kept in $VIGIL_MONITOR_DIR.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/root.h"
#include "recorder/media/log.h"
#include "recorder/media/log_query.h"
#include "recorder/menus/osd_log_query.h"
#include "tests/recorder/setup_harness.h"
#include "tests/support/log_file_builder.h"

namespace {

constexpr uint32_t kNow = 1700000000;
constexpr uint32_t kFirstDate = kNow - 100000;

class LogPage : public SetupHarness {
 protected:
  void SetUp() override {
    SetupHarness::SetUp();
    gp_state_thread->state_main.DevInfo.HddNum = 1;
    gp_state_thread->state_input.Time = kNow;
    mkdir(Root_Path("/hdda").c_str(), 0755);
    {
      // System log: 40 logins and setup entries; event log: motion with
      // every fourth item a sensor alarm.
      LogFileBuilder sys(root.Path("/hdda/SysLog.log"));
      sys.first_date = kFirstDate;
      sys.Header(40);
      for (uint32_t k = 1; k <= 40; k++) sys.Item(k, k % 2 ? LOG_SETUP_MODE : LOG_SEARCH_MODE, 16);
      LogFileBuilder ev(root.Path("/hdda/EventLog.log"));
      ev.first_date = kFirstDate;
      ev.Header(40);
      for (uint32_t k = 1; k <= 40; k++) ev.Item(k, k % 4 == 0 ? LOG_SENSOR_TRIGGERED : LOG_MOTION_DETECTED, 17, 2);
    }
    ASSERT_EQ(Log_OpenLogfile(0), 1);
    ASSERT_EQ(Log_OpenEventfile(0), 1);
  }
  void TearDown() override {
    SetupHarness::TearDown();
    Log_CloseLogfile();
  }
  bool OpenLogPage() { return StartVisit(MAIN_LOG, SETUP_LOG_QUERY); }
  static const char *Row(int r) { return LogPageItem(LOG_SUB_RESULT, r).menu_value; }
  // Item numbers of the rows shown (their times less the first date).
  static std::vector<int> Numbers() {
    std::vector<int> v;
    for (int r = 0; r < LOG_QUERY_ROWS && Row(r)[0]; r++) {
      struct tm t{};
      strptime(Row(r), "%Y/%m/%d %H:%M:%S", &t);
      t.tm_isdst = -1;
      v.push_back((int)(mktime(&t) - kFirstDate));
    }
    return v;
  }
  // White text pixels in a row of the result list.
  int RowInk(const MonitorImage &img, int r) {
    const MENU_ITEM &m = LogPageItem(LOG_SUB_RESULT, LOG_QUERY_ROWS + r);
    return Count(img, m.left[0], m.top[0], 400, 16, OSD_COLOR_WHITE);
  }
};

TEST_F(LogPage, SearchShowsSixteenItemsAScreenAndPagesByTheStep) {
  gp_setup_param->System.Language = LANGUAGE_ENGLISH;
  ASSERT_TRUE(OpenLogPage());
  EXPECT_EQ(Pso()->cur_loc[SETUP_LOG_SYSTEM], LOG_FIELD_NONE) << "opened from live view: nothing highlighted";
  SavePicture("log_form");
  // Next from nothing: the page step, then search.
  Key(KEY_DOWN);
  EXPECT_EQ(Pso()->cur_loc[SETUP_LOG_SYSTEM], LOG_FIELD_STEP);
  Key(KEY_DOWN);
  EXPECT_EQ(Pso()->cur_loc[SETUP_LOG_SYSTEM], LOG_FIELD_SEARCH) << "the page step goes on to search";
  Key(KEY_UP);
  EXPECT_EQ(Pso()->cur_loc[SETUP_LOG_SYSTEM], LOG_FIELD_STEP);
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  EXPECT_EQ(Pso()->sub_state, 2);
  EXPECT_EQ(Numbers(), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_STREQ(Row(LOG_QUERY_ROWS), "Setup mode");
  EXPECT_STREQ(Row(LOG_QUERY_ROWS + 1), "Search mode");
  MonitorImage img = Monitor();
  for (int r = 0; r < LOG_QUERY_ROWS; r++) EXPECT_GT(RowInk(img, r), 40) << "row " << r;
  SavePicture("log_result_en");
  // The next-page button by mouse: 17-32, then the end.
  const MENU_ITEM &next = LogPageItem(LOG_SUB_RESULT, 34);
  ClickItem(next);
  EXPECT_EQ(Numbers().front(), 17);
  ClickItem(next);
  // 33-40, then the item the visit wrote when it began ("Setup mode", now).
  EXPECT_EQ(Numbers(), std::vector<int>({33, 34, 35, 36, 37, 38, 39, 40, (int)(kNow - kFirstDate)}));
  img = Monitor();
  EXPECT_GT(RowInk(img, 8), 40);
  EXPECT_EQ(RowInk(img, 9), 0) << "rows after the end are empty";
  // The step arrow (upper right corner of the step box) gives 10 pages a
  // turn: back goes to the first position.
  const MENU_ITEM &step = LogPageItem(LOG_SUB_RESULT, 32);
  Click(step.right[0] - 10, step.top[0] + 5);
  EXPECT_EQ(Pso()->log_page_step, 1);
  EXPECT_STREQ(step.menu_value, "10");
  EXPECT_EQ(Log_PageStep(), 10);
  Click(step.right[0] - 10, step.top[0] + 15);  // the middle of the strip: nothing
  EXPECT_EQ(Pso()->log_page_step, 1);
  ClickItem(LogPageItem(LOG_SUB_RESULT, 33));
  EXPECT_EQ(Numbers().front(), 1);
  // Menu key: back to the form with exit highlighted, the step reset.
  Key(KEY_MENU);
  EXPECT_EQ(Pso()->sub_state, 0);
  EXPECT_EQ(Pso()->cur_loc[SETUP_LOG_SYSTEM], LOG_FIELD_EXIT);
  EXPECT_EQ(Pso()->log_page_step, 0);
}

TEST_F(LogPage, ChineseTextsAndTheEventLogFilteredByCategory) {
  gp_setup_param->System.Language = LANGUAGE_CHINESE;
  ASSERT_TRUE(OpenLogPage());
  Key(KEY_SPLIT);  // the event tab
  EXPECT_EQ(Pso()->sub_state, 1);
  EXPECT_EQ(Pso()->cur_loc[SETUP_LOG_QUERY], 1);
  // Category: option list of 8, row 3 (alarm input).
  Key(KEY_DOWN);
  Key(KEY_UP);
  ASSERT_EQ(Pso()->cur_loc[SETUP_LOG_EVENT], LOG_FIELD_CATEGORY);
  Key(KEY_ENTER);
  ASSERT_EQ(Pso()->widget_open, 1);
  ASSERT_EQ(Pso()->widget_index, OPTION_LIST_WIDGET);
  EXPECT_EQ(WinWidget[OPTION_LIST_WIDGET].type, 8);
  for (int i = 0; i < 3; i++) Key(KEY_DOWN);
  Key(KEY_ENTER);
  EXPECT_EQ(EventLogQuery.category, 3);
  EXPECT_STREQ(LogPageItem(LOG_SUB_EVENT, 3).menu_value, Language_Text(119));
  SavePicture("log_event_form_zh");
  Key(KEY_DOWN);
  Key(KEY_DOWN);
  ASSERT_EQ(Pso()->cur_loc[SETUP_LOG_EVENT], LOG_FIELD_SEARCH);
  Key(KEY_ENTER);
  ASSERT_EQ(Pso()->sub_state, 3);
  EXPECT_EQ(Numbers(), std::vector<int>({4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));
  // "联动报警 514" in GB2312: the sensor alarm text of the payload 02 02.
  EXPECT_STREQ(Row(LOG_QUERY_ROWS), "\xC1\xAA\xB6\xAF\xB1\xA8\xBE\xAF 514");
  const MonitorImage img = Monitor();
  EXPECT_GT(RowInk(img, 0), 40);
  SavePicture("log_event_result_zh");
  // The split key from the list goes to the other tab's form.
  Key(KEY_SPLIT);
  EXPECT_EQ(Pso()->sub_state, 0);
  // A click on the event tab switches back; on the tab shown, nothing.
  const MENU_ITEM &event_tab = LogPageItem(LOG_SUB_EVENT, 0);
  ClickItem(event_tab);
  EXPECT_EQ(Pso()->sub_state, 1);
  ClickItem(event_tab);
  EXPECT_EQ(Pso()->sub_state, 1);
  // A right click leaves for the main menu (its notice while it is not built).
  Mouse(MOUSE_RIGHT_KEY, 400, 300);
  EXPECT_NE(Pso()->cur_id, SETUP_LOG_QUERY);
}

TEST_F(LogPage, AQueryThatCannotStartShowsItsMessageAndStaysOnTheForm) {
  gp_setup_param->System.Language = LANGUAGE_ENGLISH;
  ASSERT_TRUE(OpenLogPage());
  gp_state_thread->state_input.Time = 100;  // the clock before the recorded end: the window is reversed
  {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    const time_t later = kNow;
    localtime_r(&later, &SysLogQuery.end);
  }
  ClickItem(LogPageItem(LOG_SUB_SYSTEM, 3 + LOG_FIELD_SEARCH));
  EXPECT_EQ(Pso()->sub_state, 0);
  EXPECT_EQ(Pso()->widget_open, 1);
  EXPECT_EQ(Pso()->widget_index, MSGBOX_OK_WIDGET);
  Key(KEY_ENTER);
  EXPECT_EQ(Pso()->widget_open, 0);
  EXPECT_EQ(Pso()->cur_id, SETUP_LOG_QUERY);
}

}  // namespace
