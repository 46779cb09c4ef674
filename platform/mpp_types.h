// Basic types and result codes of the media-processor interface, our own
// declarations shaped as the recorder's media code expects them. The host
// implementation lives in platform/host/mpp/.
#pragma once
#include <cstdint>

typedef int32_t HI_S32;
typedef uint32_t HI_U32;
typedef int16_t HI_S16;
typedef uint16_t HI_U16;
typedef uint8_t HI_U8;
typedef int8_t HI_S8;
typedef char HI_CHAR;
typedef uint64_t HI_U64;
typedef int64_t HI_S64;
typedef void HI_VOID;

typedef enum { HI_FALSE = 0, HI_TRUE = 1 } HI_BOOL;

constexpr HI_S32 HI_SUCCESS = 0;
constexpr HI_S32 HI_FAILURE = -1;

// Error codes of the kit: 0xA0000000 | module << 16 | level << 13 | code.
// Modules and codes used by the host implementation.
enum : HI_U32 {
  HI_ID_SYS = 2, HI_ID_VB = 1, HI_ID_VI = 16, HI_ID_VO = 15, HI_ID_VENC = 7,
  HI_ID_VDEC = 5, HI_ID_AI = 21, HI_ID_AO = 22, HI_ID_AENC = 23, HI_ID_ADEC = 24,
  HI_ID_MD = 33,
};
enum : HI_U32 {
  HI_ERR_INVALID_DEVID = 1, HI_ERR_INVALID_CHNID = 2, HI_ERR_ILLEGAL_PARAM = 3,
  HI_ERR_EXIST = 4, HI_ERR_UNEXIST = 5, HI_ERR_NULL_PTR = 6, HI_ERR_NOT_CONFIG = 7,
  HI_ERR_NOT_SUPPORT = 8, HI_ERR_NOT_PERM = 9, HI_ERR_NOMEM = 12, HI_ERR_NOBUF = 13,
  HI_ERR_BUF_EMPTY = 14, HI_ERR_BUF_FULL = 15, HI_ERR_SYS_NOTREADY = 16,
  HI_ERR_BUSY = 18,
};
constexpr HI_S32 Mpp_ErrCode(HI_U32 module, HI_U32 code) {
  return (HI_S32)(0xA0000000u | (module << 16) | (4u << 13) | code);
}
