// Board watchdog wrapper: the standard watchdog requests on one kept
// descriptor (options as a plain value, period as a pointer to seconds,
// keep-alive). Entered by start-up, the alarm manager and the power
// commands without a lock: each request is one call. Never closes the
// descriptor (closing a watchdog does not stop it).
#include "recorder/core/watchdog.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>

#include "platform/devio.h"

namespace {
constexpr const char *kWatchdogPath = "/dev/watchdog";
constexpr int kMsPerSecond = 1000;
std::atomic<int> g_watchdog_fd{-1};  // kept descriptor, -1 until opened
}  // namespace

int Watchdog_Enable() {
  if (g_watchdog_fd.load() < 0) {
    int fd = Dev_Open(kWatchdogPath, O_RDWR);
    if (fd < 0) {
      std::printf("file open failed!\n");
      return -1;
    }
    int expected = -1;
    if (!g_watchdog_fd.compare_exchange_strong(expected, fd)) Dev_Close(fd);
  }
  int r = Dev_IoctlValue(g_watchdog_fd.load(), WDIOC_SETOPTIONS, WDIOS_ENABLECARD);
  if (r != 0) {
    std::printf("enable wdt failed!  %d \n", r);
    return -1;
  }
  return 0;
}

int Watchdog_Feed(int period_ms) {
  int fd = g_watchdog_fd.load();
  int seconds = period_ms / kMsPerSecond;
  (void)Dev_Ioctl(fd, WDIOC_SETTIMEOUT, &seconds);  // a refused period keeps the old one
  int r = Dev_IoctlValue(fd, WDIOC_KEEPALIVE, 0);
  if (r < 0) std::printf("ioctl WDIOC_KEEPALIVE\n");
  return r;
}

int Watchdog_Disable() {
  int r = Dev_IoctlValue(g_watchdog_fd.load(), WDIOC_SETOPTIONS, WDIOS_DISABLECARD);
  if (r != 0) {
    std::printf("disable wdt failed!%d \n", r);
    return -1;
  }
  return 0;
}
