// Fonts of the text library: the 16-pixel tables (8 x 16 ASCII, 16 x 16
// GB2312 in table order) filled once from the WenQuanYi Zen Hei outline
// font with FreeType, and a cache of 24-pixel glyphs rendered on first use.
// GB2312 codes become Unicode through iconv. Rendering the tables costs a
// start about a quarter of a second, so they are kept in the start cache
// (platform/cache.h, kind "fonts"), keyed by the font file and the
// renderer. Entered by start-up (tables) and by any drawing thread
// (24-pixel glyphs under g_font_mutex). Never hands out a glyph outside
// its table.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/vlog.h"
#include "platform/cache.h"
#include "platform/language.h"

std::atomic<const uint8_t *> pfont8X16{nullptr};
std::atomic<const uint8_t *> pfont16X16{nullptr};

namespace {

constexpr const char *kFontFile = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr int kGbCodes = FONT_GB2312_ROWS * FONT_GB2312_CELLS;
constexpr int kCell24 = 24;
// A glyph too wide for its cell is rendered at horizontal sizes down to
// 1/8 below its size (the hinter keeps strokes whole that far).
constexpr int kNarrowSizeShare = 8;
constexpr int kGlyph24Bytes = kCell24 * kCell24;  // a byte a pixel
constexpr int kAsciiFirst = 32, kAsciiLast = 126;
constexpr const char *kFontCacheKind = "fonts";
// Changes whenever the way the tables are rendered changes.
constexpr int kFontTableRevision = 3;
constexpr size_t kAsciiTableBytes = 256 * FONT_ASCII_BYTES;
constexpr size_t kGbTableBytes = (size_t)kGbCodes * FONT_GB2312_BYTES;
constexpr size_t kUnicodeTableBytes = (size_t)kGbCodes * sizeof(uint32_t);

std::mutex g_font_mutex;                     // FreeType face and the 24-pixel cache
FT_Library g_ft = nullptr;                   // guarded by g_font_mutex
FT_Face g_face = nullptr;
uint32_t g_gb_unicode[kGbCodes];             // GB2312 code -> Unicode, 0 unassigned
uint8_t *g_ascii16 = nullptr;                // 256 x 16 bytes
uint8_t *g_gb16 = nullptr;                   // kGbCodes x 32 bytes
std::unique_ptr<uint8_t[]> g_cache24;        // (kGbCodes + 256) x kGlyph24Bytes
std::unique_ptr<uint8_t[]> g_cache24_ready;  // one flag per glyph
int g_face_size = 0;                         // pixel size g_face is set to, 0 none

// Unicode of every GB2312 code through iconv; codes iconv refuses stay 0.
void Font_BuildUnicodeTable() {
  iconv_t cd = iconv_open("UTF-32LE", "GB2312");
  if (cd == (iconv_t)-1) {
    V_FAIL("iconv GB2312: not available\n");
    return;
  }
  for (int i = 0; i < kGbCodes; i++) {
    char in[2] = {(char)(0xA1 + i / FONT_GB2312_CELLS), (char)(0xA1 + i % FONT_GB2312_CELLS)};
    uint32_t out = 0;
    char *ip = in, *op = reinterpret_cast<char *>(&out);
    size_t il = sizeof in, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && ol == 0) g_gb_unicode[i] = out;
  }
  iconv_close(cd);
}

bool Font_Ink(const FT_Bitmap &bm, unsigned r, unsigned c) {
  const unsigned char *row = bm.buffer + (long)r * bm.pitch;
  return bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[c / 8] >> (7 - c % 8)) & 1 : row[c] >= 128;
}

// Stroke weight of a rendered glyph: the commonest length of the runs of
// ink along its rows (0 for no ink).
int Font_StrokeWeight(const FT_Bitmap &bm) {
  constexpr unsigned kLongest = 64;
  unsigned runs[kLongest + 1] = {};
  for (unsigned r = 0; r < bm.rows; r++) {
    unsigned run = 0;
    for (unsigned c = 0; c <= bm.width; c++) {
      if (c < bm.width && Font_Ink(bm, r, c)) {
        run++;
      } else if (run > 0) {
        runs[run < kLongest ? run : kLongest]++;
        run = 0;
      }
    }
  }
  int weight = 0;
  for (unsigned k = 1; k <= kLongest; k++)
    if (runs[k] > runs[weight]) weight = (int)k;
  return weight;
}

