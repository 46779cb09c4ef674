// A recorder start on a machine whose start cache already holds the coded
// camera clips codes none of them: the second of two starts on fresh data
// roots sharing one cache loads all its clips. (The CPU of cold and warm
// starts is measured by tools/startbench, not here.)
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>

#include "platform/console.h"
#include "platform/root.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

struct ClipCounts {
  int coded = -1, loaded = -1, pending = -1;
};

// The encoder's clip counters once no channel waits for its clip.
ClipCounts ReadyClips(const std::string &root) {
  ClipCounts c;
  EXPECT_EQ(Root_InitAt(root), 1);
  WaitFor(
      [&] {
        std::string reply;
        if (!Console_Send("encoder", reply)) return false;
        std::smatch m;
        if (!std::regex_search(reply, m, std::regex("clips ([0-9]+) .* ([0-9]+) loaded .* ([0-9]+) pending")))
          return false;
        c = ClipCounts{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
        return c.pending == 0 && reply.find(" waiting ") == std::string::npos;
      },
      kStartLimitMs);
  return c;
}

TEST(WarmStart, TheSecondStartLoadsEveryClipTheFirstCoded) {
  TempRoot cache, first_root, second_root;
  const std::string env = "VIGIL_CACHE_DIR=" + cache.dir;
  ChildProcess first, second;
  ASSERT_TRUE(first.Start("vigil", {"--root", first_root.dir}, first_root.dir + "/vigil.out", {env}));
  ASSERT_TRUE(first.WaitOutput("Main init OK", kStartLimitMs)) << first.Output();
  const ClipCounts cold = ReadyClips(first_root.dir);
  StopChild(&first);
  EXPECT_EQ(cold.loaded, 0);
  ASSERT_GT(cold.coded, 0);

  ASSERT_TRUE(second.Start("vigil", {"--root", second_root.dir}, second_root.dir + "/vigil.out", {env}));
  ASSERT_TRUE(second.WaitOutput("Main init OK", kStartLimitMs)) << second.Output();
  const ClipCounts warm = ReadyClips(second_root.dir);
  StopChild(&second);
  EXPECT_EQ(warm.coded, 0);
  EXPECT_EQ(warm.loaded, cold.coded);
  EXPECT_EQ(second.Output().find("damaged"), std::string::npos) << second.Output();
}

}  // namespace
