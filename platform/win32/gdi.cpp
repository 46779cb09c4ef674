// Device contexts on the host: a context draws into 32-bit memory (a
// surface's or a memory bitmap's); text is rendered with FreeType from the
// WenQuanYi Zen Hei font without smoothing (pixels are either the text
// colour or untouched), GB2312 texts converted through iconv. Contexts are
// entered by the thread that holds them; the font, the glyph cache and the
// converter by any thread under g_font_lock. Never writes outside a picture.
#include "platform/win32/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/vlog.h"
#include "platform/win32/ddraw.h"

struct HostBitmap {
  int width = 0;
  int height = 0;
  int pitch = 0;              // bytes a row
  std::vector<uint8_t> mem;   // 32-bit pixels: blue, green, red, unused
  HDC selected_in = nullptr;  // the memory context it is selected into
};

struct HostDC {
  uint8_t *bits = nullptr;     // picture (null: a display or an empty memory context)
  int width = 0;
  int height = 0;
  int pitch = 0;
  COLORREF text = RGB(0, 0, 0);
  int bk_mode = OPAQUE;
  COLORREF bk = RGB(255, 255, 255);
  HBITMAP bitmap = nullptr;    // selected bitmap of a memory context
  bool on_surface = false;     // made by Gdi_CreateMemoryDC
};

