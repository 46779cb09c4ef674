// A running recorder for the client library tests: vigil and vigilnet on a
// fresh test root with free loopback ports, started once per test suite
// (the recorder codes its camera clips at start) and stopped after it.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

constexpr int kRecorderStartMs = 40000;
constexpr const char *kAdminUser = "admin";
constexpr const char *kAdminPassword = "24681357";  // factory password of a test root

struct RunningRecorder {
  TempRoot root;
  ChildProcess vigil, net;
  int sys_port = 0, view_port = 0;
  std::vector<std::string> vigil_env;  // before Start: "K=V" entries for vigil

  // Before Start: the board's clock reads board_now as vigil starts, with
  // two disks of disk_mb.
  void SetBoard(time_t board_now, int disk_mb = 8192) {
    std::filesystem::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/board.conf")
        << "disk0_size_mb=" << disk_mb << "\ndisk1_size_mb=" << disk_mb << "\n";
    std::ofstream(root.dir + "/board/clock_offset") << (long long)board_now - (long long)time(nullptr) << "\n";
  }
  // Starts both programs; an empty text when they serve, else why not. The
  // client derives the view and download ports from the command port, so
  // the daemon gets a block of four free ports rather than any free ports.
  std::string Start() {
    if (!vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out", vigil_env))
      return "vigil did not start";
    if (!vigil.WaitOutput("Main init OK", kRecorderStartMs)) return "vigil: " + vigil.Output();
    const std::string why = Vigilnet_StartOnPortBlock(&net, root.dir);
    sys_port = Vigilnet_Port(net, "netsys");
    view_port = Vigilnet_Port(net, "netview");
    return why;
  }
  ~RunningRecorder() {
    for (ChildProcess *c : {&net, &vigil}) {
      if (c->pid > 0) {
        c->Signal(SIGTERM);
        if (!c->Wait(10000)) c->Kill();
      }
    }
  }
};

// A test suite against one running recorder, started once for the suite
// (start_error says why it does not serve, empty when it does), with a
// folder for the library's WAV device under its root.
class RecorderSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rec = new RunningRecorder;
    start_error = rec->Start();
    wave_dir = rec->root.dir + "/wave";
    ::mkdir(wave_dir.c_str(), 0755);
  }
  static void TearDownTestSuite() {
    delete rec;
    rec = nullptr;
  }
  static inline RunningRecorder *rec = nullptr;
  static inline std::string start_error, wave_dir;
};
