// The renderer end to end: synthetic pictures drawn through CRender into
// host windows and read back, OSD text and recording mark, the draw
// callback, BMP snapshots parsed byte by byte, lost surfaces and the
// fallback video formats.
#include "sdk/render.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/host/mpp/video_internal.h"
#include "platform/win32/ddraw.h"
#include "platform/win32/gdi.h"
#include "platform/win32/host_window.h"
#include "tests/support/test_support.h"

namespace {

struct Yuv {
  uint8_t y, u, v;
};
struct Rgb {
  int r, g, b;
};

// 100% colour bars (BT.601 limited range) and their nominal colours.
constexpr Yuv kBarYuv[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                            {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
// Entry i is the nominal colour of kBarYuv[i], so one index names the same bar in both tables: 0
// white, 1 yellow, 2 cyan, 3 green, 4 magenta, 5 red, 6 blue, 7 black.
constexpr Rgb kBarRgb[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
// Both chroma values are neutral, so this comes out as a mid grey, neither white nor black. The
// text tests draw onto it because WhiteText would take a white picture pixel for text.
constexpr Yuv kGrey = {126, 128, 128};

// A planar 4:2:0 picture.
struct Picture {
  // Width and height must be even. The chroma planes are sized with halves rounded down, so a
  // width of 5 would give chroma rows of 2 samples while Fill at x = 4 writes to column 2, which
  // belongs to the next row or lies past the end.
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  Picture(int w, int h, Yuv fill) : width(w), height(h) {
    y.assign((size_t)w * h, fill.y);
    u.assign((size_t)(w / 2) * (h / 2), fill.u);
    v.assign((size_t)(w / 2) * (h / 2), fill.v);
  }
  // Paints the 2x2-aligned rectangle [x0, x1) x [y0, y1).
  void Fill(int x0, int y0, int x1, int y1, Yuv c) {
    for (int r = y0; r < y1; r++)
      for (int x = x0; x < x1; x++) {
        y[(size_t)r * width + x] = c.y;
        u[(size_t)(r / 2) * (width / 2) + x / 2] = c.u;
        v[(size_t)(r / 2) * (width / 2) + x / 2] = c.v;
      }
  }
};

// Eight vertical bars; the last two rows and last two columns are red so
// that a skipped row or column shows.
Picture Bars(int w, int h) {
  Picture p(w, h, kGrey);
  // Bar edges are rounded down to even columns so that neighbouring bars share no chroma sample.
  // The end of bar i uses the same formula as the start of bar i + 1, which leaves no gap: at
  // width 66, bar 4 covers columns 32 to 39 and bar 5 starts at 40.
  for (int i = 0; i < 8; i++) p.Fill(w * i / 8 / 2 * 2, 0, w * (i + 1) / 8 / 2 * 2, h, kBarYuv[i]);
  // The red edges are painted after the bars because they overwrite their ends.
  p.Fill(0, h - 2, w, h, kBarYuv[5]);
  p.Fill(w - 2, 0, w, h, kBarYuv[5]);
  return p;
}

// Converts with the drawing layer's own function, so a shown pixel can be compared exactly. The
// kBarRgb table is the independent check that this conversion itself gives the right colours.
Rgb Expected(Yuv c) {
  uint8_t r, g, b;
  DDraw_YuvToRgb(c.y, c.u, c.v, &r, &g, &b);
  return Rgb{r, g, b};
}

// Owns the host window and destroys it at the end of the scope. In the tests it is declared before
// the renderer that draws into it, so the renderer is destroyed first.
struct Window {
  HWND w;
  Window(int width, int height) : w(HostWindow_Create(width, height)) {}
  ~Window() { HostWindow_Destroy(w); }
  std::vector<uint8_t> Pixels(int *width = nullptr, int *height = nullptr) const {
    std::vector<uint8_t> rgb;
    int ww = 0, hh = 0;
    // EXPECT and not ASSERT, since gtest's fatal assertions can only be used in functions that
    // return void. After a failed read the caller gets whatever the vector holds.
    EXPECT_TRUE(HostWindow_ReadPixels(w, &rgb, &ww, &hh));
    if (width) *width = ww;
    if (height) *height = hh;
    return rgb;
  }
};

// The pixels are packed, three bytes each in the order red, green, blue, with no padding between
// rows. Nothing checks the range, so x must be below width and y below the height that was read.
Rgb At(const std::vector<uint8_t> &rgb, int width, int x, int y) {
  const uint8_t *p = rgb.data() + ((size_t)y * width + x) * 3;
  return Rgb{p[0], p[1], p[2]};
}

// The tolerance applies to each colour channel by itself, not to their sum, and 0 asks for an
// exact match.
bool Same(Rgb a, Rgb b, int tolerance = 0) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Passes on DrawFrame's result: these tests expect 0 when the picture was shown and 1 when nothing
// was drawn.
int Draw(CRender &r, const Picture &p, int deinterlace = 0) {
  return r.DrawFrame(40, p.y.data(), p.u.data(), p.v.data(), p.width, p.height, deinterlace);
}

// The refused formats and the display depth are settings of the drawing layer that outlive a test.
// TearDown puts them back even after a failed ASSERT, so that one test's fallback format does not
// carry over into the next.
class RenderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DDraw_TestRefuseFormats(0);
    DDraw_TestSetDisplayBits(32);
  }
};

// ---- Pictures -----------------------------------------------------------

struct StretchCase {
  int pic_w, pic_h, win_w, win_h;
};

class RenderStretchTest : public RenderTest, public ::testing::WithParamInterface<StretchCase> {};

TEST_P(RenderStretchTest, ColourBarsLandAtTheirPlacesAndEveryEdgeRowIsWritten) {
  const StretchCase c = GetParam();
  Window win(c.win_w, c.win_h);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, c.pic_w, c.pic_h));
  const Picture p = Bars(c.pic_w, c.pic_h);
  ASSERT_EQ(0, Draw(r, p));
  int ww, wh;
  const auto px = win.Pixels(&ww, &wh);
  for (int i = 0; i < 8; i++) {
    // For a window 320 wide this gives x = 20 for bar 0 and x = 300 for bar 7. Sampling at the
    // centre keeps clear of the bar edges, where scaling may place the border a pixel to either
    // side.
    const int x = (2 * i + 1) * c.win_w / 16;  // centre of bar i
    const Rgb got = At(px, ww, x, wh / 2);
    EXPECT_TRUE(Same(got, Expected(kBarYuv[i]))) << "bar " << i << " x " << x;
    EXPECT_TRUE(Same(got, kBarRgb[i], 4)) << "bar " << i << " nominal";
  }
  // The last window row and column come from the picture's red edges.
  for (int x = 0; x < ww; x++) ASSERT_TRUE(Same(At(px, ww, x, wh - 1), Expected(kBarYuv[5]))) << x;
  for (int y = 0; y < wh; y++) ASSERT_TRUE(Same(At(px, ww, ww - 1, y), Expected(kBarYuv[5]))) << y;
  // Open must not present anything by itself, so the single Draw accounts for the whole count.
  EXPECT_EQ(1u, HostWindow_PresentCount(win.w));
}

