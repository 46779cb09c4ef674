// Live view of a running recorder: the VGA monitor, saved as PNG through the
// board console, shows the sixteen cameras in their sixteen windows with the
// grid of the layout drawn on the on-screen display above them; the record
// letters and the clock leave the cameras' captions and the grid readable.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/root.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/osd_text.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {




using LiveView = VigilOnTempRoot;

TEST_F(LiveView, VgaMonitorShowsTheSixteenCamerasInTheirWindowsUnderTheGrid) {
  ASSERT_TRUE(StartVigil());
  std::string reply;
  ASSERT_EQ(Console_Send("camera", reply), 1) << reply;
  const std::vector<Rgb> colours = CameraColours(reply);
  ASSERT_EQ(colours.size(), 16u) << reply;
  // Sixteen windows of 256 x 192 screen pixels; each shows its camera's
  // background in its upper left quarter (below the title, away from number
  // and caption).
  const auto window_spot = [](int w) {
    return std::pair<uint32_t, uint32_t>{(uint32_t)(w % 4) * 256 + 64, (uint32_t)(w / 4) * 192 + 70};
  };
  // A window stays black until its camera's first picture is decoded: on a
  // busy machine that may come after the recorder answers its console.
  const Picture pic = TakeUntil(
      [&] {
        Picture p;
        if (Console_Send("monitor 0 live.png", reply) == 1) (void)ReadPng(root.dir + "/board/live.png", &p);
        return p;
      },
      [&](const Picture &p) {
        if (p.width != 1024u || p.height != 768u) return false;
        for (int w = 0; w < 16; w++) {
          const auto [x, y] = window_spot(w);
          if (!Near(p.At(x, y), colours[w], 24)) return false;
        }
        return true;
      },
      kWaitContentMs);
  ASSERT_EQ(pic.width, 1024u) << reply;  // factory VGA mode 1024 x 768
  ASSERT_EQ(pic.height, 768u);
  std::vector<Rgb> seen;
  for (int w = 0; w < 16; w++) {
    const auto [x, y] = window_spot(w);
    const Rgb got = pic.At(x, y);
    EXPECT_TRUE(Near(got, colours[w], 24)) << "window " << w << " shows " << got.r << "," << got.g << "," << got.b;
    for (size_t other = 0; other < seen.size(); other++) {
      EXPECT_FALSE(Near(got, seen[other], 6)) << "windows " << w << " and " << other << " look alike";
    }
    seen.push_back(got);
  }
  // Grid lines of the sixteen-window layout on the OSD: vertical at x 255,
  // horizontal at y 191 (white).
  const Rgb white{255, 255, 255};
  EXPECT_TRUE(Near(pic.At(256, 100), white, 8));
  EXPECT_TRUE(Near(pic.At(100, 192), white, 8));
  EXPECT_TRUE(Near(pic.At(1023, 100), white, 8));
  EXPECT_FALSE(Near(pic.At(128, 30), white, 40));
  vigil.Signal(SIGTERM);
  ASSERT_TRUE(vigil.Wait(kWaitContentMs));
  EXPECT_TRUE(WIFEXITED(vigil.status) && WEXITSTATUS(vigil.status) == 0) << vigil.Output();
}

TEST_F(LiveView, OsdShowsTheGridAndTheChannelTitlesInTheTwentyFourPixelFont) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  ASSERT_TRUE(StartVigil());
  std::string reply;
  ASSERT_EQ(Console_Send("monitor 0 osd.png", reply), 1) << reply;
  Picture pic;
  ASSERT_TRUE(ReadPng(root.dir + "/board/osd.png", &pic)) << reply;
  ASSERT_EQ(pic.width, 1024u);
  const Rgb white{255, 255, 255};
  // Sixteen windows on 1024 x 768: horizontal lines 3 rows high at
  // y = i x ((768 - 15) / 4 + 3) and 765, vertical 2 wide at
  // x = i x ((1024 - 10) / 4 + 2) and 1022.
  for (int y : {0, 191, 382, 573, 765})
    for (int dy = 0; dy < 3; dy++) EXPECT_TRUE(Near(pic.At(130, y + dy), white, 0)) << "row " << y + dy;
  for (int x : {0, 255, 510, 765, 1022})
    for (int dx = 0; dx < 2; dx++) EXPECT_TRUE(Near(pic.At(x + dx, 120), white, 0)) << "column " << x + dx;
  // Titles "CH-01" .. "CH-16" at (25, 28) inside each window's corner: every
  // ink pixel of the glyphs is white; most of the cells' blank pixels show video.
  for (int w : {0, 5, 15}) {
    char title[16];
    std::snprintf(title, sizeof title, "CH-%02d", w + 1);
    int tw = 0;
    const std::vector<uint8_t> ink = TextInk(title, &tw);
    const int x0 = (w % 4) * 256 + 25, y0 = (w / 4) * 192 + 28;
    int inked = 0, blank_white = 0, blank = 0;
    for (int r = 0; r < 24; r++) {
      for (int c = 0; c < tw; c++) {
        const bool is_white = Near(pic.At(x0 + c, y0 + r), white, 0);
        if (ink[(size_t)r * tw + c]) {
          inked++;
          EXPECT_TRUE(is_white) << title << " pixel " << c << "," << r;
        } else {
          blank++;
          blank_white += is_white;
        }
      }
    }
    EXPECT_GT(inked, 60) << title;
    EXPECT_LT(blank_white * 4, blank) << title;
  }
  if (const char *copy = std::getenv("VIGIL_OSD_PNG")) {
    std::ifstream in(root.dir + "/board/osd.png", std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
  }
}

