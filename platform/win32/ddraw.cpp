// DirectDraw on the host: surfaces are memory with a pitch wider than a row
// (rows aligned to 64 bytes, so that callers must honour the pitch), blits
// convert and stretch in software, the primary surface presents into the
// host window of its clipper. Entered by the thread that owns the object
// (under its owner's lock); the test hooks are atomics. Never writes outside
// a surface's memory and never presents into a window that is gone.
#include "platform/win32/ddraw.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "base/vlog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/host_window.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kRowAlign = 64;       // bytes; pitches are a multiple of this
constexpr int kMaxSurfaceSide = 4096;
constexpr int kDisplayBytes = 4;    // blue, green, red, unused
constexpr int kRgb24Bytes = 3;      // blue, green, red
constexpr DWORD kFourccFormats = 3;
constexpr DWORD kVideoMemory = 64u << 20;

std::atomic<unsigned> g_refused_formats{0};   // DDTEST_REFUSE_* bits
std::atomic<uint64_t> g_lose_generation{0};   // surfaces older than this are lost
std::atomic<int> g_display_bits{32};

// Always wider than the row, even for rows of a round size.
int AlignPitch(int bytes) { return (bytes + kRowAlign) / kRowAlign * kRowAlign; }

}  // namespace

struct DDObject {
  int refs = 1;                       // the creator's and one per surface or clipper
  HWND window = nullptr;              // cooperative level's window
  std::vector<DDSurface *> surfaces;  // live surfaces of this object
};

struct DDClipper {
  int refs = 1;
  DDObject *dd = nullptr;
  HWND window = nullptr;  // the window blits to the primary surface go to
};

struct DDSurface {
  int refs = 1;
  DDObject *dd = nullptr;
  bool primary = false;
  DDFormat format = DDFMT_DISPLAY;
  int width = 0;
  int height = 0;
  int pitch = 0;               // bytes a row (of the Y plane for YV12)
  std::vector<uint8_t> mem;    // off-screen memory
  std::vector<uint8_t> rgb;    // blit scratch: the stretched picture, reused
  std::vector<int> map;        // blit scratch: source column of each destination column
  DDPlanesRows planes;         // blit scratch of DDraw_SurfaceBltPlanes
  bool locked = false;
  HDC dc = nullptr;            // context handed out by GetDC
  DDClipper *clipper = nullptr;
  uint64_t generation = 0;     // g_lose_generation when made or restored
};

namespace {

bool SurfaceLost(const DDSurface *s) { return s->generation < g_lose_generation.load(); }

void ObjectRelease(DDObject *dd) {
  if (dd && --dd->refs == 0) delete dd;
}

// Which memory format a description asks for; false when it is refused.
bool DescFormat(const DDSURFACEDESC2 &desc, DDFormat *fmt) {
  const DDPIXELFORMAT &pf = desc.ddpfPixelFormat;
  if (pf.dwFlags == 0) {
    *fmt = DDFMT_DISPLAY;
    return true;
  }
  if (!(pf.dwFlags & DDPF_FOURCC)) return false;
  const unsigned refused = g_refused_formats.load();
  if (pf.dwFourCC == FOURCC_YV12 && !(refused & DDTEST_REFUSE_YV12)) *fmt = DDFMT_YV12;
  else if (pf.dwFourCC == FOURCC_YUY2 && !(refused & DDTEST_REFUSE_YUY2)) *fmt = DDFMT_YUY2;
  else if (pf.dwFourCC == FOURCC_RGB0 && !(refused & DDTEST_REFUSE_RGB0) && pf.dwRGBBitCount == 24)
    *fmt = DDFMT_RGB24;
  else return false;
  return true;
}

// Reads source pixel (x, y) converted to red, green, blue.
inline void ReadRgb(const DDSurface *s, int x, int y, uint8_t *r, uint8_t *g, uint8_t *b) {
  const uint8_t *m = s->mem.data();
  switch (s->format) {
    case DDFMT_YV12: {
      const size_t ysize = (size_t)s->pitch * s->height;
      const int cp = s->pitch / 2;
      const uint8_t *vp = m + ysize, *up = m + ysize + ysize / 4;
      const size_t ci = (size_t)(y / 2) * cp + x / 2;
      DDraw_YuvToRgb(m[(size_t)y * s->pitch + x], up[ci], vp[ci], r, g, b);
      return;
    }
    case DDFMT_YUY2: {
      const uint8_t *p = m + (size_t)y * s->pitch + (size_t)(x / 2) * 4;
      DDraw_YuvToRgb(p[(x & 1) ? 2 : 0], p[1], p[3], r, g, b);
      return;
    }
    case DDFMT_RGB24: {
      const uint8_t *p = m + (size_t)y * s->pitch + (size_t)x * kRgb24Bytes;
      *b = p[0], *g = p[1], *r = p[2];
      return;
    }
    case DDFMT_DISPLAY: {
      const uint8_t *p = m + (size_t)y * s->pitch + (size_t)x * kDisplayBytes;
      *b = p[0], *g = p[1], *r = p[2];
      return;
    }
  }
}

bool RectValid(const RECT &r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
         r.top < r.bottom;
}

// out[i] = in[2i + 1] for i < n (in holds 2n bytes).
void OddBytes(const uint8_t *in, int n, uint8_t *out) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * i)), 8);
    const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * i + 16)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; i++) out[i] = in[2 * i + 1];
}

