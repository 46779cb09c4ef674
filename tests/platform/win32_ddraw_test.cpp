// Host windows, DirectDraw surfaces and GDI contexts of the Windows layer:
// pitches wider than rows, conversion and stretching in blits, presenting
// through a clipper, lost surfaces, refused formats, text placement, DIB
// bits, and windows saved as PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/ddraw.h"
#include "platform/win32/gdi.h"
#include "platform/win32/host_window.h"
#include "tests/support/test_support.h"

namespace {

// Drives the Windows layer through its own calls and judges it by the pixels that come out. The
// fixture gives each DirectDraw test a fresh object and afterwards resets the format refusals and
// display depth, which are not tied to that object and would leak into the next test. Surface
// tests write pixels under a lock, unlock, blit, then read back through a second lock, a DC or the
// host window. The GDI tests draw into a plain memory picture and search it for ink, and the
// window tests present pictures and read them back.
struct DDrawTest : ::testing::Test {
  DDObject *dd = nullptr;
  void SetUp() override { ASSERT_EQ(DD_OK, DirectDrawCreateEx(&dd)); }
  void TearDown() override {
    DDraw_Release(dd);
    DDraw_TestRefuseFormats(0);
    DDraw_TestSetDisplayBits(32);
  }
  // Returns null when the surface is refused, so tests can check both outcomes. With fourcc 0 the
  // pixel format stays zeroed and the surface gets the display format, four bytes a pixel here.
  DDSurface *Make(int w, int h, DWORD fourcc, DWORD bits = 16) {
    DDSURFACEDESC2 d{};
    d.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    d.width = w;
    d.height = h;
    if (fourcc) d.ddpfPixelFormat = DDPIXELFORMAT{DDPF_FOURCC | (fourcc == FOURCC_RGB0 ? DDPF_RGB : 0u), fourcc, bits};
    DDSurface *s = nullptr;
    return DDraw_CreateSurface(dd, d, &s) == DD_OK ? s : nullptr;
  }
};

// Fills a YV12 surface: left half colour a, right half colour b.
void FillYv12(DDSurface *s, int w, int h, const uint8_t a[3], const uint8_t b[3]) {
  DDLOCKED lk{};
  ASSERT_EQ(DD_OK, DDraw_SurfaceLock(s, &lk, DDLOCK_WAIT));
  // The V plane comes straight after Y, and U after V. Each chroma plane has half the pitch and
  // half the rows, so pitch * h / 4 bytes: with pitch 128 and h 32, V starts at 4096 and U at
  // 5120.
  uint8_t *vp = lk.bits + (size_t)lk.pitch * h, *up = vp + (size_t)lk.pitch * h / 4;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *c = x < w / 2 ? a : b;
      lk.bits[(size_t)y * lk.pitch + x] = c[0];
      // Each chroma sample is written by the four pixels of its 2 x 2 block. They agree as long as
      // w / 2 is even; otherwise the block on the colour border would keep the last one written.
      up[(size_t)(y / 2) * (lk.pitch / 2) + x / 2] = c[1];
      vp[(size_t)(y / 2) * (lk.pitch / 2) + x / 2] = c[2];
    }
  ASSERT_EQ(DD_OK, DDraw_SurfaceUnlock(s));
}

TEST_F(DDrawTest, SurfacePitchesAreWiderThanRowsAndAligned) {
  struct Case {
    DWORD fourcc, bits;
    int min_row;
  } cases[] = {{FOURCC_YV12, 16, 1}, {FOURCC_YUY2, 16, 2}, {FOURCC_RGB0, 24, 3}, {0, 0, 4}};
  for (const Case &c : cases) {
    // 64 and 704 are multiples of 64 already, so rounding the YV12 row up to the alignment would
    // give a pitch equal to the row. The strict comparison below demands padding there too, so
    // code that takes the width for the pitch shows up.
    for (int w : {64, 100, 704}) {
      DDSurface *s = Make(w, 50, c.fourcc, c.bits);
      ASSERT_NE(nullptr, s);
      DDLOCKED lk{};
      ASSERT_EQ(DD_OK, DDraw_SurfaceLock(s, &lk, DDLOCK_WAIT));
      EXPECT_GT(lk.pitch, w * c.min_row);
      EXPECT_EQ(0, lk.pitch % 64);
      // A second lock is refused while the first is held, even with DDLOCK_WAIT; the single unlock
      // below then succeeds.
      EXPECT_EQ(DDERR_SURFACEBUSY, DDraw_SurfaceLock(s, &lk, DDLOCK_WAIT));
      EXPECT_EQ(DD_OK, DDraw_SurfaceUnlock(s));
      DDraw_ReleaseSurface(s);
    }
  }
}

