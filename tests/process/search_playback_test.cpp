// Record search and playback on the recorder's own monitor, driven through
// the board console as a person would: the recorder records across an hour
// (clock set); the play key opens the search page, the list shows the days
// and the day's files with their kinds and times; a file plays in the
// playback layout with the bar and its speed text; fast forward shows only
// I-frames at a quarter of their spacing, rewind goes back, pause stops the
// pictures, a step moves them, the idle watcher hides the bar after the
// quiet time (clock set) and a key brings it back; the menu key goes back
// to the list and to live view. Play by time starts at the I-frame before
// the typed time; an invalid date is refused. A recording of 6 pictures a
// second plays at x1 in its recorded time (the outputs' clock held and
// stepped through the board console). Monitor pictures are kept in
// $VIGIL_MONITOR_DIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pes_header.h"
#include "common/record_file.h"
#include "platform/language.h"
#include "platform/console.h"
#include "recorder/menus/osd_record_search.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/param_files.h"
#include "tests/support/test_support.h"
#include "tests/process/menu_console.h"
#include "tests/support/vigil_fixture.h"

namespace fs = std::filesystem;

namespace {

// 2024-03-15 17:00:00 UTC: a whole hour in every whole-hour zone and no
// midnight in the recorder's factory zone (UTC+8), so the files of both
// hours and the recorder's today share a date.
constexpr time_t kHour = 1710522000;
constexpr time_t kMidnight = kHour - 3600;  // 2024-03-16 00:00:00 in the factory zone
constexpr int kLongerMs = 15000;  // the longest extra wait of a recording for a busy machine
constexpr int kStepMs = MenuConsole::kStepMs;
constexpr int kMenuX = 75, kMenuY = 40;         // the menu area on it
constexpr long kPausedPasses = 30;              // decoder passes a pause is watched for

// One decoded frame of the decoder's log.
struct Fed {
  int chn;
  char kind;
  uint64_t pts_us;
};
// One video frame of a record file.
struct Stored {
  uint32_t time;
  int iframe;
  uint32_t channel;
};

class SearchPlayback : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    fs::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/board.conf") << "disk0_size_mb=8192\ndisk1_size_mb=8192\n";
  }
  // Records about `seconds` real seconds before the hour (real frames take
  // real time; a busy machine codes fewer of them, so the wait goes on,
  // bounded, until the file holds I-frames in that many seconds and at
  // least channel0_frames frames of channel 1), then moves the clock to a
  // second before the hour: the files of the hour before and of the new
  // hour are there.
  void RecordAcrossTheHour(int seconds, time_t hour = kHour, size_t channel0_frames = 0) {
    std::ofstream(root.dir + "/board/clock_offset")
        << (long long)(hour - seconds - 3 - kLongerMs / 1000) - (long long)time(nullptr) << "\n";
    ASSERT_TRUE(StartVigil());
    ASSERT_TRUE(WaitFor([&] { return Files().size() >= 1; }, kStepMs));
    ASSERT_NO_FATAL_FAILURE(RecordUntil(seconds, hour, channel0_frames));
  }
  // Records `seconds` more into the newest file (as above), then moves the
  // clock to a second before `hour`: a file of that hour follows.
  void RecordUntil(int seconds, time_t hour, size_t channel0_frames = 0) {
    const size_t files = Files().size();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongerMs);
    auto recorded = [&] {
      const Frames so_far = FramesOf(Files().back(), true);
      const size_t of_channel0 = (size_t)std::count_if(so_far.begin(), so_far.end(),
                                                       [](const auto &f) { return f.first.first == 0; });
      return ISeconds(so_far).size() >= (size_t)seconds && of_channel0 >= channel0_frames;
    };
    while (!recorded() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Send("clock set " + std::to_string(hour - 1));
    ASSERT_TRUE(WaitFor([&] { return Files().size() > files; }, kStepMs)) << vigil.Output();
  }
  std::vector<std::string> Files() const { return RecordFiles(); }

  static std::string Send(const std::string &line) { return MenuConsole::Send(line); }
  static long MenuValue(const std::string &name) { return MenuConsole::MenuValue(name); }
  static bool WaitMenu(const std::string &text) { return MenuConsole::WaitMenu(text); }
  static void Key(const std::string &name, int times = 1) { MenuConsole::Key(name, times); }
  static void TypeOnKeypad(const std::string &digits) { MenuConsole::TypeOnKeypad(digits); }
  // Opens the search page with the play key, after the factory user's login.
  void OpenSearch() { MenuConsole::OpenSearchPage(); }
  Picture Monitor(const std::string &name) { return console_.Monitor("search_" + name); }
  template <typename Shows>
  Picture MonitorShowing(const std::string &name, Shows shows) {
    return console_.MonitorShowing("search_" + name, shows);
  }
  static int CountWork(const Picture &pic, int x, int y, int w, int h, Rgb c, int tol = 12) {
    return MenuConsole::CountWork(pic, x, y, w, h, c, tol);
  }
  // The monitor after the playback keys `keys`, taken until `shows` holds
  // for it. The idle key hides the bar after four quiet seconds of board
  // time, which a busy machine may let pass before the picture is taken:
  // then `again` (keys back to where `keys` start) and `keys` are pressed
  // anew.
  template <typename Shows>
  Picture BarAfter(const std::string &name, const std::vector<std::string> &keys,
                   const std::vector<std::string> &again, Shows shows) {
    Picture pic;
    for (int round = 0; round < 5; round++) {
      if (round > 0) {
        for (const std::string &k : again) Key(k);
      }
      for (const std::string &k : keys) Key(k);
      const long after = MenuValue("keys");
      pic = MonitorShowing(name, [&](const Picture &p) { return shows(p) || MenuValue("keys") > after; });
      if (shows(pic)) break;
    }
    return pic;
  }
  static int BarPixels(const Picture &pic) { return CountWork(pic, kMenuX + 10, kMenuY + 502, 630, 6, kMenuPanel); }
  // White speed-text pixels right of the forward button.
  static int SpeedInk(const Picture &pic) {
    return CountWork(pic, kMenuX + 272, kMenuY + 513, 36, 25, Rgb{255, 255, 255});
  }

  // The decoder's frames logged since line `from` of the vdec events.
  static std::vector<Fed> FedSince(size_t from, size_t *lines = nullptr) {
    std::vector<Fed> out;
    std::istringstream in(Send("events vdec"));
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
      if (n++ < from) continue;
      Fed f{};
      unsigned long long pts = 0;
      const size_t at = line.find(" chn ");
      if (at != std::string::npos && std::sscanf(line.c_str() + at, " chn %d frame %c pts %llu", &f.chn, &f.kind, &pts) == 3) {
        f.pts_us = pts;
        out.push_back(f);
      }
    }
    if (lines) *lines = n;
    return out;
  }
  static size_t VdecLines() {
    size_t n = 0;
    (void)FedSince(0, &n);
    return n;
  }
  // Video frames of a record file by channel and pts (ms).
  using Frames = std::map<std::pair<uint32_t, uint32_t>, Stored>;
  // A file being written (growing) is read up to its present size.
  static Frames FramesOf(const std::string &path, bool growing = false) {
    Frames out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    RecordReader r;
    if (fd < 0 || !RecordFile_OpenReader(&r, fd)) {
      if (!growing) ADD_FAILURE() << path << ": " << r.error;
      if (fd >= 0) close(fd);
      return out;
    }
    const uint64_t end = growing ? r.file_size : r.header.EffectiveOffset;
    uint64_t pos = RECORD_HEADER_SIZE, next = 0;
    PesHeader h{};
    for (int guard = 0; guard < 1000000 && RecordFile_ItemAt(&r, pos, end, &h, &next) == RECORD_ITEM_OK;
         guard++, pos = next)
      if (h.data_type == PES_DATA_VIDEO)
        out[{(uint32_t)h.channel_id, (uint32_t)h.pts}] = Stored{h.time, h.frame_type == I_PICTURE, h.channel_id};
    close(fd);
    return out;
  }
  // The seconds (recorder time) that hold an I-frame, in order.
  static std::vector<uint32_t> ISeconds(const Frames &frames) {
    std::vector<uint32_t> out;
    for (const auto &[key, fr] : frames)
      if (fr.iframe) out.push_back(fr.time);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // Steps to an item of the form from the exit button (down ring 1, 9, 4, 5, 6, 10).
  static void FormDown(int times) { Key("down", times); }
  // The search page's list of the first day, its first file chosen: the
  // "play or back up?" box.
  void ChooseFirstFile() {
    OpenSearch();
    FormDown(2);  // the search button
    Key("enter");
    Key("enter");  // the day
    Key("right");  // its first file
    Key("enter");
    ASSERT_NE(Send("menu").find("widget 1"), std::string::npos) << "play or back up?";
  }

  MenuConsole console_{root.dir};
};

