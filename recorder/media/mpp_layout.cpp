// Live layouts of the video outputs: split codes and window groups, the
// window rectangles of VGA, TV and spot, layout changes in one attribute
// batch, and picture-in-picture.
// Entered by the main loop, the setup thread and the alarm manager, which
// take turns through MainState. A batch is always ended before returning.
// Never shows a window for a channel beyond the board's inputs.
#include <cstdio>

#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/media/mpp_video.h"
#include "recorder/osd/osd_fb.h"

namespace {

// Split codes and their window counts.
struct SplitLayout {
  int split;
  int windows;
};
constexpr SplitLayout kSplitLayouts[] = {{SPLIT_1, 1}, {SPLIT_4, 4}, {SPLIT_9, 9}, {SPLIT_16, 16}};

constexpr RECT_S kVgaWholeImage = {0, 0, 1280, 1152};
constexpr RECT_S kVgaOneWindowImage = {0, 0, 704, 576};    // one D1 picture
constexpr RECT_S kVgaFourWindowImage = {0, 0, 1024, 1152};  // two by two cells of 512 x 576
constexpr uint32_t kVgaOneCellW = 704, kVgaOneCellH = 576;
constexpr uint32_t kVgaFourCellW = 512, kVgaFourCellH = 576;
constexpr uint32_t kTvPictureWidth = 704;
constexpr uint32_t kTvLinesPal = 576, kTvLinesNtsc = 480;
constexpr int32_t kPipInset = 10;  // the small window's distance from the big one's corner

uint32_t Even(uint32_t v) { return v + (v & 1); }
int32_t Even(int32_t v) { return v + (v & 1); }

void Mpp_EndBatch(int vo_dev) { (void)HI_MPI_VO_SetAttrEnd(vo_dev); }

void Mpp_HideAll(int vo_dev) {
  for (int c = 0; c < Mpp_VideoInNum() && c < VO_MAX_CHN_NUM; c++) (void)HI_MPI_VO_ChnHide(vo_dev, c);
}

int Mpp_SetSplitModeFlip(int split, int vo_dev, int group, bool flip) {
  int windows = 0, first = 0;
  if (Mpp_GetSplitLayout(split, group, &windows, &first) != 0) return -1;
  const uint32_t state = gp_state_thread ? gp_state_thread->state_main.MainState.load() : (uint32_t)MAIN_IDLE;
  const bool playback = state == MAIN_PLAYBACK;
  if (!playback) Mpp_SetViFrameRate(vo_dev, windows, first);
  (void)Mpp_SetVoSplitScreen(vo_dev, windows, first);  // a failed layout keeps the kit's windows
  // While a menu page is shown the live overlay waits: the end of the
  // visit draws it for the layout then in force.
  if (!MainState_MenusShown(state)) {
    if (flip) Mpp_RedrawSplitOsd(split);
    else Mpp_RedrawSplitOsdNoFlip(split);
  }
  return 0;
}

}  // namespace

int Mpp_SplitWindows(int split) {
  for (const SplitLayout &l : kSplitLayouts) {
    if (l.split == split) return l.windows;
  }
  return 0;
}

int Mpp_SplitSide(int windows) {
  int side = 1;
  while ((side + 1) * (side + 1) <= windows) side++;
  return side;
}

int Mpp_GetSplitLayout(int split, int group, int *windows, int *first) {
  const int w = Mpp_SplitWindows(split);
  // A group beyond the inputs (a damaged CurChannel) is refused like an
  // unknown split rather than laying out windows of channels that do not exist.
  if (w == 0 || group < 0 || group * w >= Mpp_VideoInNum()) return -1;
  if (windows) *windows = w;
  if (first) *first = group * w;
  return 0;
}

RECT_S Mpp_WindowRect(int vo_dev, int side, int index, uint32_t cell_w, uint32_t cell_h) {
  const uint32_t col = (uint32_t)(index % side), row = (uint32_t)(index / side);
  RECT_S r{};
  if (vo_dev == VO_DEV_TV) {
    const uint32_t lines = Mpp_IsPal() ? kTvLinesPal : kTvLinesNtsc;
    const uint32_t x = Even(col * cell_w + kTvLayoutX), y = Even(row * cell_h + kTvLayoutY);
    r.s32X = (int32_t)x;
    r.s32Y = (int32_t)y;
    r.u32Width = x + cell_w > kTvPictureWidth ? kTvPictureWidth - x : cell_w;
    r.u32Height = y + cell_h > lines ? lines - y : cell_h;
  } else {
    r = RECT_S{(int32_t)(col * cell_w), (int32_t)(row * cell_h), cell_w, cell_h};
  }
  r.s32X = Even(r.s32X);
  r.s32Y = Even(r.s32Y);
  r.u32Width = Even(r.u32Width);
  r.u32Height = Even(r.u32Height);
  return r;
}

