// HI_VOICE_* on the recorder's ADPCM codec: argument checks, the state
// record and the transcoder. Any thread, on its own state record; no
// allocation, no I/O. A frame is checked before a code is read.
#include "platform/win32/hi_voice.h"

#include <cstdio>
#include <cstring>

#include "platform/voice_codec.h"

// Checks arguments and the caller's state record, then passes whole ADPCM frames to the Voice_
// codec. The record has separate encoder and decoder halves; each frame call copies one half out,
// runs the codec on the copy and puts it back on success. Transcoding chains decode and encode
// through a PCM buffer on the stack. The asserts keep the public frame sizes, used in the checks
// here, equal to the codec's own.
static_assert(HI_VOICE_FRAME_BYTES == kVoiceFrameBytes);
static_assert(HI_VOICE_FRAME_SAMPLES == kVoiceFrameSamples);

namespace {

constexpr int32_t kStateMagic = 0x48564f43;  // "HVOC": reset done
constexpr int32_t kVersionMajor = 1;
constexpr int32_t kVersionMinor = 0;

VoiceCodecState DecOf(const HI_VOICE_STATE *s) { return {s->dec_predicted, s->dec_step_index}; }
VoiceCodecState EncOf(const HI_VOICE_STATE *s) { return {s->enc_predicted, s->enc_step_index}; }
void PutDec(HI_VOICE_STATE *s, const VoiceCodecState &v) {
  s->dec_predicted = v.predicted;
  s->dec_step_index = v.step_index;
}
void PutEnc(HI_VOICE_STATE *s, const VoiceCodecState &v) {
  s->enc_predicted = v.predicted;
  s->enc_step_index = v.step_index;
}

// A reset state of codec 3 (a zero-filled one counts as reset).
bool Usable(const HI_VOICE_STATE *s) {
  // Frame calls never write magic or codec, so a record that began zero-filled still passes here
  // after its predictor and step index have moved.
  bool zero = s->magic == 0 && s->codec == 0;
  bool reset = s->magic == kStateMagic && s->codec == HI_VOICE_CODEC_ADPCM;
  // The record lies in the caller's memory, so these ranges are tested again on each frame.
  return (zero || reset) && s->dec_step_index >= 0 && s->dec_step_index <= kVoiceStepIndexMax &&
         s->enc_step_index >= 0 && s->enc_step_index <= kVoiceStepIndexMax &&
         s->enc_predicted >= INT16_MIN && s->enc_predicted <= INT16_MAX;
}

int32_t Reset(HI_VOICE_STATE *s, int32_t codec, int32_t out_codec) {
  if (!s) return HI_VOICE_ERR_NULL;
  if (codec != HI_VOICE_CODEC_ADPCM || out_codec != HI_VOICE_CODEC_ADPCM) return HI_VOICE_ERR_CODEC;
  // Clears both halves: an encoder reset also drops the decoder's history in the same record. A
  // refused codec returns earlier and leaves the record as it was.
  std::memset(s, 0, sizeof *s);
  s->magic = kStateMagic;
  s->codec = codec;
  s->out_codec = out_codec;
  return HI_VOICE_OK;
}

}  // namespace

int32_t HI_VOICE_GetVersion(char *text, int32_t size) {
  if (!text || size <= 0) return HI_VOICE_ERR_NULL;
  // A short buffer gets a cut but terminated text; the result does not tell.
  std::snprintf(text, (size_t)size, "vigil voice codec %d.%d (IMA ADPCM)", kVersionMajor,
                kVersionMinor);
  // Major in the upper 16 bits: 1.0 gives 0x10000.
  return kVersionMajor * 0x10000 + kVersionMinor;
}

int32_t HI_VOICE_EncReset(HI_VOICE_STATE *state, int32_t codec) {
  return Reset(state, codec, codec);
}

int32_t HI_VOICE_EncodeFrame(HI_VOICE_STATE *state, const int16_t *pcm, int32_t samples,
                             uint8_t *out, int32_t out_size, int32_t *out_len) {
  if (!state || !pcm || !out || !out_len) return HI_VOICE_ERR_NULL;
  if (!Usable(state)) return HI_VOICE_ERR_CODEC;
  if (samples != HI_VOICE_FRAME_SAMPLES || out_size < HI_VOICE_FRAME_BYTES) return HI_VOICE_ERR_SIZE;
  // Work on a copy, so a failed frame leaves the record and *out_len unchanged.
  VoiceCodecState st = EncOf(state);
  if (!Voice_EncodeFrame(&st, pcm, (size_t)samples, out, (size_t)out_size)) return HI_VOICE_ERR_SIZE;
  PutEnc(state, st);
  *out_len = HI_VOICE_FRAME_BYTES;
  return HI_VOICE_OK;
}

int32_t HI_VOICE_DecReset(HI_VOICE_STATE *state, int32_t codec) {
  return Reset(state, codec, codec);
}

int32_t HI_VOICE_DecodeFrame(HI_VOICE_STATE *state, const uint8_t *frame, int32_t len,
                             int16_t *pcm, int32_t pcm_cap, int32_t *out_samples) {
  if (!state || !frame || !pcm || !out_samples) return HI_VOICE_ERR_NULL;
  if (!Usable(state)) return HI_VOICE_ERR_CODEC;
  if (pcm_cap < HI_VOICE_FRAME_SAMPLES) return HI_VOICE_ERR_SIZE;
  if (len != HI_VOICE_FRAME_BYTES) return HI_VOICE_ERR_FRAME;
  // As in encoding, the decoder half advances only when the frame decodes.
  VoiceCodecState st = DecOf(state);
  size_t n = 0;
  if (!Voice_DecodeFrame(&st, frame, (size_t)len, pcm, (size_t)pcm_cap, &n)) return HI_VOICE_ERR_FRAME;
  PutDec(state, st);
  *out_samples = (int32_t)n;
  return HI_VOICE_OK;
}

int32_t HI_VOICE_TransCodeReset(HI_VOICE_STATE *state, int32_t in_codec, int32_t out_codec) {
  return Reset(state, in_codec, out_codec);
}

int32_t HI_VOICE_TransCodeFrame(HI_VOICE_STATE *state, const uint8_t *in, int32_t in_len,
                                uint8_t *out, int32_t out_size, int32_t *out_len) {
  if (!state || !in || !out || !out_len) return HI_VOICE_ERR_NULL;
  if (!Usable(state)) return HI_VOICE_ERR_CODEC;
  // Tested before decoding; otherwise a short output buffer would fail only after the decoder half
  // had moved on.
  if (out_size < HI_VOICE_FRAME_BYTES) return HI_VOICE_ERR_SIZE;
  int16_t pcm[HI_VOICE_FRAME_SAMPLES];
  int32_t n = 0;
  int32_t r = HI_VOICE_DecodeFrame(state, in, in_len, pcm, HI_VOICE_FRAME_SAMPLES, &n);
  if (r != HI_VOICE_OK) return r;
  // The input has been fully read by now, so out may be the same buffer as in.
  return HI_VOICE_EncodeFrame(state, pcm, n, out, out_size, out_len);
}
