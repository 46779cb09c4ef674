// Texts of the menus drawn in their boxes (24-pixel cells, else the 16-pixel
// font, else cut at a whole character) and the count of what they did.
// Entered by one drawing sequence at a time; the counts are atomics and the
// kept cut texts sit behind a mutex, so the board console reads them from
// its own thread. Never draws a pixel past the room it is given.
#include "recorder/osd/osd_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/language.h"
#include "recorder/osd/osd_fb.h"

namespace {

constexpr int kCutKept = 8;           // cut texts kept for the report
constexpr int kCutTextMax = 48;       // bytes of each kept
constexpr size_t kPartMax = 128;      // longest part of a text drawn small
constexpr uint8_t kTwoByte = 0xA1;    // a GB2312 character's bytes start here

std::atomic<uint32_t> g_drawn{0}, g_smaller{0}, g_cut{0};
std::mutex g_cut_mutex;
struct CutText {
  int room;
  char text[kCutTextMax];
};
CutText g_cut_texts[kCutKept];  // ring, guarded by g_cut_mutex
int g_cut_next = 0;

int Cell24() {
  const int f = FONT_24.load();
  return f > 0 ? f / 2 : 12;
}

// Bytes of text whose glyphs at `half` pixels a byte fit in room, whole
// characters only; *width the pixels they take.
size_t FittingBytes(const char *text, int half, int room, int *width) {
  const auto *s = reinterpret_cast<const uint8_t *>(text);
  size_t n = 0;
  int w = 0;
  while (s[n]) {
    const size_t k = s[n] >= kTwoByte && s[n + 1] >= kTwoByte ? 2 : 1;
    if (w + (int)k * half > room) break;
    w += (int)k * half;
    n += k;
  }
  *width = w;
  return n;
}

// The part of text that fits room in the 16-pixel font, drawn at (x, y);
// true when that part is all of it. *width the pixels drawn.
bool PrintSmall(int x, int y, int room, uint16_t fg, uint16_t bg, const char *text, int *width) {
  int w = 0;
  const size_t n = FittingBytes(text, OSD_TEXT_SMALL / 2, room, &w);
  char part[kPartMax];
  const size_t keep = n < sizeof part - 1 ? n : sizeof part - 1;
  std::memcpy(part, text, keep);
  part[keep] = 0;
  OSD_FB_print((uint16_t)x, (uint16_t)y, fg, bg, part, OSD_TEXT_SMALL);
  *width = w;
  return text[keep] == 0;
}

void KeepCut(int room, const char *text) {
  std::lock_guard<std::mutex> lock(g_cut_mutex);
  CutText &c = g_cut_texts[g_cut_next];
  g_cut_next = (g_cut_next + 1) % kCutKept;
  c.room = room;
  std::snprintf(c.text, sizeof c.text, "%s", text);
}

}  // namespace

int OSD_TextWidth(const char *text) { return text ? (int)std::strlen(text) * Cell24() : 0; }

int OSD_PrintTextIn(int x, int y, int room, uint16_t fg, uint16_t bg, const char *text) {
  if (!text || room <= 0 || x < 0 || y < 0) return 0;
  g_drawn.fetch_add(1);
  const int full = OSD_TextWidth(text);
  if (full <= room) {
    OSD_FB_print((uint16_t)x, (uint16_t)y, fg, bg, text, FONT_24.load());
    return full;
  }
  // The small font, on the middle of the row the box has for the text.
  g_smaller.fetch_add(1);
  int w = 0;
  (void)FittingBytes(text, OSD_TEXT_SMALL / 2, room, &w);
  if (bg != 0) (void)OSD_FB_FillRect(x, y, w, OSD_TEXT_ROW, (int)finfo.line_length, bg);
  if (!PrintSmall(x, y + (OSD_TEXT_ROW - OSD_TEXT_SMALL) / 2, room, fg, bg, text, &w)) {
    g_cut.fetch_add(1);
    KeepCut(room, text);
  }
  return w;
}

int OSD_PrintLineIn(int x, int y, int room, uint16_t fg, uint16_t bg, const char *text) {
  if (!text || room <= 0 || x < 0 || y < 0) return 0;
  g_drawn.fetch_add(1);
  int w = 0;
  if (!PrintSmall(x, y, room, fg, bg, text, &w)) {
    g_cut.fetch_add(1);
    KeepCut(room, text);
  }
  return w;
}

size_t OSD_LineBytes(const char *text, int room) {
  int w = 0;
  return text && room > 0 ? FittingBytes(text, OSD_TEXT_SMALL / 2, room, &w) : 0;
}

int OSD_PrintTextCentred(int left, int w, int y, uint16_t fg, uint16_t bg, const char *text) {
  if (!text || w <= 0) return 0;
  const int full = OSD_TextWidth(text);
  if (full <= w) return OSD_PrintTextIn(left + (w - full) / 2, y, w, fg, bg, text);
  int small = 0;
  (void)FittingBytes(text, OSD_TEXT_SMALL / 2, w, &small);
  return OSD_PrintTextIn(left + (w - small) / 2, y, w - (w - small) / 2, fg, bg, text);
}

OsdTextFitCounts OSD_TextFitCounts() { return OsdTextFitCounts{g_drawn.load(), g_smaller.load(), g_cut.load()}; }

std::string OSD_TextFitReport() {
  const OsdTextFitCounts c = OSD_TextFitCounts();
  char line[96];
  std::snprintf(line, sizeof line, "texts %u smaller %u cut %u\n", c.drawn, c.smaller, c.cut);
  std::string out = line;
  std::lock_guard<std::mutex> lock(g_cut_mutex);
  for (int i = 0; i < kCutKept; i++) {
    const CutText &t = g_cut_texts[(g_cut_next + i) % kCutKept];
    if (!t.text[0]) continue;
    std::snprintf(line, sizeof line, "cut %d %s\n", t.room, t.text);
    out += line;
  }
  return out;
}

void OSD_TextFitReset() {
  g_drawn.store(0);
  g_smaller.store(0);
  g_cut.store(0);
  std::lock_guard<std::mutex> lock(g_cut_mutex);
  for (CutText &t : g_cut_texts) t = CutText{};
  g_cut_next = 0;
}
