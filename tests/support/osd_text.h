// Text as the recorder's 24-pixel font draws it, for comparing the pixels
// of a monitor picture with the text that should be there.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/language.h"
#include "tests/support/monitor_picture.h"

// Ink of an ASCII text: width x 24 bytes, 1 where a glyph has ink; the font
// must be loaded (OSD_FB_ReadFont).
inline std::vector<uint8_t> TextInk(const char *text, int *width) {
  const int w = 12 * (int)std::strlen(text);
  std::vector<uint8_t> ink((size_t)w * 24, 0);
  uint8_t cell[24 * 24];
  for (int k = 0; text[k]; k++) {
    int gw = 0, gh = 0;
    if (!Font_Glyph(24, (uint8_t)text[k], 0, cell, &gw, &gh)) continue;
    for (int r = 0; r < gh; r++)
      for (int c = 0; c < gw; c++) ink[(size_t)r * w + k * 12 + c] = cell[r * gw + c];
  }
  *width = w;
  return ink;
}

// Ink pixels of the text at (x, y) of a picture that are white, out of all
// its ink pixels (the font must be loaded).
inline std::pair<int, int> TextShown(const Picture &p, const char *text, uint32_t x, uint32_t y) {
  int w = 0;
  const std::vector<uint8_t> ink = TextInk(text, &w);
  int inked = 0, white = 0;
  for (int r = 0; r < 24; r++)
    for (int c = 0; c < w; c++)
      if (ink[(size_t)r * w + c]) {
        inked++;
        white += Near(p.At(x + (uint32_t)c, y + (uint32_t)r), Rgb{255, 255, 255}, 0);
      }
  return {white, inked};
}

// Whether the text is shown white in full with its top left corner
// somewhere in the w x h rectangle at (x, y) of the picture (the font must
// be loaded): every pixel of its ink white, and most pixels between its
// strokes not (white ground, as under a highlight, shows no text). For
// texts whose exact place a page derives at run time.
inline bool TextFound(const Picture &p, const char *text, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  int width = 0;
  const std::vector<uint8_t> ink = TextInk(text, &width);
  const Rgb white{255, 255, 255};
  for (uint32_t yy = y; yy < y + h && yy + 24 <= p.height; yy++)
    for (uint32_t xx = x; xx < x + w && xx + (uint32_t)width <= p.width; xx++) {
      int inked = 0, inked_white = 0, ground = 0, ground_white = 0;
      for (int r = 0; r < 24; r++)
        for (int c = 0; c < width; c++) {
          const bool is_white = Near(p.At(xx + (uint32_t)c, yy + (uint32_t)r), white, 0);
          if (ink[(size_t)r * width + c]) {
            inked++;
            inked_white += is_white;
          } else {
            ground++;
            ground_white += is_white;
          }
        }
      if (inked > 0 && inked_white == inked && 2 * ground_white < ground) return true;
    }
  return false;
}
