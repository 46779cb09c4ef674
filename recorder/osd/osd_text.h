// Texts of the menus drawn in their boxes: a text is drawn in the 24-pixel
// cells of the language when it fits the room its box gives it, in the
// 16-pixel font when only that fits, and otherwise cut after the last whole
// character that fits, so no text ever runs over the box beside it. Every
// boxed text drawn is counted; the ones that did not fit even in the small
// font are kept for the board console. Entered by the menu thread and the
// threads that draw notices (one drawing sequence at a time).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int OSD_TEXT_ROW = 24;    // height of a text row (the 24-pixel cell)
constexpr int OSD_TEXT_SMALL = 16;  // the small font's height

// Pixels a text takes in the language's 24-pixel cells (12 a byte).
int OSD_TextWidth(const char *text);
// Draws text at (x, y) of page CurOnShow in `room` pixels (room <= 0 or a
// missing text draws nothing). With bg set the whole 24-pixel row under the
// drawn text takes bg, whatever the font. Result the pixels drawn.
int OSD_PrintTextIn(int x, int y, int room, uint16_t fg, uint16_t bg, const char *text);
// The same text centred in the w pixels from left (fitted as above).
int OSD_PrintTextCentred(int left, int w, int y, uint16_t fg, uint16_t bg, const char *text);
// A line of data (a log item) at (x, y) in the 16-pixel font, ended after
// the last whole character that fits room: never wider than its row.
// Counted among the boxed texts (a line that did not fit is cut).
int OSD_PrintLineIn(int x, int y, int room, uint16_t fg, uint16_t bg, const char *text);
// Bytes of text (whole characters) that fit room as OSD_PrintLineIn draws them.
size_t OSD_LineBytes(const char *text, int room);

// What the boxed texts did since the start (or the last reset).
struct OsdTextFitCounts {
  uint32_t drawn;    // texts drawn in a box
  uint32_t smaller;  // of them drawn in the small font
  uint32_t cut;      // of them cut short (did not fit even in the small font)
};
OsdTextFitCounts OSD_TextFitCounts();
// The counts and the texts cut (the last few, one a line: "cut <room> <text>"),
// as the board console prints them.
std::string OSD_TextFitReport();
void OSD_TextFitReset();