// Source column (or row) of each of the dn destination ones when sn source
// ones from s0 on are stretched over them: the one under its centre.
void CentreMap(int s0, int sn, int dn, std::vector<int> *out) {
  out->resize((size_t)dn);
  for (int i = 0; i < dn; i++) (*out)[(size_t)i] = s0 + (int)((2 * (int64_t)i + 1) * sn / (2 * dn));
}

// Stretches src_rect of src into a red-green-blue picture (3 bytes a pixel,
// rows dw * 3 apart) of dw x dh in out (grown as needed, never cleared).
void StretchToRgb(const DDSurface *src, const RECT &sr, int dw, int dh, std::vector<uint8_t> *out,
                  std::vector<int> *xmap) {
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  if (out->size() < (size_t)dw * dh * 3) out->resize((size_t)dw * dh * 3);
  CentreMap(sr.left, sw, dw, xmap);
  const int *map = xmap->data();
  for (int y = 0; y < dh; y++) {
    const int sy = sr.top + (int)((2 * (int64_t)y + 1) * sh / (2 * dh));
    uint8_t *d = out->data() + (size_t)y * dw * 3;
    if (src->format == DDFMT_DISPLAY) {
      const uint8_t *row = src->mem.data() + (size_t)sy * src->pitch;
      for (int x = 0; x < dw; x++, d += 3) {
        const uint8_t *p = row + (size_t)map[x] * kDisplayBytes;
        d[0] = p[2], d[1] = p[1], d[2] = p[0];
      }
      continue;
    }
    for (int x = 0; x < dw; x++, d += 3) ReadRgb(src, map[x], sy, &d[0], &d[1], &d[2]);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// A factor pair for _mm256_madd_epi16 in every 32-bit lane.
__attribute__((target("avx2"))) inline __m256i Avx2Pair(int16_t a, int16_t b) {
  return _mm256_set1_epi32((int)((uint32_t)(uint16_t)b << 16 | (uint16_t)a));
}

// One colour of sixteen pixels from the luma terms and the chroma pairs.
__attribute__((target("avx2"))) inline __m256i Avx2Colour(__m256i c_lo, __m256i c_hi, __m256i de_lo, __m256i de_hi,
                                                           __m256i k) {
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(c_lo, _mm256_madd_epi16(de_lo, k)), 8);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(c_hi, _mm256_madd_epi16(de_hi, k)), 8);
  const __m256i w = _mm256_packs_epi32(lo, hi);
  return _mm256_packus_epi16(w, w);
}

