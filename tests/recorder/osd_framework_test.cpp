// On-screen display framework: the geometry of each output, the refresh of
// the work page into both layers, the clipped primitives, the pointer's
// clamping and work-page mapping, the window lookup under the pointer and
// the time-stamp bitmaps of the encoded channels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "platform/fb.h"
#include "platform/root.h"
#include "platform/vpp_region.h"
#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_cursor.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"
#include "recorder/osd/osd_timestamp.h"
#include "tests/recorder/mpp_fixture.h"
#include "tests/support/fb_pixels.h"

namespace {

// These tests need no video start-up: OSD_Init works directly on the simulated frame buffer. Px
// reads any page of a layer, while ShownPixel reads the page on the screen.
class Osd : public MppTest {
 protected:
  // Sets up the OSD for output (0 VGA, 1 TV), VGA mode and standard.
  void Init(int output, int vga_mode, int standard) {
    // Output, standard and VGA mode must be stored before OSD_Init, which derives the whole
    // geometry from them.
    gp_state_thread->state_main.OsdOutput = (uint8_t)output;
    gp_state_thread->state_main.VideoType = (uint32_t)standard;
    gp_setup_param->Display.VGAMode = (uint8_t)vga_mode;
    ASSERT_EQ(OSD_Init("/dev/fb1"), 1);
  }
  // Pixel of a layer's page.
  static uint16_t Px(int layer, int page, int x, int y) {
    FbGeometry g;
    EXPECT_EQ(Fb_GetGeometry(layer, &g), 1);
    // The pages of a layer lie one below the other, and the two layers differ in page height. On
    // an 800 x 600 layer page 2 starts at row 1200.
    const OsdDispInfo &d = layer == 1 ? mDisp_info : mDisp_info_G2;
    uint16_t v;
    std::memcpy(&v, Fb_Memory(layer) + ((size_t)page * d.height + y) * g.line_length + (size_t)x * 2, 2);
    return v;
  }
};

// Screen size, work page size, margins, menu origin and motion rows expected for one output,
// followed by the size of surface 2.
struct GeometryCase {
  int output, vga_mode, standard;
  uint16_t w, h, ww, wh, mx, my, menu_x, menu_y, motion_rows;
  uint32_t work_surface_w, work_surface_h;
};

TEST_F(Osd, InitGivesTheTabledGeometryForEveryOutput) {
  // On VGA the work page stays 800 x 600 in all modes. On TV it is 720 x 576 even in NTSC, where
  // the screen has 480 rows. The motion rows follow the standard (18 PAL, 15 NTSC) on VGA as well.
  const GeometryCase cases[] = {
      {0, 7, 1, 800, 600, 800, 600, 0, 0, 75, 40, 18, 800, 600},
      {0, 8, 1, 1024, 768, 800, 600, 0, 0, 75, 40, 18, 1024, 768},
      {0, 9, 0, 1280, 1024, 800, 600, 0, 0, 75, 40, 15, 1280, 1024},
      {0, 3, 1, 800, 600, 800, 600, 0, 0, 75, 40, 18, 800, 600},  // unknown mode: 800 x 600
      {1, 8, 1, 720, 576, 720, 576, 35, 28, 35, 28, 18, 720, 576},
      {1, 8, 0, 720, 480, 720, 576, 35, 28, 35, 28, 15, 720, 576},
      {5, 8, 1, 1024, 768, 800, 600, 0, 0, 75, 40, 18, 1024, 768},  // other output select is VGA
  };
  for (const GeometryCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "output " << c.output << " mode " << c.vga_mode << " std " << c.standard);
    // Clears what the previous case left in the layers, so each geometry comes from its own
    // OSD_Init.
    Fb_ResetAll();
    Init(c.output, c.vga_mode, c.standard);
    EXPECT_EQ(mDisp_info.width, c.w);
    EXPECT_EQ(mDisp_info.height, c.h);
    EXPECT_EQ(mDisp_info.work_width, c.ww);
    EXPECT_EQ(mDisp_info.work_height, c.wh);
    EXPECT_EQ(mDisp_info.margin_x, c.mx);
    EXPECT_EQ(mDisp_info.margin_y, c.my);
    EXPECT_EQ(mDisp_info.shown_page.load(), 0);
    EXPECT_EQ(MenuStartX, c.menu_x);
    EXPECT_EQ(MenuStartY, c.menu_y);
    EXPECT_EQ(MotionAreaRows, c.motion_rows);
    // Whole-number division: 800 / 22 gives 36 and 720 / 22 gives 32; a height of 600 gives 33
    // with 18 rows and 40 with 15.
    EXPECT_EQ(MotionCellWidth, c.ww / 22);
    EXPECT_EQ(MotionCellHeight, c.wh / c.motion_rows);
    EXPECT_EQ(OsdSurface[2].u32Width, c.work_surface_w);
    EXPECT_EQ(OsdSurface[2].u32Height, c.work_surface_h);
    // Page 1 follows page 0 directly at two bytes per pixel, for example 960000 bytes at 800 x
    // 600.
    EXPECT_EQ(OsdSurface[1].u32PhyAddr - OsdSurface[0].u32PhyAddr, 2u * c.w * c.h);
    EXPECT_EQ(finfo.line_length, 2u * c.w);
    // Output 5 from the table must have been replaced by a valid select, not only treated like
    // VGA.
    EXPECT_LE(gp_state_thread->state_main.OsdOutput.load(), 1);
    // The second layer keeps the TV size even when the main output is VGA.
    EXPECT_EQ(mDisp_info_G2.width, 720);
    EXPECT_EQ(mDisp_info_G2.height, c.standard == 1 ? 576 : 480);
    EXPECT_EQ(gp_state_thread->state_main.OsdLayerFd.load(), 1);
  }
}