TEST_F(DDrawTest, RefusedAndOddFormatsAreNotMade) {
  DDraw_TestRefuseFormats(DDTEST_REFUSE_YV12);
  EXPECT_EQ(nullptr, Make(64, 48, FOURCC_YV12));
  // Refusing YV12 must leave YUY2 available, since the mask names single formats.
  DDSurface *s = Make(64, 48, FOURCC_YUY2);
  EXPECT_NE(nullptr, s);
  DDraw_ReleaseSurface(s);
  DDraw_TestRefuseFormats(0);
  EXPECT_EQ(nullptr, Make(63, 48, FOURCC_YV12)) << "YV12 planes need even sizes";
  EXPECT_EQ(nullptr, Make(64, 48, FOURCC_RGB0, 32)) << "RGB0 is 24 bits";
  EXPECT_EQ(nullptr, Make(0, 48, FOURCC_YUY2));
}

TEST_F(DDrawTest, StretchBlitConvertsYv12ToTheDisplayFormat) {
  DDSurface *src = Make(64, 32, FOURCC_YV12);
  DDSurface *dst = Make(101, 77, 0);
  ASSERT_TRUE(src && dst);
  // Y, U, V triples that have to convert to exactly 255, 0, 0 and 0, 0, 255, with no rounding
  // error left over.
  const uint8_t red[3] = {81, 90, 240}, blue[3] = {41, 240, 110};
  FillYv12(src, 64, 32, red, blue);
  ASSERT_EQ(DD_OK, DDraw_SurfaceBlt(dst, nullptr, src, nullptr, DDBLT_WAIT));
  HDC dc = nullptr;
  ASSERT_EQ(DD_OK, DDraw_SurfaceGetDC(dst, &dc));
  uint8_t px[3];
  // Top, middle and bottom of the 77 rows, each read at the first and last of the 101 columns, so
  // a stretch that stops short of an edge is noticed.
  for (int y : {0, 38, 76}) {
    ASSERT_TRUE(Gdi_GetPixel(dc, 0, y, px));
    EXPECT_EQ(255, px[0]);
    // The bytes add up as int without wrapping, so a sum of 0 means both are 0.
    EXPECT_EQ(0, px[1] + px[2]);
    ASSERT_TRUE(Gdi_GetPixel(dc, 100, y, px));
    EXPECT_EQ(0, px[0] + px[1]);
    EXPECT_EQ(255, px[2]);
  }
  // The DC is still out, which keeps the surface busy just as a lock does. It has to be released
  // before the next check, or that one could fail for this reason instead of the format.
  EXPECT_EQ(DDERR_SURFACEBUSY, DDraw_SurfaceBlt(dst, nullptr, src, nullptr, DDBLT_WAIT));
  ASSERT_EQ(DD_OK, DDraw_SurfaceReleaseDC(dst, dc));
  // Conversion goes one way: a display-format surface cannot be blitted into a YV12 one.
  EXPECT_EQ(DDERR_UNSUPPORTED, DDraw_SurfaceBlt(src, nullptr, dst, nullptr, DDBLT_WAIT));
  DDraw_ReleaseSurface(src);
  DDraw_ReleaseSurface(dst);
}

