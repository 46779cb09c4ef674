// Starting and stopping manual recording on a running recorder: the
// front panel's record light follows recording (the panel simulator's state
// and its log of received messages), and every channel that joins the new
// file asks its encoder for an I-frame, so each channel's part of the file
// opens with an I-frame within a few frame times instead of after up to a
// whole group of pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/param_files.h"
#include "tests/support/record_files.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChannels = 16;
// The channels' first frames in the new file, counted in the frames of the
// other channels before them (not in time: a busy machine slows the
// encoder, not its order): with the I-frame request every channel starts
// within a few frames; waiting for each channel's next regular I-frame
// would spread them over nearly a whole GOP (25 frames, the channels'
// I-frames being spread evenly over it). At most half a GOP.
constexpr size_t kStartSpreadFrames = 12;

using RecordingStart = VigilOnTempRoot;

std::string PanelState() {
  std::string reply;
  return Console_Send("panel", reply) ? reply : std::string();
}

TEST_F(RecordingStart, RecordLightFollowsRecordingAndEveryChannelOpensWithAnIFrameAtOnce) {
  ASSERT_EQ(WriteParamFilesWithoutSchedule(root.dir), 1);  // recording only while asked
  ASSERT_TRUE(StartVigil());
  EXPECT_NE(PanelState().find("light_rec=0"), std::string::npos) << PanelState();
  std::string reply;
  // The record key of a locked recorder asks for a login first.
  ASSERT_EQ(Console_Send("login admin 24681357", reply), 1) << reply;
  ASSERT_EQ(Console_Send("key record", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([] { return PanelState().find("light_rec=1") != std::string::npos; }, 10000))
      << PanelState();
  // Recording goes on until every channel has frames in the file: a busy
  // machine may be slow to give one channel its first picture.
  std::string file;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(root.dir + "/hdda", ec))
          if (e.path().extension() == ".h264") file = e.path().string();
        if (file.empty()) return false;
        const std::vector<RecordedFrame> so_far = VideoFrames(file, false);
        std::set<uint32_t> channels;
        for (const RecordedFrame &f : so_far) channels.insert(f.channel);
        return channels.size() == kChannels && so_far.size() > 4 * kChannels;
      },
      20000))
      << file;
  ASSERT_EQ(Console_Send("key record", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([] { return PanelState().find("light_rec=0") != std::string::npos; }, 10000))
      << PanelState();

  // The panel got the record light on, then off, as LIGHT messages.
  std::vector<std::string> lights;
  for (const std::string &l : Event_ReadLines("panel")) {
    if (l.find("recv LIGHT 3") != std::string::npos) lights.push_back("on");
    if (l.find("recv LIGHT 6") != std::string::npos) lights.push_back("off");
  }
  ASSERT_GE(lights.size(), 2u);
  EXPECT_EQ(lights.front(), "on");
  EXPECT_EQ(lights.back(), "off");

  // Every channel's encoder was asked for an I-frame ...
  std::map<int, int> asked;
  for (const std::string &l : Event_ReadLines("mpp")) {
    int chn = -1;
    if (l.find(" idr request") != std::string::npos && std::sscanf(l.c_str(), "venc chn %d", &chn) == 1)
      asked[chn]++;
  }
  for (uint32_t c = 0; c < kChannels; c++) EXPECT_GE(asked[(int)c], 1) << "channel " << c + 1;

  // ... and each channel's part of the file opens with an I-frame, soon.
  const std::vector<RecordedFrame> frames = VideoFrames(file);
  ASSERT_GT(frames.size(), 4 * kChannels);
  std::map<uint32_t, size_t> first;
  for (size_t i = 0; i < frames.size(); i++) {
    if (first.count(frames[i].channel)) continue;
    first[frames[i].channel] = i;
    EXPECT_EQ(frames[i].type, I_PICTURE) << "channel " << frames[i].channel + 1 << " opens with a P-frame";
  }
  ASSERT_EQ(first.size(), kChannels);
  // For each channel, the most frames any other channel had in the file
  // before its first.
  std::string starts;
  size_t last = 0;
  for (const auto &[channel, at] : first) {
    std::map<uint32_t, size_t> before;
    for (size_t i = 0; i < at; i++) before[frames[i].channel]++;
    size_t most = 0;
    for (const auto &[other, n] : before) most = std::max(most, n);
    last = std::max(last, most);
    starts += " " + std::to_string(channel + 1) + ":" + std::to_string(most) + "/" + std::to_string(at);
  }
  EXPECT_LE(last, kStartSpreadFrames)
      << "first frame of each channel (most frames of another channel before it / frames into the file):" << starts;
}

}  // namespace
