// Monitor pictures saved as PNG, read back as RGB for pixel checks in the
// tests that drive a running recorder.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct Rgb {
  int r, g, b;
};

inline bool Near(const Rgb &a, const Rgb &b, int tol = 16) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Outside the picture (or in none, when taking it failed) is black.
  Rgb At(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height || rgb.size() < (size_t)width * height * 3) return Rgb{0, 0, 0};
    const uint8_t *p = rgb.data() + ((size_t)y * width + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  }
};

inline bool ReadPng(const std::string &path, Picture *out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  out->width = img.width;
  out->height = img.height;
  out->rgb.resize(PNG_IMAGE_SIZE(img));
  const bool ok = png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

// Camera colours as the board console lists them ("channel N colour #RRGGBB").
inline std::vector<Rgb> CameraColours(const std::string &reply) {
  std::vector<Rgb> out;
  std::istringstream in(reply);
  std::string line;
  while (std::getline(in, line)) {
    unsigned v = 0;
    int ch = 0;
    if (std::sscanf(line.c_str(), "channel %d colour #%6x", &ch, &v) == 2) {
      out.push_back(Rgb{(int)(v >> 16) & 255, (int)(v >> 8) & 255, (int)v & 255});
    }
  }
  return out;
}
