// VIEW_INFO reply: the device and channel description the recorder sends
// after LOGIN_OK and on request; the client bounds every channel argument by
// its video-input count. Whole-message record, 440 bytes, little-endian,
// packed. Header only; channel arrays are zero beyond the video input count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/net_msg.h"

struct [[gnu::packed]] NET_VIEW_INFO_MSG {
  NET_MSG_HEAD head;                             // IDCode = the session slot
  char DevName[NET_TITLE_SIZE];                  // 16 System section device name
  char ChannelTitle[NET_CHANNELS][NET_TITLE_SIZE];  // 32 PTZName of each camera
  uint32_t PtzProtocol[NET_CHANNELS];            // 288 camera PTZ protocol number
  uint8_t RecResolution[NET_CHANNELS];           // 352 0 D1, 1 CIF, 2 HD1
  uint8_t NetResolution[NET_CHANNELS];           // 368 second-stream resolution
  uint8_t AudioLink[NET_CHANNELS];               // 384 audio input linked, 0 none
  char Model[8];                                 // 400 DevInfo model text
  uint32_t ResolutionType;                       // 408 DevInfo +0
  uint16_t RecordFrameTotal;                     // 412 DevInfo +4
  uint16_t NetFrameTotal;                        // 414 DevInfo +6
  uint8_t VideoStandard;                         // 416 1 PAL, 0 NTSC
  uint8_t VideoInNum;                            // 417 bound of channel arguments
  uint8_t AudioInNum;                            // 418
  uint8_t SensorInNum;                           // 419 alarm inputs
  uint8_t SensorOutNum;                          // 420 alarm outputs
  uint8_t HddNum;                                // 421 disks
  uint8_t SpotNum;                               // 422 spot outputs
  uint8_t DevType;                               // 423
  uint8_t Mac[6];                                // 424
  uint8_t pad[2];                                // 430 zero
  uint32_t LanguageBits;                         // 432 DevInfo +28
  char End[4];                                   // 436
};
static_assert(sizeof(NET_VIEW_INFO_MSG) == 440);
static_assert(offsetof(NET_VIEW_INFO_MSG, DevName) == 16);
static_assert(offsetof(NET_VIEW_INFO_MSG, ChannelTitle) == 32);
static_assert(offsetof(NET_VIEW_INFO_MSG, PtzProtocol) == 288);
static_assert(offsetof(NET_VIEW_INFO_MSG, RecResolution) == 352);
static_assert(offsetof(NET_VIEW_INFO_MSG, NetResolution) == 368);
static_assert(offsetof(NET_VIEW_INFO_MSG, AudioLink) == 384);
static_assert(offsetof(NET_VIEW_INFO_MSG, Model) == 400);
static_assert(offsetof(NET_VIEW_INFO_MSG, ResolutionType) == 408);
static_assert(offsetof(NET_VIEW_INFO_MSG, RecordFrameTotal) == 412);
static_assert(offsetof(NET_VIEW_INFO_MSG, NetFrameTotal) == 414);
static_assert(offsetof(NET_VIEW_INFO_MSG, VideoStandard) == 416);
static_assert(offsetof(NET_VIEW_INFO_MSG, VideoInNum) == 417);
static_assert(offsetof(NET_VIEW_INFO_MSG, DevType) == 423);
static_assert(offsetof(NET_VIEW_INFO_MSG, Mac) == 424);
static_assert(offsetof(NET_VIEW_INFO_MSG, LanguageBits) == 432);
static_assert(offsetof(NET_VIEW_INFO_MSG, End) == 436);
static_assert(std::is_trivially_copyable_v<NET_VIEW_INFO_MSG>);
// The payload the client keeps: everything between head and end code.
constexpr uint32_t NET_VIEW_INFO_PAYLOAD = sizeof(NET_VIEW_INFO_MSG) - NET_MSG_BARE_SIZE;
static_assert(NET_VIEW_INFO_PAYLOAD == 420);

struct DVRSETUP;
struct SYS_STATUS_INFO;

// Fills a whole VIEW_INFO reply for session slot from a configuration copy
// and the status snapshot (device name, per channel below the video input
// count: title, PTZ protocol, record and network resolution, audio link; then
// the device description, video standard and MAC). Texts are re-padded, so no
// byte behind a NUL of the configuration leaves the recorder. 440, or 0.
[[nodiscard]] uint32_t NetViewInfo_Build(const DVRSETUP &setup, const SYS_STATUS_INFO &status,
                                         int32_t slot, NET_VIEW_INFO_MSG *out);
// Number of channels a client may address: the video input count, never
// more than the 16 the record carries.
uint32_t NetViewInfo_ChannelCount(const NET_VIEW_INFO_MSG &info);