TEST_F(Osd, RefreshShowsTheWorkPageScaledOnBothLayersAndTogglesThePage) {
  Init(0, 8, 1);  // 1024 x 768, work area 800 x 600
  // Drawing calls write to the page named by CurOnShow, so it is set before the first of them.
  CurOnShow = OSD_PAGE_WORK;
  OSD_FB_DrawRect(400, 300, 80, 60, (int)finfo.line_length, OSD_COLOR_RED);
  ASSERT_EQ(OSD_TDE_RefreshPage(OSD_REFRESH_MENU), 0);
  // A refresh fills the page that is not shown and then switches the number. The screen itself
  // changes only with the pan that follows.
  EXPECT_EQ(mDisp_info.shown_page.load(), 1);
  ASSERT_EQ(OSD_FB_PanDisplay(OsdFbFd), 0);
  // 800 x 600 -> 1024 x 768: the rectangle lies at 512..614, 384..460.
  EXPECT_EQ(ShownPixel(1, 513, 385), OSD_COLOR_RED);
  EXPECT_EQ(ShownPixel(1, 613, 459), OSD_COLOR_RED);
  EXPECT_EQ(ShownPixel(1, 510, 385), 0);
  EXPECT_EQ(ShownPixel(1, 616, 385), 0);
  // Second layer: the 800 x 600 area into (28, 19, 677, 554).
  const int gx = 28 + 401 * 677 / 800, gy = 19 + 301 * 554 / 600;
  EXPECT_EQ(ShownPixel(2, gx, gy), OSD_COLOR_RED);
  EXPECT_EQ(ShownPixel(2, 28 + 399 * 677 / 800 - 1, gy), 0);
  EXPECT_EQ(Px(2, OSD_PAGE_WORK, gx, gy), OSD_COLOR_RED) << "kept for the software cursor";
  ASSERT_EQ(OSD_TDE_RefreshPage(OSD_REFRESH_FULL), 0);
  EXPECT_EQ(mDisp_info.shown_page.load(), 0);
  ASSERT_EQ(OSD_FB_PanDisplay(OsdFbFd), 0);
  // The rectangle is back at its work-page place, 400 to 479 by 300 to 359, so (513, 385), red
  // after the menu refresh, is now clear.
  EXPECT_EQ(ShownPixel(1, 401, 301), OSD_COLOR_RED) << "full kind copies unscaled";
  EXPECT_EQ(ShownPixel(1, 513, 385), 0);
}

