// Time on the host: the wall clock is the host's plus a settable offset (the
// board's clock chip and "date -s" set it); the monotonic clock serves every
// timeout and wait. Tests move the wall clock instead of sleeping.
#pragma once
#include <cstdint>
#include <ctime>

// Wall time (board time) in seconds and the full timespec.
time_t Clock_WallNow();
struct timespec Clock_WallSpec();
// Sets the board wall clock; the offset to the host clock is kept (in the
// root, for every process on it). Result 1, 0 when the offset could not be
// stored (this process already runs on the new time).
int Clock_SetWall(time_t t);
// Offset of board time against host time, seconds.
int64_t Clock_Offset();
// Monotonic milliseconds since an arbitrary origin.
int64_t Clock_MonoMs();
// Sleeps on the monotonic clock.
void Clock_SleepMs(int64_t ms);