TEST_F(DDrawTest, PrimaryBlitPresentsIntoTheClipperWindow) {
  HWND w = HostWindow_Create(40, 30);
  ASSERT_EQ(DD_OK, DDraw_SetCooperativeLevel(dd, w, DDSCL_NORMAL));
  DDSURFACEDESC2 d{};
  d.dwCaps = DDSCAPS_PRIMARYSURFACE;
  DDSurface *primary = nullptr;
  ASSERT_EQ(DD_OK, DDraw_CreateSurface(dd, d, &primary));
  DDSurface *src = Make(20, 10, 0);
  ASSERT_NE(nullptr, src);
  // Twice the width and three times the height of the source, so presenting also stretches.
  RECT rc{0, 0, 40, 30};
  EXPECT_EQ(DDERR_NOCLIPPER, DDraw_SurfaceBlt(primary, &rc, src, nullptr, DDBLT_WAIT));
  DDClipper *clip = nullptr;
  ASSERT_EQ(DD_OK, DDraw_CreateClipper(dd, &clip));
  ASSERT_EQ(DD_OK, DDraw_ClipperSetHWnd(clip, w));
  ASSERT_EQ(DD_OK, DDraw_SurfaceSetClipper(primary, clip));
  // The test gives up its reference here, yet the blit below still needs the clipper, so the
  // surface has to hold one of its own.
  DDraw_ReleaseClipper(clip);
  DDLOCKED lk{};
  ASSERT_EQ(DD_OK, DDraw_SurfaceLock(src, &lk, DDLOCK_WAIT));
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++) {
      uint8_t *p = lk.bits + (size_t)y * lk.pitch + (size_t)x * 4;
      // Display pixels lie in memory as blue, green, red, unused, while HostWindow_ReadPixels
      // returns red first. That is why 10, 20, 30 written here is expected as 30, 20, 10 below.
      p[0] = 10, p[1] = 20, p[2] = 30;  // blue, green, red
    }
  DDraw_SurfaceUnlock(src);
  ASSERT_EQ(DD_OK, DDraw_SurfaceBlt(primary, &rc, src, nullptr, DDBLT_WAIT));
  std::vector<uint8_t> rgb;
  int ww = 0, wh = 0;
  ASSERT_TRUE(HostWindow_ReadPixels(w, &rgb, &ww, &wh));
  EXPECT_EQ(30, rgb[0]);
  EXPECT_EQ(20, rgb[1]);
  EXPECT_EQ(10, rgb[2]);
  // Red of the last pixel, at the bottom right corner: the picture fills the whole rectangle.
  EXPECT_EQ(30, rgb[rgb.size() - 3]);
  // The blit refused for want of a clipper must not have counted as a present.
  EXPECT_EQ(1u, HostWindow_PresentCount(w));
  HostWindow_Destroy(w);
  // The clipper still refers to the destroyed window, so the blit has to notice that and report an
  // error.
  EXPECT_NE(DD_OK, DDraw_SurfaceBlt(primary, &rc, src, nullptr, DDBLT_WAIT)) << "window gone";
  DDraw_ReleaseSurface(src);
  DDraw_ReleaseSurface(primary);
}

