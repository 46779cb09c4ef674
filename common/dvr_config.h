// DVR_CONFIG: one configuration section on its way between vigil and
// vigilnet (7352 bytes): the SetupID and the section's stored image (the
// network form, see the conversions in the recorder's exchange code), or the
// time word, or the whole DVRSETUP. Little-endian, packed; holds no code
// but the section-size table both programs check lengths against.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/dvrsetup.h"

struct [[gnu::packed]] DVR_CONFIG {
  uint32_t SetupID;                   // 0 SetupID
  uint8_t Data[sizeof(DVRSETUP)];     // 4 section image, time word or whole record
};
static_assert(sizeof(DVR_CONFIG) == 7352);
static_assert(offsetof(DVR_CONFIG, SetupID) == 0);
static_assert(offsetof(DVR_CONFIG, Data) == 4);
static_assert(std::is_trivially_copyable_v<DVR_CONFIG>);

constexpr uint32_t DVR_CONFIG_TIME_SIZE = 4;  // SetupID 7: u32 seconds since 1970, local clock

// Bytes of the image behind SetupID (0-8); 0 for any other id.
inline uint32_t DvrConfig_SectionSize(uint32_t id) {
  if (id < (uint32_t)SETUP_SECTION_COUNT) return kSetupSection[id].size;
  if (id == SETUP_ID_TIME) return DVR_CONFIG_TIME_SIZE;
  if (id == ALL_PARAM_CMD) return sizeof(DVRSETUP);
  return 0;
}
