// Events, threads, critical sections, ticks and the multimedia timer of
// the client library, on POSIX threads. Entered by every thread of the
// library. Never holds an object's lock while running a caller's code (a
// thread body or a timer callback).
#include "platform/win32/win_sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/vlog.h"
#include "platform/clock.h"

namespace {

enum WinKind : uint32_t { kKindEvent = 0x45564e54, kKindThread = 0x54485244 };

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackScale = 4;  // instrumented frames are several times larger
#else
constexpr size_t kStackScale = 1;
#endif
constexpr size_t kMinThreadStack = 128u << 10;  // OpenH264 and libc need this much

using SteadyClock = std::chrono::steady_clock;

// Turns a millisecond time-out into a deadline; INFINITE gives none.
bool WaitUntilDone(std::condition_variable &cv, std::unique_lock<std::mutex> &lk, DWORD ms,
                   const auto &done) {
  if (ms == INFINITE) {
    cv.wait(lk, done);
    return true;
  }
  return cv.wait_for(lk, std::chrono::milliseconds(ms), done);
}

}  // namespace

struct WinObject {
  explicit WinObject(WinKind k) : kind(k) {}
  WinKind kind;
  std::mutex m;
  std::condition_variable cv;
  // event
  bool manual = false;
  bool signalled = false;
  // thread
  pthread_t tid{};
  bool done = false;            // body returned
  DWORD exit_code = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  void *arg = nullptr;
  char name[16] = {};
  std::atomic<int> refs{1};     // the handle, and the running thread
};

namespace {

void Unref(WinObject *o) {
  if (o->refs.fetch_sub(1) == 1) delete o;
}

void *ThreadMain(void *p) {
  auto *o = static_cast<WinObject *>(p);
  if (o->name[0]) pthread_setname_np(pthread_self(), o->name);
  DWORD code = o->start(o->arg);
  {
    std::lock_guard<std::mutex> lk(o->m);
    o->exit_code = code;
    o->done = true;
  }
  o->cv.notify_all();
  Unref(o);
  return nullptr;
}

}  // namespace

HANDLE CreateEvent(BOOL manual_reset, BOOL initial_state) {
  auto *o = new (std::nothrow) WinObject(kKindEvent);
  if (!o) return nullptr;
  o->manual = manual_reset != FALSE;
  o->signalled = initial_state != FALSE;
  return o;
}

BOOL SetEvent(HANDLE h) {
  if (!h || h->kind != kKindEvent) return FALSE;
  {
    std::lock_guard<std::mutex> lk(h->m);
    h->signalled = true;
  }
  if (h->manual) {
    h->cv.notify_all();
  } else {
    h->cv.notify_one();
  }
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  if (!h || h->kind != kKindEvent) return FALSE;
  std::lock_guard<std::mutex> lk(h->m);
  h->signalled = false;
  return TRUE;
}

HANDLE CreateThread(size_t stack_bytes, LPTHREAD_START_ROUTINE start, void *arg,
                    const char *name) {
  if (!start) return nullptr;
  auto *o = new (std::nothrow) WinObject(kKindThread);
  if (!o) return nullptr;
  o->start = start;
  o->arg = arg;
  if (name) snprintf(o->name, sizeof o->name, "%s", name);
  o->refs = 2;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes) {
    size_t stack = std::max(stack_bytes, kMinThreadStack) * kStackScale;
    pthread_attr_setstacksize(&attr, stack);
  }
  int rc = pthread_create(&o->tid, &attr, ThreadMain, o);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    V_FAIL("thread %s: pthread_create failed (%d)\n", o->name, rc);
    delete o;
    return nullptr;
  }
  return o;
}

