// Helpers for tests: a temporary data root and child processes (vigil,
// vigilnet, tools) started with arguments, watched with time limits.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The build's places: its programs (bin/), the source tree, and the Python
// the build found. Only test_support.cpp is compiled with them, so every
// other test file compiles alike in every clone and build directory (the
// compiler cache serves one clone's work to the next).
const std::string &TestBinDir();
const std::string &TestSourceDir();
const std::string &TestPython3();

// A fresh data root under $TMPDIR, removed when the object goes.
struct TempRoot {
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot &) = delete;
  TempRoot &operator=(const TempRoot &) = delete;
  std::string dir;
  std::string Path(const std::string &board_path) const { return dir + board_path; }
};

// This process's TZ set to zone (tzset) for the object's life, then what
// it was; children started meanwhile inherit it.
struct ScopedTimeZone {
  explicit ScopedTimeZone(const char *zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone &) = delete;
  ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;
  bool had = false;
  std::string saved;
};

// A program of the build (bin directory) run as a child; its stdout and
// stderr go to <dir>/<name>.out.
struct ChildProcess {
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Starts bin/<program> with args; env entries "K=V" are added.
  bool Start(const std::string &program, const std::vector<std::string> &args,
             const std::string &out_path, const std::vector<std::string> &env = {});
  // When >= 0 the child drops to this user and group id before exec.
  int run_as_uid = -1;
  // Sends a signal.
  void Signal(int sig);
  // Stops the child (SIGSTOP) and waits up to timeout_ms until every thread
  // of it has stopped (the signal stops a process's threads one by one: one
  // may still run a moment after kill returned). True once all have.
  bool Freeze(int timeout_ms);
  // Waits up to timeout_ms for the child to end; true when it ended. The
  // wait status is in status.
  bool Wait(int timeout_ms);
  // Kills the child if it still runs.
  void Kill();
  // Reads the output file so far.
  std::string Output() const;
  // Polls the output until it contains text, up to timeout_ms.
  bool WaitOutput(const std::string &text, int timeout_ms) const;

  pid_t pid = -1;
  int status = 0;
  std::string out;
};

// The last n bytes of a text (a program's output in a failure message).
std::string LastBytes(const std::string &s, size_t n = 3000);
// How often what stands in text (occurrences that do not overlap).
size_t CountOf(const std::string &text, const std::string &what);
// An IPv4 address as in_addr.s_addr (network order) from its dotted text; 0
// when it is none.
uint32_t Ipv4Of(const char *dotted);
// Connections of the loopback port whose client closed them while the
// server has not yet (CLOSE-WAIT, whether accepted or still in the listen
// queue), as the kernel lists them.
int ClosedByClientOnly(uint16_t port);
// Runs a program (looked up on PATH when the name has no slash) with its
// standard output and error into out_path; its exit status, or -1 when it
// could not start or ended by a signal.
int RunProgram(const std::vector<std::string> &argv, const std::string &out_path);
// True when a program of that name is on PATH (ffprobe, ffmpeg: the
// independent checks some tests use when installed).
bool HaveProgram(const char *name);

// The record-file checker's verdict on a file: recinfo with `flags`, then
// the file, run on a computer in zone `tz` (a TZ text; empty: this
// process's). Empty when every check held, else its output (or why it did
// not run).
std::string RecinfoFailures(const std::string &path, const std::vector<std::string> &flags = {"-q", "--minutes"},
                            const std::string &tz = "");
// A TCP socket listening on 127.0.0.1 at a free port with the given
// backlog (close-on-exec); its descriptor with *port set, -1 on failure.
int ListenOnLoopback(int backlog, int *port);

// Whole file as a string (empty when missing).
std::string ReadFileBytes(const std::string &path);
// Its first n bytes at most (a record file's header without reading the file).
std::string ReadFileHead(const std::string &path, size_t n);
// Threads of this process whose name is name (a thread names itself as it
// starts; one that ended is gone).
int ThreadsNamed(const std::string &name);
// Polls pred every 20 ms for up to timeout_ms.
template <typename Pred>
bool WaitFor(Pred pred, int timeout_ms);
// Longest wait for something that must happen: generous, as a busy machine
// may keep the programs under test from running for seconds (the wait ends
// as soon as it happened).
constexpr int kWaitContentMs = 30000;

#include <chrono>
#include <cstdint>
#include <thread>

// Milliseconds of the host's steady clock.
inline int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Whether a clock set to `set` (seconds) and read later as `reading` ran on
// with the time that really passed since `since_ms`, a SteadyMs() reading
// taken just before the set: set <= reading <= set + the seconds passed,
// give or take a second for the whole seconds. A busy machine lets more
// time pass; it never makes a clock that ran on look wrong.
inline bool ClockRanOnFrom(long long reading, long long set, int64_t since_ms) {
  const long long passed_s = (SteadyMs() - since_ms) / 1000;
  return reading >= set - 1 && reading <= set + passed_s + 1;
}
template <typename Pred>
bool WaitFor(Pred pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}
// Takes a value again (take()) until holds(value) or timeout_ms passed: the
// value that holds, or the last one taken (a picture that follows a state a
// moment later, on a busy machine seconds later).
template <typename Take, typename Holds>
auto TakeUntil(Take take, Holds holds, int timeout_ms) -> decltype(take()) {
  decltype(take()) v{};
  (void)WaitFor([&] {
    v = take();
    return holds(v);
  }, timeout_ms);
  return v;
}

// Whether the reply of the recorder console's "update" lists the stick
// mounted at mount ("/usbc/") among the sticks an update reads.
inline bool StickListed(const std::string &update_reply, const std::string &mount) {
  const size_t sticks = update_reply.find("sticks: ");
  return sticks != std::string::npos && update_reply.find(mount, sticks) != std::string::npos;
}

struct DVRSETUP;
// One configuration record for the whole test program, cleared to zero:
// fixtures point gp_setup_param at it instead of allocating their own, so
// tests of different fixtures can share one process.
DVRSETUP *Test_FreshSetup();
