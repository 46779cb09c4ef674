// The client in C of the README: the same text in the README and in the
// program the build makes, and that program run against the recorder saves
// a picture of channel 1's camera.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/recorder_fixture.h"
#include "tests/support/play_fixture.h"
#include "tests/support/test_support.h"

namespace {

TEST(CClient, TheReadmeShowsTheProgramTheBuildMakes) {
  const std::string program = ReadFileBytes(TestSourceDir() + "/tests/sdk_lib/c_client/live_picture.c");
  const std::string readme = ReadFileBytes(TestSourceDir() + "/README.md");
  ASSERT_FALSE(program.empty());
  // The README indents code blocks by four spaces.
  std::string indented;
  size_t at = 0;
  while (at < program.size()) {
    const size_t nl = program.find('\n', at);
    const std::string line = program.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    indented += (line.empty() ? "" : "    ") + line + "\n";
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  EXPECT_NE(readme.find(indented), std::string::npos) << "README.md must show tests/sdk_lib/c_client/live_picture.c";
}

TEST(CClient, SavesAPictureOfChannelOneFromTheRecorder) {
  RunningRecorder rec;
  ASSERT_EQ(rec.Start(), "");
  const std::string png = rec.root.dir + "/live1.png";
  ChildProcess p;
  ASSERT_TRUE(p.Start("vemo_c_example", {"127.0.0.1", std::to_string(rec.sys_port), kAdminPassword, png},
                      rec.root.dir + "/c.out"));
  ASSERT_TRUE(p.Wait(kWaitContentMs));
  ASSERT_TRUE(WIFEXITED(p.status));
  EXPECT_EQ(WEXITSTATUS(p.status), 0) << p.Output();
  const std::string bytes = ReadFileBytes(png);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

}  // namespace
