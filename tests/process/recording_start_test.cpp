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
// The channels' first frames in the new file, by the time the recorder
// stamped them: with the I-frame request every channel starts within a few
// frame times; waiting for each channel's next regular I-frame would spread
// them over nearly a whole GOP (25 frame times of 40 ms, the channels'
// I-frames being spread evenly over it). Half a GOP leaves a busy machine
// room for a channel whose picture comes late.
constexpr uint32_t kStartSpreadMs = 500;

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
  const uint32_t t0 = frames[0].pts;
  std::string starts;
  uint32_t last = 0;
  for (const auto &[channel, at] : first) {
    const uint32_t ms = frames[at].pts - t0;
    last = std::max(last, ms);
    starts += " " + std::to_string(channel + 1) + ":" + std::to_string(ms) + "ms/" + std::to_string(at);
  }
  EXPECT_LT(last, kStartSpreadMs) << "first frame of each channel (ms after the file's first, frames into the file):"
                                  << starts;
}

}  // namespace