TEST_F(SearchPlayback, AFileOfTheListPlaysAtEachSpeedPausesStepsHidesItsBarAndGoesBack) {
  RecordAcrossTheHour(4);
  const std::vector<std::string> files = Files();
  const std::string first = fs::path(files[0]).filename().string();
  OpenSearch();
  SCOPED_TRACE(first);
  FormDown(2);  // the search button
  Key("enter");
  ASSERT_EQ(MenuValue("sub_state"), 1);
  // The list: the days with recordings, the first file's day first.
  std::string list = Send("search");
  const std::string day = first.substr(0, 4) + "/" + first.substr(4, 2) + "/" + first.substr(6, 2);
  EXPECT_NE(list.find("date 0 " + day), std::string::npos) << list;
  Key("enter");  // its day
  list = Send("search");
  const std::string hms = first.substr(9, 2) + ":" + first.substr(11, 2) + ":" + first.substr(13, 2);
  EXPECT_NE(list.find("file 0 " + hms + "-"), std::string::npos) << list;
  EXPECT_NE(list.find("] t /hdd"), std::string::npos) << "a timed recording:\n" << list;
  EXPECT_NE(list.find(first), std::string::npos) << list;
  auto file_line = [](const Picture &p) { return CountWork(p, kMenuX + 180, kMenuY + 90, 200, 16, Rgb{255, 255, 255}); };
  Picture pic = MonitorShowing("list", [&](const Picture &p) { return file_line(p) > 40; });
  EXPECT_GT(file_line(pic), 40) << "the file line";
  Key("right");  // the file
  Key("enter");
  EXPECT_NE(Send("menu").find("widget 1"), std::string::npos) << "play or back up?";
  const size_t before_play = VdecLines();
  Key("enter");  // play
  ASSERT_TRUE(WaitMenu("page 81 SETUP_PLAYBACK"));
  ASSERT_TRUE(WaitFor([&] { return !FedSince(before_play).empty(); }, kStepMs));

  // Pause at once: once the decoder has taken the stop (it shows the first
  // key frames and goes idle), the pictures stop: through the idle passes
  // the decoder itself counts, it sends nothing more.
  Key("play");
  ASSERT_TRUE(WaitFor([&] { return MenuValue("play_mode") == 30; }, kStepMs)) << Send("menu");
  size_t paused_at = VdecLines();
  const long sent = MenuValue("play_sent"), idle = MenuValue("play_idle_passes");
  ASSERT_TRUE(WaitFor([&] { return MenuValue("play_idle_passes") >= idle + kPausedPasses; }, kStepMs)) << Send("menu");
  EXPECT_EQ(MenuValue("play_mode"), 30) << "still paused";
  EXPECT_EQ(MenuValue("play_sent"), sent) << "frames sent while paused";
  EXPECT_TRUE(FedSince(paused_at).empty()) << "frames while paused";
  // Quiet for the idle time (the clock moved on): the bar hides, the
  // channel names stay; a key brings it back.
  const long keys = MenuValue("keys");
  Send("clock set " + std::to_string(kHour + 30));
  ASSERT_TRUE(WaitFor([&] { return MenuValue("keys") > keys; }, kStepMs)) << "the idle key";
  pic = MonitorShowing("idle", [](const Picture &p) { return BarPixels(p) < 100; });
  EXPECT_LT(BarPixels(pic), 100) << "the bar hidden";
  // A step forward: the bar is back and the pictures move by a frame.
  paused_at = VdecLines();
  pic = BarAfter("step", {"stepfwd"}, {}, [](const Picture &p) { return BarPixels(p) > 2000; });
  ASSERT_TRUE(WaitFor([&] { return !FedSince(paused_at).empty(); }, kStepMs)) << "a step";
  EXPECT_GT(BarPixels(pic), 2000) << "the bar back";
  EXPECT_EQ(SpeedInk(pic), 0) << "no speed text in step mode";

  // Forward from the step: normal play with "x1" and the recorded cameras
  // in sixteen windows.
  const size_t x1_at = VdecLines();
  pic = BarAfter("play_x1", {"ff"}, {"stepfwd"}, [](const Picture &p) { return BarPixels(p) > 2000 && SpeedInk(p) > 10; });
  EXPECT_GT(BarPixels(pic), 2000) << "the bar";
  EXPECT_GT(SpeedInk(pic), 10) << "x1";
  auto black = [](const Picture &p, int w) {
    return CountWork(p, 200 * (w % 4) + 20, 150 * (w / 4) + 40, 20, 20, Rgb{0, 0, 0}, 40);
  };
  // Each window shows a picture once its channel's next frame was drawn (on
  // a busy machine the bar may have hidden by then: four quiet seconds).
  (void)WaitFor([&] {
    pic = Monitor("play_x1_windows");
    for (int w : {0, 5, 10, 15})
      if (black(pic, w) >= 50) return false;
    return true;
  }, kStepMs);
  const std::vector<Fed> x1_fed = FedSince(x1_at);
  for (int w : {0, 5, 10, 15}) {
    EXPECT_LT(black(pic, w), 50) << "window " << w << ": "
                                 << std::count_if(x1_fed.begin(), x1_fed.end(), [&](const Fed &f) { return f.chn == w; })
                                 << " frames of its channel, " << x1_fed.size() << " in all";
  }
  // Forward twice: 2x, then 4x: only I-frames of the files (play goes on
  // into the next file), going on.
  Frames stored;
  for (const std::string &f : Files()) {
    const Frames more = FramesOf(f);
    stored.insert(more.begin(), more.end());
  }
  const size_t fast_at = VdecLines();
  pic = BarAfter("play_x4", {"ff", "ff"}, {"stepfwd", "ff"}, [](const Picture &p) { return SpeedInk(p) > 10; });
  EXPECT_GT(SpeedInk(pic), 10) << "x4";
  auto quarter_of_recorded = [&](int chn, uint64_t pts_us) {
    return stored.count({(uint32_t)chn, (uint32_t)(pts_us * 4 / 1000)}) != 0;
  };
  // Frames enough to judge, or the last file's end (a busy machine codes
  // few I-frames, which 4x passes quickly). Frames already on their way at
  // 1x or 2x come first: on a busy machine several dozen.
  ASSERT_TRUE(WaitFor([&] {
    int fast = 0;
    for (const Fed &f : FedSince(fast_at)) {
      if (f.kind == 'E') return true;
      fast += f.kind == 'I' && quarter_of_recorded(f.chn, f.pts_us);
    }
    return fast >= 8;
  }, 3 * kStepMs)) << FedSince(fast_at).size() << " frames";
  // From each channel's first frame at a quarter of a recorded time on:
  // only I-frames, each a recorded frame of the channel at a quarter of its
  // time, going on (the decoder may send the frame it moved back to once
  // more when the speed changes).
  std::map<int, std::vector<uint64_t>> by_channel;
  for (const Fed &f : FedSince(fast_at)) {
    if (f.kind == 'E') break;  // the end of the stream
    if (by_channel[f.chn].empty() && !quarter_of_recorded(f.chn, f.pts_us)) continue;
    EXPECT_EQ(f.kind, 'I') << "chn " << f.chn << " pts " << f.pts_us;
    by_channel[f.chn].push_back(f.pts_us);
  }
  int checked = 0;
  for (auto &[chn, pts] : by_channel) {
    int quarter = 0;
    for (uint64_t p : pts) quarter += quarter_of_recorded(chn, p);
    EXPECT_EQ(quarter, (int)pts.size()) << "chn " << chn;
    if (pts.size() > 2) {
      EXPECT_GT(pts.back(), pts.front()) << "chn " << chn;
    }
    checked += quarter;
  }
  EXPECT_GT(checked, 0) << [&] {
    std::string seen;
    for (const Fed &f : FedSince(fast_at))
      seen += std::to_string(f.chn) + f.kind + std::to_string(f.pts_us / 1000) + " ";
    return seen;
  }() << "\n" << Send("menu") << LastBytes(vigil.Output());

  // The menu key ends playback (unless the file's end did): the list
  // again, then the days, the form, live view. When the file's end comes
  // just before the key, the key finds the list and goes back to the days.
  if (MenuValue("page") == 81) Key("menu");
  ASSERT_TRUE(WaitMenu("page 78 SETUP_SEARCH"));
  EXPECT_EQ(MenuValue("sub_state"), 1);
  if (Send("search").find("file 0") != std::string::npos) Key("menu");
  EXPECT_EQ(Send("search").find("file 0"), std::string::npos) << "back to the days";
  Key("menu");
  EXPECT_EQ(MenuValue("sub_state"), 0);
  Key("menu");
  ASSERT_TRUE(WaitMenu("visit 0\n"));
  pic = MonitorShowing("live", [](const Picture &p) { return BarPixels(p) == 0; });
  EXPECT_EQ(BarPixels(pic), 0) << "live view";
}

