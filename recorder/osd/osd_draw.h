// Drawing primitives of the OSD pages (clears, fills, frames, all clipped
// to the page), compiled images and their loading into layer memory, and
// the raw image file reader. Entered by whichever thread runs a drawing
// sequence (one at a time); never writes outside the page it draws on.
#pragma once
#include <cstdint>

#include "platform/tde.h"

// Compiled image: header, then height rows of stride bytes of ARGB1555.
struct OSD_IMAGE {
  uint32_t width;
  uint32_t height;
  uint32_t stride;       // 2 x width
  const uint16_t *data;  // height x width pixels
};

// Image kinds the generator paints.
enum OsdImageKind : int {
  OSD_IMAGE_BACKGROUND = 0,  // dark blue panel with a lighter border
  OSD_IMAGE_BUTTON = 1,      // grey button face with a light top-left edge
  OSD_IMAGE_BUTTON_FOCUS = 2,  // the button face in blue
  OSD_IMAGE_BOX = 3,         // white-edged value box on dark grey
  OSD_IMAGE_ICON = 4,        // plain square icon with a frame
};
// A generated image of the given size and kind (kept for the program's
// run; the same size and kind gives the same image). Null for a size of 0
// or over 1280 x 1024.
const OSD_IMAGE *OSD_GetImage(OsdImageKind kind, uint32_t width, uint32_t height);

// Title picture of a page: a background image of width x height with text
// number `text_number` of `language` centred in white in the 24-pixel font
// (kept for the run). Null for a bad size or a language without texts.
const OSD_IMAGE *OSD_GetTitleImage(int language, int text_number, uint32_t width, uint32_t height);

// Sets the surface's size and format from the image and copies its pixels
// to destination (the surface's virtual address). 0, -1 on bad arguments.
int OSD_TDE_LoadImage(const OSD_IMAGE *image, TDE_SURFACE *surface, void *destination);
// Page 0, 1 or 2 of the OSD layer to transparent; other pages nothing.
void OSD_FB_ClearPage(int page);
// Pages 0, 1, 2 in turn (page 0 panned to); leaves CurOnShow at 2.
void OSD_FB_ClearAllPages();
// The same for the second layer.
void OSD_FB_ClearPageG2(int page);
// Fills w x h at (x, y) of page CurOnShow; clipped to the page. Result 0.
int OSD_FB_FillRect(int x, int y, int w, int h, int line_length, uint16_t colour);
// Diagonal hatching of a rectangle: every `pitch`-th diagonal of pixels in
// colour and the diagonal after it in `shade`, the others left as they are
// (a mark that lets what is under the page show through, seen on light and
// dark pictures alike). Clipped to the page.
void OSD_FB_HatchRect(int x, int y, int w, int h, int pitch, uint16_t colour, uint16_t shade);
int OSD_FB_DrawRect(int x, int y, int w, int h, int line_length, uint16_t colour);
// Four bars covering (w + t) x (h + t) pixels from (x, y); clipped.
void OSD_FB_DrawFrame(int x, int y, int w, int h, int line_length, uint16_t colour, uint16_t thickness);
// Reads a raw image file (four u32 words: two unused, rows, bytes a row; then
// the rows) into destination, rows destination_line_length apart, cut to
// max_rows rows of at most destination_line_length bytes. 0 or -1.
int ReadImgToFb(const char *path, void *destination, int destination_line_length, int max_rows);
