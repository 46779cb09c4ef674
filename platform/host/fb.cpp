// Framebuffer layers in memory: geometry per layer under its mutex, pixel
// memory allocated once on first use and never freed (display code keeps
// pointers into it for the life of the process).
// Entered by the display code's threads and by the monitor composer.
// Never resizes or moves a layer's memory.
#include "platform/fb.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Memory of each layer: the on-screen display layer needs three pages and
// its images (more than 14 MiB); the second layer three TV pages; the cursor
// layer one small picture.
constexpr uint32_t kFbMemBytes[kFbLayerCount] = {
    4u << 20, 16u << 20, 8u << 20, 4u << 20, 1u << 20,
};
// Output device each layer is shown on at start: the display layer and the
// cursor on VGA, the second layer on the TV output.
constexpr int32_t kFbDefaultDevice[kFbLayerCount] = {0, 0, 1, 2, 0};
constexpr uint32_t kFbBitsPerPixel = 16;

struct FbLayer {
  std::mutex mutex;        // guards geo
  FbGeometry geo;          // current geometry (writers: the display code)
  uint8_t *mem = nullptr;  // smem_len bytes, set once under mutex
};

FbLayer g_fb_layers[kFbLayerCount];

FbGeometry DefaultGeometry(int layer) {
  FbGeometry g;
  std::memset(&g, 0, sizeof g);
  g.bits_per_pixel = kFbBitsPerPixel;
  g.smem_len = kFbMemBytes[layer];
  g.device = kFbDefaultDevice[layer];
  g.colorkey_on = 1;
  g.colorkey = 0;
  return g;
}

// Called with the layer's mutex held.
void EnsureLayer(int layer) {
  FbLayer &l = g_fb_layers[layer];
  if (l.mem) return;
  l.geo = DefaultGeometry(layer);
  l.mem = static_cast<uint8_t *>(std::calloc(1, kFbMemBytes[layer]));
}

bool ValidLayer(int layer) { return layer >= 0 && layer < kFbLayerCount; }

}  // namespace

int Fb_LayerOfPath(const char *path) {
  if (!path) return -1;
  static constexpr const char kPrefix[] = "/dev/fb";
  if (std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return -1;
  const char *n = path + sizeof kPrefix - 1;
  if (n[0] < '0' || n[0] >= '0' + kFbLayerCount || n[1] != '\0') return -1;
  return n[0] - '0';
}

uint8_t *Fb_Memory(int layer) {
  if (!ValidLayer(layer)) return nullptr;
  std::lock_guard<std::mutex> lock(g_fb_layers[layer].mutex);
  EnsureLayer(layer);
  return g_fb_layers[layer].mem;
}

int Fb_GetGeometry(int layer, FbGeometry *out) {
  if (!ValidLayer(layer) || !out) return 0;
  std::lock_guard<std::mutex> lock(g_fb_layers[layer].mutex);
  EnsureLayer(layer);
  *out = g_fb_layers[layer].geo;
  return 1;
}

int Fb_SetScreen(int layer, uint32_t width, uint32_t height, uint32_t virt_width,
                 uint32_t virt_height, uint32_t bits_per_pixel) {
  if (!ValidLayer(layer) || bits_per_pixel != kFbBitsPerPixel) return 0;
  if (width == 0 || height == 0 || virt_width < width || virt_height < height) return 0;
  uint64_t bytes = (uint64_t)virt_width * virt_height * 2;
  std::lock_guard<std::mutex> lock(g_fb_layers[layer].mutex);
  EnsureLayer(layer);
  FbGeometry &g = g_fb_layers[layer].geo;
  if (bytes > g.smem_len) return 0;
  g.width = width;
  g.height = height;
  g.virt_width = virt_width;
  g.virt_height = virt_height;
  g.line_length = virt_width * 2;
  g.xoffset = 0;
  g.yoffset = 0;
  g.configured = 1;
  return 1;
}

uint32_t Fb_PhysStart(int layer) {
  constexpr uint32_t kPhysBase = 0x80000000u, kPhysStride = 32u << 20;
  return ValidLayer(layer) ? kPhysBase + (uint32_t)layer * kPhysStride : 0;
}

int Fb_Pan(int layer, uint32_t xoffset, uint32_t yoffset) {
  if (!ValidLayer(layer)) return 0;
  std::lock_guard<std::mutex> lock(g_fb_layers[layer].mutex);
  EnsureLayer(layer);
  FbGeometry &g = g_fb_layers[layer].geo;
  if (!g.configured) return 0;
  if ((uint64_t)xoffset + g.width > g.virt_width || (uint64_t)yoffset + g.height > g.virt_height) {
    return 0;
  }
  g.xoffset = xoffset;
  g.yoffset = yoffset;
  return 1;
}

int Fb_SetOrigin(int layer, int32_t x, int32_t y) {
  if (!ValidLayer(layer)) return 0;
  std::lock_guard<std::mutex> lock(g_fb_layers[layer].mutex);
  EnsureLayer(layer);
  g_fb_layers[layer].geo.origin_x = x;
  g_fb_layers[layer].geo.origin_y = y;
  return 1;
}

int Fb_Bind(int layer, int32_t device) {
  if (!ValidLayer(layer) || device < -1 || device > 2) return 0;
  std::lock_guard<std::mutex> lock(g_fb_layers[layer].mutex);
  EnsureLayer(layer);
  g_fb_layers[layer].geo.device = device;
  return 1;
}

int Fb_SetColorKey(int layer, uint32_t on, uint32_t key) {
  if (!ValidLayer(layer)) return 0;
  std::lock_guard<std::mutex> lock(g_fb_layers[layer].mutex);
  EnsureLayer(layer);
  g_fb_layers[layer].geo.colorkey_on = on ? 1 : 0;
  g_fb_layers[layer].geo.colorkey = key & 0x7FFF;
  return 1;
}

int Fb_SetAlpha(int layer, uint32_t alpha0, uint32_t alpha1) {
  if (!ValidLayer(layer)) return 0;
  std::lock_guard<std::mutex> lock(g_fb_layers[layer].mutex);
  EnsureLayer(layer);
  g_fb_layers[layer].geo.alpha0 = alpha0;
  g_fb_layers[layer].geo.alpha1 = alpha1;
  return 1;
}

void Fb_ResetAll() {
  for (int i = 0; i < kFbLayerCount; i++) {
    std::lock_guard<std::mutex> lock(g_fb_layers[i].mutex);
    EnsureLayer(i);
    g_fb_layers[i].geo = DefaultGeometry(i);
    if (g_fb_layers[i].mem) std::memset(g_fb_layers[i].mem, 0, kFbMemBytes[i]);
  }
}
