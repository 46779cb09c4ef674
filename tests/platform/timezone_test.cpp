// The recorder's time-zone table: indexes outside 0-32 take the factory
// zone, and setting a zone moves this process's local time at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/timezone.h"

TEST(TimeZone, IndexesOutsideTheTableTakeTheFactoryZone) {
  struct Case {
    int index;
    const char *tz;
  } cases[] = {{26, "GMT-08:00"}, {0, "GMT+12:00"},     {32, "GMT-13:00"},
               {33, "GMT-08:00"}, {65535, "GMT-08:00"}, {-1, "GMT-08:00"}};
  for (const Case &c : cases) EXPECT_STREQ(TimeZone_Text(c.index), c.tz) << c.index;
}

TEST(TimeZone, SettingAZoneMovesLocalTimeOfThisProcess) {
  const char *old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  const time_t t = 86400;  // 1970-01-02 00:00:00 UTC
  struct Case {
    int index;
    int hour, mday;
  } cases[] = {{26, 8, 2}, {0, 12, 1}, {13, 0, 2}, {22, 5, 2}, {99, 8, 2}};
  for (const Case &c : cases) {
    ASSERT_EQ(TimeZone_Set(c.index), 1);
    struct tm tm {};
    ASSERT_NE(localtime_r(&t, &tm), nullptr);
    EXPECT_EQ(tm.tm_hour, c.hour) << c.index;
    EXPECT_EQ(tm.tm_mday, c.mday) << c.index;
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}