// The sizes cover a copy at the same size, an exact doubling, a reduction with different ratios
// across and down (2.2 and 2.4), and an enlargement to odd window sizes where no whole ratio
// exists.
INSTANTIATE_TEST_SUITE_P(Sizes, RenderStretchTest,
                         ::testing::Values(StretchCase{352, 288, 352, 288},
                                           StretchCase{352, 288, 704, 576},
                                           StretchCase{704, 576, 320, 240},
                                           StretchCase{176, 144, 501, 333}),
                         [](const ::testing::TestParamInfo<StretchCase> &i) {
                           // gtest accepts only letters, digits and underscores in these names,
                           // and they must differ from one another. The second case becomes
                           // 352x288_into_704x576.
                           const StretchCase &c = i.param;
                           return std::to_string(c.pic_w) + "x" + std::to_string(c.pic_h) + "_into_" +
                                  std::to_string(c.win_w) + "x" + std::to_string(c.win_h);
                         });

TEST_F(RenderTest, EveryFallbackFormatShowsTheSamePicture) {
  const Picture p = Bars(352, 288);
  // The cases walk down the order of preference: YV12 when nothing is refused, YUY2 once YV12 is
  // refused, and RGB once both are. VideoSurfaceFormat must report the expected step after Open.
  struct Case {
    unsigned refuse;
    int format;
  } cases[] = {{0, VIDEO_SURFACE_YV12},
               {DDTEST_REFUSE_YV12, VIDEO_SURFACE_YUY2},
               {DDTEST_REFUSE_YV12 | DDTEST_REFUSE_YUY2, VIDEO_SURFACE_RGB}};
  std::vector<uint8_t> first;
  for (const Case &c : cases) {
    for (int deinterlace = 0; deinterlace < 2; deinterlace++) {
      // The refusal has to be in force before Open, which is where the renderer picks its format.
      DDraw_TestRefuseFormats(c.refuse);
      Window win(500, 400);
      CRender r;
      EXPECT_EQ(1, Draw(r, p, deinterlace)) << "no window given yet";
      ASSERT_TRUE(r.Open(win.w, p.width, p.height));
      EXPECT_EQ(c.format, r.VideoSurfaceFormat());
      ASSERT_EQ(0, Draw(r, p, deinterlace));
      const auto px = win.Pixels();
      // The first run, YV12 without deinterlacing, becomes the reference for the other five. The
      // bars have no comb pattern, so switching deinterlacing on must not change the picture
      // either.
      if (first.empty()) first = px;
      EXPECT_TRUE(px == first) << "format " << c.format << " deinterlace " << deinterlace;
    }
  }
}

TEST_F(RenderTest, NoVideoFormatMeansNothingDrawn) {
  // With all three formats refused Open fails. The later Draw must report 1 and not present an
  // empty window.
  DDraw_TestRefuseFormats(DDTEST_REFUSE_YV12 | DDTEST_REFUSE_YUY2 | DDTEST_REFUSE_RGB0);
  Window win(100, 80);
  CRender r;
  EXPECT_FALSE(r.Open(win.w, 64, 48));
  const Picture p = Bars(64, 48);
  EXPECT_EQ(1, Draw(r, p));
  EXPECT_EQ(0u, HostWindow_PresentCount(win.w));
}

TEST_F(RenderTest, NullPlaneDrawsNothing) {
  Window win(64, 48);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 64, 48));
  const Picture p = Bars(64, 48);
  // Here only the U plane is missing, and in the next call only the Y plane. One absent plane is
  // enough to refuse the picture, even though the others are valid.
  EXPECT_EQ(1, r.DrawFrame(1, p.y.data(), nullptr, p.v.data(), 64, 48, 0));
  EXPECT_EQ(1, r.DrawFrame(1, nullptr, p.u.data(), p.v.data(), 64, 48, 0));
  EXPECT_EQ(0u, HostWindow_PresentCount(win.w));
}

