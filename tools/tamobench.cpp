// tamobench: benchmark of the viewing control's picture pump. Against a
// recorder of its own (vigil and vigilnet on a temporary root, loopback) it
// measures in one run:
//   1. the baseline: the client library's own work for 16 live main streams
//      decoded into host windows of a pane's size in this process;
//   2. the control: TamoClient hosted by windrive (Wine, on an Xvfb display
//      of its own) as a web page hosts it, logged in, 16 panes playing;
//      the Wine process's CPU, Xvfb's and the wineserver's, and the
//      pictures the pump drew.
// It prints both and the pump's share above the baseline. Uses the build's
// Wine prefix (build/default/wineprefix, made by scripts/wineprefix.sh);
// do not run it beside the tests that use the prefix. Bounded: at most
// 120 s of measurement per phase.
//   tamobench [--seconds N]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "platform/clock.h"
#include "platform/win32/host_window.h"
#include "sdk/device_stream.h"
#include "sdk/vemosdk.h"
#include "tools/own_recorder.h"
#include "tools/wine_processes.h"
#include "tools/xvfb_display.h"

namespace {

constexpr int kMaxSeconds = 120;
constexpr int kWarmUpMs = 3000;
constexpr int kStepMs = 90000;  // bound of each wait on the driven control
constexpr int kChannels = 16;
constexpr int kPaneWidth = 256, kPaneHeight = 156;  // a pane of the 16-split in the host's window
constexpr const char *kWine = "/usr/lib/wine/wine64";
constexpr const char *kWineServer = "/usr/lib/wine/wineserver";

constexpr CliOption kOptions[] = {{"--seconds", 1}};
constexpr CliDesc kCli = Cli_Spec("usage: tamobench [--seconds N]\n", kOptions, 0, 0);

// CPU seconds (user + system) a process has used; -1 when it is gone.
double CpuOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
         (double)u.ru_stime.tv_usec / 1e6;
}

bool WaitFile(const std::string &path, int ms) {
  const int64_t end = Clock_MonoMs() + ms;
  while (Clock_MonoMs() < end) {
    if (std::filesystem::exists(path)) return true;
    Clock_SleepMs(50);
  }
  return false;
}

struct Figures {
  double seconds = 0, pictures = 0, cpu = 0, xvfb = 0, server = 0;
};

// The library alone: 16 main streams into host windows of this process.
int Baseline(int port, int seconds, Figures *f) {
  if (!VEMO_Init()) return 0;
  LoginHandle *login = VEMO_Login("127.0.0.1", (uint16_t)port, OWN_RECORDER_USER, OWN_RECORDER_PASSWORD);
  if (!login) {
    std::fprintf(stderr, "tamobench: login failed (error %d)\n", VEMO_GetLastError());
    VEMO_Cleanup();
    return 0;
  }
  std::vector<HWND> windows(kChannels, nullptr);
  std::vector<CDeviceStream *> streams(kChannels, nullptr);
  int ok = 1;
  for (int c = 0; c < kChannels; c++) {
    windows[c] = HostWindow_Create(kPaneWidth, kPaneHeight);
    if (!VEMO_OpenRealStream(login, 0, 0, c + 1, windows[c], &streams[c]) || !VEMO_PlayRealStream(streams[c])) ok = 0;
  }
  if (ok) {
    Clock_SleepMs(kWarmUpMs);
    uint64_t pics0 = 0, pics1 = 0;
    for (CDeviceStream *s : streams) pics0 += s->Stats.pictures.load();
    const double cpu0 = SelfCpu();
    const int64_t t0 = Clock_MonoMs();
    Clock_SleepMs((int64_t)seconds * 1000);
    f->cpu = SelfCpu() - cpu0;
    f->seconds = (double)(Clock_MonoMs() - t0) / 1000.0;
    for (CDeviceStream *s : streams) pics1 += s->Stats.pictures.load();
    f->pictures = (double)(pics1 - pics0);
  }
  for (int c = 0; c < kChannels; c++) {
    if (streams[c]) (void)VEMO_CloseRealStream(streams[c]);
    if (windows[c]) HostWindow_Destroy(windows[c]);
  }
  (void)VEMO_Logout(login);
  VEMO_Cleanup();
  return ok;
}

// "pump wakes W drawn D notices N" lines of the driver's output, in order.
std::vector<double> DrawnCounts(const std::string &out) {
  std::vector<double> v;
  for (size_t at = out.find("pump wakes "); at != std::string::npos; at = out.find("pump wakes ", at + 1)) {
    const size_t d = out.find(" drawn ", at);
    if (d != std::string::npos) v.push_back(std::strtod(out.c_str() + d + 7, nullptr));
  }
  return v;
}

