// Text output of the text library into the on-screen display pages, and the
// display data objects it shares with the recorder (page selector, layer
// geometry, mapped layer memory). Entered by any drawing thread; writes
// only pixels inside page CurOnShow of the mapped OSD layer and never reads
// past a text's terminator.
#include <algorithm>
#include <cstring>

#include "platform/language.h"

std::atomic<int> CurOnShow{OSD_PAGE_WORK};
OsdDispInfo mDisp_info{};
OsdDispInfo mDisp_info_G2{};
OsdFixInfo finfo{}, finfo_G2{}, m_finfo{};
std::atomic<uint8_t *> mapped_mem{nullptr};
std::atomic<uint8_t *> mapped_mem_G2{nullptr};

namespace {

constexpr int kMaxCell = 24;

// Page CurOnShow of the OSD layer: first byte, rows, pixels a row; false
// when the layer is not mapped or the page does not fit its memory.
struct TextPage {
  uint8_t *mem;
  uint32_t rows, cols, line;
};

bool Text_Page(TextPage *p) {
  const int page = CurOnShow.load();
  uint8_t *mem = mapped_mem.load();
  if (!mem || page < 0 || page > OSD_PAGE_WORK || finfo.line_length == 0) return false;
  const uint32_t h = mDisp_info.height;
  p->rows = page == OSD_PAGE_WORK ? std::max<uint32_t>(h, mDisp_info.work_height) : h;
  p->line = finfo.line_length;
  p->cols = p->line / 2;
  const uint64_t start = (uint64_t)page * h * p->line;
  if (start + (uint64_t)p->rows * p->line > finfo.smem_len) return false;
  p->mem = mem + start;
  return true;
}

void Text_PutGlyph(const TextPage &p, int64_t x, int64_t y, const uint8_t *cell, int w, int h, uint16_t fg,
                   uint16_t bg) {
  for (int r = 0; r < h; r++) {
    const int64_t py = y + r;
    if (py < 0 || py >= (int64_t)p.rows) continue;
    for (int c = 0; c < w; c++) {
      const int64_t px = x + c;
      if (px < 0 || px >= (int64_t)p.cols) continue;
      const uint16_t v = cell[r * w + c] ? fg : bg;
      if (!cell[r * w + c] && bg == 0) continue;
      std::memcpy(p.mem + (size_t)py * p.line + (size_t)px * 2, &v, 2);
    }
  }
}

}  // namespace

void Language_DrawText(uint8_t *mem, uint32_t cols, uint32_t rows, uint32_t line, int64_t x, int64_t y, uint16_t fg,
                       uint16_t bg, const char *text, int size) {
  if (!mem || !text) return;
  const TextPage p{mem, rows, cols, line};
  if (size != 16) size = 24;
  const int half = size / 2;
  uint8_t cell[kMaxCell * kMaxCell];
  int64_t pen = x;
  const auto *s = reinterpret_cast<const uint8_t *>(text);
  while (*s && pen < (int64_t)p.cols) {
    int w = 0, h = 0;
    if (s[0] >= 0xA1 && s[1] >= 0xA1) {
      // Two-byte character: both bytes 0xA1 and above (s[1] is read only
      // because s[0] is not the terminator).
      if (s[0] <= 0xFE && s[1] <= 0xFE && Font_Glyph(size, s[0], s[1], cell, &w, &h)) {
        Text_PutGlyph(p, pen, y, cell, w, h, fg, bg);
      }
      pen += 2 * half;
      s += 2;
      continue;
    }
    if (s[0] >= 0x20 && s[0] <= 0x7E && Font_Glyph(size, s[0], 0, cell, &w, &h)) {
      Text_PutGlyph(p, pen, y, cell, w, h, fg, bg);
    } else if (bg != 0) {
      std::memset(cell, 0, sizeof cell);  // a byte without a glyph: blank cell
      Text_PutGlyph(p, pen, y, cell, half, size, fg, bg);
    }
    pen += half;
    s++;
  }
}

void OSD_FB_print(uint16_t x, uint16_t y, uint16_t fg, uint16_t bg, const char *text, int size) {
  TextPage p;
  if (!text || !Text_Page(&p)) return;
  Language_DrawText(p.mem, p.cols, p.rows, p.line, x, y, fg, bg, text, size);
}

void OSD_FB_24print(uint16_t x, uint16_t y, uint16_t fg, uint16_t bg, const char *text) {
  OSD_FB_print(x, y, fg, bg, text, 24);
}

void OSD_FB_16print(uint16_t x, uint16_t y, uint16_t fg, uint16_t bg, const char *text) {
  OSD_FB_print(x, y, fg, bg, text, 16);
}

void OSD_FB_Download(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int line_length, void *destination) {
  if (!destination) return;
  auto *dst = static_cast<uint8_t *>(destination);
  std::memset(dst, 0, (size_t)w * h * 2);
  TextPage p;
  if (!Text_Page(&p) || line_length <= 0 || (uint32_t)line_length != p.line) return;
  for (uint32_t r = 0; r < h && y + r < p.rows; r++) {
    const uint32_t n = std::min<uint32_t>(w, x < p.cols ? p.cols - x : 0);
    std::memcpy(dst + (size_t)r * w * 2, p.mem + (size_t)(y + r) * p.line + (size_t)x * 2, (size_t)n * 2);
  }
}
