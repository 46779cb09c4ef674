// Time zone: the index picks the process's TZ; local time follows at once,
// stored times do not change, and the host's own zone is never touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/language.h"
#include "recorder/settings/service/setup_timezone.h"
#include "tests/support/test_support.h"

namespace {
// Restores the test process's TZ afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) old_tz_ = tz;
    host_localtime_ = ReadFileBytes("/etc/localtime");
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
  std::string host_localtime_;
};

// Offset east of UTC, seconds, at the given time.
long EastOffset(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}
}  // namespace

TEST_F(TimeZoneTest, IndexSelectsTheZoneFromWestToEast) {
  struct Case {
    uint16_t index;
    const char *tz;
    long east;  // seconds
  };
  const Case cases[] = {
      {0, "GMT+12:00", -12 * 3600}, {9, "GMT+03:30", -(3 * 3600 + 1800)},
      {13, "GMT+00:00", 0},         {22, "GMT-05:45", 5 * 3600 + 45 * 60},
      {26, "GMT-08:00", 8 * 3600},  {32, "GMT-13:00", 13 * 3600},
  };
  const time_t stored = 1200000000;  // a recorded time value
  for (const Case &c : cases) {
    EXPECT_EQ(Setup_SetTimeZone(c.index), 1);
    EXPECT_STREQ(std::getenv("TZ"), c.tz);
    EXPECT_EQ(EastOffset(stored), c.east) << c.tz;
    struct tm tm {};
    localtime_r(&stored, &tm);
    EXPECT_EQ(timegm(&tm) - c.east, stored);  // the stored value is unchanged
  }
}

TEST_F(TimeZoneTest, IndexOutsideTheTableTakesTheFactoryZone) {
  for (uint16_t bad : {uint16_t(33), uint16_t(1000), uint16_t(65535)}) {
    ASSERT_EQ(Setup_SetTimeZone(0), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Setup_SetTimeZone(bad), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(std::getenv("TZ"), "GMT-08:00") << bad;
    EXPECT_NE(out.find("out of range"), std::string::npos);
  }
}

TEST_F(TimeZoneTest, HostZoneIsLeftAlone) {
  TempRoot root;
  EXPECT_EQ(Setup_SetTimeZone(3), 1);
  EXPECT_EQ(ReadFileBytes("/etc/localtime"), host_localtime_);
}
