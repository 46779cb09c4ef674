// Record search database of vigil on the simulated disks: entering files
// lays out the item chain, lists and searches find them through a separate
// read-only handle under the read lock, deleting the earliest file keeps the
// main and sub databases consistent, a missing or damaged sub database is
// rebuilt from the disk's record files, files the database lacks or knows
// only in part are entered (repaired first when not closed) at start-up,
// and a write failing half way never leaves a slot pointing at unwritten
// bytes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/timezone.h"
#include "tests/recorder/disk_fixture.h"
#include "tests/support/record_files.h"

namespace {

class DatabaseTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    ASSERT_EQ(DB_initialize(), 1);
    ASSERT_NE(MainDb(), nullptr);
  }
};

TEST_F(DatabaseTest, FirstFileOfAYearAppendsTheWholeChainInOrder) {
  time_t t = At(2024, 3, 15, 14, 2, 5);
  ASSERT_EQ(Enter(PathOn(0, t), t, t, 1), 1);
  // Sub database: head, year, month, day, hour, entry, one after the other.
  std::string bytes = ReadFileBytes(root.Path("/hdda/sub_search.db"));
  ASSERT_EQ(bytes.size(), 60u + 60 + 132 + 104 + 14408 + 100);
  YearItem head{}, y{};
  std::memcpy(&head, bytes.data(), sizeof head);
  std::memcpy(&y, bytes.data() + 60, sizeof y);
  EXPECT_EQ(head.NextYear, 60u);
  EXPECT_EQ(y.PrevYear, 0u);
  EXPECT_EQ(y.Year, 2024u);
  EXPECT_EQ(y.MonthOffset[2], 120u);
  MonthItem m{};
  std::memcpy(&m, bytes.data() + 120, sizeof m);
  EXPECT_EQ(m.ParentOffset, 60u);
  EXPECT_EQ(m.DayOffset[14], 252u);
  DayItem d{};
  std::memcpy(&d, bytes.data() + 252, sizeof d);
  EXPECT_EQ(d.HourOffset[14], 356u);
  uint32_t slot_off = 0;
  std::memcpy(&slot_off, bytes.data() + 356 + 8 + 4 * (60 * 2 + 5), 4);
  EXPECT_EQ(slot_off, 356u + 14408u);
  MinuteItem e{};
  std::memcpy(&e, bytes.data() + slot_off, sizeof e);
  EXPECT_STREQ(e.FileName, Name(t).c_str());  // bare name in the sub database
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{PathOn(0, t)});
}

TEST_F(DatabaseTest, EarlierYearIsLinkedBetweenHeadAndFormerFirst) {
  time_t t1 = At(2024, 1, 2, 3, 4, 5), t0 = At(2021, 6, 1, 0, 0, 0), t2 = At(2025, 1, 1, 0, 0, 1);
  ASSERT_EQ(Enter(PathOn(0, t1), t1, t1 + 60, 1), 1);
  ASSERT_EQ(Enter(PathOn(0, t0), t0, t0 + 60, 1), 1);
  ASSERT_EQ(Enter(PathOn(1, t2), t2, t2 + 60, 1), 1);
  EXPECT_EQ(Names(MainDb()),
            (std::vector<std::string>{PathOn(0, t0), PathOn(0, t1), PathOn(1, t2)}));
  EXPECT_EQ(Names(SubDb(0)), (std::vector<std::string>{Name(t0), Name(t1)}));
  EXPECT_EQ(Names(SubDb(1)), std::vector<std::string>{Name(t2)});
  uint32_t span[2];
  ASSERT_EQ(DB_GetDBAttribute(span), 1);
  EXPECT_EQ(span[0], (uint32_t)t0);
  EXPECT_EQ(span[1], (uint32_t)t2 + 60);
}

TEST_F(DatabaseTest, SameStartSecondUpdatesTheEntryInPlace) {
  time_t t = At(2024, 3, 15, 14, 0, 0);
  ASSERT_EQ(Enter(PathOn(0, t), t, t, 1), 1);
  off_t size1 = (off_t)ReadFileBytes(root.Path("/hdda/main_search.db")).size();
  ASSERT_EQ(Enter(PathOn(0, t), t, t + 600, 1, 4), 1);
  EXPECT_EQ((off_t)ReadFileBytes(root.Path("/hdda/main_search.db")).size(), size1);
  char path[64];
  ASSERT_EQ(DB_SearchFile(t + 300, path, 2), DB_FOUND);
  EXPECT_STREQ(path, PathOn(0, t).c_str());
}

