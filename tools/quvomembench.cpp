// quvomembench: benchmark of the memory the configuration dialogs keep when
// they are opened from the viewing control and closed again. Against a
// recorder of its own (vigil and vigilnet on a temporary root, loopback),
// TamoClient is hosted by windrive (Wine, on an Xvfb display of its own)
// and logged in: by the local page, which opens no channel, or (--live) by
// the web page with its 16 channels playing. After a first opening of each
// kind (what is made once, for the library's life), memory is read:
//   1. the baseline: the same process left alone (60 s, --alone) for the
//      session's own drift (pictures, queues);
//   2. N openings closed at once;
//   3. N openings with four pages visited;
// each time the control's process (resident, the C heap in use, the
// Windows heaps' busy blocks), the wineserver and Xvfb (resident). It
// prints what one opening added, beside what the session alone changed in
// as long. Uses the
// build's Wine prefix (build/default/wineprefix, made by
// scripts/wineprefix.sh); do not run it beside the tests that use the
// prefix. Bounded: at most 200 openings of each kind.
//   quvomembench [--openings N] [--live] [--alone SECONDS]
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "tools/own_recorder.h"
#include "tools/wine_processes.h"
#include "tools/xvfb_display.h"

namespace {

constexpr int kMaxOpenings = 200;
constexpr int kDriveMs = 1800000;  // bound of the whole driven run
constexpr int kAloneSeconds = 60;  // the session left alone (the baseline)
constexpr int kMaxAloneSeconds = 600;
constexpr const char *kWine = "/usr/lib/wine/wine64";
constexpr const char *kWineServer = "/usr/lib/wine/wineserver";
// The four pages visited (English tree items: the control runs in English).
constexpr const char *kPages[] = {"Network", "Channels", "\"Record settings\"", "\"Alarm input\""};

constexpr CliOption kOptions[] = {{"--openings", 1}, {"--live", 0}, {"--alone", 1}};
constexpr CliDesc kCli = Cli_Spec("usage: quvomembench [--openings N] [--live] [--alone SECONDS]\n", kOptions, 0, 0);

struct Memory {
  long long rss = 0, malloc = 0, heaps = 0;  // the control's process (the driver's "memory" line)
  long long server = 0, display = 0;         // the wineserver's and Xvfb's resident memory
  double seconds = 0;                        // when it was read
};

// The driver's "memory" lines, in order.
std::vector<Memory> MemoryLines(const std::string &out) {
  std::vector<Memory> v;
  const std::regex line("memory rss (-?[0-9]+) malloc (-?[0-9]+) heaps (-?[0-9]+)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    v.push_back({std::stoll((*it)[1]), std::stoll((*it)[2]), std::stoll((*it)[3]), 0, 0, 0});
  return v;
}

// One opening of the dialogs from the control's "Set" menu, the pages
// visited, closed; the driver waits until it is gone.
std::string Opening(bool pages) {
  std::string s = "command 210 32770\nwindow-with 1000\n";
  if (pages)
    for (const char *p : kPages) s += std::string("tree ") + p + "\n";
  return s + "close\nexpect-gone 1000\nframe\n";
}

// What one opening of a phase (from a to b, n openings) added, beside what
// the session alone (drift, KiB per second) would have changed in as long.
void Report(const char *what, const Memory &a, const Memory &b, double driftRss, int n) {
  const double secs = b.seconds - a.seconds;
  auto each = [n](long long from, long long to) { return (double)(to - from) / n; };
  std::printf("%s, %d times in %.0f s: each opening added\n"
              "  control's process %+.1f KiB resident (%+.3f %% of its %lld KiB; alone in as long: %+.1f KiB per "
              "opening), C heap %+.1f KiB, Windows heaps %+.1f KiB; wineserver %+.1f KiB; Xvfb %+.1f KiB\n",
              what, n, secs, each(a.rss, b.rss), 100.0 * each(a.rss, b.rss) / (double)a.rss, a.rss,
              driftRss * secs / n, each(a.malloc, b.malloc), each(a.heaps, b.heaps), each(a.server, b.server),
              each(a.display, b.display));
}

}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int openings = 100;
  bool live = false;
  int alone = kAloneSeconds;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (i + 1 < argc && a == "--openings" && std::atoi(argv[i + 1]) >= 1 && std::atoi(argv[i + 1]) <= kMaxOpenings) {
      openings = std::atoi(argv[++i]);
    } else if (a == "--live") {
      live = true;
    } else if (i + 1 < argc && a == "--alone" && std::atoi(argv[i + 1]) >= 1 &&
               std::atoi(argv[i + 1]) <= kMaxAloneSeconds) {
      alone = std::atoi(argv[++i]);
    } else {
      return Cli_Usage(kCli);
    }
  }
  const std::string bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  const std::string prefix = std::filesystem::weakly_canonical(bin + "/../wineprefix").string();
  if (!std::filesystem::exists(prefix + "/drive_c")) {
    std::fprintf(stderr, "quvomembench: no Wine prefix %s (bash scripts/wineprefix.sh %s)\n", prefix.c_str(),
                 prefix.c_str());
    return 2;
  }
  for (const char *need : {"/TamoClient.dll.so", "/quvoConfig.dll.so", "/windrive.exe.so", "/lirvConfig2.txt"})
    if (!std::filesystem::exists(bin + need)) {
      std::fprintf(stderr, "quvomembench: %s is not built\n", need + 1);
      return 2;
    }
  OwnRecorder own;
  const int port = own.Start("quvomembench");
  if (!port) return 2;
  std::printf("recorder started on %s (command port %d)\n", own.root.c_str(), port);
  int display = -1;
  const pid_t xvfb = Xvfb_Start(&display);
  if (xvfb <= 0) {
    std::fprintf(stderr, "quvomembench: Xvfb did not start\n");
    return 2;
  }
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  const std::string language = prefix + "/drive_c/windows/system32/lirvConfig2.txt";
  std::filesystem::copy_file(bin + "/lirvConfig2.txt", language, std::filesystem::copy_options::overwrite_existing);
  std::string dll = "Z:" + bin + "/TamoClient.dll.so";
  for (char &c : dll) c = c == '/' ? '\\' : c;
  OwnChild reg, drive;
  int ok = reg.Start(kWine, {"regsvr32", "/s", dll}, own.root + "/regsvr32.out") && reg.Wait(60000) == 0;
  std::string script;
  if (live) {
    std::string all;
    for (int k = 0; k < 16; k++) all += " " + std::to_string(224 + k);
    script = "open-control http://127.0.0.1:" + std::to_string(port - 2) + "/\nfocus 209\ntype " +
             std::to_string(port - 2) + "\nfocus 207\ntype " + OWN_RECORDER_PASSWORD + "\nclick 1\nexpect-live" + all +
             "\n";
  } else {
    // The local page's login opens no channel.
    script = "open-control file:///C:/vigil/live.htm\nfocus 205 0\ntype 127\nfocus 205 1\ntype 0\n"
             "focus 205 2\ntype 0\nfocus 205 3\ntype 1\nfocus 209\ntype " +
             std::to_string(port) + "\nfocus 207\ntype " + OWN_RECORDER_PASSWORD + "\nclick 1\nno-box\nexpect-black 224\n";
  }
  // At each reading the driver waits while this program reads the
  // wineserver and the display (and, at the baseline's start, holds it).
  int readings = 0;
  auto reading = [&] {
    const std::string mark = own.root + "/reading" + std::to_string(readings++);
    return "memory\nmark " + mark + "\nawait " + mark + "-go " + std::to_string(alone * 2) + "\n";
  };
  script += Opening(false) + Opening(true);
  script += reading();
  script += reading();
  for (bool pages : {false, true}) {
    for (int k = 0; k < openings; k++) script += Opening(pages);
    script += reading();
  }
  script += "close-control\nwait-closed\n";
  const std::string path = own.root + "/script.txt";
  std::ofstream(path) << script;
  ok = ok && drive.Start(kWine, {bin + "/windrive.exe.so", path}, own.root + "/windrive.out");
  std::vector<Memory> others;
  const int64_t t0 = Clock_MonoMs(), deadline = t0 + kDriveMs;
  for (int k = 0; ok && k < readings; k++) {
    const std::string mark = own.root + "/reading" + std::to_string(k);
    // Until the driver marks the reading, ends or runs out of time.
    while (!std::filesystem::exists(mark) && Clock_MonoMs() < deadline && drive.pid > 0 && drive.Wait(0) == -1 &&
           drive.pid > 0)
      Clock_SleepMs(50);
    if (!std::filesystem::exists(mark)) ok = 0;
    others.push_back({0, 0, 0, Process_RssKb(WineServerOf(prefix)), Process_RssKb(xvfb),
                      (double)(Clock_MonoMs() - t0) / 1000.0});
    if (k == 0) Clock_SleepMs((int64_t)alone * 1000);  // the session alone
    std::ofstream(mark + "-go") << "";
  }
  ok = ok && drive.Wait((int)std::max<int64_t>(0, deadline - Clock_MonoMs())) == 0;
  std::vector<Memory> m = MemoryLines(drive.Output());
  for (size_t k = 0; k < m.size() && k < others.size(); k++) {
    m[k].server = others[k].server;
    m[k].display = others[k].display;
    m[k].seconds = others[k].seconds;
  }
  if (ok && m.size() == 4) {
    // The session's drift per second while left alone (readings 0 and 1).
    const double left = m[1].seconds - m[0].seconds;
    auto rate = [&](long long Memory::*f) { return (double)(m[1].*f - m[0].*f) / left; };
    std::printf("baseline, the session alone for %.0f s: %+.1f KiB/s resident, C heap %+.1f KiB/s, Windows heaps "
                "%+.1f KiB/s\n",
                left, rate(&Memory::rss), rate(&Memory::malloc), rate(&Memory::heaps));
    Report("opened and closed", m[1], m[2], rate(&Memory::rss), openings);
    Report("opened, four pages visited, closed", m[2], m[3], rate(&Memory::rss), openings);
  } else {
    std::fprintf(stderr, "quvomembench: the driven control failed:\n%s\n", drive.Output().c_str());
    ok = 0;
  }
  drive.Stop();
  std::filesystem::remove(language);
  OwnChild end;
  if (end.Start(kWineServer, {"-k"}, own.root + "/wineserver.out")) (void)end.Wait(10000);
  kill(xvfb, SIGTERM);
  int st = 0;
  waitpid(xvfb, &st, 0);
  return ok ? 0 : 3;
}
