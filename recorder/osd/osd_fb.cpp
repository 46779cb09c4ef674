// On-screen display layers: geometry by output, the set-up of the OSD layer
// and the second layer in the host framebuffer (platform/fb.h) and the page
// surfaces the 2D engine works on. Entered by start-up and the menu
// controller (output change) while nothing is drawn; takes no lock.
#include "recorder/osd/osd_fb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/dvrsetup.h"
#include "base/vlog.h"
#include "platform/fb.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_pages.h"
#include "recorder/osd/osd_widget.h"

// Turns the output select, VGA mode and video standard into layer sizes, programs two framebuffer
// layers with them and lays three page surfaces over the memory of each. The order matters:
// OSD_SetDisplayInfo fills the geometry, OSD_SetUpLayer applies it, the physical start and length
// are read back, and OSD_DescribePages then computes the page addresses. These globals are the
// shared result, and OSD_VirtOf translates addresses against them. A restart closes and sets up
// the OSD layer again, while the fonts and a still matching second layer are kept.
TDE_SURFACE OsdSurface[3]{};
TDE_SURFACE OsdSurface_G2[3]{};
uint32_t OsdPhyBase = 0, OsdPhyBase_G2 = 0;
int OsdFbFd = -1, OsdFbFd_G2 = -1;
uint16_t MenuStartX = 0, MenuStartY = 0;
uint16_t MotionAreaRows = 0, MotionCellWidth = 0, MotionCellHeight = 0;

namespace {

constexpr uint32_t kOsdBitsPerPixel = 16;
constexpr uint16_t kTvWidth = 720, kTvHeightPal = 576, kTvHeightNtsc = 480;
constexpr uint16_t kVgaWork = 800, kVgaWorkHeight = 600;
constexpr uint16_t kTvMarginX = 35, kTvMarginY = 28;
constexpr uint16_t kVgaMenuX = 75, kVgaMenuY = 40;
constexpr uint16_t kMotionRowsPal = 18, kMotionRowsNtsc = 15;
constexpr int kOsdLayerNumber = 1;

struct VgaSize {
  int mode;
  uint16_t w, h;
};
// The first entry is the fallback OSD_SetDisplayInfo starts from, so mode 7 has to stay in front.
constexpr VgaSize kVgaSizes[] = {{7, 800, 600}, {8, 1024, 768}, {9, 1280, 1024}};

bool g_first_init = true;  // fonts, titles and second layer once a run

// PAL is assumed until the thread state exists; after that, a VideoType other than 1 counts as
// NTSC.
bool OSD_IsPal() { return !gp_state_thread || gp_state_thread->state_main.VideoType.load() == 1; }

// The result also serves as the device number OSD_SetUpLayer binds the OSD layer to.
int OSD_OutputSelect() {
  if (!gp_state_thread) return 0;
  if (gp_state_thread->state_main.OsdOutput.load() > 1) gp_state_thread->state_main.OsdOutput.store(0);
  return gp_state_thread->state_main.OsdOutput.load();
}

// Page surfaces of a layer whose memory starts at `base`.
void OSD_DescribePages(TDE_SURFACE pages[3], uint32_t base, const OsdDispInfo &d, bool work_is_layer_size) {
  const uint32_t stride = 2u * d.width;
  for (int i = 0; i < 3; i++) {
    // Pages follow each other without a gap. At 800 x 600 the stride is 1600 bytes and a page
    // 960000, so the work page starts 1920000 bytes after base.
    pages[i] = TDE_SURFACE{base + (uint32_t)i * stride * d.height, TDE_COLOR_FMT_ARGB1555, d.height, d.width, stride};
  }
  // Only the visible size of the work page changes; its start and stride still come from the
  // layer. It is the last page, so extra rows run into the reserve made by OSD_SetUpLayer and not
  // into a display page.
  if (!work_is_layer_size) {
    pages[2].u32Width = d.work_width;
    pages[2].u32Height = d.work_height;
  }
}

int OSD_SetUpLayer(int layer, const OsdDispInfo &d, int device) {
  // The virtual height reserves three pages of the taller of layer and work page. On NTSC TV that
  // is 3 x 576 = 1728 rows, enough for the 480 + 480 + 576 = 1536 the pages take.
  if (!Fb_SetScreen(layer, d.width, d.height, d.width, 3u * std::max(d.height, d.work_height), kOsdBitsPerPixel)) {
    std::fprintf(stderr, "Unable to set variable screeninfo!\n");
    return -1;
  }
  // A negative device skips the binding, as OSD_FB_InitG2 asks for the second layer.
  if (device >= 0 && !Fb_Bind(layer, device)) {
    std::fprintf(stderr, "[fd1:%d]set bind glayer %d to dev %d failed!\n", -1, layer, device);
    return -1;
  }
  if (!Fb_SetAlpha(layer, 255, 143)) {
    std::fprintf(stderr, "Couldn't set alpha\n");
    return -1;
  }
  // A colour key that can't be set is only reported; the other steps end the set-up with -1.
  if (!Fb_SetColorKey(layer, 1, 0)) std::fprintf(stderr, "Set alpha failed!\n");
  if (!Fb_SetOrigin(layer, 0, 0)) {
    std::fprintf(stderr, "set screen original show position failed!\n");
    return -1;
  }
  return 0;
}

}  // namespace

