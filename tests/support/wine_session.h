// Runs the Windows programs of this build under Wine for a test: one of the
// build's private prefixes (each made once by scripts/wineprefix.sh), a
// display of its own (Xvfb on a free display number), and windrive scripts.
// At the end every Wine process of the prefix is ended and the display
// stopped.
// A prefix serves one test at a time. ctest hands each test one slot of the
// "wineprefix" resource (tests/wine-resources.json, named by the test
// presets) in CTEST_RESOURCE_GROUP_0_WINEPREFIX ("id:N,slots:1"): slot 0 is
// build/default/wineprefix, slot N build/default/wineprefix-N, so as many
// tests run side by side as there are slots. The session also holds a lock
// on its prefix for its whole life, so tests run without the slots (ctest
// without the presets, a test program by hand) take it one after the other.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/xvfb_display.h"

struct WineSession {
  WineSession() {
    prefix = TestBinDir() + "/../wineprefix" + SlotSuffix();
    lock = open((prefix + ".use.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    ready = RunProgram({"bash", TestSourceDir() + "/scripts/wineprefix.sh", prefix},
                       prefix + ".make.out") == 0;
    if (ready) ready = StartDisplay();
  }
  ~WineSession() {
    RunProgram({"env", "WINEPREFIX=" + prefix, kWineServer, "-k"}, "/dev/null");
    RunProgram({"env", "WINEPREFIX=" + prefix, kWineServer, "-w"}, "/dev/null");
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    if (lock >= 0) close(lock);
  }
  WineSession(const WineSession &) = delete;
  WineSession &operator=(const WineSession &) = delete;

  // Runs windrive with the script; its exit status (0 every step passed),
  // standard output and error in out. env: "K=V" entries added.
  int Drive(const std::string &script, const std::string &dir, std::string &out,
            const std::vector<std::string> &env = {}) {
    const std::string path = dir + "/script" + std::to_string(++runs) + ".txt";
    std::ofstream(path) << script;
    return RunDriver({path}, path + ".out", out, env);
  }
  // Runs windrive with these arguments; its exit status, its standard
  // output and error (also kept in outPath) in out. A driver still running
  // after four minutes has hung (status 124): a script's steps wait for what
  // they expect themselves, and a drag through forty sizes takes a minute
  // or two on a machine overcommitted five times.
  int RunDriver(const std::vector<std::string> &args, const std::string &outPath, std::string &out,
                const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv = {"env",
                                     "WINEPREFIX=" + prefix,
                                     "WINEDEBUG=-all",
                                     "DISPLAY=:" + std::to_string(display),
                                     "LC_ALL=en_US.UTF-8"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"timeout", "240", kWine, TestBinDir() + "/windrive.exe.so"});
    argv.insert(argv.end(), args.begin(), args.end());
    const int rc = RunProgram(argv, outPath);
    out = ReadFileBytes(outPath);
    return rc;
  }
  // The prefix's Windows system directory on this computer.
  std::string SystemDir() const { return prefix + "/drive_c/windows/system32"; }

  std::string prefix;
  bool ready = false;
  int display = -1;
  pid_t xvfb = -1;
  int runs = 0;
  int lock = -1;
  static constexpr const char *kWine = "/usr/lib/wine/wine64";
  static constexpr const char *kWineServer = "/usr/lib/wine/wineserver";

 private:
  // "" for slot 0 (or no slot given), "-N" for slot N.
  static std::string SlotSuffix() {
    const char *group = std::getenv("CTEST_RESOURCE_GROUP_0_WINEPREFIX");
    if (group == nullptr || std::strncmp(group, "id:", 3) != 0) return "";
    const int id = std::atoi(group + 3);
    return id > 0 ? "-" + std::to_string(id) : "";
  }
  bool StartDisplay() {
    xvfb = Xvfb_Start(&display);
    return xvfb > 0;
  }
};
