// Overlay regions of the host's video processing unit: a table of regions
// with their bitmaps, copied in on each bitmap update. Entered by the input
// thread and tests; the table is under g_region_mutex. Never reads more of
// a caller's bitmap than its stated size.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/vpp_region.h"

namespace {

// Hands out slots of a fixed table as region handles: creation claims a free slot with a zeroed
// bitmap, control replaces that bitmap or marks the region shown, and destruction empties the
// slot. Vpp_RegionOfIndex finds a region by the u32Index it was created with, not by its handle,
// and copies the data out, so no reader keeps a pointer into the table once the lock is gone. It
// also finds regions not yet shown and leaves the shown flag for its caller to judge.
constexpr uint32_t kRegionMaxPixels = 720 * 576;

struct Region {
  bool used = false;
  REGION_ATTR_S attr{};
  int shown = 0;
  std::vector<uint16_t> bitmap;
};

std::mutex g_region_mutex;
Region g_regions[VPP_REGION_MAX];  // guarded by g_region_mutex

}  // namespace

uint32_t HI_MPI_VPP_CreateRegion(const REGION_ATTR_S *attr, int *handle) {
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  if (!attr || !handle || attr->u32Width == 0 || attr->u32Height == 0 ||
      (uint64_t)attr->u32Width * attr->u32Height > kRegionMaxPixels)
    return HI_ERR_VPP_INVALID_PARA;
  std::lock_guard<std::mutex> lock(g_region_mutex);
  // The whole table is searched before a slot is claimed, since a free slot can come before the
  // one that already holds this index.
  for (const Region &r : g_regions) {
    if (r.used && r.attr.u32Index == attr->u32Index) return HI_ERR_VPP_EXIST;
  }
  for (int i = 0; i < VPP_REGION_MAX; i++) {
    if (!g_regions[i].used) {
      g_regions[i].used = true;
      g_regions[i].attr = *attr;
      g_regions[i].shown = 0;
      g_regions[i].bitmap.assign((size_t)attr->u32Width * attr->u32Height, 0);
      *handle = i;
      return 0;
    }
  }
  return HI_ERR_VPP_NO_MEM;
}

uint32_t HI_MPI_VPP_ControlRegion(int handle, int cmd, REGION_CTRL_PARAM_U *param) {
  std::lock_guard<std::mutex> lock(g_region_mutex);
  if (handle < 0 || handle >= VPP_REGION_MAX || !g_regions[handle].used) return HI_ERR_VPP_INVALID_HANDLE;
  Region &r = g_regions[handle];
  if (cmd == REGION_SHOW) {
    r.shown = 1;
    return 0;
  }
  // Both sizes must equal those given at creation, because the copy below takes its length from
  // the stored bitmap.
  if (cmd != REGION_SET_BITMAP || !param || !param->pBitmap || param->u32Width != r.attr.u32Width ||
      param->u32Height != r.attr.u32Height)
    return HI_ERR_VPP_INVALID_PARA;
  std::memcpy(r.bitmap.data(), param->pBitmap, r.bitmap.size() * sizeof(uint16_t));
  return 0;
}

uint32_t HI_MPI_VPP_DestroyRegion(int handle) {
  std::lock_guard<std::mutex> lock(g_region_mutex);
  if (handle < 0 || handle >= VPP_REGION_MAX || !g_regions[handle].used) return HI_ERR_VPP_INVALID_HANDLE;
  g_regions[handle] = Region{};
  return 0;
}

int Vpp_RegionOfIndex(uint32_t index, VppRegionView *view, uint16_t *pixels, uint32_t max_pixels) {
  std::lock_guard<std::mutex> lock(g_region_mutex);
  for (const Region &r : g_regions) {
    if (!r.used || r.attr.u32Index != index) continue;
    if (view) *view = VppRegionView{index, r.attr.s32X, r.attr.s32Y, r.attr.u32Width, r.attr.u32Height, r.shown};
    // max_pixels counts pixels, not bytes; a smaller buffer gets only the first pixels in row
    // order.
    if (pixels) std::memcpy(pixels, r.bitmap.data(), std::min<size_t>(max_pixels, r.bitmap.size()) * sizeof(uint16_t));
    return 1;
  }
  return 0;
}
