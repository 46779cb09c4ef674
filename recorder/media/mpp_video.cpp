// Media system, video inputs and the start of the video outputs: buffer
// pools, capture attributes and rates, output devices and layers, bindings
// of inputs to windows, picture parameters and the spot monitor.
// Entered by start-up, and later by the main loop, the setup thread and the
// alarm manager in turn (capture rates, spot, output switch).
// Never indexes a table with a configuration value it has not checked.
#include "recorder/media/mpp_video.h"

#include <cstdio>
#include <iterator>

#include "common/dvrsetup.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_tde.h"

namespace {

constexpr uint32_t kVbPicBlock = 608256;  // one 704 x 576 picture, 1.5 bytes per pixel
constexpr uint32_t kVbSmallBlock = 331776;
// Counts per input; Mpp_Init multiplies them by the number of inputs.
constexpr uint32_t kVbPicBlocksPerInput = 4;
constexpr uint32_t kVbSmallBlocksPerInput = 7;
constexpr uint32_t kSysAlignWidth = 16;

constexpr uint32_t kViCapX = 8;     // capture starts 8 pixels in when the width is 704
constexpr uint32_t kViWidth = 704;
constexpr uint32_t kViFieldPal = 288;
constexpr uint32_t kViFieldNtsc = 240;
constexpr uint32_t kRatePal = 25;
constexpr uint32_t kRateNtsc = 30;

constexpr uint32_t kVoBackground = 0xFF;
constexpr uint32_t kVgaImageWidth = 1280;
constexpr uint32_t kVgaImageHeight = 1152;
constexpr uint32_t kTvWidth = 704;
constexpr uint32_t kTvHeightPal = 576;
constexpr uint32_t kTvHeightNtsc = 480;
// Mpp_StartVo asks for this layout with the count 64, which Mpp_SetVoChnMScreen turns back into
// 36.
constexpr int kVoMaxWindows = 36;   // the start-up layout has at most 6 x 6 windows

// Display sizes of the VGA modes 7, 8 and 9.
struct VgaModeSize {
  int mode;
  uint32_t width, height;
};
// The second entry doubles as the fallback in Mpp_GetVgaDisplaySize, so it has to stay the one for
// VGA_MODE_DEFAULT.
constexpr VgaModeSize kVgaModes[] = {
    {VGA_MODE_800X600, 800, 600}, {VGA_MODE_1024X768, 1024, 768}, {VGA_MODE_1280X1024, 1280, 1024}};

// Picture parameters 0-3 of the output devices.
constexpr uint32_t kVoPicParams[3][4] = {{50, 35, 58, 58}, {50, 45, 49, 38}, {50, 45, 49, 38}};

// Capture kinds and reduced rates of the Resolution codes 0 D1, 1 CIF, 2 HD1.
struct ResolutionRate {
  int kind;
  uint32_t idle_pal, idle_ntsc;
};
// Indexed directly by the Resolution code, so the order of the rows is fixed. Code 1 captures with
// the same kind as code 0 and differs only in its idle rate.
constexpr ResolutionRate kResolutionRates[] = {{VI_KIND_D1, 6, 6}, {VI_KIND_D1, 0, 0}, {VI_KIND_HD1, 12, 15}};

uint32_t Mpp_SrcRate(int standard) { return standard == 1 ? kRatePal : kRateNtsc; }

}  // namespace

// Without the state block the full channel count is assumed. The cap keeps input loops within
// STATE_CHANNELS even if the board information reports more.
int Mpp_VideoInNum() {
  if (!gp_state_thread) return STATE_CHANNELS;
  int n = gp_state_thread->state_main.DevInfo.VideoInNum;
  return n > STATE_CHANNELS ? STATE_CHANNELS : n;
}

// PAL is also the answer before the state block exists; any VideoType other than 1 counts as NTSC.
bool Mpp_IsPal() { return !gp_state_thread || gp_state_thread->state_main.VideoType.load() == 1; }

