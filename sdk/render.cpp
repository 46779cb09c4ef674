// The renderer's drawing: surfaces made and released, each picture
// stretched and converted from its planes onto the window-size surface in
// one pass, the OSD text and the recording mark (drawn once into a kept
// layer, put on each picture) and the caller's drawing put on it, and the
// result shown in the window. Entered by the
// owner's drawing thread under the owner's lock (drawing, opening,
// releasing) and by any thread for the settings. Never writes a row outside
// a locked surface and never leaves a locked surface behind.
#include "sdk/render.h"

#include <algorithm>
#include <cstring>

#include "base/vlog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/host_window.h"
#include "sdk/processor_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

constexpr uint8_t kImageInfoDefaults[IMAGE_INFO_VALUES] = {0, 4, 6, 1, 6};
constexpr int kOsdInset = 4;            // pixels between the window's edge and the OSD text
constexpr int kDeinterlaceThreshold = 73;
constexpr int kDeinterlaceWeight = 1;
constexpr size_t kSseBlock = 128;       // bytes a non-temporal block
constexpr size_t kMmxBlock = 64;
constexpr COLORREF kOutline = RGB(0, 0, 0);
constexpr COLORREF kInsideTextColour = RGB(255, 255, 255);
// What the OSD layer records of a pixel, drawn as these colours into its
// black bitmap: its outline or its inside colour.
enum OsdInk : uint8_t { kInkNone = 0, kInkOutline = 1, kInkInside = 2 };
constexpr COLORREF kInkColour[3] = {RGB(0, 0, 0), RGB(0, 0, kInkOutline), RGB(0, 0, kInkInside)};
constexpr int kSurfaceBytes = 4;  // a window surface pixel: blue, green, red, 0

// OSD positions 1-6 as text-drawing flags; index 0 unused.
constexpr UINT kOsdFlags[7] = {0,
                               DT_LEFT | DT_TOP,
                               DT_CENTER | DT_TOP,
                               DT_RIGHT | DT_TOP,
                               DT_LEFT | DT_BOTTOM,
                               DT_CENTER | DT_BOTTOM,
                               DT_RIGHT | DT_BOTTOM};

// The eight one-pixel offsets of the outline, in drawing order.
constexpr int kOutlineOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                       {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};

bool Aligned(const void *p, size_t n) { return (reinterpret_cast<uintptr_t>(p) & (n - 1)) == 0; }

// One pixel of a combing odd row: the mean of its neighbours where the row
// differs from both in the same direction more than they differ from each
// other, else unchanged (halved values, as the 16-bit arithmetic had them).
inline uint8_t DeinterlacePixel(int above, int current, int below) {
  const int a = above >> 1, m = current >> 1, b = below >> 1;
  const int test = (a - m) * (b - m) - (((a - b) * (a - b)) >> 3) * kDeinterlaceWeight;
  if (test > kDeinterlaceThreshold) return (uint8_t)std::min(255, (above >> 1) + (below >> 1));
  return (uint8_t)current;
}

}  // namespace

void FastCopy(uint8_t *dst, const uint8_t *src, size_t count) {
#if defined(__SSE2__)
  if ((ProcessorFeatures & PROCESSOR_SSE) && count >= kSseBlock && Aligned(dst, 16) &&
      Aligned(src, 16)) {
    size_t blocks = count / kSseBlock;
    for (; blocks > 0; blocks--, src += kSseBlock, dst += kSseBlock) {
      _mm_prefetch(reinterpret_cast<const char *>(src + kSseBlock), _MM_HINT_NTA);
      __m128i r[8];
      for (int i = 0; i < 8; i++) r[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(src) + i);
      for (int i = 0; i < 8; i++) _mm_stream_si128(reinterpret_cast<__m128i *>(dst) + i, r[i]);
    }
    for (size_t rest = count % kSseBlock; rest > 0; rest--) *dst++ = *src++;
    _mm_sfence();
    return;
  }
#endif
  if ((ProcessorFeatures & PROCESSOR_MMX) && count >= kMmxBlock && Aligned(dst, 8) && Aligned(src, 8)) {
    size_t blocks = count / kMmxBlock;
    for (; blocks > 0; blocks--, src += kMmxBlock, dst += kMmxBlock) {
      for (size_t i = 0; i < kMmxBlock; i += 8) {
        uint64_t q;
        std::memcpy(&q, src + i, 8);
        std::memcpy(dst + i, &q, 8);
      }
    }
    for (size_t rest = count % kMmxBlock; rest > 0; rest--) *dst++ = *src++;
    return;
  }
  if (count > 0) std::memcpy(dst, src, count);
}

