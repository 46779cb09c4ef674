// Log query of the menus over real log files: the first position at the
// start time and category, page turns by the page step forward and
// backward with the end mark, filtered lists moving through the pages they
// read, the rows' times and texts, refused time windows, and a long scan
// that leaves the log's writers free.
#include "recorder/media/log_query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/log_text.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "recorder/osd/osd_text.h"
#include "tests/support/log_file_builder.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kNow = 1700000000;

class LogQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    gp_state_thread->state_main.DevInfo.HddNum = 1;
    gp_state_thread->state_input.Time = kNow;
    gp_setup_param = Test_FreshSetup();
    gp_setup_param->System.Language = 1;
    DiskState d{};
    d.Status = DS_ENOUGH;
    ASSERT_EQ(State_WriteDisk(0, d), 1);
    mkdir(Root_Path("/hdda").c_str(), 0755);
    for (LogQueryCond *c : {&SysLogQuery, &EventLogQuery}) {
      *c = LogQueryCond{};
      const time_t zero = 0, now = kNow;
      localtime_r(&zero, &c->start);
      localtime_r(&now, &c->end);
    }
    rows_.assign(LOG_QUERY_ROW_ITEMS, MENU_ITEM{});
  }
  void TearDown() override {
    Log_SetQueryScanHook(nullptr);
    Log_CloseLogfile();
    gp_setup_param = nullptr;
  }
  // A system log of n items of kind `type` (dated first_date + k), opened
  // as the recorder's.
  void SysLog(uint32_t n, uint16_t type = LOG_SETUP_MODE, uint32_t first_date = kNow - 200000) {
    {
      LogFileBuilder b(root.Path("/hdda/SysLog.log"));
      b.first_date = first_date;
      b.Header(n);
      b.Items(n, type, 16);
    }
    ASSERT_EQ(Log_OpenLogfile(0), 1);
  }
  // The positions shown: the numbers behind the rows' times.
  std::vector<uint32_t> Shown(uint32_t first_date = kNow - 200000) {
    std::vector<uint32_t> v;
    for (int r = 0; r < LOG_QUERY_ROWS && rows_[r].menu_value[0]; r++) {
      struct tm t{};
      EXPECT_NE(strptime(rows_[r].menu_value, "%Y/%m/%d %H:%M:%S", &t), nullptr) << rows_[r].menu_value;
      t.tm_isdst = -1;
      v.push_back((uint32_t)(mktime(&t) - first_date));
    }
    return v;
  }
  static std::vector<uint32_t> Range(uint32_t a, uint32_t b) {
    std::vector<uint32_t> v;
    for (uint32_t k = a; k <= b; k++) v.push_back(k);
    return v;
  }
  void Sys(uint8_t redraw, int16_t dir, uint8_t turn) {
    ASSERT_EQ(Log_PrintOneScreenSysLog(redraw, dir, turn, rows_.data()), 1);
  }

  TempRoot root;
  std::vector<MENU_ITEM> rows_;
};

TEST_F(LogQueryTest, AListPagesForwardToItsEndAndBackToItsFirstPage) {
  SysLog(40);
  ASSERT_EQ(SysLogQueryInit(), 1);
  Sys(1, 0, 0);
  EXPECT_EQ(Shown(), Range(1, 16));
  EXPECT_STREQ(rows_[LOG_QUERY_ROWS].menu_value, "Setup mode");
  const struct {
    int16_t dir;
    uint32_t a, b;
  } turns[] = {{1, 17, 32}, {1, 33, 40}, {1, 33, 40}, {-1, 17, 32}, {-1, 1, 16}, {-1, 1, 16}};
  for (const auto &t : turns) {
    Sys(1, t.dir, 1);
    EXPECT_EQ(Shown(), Range(t.a, t.b)) << "turn " << t.dir << " to " << t.a;
  }
}