TEST_F(Osd, UnknownRefreshKindIsRefusedBeforeTheShownPageChanges) {
  Init(0, 7, 1);
  // Values on both sides of the valid range. Both page numbers are checked after each call,
  // because a switch before the refusal would show an undrawn page.
  for (int type : {0, 5, -1, 99}) {
    EXPECT_EQ(OSD_TDE_RefreshPage(type), -1);
    EXPECT_EQ(mDisp_info.shown_page.load(), 0);
    EXPECT_EQ(mDisp_info_G2.shown_page.load(), 0);
  }
  EXPECT_EQ(OSD_FB_PanDisplayG2(0), 0);
  EXPECT_EQ(OSD_FB_PanDisplayG2(-1), 0);
  EXPECT_EQ(OSD_FB_PanDisplay(7), -1);
}

TEST_F(Osd, MenuRefreshOnTvShrinksIntoTheSafeArea) {
  Init(1, 8, 1);  // PAL: 720 x 576 work area into (35, 28, 650, 520)
  CurOnShow = OSD_PAGE_WORK;
  // The whole work page is filled so that the edges of its image can be found: it covers columns
  // 35 to 684 and rows 28 to 547, and the pixels just outside stay clear.
  OSD_FB_DrawRect(0, 0, 720, 576, (int)finfo.line_length, OSD_COLOR_BLUE);
  ASSERT_EQ(OSD_TDE_RefreshPage(OSD_REFRESH_MENU), 0);
  ASSERT_EQ(OSD_FB_PanDisplay(OsdFbFd), 0);
  EXPECT_EQ(ShownPixel(1, 34, 100), 0);
  EXPECT_EQ(ShownPixel(1, 35, 28), OSD_COLOR_BLUE);
  EXPECT_EQ(ShownPixel(1, 684, 547), OSD_COLOR_BLUE);
  EXPECT_EQ(ShownPixel(1, 685, 300), 0);
  EXPECT_EQ(ShownPixel(1, 300, 548), 0);
}

TEST_F(Osd, FrameAndClearFollowTheirRectanglesAndStayInsideThePage) {
  Init(0, 7, 1);
  CurOnShow = 0;
  OSD_FB_DrawFrame(10, 10, 100, 50, (int)finfo.line_length, OSD_COLOR_WHITE, 2);
  // Width and height are measured between the outer sides' starting pixels, and the thickness is
  // added: the frame reaches x 10 + 100 + 1 = 111 and y 10 + 50 + 1 = 61.
  for (int x = 10; x <= 111; x++) {
    EXPECT_EQ(Px(1, 0, x, 10), OSD_COLOR_WHITE);
    EXPECT_EQ(Px(1, 0, x, 61), OSD_COLOR_WHITE);
  }
  for (int y = 10; y <= 59; y++) {
    for (int x : {10, 11, 110, 111}) EXPECT_EQ(Px(1, 0, x, y), OSD_COLOR_WHITE) << x << "," << y;
    // Rows 10 and 11 are the top side itself; from row 12 on the inside has to be empty.
    if (y >= 12) {
      EXPECT_EQ(Px(1, 0, 12, y), 0);
    }
    EXPECT_EQ(Px(1, 0, 112, y), 0);
  }
  // A frame on the last row and column of page 0 never reaches page 1.
  OSD_FB_DrawFrame(699, 549, 100, 50, (int)finfo.line_length, OSD_COLOR_RED, 2);
  for (int x = 0; x < 800; x++) ASSERT_EQ(Px(1, 1, x, 0), 0);
  EXPECT_EQ(Px(1, 0, 799, 599), OSD_COLOR_RED);
  // A copy of all three pages. Clearing page 3 or -1 must leave each byte as it was.
  std::vector<uint8_t> before(Fb_Memory(1), Fb_Memory(1) + 3 * 800 * 600 * 2);
  OSD_FB_ClearPage(3);
  OSD_FB_ClearPage(-1);
  EXPECT_EQ(std::memcmp(before.data(), Fb_Memory(1), before.size()), 0);
  OSD_FB_ClearPage(0);
  EXPECT_EQ(Px(1, 0, 10, 10), 0);
}