TEST_F(DatabaseTest, ListsAndSearchesThroughAReadOnlyHandleUnderTheReadLock) {
  struct F {
    time_t t;
    int disk;
    uint32_t manual, motion;
  } files[] = {
      {At(2024, 3, 15, 9, 0, 0), 0, 1, 0},
      {At(2024, 3, 15, 9, 30, 10), 1, 0, 2},
      {At(2024, 3, 15, 13, 59, 50), 0, 1, 0},
      {At(2024, 3, 16, 0, 0, 0), 1, 0, 8},
      {At(2024, 4, 1, 12, 0, 0), 0, 1, 0},
  };
  for (const auto &f : files) {
    std::string p = PathOn(f.disk, f.t);
    MakeRecordFile(p, f.t, f.t + 25, 1, 1);
    ASSERT_EQ(Enter(p, f.t, f.t + 25, f.manual, f.motion), 1);
  }
  // A header-only file is left out of the day list.
  time_t hollow = At(2024, 3, 15, 20, 0, 0);
  MakeRecordFile(PathOn(0, hollow), hollow, hollow + 5, 1, 1, 1528);
  ASSERT_EQ(Enter(PathOn(0, hollow), hollow, hollow + 5, 1), 1);

  FILE *db = std::fopen(root.Path("/hdda/main_search.db").c_str(), "rb");
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(DB_SetReadLock(db), 1);
  uint32_t dates[8];
  ASSERT_EQ(DB_GetDateList(db, dates, 8), 3);
  EXPECT_EQ(dates[0], DB_MakeDateCode(2024, 3, 15));
  EXPECT_EQ(dates[1], DB_MakeDateCode(2024, 3, 16));
  EXPECT_EQ(dates[2], DB_MakeDateCode(2024, 4, 1));
  EXPECT_EQ(DB_GetDateList(db, dates, 2), 2);

  struct ListRow {
    int type;
    int max;
    std::vector<std::string> expect;
  } rows[] = {
      {DB_LIST_ALL, 10, {PathOn(0, files[0].t), PathOn(1, files[1].t), PathOn(0, files[2].t)}},
      {DB_LIST_MANUAL, 10, {PathOn(0, files[0].t), PathOn(0, files[2].t)}},
      {DB_LIST_ALARM, 10, {PathOn(1, files[1].t)}},
      {DB_LIST_TIMED, 10, {}},
      {DB_LIST_ALL, 2, {PathOn(0, files[0].t), PathOn(1, files[1].t)}},
  };
  for (const auto &r : rows) {
    MinuteItem out[10];
    int n = DB_GetDayFileList(db, DB_MakeDateCode(2024, 3, 15), r.type, out, r.max);
    std::vector<std::string> got;
    for (int i = 0; i < n; i++) got.push_back(out[i].FileName);
    EXPECT_EQ(got, r.expect) << "type " << r.type << " max " << r.max;
  }

  auto P = [&](int i) { return PathOn(files[i].disk, files[i].t); };
  const std::string hollow_path = PathOn(0, hollow);
  struct SearchRow {
    time_t t;
    int mode;
    int by_time;  // DB_GetFileByTimeIn instead of DB_SearchFileIn
    int result;
    std::string expect;
  } searches[] = {
      {At(2024, 3, 15, 9, 0, 10), 2, 0, DB_FOUND, P(0)},  // contained
      {At(2024, 3, 15, 9, 10, 0), 2, 0, DB_NOT_PRESENT, ""},
      {At(2024, 3, 15, 14, 0, 5), 2, 0, DB_FOUND, P(2)},  // held by a file begun in the hour before
      {At(2024, 3, 15, 14, 0, 5), 1, 0, DB_FOUND, P(2)},
      {At(2024, 3, 15, 14, 0, 5), 3, 0, DB_FOUND, P(2)},
      {At(2024, 3, 15, 14, 0, 16), 2, 0, DB_NOT_PRESENT, ""},
      {At(2024, 3, 15, 14, 0, 16), 3, 0, DB_FOUND, hollow_path},  // next start
      {At(2024, 3, 15, 20, 0, 6), 3, 0, DB_FOUND, P(3)},          // next day
      {At(2024, 3, 20, 0, 0, 0), 1, 0, DB_FOUND, P(3)},
      {At(2024, 3, 20, 0, 0, 0), 3, 0, DB_FOUND, P(4)},
      {At(2023, 1, 1, 0, 0, 0), 1, 0, DB_NOT_PRESENT, ""},
      {At(2025, 1, 1, 0, 0, 0), 3, 0, DB_NOT_PRESENT, ""},
      {At(2024, 3, 16, 0, 0, 0), 1, 1, DB_FOUND, hollow_path},  // looks at 23:59:59 before
      {At(2024, 3, 16, 0, 0, 0), 3, 1, DB_FOUND, P(3)},
      {At(2024, 3, 15, 9, 0, 0), 1, 1, DB_NOT_PRESENT, ""},   // strictly before the first
  };
  for (const auto &s : searches) {
    MinuteItem e{};
    int r = s.by_time ? DB_GetFileByTimeIn(db, s.t, s.mode, &e) : DB_SearchFileIn(db, s.t, s.mode, &e);
    EXPECT_EQ(r, s.result) << "t " << s.t << " mode " << s.mode << " by_time " << s.by_time;
    if (r == DB_FOUND && s.result == DB_FOUND) {
      EXPECT_STREQ(e.FileName, s.expect.c_str());
    }
  }
  DB_Unlock(db);
  std::fclose(db);
}

TEST_F(DatabaseTest, FileWithoutIndexBlockIsPassedOverByGetFileByTime) {
  time_t a = At(2024, 5, 1, 10, 0, 0), b = At(2024, 5, 1, 10, 30, 0);
  ASSERT_EQ(Enter(PathOn(0, a), a, a + 600, 1), 1);
  ASSERT_EQ(Enter(PathOn(0, b), b, b, 1), 1);  // just opened
  char path[64];
  ASSERT_EQ(DB_GetFileByTime(b + 10, path, 1), DB_FOUND);
  EXPECT_STREQ(path, PathOn(0, a).c_str());
  ASSERT_EQ(DB_SearchFile(b + 10, path, 1), DB_FOUND);
  EXPECT_STREQ(path, PathOn(0, b).c_str());
  // Being recorded, its entry following it between blocks: the writer
  // names it as having no block yet (no record file is looked at).
  const time_t c = At(2024, 5, 1, 11, 0, 0);
  ASSERT_EQ(Enter(PathOn(0, c), c, c + 40, 1), 1);
  DB_SetFileWithoutBlock(PathOn(0, c).c_str());
  ASSERT_EQ(DB_GetFileByTime(c + 50, path, 1), DB_FOUND);
  EXPECT_STREQ(path, PathOn(0, a).c_str());
  EXPECT_EQ(DB_GetFileByTime(a + 1, path, 3), DB_NOT_PRESENT);
  ASSERT_EQ(DB_SearchFile(c + 20, path, 2), DB_FOUND) << "the file holding the time";
  EXPECT_STREQ(path, PathOn(0, c).c_str());
  // Its first block: it can be played.
  DB_SetFileWithoutBlock("");
  ASSERT_EQ(DB_GetFileByTime(c + 50, path, 1), DB_FOUND);
  EXPECT_STREQ(path, PathOn(0, c).c_str());
}

