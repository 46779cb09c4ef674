// On-screen display layer in memory: pages 0 and 1 (the shown page flips
// between them) and the work page below them, in one framebuffer layer.
// Entered by the main thread, the setup thread and the alarm manager in turn;
// pixel memory is written without a lock, as on the board.
// Minimal in-memory form over platform/fb.h until the full OSD framework lands.
#include "recorder/osd/osd_fb.h"

#include <algorithm>
#include <cstring>

#include "common/dvrsetup.h"
#include "common/vlog.h"
#include "platform/fb.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"

std::atomic<int> CurOnShow{OSD_PAGE_WORK};
OsdFixInfo finfo{};
OsdDispInfo mDisp_info{};

namespace {

constexpr uint32_t kOsdBitsPerPixel = 16;
constexpr uint16_t kTvWidth = 720;
constexpr uint16_t kTvHeightPal = 576;
constexpr uint16_t kTvHeightNtsc = 480;
constexpr uint16_t kVgaWorkWidth = 800;
constexpr uint16_t kVgaWorkHeight = 600;

std::atomic<int> g_osd_layer{-1};  // framebuffer layer of the OSD, -1 before OSD_Init
std::atomic<int> g_osd_shown{0};   // display page last filled by a refresh

// Geometry of the pages in the layer: rows of page 0, page 1, work page.
struct OsdPages {
  uint8_t *mem;
  uint32_t line;       // bytes per line
  uint32_t vwidth;     // pixels per line
  uint32_t height;     // display page rows
  uint32_t work_rows;  // work page rows (at least the display's)
};

bool OSD_GetPages(OsdPages *p) {
  int layer = g_osd_layer.load();
  FbGeometry g;
  if (layer < 0 || !Fb_GetGeometry(layer, &g) || !g.configured) return false;
  p->mem = Fb_Memory(layer);
  p->line = g.line_length;
  p->vwidth = g.virt_width;
  p->height = mDisp_info.height;
  p->work_rows = std::max<uint32_t>(mDisp_info.height, mDisp_info.work_height);
  return p->mem && (uint64_t)p->line * (2 * p->height + p->work_rows) <= g.smem_len;
}

uint8_t *OSD_PageRow(const OsdPages &p, int page, uint32_t row) {
  return p.mem + ((uint64_t)page * p.height + row) * p.line;
}

uint32_t OSD_PageRows(const OsdPages &p, int page) { return page == OSD_PAGE_WORK ? p.work_rows : p.height; }

}  // namespace

int OSD_Init(const char *dev) {
  int layer = Fb_LayerOfPath(dev);
  if (layer < 0) {
    V_FAIL("%s: not a framebuffer device\n", dev ? dev : "(null)");
    return -1;
  }
  const bool tv = gp_state_thread && gp_state_thread->state_main.OsdOutput.load() == 1;
  const bool pal = !gp_state_thread || gp_state_thread->state_main.VideoType.load() == 1;
  OsdDispInfo d{};
  if (tv) {
    d = {kTvWidth, pal ? kTvHeightPal : kTvHeightNtsc, kTvWidth, kTvHeightPal};
  } else {
    uint32_t w = 0, h = 0;
    Mpp_GetVgaDisplaySize(gp_setup_param ? gp_setup_param->Display.VGAMode : VGA_MODE_DEFAULT, &w, &h);
    d = {(uint16_t)w, (uint16_t)h, kVgaWorkWidth, kVgaWorkHeight};
  }
  const uint32_t vwidth = std::max(d.width, d.work_width);
  const uint32_t vheight = 2u * d.height + std::max(d.height, d.work_height);
  if (!Fb_SetScreen(layer, d.width, d.height, vwidth, vheight, kOsdBitsPerPixel) ||
      !Fb_Bind(layer, tv ? 1 : 0) || !Fb_SetOrigin(layer, 0, 0) || !Fb_SetColorKey(layer, 1, 0)) {
    V_FAIL("%s: layer set-up %ux%u refused\n", dev, d.width, d.height);
    return -1;
  }
  FbGeometry g;
  (void)Fb_GetGeometry(layer, &g);
  finfo.line_length = g.line_length;
  finfo.smem_len = g.smem_len;
  mDisp_info = d;
  g_osd_shown.store(0);
  g_osd_layer.store(layer);
  std::memset(Fb_Memory(layer), 0, (size_t)g.line_length * vheight);
  return layer;
}