void OSD_SetDisplayInfo() {
  const int output = OSD_OutputSelect();
  const bool pal = OSD_IsPal();
  mDisp_info.reserved = 0;
  if (output == 0) {
    const int mode = gp_setup_param ? gp_setup_param->Display.VGAMode : 7;
    // An unknown VGA mode is shown as mode 7 (800 x 600) rather than
    // leaving a layer of no size.
    VgaSize s = kVgaSizes[0];
    for (const VgaSize &v : kVgaSizes) {
      if (v.mode == mode) s = v;
    }
    mDisp_info.width = s.w;
    mDisp_info.height = s.h;
    mDisp_info.work_width = kVgaWork;
    mDisp_info.work_height = kVgaWorkHeight;
    mDisp_info.margin_x = mDisp_info.margin_y = 0;
    MenuStartX = kVgaMenuX;
    MenuStartY = kVgaMenuY;
  } else {
    // The layer has 480 rows on NTSC, but the work page keeps 576, so menu positions are the same
    // in both standards.
    mDisp_info.width = kTvWidth;
    mDisp_info.height = pal ? kTvHeightPal : kTvHeightNtsc;
    mDisp_info.work_width = kTvWidth;
    mDisp_info.work_height = kTvHeightPal;
    mDisp_info.margin_x = kTvMarginX;
    mDisp_info.margin_y = kTvMarginY;
    MenuStartX = kTvMarginX;
    MenuStartY = kTvMarginY;
  }
  MotionAreaRows = pal ? kMotionRowsPal : kMotionRowsNtsc;
  // Cells are cut from the work size, not the layer size, so they don't change with the VGA mode.
  // For 800 x 600 in PAL they are 800 / 22 = 36 by 600 / 18 = 33 pixels; the division drops the
  // rest, leaving 8 columns and 6 rows outside the grid.
  MotionCellWidth = (uint16_t)(mDisp_info.work_width / MOTION_AREA_COLUMNS);
  MotionCellHeight = (uint16_t)(mDisp_info.work_height / MotionAreaRows);
  mDisp_info.shown_page.store(0);
  mDisp_info_G2.shown_page.store(0);
  // The second layer has TV geometry even while the menus are on VGA; only its height follows the
  // video standard.
  mDisp_info_G2.width = kTvWidth;
  mDisp_info_G2.height = pal ? kTvHeightPal : kTvHeightNtsc;
  mDisp_info_G2.work_width = kTvWidth;
  mDisp_info_G2.work_height = kTvHeightPal;
  mDisp_info_G2.margin_x = mDisp_info_G2.margin_y = 0;
  mDisp_info_G2.reserved = 0;
}

uint8_t *OSD_VirtOf(uint32_t phys) {
  uint8_t *mem = mapped_mem.load();
  // The lower bound is tested first because the unsigned subtraction would wrap for an address
  // below the base. After OSD_FB_Close mapped_mem is null, and so is the result.
  if (!mem || phys < OsdPhyBase || phys - OsdPhyBase >= finfo.smem_len) return nullptr;
  return mem + (phys - OsdPhyBase);
}

int OSD_Init(const char *device) { return OSD_FB_Init(device); }

