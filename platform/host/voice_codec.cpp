// IMA ADPCM voice coder in the recorder's 168-byte frame (layout in
// platform/voice_codec.h). Entered by the audio encoder and decoder channels
// of the media processor and by the client's talk and player threads, each
// with its own state. Never reads past the frame length it is given.
#include "platform/voice_codec.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kStepTable[kVoiceStepIndexMax + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr size_t kOffMarker = 0;
constexpr size_t kOffWords = 2;
constexpr size_t kOffPredicted = 4;
constexpr size_t kOffStepIndex = 6;
constexpr size_t kOffCodes = kVoiceHeaderBytes;
static_assert(kOffCodes + kVoiceFrameSamples / 2 == kVoiceFrameBytes);
static_assert(kVoiceFrameWords * 2 + 4 == kVoiceFrameBytes);

void PutU16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)(v & 0xFF);
  p[1] = (uint8_t)(v >> 8);
}
uint16_t GetU16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// One decoding step: applies code to the state, returns the new sample.
int16_t Voice_StepDecode(VoiceCodecState *st, uint8_t code) {
  int step = kStepTable[st->step_index];
  int diff = step >> 3;
  if (code & 4) diff += step;
  if (code & 2) diff += step >> 1;
  if (code & 1) diff += step >> 2;
  int pred = st->predicted + ((code & 8) ? -diff : diff);
  st->predicted = std::clamp(pred, -32768, 32767);
  st->step_index = std::clamp(st->step_index + kIndexTable[code & 15], 0, kVoiceStepIndexMax);
  return (int16_t)st->predicted;
}

// One encoding step: the code whose reconstruction comes closest to sample;
// the state follows the decoder exactly.
uint8_t Voice_StepEncode(VoiceCodecState *st, int16_t sample) {
  int step = kStepTable[st->step_index];
  int diff = sample - st->predicted;
  uint8_t code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  if (diff >= step) {
    code |= 4;
    diff -= step;
  }
  if (diff >= step >> 1) {
    code |= 2;
    diff -= step >> 1;
  }
  if (diff >= step >> 2) code |= 1;
  Voice_StepDecode(st, code);
  return code;
}

void Voice_Reset(VoiceCodecState *st) {
  if (!st) return;
  st->predicted = 0;
  st->step_index = 0;
}

}  // namespace

void Voice_EncReset(VoiceCodecState *st) { Voice_Reset(st); }
void Voice_DecReset(VoiceCodecState *st) { Voice_Reset(st); }

int Voice_EncodeFrame(VoiceCodecState *st, const int16_t *pcm, size_t count, uint8_t *out,
                      size_t out_size) {
  if (!st || !pcm || !out) return 0;
  if (count != kVoiceFrameSamples || out_size < kVoiceFrameBytes) return 0;
  st->predicted = std::clamp(st->predicted, -32768, 32767);
  st->step_index = std::clamp(st->step_index, 0, kVoiceStepIndexMax);
  PutU16(out + kOffMarker, kVoiceFrameMarker);
  PutU16(out + kOffWords, kVoiceFrameWords);
  PutU16(out + kOffPredicted, (uint16_t)(int16_t)st->predicted);
  PutU16(out + kOffStepIndex, (uint16_t)st->step_index);
  for (size_t i = 0; i < kVoiceFrameSamples; i += 2) {
    uint8_t hi = Voice_StepEncode(st, pcm[i]);
    uint8_t lo = Voice_StepEncode(st, pcm[i + 1]);
    out[kOffCodes + i / 2] = (uint8_t)((hi << 4) | lo);
  }
  return 1;
}

int Voice_DecodeFrame(VoiceCodecState *st, const uint8_t *in, size_t len, int16_t *pcm,
                      size_t pcm_cap, size_t *out_count) {
  if (!st || !in || !pcm || !out_count) return 0;
  if (len != kVoiceFrameBytes || pcm_cap < kVoiceFrameSamples) return 0;
  if (GetU16(in + kOffMarker) != kVoiceFrameMarker) return 0;
  if (GetU16(in + kOffWords) != kVoiceFrameWords) return 0;
  uint16_t index = GetU16(in + kOffStepIndex);
  if (index > kVoiceStepIndexMax) return 0;
  // The frame's own start state wins over the running one: frames decode
  // alike whatever came before them.
  st->predicted = (int16_t)GetU16(in + kOffPredicted);
  st->step_index = index;
  for (size_t i = 0; i < kVoiceFrameSamples; i += 2) {
    uint8_t b = in[kOffCodes + i / 2];
    pcm[i] = Voice_StepDecode(st, (uint8_t)(b >> 4));
    pcm[i + 1] = Voice_StepDecode(st, (uint8_t)(b & 15));
  }
  *out_count = kVoiceFrameSamples;
  return 1;
}