// The one-pass blit of a picture's planes gives the very pixels of the two
// steps it replaces (the planes copied into a YV12 surface, that surface
// blitted), over Y, U and V across their whole range and stretched either way.
TEST_F(DDrawTest, PlanesBlittedInOnePassGiveThePixelsOfAYv12SurfaceBlitted) {
  // Equal size, halved, doubled, and odd targets smaller and larger than the source, then small
  // pictures with widths such as 18 and 22 that are no multiple of 8.
  struct Size {
    int pw, ph, dw, dh;
  } sizes[] = {{256, 256, 256, 256}, {704, 576, 352, 288}, {352, 288, 704, 576}, {64, 48, 37, 29}, {18, 10, 61, 33},
               {40, 6, 40, 6}, {22, 4, 22, 4}};
  uint32_t seed = 12345;
  // A fixed seed and wrapping 32-bit arithmetic repeat the same noise in each run, so a failure
  // can be reproduced. The result is taken from bits 16 to 23 because the low bits of such a
  // generator repeat after short periods.
  auto next = [&] { return (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16); };
  for (const Size &z : sizes) {
    SCOPED_TRACE(std::to_string(z.pw) + "x" + std::to_string(z.ph) + " onto " + std::to_string(z.dw) + "x" +
                 std::to_string(z.dh));
    const int cw = z.pw / 2, ch = z.ph / 2;
    std::vector<uint8_t> y((size_t)z.pw * z.ph), u((size_t)cw * ch), v((size_t)cw * ch);
    // The first picture takes every Y value along its rows and U and V from
    // 0 to 255 over its chroma; the others are noise.
    for (size_t i = 0; i < y.size(); i++) y[i] = z.pw == 256 ? (uint8_t)i : next();
    for (size_t i = 0; i < u.size(); i++) {
      // With cw 128, U takes the even values 0 to 254 along each row. V is twice the row plus the
      // lowest bit of the column, so row 127 holds 254 and 255. Together the planes pair many U
      // values with many V values.
      u[i] = z.pw == 256 ? (uint8_t)(i % cw * 2) : next();
      v[i] = z.pw == 256 ? (uint8_t)(i / cw * 2 + i % 2) : next();
    }
    DDSurface *yv12 = Make(z.pw, z.ph, FOURCC_YV12);
    DDSurface *two_steps = Make(z.dw, z.dh, 0), *one_pass = Make(z.dw, z.dh, 0);
    ASSERT_TRUE(yv12 && two_steps && one_pass);
    DDLOCKED lk{};
    ASSERT_EQ(DD_OK, DDraw_SurfaceLock(yv12, &lk, DDLOCK_WAIT));
    uint8_t *vp = lk.bits + (size_t)lk.pitch * z.ph, *up = vp + (size_t)lk.pitch * z.ph / 4;
    // The source rows are tight and the surface rows padded, so each row is copied on its own; one
    // copy of the whole plane would slant the picture.
    for (int r = 0; r < z.ph; r++) std::memcpy(lk.bits + (size_t)r * lk.pitch, &y[(size_t)r * z.pw], (size_t)z.pw);
    for (int r = 0; r < ch; r++) {
      std::memcpy(up + (size_t)r * (lk.pitch / 2), &u[(size_t)r * cw], (size_t)cw);
      std::memcpy(vp + (size_t)r * (lk.pitch / 2), &v[(size_t)r * cw], (size_t)cw);
    }
    DDraw_SurfaceUnlock(yv12);
    ASSERT_EQ(DD_OK, DDraw_SurfaceBlt(two_steps, nullptr, yv12, nullptr, DDBLT_WAIT));
    // The last two arguments are the strides of the luma and chroma planes. Both are tight here:
    // for 704 x 576 they are 704 and 352.
    ASSERT_EQ(DD_OK, DDraw_SurfaceBltPlanes(one_pass, nullptr, y.data(), u.data(), v.data(), z.pw, z.ph, z.pw, cw));
    DDLOCKED a{}, b{};
    ASSERT_EQ(DD_OK, DDraw_SurfaceLock(two_steps, &a, DDLOCK_WAIT));
    ASSERT_EQ(DD_OK, DDraw_SurfaceLock(one_pass, &b, DDLOCK_WAIT));
    int differ = 0;
    // Only the z.dw * 4 bytes of pixels are compared, as the padding behind them carries no
    // picture. The fourth byte of each pixel is included, so both paths have to fill it alike.
    for (int r = 0; r < z.dh; r++) differ += std::memcmp(a.bits + (size_t)r * a.pitch, b.bits + (size_t)r * b.pitch, (size_t)z.dw * 4) != 0;
    EXPECT_EQ(differ, 0) << "rows that differ";
    DDraw_SurfaceUnlock(two_steps);
    DDraw_SurfaceUnlock(one_pass);
    DDraw_ReleaseSurface(yv12);
    DDraw_ReleaseSurface(two_steps);
    DDraw_ReleaseSurface(one_pass);
  }
  // Only display-format surfaces take planes.
  DDSurface *yuy2 = Make(16, 16, FOURCC_YUY2);
  // Large enough for the 16 x 16 luma plane, and so for the 8 x 8 chroma planes too; one buffer
  // serves as all three, and the refusal cannot come from a missing plane.
  const std::vector<uint8_t> plane(256, 128);
  EXPECT_EQ(DDERR_UNSUPPORTED, DDraw_SurfaceBltPlanes(yuy2, nullptr, plane.data(), plane.data(), plane.data(), 16, 16, 16, 8));
  DDraw_ReleaseSurface(yuy2);
}

TEST_F(DDrawTest, LostSurfacesRefuseWorkUntilRestored) {
  DDSurface *s = Make(32, 32, FOURCC_YV12);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(DD_OK, DDraw_SurfaceIsLost(s));
  DDraw_TestLoseAllSurfaces();
  // Made after the loss but before the restore, to show that a loss marks the surfaces existing at
  // that moment and does not stop new ones from working.
  DDSurface *fresh = Make(32, 32, FOURCC_YV12);
  EXPECT_EQ(DDERR_SURFACELOST, DDraw_SurfaceIsLost(s));
  EXPECT_EQ(DD_OK, DDraw_SurfaceIsLost(fresh)) << "made after the loss";
  DDLOCKED lk{};
  EXPECT_EQ(DDERR_SURFACELOST, DDraw_SurfaceLock(s, &lk, DDLOCK_WAIT));
  // Restoring brings back the use of the surface. The test expects nothing of its old content,
  // which DirectDraw does not promise to keep.
  EXPECT_EQ(DD_OK, DDraw_RestoreAllSurfaces(dd));
  EXPECT_EQ(DD_OK, DDraw_SurfaceIsLost(s));
  EXPECT_EQ(DD_OK, DDraw_SurfaceLock(s, &lk, DDLOCK_WAIT));
  DDraw_SurfaceUnlock(s);
  DDraw_ReleaseSurface(s);
  DDraw_ReleaseSurface(fresh);
}

