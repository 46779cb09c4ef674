// Host clock: board wall time is host time plus an offset that the clock
// chip and "date -s" set; the offset is kept in <root>/board/clock_offset so
// every process on the root sees the same board time.
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/root.h"

namespace {
std::atomic<int64_t> g_offset{0};       // board minus host, seconds
std::atomic<bool> g_offset_loaded{false};

void LoadOffset() {
  if (g_offset_loaded.load()) return;
  if (Root_Dir().empty()) return;
  std::ifstream f(Root_Path("/board/clock_offset"));
  long long v = 0;
  if (f >> v) g_offset.store(v);
  g_offset_loaded.store(true);
}
}  // namespace

struct timespec Clock_WallSpec() {
  LoadOffset();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += (time_t)g_offset.load();
  return ts;
}

time_t Clock_WallNow() { return Clock_WallSpec().tv_sec; }

int Clock_SetWall(time_t t) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  int64_t off = (int64_t)t - (int64_t)ts.tv_sec;
  g_offset.store(off);
  g_offset_loaded.store(true);
  if (Root_Dir().empty()) return 1;
  std::string path = Root_Path("/board/clock_offset");
  std::string tmp = path + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "w");
  if (!f) return 0;
  bool ok = std::fprintf(f, "%lld\n", (long long)off) > 0;
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok ? 1 : 0;
}

int64_t Clock_Offset() {
  LoadOffset();
  return g_offset.load();
}

int64_t Clock_MonoMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void Clock_SleepMs(int64_t ms) {
  if (ms <= 0) return;
  struct timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}