// Both exits come first so that a system left configured by an earlier run does not block the new
// settings; their results do not matter, since there may be nothing to release. After that the
// order is fixed: the pools are configured before the buffer system starts, and the buffer system
// runs before the media system is configured and started.
int Mpp_Init() {
  (void)HI_MPI_SYS_Exit();
  (void)HI_MPI_VB_Exit();
  const uint32_t n = (uint32_t)Mpp_VideoInNum();
  VB_CONF_S vb{};
  // With 16 inputs this asks for 64 large blocks, and the next line for 112 small ones.
  vb.astCommPool[0] = {kVbPicBlock, kVbPicBlocksPerInput * n};
  vb.astCommPool[1] = {kVbSmallBlock, kVbSmallBlocksPerInput * n};
  if (HI_MPI_VB_SetConf(&vb) != HI_SUCCESS) {
    std::printf("HI_MPI_VB_SetConf failed!\n");
    return -1;
  }
  if (HI_MPI_VB_Init() != HI_SUCCESS) {
    std::printf("HI_MPI_VB_Init failed!\n");
    return -1;
  }
  MPP_SYS_CONF_S sys{kSysAlignWidth};
  if (HI_MPI_SYS_SetConf(&sys) != HI_SUCCESS) {
    std::printf("conf : system config failed!\n");
    return -1;
  }
  if (HI_MPI_SYS_Init() != HI_SUCCESS) {
    std::printf("sys init failed!\n");
    return -1;
  }
  MPP_VERSION_S version{};
  if (HI_MPI_SYS_GetVersion(&version) != HI_SUCCESS) {
    std::printf("HI_MPI_SYS_GetVersion failed!\n");
    return -1;
  }
  // Guarantees an end for the %s below, whatever the driver wrote into the array.
  version.aVersion[sizeof version.aVersion - 1] = '\0';
  std::printf("MPP version : %s\n", version.aVersion);
  return 0;
}

int Mpp_Exit() {
  (void)HI_MPI_SYS_Exit();
  (void)HI_MPI_VB_Exit();
  return 0;
}

// ---- video inputs -------------------------------------------------------

void Mpp_GetViAttr(int kind, int standard, VI_PUB_ATTR_S *pub, VI_CHN_ATTR_S *chn) {
  const bool pal = standard == 1;
  // Either output pointer may be null; Mpp_SetViChnAttr, for example, wants only the channel part.
  if (pub) *pub = VI_PUB_ATTR_S{VI_MODE_BT656, VI_WORK_MODE_4D1, pal ? VIDEO_ENCODING_MODE_PAL : VIDEO_ENCODING_MODE_NTSC};
  if (!chn) return;
  *chn = VI_CHN_ATTR_S{};
  // The height is that of one field. A PAL input with both fields selected therefore delivers 2 x
  // 288 = 576 lines, one with a single field 288.
  chn->stCapRect = RECT_S{(HI_S32)kViCapX, 0, kViWidth, pal ? kViFieldPal : kViFieldNtsc};
  // The field choice and the down-scaling flag together make the kind: D1 is both fields unscaled,
  // CIF both fields scaled down, HD1 the bottom field unscaled. Any other kind ends up as bottom
  // field with down-scaling.
  chn->enCapSel = (kind == VI_KIND_D1 || kind == VI_KIND_CIF) ? VI_CAPSEL_BOTH : VI_CAPSEL_BOTTOM;
  chn->bDownScale = (kind != VI_KIND_D1 && kind != VI_KIND_HD1) ? HI_TRUE : HI_FALSE;
  chn->bChromaResample = HI_FALSE;
  chn->bHighPri = HI_FALSE;
  chn->enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
}

// The work mode only counts for BT656 input. The other input modes up to 4 carry one channel per
// device, and 0 tells the callers that the combination cannot be used.
int Mpp_GetViChnPerDev(uint32_t input_mode, uint32_t work_mode) {
  if (input_mode == VI_MODE_BT656) {
    if (work_mode == VI_WORK_MODE_1D1) return 1;
    if (work_mode == VI_WORK_MODE_2D1) return 2;
    if (work_mode == VI_WORK_MODE_4HALFD1 || work_mode == VI_WORK_MODE_4D1) return 4;
    return 0;
  }
  return input_mode <= 4 ? 1 : 0;
}