TEST_F(DatabaseTest, DeletingTheEarliestKeepsBothDatabasesConsistent) {
  time_t t[] = {At(2023, 12, 31, 23, 59, 0), At(2024, 1, 1, 0, 0, 30), At(2024, 1, 1, 0, 0, 40)};
  int disk[] = {1, 0, 1};
  for (int i = 0; i < 3; i++) {
    MakeRecordFile(PathOn(disk[i], t[i]), t[i], t[i] + 5, 1, 1);
    ASSERT_EQ(Enter(PathOn(disk[i], t[i]), t[i], t[i] + 5, 1), 1);
  }
  MinuteItem out{};
  ASSERT_EQ(DB_DeleteFileEarliest(&out), 1);
  EXPECT_STREQ(out.FileName, PathOn(1, t[0]).c_str());
  EXPECT_EQ(Names(MainDb()), (std::vector<std::string>{PathOn(0, t[1]), PathOn(1, t[2])}));
  EXPECT_EQ(Names(SubDb(1)), std::vector<std::string>{Name(t[2])});
  EXPECT_EQ(Names(SubDb(0)), std::vector<std::string>{Name(t[1])});
  ASSERT_EQ(DB_DeleteFileEarliest(&out), 1);
  ASSERT_EQ(DB_DeleteFileEarliest(&out), 1);
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{});
  EXPECT_EQ(Names(SubDb(1)), std::vector<std::string>{});
  EXPECT_EQ(DB_DeleteFileEarliest(&out), 0);  // empty
  // Entering again after everything was removed works.
  ASSERT_EQ(Enter(PathOn(0, t[1]), t[1], t[1] + 5, 1), 1);
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{PathOn(0, t[1])});
}

TEST_F(DatabaseTest, MissingSubDatabaseIsRebuiltFromRecordFiles) {
  time_t a = At(2024, 3, 15, 14, 0, 0), b = a + 3601, c = b + 3700;
  MakeRecordFile(PathOn(0, a), a, b - 1, 1, 0x3);   // manual, channels 1-2
  MakeRecordFile(PathOn(0, b), b, c - 100, 6, 0x4);  // motion; began 1 s after a ended
  MakeRecordFile(PathOn(0, c), c, c + 50, 2, 0x1);   // timed; a gap before it
  MakeRecordFile("/hdda/20240315_999999_ps.h264x", a, a, 1, 1);  // not a record name
  MakeRecordFile("/hdda/notes.h264", a, a, 1, 1);
  DB_CloseAll();
  ASSERT_EQ(FileIO_Unlink("/hdda/sub_search.db"), 0);
  ASSERT_EQ(DB_initialize(), 1);
  FILE *sub = SubDb(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Names(sub), (std::vector<std::string>{Name(a), Name(b), Name(c)}));
  EXPECT_EQ(Names(MainDb()), (std::vector<std::string>{PathOn(0, a), PathOn(0, b), PathOn(0, c)}));
  MinuteItem out[4];
  ASSERT_EQ(DB_GetDayFileList(sub, DB_MakeDateCode(2024, 3, 15), DB_LIST_ALL, out, 4), 3);
  EXPECT_EQ(out[0].ManualMask, 0x3u);
  EXPECT_EQ(out[1].MotionMask, 0x4u);
  EXPECT_EQ(out[1].Continues, 1u);
  EXPECT_EQ(out[2].TimedMask, 0x1u);
  EXPECT_EQ(out[2].Continues, 0u);
}

// The whole entry of a file in a database, found by its name.
MinuteItem EntryNamed(FILE *db, const std::string &name) {
  struct Find {
    std::string name;
    MinuteItem e;
  } f{name, {}};
  auto fn = [](void *ctx, const MinuteItem &e, const DB_Datetime &, uint32_t) {
    auto *w = static_cast<Find *>(ctx);
    if (w->name == e.FileName) w->e = e;
    return 1;
  };
  EXPECT_GE(DB_VisitAll(db, fn, &f), 0);
  return f.e;
}

TEST_F(DatabaseTest, StartUpEntersTheFilesTheDatabaseLacksAndRepairsThoseNotClosed) {
  // Files as a power cut and a failing database disk leave them.
  struct Case {
    const char *what;
    int disk;
    time_t start;
    uint32_t seconds;
    bool closed, entered;
  } cases[] = {
      {"closed and entered", 0, At(2024, 3, 15, 14, 0, 0), 70, true, true},
      {"closed, never entered", 0, At(2024, 3, 15, 15, 0, 0), 70, true, false},
      {"cut after a block, entered as of that block", 0, At(2024, 3, 15, 16, 0, 0), 75, false, true},
      {"cut before its first block, never entered", 0, At(2024, 3, 15, 17, 0, 0), 20, false, false},
      {"closed on disk b, never entered", 1, At(2024, 3, 15, 18, 0, 0), 30, true, false},
  };
  std::vector<std::string> before;
  for (const Case &c : cases) {
    RecordFileBuilder b(PathOn(c.disk, c.start), c.start, 2);
    b.Seconds((uint32_t)c.start, (uint32_t)c.start + c.seconds);
    b.Write(c.closed);
    before.push_back(std::string(b.bytes().begin(), b.bytes().end()));
    if (c.entered) {
      ASSERT_EQ(Enter(PathOn(c.disk, c.start), c.start, b.header().EndTime, 0x3), 1) << c.what;
    }
  }
  DB_CloseAll();
  ASSERT_EQ(DB_initialize(), 1);
  // The disk manager's steps after the start repair what was not closed.
  int repaired = 0;
  while (DB_RepairNextFile()) repaired++;
  EXPECT_EQ(repaired, 2);

  std::vector<std::string> all;
  for (const Case &c : cases) all.push_back(PathOn(c.disk, c.start));
  EXPECT_EQ(Names(MainDb()), all);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string path = PathOn(c.disk, c.start), host = root.Path(path);
    const std::string now = ReadFileBytes(host);
    const MinuteItem e = EntryNamed(MainDb(), path);
    // Every recorded second can be found: the entry ends with the last frame.
    EXPECT_EQ(e.EndTime, (uint32_t)(c.start + c.seconds - 1));
    EXPECT_EQ(e.StartTime, (uint32_t)c.start);
    if (c.entered) {
      EXPECT_EQ(e.ManualMask & 0x3u, 0x3u) << "the types the writer entered are kept";
    }
    if (c.closed) {
      EXPECT_TRUE(now == before[i]) << "a closed file is not touched";
      continue;
    }
    // Not closed: one block for the frames behind the last good one, in
    // front of which nothing changed but the header's index fields.
    FileHeader h{}, old{};
    std::memcpy(&h, now.data(), sizeof h);
    std::memcpy(&old, before[i].data(), sizeof old);
    EXPECT_EQ(h.EffectiveOffset, now.size());
    EXPECT_EQ(now.compare(RECORD_HEADER_SIZE, old.EffectiveOffset - RECORD_HEADER_SIZE, before[i],
                          RECORD_HEADER_SIZE, old.EffectiveOffset - RECORD_HEADER_SIZE),
              0);
    int fd = FileIO_Open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    RecordReader r;
    ASSERT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
    std::vector<IndexItem> items(h.TotalIndex + 1);
    uint32_t count = 0;
    EXPECT_EQ(RecordFile_LoadIndex(&r, items.data(), (uint32_t)items.size(), &count), 1) << r.error;
    FileIO_Close(fd);
    ASSERT_EQ(count, 2 * c.seconds) << "an I-frame a second on each channel, all indexed";
    EXPECT_EQ(items[count - 1].time, (uint32_t)(c.start + c.seconds - 1));
  }
  // The sub databases hold the same, in bare names.
  EXPECT_EQ(Names(SubDb(1)), std::vector<std::string>{Name(cases[4].start)});
  EXPECT_EQ(Names(SubDb(0)).size(), 4u);
  // A second start finds nothing more to do.
  const std::string sub = ReadFileBytes(root.Path("/hdda/sub_search.db"));
  DB_CloseAll();
  ASSERT_EQ(DB_initialize(), 1);
  EXPECT_EQ(DB_RepairNextFile(), 0);
  EXPECT_TRUE(ReadFileBytes(root.Path("/hdda/sub_search.db")) == sub);
}

