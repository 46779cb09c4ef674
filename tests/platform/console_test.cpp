// Board console: commands registered in-process answer over the socket.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {
int CmdEcho(const std::vector<std::string> &w, std::string &out) {
  if (w.size() < 2) {
    out = "nothing to echo";
    return 0;
  }
  out = w[1];
  return 1;
}
}  // namespace

TEST(BoardConsole, AnswersRegisteredCommandsOverTheSocket) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  ASSERT_EQ(Console_Register("echo", "<word>", CmdEcho), 1);
  ASSERT_EQ(Console_Start(), 1);
  std::string reply;
  EXPECT_EQ(Console_Send("echo hello", reply), 1);
  EXPECT_EQ(reply, "hello\n");
  EXPECT_EQ(Console_Send("echo", reply), 0);
  EXPECT_EQ(reply, "nothing to echo");
  EXPECT_EQ(Console_Send("bogus", reply), 0);
  EXPECT_EQ(reply, "unknown command bogus");
  EXPECT_EQ(Console_Send("clock set 1700000000", reply), 1);
  EXPECT_NEAR((double)Clock_WallNow(), 1700000000.0, 2.0);
  Console_Stop();
  EXPECT_EQ(Console_Send("help", reply), 0);
}
