// dbsearchbench: what the record searches by time cost (DB_SearchFile modes
// 1-3, DB_GetFileByTime modes 1 and 3) over six days of N record files a
// day, before and after the recorder's time zone moved west (UTC+8 to
// UTC+1) and then east (to UTC+9). On a temporary data root (in memory
// where the host has /dev/shm) it makes the files (sparse, a megabyte
// each, as a search that opened them would find them) and enters them as
// the recorder does (DB_InsertFile, each under the local time of its start
// in the zone in force then), then asks
// each search at Q times of each phase, R rounds (the best round of a time
// counts). Every answer is checked against the searches' definitions over
// the entries read once into memory. The baseline, in the same run, reads
// the least a search of the tree reads: the hour item filed at the time
// and its entries, directly. Prints per phase and search the median and
// the slowest time, the baseline's median over the search's, and whether
// the goal holds: every search's median at most 0.5 ms at 1,000 files a
// day and 5 ms at 10,000 (0.5 us a file of a day).
//   dbsearchbench [--files N] [--queries Q] [--rounds R]
//   (N 100-20000, default 1000 then 10000; Q 1-1000, default 100; R 1-20, default 3)
// Exit status: 0 every answer as defined, 1 one differs, 2 usage or set-up.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "common/record_db.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "platform/timezone.h"
#include "recorder/media/database.h"