// Files the schedule recorded (timed), cut short by a power cut and
// repaired at the next start, keep the kinds they were recorded with: their
// entries say timed and no other kind, whether the writer had entered the
// file or the start finds it.
TEST_F(DatabaseTest, AFileRepairedAtTheStartKeepsTheKindsItWasRecordedWith) {
  struct Case {
    const char *what;
    time_t start;
    uint32_t seconds;
    bool entered;
  } cases[] = {
      {"cut after its first block, entered by its writer", At(2024, 3, 15, 14, 0, 0), 75, true},
      {"cut in its first minute, never entered", At(2024, 3, 15, 15, 0, 0), 20, false},
  };
  for (const Case &c : cases) {
    RecordFileBuilder b(PathOn(0, c.start), c.start, 2);
    for (int ch = 0; ch < 2; ch++) b.header().ChRecordType[ch] = RECORD_TYPE_TIMED;
    b.Seconds((uint32_t)c.start, (uint32_t)c.start + c.seconds);
    // The writer's marks as of its last block: the file's first minute.
    const int first = RecordFile_MinuteIn((uint32_t)c.start, RecordFile_ProcessZone((uint32_t)c.start));
    if (c.seconds > 60)
      for (int ch = 0; ch < 2; ch++) b.header().MinuteType[ch][first] = RECORD_TYPE_TIMED;
    b.Write(false);
    if (c.entered) {
      MinuteItem e{};
      std::snprintf(e.FileName, sizeof e.FileName, "%s", PathOn(0, c.start).c_str());
      e.StartTime = (uint32_t)c.start;
      e.EndTime = (uint32_t)c.start + 62;
      e.TimedMask = 0x3;
      ASSERT_EQ(DB_AddFile(c.start, &e), 1) << c.what;
    }
  }
  DB_CloseAll();
  ASSERT_EQ(DB_initialize(), 1);
  while (DB_RepairNextFile()) {
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (FILE *db : {MainDb(), SubDb(0)}) {
      const MinuteItem e = EntryNamed(db, db == MainDb() ? PathOn(0, c.start) : Name(c.start));
      EXPECT_EQ(e.TimedMask, 0x3u);
      EXPECT_EQ(e.ManualMask | e.MotionMask | e.SensorMask | e.TimedEventMask, 0u) << "kinds it was not recorded with";
      EXPECT_EQ(e.EndTime, (uint32_t)(c.start + c.seconds - 1));
    }
  }
  MinuteItem listed[4];
  ASSERT_EQ(DB_GetDayFileList(MainDb(), DB_MakeDateCode(2024, 3, 15), DB_LIST_MANUAL, listed, 4), 0)
      << "listed as manual";
  ASSERT_EQ(DB_GetDayFileList(MainDb(), DB_MakeDateCode(2024, 3, 15), DB_LIST_TIMED, listed, 4), 2);
}

TEST_F(DatabaseTest, DamagedSubDatabaseIsReportedAndRebuilt) {
  time_t a = At(2024, 3, 15, 14, 0, 0);
  MakeRecordFile(PathOn(0, a), a, a + 30, 1, 1);
  ASSERT_EQ(Enter(PathOn(0, a), a, a + 30, 1), 1);
  DB_CloseAll();
  // Cut the sub database in the middle of its hour item.
  std::string host = root.Path("/hdda/sub_search.db");
  ASSERT_EQ(truncate(host.c_str(), 60 + 60 + 132 + 104 + 1000), 0);
  FILE *raw = std::fopen(host.c_str(), "rb");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(DB_VisitAll(raw, nullptr, nullptr), -1);
  MinuteItem out[2];
  EXPECT_EQ(DB_GetDayFileList(raw, DB_MakeDateCode(2024, 3, 15), DB_LIST_ALL, out, 2), 0);
  std::fclose(raw);
  ASSERT_EQ(DB_initialize(), 1);
  EXPECT_EQ(Names(SubDb(0)), std::vector<std::string>{Name(a)});
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{PathOn(0, a)});
}

TEST_F(DatabaseTest, FailedWriteNeverLeavesASlotPointingAtUnwrittenBytes) {
  time_t a = At(2024, 3, 15, 14, 0, 0);
  ASSERT_EQ(Enter(PathOn(0, a), a, a + 30, 1), 1);
  struct Row {
    const char *what;
    int fault;  // 0 cut write, 1 failed fsync, 2 short writes
    int64_t arg;
  } rows[] = {{"cut after 100 bytes", 0, 100}, {"cut after 14000 bytes", 0, 14000},
              {"fsync fails", 1, 0}, {"writes of 7 bytes", 2, 7}};
  time_t t = At(2024, 7, 1, 8, 0, 0);
  for (const auto &r : rows) {
    t += 86400;  // a new day: a day, hour and entry to append
    int id = r.fault == 0   ? FileIO_FailWritesAfter("/hdda/main_search.db", r.arg, ENOSPC)
             : r.fault == 1 ? FileIO_FailOps("/hdda/main_search.db", FILEIO_OP_FSYNC, EIO, 1)
                            : FileIO_ShortWrites("/hdda/main_search.db", r.arg, -1);
    ASSERT_GT(id, 0);
    int result = Enter(PathOn(0, t), t, t + 30, 1);
    FileIO_RemoveFault(id);
    std::vector<std::string> names = Names(MainDb());
    ASSERT_FALSE(names.empty()) << r.what;
    EXPECT_NE(names.back(), "<damaged>") << r.what;
    if (r.fault == 2) {
      EXPECT_EQ(result, 1) << r.what;  // short writes are completed by the stream
      EXPECT_EQ(names.back(), PathOn(0, t)) << r.what;
    } else {
      EXPECT_EQ(result, 0) << r.what;
      EXPECT_NE(names.back(), PathOn(0, t)) << r.what;
    }
  }
  // The database takes entries again afterwards.
  t += 86400;
  ASSERT_EQ(Enter(PathOn(0, t), t, t + 30, 1), 1);
  EXPECT_EQ(Names(MainDb()).back(), PathOn(0, t));
}