int Mpp_GetViDevChnNum(const VI_PUB_ATTR_S *pub, int channels) {
  const int per = pub ? Mpp_GetViChnPerDev(pub->enInputMode, pub->enWorkMode) : 0;
  if (per == 0 || channels <= 0) return 0;
  // Rounds up so that a partly filled device is counted: with 4 channels per device, 5 inputs need
  // (5 + 3) / 4 = 2 devices and 16 need 4.
  const int devs = (channels + per - 1) / per;
  return devs > VIU_MAX_DEV_NUM ? VIU_MAX_DEV_NUM : devs;
}

// Walks device by device: public attributes, enable, then the channels of that device. The first
// failure returns at once, and whatever was started before it keeps running.
int Mpp_StartVi(int channels, const VI_PUB_ATTR_S *pub, const VI_CHN_ATTR_S *chn, int standard) {
  const int per = pub ? Mpp_GetViChnPerDev(pub->enInputMode, pub->enWorkMode) : 0;
  const int devs = Mpp_GetViDevChnNum(pub, channels);
  // A count of 0 covers a null pub, an unusable mode and a channel number of zero or less, so pub
  // can be used freely below.
  if (devs == 0 || !chn) return -1;
  int started = 0;
  for (int dev = 0; dev < devs; dev++) {
    HI_S32 r = HI_MPI_VI_SetPubAttr(dev, pub);
    if (r != HI_SUCCESS) {
      std::printf("set vi dev %d attr fail,%x\n", dev, (unsigned)r);
      return -1;
    }
    r = HI_MPI_VI_Enable(dev);
    if (r != HI_SUCCESS) {
      std::printf("VI dev %d enable fail \n", dev);
      return r;
    }
    std::printf("enable vi dev %d ok\n", dev);
    // The running total spans the devices, so the last one gets only the remainder: 6 inputs at 4
    // per device enable channels 0-3 on device 0 and 0-1 on device 1.
    for (int c = 0; c < per && started < channels; c++, started++) {
      r = HI_MPI_VI_SetChnAttr(dev, c, chn);
      if (r == HI_SUCCESS) r = HI_MPI_VI_EnableChn(dev, c);
      if (r != HI_SUCCESS) {
        std::printf("set vi(%d,%d) attr fail,%x\n", dev, c, (unsigned)r);
        return r;
      }
      r = HI_MPI_VI_SetSrcFrameRate(dev, c, Mpp_SrcRate(standard));
      if (r != HI_SUCCESS) return r;
      std::printf("enable vi(%d,%d) ok\n", dev, c);
    }
  }
  return 0;
}

// Applies main attributes, minor attributes and rate in that order and stops at the first refusal,
// leaving the settings already made in place. The unnamed second parameter is the output device,
// which has no influence here.
int Mpp_SetViChnAttr(int vi_dev, int, int vi_chn, int main_kind, int minor_kind, int rate, int standard) {
  VI_CHN_ATTR_S main_attr, minor_attr;
  Mpp_GetViAttr(main_kind, standard, nullptr, &main_attr);
  Mpp_GetViAttr(minor_kind, standard, nullptr, &minor_attr);
  if (HI_MPI_VI_SetChnAttr(vi_dev, vi_chn, &main_attr) != HI_SUCCESS) return -1;
  if (HI_MPI_VI_SetChnMinorAttr(vi_dev, vi_chn, &minor_attr) != HI_SUCCESS) return -1;
  if (HI_MPI_VI_SetFrameRate(vi_dev, vi_chn, (HI_U32)rate) != HI_SUCCESS) return -1;
  return 0;
}

int Mpp_ResolutionKind(int resolution) {
  // Codes come from the stored configuration, so one outside the table is treated as code 0
  // instead of being used as an index.
  if (resolution < 0 || resolution >= (int)std::size(kResolutionRates)) resolution = 0;
  return kResolutionRates[resolution].kind;
}

