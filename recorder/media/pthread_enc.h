// Encoder thread and encoder channels.
#pragma once
#include <cstdint>

// *out = the System section's video standard (1 PAL, 0 NTSC).
void Enc_GetVideoType(uint32_t *out);