int Mpp_SetSplitMode(int split, int vo_dev, int group) { return Mpp_SetSplitModeFlip(split, vo_dev, group, true); }

int Mpp_SetSplitModeNoFlip(int split, int vo_dev, int group) {
  return Mpp_SetSplitModeFlip(split, vo_dev, group, false);
}

int Mpp_SetVoSplitScreen(int vo_dev, int windows, int first) {
  HI_S32 r = HI_MPI_VO_SetAttrBegin(vo_dev);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VO_SetAttrBegin(%d) errcode: 0x%08x\n", vo_dev, (unsigned)r);
    return -1;
  }
  Mpp_HideAll(vo_dev);
  const int side = Mpp_SplitSide(windows);
  VO_VIDEO_LAYER_ATTR_S layer{};
  r = HI_MPI_VO_GetVideoLayerAttr(vo_dev, &layer);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VO_GetVideoLayerAttr(%d) errcode: 0x%08x\n", vo_dev, (unsigned)r);
    Mpp_EndBatch(vo_dev);
    return -1;
  }
  uint32_t cw = layer.stImageSize.u32Width / (uint32_t)side, ch = layer.stImageSize.u32Height / (uint32_t)side;
  RECT_S valid{0, 0, layer.stImageSize.u32Width, layer.stImageSize.u32Height};
  if (vo_dev == VO_DEV_VGA) {
    r = HI_MPI_VO_SetValidImgRect(VO_DEV_VGA, &kVgaWholeImage);
    if (r != HI_SUCCESS) {
      std::printf(" HI_MPI_VO_SetValidImgRect(vodev=%d,ret =%x,w=%d,h=%d) !\n", vo_dev, (unsigned)r,
                  (int)kVgaWholeImage.u32Width, (int)kVgaWholeImage.u32Height);
      Mpp_EndBatch(vo_dev);
      return -1;
    }
    if (windows == 1) {
      cw = kVgaOneCellW;
      ch = kVgaOneCellH;
      valid = kVgaOneWindowImage;
    } else if (windows == 4) {
      cw = kVgaFourCellW;
      ch = kVgaFourCellH;
      valid = kVgaFourWindowImage;
    }
  } else if (vo_dev == VO_DEV_TV) {
    cw = kTvLayoutWidth / (uint32_t)side;
    ch = (Mpp_IsPal() ? kTvLayoutHeightPal : kTvLayoutHeightNtsc) / (uint32_t)side;
  }
  for (int i = 0; i < windows && first + i < Mpp_VideoInNum(); i++) {
    const int chn = first + i;
    VO_CHN_ATTR_S attr{};
    attr.u32Priority = 1;
    attr.stRect = Mpp_WindowRect(vo_dev, side, i, cw, ch);
    attr.bZoomEnable = HI_TRUE;
    attr.bDeflicker = HI_FALSE;
    r = HI_MPI_VO_SetChnAttr(vo_dev, chn, &attr);
    if (r != HI_SUCCESS) {
      std::printf("set VO Chn %d attribute(%d,%d,%d,%d,deflicker=%d,z=%d,p=%d) failed !\n", chn, attr.stRect.s32X,
                  attr.stRect.s32Y, (int)attr.stRect.u32Width, (int)attr.stRect.u32Height, (int)attr.bDeflicker,
                  (int)attr.bZoomEnable, (int)attr.u32Priority);
      Mpp_EndBatch(vo_dev);
      return -1;
    }
    if (HI_MPI_VO_ChnShow(vo_dev, chn) != HI_SUCCESS) {
      Mpp_EndBatch(vo_dev);
      return -1;
    }
  }
  if (HI_MPI_VO_SetAttrEnd(vo_dev) != HI_SUCCESS) return -1;
  if (vo_dev == VO_DEV_VGA) {
    r = HI_MPI_VO_SetValidImgRect(VO_DEV_VGA, &valid);
    if (r != HI_SUCCESS) {
      std::printf(" HI_MPI_VO_SetValidImgRect(vodev=%d,ret =%x,w=%d,h=%d) !\n", vo_dev, (unsigned)r,
                  (int)valid.u32Width, (int)valid.u32Height);
      return -1;
    }
  }
  return 0;
}

