// libFuzzer target over the record search database's lists by local day
// and its searches by time: the input (its first byte picks the zone, the
// rest is the database file) is listed as vigil's search page and vigilnet
// do: the days, then each day's files, and the whole tree walked; then the
// searches by time at each listed file's start and an hour either side,
// and the zone each file's name tells. Every list stays within its bounds,
// every name within its field, every answer is one of the results.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/record_db.h"
#include "platform/root.h"
#include "platform/timezone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char dir[] = "/tmp/record_db_fuzz.XXXXXX";
  static const bool rooted = mkdtemp(dir) && Root_InitAt(dir) == 1;
  if (!rooted) abort();
  if (size < 1) return 0;
  const int32_t zone = TimeZone_Offset(data[0] % TIMEZONE_COUNT);
  const std::string path = std::string(dir) + "/main_search.db";
  FILE *w = std::fopen(path.c_str(), "wb");
  if (!w) abort();
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, w) != size - 1) abort();
  std::fclose(w);
  FILE *db = std::fopen(path.c_str(), "rb");
  if (!db) abort();
  constexpr int kDates = 8, kFiles = 16;
  uint32_t dates[kDates];
  const int n = DB_GetDateListIn(db, zone, dates, kDates);
  if (n < 0 || n > kDates) abort();
  std::vector<time_t> times;
  for (int i = 0; i < n; i++) {
    MinuteItem files[kFiles];
    const int k = DB_GetDayFileListIn(db, dates[i], zone, DB_LIST_ALL, files, kFiles);
    if (k < 0 || k > kFiles) abort();
    for (int j = 0; j < k; j++) {
      if (strnlen(files[j].FileName, DB_NAME_LEN) >= DB_NAME_LEN) abort();
      if (DB_LocalDayOf(files[j].StartTime, zone) != dates[i]) abort();
      int32_t named = 0;
      if (RecordFile_ZoneOfName(files[j].FileName, files[j].StartTime, &named) &&
          (named < -RECORD_ZONE_WEST_MAX || named > RECORD_ZONE_EAST_MAX))
        abort();
      if (times.size() < 4) times.push_back((time_t)files[j].StartTime);
    }
  }
  for (const time_t at : times) {
    for (const time_t t : {at - 3600, at, at + 3600}) {
      for (int mode = 1; mode <= 3; mode++) {
        MinuteItem e{};
        const int r = DB_SearchFileIn(db, t, mode, &e);
        const int g = DB_GetFileByTimeIn(db, t, mode, &e, "/hdda/20240315_140000_ps.h264");
        for (const int result : {r, g})
          if (result != DB_ERROR && result != DB_FOUND && result != DB_NOT_PRESENT) abort();
        if (strnlen(e.FileName, DB_NAME_LEN) >= DB_NAME_LEN) abort();
      }
    }
  }
  (void)DB_VisitAll(db, nullptr, nullptr);
  std::fclose(db);
  return 0;
}