TEST_F(RenderTest, NewPictureSizeAndNewWindowSizeRemakeTheSurfaces) {
  Window win(128, 96);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 64, 48));
  // The picture differs from the 64x48 given to Open, so DrawFrame itself has to adapt to the size
  // it is handed. PictureWidth and PictureHeight then report the new size.
  ASSERT_EQ(0, Draw(r, Bars(32, 16)));
  EXPECT_EQ(32, r.PictureWidth());
  EXPECT_EQ(16, r.PictureHeight());
  ASSERT_TRUE(HostWindow_Resize(win.w, 200, 50));
  ASSERT_EQ(0, Draw(r, Picture(32, 16, kBarYuv[6])));
  int ww, wh;
  const auto px = win.Pixels(&ww, &wh);
  // Column 199 lies outside the former width of 128, so it can only be blue if drawing follows the
  // window's new size.
  EXPECT_TRUE(Same(At(px, ww, 199, 49), Expected(kBarYuv[6])));
  EXPECT_TRUE(Same(At(px, ww, 0, 0), Expected(kBarYuv[6])));
}

TEST_F(RenderTest, LostSurfacesAreRestoredAndTheNextPictureShows) {
  Window win(64, 48);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 64, 48));
  ASSERT_EQ(0, Draw(r, Picture(64, 48, kBarYuv[1])));
  DDraw_TestLoseAllSurfaces();
  // The call that finds the surfaces lost must restore them and still show its own picture,
  // returning 0 at once. A different colour from the first picture is used so that leftover
  // content would not pass.
  ASSERT_EQ(0, Draw(r, Picture(64, 48, kBarYuv[2])));
  const auto px = win.Pixels();
  EXPECT_TRUE(Same(At(px, 64, 10, 10), Expected(kBarYuv[2])));
  EXPECT_EQ(2u, HostWindow_PresentCount(win.w));
}

TEST_F(RenderTest, ReleaseClearsTheWindowAndTheNextPictureReopens) {
  Window win(64, 48);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 64, 48));
  ASSERT_EQ(0, Draw(r, Picture(64, 48, kBarYuv[0])));
  r.Release();
  EXPECT_FALSE(r.IsOpen());
  EXPECT_TRUE(Same(At(win.Pixels(), 64, 5, 5), Rgb{0, 0, 0}));
  // No second Open is made: the renderer still knows its window after Release, and drawing alone
  // sets it up again.
  ASSERT_EQ(0, Draw(r, Picture(64, 48, kBarYuv[0])));
  EXPECT_TRUE(Same(At(win.Pixels(), 64, 5, 5), Expected(kBarYuv[0])));
}

TEST_F(RenderTest, AGoneWindowIsNotDrawnInto) {
  CRender r;
  // A bare handle is used here instead of Window, whose destructor would destroy the window a
  // second time.
  HWND w = HostWindow_Create(64, 48);
  ASSERT_TRUE(r.Open(w, 64, 48));
  HostWindow_Destroy(w);
  EXPECT_EQ(1, Draw(r, Bars(64, 48)));
}

TEST_F(RenderTest, RedrawShowsGivenPlanesAgainAndNothingWithoutAPicture) {
  Window win(64, 48);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 64, 48));
  // Redraw returns 1 in this test both when it shows nothing and when it shows a picture, so its
  // result does not tell the two apart. The present count does: it stays at 0 here and goes to 1
  // after the call with planes.
  EXPECT_EQ(1, r.Redraw(nullptr, nullptr, nullptr, 0, 0));
  EXPECT_EQ(0u, HostWindow_PresentCount(win.w)) << "no own decoder, no picture";
  const Picture p(64, 48, kBarYuv[3]);
  EXPECT_EQ(1, r.Redraw(p.y.data(), p.u.data(), p.v.data(), 64, 48));
  EXPECT_EQ(1u, HostWindow_PresentCount(win.w));
  EXPECT_TRUE(Same(At(win.Pixels(), 64, 30, 20), Expected(kBarYuv[3])));
}

// Access units of a flat picture per frame (colour i of the bars), coded by
// the media processor's encoder.
std::vector<mppv::EncAu> EncodeFlat(int w, int h, int frames) {
  // Returns an empty list when the encoder does not open, and leaves out frames for which no unit
  // came back. Callers must therefore check the number of units before they index them.
  std::vector<mppv::EncAu> units;
  mppv::H264Params prm;
  prm.width = (uint32_t)w;
  prm.height = (uint32_t)h;
  prm.fps = 25;
  prm.gop = 25;
  prm.kbps = 1500;
  mppv::H264Enc *e = mppv::H264_Open(prm);
  EXPECT_NE(nullptr, e);
  if (!e) return units;
  for (int i = 0; i < frames; i++) {
    // The colours run through entries 1 to 6 and then repeat, so white and black are not used.
    // Frame 0 is yellow (1), frame 1 is cyan (2), and frame 6 would be yellow again.
    const Picture p(w, h, kBarYuv[1 + i % 6]);
    // The encoder takes one I420 buffer: the whole Y plane, then U, then V. At 352x288 that is
    // 101376 + 25344 + 25344 = 152064 bytes.
    std::vector<uint8_t> i420(p.y);
    i420.insert(i420.end(), p.u.begin(), p.u.end());
    i420.insert(i420.end(), p.v.begin(), p.v.end());
    mppv::EncAu au;
    if (mppv::H264_Encode(e, i420.data(), (uint64_t)i * 40, &au) == 1) units.push_back(std::move(au));
  }
  mppv::H264_Close(e);
  return units;
}