// Leaving playback, by the menu key or at the file's end, the list comes
// back over the live pictures as it was left: the file played lit, its
// date marked, no other date lit; the menu key then goes back to the days
// with the day played lit.
TEST_F(SearchPlayback, LeavingPlaybackTheListComesBackOverTheLivePicturesWithTheFilePlayedLit) {
  // A file plays to its end, not on into the next one (in English; the
  // other tests here show the pages in Chinese).
  ASSERT_EQ(WriteFactoryParamFiles(root.dir, [](DVRSETUP &s) {
              s.System.PlayNext = 0;
              s.System.Language = LANGUAGE_ENGLISH;
            }),
            1);
  // A file of the 15th (local time), then a few seconds of the 16th in a
  // file that ends at 01:00, then the file being recorded.
  RecordAcrossTheHour(3, kMidnight);
  ASSERT_NO_FATAL_FAILURE(RecordUntil(4, kHour));
  const std::vector<Rgb> colours = CameraColours(Send("camera"));
  ASSERT_EQ(colours.size(), 16u);
  OpenSearch();
  FormDown(2);  // the search button
  Key("enter");
  const std::string days = Send("search");
  const size_t at = days.find(" 2024/03/16");
  ASSERT_NE(at, std::string::npos) << days;
  const int day = days[at - 1] - '0';  // "date N 2024/03/16"
  ASSERT_GT(day, 0) << "a day after the first: the first lit would be the wrong one\n" << days;
  Key("down", day);
  Key("enter");
  Key("right");  // the day's first file, which ends at 01:00
  ASSERT_EQ(MenuValue("item"), SEARCH_IDX_FILE);
  // Work-page rows of the list: a date row and a file row.
  auto lit = [](const Picture &p, int x, int k) {
    return CountWork(p, kMenuX + x, kMenuY + 88 + 24 * k + 4, x < 100 ? 140 : 300, 16, kMenuFocus, 40);
  };
  auto live = [&](const Picture &p) { return CountWork(p, 5, 200, 60, 80, colours[4], 24); };
  for (const char *way : {"menu key", "file's end"}) {
    SCOPED_TRACE(way);
    Key("enter");
    ASSERT_NE(Send("menu").find("widget 1"), std::string::npos) << "play or back up?";
    const size_t before = VdecLines();
    Key("enter");
    // Played: the decoder was fed (the file is seconds long: on a busy
    // machine its end may bring the list back before the page is seen).
    ASSERT_TRUE(WaitFor([&] { return !FedSince(before).empty(); }, kStepMs)) << Send("menu");
    // The key may find the list already: the file's end came first.
    if (std::string(way) == "menu key" && MenuValue("page") == 81) Key("menu");
    ASSERT_TRUE(WaitFor([&] { return MenuValue("page") == 78; }, 3 * kStepMs)) << Send("menu");
    MenuConsole::WaitSettled();
    EXPECT_EQ(MenuValue("sub_state"), 1) << "the list";
    EXPECT_EQ(MenuValue("item"), SEARCH_IDX_FILE) << "the cursor on the file played";
    EXPECT_NE(Send("search").find("date " + std::to_string(day) + " 2024/03/16 *"), std::string::npos)
        << "its day marked\n" << Send("search");
    const Picture pic = MonitorShowing(std::string("after_") + (way[0] == 'm' ? "key" : "end"),
                                       [&](const Picture &p) { return live(p) > 1000; });
    EXPECT_GT(live(pic), 1000) << "camera 5's picture beside the page";
    // The page whole: its panel across the top, the list's rows under it.
    EXPECT_GT(CountWork(pic, kMenuX + 10, kMenuY + 10, 630, 30, kMenuPanel), 630 * 30) << "the page's top";
    EXPECT_GT(lit(pic, 180, 0), 1000) << "the file lit";
    EXPECT_GT(lit(pic, 10, day), 1000) << "its day marked";
    for (int k = 0; k < 2; k++)
      if (k != day) {
        EXPECT_LT(lit(pic, 10, k), 100) << "date row " << k << " lit";
      }
    // The menu key once more: back to the days, the day whose file played
    // lit (the cursor on it), not the first; Enter takes it again.
    Key("menu");
    MenuConsole::WaitSettled();
    EXPECT_EQ(MenuValue("sub_state"), 1) << "the list";
    EXPECT_EQ(MenuValue("item"), SEARCH_IDX_DATE + day) << "the cursor on the day played\n" << Send("search");
    const Picture day_list = MonitorShowing(std::string("days_after_") + (way[0] == 'm' ? "key" : "end"),
                                            [&](const Picture &p) { return lit(p, 10, day) > 1000; });
    EXPECT_GT(lit(day_list, 10, day), 1000) << "the day played lit";
    for (int k = 0; k < 2; k++)
      if (k != day) {
        EXPECT_LT(lit(day_list, 10, k), 100) << "date row " << k << " lit";
      }
    EXPECT_LT(lit(day_list, 180, 0), 100) << "no file left on the list";
    Key("enter");
    Key("right");  // the day's first file again
    ASSERT_EQ(MenuValue("item"), SEARCH_IDX_FILE) << Send("search");
  }
}