void OSD_FB_ClearPage(int page) {
  OsdPages p;
  if (page < 0 || page > OSD_PAGE_WORK || !OSD_GetPages(&p)) return;
  std::memset(OSD_PageRow(p, page, 0), 0, (size_t)p.line * OSD_PageRows(p, page));
}

void OSD_FB_ClearPageG2(int) {}  // the live view draws on the first layer only

void OSD_FB_ClearAllPages() {
  CurOnShow.store(0);
  OSD_FB_ClearPage(0);
  (void)OSD_FB_PanDisplay(g_osd_layer.load());
  CurOnShow.store(1);
  OSD_FB_ClearPage(1);
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
}

int OSD_FB_DrawRect(int x, int y, int w, int h, int, uint16_t colour) {
  OsdPages p;
  int page = CurOnShow.load();
  if (page < 0 || page > OSD_PAGE_WORK || !OSD_GetPages(&p)) return 0;
  // Clipped to the page: callers draw up to the screen's edge.
  const int64_t x0 = std::max(0, x), y0 = std::max(0, y);
  const int64_t x1 = std::min<int64_t>((int64_t)x + w, p.vwidth);
  const int64_t y1 = std::min<int64_t>((int64_t)y + h, OSD_PageRows(p, page));
  for (int64_t r = y0; r < y1; r++) {
    uint8_t *row = OSD_PageRow(p, page, (uint32_t)r);
    for (int64_t c = x0; c < x1; c++) std::memcpy(row + c * 2, &colour, sizeof colour);
  }
  return 0;
}

int OSD_TDE_RefreshPage(int type) {
  OsdPages p;
  if (!OSD_GetPages(&p)) {
    V_FAIL("OSD layer not set up\n");
    return -1;
  }
  if (type != OSD_REFRESH_MENU && type != OSD_REFRESH_STRETCH && type != OSD_REFRESH_FULL) {
    V_FAIL("refresh type %d unknown\n", type);
    return -1;
  }
  const int page = 1 - g_osd_shown.load();
  const uint32_t W = mDisp_info.width, H = mDisp_info.height;
  if (type == OSD_REFRESH_STRETCH) {
    const uint32_t wk = mDisp_info.work_width, hk = mDisp_info.work_height;
    for (uint32_t r = 0; r < H; r++) {
      const uint8_t *src = OSD_PageRow(p, OSD_PAGE_WORK, r * hk / H);
      uint8_t *dst = OSD_PageRow(p, page, r);
      for (uint32_t c = 0; c < W; c++) std::memcpy(dst + c * 2, src + (c * wk / W) * 2, 2);
    }
  } else {
    const uint32_t w = type == OSD_REFRESH_FULL ? W : std::min<uint32_t>(W, mDisp_info.work_width);
    const uint32_t h = type == OSD_REFRESH_FULL ? H : std::min<uint32_t>(H, mDisp_info.work_height);
    for (uint32_t r = 0; r < h; r++) std::memcpy(OSD_PageRow(p, page, r), OSD_PageRow(p, OSD_PAGE_WORK, r), (size_t)w * 2);
  }
  g_osd_shown.store(page);
  return 0;
}

int OSD_FB_PanDisplay(int fd) {
  if (fd < 0 || fd != g_osd_layer.load()) return -1;
  if (!Fb_Pan(fd, 0, (uint32_t)g_osd_shown.load() * mDisp_info.height)) {
    std::printf("process frame buffer device error,return value is:%d,error:%s\n", -1, "pan refused");
    return -1;
  }
  return 0;
}