TEST_F(RenderTest, OwnDecoderDecodesAccessUnitsAndDrawsThem) {
  const auto units = EncodeFlat(352, 288, 3);
  ASSERT_EQ(3u, units.size());
  Window win(176, 144);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 352, 288));
  const auto &u0 = units[0].data;
  // The last argument decides whether the decoded picture is also drawn. With 0 the unit still
  // goes through the decoder and LastTime moves to 1000, while the window stays untouched.
  EXPECT_EQ(0, r.DecodeAndDraw(u0.data(), (int)u0.size(), 1000, 0));
  EXPECT_EQ(0u, HostWindow_PresentCount(win.w)) << "decoded, not drawn";
  EXPECT_EQ(1000, r.LastTime());
  const auto &u1 = units[1].data;
  EXPECT_EQ(0, r.DecodeAndDraw(u1.data(), (int)u1.size(), 1040, 1));
  EXPECT_EQ(1u, HostWindow_PresentCount(win.w));
  // Frame 1 was coded in colour 1 + 1 = 2, cyan. The wide tolerance allows for lossy coding on top
  // of the colour conversion.
  EXPECT_TRUE(Same(At(win.Pixels(), 176, 88, 72), kBarRgb[2], 12)) << "the second frame's colour";
  // The last picture can be drawn again without new data.
  EXPECT_EQ(1, r.Redraw(nullptr, nullptr, nullptr, 0, 0));
  EXPECT_EQ(2u, HostWindow_PresentCount(win.w));
  const uint8_t junk[64] = {0, 0, 0, 1, 0x65, 0xFF, 0x13};
  EXPECT_EQ(1, r.DecodeAndDraw(junk, sizeof(junk), 1080, 1));
  EXPECT_EQ(1, r.DecodeAndDraw(nullptr, 0, 1080, 1));
  // Neither the undecodable data nor the empty unit may present again, so the count stays at the
  // two pictures drawn before.
  EXPECT_EQ(2u, HostWindow_PresentCount(win.w));
}

// ---- Copies -------------------------------------------------------------

TEST(FastCopyTest, EqualsAnOrdinaryCopyForEveryAlignmentAndLength) {
  // The multiplier 7 is odd, so the source bytes repeat only after 256. A block copied from a
  // nearby wrong place therefore does not match by chance.
  alignas(64) uint8_t src[1200], dst[1200], want[1200];
  for (size_t i = 0; i < sizeof(src); i++) src[i] = (uint8_t)(i * 7 + 3);
  for (size_t off : {0u, 1u, 8u, 16u}) {
    // The lengths sit on and beside 64 and 128, where a copy done in blocks changes over to its
    // remainder. The largest case ends at 16 + 1024 = 1040, inside the 1200-byte buffers.
    for (size_t n : {0u, 1u, 63u, 64u, 127u, 128u, 129u, 700u, 1024u}) {
      std::memset(dst, 0xEE, sizeof(dst));
      std::memset(want, 0xEE, sizeof(want));
      FastCopy(dst + off, src + off, n);
      std::memcpy(want + off, src + off, n);
      // The whole buffer is compared, not just the copied part, so a write before the offset or
      // beyond the length shows up as a changed 0xEE.
      ASSERT_EQ(0, std::memcmp(dst, want, sizeof(dst))) << off << " " << n;
    }
  }
}

TEST(DeinterlaceCopyTest, WritesEveryRowAndSmoothsOnlyCombingRows) {
  for (int h : {1, 2, 3, 4, 7, 16}) {
    // Width, source stride and target pitch all differ, so mixing up any two of them puts bytes in
    // the wrong place. The odd width also leaves a remainder for a copy that works in groups.
    const int w = 13, stride = 16, pitch = 32;
    std::vector<uint8_t> src((size_t)stride * h), dst((size_t)pitch * h, 0xEE);
    // Even rows 200, odd rows 20 in the left half (comb), 200 in the right.
    for (int r = 0; r < h; r++)
      for (int x = 0; x < stride; x++) src[(size_t)r * stride + x] = (r % 2 && x < 6) ? 20 : 200;
    DeinterlaceCopy(src.data(), w, h, stride, dst.data(), pitch);
    // An odd row is smoothed only within the first h / 2 - 1 row pairs; the rows after them are
    // copied as they are. For h = 16 there are 7 pairs, so rows 1 to 13 are smoothed and row 15 is
    // not. For h = 7 it is rows 1 and 3, and for heights of 3 or less none.
    const int pairs = std::max(0, h / 2 - 1);
    for (int r = 0; r < h; r++) {
      for (int x = 0; x < w; x++) {
        const uint8_t s = src[(size_t)r * stride + x], d = dst[(size_t)r * pitch + x];
        const bool smoothed = r % 2 == 1 && r < 2 * pairs && x < 6;
        // A smoothed sample becomes 200 because the rows above and below it both hold 200.
        ASSERT_EQ(smoothed ? 200 : s, d) << "h " << h << " row " << r << " x " << x;
      }
      ASSERT_EQ(0xEE, dst[(size_t)r * pitch + w]) << "wrote past the width";
    }
  }
}

// ---- OSD text, recording mark, callback ---------------------------------

struct Box {
  // An empty box starts inverted, so the first pixel found sets all four sides. With a count of 0
  // the sides mean nothing, and callers have to look at the count first.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int count = 0;
};

// Bounding box of white pixels; every white pixel's neighbours are white or
// black (the outline).
Box WhiteText(const std::vector<uint8_t> &px, int w, int h, bool *outlined) {
  Box b;
  *outlined = true;
  const Rgb white{255, 255, 255}, black{0, 0, 0};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (!Same(At(px, w, x, y), white)) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      b.count++;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int nx = x + dx, ny = y + dy;
          // Neighbours outside the window are skipped, so text touching the border is not reported
          // as lacking its outline. When there is no white pixel at all, outlined stays true and
          // proves nothing without the count.
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const Rgb n = At(px, w, nx, ny);
          if (!Same(n, white) && !Same(n, black)) *outlined = false;
        }
    }
  return b;
}

