// Monitor composer: the background, the video layer (each window's picture
// or zoomed part scaled into its rectangle, the valid part of the layer image
// scaled onto the screen, higher priority on top) and the framebuffer layers
// bound to the device; saved as PNG with libpng. Entered by the console,
// tests and tools; reads the outputs through Vo_ViewDevice, the layers'
// memory without a lock.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/fb.h"
#include "platform/host/mpp/video_internal.h"

namespace {

using namespace mppv;

// A picture a window samples from.
struct Source {
  bool ok = false;
  uint32_t w = 0, h = 0;
  uint32_t ref_w = kRefWidth, ref_h = 576;  // the size zoom rectangles refer to
  // Shared, so a decoded picture is used without copying it, and copies of a Source in the camera
  // cache point at one buffer.
  std::shared_ptr<const std::vector<uint8_t>> data;
};

uint8_t Clip8(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Converts video-range BT.601 with factors scaled by 256; adding 128 rounds before the shift.
// White (y 235, u and v 128) gives 298 * 219 + 128 = 65390, and >> 8 makes that 255; y 16 gives 0.
// Values outside 16-235 can leave the byte range, hence Clip8.
void YuvToRgb(uint8_t y, uint8_t u, uint8_t v, uint8_t *rgb) {
  int c = y - 16, d = u - 128, e = v - 128;
  rgb[0] = Clip8((298 * c + 409 * e + 128) >> 8);
  rgb[1] = Clip8((298 * c - 100 * d - 208 * e + 128) >> 8);
  rgb[2] = Clip8((298 * c + 516 * d + 128) >> 8);
}

// Renders a camera's picture for the moment now_ms at reference size, so zoom rectangles apply to
// it unscaled. The cache belongs to one composition: several windows on the same camera share a
// single rendering.
Source CameraSource(int vi_dev, int vi_chn, int64_t now_ms, std::map<int, Source> *cache) {
  ViSource src;
  if (!Vi_Source(vi_dev, vi_chn, &src)) return Source{};  // input not capturing: black
  auto it = cache->find(src.cam);
  if (it != cache->end()) return it->second;
  Source s;
  s.w = kRefWidth;
  s.h = Cam_RefHeight(src.norm);
  s.ref_h = s.h;
  auto buf = std::make_shared<std::vector<uint8_t>>(I420Size(s.w, s.h));
  CamView v;
  v.cam = src.cam;
  v.norm = src.norm;
  v.scene = Cam_SceneOf(src.cam);
  v.frame = Cam_FrameAt(now_ms, src.src_rate);
  v.now_ms = now_ms;
  v.flags = kRenderCaption | kRenderMotion;
  Cam_Render(v, s.w, s.h, buf->data());
  s.data = std::move(buf);
  s.ok = true;
  (*cache)[src.cam] = s;
  return s;
}

// Takes a decoded picture only when its buffer holds all three I420 planes for the stated size;
// DrawWindow reads the planes without further length checks. Anything else comes back with ok
// false and is drawn black.
Source DecodedSource(const VideoPicture &pic) {
  Source s;
  if (!pic.data || pic.width == 0 || pic.height == 0 || pic.data->size() < I420Size(pic.width, pic.height)) {
    return s;
  }
  s.ok = true;
  s.w = pic.width;
  s.h = pic.height;
  s.ref_h = (pic.height == 480 || pic.height == 240 || pic.height == 120) ? 480 : 576;
  s.data = pic.data;
  return s;
}

// Scales by nearest neighbour. img_x and img_y give the layer image position of each screen column
// and row, starting at screen pixel (x0, y0); those outside the window's rectangle are left
// untouched. Source columns are worked out once and reused for each row.
void DrawWindow(const VoWindowView &win, const Source &s, const std::vector<int64_t> &img_x,
                const std::vector<int64_t> &img_y, int x0, int y0, MonitorImage *out) {
  const RECT_S &r = win.attr.stRect;
  if (r.u32Width == 0 || r.u32Height == 0) return;
  // Part of the picture shown: the zoom window, in reference pixels.
  const RECT_S &z = win.zoom.stZoomRect;
  double cx = 0, cy = 0, cw = s.w, ch = s.h;
  if (s.ok && z.u32Width > 0 && z.u32Height > 0) {
    double fx = (double)s.w / s.ref_w, fy = (double)s.h / s.ref_h;
    // The origin is held inside the picture first, then the size is cut to what remains right of
    // and below it, with at least one pixel left. A zoom reaching past the edge therefore shows a
    // smaller part, stretched over the same window.
    cx = std::min((double)s.w - 1, z.s32X * fx);
    cy = std::min((double)s.h - 1, z.s32Y * fy);
    cw = std::max(1.0, std::min((double)s.w - cx, z.u32Width * fx));
    ch = std::max(1.0, std::min((double)s.h - cy, z.u32Height * fy));
  }
  const uint8_t *py = s.ok ? s.data->data() : nullptr;
  // The chroma planes follow the luma directly, and their sides round up for odd sizes, as
  // I420Size must also count them.
  const uint8_t *pu = py ? py + (size_t)s.w * s.h : nullptr;
  uint32_t cwid = (s.w + 1) / 2;
  const uint8_t *pv = pu ? pu + (size_t)cwid * ((s.h + 1) / 2) : nullptr;
  // -1 marks a column outside the window. A window without a picture gets 0 instead, so its
  // columns still count as covered and are painted black.
  std::vector<int> col_src(img_x.size(), -1);
  for (size_t i = 0; i < img_x.size(); i++) {
    int64_t ix = img_x[i];
    if (ix < r.s32X || ix >= (int64_t)r.s32X + r.u32Width) continue;
    // The half samples at the pixel's centre: in a window 4 wide over a picture 8 wide, the first
    // column gives 0.5 / 4 * 8 = 1, not 0.
    double u = (ix - r.s32X + 0.5) / r.u32Width;
    col_src[i] = s.ok ? std::clamp((int)(cx + u * cw), 0, (int)s.w - 1) : 0;
  }
  for (size_t j = 0; j < img_y.size(); j++) {
    int64_t iy = img_y[j];
    if (iy < r.s32Y || iy >= (int64_t)r.s32Y + r.u32Height) continue;
    double v = (iy - r.s32Y + 0.5) / r.u32Height;
    int sy = s.ok ? std::clamp((int)(cy + v * ch), 0, (int)s.h - 1) : 0;
    uint8_t *row = out->rgb.data() + ((size_t)(y0 + j) * out->width + x0) * 3;
    for (size_t i = 0; i < img_x.size(); i++) {
      int sx = col_src[i];
      if (sx < 0) continue;
      uint8_t *px = row + i * 3;
      if (!py) {
        px[0] = px[1] = px[2] = 0;  // a window without a picture is black
        continue;
      }
      // Each chroma sample serves a 2x2 block of luma, hence the halved row and column.
      YuvToRgb(py[(size_t)sy * s.w + sx], pu[(size_t)(sy / 2) * cwid + sx / 2],
               pv[(size_t)(sy / 2) * cwid + sx / 2], px);
    }
  }
}

// Cuts the layer's display rectangle to the screen before anything is drawn; DrawWindow relies on
// this to stay inside out->rgb.
void DrawVideoLayer(const VoDevView &view, MonitorImage *out) {
  const RECT_S &disp = view.layer.stDispRect;
  const RECT_S &valid = view.valid;
  if (valid.u32Width == 0 || valid.u32Height == 0 || disp.u32Width == 0 || disp.u32Height == 0) return;
  int x0 = std::max(0, disp.s32X), y0 = std::max(0, disp.s32Y);
  int x1 = std::min((int)out->width, disp.s32X + (int)disp.u32Width);
  int y1 = std::min((int)out->height, disp.s32Y + (int)disp.u32Height);
  if (x0 >= x1 || y0 >= y1) return;
  // Layer image position of each screen pixel's centre.
  std::vector<int64_t> img_x((size_t)(x1 - x0)), img_y((size_t)(y1 - y0));
  for (int x = x0; x < x1; x++) {
    // Doubling keeps the pixel centre in whole numbers. With a valid part 4 wide shown 8 wide, the
    // fourth pixel gives (3 * 2 + 1) * 4 / 16 = 1. The 64-bit product leaves room for large sizes.
    img_x[(size_t)(x - x0)] = valid.s32X + ((int64_t)(x - disp.s32X) * 2 + 1) * valid.u32Width / (2 * disp.u32Width);
  }
  for (int y = y0; y < y1; y++) {
    img_y[(size_t)(y - y0)] = valid.s32Y + ((int64_t)(y - disp.s32Y) * 2 + 1) * valid.u32Height / (2 * disp.u32Height);
  }
  // One time for all windows, so every camera is shown at the same moment.
  int64_t now = Clock_MonoMs();
  std::map<int, Source> cams;
  // Later windows paint over earlier ones, so the list's order decides which is on top.
  for (const VoWindowView &win : view.windows) {
    Source s;
    if (win.src_kind == VO_SOURCE_VI) s = CameraSource(win.src_a, win.src_b, now, &cams);
    if (win.src_kind == VO_SOURCE_VDEC) s = DecodedSource(win.shown);
    DrawWindow(win, s, img_x, img_y, x0, y0, out);
  }
}

void DrawFbLayers(int dev, MonitorImage *out) {
  for (int layer = 0; layer < kFbLayerCount; layer++) {
    FbGeometry g;
    if (!Fb_GetGeometry(layer, &g) || !g.configured || g.device != dev) continue;
    const uint8_t *mem = Fb_Memory(layer);
    if (!mem) continue;
    for (uint32_t y = 0; y < g.height; y++) {
      int64_t sy = (int64_t)g.origin_y + y;
      if (sy < 0 || sy >= (int64_t)out->height) continue;
      // Byte offset of the visible row: yoffset and xoffset pan within the layer's memory, at two
      // bytes per pixel.
      uint64_t off = (uint64_t)(g.yoffset + y) * g.line_length + (uint64_t)g.xoffset * 2;
      // Offsets only grow with y, so once a row would end past the memory the rest are given up
      // too.
      if (off + (uint64_t)g.width * 2 > g.smem_len) break;
      for (uint32_t x = 0; x < g.width; x++) {
        int64_t sx = (int64_t)g.origin_x + x;
        if (sx < 0 || sx >= (int64_t)out->width) continue;
        uint16_t v;
        std::memcpy(&v, mem + off + (uint64_t)x * 2, sizeof v);
        // The key compares the 15 colour bits and ignores the top one; a matching pixel leaves the
        // video or background below visible.
        if (g.colorkey_on && (v & 0x7FFF) == g.colorkey) continue;
        uint8_t *px = out->rgb.data() + ((size_t)sy * out->width + (size_t)sx) * 3;
        uint32_t r = (v >> 10) & 31, gr = (v >> 5) & 31, b = v & 31;
        // Repeating the top bits in the low ones spreads 0-31 over the full 0-255: 31 becomes 248
        // | 7 = 255 and 16 becomes 128 | 4 = 132.
        px[0] = (uint8_t)((r << 3) | (r >> 2));
        px[1] = (uint8_t)((gr << 3) | (gr >> 2));
        px[2] = (uint8_t)((b << 3) | (b >> 2));
      }
    }
  }
}

// Closes the file on every return of WritePng, including the one reached through libpng's jump.
struct PngFile {
  FILE *f = nullptr;
  ~PngFile() {
    if (f) std::fclose(f);
  }
};

int WritePng(const MonitorImage &img, const char *path) {
  PngFile file;
  file.f = std::fopen(path, "wb");
  if (!file.f) {
    V_FAIL("open %s: %s\n", path, std::strerror(errno));
    return 0;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    V_FAIL("%s: no memory for the PNG writer\n", path);
    return 0;
  }
  // An error in the libpng calls below jumps back here. png and info are set before this point and
  // not changed until they are destroyed, so they are still valid to free.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    V_FAIL("%s: PNG write failed\n", path);
    return 0;
  }
  png_init_io(png, file.f);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Pictures are asked for often (tests wait on them): one cheap filter and
  // a fast compression level; flat menus and camera pictures stay small.
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (uint32_t y = 0; y < img.height; y++) {
    png_write_row(png, const_cast<png_bytep>(img.rgb.data() + (size_t)y * img.width * 3));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Data may still sit in the stdio buffer; flushing here lets a full disk be reported, since the
  // destructor ignores the result of fclose.
  if (std::fflush(file.f) != 0) {
    V_FAIL("write %s: %s\n", path, std::strerror(errno));
    return 0;
  }
  return 1;
}

}  // namespace

// Paints from back to front: background, video layer, framebuffer layers. Returns 0 for an output
// that is not configured or has no known screen size; a configured but stopped one succeeds with a
// black picture.
int Vo_ComposeMonitor(int dev, MonitorImage *out) {
  if (!out) return 0;
  VoDevView view;
  if (!Vo_ViewDevice(dev, &view) || !view.configured) return 0;
  uint32_t w = 0, h = 0;
  if (!Vo_ScreenSize(view.pub, &w, &h)) return 0;
  out->width = w;
  out->height = h;
  const size_t bytes = (size_t)w * h * 3;
  if (!view.enabled) {
    out->rgb.assign(bytes, 0);  // a stopped output shows nothing
    return 1;
  }
  // The background in one pass over the picture (a grey or black one, the
  // usual, as one fill).
  const uint32_t bg = view.pub.u32BgColor;
  // The colour is packed as 0xRRGGBB: 0x102030 gives 16, 32, 48.
  const uint8_t r = (uint8_t)(bg >> 16), g = (uint8_t)(bg >> 8), b = (uint8_t)bg;
  if (r == g && g == b) {
    out->rgb.assign(bytes, r);
  } else {
    out->rgb.resize(bytes);
    for (size_t i = 0; i < bytes; i += 3) {
      out->rgb[i] = r;
      out->rgb[i + 1] = g;
      out->rgb[i + 2] = b;
    }
  }
  if (view.layer_enabled) DrawVideoLayer(view, out);
  DrawFbLayers(dev, out);
  return 1;
}

int Vo_WriteMonitorPng(const MonitorImage &img, const char *path) { return path ? WritePng(img, path) : 0; }

int Vo_SaveMonitorPng(int dev, const char *path) {
  if (!path) return 0;
  MonitorImage img;
  if (!Vo_ComposeMonitor(dev, &img)) {
    V_FAIL("vo dev %d: output not configured\n", dev);
    return 0;
  }
  return WritePng(img, path);
}
