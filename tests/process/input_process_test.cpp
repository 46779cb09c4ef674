// The input thread of a running recorder: messages written into the panel
// FIFO reach the panel (three times when it does not echo), keys of the
// panel, the remote and the mouse, driven through the board console, are
// posted to the main loop, and the console's account of the key path
// ("input") says settled only once what was sent has been handled.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/front_msg.h"
#include "tools/menu_driver.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kStartLimitMs = 40000;

class InputProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out"));
    ASSERT_TRUE(vigil.WaitOutput("Main init OK", kStartLimitMs)) << vigil.Output();
  }
  void TearDown() override {
    if (vigil.pid > 0) {
      vigil.Signal(SIGTERM);
      if (!vigil.Wait(kWaitContentMs)) vigil.Kill();
    }
  }
  // Writes one panel message into the FIFO as another program would.
  void WriteFifo(uint8_t type, uint8_t value) {
    int fd = open(root.Path("/home/fifo_front").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    FRONT_MSG m = FrontMsg_Make(type, value);
    ASSERT_EQ(write(fd, &m, sizeof m), 4);
    close(fd);
  }
  static int Count(const char *category, const std::string &line) {
    int n = 0;
    for (const auto &l : Event_ReadLines(category)) n += l == line;
    return n;
  }
  // Keys the input thread posted to the main loop's mailbox (one that its
  // kept keys left no room for counts too: it was translated and posted).
  static int Posted(const std::string &key) {
    int n = 0;
    for (const auto &l : Event_ReadLines("input")) n += l == key || l == key + " dropped";
    return n;
  }
  TempRoot root;
  ChildProcess vigil;
};

}  // namespace

TEST_F(InputProcess, FifoMessageReachesThePanel) {
  WriteFifo(FRONT_MSG_ALARMOUT, 0x5A);
  std::string reply;
  EXPECT_TRUE(WaitFor([&] {
    return Console_Send("panel", reply) == 1 && reply.find("alarmout=0x5A") != std::string::npos;
  }, kWaitContentMs)) << reply;
  EXPECT_EQ(Count("panel", "recv ALARMOUT 90"), 1);
}

TEST_F(InputProcess, UnechoedFifoMessageIsWrittenThreeTimes) {
  std::string reply;
  ASSERT_EQ(Console_Send("panel echo LIGHT off", reply), 1) << reply;
  WriteFifo(FRONT_MSG_LIGHT, FRONT_LIGHT_ALARM_ON);
  EXPECT_TRUE(WaitFor([&] { return Count("input", "panel message LIGHT 2 dropped: no echo after 3 writes") == 1; },
                      kWaitContentMs));
  EXPECT_EQ(Count("panel", "recv LIGHT 2"), 3);
}

TEST_F(InputProcess, PanelRemoteAndMouseKeysArePostedToTheMainLoop) {
  std::string reply;
  ASSERT_EQ(Console_Send("key ch12", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([&] { return Posted("key 50 source 2") == 1; }, kWaitContentMs));
  ASSERT_EQ(Console_Send("ir 0x1B", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([&] { return Posted("key 8 source 2") == 1; }, kWaitContentMs));
  ASSERT_EQ(Console_Send("mouse click right", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([&] { return Posted("key 145 source 1") == 1; }, kWaitContentMs));
  // The pointer starts in the middle and moves where it is sent.
  ASSERT_EQ(Console_Send("mouse move 300 200", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([&] {
    return Console_Send("mouse", reply) == 1 && reply.find("x=300\ny=200") != std::string::npos;
  }, 10000)) << reply;
  ASSERT_EQ(Console_Send("mouse unplug", reply), 1) << reply;
  EXPECT_EQ(Console_Send("mouse click", reply), 0);
  ASSERT_EQ(Console_Send("mouse plug", reply), 1) << reply;
  EXPECT_TRUE(WaitFor([&] { return Console_Send("mouse click", reply) == 1; }, kWaitContentMs)) << reply;
  EXPECT_TRUE(WaitFor([&] { return Posted("key 144 source 1") >= 1; }, kWaitContentMs));
}

TEST_F(InputProcess, OnceTheKeyPathIsSettledWhatEachKeyDidIsThereAtOnce) {
  // Each row is sent, then the account is waited for; what the row did is
  // looked at right then, without waiting for it.
  const struct {
    const char *command;
    const char *then;  // the console command whose reply shows it
    const char *shows;
  } rows[] = {
      {"key menu", "menu", "page 43 SETUP_LOGIN\ncursor 3\n"},  // locked: the login page, on Cancel
      {"mouse move 300 200", "mouse", "x=300\ny=200"},           // two packets, two moves
      {"ir 0x11", "menu", "cursor 0\n"},                          // the remote's down: round to the name
      {"key down", "menu", "cursor 1\n"},                         // the password
      {"key enter", "menu", "widget 5\n"},                        // its pop-up
      {"key menu", "menu", "widget none\n"},                      // closed again
      {"ir 0x0E", "menu", "visit 0\n"},                           // the remote's menu key: live view back
      {"mouse click right", "menu", "page 0 SETUP_SHORTCUT"},     // the short-cut list opens while locked too
  };
  std::string reply;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.command);
    ASSERT_EQ(Console_Send(r.command, reply), 1) << reply;
    ASSERT_TRUE(MenuDriver::WaitSettled()) << MenuDriver::Menu();
    ASSERT_EQ(Console_Send(r.then, reply), 1) << reply;
    EXPECT_NE(reply.find(r.shows), std::string::npos) << reply;
  }
  // Every record sent was handled, every message posted done with.
  ASSERT_EQ(Console_Send("input", reply), 1) << reply;
  auto value = [&](const std::string &name) {
    const size_t at = reply.find(name + " ");
    if (at == std::string::npos) return std::string("?");
    const size_t from = at + name.size() + 1;
    return reply.substr(from, reply.find('\n', from) - from);
  };
  EXPECT_EQ(value("mouse_handled"), value("mouse_sent")) << reply;
  EXPECT_EQ(value("ir_handled"), "2") << reply;
  EXPECT_EQ(value("panel_keys_handled"), value("panel_keys_sent")) << reply;
  EXPECT_EQ(value("main_done"), value("main_posted")) << reply;
  EXPECT_EQ(value("setup_done"), value("setup_posted")) << reply;
  EXPECT_EQ(value("visit_phase"), "ready") << reply;
}
