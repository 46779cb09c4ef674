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

// ---- Log and record queries -------------------------------------------------

// One log item as VEMO_QueryLog lists it; bytes not named are not written.
struct [[gnu::packed]] VEMO_LOG_ENTRY {
  uint8_t reserved1[4];  // 0 not written
  int32_t Kind;          // 4 the query's kind: 1 system log, 2 event log
  uint16_t Year;         // 8 the item's time, local
  uint8_t Month;         // 10 1-12
  uint8_t Day;           // 11
  uint8_t Hour;          // 12
  uint8_t Minute;        // 13
  uint8_t Second;        // 14
  uint8_t reserved2[17]; // 15 not written
  char Text[64];         // 32 the item's text, at most 63 characters and a NUL
};
static_assert(sizeof(VEMO_LOG_ENTRY) == 96);
static_assert(offsetof(VEMO_LOG_ENTRY, Kind) == 4);
static_assert(offsetof(VEMO_LOG_ENTRY, Year) == 8);
static_assert(offsetof(VEMO_LOG_ENTRY, Second) == 14);
static_assert(offsetof(VEMO_LOG_ENTRY, Text) == 32);
static_assert(std::is_trivially_copyable_v<VEMO_LOG_ENTRY>);

// The caller's list for VEMO_QueryLog: Capacity entries at Items; the query
// sets Count.
struct VEMO_LOG_LIST {
  int32_t Reserved;        // not used
  uint32_t Capacity;       // entries at Items
  uint32_t Count;          // set by the query
  VEMO_LOG_ENTRY *Items;
};

// One record file as VEMO_QueryRecordFile lists it; bytes not named are not
// written.
struct [[gnu::packed]] VEMO_FILE_ENTRY {
  uint8_t reserved1[4];  // 0 not written
  char Path[64];         // 4 the file's path on the recorder, as its search database gives it
  int32_t Start[6];      // 68 year, month 1-12, day, hour, minute, second; local time
  int32_t End[6];        // 92 the same for its end
  int32_t SizeMB;        // 116 size in MiB as the database holds it
  uint8_t reserved2[4];  // 120 not written
};
static_assert(sizeof(VEMO_FILE_ENTRY) == 124);
static_assert(offsetof(VEMO_FILE_ENTRY, Path) == 4);
static_assert(offsetof(VEMO_FILE_ENTRY, Start) == 68);
static_assert(offsetof(VEMO_FILE_ENTRY, End) == 92);
static_assert(offsetof(VEMO_FILE_ENTRY, SizeMB) == 116);
static_assert(std::is_trivially_copyable_v<VEMO_FILE_ENTRY>);

// The caller's list for VEMO_QueryRecordFile.
struct VEMO_FILE_LIST {
  int32_t Reserved;        // not used
  uint32_t Capacity;       // entries at Items
  uint32_t Count;          // set by the query
  VEMO_FILE_ENTRY *Items;
};

// Kinds of VEMO_QueryRecordFile (any other value takes every file).
enum VEMO_FILE_KIND : int {
  VEMO_FILE_ALL = 0,
  VEMO_FILE_MANUAL = 1,
  VEMO_FILE_TIMED = 2,
  VEMO_FILE_ALARM = 3,  // motion or sensor
  VEMO_FILE_TIMED_EVENT = 4,
};
