// CPU primitives on the OSD pages, the generated image set and the raw image
// reader. Entered by one drawing sequence at a time (no lock). Every write is
// clipped to its page, so callers drawing up to the screen's edge or a frame
// on the last row never write into the next page.
#include "recorder/osd/osd_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <mutex>
#include <vector>

#include "base/vlog.h"
#include "platform/fb.h"
#include "platform/root.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_tde.h"

namespace {

// Turns page numbers into bounded memory regions and paints on them with the CPU, and makes or
// reads pictures for layer memory. Clears, fills and hatching ask OSD_PageOf for the page's
// address and limits and do nothing when it refuses; frames are built from fills. Fills and
// hatching go to the page held in CurOnShow, so a caller sets that first. Generated images are
// painted once for each key under a mutex and then kept, so returned pointers stay valid during
// the run.
constexpr uint32_t kImageMaxWidth = 1280, kImageMaxHeight = 1024;
constexpr uint32_t kRawHeaderWords = 4;
constexpr uint32_t kRawMaxRowBytes = 1u << 16;  // wider than any layer

// One page of the OSD layer or the second layer.
struct Page {
  uint8_t *mem;
  // rows and line (bytes) describe the memory, cols counts 16-bit pixels; padding after cols
  // belongs to the line but is not drawn on.
  uint32_t rows, cols, line;
};

// Finds a page's start and limits, or returns false when the layer is unmapped, the number is out
// of range or the page would not fit in the layer's memory. *p is usable only after true.
bool OSD_PageOf(bool g2, int page, Page *p) {
  const OsdDispInfo &d = g2 ? mDisp_info_G2 : mDisp_info;
  const OsdFixInfo &f = g2 ? finfo_G2 : finfo;
  uint8_t *mem = (g2 ? mapped_mem_G2 : mapped_mem).load();
  if (!mem || page < 0 || page > OSD_PAGE_WORK || f.line_length == 0) return false;
  p->line = f.line_length;
  p->cols = std::min<uint32_t>(d.width, p->line / 2);
  p->rows = d.height;
  if (page == OSD_PAGE_WORK) {
    // The work page may be larger than a display page: height 480 with work height 576 gives 576
    // rows. It can grow like this because no page follows it.
    p->rows = std::max<uint32_t>(d.height, d.work_height);
    p->cols = std::max<uint32_t>(p->cols, std::min<uint32_t>(d.work_width, p->line / 2));
  }
  // Pages lie back to back, each d.height lines long: page 2 at height 1024 and 2560 bytes a line
  // starts at byte 5242880. The 64-bit product keeps the check below from wrapping.
  const uint64_t start = (uint64_t)page * d.height * p->line;
  if (start + (uint64_t)p->rows * p->line > f.smem_len) return false;
  p->mem = mem + start;
  return true;
}

void OSD_PaintImage(OsdImageKind kind, uint32_t w, uint32_t h, uint16_t *px) {
  const uint16_t face = kind == OSD_IMAGE_BACKGROUND ? 0x0C4A
                        : kind == OSD_IMAGE_BUTTON   ? 0x35AD
                        : kind == OSD_IMAGE_BUTTON_FOCUS ? 0x0017
                        : kind == OSD_IMAGE_BOX      ? 0x1084
                                                     : 0x2D6B;
  const uint16_t light = 0x5EF7, dark = 0x0842;
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      uint16_t c = face;
      // Both tests hold at the top-right and bottom-left corners; top_left is asked first, so
      // those two pixels are light.
      const bool top_left = x == 0 || y == 0, bottom_right = x + 1 == w || y + 1 == h;
      if (kind == OSD_IMAGE_BOX) c = top_left || bottom_right ? OSD_COLOR_WHITE : face;
      else if (top_left) c = light;
      else if (bottom_right) c = dark;
      px[(size_t)y * w + x] = c;
    }
  }
}

}  // namespace

const OSD_IMAGE *OSD_GetImage(OsdImageKind kind, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kImageMaxWidth || height > kImageMaxHeight) return nullptr;
  struct Held {
    OSD_IMAGE image;
    std::vector<uint16_t> pixels;
  };
  static std::mutex mutex;
  static std::map<uint64_t, std::unique_ptr<Held>> images;  // kept for the run
  // Width and height are at most 1280 and 1024, far below 24 bits, so the fields cannot overlap
  // and two different requests never share a key.
  const uint64_t key = ((uint64_t)kind << 48) | ((uint64_t)width << 24) | height;
  std::lock_guard<std::mutex> lock(mutex);
  auto &slot = images[key];
  if (!slot) {
    slot = std::make_unique<Held>();
    slot->pixels.resize((size_t)width * height);
    OSD_PaintImage(kind, width, height, slot->pixels.data());
    // data points into the vector beside it, which is not resized again; that keeps the pointer
    // good for later callers.
    slot->image = OSD_IMAGE{width, height, 2 * width, slot->pixels.data()};
  }
  return &slot->image;
}

