// Time-stamp regions of the encoded channels and the renderer of their
// 152 x 16 bitmaps from the 8 x 16 and 16 x 16 fonts of the text library.
// Entered by the input thread only; the bitmap buffer belongs to it. Never
// reads past a text's terminator nor writes past a bitmap row.
#include "recorder/osd/osd_timestamp.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "recorder/core/state_thread.h"

namespace {

constexpr uint32_t kRegionFormat = 8;
constexpr size_t kTimeBitmapBytes = OSD_TIME_WIDTH * OSD_TIME_HEIGHT * 2;  // 5632
constexpr int kGbLastOffset = 261697;  // offsets above fall back to the first glyph
// Glyphs take 32 bytes each, 94 to a lead byte; the bias puts the first character, bytes 0xA1
// 0xA1, at offset 0. Bytes 0xB0 0xA1 give (176 x 94 + 161) x 32 - 489440 = 45120, glyph 1410.
constexpr int kGbOffsetBias = 489440;  // (161 x 94 + 161) x 32
uint16_t g_time_bitmap[OSD_TIME_WIDTH * OSD_TIME_HEIGHT];  // input thread only
static_assert(sizeof g_time_bitmap == kTimeBitmapBytes);

// Read anew by create, update and destroy, so the number of inputs must not change while the
// regions exist. The callers' arrays need this many entries; without the state thread that is just
// the two extra regions.
int OSD_RegionCount() {
  const int inputs = gp_state_thread ? gp_state_thread->state_main.DevInfo.VideoInNum : 0;
  return inputs + OSD_TIME_EXTRA_REGIONS;
}

// With 4 inputs, regions 0 to 3 go by their channel's recording resolution, region 4 gets (96, 4)
// and region 5 keeps the default, (8, 4). Without the setup object the input regions take that
// default too.
void OSD_RegionPosition(int i, int inputs, int32_t *x, int32_t *y) {
  int res = 3;  // QCIF position for the last region
  if (i < inputs && gp_setup_param) res = gp_setup_param->Record.RecBasic[i].Resolution;
  if (i == inputs) res = 1;
  if (res == 0 || res == 2) {
    *x = 272;
    *y = 8;
  } else if (res == 1) {
    *x = 96;
    *y = 4;
  } else {
    *x = 8;
    *y = 4;
  }
}

}  // namespace

int OSD_CreateTimeRegions(int handles[], REGION_CTRL_PARAM_U records[]) {
  const int count = OSD_RegionCount();
  const int inputs = count - OSD_TIME_EXTRA_REGIONS;
  for (int i = 0; i < count; i++) {
    REGION_ATTR_S attr{1, (uint32_t)i, 0, 0, 0, OSD_TIME_WIDTH, OSD_TIME_HEIGHT, 8, 0, 70, 0x3fff};
    OSD_RegionPosition(i, inputs, &attr.s32X, &attr.s32Y);
    // No bitmap yet: OSD_UpdateTimeRegions supplies it, reusing the format and size kept in this
    // record, so creation must come first.
    std::memset(&records[i], 0, sizeof records[i]);
    records[i].u32Format = kRegionFormat;
    records[i].u32Width = OSD_TIME_WIDTH;
    records[i].u32Height = OSD_TIME_HEIGHT;
    uint32_t ret = HI_MPI_VPP_CreateRegion(&attr, &handles[i]);
    if (ret != 0) {
      std::printf("HI_MPI_VPP_CreateRegion err 0x%x!\n", ret);
      return -1;
    }
    ret = HI_MPI_VPP_ControlRegion(handles[i], REGION_SHOW, &records[i]);
    if (ret != 0) {
      std::printf("show faild 0x%x!\n", ret);
      return -1;
    }
  }
  return 0;
}

void OSD_FormatTime(const struct tm &t, int date_format, char *out, size_t out_len) {
  const int y = t.tm_year + 1900, mo = t.tm_mon + 1, d = t.tm_mday;
  switch (date_format) {
    case 0: std::snprintf(out, out_len, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, t.tm_hour, t.tm_min, t.tm_sec); break;
    case 1: std::snprintf(out, out_len, "%02d/%02d/%04d %02d:%02d:%02d", d, mo, y, t.tm_hour, t.tm_min, t.tm_sec); break;
    case 2: std::snprintf(out, out_len, "%02d/%02d/%04d %02d:%02d:%02d", mo, d, y, t.tm_hour, t.tm_min, t.tm_sec); break;
    default: if (out_len) out[0] = 0; break;
  }
}