TEST_F(Osd, ImagesAreCopiedAndBlittedWithTheirTransparentPixelsKeyedOut) {
  Init(0, 7, 1);
  const OSD_IMAGE *img = OSD_GetImage(OSD_IMAGE_BUTTON, 80, 36);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(OSD_GetImage(OSD_IMAGE_BUTTON, 0, 36), nullptr);
  TDE_SURFACE s{};
  // Three pages of 600 lines come first, so the image is stored right behind them and cannot
  // overwrite a visible page.
  s.u32PhyAddr = OsdPhyBase + 3 * finfo.line_length * 600;  // first off-screen byte
  ASSERT_EQ(OSD_TDE_LoadImage(img, &s, OSD_VirtOf(s.u32PhyAddr)), 0);
  EXPECT_EQ(s.u32Width, 80u);
  EXPECT_EQ(s.u32Stride, 160u);
  CurOnShow = OSD_PAGE_WORK;
  // Copies are collected in a job and carried out when it ends, so the pixel is read only after
  // OSD_End_Job.
  const int job = OSD_Begin_Job();
  ASSERT_GE(job, 0);
  ASSERT_EQ(OSD_TDE_QuickCopy(s, 100, 100, job), 0);
  ASSERT_EQ(OSD_End_Job(job), 0);
  // The image was placed at (100, 100), so page pixel (140, 118) is column 40, row 18 of the
  // picture, which is 80 pixels wide.
  EXPECT_EQ(Px(1, 2, 140, 118), img->data[18 * 80 + 40]);
  // A copy reaching past the page is refused and cancels the job.
  const int job2 = OSD_Begin_Job();
  // 780 + 80 = 860 is past the page width of 800. The failed copy makes the end of the job fail as
  // well.
  EXPECT_EQ(OSD_TDE_QuickCopy(s, 780, 100, job2), -1);
  EXPECT_EQ(OSD_End_Job(job2), -1);
}

TEST_F(Osd, CursorMovesClampAndMapToWorkPageCoordinates) {
  struct Case {
    int output, vga_mode, in_x, in_y, out_x, out_y, work_x, work_y;
  };
  // Clamped to the screen first, then mapped to the work page. On PAL TV x becomes 35, the left
  // margin, hence 0, and y gives (300 - 28) * 576 / 520 = 301. On 1280 x 1024, x 2000 becomes 1280
  // and maps to 800.
  const Case cases[] = {
      {1, 8, 10, 300, 35, 300, 0, 301},     // PAL TV: left margin
      {0, 8, 512, 384, 512, 384, 400, 300},  // VGA 1024 x 768 centre
      {0, 9, 2000, 512, 1280, 512, 800, 300},  // right edge, not a corner
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.in_x << "," << c.in_y);
    Fb_ResetAll();
    Init(c.output, c.vga_mode, 1);
    ASSERT_EQ(OSD_FB_InitCursorLayer("/dev/fb4"), 4);
    int x = c.in_x, y = c.in_y;
    // The call writes the clamped position back through its pointers, and that is what the next
    // two lines check.
    ASSERT_EQ(osd_set_cursor(&x, &y), 0);
    EXPECT_EQ(x, c.out_x);
    EXPECT_EQ(y, c.out_y);
    EXPECT_EQ(gp_state_thread->state_input.MouseX.load(), c.work_x);
    EXPECT_EQ(gp_state_thread->state_input.MouseY.load(), c.work_y);
    FbGeometry g;
    ASSERT_EQ(Fb_GetGeometry(4, &g), 1);
    // The cursor layer itself moves in screen coordinates; only MouseX and MouseY use those of the
    // work page.
    EXPECT_EQ(g.origin_x, c.out_x);
    EXPECT_EQ(g.width, 32u);
  }
  // A clamped corner keeps the previous work-page position.
  Fb_ResetAll();
  Init(1, 8, 1);
  ASSERT_EQ(OSD_FB_InitCursorLayer("/dev/fb4"), 4);
  // Values that no mapping of the coming move would give. Point (10, 600) is outside in both
  // directions and is clamped to (35, 28 + 520 = 548), so they must survive.
  gp_state_thread->state_input.MouseX = 7;
  gp_state_thread->state_input.MouseY = 9;
  int x = 10, y = 600;
  ASSERT_EQ(osd_set_cursor(&x, &y), 0);
  EXPECT_EQ(x, 35);
  EXPECT_EQ(y, 548);
  EXPECT_EQ(gp_state_thread->state_input.MouseX.load(), 7);
  EXPECT_EQ(gp_state_thread->state_input.MouseY.load(), 9);
  OSD_FB_CloseCursorLayer();
  EXPECT_EQ(osd_set_cursor(&x, &y), -1);
}

