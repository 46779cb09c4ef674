// Command layer: commands are recorded with their status, harmless ones act
// inside the root only, nothing reaches a shell.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/command.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

TEST(CommandLayer, RecordsEveryCommandWithItsStatus) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  EXPECT_EQ(Cmd_Run({"modprobe", "usb-storage"}), 0);
  EXPECT_EQ(Cmd_Run({"no-such-program", "x"}), 127);
  auto lines = Event_ReadLines("cmd");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "modprobe usb-storage -> 0");
  EXPECT_EQ(lines[1], "no-such-program x -> 127");
}

TEST(CommandLayer, FileCommandsActInsideTheRootOnly) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  EXPECT_EQ(Cmd_Run({"mkdir", "-p", "/hdda/sub"}), 0);
  EXPECT_TRUE(fs::is_directory(root.dir + "/hdda/sub"));
  // A user-entered string with shell syntax is only an odd file name.
  EXPECT_EQ(Cmd_Run({"mkdir", "/tmp/a;touch b"}), 0);
  EXPECT_TRUE(fs::is_directory(root.dir + "/tmp/a;touch b"));
  EXPECT_NE(Cmd_Run({"mkdir", "/../escape"}), 0);
  EXPECT_FALSE(fs::exists(fs::path(root.dir).parent_path() / "escape"));
  EXPECT_EQ(Cmd_Run({"rm", "-rf", "/hdda/sub"}), 0);
  EXPECT_FALSE(fs::exists(root.dir + "/hdda/sub"));
}

TEST(CommandLayer, RegisteredSimulationTakesOver) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  ASSERT_EQ(Cmd_RegisterSim("fakeprog", [](const CmdArgs &a) { return (int)a.size(); }), 1);
  EXPECT_EQ(Cmd_Run({"/sbin/fakeprog", "a", "b"}), 3);
}
