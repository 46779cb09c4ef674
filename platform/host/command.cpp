// Command layer of the host: runs the recorder's outside programs as
// simulations inside the data root. Never starts a shell or a host program,
// never touches anything outside the root. Every command and its exit status
// goes to the event log ("cmd" lines).
#include "platform/command.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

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
  if (a.empty() || a[0] != '/') return std::string();
  return Root_Path(a);
}

int SimMkdir(const CmdArgs &a) {
  int status = 0;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i] == "-p") continue;
    std::string p = RootArg(a[i]);
    std::error_code ec;
    if (p.empty() || (!fs::create_directories(p, ec) && ec)) status = 1;
  }
  return status;
}

int SimRm(const CmdArgs &a) {
  bool recursive = false, force = false;
  int status = 0;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i].size() > 1 && a[i][0] == '-') {
      recursive |= a[i].find('r') != std::string::npos || a[i].find('R') != std::string::npos;
      force |= a[i].find('f') != std::string::npos;
      continue;
    }
    std::string p = RootArg(a[i]);
    std::error_code ec;
    if (p.empty() || p == Root_Dir() + "/") {
      status = 1;
      continue;
    }
    bool ok = recursive ? fs::remove_all(p, ec) > 0 : fs::remove(p, ec);
    if ((!ok || ec) && !force) status = 1;
  }
  return status;
}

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
  if (fs::is_directory(dst, ec)) dst /= fs::path(paths[0]).filename();
  if (move) {
    fs::rename(paths[0], dst, ec);
  } else {
    fs::copy(paths[0], dst, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
  }
  return ec ? 1 : 0;
}

int SimCp(const CmdArgs &a) { return SimCopyMove(a, false); }
int SimMv(const CmdArgs &a) { return SimCopyMove(a, true); }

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

constexpr CmdSim kBuiltin[] = {
    {"mkdir", SimMkdir}, {"rm", SimRm}, {"cp", SimCp}, {"mv", SimMv}, {"ln", SimLn},
};

constexpr size_t kMaxRegistered = 64;
std::mutex g_cmd_mutex;                      // guards the registered table
CmdSim g_registered[kMaxRegistered];         // simulations added by subsystems
size_t g_registered_count = 0;

std::string JoinArgs(const CmdArgs &args) {
  std::string s;
  for (const auto &a : args) {
    if (!s.empty()) s += ' ';
    s += a;
  }
  return s;
}

}  // namespace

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

int Cmd_Run(const CmdArgs &args) {
  if (args.empty() || args[0].empty()) {
    Event_Write("cmd", "(empty) -> 127");
    return 127;
  }
  // Programs are named by their base name ("/sbin/reboot" is "reboot").
  std::string prog = fs::path(args[0]).filename().string();
  CmdSimFn fn = nullptr;
  {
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
  Event_Write("cmd", "%s -> %d", JoinArgs(args).c_str(), status);
  return status;
}
