// Host windows: each window is an off-screen picture of its client size in
// the display's format (blue, green, red, 0: what surfaces present, copied
// as it comes; read back as RGB by tests and as it is by a picture pump), kept in a registry so that a destroyed handle is seen as
// gone instead of being used. A window is made here or adopted under the
// handle of a real window (a pane of a Windows program), whose reader is
// woken by the process-wide event count instead of polling. Entered by any
// thread (library drawing threads, a program's picture pump, tests, tools);
// the registry and every window have their own lock. Never touches a
// window after it left the registry; never frees the registry.
#include "platform/win32/host_window.h"
#include "platform/win32/host_window_c.h"

#include <png.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "base/vlog.h"

struct HostWindow {
  std::mutex lock;              // guards every field below
  int width = 0;                // client size, pixels
  int height = 0;
  std::vector<uint8_t> px;      // width x height x 4 (blue, green, red, 0), rows top to bottom
  uint64_t presents = 0;        // pictures presented
  uint64_t changes = 0;         // presents that changed a pixel
  uint64_t version = 0;         // bumped by every present, clear and resize
};

namespace {

constexpr int kMaxWindowSide = 4096;
constexpr int kRgbBytes = 3;
constexpr int kPixelBytes = 4;  // a window pixel: blue, green, red, 0

// The registry and the event count are process-lifetime records, never
// freed: the client library's threads may still draw while the process
// ends (its exit would otherwise destroy them under those threads).
struct HostWindowRegistry {
  std::mutex lock;  // guards windows
  // Keyed by the handle: the window's own address, or an adopted handle.
  std::unordered_map<HWND, std::shared_ptr<HostWindow>> windows;
};
HostWindowRegistry &HostWindow_Registry() {
  static HostWindowRegistry *r = new HostWindowRegistry;
  return *r;
}

// The process-wide event count a picture pump waits on: every change of a
// window's picture and every HostWin_Signal bumps it.
struct HostWindowEvents {
  std::mutex lock;  // guards count
  std::condition_variable cond;
  uint64_t count = 0;
};
HostWindowEvents &HostWindow_Events() {
  static HostWindowEvents *e = new HostWindowEvents;
  return *e;
}

void HostWindow_Notify() {
  HostWindowEvents &e = HostWindow_Events();
  {
    std::lock_guard<std::mutex> guard(e.lock);
    e.count++;
  }
  e.cond.notify_all();
}

std::shared_ptr<HostWindow> HostWindow_Find(HWND w) {
  HostWindowRegistry &r = HostWindow_Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.windows.find(w);
  if (it == r.windows.end()) return nullptr;
  return it->second;
}

bool HostWindow_SizeValid(int width, int height) {
  return width >= 1 && width <= kMaxWindowSide && height >= 1 && height <= kMaxWindowSide;
}

}  // namespace

HWND HostWindow_Create(int width, int height) {
  if (!HostWindow_SizeValid(width, height)) return nullptr;
  auto win = std::make_shared<HostWindow>();
  win->width = width;
  win->height = height;
  win->px.assign((size_t)width * height * kPixelBytes, 0);
  HostWindowRegistry &r = HostWindow_Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  HWND handle = win.get();
  r.windows[handle] = win;
  return handle;
}

HWND HostWindow_Adopt(HWND handle, int width, int height) {
  if (!handle || !HostWindow_SizeValid(width, height)) return nullptr;
  auto win = std::make_shared<HostWindow>();
  win->width = width;
  win->height = height;
  win->px.assign((size_t)width * height * kPixelBytes, 0);
  HostWindowRegistry &r = HostWindow_Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.windows.count(handle)) return nullptr;  // a handle names one window
  r.windows[handle] = win;
  return handle;
}

void HostWindow_Destroy(HWND w) {
  {
    HostWindowRegistry &r = HostWindow_Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.windows.erase(w);
  }
  HostWindow_Notify();
}

BOOL HostWindow_IsWindow(HWND w) { return HostWindow_Find(w) ? TRUE : FALSE; }

BOOL HostWindow_GetClientRect(HWND w, RECT *r) {
  auto win = HostWindow_Find(w);
  if (!win || !r) return FALSE;
  std::lock_guard<std::mutex> guard(win->lock);
  *r = RECT{0, 0, win->width, win->height};
  return TRUE;
}

