// Simulated DS1307 clock chip "/dev/rtc_ds1307": its time is the board's
// wall clock (platform/clock.h) as local time; setting it sets the board
// clock. Entered by any thread; holds no state of its own. Never touches the
// host's clock.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/host/devio_driver.h"

namespace {

// The chip keeps two year digits; it counts 2000-2099.
constexpr uint32_t kYearMin = 2000;
constexpr uint32_t kYearMax = 2099;

bool InRange(const RtcTime &t) {
  return t.Second <= 59 && t.Minute <= 59 && t.Hour <= 23 && t.Day >= 1 && t.Day <= 31 &&
         t.Week >= 1 && t.Week <= 7 && t.Month >= 1 && t.Month <= 12 && t.Year >= kYearMin &&
         t.Year <= kYearMax;
}

int RtcGet(uintptr_t arg) {
  time_t now = Clock_WallNow();
  struct tm tm;
  if (!localtime_r(&now, &tm)) {
    errno = EIO;
    return -1;
  }
  RtcTime t{(uint32_t)tm.tm_sec, (uint32_t)tm.tm_min, (uint32_t)tm.tm_hour,
            (uint32_t)tm.tm_mday, (uint32_t)tm.tm_wday + 1, (uint32_t)tm.tm_mon + 1,
            (uint32_t)tm.tm_year + 1900};
  std::memcpy(reinterpret_cast<void *>(arg), &t, sizeof t);
  return 0;
}

int RtcSet(uintptr_t arg) {
  RtcTime t;
  std::memcpy(&t, reinterpret_cast<const void *>(arg), sizeof t);
  if (!InRange(t)) {
    Event_Write("rtc", "set refused: %u-%u-%u %u:%u:%u week %u out of range", t.Year, t.Month,
                t.Day, t.Hour, t.Minute, t.Second, t.Week);
    errno = EINVAL;
    return -1;
  }
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_sec = (int)t.Second;
  tm.tm_min = (int)t.Minute;
  tm.tm_hour = (int)t.Hour;
  tm.tm_mday = (int)t.Day;
  tm.tm_mon = (int)t.Month - 1;
  tm.tm_year = (int)t.Year - 1900;
  tm.tm_isdst = -1;
  time_t when = mktime(&tm);
  if (when == (time_t)-1) {
    errno = EINVAL;
    return -1;
  }
  Clock_SetWall(when);
  Event_Write("rtc", "set %04u-%02u-%02u %02u:%02u:%02u week %u", t.Year, t.Month, t.Day, t.Hour,
              t.Minute, t.Second, t.Week);
  return 0;
}

int RtcIoctl(int, unsigned long request, uintptr_t arg) {
  if (request != RTC_REQ_GET_TIME && request != RTC_REQ_SET_TIME) {
    errno = ENOTTY;
    return -1;
  }
  if (arg == 0) {
    errno = EFAULT;
    return -1;
  }
  return request == RTC_REQ_GET_TIME ? RtcGet(arg) : RtcSet(arg);
}

}  // namespace

const DevDriver kDevRtc = {"/dev/rtc_ds1307", BOARD_DEV_RTC, nullptr, nullptr, nullptr, nullptr, RtcIoctl, nullptr};