TEST_F(LogQueryTest, AForwardTurnPastTheCountStartsAtTheItemBeforeTheLast) {
  const struct {
    uint32_t items;
    int step_choice;
    uint32_t a, b;
  } cases[] = {{17, 0, 16, 17}, {100, 1, 99, 100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.items);
    SysLog(c.items);
    ASSERT_EQ(SysLogQueryInit(), 1);
    EXPECT_EQ(Log_SetSysLogPageStep(c.step_choice), c.step_choice);
    Sys(1, 0, 0);
    Sys(1, 1, 1);
    EXPECT_EQ(Shown(), Range(c.a, c.b));
  }
}

TEST_F(LogQueryTest, ABackwardTurnStopsAtTheQuerysFirstPosition) {
  SysLog(1000);
  ASSERT_EQ(SysLogQueryInit(), 1);
  EXPECT_EQ(Log_PageStep(), 1);
  Log_SetSysLogPageStep(1);
  EXPECT_EQ(Log_PageStep(), 10);
  Sys(1, 0, 0);
  for (int i = 0; i < 3; i++) Sys(1, 1, 1);
  EXPECT_EQ(Shown().front(), 481u);
  EXPECT_EQ(Log_SetEventLogPageStep(2), 2);  // one step for both lists
  EXPECT_EQ(Log_PageStep(), 100);
  EXPECT_EQ(Log_SetSysLogPageStep(7), 7);
  EXPECT_EQ(Log_PageStep(), 100);
  Sys(1, -1, 1);
  EXPECT_EQ(Shown(), Range(1, 16));
  Log_SetSysLogPageStep(3);
  EXPECT_EQ(Log_PageStep(), 1000);
}

TEST_F(LogQueryTest, TheStartTimeAndTheWindowDecideTheFirstPositionOrRefuse) {
  SysLog(40);
  const time_t at_item_10 = kNow - 200000 + 10;
  localtime_r(&at_item_10, &SysLogQuery.start);
  ASSERT_EQ(SysLogQueryInit(), 1);
  Sys(1, 0, 0);
  EXPECT_EQ(Shown(), Range(10, 25)) << "an item dated at the start is in the list";
  Sys(1, -1, 1);
  EXPECT_EQ(Shown(), Range(10, 25)) << "nothing before the first position";
  const struct {
    time_t start, end;
  } refused[] = {{kNow + 1, kNow}, {0, kNow + 1}, {kNow - 10, kNow - 20}};
  for (const auto &r : refused) {
    localtime_r(&r.start, &SysLogQuery.start);
    localtime_r(&r.end, &SysLogQuery.end);
    EXPECT_EQ(SysLogQueryInit(), 0) << r.start << " " << r.end;
  }
  EXPECT_EQ(Shown(), Range(10, 25)) << "a refused start leaves the list";
}

TEST_F(LogQueryTest, AFilteredListShowsOnlyItsKindAndPagesThroughWhatItRead) {
  // Event log: every third item a sensor alarm.
  {
    LogFileBuilder b(root.Path("/hdda/EventLog.log"));
    b.first_date = kNow - 200000;
    b.Header(120);
    for (uint32_t k = 1; k <= 120; k++) b.Item(k, k % 3 == 0 ? LOG_SENSOR_TRIGGERED : LOG_MOTION_DETECTED, 17, 1);
  }
  ASSERT_EQ(Log_OpenEventfile(0), 1);
  EventLogQuery.category = 3;
  ASSERT_EQ(EventLogQueryInit(), 1);
  auto ev = [&](int16_t dir, uint8_t turn) { ASSERT_EQ(Log_PrintOneScreenEventLog(1, dir, turn, rows_.data()), 1); };
  auto threes = [](uint32_t a, int n) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; i++) v.push_back(a + 3 * (uint32_t)i);
    return v;
  };
  ev(0, 0);
  EXPECT_EQ(Shown(), threes(3, 16));
  EXPECT_STREQ(rows_[LOG_QUERY_ROWS].menu_value, "Sensor Triggered 257");
  ev(1, 1);
  EXPECT_EQ(Shown(), threes(51, 16)) << "the next page starts behind the last item read";
  ev(1, 1);
  EXPECT_EQ(Shown(), threes(99, 8));
  ev(1, 1);
  EXPECT_EQ(Shown(), threes(99, 8)) << "the end of the list";
  ev(-1, 1);
  EXPECT_EQ(Shown(), threes(51, 16));
  ev(-1, 1);
  ev(-1, 1);
  EXPECT_EQ(Shown(), threes(3, 16));
  EXPECT_EQ(EventLogQuery.last_category, 3);
}