namespace {
// The window's picture at a new size: cleared, or the old one scaled to it
// (nearest pixel).
BOOL HostWindow_NewSize(HWND w, int width, int height, bool keep) {
  auto win = HostWindow_Find(w);
  if (!win || !HostWindow_SizeValid(width, height)) return FALSE;
  {
    std::lock_guard<std::mutex> guard(win->lock);
    std::vector<uint8_t> px((size_t)width * height * kPixelBytes, 0);
    if (keep && win->width > 0 && win->height > 0) {
      for (int y = 0; y < height; y++) {
        const size_t sy = (size_t)y * (size_t)win->height / (size_t)height;
        const uint8_t *src = win->px.data() + sy * (size_t)win->width * kPixelBytes;
        uint8_t *dst = px.data() + (size_t)y * width * kPixelBytes;
        for (int x = 0; x < width; x++)
          std::memcpy(dst + (size_t)x * kPixelBytes, src + (size_t)x * (size_t)win->width / (size_t)width * kPixelBytes,
                      kPixelBytes);
      }
    }
    win->width = width;
    win->height = height;
    win->px.swap(px);
    win->version++;
  }
  HostWindow_Notify();
  return TRUE;
}
}  // namespace

BOOL HostWindow_Resize(HWND w, int width, int height) { return HostWindow_NewSize(w, width, height, false); }

BOOL HostWindow_ResizeKeep(HWND w, int width, int height) { return HostWindow_NewSize(w, width, height, true); }

#if defined(__x86_64__) || defined(__i386__)
// Blue, green, red, unused pixels to red, green, blue, four pixels a
// shuffle; each 16-byte store reaches 4 bytes past its 12, so it stops 6
// pixels before the row's end. Pixels converted.
__attribute__((target("ssse3"))) static int64_t HostWindow_BgrxToRgbSsse3(const uint8_t *in, int64_t n, uint8_t *out) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int64_t i = 0;
  for (; i + 6 <= n; i += 4, in += 16, out += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), order));
  return i;
}
#endif

// n window pixels (blue, green, red, 0) to red, green, blue.
static void HostWindow_RowToRgb(const uint8_t *in, int64_t n, uint8_t *out) {
  int64_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) {
    i = HostWindow_BgrxToRgbSsse3(in, n, out);
    in += i * kPixelBytes, out += i * kRgbBytes;
  }
#endif
  // Four pixels make three words: each pixel byte-swapped to red, green, blue.
  for (; i + 4 <= n; i += 4, in += 16, out += 12) {
    uint32_t p[4];
    std::memcpy(p, in, sizeof p);
    for (uint32_t &q : p) q = __builtin_bswap32(q) >> 8;
    const uint32_t words[3] = {p[0] | p[1] << 24, p[1] >> 8 | p[2] << 16, p[2] >> 16 | p[3] << 8};
    std::memcpy(out, words, sizeof words);
  }
  for (; i < n; i++, in += kPixelBytes, out += kRgbBytes) out[0] = in[2], out[1] = in[1], out[2] = in[0];
}

// Stores n pixels of blue, green, red and any fourth byte into a window
// row as blue, green, red, 0; true when a stored pixel differs from the
// one it replaced. Once the picture is known to have changed (`changed`)
// the row is only written, past the cache: nobody reads it soon, and the
// old pixels need not be read to compare.
static bool HostWindow_StoreRow(uint8_t *dst, const uint8_t *src, int64_t n, bool changed) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  if (changed) {
    for (; i < n && (reinterpret_cast<uintptr_t>(dst + i * kPixelBytes) & 15) != 0; i++) {
      uint32_t p;
      std::memcpy(&p, src + i * kPixelBytes, sizeof p);
      p &= 0x00FFFFFFu;
      std::memcpy(dst + i * kPixelBytes, &p, sizeof p);
    }
    for (; i + 4 <= n; i += 4)
      _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i * kPixelBytes),
                       _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * kPixelBytes)), colour));
  } else {
    __m128i same = _mm_set1_epi32(-1);
    for (; i + 4 <= n; i += 4) {
      const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * kPixelBytes)), colour);
      __m128i *d = reinterpret_cast<__m128i *>(dst + i * kPixelBytes);
      same = _mm_and_si128(same, _mm_cmpeq_epi32(p, _mm_loadu_si128(d)));
      _mm_storeu_si128(d, p);
    }
    changed = _mm_movemask_epi8(same) != 0xFFFF;
  }
