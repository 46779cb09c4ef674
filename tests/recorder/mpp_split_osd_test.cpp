// Live-view split overlay: channel titles at the positions of each layout's
// windows (only the single-window title shadowed), the second nine-window
// group's seven titles, and the playback grid's line widths by output and
// VGA mode.
#include <cstring>
#include <string>

#include "platform/fb.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"
#include "tests/recorder/mpp_fixture.h"
#include "tests/support/fb_pixels.h"

namespace {

// Live video is started and each camera gets a numbered name, so a title drawn in the wrong window
// is recognised by its text.
class SplitOsd : public MppTest {
 protected:
  void SetUp() override {
    MppTest::SetUp();
    for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++)
      std::snprintf(gp_setup_param->Camera[c].PTZName, 16, "CH-%02d", c + 1);
    StartVideo();
  }
  // Reads a pixel from the work page in drawing memory, before any refresh or scaling; ShownPixel
  // in the other tests reads what the screen shows. Pixels are two bytes wide.
  static uint16_t Work(int x, int y) {
    const TDE_SURFACE &s = OsdSurface[OSD_PAGE_WORK];
    uint16_t v;
    std::memcpy(&v, OSD_VirtOf(s.u32PhyAddr) + (size_t)y * finfo.line_length + (size_t)x * 2, 2);
    return v;
  }
  static void Redraw(uint32_t split, uint32_t group) {
    // For this overlay CurChannel carries the group, counted from 1.
    gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel = group;
    Mpp_RedrawSplitOsd((int)split);
    // The redraw alone does not put the new page on the screen; the pan does, and ShownPixel
    // depends on it.
    ASSERT_EQ(OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load()), 0);
  }
  // Counts the white pixels of the title's ink at (x, y) and the ink pixels.
  static void Ink(const char *title, int x, int y, int *inked, int *white) {
    *inked = *white = 0;
    // Each character is rendered again from the 24-pixel font and compared with the screen, 12
    // pixels further right per character. Characters without a glyph are skipped but keep their
    // place.
    for (int k = 0; title[k]; k++) {
      uint8_t cell[24 * 24];
      int gw = 0, gh = 0;
      if (!Font_Glyph(24, (uint8_t)title[k], 0, cell, &gw, &gh)) continue;
      for (int r = 0; r < gh; r++)
        for (int c = 0; c < gw; c++) {
          // Only ink pixels are compared, so the background and a shadow beside the strokes do not
          // count. When white equals inked, the whole title is visible.
          if (!cell[r * gw + c]) continue;
          ++*inked;
          *white += ShownPixel(1, x + k * 12 + c, y + r) == OSD_COLOR_WHITE;
        }
    }
  }
};

TEST_F(SplitOsd, TitlesStandAtTheirWindowsInEveryLayout) {
  // The first channel is (group - 1) * windows: group 3 of four windows starts at 8, group 2 of
  // nine at 9 with seven channels left.
  const struct {
    uint32_t split, group;
    int first, count, side;
  } cases[] = {
      {80, 1, 0, 1, 1}, {80, 16, 15, 1, 1}, {82, 1, 0, 4, 2}, {82, 3, 8, 4, 2},
      {85, 1, 0, 9, 3}, {85, 2, 9, 7, 3},   {88, 1, 0, 16, 4},
  };
  for (const auto &c : cases) {
    Redraw(c.split, c.group);
    for (int w = 0; w < c.count; w++) {
      char title[16];
      std::snprintf(title, sizeof title, "CH-%02d", c.first + w + 1);
      // Positions are on the 1024 x 768 screen. In the four-window layout, window 3 has its title
      // at x 25 + 512 = 537, y 28 + 384 = 412.
      const int x = 25 + (w % c.side) * (1024 / c.side), y = 28 + (w / c.side) * (768 / c.side);
      int inked = 0, white = 0;
      Ink(title, x, y, &inked, &white);
      // Guards the next check: without any ink, white and inked would both be 0 and compare equal.
      EXPECT_GT(inked, 40) << title;
      EXPECT_EQ(white, inked) << c.split << "/" << c.group << " " << title;
    }
  }
}

TEST_F(SplitOsd, OnlyTheSingleWindowTitleHasAShadow) {
  const struct {
    uint32_t split;
    bool shadow;
  } cases[] = {{80, true}, {82, false}, {85, false}, {88, false}};
  for (const auto &c : cases) {
    Redraw(c.split, 1);
    int shadow = 0;
    // The area surrounds the first title, which starts at (25, 28). More than 20 shadow pixels
    // count as a shadow.
    for (int y = 20; y < 60; y++)
      for (int x = 20; x < 100; x++) shadow += ShownPixel(1, x, y) == SPLIT_TITLE_SHADOW;
    EXPECT_EQ(shadow > 20, c.shadow) << c.split << ": " << shadow;
  }
}