TEST_F(DatabaseTest, NoUsableDiskClearsTheCallersEntry) {
  gp_state_thread->state_diskm.UsableDiskNum.store(0);
  MinuteItem e{};
  std::snprintf(e.FileName, sizeof e.FileName, "/hdda/20240315_140000_ps.h264");
  e.StartTime = 5;
  EXPECT_EQ(DB_AddFile(At(2024, 3, 15, 14, 0, 0), &e), 0);
  EXPECT_EQ(e.FileName[0], '\0');
  EXPECT_EQ(e.StartTime, 0u);
  char path[64] = "x";
  EXPECT_EQ(DB_SearchFile(At(2024, 3, 15, 14, 0, 0), path, 1), 0);
  EXPECT_EQ(path[0], '\0');
}

// Whether thread tid of this process sleeps (state S in its stat line).
bool ThreadSleeps(pid_t tid) {
  if (tid <= 0) return false;
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'S';
}

// A file entered while the main database is built (the build holds the
// semaphore, the old handle closed) waits for the build and is in the new
// main database and in its disk's sub database.
TEST_F(DatabaseTest, AFileEnteredDuringTheMainBuildWaitsForItAndIsInTheNewDatabase) {
  const time_t t = At(2024, 3, 15, 14, 0, 0);
  DB_SemTake();  // as the start-up build holds it
  FILE *old = gp_state_thread->state_diskm.MainDbFile.exchange(nullptr);
  ASSERT_NE(old, nullptr);
  std::fclose(old);
  std::atomic<int> result{-1};
  std::atomic<pid_t> tid{0};
  std::thread writer([&] {
    tid.store(gettid());
    MinuteItem e{};
    std::snprintf(e.FileName, sizeof e.FileName, "%s", PathOn(0, t).c_str());
    e.StartTime = e.EndTime = (uint32_t)t;
    result.store(DB_AddFile(t, &e));
  });
  // The entry is answered, or its writer waits (for the semaphore).
  const bool waited = WaitFor([&] { return result.load() != -1 || ThreadSleeps(tid.load()); }, 30000);
  int err = 0;
  const int built = DB_BuildMainDatabase(0, &err);
  DB_SemGive();
  writer.join();
  ASSERT_TRUE(waited);
  ASSERT_EQ(built, 1) << err;
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{PathOn(0, t)});
  EXPECT_EQ(Names(SubDb(0)), std::vector<std::string>{Name(t)});
}

TEST_F(DatabaseTest, DumpToolPrintsEveryLevelAndReportsDamage) {
  time_t a = At(2024, 3, 15, 14, 2, 5);
  ASSERT_EQ(Enter(PathOn(0, a), a, a + 30, 1), 1);
  ChildProcess dump;
  std::string out = root.dir + "/dbdump.out";
  ASSERT_TRUE(dump.Start("dbdump", {root.Path("/hdda/main_search.db")}, out));
  ASSERT_TRUE(dump.Wait(kWaitContentMs));
  EXPECT_EQ(WEXITSTATUS(dump.status), 0);
  std::string text = dump.Output();
  for (const char *want : {"year 2024", "month 3", "day 15", "hour 14", "slot  125", "1 entries"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  DB_CloseAll();
  ASSERT_EQ(truncate(root.Path("/hdda/main_search.db").c_str(), 400), 0);
  ChildProcess dump2;
  ASSERT_TRUE(dump2.Start("dbdump", {root.Path("/hdda/main_search.db")}, out + "2"));
  ASSERT_TRUE(dump2.Wait(kWaitContentMs));
  EXPECT_EQ(WEXITSTATUS(dump2.status), 1);
  EXPECT_NE(dump2.Output().find("damaged"), std::string::npos) << dump2.Output();
}

}  // namespace

namespace {

TEST_F(DatabaseTest, DeletionRemovesTheMainEntrysOwnSlotFromTheSubDatabase) {
  // The sub database holds an older entry the main one does not know.
  time_t old_t = At(2022, 2, 2, 2, 2, 2), a = At(2024, 3, 15, 14, 0, 0), b = a + 60;
  MinuteItem stray{};
  std::snprintf(stray.FileName, sizeof stray.FileName, "%s", Name(old_t).c_str());
  stray.StartTime = stray.EndTime = (uint32_t)old_t;
  DB_Datetime when{};
  ASSERT_EQ(DB_TimeToDatetime(old_t, &when), 1);
  ASSERT_EQ(DB_InsertFile(SubDb(0), &when, &stray), 1);
  ASSERT_EQ(Enter(PathOn(0, a), a, a + 30, 1), 1);
  ASSERT_EQ(Enter(PathOn(0, b), b, b + 30, 1), 1);
  MinuteItem out{};
  ASSERT_EQ(DB_DeleteFileEarliest(&out), 1);
  EXPECT_STREQ(out.FileName, PathOn(0, a).c_str());
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{PathOn(0, b)});
  EXPECT_EQ(Names(SubDb(0)), (std::vector<std::string>{Name(old_t), Name(b)}));
}

}  // namespace

