// Fixture for tests that drive vigil and vigilnet side by side on a root of
// their own, through the protocol: the board clock and the disks are set
// before vigil starts, vigilnet takes free loopback ports, and both are
// stopped in order at the end. Also reads what the recorder stored (record
// files, in start order) for comparison with what the daemon sends.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "platform/console.h"
#include "platform/root.h"
#include "tests/support/net_client.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

constexpr const char *kPairAdmin = "admin";
constexpr const char *kPairPassword = "24681357";  // factory password of a fresh root

class RecorderPair : public ::testing::Test {
 protected:
  static constexpr size_t kNameLen = 23;  // "YYYYMMDD_hhmmss_ps.h264"
  void SetUp() override { ASSERT_EQ(Root_InitAt(root.dir), 1); }
  void TearDown() override {
    StopChild(&net, 15000);
    StopChild(&vigil);
  }
  // Board with two disks of disk_mb whose clock reads board_now as vigil
  // starts; then both programs.
  void Start(time_t board_now, int disk_mb = 8192) {
    std::filesystem::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/board.conf")
        << "disk0_size_mb=" << disk_mb << "\ndisk1_size_mb=" << disk_mb << "\n";
    std::ofstream(root.dir + "/board/clock_offset") << (long long)board_now - (long long)time(nullptr) << "\n";
    StartPrograms();
  }
  // vigil, then vigilnet on free ports, on the board as it stands.
  void StartPrograms() {
    ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out"));
    ASSERT_TRUE(vigil.WaitOutput("Main init OK", kStartLimitMs)) << vigil.Output();
    if (port_block) {
      const std::string why = Vigilnet_StartOnPortBlock(&net, root.dir);
      ASSERT_TRUE(why.empty()) << why;
    } else {
      ASSERT_TRUE(net.Start("vigilnet", {"--root", root.dir, "--port-base", "0"}, root.dir + "/vigilnet.out"));
      ASSERT_TRUE(net.WaitOutput("vigilnet: serving", kWaitContentMs)) << net.Output();
    }
    port = PortOf("netsys");
    ASSERT_GT(port, 0) << net.Output();
  }
  uint16_t PortOf(const std::string &module) const { return Vigilnet_Port(net, module); }
  void Login(NetTestClient &c, const char *src = nullptr) {
    ASSERT_TRUE(c.Connect(port, src));
    ASSERT_EQ(c.Login(kPairAdmin, kPairPassword), LOGIN_OK) << net.Output();
    ASSERT_EQ(c.Receive(), VIEW_INFO);
    // Answered once the session thread serves (it has its configuration copy).
    ASSERT_TRUE(c.Send(HEART_BEAT, nullptr, 0));
    ASSERT_EQ(c.Receive(), HEART_BEAT);
  }
  // Reads a section through the protocol into out.
  void GetSection(NetTestClient &c, int32_t id, void *out, uint32_t size) {
    ASSERT_TRUE(c.Send(WANT_SYS_CONFIG, &id, 4));
    ASSERT_EQ(c.Receive(), WANT_SYS_CONFIG);
    ASSERT_EQ(c.last.size, 24 + size);
    EXPECT_EQ(NetMsg_ReadU32(c.last, 16), (uint32_t)id);
    ASSERT_EQ(NetMsg_Read(c.last, 20, out, size), 1);
  }
  // Sends a SETUP_CHANGED as the client does (section padded to 3132 bytes).
  void SendSection(NetTestClient &c, int32_t id, const void *data, uint32_t size) {
    static uint8_t payload[4 + 3132];
    std::memset(payload, 0, sizeof payload);
    std::memcpy(payload, &id, 4);
    std::memcpy(payload + 4, data, size);
    ASSERT_TRUE(c.Send(SETUP_CHANGED, payload, sizeof payload));
  }
  // Another client (vigilcli, as admin) applies set-file lines ("name =
  // value") to a section; "" when it was sent, else vigilcli's output.
  std::string SetLines(int32_t id, const std::string &lines) {
    const std::string file = root.dir + "/set" + std::to_string(id) + ".txt";
    std::ofstream(file) << lines;
    const int rc = RunProgram({"env", std::string("VIGIL_PASSWORD=") + kPairPassword,
                               TestBinDir() + "/vigilcli", "--host", "127.0.0.1", "--port",
                               std::to_string(port), "--user", kPairAdmin, "set", std::to_string(id), file},
                              file + ".out");
    return rc == 0 ? "" : ReadFileBytes(file + ".out") + " (status " + std::to_string(rc) + ")";
  }
  // Host paths of the record files on both disks, in start order.
  std::vector<std::string> RecordFiles() const {
    std::vector<std::string> v;
    for (const char *disk : {"/hdda", "/hddb"}) {
      std::error_code ec;
      for (const auto &e : std::filesystem::directory_iterator(root.Path(disk), ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() == kNameLen && n.compare(n.size() - 5, 5, ".h264") == 0) v.push_back(e.path().string());
      }
    }
    std::sort(v.begin(), v.end(), [](const std::string &a, const std::string &b) {
      return a.substr(a.size() - kNameLen) < b.substr(b.size() - kNameLen);
    });
    return v;
  }
  // The recorder's own name of a host path under the root ("/hdda/...").
  std::string BoardPath(const std::string &host) const {
    const std::string name = host.substr(host.size() - kNameLen);
    const std::string disk = host.substr(root.dir.size(), 5);
    return disk + "/" + name;
  }
  // True once vigil has closed its first file (the hour changed) and the
  // next one holds a frame: a file of its header alone (the moment between
  // its open and its first frame, longer on a busy machine) is left out of
  // the record lists.
  bool WaitClosedFile(int ms) {
    return WaitFor([&] {
      const std::vector<std::string> files = RecordFiles();
      if (files.size() < 2) return false;
      std::error_code ec;
      const uintmax_t size = std::filesystem::file_size(files[1], ec);
      return !ec && size > RECORD_HEADER_SIZE + IndexBlk_Size(0);
    }, ms);
  }
  // vigil records a minute before hour until its first file holds at least
  // min_bytes (about a second of every channel per MiB); then its clock is
  // set a second before the hour, which closes that file. Its host path.
  std::string StartWithAClosedFile(time_t hour, uintmax_t min_bytes = 2u << 20) {
    Start(hour - 60);
    if (HasFatalFailure()) return "";
    EXPECT_TRUE(WaitFor([&] { return !RecordFiles().empty(); }, kWaitContentMs)) << vigil.Output();
    EXPECT_TRUE(WaitFor([&] { return !RecordFiles().empty() && std::filesystem::file_size(RecordFiles()[0]) > min_bytes; },
                        kWaitContentMs));
    std::string reply;
    EXPECT_EQ(Console_Send("clock set " + std::to_string(hour - 1), reply), 1) << reply;
    EXPECT_TRUE(WaitClosedFile(10000)) << vigil.Output();
    return RecordFiles().empty() ? "" : RecordFiles()[0];
  }

  TempRoot root;
  ChildProcess vigil, net;
  uint16_t port = 0;
  // The daemon's ports as a client that knows only the command port finds
  // them (view and download below it), instead of any free ports.
  bool port_block = false;
};
