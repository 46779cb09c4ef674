// panelsim: the outside front-panel simulator. Attaches to the panel port of
// a recorder started with "--panel external" (or VIGIL_PANEL=external) on
// the same data root and plays the panel there. Panel commands come from
// standard input ("key 5", "keyname ch12", "sensor 3 0", "echo LIGHT off",
// "sensors 0xFF 0xFF", "version 12", "status") and from the recorder's
// board console ("vigil-board panel key 5", "vigil-board key menu").
//   panelsim [--root DIR] [--version N] [--wait SECONDS]
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/frontpanel.h"
#include "platform/root.h"

namespace {

constexpr size_t kLineMax = 4096;
constexpr int kAttachStepMs = 200;

volatile sig_atomic_t g_quit = 0;
std::atomic<bool> g_engine_done{false};

void OnSignal(int) { g_quit = 1; }

std::string RunLine(const std::string &line, int *ok) {
  std::vector<std::string> words;
  std::istringstream ss(line);
  std::string w;
  while (ss >> w) words.push_back(w);
  if (words.empty()) {
    *ok = -1;
    return std::string();
  }
  if (words[0] != "panel") words.insert(words.begin(), "panel");
  std::string out;
  *ok = FrontPanel_Command(words, out);
  return out;
}

// Takes complete lines out of buf and runs them; replies go to reply_fd in
// the console's form ("...OK" / "ERR reason"), or to stdout for a person.
bool HandleInput(int fd, std::string &buf, bool console) {
  char chunk[1024];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  buf.append(chunk, (size_t)n);
  size_t nl;
  while ((nl = buf.find('\n')) != std::string::npos) {
    std::string line = buf.substr(0, nl);
    buf.erase(0, nl + 1);
    int ok = 0;
    std::string out = RunLine(line, &ok);
    if (ok < 0) continue;
    std::string reply;
    if (console) {
      reply = ok ? out + (out.empty() || out.back() == '\n' ? "" : "\n") + "OK\n" : "ERR " + out + "\n";
    } else {
      reply = ok ? out : "error: " + out + "\n";
    }
    if (!reply.empty() && write(console ? fd : 1, reply.data(), reply.size()) < 0) return false;
  }
  return buf.size() <= kLineMax;
}

}  // namespace

constexpr CliOption kOptions[] = {{"--root", 1}, {"--version", 1}, {"--wait", 1}};
constexpr CliDesc kCli = Cli_Spec("usage: panelsim [--root DIR] [--version N] [--wait SECONDS]\n", kOptions, 0, 0);

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "panelsim: cannot use the data root\n");
    return 2;
  }
  std::string version;
  int wait_s = 10;
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--version")) {
      version = v;
    } else if (const char *w = Cli_Value(argc, argv, &i, "--wait")) {
      wait_s = std::atoi(w);
    } else {
      return Cli_Usage(kCli);
    }
  }
  BoardSim_Load();
  std::string why;
  if (!version.empty() && !BoardSim_SetText("panel_version", version, &why)) {
    std::fprintf(stderr, "panelsim: %s\n", why.c_str());
    return 2;
  }
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int link = -1, port = -1;
  int64_t give_up = Clock_MonoMs() + (int64_t)wait_s * 1000;
  while ((port = FrontPanel_Attach(&link, &why)) < 0 && !g_quit && Clock_MonoMs() < give_up) {
    Clock_SleepMs(kAttachStepMs);
  }
  if (port < 0) {
    std::fprintf(stderr, "panelsim: %s\n", why.c_str());
    return 1;
  }
  std::printf("panelsim: attached to %s, firmware version %u\n", Root_Path("/dev/ttyAMA3").c_str(),
              BoardSim_Get(BOARD_PANEL_VERSION));
  std::fflush(stdout);

  int stop = eventfd(0, EFD_CLOEXEC);
  std::thread engine([port, stop] {
    FrontPanel_RunEngine(port, stop);
    g_engine_done.store(true);
  });
  std::string link_buf, in_buf;
  bool stdin_open = true;
  int status = 0;
  while (!g_quit && !g_engine_done.load()) {
    struct pollfd p[2] = {{link, POLLIN, 0}, {stdin_open ? 0 : -1, POLLIN, 0}};
    int r = poll(p, 2, 200);
    if (r <= 0) continue;
    if (p[0].revents && !HandleInput(link, link_buf, true)) {
      std::printf("panelsim: the recorder closed the panel link\n");
      break;
    }
    if (p[1].revents && !HandleInput(0, in_buf, false)) stdin_open = false;
  }
  if (g_engine_done.load()) {
    std::printf("panelsim: the panel port hung up\n");
    status = 1;
  }
  uint64_t one = 1;
  if (write(stop, &one, sizeof one) < 0) status = 1;
  engine.join();
  close(stop);
  close(port);
  close(link);
  return status;
}
