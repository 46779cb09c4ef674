// The processor's features as the picture copies need them, found once when
// the library is loaded. Read by any thread; written only by the loader's
// static initialisation. Never changes after load.
#pragma once
#include <cstdint>

constexpr uint8_t PROCESSOR_MMX = 0x01;      // MMX
constexpr uint8_t PROCESSOR_MMX_EXT = 0x02;  // SSE or AMD's MMX extensions
constexpr uint8_t PROCESSOR_SSE = 0x04;
constexpr uint8_t PROCESSOR_SSE2 = 0x08;
constexpr uint8_t PROCESSOR_3DNOW = 0x10;

// The features of this processor (PROCESSOR_* bits), set at load.
extern const uint8_t ProcessorFeatures;
// Asks the processor (cpuid); what ProcessorFeatures was set from.
uint8_t ProcessorFeatures_Detect();
