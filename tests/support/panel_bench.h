// The panel simulator on a test root: board.conf written, the simulator
// running in the test process on the board's pseudo-terminal, optionally
// the recorder's side of the port open, and framed messages read from it.
// For the tests of the panel port, the panelsim program and the input
// thread's panel link.
#pragma once
#include <fcntl.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/front_msg.h"
#include "platform/clock.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/frontpanel.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

// Next whole panel message read from fd within timeout_ms; rx keeps the
// bytes read past it. false when none came.
inline bool Panel_ReadMsg(int fd, FRONT_MSG *m, std::vector<uint8_t> &rx, int timeout_ms) {
  const int64_t end = Clock_MonoMs() + timeout_ms;
  for (;;) {
    size_t used = 0;
    const int found = FrontMsg_Scan(rx.data(), rx.size(), m, &used);
    rx.erase(rx.begin(), rx.begin() + (long)used);
    if (found) return true;
    const int left = (int)(end - Clock_MonoMs());
    struct pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    uint8_t buf[64];
    const ssize_t n = Dev_Read(fd, buf, sizeof buf);
    if (n > 0) rx.insert(rx.end(), buf, buf + n);
  }
}

// A root with a board.conf and the simulator running; with open_port the
// port (/dev/ttyAMA3) open as the recorder opens it.
struct PanelBench {
  explicit PanelBench(const std::string &conf, bool open_port = true) {
    EXPECT_EQ(Root_InitAt(root.dir), 1);
    std::ofstream(root.Path("/board/board.conf")) << conf;
    FrontPanel_SetExternal(0);
    EXPECT_EQ(FrontPanel_StartSimulator(), 1);
    if (open_port) {
      fd = Dev_Open("/dev/ttyAMA3", O_RDWR | O_NOCTTY | O_NONBLOCK);
      EXPECT_GE(fd, 0);
    }
  }
  ~PanelBench() {
    if (fd >= 0) Dev_Close(fd);
    FrontPanel_Stop();
  }
  PanelBench(const PanelBench &) = delete;
  PanelBench &operator=(const PanelBench &) = delete;
  void Send(uint8_t type, uint8_t value) {
    FRONT_MSG m = FrontMsg_Make(type, value);
    ASSERT_EQ(Dev_Write(fd, &m, sizeof m), 4);
  }
  // Next whole message within timeout_ms; false when none came.
  bool Receive(FRONT_MSG *m, int timeout_ms = 3000) { return Panel_ReadMsg(fd, m, rx, timeout_ms); }
  void ExpectMessage(uint8_t type, uint8_t value) {
    FRONT_MSG m{};
    ASSERT_TRUE(Receive(&m)) << "no message, expected " << FrontMsg_TypeName(type);
    EXPECT_EQ(m.Type, type);
    EXPECT_EQ(m.Value, value) << FrontMsg_TypeName(type);
  }
  // What the simulator received, in order, as its event log names it.
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto &l : Event_ReadLines("panel")) {
      if (l.rfind("recv ", 0) == 0) out.push_back(l.substr(5));
    }
    return out;
  }
  TempRoot root;
  int fd = -1;
  std::vector<uint8_t> rx;
};
