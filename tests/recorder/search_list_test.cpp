// Record search lists over a real search database: the date list shown
// from its last page and paged by 16, the file list of the chosen date with
// its line texts (times, size, "[<1MB]"), paged by the page jump, placed on
// the last page again when another date is chosen; and the date and time
// as six texts in local time.
#include "recorder/playback/search_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "recorder/media/database.h"
#include "recorder/osd/osd_pages.h"
#include "tests/recorder/disk_fixture.h"

namespace {

class SearchList : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    ASSERT_EQ(DB_initialize(), 1);
    OSD_SetPagePointers();
    SearchPageJump = 1;
    for (int i = 0; i < 106; i++) record_search_menu[i].menu_title[0] = 0;
  }
  void TearDown() override {
    SearchPageJump = 1;
    DiskTest::TearDown();
  }
  // A file of `mb` MiB of record time [start, end) entered in the database.
  void File(time_t start, time_t end, uint32_t mb = 2) {
    const std::string path = PathOn(0, start);
    MakeRecordFile(Root_Path(path), start, end, RECORD_TYPE_MANUAL, 1);
    MinuteItem e{};
    std::snprintf(e.FileName, sizeof e.FileName, "%s", path.c_str());
    e.StartTime = (uint32_t)start;
    e.EndTime = (uint32_t)end;
    e.ManualMask = 1;
    e.FileSizeMB = mb;
    ASSERT_EQ(DB_AddFile(start, &e), 1) << path;
  }
  static std::vector<std::string> Lines(int first) {
    std::vector<std::string> v;
    for (int i = 0; i < SEARCH_LINES; i++) v.push_back(record_search_menu[first + i].menu_title);
    return v;
  }
  static std::string Date(int d) {
    char b[16];
    std::snprintf(b, sizeof b, "2024/03/%02d", d);
    return b;
  }
};

TEST_F(SearchList, DatesShowTheirLastPageFirstAndPageBySixteen) {
  for (int d = 1; d <= 17; d++) File(At(2024, 3, d, 10, 0, 0), At(2024, 3, d, 10, 5, 0));
  ASSERT_EQ(Search_LoadDateList(), 1);
  EXPECT_EQ(Search_DateCount(), 17);
  ASSERT_EQ(Search_PrintOneScreenDate(1, 0, 1), 1);
  std::vector<std::string> lines = Lines(SEARCH_DATE_ITEM);
  EXPECT_EQ(lines[0], Date(17)) << "the 17th date alone";
  EXPECT_EQ(lines[1], "");
  // Up from the first line turns back a page, cursor on line 16.
  ASSERT_EQ(Search_PrintOneScreenDate(1, -1, 1), 1);
  lines = Lines(SEARCH_DATE_ITEM);
  EXPECT_EQ(lines[0], Date(1));
  EXPECT_EQ(lines[15], Date(16));
  EXPECT_EQ(Search_DateCursor(), 16);
  EXPECT_EQ(Search_CurrentDate(), DB_MakeDateCode(2024, 3, 16));
  // Down from line 16 turns to the single-date page again.
  ASSERT_EQ(Search_PrintOneScreenDate(1, 1, 1), 1);
  EXPECT_EQ(Lines(SEARCH_DATE_ITEM)[0], Date(17));
  EXPECT_EQ(Search_DateCursor(), 1);
}

TEST_F(SearchList, SixteenDatesAreOnePageThatDoesNotTurn) {
  for (int d = 1; d <= 16; d++) File(At(2024, 3, d, 10, 0, 0), At(2024, 3, d, 10, 5, 0));
  ASSERT_EQ(Search_LoadDateList(), 1);
  ASSERT_EQ(Search_PrintOneScreenDate(1, 0, 1), 1);
  const std::vector<std::string> all = Lines(SEARCH_DATE_ITEM);
  EXPECT_EQ(all[15], Date(16));
  for (int step : {-1, 1}) {
    ASSERT_EQ(Search_PrintOneScreenDate(1, (int16_t)step, 1), 1);
    EXPECT_EQ(Lines(SEARCH_DATE_ITEM), all) << step;
  }
}

