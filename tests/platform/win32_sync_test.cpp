// Events, threads, critical sections and the multimedia timer of the
// client library's Win32 layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/win32/win_sync.h"

namespace {

// Tries each primitive with real threads and real time, bounding the tests' own waits so that a
// lost signal fails a check. Thread bodies and timer callbacks take one pointer to shared state: a
// pair of events, an atomic handle, a Release or a TimerProbe. That state has to outlive its user,
// so tests join the thread, watch a flag or see the timer killed before they let it go. Results
// come back as exit codes, events or atomic counters.
struct EventCase {
  const char *name;
  BOOL manual;
  BOOL initial;
  DWORD first;   // first wait (0 ms)
  DWORD second;  // second wait (0 ms)
};

TEST(Win32Sync, EventsReleaseAsTheirResetModeSays) {
  const EventCase cases[] = {
      {"auto, set", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"manual, set", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"auto, clear", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"manual, clear", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const auto &c : cases) {
    HANDLE e = CreateEvent(c.manual, c.initial);
    ASSERT_NE(e, nullptr);
    // Two zero waits in a row tell the modes apart: a satisfied wait clears an auto-reset event,
    // so "auto, set" gives WAIT_OBJECT_0 and then WAIT_TIMEOUT, while "manual, set" gives
    // WAIT_OBJECT_0 twice.
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first) << c.name;
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second) << c.name;
    EXPECT_TRUE(SetEvent(e));
    // No wait comes between the set and the reset, so only ResetEvent can have cleared the event
    // before the next check, in either mode.
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << c.name;
    EXPECT_TRUE(CloseHandle(e));
  }
}

TEST(Win32Sync, WaitOnAnUnsetEventEndsAtItsTimeOut) {
  HANDLE e = CreateEvent(FALSE, FALSE);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
  // The unsigned difference stays right if the tick count wraps during the wait; 29 leaves one
  // millisecond of slack below 30.
  EXPECT_GE(GetTickCount() - t0, 29u) << "it waited its time-out (a busy machine only makes it longer)";
  CloseHandle(e);
}

// Takes an array of two handles: e[0] lets the thread go on, e[1] tells the test it did. The exit
// code is 1 if the wait failed, otherwise 40 + 7 = 47.
DWORD WaitThenAnswer(void *arg) {
  auto *e = static_cast<HANDLE *>(arg);
  if (WaitForSingleObject(e[0], INFINITE) != WAIT_OBJECT_0) return 1;
  char big[48 * 1024];  // more than a tiny stack would hold
  // Filling the buffer really uses 48 KB of the 64 KB stack the test asks for, and the last byte
  // goes into the exit code.
  std::memset(big, 7, sizeof big);
  SetEvent(e[1]);
  return 40 + (DWORD)big[sizeof big - 1];
}

TEST(Win32Sync, ThreadWakesOnEventAndItsHandleReportsTheEnd) {
  HANDLE ev[2] = {CreateEvent(FALSE, FALSE), CreateEvent(TRUE, FALSE)};
  HANDLE t = CreateThread(64 * 1024, WaitThenAnswer, ev, "waiter");
  ASSERT_NE(t, nullptr);
  DWORD code = 0;
  // ev[0] is still unset, so the thread cannot have ended: its handle must time out and there is
  // no exit code to fetch yet.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(GetExitCodeThread(t, &code));
  SetEvent(ev[0]);
  EXPECT_EQ(WaitForSingleObject(ev[1], 5000), WAIT_OBJECT_0);
  // ev[1] is set before the thread returns, so it does not prove the end; the exit code is asked
  // for only after this wait on the thread itself.
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays ended
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 47u);
  EXPECT_TRUE(CloseHandle(t));
  CloseHandle(ev[0]);
  CloseHandle(ev[1]);
}

// The thread may run before its creator has stored the handle, so it polls until the handle
// appears. The result of waiting on itself becomes the exit code.
DWORD WaitOnOwnHandle(void *arg) {
  auto *h = static_cast<std::atomic<HANDLE> *>(arg);
  while (!h->load()) Sleep(1);
  return WaitForSingleObject(h->load(), INFINITE);
}

TEST(Win32Sync, ThreadWaitingForItselfFailsInsteadOfHanging) {
  std::atomic<HANDLE> self{nullptr};
  HANDLE t = CreateThread(0, WaitOnOwnHandle, &self, "self");
  ASSERT_NE(t, nullptr);
  self = t;
  // A self-wait that blocked would show up here as a time-out after 5 s.
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, WAIT_FAILED);
  CloseHandle(t);
}

// result is a plain field, published by the atomic flag: read it only after returned is seen true.
struct Release {
  HANDLE go;
  DWORD result = 0;                // what the thread's wait gave
  std::atomic<bool> returned{false};  // the wait returned (result is set)
};

DWORD WaitForRelease(void *arg) {
  Release *r = static_cast<Release *>(arg);
  r->result = WaitForSingleObject(r->go, 5000);
  r->returned = true;
  return 0;
}

TEST(Win32Sync, ClosingTheHandleOfARunningThreadLetsItFinish) {
  static Release r;  // outlives the detached thread's last touch of it
  r.go = CreateEvent(TRUE, FALSE);
  HANDLE t = CreateThread(0, WaitForRelease, &r, "detached");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(CloseHandle(t));  // still waiting: detached
  SetEvent(r.go);
  // The thread ends on its own; the event is closed only once its wait
  // returned (closing it earlier would free what the wait reads).
  for (int i = 0; i < 10000 && !r.returned; i++) Sleep(1);
  // The loop sleeps for 10 s or more, longer than the thread's own 5 s wait, so a lost signal
  // still sets the flag and fails the result check below. If the flag never comes, the test leaves
  // with the event open, because the thread may still be using it.
  ASSERT_TRUE(r.returned.load()) << "the detached thread's wait never returned";
  EXPECT_EQ(r.result, WAIT_OBJECT_0);
  CloseHandle(r.go);
}

