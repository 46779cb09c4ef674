// A camera whose signal is cut on the board ("video cut 3") gives the
// decoder chip's no-signal picture everywhere the recorder shows or sends
// it: in its live-view window (monitor PNG), in the record file (decoded
// from the file) and in the network live stream (decoded from what vigilcli
// saved); "video restore 3" brings the camera's own picture back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/root.h"
#include "tests/support/h264_pictures.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/param_files.h"
#include "tests/support/record_files.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNoSignalRgb = 0x0000C8;  // the decoder chip's blue
constexpr const char *kAdminPassword = "24681357";
constexpr int kCut = 3;                      // the camera cut, numbered as on the panel

class CameraSignal : public VigilOnTempRoot {
 protected:
  void TearDown() override {
    StopChild(&net);
    VigilOnTempRoot::TearDown();
  }
  int Console(const std::string &line, std::string *reply = nullptr) {
    std::string r;
    const int ok = Console_Send(line, r);
    if (reply) *reply = r;
    return ok;
  }
  // The console's answers to the commands, one after the other.
  std::string Reports(const std::vector<std::string> &commands) {
    std::string all, reply;
    for (const std::string &c : commands) all += (Console(c, &reply) ? reply : c + ": no answer") + "\n";
    return all;
  }
  int Port(const std::string &module) {
    std::smatch m;
    const std::string out = net.Output();
    std::regex re("vigilnet: " + module + " listening on 127\\.0\\.0\\.1:([0-9]+)");
    return std::regex_search(out, m, re) ? std::stoi(m[1]) : 0;
  }
  // Pixel of window w (0-based) of the sixteen-window VGA layout, in its
  // upper left quarter: the camera's background, away from number and caption.
  Rgb WindowColour(int w, const std::string &name) {
    std::string reply;
    if (!Console("monitor 0 " + name, &reply)) return Rgb{-1, -1, -1};
    Picture pic;
    if (!ReadPng(root.dir + "/board/" + name, &pic) || pic.width != 1024) return Rgb{-1, -1, -1};
    return pic.At((uint32_t)(w % 4) * 256 + 64, (uint32_t)(w / 4) * 192 + 70);
  }
  // The network live stream of channel (1-16) for a second, decoded.
  std::vector<DecodedPicture> LiveStream(int channel, const std::string &name) {
    const std::string file = root.dir + "/" + name;
    ChildProcess cli;
    const bool started = cli.Start("vigilcli",
                                   {"--host", "127.0.0.1", "--port", std::to_string(Port("netsys")), "--view-port",
                                    std::to_string(Port("netview")), "--user", "admin", "live",
                                    std::to_string(channel), "1", file},
                                   root.dir + "/" + name + ".out", {std::string("VIGIL_PASSWORD=") + kAdminPassword});
    EXPECT_TRUE(started && cli.Wait(kWaitContentMs) && WIFEXITED(cli.status) && WEXITSTATUS(cli.status) == 0)
        << cli.Output();
    return DecodeH264(ReadFileBytes(file));
  }
  // The record file on the first disk.
  std::string RecordFile() {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(root.dir + "/hdda", ec)) {
      if (e.path().extension() == ".h264") return e.path().string();
    }
    return std::string();
  }
  ChildProcess net;
};

// Sample points of a decoded picture: the no-signal picture is one colour
// all over; the camera's own background shows in its upper left quarter.
YuvPixel Background(const DecodedPicture &p) { return p.At(p.width / 4, p.height / 7); }
YuvPixel Centre(const DecodedPicture &p) { return p.At(p.width / 2, p.height / 2); }

