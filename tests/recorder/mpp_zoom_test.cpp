// Digital zoom: the dragged selection drawn on the OSD and applied as the
// zoom window of the shown channel on VGA and TV, refused selections, and
// the restore to whole pictures.
#include <cstring>

#include "platform/fb.h"
#include "recorder/media/mpp_zoom.h"
#include "recorder/osd/osd_fb.h"
#include "tests/recorder/mpp_fixture.h"
#include "tests/support/fb_pixels.h"

namespace {

class MppZoom : public MppTest {
 protected:
  void Drag(int x0, int y0, int x1, int y1) {
    // Makes the first call take the pointer position as the fixed corner. The second call then
    // draws the frame from there to the new position.
    FIRST_XY = 1;
    Mouse(x0, y0);
    ASSERT_EQ(Mpp_DrawZoomFrame(), 0);
    Mouse(x1, y1);
    ASSERT_EQ(Mpp_DrawZoomFrame(), 0);
  }
  void Mouse(int x, int y) {
    gp_state_thread->state_input.MouseX = x;
    gp_state_thread->state_input.MouseY = y;
  }
  // A zoom rectangle of width 0 means that the window shows its whole picture.
  static RECT_S Zoom(int dev, int chn) {
    VO_ZOOM_ATTR_S z{};
    EXPECT_EQ(HI_MPI_VO_GetZoomInWindow(dev, chn, &z), HI_SUCCESS);
    return z.stZoomRect;
  }
};

TEST_F(MppZoom, DragUpLeftDrawsTheSelectionAndZoomsItsPictureRectangle) {
  StartVideo();
  gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel = 3;
  Drag(500, 400, 100, 100);
  // The work page (800 x 600) stretched onto the 1024 x 768 screen: the top
  // side of the frame runs at y 100 * 768 / 600 = 128.
  EXPECT_EQ(ShownPixel(1, 300 * 1024 / 800, 128), OSD_COLOR_WHITE);
  // A point inside the selection stays clear: only the outline is drawn.
  EXPECT_EQ(ShownPixel(1, 300 * 1024 / 800, 300), 0);
  ASSERT_EQ(Mpp_SetZoom(), 0);
  for (int dev : {VO_DEV_VGA, VO_DEV_TV}) {
    // CurChannel 3 counts from 1, so the zoom lands on output channel 2. The 800 x 600 selection
    // is scaled to a 704 x 576 picture: x 100 * 704 / 800 = 88, y 100 * 576 / 600 = 96, width 400
    // to 352, height 300 to 288.
    RECT_S z = Zoom(dev, 2);
    EXPECT_EQ(z.s32X, 88) << dev;
    EXPECT_EQ(z.s32Y, 96) << dev;
    EXPECT_EQ(z.u32Width, 352u) << dev;
    EXPECT_EQ(z.u32Height, 288u) << dev;
  }
  EXPECT_EQ(ShownPixel(1, 300 * 1024 / 800, 128), 0) << "the frame is cleared before zooming";
  ASSERT_EQ(Mpp_RecoverZoom(), 0);
  for (int c = 0; c < 16; c++) EXPECT_EQ(Zoom(VO_DEV_TV, c).u32Width, 0u) << c;
}

TEST_F(MppZoom, EveryDragDirectionZoomsTheSameRectangle) {
  StartVideo();
  const struct {
    int x0, y0, x1, y1;
  } drags[] = {{100, 100, 500, 400}, {500, 400, 100, 100}, {100, 400, 500, 100}, {500, 100, 100, 400}};
  for (const auto &d : drags) {
    // No restore between the drags, so each new selection also has to replace the zoom set before
    // it.
    Drag(d.x0, d.y0, d.x1, d.y1);
    ASSERT_EQ(Mpp_SetZoom(), 0);
    RECT_S z = Zoom(VO_DEV_VGA, 0);
    EXPECT_EQ(z.s32X, 88);
    EXPECT_EQ(z.s32Y, 96);
    EXPECT_EQ(z.u32Width, 352u);
    EXPECT_EQ(z.u32Height, 288u);
  }
}

TEST_F(MppZoom, OnlyASelectionSmallInBothDirectionsIsRefused) {
  StartVideo();
  Drag(100, 100, 110, 400);  // 10 wide, 300 high
  ASSERT_EQ(Mpp_SetZoom(), 0);
  // 10 * 704 / 800 is 8.8, cut to 8. A narrow selection passes because its height is large enough.
  EXPECT_EQ(Zoom(VO_DEV_TV, 0).u32Width, 8u);
  EXPECT_EQ(Zoom(VO_DEV_TV, 0).u32Height, 288u);
  // Sets the width back to 0, so that the refused 10 x 10 selection below can be seen to change
  // nothing.
  ASSERT_EQ(Mpp_RecoverZoom(), 0);
  Drag(100, 100, 110, 110);
  EXPECT_EQ(Mpp_SetZoom(), -1);
  EXPECT_EQ(Zoom(VO_DEV_TV, 0).u32Width, 0u);
}

TEST_F(MppZoom, AChannelBeyondTheInputsIsNotZoomed) {
  StartVideo();
  Drag(100, 100, 500, 400);
  // The selection itself is valid, so the refusal comes from the channel: 17 would be output
  // channel 16, and 0 would be -1.
  gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel = 17;
  EXPECT_EQ(Mpp_SetZoom(), -1);
  gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel = 0;
  EXPECT_EQ(Mpp_SetZoom(), -1);
}

}  // namespace
