// Software 2D engine over the framebuffer layers' memory: resolves a
// surface's physical address to its layer, checks every rectangle against
// its surface and the surface against the layer memory, then moves pixels.
// Entered by any thread; the open flag and job table are under g_tde_mutex.
// Never touches memory outside a layer, never answers success for a refused job.
#include "platform/tde.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/fb.h"

namespace {

constexpr int kTdeMaxJobs = 64;  // jobs open at once

std::mutex g_tde_mutex;
bool g_tde_open = false;           // guarded by g_tde_mutex
bool g_tde_jobs[kTdeMaxJobs] = {};  // slot in use; guarded by g_tde_mutex

// Pixel memory of a surface, or null when it does not lie inside one layer.
uint8_t *Tde_SurfaceMemory(const TDE_SURFACE *s) {
  if (!s || s->enColorFmt != TDE_COLOR_FMT_ARGB1555 || s->u32Stride < s->u32Width * 2) return nullptr;
  for (int layer = 0; layer < kFbLayerCount; layer++) {
    const uint32_t start = Fb_PhysStart(layer);
    FbGeometry g;
    if (s->u32PhyAddr < start || !Fb_GetGeometry(layer, &g)) continue;
    const uint64_t off = s->u32PhyAddr - start;
    const uint64_t bytes = (uint64_t)s->u32Stride * s->u32Height;
    if (off >= g.smem_len || off + bytes > g.smem_len) continue;
    uint8_t *mem = Fb_Memory(layer);
    return mem ? mem + off : nullptr;
  }
  return nullptr;
}

bool Tde_RectInside(const TDE_SURFACE *s, const TDE_RECT *r) {
  return r->s32Xpos >= 0 && r->s32Ypos >= 0 && (uint64_t)r->s32Xpos + r->u32Width <= s->u32Width &&
         (uint64_t)r->s32Ypos + r->u32Height <= s->u32Height;
}

bool Tde_JobValid(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_tde_mutex);
  return g_tde_open && handle >= 0 && handle < kTdeMaxJobs && g_tde_jobs[handle];
}

uint8_t *Tde_Pixel(uint8_t *mem, const TDE_SURFACE *s, uint32_t x, uint32_t y) {
  return mem + (size_t)y * s->u32Stride + (size_t)x * 2;
}

// Checks handle, surfaces and rectangles of a two-surface operation.
uint32_t Tde_CheckPair(int32_t handle, const TDE_SURFACE *src, const TDE_RECT *sr, const TDE_SURFACE *dst,
                       const TDE_RECT *dr, uint8_t **smem, uint8_t **dmem) {
  if (!Tde_JobValid(handle)) return HI_ERR_TDE_INVALID_HANDLE;
  if (!src || !sr || !dst || !dr) return HI_ERR_TDE_NULL_PTR;
  *smem = Tde_SurfaceMemory(src);
  *dmem = Tde_SurfaceMemory(dst);
  if (!*smem || !*dmem || !Tde_RectInside(src, sr) || !Tde_RectInside(dst, dr)) return HI_ERR_TDE_INVALID_PARA;
  return 0;
}

}  // namespace

uint32_t HI_TDE2_Open() {
  std::lock_guard<std::mutex> lock(g_tde_mutex);
  g_tde_open = true;
  return 0;
}

void HI_TDE2_Close() {
  std::lock_guard<std::mutex> lock(g_tde_mutex);
  g_tde_open = false;
  for (bool &j : g_tde_jobs) j = false;
}

int Tde_IsOpen() {
  std::lock_guard<std::mutex> lock(g_tde_mutex);
  return g_tde_open ? 1 : 0;
}

int32_t HI_TDE2_BeginJob() {
  std::lock_guard<std::mutex> lock(g_tde_mutex);
  if (!g_tde_open) return (int32_t)HI_ERR_TDE_DEV_NOT_OPEN;
  for (int i = 0; i < kTdeMaxJobs; i++) {
    if (!g_tde_jobs[i]) {
      g_tde_jobs[i] = true;
      return i;
    }
  }
  return (int32_t)HI_ERR_TDE_NO_MEM;
}

uint32_t HI_TDE2_EndJob(int32_t handle, int, int, uint32_t) {
  std::lock_guard<std::mutex> lock(g_tde_mutex);
  if (!g_tde_open) return HI_ERR_TDE_DEV_NOT_OPEN;
  if (handle < 0 || handle >= kTdeMaxJobs || !g_tde_jobs[handle]) return HI_ERR_TDE_INVALID_HANDLE;
  g_tde_jobs[handle] = false;
  return 0;
}

uint32_t HI_TDE2_CancelJob(int32_t handle) { return HI_TDE2_EndJob(handle, 0, 0, 0); }