namespace {

constexpr const char *kFontFile = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr int kFontPixels = 16;  // the context's default font
constexpr int kPixelBytes = 4;
constexpr int kMaxBitmapSide = 4096;
constexpr size_t kMaxGlyphCache = 4096;

struct Glyph {
  int left = 0;     // ink's offset from the pen
  int top = 0;      // ink's rows above the baseline
  int width = 0;
  int height = 0;
  int advance = 0;  // pixels to the next pen position
  std::vector<uint8_t> ink;  // width x height, 1 ink
};

struct Font {
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  iconv_t gb = (iconv_t)-1;  // GB18030 (a superset of GB2312 and ASCII) to UTF-32LE
  int ascent = 0;            // pixels above the baseline
  int line = 0;              // line height, pixels
  std::unordered_map<uint32_t, Glyph> cache;
  bool tried = false;
};

std::mutex g_font_lock;  // guards g_font
// A process-lifetime record, never freed: drawing threads may still write
// text while the process ends.
Font &g_font = *new Font;

// Loads the face once; false when the font cannot be read. Under g_font_lock.
bool Font_Ready() {
  if (g_font.face) return true;
  if (g_font.tried) return false;
  g_font.tried = true;
  if (FT_Init_FreeType(&g_font.ft) != 0) {
    V_FAIL("FreeType: cannot start\n");
    return false;
  }
  if (FT_New_Face(g_font.ft, kFontFile, 0, &g_font.face) != 0) {
    V_FAIL("%s: cannot read the font\n", kFontFile);
    g_font.face = nullptr;
    return false;
  }
  FT_Set_Pixel_Sizes(g_font.face, 0, kFontPixels);
  g_font.ascent = (int)(g_font.face->size->metrics.ascender >> 6);
  g_font.line = (int)(g_font.face->size->metrics.height >> 6);
  g_font.gb = iconv_open("UTF-32LE", "GB18030");
  if (g_font.gb == (iconv_t)-1) V_FAIL("iconv GB18030: not available\n");
  return true;
}

// Code points of a multi-byte text; bytes that do not convert become '?'.
std::vector<uint32_t> Font_Decode(const char *text, size_t len) {
  std::vector<uint32_t> out;
  if (g_font.gb == (iconv_t)-1) {
    for (size_t i = 0; i < len; i++) out.push_back((uint8_t)text[i] < 0x80 ? (uint8_t)text[i] : '?');
    return out;
  }
  iconv(g_font.gb, nullptr, nullptr, nullptr, nullptr);
  char *in = const_cast<char *>(text);
  size_t left = len;
  while (left > 0) {
    uint32_t u[64];
    char *o = reinterpret_cast<char *>(u);
    size_t ol = sizeof(u);
    const size_t r = iconv(g_font.gb, &in, &left, &o, &ol);
    const size_t n = (sizeof(u) - ol) / sizeof(uint32_t);
    out.insert(out.end(), u, u + n);
    if (r == (size_t)-1 && errno != E2BIG) {
      out.push_back('?');  // an invalid or cut sequence: skip one byte
      in++;
      left--;
      iconv(g_font.gb, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

// The glyph of a code point (cached). Under g_font_lock.
const Glyph &Font_Glyph(uint32_t uc) {
  auto it = g_font.cache.find(uc);
  if (it != g_font.cache.end()) return it->second;
  if (g_font.cache.size() >= kMaxGlyphCache) g_font.cache.clear();
  Glyph g;
  if (FT_Load_Char(g_font.face, uc, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
    const FT_GlyphSlot slot = g_font.face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = (int)bm.width;
    g.height = (int)bm.rows;
    g.advance = (int)(slot->advance.x >> 6);
    g.ink.assign((size_t)g.width * g.height, 0);
    for (int y = 0; y < g.height; y++) {
      const uint8_t *row = bm.buffer + (ptrdiff_t)y * bm.pitch;
      for (int x = 0; x < g.width; x++) {
        const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                             : row[x] >= 128;
        g.ink[(size_t)y * g.width + x] = on ? 1 : 0;
      }
    }
  }
  return g_font.cache.emplace(uc, std::move(g)).first->second;
}

size_t TextLength(const char *text, int len) {
  if (len >= 0) return (size_t)len;
  return std::strlen(text);
}

void PutPixel(HostDC *dc, int x, int y, COLORREF c) {
  uint8_t *p = dc->bits + (size_t)y * dc->pitch + (size_t)x * kPixelBytes;
  p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c), p[3] = 0;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (!dc) return 0;
  const COLORREF old = dc->text;
  dc->text = colour & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC dc) { return dc ? dc->text : 0; }

int SetBkMode(HDC dc, int mode) {
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int old = dc->bk_mode;
  dc->bk_mode = mode;
  return old;
}

BOOL GetTextExtent(HDC dc, const char *text, int len, int *width, int *height) {
  if (!dc || !text) return FALSE;
  std::lock_guard<std::mutex> guard(g_font_lock);
  if (!Font_Ready()) return FALSE;
  int w = 0;
  for (uint32_t uc : Font_Decode(text, TextLength(text, len))) w += Font_Glyph(uc).advance;
  if (width) *width = w;
  if (height) *height = g_font.line;
  return TRUE;
}

int DrawText(HDC dc, const char *text, int len, RECT *rect, UINT flags) {
  if (!dc || !text || !rect) return 0;
  std::lock_guard<std::mutex> guard(g_font_lock);
  if (!Font_Ready()) return 0;
  const std::vector<uint32_t> codes = Font_Decode(text, TextLength(text, len));
  int text_width = 0;
  for (uint32_t uc : codes) text_width += Font_Glyph(uc).advance;
  const int text_height = g_font.line;
  int x = rect->left, y = rect->top;
  if (flags & DT_CENTER) x = rect->left + (rect->right - rect->left - text_width) / 2;
  else if (flags & DT_RIGHT) x = rect->right - text_width;
  if (flags & DT_SINGLELINE) {
    if (flags & DT_BOTTOM) y = rect->bottom - text_height;
    else if (flags & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - text_height) / 2;
  }
  if (!dc->bits) return text_height;
  // Clip to the rectangle (unless asked not to) and to the picture.
  int cx0 = 0, cy0 = 0, cx1 = dc->width, cy1 = dc->height;
  if (!(flags & DT_NOCLIP)) {
    cx0 = std::max(cx0, (int)rect->left), cy0 = std::max(cy0, (int)rect->top);
    cx1 = std::min(cx1, (int)rect->right), cy1 = std::min(cy1, (int)rect->bottom);
  }
  if (dc->bk_mode == OPAQUE) {
    for (int py = std::max(y, cy0); py < std::min(y + text_height, cy1); py++)
      for (int px = std::max(x, cx0); px < std::min(x + text_width, cx1); px++)
        PutPixel(dc, px, py, dc->bk);
  }
  const int baseline = y + g_font.ascent;
  int pen = x;
  for (uint32_t uc : codes) {
    const Glyph &g = Font_Glyph(uc);
    for (int gy = 0; gy < g.height; gy++) {
      const int py = baseline - g.top + gy;
      if (py < cy0 || py >= cy1) continue;
      for (int gx = 0; gx < g.width; gx++) {
        const int px = pen + g.left + gx;
        if (px < cx0 || px >= cx1 || !g.ink[(size_t)gy * g.width + gx]) continue;
        PutPixel(dc, px, py, dc->text);
      }
    }
    pen += g.advance;
  }
  return text_height;
}

HDC CreateDC(const char *driver, const char *, const char *, const void *) {
  if (!driver || std::strcmp(driver, "DISPLAY") != 0) return nullptr;
  return new (std::nothrow) HostDC;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!dc) return 0;
  if (index == BITSPIXEL) return DDraw_DisplayBits();
  if (index == PLANES) return 1;
  return 0;
}

HDC CreateCompatibleDC(HDC) { return new (std::nothrow) HostDC; }

BOOL DeleteDC(HDC dc) {
  if (!dc || dc->on_surface) return FALSE;
  if (dc->bitmap) dc->bitmap->selected_in = nullptr;
  delete dc;
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (!dc || width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide)
    return nullptr;
  auto *b = new (std::nothrow) HostBitmap;
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->pitch = width * kPixelBytes;
  b->mem.assign((size_t)b->pitch * height, 0);
  return b;
}

BOOL DeleteObject(HBITMAP bitmap) {
  if (!bitmap || bitmap->selected_in) return FALSE;
  delete bitmap;
  return TRUE;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (!dc || dc->on_surface) return nullptr;
  if (bitmap && bitmap->selected_in && bitmap->selected_in != dc) return nullptr;
  HBITMAP old = dc->bitmap;
  if (old) old->selected_in = nullptr;
  dc->bitmap = bitmap;
  if (bitmap) {
    bitmap->selected_in = dc;
    dc->bits = bitmap->mem.data();
    dc->width = bitmap->width;
    dc->height = bitmap->height;
    dc->pitch = bitmap->pitch;
  } else {
    dc->bits = nullptr;
    dc->width = dc->height = dc->pitch = 0;
  }
  return old;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  if (!dst || !src || !dst->bits || !src->bits || rop != SRCCOPY || width < 0 || height < 0)
    return FALSE;
  for (int r = 0; r < height; r++) {
    const int dy = y + r, syy = sy + r;
    if (dy < 0 || dy >= dst->height || syy < 0 || syy >= src->height) continue;
    int x0 = 0, x1 = width;
    x0 = std::max({x0, -x, -sx});
    x1 = std::min({x1, dst->width - x, src->width - sx});
    if (x1 <= x0) continue;
    std::memmove(dst->bits + (size_t)dy * dst->pitch + (size_t)(x + x0) * kPixelBytes,
                 src->bits + (size_t)syy * src->pitch + (size_t)(sx + x0) * kPixelBytes,
                 (size_t)(x1 - x0) * kPixelBytes);
  }
  return TRUE;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFOHEADER *header,
              UINT usage) {
  if (!dc || !bitmap || !bits || !header || usage != DIB_RGB_COLORS || bitmap->selected_in)
    return 0;
  if (header->biSize != sizeof(BITMAPINFOHEADER) || header->biCompression != BI_RGB ||
      (header->biBitCount != 24 && header->biBitCount != 32) || header->biWidth != bitmap->width)
    return 0;
  const int rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  if (rows != bitmap->height || start >= (UINT)rows) return 0;
  const UINT count = std::min<UINT>(lines, (UINT)rows - start);
  const int bytes = header->biBitCount / 8;
  const size_t row_size = ((size_t)header->biBitCount * bitmap->width + 31) / 32 * 4;
  auto *out = static_cast<uint8_t *>(bits);
  // DIB row i (counted from the first stored row) holds picture row
  // rows - 1 - (start + i) when bottom up, start + i when top down.
  for (UINT i = 0; i < count; i++) {
    const int pic_row = header->biHeight > 0 ? rows - 1 - (int)(start + i) : (int)(start + i);
    const uint8_t *s = bitmap->mem.data() + (size_t)pic_row * bitmap->pitch;
    uint8_t *d = out + (size_t)i * row_size;
    std::memset(d, 0, row_size);
    for (int x = 0; x < bitmap->width; x++)
      std::memcpy(d + (size_t)x * bytes, s + (size_t)x * kPixelBytes, (size_t)bytes);
  }
  header->biSizeImage = (uint32_t)(row_size * rows);
  return (int)count;
}

HDC Gdi_CreateMemoryDC(uint8_t *bits, int width, int height, int pitch) {
  if (!bits || width < 1 || height < 1 || pitch < width * kPixelBytes) return nullptr;
  auto *dc = new (std::nothrow) HostDC;
  if (!dc) return nullptr;
  dc->bits = bits;
  dc->width = width;
  dc->height = height;
  dc->pitch = pitch;
  dc->on_surface = true;
  return dc;
}

void Gdi_DeleteMemoryDC(HDC dc) {
  if (dc && dc->on_surface) delete dc;
}

bool Gdi_GetPixel(HDC dc, int x, int y, uint8_t rgb[3]) {
  if (!dc || !dc->bits || x < 0 || y < 0 || x >= dc->width || y >= dc->height) return false;
  const uint8_t *p = dc->bits + (size_t)y * dc->pitch + (size_t)x * kPixelBytes;
  rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
  return true;
}
