// Mouse pointer: cursor layer set-up, clamped moves, the work-page mapping
// and the arrow on the second layer. Entered by the input thread and by page
// refreshes; takes no lock. Never loads more of the picture than the layer
// holds.
#include "recorder/osd/osd_cursor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <vector>

#include "common/atomic_file.h"
#include "platform/fb.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_fb.h"

// Shows the mouse pointer in two ways: a small framebuffer layer holding the pointer picture is
// moved by its origin, and on the second layer the arrow is painted into a freshly restored page
// at each move. OSD_FB_InitCursorLayer comes first, as osd_set_cursor refuses to work until the
// descriptor is stored and the main layer is open and mapped. A move clamps the point, publishes
// it in the two atomics, shifts the layer, converts the point to work-page units and then redraws
// the second layer if that is open.
std::atomic<int32_t> MouseScreenX{0}, MouseScreenY{0};

namespace {

constexpr int kCursorLayer = 4;
constexpr int kCursorOriginX = 40, kCursorOriginY = 40;
constexpr int kG2ArrowX = 28, kG2ArrowY = 19, kG2ArrowW = 677, kG2ArrowHPal = 554, kG2ArrowHNtsc = 462;
constexpr uint32_t kG2RestoreWidth = 704;

std::atomic<int> g_cursor_fd{-1};
bool g_bind_once = true;  // the layer keeps its first binding

// One filled rectangle; both users of the tables treat x + w and y + h as exclusive ends.
struct ArrowFill {
  int x, y, w, h;
};
// Outline (colour 0) first, then the white inside; relative to the tip.
constexpr ArrowFill kArrowOutline[] = {
    {0, 0, 1, 16}, {1, 1, 1, 1}, {2, 2, 1, 1}, {3, 3, 1, 1}, {4, 4, 1, 1}, {5, 5, 1, 1}, {6, 6, 1, 1},
    {7, 7, 1, 1}, {8, 8, 1, 1}, {9, 9, 1, 1}, {10, 10, 1, 1}, {7, 11, 5, 1}, {7, 12, 1, 2}, {8, 14, 1, 2},
    {9, 16, 1, 2}, {10, 18, 1, 2}, {8, 20, 2, 1}, {7, 18, 1, 2}, {6, 16, 1, 2}, {5, 14, 1, 2}, {4, 12, 1, 2},
    {3, 13, 1, 1}, {2, 14, 1, 1}, {1, 15, 1, 1},
};
constexpr ArrowFill kArrowInside[] = {
    {1, 3, 1, 11}, {2, 4, 1, 9}, {3, 5, 1, 8}, {4, 6, 1, 6}, {5, 7, 1, 6},
    {6, 8, 1, 7},  {7, 9, 1, 2}, {8, 10, 1, 1}, {7, 15, 1, 2}, {8, 17, 1, 2},
};
// 24 outline and 10 inside rectangles; a table edit that changes the total stops the build.
static_assert(std::size(kArrowOutline) + std::size(kArrowInside) == 34);

// Common exit of the set-up steps after binding: prints, unbinds the layer and hands back the -1
// to return.
int OSD_CursorFail(const char *msg) {
  std::printf("%s", msg);
  Fb_Bind(kCursorLayer, -1);
  return -1;
}

}  // namespace

int gp_cursor_ready() { return g_cursor_fd.load() >= 0 && OsdFbFd >= 0 && mapped_mem.load() ? 1 : 0; }

int OSD_WriteCursorPicture(const char *path) {
  // Header: two unused words, rows, bytes a row; then the rows. Key colour
  // around the arrow, white inside, black outline.
  std::vector<uint8_t> file(16 + OSD_CURSOR_SIZE * OSD_CURSOR_SIZE * 2);
  // 32 rows of 64 bytes follow these 16 bytes, so the file is 16 + 2048 = 2064 bytes long.
  const uint32_t head[4] = {0, 0, OSD_CURSOR_SIZE, OSD_CURSOR_SIZE * 2};
  std::memcpy(file.data(), head, sizeof head);
  uint16_t px[OSD_CURSOR_SIZE][OSD_CURSOR_SIZE];
  for (auto &row : px)
    for (auto &p : row) p = OSD_CURSOR_KEY;
  // No clipping here: the tables reach column 11 and row 20 at most, inside the 32 x 32 array. A
  // larger arrow would need checking against OSD_CURSOR_SIZE.
  auto fill = [&](const ArrowFill &f, uint16_t c) {
    for (int y = f.y; y < f.y + f.h; y++)
      for (int x = f.x; x < f.x + f.w; x++) px[y][x] = c;
  };
  for (const ArrowFill &f : kArrowOutline) fill(f, 0x8000);  // black, not the key
  for (const ArrowFill &f : kArrowInside) fill(f, OSD_COLOR_WHITE);
  std::memcpy(file.data() + 16, px, sizeof px);
  const std::string real = Root_Path(path);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(real).parent_path(), ec);
  return File_WriteAtomic(real, file.data(), file.size(), 0644);
}

