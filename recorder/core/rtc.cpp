// Clock chip wrapper: converts between struct tm and the chip's record
// (day of week 1-7 from Sunday, month 1-12, four-digit year) and sets the
// board time from the chip at start-up. Entered by start-up, the setup
// thread and the status snapshot; every request is one call on the kept
// descriptor. Never sets the host's clock (the board clock is the platform's).
#include "recorder/core/rtc.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/devio.h"

namespace {
constexpr const char *kRtcPath = "/dev/rtc_ds1307";
std::atomic<int> g_rtc_fd{-1};  // kept descriptor, -1 until opened
}  // namespace

int RTC_Open() {
  int fd = Dev_Open(kRtcPath, O_RDWR);
  if (fd < 0) {
    std::printf("can't open DS1307\n");
    // A device that cannot be opened leaves the descriptor negative.
    int old = g_rtc_fd.exchange(-1);
    if (old >= 0) Dev_Close(old);
    return -1;
  }
  int old = g_rtc_fd.exchange(fd);
  if (old >= 0) Dev_Close(old);
  return 0;
}

int RTC_SetTime(const struct tm *tm) {
  RtcTime t{(uint32_t)tm->tm_sec,      (uint32_t)tm->tm_min,      (uint32_t)tm->tm_hour,
            (uint32_t)tm->tm_mday,     (uint32_t)tm->tm_wday + 1, (uint32_t)tm->tm_mon + 1,
            (uint32_t)tm->tm_year + 1900};
  if (Dev_Ioctl(g_rtc_fd.load(), RTC_REQ_SET_TIME, &t) != 0) {
    std::printf("RTC_SetTime() failed!\n");
    return 0;
  }
  return 1;
}

int RTC_GetTime(struct tm *tm) {
  RtcTime t;
  std::memset(&t, 0, sizeof t);
  if (Dev_Ioctl(g_rtc_fd.load(), RTC_REQ_GET_TIME, &t) != 0) {
    std::printf("RTC_GetTime() failed!\n");
    return 0;
  }
  tm->tm_sec = (int)t.Second;
  tm->tm_min = (int)t.Minute;
  tm->tm_hour = (int)t.Hour;
  tm->tm_mday = (int)t.Day;
  tm->tm_wday = (int)t.Week - 1;
  tm->tm_mon = (int)t.Month - 1;
  tm->tm_year = (int)t.Year - 1900;
  tm->tm_yday = 0;
  tm->tm_isdst = 0;
  std::printf("year=%d, mon=%d, mday=%d\n", (int)t.Year, (int)t.Month, (int)t.Day);
  return 1;
}

uint16_t RTC_GetStatus() { return 0; }

int Input_SetSysTimeFromRTC() {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  if (!RTC_GetTime(&tm)) return 0;
  time_t t = mktime(&tm);
  if (t == (time_t)-1) return 0;
  Clock_SetWall(t);
  return 1;
}