#endif
  for (; i < n; i++) {
    uint32_t p, d;
    std::memcpy(&p, src + i * kPixelBytes, sizeof p);
    std::memcpy(&d, dst + i * kPixelBytes, sizeof d);
    p &= 0x00FFFFFFu;
    changed |= p != d;
    std::memcpy(dst + i * kPixelBytes, &p, sizeof p);
  }
  return changed;
}

// The destination rectangle is filled from the whole picture (rows of
// pixels of `bytes` bytes: 3 red, green, blue; 4 blue, green, red, unused;
// stretched by the source pixel under each pixel's centre when the sizes
// differ), clipped to the client area. row_of gives source row sy (it may
// make it in scratch, room for `width` pixels of 4 bytes).
static BOOL HostWindow_CopyRows(HWND w, const RECT &dst, int bytes, int width, int height,
                                HostWindowRowFn row_of, void *user) {
  auto win = HostWindow_Find(w);
  if (!win || !row_of || width <= 0 || height <= 0) return FALSE;
  const int64_t dw = (int64_t)dst.right - dst.left, dh = (int64_t)dst.bottom - dst.top;
  if (dw <= 0 || dh <= 0) return FALSE;
  // One gathered row in the window's format and one source row, reused by
  // the thread (rows are at most 4096 pixels).
  thread_local std::vector<uint8_t> row, scratch;
  scratch.resize((size_t)width * kPixelBytes);
  std::lock_guard<std::mutex> guard(win->lock);
  const int64_t x0 = std::max<int64_t>(dst.left, 0), x1 = std::min<int64_t>(dst.right, win->width);
  const int64_t y0 = std::max<int64_t>(dst.top, 0), y1 = std::min<int64_t>(dst.bottom, win->height);
  bool changed = false;
  if (x1 > x0) row.resize((size_t)(x1 - x0) * kPixelBytes);
  for (int64_t y = y0; y < y1 && x1 > x0; y++) {
    const int64_t sy = (2 * (y - dst.top) + 1) * height / (2 * dh);
    const uint8_t *srow = row_of(user, (int)sy, scratch.data());
    uint8_t *d = win->px.data() + ((size_t)y * win->width + (size_t)x0) * kPixelBytes;
    const uint8_t *src = row.data();
    if (dw == width && bytes == kPixelBytes) {
      src = srow + (x0 - dst.left) * kPixelBytes;
    } else {
      for (int64_t x = x0; x < x1; x++) {
        const int64_t sx = (2 * (x - dst.left) + 1) * width / (2 * dw);
        const uint8_t *s = srow + sx * bytes;
        uint8_t *o = row.data() + (x - x0) * kPixelBytes;
        if (bytes == kRgbBytes) o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = 0;
        else std::memcpy(o, s, kPixelBytes);
      }
    }
    changed = HostWindow_StoreRow(d, src, x1 - x0, changed);
  }
#if defined(__SSE2__)
  _mm_sfence();  // the rows written past the cache are in memory before the lock is let go
#endif
  win->presents++;
  win->version++;
  if (changed) win->changes++;
  return TRUE;
}

namespace {

// A picture in memory as a row source.
struct HostWindowPixels {
  const uint8_t *pixels;
  int pitch;
};

const uint8_t *HostWindow_PixelRow(void *user, int sy, uint8_t *) {
  const auto *p = static_cast<const HostWindowPixels *>(user);
  return p->pixels + (size_t)sy * p->pitch;
}

BOOL HostWindow_Copy(HWND w, const RECT &dst, const uint8_t *src_pixels, int bytes, int width, int height,
                     int pitch) {
  if (!src_pixels || pitch < width * bytes) return FALSE;
  HostWindowPixels p{src_pixels, pitch};
  const BOOL done = HostWindow_CopyRows(w, dst, bytes, width, height, HostWindow_PixelRow, &p);
  if (done) HostWindow_Notify();
  return done;
}

}  // namespace

