// Simulated board watchdog "/dev/watchdog": records enable, disable, period
// changes and feeds in the event log ("watchdog"). A timer thread checks
// that the enabled watchdog is fed within its period; a missed feed is
// recorded once per lapse and resets the board through the hook the
// program set (vigil starts again), or, without one, is only recorded as
// "a reset would have happened". Entered by the recorder's threads, the
// console and its timer; state under one mutex.
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/host/devio_driver.h"
#include "platform/root.h"

namespace {

constexpr int kDefaultPeriodS = 60;    // period before the first WDIOC_SETTIMEOUT
constexpr int kMaxPeriodS = 65535;
constexpr int64_t kTimerStepMs = 100;  // resolution of the expiry check

struct WatchdogState {
  bool enabled;           // counting down
  int period_s;           // current period
  int64_t last_feed_ms;   // monotonic time of the last feed (or enable)
  bool lapse_reported;    // the current lapse is already in the log
  std::string root;       // root the watchdog was enabled on
  uint64_t feeds;         // feeds since start
  uint64_t lapses;        // expiries recorded
  bool feeds_lost;        // feeds do not arrive until the next lapse (console "miss")
};
std::mutex g_wd_mutex;  // guards g_wd
WatchdogState g_wd = {false, kDefaultPeriodS, 0, false, std::string(), 0, 0, false};
std::atomic<void (*)()> g_reset_hook{nullptr};  // the board's reset, set once by the program

void TimerLoop() {
  pthread_setname_np(pthread_self(), "board_watchdog");
  for (;;) {
    Clock_SleepMs(kTimerStepMs);
    BoardSim_WatchdogCheck(Clock_MonoMs());
  }
}

void StartTimer() {
  static std::once_flag once;
  std::call_once(once, [] { std::thread(TimerLoop).detach(); });
}

void FeedLocked(const char *how) {
  if (g_wd.feeds_lost) return;  // a hung program: its feeds never come
  g_wd.last_feed_ms = Clock_MonoMs();
  g_wd.lapse_reported = false;
  g_wd.feeds++;
  Event_Write("watchdog", "feed%s (period %d s)", how, g_wd.period_s);
}

int WatchdogOpen(int) {
  Event_Write("watchdog", "open");
  return eventfd(0, EFD_CLOEXEC);
}

void WatchdogClose(int) {
  std::lock_guard<std::mutex> lock(g_wd_mutex);
  Event_Write("watchdog", "close%s", g_wd.enabled ? " (still enabled)" : "");
}

// Any write feeds the watchdog, as on the standard interface.
ssize_t WatchdogWrite(int, const void *, size_t len) {
  std::lock_guard<std::mutex> lock(g_wd_mutex);
  FeedLocked(" by write");
  return (ssize_t)len;
}

int WatchdogIoctl(int, unsigned long request, uintptr_t arg) {
  std::unique_lock<std::mutex> lock(g_wd_mutex);
  switch (request) {
    case WDIOC_SETOPTIONS:
      if (arg == WDIOS_ENABLECARD) {
        g_wd.enabled = true;
        g_wd.root = Root_Dir();
        g_wd.last_feed_ms = Clock_MonoMs();
        g_wd.lapse_reported = false;
        Event_Write("watchdog", "enable (period %d s)", g_wd.period_s);
        lock.unlock();
        StartTimer();
        return 0;
      }
      if (arg == WDIOS_DISABLECARD) {
        g_wd.enabled = false;
        Event_Write("watchdog", "disable");
        return 0;
      }
      Event_Write("watchdog", "options %lu refused", (unsigned long)arg);
      errno = EINVAL;
      return -1;
    case WDIOC_SETTIMEOUT: {
      if (arg == 0) {
        errno = EFAULT;
        return -1;
      }
      int period;
      std::memcpy(&period, reinterpret_cast<const void *>(arg), sizeof period);
      if (period < 1 || period > kMaxPeriodS) {
        Event_Write("watchdog", "period %d s refused", period);
        errno = EINVAL;
        return -1;
      }
      if (period != g_wd.period_s) Event_Write("watchdog", "period %d s", period);
      g_wd.period_s = period;
      // A new period starts counting now, as the standard drivers do
      // (unless the program hangs and its requests never come).
      if (!g_wd.feeds_lost) {
        g_wd.last_feed_ms = Clock_MonoMs();
        g_wd.lapse_reported = false;
      }
      std::memcpy(reinterpret_cast<void *>(arg), &period, sizeof period);
      return 0;
    }
    case WDIOC_KEEPALIVE:
      FeedLocked("");
      return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
}

}  // namespace

const DevDriver kDevWatchdog = {"/dev/watchdog", BOARD_DEV_WATCHDOG, WatchdogOpen, WatchdogClose,
                                nullptr, WatchdogWrite, WatchdogIoctl, nullptr};

int BoardSim_WatchdogCheck(int64_t now_mono_ms) {
  void (*reset)() = g_reset_hook.load();
  {
    std::lock_guard<std::mutex> lock(g_wd_mutex);
    // A watchdog enabled on another root (an earlier test) is no longer this board's.
    if (!g_wd.enabled || g_wd.lapse_reported || g_wd.root != Root_Dir()) return 0;
    int64_t idle = now_mono_ms - g_wd.last_feed_ms;
    if (idle < (int64_t)g_wd.period_s * 1000) return 0;
    g_wd.lapse_reported = true;
    g_wd.feeds_lost = false;
    g_wd.lapses++;
    Event_Write("watchdog", "expired: no feed within %d s, %s", g_wd.period_s,
                reset ? "the board resets" : "a reset would have happened");
  }
  if (reset) reset();
  return 1;
}

void BoardSim_SetWatchdogReset(void (*reset)()) { g_reset_hook.store(reset); }

int DevWatchdog_MissFeed() {
  std::lock_guard<std::mutex> lock(g_wd_mutex);
  if (!g_wd.enabled) return 0;
  // The last feed as long ago as the period, and none after it: the timer finds the lapse.
  g_wd.last_feed_ms = Clock_MonoMs() - (int64_t)g_wd.period_s * 1000;
  g_wd.feeds_lost = true;
  Event_Write("watchdog", "feed missed (console)");
  return 1;
}

std::string DevWatchdog_Describe() {
  std::lock_guard<std::mutex> lock(g_wd_mutex);
  char buf[256];
  long long idle = g_wd.enabled ? (long long)(Clock_MonoMs() - g_wd.last_feed_ms) / 1000 : 0;
  std::snprintf(buf, sizeof buf,
                "enabled=%d\nperiod=%d\nseconds_since_feed=%lld\nfeeds=%llu\nexpiries=%llu\n",
                g_wd.enabled ? 1 : 0, g_wd.period_s, idle, (unsigned long long)g_wd.feeds,
                (unsigned long long)g_wd.lapses);
  return buf;
}
