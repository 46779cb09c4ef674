// Live-view marks on the OSD work page: layout grid lines and the frame of
// one window of display 0's layout, in display pixels.
// Entered by the main thread and the setup thread in turn; draws only.
// Minimal form until the full OSD framework lands.
#include "recorder/osd/osd_live.h"

#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"
#include "recorder/osd/osd_fb.h"

namespace {

constexpr int kGridLineHigh = 3;  // horizontal grid lines, pixels high
constexpr int kGridLineWide = 2;  // vertical grid lines, pixels wide
constexpr int kFrameThick = 3;    // window frame

}  // namespace

void OSD_DrawSplitGrid(int split) {
  const int windows = Mpp_SplitWindows(split);
  if (windows == 0) return;
  const int side = Mpp_SplitSide(windows);
  const int W = mDisp_info.width, H = mDisp_info.height;
  CurOnShow.store(OSD_PAGE_WORK);
  for (int r = 0; r < side; r++) {
    OSD_FB_DrawRect(0, r * ((H - kGridLineHigh * (side + 1)) / side + kGridLineHigh), W, kGridLineHigh,
                    (int)finfo.line_length, OSD_COLOR_WHITE);
  }
  OSD_FB_DrawRect(0, H - kGridLineHigh, W, kGridLineHigh, (int)finfo.line_length, OSD_COLOR_WHITE);
  for (int c = 0; c < side; c++) {
    OSD_FB_DrawRect(c * ((W - kGridLineWide * (side + 1)) / side + kGridLineWide), 0, kGridLineWide, H,
                    (int)finfo.line_length, OSD_COLOR_WHITE);
  }
  OSD_FB_DrawRect(W - kGridLineWide, 0, kGridLineWide, H, (int)finfo.line_length, OSD_COLOR_WHITE);
}

void OSD_DrawChannelFrame(int window, uint16_t colour) {
  if (!gp_state_thread) return;
  const int windows = Mpp_SplitWindows((int)gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load());
  if (windows == 0 || window < 0 || window >= windows) return;
  const int side = Mpp_SplitSide(windows);
  const int cw = mDisp_info.width / side, ch = mDisp_info.height / side;
  const int x = (window % side) * cw, y = (window / side) * ch;
  const int line = (int)finfo.line_length;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_DrawRect(x, y, cw, kFrameThick, line, colour);
  OSD_FB_DrawRect(x, y + ch - kFrameThick, cw, kFrameThick, line, colour);
  OSD_FB_DrawRect(x, y, kFrameThick, ch, line, colour);
  OSD_FB_DrawRect(x + cw - kFrameThick, y, kFrameThick, ch, line, colour);
}