// ---- GDI ----------------------------------------------------------------

struct Canvas {
  // The DC draws in this memory itself: the DIB test writes pixels here after the DC was made and
  // then blits them. So the vector must not be resized while dc is in use.
  std::vector<uint8_t> mem;
  HDC dc;
  int w, h, pitch;
  // The extra 64 bytes a row hold no picture. They keep the 0x40 of the fill, so a write past the
  // end of a row can be found.
  Canvas(int width, int height) : w(width), h(height), pitch(width * 4 + 64) {
    mem.assign((size_t)pitch * h, 0x40);
    dc = Gdi_CreateMemoryDC(mem.data(), w, h, pitch);
  }
  ~Canvas() { Gdi_DeleteMemoryDC(dc); }
  // Bounding box of pixels of the colour.
  RECT Ink(uint8_t r, uint8_t g, uint8_t b) const {
    // Starts inside out, so the first matching pixel sets all four sides. With no match, right
    // stays -1, which callers can test for. Right and bottom are exclusive: one pixel at 5, 7
    // gives 5, 7, 6, 8.
    RECT box{1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint8_t px[3];
        Gdi_GetPixel(dc, x, y, px);
        // Only exact matches count, so the canvas background and any blended shade are not ink.
        if (px[0] != r || px[1] != g || px[2] != b) continue;
        box.left = std::min(box.left, x), box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
      }
    return box;
  }
};

TEST(GdiTest, DrawTextPlacesASingleLineByItsFlags) {
  struct Case {
    UINT flags;
    int side_x;  // -1 left, 0 centre, 1 right
    int side_y;  // -1 top, 1 bottom
  } cases[] = {{DT_LEFT | DT_TOP, -1, -1},      {DT_CENTER | DT_TOP, 0, -1},
               {DT_RIGHT | DT_TOP, 1, -1},      {DT_LEFT | DT_BOTTOM, -1, 1},
               {DT_CENTER | DT_BOTTOM, 0, 1},   {DT_RIGHT | DT_BOTTOM, 1, 1}};
  for (const Case &c : cases) {
    Canvas cv(300, 100);
    SetTextColor(cv.dc, RGB(255, 255, 0));
    // SetBkMode returns the previous mode, and a new DC starts opaque. Transparent mode keeps the
    // background out of the picture, leaving only the text to be measured.
    EXPECT_EQ(OPAQUE, SetBkMode(cv.dc, TRANSPARENT));
    RECT rc{10, 10, 290, 90};
    int tw = 0, th = 0;
    ASSERT_TRUE(GetTextExtent(cv.dc, "Hello 1", -1, &tw, &th));
    ASSERT_GT(DrawText(cv.dc, "Hello 1", -1, &rc, c.flags | DT_SINGLELINE), 0);
    const RECT ink = cv.Ink(255, 255, 0);
    ASSERT_GE(ink.right, 0) << c.flags;
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 290);
    // The rectangle runs from 10 to 290, so centred ink should have its middle near 150. The slack
    // of 4 pixels, here and at the sides, allows for the blank margins within glyphs.
    const int cx = (ink.left + ink.right) / 2;
    if (c.side_x < 0) {
      EXPECT_LT(ink.left, 14) << c.flags;
    }
    if (c.side_x == 0) {
      EXPECT_NEAR(150, cx, 4) << c.flags;
    }
    if (c.side_x > 0) {
      EXPECT_GT(ink.right, 286) << c.flags;
    }
    if (c.side_y < 0) {
      // Ink starts below the top of its line by a margin that depends on the font, so the bound is
      // half the measured line height, not a fixed number of pixels.
      EXPECT_LT(ink.top, 10 + th / 2) << c.flags;
    }
    if (c.side_y > 0) {
      EXPECT_GT(ink.bottom, 90 - th / 2) << c.flags;
    }
    EXPECT_LE(ink.right - ink.left, tw);
  }
}