int Mpp_ResolutionIdleRate(int resolution, int standard) {
  if (resolution < 0 || resolution >= (int)std::size(kResolutionRates)) resolution = 0;
  const ResolutionRate &r = kResolutionRates[resolution];
  return (int)(standard == 1 ? r.idle_pal : r.idle_ntsc);
}

int Mpp_SetViFrameRate(int vo_dev, int windows, int first) {
  const int n = Mpp_VideoInNum();
  const int standard = Mpp_IsPal() ? 1 : 0;
  for (int c = 0; c < n; c++) {
    const int res = gp_setup_param ? gp_setup_param->Record.RecBasic[c].Resolution : 0;
    // In a layout of 4 windows from input 4, inputs 4-7 run at 25 pictures (PAL) while a D1 input
    // outside it drops to 6 and an HD1 input to 12. With 9 or 16 windows no input counts as shown,
    // so all of them use the idle rate. A failure on one input is ignored and the loop goes on to
    // the next.
    const bool shown = windows <= 4 && c >= first && c < first + windows;
    const int rate = shown ? (int)Mpp_SrcRate(standard) : Mpp_ResolutionIdleRate(res, standard);
    (void)Mpp_SetViChnAttr(c / VIU_MAX_CHN_NUM_PER_DEV, vo_dev, c % VIU_MAX_CHN_NUM_PER_DEV,
                           Mpp_ResolutionKind(res), VI_KIND_CIF, rate, standard);
  }
  return 0;
}

// ---- video outputs ------------------------------------------------------

int Mpp_GetVgaDisplaySize(int vga_mode, uint32_t *width, uint32_t *height) {
  const VgaModeSize *m = &kVgaModes[1];
  for (const VgaModeSize &s : kVgaModes) {
    if (s.mode == vga_mode) m = &s;
  }
  // The mode can differ from the requested one only when the loop found no match and the fallback
  // stayed in place.
  if (m->mode != vga_mode) std::printf("VGA mode %d unknown, using %d\n", vga_mode, m->mode);
  if (width) *width = m->width;
  if (height) *height = m->height;
  return m->mode;
}

void Mpp_GetVgaVoAttr(int vga_mode, VO_PUB_ATTR_S *pub, VO_VIDEO_LAYER_ATTR_S *layer) {
  uint32_t w = 0, h = 0;
  const int mode = Mpp_GetVgaDisplaySize(vga_mode, &w, &h);
  // The sync field carries the mode actually used, not the requested one; Mpp_ApplyVgaMode relies
  // on this when it compares the old and new modes.
  if (pub) *pub = VO_PUB_ATTR_S{kVoBackground, VO_INTF_VGA, (HI_U32)mode};
  if (layer) {
    *layer = VO_VIDEO_LAYER_ATTR_S{};
    layer->stDispRect = RECT_S{0, 0, w, h};
    // The image size is the same in every VGA mode and only the display rectangle changes, so
    // window rectangles computed in image coordinates do not depend on the mode.
    layer->stImageSize = SIZE_S{kVgaImageWidth, kVgaImageHeight};
    layer->u32DispFrmRt = Mpp_SrcRate(Mpp_IsPal() ? 1 : 0);
    layer->enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    layer->s32PiPChn = -1;
  }
}

void Mpp_GetCvbsVoAttr(int standard, VO_PUB_ATTR_S *pub, VO_VIDEO_LAYER_ATTR_S *layer) {
  const bool pal = standard == 1;
  if (pub) *pub = VO_PUB_ATTR_S{kVoBackground, VO_INTF_CVBS, pal ? VO_OUTPUT_PAL : VO_OUTPUT_NTSC};
  if (layer) {
    const uint32_t h = pal ? kTvHeightPal : kTvHeightNtsc;
    *layer = VO_VIDEO_LAYER_ATTR_S{};
    layer->stDispRect = RECT_S{0, 0, kTvWidth, h};
    layer->stImageSize = SIZE_S{kTvWidth, h};
    layer->u32DispFrmRt = Mpp_SrcRate(standard);
    layer->enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    layer->s32PiPChn = -1;
  }
}

