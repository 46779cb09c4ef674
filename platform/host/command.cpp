// Command layer of the host: runs the recorder's outside programs as
// simulations inside the data root. Never starts a shell or a host program,
// never touches anything outside the root. Every command and its exit status
// goes to the event log ("cmd" lines), with secret arguments masked.
// Background programs run as threads of this process with process numbers
// of their own; they end with the process.
#include "platform/command.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/eventlog.h"
#include "platform/root.h"

namespace fs = std::filesystem;

namespace {

// Programs whose effect on a real board is outside the recorder's files:
// recorded, exit status 0, nothing else happens on the host.
constexpr const char *kRecordOnly[] = {
    "modprobe", "insmod", "rmmod", "killall", "reboot", "poweroff", "sync", "true",
};

// A path argument resolved under the root; empty when it is unsafe.
std::string RootArg(const std::string &a) {
  // A relative argument gives the empty string without asking Root_Path, so callers have to test
  // for empty before they use the result.
  if (a.empty() || a[0] != '/') return std::string();
  return Root_Path(a);
}

// Parent directories are made with or without -p. A failed argument sets status 1, but the ones
// after it are still tried.
int SimMkdir(const CmdArgs &a) {
  int status = 0;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i] == "-p") continue;
    std::string p = RootArg(a[i]);
    std::error_code ec;
    // create_directories returns false with ec clear when the directory is already there, so both
    // are tested: an existing directory is not a failure.
    if (p.empty() || (!fs::create_directories(p, ec) && ec)) status = 1;
  }
  return status;
}

int SimRm(const CmdArgs &a) {
  // Options may follow the paths, as GNU rm takes them.
  bool recursive = false, force = false;
  // This first pass gathers the flags before anything is deleted, so "rm /a -rf" acts like "rm -rf
  // /a". The size test keeps a lone "-" from counting as an option.
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i].size() > 1 && a[i][0] == '-') {
      recursive |= a[i].find('r') != std::string::npos || a[i].find('R') != std::string::npos;
      force |= a[i].find('f') != std::string::npos;
    }
  }
  int status = 0;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i].size() > 1 && a[i][0] == '-') continue;
    std::string p = RootArg(a[i]);
    std::error_code ec;
    // A refused path sets status 1 without looking at force: -f hides a failed delete, not a
    // refusal.
    if (p.empty() || p == Root_Dir() + "/") {
      status = 1;
      continue;
    }
    // A missing path gives false or 0 with ec clear, which is a failure unless -f was given. On an
    // error remove_all returns the largest uintmax_t, which passes the > 0 test, so ec has to be
    // checked as well.
    bool ok = recursive ? fs::remove_all(p, ec) > 0 : fs::remove(p, ec);
    if ((!ok || ec) && !force) status = 1;
  }
  return status;
}

// Shared body of cp and mv. Options are skipped unread, and both paths must resolve before any
// file is touched; one refused path or a count other than two gives status 1.
int SimCopyMove(const CmdArgs &a, bool move) {
  std::vector<std::string> paths;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i].size() > 1 && a[i][0] == '-') continue;
    std::string p = RootArg(a[i]);
    if (p.empty()) return 1;
    paths.push_back(p);
  }
  if (paths.size() != 2) return 1;
  std::error_code ec;
  fs::path dst = paths[1];
  // With a directory as destination the source keeps its name inside it: copying /a/x to an
  // existing directory /b writes /b/x.
  if (fs::is_directory(dst, ec)) dst /= fs::path(paths[0]).filename();
  if (move) {
    // rename replaces an existing file but fails across file systems; there is no fallback to copy
    // and delete, so that case ends with status 1.
    fs::rename(paths[0], dst, ec);
  } else {
    fs::copy(paths[0], dst, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
  }
  return ec ? 1 : 0;
}

int SimCp(const CmdArgs &a) { return SimCopyMove(a, false); }
int SimMv(const CmdArgs &a) { return SimCopyMove(a, true); }

