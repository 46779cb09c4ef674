// The processor features found at load: the same as asking again, and on
// x86-64 (where MMX, SSE and SSE2 are part of the architecture) all three.
#include "sdk/processor_features.h"

#include <gtest/gtest.h>

TEST(ProcessorFeaturesTest, FoundOnceAtLoadAndMatchingTheProcessor) {
  EXPECT_EQ(ProcessorFeatures_Detect(), ProcessorFeatures);
#if defined(__x86_64__)
  EXPECT_EQ(PROCESSOR_MMX | PROCESSOR_SSE | PROCESSOR_SSE2,
            ProcessorFeatures & (PROCESSOR_MMX | PROCESSOR_SSE | PROCESSOR_SSE2));
  EXPECT_TRUE(ProcessorFeatures & PROCESSOR_MMX_EXT) << "every SSE processor has the extensions";
#endif
}