int OSD_FB_InitCursorLayer(const char *device) {
  if (!gp_state_thread) return -1;
  // An output above 1 falls back to 0 and is stored back, so other readers of the state see the
  // value used here.
  if (gp_state_thread->state_main.OsdOutput.load() > 1) gp_state_thread->state_main.OsdOutput.store(0);
  const int output = gp_state_thread->state_main.OsdOutput.load();
  if (g_bind_once) {
    if (!Fb_Bind(kCursorLayer, output)) {
      std::printf("[fd1:%d]set bind glayer %d to dev %d failed!\n", -1, kCursorLayer, output);
      return -1;
    }
    // Cleared only after a successful bind, so a failed one is tried again at the next set-up.
    g_bind_once = false;
  }
  if (Fb_LayerOfPath(device) != kCursorLayer) {
    std::printf("open %s failed!\n", device ? device : "(null)");
    return -1;
  }
  if (!Fb_SetOrigin(kCursorLayer, kCursorOriginX, kCursorOriginY)) return OSD_CursorFail("set screen original show position failed!\n");
  if (!Fb_SetAlpha(kCursorLayer, 0, 0)) return OSD_CursorFail("Set alpha failed!\n");
  if (!Fb_SetColorKey(kCursorLayer, 1, OSD_CURSOR_KEY)) return OSD_CursorFail("Set alpha failed!\n");
  if (!Fb_SetScreen(kCursorLayer, OSD_CURSOR_SIZE, OSD_CURSOR_SIZE, OSD_CURSOR_SIZE, OSD_CURSOR_SIZE, 16))
    return OSD_CursorFail("Put variable screen info failed!\n");
  FbGeometry g;
  if (!Fb_GetGeometry(kCursorLayer, &g)) return OSD_CursorFail("Get fix screen info failed!\n");
  m_finfo = OsdFixInfo{Fb_PhysStart(kCursorLayer), g.smem_len, g.line_length};
  uint8_t *mem = Fb_Memory(kCursorLayer);
  if (!mem) return OSD_CursorFail("mmap framebuffer failed!\n");
  // ReadImgToFb also returns 0 for a file whose rows end early; the rows it could not fill keep
  // this zero.
  std::memset(mem, 0, g.smem_len);
  std::error_code ec;
  // An existing picture is left alone. The result of the write can be ignored because the read
  // below fails if there is still no file.
  if (!std::filesystem::exists(Root_Path(OSD_CURSOR_PICTURE), ec)) (void)OSD_WriteCursorPicture(OSD_CURSOR_PICTURE);
  // The picture is cut to the 32 rows of the layer and its line length.
  if (ReadImgToFb(OSD_CURSOR_PICTURE, mem, (int)g.line_length, OSD_CURSOR_SIZE) != 0) {
    std::printf("read pic:%s to fb mem failed\n", OSD_CURSOR_PICTURE);
    return OSD_CursorFail("");
  }
  // Stored last, so gp_cursor_ready cannot report 1 before the picture is in place. The layer
  // number stands in for a descriptor.
  g_cursor_fd.store(kCursorLayer);
  gp_state_thread->state_main.CursorFd.store(kCursorLayer);
  return kCursorLayer;
}

int OSD_FB_CloseCursorLayer() {
  // Closing only withdraws the descriptor, which makes osd_set_cursor return -1; the layer's
  // memory and binding are not touched.
  g_cursor_fd.store(-1);
  if (gp_state_thread) gp_state_thread->state_main.CursorFd.store(-1);
  return 0;
}

// Closing first means that a failed set-up leaves the descriptor at -1 instead of its old value.
void OSD_FB_RestartCursorLayer() {
  (void)OSD_FB_CloseCursorLayer();
  if (OSD_FB_InitCursorLayer("/dev/fb4") < 0) std::fprintf(stderr, "FB_DEV_4  restart  error\n");
}

void OSD_MapCursorToWorkPage(int x, int y) {
  const OsdDispInfo &d = mDisp_info;
  const int aw = d.width - 2 * d.margin_x, ah = d.height - 2 * d.margin_y;
  // Margins that leave no area would divide by zero below; the last work-page position then stays.
  if (aw <= 0 || ah <= 0 || !gp_state_thread) return;
  // With width 1280, margin 40 and work width 720 the factor is 720 / 1200 = 0.6, so x = 640 maps
  // to (640 - 40) * 0.6 = 360.
  const float rx = (float)((double)d.work_width / aw), ry = (float)((double)d.work_height / ah);
  gp_state_thread->state_input.MouseX.store((int32_t)((float)(x - d.margin_x) * rx));
  gp_state_thread->state_input.MouseY.store((int32_t)((float)(y - d.margin_y) * ry));
}

