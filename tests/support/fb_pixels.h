// A pixel of a framebuffer layer where the monitor shows it: in the page the
// layer is panned to (its x and y offsets), 16-bit colour. For tests of the
// display code.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/fb.h"

inline uint16_t ShownPixel(int layer, int x, int y) {
  FbGeometry g;
  EXPECT_EQ(Fb_GetGeometry(layer, &g), 1);
  uint16_t v;
  std::memcpy(&v, Fb_Memory(layer) + (size_t)(g.yoffset + y) * g.line_length + (size_t)(g.xoffset + x) * 2, 2);
  return v;
}
