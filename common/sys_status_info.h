// SYS_STATUS_INFO: the recorder's 2424-byte status snapshot (versions, video
// standard, address, device name, recording span, disk records, alarm and
// recording masks, resolutions, device description) that vigil builds for
// vigilnet. Little-endian, packed; holds no code. Never reorder: the daemon
// and its clients read it by offset.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/devinfo.h"
#include "common/diskstate.h"

constexpr uint32_t SYS_STATUS_VERSION = 0x20009;  // version 2.0.9
constexpr int SYS_STATUS_DISKS = 8;
constexpr int SYS_STATUS_CHANNELS = 16;

struct [[gnu::packed]] SYS_STATUS_INFO {
  uint32_t SysVersion;                      // 0    SYS_STATUS_VERSION
  uint8_t FrontVersion;                     // 4    front-panel firmware version
  uint8_t VideoStandard;                    // 5    1 PAL, 0 NTSC
  uint16_t RtcStatus;                       // 6    clock chip status, 0
  uint32_t SysIP;                           // 8    eth0 address, network byte order
  uint8_t MacAddr[6];                       // 12
  char DeviceName[16];                      // 18
  uint8_t pad[2];                           // 34
  uint32_t DeviceID;                        // 36
  uint32_t StartTime;                       // 40   earliest recording start, s
  uint32_t EndTime;                         // 44   latest recording end, s
  DiskState Disk[SYS_STATUS_DISKS];         // 48   disks 0 .. count-1, rest zero
  uint32_t VideoState;                      // 2352 bit c: channel c+1 has video
  uint32_t RecordChannel;                   // 2356 channels being recorded
  uint32_t AudioRecord;                     // 2360 audio inputs being recorded
  uint32_t MotionAlarm;                     // 2364 channels with an active motion alarm
  uint32_t SensorAlarm;                     // 2368 active alarm inputs
  uint32_t SysSensorOut;                    // 2372 alarm outputs on
  uint8_t Resolution[SYS_STATUS_CHANNELS];  // 2376 record resolution per channel
  DevInfo Dev;                              // 2392 device description
};
static_assert(sizeof(SYS_STATUS_INFO) == 2424);
static_assert(offsetof(SYS_STATUS_INFO, SysVersion) == 0);
static_assert(offsetof(SYS_STATUS_INFO, FrontVersion) == 4);
static_assert(offsetof(SYS_STATUS_INFO, VideoStandard) == 5);
static_assert(offsetof(SYS_STATUS_INFO, RtcStatus) == 6);
static_assert(offsetof(SYS_STATUS_INFO, SysIP) == 8);
static_assert(offsetof(SYS_STATUS_INFO, MacAddr) == 12);
static_assert(offsetof(SYS_STATUS_INFO, DeviceName) == 18);
static_assert(offsetof(SYS_STATUS_INFO, DeviceID) == 36);
static_assert(offsetof(SYS_STATUS_INFO, StartTime) == 40);
static_assert(offsetof(SYS_STATUS_INFO, EndTime) == 44);
static_assert(offsetof(SYS_STATUS_INFO, Disk) == 48);
static_assert(offsetof(SYS_STATUS_INFO, VideoState) == 2352);
static_assert(offsetof(SYS_STATUS_INFO, RecordChannel) == 2356);
static_assert(offsetof(SYS_STATUS_INFO, AudioRecord) == 2360);
static_assert(offsetof(SYS_STATUS_INFO, MotionAlarm) == 2364);
static_assert(offsetof(SYS_STATUS_INFO, SensorAlarm) == 2368);
static_assert(offsetof(SYS_STATUS_INFO, SysSensorOut) == 2372);
static_assert(offsetof(SYS_STATUS_INFO, Resolution) == 2376);
static_assert(offsetof(SYS_STATUS_INFO, Dev) == 2392);
static_assert(std::is_trivially_copyable_v<SYS_STATUS_INFO>);