// Pairs of rows 2k, 2k + 1 for k up to height / 2 - 2; the rows the pairs
// leave (height - 3 .. height - 1, or all of a small plane) are copied
// unchanged so that every row of the destination is written.
void DeinterlaceCopy(const uint8_t *src, int width, int height, int stride, uint8_t *dst, int pitch) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const int pairs = std::max(0, height / 2 - 1);
  for (int k = 0; k < pairs; k++) {
    const uint8_t *above = src + (size_t)(2 * k) * stride;
    const uint8_t *current = above + stride;
    const uint8_t *below = current + stride;
    FastCopy(dst + (size_t)(2 * k) * pitch, above, (size_t)width);
    uint8_t *out = dst + (size_t)(2 * k + 1) * pitch;
    for (int x = 0; x < width; x++) out[x] = DeinterlacePixel(above[x], current[x], below[x]);
  }
  for (int r = 2 * pairs; r < height; r++)
    FastCopy(dst + (size_t)r * pitch, src + (size_t)r * stride, (size_t)width);
}

CRender::CRender() {
  for (int i = 0; i < IMAGE_INFO_VALUES; i++) m_image_info[i].store(kImageInfoDefaults[i]);
}

CRender::~CRender() {
  Release();
  if (m_decoder && m_decoder_destroy) m_decoder_destroy(m_decoder);
  m_decoder = nullptr;
}

void CRender::Release() {
  if (m_video) DDraw_ReleaseSurface(m_video);
  if (m_primary) DDraw_ReleaseSurface(m_primary);
  if (m_dd) DDraw_Release(m_dd);
  if (m_window_surface) DDraw_ReleaseSurface(m_window_surface);
  m_video = m_primary = m_window_surface = nullptr;
  m_dd = nullptr;
  // The last picture disappears from a window that still exists.
  if (m_window_object && HostWindow_IsWindow(m_window_object)) HostWindow_Invalidate(m_window_object);
  m_window_object = nullptr;
}

BOOL CRender::CreateDirectDraw(HWND window) {
  Release();
  m_window = window;
  if (DirectDrawCreateEx(&m_dd) != DD_OK) return FALSE;
  if (DDraw_SetCooperativeLevel(m_dd, window, DDSCL_NORMAL) != DD_OK) return FALSE;
  DDCAPS caps{};
  if (DDraw_GetCaps(m_dd, &caps) != DD_OK) return FALSE;
  DDSURFACEDESC2 desc{};
  desc.dwCaps = DDSCAPS_PRIMARYSURFACE;
  return DDraw_CreateSurface(m_dd, desc, &m_primary) == DD_OK ? TRUE : FALSE;
}

int CRender::AttachClipper(HWND window) {
  if (!m_primary) return 1;
  DDClipper *clipper = nullptr;
  if (DDraw_CreateClipper(m_dd, &clipper) != DD_OK) return 1;
  if (DDraw_ClipperSetHWnd(clipper, window) != DD_OK ||
      DDraw_SurfaceSetClipper(m_primary, clipper) != DD_OK) {
    DDraw_ReleaseClipper(clipper);
    return 1;
  }
  DDraw_ReleaseClipper(clipper);  // the primary surface keeps it
  m_window_object = window;
  return 0;
}

BOOL CRender::CreateVideoSurface(int width, int height) {
  if (m_video) DDraw_ReleaseSurface(m_video);
  m_video = nullptr;
  m_picture_rect = RECT{0, 0, width, height};
  if (!m_dd) return FALSE;
  struct Choice {
    DWORD flags, fourcc, bits;
    int code;
  };
  static constexpr Choice kChoices[] = {
      {DDPF_FOURCC, FOURCC_YV12, 16, VIDEO_SURFACE_YV12},
      {DDPF_FOURCC, FOURCC_YUY2, 16, VIDEO_SURFACE_YUY2},
      {DDPF_RGB | DDPF_FOURCC, FOURCC_RGB0, 24, VIDEO_SURFACE_RGB},
  };
  for (const Choice &c : kChoices) {
    DDSURFACEDESC2 desc{};
    desc.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    desc.width = width;
    desc.height = height;
    desc.ddpfPixelFormat = DDPIXELFORMAT{c.flags, c.fourcc, c.bits};
    if (DDraw_CreateSurface(m_dd, desc, &m_video) == DD_OK) {
      m_video_format = c.code;
      return CreateWindowSurface();
    }
  }
  return FALSE;
}

