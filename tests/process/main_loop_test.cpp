// The live view of a running recorder driven through the board console as a
// person would: front-panel keys (prefix and digit, split, step, sequence,
// record), the mouse (double click, drag) and the power command. Every step
// saves the VGA monitor as PNG and checks what it shows; the main loop's
// board events and the system log confirm layouts, zoom and recording.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_format.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr int kStepLimitMs = kWaitContentMs;  // a step that must come: the wait ends when it does


class MainLoop : public VigilOnTempRoot {
 protected:
  void Start() {
    ASSERT_TRUE(StartVigil());
    std::string reply;
    // Keys count once the main loop runs; the mouse once the input thread
    // has put the pointer in the middle of the screen.
    ASSERT_TRUE(WaitFor([] { return !MainEvents("main loop").empty(); }, kStepLimitMs));
    ASSERT_TRUE(WaitFor(
        [&] { return Console_Send("mouse status", reply) == 1 && reply.find("x=512\ny=384") != std::string::npos; },
        kStepLimitMs))
        << reply;
    ASSERT_EQ(Console_Send("camera", reply), 1) << reply;
    colours = CameraColours(reply);
    ASSERT_EQ(colours.size(), 16u) << reply;
  }
  static std::vector<std::string> MainEvents(const std::string &text) {
    std::vector<std::string> out;
    for (const std::string &l : Event_ReadLines("main"))
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  // Runs a console command and waits until the main loop has logged `text`
  // once more than before.
  static bool DoAndWait(const std::string &command, const std::string &text) {
    const size_t before = MainEvents(text).size();
    std::string reply;
    if (Console_Send(command, reply) != 1) {
      ADD_FAILURE() << command << ": " << reply;
      return false;
    }
    return WaitFor([&] { return MainEvents(text).size() > before; }, kStepLimitMs);
  }
  static std::string Layout(int split, int group) {
    return "layout " + std::to_string(split) + " group " + std::to_string(group);
  }
  // Saves the VGA monitor as <name>.png under the root's board directory.
  Picture Monitor(const std::string &name) {
    std::string reply;
    EXPECT_EQ(Console_Send("monitor 0 " + name + ".png", reply), 1) << reply;
    Picture pic;
    EXPECT_TRUE(ReadPng(root.dir + "/board/" + name + ".png", &pic)) << name;
    if (const char *dir = std::getenv("VIGIL_MONITOR_DIR")) {
      std::error_code ec;  // kept for a person to look at; a failed copy fails nothing
      std::filesystem::copy_file(root.dir + "/board/" + name + ".png", std::string(dir) + "/" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    return pic;
  }
  // The monitor shows `count` channels from `first` (0-based) in a side x
  // side grid over the screen: each cell shows its camera's background
  // below the title, and the grid line right of the first column is white.
  void ExpectCells(const Picture &pic, int side, int first, int count, const std::string &what) {
    ASSERT_EQ(pic.width, 1024u) << what;
    ASSERT_EQ(pic.height, 768u) << what;
    const uint32_t cw = 1024 / (uint32_t)side, ch = 768 / (uint32_t)side;
    for (int i = 0; i < count; i++) {
      const uint32_t x = (uint32_t)(i % side) * cw + cw / 5, y = (uint32_t)(i / side) * ch + ch * 2 / 5;
      const Rgb got = pic.At(x, y);
      EXPECT_TRUE(Near(got, colours[(size_t)(first + i)], 24))
          << what << " cell " << i << " shows " << got.r << "," << got.g << "," << got.b << " not channel "
          << first + i + 1;
    }
    EXPECT_TRUE(Near(pic.At(0, 100), Rgb{255, 255, 255}, 8)) << what << ": the grid's left line";
  }

  std::vector<Rgb> colours;
};

TEST_F(MainLoop, ChannelKeysShowTheirChannelAndTheSplitKeyCyclesTheLayouts) {
  Start();
  ExpectCells(Monitor("00_start"), 4, 0, 16, "start");
  // "+10" then 3: channel 13 full screen.
  std::string reply;
  ASSERT_EQ(Console_Send("key plus10", reply), 1) << reply;
  ASSERT_TRUE(DoAndWait("key 3", Layout(80, 13))) << vigil.Output();
  ExpectCells(Monitor("01_ch13"), 1, 12, 1, "channel 13");
  // The channel keys by their names, ch1 to ch16 alike.
  const struct {
    const char *key;
    int channel;
  } named[] = {{"ch5", 5}, {"ch12", 12}, {"ch1", 1}};
  for (const auto &k : named) {
    ASSERT_TRUE(DoAndWait(std::string("key ") + k.key, Layout(80, k.channel))) << k.key;
    ExpectCells(Monitor(std::string("01_") + k.key), 1, k.channel - 1, 1, k.key);
  }
  // The split key from one window: 4 (groups 1-4), 9 (groups 1-2), 16, 1.
  const struct {
    int split, group, side, first, count;
  } cycle[] = {{82, 1, 2, 0, 4}, {82, 2, 2, 4, 4}, {82, 3, 2, 8, 4}, {82, 4, 2, 12, 4}, {85, 1, 3, 0, 9},
               {85, 2, 3, 9, 7}, {88, 1, 4, 0, 16}, {80, 1, 1, 0, 1}};
  int n = 2;
  for (const auto &c : cycle) {
    const std::string what = Layout(c.split, c.group);
    ASSERT_TRUE(DoAndWait("key split", what)) << what;
    char name[32];
    std::snprintf(name, sizeof name, "%02d_split_%d_%d", n++, c.split, c.group);
    ExpectCells(Monitor(name), c.side, c.first, c.count, what);
  }
}

TEST_F(MainLoop, StepKeysWrapAndTheSequenceKeyStepsAtTheConfiguredInterval) {
  Start();
  // From sixteen windows the split key gives channel 1 full screen; the
  // step keys wrap: channel 1 back to 16, forward to 1.
  ASSERT_TRUE(DoAndWait("key split", Layout(80, 1))) << vigil.Output();
  std::string reply;
  ASSERT_TRUE(DoAndWait("key left", Layout(80, 16)));
  ExpectCells(Monitor("10_left_wraps"), 1, 15, 1, "left from 1");
  ASSERT_TRUE(DoAndWait("key right", Layout(80, 1)));
  // The sequence key: once the board clock has gone past the interval (4 s
  // by factory setting) from the round's start, the channel steps on. The
  // clock jumps until two steps show (the first jump may only start a
  // round; a busy machine may show a step only after the next jump, and
  // the running clock steps on by itself too): each step shows the next
  // channel, from channel 1 on.
  ASSERT_EQ(Console_Send("key up", reply), 1) << reply;
  const size_t before = MainEvents("layout 80 group ").size();
  const int64_t end = SteadyMs() + kWaitContentMs;
  while (MainEvents("layout 80 group ").size() < before + 2 && SteadyMs() < end) {
    const size_t seen = MainEvents("layout 80 group ").size();
    ASSERT_EQ(Console_Send("clock", reply), 1) << reply;
    const long long now = std::atoll(reply.c_str());
    ASSERT_EQ(Console_Send("clock set " + std::to_string(now + 10), reply), 1) << reply;
    WaitFor([&] { return MainEvents("layout 80 group ").size() > seen; }, 400);
  }
  auto steps = [] {
    std::vector<int> groups;
    for (const std::string &l : MainEvents("layout 80 group ")) groups.push_back(std::atoi(l.c_str() + l.rfind(' ') + 1));
    return groups;
  };
  const std::vector<int> shown = steps();
  ASSERT_GE(shown.size(), before + 2) << "sequence steps";
  for (size_t k = before; k < shown.size(); k++)
    EXPECT_EQ(shown[k], (int)((k - before + 1) % 16) + 1) << "sequence step " << k - before + 1;
  // The picture shows the channel of the last step (taken again if the
  // running clock stepped on while it was made).
  int at = 0;
  const Picture pic = TakeUntil(
      [&] {
        at = steps().back();
        return Monitor("11_sequence");
      },
      [&](const Picture &) { return steps().back() == at; }, kWaitContentMs);
  ExpectCells(pic, 1, at - 1, 1, "sequence at channel " + std::to_string(at));
}

TEST_F(MainLoop, DoubleClickZoomsAWindowAndBackAndADragSetsTheZoomWindow) {
  Start();
  // Double click on the window in column 2, row 2 of sixteen: channel 6.
  std::string reply;
  ASSERT_EQ(Console_Send("mouse move 300 300", reply), 1) << reply;
  ASSERT_TRUE(DoAndWait("mouse dblclick", Layout(80, 6))) << vigil.Output();
  ExpectCells(Monitor("20_dblclick_in"), 1, 5, 1, "double click in");
  ASSERT_TRUE(DoAndWait("mouse dblclick", Layout(88, 1)));
  ExpectCells(Monitor("21_dblclick_out"), 4, 0, 16, "double click out");
  // Into channel 6 again, then a drag sets the zoom window.
  ASSERT_TRUE(DoAndWait("mouse dblclick", Layout(80, 6)));
  if (!DoAndWait("mouse drag 200 150 600 450", "zoom channel 6")) {
    std::string all;
    for (const std::string &l : Event_ReadLines("input")) all += l + "\n";
    FAIL() << all << vigil.Output();
  }
  Monitor("22_zoomed");
  bool zoomed = false;
  for (const std::string &l : Event_ReadLines("mpp"))
    zoomed = zoomed || l.find("vo dev 0 chn 5 zoom") != std::string::npos;
  EXPECT_TRUE(zoomed);
  // The picture once the layout is shown again (logged after "zoom off").
  ASSERT_TRUE(DoAndWait("mouse click right", Layout(80, 6)));
  ExpectCells(Monitor("23_zoom_off"), 1, 5, 1, "zoom off");
}

// System log items of the recorder's first disk, in order.
std::vector<uint16_t> SysLogTypes(const std::string &path) {
  std::vector<uint16_t> types;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return types;
  LogHeader h{};
  uint64_t size = 0;
  if (LogFile_ReadHeader(f, &h, &size)) {
    for (uint32_t first = 1; first <= h.Count;) {
      LogItem out[LOG_ITEMS_PER_READ];
      const int n = LogFile_ReadItems(f, h.Count, first, LOG_KIND_SYSTEM, 0, out, LOG_ITEMS_PER_READ);
      if (n <= 0) break;
      for (int i = 0; i < n; i++) types.push_back(out[i].LogType);
      first += (uint32_t)n;
    }
  }
  std::fclose(f);
  return types;
}

TEST_F(MainLoop, RecordKeyAsksForALoginThenLogsManualRecordingAndPowerOffEndsTheProcessInOrder) {
  Start();
  std::string reply;
  // The record key of a locked recorder asks for a login first.
  ASSERT_EQ(Console_Send("key record", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([&] { return Console_Send("menu", reply) && reply.find("page 43 SETUP_LOGIN") != std::string::npos; },
                      kStepLimitMs))
      << reply;
  ASSERT_EQ(Console_Send("key menu", reply), 1) << reply;
  ASSERT_TRUE(WaitFor([&] { return Console_Send("menu", reply) && reply.find("visit 0\n") != std::string::npos; },
                      kStepLimitMs))
      << reply;
  EXPECT_TRUE(MainEvents("manual record").empty());
  ASSERT_EQ(Console_Send("login admin 24681357", reply), 1) << reply;
  ASSERT_TRUE(DoAndWait("key record", "manual record on"));
  ASSERT_TRUE(DoAndWait("key record", "manual record off"));
  ASSERT_TRUE(DoAndWait("key record", "manual record on"));
  ASSERT_EQ(Console_Send("power poweroff", reply), 1) << reply;
  ASSERT_TRUE(vigil.Wait(kWaitContentMs)) << vigil.Output();
  EXPECT_TRUE(WIFEXITED(vigil.status) && WEXITSTATUS(vigil.status) == 0) << vigil.Output();
  bool powered = false;
  for (const std::string &l : Event_ReadLines("power")) powered = powered || l.find("poweroff") != std::string::npos;
  EXPECT_TRUE(powered);
  bool panel = false;
  for (const std::string &l : Event_ReadLines("panel")) panel = panel || l.find("recv POWEROFF") != std::string::npos;
  EXPECT_TRUE(panel) << "the panel got the power-off message";
  const std::vector<uint16_t> types = SysLogTypes(root.dir + "/hdda/SysLog.log");
  std::vector<uint16_t> tail;
  for (uint16_t t : types)
    if (t == LOG_MANUAL_RECORD_START || t == LOG_MANUAL_RECORD_STOP || t == LOG_SYSTEM_SHUTDOWN) tail.push_back(t);
  const std::vector<uint16_t> want = {LOG_MANUAL_RECORD_START, LOG_MANUAL_RECORD_STOP, LOG_MANUAL_RECORD_START,
                                      LOG_SYSTEM_SHUTDOWN};
  EXPECT_EQ(tail, want);
}

}  // namespace