TEST(GdiTest, TextIsClippedToItsRectangleAndToThePicture) {
  Canvas cv(60, 30);
  SetTextColor(cv.dc, RGB(0, 255, 0));
  SetBkMode(cv.dc, TRANSPARENT);
  // Reaches beyond the picture on the left, top and bottom, where the picture has to clip, and
  // ends at 25 inside it, where the rectangle has to. The text is far wider than both.
  RECT rc{-20, -5, 25, 40};
  DrawText(cv.dc, "WWWWWWWWWWWW", -1, &rc, DT_LEFT | DT_TOP | DT_SINGLELINE);
  const RECT ink = cv.Ink(0, 255, 0);
  EXPECT_GE(ink.left, 0);
  EXPECT_LE(ink.right, 25);
  // Bytes beside the picture (inside the pitch) are untouched.
  for (int y = 0; y < 30; y++)
    for (int x = 60 * 4; x < cv.pitch; x++) ASSERT_EQ(0x40, cv.mem[(size_t)y * cv.pitch + x]);
}

TEST(GdiTest, Gb2312AndBrokenBytesAreDrawnWithoutReadingPastTheText) {
  Canvas cv(200, 40);
  SetTextColor(cv.dc, RGB(255, 255, 255));
  RECT rc{0, 0, 200, 40};
  EXPECT_GT(DrawText(cv.dc, "\xB1\xB1\xBE\xA9", -1, &rc, DT_SINGLELINE), 0);  // two characters
  const RECT ink = cv.Ink(255, 255, 255);
  // Two full-width characters are expected to cover more than 20 pixels; one character, or none,
  // would fall short.
  EXPECT_GT(ink.right - ink.left, 20);
  // The array has no terminating zero, so the length 2 passed below is the only thing that ends
  // the text. The lead byte must not make the drawing code fetch a third byte.
  const char cut[] = {'A', '\xB1'};  // a lead byte without its second byte
  EXPECT_GT(DrawText(cv.dc, cut, 2, &rc, DT_SINGLELINE), 0);
}

TEST(GdiTest, DibBitsAreBottomUpAndRowsArePaddedToFourBytes) {
  HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, display);
  EXPECT_EQ(32, GetDeviceCaps(display, BITSPIXEL) * GetDeviceCaps(display, PLANES));
  Canvas cv(5, 3);  // 15 bytes a 24-bit row, padded to 16
  for (int y = 0; y < 3; y++) {
    uint8_t *p = cv.mem.data() + (size_t)y * cv.pitch;
    // Blue holds the position, 21 for row 2 and column 1, so a swapped row or column is seen at
    // once. Green and red are constants that reveal a wrong channel order.
    for (int x = 0; x < 5; x++) p[x * 4 + 0] = (uint8_t)(y * 10 + x), p[x * 4 + 1] = 1, p[x * 4 + 2] = 2;
  }
  HDC mem = CreateCompatibleDC(cv.dc);
  HBITMAP bmp = CreateCompatibleBitmap(cv.dc, 5, 3);
  HBITMAP old = SelectObject(mem, bmp);
  ASSERT_TRUE(BitBlt(mem, 0, 0, 5, 3, cv.dc, 0, 0, SRCCOPY));
  // GetDIBits requires that the bitmap is not selected into a DC, and an object in use should not
  // be deleted either, so the old bitmap goes back first.
  SelectObject(mem, old);
  BITMAPINFOHEADER info{};
  info.biSize = 40;
  info.biWidth = 5;
  info.biHeight = 3;
  info.biPlanes = 1;
  info.biBitCount = 24;
  // Filled with 0xEE so that a padding byte of 0 proves the call wrote it.
  std::vector<uint8_t> bits(16 * 3, 0xEE);
  ASSERT_EQ(3, GetDIBits(display, bmp, 0, 3, bits.data(), &info, DIB_RGB_COLORS));
  // The header went in with this field 0, and the call fills it in: 3 rows of 16 bytes.
  EXPECT_EQ(48u, info.biSizeImage);
  for (int row = 0; row < 3; row++) {
    // Buffer row 0 is the lowest picture row, so its first blue value is 20, and the last buffer
    // row starts with 0.
    const int pic_row = 2 - row;
    for (int x = 0; x < 5; x++) {
      EXPECT_EQ(pic_row * 10 + x, bits[(size_t)row * 16 + x * 3]);
      EXPECT_EQ(2, bits[(size_t)row * 16 + x * 3 + 2]);
    }
    EXPECT_EQ(0, bits[(size_t)row * 16 + 15]) << "padding";
  }
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteDC(mem));
  EXPECT_TRUE(DeleteDC(display));
}