BOOL HostWindow_Present(HWND w, const RECT &dst, const uint8_t *rgb, int width, int height,
                        int pitch) {
  return HostWindow_Copy(w, dst, rgb, kRgbBytes, width, height, pitch);
}

BOOL HostWindow_PresentBgrx(HWND w, const RECT &dst, const uint8_t *bgrx, int width, int height,
                            int pitch) {
  return HostWindow_Copy(w, dst, bgrx, kPixelBytes, width, height, pitch);
}

BOOL HostWindow_PresentRows(HWND w, const RECT &dst, int width, int height, HostWindowRowFn row_of,
                            void *user) {
  const BOOL done = HostWindow_CopyRows(w, dst, kPixelBytes, width, height, row_of, user);
  if (done) HostWindow_Notify();
  return done;
}

void HostWindow_Invalidate(HWND w) {
  auto win = HostWindow_Find(w);
  if (!win) return;
  {
    std::lock_guard<std::mutex> guard(win->lock);
    std::fill(win->px.begin(), win->px.end(), 0);
    win->version++;
  }
  HostWindow_Notify();
}

uint64_t HostWindow_Version(HWND w) {
  auto win = HostWindow_Find(w);
  if (!win) return 0;
  std::lock_guard<std::mutex> guard(win->lock);
  return win->version;
}

bool HostWindow_ReadBgra(HWND w, uint8_t *bgra, size_t capacity, int *width, int *height,
                         uint64_t *version) {
  auto win = HostWindow_Find(w);
  if (!win || !bgra) return false;
  std::lock_guard<std::mutex> guard(win->lock);
  const size_t pixels = (size_t)win->width * win->height;
  if (pixels * 4 > capacity) return false;
  std::memcpy(bgra, win->px.data(), pixels * kPixelBytes);
  if (width) *width = win->width;
  if (height) *height = win->height;
  if (version) *version = win->version;
  return true;
}

uint64_t HostWindow_Wait(uint64_t seen, int timeout_ms) {
  HostWindowEvents &e = HostWindow_Events();
  std::unique_lock<std::mutex> guard(e.lock);
  if (timeout_ms > 0) {
    e.cond.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return e.count != seen; });
  }
  return e.count;
}

bool HostWindow_ReadPixels(HWND w, std::vector<uint8_t> *rgb, int *width, int *height) {
  auto win = HostWindow_Find(w);
  if (!win || !rgb) return false;
  std::lock_guard<std::mutex> guard(win->lock);
  const size_t pixels = (size_t)win->width * win->height;
  rgb->resize(pixels * kRgbBytes);
  HostWindow_RowToRgb(win->px.data(), (int64_t)pixels, rgb->data());
  if (width) *width = win->width;
  if (height) *height = win->height;
  return true;
}

uint64_t HostWindow_PresentCount(HWND w) {
  auto win = HostWindow_Find(w);
  if (!win) return 0;
  std::lock_guard<std::mutex> guard(win->lock);
  return win->presents;
}

namespace {
struct DoneQuery {
  HostWindowDoneFn fn = nullptr;
  void *owner = nullptr;
};
// A process-lifetime record, as the registry.
struct DoneQueries {
  std::mutex lock;  // guards queries and is held while a query runs
  std::unordered_map<HWND, DoneQuery> queries;
};
DoneQueries &HostWindow_DoneQueries() {
  static DoneQueries *d = new DoneQueries;
  return *d;
}
}  // namespace

void HostWindow_SetDoneQuery(HWND w, HostWindowDoneFn fn, void *owner) {
  DoneQueries &d = HostWindow_DoneQueries();
  std::lock_guard<std::mutex> guard(d.lock);
  if (fn) d.queries[w] = DoneQuery{fn, owner};
  else if (auto it = d.queries.find(w); it != d.queries.end() && it->second.owner == owner) d.queries.erase(it);
}

int HostWindow_OwnerDone(HWND w, int64_t tick) {
  DoneQueries &d = HostWindow_DoneQueries();
  std::lock_guard<std::mutex> guard(d.lock);
  const auto it = d.queries.find(w);
  if (it == d.queries.end()) return -1;
  return it->second.fn(it->second.owner, tick) ? 1 : 0;
}

