// Fixture for tests that start the recorder program on a root of their
// own: the root is made the process's data root, vigil is started on it
// and waited for, and stopped in order (SIGTERM, then kill) at the end.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/root.h"
#include "tests/support/test_support.h"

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

// The port a vigilnet child printed for a module ("netsys", "netview",
// "netbackup", "intercom") in its last "listening on" line; 0 none.
inline uint16_t Vigilnet_Port(const ChildProcess &net, const std::string &module) {
  const std::string out = net.Output();
  const std::string key = "vigilnet: " + module + " listening on 127.0.0.1:";
  const size_t at = out.rfind(key);
  return at == std::string::npos ? 0 : (uint16_t)std::stoi(out.substr(at + key.size()));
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

  TempRoot root;
  ChildProcess vigil;
};