// An item whose text is longer than its row goes on in the rows below,
// each line within the row's text room and broken at a blank; a screen
// holds the items whose lines fit its rows, the next one begins behind the
// last item shown, and paging back gives the same screens: no item is
// skipped or shown twice.
TEST_F(LogQueryTest, AnItemLongerThanItsRowGoesOnInTheRowsBelowAndNoItemIsSkipped) {
  constexpr uint32_t kItems = 41;
  const std::string kLong =
      "user.conf fails its checksum: restored from its last good copy, and the admin was told at the next login";
  auto text = [&](uint32_t k) {
    std::string t = k % 3 == 0 ? kLong.substr(0, 60 + k) : "short note " + std::to_string(k);
    while (t.back() == ' ') t.pop_back();
    return t;
  };
  {
    LogFileBuilder b(root.Path("/hdda/SysLog.log"));
    b.first_date = kNow - 200000;
    b.Header(kItems);
    for (uint32_t k = 1; k <= kItems; k++) b.Message(k, text(k));
  }
  ASSERT_EQ(Log_OpenLogfile(0), 1);
  // The items of the screen shown, each checked against its text.
  auto screen = [&] {
    std::vector<uint32_t> items;
    std::string joined;
    for (int r = 0; r < LOG_QUERY_ROWS; r++) {
      const char *line = rows_[LOG_QUERY_ROWS + r].menu_value;
      EXPECT_EQ(OSD_LineBytes(line, LOG_QUERY_TEXT_ROOM), std::strlen(line)) << line;
      if (rows_[r].menu_value[0]) {
        if (!items.empty()) {
          EXPECT_EQ(joined, text(items.back()));
        }
        struct tm t{};
        EXPECT_NE(strptime(rows_[r].menu_value, "%Y/%m/%d %H:%M:%S", &t), nullptr);
        t.tm_isdst = -1;
        items.push_back((uint32_t)(mktime(&t) - (kNow - 200000)));
        joined = line;
      } else if (line[0]) {
        EXPECT_FALSE(items.empty()) << "a text's line before its time";
        joined += std::string(" ") + line;
      }
    }
    if (!items.empty()) {
      EXPECT_EQ(joined, text(items.back()));
    }
    return items;
  };
  // The whole log, and the network category (the common messages) whose
  // pages are the starts the list recorded.
  for (int category : {0, 3}) {
    SCOPED_TRACE(category);
    SysLogQuery.category = category;
    ASSERT_EQ(SysLogQueryInit(), 1);
    Sys(1, 0, 0);
    std::vector<std::vector<uint32_t>> forward{screen()};
    ASSERT_FALSE(forward[0].empty());
    EXPECT_EQ(forward[0].front(), 1u);
    EXPECT_LT(forward[0].size(), (size_t)LOG_QUERY_ROWS) << "long items take two rows";
    while (forward.back().back() < kItems) {
      Sys(1, 1, 1);
      const std::vector<uint32_t> s = screen();
      ASSERT_FALSE(s.empty());
      ASSERT_EQ(s.front(), forward.back().back() + 1) << "behind the last item shown";
      forward.push_back(s);
      ASSERT_LT(forward.size(), 10u);
    }
    Sys(1, 1, 1);
    EXPECT_EQ(screen(), forward.back()) << "the end of the list";
    for (size_t k = forward.size() - 1; k-- > 0;) {
      Sys(1, -1, 1);
      EXPECT_EQ(screen(), forward[k]) << "back to screen " << k;
    }
  }
}

