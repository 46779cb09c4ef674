// Fixture for tests that start the recorder program on a root of their
// own: the root is made the process's data root, vigil is started on it
// and waited for, and stopped in order (SIGTERM, then kill) at the end.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/root.h"
#include "tests/support/test_support.h"
#include "tools/own_recorder.h"

// How long a test waits for "Main init OK": the encoder codes its clips at
// start, which takes several seconds under the sanitizers.
constexpr int kStartLimitMs = 40000;

// Ends a started child in order: SIGTERM, up to wait_ms, then SIGKILL.
inline void StopChild(ChildProcess *child, int wait_ms = 10000) {
  if (child->pid > 0) {
    child->Signal(SIGTERM);
    if (!child->Wait(wait_ms)) child->Kill();
  }
}

// Waits until the recorder lists the stick mounted at mount ("/usbc/")
// among the sticks an update reads (its console's "update"): the board
// shows a stick mounted a moment before the disk manager has taken it.
inline bool WaitStickListed(const std::string &mount, int timeout_ms = kWaitContentMs) {
  std::string reply;
  return WaitFor([&] { return Console_Send("update", reply) == 1 && StickListed(reply, mount); }, timeout_ms);
}

// The port a vigilnet child printed for a module ("netsys", "netview",
// "netbackup", "intercom") in its last "listening on" line; 0 none.
inline uint16_t Vigilnet_Port(const ChildProcess &net, const std::string &module) {
  const std::string out = net.Output();
  const std::string key = "vigilnet: " + module + " listening on 127.0.0.1:";
  const size_t at = out.rfind(key);
  return at == std::string::npos ? 0 : (uint16_t)std::stoi(out.substr(at + key.size()));
}

// Starts vigilnet on root with the command port on a block of four free
// ports (view = command - 2, download = command - 1, talk = command + 1),
// as a client that is told only the command port expects them, below the
// range of outgoing connections' ports so that a restarted daemon gets them
// again. An empty text when it serves, else why not.
inline std::string Vigilnet_StartOnPortBlock(ChildProcess *net, const std::string &root) {
  std::string why;
  for (int attempt = 0; attempt < 8; attempt++) {
    const int base = Loopback_PortBlock((unsigned)getpid(), attempt);
    if (!base) continue;
    if (!net->Start("vigilnet", {"--root", root, "--port-base", std::to_string(base)}, root + "/vigilnet.out"))
      return "vigilnet did not start";
    if (net->WaitOutput("vigilnet: serving", kWaitContentMs) && Vigilnet_Port(*net, "netsys") == base &&
        Vigilnet_Port(*net, "netview") == base - 2)
      return "";
    why = net->Output();
    net->Signal(SIGTERM);
    if (!net->Wait(10000)) net->Kill();
    net->pid = -1;
  }
  return "vigilnet: no ports: " + why;
}

class VigilOnTempRoot : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Root_InitAt(root.dir), 1); }
  void TearDown() override { StopChild(&vigil); }
  // Starts vigil on the root with the extra arguments; true once it printed
  // "Main init OK" (a failure names what it printed).
  ::testing::AssertionResult StartVigil(const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args{"--root", root.dir};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!vigil.Start("vigil", args, root.dir + "/vigil.out"))
      return ::testing::AssertionFailure() << "vigil did not start";
    if (!vigil.WaitOutput("Main init OK", kStartLimitMs))
      return ::testing::AssertionFailure() << vigil.Output();
    return ::testing::AssertionSuccess();
  }

  // Starts of the recorder in its output so far: a reset starts the program
  // again in the same process, which prints its start-up once more.
  int Starts() const {
    const std::string out = vigil.Output();
    int n = 0;
    for (size_t at = out.find("Main init OK"); at != std::string::npos; at = out.find("Main init OK", at + 1)) n++;
    return n;
  }
  // After a restart the recorder is up again: the same process printed one
  // more start than `before` (Starts() taken before the restart was asked).
  ::testing::AssertionResult WaitRestarted(int before, int wait_ms = 2 * kStartLimitMs) {
    // The process ends only if the restart failed (waited for, not looked
    // at: a restart from another thread than the first leaves that one a
    // zombie for a moment).
    if (!WaitFor([&] { return Starts() > before || vigil.Wait(0); }, wait_ms) || Starts() <= before)
      return ::testing::AssertionFailure() << "no start after the restart\n" << vigil.Output();
    return ::testing::AssertionSuccess();
  }

  // The record files on both internal disks, host paths, by name (start).
  std::vector<std::string> RecordFiles() const {
    namespace fs = std::filesystem;
    std::vector<std::string> v;
    for (const char *d : {"/hdda", "/hddb"}) {
      std::error_code ec;
      for (const auto &e : fs::directory_iterator(root.Path(d), ec))
        if (e.path().extension() == ".h264") v.push_back(e.path().string());
    }
    std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &b) {
      return fs::path(a).filename() < fs::path(b).filename();
    });
    return v;
  }

  TempRoot root;
  ChildProcess vigil;
};