TEST_F(SearchList, FilesOfTheChosenDatePageByTheJumpAndShowTheirTimesAndSizes) {
  // 64 files on the 15th (four pages), two on the 16th, the first under 1 MiB.
  for (int k = 0; k < 64; k++) {
    const time_t s = At(2024, 3, 15, 8 + k / 12, (k % 12) * 5, 0);
    File(s, s + 240, k == 0 ? 0 : 3);
  }
  File(At(2024, 3, 16, 9, 0, 0), At(2024, 3, 16, 9, 10, 30));
  File(At(2024, 3, 16, 9, 20, 0), At(2024, 3, 16, 9, 30, 0));
  ASSERT_EQ(Search_LoadDateList(), 1);
  ASSERT_EQ(Search_PrintOneScreenDate(1, 0, 1), 1);
  Search_ChooseDate(0);
  ASSERT_EQ(Search_PrintOneScreenFile(1, 0, 1), 1);
  EXPECT_EQ(Search_FileCount(), 64);
  EXPECT_EQ(Lines(SEARCH_FILE_ITEM)[0], "12:00:00-12:04:00[3MB]") << "the last page first: files 49-64";
  for (int i = 0; i < 3; i++) ASSERT_EQ(Search_PrintOneScreenFile(1, -1, 1), 1);
  EXPECT_EQ(Lines(SEARCH_FILE_ITEM)[0], "08:00:00-08:04:00[<1MB]");
  ASSERT_NE(Search_FileOnPage(0), nullptr);
  EXPECT_EQ(std::string(Search_FileOnPage(0)->FileName), PathOn(0, At(2024, 3, 15, 8, 0, 0)));
  // A jump of five pages: three further pages are not enough.
  SearchPageJump = 5;
  ASSERT_EQ(Search_PrintOneScreenFile(1, 1, 1), 1);
  EXPECT_EQ(Lines(SEARCH_FILE_ITEM)[0], "08:00:00-08:04:00[<1MB]");
  SearchPageJump = 1;
  ASSERT_EQ(Search_PrintOneScreenFile(1, 1, 1), 1);
  EXPECT_EQ(Lines(SEARCH_FILE_ITEM)[0], "09:20:00-09:24:00[3MB]");
  // Another date: its own last page; back to the first date: its last page.
  Search_ChooseDate(1);
  ASSERT_EQ(Search_PrintOneScreenFile(1, 0, 1), 1);
  std::vector<std::string> lines = Lines(SEARCH_FILE_ITEM);
  EXPECT_EQ(lines[0], "09:00:00-09:10:30[2MB]");
  EXPECT_EQ(lines[1], "09:20:00-09:30:00[2MB]");
  EXPECT_EQ(lines[2], "");
  Search_ChooseDate(0);
  ASSERT_EQ(Search_PrintOneScreenFile(1, 0, 1), 1);
  EXPECT_EQ(Lines(SEARCH_FILE_ITEM)[0], "12:00:00-12:04:00[3MB]");
  // No date chosen: nothing happens.
  Search_ChooseDate(5);
  EXPECT_EQ(Search_PrintOneScreenFile(1, 0, 1), 0);
}

TEST_F(SearchList, TheDateAndTimeAreSixLocalTexts) {
  const char *tz = std::getenv("TZ");
  const std::string saved = tz ? tz : "";
  setenv("TZ", "UTC-8", 1);  // eight hours east
  tzset();
  gp_state_thread->state_input.Time = 1710518400;  // 2024-03-15 16:00:00 UTC
  char out[30];
  Search_FormatNowDateTime(out);
  const char *want[6] = {"2024", "03", "16", "00", "00", "00"};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(out + 5 * i, want[i]) << i;
  if (tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
