// Time stamps burned into the encoded video: one overlay region per video
// channel plus two, each showing a 152 x 16 bitmap of the date and time in
// the system's date format, rendered once a second. Entered by the input
// thread only (its time-stamp update); the bitmap buffer is its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/vpp_region.h"

constexpr int OSD_TIME_WIDTH = 152;   // 19 characters of 8 pixels
constexpr int OSD_TIME_HEIGHT = 16;
constexpr int OSD_TIME_EXTRA_REGIONS = 2;
constexpr uint16_t OSD_TIME_FG = 0x7FFF, OSD_TIME_BG = 0x0003;

// Creates and shows the regions 0 .. video inputs + 1. 0 or -1.
int OSD_CreateTimeRegions(int handles[], REGION_CTRL_PARAM_U records[]);
// Renders the current time (TimeTm of the input thread) and gives it to
// every region. 0 or -1.
int OSD_UpdateTimeRegions(int handles[], REGION_CTRL_PARAM_U records[]);
int OSD_DestroyTimeRegions(int handles[]);
// Text of a time in date format 0 (Y/M/D), 1 (D/M/Y) or 2 (M/D/Y); "" for
// another format. out holds at least 32 bytes.
void OSD_FormatTime(const struct tm &t, int date_format, char *out, size_t out_len);
// Renders text into a 16-row bitmap of bytes_per_row bytes a row: 8 x 16
// glyphs for bytes 32-126, 16 x 16 GB2312 glyphs for two bytes both 0xA1 or
// above, other bytes skipped; clear glyph bits keep the pixel when bg is 0.
// Stops at the terminator and at the bitmap's width. 0.
int OSD_RenderTimeText(uint16_t fg, uint16_t bg, const char *text, uint16_t *bitmap, int bytes_per_row);
