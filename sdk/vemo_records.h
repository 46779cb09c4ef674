// Records the client library fills for or takes from its caller: the device
// description of a login and the per-channel image settings. Plain packed
// records of fixed-width fields; header only, no state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Device description written by VEMO_GetDeviceInfo: values the recorder sent
// in its VIEW_INFO; every byte not listed is 0.
struct [[gnu::packed]] VEMO_DEVICE_INFO {
  int32_t Size;             // 0 always 120
  char DeviceName[32];      // 4 the recorder's name (16 characters, then zeros)
  uint8_t reserved1[68];    // 36
  uint8_t VideoInputs;      // 104
  uint8_t AudioInputs;      // 105
  uint8_t AlarmInputs;      // 106
  uint8_t AlarmOutputs;     // 107
  uint8_t reserved2[2];     // 108
  uint8_t SpotOutputs;      // 110
  uint8_t reserved3[2];     // 111
  uint8_t Disks;            // 113
  uint8_t reserved4[2];     // 114
  uint32_t LanguageBits;    // 116
};
static_assert(sizeof(VEMO_DEVICE_INFO) == 120);
static_assert(offsetof(VEMO_DEVICE_INFO, DeviceName) == 4);
static_assert(offsetof(VEMO_DEVICE_INFO, VideoInputs) == 104);
static_assert(offsetof(VEMO_DEVICE_INFO, AlarmOutputs) == 107);
static_assert(offsetof(VEMO_DEVICE_INFO, SpotOutputs) == 110);
static_assert(offsetof(VEMO_DEVICE_INFO, Disks) == 113);
static_assert(offsetof(VEMO_DEVICE_INFO, LanguageBits) == 116);
static_assert(std::is_trivially_copyable_v<VEMO_DEVICE_INFO>);
constexpr int32_t VEMO_DEVICE_INFO_SIZE = 120;

// Image settings of one playback channel: the library reads bytes 4-8 only
// (byte 7 is the position of the picture's text).
struct [[gnu::packed]] VEMO_IMAGE_INFO {
  uint8_t reserved[4];  // 0 not read
  uint8_t Value[5];     // 4 bytes 4-8: five display settings of the channel's renderer
  uint8_t pad[3];       // 9
};
static_assert(sizeof(VEMO_IMAGE_INFO) == 12);
static_assert(offsetof(VEMO_IMAGE_INFO, Value) == 4);
static_assert(std::is_trivially_copyable_v<VEMO_IMAGE_INFO>);
constexpr int VEMO_IMAGE_INFO_TEXT_POS = 3;  // Value[3] = byte 7: text position
