// The PTZ panel's geometry and the channel under the mouse: the pad's zones
// and their borders, the buttons and the title strip after a move, and the
// live window a pointer on a window border belongs to.
#include "platform/language.h"
#include "platform/menu_item.h"
#include "recorder/menus/osd_ptz.h"
#include "recorder/setup/setup_ptz.h"
#include "tests/recorder/mpp_fixture.h"

namespace {

class PtzPanel : public MppTest {
 protected:
  void SetUp() override {
    MppTest::SetUp();
    StartVideo();
    PanelStartX = PTZ_PANEL_START_X;
    PanelStartY = PTZ_PANEL_START_Y;
    ASSERT_EQ(OSD_TDE_CreatePtzControlSurface(), 0);
  }
  void TearDown() override {
    PanelStartX = PTZ_PANEL_START_X;
    PanelStartY = PTZ_PANEL_START_Y;
    MppTest::TearDown();
  }
};

TEST_F(PtzPanel, ThePadZonesLeaveTheirBordersAndCornersToNoField) {
  const int c = PTZ_PANEL_START_X + 30, e = PTZ_PANEL_START_Y + 50;  // the pad's corner
  struct Row {
    int dx, dy, field;
  } const rows[] = {
      {50, 17, PTZ_FIELD_UP},   {55, 55, PTZ_FIELD_AUTO}, {55, 90, PTZ_FIELD_DOWN}, {20, 55, PTZ_FIELD_LEFT},
      {90, 55, PTZ_FIELD_RIGHT}, {10, 10, -1},            {38, 55, -1},             {72, 20, -1},
      {55, 38, -1},              {100, 100, -1},
  };
  for (const Row &r : rows)
    EXPECT_EQ(OSD_HitTestPtzControl((unsigned)(c + r.dx), (unsigned)(e + r.dy)), r.field) << r.dx << "," << r.dy;
}

TEST_F(PtzPanel, ButtonsBoxesAndTheTitleStripFollowThePanelWhenItMoves) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move);
    if (move) {
      PanelStartX = 300;
      PanelStartY = 100;
      ASSERT_EQ(OSD_LayoutPtzControl(), 0);
    }
    const int px = PanelStartX, py = PanelStartY;
    const MENU_ITEM *m = ptz_control_menu;
    for (int f = PTZ_FIELD_ZOOM_IN; f < PTZ_FIELDS; f++) {
      const MENU_ITEM &i = m[f + 1];
      EXPECT_EQ(OSD_HitTestPtzControl((unsigned)(i.left[0] + i.right[0]) / 2, (unsigned)(i.top[0] + i.bottom[0]) / 2), f)
          << f;
      EXPECT_EQ(OSD_HitTestPtzControl((unsigned)i.left[0], (unsigned)(i.top[0] + 5)), -1) << "edge of " << f;
    }
    EXPECT_EQ(m[1 + PTZ_FIELD_ZOOM_IN].left[0], px + 30 + 114 + 30);
    EXPECT_EQ(m[1 + PTZ_FIELD_SPEED].top[0], py + 50 + 2 * 50 + 25 + 45);
    EXPECT_EQ(OSD_HitTestPtzControl((unsigned)px + 200, (unsigned)py + 20), PTZ_HIT_TITLE);
    EXPECT_EQ(OSD_HitTestPtzControl((unsigned)px + 200, (unsigned)py + 40), -1) << "below the strip";
    EXPECT_EQ(OSD_HitTestPtzControl((unsigned)px - 5, (unsigned)py + 20), -1);
  }
}

TEST_F(PtzPanel, ThePointerPicksTheLiveWindowAndABorderStaysInItsCell) {
  DisplayState &d = gp_state_thread->state_sysmanage.LiveDisplay[0];
  gp_state_thread->state_main.OsdOutput.store(0);
  const int W = mDisp_info.work_width, H = mDisp_info.work_height;
  struct Row {
    uint32_t split, page;
    int x, y, channel;
  } const rows[] = {
      {SPLIT_4, 2, W - 10, H - 10, 8},       // lower right window of the second page
      {SPLIT_4, 1, W / 2, H / 2, 1},         // on the crossing: the upper left window
      {SPLIT_4, 1, W / 2 + 1, H / 2 + 1, 4},
      {SPLIT_4, 4, W, H, 16},                // the far corner stays on the page
      {SPLIT_16, 1, W, H, 16},
      {SPLIT_16, 1, 0, 0, 1},
      {SPLIT_9, 2, W, H, 16},                // the second group's last cells show no channel
      {SPLIT_1, 7, 100, 100, 7},
  };
  for (const Row &r : rows) {
    d.SplitMode.store(r.split);
    d.CurChannel.store(r.page);
    gp_state_thread->state_input.MouseX.store(r.x);
    gp_state_thread->state_input.MouseY.store(r.y);
    EXPECT_EQ(PTZ_GetMouseChannel(), r.channel) << r.split << " page " << r.page << " at " << r.x << "," << r.y;
    EXPECT_EQ(gp_state_thread->state_diskm.state_ptz.PTZChannel.load(), r.channel);
  }
}

}  // namespace
