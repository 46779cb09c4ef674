// libFuzzer target over the record search database's lists by local day:
// the input (its first byte picks the zone, the rest is the database file)
// is listed as vigil's search page and vigilnet do: the days, then each
// day's files, and the whole tree walked. Every list stays within its
// bounds and every name within its field.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  for (int i = 0; i < n; i++) {
    MinuteItem files[kFiles];
    const int k = DB_GetDayFileListIn(db, dates[i], zone, DB_LIST_ALL, files, kFiles);
    if (k < 0 || k > kFiles) abort();
    for (int j = 0; j < k; j++) {
      if (strnlen(files[j].FileName, DB_NAME_LEN) >= DB_NAME_LEN) abort();
      if (DB_LocalDayOf(files[j].StartTime, zone) != dates[i]) abort();
    }
  }
  (void)DB_VisitAll(db, nullptr, nullptr);
  std::fclose(db);
  return 0;
}
