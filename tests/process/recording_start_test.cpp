// Starting and stopping manual recording on a running recorder: the
// front panel's record light follows recording (the panel simulator's state
// and its log of received messages), the recorder asks the encoder of
// every channel that joins the new file for an I-frame, all of them
// together as the file begins, and each channel's part of the file opens
// with an I-frame. How much sooner the channels start for the request is
// no matter of a test (a busy machine decides it): recstartbench measures it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
  ASSERT_TRUE(WaitFor([] { return PanelState().find("light_rec=1") != std::string::npos; }, kWaitContentMs))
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
      kWaitContentMs))
      << file;
  ASSERT_EQ(Console_Send("key record", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([] { return PanelState().find("light_rec=0") != std::string::npos; }, kWaitContentMs))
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

  // The encoder's record of the I-frame requests (written as each comes):
  // the first requests after the start are one for every channel, made
  // together as the file began, before any channel was asked again. The
  // stop ends the requests: none follows the record key's second press.
  std::vector<int> asked;
  bool stopped = false;
  for (const EventLine &l : Event_Read("")) {
    if (l.category == "main" && l.text == "manual record off") stopped = true;
    int chn = -1;
    if (l.category == "mpp" && l.text.find(" idr request") != std::string::npos &&
        std::sscanf(l.text.c_str(), "venc chn %d", &chn) == 1) {
      EXPECT_FALSE(stopped) << "channel " << chn + 1 << " asked after the stop";
      asked.push_back(chn);
    }
  }
  ASSERT_GE(asked.size(), kChannels);
  const std::set<int> together(asked.begin(), asked.begin() + kChannels);
  EXPECT_EQ(together.size(), kChannels) << "a channel asked twice before another was asked once";
  for (uint32_t c = 0; c < kChannels; c++) EXPECT_EQ(together.count((int)c), 1u) << "channel " << c + 1;

  // ... and each channel's part of the file opens with an I-frame.
  const std::vector<RecordedFrame> frames = VideoFrames(file);
  ASSERT_GT(frames.size(), 4 * kChannels);
  std::set<uint32_t> opened;
  for (const RecordedFrame &f : frames) {
    if (!opened.insert(f.channel).second) continue;
    EXPECT_EQ(f.type, I_PICTURE) << "channel " << f.channel + 1 << " opens with a P-frame";
  }
  EXPECT_EQ(opened.size(), kChannels);
}

}  // namespace
