// Framebuffer layers of the video outputs ("/dev/fb0" .. "/dev/fb4") held in
// memory: the on-screen display draws into them, the monitor composer reads
// them over the video. 16-bit pixels, 1-5-5-5 (bit 15 alpha, then red,
// green, blue); with the colour key on (the default) pixels whose colour
// bits equal the key (0, black) are transparent. A layer shows the part of
// its memory at the pan offset, placed at its screen origin on the output
// device it is bound to. Layers of higher number lie on top.
// Entered by every thread; pixel memory is read and written without a lock
// (as the hardware does), geometry under the layer's lock.
#pragma once
#include <cstdint>

constexpr int kFbLayerCount = 5;

struct FbGeometry {
  uint32_t width;          // visible pixels
  uint32_t height;
  uint32_t virt_width;     // pixels of the whole page area
  uint32_t virt_height;
  uint32_t bits_per_pixel; // 16
  uint32_t line_length;    // bytes per line: virt_width x 2
  uint32_t xoffset;        // pan: first visible pixel
  uint32_t yoffset;
  uint32_t smem_len;       // bytes of layer memory
  int32_t origin_x;        // screen position of the visible part
  int32_t origin_y;
  int32_t device;          // output device the layer is shown on, -1 none
  uint32_t colorkey_on;    // 1: pixels of the key colour are transparent
  uint32_t colorkey;       // 15-bit key colour
  uint32_t alpha0;         // alpha settings, kept for the display code
  uint32_t alpha1;
  uint32_t configured;     // 1 once a screen size was set
};

// "/dev/fb1" -> 1; -1 for any other path.
int Fb_LayerOfPath(const char *path);
// Layer memory (smem_len bytes, zero at start); the address never changes.
// Null for a bad layer number.
uint8_t *Fb_Memory(int layer);
// Physical address of the layer's first memory byte (what the 2D engine's
// surfaces name); layers are 32 MiB apart. 0 for a bad layer number.
uint32_t Fb_PhysStart(int layer);
// Result 1, 0 bad layer.
int Fb_GetGeometry(int layer, FbGeometry *out);
// Sets the visible and virtual size (16 bits per pixel only). Result 1, 0
// when the pages do not fit the layer memory or the values are bad. Resets
// the pan offset to 0.
int Fb_SetScreen(int layer, uint32_t width, uint32_t height, uint32_t virt_width,
                 uint32_t virt_height, uint32_t bits_per_pixel);
// Shows the visible part from (x, y) of the virtual area. Result 1, 0 when
// it does not fit.
int Fb_Pan(int layer, uint32_t xoffset, uint32_t yoffset);
int Fb_SetOrigin(int layer, int32_t x, int32_t y);
// Binds the layer to output device 0-2 (-1: shown nowhere).
int Fb_Bind(int layer, int32_t device);
int Fb_SetColorKey(int layer, uint32_t on, uint32_t key);
int Fb_SetAlpha(int layer, uint32_t alpha0, uint32_t alpha1);
// Forgets the geometry of every layer and clears their memory (tests).
void Fb_ResetAll();