namespace {

// Every reader over a database cut at many lengths and with bytes changed
// at random: each call ends with a result, never a crash or a hang.
TEST_F(DatabaseTest, CutAndScrambledDatabasesAreReadWithoutCrashing) {
  time_t base = At(2023, 12, 31, 23, 0, 0);
  const int offsets[] = {0, 1800, 3700, 86400 * 40, 86400 * 400};
  for (int off : offsets) ASSERT_EQ(Enter(PathOn(0, base + off), base + off, base + off + 60, 1, 2), 1);
  const std::string good = ReadFileBytes(root.Path("/hdda/main_search.db"));
  ASSERT_GT(good.size(), 60u);
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  auto exercise = [&](const std::string &bytes) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fflush(f);
    uint32_t dates[16];
    int n = DB_GetDateList(f, dates, 16);
    EXPECT_LE(n, 16);
    MinuteItem out[8];
    for (int i = 0; i < n && i < 3; i++) EXPECT_LE(DB_GetDayFileList(f, dates[i], 0, out, 8), 8);
    MinuteItem e{};
    for (int mode = 1; mode <= 3; mode++) {
      (void)DB_SearchFileIn(f, base + 1900, mode, &e);
      (void)DB_GetFileByTimeIn(f, base + 1900, mode, &e);
    }
    DB_ItemPath *p = new DB_ItemPath{};
    DB_Datetime when{};
    (void)DB_GetEarliestItem(f, p, &when);
    (void)DB_GetLatestItem(f, p);
    delete p;
    (void)DB_VisitAll(f, nullptr, nullptr);
    std::fclose(f);
  };
  for (size_t cut = 0; cut < good.size(); cut += 997) exercise(good.substr(0, cut));
  for (int round = 0; round < 150; round++) {
    std::string bad = good;
    int changes = 1 + (int)(next() % 4);
    for (int k = 0; k < changes; k++) {
      size_t at = next() % (bad.size() / 4) * 4;  // an aligned u32: offsets and numbers
      uint32_t v = next() % 3 == 0 ? (uint32_t)next() : (uint32_t)(next() % bad.size());
      std::memcpy(&bad[at], &v, 4);
    }
    exercise(bad);
  }
}

}  // namespace