// Sixteen chroma samples from c: c[0..15], or c[0..7] each twice (half).
__attribute__((target("avx2"))) inline __m256i Avx2Chroma(const uint8_t *c, bool half) {
  const __m128i k = half ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c))
                         : _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
  return _mm256_cvtepu8_epi16(half ? _mm_unpacklo_epi8(k, k) : k);
}

// YuvRowToDisplay sixteen pixels at a time with AVX2 (the same arithmetic
// in lanes twice as wide); pixels converted.
__attribute__((target("avx2"))) int YuvRowToDisplayAvx2(const uint8_t *ys, const uint8_t *us, const uint8_t *vs,
                                                         int n, bool half, uint8_t *out) {
  const __m256i k16 = _mm256_set1_epi16(16), k128 = _mm256_set1_epi16(128), one = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  // The same pairs as the SSE2 form.
  const __m256i kLuma = Avx2Pair(298, 128), kRed = Avx2Pair(0, 409), kGreen = Avx2Pair(-100, -208),
                kBlue = Avx2Pair(516, 0);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i y16 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ys + i))), k16);
    const int ci = half ? i / 2 : i;
    const __m256i d16 = _mm256_sub_epi16(Avx2Chroma(us + ci, half), k128);
    const __m256i e16 = _mm256_sub_epi16(Avx2Chroma(vs + ci, half), k128);
    // Within each 128-bit lane as in the SSE2 form: lo holds pixels 0-3
    // and 8-11, hi 4-7 and 12-15; packing puts them back in order per lane.
    const __m256i c_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(y16, one), kLuma);
    const __m256i c_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(y16, one), kLuma);
    const __m256i de_lo = _mm256_unpacklo_epi16(d16, e16), de_hi = _mm256_unpackhi_epi16(d16, e16);
    const __m256i r8 = Avx2Colour(c_lo, c_hi, de_lo, de_hi, kRed), g8 = Avx2Colour(c_lo, c_hi, de_lo, de_hi, kGreen),
                  b8 = Avx2Colour(c_lo, c_hi, de_lo, de_hi, kBlue);
    const __m256i bg = _mm256_unpacklo_epi8(b8, g8), r0 = _mm256_unpacklo_epi8(r8, zero);
    const __m256i lo = _mm256_unpacklo_epi16(bg, r0), hi = _mm256_unpackhi_epi16(bg, r0);
    uint8_t *o = out + (size_t)i * kDisplayBytes;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return i;
}
#endif

#if defined(__SSE2__)
// Eight chroma samples from c as 16-bit values: c[0..7], or c[0..3] each
// twice (half).
inline __m128i Sse2Chroma(const uint8_t *c, bool half) {
  __m128i k;
  if (half) {
    uint32_t four;
    std::memcpy(&four, c, sizeof four);
    k = _mm_cvtsi32_si128((int)four);
    k = _mm_unpacklo_epi8(k, k);
  } else {
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c));
  }
  return _mm_unpacklo_epi8(k, _mm_setzero_si128());
}
#endif

