// Text output of the text library: real 16- and 24-pixel glyphs for ASCII
// and GB2312, drawn into a page of a mapped layer, clipped to it, and safe on
// byte sequences that are not GB2312. With VIGIL_TEXT_PNG set the page is
// also saved as a picture for a person to look at.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/language.h"

namespace {

constexpr int kW = 800, kH = 600;

class TextOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
    mem.assign((size_t)kW * 2 * kH * 3, 0);
    mDisp_info.width = kW;
    mDisp_info.height = kH;
    mDisp_info.work_width = kW;
    mDisp_info.work_height = kH;
    finfo = OsdFixInfo{0, (uint32_t)mem.size(), kW * 2};
    mapped_mem.store(mem.data());
    CurOnShow.store(OSD_PAGE_WORK);
  }
  void TearDown() override { mapped_mem.store(nullptr); }
  uint16_t Px(int page, int x, int y) const {
    uint16_t v;
    std::memcpy(&v, mem.data() + ((size_t)page * kH + y) * kW * 2 + (size_t)x * 2, 2);
    return v;
  }
  // Pixels of colour c in the rectangle of the work page.
  int Ink(int x, int y, int w, int h, uint16_t c = 0x7FFF) const {
    int n = 0;
    for (int r = y; r < y + h; r++)
      for (int k = x; k < x + w; k++) n += Px(OSD_PAGE_WORK, k, r) == c;
    return n;
  }
  void SavePng(const char *path) const {
    FILE *f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(kW * 3);
    for (int y = 0; y < kH; y++) {
      for (int x = 0; x < kW; x++) {
        const uint16_t v = Px(OSD_PAGE_WORK, x, y);
        row[x * 3] = (uint8_t)(((v >> 10) & 31) << 3);
        row[x * 3 + 1] = (uint8_t)(((v >> 5) & 31) << 3);
        row[x * 3 + 2] = (uint8_t)((v & 31) << 3);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
  std::vector<uint8_t> mem;
};

// "中文显示" and "系统设置" in GB2312.
constexpr const char kChinese1[] = "\xD6\xD0\xCE\xC4\xCF\xD4\xCA\xBE";
constexpr const char kChinese2[] = "\xCF\xB5\xCD\xB3\xC9\xE8\xD6\xC3";

TEST_F(TextOutput, ChineseAndEnglishTextsAreDrawnAsGlyphsInTheirCells) {
  OSD_FB_24print(10, 10, 0x7FFF, 0x001F, "Record Setup 0123");
  OSD_FB_24print(10, 50, 0x7FFF, 0, kChinese1);
  OSD_FB_16print(10, 100, 0x7FFF, 0, "Channel 16 CH-01");
  OSD_FB_16print(10, 130, 0x7FFF, 0, kChinese2);
  OSD_FB_print(10, 170, 0x7C00, 0, "Mixed \xD6\xD0\xCE\xC4 text", 24);
  if (const char *png = std::getenv("VIGIL_TEXT_PNG")) SavePng(png);
  // Every visible character cell holds ink; the spaces hold none.
  for (int k = 0; k < 17; k++) {
    const bool space = k == 6 || k == 12;
    EXPECT_EQ(Ink(10 + k * 12, 10, 12, 24) > 0, !space) << "24-pixel cell " << k;
  }
  EXPECT_EQ(Ink(10, 10, 17 * 12, 24, 0x001F) > 0, true) << "background painted";
  for (int k = 0; k < 4; k++) EXPECT_GT(Ink(10 + k * 24, 50, 24, 24), 20) << "Chinese 24 cell " << k;
  for (int k = 0; k < 4; k++) EXPECT_GT(Ink(10 + k * 16, 130, 16, 16), 10) << "Chinese 16 cell " << k;
  EXPECT_EQ(Ink(10 + 4 * 24, 50, 100, 24), 0) << "nothing past the text";
  EXPECT_GT(Ink(10 + 6 * 12, 170, 48, 24, 0x7C00), 40) << "two-byte characters after ASCII";
}

// Ink runs across row y of a cell of width w (one byte a pixel).
int Runs(const uint8_t *cell, int w, int y) {
  int runs = 0;
  for (int x = 0; x < w; x++) runs += cell[y * w + x] && (x == 0 || !cell[y * w + x - 1]);
  return runs;
}

TEST(Glyphs, WideLettersKeepAllTheirStemsInAHalfWidthCell) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  // m and M have three upright strokes, W and w their two outer ones: a
  // letter cut at its cell's right edge loses the last of them.
  const struct {
    char c;
    int row16, row24;  // a row through the strokes
    int stems;
  } cases[] = {{'m', 11, 16, 3}, {'M', 9, 14, 3}, {'W', 5, 8, 3}, {'w', 7, 14, 2}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.c);
    for (int size : {16, 24}) {
      uint8_t cell[24 * 24] = {};
      int w = 0, h = 0;
      ASSERT_EQ(Font_Glyph(size, (uint8_t)k.c, 0, cell, &w, &h), 1);
      ASSERT_EQ(w, size / 2);
      EXPECT_GE(Runs(cell, w, size == 16 ? k.row16 : k.row24), k.stems) << "size " << size;
    }
  }
}

// Pixels of ink in a cell's row.
int InkOfRow(const uint8_t *cell, int w, int y) { return (int)std::count(cell + y * w, cell + (y + 1) * w, 1); }

