// Simulated cameras: draws each camera's picture (a background colour and
// stripe pattern of its own, its number in large digits, a caption with a
// running counter and a moving marker), and keeps the camera states that
// the board and tests set: video loss, covered lens, injected motion.
// Entered by the pump, live-coding, clip-coding and composer threads and by
// the board layer; drawing only reads the shared state under its lock.
// Never blocks: no call waits on anything but the short state lock.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/host/mpp/video_internal.h"

namespace {

using namespace mppv;

// Layout of a picture in the pixels of the full 704-wide picture.
constexpr int kStripeMargin = 64;     // stripe pattern at the left and right edge
constexpr int kDigitPixel = 36;       // one font pixel of the camera number (PAL)
constexpr int kCaptionBottom = 24;    // caption box ends this far above the bottom
constexpr int kCaptionHeight = 48;
constexpr int kCaptionLeft = 24;
constexpr int kCaptionPixel = 5;      // one font pixel of the caption text
constexpr int kMarkerWidth = 24;      // moving marker above the caption
constexpr int kMarkerHeight = 8;
constexpr int kMarkerSteps = 100;
constexpr int kNoiseCell = 2;         // injected motion: cells of 2 x 2 pixels

constexpr uint8_t kYWhite = 235, kYBlack = 16, kUVNeutral = 128;
constexpr uint8_t kYCovered = 24;     // a covered lens still lets some light in
constexpr uint8_t kYMotionLow = 40, kYMotionHigh = 220;

// Glyphs of 5 x 7 pixels: one byte per row, bit 4 the leftmost pixel.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
};
constexpr int kGlyphW = 5, kGlyphH = 7, kGlyphAdvance = 6;