uint64_t HostWindow_ChangeCount(HWND w) {
  auto win = HostWindow_Find(w);
  if (!win) return 0;
  std::lock_guard<std::mutex> guard(win->lock);
  return win->changes;
}

namespace {

// Owns the PNG writer and its file through every exit of the save.
struct PngWriter {
  FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};

// libpng reports errors by long jump: only plain values live in this frame.
bool HostWindow_WritePng(PngWriter &pw, int width, int height, png_bytep *rows) {
  if (setjmp(png_jmpbuf(pw.png))) return false;
  png_init_io(pw.png, pw.file);
  png_set_IHDR(pw.png, pw.info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(pw.png, pw.info);
  png_write_image(pw.png, rows);
  png_write_end(pw.png, nullptr);
  return true;
}

}  // namespace

BOOL HostWindow_SavePng(HWND w, const std::string &path) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  if (!HostWindow_ReadPixels(w, &rgb, &width, &height)) {
    V_FAIL("%s: the window is gone\n", path.c_str());
    return FALSE;
  }
  PngWriter pw;
  pw.file = std::fopen(path.c_str(), "wb");
  if (!pw.file) {
    V_FAIL("%s: %s\n", path.c_str(), std::strerror(errno));
    return FALSE;
  }
  pw.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (pw.png) pw.info = png_create_info_struct(pw.png);
  if (!pw.png || !pw.info) {
    V_FAIL("%s: no PNG writer\n", path.c_str());
    return FALSE;
  }
  std::vector<png_bytep> rows((size_t)height);
  for (int y = 0; y < height; y++) rows[(size_t)y] = rgb.data() + (size_t)y * width * kRgbBytes;
  if (!HostWindow_WritePng(pw, width, height, rows.data())) {
    V_FAIL("%s: PNG write failed\n", path.c_str());
    return FALSE;
  }
  if (std::fflush(pw.file) != 0 || std::ferror(pw.file)) {
    V_FAIL("%s: %s\n", path.c_str(), std::strerror(errno));
    return FALSE;
  }
  return TRUE;
}

// ---- Plain C interface ------------------------------------------------------

HWND HostWin_Create(int width, int height) { return HostWindow_Create(width, height); }

HWND HostWin_Adopt(HWND handle, int width, int height) { return HostWindow_Adopt(handle, width, height); }

int HostWin_Resize(HWND w, int width, int height) { return HostWindow_Resize(w, width, height) ? 1 : 0; }

int HostWin_ResizeKeep(HWND w, int width, int height) { return HostWindow_ResizeKeep(w, width, height) ? 1 : 0; }

unsigned long long HostWin_Wait(unsigned long long seen, int timeout_ms) { return HostWindow_Wait(seen, timeout_ms); }

void HostWin_Signal(void) { HostWindow_Notify(); }

unsigned long long HostWin_Version(HWND w) { return HostWindow_Version(w); }

int HostWin_ReadBgra(HWND w, unsigned char *bgra, size_t capacity, int *width, int *height,
                     unsigned long long *version) {
  uint64_t v = 0;
  if (!HostWindow_ReadBgra(w, bgra, capacity, width, height, &v)) return 0;
  if (version) *version = v;
  return 1;
}

void HostWin_Destroy(HWND w) { HostWindow_Destroy(w); }

int HostWin_SavePng(HWND w, const char *path) {
  return path && HostWindow_SavePng(w, path) ? 1 : 0;
}

int HostWin_Size(HWND w, int *width, int *height) {
  RECT r{};
  if (!HostWindow_GetClientRect(w, &r)) return 0;
  if (width) *width = r.right;
  if (height) *height = r.bottom;
  return 1;
}

int HostWin_ReadPixels(HWND w, unsigned char *rgb, size_t capacity) {
  std::vector<uint8_t> px;
  if (!rgb || !HostWindow_ReadPixels(w, &px, nullptr, nullptr) || px.size() > capacity) return 0;
  std::memcpy(rgb, px.data(), px.size());
  return 1;
}

unsigned long long HostWin_PresentCount(HWND w) { return HostWindow_PresentCount(w); }

unsigned long long HostWin_ChangeCount(HWND w) { return HostWindow_ChangeCount(w); }
