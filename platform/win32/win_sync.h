// The Win32 thread services the client library is written against, on
// POSIX: events, threads and waits on their handles, critical sections,
// the tick counter, Sleep, and the periodic multimedia timer. Any thread
// may call any function; a handle is closed once, by its owner, after every
// other thread stopped using it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/win32/win32_types.h"

// An event or a thread. WaitForSingleObject and CloseHandle take both.
struct WinObject;
using HANDLE = WinObject *;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Events. An auto-reset event releases one waiter and resets itself; a
// manual-reset event stays set until ResetEvent. Null when out of memory.
[[nodiscard]] HANDLE CreateEvent(BOOL manual_reset, BOOL initial_state);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Threads. The body's result becomes the exit code. stack_bytes 0 takes the
// default; name (at most 15 characters shown) names the thread for the
// debugger. Null when the thread could not be started.
using LPTHREAD_START_ROUTINE = DWORD (*)(void *arg);
[[nodiscard]] HANDLE CreateThread(size_t stack_bytes, LPTHREAD_START_ROUTINE start, void *arg,
                                  const char *name);
// Exit code of a finished thread into *code. FALSE while it runs.
BOOL GetExitCodeThread(HANDLE thread, DWORD *code);

// Waits until the event is set (an auto-reset event is then reset) or the
// thread ended: WAIT_OBJECT_0, WAIT_TIMEOUT after ms (INFINITE: no limit),
// WAIT_FAILED for a null handle or a thread waiting for itself.
DWORD WaitForSingleObject(HANDLE h, DWORD ms);
// Frees an event, or the handle of a thread: a thread still running is
// detached (it keeps running; its resources go when it ends).
BOOL CloseHandle(HANDLE h);

// Critical section: a recursive lock, as the one it stands for. Initialise
// and Delete exist for the code's shape; the object itself is ready.
struct CRITICAL_SECTION {
  std::recursive_mutex m;
};
void InitializeCriticalSection(CRITICAL_SECTION *cs);
void DeleteCriticalSection(CRITICAL_SECTION *cs);
void EnterCriticalSection(CRITICAL_SECTION *cs);
void LeaveCriticalSection(CRITICAL_SECTION *cs);
// Holds a critical section for one scope.
struct CriticalLock {
  explicit CriticalLock(CRITICAL_SECTION *cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CriticalLock() { LeaveCriticalSection(cs_); }
  CriticalLock(const CriticalLock &) = delete;
  CriticalLock &operator=(const CriticalLock &) = delete;
 private:
  CRITICAL_SECTION *cs_;
};

// Milliseconds of the monotonic clock, wrapping at 2^32 as the 32-bit DWORD
// does. When the variable VEMO_TICK_FILE names a file holding 8 bytes, the
// tick is that int64 value instead and stands still until the file is
// rewritten: a test or a tool sets the clock the players pace by rather
// than waiting for it.
constexpr const char *kTickFileVariable = "VEMO_TICK_FILE";
DWORD GetTickCount();
void Sleep(DWORD ms);

// Multimedia timer. timeSetEvent starts a timer thread that calls the
// callback after delay ms, then (TIME_PERIODIC) every delay ms on a fixed
// schedule; with TIME_CALLBACK_EVENT_SET the "callback" is an event HANDLE
// (cast to uintptr_t) that is set instead. Result the timer id, 0 failed.
// timeKillEvent stops it and returns once no callback runs (from inside
// its own callback it only stops it).
using LPTIMECALLBACK = void (*)(UINT timer_id, UINT msg, uintptr_t user, uintptr_t, uintptr_t);
constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;
constexpr UINT TIMERR_NOERROR = 0;
constexpr UINT TIMERR_NOCANDO = 97;
struct TIMECAPS {
  UINT wPeriodMin;  // ms
  UINT wPeriodMax;  // ms
};
[[nodiscard]] UINT timeSetEvent(UINT delay_ms, UINT resolution_ms, uintptr_t callback,
                                uintptr_t user, UINT flags);
UINT timeKillEvent(UINT timer_id);
// The host's timer range: 1 ms ... 1000000 ms.
UINT timeGetDevCaps(TIMECAPS *caps, UINT size);
// Resolution requests: checked against the range, otherwise nothing to do.
UINT timeBeginPeriod(UINT period_ms);
UINT timeEndPeriod(UINT period_ms);