namespace {

// A reader in another process (the dump tool, as the network daemon would
// read) never sees a damaged database while files are entered and removed.
TEST_F(DatabaseTest, ReaderInAnotherProcessNeverSeesHalfWrittenItems) {
  std::atomic<int> done{0};
  std::thread writer([&] {
    time_t t = At(2024, 1, 1, 0, 0, 0);
    for (int i = 0; i < 150; i++) {
      time_t s = t + (time_t)i * 1800;  // a new hour every other file, a new day every 48
      if (Enter(PathOn(i % 2, s), s, s + 60, 1) != 1) ADD_FAILURE() << "enter " << i;
      if (i % 10 == 9 && DB_DeleteFileEarliest(nullptr) != 1) ADD_FAILURE() << "delete " << i;
    }
    done.store(1);
  });
  int dumps = 0;
  while (!done.load() || dumps == 0) {
    ChildProcess dump;
    std::string out = root.dir + "/dump" + std::to_string(dumps) + ".out";
    // No ASSERT here: the writer thread must be joined whatever happens.
    if (!dump.Start("dbdump", {root.Path("/hdda/main_search.db")}, out)) {
      ADD_FAILURE() << "dbdump not started";
      break;
    }
    if (!dump.Wait(60000)) {
      ADD_FAILURE() << "dbdump did not finish";
      dump.Kill();
      break;
    }
    EXPECT_EQ(WEXITSTATUS(dump.status), 0) << dump.Output();
    dumps++;
  }
  writer.join();
  EXPECT_EQ(Names(MainDb()).size(), 150u - 15u);
  EXPECT_EQ(Names(SubDb(0)).size() + Names(SubDb(1)).size(), 150u - 15u);
}

// Lists after changes of the recorder's time zone: the writer enters its
// file under the local time of the zone in force, and the lists go by the
// local start in the zone now in force.
class DatabaseZones : public DatabaseTest {
 protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    old_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    ASSERT_EQ(TimeZone_Set(kZonePlus8), 1);
    DatabaseTest::SetUp();
  }
  void TearDown() override {
    DatabaseTest::TearDown();
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Names of a day's files in the process's zone (or the zone given).
  static std::vector<std::string> Day(FILE *db, DateCode day) {
    MinuteItem out[16];
    const int n = DB_GetDayFileList(db, day, DB_LIST_ALL, out, 16);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back(out[i].FileName);
    return v;
  }
  static std::vector<std::string> DayIn(FILE *db, DateCode day, int zone_index) {
    MinuteItem out[16];
    const int n = DB_GetDayFileListIn(db, day, TimeZone_Offset(zone_index), DB_LIST_ALL, out, 16);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back(out[i].FileName);
    return v;
  }
  static std::vector<DateCode> Dates(FILE *db) {
    uint32_t d[16];
    const int n = DB_GetDateList(db, d, 16);
    return std::vector<DateCode>(d, d + (n > 0 ? n : 0));
  }
  static constexpr int kZonePlus7 = 25, kZonePlus8 = 26, kZonePlus9 = 27;
  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(DatabaseZones, EveryFileOnceInTimeOrderUnderTheDayOfItsLocalStart) {
  const DateCode d15 = DB_MakeDateCode(2024, 3, 15), d16 = DB_MakeDateCode(2024, 3, 16);
  // UTC+8: C at 10:00 on the 15th; A opened at 23:30 and written a minute.
  const time_t c = At(2024, 3, 15, 10, 0, 0), a = At(2024, 3, 15, 23, 30, 0);
  const std::string pc = PathOn(0, c), pa = PathOn(0, a);
  MakeRecordFile(pc, c, c + 600, 1, 1);
  ASSERT_EQ(Enter(pc, c, c + 600, 1), 1);
  MakeRecordFile(pa, a, a + 900, 1, 1);
  ASSERT_EQ(Enter(pa, a, a, 1), 1);
  ASSERT_EQ(Enter(pa, a, a + 60, 1), 1);
  // The zone becomes UTC+9 while A is recorded: its later blocks, then B
  // (00:45 on the 16th there, 23:45 on the 15th in UTC+8).
  ASSERT_EQ(TimeZone_Set(kZonePlus9), 1);
  ASSERT_EQ(Enter(pa, a, a + 900, 1), 1);
  const time_t b = a + 900;
  const std::string pb = PathOn(0, b);
  MakeRecordFile(pb, b, b + 300, 1, 1);
  ASSERT_EQ(Enter(pb, b, b + 300, 1), 1);
  EXPECT_EQ(Names(MainDb()), (std::vector<std::string>{pc, pa, pb})) << "A filed once, where it was first";
  for (FILE *db : {MainDb(), SubDb(0)}) {
    const bool main = db == MainDb();
    auto N = [&](const std::string &p) { return main ? p : p.substr(6); };
    EXPECT_EQ(Dates(db), (std::vector<DateCode>{d15, d16}));
    EXPECT_EQ(Day(db, d15), std::vector<std::string>{N(pc)});
    EXPECT_EQ(Day(db, d16), (std::vector<std::string>{N(pa), N(pb)})) << "A once, then B";
    // The network daemon asks with the zone the recorder's settings hold.
    EXPECT_EQ(DayIn(db, d16, kZonePlus9), (std::vector<std::string>{N(pa), N(pb)}));
    EXPECT_EQ(DayIn(db, d15, kZonePlus8), (std::vector<std::string>{N(pc), N(pa), N(pb)}));
  }
  MinuteItem once[4];
  ASSERT_EQ(DB_GetDayFileList(MainDb(), d16, DB_LIST_ALL, once, 4), 2);
  EXPECT_EQ(once[0].EndTime, (uint32_t)(a + 900)) << "the entry that reaches furthest";

  // A later change to UTC+7: D at 23:00 on the 15th there is filed before A
  // and B (23:30 and 00:45 as they were filed), yet began after them.
  ASSERT_EQ(TimeZone_Set(kZonePlus7), 1);
  const time_t d = b + 900;
  const std::string pd = PathOn(0, d);
  MakeRecordFile(pd, d, d + 60, 1, 1);
  ASSERT_EQ(Enter(pd, d, d + 60, 1), 1);
  EXPECT_EQ(Dates(MainDb()), std::vector<DateCode>{d15});
  EXPECT_EQ(Day(MainDb(), d15), (std::vector<std::string>{pc, pa, pb, pd}));
  EXPECT_EQ(Day(MainDb(), d16), std::vector<std::string>{});
}

// The zone moves from UTC+8 to UTC+1 between two files: the first stays
// filed under 06:37 of the 16th (its UTC+8 start), the second under 23:40 of
// the 15th. The recorded span is the first's start and the second's end; a
// time range takes each file it reaches into once, in start order, the
// range walk never wrapping round to the file filed later.
TEST_F(DatabaseZones, TheSpanAndATimeRangeTakeEachFileOnceWhateverZoneItWasFiledIn) {
  constexpr int kZonePlus1 = 14;
  ASSERT_EQ(TimeZone_Offset(kZonePlus1), 3600);
  const time_t a = At(2024, 3, 16, 6, 37, 0), b = a + 185;  // 22:37 and 22:40:05 UTC
  const std::string pa = PathOn(0, a);
  MakeRecordFile(pa, a, a + 184, 1, 1);
  ASSERT_EQ(Enter(pa, a, a + 184, 1), 1);
  ASSERT_EQ(TimeZone_Set(kZonePlus1), 1);
  const std::string pb = PathOn(0, b);
  MakeRecordFile(pb, b, b + 120, 1, 1);
  ASSERT_EQ(Enter(pb, b, b + 120, 1), 1);
  ASSERT_EQ(Names(MainDb()), (std::vector<std::string>{pb, pa})) << "B filed before A";

  uint32_t span[2] = {};
  ASSERT_EQ(DB_GetDBAttribute(span), 1);
  EXPECT_EQ(span[0], (uint32_t)a);
  EXPECT_EQ(span[1], (uint32_t)b + 120);
  ASSERT_EQ(DB_GetSpanIn(SubDb(0), span), 1);
  EXPECT_EQ(span[0], (uint32_t)a);
  EXPECT_EQ(span[1], (uint32_t)b + 120);

  struct Range {
    time_t from, to;
    std::vector<std::string> files;
  } ranges[] = {
      {b, b + 120, {pb}},
      {a + 60, b + 60, {pa, pb}},
      {a - 3600, a + 10, {pa}},
      {b + 121, b + 3600, {}},
  };
  for (const Range &r : ranges) {
    MinuteItem out[8];
    const int n = DB_GetRangeFiles(r.from, r.to, out, 8);
    std::vector<std::string> got;
    for (int i = 0; i < n; i++) got.push_back(out[i].FileName);
    EXPECT_EQ(got, r.files) << r.from - a << ".." << r.to - a;
  }
}

// A change of the recorder's zone between two files: A entered in the zone
// before, B (begun 185 s after A) in the zone after.
struct ZoneMove {
  const char *what;
  int before, after;  // time-zone indexes
};

class DatabaseZoneMoves : public DatabaseZones, public ::testing::WithParamInterface<ZoneMove> {};

// The searches by time after the zone moved between two files: each time
// finds the file recorded then, the file before B is A and none follows B,
// in the main and a sub database, whether B is filed after A (east) or
// before it (west: A under the 16th, B under the 15th), also between the
// zones furthest apart.
TEST_P(DatabaseZoneMoves, TheFileOfATimeIsTheFileRecordedThenWhateverZoneItWasFiledIn) {
  const ZoneMove &m = GetParam();
  const time_t a = 1710542220, b = a + 185;  // 2024-03-15 22:37:00 and 22:40:05 UTC
  ASSERT_EQ(TimeZone_Set(m.before), 1);
  const std::string pa = PathOn(0, a);
  MakeRecordFile(pa, a, a + 184, 1, 1);
  ASSERT_EQ(Enter(pa, a, a + 184, 1), 1);
  ASSERT_EQ(TimeZone_Set(m.after), 1);
  const std::string pb = PathOn(0, b);
  MakeRecordFile(pb, b, b + 120, 1, 1);
  ASSERT_EQ(Enter(pb, b, b + 120, 1), 1);
  const bool west = TimeZone_Offset(m.after) < TimeZone_Offset(m.before);
  ASSERT_EQ(Names(MainDb()), west ? (std::vector<std::string>{pb, pa}) : (std::vector<std::string>{pa, pb}))
      << "filed in the order of their local starts as entered";
  struct Search {
    time_t t;
    int mode;
    bool by_time;        // DB_GetFileByTimeIn instead of DB_SearchFileIn
    std::string expect;  // "" none
  } searches[] = {
      {a + 60, 2, false, pa},  {b + 60, 2, false, pb},  {a - 1, 2, false, ""},   {b + 121, 2, false, ""},
      {a + 60, 1, false, pa},  {b + 200, 1, false, pb}, {a - 1, 1, false, ""},   {a - 100, 3, false, pa},
      {a + 60, 3, false, pa},  {a, 1, true, ""},        {b, 1, true, pa},        {b + 120, 1, true, pb},
      {a + 184, 3, true, pb},  {b + 1, 3, true, ""},    {a - 3600, 3, true, pa},
  };
  for (FILE *db : {MainDb(), SubDb(0)}) {
    const bool main = db == MainDb();
    for (const Search &s : searches) {
      SCOPED_TRACE(std::string(main ? "main" : "sub") + " t a" + (s.t >= a ? "+" : "") + std::to_string(s.t - a) +
                   " mode " + std::to_string(s.mode) + (s.by_time ? " by time" : ""));
      MinuteItem e{};
      const int r = s.by_time ? DB_GetFileByTimeIn(db, s.t, s.mode, &e) : DB_SearchFileIn(db, s.t, s.mode, &e);
      const std::string want = s.expect.empty() || main ? s.expect : s.expect.substr(6);
      EXPECT_EQ(r, want.empty() ? DB_NOT_PRESENT : DB_FOUND);
      if (r == DB_FOUND) {
        EXPECT_EQ(e.FileName, want);
      }
    }
  }
  // The recorder asks through its own calls.
  char path[DB_NAME_LEN];
  ASSERT_EQ(DB_SearchFile(a + 60, path, 2), DB_FOUND);
  EXPECT_STREQ(path, pa.c_str());
  ASSERT_EQ(DB_GetFileByTime(b, path, 1), DB_FOUND);
  EXPECT_STREQ(path, pa.c_str());
  EXPECT_EQ(DB_GetFileByTime(b + 1, path, 3), DB_NOT_PRESENT) << path;
}

INSTANTIATE_TEST_SUITE_P(Moves, DatabaseZoneMoves,
                         ::testing::Values(ZoneMove{"West", 26, 14}, ZoneMove{"East", 14, 27},
                                           ZoneMove{"FarWest", 32, 0}, ZoneMove{"FarEast", 0, 32}),
                         [](const ::testing::TestParamInfo<ZoneMove> &i) { return std::string(i.param.what); });

// The clock set forward over an hour after E, then back within the hour
// while C was recorded: D began before C and holds C's span. A time in the
// gap is held by none, and the files around it are E and D; of two files
// that hold a time, the one that began last; the file before D is E.
TEST_F(DatabaseZones, AfterClockSetsTheFileOfATimeIsTheFileThatBeganLastAtOrBeforeIt) {
  const time_t e = At(2024, 3, 15, 10, 0, 0), c = At(2024, 3, 15, 11, 40, 0), d = c - 300;
  for (const auto &[start, end] : {std::pair{e, e + 30}, std::pair{c, c + 30}, std::pair{d, d + 600}}) {
    MakeRecordFile(PathOn(0, start), start, end, 1, 1);
    ASSERT_EQ(Enter(PathOn(0, start), start, end, 1), 1);
  }
  struct Search {
    time_t t;
    int mode;
    bool by_time;
    time_t expect;  // the start of the file found, 0 none
  } searches[] = {
      {e + 1800, 2, false, 0},  {e + 1800, 1, false, e}, {e + 1800, 3, false, d}, {c + 10, 2, false, c},
      {c + 40, 2, false, d},    {d + 10, 2, false, d},   {d, 1, true, e},         {c, 1, true, d},
      {e + 1, 3, true, d},      {d + 1, 3, true, c},     {c + 1, 3, true, 0},
  };
  for (const Search &s : searches) {
    SCOPED_TRACE("t e+" + std::to_string(s.t - e) + " mode " + std::to_string(s.mode) + (s.by_time ? " by time" : ""));
    MinuteItem found{};
    const int r = s.by_time ? DB_GetFileByTimeIn(MainDb(), s.t, s.mode, &found)
                            : DB_SearchFileIn(MainDb(), s.t, s.mode, &found);
    EXPECT_EQ(r, s.expect ? DB_FOUND : DB_NOT_PRESENT);
    if (r == DB_FOUND) {
      EXPECT_EQ(found.FileName, PathOn(0, s.expect));
    }
  }
}

// An entry an older writer left ending before its start (the clock set
// back closed its file) is listed as ending at its start.
TEST_F(DatabaseZones, AnEntryEndingBeforeItsStartIsListedEndingAtItsStart) {
  const time_t t = At(2024, 3, 15, 6, 0, 0);
  MakeRecordFile(PathOn(0, t), t, t - 30, 1, 1);
  ASSERT_EQ(Enter(PathOn(0, t), t, t - 30, 1), 1);
  MinuteItem out[2];
  ASSERT_EQ(DB_GetDayFileList(MainDb(), DB_MakeDateCode(2024, 3, 15), DB_LIST_ALL, out, 2), 1);
  EXPECT_EQ(out[0].EndTime, (uint32_t)t);
}

// A file's end is its last frame's time: one whose frames all lie in the
// second it began ends at its start and is listed, as is one still in its
// first minute; a file of its header and an empty block holds no frames and
// is not.
TEST_F(DatabaseZones, AFileWithFramesOfOneSecondIsListedOneWithoutFramesIsNot) {
  const time_t a = At(2024, 3, 15, 9, 30, 0), b = a + 1, c = a + 2, d = a + 3;
  // A: closed within its first second (its header's block says so); B:
  // still in its first minute (no block yet); C: a minute long; D: closed
  // with no frame.
  for (time_t t : {a, b, c, d}) {
    MakeRecordFile(PathOn(0, t), t, t == c ? t + 60 : t, 1, 1, t == d ? 1528 : 4096);
    ASSERT_EQ(Enter(PathOn(0, t), t, t == c ? t + 60 : t, 1), 1);
  }
  const int fd = FileIO_Open(PathOn(0, a).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const uint32_t blocks = 16;
  ASSERT_EQ(FileIO_Pwrite(fd, &blocks, sizeof blocks, offsetof(FileHeader, TotalIndex)), (ssize_t)sizeof blocks);
  FileIO_Close(fd);
  EXPECT_EQ(Day(MainDb(), DB_MakeDateCode(2024, 3, 15)),
            (std::vector<std::string>{PathOn(0, a), PathOn(0, b), PathOn(0, c)}));
}

}  // namespace