TEST_F(RenderTest, OsdTextIsDrawnOutlinedAtEachOfTheSixPositions) {
  constexpr int W = 320, H = 240;
  // The loop runs one past the valid positions on both sides: 0 and 7 must draw no text.
  for (int pos = 0; pos <= 7; pos++) {
    Window win(W, H);
    CRender r;
    ASSERT_TRUE(r.Open(win.w, W, H));
    // Entry 3 of the image info carries the text position.
    uint8_t info[IMAGE_INFO_VALUES] = {0, 4, 6, (uint8_t)pos, 6};
    r.SetImageInfo(info);
    r.SetOsdText("CAM 01");
    ASSERT_EQ(0, Draw(r, Picture(W, H, kGrey)));
    bool outlined = false;
    const Box b = WhiteText(win.Pixels(), W, H, &outlined);
    if (pos == 0 || pos == 7) {
      EXPECT_EQ(0, b.count) << "position " << pos;
      continue;
    }
    ASSERT_GT(b.count, 20) << "position " << pos;
    EXPECT_TRUE(outlined) << "position " << pos;
    // Positions count left to right, first along the top and then along the bottom. Position 5
    // gives column (5 - 1) % 3 = 1 and row (5 - 1) / 3 = 1, the middle of the bottom line.
    const int col = (pos - 1) % 3, row = (pos - 1) / 3;
    // Inside the 4-pixel inset, at the side the position names.
    EXPECT_GE(b.x0, 4);
    EXPECT_LT(b.x1, W - 4);
    EXPECT_GE(b.y0, 4);
    EXPECT_LT(b.y1, H - 4);
    const int cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    EXPECT_EQ(col, cx * 3 / W) << "position " << pos << " centre x " << cx;
    // The height is split into thirds while there are only two rows, so row 0 must fall into third
    // 0 and row 1 into third 2. Text in the middle third fails either way.
    EXPECT_EQ(row * 2, cy * 3 / H) << "position " << pos << " centre y " << cy;
    if (col == 1) {
      EXPECT_NEAR(W / 2, cx, 3) << "centred";
    }
    if (row == 1) {
      EXPECT_GE(b.y1, H - 4 - 20) << "at the bottom";
    }
  }
}

TEST_F(RenderTest, EachPictureShowsTheOsdAsItStandsDrawnExactlyAsTextIsDrawn) {
  // The renderer keeps its OSD between pictures; after every change of the
  // text, its position, the mark or the window's size the next picture
  // must carry the same pixels as the text drawn straight onto the picture.
  struct Step {
    // The second step repeats the first unchanged, which exercises a kept OSD. Later steps change
    // the text, then the position, then the mark, and after that the text goes away while the mark
    // stays. The last two use a smaller window, with text too long for it and then with position
    // 0.
    const char *text;
    int position, mark, width, height;
  } steps[] = {{"CAM 01", 1, 0, 200, 120}, {"CAM 01", 1, 0, 200, 120}, {"\xCD\xA8\xB5\xC0\x31 WIDE", 1, 0, 200, 120},
               {"\xCD\xA8\xB5\xC0\x31 WIDE", 6, 0, 200, 120}, {"\xCD\xA8\xB5\xC0\x31 WIDE", 6, 1, 200, 120},
               {"", 2, 1, 200, 120}, {"A VERY LONG NAME CUT AT THE EDGE", 5, 0, 90, 60}, {"X", 0, 0, 90, 60}};
  Window win(200, 120);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 200, 120));
  const Picture pic = Bars(160, 96);
  for (const Step &st : steps) {
    SCOPED_TRACE(std::string(st.text) + " at " + std::to_string(st.position) + " mark " + std::to_string(st.mark));
    ASSERT_TRUE(HostWindow_Resize(win.w, st.width, st.height) || (st.width == 200 && st.height == 120));
    uint8_t info[IMAGE_INFO_VALUES] = {0, 4, 6, (uint8_t)st.position, 6};
    r.SetImageInfo(info);
    r.SetOsdText(st.text);
    r.RecordingMark = st.mark;
    ASSERT_EQ(0, Draw(r, pic));
    // The reference: the same picture onto a surface of the window's size,
    // the OSD drawn onto it through a device context.
    DDObject *dd = nullptr;
    ASSERT_EQ(DD_OK, DirectDrawCreateEx(&dd));
    DDSURFACEDESC2 desc{};
    desc.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.width = st.width;
    desc.height = st.height;
    DDSurface *ref = nullptr;
    ASSERT_EQ(DD_OK, DDraw_CreateSurface(dd, desc, &ref));
    // The reference surface has the window's size, so the planes are scaled in this call just as
    // for the window. The OSD goes on afterwards, at the final size, and is not scaled with the
    // picture.
    ASSERT_EQ(DD_OK, DDraw_SurfaceBltPlanes(ref, nullptr, pic.y.data(), pic.u.data(), pic.v.data(), pic.width,
                                            pic.height, pic.width, pic.width / 2));
    HDC dc = nullptr;
    ASSERT_EQ(DD_OK, DDraw_SurfaceGetDC(ref, &dc));
    // The rectangle is the window less 4 pixels on each side, for 200x120 that is 4, 4, 196, 116.
    // It has to match the inset the renderer uses when it draws by itself, or the two pictures
    // differ.
    r.DrawOsd(dc, RECT{4, 4, st.width - 4, st.height - 4});
    // The device context must be given back before the lock, because DirectDraw does not lock a
    // surface whose context is still out.
    DDraw_SurfaceReleaseDC(ref, dc);
    DDLOCKED lk{};
    ASSERT_EQ(DD_OK, DDraw_SurfaceLock(ref, &lk, DDLOCK_WAIT));
    const std::vector<uint8_t> shown = win.Pixels();
    int differ = 0;
    for (int y = 0; y < st.height; y++)
      for (int x = 0; x < st.width; x++) {
        const uint8_t *want = lk.bits + (size_t)y * lk.pitch + (size_t)x * 4;
        const uint8_t *got = &shown[((size_t)y * st.width + x) * 3];
        // The surface holds four bytes a pixel in the order blue, green, red, while the window is
        // read as red, green, blue. That is why index 0 is compared with index 2. A pixel counts
        // once however many of its channels differ.
        differ += got[0] != want[2] || got[1] != want[1] || got[2] != want[0];
      }
    DDraw_SurfaceUnlock(ref);
    DDraw_ReleaseSurface(ref);
    DDraw_Release(dd);
    EXPECT_EQ(differ, 0) << "pixels that differ";
  }
}

