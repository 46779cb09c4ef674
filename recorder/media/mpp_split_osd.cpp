// Overlay of the live layout: clears the OSD pages and draws the grid of the
// layout. Entered by the layout functions in the main thread, the setup
// thread and the alarm manager in turn; draws only.
// Stand-in until the split overlay lands: grid only, no titles or alarm letters.
#include "recorder/media/mpp_split_osd.h"

#include "recorder/media/mpp_video.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"

void Mpp_RedrawSplitOsdNoFlip(int split) {
  if (Mpp_SplitWindows(split) == 0) return;  // unknown layout: OSD untouched
  OSD_FB_ClearAllPages();
  OSD_DrawSplitGrid(split);
  Mpp_DrawLiveChannelNames(split);
}

void Mpp_RedrawSplitOsd(int split) {
  if (Mpp_SplitWindows(split) == 0) return;
  Mpp_RedrawSplitOsdNoFlip(split);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_FULL);
}

void Mpp_DrawLiveChannelNames(int) {}  // titles come with the text output