TEST_F(LogQueryTest, AnEmptyResultKeepsTheRowsUnlessTheCategoryChanged) {
  SysLog(20, LOG_SETUP_MODE);
  ASSERT_EQ(SysLogQueryInit(), 1);
  Sys(1, 0, 0);
  ASSERT_EQ(Shown(), Range(1, 16));
  SysLogQuery.category = 3;  // network: none in the log
  SysLogQuery.last_category = 3;
  ASSERT_EQ(SysLogQueryInit(), 1);
  Sys(1, 0, 0);
  EXPECT_EQ(Shown(), Range(1, 16)) << "same category: the rows stay";
  SysLogQuery.last_category = 0;
  ASSERT_EQ(SysLogQueryInit(), 1);
  Sys(1, 0, 0);
  EXPECT_TRUE(Shown().empty()) << "another category: the rows are cleared";
  Sys(1, 1, 1);
  Sys(1, -1, 1);
  EXPECT_TRUE(Shown().empty());
}

// The search for the first position runs over 100 000 items; half way the
// test writes an item from another thread: it must be written while the
// scan is still going (the query holds no log mutex while it reads).
std::promise<void> *g_mid_scan = nullptr;
std::future<void> *g_writer_done = nullptr;
int g_writer_finished_in_scan = -1;
void MidScan(uint32_t position) {
  if (position != 12 * LOG_QUERY_HOOK_EVERY || !g_writer_done) return;
  g_mid_scan->set_value();
  g_writer_finished_in_scan = g_writer_done->wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST_F(LogQueryTest, ALongScanLeavesTheLogWritersFree) {
  SysLog(100000, LOG_SETUP_MODE);
  SysLogQuery.category = 4;  // upgrades: none, the scan runs to the end
  std::promise<void> mid;
  std::future<void> mid_reached = mid.get_future();
  std::future<void> writer = std::async(std::launch::async, [&] {
    mid_reached.wait();
    LogItem it{};
    it.Level = LOG_LEVEL_INFO;
    it.LogType = LOG_UPGRADE_APP;
    it.Buffer[0] = 1;
    EXPECT_EQ(Log_LogPrint(&it), 1);
  });
  g_mid_scan = &mid;
  g_writer_done = &writer;
  Log_SetQueryScanHook(MidScan);
  ASSERT_EQ(SysLogQueryInit(), 1);
  Log_SetQueryScanHook(nullptr);
  writer.wait();
  g_mid_scan = nullptr;
  g_writer_done = nullptr;
  EXPECT_EQ(g_writer_finished_in_scan, 1) << "the writer waited for the scan";
  EXPECT_EQ(Log_ItemCount(LOG_KIND_SYSTEM), 100001u);
  // The scan found nothing up to its count; the list then reads the log as
  // it stands and shows the item written meanwhile.
  Sys(1, 0, 0);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_STREQ(rows_[LOG_QUERY_ROWS].menu_value, "S/W upgrade app: OK");
}

}  // namespace

namespace {

// A common message's row says what the message says: the recorder's own note
// as it is, a user's after the user's name; other kinds keep their texts.
TEST(LogAnalyse, ACommonMessageShowsItsTextAndItsUsersName) {
  gp_setup_param = Test_FreshSetup();
  gp_setup_param->System.Language = 1;
  auto text_of = [](const char *user, const char *message) {
    LogItem it{};
    it.LogType = LOG_COMMON_MESSAGE;
    std::memcpy(it.Buffer, user, std::strlen(user));
    std::snprintf(reinterpret_cast<char *>(it.Buffer + LOG_TEXT_AT), LOG_TEXT_MAX, "%s", message);
    it.CurSize = Log_GetItemSize(&it);
    char text[LOG_TEXT_SIZE] = {};
    (void)Log_Analyse(&it, text);
    return std::string(text);
  };
  EXPECT_EQ(text_of("", "Disk format: HDD-2 OK"), "Disk format: HDD-2 OK");
  EXPECT_EQ(text_of("admin", "door left open"), "admin: door left open");
  EXPECT_EQ(text_of("", ""), "common message");
  LogItem save{};
  save.LogType = LOG_CHANGE_CONFIG;
  save.Buffer[0] = LOG_CONFIG_SECTION_BASE + SETUP_ID_EVENT;
  char text[LOG_TEXT_SIZE] = {};
  (void)Log_Analyse(&save, text);
  EXPECT_STREQ(text, "Change config: alarms");
  gp_setup_param = nullptr;
}

}  // namespace