TEST(Win32Sync, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  // Static, so that the thread body can use both without a capture; a lambda with captures would
  // not convert to a plain function pointer.
  static CRITICAL_SECTION cs;
  static int counter = 0;
  InitializeCriticalSection(&cs);
  {
    CriticalLock a(&cs);
    CriticalLock b(&cs);  // the same thread enters twice
    counter = 0;
  }
  auto body = [](void *) -> DWORD {
    for (int i = 0; i < 10000; i++) {
      EnterCriticalSection(&cs);
      // A plain int on purpose: without exclusion, increments from two threads could overlap and
      // the total fall short of 3 x 10000 = 30000.
      counter++;
      LeaveCriticalSection(&cs);
    }
    return 0;
  };
  HANDLE t[3];
  for (auto &h : t) h = CreateThread(0, body, nullptr, "counter");
  for (auto &h : t) {
    // All three threads must have ended before the counter is read and the section deleted. A
    // section still held by the double entry above would make these waits time out.
    EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    CloseHandle(h);
  }
  EXPECT_EQ(counter, 30000);
  DeleteCriticalSection(&cs);
}

TEST(Win32Sync, NullAndWrongHandlesAreRefused) {
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(CreateThread(0, nullptr, nullptr, "none"), nullptr);
  HANDLE t = CreateThread(0, [](void *) -> DWORD { return 0; }, nullptr, "quick");
  // The handle stays open until CloseHandle even if the thread has already ended, so the refusal
  // is about its kind.
  EXPECT_FALSE(SetEvent(t));  // a thread is not an event
  WaitForSingleObject(t, 5000);
  CloseHandle(t);
}

// ------------------------------------------------------------ timer --

struct TimerProbe {
  std::atomic<int> calls{0};
  // Above zero while a callback is running.
  std::atomic<int> inside{0};
  std::atomic<UINT> id{0};
  std::atomic<bool> kill_self{false};
};

// The user value carries the address of the TimerProbe. inside goes up before the call is counted
// and down as the last step, so a counted call may still be running.
void CountTick(UINT id, UINT, uintptr_t user, uintptr_t, uintptr_t) {
  auto *p = reinterpret_cast<TimerProbe *>(user);
  p->inside++;
  p->calls++;
  // Longer than the 1 ms period the tests use, which makes it likely that a kill arrives while a
  // callback is running.
  Sleep(2);
  // Kills from within the third call, so a kill that waited for the running callback here would
  // wait for itself.
  if (p->kill_self && p->calls == 3) timeKillEvent(id);
  p->inside--;
}

// Gives up after 5000 sleeps. The test is "at least n", since a periodic timer can pass n between
// two polls.
bool WaitCalls(TimerProbe &p, int n) {
  for (int i = 0; i < 5000 && p.calls < n; i++) Sleep(1);
  return p.calls >= n;
}

TEST(Win32Timer, PeriodicTimerFiresUntilKilledAndKillWaitsForTheCallback) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  TimerProbe p;
  UINT id = timeSetEvent(1, caps.wPeriodMin, reinterpret_cast<uintptr_t>(&CountTick),
                         reinterpret_cast<uintptr_t>(&p), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitCalls(p, 10));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_EQ(p.inside, 0);  // no callback runs once kill returned
  int after = p.calls;
  // About ten periods: a timer still alive would raise the count.
  Sleep(10);
  EXPECT_EQ(p.calls, after);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
}

TEST(Win32Timer, EventTimerSetsTheEventAndOneShotFiresOnce) {
  HANDLE ev = CreateEvent(FALSE, FALSE);
  UINT id = timeSetEvent(2, 1, reinterpret_cast<uintptr_t>(ev), 0,
                         TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(id, 0u);
  // The event resets itself on each successful wait, so three successes need three separate
  // signals from the timer.
  for (int i = 0; i < 3; i++) EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  CloseHandle(ev);

  TimerProbe p;
  UINT once = timeSetEvent(1, 1, reinterpret_cast<uintptr_t>(&CountTick),
                           reinterpret_cast<uintptr_t>(&p), TIME_ONESHOT);
  ASSERT_NE(once, 0u);
  ASSERT_TRUE(WaitCalls(p, 1));
  Sleep(10);
  EXPECT_EQ(p.calls, 1);
  timeKillEvent(once);  // may already be gone; either answer is fine
}

TEST(Win32Timer, CallbackMayKillItsOwnTimer) {
  TimerProbe p;
  // Set before the timer exists, because a callback may run as soon as it does.
  p.kill_self = true;
  UINT id = timeSetEvent(1, 1, reinterpret_cast<uintptr_t>(&CountTick),
                         reinterpret_cast<uintptr_t>(&p), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitCalls(p, 3));
  // The third call is counted before it kills the timer, so wait until it has left; otherwise the
  // last kill below could come first and succeed.
  for (int i = 0; i < 1000 && p.inside; i++) Sleep(1);
  Sleep(10);
  EXPECT_EQ(p.calls, 3);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST(Win32Timer, BadArgumentsMakeNoTimer) {
  // The callback is valid here, so only the zero delay can be the reason; the next line keeps the
  // delay and drops the callback.
  EXPECT_EQ(timeSetEvent(0, 1, reinterpret_cast<uintptr_t>(&CountTick), 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(1, 1, 0, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

}  // namespace
