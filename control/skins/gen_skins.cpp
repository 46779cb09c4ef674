// Build-time painter of the viewing control's skin bitmaps: the faces of
// its buttons in their normal, pressed and mouse-over looks (each face
// carries its label, drawn with the text library's 8 x 16 ASCII font), the
// masks that shape the pan-tilt pad's buttons (white = outside), the lens
// row pictures, the logo, the toolbox bitmap and the icon. Writes one
// 24-bit BMP per bitmap and the resource lines that name them.
// Usage: gen_skins OUTDIR. Exit status 1 when the font or a file fails.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/language.h"

namespace {

// Dialog units to pixels of the control's dialog font (9-point MS Shell Dlg
// as the prefix substitutes it).
constexpr int kDuX = 7, kDuXDiv = 4, kDuY = 15, kDuYDiv = 8;
constexpr int kGlyphW = 8, kGlyphH = 16;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kWhite{255, 255, 255}, kPanel{0, 0, 160}, kInk{255, 255, 255};

struct Bitmap {
  int w, h;
  std::vector<Rgb> px;
  Bitmap(int width, int height, Rgb fill) : w(width), h(height), px((size_t)width * height, fill) {}
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && x < w && y >= 0 && y < h) px[(size_t)y * w + x] = c;
  }
  Rgb At(int x, int y) const { return px[(size_t)y * w + x]; }
};

// The face looks: normal, pressed (darker, label one pixel down and right),
// mouse over (lighter).
enum Look { LOOK_NORMAL, LOOK_DOWN, LOOK_OVER };

Rgb Mix(Rgb a, Rgb b, int num, int den) {
  return Rgb{(uint8_t)(a.r + (b.r - a.r) * num / den), (uint8_t)(a.g + (b.g - a.g) * num / den),
             (uint8_t)(a.b + (b.b - a.b) * num / den)};
}

void Label(Bitmap &bm, const std::string &text, int dx, int dy) {
  const uint8_t *font = pfont8X16.load();
  const int tw = (int)text.size() * kGlyphW;
  const int x0 = (bm.w - tw) / 2 + dx, y0 = (bm.h - kGlyphH) / 2 + dy;
  for (size_t i = 0; i < text.size(); i++) {
    const uint8_t *glyph = font + (uint8_t)text[i] * FONT_ASCII_BYTES;
    for (int row = 0; row < kGlyphH; row++)
      for (int col = 0; col < kGlyphW; col++)
        if (glyph[row] & (0x80 >> col)) bm.Set(x0 + (int)i * kGlyphW + col, y0 + row, kInk);
  }
}

// A rounded face with a vertical gradient and a one-pixel rim.
Bitmap Face(int w, int h, Look look, const std::string &text) {
  Rgb top{96, 140, 210}, bottom{24, 52, 120};
  if (look == LOOK_DOWN) top = {30, 60, 130}, bottom = {70, 110, 180};
  if (look == LOOK_OVER) top = {140, 185, 245}, bottom = {44, 84, 170};
  Bitmap bm(w, h, kPanel);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
      if (corner) continue;
      const bool rim = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      bm.Set(x, y, rim ? Rgb{200, 220, 255} : Mix(top, bottom, y, h > 1 ? h - 1 : 1));
    }
  const int shift = look == LOOK_DOWN ? 1 : 0;
  Label(bm, text, shift, shift);
  return bm;
}

// Pan-tilt pad shapes: 0 up, 1 down, 2 left, 3 right arrows, 4 a disc.
bool Inside(int shape, int x, int y, int w, int h) {
  const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
  switch (shape) {
    case 0: return fy >= 0.05 && std::abs(fx - 0.5) <= fy * 0.5 + 0.02;
    case 1: return fy <= 0.95 && std::abs(fx - 0.5) <= (1.0 - fy) * 0.5 + 0.02;
    case 2: return fx >= 0.05 && std::abs(fy - 0.5) <= fx * 0.5 + 0.02;
    case 3: return fx <= 0.95 && std::abs(fy - 0.5) <= (1.0 - fx) * 0.5 + 0.02;
    default: return (fx - 0.5) * (fx - 0.5) + (fy - 0.5) * (fy - 0.5) <= 0.2;
  }
}

Bitmap Mask(int w, int h, int shape) {
  Bitmap bm(w, h, kWhite);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (Inside(shape, x, y, w, h)) bm.Set(x, y, Rgb{0, 0, 0});
  return bm;
}

bool WriteBmp(const std::string &path, const Bitmap &bm) {
  const int row = (bm.w * 3 + 3) & ~3;
  const uint32_t image = (uint32_t)row * bm.h, offset = 54, size = offset + image;
  uint8_t head[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) { std::memcpy(head + at, &v, 4); };
  auto put16 = [&](int at, uint16_t v) { std::memcpy(head + at, &v, 2); };
  put32(2, size);
  put32(10, offset);
  put32(14, 40);
  put32(18, (uint32_t)bm.w);
  put32(22, (uint32_t)bm.h);
  put16(26, 1);
  put16(28, 24);
  put32(34, image);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(head, sizeof head, 1, f) == 1;
  std::vector<uint8_t> line((size_t)row, 0);
  for (int y = bm.h - 1; y >= 0 && ok; y--) {
    for (int x = 0; x < bm.w; x++) {
      const Rgb c = bm.At(x, y);
      line[(size_t)x * 3] = c.b;
      line[(size_t)x * 3 + 1] = c.g;
      line[(size_t)x * 3 + 2] = c.r;
    }
    ok = std::fwrite(line.data(), line.size(), 1, f) == 1;
  }
  return std::fclose(f) == 0 && ok;
}

