// GDI as the client library uses it, on the host: device contexts on
// 32-bit pictures (surfaces, memory bitmaps), text colour and background
// mode, single-line text drawn with the system's CJK outline font (texts are
// GB2312 multi-byte strings), compatible memory bitmaps, copies between
// contexts, the bits of a bitmap as a device-independent bitmap, and the
// display's depth. A context is used by one thread at a time; the font is
// shared under its own lock. Never draws outside the picture of a context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_types.h"

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return (COLORREF)r | (COLORREF)g << 8 | (COLORREF)b << 16;
}
constexpr uint8_t GetRValue(COLORREF c) { return (uint8_t)c; }
constexpr uint8_t GetGValue(COLORREF c) { return (uint8_t)(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return (uint8_t)(c >> 16); }

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// DrawText flags.
constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_NOCLIP = 0x100;

// GetDeviceCaps indexes.
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

// A memory bitmap (32-bit, the display's format).
struct HostBitmap;
using HBITMAP = HostBitmap *;

// Device-independent bitmap records as they are stored in BMP files.
struct [[gnu::packed]] BITMAPFILEHEADER {
  uint16_t bfType;       // 0  "BM"
  uint32_t bfSize;       // 2  bytes of the whole file
  uint16_t bfReserved1;  // 6
  uint16_t bfReserved2;  // 8
  uint32_t bfOffBits;    // 10 offset of the pixel rows
};
static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(offsetof(BITMAPFILEHEADER, bfOffBits) == 10);

struct [[gnu::packed]] BITMAPINFOHEADER {
  uint32_t biSize;          // 0  40
  int32_t biWidth;          // 4
  int32_t biHeight;         // 8  positive: rows bottom up
  uint16_t biPlanes;        // 12 1
  uint16_t biBitCount;      // 14
  uint32_t biCompression;   // 16 BI_RGB
  uint32_t biSizeImage;     // 20
  int32_t biXPelsPerMeter;  // 24
  int32_t biYPelsPerMeter;  // 28
  uint32_t biClrUsed;       // 32
  uint32_t biClrImportant;  // 36
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);

COLORREF SetTextColor(HDC dc, COLORREF colour);  // the previous colour
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);  // the previous mode, 0 for a bad context
// Draws one line of GB2312/ASCII text (len -1: up to the terminator) in the
// rectangle with the text colour, placed by the DT_ flags, clipped to the
// rectangle unless DT_NOCLIP. Result: the text's height, 0 when nothing
// could be drawn.
int DrawText(HDC dc, const char *text, int len, RECT *rect, UINT flags);
// Width and height of a text line in the current font.
BOOL GetTextExtent(HDC dc, const char *text, int len, int *width, int *height);

// Screen context ("DISPLAY"): no picture, only its capabilities.
HDC CreateDC(const char *driver, const char *device, const char *output, const void *init);
int GetDeviceCaps(HDC dc, int index);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
BOOL DeleteObject(HBITMAP bitmap);
// Selects a bitmap into a memory context; the previous one, or null.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
// Rows start..start+lines of the bitmap (not selected into a context) into
// bits as described by header (24 or 32 bits, BI_RGB; positive height rows
// bottom up, each row padded to 4 bytes). Result: rows copied, 0 failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void *bits, BITMAPINFOHEADER *header,
              UINT usage);

// Host side: a context drawing into 32-bit memory (blue, green, red,
// unused) of width x height, rows pitch bytes apart. Used by surfaces.
HDC Gdi_CreateMemoryDC(uint8_t *bits, int width, int height, int pitch);
void Gdi_DeleteMemoryDC(HDC dc);
// Pixel (red, green, blue) at x, y of a context's picture; false outside.
bool Gdi_GetPixel(HDC dc, int x, int y, uint8_t rgb[3]);