TEST_F(RenderTest, ChannelNamesInGb2312AreDrawn) {
  Window win(200, 100);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 200, 100));
  // The five bytes make three characters, as GB2312 uses two bytes for a Chinese one. No image
  // info is set in this test, so the renderer's starting values have to place the text visibly.
  r.SetOsdText("\xCD\xA8\xB5\xC0\x31");  // "channel 1" in GB2312
  ASSERT_EQ(0, Draw(r, Picture(200, 100, kGrey)));
  bool outlined = false;
  const Box b = WhiteText(win.Pixels(), 200, 100, &outlined);
  EXPECT_GT(b.count, 40);
  EXPECT_TRUE(outlined);
  EXPECT_GT(b.x1 - b.x0, 30) << "two wide characters and a digit";
}

TEST_F(RenderTest, RecordingMarkIsAnROnTheTopRightEvenWithoutOsdText) {
  Window win(160, 120);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 160, 120));
  // Position 0 suppresses the text NAME, so any white pixel found belongs to the recording mark.
  uint8_t info[IMAGE_INFO_VALUES] = {0, 4, 6, 0, 6};
  r.SetImageInfo(info);
  r.SetOsdText("NAME");
  r.RecordingMark = 1;
  ASSERT_EQ(0, Draw(r, Picture(160, 120, kGrey)));
  bool outlined = false;
  const Box b = WhiteText(win.Pixels(), 160, 120, &outlined);
  ASSERT_GT(b.count, 5);
  EXPECT_TRUE(outlined);
  EXPECT_GE(b.x0, 160 - 4 - 16);
  EXPECT_LE(b.x1, 160 - 4);
  EXPECT_LE(b.y1, 4 + 20);
  r.RecordingMark = 0;
  ASSERT_EQ(0, Draw(r, Picture(160, 120, kGrey)));
  EXPECT_EQ(0, WhiteText(win.Pixels(), 160, 120, &outlined).count);
}

// The draw callback is a plain function and cannot capture the test's variables, so it reports
// through a global of this type. The global outlives a test, and the count has to be set to zero
// before the callback is installed.
struct CallbackLog {
  std::atomic<int> calls{0};
  PlayHandle *handle = nullptr;
  int channel = 0, user = 0;
  bool had_dc = false;
};
CallbackLog g_callback;

void TestDrawFun(PlayHandle *play, int channel, HDC dc, int user) {
  g_callback.calls++;
  g_callback.handle = play;
  g_callback.channel = channel;
  g_callback.user = user;
  g_callback.had_dc = dc != nullptr;
  // The caller's drawing lands in the shown picture.
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkMode(dc, OPAQUE);
  RECT rc{0, 0, 100, 40};
  DrawText(dc, "X", -1, &rc, DT_LEFT | DT_TOP | DT_SINGLELINE);
}

TEST_F(RenderTest, DrawCallbackGetsItsHandleChannelAndUserOncePerPicture) {
  Window win(100, 80);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 100, 80));
  uint8_t info[IMAGE_INFO_VALUES] = {0, 4, 6, 0, 6};
  r.SetImageInfo(info);
  // The address is made up and must not be followed. The callback only stores it, and the test
  // checks that the same value comes back.
  auto *handle = reinterpret_cast<PlayHandle *>(0x1234);
  g_callback.calls = 0;
  r.SetDrawCallback(TestDrawFun, handle, 3, 77);
  ASSERT_EQ(0, Draw(r, Picture(100, 80, kGrey)));
  ASSERT_EQ(0, Draw(r, Picture(100, 80, kGrey)));
  EXPECT_EQ(2, g_callback.calls.load());
  EXPECT_EQ(handle, g_callback.handle);
  EXPECT_EQ(3, g_callback.channel);
  EXPECT_EQ(77, g_callback.user);
  EXPECT_TRUE(g_callback.had_dc);
  const auto px = win.Pixels();
  int blue = 0;
  // Counts pixels of exactly the callback's text colour. The grey picture has none, so they prove
  // that drawing done through the device context reaches the window.
  for (size_t i = 0; i + 2 < px.size(); i += 3) blue += px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 255;
  EXPECT_GT(blue, 5);
  // A null function removes the callback: the third picture is drawn without raising the count
  // above 2.
  r.SetDrawCallback(nullptr, nullptr, 0, 0);
  ASSERT_EQ(0, Draw(r, Picture(100, 80, kGrey)));
  EXPECT_EQ(2, g_callback.calls.load());
}

// ---- Snapshots ----------------------------------------------------------

