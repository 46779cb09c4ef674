// Minimal OSD layer under the live view: pages, refresh and pan, the layout
// grid at the positions the screen size gives, the red window frame, and
// the layer placed on the output that carries the OSD.
#include <cstring>

#include "platform/fb.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"
#include "tests/recorder/mpp_fixture.h"
#include "tests/support/fb_pixels.h"

namespace {

// Draws the live view's grid and window frame through the recorder's OSD calls and reads single
// pixels back from the shown layer, 1. Each test starts the video first, which sets mDisp_info and
// the layer, then draws, then makes the page visible, and only then checks colours. The checks
// pair a pixel on a line with one just beside it or one that an earlier layout had painted, so
// both missing and leftover drawing are caught.
class OsdLive : public MppTest {
 protected:
  // A failed ASSERT in here leaves only Show; the calling test runs on to its pixel checks.
  static void Show() {
    ASSERT_EQ(OSD_TDE_RefreshPage(OSD_REFRESH_FULL), 0);
    ASSERT_EQ(OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load()), 0);
  }
};

TEST_F(OsdLive, SixteenWindowGridLiesWhereTheScreenSizeGivesIt) {
  StartVideo();
  EXPECT_EQ(mDisp_info.width, 1024);
  EXPECT_EQ(mDisp_info.height, 768);
  EXPECT_EQ(mDisp_info.work_width, 800);
  Mpp_RedrawSplitOsd(88);
  // There is no full refresh here, unlike in Show: the grid has to appear from the redraw and the
  // pan alone.
  ASSERT_EQ(OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load()), 0);
  // Lines are 3 rows thick: (768 - 5 * 3) / 4 gives 188 per window, so the step is 191. The last
  // line sits at 768 - 3 = 765, not at 4 * 191 = 764.
  for (int y : {0, 191, 382, 573, 765}) {
    for (int dy = 0; dy < 3; dy++) EXPECT_EQ(ShownPixel(1, 100, y + dy), OSD_COLOR_WHITE) << "row " << y + dy;
  }
  // Lines are 2 columns thick: (1024 - 5 * 2) / 4 gives 253, so the step is 255, and the last line
  // sits at 1024 - 2 = 1022.
  for (int x : {0, 255, 510, 765, 1022}) {
    for (int dx = 0; dx < 2; dx++) EXPECT_EQ(ShownPixel(1, x + dx, 100), OSD_COLOR_WHITE) << "column " << x + dx;
  }
  EXPECT_EQ(ShownPixel(1, 100, 100), 0);
  EXPECT_EQ(ShownPixel(1, 257, 100), 0);
  EXPECT_EQ(ShownPixel(1, 100, 194), 0);
}

TEST_F(OsdLive, UnknownSplitLeavesTheOsdUntouchedAndFourWindowsRedrawIt) {
  StartVideo();
  Mpp_RedrawSplitOsd(88);
  Show();
  Mpp_RedrawSplitOsd(84);
  Show();
  EXPECT_EQ(ShownPixel(1, 255, 100), OSD_COLOR_WHITE) << "grid of 88 still there";
  Mpp_RedrawSplitOsd(82);
  Show();
  // Column 255 belongs to the sixteen-window grid only, so 0 here shows that the old grid was
  // cleared before the new one was drawn.
  EXPECT_EQ(ShownPixel(1, 255, 100), 0);
  // Works out to 1018 / 2 + 2 = 511.
  const int mid = (1024 - 2 * 3) / 2 + 2;  // second vertical line of two columns
  EXPECT_EQ(ShownPixel(1, mid, 100), OSD_COLOR_WHITE);
}

TEST_F(OsdLive, ChannelFrameMarksAndErasesOneWindowOfDisplayZero) {
  StartVideo();
  gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode = 82;
  Mpp_RedrawSplitOsd(82);
  CurOnShow = 2;
  OSD_DrawChannelFrame(3, OSD_COLOR_RED);  // frame (511, 383, 512, 384), 2 thick
  Show();
  EXPECT_EQ(ShownPixel(1, 600, 383), OSD_COLOR_RED);
  EXPECT_EQ(ShownPixel(1, 600, 384), OSD_COLOR_RED);
  EXPECT_EQ(ShownPixel(1, 1023, 500), OSD_COLOR_RED) << "right bar cut at the last column";
  EXPECT_EQ(ShownPixel(1, 600, 767), OSD_COLOR_RED) << "bottom bar cut at the last row";
  EXPECT_EQ(ShownPixel(1, 100, 1), OSD_COLOR_WHITE) << "window 0 keeps only the grid";
  OSD_DrawChannelFrame(3, 0);
  Show();
  EXPECT_EQ(ShownPixel(1, 600, 383), 0);
}

TEST_F(OsdLive, OsdOnTheTvUsesTheTvSizeAndOutput) {
  // Has to be set before StartVideo, which places the layer on its output.
  gp_state_thread->state_main.OsdOutput = 1;
  StartVideo(0);
  FbGeometry g;
  ASSERT_EQ(Fb_GetGeometry(1, &g), 1);
  EXPECT_EQ(g.device, 1);
  EXPECT_EQ(g.width, 720u);
  EXPECT_EQ(g.height, 480u);
  EXPECT_EQ(mDisp_info.work_height, 576);
  EXPECT_EQ(OSD_FB_PanDisplay(7), -1);
  CurOnShow = 2;
  EXPECT_EQ(OSD_FB_DrawRect(-50, -50, 5000, 5000, (int)finfo.line_length, OSD_COLOR_RED), 0) << "clipped";
  Show();
  // The last pixel of the 720 by 480 layer is painted, so the oversized rectangle was cut to the
  // layer and not dropped.
  EXPECT_EQ(ShownPixel(1, 719, 479), OSD_COLOR_RED);
}

}  // namespace