TEST_F(SplitOsd, SecondNineWindowGroupLeavesTheLastTwoCellsWithoutTitle) {
  Redraw(85, 2);
  for (int w : {7, 8}) {
    int white = 0;
    // Cells 7 and 8 lie in the bottom row, starting at (351, 522) and (692, 522) with the inset. A
    // title in cell 7 would begin at (366, 540), well inside the scanned area.
    const int x0 = (w % 3) * 341 + 10, y0 = (w / 3) * 256 + 10;
    for (int y = y0; y < y0 + 60; y++)
      for (int x = x0; x < x0 + 120; x++) white += ShownPixel(1, x, y) == OSD_COLOR_WHITE;
    EXPECT_EQ(white, 0) << "cell " << w;
  }
}

TEST_F(SplitOsd, SingleWindowTitleIsTheFirstCamerasName) {
  // Five bytes include the terminator, so nothing of the old name "CH-01" is left behind.
  std::memcpy(gp_setup_param->Camera[0].PTZName, "GATE", 5);
  Redraw(80, 1);
  int inked = 0, white = 0;
  Ink("GATE", 25, 28, &inked, &white);
  EXPECT_GT(inked, 30);
  EXPECT_EQ(white, inked);
}

TEST_F(SplitOsd, PlaybackGridLinesFollowTheOutputAndTheVgaMode) {
  // Expected thickness of horizontal and vertical lines. On VGA the horizontal lines are 3 thick
  // in all modes; on TV they are 1, and the vertical ones vary with the VGA mode.
  const struct {
    uint8_t output;
    uint8_t vga_mode;
    int row_high, col_wide;
  } cases[] = {{0, 7, 3, 3}, {0, 8, 3, 2}, {0, 9, 3, 2}, {1, 7, 1, 1}, {1, 8, 1, 2}, {1, 9, 1, 2}};
  for (const auto &c : cases) {
    gp_state_thread->state_main.OsdOutput = c.output;
    gp_setup_param->Display.VGAMode = c.vga_mode;
    // The lines of the previous case would otherwise remain on the page and spoil the checks for
    // clear pixels. CurOnShow then makes the work page the drawing target.
    OSD_FB_ClearPage(OSD_PAGE_WORK);
    CurOnShow = OSD_PAGE_WORK;
    Mpp_DrawPlaybackGrid(88);
    const int ww = mDisp_info.work_width, wh = mDisp_info.work_height;
    const std::string what = std::to_string(c.output) + "/" + std::to_string(c.vga_mode);
    // Second horizontal line at y = (wh - t * 5) / 4 + t; second vertical likewise.
    const int y1 = (wh - c.row_high * 5) / 4 + c.row_high;
    for (int dy = 0; dy < c.row_high; dy++) EXPECT_EQ(Work(100, y1 + dy), OSD_COLOR_WHITE) << what;
    EXPECT_EQ(Work(100, y1 + c.row_high), 0) << what;
    const int x1 = (ww - c.col_wide * 5) / 4 + c.col_wide;
    for (int dx = 0; dx < c.col_wide; dx++) EXPECT_EQ(Work(x1 + dx, 60), OSD_COLOR_WHITE) << what;
    EXPECT_EQ(Work(x1 + c.col_wide, 60), 0) << what;
    // The last lines must touch the page's right and bottom edges, whatever the division above
    // rounds off.
    EXPECT_EQ(Work(ww - 1, 60), OSD_COLOR_WHITE) << what;
    EXPECT_EQ(Work(100, wh - 1), OSD_COLOR_WHITE) << what;
  }
}

TEST_F(SplitOsd, PictureInPictureShowsBothTitles) {
  // The third argument is the big picture's channel, counted from 0: 2 gives the title "CH-03" at
  // the top left.
  ASSERT_EQ(Mpp_SetPiPRect(VO_DEV_VGA, 4, 2), 0);
  int inked = 0, white = 0;
  Ink("CH-03", 10, 28, &inked, &white);
  EXPECT_GT(inked, 40);
  EXPECT_EQ(white, inked);
  int shadow = 0;
  for (int y = 20; y < 60; y++)
    for (int x = 5; x < 80; x++) shadow += ShownPixel(1, x, y) == SPLIT_TITLE_SHADOW;
  EXPECT_GT(shadow, 20);
  // The small title in the 16-pixel font at (773, 581).
  int small_white = 0;
  for (int y = 581; y < 597; y++)
    for (int x = 773; x < 833; x++) small_white += ShownPixel(1, x, y) == OSD_COLOR_WHITE;
  EXPECT_GT(small_white, 20);
}

TEST_F(SplitOsd, PlaybackGridOfAnUnknownSplitDrawsNothing) {
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  CurOnShow = OSD_PAGE_WORK;
  Mpp_DrawPlaybackGrid(81);
  // The two opposite corners of the 800 x 600 page are where the outer lines of a grid would meet.
  EXPECT_EQ(Work(0, 0), 0);
  EXPECT_EQ(Work(799, 599), 0);
}

}  // namespace