int Mpp_VoPiP(int, int vo_dev) {
  const int n = Mpp_VideoInNum();
  const uint32_t video = gp_state_thread ? gp_state_thread->state_sysmanage.VideoState.load() : 0;
  int big = -1, small = -1;
  for (int c = 0; c < n; c++) {
    std::printf("ChnNum = %d    gp_state_thread->state_sysmanage.VideoState >>  ChnNum = %d \n", c,
                (int)((video >> c) & 1));
    if (!((video >> c) & 1)) continue;
    if (big < 0) {
      big = c;
      std::printf("CH_BIG = %d \n", big);
    } else if (small < 0) {
      small = c;
    }
  }
  if (big < 0) big = 0;
  if (small < 0) small = big == 1 ? 0 : 1;  // never the big channel twice
  std::printf("CH_BIG = %d CH_SMALL = %d \n", big, small);
  (void)Mpp_SetPiPRect(vo_dev, small, big);
  std::printf("Mpp_VoPiP out \n");
  return 1;
}

int Mpp_SetPiPRect(int vo_dev, int small, int big) {
  const int n = Mpp_VideoInNum();
  if (small < 0 || small >= n || big < 0 || big >= n) return -1;
  HI_S32 r = HI_MPI_VO_SetAttrBegin(vo_dev);
  if (r != HI_SUCCESS) {
    std::printf("Mpp_VoPiP  HI_MPI_VO_SetAttrBegin(%d) errcode: 0x%08x\n", vo_dev, (unsigned)r);
    return -1;
  }
  Mpp_HideAll(vo_dev);
  VO_VIDEO_LAYER_ATTR_S layer{};
  r = HI_MPI_VO_GetVideoLayerAttr(vo_dev, &layer);
  if (r != HI_SUCCESS) {
    std::printf("Mpp_VoPiP   HI_MPI_VO_GetVideoLayerAttr(%d) errcode: 0x%08x\n", vo_dev, (unsigned)r);
    Mpp_EndBatch(vo_dev);
    return -1;
  }
  int32_t W = (int32_t)layer.stImageSize.u32Width, H = (int32_t)layer.stImageSize.u32Height;
  if (vo_dev == VO_DEV_VGA) {
    r = HI_MPI_VO_SetValidImgRect(VO_DEV_VGA, &kVgaWholeImage);
    if (r != HI_SUCCESS) {
      std::printf(" Mpp_VoPiP  HI_MPI_VO_SetValidImgRect(vodev=%d,ret =%x,w=%d,h=%d) !\n", vo_dev, (unsigned)r,
                  (int)kVgaWholeImage.u32Width, (int)kVgaWholeImage.u32Height);
      Mpp_EndBatch(vo_dev);
      return -1;
    }
    W = (int32_t)kVgaOneWindowImage.u32Width;
    H = (int32_t)kVgaOneWindowImage.u32Height;
  }
  struct PipWindow {
    int chn;
    uint32_t priority;
    int32_t x, y, w, h;
  };
  const PipWindow wins[2] = {{big, 0, 0, 0, W, H},
                             {small, 1, (W / 4) * 3 - kPipInset, (H / 4) * 3 - kPipInset, W / 4, H / 4}};
  for (const PipWindow &p : wins) {
    VO_CHN_ATTR_S attr{};
    attr.u32Priority = p.priority;
    attr.stRect = RECT_S{p.x & ~1, p.y & ~1, (uint32_t)(p.w & ~1), (uint32_t)(p.h & ~1)};
    attr.bZoomEnable = HI_TRUE;
    attr.bDeflicker = HI_FALSE;
    r = HI_MPI_VO_SetChnAttr(vo_dev, p.chn, &attr);
    if (r != HI_SUCCESS) {
      std::printf("Mpp_VoPiP   set VO Chn %d attribute(%d,%d,%d,%d,deflicker=%d,z=%d,p=%d) failed !\n", p.chn,
                  attr.stRect.s32X, attr.stRect.s32Y, (int)attr.stRect.u32Width, (int)attr.stRect.u32Height,
                  (int)attr.bDeflicker, (int)attr.bZoomEnable, (int)attr.u32Priority);
      Mpp_EndBatch(vo_dev);
      return -1;
    }
    if (HI_MPI_VO_ChnShow(vo_dev, p.chn) != HI_SUCCESS) {
      Mpp_EndBatch(vo_dev);
      return -1;
    }
  }
  if (HI_MPI_VO_SetAttrEnd(vo_dev) != HI_SUCCESS) return -1;
  if (vo_dev == VO_DEV_VGA) {
    r = HI_MPI_VO_SetValidImgRect(VO_DEV_VGA, &kVgaOneWindowImage);
    if (r != HI_SUCCESS) {
      std::printf("Mpp_VoPiP   HI_MPI_VO_SetValidImgRect(vodev=%d,ret =%x,w=%d,h=%d) !\n", vo_dev, (unsigned)r,
                  (int)kVgaOneWindowImage.u32Width, (int)kVgaOneWindowImage.u32Height);
      return -1;
    }
  }
  Mpp_DrawPiPTitles(small, big);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_FULL);
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  return 0;
}