int OSD_UpdateTimeRegions(int handles[], REGION_CTRL_PARAM_U records[]) {
  // The renderer touches just the pixels under a glyph; without the clear, a shorter or empty text
  // would leave parts of the previous stamp.
  std::memset(g_time_bitmap, 0, sizeof g_time_bitmap);
  struct tm t{};
  if (gp_state_thread) {
    // Held just for the copy: the date and time belong together, and the input state is not locked
    // during rendering and the region calls.
    std::lock_guard<std::mutex> lock(gp_state_thread->state_input.TimeMutex);
    t = gp_state_thread->state_input.CurTm;
  }
  char text[32];
  OSD_FormatTime(t, gp_setup_param ? (int)gp_setup_param->System.DateFormat : 0, text, sizeof text);
  OSD_RenderTimeText(OSD_TIME_FG, OSD_TIME_BG, text, g_time_bitmap, OSD_TIME_WIDTH * 2);
  const int count = OSD_RegionCount();
  for (int i = 0; i < count; i++) {
    records[i].pBitmap = g_time_bitmap;
    const uint32_t ret = HI_MPI_VPP_ControlRegion(handles[i], REGION_SET_BITMAP, &records[i]);
    // The buffer is lent for the call alone; clearing comes before the check so that a failed call
    // leaves no pointer in the record either.
    records[i].pBitmap = nullptr;
    if (ret != 0) {
      std::printf("set region bitmap faild 0x%x!\n", ret);
      return -1;
    }
  }
  return 0;
}

int OSD_DestroyTimeRegions(int handles[]) {
  const int count = OSD_RegionCount();
  for (int i = 0; i < count; i++) {
    if (HI_MPI_VPP_DestroyRegion(handles[i]) != 0) return -1;
  }
  return 0;
}

// The result is 0 even when nothing could be drawn. Both fonts must be loaded, also for plain
// ASCII text.
int OSD_RenderTimeText(uint16_t fg, uint16_t bg, const char *text, uint16_t *bitmap, int bytes_per_row) {
  const uint8_t *ascii = pfont8X16.load(), *gb = pfont16X16.load();
  if (!text || !bitmap || bytes_per_row <= 0 || !ascii || !gb) return 0;
  const int width = bytes_per_row / 2;
  const auto *s = reinterpret_cast<const uint8_t *>(text);
  int pen = 0, last_width = 0;
  while (*s) {
    const uint8_t *glyph = nullptr;
    int gw = 0, row_bytes = 1, used = 1;
    if (s[0] >= 0xA1 && s[1] >= 0xA1) {
      // Two-byte GB2312 character: only when the second byte is one too
      // (a terminator or a plain byte after a lead byte is not swallowed).
      int offset = (s[0] * 94 + s[1]) * 32 - kGbOffsetBias;
      if (offset > kGbLastOffset) offset = 0;
      glyph = gb + offset;
      gw = 16;
      row_bytes = 2;
      used = 2;
    } else if (s[0] >= 32 && s[0] <= 126) {
      glyph = ascii + s[0] * FONT_ASCII_BYTES;
      gw = 8;
    }
    if (glyph) {
      for (int r = 0; r < OSD_TIME_HEIGHT; r++) {
        for (int c = 0; c < gw && pen + c < width; c++) {
          // Bit 7 is the leftmost pixel: column 10 of a 16-pixel glyph is bit 5 of the row's
          // second byte.
          const bool ink = (glyph[r * row_bytes + c / 8] >> (7 - c % 8)) & 1;
          if (ink) bitmap[r * width + pen + c] = fg;
          else if (bg != 0) bitmap[r * width + pen + c] = bg;
        }
      }
      last_width = gw;
    }
    // A byte without a glyph still moves the pen, by the width of the glyph before it: in 'A',
    // 0x07, 'B' the B starts at pixel 16. At the start of the text the move is 0.
    pen += last_width;
    s += used;
    if (pen >= width) break;  // clipped at the region's width
  }
  return 0;
}