TEST_F(Osd, ArrowOnTheSecondLayerFollowsThePointer) {
  Init(0, 8, 1);
  ASSERT_EQ(OSD_FB_InitCursorLayer("/dev/fb4"), 4);
  int x = 0, y = 0;
  ASSERT_EQ(osd_set_cursor(&x, &y), 0);
  // The arrow is drawn into the page of the second layer that is on show, so its number is read
  // after the move.
  const int page = mDisp_info_G2.shown_page.load();
  // Pointer (0, 0) corresponds to (28, 19) on this layer, where the scaled area begins. The tested
  // pixel is one to the right and three below that tip.
  EXPECT_EQ(Px(2, page, 29, 22), OSD_COLOR_WHITE) << "inside of the arrow below its tip";
  EXPECT_EQ(Px(2, page, 40, 40), 0);
  x = 1024, y = 768;  // the arrow at the bottom-right edge is cut, not refused
  EXPECT_EQ(osd_set_cursor(&x, &y), 0);
}

TEST_F(Osd, CursorPictureLargerThanTheLayerIsCutToIt) {
  Init(0, 7, 1);
  // 40 rows of 100 bytes: more rows and longer rows than the 32 x 32 layer.
  std::vector<uint8_t> file(16 + 40 * 100, 0x11);
  const uint32_t head[4] = {0, 0, 40, 100};
  std::memcpy(file.data(), head, sizeof head);
  // The fresh data root has no such directory, and the picture must be in place before the cursor
  // layer is set up.
  std::filesystem::create_directories(Root_Path("/home/res"));
  std::ofstream(Root_Path(OSD_CURSOR_PICTURE), std::ios::binary).write((const char *)file.data(), (long)file.size());
  ASSERT_EQ(OSD_FB_InitCursorLayer("/dev/fb4"), 4);
  FbGeometry g;
  ASSERT_EQ(Fb_GetGeometry(4, &g), 1);
  const uint8_t *mem = Fb_Memory(4);
  // A layer row holds 32 pixels of two bytes, so byte 63 of row 31 is the last one inside. It must
  // be filled, and the bytes after row 31 must not.
  EXPECT_EQ(mem[31 * g.line_length + 63], 0x11);
  for (size_t i = 32 * g.line_length; i < g.smem_len; i++) ASSERT_EQ(mem[i], 0) << i;
}

TEST_F(Osd, GridAndFramesLieAtTheirCoordinatesOnTheTv) {
  Init(1, 8, 1);  // 720 x 576
  CurOnShow = OSD_PAGE_WORK;
  // 84 is no known split and returns 0; 85 is drawn and returns 1.
  EXPECT_EQ(OSD_DrawSplitGrid(84), 0);
  EXPECT_EQ(OSD_DrawSplitGrid(85), 1);
  for (int y : {0, 191, 382, 573})
    for (int dy = 0; dy < 3; dy++) EXPECT_EQ(Px(1, 2, 100, y + dy), OSD_COLOR_WHITE) << y + dy;
  for (int x : {0, 239, 478, 718})
    for (int dx = 0; dx < 2; dx++) EXPECT_EQ(Px(1, 2, x + dx, 100), OSD_COLOR_WHITE) << x + dx;
  EXPECT_EQ(Px(1, 2, 100, 190), 0);
  OSD_FB_ClearPage(2);
  gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode = SPLIT_16;
  // Index 13 counts from 0: column 13 % 4 = 1, row 13 / 4 = 3 of the sixteen windows. The far
  // sides lie at 179 + 180 = 359 and 429 + 144 = 573.
  OSD_DrawChannelFrame(13, OSD_COLOR_RED);  // (179, 429, 180, 144)
  EXPECT_EQ(Px(1, 2, 179, 429), OSD_COLOR_RED);
  EXPECT_EQ(Px(1, 2, 178, 429), 0);
  EXPECT_EQ(Px(1, 2, 359, 573), OSD_COLOR_RED);
  EXPECT_EQ(Px(1, 2, 361, 500), 0);
}