TEST_F(CameraSignal, ACutCameraShowsNoSignalInLiveViewRecordAndStreamUntilRestored) {
  ASSERT_EQ(WriteParamFilesWithoutSchedule(root.dir), 1);  // recording only while asked
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(net.Start("vigilnet", {"--root", root.dir, "--port-base", "0"}, root.dir + "/vigilnet.out"));
  std::string reply;
  ASSERT_EQ(Console("camera", &reply), 1) << reply;
  const std::vector<Rgb> colours = CameraColours(reply);
  ASSERT_EQ(colours.size(), 16u) << reply;
  const Rgb camera = colours[kCut - 1];
  const uint32_t camera_rgb = ((uint32_t)camera.r << 16) | ((uint32_t)camera.g << 8) | (uint32_t)camera.b;
  const Rgb blue{0, 0, 200};
  const YuvPixel blue_yuv = YuvOfRgb(kNoSignalRgb), camera_yuv = YuvOfRgb(camera_rgb);
  ASSERT_FALSE(NearYuv(blue_yuv, camera_yuv)) << "camera 3 must not look like the no-signal picture";

  // Recording runs before and after the cut (the record key of a locked
  // recorder asks for a login first).
  ASSERT_EQ(Console("login admin 24681357", &reply), 1) << reply;
  ASSERT_EQ(Console("key record", &reply), 1) << reply;
  // Before the cut camera 3 is in the file, more than ten frames from its
  // first I-frame on.
  auto camera_frames = [&] {
    size_t n = 0;
    for (const RecordedFrame &f : VideoFrames(RecordFile(), false))
      if (f.channel == (uint32_t)kCut - 1 && (n > 0 || f.type == I_PICTURE)) n++;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return fs::exists(RecordFile()) && camera_frames() > 10; }, kWaitContentMs))
      << Reports({"menu", "panel"}) << LastBytes(vigil.Output());
  ASSERT_TRUE(Near(WindowColour(kCut - 1, "before.png"), camera, 24));

  ASSERT_EQ(Console("video cut " + std::to_string(kCut), &reply), 1) << reply;
  EXPECT_TRUE(Near(WindowColour(kCut - 1, "cut.png"), blue, 24)) << "live view";
  EXPECT_TRUE(Near(WindowColour(kCut, "cut.png"), colours[kCut], 24)) << "the next camera keeps its picture";
  ASSERT_TRUE(net.WaitOutput("vigilnet: serving", kWaitContentMs)) << net.Output();
  // The stream goes over to the no-signal picture once the encoder has its
  // clip (a busy machine may take seconds to make it): a second of it is
  // taken again until its last picture is that.
  std::vector<DecodedPicture> cut_stream;
  ASSERT_TRUE(WaitFor(
      [&] {
        cut_stream = LiveStream(kCut, "cut.h264");
        return !cut_stream.empty() && NearYuv(Background(cut_stream.back()), blue_yuv);
      },
      kWaitContentMs))
      << "network stream";
  EXPECT_TRUE(NearYuv(Centre(cut_stream.back()), blue_yuv)) << "network stream";

  // The record file: camera 3's own picture first. A camera without a
  // signal is no longer recorded once the cameras are next looked at (every
  // three seconds); what the file took of it meanwhile ends with the
  // no-signal picture once the encoder gave that, never with the camera's
  // own picture after it (whether the no-signal picture came before the
  // look, the machine decides).
  ASSERT_EQ(Console("key record", &reply), 1) << reply;
  ASSERT_TRUE(WaitFor([&] { return Console("panel", &reply) && reply.find("light_rec=0") != std::string::npos; },
                      kWaitContentMs));
  const std::string extracted = root.dir + "/ch3.h264", info = root.dir + "/recinfo.out";
  ASSERT_EQ(RunProgram({TestBinDir() + "/recinfo", "-q", "--extract", std::to_string(kCut),
                        extracted, RecordFile()},
                       info),
            0)
      << ReadFileBytes(info);
  int errors = 0;
  const std::vector<DecodedPicture> recorded = DecodeH264(ReadFileBytes(extracted), &errors);
  ASSERT_GT(recorded.size(), 10u);
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(NearYuv(Background(recorded.front()), camera_yuv)) << "recorded before the cut";
  bool no_signal = false;
  for (size_t i = 0; i < recorded.size(); i++) {
    const bool blue_now = NearYuv(Background(recorded[i]), blue_yuv) && NearYuv(Centre(recorded[i]), blue_yuv);
    EXPECT_TRUE(blue_now || !no_signal) << "picture " << i << ": the camera's own after the no-signal picture";
    no_signal = no_signal || blue_now;
  }

  // Restored: the camera's picture in live view at once; its streams switch
  // back to its own clip the same way they switched to the no-signal clip.
  ASSERT_EQ(Console("video restore " + std::to_string(kCut), &reply), 1) << reply;
  EXPECT_TRUE(Near(WindowColour(kCut - 1, "restored.png"), camera, 24)) << "live view";
}

}  // namespace