TEST_F(SearchPlayback, PlayByTimeStartsAtTheIFrameBeforeTheTimeAndRefusesAnInvalidDate) {
  RecordAcrossTheHour(8);  // I-frames before the start to rewind to, and seconds after it to play
  const std::string path = Files()[0];
  const std::string name = fs::path(path).filename().string();
  OpenSearch();
  // The date box (from the exit button: type, search, date).
  FormDown(3);
  ASSERT_EQ(MenuValue("cursor"), 4);
  Key("enter");
  TypeOnKeypad("1");  // not a date
  EXPECT_NE(Send("menu").find("widget 0"), std::string::npos) << "the invalid date is refused";
  Picture pic = Monitor("invalid_date");
  Key("enter");
  EXPECT_EQ(MenuConsole::Menu().find("widget 0"), std::string::npos);
  // The file's day, and a time with I-frames before and after it, early in
  // the file: the seconds after it are what playback has to run through
  // before the step below holds it, which a busy machine may take long to
  // send (playback that reaches the file's end goes back to the list).
  const Frames stored = FramesOf(path);
  const std::vector<uint32_t> iseconds = ISeconds(stored);
  ASSERT_GE(iseconds.size(), 3u);
  const size_t typed_at = iseconds.size() >= 4 ? 2 : iseconds.size() - 2;
  const uint32_t typed = iseconds[typed_at];
  FileHeader header{};
  {
    const std::string bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), sizeof header);
    std::memcpy(&header, bytes.data(), sizeof header);
  }
  // The date box keeps the recorder's today, the file's date.
  // The name holds the start in the recorder's zone.
  const int h = std::stoi(name.substr(9, 2)), m = std::stoi(name.substr(11, 2)), s = std::stoi(name.substr(13, 2));
  const int at = h * 3600 + m * 60 + s + (int)(typed - header.StartTime);
  char hms[16];
  std::snprintf(hms, sizeof hms, "%02d%02d%02d", at / 3600 % 24, at / 60 % 60, at % 60);
  FormDown(1);
  Key("enter");
  TypeOnKeypad(hms);
  FormDown(1);  // play
  const size_t before = VdecLines();
  Key("enter");
  ASSERT_TRUE(WaitMenu("page 81 SETUP_PLAYBACK")) << Send("menu");
  ASSERT_TRUE(WaitFor([&] { return !FedSince(before).empty(); }, kStepMs));
  // Held by a step near where it started, so that a busy machine's checks
  // do not let playback run to the file's end before the rewind below (the
  // play key would stop and go back to the file's first I-frame).
  Key("stepfwd");
  const Fed f = FedSince(before).front();
  const std::pair<uint32_t, uint32_t> key{(uint32_t)f.chn, (uint32_t)(f.pts_us / 1000)};
  // The search may serve the second from the file after the hour when
  // both hold it: the frame is looked up in every file recorded.
  Frames all = stored;
  for (const std::string &other : Files())
    if (other != path) all.merge(FramesOf(other));
  ASSERT_TRUE(all.count(key)) << "channel " << key.first << " pts " << key.second << " in none of "
                              << Files().size() << " files";
  const Stored &first = all.at(key);
  EXPECT_EQ(f.kind, 'I');
  EXPECT_TRUE(first.iframe);
  // The search finds an entry of the typed second and starts at the
  // I-frame before it: in the typed second or the one before it that holds
  // I-frames (a busy machine may leave seconds without any).
  EXPECT_LE(first.time, typed) << "not after the typed time";
  EXPECT_GE(first.time, iseconds[typed_at - 1]) << "the I-frame just before it";
  pic = BarAfter("by_time", {}, {"stepfwd"}, [](const Picture &p) { return BarPixels(p) > 2000; });
  EXPECT_GT(BarPixels(pic), 2000);
  // Rewind from the step: I-frames going back (frames sent before the key
  // took effect may still go forward; once a channel went back it only
  // goes back). A busy machine codes few I-frames: the wait is for a
  // channel to turn, which any I-frame before the start shows.
  ASSERT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto &kv) {
    return kv.second.iframe && kv.second.time < first.time;
  })) << "no I-frame before the start to go back to";
  const size_t back_at = VdecLines();
  Key("rew");
  std::map<int, std::vector<uint64_t>> back;
  int going_back = 0, forward_again = 0;
  auto turns = [&] {
    back.clear();
    going_back = forward_again = 0;
    for (const Fed &fed : FedSince(back_at)) back[fed.chn].push_back(fed.pts_us);
    for (auto &[chn, pts] : back) {
      bool turned = false;
      for (size_t i = 1; i < pts.size(); i++) {
        if (pts[i] < pts[i - 1]) turned = true, going_back++;
        else if (turned) forward_again++;
      }
    }
    return going_back > 0;
  };
  EXPECT_TRUE(WaitFor(turns, 3 * kStepMs)) << "rewind: " << FedSince(back_at).size() << " frames\n" << Send("menu");
  // A few more going back, or the file's first I-frame reached (each look
  // reads the decoder's frames anew).
  (void)WaitFor([&] { return (turns() && going_back >= 4) || MenuValue("page") != 81; }, kStepMs);
  // One frame per channel may already be on its way forward when the
  // channel turns (seen under a loaded machine); more means no rewind.
  EXPECT_LE(forward_again, (int)back.size()) << "rewind";
  // Paused (on the search form the key only redraws it), then the menu key
  // ends playback unless the file's first I-frame did.
  // The rewind may reach that I-frame while the key is on its way: the
  // page is looked at once the key took effect: back on the form, or the
  // decoder paused (idle, and still passing: an ended one passes no more).
  Key("play");
  long idle_passes = -1;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (MenuValue("page") == 78) return true;
        if (MenuValue("play_mode") != 30) return false;
        const long passes = MenuValue("play_idle_passes");
        if (idle_passes < 0) idle_passes = passes;
        return passes > idle_passes;
      },
      kStepMs))
      << Send("menu");
  if (MenuValue("page") == 81) Key("menu");
  ASSERT_TRUE(WaitMenu("page 78 SETUP_SEARCH"));
  EXPECT_EQ(MenuValue("cursor"), 6) << "back to the form's play button";
}

