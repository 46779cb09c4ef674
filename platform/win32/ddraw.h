// DirectDraw as the client library's renderer uses it, on the host: a
// DirectDraw object for a window, a primary surface whose blits present into
// the host window named by its clipper, and off-screen surfaces in memory
// (YV12, YUY2, 24-bit RGB, and the display's 32-bit format) with lock,
// unlock, stretching blits with colour conversion, device contexts, and lost
// surfaces. One object and its surfaces are used by one thread at a time
// (the owner's lock); the test hooks are atomics any thread may set.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win32/win32_types.h"

using HRESULT = int32_t;
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = -1;
constexpr HRESULT DDERR_INVALIDPARAMS = -2;
constexpr HRESULT DDERR_OUTOFMEMORY = -3;
constexpr HRESULT DDERR_SURFACELOST = -4;
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = -5;
constexpr HRESULT DDERR_NOCLIPPER = -6;
constexpr HRESULT DDERR_SURFACEBUSY = -7;
constexpr HRESULT DDERR_UNSUPPORTED = -8;

constexpr DWORD MakeFourcc(char a, char b, char c, char d) {
  return (DWORD)(uint8_t)a | (DWORD)(uint8_t)b << 8 | (DWORD)(uint8_t)c << 16 |
         (DWORD)(uint8_t)d << 24;
}
constexpr DWORD FOURCC_YV12 = MakeFourcc('Y', 'V', '1', '2');
constexpr DWORD FOURCC_YUY2 = MakeFourcc('Y', 'U', 'Y', '2');
constexpr DWORD FOURCC_RGB0 = MakeFourcc('R', 'G', 'B', '0');

// Cooperative level.
constexpr DWORD DDSCL_NORMAL = 0x8;
// Surface capabilities.
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
// Pixel format flags.
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_FOURCC = 0x4;
// Lock and blit flags (waiting is the only behaviour of the host).
constexpr DWORD DDLOCK_WAIT = 0x1;
constexpr DWORD DDLOCK_NOSYSLOCK = 0x800;
constexpr DWORD DDBLT_WAIT = 0x1000000;

struct DDPIXELFORMAT {
  DWORD dwFlags;        // DDPF_FOURCC and/or DDPF_RGB
  DWORD dwFourCC;       // FOURCC_YV12, FOURCC_YUY2, FOURCC_RGB0
  DWORD dwRGBBitCount;  // bits a pixel as given by the caller
};

// What a surface is asked to be. A null pixel format (dwFlags 0) means the
// display's format (32-bit: blue, green, red, unused bytes).
struct DDSURFACEDESC2 {
  DWORD dwCaps;   // DDSCAPS_*
  int width;      // off-screen surfaces only
  int height;
  DDPIXELFORMAT ddpfPixelFormat;
};

struct DDCAPS {
  DWORD dwCaps;           // 0 on the host
  DWORD dwFourCCCodes;    // number of FOURCC formats offered
  DWORD dwVidMemTotal;    // bytes
};

// Locked memory of a surface.
struct DDLOCKED {
  uint8_t *bits;  // first byte of the first row
  int pitch;      // bytes from one row to the next
};

struct DDObject;
struct DDSurface;
struct DDClipper;

// Formats of off-screen memory.
enum DDFormat { DDFMT_YV12, DDFMT_YUY2, DDFMT_RGB24, DDFMT_DISPLAY };

// The DirectDraw object of the default display device.
[[nodiscard]] HRESULT DirectDrawCreateEx(DDObject **out);
HRESULT DDraw_SetCooperativeLevel(DDObject *dd, HWND window, DWORD flags);
HRESULT DDraw_GetCaps(DDObject *dd, DDCAPS *caps);
// The primary surface (DDSCAPS_PRIMARYSURFACE) or an off-screen plain
// surface of the size and format given.
[[nodiscard]] HRESULT DDraw_CreateSurface(DDObject *dd, const DDSURFACEDESC2 &desc, DDSurface **out);
[[nodiscard]] HRESULT DDraw_CreateClipper(DDObject *dd, DDClipper **out);
// Restores every lost surface of the object (contents are undefined then).
HRESULT DDraw_RestoreAllSurfaces(DDObject *dd);
// Releases: objects are reference counted; a surface keeps its clipper and
// its DirectDraw object alive.
void DDraw_Release(DDObject *dd);
void DDraw_ReleaseSurface(DDSurface *s);
void DDraw_ReleaseClipper(DDClipper *c);

