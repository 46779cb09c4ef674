// Overlay regions of the video processing unit: a bitmap shown at a fixed
// position of one channel's encoded picture, replaced on each update.
// Entered by the input thread (time stamps) and tests; the region table is
// under one mutex. Never keeps a caller's bitmap pointer: the pixels are copied.
#pragma once
#include <cstdint>

constexpr int VPP_REGION_MAX = 32;
constexpr uint32_t HI_ERR_VPP_INVALID_HANDLE = 0xa00a8002;
constexpr uint32_t HI_ERR_VPP_INVALID_PARA = 0xa00a8004;
constexpr uint32_t HI_ERR_VPP_EXIST = 0xa00a8007;
constexpr uint32_t HI_ERR_VPP_NO_MEM = 0xa00a800c;

// Creation record (eleven words).
struct REGION_ATTR_S {
  uint32_t enType;       // 1 overlay
  uint32_t u32Index;     // region index: channel, or the two extra regions
  uint32_t reserved0;
  int32_t s32X, s32Y;    // position in the encoded picture
  uint32_t u32Width;     // bitmap width, pixels
  uint32_t u32Height;
  uint32_t u32BgAlpha;
  uint32_t reserved1;
  uint32_t u32FgAlpha;
  uint32_t u32BgColor;
};
static_assert(sizeof(REGION_ATTR_S) == 44);

// Control record: words 0-3 as set by the caller (8, width, height, bitmap
// address); the rest belongs to the unit.
struct REGION_CTRL_PARAM_U {
  uint32_t u32Format;
  uint32_t u32Width;
  uint32_t u32Height;
  const uint16_t *pBitmap;
  uint8_t reserved[11268 - 12 - sizeof(const uint16_t *)];
};

enum : int { REGION_SHOW = 0, REGION_SET_BITMAP = 9 };

uint32_t HI_MPI_VPP_CreateRegion(const REGION_ATTR_S *attr, int *handle);
uint32_t HI_MPI_VPP_ControlRegion(int handle, int cmd, REGION_CTRL_PARAM_U *param);
uint32_t HI_MPI_VPP_DestroyRegion(int handle);

// What a region shows (tests, the encoder's overlay): index, position, size,
// shown flag and a copy of the bitmap (width x height pixels). 1, 0 none.
struct VppRegionView {
  uint32_t index;
  int32_t x, y;
  uint32_t width, height;
  int shown;
};
int Vpp_RegionOfIndex(uint32_t index, VppRegionView *view, uint16_t *pixels, uint32_t max_pixels);
