// Programs started again in place and power cuts at named points (see
// platform/restart.h). The arguments are copied once at start; the armed
// cut is guarded by one mutex. A restart never runs static destructors:
// the new image takes over the process as it stands.
#include "platform/restart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/eventlog.h"

namespace {

constexpr const char kSelfExe[] = "/proc/self/exe";
constexpr const char kCutVariable[] = "VIGIL_POWERCUT";
constexpr uint32_t kMaxPasses = 1000000;

std::vector<std::string> g_argv;  // written once at start by the main thread

std::mutex g_cut_mutex;     // guards g_cut_*
std::string g_cut_name;     // armed point, empty none
uint32_t g_cut_left = 0;    // passes until the cut (1: the next)
bool g_cut_env_read = false;

// Every descriptor above standard error closes at the exec.
void CloseOnExec() {
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long max = sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (max > 0 ? max : 1024); fd++) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) (void)fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// "NAME" or "NAME:N" from the environment, once.
void ReadEnvLocked() {
  if (g_cut_env_read) return;
  g_cut_env_read = true;
  const char *v = std::getenv(kCutVariable);
  if (!v || !*v) return;
  std::string s = v;
  uint32_t n = 1;
  const size_t colon = s.find(':');
  if (colon != std::string::npos) {
    n = (uint32_t)std::strtoul(s.c_str() + colon + 1, nullptr, 10);
    s.resize(colon);
  }
  if (n >= 1 && n <= kMaxPasses && !s.empty()) {
    g_cut_name = s;
    g_cut_left = n;
  }
}

// powercut                 the armed point
// powercut NAME [N]        cut at the N-th pass of NAME (1 when not given)
// powercut off             disarm
int CmdPowerCut(const std::vector<std::string> &w, std::string &out) {
  std::lock_guard<std::mutex> lock(g_cut_mutex);
  ReadEnvLocked();
  if (w.size() == 2 && w[1] == "off") {
    g_cut_name.clear();
    g_cut_left = 0;
  } else if (w.size() == 2 || w.size() == 3) {
    uint32_t n = 1;
    if (w.size() == 3 && (!Console_ParseNumber(w[2], kMaxPasses, &n) || n == 0)) {
      out = "usage: powercut [NAME [N] | off]";
      return 0;
    }
    g_cut_name = w[1];
    g_cut_left = n;
  } else if (w.size() != 1) {
    out = "usage: powercut [NAME [N] | off]";
    return 0;
  }
  out = g_cut_name.empty() ? "powercut none\n" : "powercut " + g_cut_name + " in " + std::to_string(g_cut_left) + "\n";
  return 1;
}

}  // namespace

void Restart_SetProgram(int argc, char **argv) {
  g_argv.clear();
  for (int i = 0; i < argc && argv[i]; i++) g_argv.emplace_back(argv[i]);
}

void Restart_Exec(const char *program) {
  std::fflush(nullptr);
  std::vector<char *> args;
  for (std::string &a : g_argv) args.push_back(a.data());
  args.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)pthread_sigmask(SIG_SETMASK, &none, nullptr);
  CloseOnExec();
  if (!g_argv.empty()) execv(kSelfExe, args.data());
  std::fprintf(stderr, "%s: cannot be started again: %s\n", program ? program : "program",
               g_argv.empty() ? "arguments not kept" : std::strerror(errno));
  std::fflush(nullptr);
  _exit(RESTART_EXEC_FAILED);
}

void PowerCut_Point(const char *name) {
  {
    std::lock_guard<std::mutex> lock(g_cut_mutex);
    ReadEnvLocked();
    if (g_cut_name.empty() || !name || g_cut_name != name) return;
    if (--g_cut_left > 0) return;
    g_cut_name.clear();
  }
  Event_Write("power", "cut at %s", name);
  std::fflush(nullptr);
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

void PowerCut_RegisterConsole() {
  Console_Register("powercut", "[NAME [N] | off]  cut the power at the N-th pass of a named point (tests)",
                   CmdPowerCut);
}
