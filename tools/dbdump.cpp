// dbdump: prints a record search database (sub_search.db or main_search.db)
// item by item: the head, every year, month, day and hour item with its
// offset, and every file entry. Reads through the common bounded readers
// under a shared file lock; a damaged file is reported, exit status 1.
//   dbdump FILE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/cli_args.h"
#include "common/record_db.h"

namespace {

int DumpEntry(const MinuteItem &e, int slot, uint32_t off) {
  std::printf("        slot %4d (%02d:%02d) @%u %s start=%u end=%u cont=%u size=%uMB "
              "manual=%#x timed=%#x motion=%#x sensor=%#x timedevent=%#x\n",
              slot, slot / 60, slot % 60, off, e.FileName, e.StartTime, e.EndTime, e.Continues,
              e.FileSizeMB, e.ManualMask, e.TimedMask, e.MotionMask, e.SensorMask,
              e.TimedEventMask);
  return 1;
}

int Dump(FILE *db) {
  YearItem y{};
  int yoff = 0;
  // Year 1 is never stored: the search ends at the head or the first year.
  int r = DB_SearchYear(db, 1, &y, &yoff);
  if (r == DB_ERROR) return 0;
  YearItem head{};
  if (std::fseek(db, 0, SEEK_SET) != 0 || std::fread(&head, 1, sizeof head, db) != sizeof head) {
    std::printf("cannot read the head item\n");
    return 0;
  }
  std::printf("head next=%u\n", head.NextYear);
  HourItem *h = new HourItem{};
  int ok = 1;
  int entries = 0;
  uint32_t prev_year = 0;
  for (uint32_t want = head.NextYear ? 1 : 0; want != 0 && ok;) {
    r = DB_SearchYear(db, want, &y, &yoff);
    if (r == DB_ERROR) { ok = 0; break; }
    if (r == DB_NOT_PRESENT) {
      if (y.Year <= prev_year) break;  // ended at the head or the last year
      want = y.Year;
      continue;
    }
    prev_year = y.Year;
    std::printf("year %u @%d prev=%u next=%u\n", y.Year, yoff, y.PrevYear, y.NextYear);
    for (int mo = 1; mo <= DB_MONTHS && ok; mo++) {
      MonthItem m{};
      int moff = 0;
      r = DB_SearchMonth(db, mo, &y, &m, &moff);
      if (r == DB_ERROR) ok = 0;
      if (r != DB_FOUND) continue;
      std::printf("  month %u @%d parent=%u\n", m.Month, moff, m.ParentOffset);
      for (int da = 1; da <= DB_DAYS && ok; da++) {
        DayItem d{};
        int doff = 0;
        r = DB_SearchDay(db, da, &m, &d, &doff);
        if (r == DB_ERROR) ok = 0;
        if (r != DB_FOUND) continue;
        std::printf("    day %u @%d parent=%u\n", d.Day, doff, d.ParentOffset);
        for (int ho = 0; ho < DB_HOURS && ok; ho++) {
          int hoff = 0;
          r = DB_SearchHour(db, ho, &d, h, &hoff);
          if (r == DB_ERROR) ok = 0;
          if (r != DB_FOUND) continue;
          std::printf("      hour %u @%d parent=%u\n", h->Hour, hoff, h->ParentOffset);
          for (int sl = 0; sl < DB_SLOTS && ok; sl++) {
            MinuteItem e{};
            r = DB_SearchMinute(db, sl, h, &e);
            if (r == DB_ERROR) ok = 0;
            if (r == DB_FOUND) entries += DumpEntry(e, sl, h->FileOffset[sl]);
          }
        }
      }
    }
    if (y.NextYear == 0 || y.Year >= (uint32_t)DB_MAX_YEAR) break;
    want = y.Year + 1;
  }
  delete h;
  std::printf("%d entries%s\n", entries, ok ? "" : ", database damaged");
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliDesc kCli = Cli_Spec("usage: dbdump FILE\n  prints a record search database\n", 1, 1);
  Cli_Check(argc, argv, kCli);
  FILE *db = std::fopen(argv[1], "rb");
  if (!db) {
    std::fprintf(stderr, "dbdump: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  int locked = DB_SetReadLock(db);
  if (!locked) std::fprintf(stderr, "dbdump: %s: no read lock, reading anyway\n", argv[1]);
  int ok = Dump(db);
  if (locked) DB_Unlock(db);
  std::fclose(db);
  return ok ? 0 : 1;
}