HRESULT DDraw_ClipperSetHWnd(DDClipper *c, HWND window);
HRESULT DDraw_SurfaceSetClipper(DDSurface *s, DDClipper *c);
// DD_OK, or DDERR_SURFACELOST.
HRESULT DDraw_SurfaceIsLost(DDSurface *s);
// Locks the whole surface. The primary surface cannot be locked.
HRESULT DDraw_SurfaceLock(DDSurface *s, DDLOCKED *out, DWORD flags);
HRESULT DDraw_SurfaceUnlock(DDSurface *s);
// Copies src_rect of src (null: whole) onto dst_rect of dst (null: whole),
// stretching by nearest neighbour and converting to dst's format. A blit to
// the primary surface presents into the window of its clipper, dst_rect in
// client coordinates (the host's windows sit at the screen's origin).
HRESULT DDraw_SurfaceBlt(DDSurface *dst, const RECT *dst_rect, DDSurface *src, const RECT *src_rect,
                         DWORD flags);
// Stretches a 4:2:0 picture of width x height (Y rows y_stride bytes apart,
// U and V rows c_stride apart; pixel (x, y) has the chroma at (x / 2, y / 2))
// onto dst_rect (null: whole) of a display-format off-screen surface in one
// pass: each destination pixel takes the source pixel under its centre,
// converted by DDraw_YuvToRgb. The same pixels as copying the picture into
// a YV12 surface and blitting that.
HRESULT DDraw_SurfaceBltPlanes(DDSurface *dst, const RECT *dst_rect, const uint8_t *y, const uint8_t *u,
                               const uint8_t *v, int width, int height, int y_stride, int c_stride);
// The same stretch made one destination row at a time, for a caller that
// hands the rows on as they are made: a picture of width x height planes
// over dw x dh display-format pixels. The column map and the sampling row
// are kept for the next picture.
struct DDPlanesRows {
  const uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
  int width = 0, height = 0, y_stride = 0, c_stride = 0;  // the picture
  int dw = 0, dh = 0;                                      // the destination
  std::vector<int> map;      // source column of each destination column
  std::vector<uint8_t> row;  // one row's sampled Y, U, V
};
// Sets the picture and the destination size; false for planes or sizes
// DDraw_SurfaceBltPlanes refuses.
bool DDraw_PlanesRowsSet(DDPlanesRows *p, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width,
                         int height, int y_stride, int c_stride, int dw, int dh);
// Destination row r (0 .. dh - 1) as dw display-format pixels in out.
void DDraw_PlanesRow(DDPlanesRows *p, int r, uint8_t *out);
// A device context drawing into a display-format surface; released with
// DDraw_SurfaceReleaseDC before the surface is used otherwise.
HRESULT DDraw_SurfaceGetDC(DDSurface *s, HDC *out);
HRESULT DDraw_SurfaceReleaseDC(DDSurface *s, HDC dc);
// Size and format of a surface.
void DDraw_SurfaceGetSize(DDSurface *s, int *width, int *height);
DDFormat DDraw_SurfaceFormat(DDSurface *s);

// BT.601 limited-range YUV to 8-bit red, green, blue.
inline void DDraw_YuvToRgb(int y, int u, int v, uint8_t *r, uint8_t *g, uint8_t *b) {
  const int c = 298 * (y - 16), d = u - 128, e = v - 128;
  auto clamp = [](int x) { return (uint8_t)(x < 0 ? 0 : x > 255 ? 255 : x); };
  *r = clamp((c + 409 * e + 128) >> 8);
  *g = clamp((c - 100 * d - 208 * e + 128) >> 8);
  *b = clamp((c + 516 * d + 128) >> 8);
}

// ---- Test hooks --------------------------------------------------------
// Surface creation refuses these FOURCC formats (bit 0 YV12, 1 YUY2, 2 RGB0).
constexpr unsigned DDTEST_REFUSE_YV12 = 1, DDTEST_REFUSE_YUY2 = 2, DDTEST_REFUSE_RGB0 = 4;
void DDraw_TestRefuseFormats(unsigned mask);
// Marks every surface made so far lost (as a display mode change would).
void DDraw_TestLoseAllSurfaces();
// Display depth reported to device contexts (bits a pixel; default 32).
void DDraw_TestSetDisplayBits(int bits);
int DDraw_DisplayBits();
