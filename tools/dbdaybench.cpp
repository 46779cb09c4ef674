// dbdaybench: what a day's query of the record search database costs. On a
// temporary data root it enters N record files of one day (spread over its
// hours, each a sparse file of a few megabytes under /hdda) into a database
// the way the recorder does, then lists the day (DB_GetDayFileList) through
// the recorder's handle (the file layer's stream) and through a plain
// stream (as vigilnet opens it), R times each. The baseline, in the same
// run, reads the day's items directly (one read of each hour item and of
// each entry at its known offset, the least a day's list must do). Prints
// the best and the median time of each and the baseline's time over the
// query's (1.0: the query costs what reading its entries costs).
//   dbdaybench [--files N] [--rounds R]   (N 1-3600, default 1000; R 1-200, default 20)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "common/record_db.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "recorder/media/database.h"

namespace {

constexpr int kMaxFiles = 3600;
constexpr int kMaxRounds = 200;
constexpr off_t kFileBytes = 4 << 20;  // sparse: costs no disk space
constexpr int kDayYear = 2024, kDayMonth = 3, kDayDay = 15;

// Nanoseconds of the monotonic clock.
int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

struct Timing {
  double best_ms = 0;
  double median_ms = 0;
};

template <typename F>
Timing Measure(int rounds, F run) {
  std::vector<double> ms;
  for (int r = 0; r < rounds; r++) {
    const int64_t t0 = NowNs();
    run();
    ms.push_back((double)(NowNs() - t0) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  return Timing{ms.front(), ms[ms.size() / 2]};
}

// Start of file k of n: the day's seconds spread evenly from 00:00:30.
time_t StartOf(int k, int n) {
  struct tm tm {};
  tm.tm_year = kDayYear - 1900;
  tm.tm_mon = kDayMonth - 1;
  tm.tm_mday = kDayDay;
  tm.tm_isdst = -1;
  const time_t day = mktime(&tm);
  return day + 30 + (time_t)k * (86400 - 60) / n;
}

// Enters n files into a new database at `board_path`; the entries' offsets
// (for the baseline) go to offsets. 1 / 0.
int Build(const char *board_path, int n, std::vector<uint32_t> *offsets) {
  FILE *db = FileIO_Fopen(board_path, "w+");
  if (!db) return 0;
  const YearItem head{};
  int ok = std::fwrite(&head, 1, sizeof head, db) == sizeof head && std::fflush(db) == 0;
  for (int k = 0; k < n && ok; k++) {
    const time_t start = StartOf(k, n);
    MinuteItem e{};
    char path[RECORD_NAME_LEN];
    ok = RecordFile_MakeName(path, 0, start, 1);
    std::snprintf(e.FileName, sizeof e.FileName, "%s", path);
    e.StartTime = (uint32_t)start;
    e.EndTime = (uint32_t)start + 50;
    e.TimedMask = 1;
    e.FileSizeMB = (uint32_t)(kFileBytes >> 20);
    DB_Datetime when{};
    ok = ok && DB_TimeToDatetime(start, &when) && DB_InsertFile(db, &when, &e);
    const std::string host = Root_Path(path);
    const int fd = ok ? open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    ok = fd >= 0 && ftruncate(fd, kFileBytes) == 0;
    if (fd >= 0) close(fd);
  }
  std::fclose(db);
  if (!ok) return 0;
  // The entries' offsets, as the whole-file walk finds them.
  FILE *f = std::fopen(Root_Path(board_path).c_str(), "rbe");
  if (!f) return 0;
  const int visited = DB_VisitAll(f, [](void *ctx, const MinuteItem &, const DB_Datetime &, uint32_t off) {
    static_cast<std::vector<uint32_t> *>(ctx)->push_back(off);
    return 1;
  }, offsets);
  std::fclose(f);
  return visited == n;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--files", 1}, {"--rounds", 1}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: dbdaybench [--files 1-3600] [--rounds 1-200]\n"
      "  lists a day of N record files (default 1000) R times (default 20) and\n"
      "  compares with reading the same entries directly\n",
      kOptions, 0, 0);
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int files = 1000, rounds = 20;
  for (int i = 1; i < argc; i++) {
    const bool is_files = std::strcmp(argv[i], "--files") == 0;
    const char *text = Cli_Value(argc, argv, &i, is_files ? "--files" : "--rounds");
    const int v = text ? std::atoi(text) : 0;
    if (is_files ? (v < 1 || v > kMaxFiles) : (v < 1 || v > kMaxRounds)) return Cli_Usage(kCli);
    (is_files ? files : rounds) = v;
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dbdaybench.XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back('\0');
  std::error_code ec;
  if (!mkdtemp(dir.data()) || !Root_InitAt(dir.data()) ||
      !std::filesystem::create_directories(Root_Path("/hdda"), ec)) {
    std::fprintf(stderr, "dbdaybench: no data root\n");
    return 2;
  }
  const char *kDb = "/hdda/main_search.db";
  std::vector<uint32_t> offsets;
  if (!Build(kDb, files, &offsets)) {
    std::fprintf(stderr, "dbdaybench: the database could not be built\n");
    std::filesystem::remove_all(dir.data(), ec);
    return 2;
  }
  const uint32_t date = DB_MakeDateCode(kDayYear, kDayMonth, kDayDay);
  std::vector<MinuteItem> out((size_t)files + 1);
  int listed_recorder = 0, listed_plain = 0;
  FILE *recorder = FileIO_Fopen(kDb, "r");
  FILE *plain = std::fopen(Root_Path(kDb).c_str(), "rbe");
  const std::string host_db = Root_Path(kDb);
  const int raw_fd = open(host_db.c_str(), O_RDONLY | O_CLOEXEC);
  if (!recorder || !plain || raw_fd < 0) {
    std::fprintf(stderr, "dbdaybench: cannot open the database\n");
    return 2;
  }
  const Timing t_rec = Measure(rounds, [&] {
    listed_recorder = DB_GetDayFileList(recorder, date, DB_LIST_ALL, out.data(), (int)out.size());
  });
  const Timing t_plain = Measure(rounds, [&] {
    listed_plain = DB_GetDayFileList(plain, date, DB_LIST_ALL, out.data(), (int)out.size());
  });
  // The day's hour items, found outside the timing.
  std::vector<uint32_t> hours;
  {
    YearItem y{};
    MonthItem m{};
    DayItem d{};
    if (DB_SearchYear(plain, kDayYear, &y, nullptr) == DB_FOUND &&
        DB_SearchMonth(plain, kDayMonth, &y, &m, nullptr) == DB_FOUND &&
        DB_SearchDay(plain, kDayDay, &m, &d, nullptr) == DB_FOUND) {
      for (int h = 0; h < DB_HOURS; h++)
        if (d.HourOffset[h]) hours.push_back(d.HourOffset[h]);
    }
  }
  int read_ok = 0;
  auto hour = std::make_unique<HourItem>();
  const Timing t_base = Measure(rounds, [&] {
    read_ok = 0;
    for (uint32_t off : hours) (void)!pread(raw_fd, hour.get(), sizeof *hour, off);
    for (uint32_t off : offsets) {
      MinuteItem e;
      if (pread(raw_fd, &e, sizeof e, off) == (ssize_t)sizeof e) read_ok++;
    }
  });
  std::printf("dbdaybench: a day of %d files, %d rounds\n", files, rounds);
  std::printf("day query, recorder's handle: best %.3f ms, median %.3f ms (%d files listed)\n", t_rec.best_ms,
              t_rec.median_ms, listed_recorder);
  std::printf("day query, plain stream:      best %.3f ms, median %.3f ms (%d files listed)\n", t_plain.best_ms,
              t_plain.median_ms, listed_plain);
  std::printf("items read directly:          best %.3f ms, median %.3f ms (%d read)\n", t_base.best_ms,
              t_base.median_ms, read_ok);
  std::printf("ratio direct/query (medians): recorder's handle %.2f, plain stream %.2f\n",
              t_base.median_ms / t_rec.median_ms, t_base.median_ms / t_plain.median_ms);
  std::fclose(recorder);
  std::fclose(plain);
  close(raw_fd);
  std::filesystem::remove_all(dir.data(), ec);
  return listed_recorder == files && listed_plain == files && read_ok == files ? 0 : 1;
}
