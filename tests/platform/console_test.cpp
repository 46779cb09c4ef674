// Board console: commands registered in-process answer over the socket; the
// built-in events command reads the board event log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "platform/timezone.h"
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

// The event log through the console: times in this process's zone (in the
// recorder, the zone its files are named in), one module's lines, and an
// unknown module refused, so vigil-board exits non-zero.
TEST(BoardConsole, EventsShowLocalTimesAndRefuseUnknownModules) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  const char *old_tz = std::getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  ASSERT_EQ(TimeZone_Set(26), 1);  // UTC+8
  Clock_SetWall(86400);            // 1970-01-02 00:00:00 UTC
  Event_Write("main", "layout 4 group 1");
  Event_Write("disk", "pull sda");
  Event_Write("lab", "erase block 3");  // a module known only by its lines

  struct Case {
    const char *line;
    int ok;
    const char *pattern;  // whole reply
  } cases[] = {
      {"events main", 1, "1970-01-02 08:00:0[0-9]\\.[0-9]{3} \\+0800 layout 4 group 1\n"},
      {"events", 1,
       "1970-01-02 08:00:0[0-9]\\.[0-9]{3} \\+0800 main layout 4 group 1\n"
       "1970-01-02 08:00:0[0-9]\\.[0-9]{3} \\+0800 disk pull sda\n"
       "1970-01-02 08:00:0[0-9]\\.[0-9]{3} \\+0800 lab erase block 3\n"},
      {"events watchdog", 1, ""},  // known, nothing written yet
      {"events lab", 1, "1970-01-02 08:00:0[0-9]\\.[0-9]{3} \\+0800 erase block 3\n"},
      {"events nosuch", 0, "unknown module 'nosuch'; modules: (.* )?board .* watchdog"},
  };
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(Console_Execute(c.line, out), c.ok) << c.line;
    EXPECT_TRUE(std::regex_match(out, std::regex(c.pattern))) << c.line << ": " << out;
  }

  ASSERT_EQ(Console_Start(), 1);
  ChildProcess board;
  ASSERT_TRUE(board.Start("vigil-board", {"--root", root.dir, "events", "nosuch"}, root.dir + "/board.out"));
  ASSERT_TRUE(board.Wait(kWaitContentMs));
  EXPECT_EQ(WEXITSTATUS(board.status), 1) << board.Output();
  EXPECT_NE(board.Output().find("unknown module 'nosuch'"), std::string::npos) << board.Output();
  Console_Stop();
  if (old_tz) setenv("TZ", saved_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}
