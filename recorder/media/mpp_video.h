// Video side of the media processor: media system and buffer pools, video
// inputs and their capture rates, the three video outputs (0 VGA, 1 TV,
// 2 spot) with their live layouts, picture-in-picture and the spot channel.
// Entered by start-up, the main loop, the setup thread and the alarm manager,
// which take turns through MainState; no lock of its own.
// Video standards here are VideoType values: 1 PAL, 0 NTSC.
#pragma once
#include <cstdint>

#include "platform/mpp_video_api.h"

// Output devices.
enum : int { VO_DEV_VGA = 0, VO_DEV_TV = 1, VO_DEV_SPOT = 2 };

// VGA modes of the Display section; anything else counts as the default.
enum : int { VGA_MODE_800X600 = 7, VGA_MODE_1024X768 = 8, VGA_MODE_1280X1024 = 9 };
constexpr int VGA_MODE_DEFAULT = VGA_MODE_1024X768;

// TV windows are laid out inside a picture area of 677 x 554 (PAL) or 462
// (NTSC) lines placed 28 pixels right and 19 lines down.
constexpr uint32_t kTvLayoutWidth = 677;
constexpr uint32_t kTvLayoutHeightPal = 554;
constexpr uint32_t kTvLayoutHeightNtsc = 462;
constexpr int32_t kTvLayoutX = 28;
constexpr int32_t kTvLayoutY = 19;

// Capture kinds of an input's attributes.
enum : int {
  VI_KIND_CIF = 2,  // both fields, down-scaled (start-up and every minor picture)
  VI_KIND_HD1 = 3,  // one field, full width
  VI_KIND_D1 = 4,   // both fields, full size
};

// ---- system -------------------------------------------------------------

// Buffer pools and media system; prints the version. 0, -1 on failure.
[[nodiscard]] int Mpp_Init();
// Releases the media system (power-off, reset, orderly stop); 0.
int Mpp_Exit();
// Whole video start-up: inputs, TV and VGA outputs bound to the inputs, the
// OSD layer (OsdLayerFd), the spot output on input 0. 0, -1 on failure.
[[nodiscard]] int Mpp_VIO_Init(int standard, int channels);

// ---- video inputs -------------------------------------------------------

// Public and channel attributes of the inputs for capture kind `kind`.
void Mpp_GetViAttr(int kind, int standard, VI_PUB_ATTR_S *pub, VI_CHN_ATTR_S *chn);
// Channels per input device for an input and work mode (0: unknown).
int Mpp_GetViChnPerDev(uint32_t input_mode, uint32_t work_mode);
// Input devices needed for `channels` inputs with these attributes; 0 when
// the attributes give no channels.
int Mpp_GetViDevChnNum(const VI_PUB_ATTR_S *pub, int channels);
// Enables the devices and the first `channels` inputs at the standard's
// source rate. 0, -1 or the kit's code.
int Mpp_StartVi(int channels, const VI_PUB_ATTR_S *pub, const VI_CHN_ATTR_S *chn, int standard);
// Main capture of kind main_kind, minor of kind minor_kind, capture rate
// `rate` for input (vi_dev, vi_chn); vo_dev is not used. 0 / -1.
int Mpp_SetViChnAttr(int vi_dev, int vo_dev, int vi_chn, int main_kind, int minor_kind, int rate,
                     int standard);
// Capture attributes and rates of every input for a layout of `windows`
// windows from input `first`: inputs shown in a layout of at most four
// windows capture at full rate, the others at their resolution's reduced
// rate. vo_dev is not used. 0.
int Mpp_SetViFrameRate(int vo_dev, int windows, int first);
// Capture kind and reduced rate of a Resolution code (0 D1, 1 CIF, 2 HD1;
// other codes count as D1).
int Mpp_ResolutionKind(int resolution);
int Mpp_ResolutionIdleRate(int resolution, int standard);

// ---- video outputs ------------------------------------------------------

