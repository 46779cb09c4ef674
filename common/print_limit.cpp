// Repeated console lines (see print_limit.h): per limit a minute that
// begins with its first line, the first lines printed, the rest counted
// with their addresses, and one summary line when the minute is over.
#include "common/print_limit.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace {
std::mutex g_limit_mutex;                     // guards every listed limit, g_first, g_next_due and the totals
PrintLimit *g_first = nullptr;                // the limits seen so far
int64_t g_next_due = INT64_MAX;               // no minute ends before this (limit clock)
uint64_t g_left_lines = 0, g_left_bytes = 0;  // lines counted and not printed since the start
std::atomic<PrintLimitClock> g_clock{nullptr};

constexpr int kSummaryMax = 256;
constexpr int kSlotShift = 24;  // 32 - log2(PRINT_LIMIT_ADDRESS_SLOTS)
static_assert(PRINT_LIMIT_ADDRESS_SLOTS == 1 << (32 - kSlotShift));
constexpr int64_t kMsPerSecond = 1000;

// A summary line and its stream, printed once the mutex is released.
struct Summary {
  FILE *stream;
  char text[kSummaryMax];
};

int64_t Now() {
  PrintLimitClock c = g_clock.load();
  return c ? c() : Clock_MonoMs();
}

void Forget(PrintLimit *l) {
  l->count = 0;
  l->printed = 0;
  l->addresses = 0;
  l->addresses_over = false;
  for (uint32_t &a : l->address) a = 0;
}

void NoteAddress(PrintLimit *l, uint32_t ip) {
  if (ip == 0) return;
  // Fibonacci hashing: the top bits mix every byte of the address.
  uint32_t at = (uint32_t)(ip * 2654435761u) >> kSlotShift;
  for (int i = 0; i < PRINT_LIMIT_ADDRESS_SLOTS; i++, at = (at + 1) % PRINT_LIMIT_ADDRESS_SLOTS) {
    if (l->address[at] == ip) return;
    if (l->address[at] != 0) continue;
    if (l->addresses >= PRINT_LIMIT_ADDRESSES) {
      l->addresses_over = true;
      return;
    }
    l->address[at] = ip;
    l->addresses++;
    return;
  }
}

// The summary of l's minute (span_ms long) into out when lines were left
// out; the minute is forgotten. Under the mutex.
void CloseMinute(PrintLimit *l, int64_t span_ms, std::vector<Summary> *out) {
  if (l->count > (uint64_t)l->printed) {
    Summary s{l->stream ? l->stream : stdout, {}};
    const long long seconds = span_ms > kMsPerSecond ? (span_ms + kMsPerSecond - 1) / kMsPerSecond : 1;
    const unsigned long long n = l->count;
    if (l->addresses == 0)
      std::snprintf(s.text, sizeof s.text, "%llu %s in %lld s (%d printed)\n", n, l->what, seconds, l->printed);
    else
      std::snprintf(s.text, sizeof s.text, "%llu %s from %s%d address%s in %lld s (%d printed)\n", n, l->what,
                    l->addresses_over ? "more than " : "", l->addresses, l->addresses == 1 ? "" : "es", seconds,
                    l->printed);
    out->push_back(s);
  }
  Forget(l);
}

// Closes the minutes that are over at now (all of them: every one still
// counting). Under the mutex.
void CloseDue(int64_t now, bool all, std::vector<Summary> *out) {
  if (!all && now < g_next_due) return;
  g_next_due = INT64_MAX;
  for (PrintLimit *l = g_first; l; l = l->next) {
    if (l->count == 0) continue;
    const int64_t end = l->start_ms + PRINT_LIMIT_WINDOW_MS;
    if (all || now >= end) {
      CloseMinute(l, all && now < end ? now - l->start_ms : PRINT_LIMIT_WINDOW_MS, out);
    } else if (end < g_next_due) {
      g_next_due = end;
    }
  }
}

void PrintSummaries(const std::vector<Summary> &due) {
  for (const Summary &s : due) std::fputs(s.text, s.stream);
}

int VPrint(PrintLimit *l, uint32_t ip, FILE *stream, const char *fmt, va_list ap) {
  std::vector<Summary> due;
  bool print = false;
  va_list length_ap;
  va_copy(length_ap, ap);
  {
    std::lock_guard<std::mutex> lk(g_limit_mutex);
    const int64_t now = Now();
    CloseDue(now, false, &due);
    if (!l->listed) {
      l->listed = true;
      l->next = g_first;
      g_first = l;
    }
    l->stream = stream;
    if (l->count == 0) {
      l->start_ms = now;
      if (now + PRINT_LIMIT_WINDOW_MS < g_next_due) g_next_due = now + PRINT_LIMIT_WINDOW_MS;
    }
    l->count++;
    NoteAddress(l, ip);
    print = l->printed < PRINT_LIMIT_BURST;
    if (print) {
      l->printed++;
    } else {
      const int n = std::vsnprintf(nullptr, 0, fmt, length_ap);
      g_left_lines++;
      g_left_bytes += n > 0 ? (uint64_t)n : 0;
    }
  }
  va_end(length_ap);
  PrintSummaries(due);
  if (print) std::vfprintf(stream, fmt, ap);
  return print ? 1 : 0;
}
}  // namespace

void PrintLimit_SetClock(PrintLimitClock now) { g_clock.store(now); }

int PrintLimit_Fprintf(PrintLimit *limit, uint32_t ip, FILE *stream, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int r = VPrint(limit, ip, stream, fmt, ap);
  va_end(ap);
  return r;
}

int PrintLimit_Printf(PrintLimit *limit, uint32_t ip, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int r = VPrint(limit, ip, stdout, fmt, ap);
  va_end(ap);
  return r;
}

void PrintLimit_Flush() {
  std::vector<Summary> due;
  {
    std::lock_guard<std::mutex> lk(g_limit_mutex);
    CloseDue(Now(), false, &due);
  }
  PrintSummaries(due);
}

void PrintLimit_FlushAll(const char *program) {
  std::vector<Summary> due;
  uint64_t lines = 0, bytes = 0;
  {
    std::lock_guard<std::mutex> lk(g_limit_mutex);
    CloseDue(Now(), true, &due);
    lines = g_left_lines;
    bytes = g_left_bytes;
  }
  PrintSummaries(due);
  if (program && lines)
    std::printf("%s: %llu repeated lines (%llu bytes) left out since the start\n", program, (unsigned long long)lines,
                (unsigned long long)bytes);
}

void PrintLimit_LeftOut(uint64_t *lines, uint64_t *bytes) {
  std::lock_guard<std::mutex> lk(g_limit_mutex);
  if (lines) *lines = g_left_lines;
  if (bytes) *bytes = g_left_bytes;
}

void PrintLimit_Reset() {
  std::lock_guard<std::mutex> lk(g_limit_mutex);
  for (PrintLimit *l = g_first; l; l = l->next) Forget(l);
  g_next_due = INT64_MAX;
  g_left_lines = 0;
  g_left_bytes = 0;
}
