// Voice codec of the recorder and its clients: IMA ADPCM (DVI4 form), 4 bits
// per sample, one frame = 320 samples of 8000 Hz mono (40 ms) = 168 bytes.
// Pure functions on a caller-owned state; any thread, no I/O, no allocation.
// A decoder never trusts a frame: marker, length word and step index are
// checked before a code is read.
//
// Voice frame (168 bytes, little-endian words):
//   offset 0  u16  0x0100  frame marker
//   offset 2  u16  82      length of the rest in 16-bit words (164 bytes)
//   offset 4  i16          predicted sample of the coder before the frame
//   offset 6  u16          step index (0..88) of the coder before the frame
//   offset 8  160 bytes    ADPCM codes, two per byte, the earlier sample in
//                          the high nibble
// Every frame carries the coder state it starts from, so a decoder can begin
// at any frame and a lost frame costs only its own 40 ms.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kVoiceFrameSamples = 320;   // samples per frame (40 ms at 8000 Hz)
constexpr size_t kVoiceFrameBytes = 168;     // encoded frame size
constexpr size_t kVoiceHeaderBytes = 8;      // marker, length, predictor, step index
constexpr uint16_t kVoiceFrameMarker = 0x0100;
constexpr uint16_t kVoiceFrameWords = (kVoiceFrameBytes - 4) / 2;  // 82
constexpr uint32_t kVoiceSampleRate = 8000;
constexpr int kVoiceStepIndexMax = 88;

// Running state of one coder (encoder or decoder).
struct VoiceCodecState {
  int32_t predicted;   // last predicted sample, -32768..32767
  int32_t step_index;  // index into the step table, 0..88
};

// Back to silence: predictor 0, step index 0.
void Voice_EncReset(VoiceCodecState *st);
void Voice_DecReset(VoiceCodecState *st);

// Encodes exactly kVoiceFrameSamples samples into one frame of
// kVoiceFrameBytes bytes; out_size must be at least that. Result 1, or 0 for
// a null argument, a wrong sample count or a short output buffer.
[[nodiscard]] int Voice_EncodeFrame(VoiceCodecState *st, const int16_t *pcm, size_t count,
                                    uint8_t *out, size_t out_size);

// Decodes one frame of len bytes into pcm (room for pcm_cap samples); the
// sample count goes to *out_count. Result 1, or 0 when the frame is damaged
// (wrong length, marker, length word or step index) or pcm is too small;
// then nothing is written and the state is kept.
[[nodiscard]] int Voice_DecodeFrame(VoiceCodecState *st, const uint8_t *in, size_t len,
                                    int16_t *pcm, size_t pcm_cap, size_t *out_count);