const OSD_IMAGE *OSD_GetTitleImage(int language, int text_number, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kImageMaxWidth || height > kImageMaxHeight || language < 0 ||
      language >= LANGUAGE_ID_MAX || !languageTotalType.texts[language] || text_number < 0 ||
      text_number >= LANGUAGE_TEXT_COUNT)
    return nullptr;
  struct Held {
    OSD_IMAGE image;
    std::vector<uint16_t> pixels;
  };
  static std::mutex mutex;
  // The key holds the text's number, not its words: an image already held does not follow a later
  // change of the text table.
  static std::map<std::tuple<int, int, uint32_t, uint32_t>, std::unique_ptr<Held>> images;  // kept for the run
  std::lock_guard<std::mutex> lock(mutex);
  auto &slot = images[{language, text_number, width, height}];
  if (!slot) {
    slot = std::make_unique<Held>();
    slot->pixels.resize((size_t)width * height);
    OSD_PaintImage(OSD_IMAGE_BACKGROUND, width, height, slot->pixels.data());
    const char *text = languageTotalType.texts[language][text_number];
    constexpr int kFont = 24;
    // Each byte counts as half the font size, 12 pixels: a text of 4 bytes is taken as 48 wide and
    // starts at (320 - 48) / 2 = 136 in a 320-pixel image.
    const int64_t tw = (int64_t)std::strlen(text) * kFont / 2;
    // The signed 64-bit casts matter: a text wider than the image gives a negative start rather
    // than a huge unsigned one.
    Language_DrawText(reinterpret_cast<uint8_t *>(slot->pixels.data()), width, height, width * 2,
                      ((int64_t)width - tw) / 2, ((int64_t)height - kFont) / 2, OSD_COLOR_WHITE, 0, text, kFont);
    slot->image = OSD_IMAGE{width, height, 2 * width, slot->pixels.data()};
  }
  return &slot->image;
}

int OSD_TDE_LoadImage(const OSD_IMAGE *image, TDE_SURFACE *surface, void *destination) {
  // The stride must be exactly two bytes a pixel, as the pixels are copied in one block. A refused
  // call leaves the surface as it was.
  if (!image || !surface || !destination || !image->data || image->stride != 2 * image->width) return -1;
  surface->u32Height = image->height;
  surface->u32Width = image->width;
  surface->u32Stride = image->stride;
  surface->enColorFmt = TDE_COLOR_FMT_ARGB1555;
  // The destination must have room for stride * height bytes; its size is not known here.
  std::memcpy(destination, image->data, (size_t)image->stride * image->height);
  return 0;
}

void OSD_FB_ClearPage(int page) {
  Page p;
  if (!OSD_PageOf(false, page, &p)) return;
  // The work page on VGA covers the whole display-page size.
  std::memset(p.mem, 0, (size_t)p.rows * p.line);
}

void OSD_FB_ClearPageG2(int page) {
  Page p;
  if (!OSD_PageOf(true, page, &p)) return;
  std::memset(p.mem, 0, (size_t)p.rows * p.line);
}

void OSD_FB_ClearAllPages() {
  // Page 0 is cleared and panned to before the other two are touched, so their clearing is not
  // seen on the display.
  CurOnShow.store(0);
  OSD_FB_ClearPage(0);
  (void)OSD_FB_PanDisplay(OsdFbFd);
  CurOnShow.store(1);
  OSD_FB_ClearPage(1);
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
}

// The line length passed in is ignored; the page's own is used. A page that OSD_PageOf refuses
// also gives 0.
int OSD_FB_FillRect(int x, int y, int w, int h, int, uint16_t colour) {
  Page p;
  if (!OSD_PageOf(false, CurOnShow.load(), &p)) return 0;
  // Clipped to the page: frames of the last row or column reach past it.
  const int64_t x0 = std::max(0, x), y0 = std::max(0, y);
  // x = -5 with w = 20 fills columns 0 to 14: the end is taken from the unclipped x. A zero or
  // negative size leaves the loops empty.
  const int64_t x1 = std::min<int64_t>((int64_t)x + w, p.cols);
  const int64_t y1 = std::min<int64_t>((int64_t)y + h, p.rows);
  for (int64_t r = y0; r < y1; r++) {
    uint8_t *row = p.mem + (size_t)r * p.line;
    for (int64_t c = x0; c < x1; c++) std::memcpy(row + c * 2, &colour, sizeof colour);
  }
  return 0;
}

