// A running recorder for the client library tests: vigil and vigilnet on a
// fresh test root with free loopback ports, started once per test suite
// (the recorder codes its camera clips at start) and stopped after it.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "tests/support/test_support.h"

constexpr int kRecorderStartMs = 40000;
constexpr const char *kAdminUser = "admin";
constexpr const char *kAdminPassword = "24681357";  // factory password of a test root

struct RunningRecorder {
  TempRoot root;
  ChildProcess vigil, net;
  int sys_port = 0, view_port = 0;

  static int PortOf(const std::string &out, const std::string &module) {
    std::smatch m;
    std::regex re("vigilnet: " + module + " listening on 127\\.0\\.0\\.1:([0-9]+)");
    return std::regex_search(out, m, re) ? std::stoi(m[1]) : 0;
  }
  // 1 when the loopback port is free now.
  static bool PortFree(int port) {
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
  // Before Start: the board's clock reads board_now as vigil starts, with
  // two disks of disk_mb.
  void SetBoard(time_t board_now, int disk_mb = 8192) {
    std::filesystem::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/board.conf")
        << "disk0_size_mb=" << disk_mb << "\ndisk1_size_mb=" << disk_mb << "\n";
    std::ofstream(root.dir + "/board/clock_offset") << (long long)board_now - (long long)time(nullptr) << "\n";
  }
  // Starts both programs; an empty text when they serve, else why not. The
  // client derives the view port from the command port (command - 2), so
  // the daemon gets a block of four free ports rather than any free ports.
  std::string Start() {
    if (!vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out"))
      return "vigil did not start";
    if (!vigil.WaitOutput("Main init OK", kRecorderStartMs)) return "vigil: " + vigil.Output();
    std::string why;
    for (int attempt = 0; attempt < 8; attempt++) {
      const int base = 20002 + (int)((getpid() * 97 + attempt * 4099) % 40000);
      if (!PortFree(base - 2) || !PortFree(base - 1) || !PortFree(base) || !PortFree(base + 1)) continue;
      if (!net.Start("vigilnet", {"--root", root.dir, "--port-base", std::to_string(base)},
                     root.dir + "/vigilnet.out"))
        return "vigilnet did not start";
      if (net.WaitOutput("vigilnet: serving", 15000)) {
        sys_port = PortOf(net.Output(), "netsys");
        view_port = PortOf(net.Output(), "netview");
        if (sys_port == base && view_port == base - 2) return "";
      }
      why = net.Output();
      net.Signal(SIGTERM);
      if (!net.Wait(10000)) net.Kill();
      net.pid = -1;
    }
    return "vigilnet: no ports: " + why;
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
