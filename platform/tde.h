// 2D engine of the host: jobs of copies, scaling (deflicker) copies, fills
// and colour-keyed bit-blits between surfaces in framebuffer layer memory,
// done in software. Surfaces name their memory by physical address; each
// framebuffer layer's memory starts at Fb_PhysStart(layer).
// Entered by any thread; each job belongs to the thread that began it, the
// job table is under one mutex. Never writes outside a layer's memory.
#pragma once
#include <cstdint>

// Engine answers. 0 is success.
constexpr uint32_t HI_ERR_TDE_DEV_NOT_OPEN = 0xa0648001;    // engine not open
constexpr uint32_t HI_ERR_TDE_INVALID_HANDLE = 0xa0648002;  // no such job
constexpr uint32_t HI_ERR_TDE_NULL_PTR = 0xa0648003;        // surface or rectangle missing
constexpr uint32_t HI_ERR_TDE_INVALID_PARA = 0xa0648004;    // rectangle outside its surface
constexpr uint32_t HI_ERR_TDE_NO_MEM = 0xa0648005;          // no job could be started
constexpr uint32_t HI_ERR_TDE_MINIMUM_AREA = 0xa0648006;    // empty operation, nothing done

constexpr int TDE_COLOR_FMT_ARGB1555 = 5;  // the only colour format of the layers

// 44 bytes: the five words the engine reads, then six words of the engine's
// own (zero in every table, copied whole with the record).
struct TDE_SURFACE {
  uint32_t u32PhyAddr;  // physical address of the first pixel
  int32_t enColorFmt;   // TDE_COLOR_FMT_ARGB1555
  uint32_t u32Height;
  uint32_t u32Width;
  uint32_t u32Stride;   // bytes per row
  uint32_t engine[6]{};
};

struct TDE_RECT {
  int32_t s32Xpos;
  int32_t s32Ypos;
  uint32_t u32Width;
  uint32_t u32Height;
};

// Bit-blit options: with colour-key mode on, source pixels whose colour bits
// equal the key leave the background pixel; otherwise the source replaces it.
struct TDE_OPT {
  uint32_t colorkey_on;  // 1: key the source
  uint32_t colorkey;     // 15-bit key colour
};

constexpr int32_t TDE_HANDLE_INVALID = -1;

// Results 0 or an answer above.
uint32_t HI_TDE2_Open();
void HI_TDE2_Close();
// A job handle (>= 0), or the answer HI_ERR_TDE_DEV_NOT_OPEN / HI_ERR_TDE_NO_MEM
// as a negative int32 (compare the value cast to uint32_t).
int32_t HI_TDE2_BeginJob();
// Operations are done when they are added; the end makes the job's result
// final. sync and block are accepted for the interface, time-out in ms.
uint32_t HI_TDE2_EndJob(int32_t handle, int sync, int block, uint32_t timeout_ms);
uint32_t HI_TDE2_CancelJob(int32_t handle);
// Plain copy of equal-sized rectangles.
uint32_t HI_TDE2_QuickCopy(int32_t handle, const TDE_SURFACE *src, const TDE_RECT *src_rect,
                           const TDE_SURFACE *dst, const TDE_RECT *dst_rect);
// Copy that scales the source rectangle to the destination rectangle
// (nearest source pixel).
uint32_t HI_TDE2_QuickDeflicker(int32_t handle, const TDE_SURFACE *src, const TDE_RECT *src_rect,
                                const TDE_SURFACE *dst, const TDE_RECT *dst_rect);
// Fills the rectangle with the colour; an empty rectangle answers
// HI_ERR_TDE_MINIMUM_AREA.
uint32_t HI_TDE2_QuickFill(int32_t handle, const TDE_SURFACE *dst, const TDE_RECT *rect, uint32_t colour);
// Combines the source over the background rectangle into the destination
// rectangle (all three of the source rectangle's size).
uint32_t HI_TDE2_Bitblit(int32_t handle, const TDE_SURFACE *back, const TDE_RECT *back_rect,
                         const TDE_SURFACE *src, const TDE_RECT *src_rect, const TDE_SURFACE *dst,
                         const TDE_RECT *dst_rect, const TDE_OPT *opt);
// Engine open (1) or closed (0) (tests).
int Tde_IsOpen();