TEST_F(SearchPlayback, AFileInItsFirstMinutePlaysWhatWasRecordedSoFar) {
  // The recorder starts two seconds into a minute: its file has no index
  // block until the minute turns.
  std::ofstream(root.dir + "/board/clock_offset") << (long long)(kHour + 2) - (long long)time(nullptr) << "\n";
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(WaitFor([&] { return Files().size() >= 1; }, kStepMs));
  const std::string path = Files()[0];
  ASSERT_TRUE(WaitFor([&] { return ISeconds(FramesOf(path, true)).size() >= 3; }, 3 * kStepMs));
  ASSERT_NO_FATAL_FAILURE(ChooseFirstFile());
  FileHeader header{};
  {
    const std::string bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), sizeof header);
    std::memcpy(&header, bytes.data(), sizeof header);
  }
  ASSERT_EQ(header.TotalIndex, 0u) << "the minute turned before the play key";
  const size_t before = VdecLines();
  Key("enter");  // play
  ASSERT_TRUE(WaitMenu("page 81 SETUP_PLAYBACK")) << Send("menu");
  ASSERT_TRUE(WaitFor([&] { return FedSince(before).size() >= 16; }, kStepMs)) << Send("menu");
  // The recorded frames, from the file's first I-frames on.
  const Frames stored = FramesOf(path, true);
  const std::vector<Fed> fed = FedSince(before);
  for (const Fed &f : fed) {
    if (f.kind == 'E') continue;
    EXPECT_TRUE(stored.count({(uint32_t)f.chn, (uint32_t)(f.pts_us / 1000)})) << "chn " << f.chn << " pts " << f.pts_us;
  }
  Picture pic;
  auto black = [](const Picture &p, int w) {
    return CountWork(p, 200 * (w % 4) + 20, 150 * (w / 4) + 40, 20, 20, Rgb{0, 0, 0}, 40);
  };
  EXPECT_TRUE(WaitFor([&] {
    pic = Monitor("first_minute");
    return black(pic, 0) < 50 && black(pic, 5) < 50;
  }, kStepMs)) << "the recorded pictures on the monitor";
  // The file is left as the writer has it: never repaired.
  const std::string header_now = ReadFileBytes(path).substr(0, sizeof header);
  FileHeader after{};
  std::memcpy(&after, header_now.data(), sizeof after);
  EXPECT_EQ(after.StartTime, header.StartTime);
  if (MenuValue("page") == 81) Key("menu");
  EXPECT_TRUE(WaitMenu("page 78 SETUP_SEARCH"));
}