TEST_F(Osd, WindowUnderThePointerFollowsTheSplitRows) {
  Init(1, 8, 1);  // work page 720 x 576
  auto at = [](int x, int y) {
    gp_state_thread->state_input.MouseX = x;
    gp_state_thread->state_input.MouseY = y;
  };
  gp_state_thread->state_main.MainState = MAIN_IDLE;
  // The main output is TV here, so the lookup uses entry 1 of LiveDisplay.
  gp_state_thread->state_sysmanage.LiveDisplay[1].SplitMode = SPLIT_9;
  gp_state_thread->state_sysmanage.LiveDisplay[1].CurChannel = 1;
  // Cells are 240 x 192. The windows are numbered from 1, so row 0, column 1 is window 2.
  at(240, 192);  // row 0 includes its lower edge, column 1 starts at 240
  EXPECT_EQ(OSD_GetWindowAtCursor(), 2);
  at(100, 600);  // below the last row: row n
  EXPECT_EQ(OSD_GetWindowAtCursor(), 3 * 3 + 1);
  gp_state_thread->state_sysmanage.LiveDisplay[1].SplitMode = SPLIT_1;
  // The sixteen cells are 180 x 144, which puts x 200 in column 1 of row 0.
  at(200, 100);  // one window counts as sixteen cells
  EXPECT_EQ(OSD_GetWindowAtCursor(), 2);
  gp_state_thread->state_main.MainState = MAIN_PLAYBACK;
  // In playback the split and group come from state_dec instead of LiveDisplay. Cells are 360 x
  // 288, so (400, 300) is row 1, column 1, and group 1 adds four windows: 2 + 4 + 1 + 1 = 8.
  gp_state_thread->state_dec.split_mode = SPLIT_4;
  gp_state_thread->state_dec.DecQuadGroup = 1;
  at(400, 300);
  EXPECT_EQ(OSD_GetWindowAtCursor(), 1 * 2 + 4 + 1 + 1);
  // The live lookup answers for the main output and leaves the output select.
  gp_state_thread->state_main.MainState = MAIN_IDLE;
  gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode = SPLIT_1;
  // The pointer is still at (400, 300). A single live window is reported as 1 here, not split into
  // sixteen cells.
  EXPECT_EQ(OSD_GetLiveWindowAtCursor(), 1);
  EXPECT_EQ(gp_state_thread->state_main.OsdOutput.load(), 1);
}

// Expected bitmap of a text drawn glyph by glyph from the font tables.
std::vector<uint16_t> Expected(const char *text) {
  // Starts as zeros: cells behind the end of the text hold neither foreground nor background
  // colour.
  std::vector<uint16_t> bm(OSD_TIME_WIDTH * OSD_TIME_HEIGHT, 0);
  const uint8_t *font = pfont8X16.load();
  // 19 is the length of a full date and time such as "2007/08/09 03:04:05".
  for (int k = 0; text[k] && k < 19; k++) {
    // The font has 16 bytes per character, one per row, with the leftmost pixel in the highest
    // bit.
    for (int r = 0; r < 16; r++)
      for (int c = 0; c < 8; c++)
        bm[r * OSD_TIME_WIDTH + k * 8 + c] =
            (font[(uint8_t)text[k] * 16 + r] >> (7 - c)) & 1 ? OSD_TIME_FG : OSD_TIME_BG;
  }
  return bm;
}