// n pixels of sampled Y, U, V to display-format pixels (blue, green, red,
// 0), exactly as DDraw_YuvToRgb: sixteen at a time with AVX2, eight with
// SSE2 where the processor has them, the rest one by one. Pixel i takes
// chroma sample i, or i / 2 when half (a row of the picture's own width).
void YuvRowToDisplay(const uint8_t *ys, const uint8_t *us, const uint8_t *vs, int n, bool half, uint8_t *out) {
  int i = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) i = YuvRowToDisplayAvx2(ys, us, vs, n, half, out);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
  // Pairs for _mm_madd_epi16: (y - 16, 1) . (298, 128) is the luma term with
  // the rounding; (u - 128, v - 128) . (cu, cv) the chroma term of a colour.
  const __m128i kLuma = _mm_set_epi16(128, 298, 128, 298, 128, 298, 128, 298);
  const __m128i kRed = _mm_set_epi16(409, 0, 409, 0, 409, 0, 409, 0);
  const __m128i kGreen = _mm_set_epi16(-208, -100, -208, -100, -208, -100, -208, -100);
  const __m128i kBlue = _mm_set_epi16(0, 516, 0, 516, 0, 516, 0, 516);
  for (; i + 8 <= n; i += 8) {
    const __m128i y16 = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(ys + i)), zero), k16);
    const int ci = half ? i / 2 : i;
    const __m128i d16 = _mm_sub_epi16(Sse2Chroma(us + ci, half), k128);
    const __m128i e16 = _mm_sub_epi16(Sse2Chroma(vs + ci, half), k128);
    const __m128i c_lo = _mm_madd_epi16(_mm_unpacklo_epi16(y16, one), kLuma);
    const __m128i c_hi = _mm_madd_epi16(_mm_unpackhi_epi16(y16, one), kLuma);
    const __m128i de_lo = _mm_unpacklo_epi16(d16, e16), de_hi = _mm_unpackhi_epi16(d16, e16);
    auto colour = [&](__m128i k) {
      const __m128i lo = _mm_srai_epi32(_mm_add_epi32(c_lo, _mm_madd_epi16(de_lo, k)), 8);
      const __m128i hi = _mm_srai_epi32(_mm_add_epi32(c_hi, _mm_madd_epi16(de_hi, k)), 8);
      const __m128i w = _mm_packs_epi32(lo, hi);  // within -300..500: no saturation here
      return _mm_packus_epi16(w, w);              // clamps to 0..255, as DDraw_YuvToRgb
    };
    const __m128i r8 = colour(kRed), g8 = colour(kGreen), b8 = colour(kBlue);
    const __m128i bg = _mm_unpacklo_epi8(b8, g8), r0 = _mm_unpacklo_epi8(r8, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (size_t)i * kDisplayBytes), _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (size_t)i * kDisplayBytes + 16), _mm_unpackhi_epi16(bg, r0));
  }
#endif
  for (; i < n; i++) {
    uint8_t *p = out + (size_t)i * kDisplayBytes;
    const int ci = half ? i / 2 : i;
    DDraw_YuvToRgb(ys[i], us[ci], vs[ci], &p[2], &p[1], &p[0]);
    p[3] = 0;
  }
}

// Writes a red-green-blue picture into dst_rect of an off-screen surface.
void StoreRgb(DDSurface *dst, const RECT &dr, const std::vector<uint8_t> &rgb) {
  const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  for (int y = 0; y < dh; y++) {
    const uint8_t *s = rgb.data() + (size_t)y * dw * 3;
    uint8_t *row = dst->mem.data() + (size_t)(dr.top + y) * dst->pitch;
    for (int x = 0; x < dw; x++, s += 3) {
      const int dx = dr.left + x;
      switch (dst->format) {
        case DDFMT_DISPLAY: {
          uint8_t *p = row + (size_t)dx * kDisplayBytes;
          p[0] = s[2], p[1] = s[1], p[2] = s[0], p[3] = 0;
          break;
        }
        case DDFMT_RGB24: {
          uint8_t *p = row + (size_t)dx * kRgb24Bytes;
          p[0] = s[2], p[1] = s[1], p[2] = s[0];
          break;
        }
        default:
          break;  // blits into YUV surfaces are refused before
      }
    }
  }
}

}  // namespace

HRESULT DirectDrawCreateEx(DDObject **out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new (std::nothrow) DDObject;
  return *out ? DD_OK : DDERR_OUTOFMEMORY;
}

