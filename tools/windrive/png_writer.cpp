// PNG writer of windrive (see png_writer.h). Native code; any thread.
#include "tools/windrive/png_writer.h"

#include <png.h>

#include <cstdio>

// Writes the pixels row by row as 8-bit RGB; rows follow each other without padding, so at width
// 100 row 2 starts at byte 600. A libpng error jumps back to the setjmp, which frees everything
// and returns 0. A failing fclose also gives 0.
extern "C" int WinDrive_WritePng(const char *path, int width, int height, const uint8_t *rgb) {
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) png_write_row(png, const_cast<uint8_t *>(rgb + (size_t)y * width * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0 ? 1 : 0;
}