// Disables the device first, because its public attributes can only be changed while it is off.
// This lets the same function serve a first start and a restart.
int Mpp_StartVoDev(int vo_dev, const VO_PUB_ATTR_S *pub) {
  HI_S32 r = HI_MPI_VO_Disable(vo_dev);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VO_Disable fail 0x%08x.\n", (unsigned)r);
    return -1;
  }
  r = HI_MPI_VO_SetPubAttr(vo_dev, pub);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VO_SetPubAttr fail 0x%08x.\n", (unsigned)r);
    return -1;
  }
  r = HI_MPI_VO_Enable(vo_dev);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VO_Enable fail 0x%08x.\n", (unsigned)r);
    return -1;
  }
  return 0;
}

// Same pattern as for the device: off, set, on. The device itself has to be enabled already, which
// is why Mpp_StartVo calls Mpp_StartVoDev first.
int Mpp_StartVideoLayer(int vo_dev, const VO_VIDEO_LAYER_ATTR_S *layer) {
  HI_S32 r = HI_MPI_VO_DisableVideoLayer(vo_dev);
  if (r != HI_SUCCESS) {
    std::printf("disable video layer of dev %d failed with %#x !\n", vo_dev, (unsigned)r);
    return -1;
  }
  r = HI_MPI_VO_SetVideoLayerAttr(vo_dev, layer);
  if (r != HI_SUCCESS) {
    std::printf("set video layer of dev %u failed %#x!\n", (unsigned)vo_dev, (unsigned)r);
    return -1;
  }
  r = HI_MPI_VO_EnableVideoLayer(vo_dev);
  if (r != HI_SUCCESS) {
    std::printf("enable video layer of dev %d failed with %#x !\n", vo_dev, (unsigned)r);
    return -1;
  }
  return 0;
}

// Brings up device, layer, window rectangles and windows, each step resting on the one before. A
// failure returns -1 without undoing the earlier steps.
int Mpp_StartVo(int channels, int vo_dev, const VO_PUB_ATTR_S *pub, const VO_VIDEO_LAYER_ATTR_S *layer) {
  if (!pub || !layer) return -1;
  if (Mpp_StartVoDev(vo_dev, pub) != 0 || Mpp_StartVideoLayer(vo_dev, layer) != 0) return -1;
  int count;
  // Rounds up to the next square layout: 5 inputs give a 3 x 3 layout and 10 give 4 x 4, while 17
  // to 36 take the code 64.
  if (channels <= 1) count = 1;
  else if (channels <= 4) count = 4;
  else if (channels <= 9) count = 9;
  else if (channels <= 16) count = 16;
  else if (channels <= kVoMaxWindows) count = 64;
  else {
    std::printf("too many vo channels!\n");
    return -1;
  }
  // The windows are laid out in the layer's image size, not its display size; for VGA that is 1280
  // x 1152 whatever the mode.
  if (Mpp_SetVoChnMScreen(vo_dev, count, layer->stImageSize.u32Width, layer->stImageSize.u32Height) != 0) return -1;
  // The 64-window count is laid out as 36; a nine-window start shows eight.
  int enable = count == 64 ? kVoMaxWindows : count == 9 ? 8 : count;
  for (int i = 0; i < enable; i++) {
    HI_S32 r = HI_MPI_VO_EnableChn(vo_dev, i);
    if (r != HI_SUCCESS) {
      std::printf("HI_MPI_VO_EnableChn(%d, %d) failed, err code:0x%08x\n\n", vo_dev, i, (unsigned)r);
      return -1;
    }
  }
  return 0;
}