void OSD_FB_HatchRect(int x, int y, int w, int h, int pitch, uint16_t colour, uint16_t shade) {
  Page p;
  // A pitch of 0 would divide by zero, and with 1 the remainder is 0 everywhere, which would fill
  // the rectangle solid.
  if (pitch <= 1 || !OSD_PageOf(false, CurOnShow.load(), &p)) return;
  const int64_t x0 = std::max(0, x), y0 = std::max(0, y);
  const int64_t x1 = std::min<int64_t>((int64_t)x + w, p.cols);
  const int64_t y1 = std::min<int64_t>((int64_t)y + h, p.rows);
  for (int64_t r = y0; r < y1; r++) {
    uint8_t *row = p.mem + (size_t)r * p.line;
    for (int64_t c = x0; c < x1; c++) {
      // Counted from the page's corner, not the rectangle's, so neighbouring hatched areas line
      // up. With pitch 8, column 5 of row 3 gets colour and column 6 gets shade.
      const int64_t d = (c + r) % pitch;
      if (d == 0) std::memcpy(row + c * 2, &colour, sizeof colour);
      else if (d == 1) std::memcpy(row + c * 2, &shade, sizeof shade);
    }
  }
}

int OSD_FB_DrawRect(int x, int y, int w, int h, int line_length, uint16_t colour) {
  return OSD_FB_FillRect(x, y, w, h, line_length, colour);
}

void OSD_FB_DrawFrame(int x, int y, int w, int h, int line_length, uint16_t colour, uint16_t t) {
  OSD_FB_FillRect(x, y, w, t, line_length, colour);
  OSD_FB_FillRect(x, y, t, h, line_length, colour);
  OSD_FB_FillRect(x + w, y, t, h, line_length, colour);
  // The right bar lies outside w: x = 10, w = 100, t = 2 puts it on columns 110 and 111. The extra
  // t here fills the lower right corner.
  OSD_FB_FillRect(x, y + h, w + t, t, line_length, colour);
}

int ReadImgToFb(const char *path, void *destination, int destination_line_length, int max_rows) {
  if (!path || !destination || destination_line_length <= 0) {
    std::printf("%s, LINE %d, NULL ptr!\n", "ReadImgToFb", __LINE__);
    return -1;
  }
  const std::string real = Root_Path(path);
  FILE *f = std::fopen(real.c_str(), "rb");
  if (!f) {
    std::printf("error when open pszFileName %s, line:%d\n", path, __LINE__);
    return -1;
  }
  uint32_t head[kRawHeaderWords];
  if (std::fread(head, sizeof head, 1, f) != 1) {
    std::fclose(f);
    V_FAIL("%s: header cut short\n", path);
    return -1;
  }
  const uint32_t rows = head[2], row_bytes = head[3];
  // Checked before the row buffer is allocated, since the size comes straight from the file.
  if (row_bytes > kRawMaxRowBytes) {
    std::fclose(f);
    V_FAIL("%s: row of %u bytes refused\n", path, row_bytes);
    return -1;
  }
  // A picture larger than the layer is cut to it: at most max_rows rows and
  // the destination's line length of each row.
  const uint32_t keep_rows = std::min<uint32_t>(rows, (uint32_t)std::max(0, max_rows));
  const uint32_t keep_bytes = std::min<uint32_t>(row_bytes, (uint32_t)destination_line_length);
  std::vector<uint8_t> row(row_bytes);
  auto *dst = static_cast<uint8_t *>(destination);
  for (uint32_t r = 0; r < keep_rows; r++) {
    // A whole row is read even when less is kept, so the next read starts at the next row:
    // 128-byte rows into 64-byte lines copy 64 and drop 64. Rows of 0 bytes skip the read, because
    // fread would return 0 and look like a cut file.
    if (row_bytes && std::fread(row.data(), row_bytes, 1, f) != 1) break;  // a cut file ends the picture
    std::memcpy(dst + (size_t)r * destination_line_length, row.data(), keep_bytes);
  }
  std::fclose(f);
  return 0;
}
