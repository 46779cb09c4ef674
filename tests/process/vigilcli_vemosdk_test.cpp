// The command-line client working through the client library against a
// running recorder: live windows of chosen channels saved as BMP and PNG
// after N seconds, and a channel recorded on this computer as a record file
// that the record-file checker passes and the local player plays.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "tests/support/recorder_fixture.h"
#include "tests/support/test_support.h"

namespace {

class VigilCliLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rec.Start(), ""); }
  int Run(const std::string &program, const std::vector<std::string> &args, std::string *out) {
    ChildProcess p;
    if (!p.Start(program, args, rec.root.dir + "/" + program + ".out",
                 {std::string("VIGIL_PASSWORD=") + kAdminPassword}))
      return -1;
    const bool ended = p.Wait(kWaitContentMs);
    *out = p.Output();
    return ended && WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
  }
  std::vector<std::string> Login() {
    return {"--host", "127.0.0.1", "--port", std::to_string(rec.sys_port), "--user", kAdminUser};
  }
  RunningRecorder rec;
};

TEST_F(VigilCliLibrary, ViewSavesEachWindowAsBmpAndPngAndRecordWritesACheckedFile) {
  std::vector<std::string> args = Login();
  const std::string dir = rec.root.dir + "/pictures";  // made by the client
  args.insert(args.end(), {"view", "2,9", "2", dir});
  std::string out;
  ASSERT_EQ(Run("vigilcli", args, &out), 0) << out;
  for (int ch : {2, 9}) {
    const std::string bmp = ReadFileBytes(dir + "/ch" + std::to_string(ch) + ".bmp");
    ASSERT_GT(bmp.size(), 54u) << out;
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    uint16_t bits = 0;
    std::memcpy(&bits, bmp.data() + 28, 2);
    EXPECT_EQ(bits, 24);
    size_t lit = 0;  // a camera picture, not a cleared window
    for (size_t i = 54; i < bmp.size(); i++) lit += bmp[i] != 0 ? 1 : 0;
    EXPECT_GT(lit, (bmp.size() - 54) / 2) << "channel " << ch;
    const std::string png = ReadFileBytes(dir + "/ch" + std::to_string(ch) + ".png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
  }
  const std::string file = rec.root.dir + "/cli3.h264";
  args = Login();
  args.insert(args.end(), {"record", "3", "2", file});
  ASSERT_EQ(Run("vigilcli", args, &out), 0) << out;
  EXPECT_EQ(Run("recinfo", {"-q", file}, &out), 0) << out;
  args = Login();
  args.insert(args.end(), {"record", "17", "2", file});
  EXPECT_EQ(Run("vigilcli", args, &out), 2) << out;  // channels 1-16 through the library: usage

  // The recorded file played back through the library to its end (the
  // player stops there, well before the seconds given): channel 3's window
  // and snapshot saved.
  const std::string played = rec.root.dir + "/played";
  EXPECT_EQ(Run("vigilcli", {"play", file, "20", played}, &out), 0) << out;
  EXPECT_NE(out.find("played to its end"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(played + "/ch3.png").substr(1, 3), "PNG") << out;
  EXPECT_EQ(ReadFileBytes(played + "/ch3.bmp").substr(0, 2), "BM") << out;
  EXPECT_TRUE(ReadFileBytes(played + "/ch1.png").empty()) << "channel 1 was not recorded";
  EXPECT_EQ(Run("vigilcli", {"play", rec.root.dir + "/missing.h264", "1", played}, &out), 1) << out;
}

}  // namespace