// An icon file of one 32 x 32 24-bit picture, wholly opaque.
bool WriteIco(const std::string &path, const Bitmap &bm) {
  constexpr int kSide = 32;
  const uint32_t xorBytes = kSide * kSide * 3, andBytes = kSide * 4, size = 40 + xorBytes + andBytes;
  std::vector<uint8_t> out(6 + 16 + size, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
  put16(2, 1);  // icon
  put16(4, 1);  // one picture
  out[6] = kSide;
  out[7] = kSide;
  put16(10, 1);
  put16(12, 24);
  put32(14, size);
  put32(18, 22);
  put32(22, 40);
  put32(26, kSide);
  put32(30, kSide * 2);  // the colour rows and the mask rows
  put16(34, 1);
  put16(36, 24);
  size_t at = 22 + 40;
  for (int y = kSide - 1; y >= 0; y--)
    for (int x = 0; x < kSide; x++, at += 3) {
      const Rgb c = bm.At(x * bm.w / kSide, y * bm.h / kSide);
      out[at] = c.b;
      out[at + 1] = c.g;
      out[at + 2] = c.r;
    }
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), out.size(), 1, f) == 1;
  return std::fclose(f) == 0 && ok;
}

// A button's three faces: resource numbers of the normal, pressed and
// mouse-over bitmaps, size in dialog units, label.
struct Button {
  int normal, down, over;
  int duW, duH;
  const char *label;
};
constexpr Button kButtons[] = {
    {268, 269, 267, 69, 18, "Set"},   {239, 240, 241, 69, 18, "Live"},  {243, 244, 245, 69, 18, "Play"},
    {247, 248, 249, 29, 16, "1x1"},   {252, 253, 254, 29, 16, "2x2"},   {255, 256, 257, 29, 16, "3x3"},
    {259, 4, 258, 29, 16, "4x4"},     {262, 263, 261, 30, 16, "Full"},  {265, 266, 264, 28, 16, "Snap"},
    {299, 300, 298, 35, 15, "Talk"},  {302, 303, 301, 28, 16, "Rec"},   {305, 306, 304, 27, 16, "Call"},
    {313, 316, 314, 28, 17, "Set"},   {290, 291, 292, 21, 14, "-"},     {293, 294, 295, 21, 14, "+"},
};
// Pan-tilt pad: normal, pressed, over, mask, size, shape, label.
struct PadButton {
  int normal, down, over, mask;
  int duW, duH, shape;
  const char *label;
};
constexpr PadButton kPad[] = {
    {272, 271, 273, 270, 41, 16, 0, ""}, {276, 275, 277, 274, 41, 16, 1, ""},
    {280, 281, 279, 278, 23, 31, 2, ""}, {284, 285, 283, 282, 21, 30, 3, ""},
    {287, 289, 288, 286, 23, 22, 4, "A"},
};
// Plain pictures: number, size in dialog units, label.
struct Picture {
  int id, duW, duH;
  const char *label;
};
constexpr Picture kPictures[] = {
    {219, 58, 20, "PTZ"}, {228, 23, 16, "Z"}, {229, 23, 16, "F"}, {230, 23, 16, "I"}, {1, 16, 15, "T"},
};

int PxW(int du) { return du * kDuX / kDuXDiv; }
int PxH(int du) { return du * kDuY / kDuYDiv; }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_skins OUTDIR\n");
    return 2;
  }
  if (OSD_FB_FontMemoryInit() != 0 || OSD_FB_ReadFont(LANGUAGE_CHINESE) != 0 || !pfont8X16.load()) {
    std::fprintf(stderr, "gen_skins: no font\n");
    return 1;
  }
  const std::string dir = argv[1];
  std::string rc = "// Written by gen_skins: the skin bitmaps of the viewing control.\n";
  bool ok = true;
  auto emit = [&](int id, const Bitmap &bm) {
    const std::string name = "skin_" + std::to_string(id) + ".bmp";
    ok = WriteBmp(dir + "/" + name, bm) && ok;
    rc += std::to_string(id) + " BITMAP \"" + name + "\"\n";
  };
  for (const Button &b : kButtons) {
    const int w = PxW(b.duW), h = PxH(b.duH);
    emit(b.normal, Face(w, h, LOOK_NORMAL, b.label));
    emit(b.down, Face(w, h, LOOK_DOWN, b.label));
    emit(b.over, Face(w, h, LOOK_OVER, b.label));
  }
  for (const PadButton &b : kPad) {
    const int w = PxW(b.duW), h = PxH(b.duH);
    emit(b.normal, Face(w, h, LOOK_NORMAL, b.label));
    emit(b.down, Face(w, h, LOOK_DOWN, b.label));
    emit(b.over, Face(w, h, LOOK_OVER, b.label));
    emit(b.mask, Mask(w, h, b.shape));
  }
  for (const Picture &p : kPictures) emit(p.id, Face(PxW(p.duW), PxH(p.duH), LOOK_NORMAL, p.label));
  ok = WriteIco(dir + "/tamoclient.ico", Face(32, 32, LOOK_NORMAL, "T")) && ok;
  rc += "1 ICON \"tamoclient.ico\"\n";
  FILE *f = std::fopen((dir + "/skins.rc").c_str(), "w");
  ok = f && std::fputs(rc.c_str(), f) >= 0 && ok;
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "gen_skins: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