BOOL GetExitCodeThread(HANDLE h, DWORD *code) {
  if (!h || h->kind != kKindThread || !code) return FALSE;
  std::lock_guard<std::mutex> lk(h->m);
  if (!h->done) return FALSE;
  *code = h->exit_code;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  if (!h) return WAIT_FAILED;
  std::unique_lock<std::mutex> lk(h->m);
  if (h->kind == kKindEvent) {
    if (!WaitUntilDone(h->cv, lk, ms, [h] { return h->signalled; })) return WAIT_TIMEOUT;
    if (!h->manual) h->signalled = false;
    return WAIT_OBJECT_0;
  }
  if (h->kind != kKindThread) return WAIT_FAILED;
  if (!h->done && pthread_equal(h->tid, pthread_self())) return WAIT_FAILED;  // would never end
  return WaitUntilDone(h->cv, lk, ms, [h] { return h->done; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE h) {
  if (!h) return FALSE;
  if (h->kind == kKindEvent) {
    delete h;
    return TRUE;
  }
  if (h->kind != kKindThread) return FALSE;
  bool done;
  {
    std::lock_guard<std::mutex> lk(h->m);
    done = h->done;
  }
  if (done) {
    pthread_join(h->tid, nullptr);  // the body returned: this is immediate
  } else {
    pthread_detach(h->tid);
  }
  Unref(h);
  return TRUE;
}

void InitializeCriticalSection(CRITICAL_SECTION *) {}
void DeleteCriticalSection(CRITICAL_SECTION *) {}
void EnterCriticalSection(CRITICAL_SECTION *cs) { cs->m.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION *cs) { cs->m.unlock(); }

namespace {

// The held tick: the file named by VEMO_TICK_FILE, opened once per name.
std::mutex g_tick_lock;
std::string g_tick_path;  // under g_tick_lock
int g_tick_fd = -1;       // under g_tick_lock
int64_t g_tick_last = 0;  // under g_tick_lock: the value last read

// The held tick value, or false when the clock runs.
bool HeldTick(int64_t *ms) {
  const char *path = std::getenv(kTickFileVariable);
  if (!path || !*path) return false;
  std::lock_guard<std::mutex> lk(g_tick_lock);
  if (g_tick_path != path) {
    if (g_tick_fd >= 0) close(g_tick_fd);
    g_tick_path = path;
    g_tick_fd = open(path, O_RDONLY | O_CLOEXEC);
  }
  if (g_tick_fd < 0) return false;
  int64_t v = 0;
  // A file caught while it is rewritten keeps the clock where it stood.
  if (pread(g_tick_fd, &v, sizeof v, 0) == (ssize_t)sizeof v) g_tick_last = v;
  *ms = g_tick_last;
  return true;
}

}  // namespace

DWORD GetTickCount() {
  int64_t held;
  if (HeldTick(&held)) return (DWORD)(uint64_t)held;
  return (DWORD)(uint64_t)Clock_MonoMs();
}

void Sleep(DWORD ms) { Clock_SleepMs((int64_t)ms); }

// ------------------------------------------------------ multimedia timer --

namespace {

constexpr UINT kTimerPeriodMin = 1;
constexpr UINT kTimerPeriodMax = 1000000;

struct MmTimer {
  UINT id = 0;
  UINT delay = 0;
  bool periodic = false;
  bool event_set = false;
  uintptr_t callback = 0;
  uintptr_t user = 0;
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;
};

// Live timers by id. Whoever erases an entry disposes of its thread.
std::mutex g_timers_lock;
std::map<UINT, std::shared_ptr<MmTimer>> g_timers;
UINT g_next_timer_id = 1;

void pthread_mmtimer(std::shared_ptr<MmTimer> t) {
  pthread_setname_np(pthread_self(), "mmtimer");
  auto period = std::chrono::milliseconds(t->delay);
  auto next = SteadyClock::now() + period;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(t->m);
      if (t->cv.wait_until(lk, next, [&] { return t->stop; })) break;
    }
    if (t->event_set) {
      SetEvent(reinterpret_cast<HANDLE>(t->callback));
    } else {
      reinterpret_cast<LPTIMECALLBACK>(t->callback)(t->id, 0, t->user, 0, 0);
    }
    if (!t->periodic) break;
    next += period;
    auto now = SteadyClock::now();
    if (now > next + period) next = now;  // a late callback does not cause a burst
  }
  std::lock_guard<std::mutex> lk(g_timers_lock);
  auto it = g_timers.find(t->id);
  if (it != g_timers.end() && it->second == t) {
    g_timers.erase(it);  // a one-shot that fired: nobody will join it
    t->thread.detach();
  }
}

}  // namespace

UINT timeSetEvent(UINT delay_ms, UINT resolution_ms, uintptr_t callback, uintptr_t user,
                  UINT flags) {
  (void)resolution_ms;
  if (!callback || delay_ms < kTimerPeriodMin || delay_ms > kTimerPeriodMax) return 0;
  auto t = std::make_shared<MmTimer>();
  t->delay = delay_ms;
  t->periodic = (flags & TIME_PERIODIC) != 0;
  t->event_set = (flags & TIME_CALLBACK_EVENT_SET) != 0;
  t->callback = callback;
  t->user = user;
  std::lock_guard<std::mutex> lk(g_timers_lock);
  do {
    t->id = g_next_timer_id++;
  } while (t->id == 0 || g_timers.count(t->id));
  g_timers[t->id] = t;
  t->thread = std::thread(pthread_mmtimer, t);
  return t->id;
}

UINT timeKillEvent(UINT timer_id) {
  std::shared_ptr<MmTimer> t;
  {
    std::lock_guard<std::mutex> lk(g_timers_lock);
    auto it = g_timers.find(timer_id);
    if (it == g_timers.end()) return TIMERR_NOCANDO;
    t = it->second;
    g_timers.erase(it);
  }
  {
    std::lock_guard<std::mutex> lk(t->m);
    t->stop = true;
  }
  t->cv.notify_all();
  if (t->thread.get_id() == std::this_thread::get_id()) {
    t->thread.detach();  // killed from its own callback: it ends after returning
  } else {
    t->thread.join();
  }
  return TIMERR_NOERROR;
}

UINT timeGetDevCaps(TIMECAPS *caps, UINT size) {
  if (!caps || size < sizeof *caps) return TIMERR_NOCANDO;
  caps->wPeriodMin = kTimerPeriodMin;
  caps->wPeriodMax = kTimerPeriodMax;
  return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT period_ms) {
  return period_ms >= kTimerPeriodMin && period_ms <= kTimerPeriodMax ? TIMERR_NOERROR
                                                                     : TIMERR_NOCANDO;
}

UINT timeEndPeriod(UINT period_ms) { return timeBeginPeriod(period_ms); }
