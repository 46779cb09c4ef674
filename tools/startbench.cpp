// startbench: the CPU cost of a recorder start, cold and warm. Starts vigil
// of its own build directory on fresh temporary data roots with a clip cache
// of its own: first with the cache empty (every camera clip is coded and the font tables rendered: a cold
// start), then again with the cache the first start filled (the clips are
// loaded: a warm start). A start counts until the main loop runs and every
// encoder channel replays its clip; its cost is the process's user and
// system CPU time at that moment, read from /proc. Prints both figures and
// their ratio; removes its roots and cache afterwards.
//   startbench [--warm N]   (N warm starts, default 2; the lowest is kept)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/root.h"

extern char **environ;

namespace {

constexpr int kStartLimitMs = 120000;  // a start (with its clips) slower than this fails
constexpr int kPollMs = 20;
constexpr int kStopLimitMs = 15000;
constexpr int kMaxWarm = 10;

constexpr CliOption kOptions[] = {{"--warm", 1}};
constexpr CliDesc kCli = Cli_Spec(
    "usage: startbench [--warm N]\n"
    "  CPU time of one cold recorder start (empty start cache) and of N warm starts\n"
    "  (clips loaded from the cache; default 2, 1-10)\n",
    kOptions, 0, 0);

// One start: CPU seconds until ready, and the encoder's clip line then.
struct StartCost {
  bool ok = false;
  double cpu_s = 0;
  double wall_s = 0;
  std::string clips;
  std::string threads;  // the costliest threads at that moment
};

std::string ReadAll(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// User + system CPU seconds of a process or thread from its stat file; -1
// when it is gone.
double StatCpu(const std::string &stat_path) {
  const std::string stat = ReadAll(stat_path);
  const size_t close = stat.rfind(')');  // the name may hold spaces
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; i++) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

double ProcessCpu(pid_t pid) { return StatCpu("/proc/" + std::to_string(pid) + "/stat"); }

// The threads that took the most CPU so far, "name 0.12 s, ...".
std::string TopThreads(pid_t pid, size_t count) {
  std::vector<std::pair<double, std::string>> threads;
  std::error_code ec;
  for (const auto &t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name = ReadAll(t.path().string() + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    const double cpu = StatCpu(t.path().string() + "/stat");
    if (cpu > 0) threads.emplace_back(cpu, name);
  }
  std::sort(threads.rbegin(), threads.rend());
  std::string out;
  for (size_t i = 0; i < threads.size() && i < count; i++) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%s %.2f s", i ? ", " : "", threads[i].second.c_str(), threads[i].first);
    out += item;
  }
  return out;
}

pid_t Spawn(const std::string &prog, const std::vector<std::string> &args, const std::string &out_path,
            const std::string &cache) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    if (std::strncmp(*e, "VIGIL_CACHE_DIR=", 16) != 0) env.push_back(*e);
  }
  env.push_back("VIGIL_CACHE_DIR=" + cache);
  std::vector<char *> envp, argv{const_cast<char *>(prog.c_str())};
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  for (auto &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  const int64_t end = Clock_MonoMs() + kStopLimitMs;
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (Clock_MonoMs() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return;
    }
    Clock_SleepMs(kPollMs);
  }
}

// Ready: the main loop runs and no encoder channel waits for its clip.
bool Ready(const std::string &out_path, std::string *clips) {
  if (ReadAll(out_path).find("Main init OK") == std::string::npos) return false;
  std::string reply;
  if (!Console_Send("encoder", reply, 2000)) return false;
  if (reply.find(" waiting ") != std::string::npos || reply.find(" 0 pending") == std::string::npos)
    return false;
  *clips = reply.substr(0, reply.find('\n'));
  return true;
}

StartCost MeasureStart(const std::string &bin, const std::string &root, const std::string &cache) {
  StartCost c;
  if (!Root_InitAt(root)) return c;  // the console client talks to this root
  const std::string out = root + "/vigil.out";
  const int64_t t0 = Clock_MonoMs();
  const pid_t pid = Spawn(bin + "/vigil", {"--root", root}, out, cache);
  if (pid < 0) return c;
  while (Clock_MonoMs() - t0 < kStartLimitMs) {
    const double cpu = ProcessCpu(pid);
    if (cpu < 0) break;
    if (Ready(out, &c.clips)) {
      c.cpu_s = cpu;
      c.threads = TopThreads(pid, 6);
      c.wall_s = (Clock_MonoMs() - t0) / 1000.0;
      c.ok = true;
      break;
    }
    Clock_SleepMs(kPollMs);
  }
  Stop(pid);
  if (!c.ok) std::fprintf(stderr, "startbench: vigil on %s not ready:\n%s\n", root.c_str(), ReadAll(out).c_str());
  return c;
}

}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  int warm = 2;
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--warm")) warm = std::atoi(v);
  }
  if (warm < 1 || warm > kMaxWarm) return Cli_Usage(kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::error_code ec;
  const std::string bin = std::filesystem::canonical("/proc/self/exe", ec).parent_path().string();
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/startbench.XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back('\0');
  if (ec || !mkdtemp(dir.data())) {
    std::fprintf(stderr, "startbench: no temporary directory\n");
    return 1;
  }
  const std::string base = dir.data(), cache = base + "/cache";
  int rc = 0;
  const StartCost cold = MeasureStart(bin, base + "/cold", cache);
  if (!cold.ok) rc = 1;
  StartCost best;
  for (int i = 0; rc == 0 && i < warm; i++) {
    const StartCost w = MeasureStart(bin, base + "/warm" + std::to_string(i + 1), cache);
    if (!w.ok) rc = 1;
    if (w.ok && (!best.ok || w.cpu_s < best.cpu_s)) best = w;
  }
  if (rc == 0) {
    std::printf("cold start (empty start cache): %.2f s CPU, ready after %.1f s\n  %s\n  %s\n", cold.cpu_s,
                cold.wall_s, cold.threads.c_str(), cold.clips.c_str());
    std::printf("warm start (clips and fonts in the cache, best of %d): %.2f s CPU, ready after %.1f s\n"
                "  %s\n  %s\n",
                warm, best.cpu_s, best.wall_s, best.threads.c_str(), best.clips.c_str());
    std::printf("warm/cold CPU: %.2f\n", cold.cpu_s > 0 ? best.cpu_s / cold.cpu_s : 0.0);
  }
  std::filesystem::remove_all(base, ec);
  return rc;
}
