// Live-view overlay pieces on the OSD pages (grid lines, frames, the clock
// strip) and the window lookup under the pointer. Entered by the main loop,
// the alarm manager and the menu controller in turn; the live overlay is
// drawn under LiveOsdMutex.
// Draws only through the clipped primitives and the text library; never
// changes the layouts it reads.
#include "recorder/osd/osd_live.h"

#include <cstdio>
#include <cstring>

#include "common/dvrsetup.h"
#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_fb.h"

std::recursive_mutex LiveOsdMutex;

namespace {

constexpr int kGridLineHigh = 3;  // horizontal grid lines, pixels high
constexpr int kGridLineWide = 2;  // vertical grid lines and frames, pixels wide
// The clock strip starts below the grid's top line, which it must not cut,
// and reaches the last row of the clock's 24-pixel text (printed at row 5).
constexpr int kStripWidth = 256, kStripTop = kGridLineHigh, kStripRows = 5 + 24 - kGridLineHigh;
constexpr int kStripHalfOffset = 130;

// Rows (and columns) of a split code; 0 for an unknown code.
int OSD_SplitSide(int split) {
  switch (split) {
    case SPLIT_1: return 1;
    case SPLIT_4: return 2;
    case SPLIT_9: return 3;
    case SPLIT_16: return 4;
    default: return 0;
  }
}

int OSD_Line() { return (int)finfo.line_length; }

// Window under the work-page point (x, y) for `count` windows (n x n).
int OSD_WindowAt(int count, int group) {
  const int n = count == 1 ? 1 : count == 4 ? 2 : count == 9 ? 3 : 4;
  const int x = gp_state_thread ? gp_state_thread->state_input.MouseX.load() : 0;
  const int y = gp_state_thread ? gp_state_thread->state_input.MouseY.load() : 0;
  const int cw = mDisp_info.work_width / n, ch = mDisp_info.work_height / n;
  int c = n - 1, r = n;
  for (int i = 0; i < n; i++) {
    if (i * cw <= x && x < (i + 1) * cw) {
      c = i;
      break;
    }
  }
  for (int i = 0; i < n; i++) {
    if (i * ch <= y && y <= (i + 1) * ch) {  // the row includes its lower edge
      r = i;
      break;
    }
  }
  return r * n + group * count + c + 1;
}

}  // namespace

int OSD_DrawGridLines(int split, int width, int height, int row_high, int col_wide) {
  const int n = OSD_SplitSide(split);
  if (n == 0) return 0;
  for (int i = 0; i < n; i++) {
    OSD_FB_DrawRect(0, i * ((height - (n + 1) * row_high) / n + row_high), width, row_high, OSD_Line(),
                    OSD_COLOR_WHITE);
  }
  OSD_FB_DrawRect(0, height - row_high, width, row_high, OSD_Line(), OSD_COLOR_WHITE);
  for (int i = 0; i < n; i++) {
    OSD_FB_DrawRect(i * ((width - (n + 1) * col_wide) / n + col_wide), 0, col_wide, height, OSD_Line(),
                    OSD_COLOR_WHITE);
  }
  OSD_FB_DrawRect(width - col_wide, 0, col_wide, height, OSD_Line(), OSD_COLOR_WHITE);
  return 1;
}

int OSD_DrawSplitGrid(int split) {
  return OSD_DrawGridLines(split, mDisp_info.width, mDisp_info.height, kGridLineHigh, kGridLineWide);
}

int OSD_DrawChannelFrame(int window, uint16_t colour) {
  if (!gp_state_thread) return 0;
  const int split = (int)gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load();
  const int n = OSD_SplitSide(split);
  const int W = mDisp_info.width, H = mDisp_info.height;
  if (n == 0 || window < 0) return 0;
  if (n == 1) {
    OSD_FB_DrawRect(0, 0, W, kGridLineHigh, OSD_Line(), colour);
    OSD_FB_DrawRect(0, H - kGridLineHigh, W, kGridLineHigh, OSD_Line(), colour);
    OSD_FB_DrawRect(0, 0, kGridLineWide, H, OSD_Line(), colour);
    OSD_FB_DrawRect(W - kGridLineWide, 0, kGridLineWide, H, OSD_Line(), colour);
    return 0;
  }
  const int c = window % n, r = (window % (n * n)) / n;
  // The column index sets both offsets, as the layout's windows are placed;
  // the frame's outer bars are clipped at the page's edge.
  OSD_FB_DrawFrame(c * ((W - c) / n), r * ((H - c) / n), W / n, H / n, OSD_Line(), colour, kGridLineWide);
  return 0;
}

int OSD_GetWindowAtCursor() {
  int split = 0, group = 0;
  if (gp_state_thread) {
    const uint32_t state = gp_state_thread->state_main.MainState.load();
    if (state == MAIN_IDLE) {
      const int d = gp_state_thread->state_main.OsdOutput.load() == 1 ? 1 : 0;
      split = (int)gp_state_thread->state_sysmanage.LiveDisplay[d].SplitMode.load();
      group = (int)gp_state_thread->state_sysmanage.LiveDisplay[d].CurChannel.load() - 1;
    } else if (state == MAIN_PLAYBACK) {
      split = gp_state_thread->state_dec.split_mode.load();
      group = gp_state_thread->state_dec.DecQuadGroup.load();
    }
  }
  const int count = split == (int)SPLIT_4 ? 4 : split == (int)SPLIT_9 ? 9 : 16;
  return OSD_WindowAt(count, group);
}

int OSD_GetLiveWindowAtCursor() {
  // The main output's live view only; the output select is left as it is
  // (the caller wants a window number, not an output change).
  int split = 0, group = 0;
  if (gp_state_thread && gp_state_thread->state_main.MainState.load() == MAIN_IDLE) {
    split = (int)gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load();
    group = (int)gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel.load() - 1;
  }
  const int count = split == (int)SPLIT_1 ? 1 : split == (int)SPLIT_4 ? 4 : split == (int)SPLIT_9 ? 9 : 16;
  return OSD_WindowAt(count, group);
}

void OSD_FB_ClearTimeStrip(int page) {
  const int mode = gp_setup_param ? gp_setup_param->Display.VGAMode : 7;
  const int W = mDisp_info.width;
  int x;
  if (mode == 7) {
    x = W - W / 2 - kStripHalfOffset;
  } else if (mode == 8 || mode == 9) {
    x = W - 5 * W / 8;
  } else {
    return;
  }
  const int saved = CurOnShow.load();
  CurOnShow.store(page);
  OSD_FB_FillRect(x, kStripTop, kStripWidth, kStripRows, OSD_Line(), 0);
  CurOnShow.store(saved);
}
