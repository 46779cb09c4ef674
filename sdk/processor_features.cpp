// Finds the processor's features with cpuid once, at library load, for the
// picture copies. Entered only by static initialisation (and tests asking
// again). Never depends on another file's static state.
#include "sdk/processor_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr unsigned kLeafFeatures = 1;
constexpr unsigned kLeafExtended = 0x80000000u;
constexpr unsigned kLeafExtFeatures = 0x80000001u;
constexpr unsigned kEdxMmx = 1u << 23;
constexpr unsigned kEdxSse = 1u << 25;
constexpr unsigned kEdxSse2 = 1u << 26;
constexpr unsigned kExtEdxMmxExt = 1u << 22;  // AMD's MMX extensions
constexpr unsigned kExtEdx3dNow = 1u << 31;

}  // namespace

uint8_t ProcessorFeatures_Detect() {
  uint8_t f = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(kLeafFeatures, &a, &b, &c, &d)) {
    if (d & kEdxMmx) f |= PROCESSOR_MMX;
    if (d & kEdxSse) f |= PROCESSOR_SSE | PROCESSOR_MMX_EXT;
    if (d & kEdxSse2) f |= PROCESSOR_SSE2;
  }
  if (__get_cpuid(kLeafExtended, &a, &b, &c, &d) && a >= kLeafExtFeatures &&
      __get_cpuid(kLeafExtFeatures, &a, &b, &c, &d)) {
    if (d & kExtEdxMmxExt) f |= PROCESSOR_MMX_EXT;
    if (d & kExtEdx3dNow) f |= PROCESSOR_3DNOW;
  }
#endif
  return f;
}

const uint8_t ProcessorFeatures = ProcessorFeatures_Detect();
