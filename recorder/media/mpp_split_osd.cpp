// Overlay of the live layout: clears the OSD pages, draws the grid of the
// layout and the channel titles at the positions of the layout's windows;
// the grid and the channel names of the playback layout. Entered by the layout functions in the
// main thread, the setup thread and the alarm manager, the live redraw under
// LiveOsdMutex; draws only through the OSD framework's clipped primitives
// and the text library.
#include "recorder/media/mpp_split_osd.h"

#include <atomic>
#include <cstring>

#include "common/dvrsetup.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"

namespace {

std::atomic<uint32_t> g_grid_redraws{0};

// Text position of the first window's title; the others follow by cell.
constexpr int kTitleX = 25, kTitleY = 28;
// The single-window title is drawn four times one pixel off each diagonal
// in the shadow colour, then in white.
constexpr int kShadowOffsets[4][2] = {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
// Text position of the first playback window's name.
constexpr int kNameX = 10, kNameY = 10;

void Mpp_PrintTitle(int ch, int x, int y, uint16_t colour) {
  char title[MPP_CHANNEL_TITLE_SIZE];
  Mpp_ChannelTitle(ch, title);
  OSD_FB_24print((uint16_t)x, (uint16_t)y, colour, 0, title);
}

}  // namespace

uint32_t Mpp_GridRedraws() { return g_grid_redraws.load(); }

void Mpp_ChannelTitle(int ch, char out[MPP_CHANNEL_TITLE_SIZE]) {
  std::memset(out, 0, MPP_CHANNEL_TITLE_SIZE);
  if (!gp_setup_param || ch < 0 || ch >= SETUP_CHANNEL_ENTRIES) return;
  static_assert(sizeof gp_setup_param->Camera[0].PTZName == 16);
  std::memcpy(out, gp_setup_param->Camera[ch].PTZName, 16);  // stored names need not end in NUL
}

void Mpp_RedrawSplitOsdNoFlip(int split) {
  if (Mpp_SplitWindows(split) == 0) return;  // unknown layout: OSD untouched
  std::lock_guard<std::recursive_mutex> lock(LiveOsdMutex);
  OSD_FB_ClearAllPages();
  (void)OSD_DrawSplitGrid(split);
  Mpp_DrawLiveChannelNames(split);
  // The record, input and motion letters and the clock went with the old
  // overlay; the alarm manager sees the count and draws them on the new grid.
  g_grid_redraws.fetch_add(1);
}

void Mpp_RedrawSplitOsd(int split) {
  if (Mpp_SplitWindows(split) == 0) return;
  std::lock_guard<std::recursive_mutex> lock(LiveOsdMutex);
  Mpp_RedrawSplitOsdNoFlip(split);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_FULL);
}

void Mpp_DrawLiveChannelNames(int split) {
  const int windows = Mpp_SplitWindows(split);
  if (windows == 0 || !gp_setup_param || !gp_state_thread) return;
  const int group = (int)gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel.load();
  const int W = mDisp_info.width, H = mDisp_info.height;
  CurOnShow.store(OSD_PAGE_WORK);
  if (windows == 1) {
    for (const auto &o : kShadowOffsets) Mpp_PrintTitle(group - 1, kTitleX + o[0], kTitleY + o[1], SPLIT_TITLE_SHADOW);
    Mpp_PrintTitle(group - 1, kTitleX, kTitleY, OSD_COLOR_WHITE);
    return;
  }
  // First channel and number of titles: four windows show channels
  // 4(g-1)..+3; nine windows channels 0-8 or 9-15 (the last two cells of
  // the second group stay empty); sixteen all.
  int first = 0, count = windows;
  if (windows == 4) {
    if (group < 1 || group > 4) return;
    first = 4 * (group - 1);
  } else if (windows == 9) {
    if (group == 1) {
      first = 0;
    } else if (group == 2) {
      first = 9;
      count = STATE_CHANNELS - 9;
    } else {
      return;
    }
  }
  const int side = Mpp_SplitSide(windows);
  for (int w = 0; w < count; w++) {
    Mpp_PrintTitle(first + w, kTitleX + (w % side) * (W / side), kTitleY + (w / side) * (H / side), OSD_COLOR_WHITE);
  }
}

void Mpp_DrawPlaybackGrid(int split) {
  if (Mpp_SplitWindows(split) == 0) return;
  const bool vga = !gp_state_thread || gp_state_thread->state_main.OsdOutput.load() == 0;
  const int rows = vga ? 3 : 1;
  const int mode = gp_setup_param ? (int)gp_setup_param->Display.VGAMode : (int)VGA_MODE_800X600;
  // The VGA mode counts whatever output carries the OSD.
  const int cols = (mode == VGA_MODE_1024X768 || mode == VGA_MODE_1280X1024) ? 2 : rows;
  (void)OSD_DrawGridLines(split, mDisp_info.work_width, mDisp_info.work_height, rows, cols);
}

int Mpp_DrawPlaybackOverlay(int split) {
  if (!gp_state_thread || !gp_setup_param) return 1;
  const int group = gp_state_thread->state_dec.DecQuadGroup.load();
  const int ww = mDisp_info.work_width, wh = mDisp_info.work_height;
  CurOnShow.store(OSD_PAGE_WORK);
  Mpp_DrawPlaybackGrid(split);
  auto name = [&](int ch, int x, int y) {
    if (ch < 0 || ch >= SETUP_CHANNEL_ENTRIES) return;
    char title[sizeof gp_setup_param->Camera[0].PTZName + 1] = {};
    std::memcpy(title, gp_setup_param->Camera[ch].PTZName, sizeof gp_setup_param->Camera[ch].PTZName);
    OSD_FB_24print((uint16_t)x, (uint16_t)y, OSD_COLOR_WHITE, 0, title);
  };
  if (split == (int)SPLIT_1) {
    name(group, kNameX, kNameY);
  } else if (split == (int)SPLIT_4) {
    for (int k = 0; k < 4; k++) name(4 * group + k, kNameX + (k % 2) * 400, kNameY + (k / 2) * 300);
  } else if (split == (int)SPLIT_9) {
    const int first = group == 0 ? 0 : group == 1 ? 9 : STATE_CHANNELS;
    for (int ch = first, k = 0; ch < STATE_CHANNELS && k < 9; ch++, k++) {
      name(ch, kNameX + (k % 3) * (ww / 3), kNameY + (k / 3) * (wh / 3));
    }
  } else if (split == (int)SPLIT_16) {
    for (int ch = 0; ch < STATE_CHANNELS; ch++) name(ch, 20 + (ch % 4) * 200, kNameY + (ch / 4) * 150);
  }
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  return 1;
}

void Mpp_DrawPiPTitles(int small, int big) {
  const int W = mDisp_info.width, H = mDisp_info.height;
  constexpr int kBigX = 10, kBigY = 28, kSmallInset = 5;
  CurOnShow.store(OSD_PAGE_WORK);
  for (const auto &o : kShadowOffsets) Mpp_PrintTitle(big, kBigX + o[0], kBigY + o[1], SPLIT_TITLE_SHADOW);
  Mpp_PrintTitle(big, kBigX, kBigY, OSD_COLOR_WHITE);
  char title[MPP_CHANNEL_TITLE_SIZE];
  Mpp_ChannelTitle(small, title);
  OSD_FB_16print((uint16_t)((W / 4) * 3 + kSmallInset), (uint16_t)((H / 4) * 3 + kSmallInset), OSD_COLOR_WHITE, 0,
                 title);
}