BOOL CRender::CreateWindowSurface() {
  if (m_window_surface) DDraw_ReleaseSurface(m_window_surface);
  m_window_surface = nullptr;
  if (!m_window_object || !m_dd) return FALSE;
  RECT rc{};
  if (!HostWindow_GetClientRect(m_window_object, &rc)) return FALSE;
  DDSURFACEDESC2 desc{};
  desc.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  desc.width = rc.right - rc.left;
  desc.height = rc.bottom - rc.top;
  if (DDraw_CreateSurface(m_dd, desc, &m_window_surface) != DD_OK) return FALSE;
  m_window_rect = rc;
  return TRUE;
}

BOOL CRender::Open(HWND window, int width, int height) {
  Release();
  if (!CreateDirectDraw(window) || AttachClipper(window) != 0 || !CreateVideoSurface(width, height)) {
    Release();
    return FALSE;
  }
  m_picture_width = width;
  m_picture_height = height;
  return TRUE;
}

int CRender::DrawFrame(int time, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width,
                       int height, int deinterlace) {
  if (!y || !u || !v || width <= 0 || height <= 0) return 1;
  m_last_time.store(time);
  if (!m_primary) Open(m_window, width, height);
  if (width != m_picture_width || height != m_picture_height) Open(m_window, width, height);
  if (!m_primary) return 1;
  if (DDraw_SurfaceIsLost(m_primary) == DDERR_SURFACELOST && DDraw_RestoreAllSurfaces(m_dd) != DD_OK)
    return 1;
  if (DDraw_SurfaceIsLost(m_video) == DDERR_SURFACELOST && DDraw_RestoreAllSurfaces(m_dd) != DD_OK)
    return 1;
  if (!m_window_object) return 1;
  RECT rc{};
  if (!HostWindow_GetClientRect(m_window_object, &rc)) return 1;
  if (rc.right != m_window_rect.right || rc.bottom != m_window_rect.bottom || !m_window_surface) {
    if (!CreateWindowSurface()) return 1;
  }
  if (DDraw_SurfaceIsLost(m_window_surface) == DDERR_SURFACELOST &&
      DDraw_RestoreAllSurfaces(m_dd) != DD_OK)
    return 1;
  const uint8_t *luma = y;
  if (deinterlace) {
    m_scratch.resize((size_t)width * height);
    DeinterlaceCopy(y, width, height, width, m_scratch.data(), width);
    luma = m_scratch.data();
  }
  DrawFun fn;
  PlayHandle *handle;
  int channel, user;
  {
    std::lock_guard<std::mutex> guard(m_settings_lock);
    fn = m_draw_fn, handle = m_draw_handle, channel = m_draw_channel, user = m_draw_user;
  }
  if (!fn && OsdLayerReady(rc)) {
    // Nothing draws on the picture but the OSD layer: each window row is
    // converted and inked as the window takes it, in one pass, without
    // the window surface in between (the same pixels).
    const int dw = rc.right - rc.left, dh = rc.bottom - rc.top;
    if (!DDraw_PlanesRowsSet(&m_rows, luma, u, v, width, height, width, (width + 1) / 2, dw, dh)) return 1;
    WriteSnapshot(luma, u, v);
    return HostWindow_PresentRows(m_window_object, rc, dw, dh, PresentRow, this) ? 0 : 1;
  }
  if (DDraw_SurfaceBltPlanes(m_window_surface, nullptr, luma, u, v, width, height, width, (width + 1) / 2) != DD_OK)
    return 1;
  PutOsd(rc);
  HDC dc = nullptr;
  if (fn && DDraw_SurfaceGetDC(m_window_surface, &dc) == DD_OK) {
    fn(handle, channel, dc, user);
    DDraw_SurfaceReleaseDC(m_window_surface, dc);
  }
  WriteSnapshot(luma, u, v);
  return DDraw_SurfaceBlt(m_primary, &rc, m_window_surface, nullptr, DDBLT_WAIT) == DD_OK ? 0 : 1;
}

