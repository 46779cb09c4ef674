// Data root of the host build: resolves the recorder's absolute paths under
// one directory and lays out its skeleton. Runs in main before any thread;
// afterwards only read. Never writes outside the root.
#include "platform/root.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// Absolute root directory, set once by Root_Init; never destroyed, since
// board threads resolve paths until the process ends.
std::string &g_root = *new std::string;

// Directories every root has; subsystems create their own below them.
constexpr const char *kSkeleton[] = {
    "home/param", "dev", "board", "proc", "etc", "tmp", "home/ko/extdrv",
};
}  // namespace

int Root_InitAt(const std::string &dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec);
  if (ec) return 0;
  fs::create_directories(p, ec);
  if (ec) return 0;
  p = fs::weakly_canonical(p, ec);
  if (ec) return 0;
  g_root = p.string();
  for (const char *sub : kSkeleton) {
    fs::create_directories(p / sub, ec);
    if (ec) return 0;
  }
  // ftok() of both programs is taken on <root>/dev/console.
  fs::path console = p / "dev/console";
  if (!fs::exists(console)) {
    std::ofstream f(console);
    if (!f) return 0;
  }
  // Interrupt list of the simulated board: the disk controller on 29.
  fs::path interrupts = p / "proc/interrupts";
  if (!fs::exists(interrupts)) {
    std::ofstream f(interrupts);
    f << "           CPU0\n"
         "  4:     123456         VIC  timer\n"
         " 29:       2048         VIC  sata_sil\n"
         " 30:        512         VIC  eth0\n";
    if (!f) return 0;
  }
  return 1;
}

int Root_Init(int *argc, char **argv) {
  std::string dir;
  int out = 1;
  for (int i = 1; i < *argc; i++) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < *argc) {
      dir = argv[++i];
      continue;
    }
    if (std::strncmp(argv[i], "--root=", 7) == 0) {
      dir = argv[i] + 7;
      continue;
    }
    argv[out++] = argv[i];
  }
  argv[out] = nullptr;
  *argc = out;
  if (dir.empty()) {
    const char *env = std::getenv("VIGIL_ROOT");
    dir = (env && *env) ? env : "vigil-root";
  }
  return Root_InitAt(dir);
}

const std::string &Root_Dir() { return g_root; }

std::string Root_Path(const std::string &board_path) {
  if (board_path.empty() || board_path[0] != '/') return board_path;
  for (const auto &part : fs::path(board_path)) {
    if (part == "..") return std::string();
  }
  return g_root + board_path;
}