// Any argument other than the three spellings of -s counts as a path, so another option makes the
// count wrong and gives status 1. A symbolic link stores the resolved path under the root, not the
// board path that was passed, so it can be followed on the host.
int SimLn(const CmdArgs &a) {
  std::vector<std::string> paths;
  bool symbolic = false;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i] == "-s" || a[i] == "-sf" || a[i] == "-fs") {
      symbolic = true;
      continue;
    }
    paths.push_back(a[i]);
  }
  if (paths.size() != 2) return 1;
  std::string dst = RootArg(paths[1]);
  std::string src = RootArg(paths[0]);
  if (dst.empty() || src.empty()) return 1;
  std::error_code ec;
  // An existing destination is replaced with or without -f. The result of the removal is dropped
  // because a missing destination is normal; if something is still in the way, creating the link
  // fails and sets ec.
  fs::remove(dst, ec);
  ec.clear();
  if (symbolic) {
    fs::create_symlink(src, dst, ec);
  } else {
    fs::create_hard_link(src, dst, ec);
  }
  return ec ? 1 : 0;
}

struct CmdSim {
  const char *program;
  CmdSimFn fn;
};

// Cmd_RunMasked searches this table after the registered one, so a subsystem can replace a
// built-in by registering the same name.
constexpr CmdSim kBuiltin[] = {
    {"mkdir", SimMkdir}, {"rm", SimRm}, {"cp", SimCp}, {"mv", SimMv}, {"ln", SimLn},
};

constexpr size_t kMaxRegistered = 64;
std::mutex g_cmd_mutex;                      // guards the registered table
CmdSim g_registered[kMaxRegistered];         // simulations added by subsystems
size_t g_registered_count = 0;

struct CmdSimInput {
  const char *program;
  CmdSimInputFn fn;
};
CmdSimInput g_input_sims[kMaxRegistered];     // guarded by g_cmd_mutex
size_t g_input_sim_count = 0;

constexpr char kMask[] = "********";
constexpr size_t kMaxMaskedArgs = 32;  // bits of secret_args

// Bit i of secret_args masks args[i]: the value 4 (bit 2) turns {"a", "b", "c"} into "a b
// ********". The index test comes first because shifting a 32-bit value by 32 or more is
// undefined.
std::string JoinArgs(const CmdArgs &args, uint32_t secret_args = 0) {
  std::string s;
  for (size_t i = 0; i < args.size(); i++) {
    if (!s.empty()) s += ' ';
    if (i < kMaxMaskedArgs && (secret_args >> i & 1u)) s += kMask;
    else s += args[i].empty() ? "''" : args[i];  // an empty argument stays visible
  }
  return s;
}

// Programs are named by their base name ("/sbin/reboot" is "reboot").
std::string ProgramName(const std::string &argv0) { return fs::path(argv0).filename().string(); }

// ---- background programs ----
struct CmdDaemon {
  const char *program;
  CmdDaemonFn fn;
};
constexpr size_t kMaxDaemons = 16;
CmdDaemon g_daemons[kMaxDaemons];  // guarded by g_cmd_mutex
size_t g_daemon_count = 0;

constexpr int kFirstPid = 1001;
constexpr int64_t kStopJoinMs = 1000;  // longest wait for a stopped program's thread
std::atomic<int> g_next_pid{kFirstPid};

}  // namespace

// One background program. pid, args and shown are set before its thread starts and do not change
// afterwards, so they are read without the lock. The table, the thread and a waiting Cmd_Stop
// share ownership, so the object outlives its removal from the table.
struct CmdProc {
  int pid = 0;
  CmdArgs args;
  std::string shown;                // argument vector as logged (secrets masked)
  std::mutex m;                     // guards stop, done, status
  std::condition_variable cv;
  bool stop = false;
  bool done = false;
  int status = 0;
};