namespace {

constexpr int kDays = 6;
constexpr int64_t kDay = 86400;
// 2024-03-15 00:00 UTC; the zones in force: UTC+8 for two days, UTC+1 for
// two, UTC+9 for two.
constexpr int64_t kFirstDay = 1710460800;
constexpr int kZonePlus8 = 26, kZonePlus1 = 14, kZonePlus9 = 27;
constexpr double kGoalMsPerFile = 0.0005;  // 0.5 ms at 1,000 files a day
constexpr off_t kFileBytes = 1 << 20;      // sparse: costs no memory

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// The zone index in force at time t.
int ZoneAt(int64_t t) {
  const int64_t day = (t - kFirstDay) / kDay;
  return day < 2 ? kZonePlus8 : day < 4 ? kZonePlus1 : kZonePlus9;
}

// One phase of the questions: its times lie in [from, to), the recorder
// keeps the zone given.
struct Phase {
  const char *name;
  int64_t from, to;
  int zone;
};
constexpr int64_t kHour = 3600;
const Phase kPhases[] = {
    {"before the moves", kFirstDay + kDay + 6 * kHour, kFirstDay + 2 * kDay - kHour, kZonePlus8},
    {"after the west move", kFirstDay + 2 * kDay - kHour, kFirstDay + 2 * kDay + 10 * kHour, kZonePlus1},
    {"after the east move", kFirstDay + 4 * kDay - kHour, kFirstDay + 4 * kDay + 10 * kHour, kZonePlus9},
};

// Enters n files a day into a new database at board_path: each a second
// shorter than the spacing, under its local start in the zone then (a
// filed second already taken moves the file on by a second). 1 / 0.
int Build(const char *board_path, int n) {
  FILE *db = FileIO_Fopen(board_path, "w+");
  if (!db) return 0;
  const YearItem head{};
  int ok = std::fwrite(&head, 1, sizeof head, db) == sizeof head && std::fflush(db) == 0;
  std::set<int64_t> filed;
  const double spacing = (double)kDay / n;
  int64_t start = kFirstDay + 30;
  int in_force = -1;
  for (int k = 0; k < kDays * n && ok; k++) {
    start = std::max<int64_t>(start, kFirstDay + 30 + (int64_t)(k * spacing));
    const int zone = ZoneAt(start);
    if (zone != in_force && !TimeZone_Set(zone)) return 0;
    in_force = zone;
    while (filed.count(start + TimeZone_Offset(zone))) start++;
    filed.insert(start + TimeZone_Offset(zone));
    MinuteItem e{};
    char path[RECORD_NAME_LEN];
    ok = RecordFile_MakeName(path, 0, (time_t)start, 1);
    std::snprintf(e.FileName, sizeof e.FileName, "%s", path);
    e.StartTime = (uint32_t)start;
    e.EndTime = (uint32_t)(start + std::max<int64_t>(1, (int64_t)spacing - 1));
    e.TimedMask = 1;
    e.FileSizeMB = 1;
    DB_Datetime when{};
    ok = ok && DB_TimeToDatetime((time_t)start, &when) && DB_InsertFile(db, &when, &e);
    const std::string host = Root_Path(path);
    const int fd = ok ? open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    ok = fd >= 0 && ftruncate(fd, kFileBytes) == 0;
    if (fd >= 0) close(fd);
    start++;
  }
  std::fclose(db);
  return ok;
}

// ---- The searches' definitions, over every entry ----

struct Answer {
  int result;
  std::string name;
};

// Of two entries, the one a search going back (dir < 0) or on gives.
bool Before(const MinuteItem &a, const MinuteItem &b, int dir) {
  if (a.StartTime != b.StartTime) return dir < 0 ? a.StartTime > b.StartTime : a.StartTime < b.StartTime;
  return DB_EntryEnd(a) > DB_EntryEnd(b);
}
template <typename Keep>
Answer Nearest(const std::vector<MinuteItem> &all, int64_t t, int dir, Keep keep) {
  const MinuteItem *best = nullptr;
  for (const MinuteItem &e : all) {
    const bool side = dir < 0 ? (int64_t)e.StartTime <= t : (int64_t)e.StartTime >= t;
    if (side && keep(e) && (!best || Before(e, *best, dir))) best = &e;
  }
  return best ? Answer{DB_FOUND, best->FileName} : Answer{DB_NOT_PRESENT, ""};
}
Answer Holding(const std::vector<MinuteItem> &all, int64_t t) {
  const MinuteItem *best = nullptr;
  for (const MinuteItem &e : all) {
    if ((int64_t)e.StartTime > t || (int64_t)DB_EntryEnd(e) < t || !DB_EntryTellsFrames(e)) continue;
    if (!best || e.StartTime > best->StartTime ||
        (e.StartTime == best->StartTime && std::strncmp(e.FileName, best->FileName, DB_NAME_LEN) > 0))
      best = &e;
  }
  return best ? Answer{DB_FOUND, best->FileName} : Answer{DB_NOT_PRESENT, ""};
}

// The searches measured: DB_SearchFileIn modes 1-3, DB_GetFileByTimeIn 1 and 3.
struct Search {
  const char *name;
  int by_time, mode;
};
constexpr Search kSearches[] = {
    {"DB_SearchFile 1", 0, 1}, {"DB_SearchFile 2", 0, 2},    {"DB_SearchFile 3", 0, 3},
    {"DB_GetFileByTime 1", 1, 1}, {"DB_GetFileByTime 3", 1, 3},
};

Answer Defined(const std::vector<MinuteItem> &all, const Search &s, int64_t t) {
  auto any = [](const MinuteItem &) { return true; };
  auto indexed = [](const MinuteItem &e) { return e.StartTime != e.EndTime; };
  if (s.by_time) return s.mode == 1 ? Nearest(all, t - 1, -1, indexed) : Nearest(all, t, 1, indexed);
  if (s.mode == 1) return Nearest(all, t, -1, any);
  const Answer held = Holding(all, t);
  return s.mode == 2 || held.result == DB_FOUND ? held : Nearest(all, t, 1, any);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The least a search of the tree reads at t: the hour item filed at t's
// local time and its entries, each read directly.
double BaselineMs(FILE *db, int raw_fd, int64_t t) {
  DB_Datetime d{};
  YearItem y{};
  MonthItem m{};
  DayItem day{};
  auto hour = std::make_unique<HourItem>();
  if (!DB_TimeToDatetime((time_t)t, &d) || DB_SearchYear(db, (uint32_t)d.year, &y, nullptr) != DB_FOUND ||
      DB_SearchMonth(db, d.month, &y, &m, nullptr) != DB_FOUND || DB_SearchDay(db, d.day, &m, &day, nullptr) != DB_FOUND)
    return 0;
  const uint32_t off = day.HourOffset[d.hour];
  if (!off) return 0;
  const int64_t t0 = NowNs();
  int read = 0;
  if (pread(raw_fd, hour.get(), sizeof *hour, off) == (ssize_t)sizeof *hour) {
    for (int sl = 0; sl < DB_SLOTS; sl++) {
      const uint32_t at = hour->FileOffset[sl];
      MinuteItem e;
      if (at && pread(raw_fd, &e, sizeof e, at) == (ssize_t)sizeof e) read++;
    }
  }
  return read ? (double)(NowNs() - t0) / 1e6 : 0;
}

// Measures one database of n files a day. Result: answers that differ from
// the definitions; *goal_met false when a median is above the goal.
int Run(int n, int queries, int rounds, bool *goal_met) {
  const char *kDb = "/hdda/main_search.db";
  if (!Build(kDb, n)) {
    std::fprintf(stderr, "dbsearchbench: the database could not be built\n");
    return -1;
  }
  FILE *db = FileIO_Fopen(kDb, "r");
  const std::string host = Root_Path(kDb);
  const int raw_fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<MinuteItem> all;
  if (db)
    (void)DB_VisitAll(db, [](void *ctx, const MinuteItem &e, const DB_Datetime &, uint32_t) {
      static_cast<std::vector<MinuteItem> *>(ctx)->push_back(e);
      return 1;
    }, &all);
  if (!db || raw_fd < 0 || all.size() != (size_t)kDays * n) {
    std::fprintf(stderr, "dbsearchbench: the database holds %zu of %d entries\n", all.size(), kDays * n);
    if (db) std::fclose(db);
    if (raw_fd >= 0) close(raw_fd);
    return -1;
  }
  const double goal_ms = kGoalMsPerFile * n;
  std::printf("dbsearchbench: %d files a day, %d days, %d times a phase, %d rounds; goal %.2f ms\n", n, kDays,
              queries, rounds, goal_ms);
  std::printf("%-22s %-20s %10s %11s %16s\n", "phase", "search", "median ms", "slowest ms", "baseline/search");
  int wrong = 0;
  uint32_t seed = 20240315;
  for (const Phase &p : kPhases) {
    if (!TimeZone_Set(p.zone)) return -1;
    std::vector<int64_t> times;
    for (int q = 0; q < queries; q++) {
      seed = seed * 1103515245u + 12345u;
      times.push_back(p.from + (int64_t)((seed >> 8) % (uint32_t)(p.to - p.from)));
    }
    std::vector<double> base;
    for (int64_t t : times) base.push_back(BaselineMs(db, raw_fd, t));
    const double base_ms = Median(base);
    for (const Search &s : kSearches) {
      std::vector<double> best(times.size(), 1e9);
      for (size_t q = 0; q < times.size(); q++) {
        const int64_t t = times[q];
        MinuteItem e{};
        int r = 0;
        for (int k = 0; k < rounds; k++) {
          const int64_t t0 = NowNs();
          r = s.by_time ? DB_GetFileByTimeIn(db, (time_t)t, s.mode, &e) : DB_SearchFileIn(db, (time_t)t, s.mode, &e);
          best[q] = std::min(best[q], (double)(NowNs() - t0) / 1e6);
        }
        const Answer want = Defined(all, s, t);
        if (r != want.result || (r == DB_FOUND && want.name != e.FileName)) {
          if (wrong++ < 10)
            std::printf("  %s at %lld: %d %s, defined %d %s\n", s.name, (long long)t, r, r == DB_FOUND ? e.FileName : "",
                        want.result, want.name.c_str());
        }
      }
      const double median = Median(best), slowest = *std::max_element(best.begin(), best.end());
      if (median > goal_ms) *goal_met = false;
      std::printf("%-22s %-20s %10.3f %11.3f %16.2f\n", p.name, s.name, median, slowest,
                  median > 0 ? base_ms / median : 0);
    }
  }
  std::printf("answers: %d of %zu as defined\n", (int)(std::size(kPhases) * std::size(kSearches) * queries) - wrong,
              std::size(kPhases) * std::size(kSearches) * (size_t)queries);
  std::fclose(db);
  close(raw_fd);
  std::error_code ec;
  for (const MinuteItem &e : all) std::filesystem::remove(Root_Path(e.FileName), ec);
  (void)FileIO_Unlink(kDb);
  return wrong;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--files", 1}, {"--queries", 1}, {"--rounds", 1}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: dbsearchbench [--files 100-20000] [--queries 1-1000] [--rounds 1-20]\n"
      "  times the record searches by time over six days of N record files a day\n"
      "  (default 1000, then 10000) before and after zone moves west and east\n",
      kOptions, 0, 0);
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int files = 0, queries = 100, rounds = 3;
  for (int i = 1; i < argc; i++) {
    const std::string name = argv[i];
    const char *text = Cli_Value(argc, argv, &i, name.c_str());
    const int v = text ? std::atoi(text) : 0;
    if (name == "--files" && v >= 100 && v <= 20000) files = v;
    else if (name == "--queries" && v >= 1 && v <= 1000) queries = v;
    else if (name == "--rounds" && v >= 1 && v <= 20) rounds = v;
    else return Cli_Usage(kCli);
  }
  // In memory where the host can: the build syncs every entry.
  const char *tmp = std::getenv("TMPDIR");
  std::error_code ec;
  const std::string base = tmp && *tmp ? tmp : std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
  std::string tmpl = base + "/dbsearchbench.XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data()) || !Root_InitAt(dir.data()) || !std::filesystem::create_directories(Root_Path("/hdda"), ec)) {
    std::fprintf(stderr, "dbsearchbench: no data root\n");
    return 2;
  }
  bool goal_met = true;
  int wrong = 0;
  for (const int n : files ? std::vector<int>{files} : std::vector<int>{1000, 10000}) {
    const int w = Run(n, queries, rounds, &goal_met);
    if (w < 0) {
      std::filesystem::remove_all(dir.data(), ec);
      return 2;
    }
    wrong += w;
  }
  std::printf("goal (every search's median within 0.5 us a file of a day): %s\n", goal_met ? "met" : "missed");
  std::filesystem::remove_all(dir.data(), ec);
  return wrong ? 1 : 0;
}