// Display size of a VGA mode; result the mode used (the default for an
// unknown mode).
int Mpp_GetVgaDisplaySize(int vga_mode, uint32_t *width, uint32_t *height);
// Attributes of the VGA output for a VGA mode, of the composite outputs for
// a standard.
void Mpp_GetVgaVoAttr(int vga_mode, VO_PUB_ATTR_S *pub, VO_VIDEO_LAYER_ATTR_S *layer);
void Mpp_GetCvbsVoAttr(int standard, VO_PUB_ATTR_S *pub, VO_VIDEO_LAYER_ATTR_S *layer);
int Mpp_StartVoDev(int vo_dev, const VO_PUB_ATTR_S *pub);
int Mpp_StartVideoLayer(int vo_dev, const VO_VIDEO_LAYER_ATTR_S *layer);
// Starts the device and its layer and lays out `channels` windows (rounded
// up to 1, 4, 9, 16 or 36). 0 / -1.
int Mpp_StartVo(int channels, int vo_dev, const VO_PUB_ATTR_S *pub, const VO_VIDEO_LAYER_ATTR_S *layer);
// Disables the first `channels` windows, the layer and the device. 0 / -1.
int Mpp_StopVo(int channels, int vo_dev);
// The VGA output in another mode (Display section VGAMode 7, 8, 9): the
// device restarted at the new size, its windows bound again and laid out
// as display 0 shows them; in live view with the OSD on the VGA output the
// OSD layer follows with the live overlay. Nothing before the outputs run
// (start-up sets the mode itself). 0 / -1.
int Mpp_ApplyVgaMode(int vga_mode);
// Re-creates the VGA output after its VGA mode changed: output 0 stopped
// and its inputs unbound, started in the new mode, inputs bound again, the
// OSD layer set up in the new size and cleared. Stops at the first failing
// step.
void Mpp_ResetVgaOutput();
// Start-up layout of `count` windows in an image of width x height. 0 or
// the kit's code.
int Mpp_SetVoChnMScreen(int vo_dev, int count, uint32_t width, uint32_t height);
// Window k of vo_dev shows input k (k < count); window 0 shows input
// `channel`. 0 or the kit's code.
int Mpp_BindViToVo(int count, int vo_dev);
int Mpp_BindViToSpot(int channel, int vo_dev);
// Brightness, contrast, saturation and hue of an output device.
void Mpp_SetVoPictureParam(int vo_dev);
// Shows input `channel` (0-based) on the spot monitor. 0 / -1.
int Mpp_VIO_Spot(int channel);

// ---- live layouts -------------------------------------------------------

// Windows of a split code (80 -> 1, 82 -> 4, 85 -> 9, 88 -> 16), 0 unknown.
int Mpp_SplitWindows(int split);
// Columns of a layout of `windows` windows (integer square root).
int Mpp_SplitSide(int windows);
// Windows and first input of split `split` showing group `group` (0-based).
// 0, -1 for an unknown split or a group beyond the inputs.
int Mpp_GetSplitLayout(int split, int group, int *windows, int *first);
// Rectangle of window `index` of a layout with `side` columns and cells of
// cell_w x cell_h in the layer image of vo_dev (the TV keeps its margins).
RECT_S Mpp_WindowRect(int vo_dev, int side, int index, uint32_t cell_w, uint32_t cell_h);
// Lays display vo_dev out for split and group; outside playback also sets
// the capture rates and redraws the overlay (with / without page refresh).
// 0, -1 for an unknown layout.
int Mpp_SetSplitMode(int split, int vo_dev, int group);
int Mpp_SetSplitModeNoFlip(int split, int vo_dev, int group);
// Windows of inputs first .. first + windows - 1 in one attribute batch.
// 0 / -1.
int Mpp_SetVoSplitScreen(int vo_dev, int windows, int first);
// Picture-in-picture on vo_dev: the first channel with video full size, the
// next one small at the bottom right. 1.
int Mpp_VoPiP(int mode, int vo_dev);
int Mpp_SetPiPRect(int vo_dev, int small, int big);

// Inputs of the board (DevInfo.VideoInNum, at most 16) and whether the
// recorder runs PAL.
int Mpp_VideoInNum();
bool Mpp_IsPal();