// ---- Host windows ---------------------------------------------------------

TEST(HostWindowTest, SizesOutsideTheRangeAreRefused) {
  EXPECT_EQ(nullptr, HostWindow_Create(0, 10));
  EXPECT_EQ(nullptr, HostWindow_Create(10, 4097));
  // 4096 is the largest side accepted, and 1 is accepted as well.
  HWND w = HostWindow_Create(4096, 1);
  EXPECT_NE(nullptr, w);
  EXPECT_FALSE(HostWindow_Resize(w, -1, 5));
  HostWindow_Destroy(w);
}

TEST(HostWindowTest, PresentClipsToTheWindowAndGoneWindowsRefuseEverything) {
  HWND w = HostWindow_Create(8, 4);
  ASSERT_TRUE(HostWindow_IsWindow(w));
  std::vector<uint8_t> pic(4 * 4 * 3, 200);
  // The 4 x 4 picture is placed at 6, 2 in an 8 x 4 window, so only its columns 0 and 1 and rows 0
  // and 1 are visible, at window columns 6 and 7 and rows 2 and 3.
  ASSERT_TRUE(HostWindow_Present(w, RECT{6, 2, 10, 6}, pic.data(), 4, 4, 12));
  std::vector<uint8_t> rgb;
  int ww, wh;
  ASSERT_TRUE(HostWindow_ReadPixels(w, &rgb, &ww, &wh));
  // Pixel 7, 3 lies in the visible part; 7, 1 is above it and 5, 3 left of it, and both must stay
  // black.
  EXPECT_EQ(200, rgb[(3 * 8 + 7) * 3]);
  EXPECT_EQ(0, rgb[(1 * 8 + 7) * 3]);
  EXPECT_EQ(0, rgb[(3 * 8 + 5) * 3]);
  HostWindow_Invalidate(w);
  ASSERT_TRUE(HostWindow_ReadPixels(w, &rgb, &ww, &wh));
  // Invalidating wiped the presented picture back to black.
  EXPECT_EQ(0, rgb[(3 * 8 + 7) * 3]);
  HostWindow_Destroy(w);
  EXPECT_FALSE(HostWindow_IsWindow(w));
  RECT rc{};
  // The handle outlives its window here, and each call has to recognise that and return false.
  EXPECT_FALSE(HostWindow_GetClientRect(w, &rc));
  EXPECT_FALSE(HostWindow_Present(w, RECT{0, 0, 4, 4}, pic.data(), 4, 4, 12));
  EXPECT_FALSE(HostWindow_ReadPixels(w, &rgb, &ww, &wh));
}

TEST(HostWindowTest, DisplayFormatRowsOfEveryWidthArriveAsRedGreenBlue) {
  // Widths around the converter's blocks of four pixels and its stop short
  // of the row's end; the window is wider, so nothing past a row changes.
  for (int width = 1; width <= 37; width++) {
    HWND w = HostWindow_Create(40, 2);
    std::vector<uint8_t> bgrx((size_t)width * 2 * 4);
    for (size_t i = 0; i < bgrx.size(); i++) bgrx[i] = (uint8_t)(i * 7 + 3);
    // The buffer ends with the last pixel of the second row, so a converter that loads a whole
    // block at the row's end would read outside it.
    ASSERT_TRUE(HostWindow_PresentBgrx(w, RECT{0, 0, width, 2}, bgrx.data(), width, 2, width * 4));
    std::vector<uint8_t> rgb;
    int ww = 0, wh = 0;
    ASSERT_TRUE(HostWindow_ReadPixels(w, &rgb, &ww, &wh));
    for (int y = 0; y < 2; y++) {
      for (int x = 0; x < 40; x++) {
        const uint8_t *px = &rgb[((size_t)y * 40 + x) * 3];
        const uint8_t *src = &bgrx[((size_t)y * width + x) * 4];
        const uint8_t want[3] = {x < width ? src[2] : (uint8_t)0, x < width ? src[1] : (uint8_t)0,
                                 x < width ? src[0] : (uint8_t)0};
        ASSERT_EQ(0, std::memcmp(px, want, 3)) << "width " << width << " row " << y << " pixel " << x;
      }
    }
    HostWindow_Destroy(w);
  }
}