const Glyph *FindGlyph(char c) {
  for (const Glyph &g : kGlyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

struct MotionObj {
  int x, y, w, h;     // full-picture pixels
  int64_t until_ms;   // monotonic end
};

struct CamMotion {
  std::mutex mutex;                          // guards objs
  std::vector<MotionObj> objs[kSimCamCount]; // injected motion per camera
};
// Never destroyed: drawing threads may still run while the process ends.
CamMotion &g_cam_motion = *new CamMotion;
std::atomic<uint32_t> g_cam_loss{0};             // video-loss bits (board layer)
std::atomic<uint32_t (*)()> g_cam_loss_provider{nullptr};
std::atomic<uint32_t> g_cam_cover{0};            // covered-lens bits (console, tests)

struct Yuv {
  uint8_t y, u, v;
};

Yuv RgbToYuv(uint32_t rgb) {
  int r = (int)(rgb >> 16) & 0xFF, g = (int)(rgb >> 8) & 0xFF, b = (int)rgb & 0xFF;
  Yuv o;
  o.y = (uint8_t)(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  o.u = (uint8_t)(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  o.v = (uint8_t)(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  return o;
}

// Hue steps of 7/16 of the circle so neighbouring cameras differ most.
uint32_t ChannelRgb(int cam) {
  double hue = std::fmod((cam * 7) * (360.0 / kSimCamCount), 360.0);
  double s = 0.7, v = (cam % 2) ? 0.62 : 0.78;
  double c = v * s, hp = hue / 60.0;
  double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (hp < 1) { r = c; g = x; }
  else if (hp < 2) { r = x; g = c; }
  else if (hp < 3) { g = c; b = x; }
  else if (hp < 4) { g = x; b = c; }
  else if (hp < 5) { r = x; b = c; }
  else { r = c; b = x; }
  double m = v - c;
  auto to8 = [](double f) { return (uint32_t)std::lround(std::fmin(1.0, std::fmax(0.0, f)) * 255); };
  return (to8(r + m) << 16) | (to8(g + m) << 8) | to8(b + m);
}

uint32_t Hash3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Plane view of one I420 picture.
struct Planes {
  uint32_t w, h, cw, ch;
  uint8_t *y, *u, *v;
};

Planes PlanesOf(uint8_t *buf, uint32_t w, uint32_t h) {
  Planes p;
  p.w = w;
  p.h = h;
  p.cw = (w + 1) / 2;
  p.ch = (h + 1) / 2;
  p.y = buf;
  p.u = buf + (size_t)w * h;
  p.v = p.u + (size_t)p.cw * p.ch;
  return p;
}

// Fills pixels [x0, x1) x [y0, y1), clipped to the picture.
void FillRect(const Planes &p, int x0, int y0, int x1, int y1, Yuv c) {
  x0 = std::max(0, x0);
  y0 = std::max(0, y0);
  x1 = std::min((int)p.w, x1);
  y1 = std::min((int)p.h, y1);
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; y++) std::memset(p.y + (size_t)y * p.w + x0, c.y, (size_t)(x1 - x0));
  int cx0 = x0 / 2, cx1 = (x1 + 1) / 2, cy0 = y0 / 2, cy1 = (y1 + 1) / 2;
  for (int y = cy0; y < cy1; y++) {
    std::memset(p.u + (size_t)y * p.cw + cx0, c.u, (size_t)(cx1 - cx0));
    std::memset(p.v + (size_t)y * p.cw + cx0, c.v, (size_t)(cx1 - cx0));
  }
}

// Text in the font; px/py: size of one font pixel in picture pixels.
void DrawText(const Planes &p, const char *text, double x, double y, double px, double py, Yuv c) {
  for (const char *s = text; *s; s++, x += kGlyphAdvance * px) {
    const Glyph *g = FindGlyph(*s);
    if (!g) continue;
    for (int r = 0; r < kGlyphH; r++) {
      for (int col = 0; col < kGlyphW; col++) {
        if (!(g->rows[r] & (0x10 >> col))) continue;
        FillRect(p, (int)std::lround(x + col * px), (int)std::lround(y + r * py),
                 (int)std::lround(x + (col + 1) * px), (int)std::lround(y + (r + 1) * py), c);
      }
    }
  }
}

void DrawStripes(const Planes &p, const Yuv &bg, int cam, double fx, double fy) {
  int period = 16 + 6 * (cam % 4);
  bool rising = (cam / 4) % 2 == 0;
  uint8_t dark = (uint8_t)(kYBlack + (bg.y - kYBlack) / 2);
  int mx = (int)std::lround(kStripeMargin * fx);
  for (uint32_t y = 0; y < p.h; y++) {
    uint8_t *row = p.y + (size_t)y * p.w;
    int ry = (int)(y / fy);
    for (int side = 0; side < 2; side++) {
      int xs = side == 0 ? 0 : (int)p.w - mx;
      for (int x = std::max(0, xs); x < std::min((int)p.w, xs + mx); x++) {
        int rx = (int)(x / fx);
        int d = rising ? rx + ry : rx - ry + 4096;
        if ((d / (period / 2)) % 2) row[x] = dark;
      }
    }
  }
}

void DrawCaption(const Planes &p, int cam, uint64_t frame, double fx, double fy, uint32_t ref_h) {
  Yuv black{kYBlack, kUVNeutral, kUVNeutral}, white{kYWhite, kUVNeutral, kUVNeutral};
  double top = ref_h - kCaptionBottom - kCaptionHeight;
  FillRect(p, (int)(kCaptionLeft * fx), (int)(top * fy), (int)((kRefWidth - kCaptionLeft) * fx),
           (int)((ref_h - kCaptionBottom) * fy), black);
  char text[32];
  std::snprintf(text, sizeof text, "CAM %02d", cam + 1);
  double ty = top + (kCaptionHeight - kGlyphH * kCaptionPixel) / 2.0;
  DrawText(p, text, (kCaptionLeft + 12) * fx, ty * fy, kCaptionPixel * fx, kCaptionPixel * fy, white);
  std::snprintf(text, sizeof text, "%06u", (unsigned)(frame % 1000000));
  double tw = (6 * kGlyphAdvance - 1) * kCaptionPixel;
  DrawText(p, text, (kRefWidth - kCaptionLeft - 12 - tw) * fx, ty * fy, kCaptionPixel * fx,
           kCaptionPixel * fy, white);
  double span = kRefWidth - 2 * kCaptionLeft - kMarkerWidth;
  double mx = kCaptionLeft + span * (double)(frame % kMarkerSteps) / (kMarkerSteps - 1);
  double my = top - 2 * kMarkerHeight;
  FillRect(p, (int)(mx * fx), (int)(my * fy), (int)((mx + kMarkerWidth) * fx),
           (int)((my + kMarkerHeight) * fy), white);
}

void DrawMotion(const Planes &p, const CamView &v, double fx, double fy) {
  std::vector<MotionObj> objs;
  {
    std::lock_guard<std::mutex> lock(g_cam_motion.mutex);
    for (const MotionObj &o : g_cam_motion.objs[v.cam]) {
      if (o.until_ms > v.now_ms) objs.push_back(o);
    }
  }
  for (const MotionObj &o : objs) {
    int x0 = std::max(0, (int)std::lround(o.x * fx)), y0 = std::max(0, (int)std::lround(o.y * fy));
    int x1 = std::min((int)p.w, (int)std::lround((o.x + o.w) * fx));
    int y1 = std::min((int)p.h, (int)std::lround((o.y + o.h) * fy));
    if (x0 >= x1 || y0 >= y1) continue;
    // Random cells that change with every source frame: any two different
    // frames differ in about half of the cells of every macro block.
    for (int y = y0; y < y1; y++) {
      uint8_t *row = p.y + (size_t)y * p.w;
      for (int x = x0; x < x1; x++) {
        uint32_t h = Hash3((uint32_t)(x / kNoiseCell), (uint32_t)(y / kNoiseCell), (uint32_t)v.frame);
        row[x] = (h & 1) ? kYMotionHigh : kYMotionLow;
      }
    }
    // Grey objects: neutral chroma over the rectangle.
    for (int y = y0 / 2; y < (y1 + 1) / 2; y++) {
      std::memset(p.u + (size_t)y * p.cw + x0 / 2, kUVNeutral, (size_t)((x1 + 1) / 2 - x0 / 2));
      std::memset(p.v + (size_t)y * p.cw + x0 / 2, kUVNeutral, (size_t)((x1 + 1) / 2 - x0 / 2));
    }
  }
}

// Grain values -8..7; each row of a frame reads the table from its own
// pseudo-random start, so the pattern differs between rows and frames.
constexpr uint32_t kGrainTableSize = 1u << 16;
struct GrainTable {
  int8_t v[kGrainTableSize];
  GrainTable() {
    for (uint32_t i = 0; i < kGrainTableSize; i++) v[i] = (int8_t)((int)(Hash3(i, 0x6E6F6973, 0) & 15) - 8);
  }
};

void DrawGrain(const Planes &p, uint64_t frame) {
  static const GrainTable table;
  for (uint32_t y = 0; y < p.h; y++) {
    uint8_t *row = p.y + (size_t)y * p.w;
    uint32_t start = Hash3(y, (uint32_t)frame, 0x67726E);
    for (uint32_t x = 0; x < p.w; x++) {
      int val = row[x] + table.v[(start + x) & (kGrainTableSize - 1)];
      row[x] = (uint8_t)(val < 0 ? 0 : val > 255 ? 255 : val);
    }
  }
}

}  // namespace

namespace mppv {

uint32_t Cam_RefHeight(int norm) { return norm == VIDEO_ENCODING_MODE_NTSC ? 480u : 576u; }

size_t I420Size(uint32_t w, uint32_t h) {
  return (size_t)w * h + 2 * (size_t)((w + 1) / 2) * ((h + 1) / 2);
}

int Cam_SceneOf(int cam) {
  if (cam < 0 || cam >= kSimCamCount) return kSceneNormal;
  uint32_t bit = 1u << cam;
  if (SimCam_GetVideoLoss() & bit) return kSceneLost;
  if (g_cam_cover.load() & bit) return kSceneCover;
  return kSceneNormal;
}

bool Cam_MotionActive(int cam, int64_t now_ms) {
  if (cam < 0 || cam >= kSimCamCount) return false;
  std::lock_guard<std::mutex> lock(g_cam_motion.mutex);
  for (const MotionObj &o : g_cam_motion.objs[cam]) {
    if (o.until_ms > now_ms) return true;
  }
  return false;
}

uint64_t Cam_FrameAt(int64_t now_ms, uint32_t src_rate) {
  if (now_ms < 0) now_ms = 0;
  return (uint64_t)now_ms * (src_rate ? src_rate : 25) / 1000;
}

void Cam_Render(const CamView &v, uint32_t w, uint32_t h, uint8_t *out) {
  Planes p = PlanesOf(out, w, h);
  uint32_t ref_h = Cam_RefHeight(v.norm);
  double fx = (double)w / kRefWidth, fy = (double)h / ref_h;
  if (v.cam < 0 || v.cam >= kSimCamCount) {
    FillRect(p, 0, 0, (int)w, (int)h, Yuv{128, kUVNeutral, kUVNeutral});
    return;
  }
  if (v.scene == kSceneLost) {
    // The decoder chip's picture without signal: plain blue.
    FillRect(p, 0, 0, (int)w, (int)h, RgbToYuv(0x0000C8));
    return;
  }
  Yuv bg = RgbToYuv(ChannelRgb(v.cam));
  if (v.scene == kSceneCover) {
    FillRect(p, 0, 0, (int)w, (int)h, Yuv{kYCovered, kUVNeutral, kUVNeutral});
  } else {
    FillRect(p, 0, 0, (int)w, (int)h, bg);
    DrawStripes(p, bg, v.cam, fx, fy);
    char num[16];
    std::snprintf(num, sizeof num, "%d", v.cam + 1);
    double px = kDigitPixel * fx, py = kDigitPixel * fy * ref_h / 576.0;
    double tw = ((double)std::strlen(num) * kGlyphAdvance - 1) * px;
    double top = (h - kGlyphH * py) / 2.0 - 24 * fy;
    DrawText(p, num, (w - tw) / 2.0, top, px, py, Yuv{kYWhite, kUVNeutral, kUVNeutral});
    if (v.flags & kRenderMotion) DrawMotion(p, v, fx, fy);
  }
  if (v.flags & kRenderCaption) DrawCaption(p, v.cam, v.frame, fx, fy, ref_h);
  if (v.flags & kRenderGrain) DrawGrain(p, v.frame);
}

}  // namespace mppv

void SimCam_SetVideoLoss(uint32_t mask) { g_cam_loss.store(mask & 0xFFFFu); }

void SimCam_SetVideoLossProvider(uint32_t (*provider)()) { g_cam_loss_provider.store(provider); }

uint32_t SimCam_GetVideoLoss() {
  uint32_t (*provider)() = g_cam_loss_provider.load();
  return (provider ? provider() : g_cam_loss.load()) & 0xFFFFu;
}

void SimCam_SetCover(uint32_t mask) { g_cam_cover.store(mask & 0xFFFFu); }

uint32_t SimCam_GetCover() { return g_cam_cover.load(); }

int SimCam_InjectMotion(int cam, int x, int y, int w, int h, int64_t duration_ms) {
  if (cam < 0 || cam >= kSimCamCount || w <= 0 || h <= 0 || x < 0 || y < 0 ||
      x + w > (int)kRefWidth || y + h > 576 || duration_ms <= 0) {
    return 0;
  }
  int64_t now = Clock_MonoMs();
  std::lock_guard<std::mutex> lock(g_cam_motion.mutex);
  auto &list = g_cam_motion.objs[cam];
  std::erase_if(list, [now](const MotionObj &o) { return o.until_ms <= now; });
  list.push_back(MotionObj{x, y, w, h, now + duration_ms});
  return 1;
}

void SimCam_ClearMotion(int cam) {
  std::lock_guard<std::mutex> lock(g_cam_motion.mutex);
  for (int c = 0; c < kSimCamCount; c++) {
    if (cam < 0 || cam == c) g_cam_motion.objs[c].clear();
  }
}

uint32_t SimCam_ChannelRgb(int cam) {
  if (cam < 0 || cam >= kSimCamCount) return 0x808080;
  return ChannelRgb(cam);
}
