// Runs the Windows programs of this build under Wine for a test: the
// build's private prefix (made once by scripts/wineprefix.sh), a display of
// its own (Xvfb on a free display number), and windrive scripts. At the
// end every Wine process of the prefix is ended and the display stopped.
// Tests that use it share the prefix: they run one after the other
// (RESOURCE_LOCK wineprefix).
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/xvfb_display.h"

struct WineSession {
  WineSession() {
    prefix = std::string(VIGIL_BIN_DIR) + "/../wineprefix";
    ready = RunProgram({"bash", std::string(VIGIL_SOURCE_DIR) + "/scripts/wineprefix.sh", prefix},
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
  }
  WineSession(const WineSession &) = delete;
  WineSession &operator=(const WineSession &) = delete;

  // Runs windrive with the script; its exit status (0 every step passed),
  // standard output and error in out. env: "K=V" entries added.
  int Drive(const std::string &script, const std::string &dir, std::string &out,
            const std::vector<std::string> &env = {}) {
    const std::string path = dir + "/script" + std::to_string(++runs) + ".txt";
    std::ofstream(path) << script;
    std::vector<std::string> argv = {"env",
                                     "WINEPREFIX=" + prefix,
                                     "WINEDEBUG=-all",
                                     "DISPLAY=:" + std::to_string(display),
                                     "LC_ALL=en_US.UTF-8"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"timeout", "120", kWine, std::string(VIGIL_BIN_DIR) + "/windrive.exe.so", path});
    const std::string outPath = path + ".out";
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
  static constexpr const char *kWine = "/usr/lib/wine/wine64";
  static constexpr const char *kWineServer = "/usr/lib/wine/wineserver";

 private:
  bool StartDisplay() {
    xvfb = Xvfb_Start(&display);
    return xvfb > 0;
  }
};
