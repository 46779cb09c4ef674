// Console lines a remote peer can repeat at will (one per connection,
// request or failure): each kind has a limit, and of a minute's lines of a
// limit the first PRINT_LIMIT_BURST go out as they stand; the others are
// only counted, with their peer addresses, and the minute ends in one line
// "N <what> from M addresses in 60 s (B printed)". Entered by every thread
// of vigil and vigilnet; one mutex inside, never held while printing. Never
// keeps a line's text, only its length.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int64_t PRINT_LIMIT_WINDOW_MS = 60000;  // a limit's minute
constexpr int PRINT_LIMIT_BURST = 5;              // lines of a limit printed as they stand in its minute
constexpr int PRINT_LIMIT_ADDRESSES = 128;        // distinct peer addresses counted in a minute
constexpr int PRINT_LIMIT_ADDRESS_SLOTS = 2 * PRINT_LIMIT_ADDRESSES;

// One limit: a kind of repeated line, defined once (a static of its
// module) and living as long as the program. Its fields past `what` are the
// module's, under its mutex.
struct PrintLimit {
  const char *what;                                  // summary noun: "connections closed at login"
  PrintLimit *next = nullptr;                        // the limits seen so far, for the summaries
  bool listed = false;                               // on that list
  FILE *stream = nullptr;                            // where its lines go (stdout, stderr)
  int64_t start_ms = 0;                              // its minute began (limit clock); valid while count > 0
  uint64_t count = 0;                                // lines of its minute
  int printed = 0;                                   // of them printed as they stand
  int addresses = 0;                                 // distinct peer addresses of its minute
  bool addresses_over = false;                       // more than PRINT_LIMIT_ADDRESSES
  uint32_t address[PRINT_LIMIT_ADDRESS_SLOTS] = {};  // open addressing, 0 free
};

// Clock of the minutes in milliseconds; nullptr restores the monotonic
// clock (tests move theirs instead of waiting).
using PrintLimitClock = int64_t (*)();
void PrintLimit_SetClock(PrintLimitClock now);

// A line of limit (printf format) to stream, about peer ip (network byte
// order; 0 none): printed when fewer than PRINT_LIMIT_BURST of its minute
// went out, else counted. The summaries of minutes that are over go out
// first. 1 printed, 0 counted.
int PrintLimit_Fprintf(PrintLimit *limit, uint32_t ip, FILE *stream, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int PrintLimit_Printf(PrintLimit *limit, uint32_t ip, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A failure message as V_FAIL prints it, limited.
#define V_FAIL_LIMITED(limit, ip, fmt, ...) \
  PrintLimit_Fprintf(limit, ip, stderr, "%s:%d:" fmt, __func__, __LINE__ __VA_OPT__(,) __VA_ARGS__)

// Prints the summaries of the minutes that are over (a program calls it
// about once a second, so a flood that stops is still told).
void PrintLimit_Flush();
// Prints the summaries of every minute still counting (the program stops),
// then, when program is given and lines were left out, "<program>: N
// repeated lines (B bytes) left out since the start".
void PrintLimit_FlushAll(const char *program);
// Lines left out (counted, not printed) since the start, and their bytes.
void PrintLimit_LeftOut(uint64_t *lines, uint64_t *bytes);
// Forgets every minute and the totals (tests); the limits stay listed.
void PrintLimit_Reset();