// Takes the output down in the reverse order of the start. A window that cannot be disabled is
// only reported, so that the layer and device are still reached; a failure of either of those ends
// the function.
int Mpp_StopVo(int channels, int vo_dev) {
  for (int i = 0; i < channels && i < VO_MAX_CHN_NUM; i++) {
    HI_S32 r = HI_MPI_VO_DisableChn(vo_dev, i);
    if (r != HI_SUCCESS) std::printf("HI_MPI_VO_DisableChn(%d, %d) fail, err code: 0x%08x.\n", vo_dev, i, (unsigned)r);
  }
  HI_S32 r = HI_MPI_VO_DisableVideoLayer(vo_dev);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VO_DisableVideoLayer(%d) fail, err code: 0x%08x.\n", vo_dev, (unsigned)r);
    return -1;
  }
  r = HI_MPI_VO_Disable(vo_dev);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VO_Disable(%d) fail, err code: 0x%08x.\n", vo_dev, (unsigned)r);
    return -1;
  }
  return 0;
}

int Mpp_SetVoChnMScreen(int vo_dev, int count, uint32_t width, uint32_t height) {
  // Must precede the range check, which would otherwise refuse the code 64.
  if (count == 64) count = kVoMaxWindows;
  if (count < 1 || count > kVoMaxWindows) return -1;
  const int side = Mpp_SplitSide(count);
  std::printf("fld!\n");
  // The TV ignores the size passed in and uses its reduced picture area.
  if (vo_dev == VO_DEV_TV) {
    width = kTvLayoutWidth;
    height = Mpp_IsPal() ? kTvLayoutHeightPal : kTvLayoutHeightNtsc;
  }
  // Integer division drops the remainder. Sixteen windows on the PAL TV get 677 / 4 = 169 by 554 /
  // 4 = 138, and on VGA 1280 / 4 = 320 by 1152 / 4 = 288.
  const uint32_t cw = width / (uint32_t)side, ch = height / (uint32_t)side;
  for (int i = 0; i < count; i++) {
    VO_CHN_ATTR_S attr{};
    attr.u32Priority = 0;
    attr.stRect = Mpp_WindowRect(vo_dev, side, i, cw, ch);
    attr.bZoomEnable = HI_TRUE;
    attr.bDeflicker = HI_FALSE;
    HI_S32 r = HI_MPI_VO_SetChnAttr(vo_dev, i, &attr);
    if (r != HI_SUCCESS) {
      std::printf("In %s set channel %d attr failed with %#x!\n", "Mpp_SetVoChnMScreen", i, (unsigned)r);
      return r;
    }
  }
  return 0;
}

int Mpp_BindViToSpot(int channel, int vo_dev) {
  if (channel < 0 || channel >= Mpp_VideoInNum()) return -1;
  // Inputs are numbered through across the devices; the quotient selects the device and the
  // remainder its channel. The same mapping is used wherever an input is addressed here, so the
  // places have to change together.
  const int vi_dev = channel / VIU_MAX_CHN_NUM_PER_DEV, vi_chn = channel % VIU_MAX_CHN_NUM_PER_DEV;
  HI_S32 r = HI_MPI_VI_BindOutput(vi_dev, vi_chn, vo_dev, 0);
  if (r != HI_SUCCESS) {
    std::printf("bind vi2vo failed, vi(%d,%d),vo(%d,%d)!\n", vi_dev, vi_chn, vo_dev, 0);
    return r;
  }
  return 0;
}

int Mpp_BindViToVo(int count, int vo_dev) {
  // Stops at the smaller of count and the number of inputs, so windows beyond the last input get
  // no binding from this call.
  for (int k = 0; k < count && k < Mpp_VideoInNum(); k++) {
    const int vi_dev = k / VIU_MAX_CHN_NUM_PER_DEV, vi_chn = k % VIU_MAX_CHN_NUM_PER_DEV;
    HI_S32 r = HI_MPI_VI_BindOutput(vi_dev, vi_chn, vo_dev, k);
    if (r != HI_SUCCESS) {
      std::printf("bind vi2vo failed, vi(%d,%d),vo(%d,%d)!\n", vi_dev, vi_chn, vo_dev, k);
      return r;
    }
  }
  return 0;
}

