// Compiled pictures of the menus: each picture is expanded from its
// run-length code once, on first use, and kept for the run. Entered by the
// menu thread (and tests); the expansion is guarded by a once-flag per
// picture. Never hands out a picture whose runs do not fill it exactly.
#include "recorder/osd/osd_images.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "recorder/osd/osd_image_data.h"

namespace {

struct Expanded {
  std::once_flag once;
  std::unique_ptr<uint16_t[]> pixels;
  OSD_IMAGE image{};
  bool ok = false;
};
Expanded g_images[OSD_IMG_COUNT];

void Expand(int id) {
  const OsdImageRle &r = kOsdImageRle[id];
  const size_t total = (size_t)r.width * r.height;
  Expanded &e = g_images[id];
  e.pixels.reset(new uint16_t[total]);
  size_t at = 0;
  for (size_t i = 0; i + 1 < r.count; i += 2) {
    const size_t n = r.runs[i];
    if (at + n > total) break;
    for (size_t k = 0; k < n; k++) e.pixels[at + k] = r.runs[i + 1];
    at += n;
  }
  if (at != total) {
    std::printf("%s:%d:picture %d: runs give %zu of %zu pixels\n", __func__, __LINE__, id, at, total);
    return;
  }
  e.image = OSD_IMAGE{r.width, r.height, 2 * r.width, e.pixels.get()};
  e.ok = true;
}

}  // namespace

const OSD_IMAGE *OSD_Image(int id) {
  if (id < 0 || id >= OSD_IMG_COUNT) return nullptr;
  std::call_once(g_images[id].once, Expand, id);
  return g_images[id].ok ? &g_images[id].image : nullptr;
}
