// Record search database format: date codes, record-file names recognised
// exactly, and readers that bound what they read on a hand-made file (empty
// database, item past the end).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/record_db.h"

namespace {

TEST(RecordDbFormat, DateCodesPackYearMonthDay) {
  // Year, month and day sit in descending bit positions, so codes sort by date as plain numbers.
  // This one is 132644864 + 768 + 15 = 132645647.
  EXPECT_EQ(DB_MakeDateCode(2024, 3, 15), (2024u << 16) | (3u << 8) | 15u);
}

TEST(RecordDbFormat, RecordFileNamesAreRecognisedExactly) {
  struct Row {
    const char *name;
    int file;
    int path;
  } rows[] = {
      {"20240315_140000_ps.h264", 1, 0},
      {"20240315_140000_ns.h264", 1, 0},
      {"/hdda/20240315_140000_ps.h264", 0, 1},
      {"/hddb/20240315_140000_ns.h264", 0, 1},
      {"/hddz/20240315_140000_ps.h264", 0, 0},
      {"20240315_140000_xs.h264", 0, 0},
      {"20240315_140000_ps.h264.tmp", 0, 0},
      {"notes.h264", 0, 0},
      {"2024031_1400000_ps.h264", 0, 0},
      {"sub_search.db", 0, 0},
      {"../20240315_140000_ps.h264", 0, 0},
      {"", 0, 0},
  };
  // Both functions see every row, so a bare name must fail as a path and a full path as a name.
  // The row 2024031_1400000 has the right length with the underscore one place early, which a mere
  // length check would pass.
  for (const auto &r : rows) {
    EXPECT_EQ(DB_IsRecordFileName(r.name), r.file) << r.name;
    EXPECT_EQ(DB_IsRecordFilePath(r.name), r.path) << r.name;
  }
}

// The caller closes the file, and closing also deletes it. The flush is needed before the same
// stream may be read. The position is left at the end, so readers have to seek for themselves.
FILE *MemFile(const std::vector<uint8_t> &bytes) {
  FILE *f = std::tmpfile();
  if (f && !bytes.empty()) {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fflush(f);
  }
  return f;
}

TEST(RecordDbFormat, EmptyDatabaseAnswersNotPresent) {
  // A head of zeros is a valid empty database: a NextYear of 0 ends the list.
  std::vector<uint8_t> head(sizeof(YearItem), 0);
  FILE *f = MemFile(head);
  ASSERT_NE(f, nullptr);
  YearItem y{};
  // Starting from -1 shows that the search does store an offset even when the year is not found.
  int off = -1;
  EXPECT_EQ(DB_SearchYear(f, 2024, &y, &off), DB_NOT_PRESENT);
  EXPECT_EQ(off, 0);
  uint32_t dates[4];
  EXPECT_EQ(DB_GetDateList(f, dates, 4), 0);
  DB_ItemPath *p = new DB_ItemPath{};
  DB_Datetime when{};
  EXPECT_EQ(DB_GetEarliestItem(f, p, &when), 0);
  // The two lookups differ on an empty database: the earliest item gives 0, the latest gives 1
  // with a zeroed entry. A caller has to look at StartTime before using the latter.
  EXPECT_EQ(DB_GetLatestItem(f, p), 1);
  EXPECT_EQ(p->entry.StartTime, 0u);
  MinuteItem e{};
  for (int mode = 1; mode <= 3; mode++) EXPECT_EQ(DB_SearchFileIn(f, 1710511200, mode, &e), DB_NOT_PRESENT);
  // The visitor may be null; the walk then serves as a check of the structure, 0 for sound and -1
  // for damaged.
  EXPECT_EQ(DB_VisitAll(f, nullptr, nullptr), 0);
  delete p;
  std::fclose(f);
}

TEST(RecordDbFormat, CutHeadAndLinksPastTheEndAreReported) {
  // A head cut short.
  FILE *f = MemFile(std::vector<uint8_t>(30, 0));
  ASSERT_NE(f, nullptr);
  YearItem y{};
  // Thirty bytes are half of the 60-byte head. The answer differs from DB_NOT_PRESENT, so a
  // damaged file is not taken for an empty one.
  EXPECT_EQ(DB_SearchYear(f, 2024, &y, nullptr), DB_ERROR);
  EXPECT_EQ(DB_VisitAll(f, nullptr, nullptr), -1);
  std::fclose(f);
  // A head whose first year lies past the end of the file.
  std::vector<uint8_t> head(sizeof(YearItem), 0);
  // An offset of 1 GiB in a file of 60 bytes.
  uint32_t far = 1u << 30;
  std::memcpy(head.data() + offsetof(YearItem, NextYear), &far, 4);
  f = MemFile(head);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DB_SearchYear(f, 2024, &y, nullptr), DB_ERROR);
  uint32_t dates[4];
  // The date list returns 0 here just as for an empty database, so this result alone does not
  // reveal damage.
  EXPECT_EQ(DB_GetDateList(f, dates, 4), 0);
  MinuteItem e{};
  EXPECT_EQ(DB_SearchFileIn(f, 1710511200, 1, &e), DB_ERROR);
  EXPECT_EQ(DB_VisitAll(f, nullptr, nullptr), -1);
  std::fclose(f);
}