// The shown picture's time stamp (us) of the window of output 0 that
// plays channel 1, and the pictures waiting in it, by the board console's
// "output"; false while no window plays it.
bool PlayedWindow(const std::string &output, uint64_t *pts_us, int *queued) {
  const size_t at = output.find("vo dev 0 chn 0 vdec 0 ");
  unsigned long long pts = 0;
  if (at == std::string::npos ||
      std::sscanf(output.c_str() + at, "vo dev 0 chn 0 vdec 0 pts %llu queued %d", &pts, queued) != 2)
    return false;
  *pts_us = pts;
  return true;
}

// Every channel recorded at 6 pictures a second (frame-rate level 3) and
// played from the list at x1: with the outputs' clock held, each half
// second it is moved on shows the picture recorded half a second (within a
// frame) after the one before, not the 25 pictures a second of the output.
TEST_F(SearchPlayback, ARecordingOfSixPicturesASecondPlaysAtXOneInItsRecordedTime) {
  ASSERT_EQ(WriteFactoryParamFiles(root.dir, [](DVRSETUP &s) {
              for (REC_BASIC &b : s.Record.RecBasic) b.FrameRate = 3;
            }),
            1);
  RecordAcrossTheHour(8, kHour, 25);
  const Frames stored = FramesOf(Files()[0]);
  uint32_t first = UINT32_MAX, last = 0, frames = 0;
  for (const auto &[key, fr] : stored) {
    if (key.first != 0) continue;
    first = std::min(first, key.second);
    last = std::max(last, key.second);
    frames++;
  }
  ASSERT_GT(frames, 24u);
  EXPECT_LT(frames, (last - first) / 100) << "about 6 pictures a second were recorded";
  ASSERT_NO_FATAL_FAILURE(ChooseFirstFile());
  Key("enter");  // play
  ASSERT_TRUE(WaitMenu("page 81 SETUP_PLAYBACK")) << Send("menu");
  uint64_t pts = 0;
  int queued = 0;
  ASSERT_TRUE(WaitFor([&] { return PlayedWindow(Send("output"), &pts, &queued) && pts != 0; }, kStepMs))
      << Send("output");
  // Held: once a picture waits behind the one shown, nothing more shows
  // (the decoder feeds the channels in turn: on a busy machine it may wait
  // on another channel's full window before this one's fills).
  Send("output clock hold");
  std::string out;
  ASSERT_TRUE(WaitFor([&] { return PlayedWindow(out = Send("output"), &pts, &queued) && queued >= 1; }, kStepMs))
      << out;
  // Channel 1's recorded time stamps (ms), in order. The picture shown
  // after a step, a picture waiting behind it, is the last one due: the one
  // before it was due when the step began (and the one after it not yet), so the new one lies within
  // the step plus the gap after the one before, and the one after it
  // beyond the step (the gaps as recorded: a busy machine records unevenly).
  std::vector<uint32_t> stamps;
  for (const auto &[key, fr] : stored)
    if (key.first == 0) stamps.push_back(key.second);
  std::sort(stamps.begin(), stamps.end());
  auto after = [&](uint32_t ms) {
    const auto it = std::upper_bound(stamps.begin(), stamps.end(), ms);
    return it == stamps.end() ? UINT32_MAX : *it;
  };
  constexpr uint32_t kOutputStepMs = 500, kSlackMs = 1;
  for (int step = 0; step < 4; step++) {
    const uint64_t before = pts;
    const uint32_t was = (uint32_t)(before / 1000);
    // A picture falls due in the step unless the recording paused longer.
    const bool due = after(was) - was <= kOutputStepMs;
    Send("output clock step " + std::to_string(kOutputStepMs));
    ASSERT_TRUE(WaitFor(
        [&] { return PlayedWindow(out = Send("output"), &pts, &queued) && queued >= 1 && (pts > before || !due); },
        kStepMs))
        << out;
    const uint32_t now = (uint32_t)(pts / 1000);
    ASSERT_TRUE(std::binary_search(stamps.begin(), stamps.end(), now)) << "a recorded picture: " << pts;
    EXPECT_LE(now - was, kOutputStepMs + (after(was) - was) + kSlackMs) << "step " << step;
    EXPECT_GE(after(now) - was + kSlackMs, kOutputStepMs) << "step " << step << ": the next picture was due";
  }
  Send("output clock run");
  if (MenuValue("page") == 81) Key("menu");
  EXPECT_TRUE(WaitMenu("page 78 SETUP_SEARCH"));
}

}  // namespace
