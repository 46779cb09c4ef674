// The outside panel simulator: a port served in external mode is taken over
// by the panelsim program, which answers on it and takes console commands.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/front_msg.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/frontpanel.h"
#include "platform/root.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_support.h"

TEST(PanelSimProgram, AttachesToAnExternalPortAnswersAndTakesConsoleCommands) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  FrontPanel_SetExternal(1);
  ASSERT_EQ(FrontPanel_StartSimulator(), 1);
  std::string out;
  EXPECT_EQ(Console_Execute("panel key 5", out), 0);  // nobody attached yet
  int fd = Dev_Open("/dev/ttyAMA3", O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);

  ChildProcess sim;
  ASSERT_TRUE(sim.Start("panelsim", {"--root", root.dir, "--version", "7"}, root.dir + "/panelsim.out"));
  ASSERT_TRUE(WaitFor([] { return FrontPanel_ExternalAttached() == 1; }, kWaitContentMs)) << sim.Output();

  FRONT_MSG sysok = FrontMsg_Make(FRONT_SYSOK, 0);
  ASSERT_EQ(Dev_Write(fd, &sysok, sizeof sysok), 4);
  std::vector<uint8_t> rx;
  FRONT_MSG m{};
  ASSERT_TRUE(Panel_ReadMsg(fd, &m, rx, 5000)) << sim.Output();
  EXPECT_EQ(m.Type, FRONT_SYSOK);
  EXPECT_EQ(m.Value, 7);
  for (int i = 0; i < 3; i++) ASSERT_TRUE(Panel_ReadMsg(fd, &m, rx, 5000));  // report and sensors

  ASSERT_EQ(Console_Execute("panel key 23", out), 1) << out;
  ASSERT_TRUE(Panel_ReadMsg(fd, &m, rx, 5000));
  EXPECT_EQ(m.Type, FRONT_MSG_KEY);
  EXPECT_EQ(m.Value, 23);
  ASSERT_EQ(Console_Execute("panel status", out), 1) << out;
  EXPECT_NE(out.find("version=7"), std::string::npos) << out;
  EXPECT_EQ(Console_Execute("panel key 999", out), 0);
  EXPECT_EQ(out, "key code must be 0-255");

  bool recorded = false;
  for (const auto &l : Event_ReadLines("panel")) recorded |= l == "recv SYSOK 0";
  EXPECT_TRUE(recorded);

  // The recorder side going away ends the outside simulator.
  Dev_Close(fd);
  FrontPanel_Stop();
  EXPECT_TRUE(sim.Wait(kWaitContentMs)) << sim.Output();
  FrontPanel_SetExternal(0);
}