namespace {
std::mutex g_proc_mutex;                        // guards g_procs
std::vector<std::shared_ptr<CmdProc>> g_procs;  // running background programs

// Returns a shared copy, so the caller can go on using the entry after the table lock is released
// and after RemoveProc.
std::shared_ptr<CmdProc> FindProc(int pid) {
  std::lock_guard<std::mutex> lock(g_proc_mutex);
  for (const auto &p : g_procs)
    if (p->pid == pid) return p;
  return nullptr;
}

void RemoveProc(int pid) {
  std::lock_guard<std::mutex> lock(g_proc_mutex);
  for (size_t i = 0; i < g_procs.size(); i++) {
    if (g_procs[i]->pid == pid) {
      g_procs.erase(g_procs.begin() + (long)i);
      return;
    }
  }
}

// Thread body of a background program. It runs fn to its end, then publishes the result under p->m
// and wakes a Cmd_Stop that waits for done.
void ProcBody(std::shared_ptr<CmdProc> p, CmdDaemonFn fn) {
  int status = fn(p->args, p.get());
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(p->m);
    p->done = true;
    p->status = status;
    stopped = p->stop;
    p->cv.notify_all();
  }
  // Called after p->m is released, so the two mutexes are not held together. When a stop was
  // requested the exit line is left out, because Cmd_Stop writes its own.
  RemoveProc(p->pid);
  if (!stopped) Event_Write("cmd", "pid %d %s exited %d", p->pid, p->shown.c_str(), status);
}
}  // namespace

// Registering a name again replaces its function and takes no new slot. The table keeps the
// program pointer itself, so the string must stay valid as long as the table is used. Returns 0
// when the table is full.
int Cmd_RegisterSim(const char *program, CmdSimFn fn) {
  std::lock_guard<std::mutex> lock(g_cmd_mutex);
  for (size_t i = 0; i < g_registered_count; i++) {
    if (std::strcmp(g_registered[i].program, program) == 0) {
      g_registered[i].fn = fn;
      return 1;
    }
  }
  if (g_registered_count >= kMaxRegistered) return 0;
  g_registered[g_registered_count++] = CmdSim{program, fn};
  return 1;
}

int Cmd_RegisterSimInput(const char *program, CmdSimInputFn fn) {
  std::lock_guard<std::mutex> lock(g_cmd_mutex);
  for (size_t i = 0; i < g_input_sim_count; i++) {
    if (std::strcmp(g_input_sims[i].program, program) == 0) {
      g_input_sims[i].fn = fn;
      return 1;
    }
  }
  if (g_input_sim_count >= kMaxRegistered) return 0;
  g_input_sims[g_input_sim_count++] = CmdSimInput{program, fn};
  return 1;
}

// Looks only in the table of simulations that take an input file; built-in and record-only
// programs are not tried here, and an unknown name gives 127.
int Cmd_RunInput(const CmdArgs &args, const std::string &input_path) {
  CmdSimInputFn fn = nullptr;
  if (!args.empty()) {
    const std::string prog = ProgramName(args[0]);
    std::lock_guard<std::mutex> lock(g_cmd_mutex);
    for (size_t i = 0; i < g_input_sim_count && !fn; i++)
      if (prog == g_input_sims[i].program) fn = g_input_sims[i].fn;
  }
  const int status = fn ? fn(args, input_path) : 127;
  Event_Write("cmd", "%s < %s -> %d", args.empty() ? "(empty)" : JoinArgs(args).c_str(), input_path.c_str(), status);
  return status;
}

int Cmd_Run(const CmdArgs &args) { return Cmd_RunMasked(args, 0); }

// Lookup order is registered simulation, built-in, record-only name; a program found in none of
// them gives 127, the shell's status for an unknown command.
int Cmd_RunMasked(const CmdArgs &args, uint32_t secret_args) {
  if (args.empty() || args[0].empty()) {
    Event_Write("cmd", "(empty) -> 127");
    return 127;
  }
  std::string prog = ProgramName(args[0]);
  CmdSimFn fn = nullptr;
  {
    // The lock covers just the lookup. fn runs after it is released, so a simulation may itself
    // run or register commands without deadlock.
    std::lock_guard<std::mutex> lock(g_cmd_mutex);
    for (size_t i = 0; i < g_registered_count && !fn; i++) {
      if (prog == g_registered[i].program) fn = g_registered[i].fn;
    }
  }
  for (const auto &b : kBuiltin) {
    if (!fn && prog == b.program) fn = b.fn;
  }
  int status = 127;
  if (fn) {
    status = fn(args);
  } else {
    for (const char *r : kRecordOnly) {
      if (prog == r) status = 0;
    }
  }
  Event_Write("cmd", "%s -> %d", JoinArgs(args, secret_args).c_str(), status);
  return status;
}