int OSD_FB_Init(const char *device) {
  // Must come first: the layer set-up and the page surfaces below read mDisp_info, and the second
  // layer's check compares against the height set here.
  OSD_SetDisplayInfo();
  (void)HI_TDE2_Open();
  const int layer = Fb_LayerOfPath(device);
  if (layer != kOsdLayerNumber) {
    std::fprintf(stderr, "Unable to open %s\n", device ? device : "(null)");
    return -1;
  }
  if (OSD_SetUpLayer(layer, mDisp_info, OSD_OutputSelect()) != 0) return -1;
  FbGeometry g;
  if (!Fb_GetGeometry(layer, &g)) {
    std::fprintf(stderr, "Couldn't get console hardware info\n");
    return -1;
  }
  std::printf("finfo.smem_len = %d ,fun %s , line %d\n", (int)g.smem_len, __func__, __LINE__);
  if (g.smem_len < OSD_MIN_LAYER_MEMORY) {
    std::printf("need more video memory to run the sample, the minimum size is %d\n", (int)OSD_MIN_LAYER_MEMORY);
    return -1;
  }
  finfo = OsdFixInfo{Fb_PhysStart(layer), g.smem_len, g.line_length};
  OsdPhyBase = finfo.smem_start;
  // Stored after the base and length, since OSD_VirtOf takes a non-null mapped_mem as the sign
  // that both can be used.
  mapped_mem.store(Fb_Memory(layer));
  // On VGA the work page has the layer's size; on TV it is 720 x 576 even
  // where the layer is 480 rows high.
  OSD_DescribePages(OsdSurface, OsdPhyBase, mDisp_info, OSD_OutputSelect() == 0);
  OsdFbFd = layer;
  if (gp_state_thread) gp_state_thread->state_main.OsdLayerFd.store(layer);
  OSD_FB_ClearAllPages();
  // Later calls, such as those from OSD_FB_RestartOsdLayer, skip this block and go on with the
  // fonts, titles and widgets already set up.
  if (g_first_init) {
    g_first_init = false;
    if (OSD_FB_FontMemoryInit() != 0) return -1;
    const int language = gp_setup_param ? (int)gp_setup_param->System.Language : 0;
    if (OSD_FB_ReadFont(language) != 0) return -1;
    CurOnShow.store(0);
    (void)OSD_SetPagePointers();
    if (languageTotalType.count == 0) (void)languageTypeTotalInit(&languageTotalType);
    (void)ImageTitleLanguageInit(language, gp_state_thread ? gp_state_thread->state_main.ManualRecord.load() : 0);
    (void)OSD_InitWinWidget();
  }
  // The second layer is set up once, and again only when its geometry (the
  // video standard) no longer matches or the layer lost its set-up.
  FbGeometry g2;
  // A change from PAL to NTSC makes the wanted height 480 against the layer's 576 and sets it up
  // again. A failure leaves -1 here, so the next call tries again, and it doesn't change this
  // function's result.
  if (OsdFbFd_G2 < 0 || !Fb_GetGeometry(OsdFbFd_G2, &g2) || !g2.configured || g2.height != mDisp_info_G2.height) {
    OsdFbFd_G2 = OSD_FB_InitG2();
  }
  for (int page = 0; page <= OSD_PAGE_WORK; page++) {
    CurOnShow.store(page);
    OSD_FB_ClearPage(page);
  }
  OSD_FB_ClearPageG2(0);
  (void)OSD_FB_PanDisplayG2(OsdFbFd_G2);
  CurOnShow.store(0);
  return OsdFbFd;
}

int OSD_FB_InitG2() {
  constexpr int kLayerG2 = 2;
  // Up to the geometry check nothing global is written, so a failure leaves the earlier base,
  // mapping and surfaces of this layer in place.
  if (OSD_SetUpLayer(kLayerG2, mDisp_info_G2, -1) != 0) return -1;
  FbGeometry g;
  if (!Fb_GetGeometry(kLayerG2, &g)) {
    std::fprintf(stderr, "Couldn't get console hardware info\n");
    return -1;
  }
  finfo_G2 = OsdFixInfo{Fb_PhysStart(kLayerG2), g.smem_len, g.line_length};
  OsdPhyBase_G2 = finfo_G2.smem_start;
  mapped_mem_G2.store(Fb_Memory(kLayerG2));
  OSD_DescribePages(OsdSurface_G2, OsdPhyBase_G2, mDisp_info_G2, false);
  CurOnShow.store(0);
  return kLayerG2;
}

// The second layer is left as it is, which lets the next OSD_FB_Init reuse it. Clearing mapped_mem
// makes OSD_VirtOf return null until the layer is set up again.
void OSD_FB_Close() {
  HI_TDE2_Close();
  if (OsdFbFd >= 0) (void)Fb_Pan(OsdFbFd, 0, 0);
  mapped_mem.store(nullptr);
  OsdFbFd = -1;
  if (gp_state_thread) gp_state_thread->state_main.OsdLayerFd.store(-1);
}

// Unlike OSD_FB_RestartOsdLayer, this leaves the engine open and the memory mapping in place.
void OSD_ResetLayer() {
  if (OSD_SetUpLayer(kOsdLayerNumber, mDisp_info, OSD_OutputSelect()) != 0) return;
  FbGeometry g;
  if (!Fb_GetGeometry(kOsdLayerNumber, &g)) return;
  finfo = OsdFixInfo{Fb_PhysStart(kOsdLayerNumber), g.smem_len, g.line_length};
  OSD_DescribePages(OsdSurface, OsdPhyBase, mDisp_info, OSD_OutputSelect() == 0);
  OSD_FB_ClearAllPages();
  OSD_SetDisplayInfo();
}

int OSD_FB_RestartOsdLayer() {
  OSD_FB_Close();
  const int fd = OSD_Init("/dev/fb1");
  // OSD_FB_Init publishes the descriptor before it loads the fonts, so a failed load would leave a
  // valid number there; this store replaces it with the -1 returned.
  if (gp_state_thread) gp_state_thread->state_main.OsdLayerFd.store(fd);
  if (fd < 0) {
    std::fprintf(stderr, "FB_DEV_1  restart  error\n");
    return -1;
  }
  return 0;
}