HRESULT DDraw_SetCooperativeLevel(DDObject *dd, HWND window, DWORD flags) {
  if (!dd || flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;
  if (window && !HostWindow_IsWindow(window)) return DDERR_INVALIDPARAMS;
  dd->window = window;
  return DD_OK;
}

HRESULT DDraw_GetCaps(DDObject *dd, DDCAPS *caps) {
  if (!dd || !caps) return DDERR_INVALIDPARAMS;
  *caps = DDCAPS{0, kFourccFormats, kVideoMemory};
  return DD_OK;
}

HRESULT DDraw_CreateSurface(DDObject *dd, const DDSURFACEDESC2 &desc, DDSurface **out) {
  if (!dd || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  auto *s = new (std::nothrow) DDSurface;
  if (!s) return DDERR_OUTOFMEMORY;
  s->dd = dd;
  s->generation = g_lose_generation.load();
  if (desc.dwCaps & DDSCAPS_PRIMARYSURFACE) {
    s->primary = true;
  } else {
    if (!(desc.dwCaps & DDSCAPS_OFFSCREENPLAIN) || desc.width < 1 || desc.height < 1 ||
        desc.width > kMaxSurfaceSide || desc.height > kMaxSurfaceSide) {
      delete s;
      return DDERR_INVALIDPARAMS;
    }
    if (!DescFormat(desc, &s->format)) {
      delete s;
      return DDERR_INVALIDPIXELFORMAT;
    }
    s->width = desc.width;
    s->height = desc.height;
    size_t bytes = 0;
    switch (s->format) {
      case DDFMT_YV12:
        // Y rows of pitch bytes, then V and U of half the pitch and half
        // the rows each; the planes only tile for even sizes.
        if ((s->width | s->height) & 1) {
          delete s;
          return DDERR_INVALIDPIXELFORMAT;
        }
        s->pitch = AlignPitch(s->width);
        bytes = (size_t)s->pitch * s->height * 3 / 2;
        break;
      case DDFMT_YUY2:
        s->pitch = AlignPitch((s->width + 1) / 2 * 4);
        bytes = (size_t)s->pitch * s->height;
        break;
      case DDFMT_RGB24:
        s->pitch = AlignPitch(s->width * kRgb24Bytes);
        bytes = (size_t)s->pitch * s->height;
        break;
      case DDFMT_DISPLAY:
        s->pitch = AlignPitch(s->width * kDisplayBytes);
        bytes = (size_t)s->pitch * s->height;
        break;
    }
    s->mem.assign(bytes, 0);
  }
  dd->refs++;
  dd->surfaces.push_back(s);
  *out = s;
  return DD_OK;
}

HRESULT DDraw_CreateClipper(DDObject *dd, DDClipper **out) {
  if (!dd || !out) return DDERR_INVALIDPARAMS;
  *out = new (std::nothrow) DDClipper;
  if (!*out) return DDERR_OUTOFMEMORY;
  (*out)->dd = dd;
  dd->refs++;
  return DD_OK;
}

HRESULT DDraw_RestoreAllSurfaces(DDObject *dd) {
  if (!dd) return DDERR_INVALIDPARAMS;
  const uint64_t now = g_lose_generation.load();
  for (DDSurface *s : dd->surfaces) s->generation = now;
  return DD_OK;
}

void DDraw_Release(DDObject *dd) { ObjectRelease(dd); }

void DDraw_ReleaseSurface(DDSurface *s) {
  if (!s || --s->refs > 0) return;
  if (s->dc) Gdi_DeleteMemoryDC(s->dc);
  DDraw_ReleaseClipper(s->clipper);
  auto &list = s->dd->surfaces;
  list.erase(std::remove(list.begin(), list.end(), s), list.end());
  ObjectRelease(s->dd);
  delete s;
}

void DDraw_ReleaseClipper(DDClipper *c) {
  if (!c || --c->refs > 0) return;
  ObjectRelease(c->dd);
  delete c;
}

HRESULT DDraw_ClipperSetHWnd(DDClipper *c, HWND window) {
  if (!c || !HostWindow_IsWindow(window)) return DDERR_INVALIDPARAMS;
  c->window = window;
  return DD_OK;
}

HRESULT DDraw_SurfaceSetClipper(DDSurface *s, DDClipper *c) {
  if (!s || !c) return DDERR_INVALIDPARAMS;
  c->refs++;
  DDraw_ReleaseClipper(s->clipper);
  s->clipper = c;
  return DD_OK;
}

HRESULT DDraw_SurfaceIsLost(DDSurface *s) {
  if (!s) return DDERR_INVALIDPARAMS;
  return SurfaceLost(s) ? DDERR_SURFACELOST : DD_OK;
}

HRESULT DDraw_SurfaceLock(DDSurface *s, DDLOCKED *out, DWORD) {
  if (!s || !out || s->primary) return DDERR_INVALIDPARAMS;
  if (SurfaceLost(s)) return DDERR_SURFACELOST;
  if (s->locked || s->dc) return DDERR_SURFACEBUSY;
  s->locked = true;
  *out = DDLOCKED{s->mem.data(), s->pitch};
  return DD_OK;
}

HRESULT DDraw_SurfaceUnlock(DDSurface *s) {
  if (!s || !s->locked) return DDERR_INVALIDPARAMS;
  s->locked = false;
  return DD_OK;
}

HRESULT DDraw_SurfaceBlt(DDSurface *dst, const RECT *dst_rect, DDSurface *src, const RECT *src_rect,
                         DWORD) {
  if (!dst || !src || src->primary) return DDERR_INVALIDPARAMS;
  if (SurfaceLost(dst) || SurfaceLost(src)) return DDERR_SURFACELOST;
  if (dst->locked || src->locked || dst->dc || src->dc) return DDERR_SURFACEBUSY;
  const RECT sr = src_rect ? *src_rect : RECT{0, 0, src->width, src->height};
  if (!RectValid(sr, src->width, src->height)) return DDERR_INVALIDPARAMS;
  std::vector<uint8_t> &rgb = dst->rgb;
  if (dst->primary) {
    if (!dst->clipper || !dst->clipper->window) return DDERR_NOCLIPPER;
    RECT dr{};
    if (dst_rect) dr = *dst_rect;
    else if (!HostWindow_GetClientRect(dst->clipper->window, &dr)) return DDERR_GENERIC;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (dw <= 0 || dh <= 0 || dw > kMaxSurfaceSide || dh > kMaxSurfaceSide)
      return DDERR_INVALIDPARAMS;
    // A display-format picture goes to the window as it is, converted there.
    if (src->format == DDFMT_DISPLAY)
      return HostWindow_PresentBgrx(dst->clipper->window, dr,
                                    src->mem.data() + (size_t)sr.top * src->pitch + (size_t)sr.left * kDisplayBytes,
                                    sr.right - sr.left, sr.bottom - sr.top, src->pitch)
                 ? DD_OK
                 : DDERR_GENERIC;
    StretchToRgb(src, sr, dw, dh, &rgb, &dst->map);
    return HostWindow_Present(dst->clipper->window, dr, rgb.data(), dw, dh, dw * 3) ? DD_OK
                                                                                   : DDERR_GENERIC;
  }
  if (dst->format != DDFMT_DISPLAY && dst->format != DDFMT_RGB24) return DDERR_UNSUPPORTED;
  const RECT dr = dst_rect ? *dst_rect : RECT{0, 0, dst->width, dst->height};
  if (!RectValid(dr, dst->width, dst->height)) return DDERR_INVALIDPARAMS;
  StretchToRgb(src, sr, dr.right - dr.left, dr.bottom - dr.top, &rgb, &dst->map);
  StoreRgb(dst, dr, rgb);
  return DD_OK;
}

bool DDraw_PlanesRowsSet(DDPlanesRows *p, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width,
                         int height, int y_stride, int c_stride, int dw, int dh) {
  if (!y || !u || !v || width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      y_stride < width || c_stride < (width + 1) / 2 || dw < 1 || dh < 1 || dw > kMaxSurfaceSide ||
      dh > kMaxSurfaceSide)
    return false;
  p->y = y, p->u = u, p->v = v;
  p->width = width, p->height = height, p->y_stride = y_stride, p->c_stride = c_stride;
  p->dw = dw, p->dh = dh;
  CentreMap(0, width, dw, &p->map);
  p->row.resize((size_t)dw * 3);
  return true;
}

void DDraw_PlanesRow(DDPlanesRows *p, int r, uint8_t *out) {
  const int dw = p->dw, dh = p->dh, width = p->width, height = p->height;
  const int *map = p->map.data();
  // The centre of destination column x is source column 2x + 1 when the
  // picture is halved (its chroma column is x), x when the sizes agree.
  const bool halved = 2 * dw == width, same = dw == width;
  uint8_t *ys = p->row.data(), *us = ys + dw, *vs = us + dw;
  const int sy = (int)((2 * (int64_t)r + 1) * height / (2 * dh));
  const uint8_t *yrow = p->y + (size_t)sy * p->y_stride;
  const uint8_t *urow = p->u + (size_t)(sy / 2) * p->c_stride, *vrow = p->v + (size_t)(sy / 2) * p->c_stride;
  if (halved) {
    OddBytes(yrow, dw, ys);
    YuvRowToDisplay(ys, urow, vrow, dw, false, out);
    return;
  }
  if (same) {
    YuvRowToDisplay(yrow, urow, vrow, dw, true, out);
    return;
  }
  for (int x = 0; x < dw; x++) {
    const int sx = map[x];
    ys[x] = yrow[sx];
    us[x] = urow[sx / 2];
    vs[x] = vrow[sx / 2];
  }
  YuvRowToDisplay(ys, us, vs, dw, false, out);
}

HRESULT DDraw_SurfaceBltPlanes(DDSurface *dst, const RECT *dst_rect, const uint8_t *y, const uint8_t *u,
                               const uint8_t *v, int width, int height, int y_stride, int c_stride) {
  if (!dst) return DDERR_INVALIDPARAMS;
  const RECT dr = dst_rect ? *dst_rect : RECT{0, 0, dst->width, dst->height};
  const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  if (!y || !u || !v || width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      y_stride < width || c_stride < (width + 1) / 2)
    return DDERR_INVALIDPARAMS;
  if (dst->primary || dst->format != DDFMT_DISPLAY) return DDERR_UNSUPPORTED;
  if (SurfaceLost(dst)) return DDERR_SURFACELOST;
  if (dst->locked || dst->dc) return DDERR_SURFACEBUSY;
  if (!RectValid(dr, dst->width, dst->height) ||
      !DDraw_PlanesRowsSet(&dst->planes, y, u, v, width, height, y_stride, c_stride, dw, dh))
    return DDERR_INVALIDPARAMS;
  for (int r = 0; r < dh; r++)
    DDraw_PlanesRow(&dst->planes, r,
                    dst->mem.data() + (size_t)(dr.top + r) * dst->pitch + (size_t)dr.left * kDisplayBytes);
  return DD_OK;
}

HRESULT DDraw_SurfaceGetDC(DDSurface *s, HDC *out) {
  if (!s || !out || s->primary || s->format != DDFMT_DISPLAY) return DDERR_INVALIDPARAMS;
  if (SurfaceLost(s)) return DDERR_SURFACELOST;
  if (s->locked || s->dc) return DDERR_SURFACEBUSY;
  s->dc = Gdi_CreateMemoryDC(s->mem.data(), s->width, s->height, s->pitch);
  if (!s->dc) return DDERR_OUTOFMEMORY;
  *out = s->dc;
  return DD_OK;
}

HRESULT DDraw_SurfaceReleaseDC(DDSurface *s, HDC dc) {
  if (!s || !s->dc || s->dc != dc) return DDERR_INVALIDPARAMS;
  Gdi_DeleteMemoryDC(s->dc);
  s->dc = nullptr;
  return DD_OK;
}

void DDraw_SurfaceGetSize(DDSurface *s, int *width, int *height) {
  if (width) *width = s ? s->width : 0;
  if (height) *height = s ? s->height : 0;
}

DDFormat DDraw_SurfaceFormat(DDSurface *s) { return s ? s->format : DDFMT_DISPLAY; }

void DDraw_TestRefuseFormats(unsigned mask) { g_refused_formats.store(mask); }
void DDraw_TestLoseAllSurfaces() { g_lose_generation.fetch_add(1); }
void DDraw_TestSetDisplayBits(int bits) { g_display_bits.store(bits); }
int DDraw_DisplayBits() { return g_display_bits.load(); }
