// DevInfo: the 32-byte device description of the recorder (inputs, outputs,
// disks, model, languages). Filled once in start-up before any thread runs and
// never changed afterwards; copied whole into the status snapshot that crosses
// to the network daemon, so its layout is fixed. Little-endian, packed.
// Never add fields or reorder: the snapshot and the wire depend on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Board values of this recorder.
constexpr uint32_t DEVINFO_RESOLUTION_TYPE = 7;
constexpr uint16_t DEVINFO_RECORD_FRAME_TOTAL = 400;
constexpr uint16_t DEVINFO_NET_FRAME_TOTAL = 100;
constexpr uint8_t DEVINFO_VIDEO_IN_NUM = 16;
constexpr uint8_t DEVINFO_AUDIO_IN_NUM = 4;
constexpr uint8_t DEVINFO_SENSOR_IN_NUM = 16;
constexpr uint8_t DEVINFO_SENSOR_OUT_NUM = 4;
constexpr uint8_t DEVINFO_USB_NUM = 2;
constexpr uint8_t DEVINFO_HDD_NUM = 2;
constexpr uint8_t DEVINFO_SPOT_NUM = 1;
constexpr uint8_t DEVINFO_DEV_TYPE = 21;
constexpr const char DEVINFO_DEV_MODEL[] = "6390";

struct [[gnu::packed]] DevInfo {
  uint32_t ResolutionType;    // 0: resolution type code of the board
  uint16_t RecordFrameTotal;  // 4: frames/s available to the recording streams
  uint16_t NetFrameTotal;     // 6: frames/s available to the network streams
  uint8_t VideoInNum;         // 8: video inputs (channels)
  uint8_t AudioInNum;         // 9: audio inputs
  uint8_t SensorInNum;        // 10: alarm inputs
  uint8_t SensorOutNum;       // 11: alarm outputs
  uint8_t UsbNum;             // 12: USB slots watched
  uint8_t HddNum;             // 13: internal disks
  uint8_t SpotNum;            // 14: spot outputs
  uint8_t DevType;            // 15: device type (top byte of the version word)
  char DevModel[8];           // 16: model text, NUL-terminated
  uint32_t PcbVersion;        // 24: board version
  uint32_t LanguageBits;      // 28: bit n set = language n available
};
static_assert(sizeof(DevInfo) == 32);
static_assert(offsetof(DevInfo, ResolutionType) == 0);
static_assert(offsetof(DevInfo, RecordFrameTotal) == 4);
static_assert(offsetof(DevInfo, NetFrameTotal) == 6);
static_assert(offsetof(DevInfo, VideoInNum) == 8);
static_assert(offsetof(DevInfo, AudioInNum) == 9);
static_assert(offsetof(DevInfo, SensorInNum) == 10);
static_assert(offsetof(DevInfo, SensorOutNum) == 11);
static_assert(offsetof(DevInfo, UsbNum) == 12);
static_assert(offsetof(DevInfo, HddNum) == 13);
static_assert(offsetof(DevInfo, SpotNum) == 14);
static_assert(offsetof(DevInfo, DevType) == 15);
static_assert(offsetof(DevInfo, DevModel) == 16);
static_assert(offsetof(DevInfo, PcbVersion) == 24);
static_assert(offsetof(DevInfo, LanguageBits) == 28);
static_assert(std::is_trivially_copyable_v<DevInfo>);