uint32_t OSD_TDE_DrawCursorArrow(int job, const TDE_SURFACE *page, int x, int y) {
  uint32_t ret = 0;
  auto fill = [&](const ArrowFill &f, uint32_t colour) {
    // Clipped to the page: the arrow near the right or bottom edge is cut.
    const int64_t x0 = std::max<int64_t>(0, (int64_t)x + f.x), y0 = std::max<int64_t>(0, (int64_t)y + f.y);
    const int64_t x1 = std::min<int64_t>((int64_t)x + f.x + f.w, page->u32Width);
    const int64_t y1 = std::min<int64_t>((int64_t)y + f.y + f.h, page->u32Height);
    if (x1 <= x0 || y1 <= y0) {
      // Nothing of this rectangle is left: with the tip at x = 700 on a page 704 wide, the bar at
      // offset 7 would start at 707. The engine's own code marks this, and osd_set_cursor accepts
      // it as success.
      ret = HI_ERR_TDE_MINIMUM_AREA;
      return;
    }
    const TDE_RECT r{(int32_t)x0, (int32_t)y0, (uint32_t)(x1 - x0), (uint32_t)(y1 - y0)};
    ret = HI_TDE2_QuickFill(job, page, &r, colour);
  };
  for (const ArrowFill &f : kArrowOutline) fill(f, 0);
  for (const ArrowFill &f : kArrowInside) fill(f, OSD_COLOR_WHITE);
  return ret;
}

int osd_set_cursor(int *x, int *y) {
  if (!x || !y || !gp_cursor_ready()) return -1;
  const OsdDispInfo &d = mDisp_info;
  const int left = d.margin_x, right = d.width - d.margin_x, top = d.margin_y, bottom = d.height - d.margin_y;
  *x = std::clamp(*x, left, right);
  *y = std::clamp(*y, top, bottom);
  // The clamped values are published, so deltas added later start from a point inside the margins.
  MouseScreenX.store(*x);
  MouseScreenY.store(*y);
  if (!Fb_SetOrigin(kCursorLayer, *x, *y)) {
    std::printf("%s:%d\n", "osd_set_cursor", __LINE__);
    std::fflush(stdout);
    return -1;
  }
  // Both axes must be at a limit; a point on one edge only is still mapped.
  const bool corner = (*x == left || *x == right) && (*y == top || *y == bottom);
  if (!corner) OSD_MapCursorToWorkPage(*x, *y);
  if (OsdFbFd_G2 < 0) return 0;
  const int job = OSD_Begin_Job();
  if ((uint32_t)job == HI_ERR_TDE_NO_MEM) {
    std::printf("start job failed!\n");
    return -1;
  }
  const bool pal = mDisp_info_G2.height == 576;
  // The two display pages alternate: while page 0 is shown the arrow is drawn into page 1, and the
  // other way round.
  const int shown = 1 - mDisp_info_G2.shown_page.load();
  const TDE_RECT restore{0, 0, kG2RestoreWidth, mDisp_info_G2.height};
  // Copying the work page over the hidden page wipes the arrow an earlier move left there, so this
  // must come before the fills in the same job.
  uint32_t ret = HI_TDE2_QuickCopy(job, &OsdSurface_G2[OSD_PAGE_WORK], &restore, &OsdSurface_G2[shown], &restore);
  if (ret != 0) {
    std::printf("Line:%d,HI_TDE2_QuickCopy failed,ret=0x%x!\n", __LINE__, ret);
    (void)HI_TDE2_CancelJob(job);
    return -1;
  }
  mDisp_info_G2.shown_page.store((uint16_t)shown);
  // Scales the screen position into the arrow's range on the second layer: x = 0 gives 28, and x =
  // 640 of 1280 gives 338.5 + 28, cut to 366.
  const int ax = (int)((float)*x * kG2ArrowW / d.width + kG2ArrowX);
  const int ay = (int)((float)*y * (pal ? kG2ArrowHPal : kG2ArrowHNtsc) / d.height + kG2ArrowY);
  ret = OSD_TDE_DrawCursorArrow(job, &OsdSurface_G2[shown], ax, ay);
  if (ret != 0 && ret != HI_ERR_TDE_MINIMUM_AREA) {
    std::printf("Line:%d,HI_TDE2_QuickFill failed,ret=0x%x!\n", __LINE__, ret);
    (void)HI_TDE2_CancelJob(job);
    return -1;
  }
  // The job is ended before the pan, so the page is not put on show ahead of its restore and
  // arrow.
  if (OSD_End_Job(job) != 0) return -1;
  (void)OSD_FB_PanDisplayG2(OsdFbFd_G2);
  return 0;
}
