// Camera page (page 6), colour panel (page 7) and record page (page 2) of
// the menu controller: their descriptions, their entries from the main
// menu and what the camera page and its colour panel share (the record a
// channel edits, the colours on the video decoder chips). Entered by the
// menu thread only.
#pragma once
#include <cstdint>

#include "recorder/setup/setup_page.h"

struct sp_setup_object;
struct CameraMenuParam;

extern const PageDesc kCameraPage;
extern const PageDesc kColorPage;
extern const PageDesc kRecordPage;

// The main menu's camera icon: the Camera section into the working records,
// channel 1, the cursor on Exit.
void Setup_EnterCamera(sp_setup_object *pso, int x, int y);
// Back from the colour panel: the page with its working records as they are.
void Setup_ReturnToCamera(sp_setup_object *pso);
// The colour panel over the live video for the camera page's channel.
void Setup_EnterColor(sp_setup_object *pso);

// The record a channel of the camera and colour pages edits: the channel's,
// or for all channels (cur_ch VideoInNum and above) the all-channels record.
CameraMenuParam &Camera_Record(sp_setup_object *pso);
// The channels a colour of the page reaches: one channel, or for all
// channels 0 .. VideoInNum - 1 (never a channel the chips do not have).
// first, end: the range.
void Camera_Channels(const sp_setup_object *pso, int *first, int *end);
// The text of a channel (0 .. VideoInNum - 1), or "all channels" for any other.
const char *Setup_ChannelText(int channel);
// A slider value as the chip takes it: 255 for anything above.
uint8_t Camera_ChipValue(uint16_t v);
// The four colours of a record onto one channel's decoder chip.
void Camera_ColoursToChip(int channel, const CameraMenuParam &r);

// The record page's frame-rate budget: the highest rate level (2-5) the
// channel cur_ch may record at within the device's record frame budget,
// the other channels' resolutions and levels taken as they are in the
// working copy; 1 when not even level 2 fits. A cost the table does not
// know (a damaged level or resolution) never fits.
int Setup_FrameLimit(const sp_setup_object *pso);
// The main menu's record icon: the record page on its basic tab.
void Setup_EnterRecordMenu(sp_setup_object *pso, int x, int y);
