// Overlay of the live layout on the OSD: grid (and later channel titles).
// Entered by the layout functions from the main thread, the setup thread
// and the alarm manager in turn.
#pragma once

// Clears the OSD, draws the grid of split 80/82/85/88 and refreshes the page
// (full-screen copy); other codes leave the OSD untouched.
void Mpp_RedrawSplitOsd(int split);
// The same without the page refresh; the caller refreshes.
void Mpp_RedrawSplitOsdNoFlip(int split);
// Channel titles of the layout's windows (not drawn yet).
void Mpp_DrawLiveChannelNames(int split);