TEST(RecordDbFormat, YearListThatLoopsIsReported) {
  // Head -> year 2023 at 60 -> year 2022 at 120 -> back to 60: not ascending,
  // never ending.
  std::vector<uint8_t> bytes(3 * sizeof(YearItem), 0);
  YearItem y1{}, y2{};
  y1.NextYear = 120;
  y1.Year = 2023;
  y2.NextYear = 60;
  y2.Year = 2022;
  uint32_t first = 60;
  std::memcpy(bytes.data() + offsetof(YearItem, NextYear), &first, 4);
  std::memcpy(bytes.data() + 60, &y1, sizeof y1);
  std::memcpy(bytes.data() + 120, &y2, sizeof y2);
  FILE *f = MemFile(bytes);
  ASSERT_NE(f, nullptr);
  YearItem y{};
  // The year sought is above both stored ones, so the search cannot stop early at a later year. It
  // has to notice that 2022 follows 2023, or it would circle between the two items for good.
  EXPECT_EQ(DB_SearchYear(f, 2030, &y, nullptr), DB_ERROR);
  uint32_t dates[4];
  EXPECT_EQ(DB_GetDateList(f, dates, 4), 0);
  DB_ItemPath *p = new DB_ItemPath{};
  // Unlike the empty database, which gives 1, a broken list makes this lookup fail.
  EXPECT_EQ(DB_GetLatestItem(f, p), 0);
  delete p;
  EXPECT_EQ(DB_VisitAll(f, nullptr, nullptr), -1);
  std::fclose(f);
}

TEST(RecordDbFormat, DayListKeepsTheEntriesBeforeOneThatLiesPastTheEnd) {
  // Head, year 2024, March, day 15, hour 9 with slots 0:10 and 0:20; the
  // first entry follows the hour item, the second points past the end.
  constexpr uint32_t kYear = 60, kMonth = kYear + sizeof(YearItem), kDay = kMonth + sizeof(MonthItem),
                     kHour = kDay + sizeof(DayItem), kEntry = kHour + sizeof(HourItem);
  std::vector<uint8_t> bytes(kEntry + sizeof(MinuteItem), 0);
  // Places an item's bytes at its file offset. Items must be stored at the same offsets that their
  // parents' links name.
  auto put = [&](uint32_t at, const auto &item) { std::memcpy(bytes.data() + at, &item, sizeof item); };
  YearItem head{}, y{};
  head.NextYear = kYear;
  y.Year = 2024;
  // Months and days count from 1 but their slots from 0: March is index 2 and day 15 index 14.
  // Hours and the slots within an hour start at 0, so hour 9 is index 9.
  y.MonthOffset[2] = kMonth;
  MonthItem m{};
  m.ParentOffset = kYear;
  m.Month = 3;
  m.DayOffset[14] = kDay;
  DayItem d{};
  d.ParentOffset = kMonth;
  d.Day = 15;
  d.HourOffset[9] = kHour;
  HourItem *h = new HourItem{};
  h->ParentOffset = kDay;
  h->Hour = 9;
  h->FileOffset[10] = kEntry;
  h->FileOffset[20] = 1u << 30;
  MinuteItem e{};
  std::snprintf(e.FileName, sizeof e.FileName, "20240315_090010_ps.h264");
  // This is 09:00:10 UTC on 15 March 2024, in step with the file name, the hour item and slot 10.
  e.StartTime = 1710493210;
  e.EndTime = e.StartTime + 60;
  put(0, head);
  put(kYear, y);
  put(kMonth, m);
  put(kDay, d);
  put(kHour, *h);
  put(kEntry, e);
  delete h;
  FILE *f = MemFile(bytes);
  ASSERT_NE(f, nullptr);
  MinuteItem out[4];
  // The result is the number of entries copied, at most the 4 that out can hold. The bad second
  // link ends the list without discarding the good first entry.
  ASSERT_EQ(DB_GetDayFileList(f, DB_MakeDateCode(2024, 3, 15), DB_LIST_ALL, out, 4), 1);
  EXPECT_STREQ(out[0].FileName, e.FileName);
  EXPECT_EQ(out[0].EndTime, e.EndTime);
  // The full walk judges the same file more strictly: one link past the end makes it fail as a
  // whole.
  EXPECT_EQ(DB_VisitAll(f, nullptr, nullptr), -1);
  std::fclose(f);
}

}  // namespace