void Mpp_SetVoPictureParam(int vo_dev) {
  // The device number indexes the parameter table, so a number without a row is ignored.
  if (vo_dev < 0 || vo_dev >= (int)std::size(kVoPicParams)) return;
  for (uint32_t id = 0; id < 4; id++) {
    VO_PIC_PARAM_S p{id, 0};
    (void)HI_MPI_VO_GetPicParam(vo_dev, &p);
    // The structure was handed to the driver by the read above, so id and value are both written
    // again before it is sent back. The result of that read is not needed.
    p.u32ParamId = id;
    p.u32Value = kVoPicParams[vo_dev][id];
    (void)HI_MPI_VO_SetPicParam(vo_dev, &p);
  }
}

// Only the binding decides the result; the picture parameters are set again on each call without a
// check. A channel outside the inputs is refused before anything is touched.
int Mpp_VIO_Spot(int channel) {
  std::printf("------ %s ------\n", "Mpp_VIO_Spot");
  if (channel < 0 || channel >= Mpp_VideoInNum()) return -1;
  Mpp_SetVoPictureParam(VO_DEV_SPOT);
  return Mpp_BindViToSpot(channel, VO_DEV_SPOT) == 0 ? 0 : -1;
}

// Restarts the output only if the mode really changes, then restores what display 0 was showing.
// How much is restored depends on the main state and on which output carries the OSD.
int Mpp_ApplyVgaMode(int vga_mode) {
  VO_PUB_ATTR_S old{};
  // If the attributes cannot be read or there is no state block yet, there is nothing to switch,
  // and this counts as success.
  if (HI_MPI_VO_GetPubAttr(VO_DEV_VGA, &old) != HI_SUCCESS || !gp_state_thread) return 0;
  const int channels = Mpp_VideoInNum();
  VO_PUB_ATTR_S pub;
  VO_VIDEO_LAYER_ATTR_S layer;
  Mpp_GetVgaVoAttr(vga_mode, &pub, &layer);
  // Compares modes after the fallback has been applied: a request for an unknown mode while the
  // output already runs 1024 x 768 changes nothing and avoids a needless restart.
  if (pub.enIntfSync == old.enIntfSync) return 0;
  (void)Mpp_StopVo(channels, VO_DEV_VGA);
  if (Mpp_StartVo(channels, VO_DEV_VGA, &pub, &layer) != 0) return -1;
  Mpp_SetVoPictureParam(VO_DEV_VGA);
  // The start has put the windows into the start-up layout; binding the inputs again gives them
  // pictures before the live layout is restored below.
  if (Mpp_BindViToVo(channels, VO_DEV_VGA) != 0) return -1;
  const DisplayState &d0 = gp_state_thread->state_sysmanage.LiveDisplay[0];
  // CurChannel counts from 1, while the layout functions take a group counted from 0.
  const int split = (int)d0.SplitMode.load(), group = (int)d0.CurChannel.load() - 1;
  const StateMain &m = gp_state_thread->state_main;
  const bool osd_here = m.OsdOutput.load() != 1;  // 0 VGA; other values mean VGA
  const uint32_t state = m.MainState.load();
  if (state == MAIN_IDLE && osd_here) {
    // The OSD layer has to be restarted before the split mode is set, because that call also
    // redraws the grid and titles.
    if (OSD_FB_RestartOsdLayer() != 0) return -1;
    (void)Mpp_SetSplitMode(split, VO_DEV_VGA, group);
    (void)OSD_FB_PanDisplay(m.OsdLayerFd.load());
  } else if (state != MAIN_PLAYBACK) {
    // A menu is on screen: only the windows, the page keeps its drawing.
    int windows = 0, first = 0;
    // This branch is also taken in the idle state when the OSD is on the TV. During playback
    // neither branch runs, so the live layout is not put back here. An unknown split or group
    // leaves the start-up layout.
    if (Mpp_GetSplitLayout(split, group, &windows, &first) == 0) (void)Mpp_SetVoSplitScreen(VO_DEV_VGA, windows, first);
  }
  std::printf("VGA output now in mode %d\n", vga_mode);
  return 0;
}