TEST(Glyphs, TheFourHasTheStrokesOfTheOtherDigits) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  // In the 24-pixel cells the 4 is a glyph a pixel wider than its cell:
  // narrowed to it, its stem under the bar is as wide as the stem of a 1
  // (2 pixels), and its upright stroke over the bar too.
  uint8_t one[24 * 24] = {}, four[24 * 24] = {};
  int w = 0, h = 0;
  ASSERT_EQ(Font_Glyph(24, '1', 0, one, &w, &h), 1);
  ASSERT_EQ(Font_Glyph(24, '4', 0, four, &w, &h), 1);
  ASSERT_EQ(w, 12);
  int bottom = h - 1, bar = 0;
  while (bottom > 0 && InkOfRow(four, w, bottom) == 0) bottom--;
  for (int y = 0; y < h; y++)
    if (InkOfRow(four, w, y) > InkOfRow(four, w, bar)) bar = y;
  EXPECT_EQ(InkOfRow(one, w, h / 2), 2) << "the 1's stem";
  EXPECT_EQ(InkOfRow(four, w, bottom), 2) << "the stem under the bar";
  int right = w - 1;  // the upright stroke's last column, from the stem
  while (right > 0 && !four[bottom * w + right]) right--;
  EXPECT_TRUE(four[(bar - 2) * w + right] && four[(bar - 2) * w + right - 1]) << "the upright stroke over the bar";
}

TEST_F(TextOutput, SixteenPixelTextMatchesTheGlyphTables) {
  OSD_FB_16print(100, 300, 0x7FFF, 0, "A\xD6\xD0");
  const uint8_t *a = pfont8X16.load() + 'A' * FONT_ASCII_BYTES;
  const uint8_t *zh = pfont16X16.load() + ((0xD6 - 0xA1) * 94 + (0xD0 - 0xA1)) * FONT_GB2312_BYTES;
  for (int r = 0; r < 16; r++) {
    for (int c = 0; c < 8; c++) EXPECT_EQ(Px(2, 100 + c, 300 + r) == 0x7FFF, ((a[r] >> (7 - c)) & 1) == 1);
    for (int c = 0; c < 16; c++)
      EXPECT_EQ(Px(2, 108 + c, 300 + r) == 0x7FFF, ((zh[r * 2 + c / 8] >> (7 - c % 8)) & 1) == 1);
  }
}

TEST_F(TextOutput, InvalidGb2312AndTextsOverTheEdgeStayInsideThePage) {
  // Lead bytes at the end, followed by control bytes, a lone 0xFF: no crash,
  // no read past the terminator (the sanitizer build checks), no ink outside.
  const char bad[][6] = {"\xD6", "\xD6\x01", "\xFF\xFF", "\xA0\xA0", "a\xFE"};
  for (const char *t : bad) OSD_FB_24print(0, 0, 0x7FFF, 0x0001, t);
  OSD_FB_24print(kW - 30, kH - 10, 0x7FFF, 0x0001, "WIDE TEXT \xD6\xD0\xCE\xC4");
  EXPECT_EQ(Px(2, kW - 1, kH - 1) != 0, true) << "drawn up to the corner";
  const size_t page_end = (size_t)3 * kH * kW * 2;
  EXPECT_EQ(page_end, mem.size());
  // Page 2 ends the buffer: a write past it would be a sanitizer error;
  // the pages above stay untouched.
  for (int y = 0; y < kH; y++) ASSERT_EQ(Px(1, kW - 1, y), 0);
}

TEST_F(TextOutput, NoLayerMappedDrawsNothing) {
  mapped_mem.store(nullptr);
  OSD_FB_24print(0, 0, 0x7FFF, 0, "text");
  CurOnShow.store(3);
  mapped_mem.store(mem.data());
  OSD_FB_24print(0, 0, 0x7FFF, 0, "text");
  EXPECT_EQ(Ink(0, 0, 100, 30), 0);
}

}  // namespace

namespace {

// Every Chinese text is GB2312 (pairs of bytes 0xA1-0xFE, or ASCII) and the
// texts the recorder core shows exist in both languages.
TEST(TextLists, ChineseTextsAreGb2312AndCoreTextsExistInBothLanguages) {
  ASSERT_EQ(languageTypeTotalInit(&languageTotalType), 1);
  const char *const *zh = languageTotalType.texts[LANGUAGE_CHINESE];
  const char *const *en = languageTotalType.texts[LANGUAGE_ENGLISH];
  for (int n = 0; n < LANGUAGE_TEXT_COUNT; n++) {
    const auto *s = reinterpret_cast<const uint8_t *>(zh[n]);
    for (size_t i = 0; s[i]; i++) {
      if (s[i] < 0x80) continue;
      ASSERT_TRUE(s[i] >= 0xA1 && s[i] <= 0xF7 && s[i + 1] >= 0xA1 && s[i + 1] <= 0xFE) << "text " << n;
      i++;
    }
  }
  for (int n : {2, 12, 13, 30, 31, 42, 48, 169, 170}) {
    EXPECT_STRNE(zh[n], "") << n;
    EXPECT_STRNE(en[n], "") << n;
  }
  EXPECT_STREQ(en[42], "The system will restart");
}

}  // namespace
