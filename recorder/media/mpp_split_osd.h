// Overlay of the live layout on the OSD: the white grid between the windows
// and the channel titles, redrawn whole at every layout change; the grid of
// the playback layout. Entered by the layout functions from the main thread,
// the setup thread and the alarm manager in turn; draws only.
#pragma once
#include <cstdint>

// Colour of the shadow behind the single-window title.
constexpr uint16_t SPLIT_TITLE_SHADOW = 3;

// Clears the OSD, draws grid and titles of split 80/82/85/88 and shows the
// result (full-screen refresh); other codes leave the OSD untouched.
void Mpp_RedrawSplitOsd(int split);
// The same without the page refresh; the caller refreshes.
void Mpp_RedrawSplitOsdNoFlip(int split);
// Channel titles of the layout's windows in the 24-pixel font; the group is
// display 0's CurChannel. Only the single-window title has a shadow.
void Mpp_DrawLiveChannelNames(int split);
// Grid lines only, over the work page: rows 3 pixels high on the VGA output
// (1 on TV), columns 2 wide in VGA modes 8 and 9, else as the rows. No
// titles, no refresh.
void Mpp_DrawPlaybackGrid(int split);
// Redraws of the live grid since the start (each clears what others drew
// over the live overlay: the alarm manager's letters and clock).
uint32_t Mpp_GridRedraws();
// Playback grid and channel names of the playback split, then a menu refresh. 1.
int Mpp_DrawPlaybackOverlay(int split);
// Picture-in-picture titles: the big channel's (0-based) shadowed in the
// 24-pixel font at the top left, the small one's in the 16-pixel font just
// inside the small window's top left corner. No refresh.
void Mpp_DrawPiPTitles(int small, int big);
// Title of channel ch (0-based), NUL-terminated, into out (17 bytes).
constexpr int MPP_CHANNEL_TITLE_SIZE = 17;
void Mpp_ChannelTitle(int ch, char out[MPP_CHANNEL_TITLE_SIZE]);