// The control hosted by windrive as a page served by the recorder.
int Control(const std::string &bin, const std::string &dir, int port, int seconds, Figures *f) {
  const std::string prefix = std::filesystem::weakly_canonical(bin + "/../wineprefix").string();
  if (!std::filesystem::exists(prefix + "/drive_c")) {
    std::fprintf(stderr, "tamobench: no Wine prefix %s (bash scripts/wineprefix.sh %s)\n", prefix.c_str(),
                 prefix.c_str());
    return 0;
  }
  for (const char *need : {"/TamoClient.dll.so", "/windrive.exe.so"})
    if (!std::filesystem::exists(bin + need)) {
      std::fprintf(stderr, "tamobench: %s is not built\n", need + 1);
      return 0;
    }
  int display = -1;
  const pid_t xvfb = Xvfb_Start(&display);
  if (xvfb <= 0) {
    std::fprintf(stderr, "tamobench: Xvfb did not start\n");
    return 0;
  }
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  std::string dll = "Z:" + bin + "/TamoClient.dll.so";
  for (char &c : dll) c = c == '/' ? '\\' : c;
  OwnChild reg, drive;
  int ok = reg.Start(kWine, {"regsvr32", "/s", dll}, dir + "/regsvr32.out") && reg.Wait(60000) == 0;
  std::string all;
  for (int k = 0; k < kChannels; k++) all += " " + std::to_string(224 + k);
  const std::string script = dir + "/script.txt";
  std::ofstream(script) << "open-control http://127.0.0.1:" << port - 2 << "/\n"
                        << "focus 209\ntype " << port - 2 << "\nfocus 207\ntype " << OWN_RECORDER_PASSWORD
                        << "\nclick 304\nclick 1\n"  // the main streams, as the baseline
                        << "expect-live" << all << "\nmark " << dir << "/live\nawait " << dir << "/start\n"
                        << "pump-stats\nmark " << dir << "/counted\nawait " << dir << "/stop\npump-stats\n"
                        << "close-control\nwait-closed\n";
  ok = ok && drive.Start(kWine, {bin + "/windrive.exe.so", script}, dir + "/windrive.out");
  if (ok && WaitFile(dir + "/live", kStepMs)) {
    Clock_SleepMs(kWarmUpMs);
    const pid_t server = WineServerOf(prefix);
    const double x0 = CpuOf(xvfb), w0 = CpuOf(drive.pid), s0 = server > 0 ? CpuOf(server) : 0;
    const int64_t t0 = Clock_MonoMs();
    std::ofstream(dir + "/start") << "";
    ok = WaitFile(dir + "/counted", kStepMs);
    Clock_SleepMs((int64_t)seconds * 1000);
    f->cpu = CpuOf(drive.pid) - w0;
    f->xvfb = CpuOf(xvfb) - x0;
    f->server = server > 0 ? CpuOf(server) - s0 : -1;
    f->seconds = (double)(Clock_MonoMs() - t0) / 1000.0;
    std::ofstream(dir + "/stop") << "";
    ok = ok && drive.Wait(kStepMs) == 0;
  } else {
    ok = 0;
  }
  const std::vector<double> drawn = DrawnCounts(drive.Output());
  if (ok && drawn.size() == 2) {
    f->pictures = drawn[1] - drawn[0];
  } else {
    std::fprintf(stderr, "tamobench: the driven control failed:\n%s\n", drive.Output().c_str());
    ok = 0;
  }
  drive.Stop();
  OwnChild end;
  if (end.Start(kWineServer, {"-k"}, dir + "/wineserver.out")) (void)end.Wait(10000);
  kill(xvfb, SIGTERM);
  int st = 0;
  waitpid(xvfb, &st, 0);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int seconds = 10;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (i + 1 < argc && a == "--seconds" && std::atoi(argv[i + 1]) >= 1 && std::atoi(argv[i + 1]) <= kMaxSeconds) {
      seconds = std::atoi(argv[++i]);
    } else {
      return Cli_Usage(kCli);
    }
  }
  const std::string bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  OwnRecorder own;
  const int port = own.Start("tamobench");
  if (!port) return 2;
  std::printf("recorder started on %s (command port %d)\n", own.root.c_str(), port);
  Figures lib, ctl;
  if (!Baseline(port, seconds, &lib)) return 3;
  std::printf("baseline, library alone: 16 main streams, %.1f pictures/s, %.1f %% of a core\n",
              lib.pictures / lib.seconds, 100.0 * lib.cpu / lib.seconds);
  if (!Control(bin, own.root, port, seconds, &ctl)) return 3;
  const double perPicture = ctl.pictures > 0 ? 1e6 * ctl.cpu / ctl.pictures : 0;
  std::printf("control, hosted: pump drew %.1f pictures/s (%.1f per pane), Wine process %.1f %% of a core "
              "(%.0f us per picture), Xvfb %.1f %%",
              ctl.pictures / ctl.seconds, ctl.pictures / ctl.seconds / kChannels, 100.0 * ctl.cpu / ctl.seconds,
              perPicture, 100.0 * ctl.xvfb / ctl.seconds);
  if (ctl.server >= 0) std::printf(", wineserver %.1f %%", 100.0 * ctl.server / ctl.seconds);
  std::printf("\n");
  std::printf("pump and windows above the library's own decoding: %.1f %% of a core\n",
              100.0 * (ctl.cpu / ctl.seconds - lib.cpu / lib.seconds));
  return 0;
}