// Renders code point `uc` into a cell of cw x ch (one byte a pixel) with the
// baseline at the proportion of the font's ascent. Called under g_font_mutex.
void Font_Render(uint32_t uc, int size, int cw, int ch, uint8_t *cell) {
  std::memset(cell, 0, (size_t)cw * ch);
  if (!g_face || uc == 0) return;
  // Setting a size runs the font's hinting set-up: only when it changes.
  if (size != g_face_size) {
    if (FT_Set_Pixel_Sizes(g_face, 0, (FT_UInt)size) != 0) return;
    g_face_size = size;
  }
  const FT_UInt index = FT_Get_Char_Index(g_face, uc);
  if (index == 0 || FT_Load_Glyph(g_face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return;
  // A glyph wider than its cell (m, M, W, 4 in a half-width cell) is drawn
  // again narrowed, so that no letter loses its right side. One a little
  // too wide (4, 8, A, G at 24 pixels) is rendered at the widest narrower
  // horizontal size that fits and keeps its stroke weight: narrowing the
  // hinted outline by a transform leaves strokes of 1.7 pixels that come
  // out 1 pixel wide beside the other glyphs' 2. One much too wide (m, M,
  // W), or one no such size keeps, is narrowed by the transform.
  const int wide = (int)g_face->glyph->bitmap.width;
  if (wide > cw) {
    const int weight = Font_StrokeWeight(g_face->glyph->bitmap);
    bool fits = false;
    for (int x = size - 1; x >= size - size / kNarrowSizeShare && !fits; x--) {
      fits = FT_Set_Pixel_Sizes(g_face, (FT_UInt)x, (FT_UInt)size) == 0 &&
             FT_Load_Glyph(g_face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0 &&
             (int)g_face->glyph->bitmap.width <= cw && Font_StrokeWeight(g_face->glyph->bitmap) >= weight;
    }
    g_face_size = 0;  // the square size is set again for the next glyph
    if (!fits) {
      if (FT_Set_Pixel_Sizes(g_face, 0, (FT_UInt)size) != 0) return;
      g_face_size = size;
      FT_Matrix narrow{(FT_Fixed)(0x10000L * cw / ((long)wide + 1)), 0, 0, 0x10000L};
      FT_Set_Transform(g_face, &narrow, nullptr);
      const FT_Error e = FT_Load_Glyph(g_face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
      FT_Set_Transform(g_face, nullptr, nullptr);
      if (e != 0) return;
    }
  }
  const FT_GlyphSlot slot = g_face->glyph;
  const FT_Bitmap &bm = slot->bitmap;
  const long asc = g_face->size->metrics.ascender >> 6, desc = -(g_face->size->metrics.descender >> 6);
  const long baseline = asc + desc > 0 ? asc * ch / (asc + desc) : ch - 2;
  int ox = slot->bitmap_left + (cw < size && slot->advance.x >> 6 < cw ? (int)(cw - (slot->advance.x >> 6)) / 2 : 0);
  int oy = (int)(baseline - slot->bitmap_top);
  // Kept whole inside the cell where it fits (tall and wide glyphs).
  if (ox + (int)bm.width > cw) ox = cw - (int)bm.width;
  if (ox < 0) ox = 0;
  if (oy + (int)bm.rows > ch) oy = ch - (int)bm.rows;
  if (oy < 0) oy = 0;
  for (unsigned r = 0; r < bm.rows; r++) {
    const int y = oy + (int)r;
    if (y < 0 || y >= ch) continue;
    for (unsigned c = 0; c < bm.width; c++) {
      const int x = ox + (int)c;
      if (x >= 0 && x < cw && Font_Ink(bm, r, c)) cell[y * cw + x] = 1;
    }
  }
}

// Packs a cell of one byte a pixel into rows of bits, MSB leftmost.
void Font_Pack(const uint8_t *cell, int cw, int ch, uint8_t *out) {
  const int row_bytes = (cw + 7) / 8;
  std::memset(out, 0, (size_t)row_bytes * ch);
  for (int y = 0; y < ch; y++)
    for (int x = 0; x < cw; x++)
      if (cell[y * cw + x]) out[y * row_bytes + x / 8] |= (uint8_t)(0x80 >> (x % 8));
}

void Font_Unpack(const uint8_t *bits, int cw, int ch, uint8_t *out) {
  const int row_bytes = (cw + 7) / 8;
  for (int y = 0; y < ch; y++)
    for (int x = 0; x < cw; x++) out[y * cw + x] = (bits[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
}

// Key text of the cached tables: the font file as it is now and the
// renderer. Empty when the font file cannot be looked at.
std::string Font_CacheKey() {
  struct stat st{};
  if (stat(kFontFile, &st) != 0) return std::string();
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(g_ft, &major, &minor, &patch);
  char key[320];
  std::snprintf(key, sizeof key,
                "vigil font tables: %s size %lld mtime %lld.%09ld freetype %d.%d.%d revision %d ascii %d gb %d",
                kFontFile, (long long)st.st_size, (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec, major, minor,
                patch, kFontTableRevision, FONT_ASCII_BYTES, FONT_GB2312_BYTES);
  return key;
}

// The tables from the start cache; 1 loaded. A body of the wrong size is
// removed.
int Font_LoadTables(const std::string &key) {
  std::vector<uint8_t> body;
  if (key.empty() || Cache_Load(kFontCacheKind, key, &body) != CACHE_LOADED) return 0;
  if (body.size() != kAsciiTableBytes + kGbTableBytes + kUnicodeTableBytes) {
    Cache_Discard(kFontCacheKind, key, "tables of another size");
    return 0;
  }
  std::memcpy(g_ascii16, body.data(), kAsciiTableBytes);
  std::memcpy(g_gb16, body.data() + kAsciiTableBytes, kGbTableBytes);
  std::memcpy(g_gb_unicode, body.data() + kAsciiTableBytes + kGbTableBytes, kUnicodeTableBytes);
  return 1;
}

void Font_SaveTables(const std::string &key) {
  if (key.empty()) return;
  std::vector<uint8_t> body(kAsciiTableBytes + kGbTableBytes + kUnicodeTableBytes);
  std::memcpy(body.data(), g_ascii16, kAsciiTableBytes);
  std::memcpy(body.data() + kAsciiTableBytes, g_gb16, kGbTableBytes);
  std::memcpy(body.data() + kAsciiTableBytes + kGbTableBytes, g_gb_unicode, kUnicodeTableBytes);
  (void)Cache_Save(kFontCacheKind, key, body.data(), body.size());
}

}  // namespace

int OSD_FB_FontMemoryInit() {
  std::lock_guard<std::mutex> lock(g_font_mutex);
  if (g_ascii16) return 0;
  g_ascii16 = new (std::nothrow) uint8_t[256 * FONT_ASCII_BYTES]();
  g_gb16 = new (std::nothrow) uint8_t[(size_t)kGbCodes * FONT_GB2312_BYTES]();
  // Not cleared: a glyph's cell is written before its ready flag is set,
  // and untouched pages cost nothing.
  g_cache24.reset(new (std::nothrow) uint8_t[(size_t)(kGbCodes + 256) * kGlyph24Bytes]);
  g_cache24_ready.reset(new (std::nothrow) uint8_t[kGbCodes + 256]());
  if (!g_ascii16 || !g_gb16 || !g_cache24 || !g_cache24_ready) {
    V_FAIL("font tables: no memory\n");
    return -1;
  }
  return 0;
}

int OSD_FB_ReadFont(int) {
  if (OSD_FB_FontMemoryInit() != 0) return -1;
  std::lock_guard<std::mutex> lock(g_font_mutex);
  if (g_face) return 0;  // the tables do not depend on the language
  if (!g_ft && FT_Init_FreeType(&g_ft) != 0) {
    V_FAIL("FreeType: cannot start\n");
    return -1;
  }
  if (FT_New_Face(g_ft, kFontFile, 0, &g_face) != 0) {
    V_FAIL("%s: cannot read the font\n", kFontFile);
    g_face = nullptr;
    return -1;
  }
  const std::string key = Font_CacheKey();
  if (!Font_LoadTables(key)) {
    Font_BuildUnicodeTable();
    uint8_t cell[16 * 16];
    for (int b = kAsciiFirst; b <= kAsciiLast; b++) {
      Font_Render((uint32_t)b, 16, 8, 16, cell);
      Font_Pack(cell, 8, 16, g_ascii16 + b * FONT_ASCII_BYTES);
    }
    for (int i = 0; i < kGbCodes; i++) {
      if (!g_gb_unicode[i]) continue;
      Font_Render(g_gb_unicode[i], 16, 16, 16, cell);
      Font_Pack(cell, 16, 16, g_gb16 + (size_t)i * FONT_GB2312_BYTES);
    }
    Font_SaveTables(key);
  }
  pfont8X16.store(g_ascii16);
  pfont16X16.store(g_gb16);
  return 0;
}

int Font_Glyph(int size, uint8_t hi, uint8_t lo, uint8_t *out, int *w, int *h) {
  const bool two_byte = hi >= 0xA1 && hi <= 0xFE && lo >= 0xA1 && lo <= 0xFE;
  const int code = two_byte ? (hi - 0xA1) * FONT_GB2312_CELLS + (lo - 0xA1) : -1;
  if (size == 16) {
    const uint8_t *a = pfont8X16.load(), *g = pfont16X16.load();
    if (!a || !g) return 0;
    *w = two_byte ? 16 : 8;
    *h = 16;
    if (two_byte) {
      Font_Unpack(g + (size_t)code * FONT_GB2312_BYTES, 16, 16, out);
    } else {
      Font_Unpack(a + (size_t)hi * FONT_ASCII_BYTES, 8, 16, out);
    }
    return 1;
  }
  *w = two_byte ? kCell24 : kCell24 / 2;
  *h = kCell24;
  std::lock_guard<std::mutex> lock(g_font_mutex);
  if (!g_face || !g_cache24) return 0;
  const int slot = two_byte ? code : kGbCodes + hi;
  uint8_t *cell = g_cache24.get() + (size_t)slot * kGlyph24Bytes;
  if (!g_cache24_ready[slot]) {
    const uint32_t uc = two_byte ? g_gb_unicode[code] : (hi >= kAsciiFirst && hi <= kAsciiLast ? hi : 0);
    Font_Render(uc, kCell24, *w, *h, cell);
    g_cache24_ready[slot] = 1;
  }
  std::memcpy(out, cell, (size_t)*w * *h);
  return 1;
}