TEST_F(Osd, BurnedInTimeStampShowsTheClockInEachDateFormat) {
  Init(0, 7, 1);
  struct tm t{};
  // Years count from 1900 and months from 0, so this is 9 August 2007. Day and month differ, so
  // swapped fields would be noticed.
  t.tm_year = 107;
  t.tm_mon = 7;
  t.tm_mday = 9;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  {
    // The clock is shared state under this mutex. The block ends the lock before the regions are
    // created and updated.
    std::lock_guard<std::mutex> lock(gp_state_thread->state_input.TimeMutex);
    gp_state_thread->state_input.CurTm = t;
  }
  // Channel 2 is the one whose region is read back below.
  gp_setup_param->Record.RecBasic[2].Resolution = 1;  // CIF
  int handles[STATE_CHANNELS + 2];
  static REGION_CTRL_PARAM_U records[STATE_CHANNELS + 2];
  ASSERT_EQ(OSD_CreateTimeRegions(handles, records), 0);
  const char *texts[] = {"2007/08/09 03:04:05", "09/08/2007 03:04:05", "08/09/2007 03:04:05"};
  for (int format = 0; format < 3; format++) {
    gp_setup_param->System.DateFormat = (uint32_t)format;
    // The same handles and records go through creation and each update; the regions are redrawn,
    // not created again.
    ASSERT_EQ(OSD_UpdateTimeRegions(handles, records), 0);
    char text[32];
    OSD_FormatTime(t, format, text, sizeof text);
    // The text is checked by itself first, so a wrong bitmap can be told from a wrong format.
    EXPECT_STREQ(text, texts[format]);
    std::vector<uint16_t> got(OSD_TIME_WIDTH * OSD_TIME_HEIGHT);
    VppRegionView v;
    ASSERT_EQ(Vpp_RegionOfIndex(2, &v, got.data(), (uint32_t)got.size()), 1);
    EXPECT_EQ(v.x, 96);
    EXPECT_EQ(v.shown, 1);
    EXPECT_EQ(got, Expected(texts[format])) << texts[format];
  }
  gp_setup_param->System.DateFormat = 7;  // unknown: blank bitmap
  ASSERT_EQ(OSD_UpdateTimeRegions(handles, records), 0);
  // Filled with 1 so that the zeros expected below must have come from the region.
  std::vector<uint16_t> got(OSD_TIME_WIDTH * OSD_TIME_HEIGHT, 1);
  ASSERT_EQ(Vpp_RegionOfIndex(0, nullptr, got.data(), (uint32_t)got.size()), 1);
  EXPECT_EQ(got, std::vector<uint16_t>(got.size(), 0));
  EXPECT_EQ(OSD_DestroyTimeRegions(handles), 0);
  // The lookup reports 0 once the regions are destroyed.
  EXPECT_EQ(Vpp_RegionOfIndex(0, nullptr, nullptr, 0), 0);
}

