// PesHeader: the 24-byte header of every encoded frame, the same in the
// shared-memory rings, in record files and on the wire. In the rings and on
// the wire it is followed by the payload and the 4-byte EndCode "zamp"; in
// record files by the payload alone. Little-endian, packed, fixed for ever:
// files written by one program are read by every other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct [[gnu::packed]] PesHeader {
  uint32_t channel_id;  // 0: encoder channel (video 0..N-1, audio 0..A; index block: its magic)
  uint8_t reserved;     // 4: always 0
  uint8_t media_type;   // 5: PES_MEDIA_VIDEO / PES_MEDIA_AUDIO
  uint8_t p_count;      // 6: video: P-frames since the stream's last I-frame, mod 256; audio 0
  uint8_t data_type;    // 7: PES_DATA_VIDEO / PES_DATA_AUDIO / PES_DATA_INDEX
  uint8_t audio_link;   // 8: video main stream: audio input recorded with it (0 none)
  uint8_t resolution;   // 9: video main stream: 0 D1, 1 CIF, 2 HD1
  uint8_t rate_level;   // 10: video main stream: frame-rate level
  uint8_t frame_type;   // 11: video I_PICTURE / P_PICTURE; audio 1
  uint32_t pts;         // 12: milliseconds (video: wall clock; audio: encoder time stamp)
  uint32_t time;        // 16: seconds since 1970 when the header was built
  uint32_t len;         // 20: payload bytes ("item size"), at most PES_MAX_LEN
};
static_assert(sizeof(PesHeader) == 24);
static_assert(offsetof(PesHeader, reserved) == 4);
static_assert(offsetof(PesHeader, media_type) == 5);
static_assert(offsetof(PesHeader, p_count) == 6);
static_assert(offsetof(PesHeader, data_type) == 7);
static_assert(offsetof(PesHeader, audio_link) == 8);
static_assert(offsetof(PesHeader, resolution) == 9);
static_assert(offsetof(PesHeader, rate_level) == 10);
static_assert(offsetof(PesHeader, frame_type) == 11);
static_assert(offsetof(PesHeader, pts) == 12);
static_assert(offsetof(PesHeader, time) == 16);
static_assert(offsetof(PesHeader, len) == 20);
static_assert(std::is_trivially_copyable_v<PesHeader>);

enum : uint8_t { PES_MEDIA_VIDEO = 1, PES_MEDIA_AUDIO = 2 };
enum : uint8_t { PES_DATA_VIDEO = 2, PES_DATA_AUDIO = 3, PES_DATA_INDEX = 0xFF };
enum : uint8_t { I_PICTURE = 0, P_PICTURE = 1 };
constexpr uint8_t PES_AUDIO_FRAME_TYPE = 1;  // frame_type of every audio frame

constexpr uint32_t PES_MAX_LEN = 0x100000;  // largest payload of a valid frame
constexpr uint32_t PES_HEADER_SIZE = sizeof(PesHeader);

// End code behind the payload in rings and on the wire.
constexpr char EndCode[4] = {'z', 'a', 'm', 'p'};
constexpr uint32_t END_CODE_SIZE = sizeof EndCode;
