// Coded camera clips in the start cache (platform/cache.h, kind "clips"):
// a recorder start loads its clips instead of coding them again. The entry's
// key text (Clip_KeyText) names everything that shapes the clip; its body
// holds the access units:
//   au_count x (ClipFileAu | nal_count x ClipFileNal | data)
// The reader takes the IDR flags and GOP starts from the data itself, never
// from the file. Entered by the clip-coding threads and tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host/mpp/video_internal.h"

namespace mppv {

struct [[gnu::packed]] ClipFileAu {
  uint32_t data_len;   // 0: bytes of the access unit (start codes included)
  uint32_t nal_count;  // 4: NAL units described after this record
};
static_assert(sizeof(ClipFileAu) == 8);
static_assert(offsetof(ClipFileAu, nal_count) == 4);
static_assert(std::is_trivially_copyable_v<ClipFileAu>);

struct [[gnu::packed]] ClipFileNal {
  uint32_t off;   // 0: offset in the access unit's data (its start code)
  uint32_t len;   // 4: bytes, start code included
  uint32_t type;  // 8: NAL unit type 0-31
};
static_assert(sizeof(ClipFileNal) == 12);
static_assert(offsetof(ClipFileNal, type) == 8);
static_assert(std::is_trivially_copyable_v<ClipFileNal>);

constexpr const char *CLIP_CACHE_KIND = "clips";
constexpr uint32_t CLIP_MAX_AUS = 4096;           // a clip is a few seconds at most
constexpr uint32_t CLIP_MAX_NALS = 16;            // per access unit
constexpr uint32_t CLIP_MAX_AU_BYTES = 4u << 20;  // one coded picture

// The body of a clip's entry (the writer's half of the format).
std::vector<uint8_t> ClipStore_Serialize(const EncClip &clip);
// Checks and reads a body (the reader's half): 1 with out's access units,
// IDR flags, GOP starts and size filled; 0 with *why. The clip must open
// with an IDR picture. Never reads outside p[0, n).
[[nodiscard]] int ClipStore_Parse(const uint8_t *p, size_t n, EncClip *out, std::string *why);
// The clip of key_text from the cache into out (out->key left to the
// caller): 1 loaded; 0 not there, or damaged (then removed, printed).
int ClipStore_Load(const std::string &key_text, EncClip *out);
// Stores the clip under key_text. 1 written, 0 not (cache off, or printed).
int ClipStore_Save(const std::string &key_text, const EncClip &clip);

}  // namespace mppv