// The monitor's picture (kept in $VIGIL_MONITOR_DIR when set).
Picture LiveMonitor(const TempRoot &root, const std::string &name) {
  std::string reply;
  EXPECT_EQ(Console_Send("monitor 0 " + name + ".png", reply), 1) << reply;
  Picture pic;
  EXPECT_TRUE(ReadPng(root.dir + "/board/" + name + ".png", &pic)) << name;
  if (const char *dir = std::getenv("VIGIL_MONITOR_DIR")) {
    std::ifstream in(root.dir + "/board/" + name + ".png", std::ios::binary);
    std::ofstream(std::string(dir) + "/live_" + name + ".png", std::ios::binary) << in.rdbuf();
  }
  return pic;
}

int CountNear(const Picture &p, int x0, int y0, int x1, int y1, Rgb c, int tolerance) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += Near(p.At((uint32_t)x, (uint32_t)y), c, tolerance);
  return n;
}

TEST_F(LiveView, RecordLettersStayAboveTheCameraCaptionsAndTheClockUnderTheTopLine) {
  ASSERT_TRUE(StartVigil());  // recording from the start: an R in every window
  const Rgb red{255, 0, 0}, white{255, 255, 255};
  const struct {
    const char *key, *layout;
    int side;
  } layouts[] = {{"key ch5", "layout 80 group 5", 1}, {"key split", "layout 82 group 1", 2}};
  for (const auto &l : layouts) {
    SCOPED_TRACE(l.layout);
    auto shown = [&] {
      for (const std::string &e : Event_ReadLines("main"))
        if (e.find(l.layout) != std::string::npos) return true;
      return false;
    };
    std::string reply;
    ASSERT_EQ(Console_Send(l.key, reply), 1) << reply;
    ASSERT_TRUE(WaitFor(shown, kWaitContentMs));
    // A window's lowest eighth holds its camera's caption strip (name and
    // counter); the letter stands in the lower right corner above it.
    const int cw = 1024 / l.side, ch = 768 / l.side, windows = l.side * l.side;
    auto letter = [&](const Picture &p, int w) {
      const int left = (w % l.side) * cw, top = (w / l.side) * ch;
      return CountNear(p, left + cw - 110, top + ch * 3 / 4, left + cw - 70, top + ch, red, 30);
    };
    // The clock's box (dark blue behind white digits) from x 384, rows 5-28.
    auto clock = [&](const Picture &p) { return CountNear(p, 384, 5, 612, 29, Rgb{0, 0, 24}, 8); };
    Picture pic;
    ASSERT_TRUE(WaitFor(
        [&] {
          pic = LiveMonitor(root, std::string("letters_") + std::to_string(windows));
          for (int w = 0; w < windows; w++)
            if (letter(pic, w) < 10) return false;
          return clock(pic) > 2000;
        },
        kWaitContentMs));
    for (int w = 0; w < windows; w++) {
      const int left = (w % l.side) * cw, top = (w / l.side) * ch;
      EXPECT_EQ(CountNear(pic, left, top + ch * 7 / 8, left + cw, top + ch, red, 30), 0) << "caption of window " << w;
      EXPECT_GE(CountNear(pic, left, top + ch * 3 / 4, left + cw, top + ch * 7 / 8, red, 30), 10) << "letter of " << w;
    }
    // The clock (1024 x 768: from x 384, text from row 5) stays under the
    // grid's top line, which runs three rows high across the screen.
    const int gaps = 3 * 280 - CountNear(pic, 370, 0, 650, 3, white, 0);
    EXPECT_EQ(gaps, 0) << "pixels of the top line missing over the clock";
  }
}

}  // namespace