int CRender::Redraw(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height) {
  if (y && u && v) {
    m_last_picture.pY = const_cast<uint8_t *>(y);
    m_last_picture.pU = const_cast<uint8_t *>(u);
    m_last_picture.pV = const_cast<uint8_t *>(v);
    m_last_picture.uWidth = (uint32_t)width;
    m_last_picture.uHeight = (uint32_t)height;
  } else if (!(m_decoder && m_last_picture.pY && m_last_picture.pU && m_last_picture.pV)) {
    return 1;
  }
  DrawFrame(m_last_time.load(), m_last_picture.pY, m_last_picture.pU, m_last_picture.pV,
            (int)m_last_picture.uWidth, (int)m_last_picture.uHeight, 0);
  return 1;
}

void CRender::SetOsdText(const char *text) {
  std::lock_guard<std::mutex> guard(m_settings_lock);
  const char *t = text ? text : "";
  if (m_osd_text != t) m_osd_text = t;
}

std::string CRender::OsdText() const {
  std::lock_guard<std::mutex> guard(m_settings_lock);
  return m_osd_text;
}

namespace {

// The text with a one-pixel outline all round, transparent behind.
void OutlinedText(HDC dc, const char *text, const RECT &rect, UINT flags, COLORREF outline, COLORREF inside) {
  const COLORREF old_colour = GetTextColor(dc);
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  flags |= DT_SINGLELINE;
  SetTextColor(dc, outline);
  for (const auto &o : kOutlineOffsets) {
    RECT r{rect.left + o[0], rect.top + o[1], rect.right + o[0], rect.bottom + o[1]};
    DrawText(dc, text, -1, &r, flags);
  }
  SetTextColor(dc, inside);
  RECT r = rect;
  DrawText(dc, text, -1, &r, flags);
  SetBkMode(dc, old_mode);
  SetTextColor(dc, old_colour);
}

// The OSD text at its position (1-6) and the recording mark, in the given
// outline and inside colours.
void OsdInColours(HDC dc, const RECT &rect, const std::string &text, int position, int mark, COLORREF outline,
                  COLORREF inside) {
  if (position >= 1 && position <= 6 && !text.empty())
    OutlinedText(dc, text.c_str(), rect, kOsdFlags[position], outline, inside);
  if (mark) OutlinedText(dc, "R", rect, DT_RIGHT | DT_TOP, outline, inside);
}

}  // namespace

void CRender::DrawOsd(HDC dc, const RECT &rect) {
  if (!dc || !m_window_object) return;
  OsdInColours(dc, rect, OsdText(), m_image_info[IMAGE_INFO_OSD_POSITION].load(), RecordingMark.load(), kOutline,
               kInsideTextColour);
}

void CRender::DrawOutlinedText(HDC dc, const char *text, const RECT &rect, UINT flags) {
  if (!dc || !m_window_object || !text) return;
  OutlinedText(dc, text, rect, flags, kOutline, kInsideTextColour);
}

// The text is drawn with the ink colours into a black bitmap of the
// surface's size (so it is placed and clipped exactly as on the surface),
// read back, and the box of inked pixels kept.
void CRender::MakeOsdLayer(const RECT &window, const std::string &text, int position, int mark) {
  m_layer_text = text, m_layer_position = position, m_layer_mark = mark, m_layer_window = window;
  m_layer_made = true;
  m_layer_box = RECT{};
  m_layer_ink.clear();
  const int w = window.right - window.left, h = window.bottom - window.top;
  const bool empty = (position < 1 || position > 6 || text.empty()) && !mark;
  if (empty || w <= 0 || h <= 0) return;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = dc ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  std::vector<uint8_t> pixels((size_t)w * h * kSurfaceBytes);
  BITMAPINFOHEADER head{};
  head.biSize = sizeof head, head.biWidth = w, head.biHeight = -h, head.biPlanes = 1, head.biBitCount = 32;
  head.biCompression = BI_RGB;
  bool read = false;
  if (bitmap) {
    (void)SelectObject(dc, bitmap);
    OsdInColours(dc, RECT{window.left + kOsdInset, window.top + kOsdInset, window.right - kOsdInset,
                          window.bottom - kOsdInset},
                 text, position, mark, kInkColour[kInkOutline], kInkColour[kInkInside]);
    (void)SelectObject(dc, nullptr);
    read = GetDIBits(dc, bitmap, 0, (UINT)h, pixels.data(), &head, DIB_RGB_COLORS) == h;
  }
  if (bitmap) (void)DeleteObject(bitmap);
  if (dc) (void)DeleteDC(dc);
  if (!read) {
    // Without its layer the OSD is drawn on every picture instead.
    m_layer_made = false;
    return;
  }
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (pixels[((size_t)y * w + x) * kSurfaceBytes] != kInkNone)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 < 0) return;
  m_layer_box = RECT{x0, y0, x1 + 1, y1 + 1};
  const int bw = x1 + 1 - x0;
  m_layer_ink.resize((size_t)bw * (y1 + 1 - y0));
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      m_layer_ink[(size_t)(y - y0) * bw + (x - x0)] = pixels[((size_t)y * w + x) * kSurfaceBytes];
}