struct Bmp {
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  std::string bytes;
};

bool ReadBmp(const std::string &path, Bmp *bmp) {
  bmp->bytes = ReadFileBytes(path);
  // The file header takes 14 bytes and the info header 40, so anything under 54 bytes cannot be
  // read. A snapshot that failed and left an empty file ends here as false.
  if (bmp->bytes.size() < 54) return false;
  std::memcpy(&bmp->file, bmp->bytes.data(), 14);
  std::memcpy(&bmp->info, bmp->bytes.data() + 14, 40);
  return true;
}

// Pixel (x, y), y counted from the top, of a bottom-up 24-bit BMP.
Rgb BmpAt(const Bmp &b, int x, int y) {
  // BMP rows are padded to a multiple of four bytes. At width 66, (24 * 66 + 31) / 32 * 4 gives
  // 200 for 198 bytes of pixels. Row 0 of the picture is stored last, hence height - 1 - y, and
  // the bytes of a pixel run blue, green, red.
  const size_t row = ((size_t)24 * b.info.biWidth + 31) / 32 * 4;
  const auto *p = reinterpret_cast<const uint8_t *>(b.bytes.data()) + b.file.bfOffBits +
                  (size_t)(b.info.biHeight - 1 - y) * row + (size_t)x * 3;
  return Rgb{p[2], p[1], p[0]};
}

// Draws pictures on a second thread until stopped, as a live stream does.
struct Drawer {
  // Render and picture are held by reference and must outlive the Drawer. The thread is the last
  // member because members are initialised in order of declaration: it starts running at once and
  // reads the others.
  CRender &r;
  const Picture &p;
  std::atomic<bool> stop{false};
  std::thread t;
  Drawer(CRender &render, const Picture &pic) : r(render), p(pic), t([this] {
    while (!stop) {
      Draw(r, p);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }) {}
  ~Drawer() {
    stop = true;
    // The join is needed before the thread object goes, as destroying a thread that is still
    // joinable ends the program. After it, no draw can touch the renderer or the picture.
    t.join();
  }
};

TEST_F(RenderTest, SnapshotWritesAValid24BitBmpOfThePictureWithItsOsdText) {
  for (int bits : {16, 24, 32}) {
    // The file must come out with 24 bits a pixel whatever the depth of the display.
    DDraw_TestSetDisplayBits(bits);
    TempRoot root;
    constexpr int W = 66, H = 40;  // rows of 198 bytes padded to 200
    Window win(200, 150);
    CRender r;
    ASSERT_TRUE(r.Open(win.w, W, H));
    r.SetOsdText("A");
    Picture p = Bars(W, H);
    p.Fill(0, 0, W, 2, kBarYuv[6]);  // blue top rows: bottom-up order shows
    // Backslash folders that do not exist yet are made.
    const std::string path = root.dir + "\\shots\\day 1\\cam.bmp";
    BOOL ok;
    {
      // Snapshot waits for a picture to be drawn, so another thread has to supply one meanwhile.
      // The block ends that thread before the result is asserted and the file read.
      Drawer d(r, p);
      ok = r.Snapshot(path.c_str());
    }
    ASSERT_TRUE(ok) << bits;
    Bmp b;
    ASSERT_TRUE(ReadBmp(root.dir + "/shots/day 1/cam.bmp", &b));
    // 200 bytes a row times 40 rows make 8000 bytes of image, and with the 54 bytes of headers a
    // file of 8054.
    const uint32_t row = 200, image = row * H;
    EXPECT_EQ(0x4D42, b.file.bfType);
    EXPECT_EQ(image + 54, b.file.bfSize);
    EXPECT_EQ(b.bytes.size(), b.file.bfSize);
    EXPECT_EQ(54u, b.file.bfOffBits);
    EXPECT_EQ(40u, b.info.biSize);
    EXPECT_EQ(W, b.info.biWidth);
    EXPECT_EQ(H, b.info.biHeight);
    EXPECT_EQ(1, b.info.biPlanes);
    EXPECT_EQ(24, b.info.biBitCount);
    EXPECT_EQ(0u, b.info.biCompression);
    EXPECT_TRUE(Same(BmpAt(b, 30, 0), Expected(kBarYuv[6])));
    EXPECT_TRUE(Same(BmpAt(b, W - 1, H / 2), Expected(kBarYuv[5])));
    // The column works out as 4 * 66 / 8 + 2 = 35, inside bar 4, which covers columns 32 to 39.
    EXPECT_TRUE(Same(BmpAt(b, 4 * W / 8 + 2, H / 2), Expected(kBarYuv[4])));
    EXPECT_TRUE(Same(BmpAt(b, 30, H - 1), Expected(kBarYuv[5])));
    int white = 0;
    for (int y = 4; y < 24; y++)
      for (int x = 4; x < 20; x++) white += Same(BmpAt(b, x, y), Rgb{255, 255, 255});
    EXPECT_GT(white, 5) << "the OSD text is in the snapshot";
    for (size_t i = 0; i < (size_t)H; i++) {
      const char *pad = b.bytes.data() + 54 + i * row + W * 3;
      EXPECT_EQ(0, pad[0] | pad[1]) << "row padding";
    }
  }
}

TEST_F(RenderTest, SnapshotIsCheckedByFfprobeWhenPresent) {
  if (access("/usr/bin/ffprobe", X_OK) != 0) GTEST_SKIP() << "no ffprobe";
  TempRoot root;
  Window win(120, 90);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 128, 96));
  const Picture p = Bars(128, 96);
  const std::string path = root.dir + "/snap.bmp";
  {
    Drawer d(r, p);
    ASSERT_TRUE(r.Snapshot(path.c_str()));
  }
  const std::string out = root.dir + "/probe.txt";
  pid_t pid = fork();
  if (pid == 0) {
    FILE *f = freopen(out.c_str(), "w", stdout);
    (void)f;
    // The program is started directly and not through a shell, so the path needs no quoting. Its
    // output goes to the file because stdout was reopened just before.
    execl("/usr/bin/ffprobe", "ffprobe", "-v", "error", "-show_entries",
          "stream=codec_name,width,height,pix_fmt", "-of", "compact", path.c_str(), (char *)nullptr);
    // Reached only when ffprobe could not be started. Leaving by _exit keeps the child from
    // running the test program's exit handlers or flushing its copied buffers, and 127 makes the
    // parent's status check fail.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string probe = ReadFileBytes(out);
  EXPECT_NE(std::string::npos, probe.find("codec_name=bmp")) << probe;
  EXPECT_NE(std::string::npos, probe.find("width=128")) << probe;
  EXPECT_NE(std::string::npos, probe.find("height=96")) << probe;
  EXPECT_NE(std::string::npos, probe.find("bgr24")) << probe;
}