uint32_t HI_TDE2_QuickCopy(int32_t handle, const TDE_SURFACE *src, const TDE_RECT *sr, const TDE_SURFACE *dst,
                           const TDE_RECT *dr) {
  uint8_t *smem = nullptr, *dmem = nullptr;
  if (uint32_t e = Tde_CheckPair(handle, src, sr, dst, dr, &smem, &dmem)) return e;
  if (sr->u32Width != dr->u32Width || sr->u32Height != dr->u32Height) return HI_ERR_TDE_INVALID_PARA;
  for (uint32_t y = 0; y < sr->u32Height; y++) {
    // memmove: source and destination may be rows of the same page.
    std::memmove(Tde_Pixel(dmem, dst, dr->s32Xpos, dr->s32Ypos + y), Tde_Pixel(smem, src, sr->s32Xpos, sr->s32Ypos + y),
                 (size_t)sr->u32Width * 2);
  }
  return 0;
}

uint32_t HI_TDE2_QuickDeflicker(int32_t handle, const TDE_SURFACE *src, const TDE_RECT *sr, const TDE_SURFACE *dst,
                                const TDE_RECT *dr) {
  uint8_t *smem = nullptr, *dmem = nullptr;
  if (uint32_t e = Tde_CheckPair(handle, src, sr, dst, dr, &smem, &dmem)) return e;
  if (sr->u32Width == 0 || sr->u32Height == 0) return HI_ERR_TDE_INVALID_PARA;
  // The destination columns are taken as runs whose source columns follow
  // one another, worked out once a copy: a row is then one copy a run (one
  // for the same width, about a hundred for a menu page into the second
  // layer) in place of one a pixel.
  struct Run {
    uint32_t to, from, n;  // destination column, source column, length
  };
  const uint32_t w = dr->u32Width;
  std::vector<Run> runs;
  for (uint32_t x = 0; x < w; x++) {
    const uint32_t sx = sr->s32Xpos + (uint32_t)((uint64_t)x * sr->u32Width / w);
    if (!runs.empty() && runs.back().from + runs.back().n == sx) {
      runs.back().n++;
    } else {
      runs.push_back(Run{x, sx, 1});
    }
  }
  std::vector<uint8_t> row((size_t)w * 2);  // the source may overlap the destination
  for (uint32_t y = 0; y < dr->u32Height; y++) {
    const uint32_t sy = sr->s32Ypos + (uint32_t)((uint64_t)y * sr->u32Height / dr->u32Height);
    for (const Run &r : runs) std::memcpy(row.data() + (size_t)r.to * 2, Tde_Pixel(smem, src, r.from, sy), (size_t)r.n * 2);
    std::memcpy(Tde_Pixel(dmem, dst, dr->s32Xpos, dr->s32Ypos + y), row.data(), row.size());
  }
  return 0;
}

uint32_t HI_TDE2_QuickFill(int32_t handle, const TDE_SURFACE *dst, const TDE_RECT *rect, uint32_t colour) {
  if (!Tde_JobValid(handle)) return HI_ERR_TDE_INVALID_HANDLE;
  if (!dst || !rect) return HI_ERR_TDE_NULL_PTR;
  uint8_t *mem = Tde_SurfaceMemory(dst);
  if (!mem || !Tde_RectInside(dst, rect)) return HI_ERR_TDE_INVALID_PARA;
  if (rect->u32Width == 0 || rect->u32Height == 0) return HI_ERR_TDE_MINIMUM_AREA;
  const uint16_t c = (uint16_t)colour;
  for (uint32_t y = 0; y < rect->u32Height; y++) {
    uint8_t *p = Tde_Pixel(mem, dst, rect->s32Xpos, rect->s32Ypos + y);
    for (uint32_t x = 0; x < rect->u32Width; x++) std::memcpy(p + (size_t)x * 2, &c, 2);
  }
  return 0;
}

uint32_t HI_TDE2_Bitblit(int32_t handle, const TDE_SURFACE *back, const TDE_RECT *br, const TDE_SURFACE *src,
                         const TDE_RECT *sr, const TDE_SURFACE *dst, const TDE_RECT *dr, const TDE_OPT *opt) {
  uint8_t *smem = nullptr, *dmem = nullptr, *bmem = nullptr, *unused = nullptr;
  if (uint32_t e = Tde_CheckPair(handle, src, sr, dst, dr, &smem, &dmem)) return e;
  if (uint32_t e = Tde_CheckPair(handle, back, br, dst, dr, &bmem, &unused)) return e;
  if (!opt) return HI_ERR_TDE_NULL_PTR;
  if (sr->u32Width != dr->u32Width || sr->u32Height != dr->u32Height || br->u32Width != dr->u32Width ||
      br->u32Height != dr->u32Height)
    return HI_ERR_TDE_INVALID_PARA;
  for (uint32_t y = 0; y < dr->u32Height; y++) {
    for (uint32_t x = 0; x < dr->u32Width; x++) {
      uint16_t s, b;
      std::memcpy(&s, Tde_Pixel(smem, src, sr->s32Xpos + x, sr->s32Ypos + y), 2);
      std::memcpy(&b, Tde_Pixel(bmem, back, br->s32Xpos + x, br->s32Ypos + y), 2);
      const uint16_t out = opt->colorkey_on && (s & 0x7FFF) == (opt->colorkey & 0x7FFF) ? b : s;
      std::memcpy(Tde_Pixel(dmem, dst, dr->s32Xpos + x, dr->s32Ypos + y), &out, 2);
    }
  }
  return 0;
}
