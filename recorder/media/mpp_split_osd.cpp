// Overlay of the live layout: clears the OSD pages and draws the grid of the
// layout. Entered by the layout functions in the main thread, the setup
// thread and the alarm manager in turn; draws only.
#include "recorder/media/mpp_split_osd.h"

#include <algorithm>
#include <cstring>

#include "common/dvrsetup.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"

void Mpp_RedrawSplitOsdNoFlip(int split) {
  if (Mpp_SplitWindows(split) == 0) return;  // unknown layout: OSD untouched
  OSD_FB_ClearAllPages();
  (void)OSD_DrawSplitGrid(split);
  Mpp_DrawLiveChannelNames(split);
}

void Mpp_RedrawSplitOsd(int split) {
  if (Mpp_SplitWindows(split) == 0) return;
  Mpp_RedrawSplitOsdNoFlip(split);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_FULL);
}

// Channel titles in the 24-pixel font, 10 pixels inside each window's
// top-left corner (display pixels: the live view is refreshed unscaled).
void Mpp_DrawLiveChannelNames(int split) {
  const int windows = Mpp_SplitWindows(split);
  if (windows == 0 || !gp_setup_param || !gp_state_thread) return;
  const int side = Mpp_SplitSide(windows);
  const int group = std::max(1, (int)gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel.load()) - 1;
  const int W = mDisp_info.width, H = mDisp_info.height;
  constexpr int kTitleInset = 10;
  CurOnShow.store(OSD_PAGE_WORK);
  for (int w = 0; w < windows; w++) {
    const int ch = windows == 1 ? group : (group * windows + w) % STATE_CHANNELS;
    if (ch < 0 || ch >= STATE_CHANNELS) continue;
    char title[sizeof gp_setup_param->Camera[0].PTZName + 1] = {};
    std::memcpy(title, gp_setup_param->Camera[ch].PTZName, sizeof gp_setup_param->Camera[ch].PTZName);
    OSD_FB_24print((uint16_t)((w % side) * (W / side) + kTitleInset), (uint16_t)((w / side) * (H / side) + kTitleInset),
                   OSD_COLOR_WHITE, 0, title);
  }
}