TEST_F(RenderTest, SnapshotWithoutADrawnPictureFailsAndLeavesTheNewFileEmpty) {
  TempRoot root;
  Window win(64, 48);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 64, 48));
  // No thread draws here, so the snapshot can only run out its wait. A short one keeps the test
  // quick.
  r.SetSnapshotWaitMs(30);
  const std::string path = root.dir + "/none.bmp";
  EXPECT_FALSE(r.Snapshot(path.c_str()));
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0, st.st_size);
  // A later picture does not write into the abandoned file.
  ASSERT_EQ(0, Draw(r, Bars(64, 48)));
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0, st.st_size);
}

// Whether some process holds a lock on the file, as /proc/locks lists it
// ("1: FLOCK ADVISORY WRITE pid maj:min:inode start end").
bool FileIsLocked(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  // The colon before the number and the space after it make the whole inode field match, so inode
  // 123 is not found inside 5123 or 1234.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find(inode) != std::string::npos) return true;
  return false;
}

TEST_F(RenderTest, SnapshotIntoAFileAnotherSnapshotHoldsFails) {
  TempRoot root;
  Window win(64, 48);
  CRender first, second;
  ASSERT_TRUE(first.Open(win.w, 64, 48));
  ASSERT_TRUE(second.Open(win.w, 64, 48));
  first.SetSnapshotWaitMs(10000);
  const std::string path = root.dir + "/same.bmp";
  // -1 means the snapshot is still waiting, as its own results are 0 and 1.
  std::atomic<int> first_result{-1};
  std::thread waiter([&] { first_result = first.Snapshot(path.c_str()); });
  // The first holds the file's lock until a picture is drawn. The file is
  // made before it is locked, so the test waits for the lock itself (read
  // from the kernel's list, which takes none).
  ASSERT_TRUE(WaitFor([&] { return FileIsLocked(path); }, kWaitContentMs));
  // The second is served by its own drawing thread, so only the lock can
  // make it fail.
  const Picture p = Bars(64, 48);
  bool refused = false;
  {
    Drawer d(second, p);
    for (int i = 0; i < 100 && !refused; i++) refused = !second.Snapshot(path.c_str());
  }
  EXPECT_TRUE(refused);
  // Drawing happens inside the polled condition, so pictures keep coming until the first snapshot
  // has taken one and returned. The refused attempts of the second must not have spoiled it, which
  // the final check for TRUE confirms.
  ASSERT_TRUE(WaitFor([&] { Draw(first, p); return first_result.load() != -1; }, kWaitContentMs));
  waiter.join();
  EXPECT_EQ(TRUE, first_result.load());
}

TEST_F(RenderTest, SnapshotOverALongerFileCutsItToTheBmp) {
  TempRoot root;
  const std::string path = root.dir + "/old.bmp";
  { std::ofstream(path) << std::string(100000, 'x'); }
  Window win(64, 48);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 64, 48));
  const Picture p = Bars(64, 48);
  {
    Drawer d(r, p);
    ASSERT_TRUE(r.Snapshot(path.c_str()));
  }
  Bmp b;
  ASSERT_TRUE(ReadBmp(path, &b));
  EXPECT_EQ(b.bytes.size(), b.file.bfSize);
  // At width 64 a row takes 192 bytes, already a multiple of four, so there is no padding: 54 +
  // 192 * 48 = 9270 bytes in place of the old 100000.
  EXPECT_EQ(54u + 64 * 3 * 48, b.file.bfSize);
}

TEST_F(RenderTest, SnapshotPathsThatClimbOutOrNameNoFileAreRefused) {
  TempRoot root;
  Window win(64, 48);
  CRender r;
  ASSERT_TRUE(r.Open(win.w, 64, 48));
  r.SetSnapshotWaitMs(30);
  // Two paths climb with "..", once behind a folder that does not exist and once directly. The
  // third ends in a separator and the last is empty, so neither names a file.
  for (const std::string &p : {root.dir + "\\a\\..\\..\\x.bmp", root.dir + "/../x.bmp",
                               root.dir + "\\dir\\", std::string()}) {
    EXPECT_FALSE(r.Snapshot(p.c_str())) << p;
  }
  EXPECT_FALSE(r.Snapshot(nullptr));
  struct stat st {};
  // The first path passes through folder "a" before it climbs. That folder must not exist
  // afterwards, so the whole path has to be judged before any folder is made.
  EXPECT_NE(0, stat((root.dir + "/a").c_str(), &st)) << "no folder made for a refused path";
}

}  // namespace