bool CRender::OsdLayerReady(const RECT &window) {
  const std::string text = OsdText();
  const int position = m_image_info[IMAGE_INFO_OSD_POSITION].load(), mark = RecordingMark.load() ? 1 : 0;
  if (!m_layer_made || text != m_layer_text || position != m_layer_position || mark != m_layer_mark ||
      window.left != m_layer_window.left || window.top != m_layer_window.top ||
      window.right != m_layer_window.right || window.bottom != m_layer_window.bottom)
    MakeOsdLayer(window, text, position, mark);
  return m_layer_made;
}

void CRender::InkRow(int y, uint8_t *row, int width) const {
  const RECT &b = m_layer_box;
  if (m_layer_ink.empty() || y < b.top || y >= b.bottom) return;
  const int bw = b.right - b.left;
  const uint8_t *ink = m_layer_ink.data() + (size_t)(y - b.top) * bw;
  for (int x = b.left; x < std::min<int>(b.right, width); x++) {
    const uint8_t k = ink[x - b.left];
    if (k == kInkNone) continue;
    const COLORREF c = k == kInkOutline ? kOutline : kInsideTextColour;
    uint8_t *p = row + (size_t)x * kSurfaceBytes;
    p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c), p[3] = 0;
  }
}

void CRender::PutOsd(const RECT &window) {
  if (!OsdLayerReady(window)) {
    HDC dc = nullptr;
    if (DDraw_SurfaceGetDC(m_window_surface, &dc) != DD_OK) return;
    DrawOsd(dc, RECT{window.left + kOsdInset, window.top + kOsdInset, window.right - kOsdInset,
                     window.bottom - kOsdInset});
    DDraw_SurfaceReleaseDC(m_window_surface, dc);
    return;
  }
  if (m_layer_ink.empty()) return;
  DDLOCKED lk{};
  if (DDraw_SurfaceLock(m_window_surface, &lk, DDLOCK_WAIT) != DD_OK) return;
  int sw = 0, sh = 0;
  DDraw_SurfaceGetSize(m_window_surface, &sw, &sh);
  for (int y = m_layer_box.top; y < std::min<int>(m_layer_box.bottom, sh); y++)
    InkRow(y, lk.bits + (size_t)y * lk.pitch, sw);
  DDraw_SurfaceUnlock(m_window_surface);
}

const uint8_t *CRender::PresentRow(void *self, int sy, uint8_t *scratch) {
  CRender *r = static_cast<CRender *>(self);
  DDraw_PlanesRow(&r->m_rows, sy, scratch);
  r->InkRow(sy, scratch, r->m_rows.dw);
  return scratch;
}

void CRender::SetImageInfo(const uint8_t values[IMAGE_INFO_VALUES]) {
  for (int i = 0; i < IMAGE_INFO_VALUES; i++) m_image_info[i].store(values[i]);
}

void CRender::GetImageInfo(uint8_t values[IMAGE_INFO_VALUES]) const {
  for (int i = 0; i < IMAGE_INFO_VALUES; i++) values[i] = m_image_info[i].load();
}

void CRender::SetDrawCallback(DrawFun fn, PlayHandle *handle, int channel, int user) {
  std::lock_guard<std::mutex> guard(m_settings_lock);
  m_draw_fn = fn;
  m_draw_handle = fn ? handle : nullptr;
  m_draw_channel = fn ? channel : 0;
  m_draw_user = fn ? user : 0;
}
