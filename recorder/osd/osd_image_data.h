// Run-length coded compiled pictures (inside the display framework only):
// the table the build generates, one entry per OsdImageId.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recorder/osd/osd_images.h"

struct OsdImageRle {
  uint32_t width, height;
  const uint16_t *runs;  // pairs: run length, ARGB1555 colour
  size_t count;          // 16-bit words in runs
};
extern const OsdImageRle kOsdImageRle[OSD_IMG_COUNT];