TEST_F(Osd, TimeTextRendererMovesThePenAndStopsAtTheEndAndTheWidth) {
  Init(0, 7, 1);
  std::vector<uint16_t> bm(OSD_TIME_WIDTH * OSD_TIME_HEIGHT, 0);
  auto column_ink = [&](int x) {
    int n = 0;
    for (int r = 0; r < 16; r++) n += bm[r * OSD_TIME_WIDTH + x] == OSD_TIME_FG;
    return n;
  };
  // The literal is split because "\x01B" would be read as one longer hex escape. The invalid byte
  // after A still takes 8 pixels, so B starts at x 16.
  OSD_RenderTimeText(OSD_TIME_FG, 0, "A\x01" "B", bm.data(), OSD_TIME_WIDTH * 2);
  std::vector<uint16_t> b(bm.size(), 0);
  OSD_RenderTimeText(OSD_TIME_FG, 0, "B", b.data(), OSD_TIME_WIDTH * 2);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 8; c++) EXPECT_EQ(bm[r * OSD_TIME_WIDTH + 16 + c], b[r * OSD_TIME_WIDTH + c]);
  // A leading invalid byte does not move the pen; a lead byte before a
  // plain byte or the terminator is not a character.
  std::fill(bm.begin(), bm.end(), 0);
  // Here the invalid byte comes first and takes no room, so the result equals a B drawn at x 0.
  OSD_RenderTimeText(OSD_TIME_FG, 0, "\x01" "B", bm.data(), OSD_TIME_WIDTH * 2);
  EXPECT_EQ(bm, b);
  std::fill(bm.begin(), bm.end(), 0);
  OSD_RenderTimeText(OSD_TIME_FG, 0, "\xD6", bm.data(), OSD_TIME_WIDTH * 2);
  EXPECT_EQ(bm, std::vector<uint16_t>(bm.size(), 0));
  // GB2312 glyph, and an out-of-table code drawn as the first glyph.
  std::fill(bm.begin(), bm.end(), 0);
  // The two bytes form a single character 16 pixels wide, so its ink is counted over columns 0 to
  // 15.
  OSD_RenderTimeText(OSD_TIME_FG, 0, "\xD6\xD0", bm.data(), OSD_TIME_WIDTH * 2);
  int ink = 0;
  for (int x = 0; x < 16; x++) ink += column_ink(x);
  EXPECT_GT(ink, 20);
  std::vector<uint16_t> first(bm.size(), 0), high(bm.size(), 0);
  OSD_RenderTimeText(OSD_TIME_FG, 0, "\xA1\xA1", first.data(), OSD_TIME_WIDTH * 2);
  OSD_RenderTimeText(OSD_TIME_FG, 0, "\xFF\xFF", high.data(), OSD_TIME_WIDTH * 2);
  EXPECT_EQ(first, high);
  // A text wider than the region is cut at its width (a 40-pixel region).
  std::vector<uint16_t> narrow(20 * 16 + 64, 0x1234);
  std::fill(narrow.begin(), narrow.begin() + 20 * 16, 0);
  OSD_RenderTimeText(OSD_TIME_FG, OSD_TIME_BG, "2007/08/09 03:04:05", narrow.data(), 40);
  for (size_t i = 20 * 16; i < narrow.size(); i++) ASSERT_EQ(narrow[i], 0x1234);
}

}  // namespace

namespace {

TEST_F(Osd, TitlePicturesCarryTheLanguagesTextCentred) {
  Init(0, 7, 1);
  // The texts must be loaded first: both the title pictures and the width computed below come from
  // them.
  ASSERT_EQ(languageTypeTotalInit(&languageTotalType), 1);
  for (int language : {LANGUAGE_CHINESE, LANGUAGE_ENGLISH}) {
    const OSD_IMAGE *img = OSD_GetTitleImage(language, 48, 650, 36);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->stride, 1300u);
    // Twelve pixels per byte fits both languages, since a Chinese character has two bytes and is
    // 24 pixels wide.
    const int tw = (int)std::strlen(languageTotalType.texts[language][48]) * 12;
    int inside = 0, outside = 0;
    for (int y = 0; y < 36; y++) {
      for (int x = 0; x < 650; x++) {
        if (img->data[y * 650 + x] != OSD_COLOR_WHITE) continue;
        // The text is centred in both directions: 24 rows in a height of 36 leave 6 above and
        // below, hence rows 6 to 29.
        const bool in_text = x >= (650 - tw) / 2 && x < (650 + tw) / 2 && y >= 6 && y < 30;
        (in_text ? inside : outside)++;
      }
    }
    EXPECT_GT(inside, 50) << language;
    EXPECT_EQ(outside, 0) << language;
  }
  // A language without title pictures and a width of 0 both give no image, so callers have to
  // expect a null pointer.
  EXPECT_EQ(OSD_GetTitleImage(LANGUAGE_RUSSIAN, 48, 650, 36), nullptr);
  EXPECT_EQ(OSD_GetTitleImage(LANGUAGE_ENGLISH, 48, 0, 36), nullptr);
}

}  // namespace