int Cmd_RegisterDaemon(const char *program, CmdDaemonFn fn) {
  std::lock_guard<std::mutex> lock(g_cmd_mutex);
  for (size_t i = 0; i < g_daemon_count; i++) {
    if (std::strcmp(g_daemons[i].program, program) == 0) {
      g_daemons[i].fn = fn;
      return 1;
    }
  }
  if (g_daemon_count >= kMaxDaemons) return 0;
  g_daemons[g_daemon_count++] = CmdDaemon{program, fn};
  return 1;
}

// Background programs sleep here instead of in a plain sleep, so that Cmd_Stop can wake them
// early. Returns 1 once a stop was requested, at once if it came before the call, and 0 when the
// time ran out; a negative ms just polls.
int Cmd_ProcWait(CmdProc *self, int64_t ms) {
  std::unique_lock<std::mutex> lock(self->m);
  self->cv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [self] { return self->stop; });
  return self->stop ? 1 : 0;
}

int Cmd_ProcPid(const CmdProc *self) { return self->pid; }

// Returns 0 when started, 127 for an unknown program and 1 when no thread could be made; *pid
// stays -1 unless the start succeeded.
int Cmd_Start(const CmdArgs &args, int *pid, uint32_t secret_args) {
  if (pid) *pid = -1;
  const std::string shown = args.empty() ? std::string("(empty)") : JoinArgs(args, secret_args);
  CmdDaemonFn fn = nullptr;
  if (!args.empty()) {
    const std::string prog = ProgramName(args[0]);
    std::lock_guard<std::mutex> lock(g_cmd_mutex);
    for (size_t i = 0; i < g_daemon_count && !fn; i++)
      if (prog == g_daemons[i].program) fn = g_daemons[i].fn;
  }
  if (!fn) {
    Event_Write("cmd", "%s & -> 127", shown.c_str());
    return 127;
  }
  auto p = std::make_shared<CmdProc>();
  p->pid = g_next_pid++;
  p->args = args;
  p->shown = shown;
  {
    // The entry goes into the table before the thread exists. Otherwise a program that ends at
    // once could call RemoveProc first and then be listed as running for good. The start line is
    // logged early for the same reason, ahead of any exit line.
    std::lock_guard<std::mutex> lock(g_proc_mutex);
    g_procs.push_back(p);
  }
  Event_Write("cmd", "%s & -> pid %d", shown.c_str(), p->pid);
  try {
    std::thread(ProcBody, p, fn).detach();
  } catch (const std::system_error &) {
    RemoveProc(p->pid);
    Event_Write("cmd", "pid %d %s: no thread", p->pid, shown.c_str());
    return 1;
  }
  if (pid) *pid = p->pid;
  return 0;
}

// A stop is a request: the flag is set and the program has to notice it through Cmd_ProcWait. The
// result is 0 even if the thread is still ending when the wait runs out, and -1 for a number not
// in the table.
int Cmd_Stop(int pid) {
  std::shared_ptr<CmdProc> p = FindProc(pid);
  if (!p) {
    Event_Write("cmd", "kill -9 %d -> no such process", pid);
    return -1;
  }
  std::unique_lock<std::mutex> lock(p->m);
  p->stop = true;
  p->cv.notify_all();
  // wait_for releases p->m while it waits, which lets ProcBody take it to set done. If the program
  // had already finished, the predicate holds and there is no wait.
  bool ended = p->cv.wait_for(lock, std::chrono::milliseconds(kStopJoinMs), [&] { return p->done; });
  lock.unlock();
  RemoveProc(pid);  // killed: gone from the table even if its thread still ends
  Event_Write("cmd", "kill -9 %d (%s) -> %s", pid, p->shown.c_str(), ended ? "0" : "still ending");
  return 0;
}

int Cmd_Running(int pid) { return FindProc(pid) ? 1 : 0; }

std::string Cmd_DescribeProcs() {
  std::lock_guard<std::mutex> lock(g_proc_mutex);
  std::string s;
  for (const auto &p : g_procs) s += std::to_string(p->pid) + " " + p->shown + "\n";
  return s;
}
