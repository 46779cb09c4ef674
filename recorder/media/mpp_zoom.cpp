// Digital zoom: the selection state (fixed corner, size, direction of the
// moving corner), its drawing on the OSD and its scaling to the 704 x 576
// picture for the zoom windows of the VGA and TV outputs.
// Entered by the main thread and the setup thread in turn; the selection is
// private to this file.
// Never zooms a channel beyond the board's inputs.
#include "recorder/media/mpp_zoom.h"

#include <cstdio>
#include <cstdlib>

#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"
#include "recorder/osd/osd_fb.h"

std::atomic<int> FIRST_XY{1};

namespace {

// Work page to picture: 800 x 600 work page, 704 x 576 picture, whatever the output.
constexpr int kWorkW = 800, kWorkH = 600, kPicW = 704, kPicH = 576;
constexpr int kZoomMin = 17;        // a selection below 17 x 17 video pixels is no zoom
constexpr int kFrameThick = 2;
constexpr HI_U32 kZoomBothFields = 4;

// Where the moving corner lies relative to the fixed one.
enum : int { ZOOM_NONE = 0, ZOOM_DOWN_RIGHT = 1, ZOOM_UP_LEFT = 2, ZOOM_UP_RIGHT = 3, ZOOM_DOWN_LEFT = 4 };

std::atomic<int> xx_start{0}, yy_start{0};  // fixed corner, work-page pixels
std::atomic<int> g_zoom_w{0}, g_zoom_h{0};  // selection size
std::atomic<int> ZoomDirection{ZOOM_NONE};

void Mpp_ClearOsdPages(bool both_layers) {
  for (int page = 0; page <= OSD_PAGE_WORK; page++) {
    CurOnShow.store(page);
    OSD_FB_ClearPage(page);
    if (both_layers) OSD_FB_ClearPageG2(page);
  }
}

int Mpp_MouseX() { return gp_state_thread ? gp_state_thread->state_input.MouseX.load() : 0; }
int Mpp_MouseY() { return gp_state_thread ? gp_state_thread->state_input.MouseY.load() : 0; }

int Mpp_EvenDown(int v) { return v & ~1; }

}  // namespace

int Mpp_DrawZoomFrame() {
  Mpp_ClearOsdPages(false);
  const int mx = Mpp_MouseX(), my = Mpp_MouseY();
  if (FIRST_XY.load() == 1) {
    xx_start.store(mx);
    yy_start.store(my);
    FIRST_XY.store(0);
  }
  const int xs = xx_start.load(), ys = yy_start.load();
  const int w = std::abs(mx - xs), h = std::abs(my - ys);
  g_zoom_w.store(w);
  g_zoom_h.store(h);
  const bool right = mx >= xs, down = my >= ys;
  ZoomDirection.store(right ? (down ? ZOOM_DOWN_RIGHT : ZOOM_UP_RIGHT) : (down ? ZOOM_DOWN_LEFT : ZOOM_UP_LEFT));
  const int x0 = mx < xs ? mx : xs, y0 = my < ys ? my : ys;
  const int line = (int)finfo.line_length;
  OSD_FB_DrawRect(x0, y0, w, kFrameThick, line, OSD_COLOR_WHITE);
  OSD_FB_DrawRect(x0, y0, kFrameThick, h, line, OSD_COLOR_WHITE);
  OSD_FB_DrawRect(x0, y0 + h, w, kFrameThick, line, OSD_COLOR_WHITE);
  OSD_FB_DrawRect(x0 + w, y0, kFrameThick, h, line, OSD_COLOR_WHITE);
  std::printf("LINE  xx_start = %d yy_start = %d w = %d h = %d \n", xs, ys, w, h);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_STRETCH);
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  return 0;
}

int Mpp_SetZoom() {
  Mpp_ClearOsdPages(true);
  const int w = g_zoom_w.load(), h = g_zoom_h.load();
  const int mx = Mpp_MouseX(), my = Mpp_MouseY();
  int x0, y0;
  switch (ZoomDirection.load()) {
    case ZOOM_DOWN_RIGHT: x0 = xx_start.load(); y0 = yy_start.load(); break;
    case ZOOM_UP_LEFT: x0 = mx; y0 = my; break;
    case ZOOM_UP_RIGHT: x0 = mx - w; y0 = my; break;
    case ZOOM_DOWN_LEFT: x0 = mx; y0 = my - h; break;
    default: return -1;  // no selection drawn since start-up
  }
  const int x = Mpp_EvenDown(x0 * kPicW / kWorkW), zw = Mpp_EvenDown(w * kPicW / kWorkW);
  const int y = Mpp_EvenDown(y0 * kPicH / kWorkH), zh = Mpp_EvenDown(h * kPicH / kWorkH);
  if (zw < kZoomMin && zh < kZoomMin) return -1;
  const int chn = gp_state_thread ? (int)gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel.load() - 1 : 0;
  if (chn < 0 || chn >= Mpp_VideoInNum() || x < 0 || y < 0) return -1;
  std::printf("xx_start = %d yy_start = %d w = %d h = %d \n", x, y, zw, zh);
  VO_ZOOM_ATTR_S zoom{RECT_S{x, y, (HI_U32)zw, (HI_U32)zh}, kZoomBothFields};
  (void)HI_MPI_VO_SetZoomInWindow(VO_DEV_VGA, chn, &zoom);
  HI_S32 r = HI_MPI_VO_SetZoomInWindow(VO_DEV_TV, chn, &zoom);
  if (r != HI_SUCCESS) {
    std::printf("Set zoom attribute failed, ret = %#x.\n", (unsigned)r);
    return -1;
  }
  return 0;
}

int Mpp_RecoverZoom() {
  Mpp_ClearOsdPages(true);
  const VO_ZOOM_ATTR_S whole{RECT_S{0, 0, 0, 0}, kZoomBothFields};
  for (int c = 0; c < Mpp_VideoInNum(); c++) {
    (void)HI_MPI_VO_SetZoomInWindow(VO_DEV_VGA, c, &whole);
    HI_S32 r = HI_MPI_VO_SetZoomInWindow(VO_DEV_TV, c, &whole);
    if (r != HI_SUCCESS) {
      std::printf("Recover zoom attribute failed, ret = %#x.\n", (unsigned)r);
      return -1;
    }
  }
  return 0;
}