// Unlike Mpp_ApplyVgaMode, this does not compare modes: it takes the output through a full stop
// and start even if the mode is unchanged, and it does not restore the live split.
void Mpp_ResetVgaOutput() {
  if (!gp_state_thread) return;
  const int n = gp_state_thread->state_main.DevInfo.VideoInNum;
  if (Mpp_StopVo(n, VO_DEV_VGA) != 0) return;
  for (int i = 0; i < n; i++) {
    // Each binding names the same input and window pair that Mpp_BindViToVo made, so window i is
    // released from input i.
    if (HI_MPI_VI_UnBindOutput(i / VIU_MAX_CHN_NUM_PER_DEV, i % VIU_MAX_CHN_NUM_PER_DEV, VO_DEV_VGA, i) != HI_SUCCESS)
      return;
  }
  OSD_SetDisplayInfo();
  VO_PUB_ATTR_S pub{};
  VO_VIDEO_LAYER_ATTR_S layer{};
  Mpp_GetVgaVoAttr(gp_setup_param ? gp_setup_param->Display.VGAMode : VGA_MODE_DEFAULT, &pub, &layer);
  if (Mpp_StartVo(n, VO_DEV_VGA, &pub, &layer) != 0 || Mpp_BindViToVo(n, VO_DEV_VGA) != 0) return;
  OSD_ResetLayer();
}

// Inputs come first because the outputs are bound to them, then TV, VGA with the OSD, and finally
// the spot output. The first failure ends the start-up with -1 and leaves the earlier stages
// running.
int Mpp_VIO_Init(int standard, int channels) {
  if (channels > Mpp_VideoInNum()) channels = Mpp_VideoInNum();
  VI_PUB_ATTR_S vi_pub;
  VI_CHN_ATTR_S vi_chn;
  // Every input starts with the CIF kind; Mpp_SetViFrameRate later gives each one the main capture
  // kind of its configured resolution.
  Mpp_GetViAttr(VI_KIND_CIF, standard, &vi_pub, &vi_chn);
  if (Mpp_StartVi(channels, &vi_pub, &vi_chn, standard) != 0) return -1;

  // One pair of structures serves all three outputs in turn and is filled again before each start.
  VO_PUB_ATTR_S pub;
  VO_VIDEO_LAYER_ATTR_S layer;
  Mpp_GetCvbsVoAttr(standard, &pub, &layer);
  if (Mpp_StartVo(channels, VO_DEV_TV, &pub, &layer) != 0) return -1;
  Mpp_SetVoPictureParam(VO_DEV_TV);
  if (Mpp_BindViToVo(channels, VO_DEV_TV) != 0) return -1;

  Mpp_GetVgaVoAttr(gp_setup_param ? gp_setup_param->Display.VGAMode : VGA_MODE_DEFAULT, &pub, &layer);
  if (Mpp_StartVo(channels, VO_DEV_VGA, &pub, &layer) != 0) return -1;
  Mpp_SetVoPictureParam(VO_DEV_VGA);
  if (Mpp_BindViToVo(channels, VO_DEV_VGA) != 0) return -1;

  const int osd = OSD_Init("/dev/fb1");
  // The descriptor is kept in the shared state because Mpp_ApplyVgaMode needs it later to pan the
  // display.
  if (gp_state_thread) gp_state_thread->state_main.OsdLayerFd.store(osd);
  Mpp_RedrawSplitOsd(SPLIT_16);
  (void)OSD_FB_PanDisplay(osd);

  Mpp_GetCvbsVoAttr(standard, &pub, &layer);
  // The spot output uses the TV attributes but is not VO_DEV_TV, so its single window is sized
  // from the full 704-pixel-wide image and not from the reduced TV area.
  if (Mpp_StartVo(1, VO_DEV_SPOT, &pub, &layer) != 0) return -1;
  Mpp_SetVoPictureParam(VO_DEV_SPOT);
  if (Mpp_BindViToSpot(0, VO_DEV_SPOT) != 0) return -1;
  return 0;
}