TEST(HostWindowTest, TheUnusedByteOfADisplayPixelIsNeitherKeptNorAChange) {
  // A picture presented again with other unused bytes shows nothing new; a
  // picture pump reads the pixels with that byte 0, the colours as sent.
  HWND w = HostWindow_Create(9, 3);
  std::vector<uint8_t> bgrx(9 * 3 * 4);
  for (size_t i = 0; i < bgrx.size(); i++) bgrx[i] = (uint8_t)(i * 13 + 1);
  ASSERT_TRUE(HostWindow_PresentBgrx(w, RECT{0, 0, 9, 3}, bgrx.data(), 9, 3, 9 * 4));
  const uint64_t changes = HostWindow_ChangeCount(w);
  // Byte 3 of each pixel is the unused one; flipping all its bits makes every pixel differ in
  // memory but not in colour.
  for (size_t i = 3; i < bgrx.size(); i += 4) bgrx[i] ^= 0xFF;
  ASSERT_TRUE(HostWindow_PresentBgrx(w, RECT{0, 0, 9, 3}, bgrx.data(), 9, 3, 9 * 4));
  EXPECT_EQ(HostWindow_ChangeCount(w), changes);
  // Both presents are counted although the second changed nothing: the two counters answer
  // different questions.
  EXPECT_EQ(HostWindow_PresentCount(w), 2u);
  std::vector<uint8_t> read(bgrx.size());
  int ww = 0, wh = 0;
  uint64_t version = 0;
  ASSERT_TRUE(HostWindow_ReadBgra(w, read.data(), read.size(), &ww, &wh, &version));
  for (size_t i = 0; i < bgrx.size(); i++) ASSERT_EQ(read[i], i % 4 == 3 ? 0 : bgrx[i]) << "byte " << i;
  // A change of one colour byte in the last pixel is a change.
  bgrx[bgrx.size() - 2] ^= 1;
  // The byte just altered, second from the end, is the red of the last pixel, so a comparison that
  // leaves out the tail of a row would miss it.
  ASSERT_TRUE(HostWindow_PresentBgrx(w, RECT{0, 0, 9, 3}, bgrx.data(), 9, 3, 9 * 4));
  EXPECT_EQ(HostWindow_ChangeCount(w), changes + 1);
  HostWindow_Destroy(w);
}

TEST(HostWindowTest, SavedPngHasTheWindowsSize) {
  TempRoot root;
  HWND w = HostWindow_Create(33, 17);
  std::vector<uint8_t> pic(33 * 17 * 3);
  for (size_t i = 0; i < pic.size(); i++) pic[i] = (uint8_t)i;
  ASSERT_TRUE(HostWindow_Present(w, RECT{0, 0, 33, 17}, pic.data(), 33, 17, 33 * 3));
  const std::string path = root.dir + "/w.png";
  ASSERT_TRUE(HostWindow_SavePng(w, path));
  const std::string png = ReadFileBytes(path);
  // The signature takes 8 bytes and the IHDR chunk 25, so anything longer holds further chunks.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
  // Behind the 8-byte signature come 4 bytes of chunk length, then the type at 12 and the data at
  // 16, which opens with width and height, most significant byte first.
  EXPECT_EQ(0, std::memcmp(png.data() + 12, "IHDR", 4));
  const auto *ihdr = reinterpret_cast<const uint8_t *>(png.data() + 16);
  EXPECT_EQ(33u, (uint32_t)ihdr[0] << 24 | ihdr[1] << 16 | ihdr[2] << 8 | ihdr[3]);
  EXPECT_EQ(17u, (uint32_t)ihdr[4] << 24 | ihdr[5] << 16 | ihdr[6] << 8 | ihdr[7]);
  // Saving does not create missing directories; it fails.
  EXPECT_FALSE(HostWindow_SavePng(w, root.dir + "/no/such/dir/w.png"));
  HostWindow_Destroy(w);
  EXPECT_FALSE(HostWindow_SavePng(w, path));
}

}  // namespace
