// A recorder of the tools' own: vigil and vigilnet of the build directory
// the tool runs from, started on a temporary data root with the servers on
// loopback, their output in files under the root, stopped and the root
// removed when the tool ends. Used by the benchmarks that load a real
// recorder; never touches anything outside its root.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "platform/clock.h"

extern char **environ;

constexpr const char *OWN_RECORDER_USER = "admin";
constexpr const char *OWN_RECORDER_PASSWORD = "24681357";  // a fresh root's factory password
constexpr int OWN_RECORDER_START_MS = 60000;

// 1 when the loopback port is free now.
inline bool Loopback_PortFree(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The lowest port the kernel gives outgoing connections (their local port).
// A listener that must come back on its port after a restart keeps below
// it: an outgoing connection that took the port while the listener was
// down holds it, in TIME_WAIT, for a minute after it closed.
// Read once a process: the range is the machine's.
inline int Loopback_OutgoingLow() {
  static const int low = [] {
    int v = 32768;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
      if (std::fscanf(f, "%d", &v) != 1) v = 32768;
      std::fclose(f);
    }
    return v;
  }();
  return low;
}

// A block of four free loopback ports below the outgoing range for
// vigilnet's --port-base (command port base, view base - 2, download
// base - 1, talk base + 1): the attempt-th choice for the seed (a process
// id, say), 0 when that one is not free. A machine whose outgoing range
// starts too low for that takes blocks anywhere up to 60001.
inline int Loopback_PortBlock(unsigned seed, int attempt) {
  constexpr int kLowest = 10002;
  const int below = Loopback_OutgoingLow() - 1 - kLowest;
  const unsigned span = below > 1000 ? (unsigned)below : 50000u;
  const int base = kLowest + (int)((seed * 131u + (unsigned)attempt * 4099u) % span);
  for (int p = base - 2; p <= base + 1; p++)
    if (!Loopback_PortFree(p)) return 0;
  return base;
}

// Sends a LOGIN as the client library does on a connected command socket.
// True when it went out whole.
inline bool OwnRecorder_SendLogin(int fd, const char *user, const char *password) {
  NET_LOGIN_MSG m{};
  m.Flag = NET_LOGIN_FLAG;
  Net_TextToWire(m.UserName, sizeof m.UserName, user);
  Net_TextToWire(m.Password, sizeof m.Password, password);
  return NetMsg_Encode(&m, NET_DIR_TO_RECORDER, LOGIN, 0) &&
         ::send(fd, &m, sizeof m, MSG_NOSIGNAL) == (ssize_t)sizeof m;
}

// A program of the build started with its output in a file.
struct OwnChild {
  pid_t pid = -1;
  std::string out;
  bool Start(const std::string &prog, const std::vector<std::string> &args, const std::string &out_path) {
    out = out_path;
    std::vector<std::string> argv = {prog};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> a;
    for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int r = posix_spawn(&pid, prog.c_str(), &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) pid = -1;
    return r == 0;
  }
  std::string Output() const {
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool WaitOutput(const std::string &text, int ms) const {
    const int64_t end = Clock_MonoMs() + ms;
    while (Clock_MonoMs() < end) {
      if (Output().find(text) != std::string::npos) return true;
      Clock_SleepMs(100);
    }
    return false;
  }
  // Waits up to ms for the program to end by itself. Its exit status, -1
  // when it did not end (pid stays: it is left running) or ended by a
  // signal.
  int Wait(int ms) {
    if (pid <= 0) return -1;
    const int64_t end = Clock_MonoMs() + ms;
    int st = 0;
    pid_t r = 0;
    while ((r = waitpid(pid, &st, WNOHANG)) == 0 && Clock_MonoMs() < end) Clock_SleepMs(50);
    if (r == 0) return -1;
    const bool exited = r == pid && WIFEXITED(st);
    pid = -1;
    return exited ? WEXITSTATUS(st) : -1;
  }
  // SIGTERM, then SIGKILL when it has not ended within 10 s.
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (Wait(10000) >= 0 || pid <= 0) return;
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
  }
};

// vigil and vigilnet on a temporary root (prefix names the tool).
struct OwnRecorder {
  std::string root;
  OwnChild vigil, net;
  // The command port (view port = command port - 2), 0 when either program
  // did not start (message printed).
  // board_now (when not 0): the board's clock reads it as vigil starts,
  // and the board has two disks of 8 GiB.
  int Start(const char *prefix, time_t board_now = 0) {
    std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) return 0;
    root = dir.data();
    if (board_now) {
      std::filesystem::create_directories(root + "/board");
      std::ofstream(root + "/board/board.conf") << "disk0_size_mb=8192\ndisk1_size_mb=8192\n";
      std::ofstream(root + "/board/clock_offset") << (long long)board_now - (long long)time(nullptr) << "\n";
    }
    const std::string bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    if (!vigil.Start(bin + "/vigil", {"--root", root}, root + "/vigil.out") ||
        !vigil.WaitOutput("Main init OK", OWN_RECORDER_START_MS)) {
      std::fprintf(stderr, "%s: vigil did not start (%s)\n", prefix, vigil.out.c_str());
      return 0;
    }
    // The library finds the view port at command port - 2: a block of ports.
    for (int attempt = 0; attempt < 8; attempt++) {
      const int base = Loopback_PortBlock((unsigned)getpid(), attempt);
      if (!base) continue;
      if (!net.Start(bin + "/vigilnet", {"--root", root, "--port-base", std::to_string(base)},
                     root + "/vigilnet.out"))
        return 0;
      if (net.WaitOutput("vigilnet: serving", 15000)) return base;
      net.Stop();
    }
    std::fprintf(stderr, "%s: vigilnet did not start (%s)\n", prefix, net.out.c_str());
    return 0;
  }
  // vigilnet stopped (SIGTERM) and started anew on the command port base,
  // beside the running vigil: a freshly started daemon. True once it serves.
  bool RestartNet(int base) {
    net.Stop();
    const std::string bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    return net.Start(bin + "/vigilnet", {"--root", root, "--port-base", std::to_string(base)}, root + "/vigilnet.out") &&
           net.WaitOutput("vigilnet: serving", OWN_RECORDER_START_MS);
  }
  ~OwnRecorder() {
    net.Stop();
    vigil.Stop();
    if (!root.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  }
};
