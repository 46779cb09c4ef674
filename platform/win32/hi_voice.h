// The voice codec calls the client library carries and exports under their
// own names (HI_VOICE_*), on the recorder's IMA ADPCM codec
// (platform/voice_codec.h). Codec 3 (HI_VOICE_CODEC_ADPCM) is the only one:
// frames of 168 bytes carry 320 samples of 8000 Hz mono 16-bit sound.
// Plain C: a caller-owned state record, results 0 success or a negative
// HI_VOICE_ERR_*. Any thread; one state belongs to one thread at a time.
#pragma once
#include <stdint.h>

#define HI_VOICE_API extern "C" __attribute__((visibility("default")))

enum {
  HI_VOICE_CODEC_ADPCM = 3,
  HI_VOICE_FRAME_BYTES = 168,    // one coded frame
  HI_VOICE_FRAME_SAMPLES = 320,  // samples it carries
};

enum {
  HI_VOICE_OK = 0,
  HI_VOICE_ERR_NULL = -1,       // a null pointer
  HI_VOICE_ERR_CODEC = -2,      // codec other than 3, or a state never reset
  HI_VOICE_ERR_SIZE = -3,       // wrong sample count or buffer too small
  HI_VOICE_ERR_FRAME = -4,      // damaged frame (marker, length word, step index)
};

// State of one coder, decoder or transcoder. Zero-fill it or reset it with
// the matching *Reset before the first frame; the fields are the codec's.
typedef struct {
  int32_t magic;            // set by a reset
  int32_t codec;            // codec of the input
  int32_t out_codec;        // codec of the output (transcoder)
  int32_t dec_predicted;    // decoder side
  int32_t dec_step_index;
  int32_t enc_predicted;    // encoder side
  int32_t enc_step_index;
  int32_t reserved;
} HI_VOICE_STATE;

// Writes the codec's version text (NUL-terminated, cut to size) and returns
// its version number (0x10000 * major + minor), or HI_VOICE_ERR_NULL.
HI_VOICE_API int32_t HI_VOICE_GetVersion(char *text, int32_t size);

// Encoder: exactly HI_VOICE_FRAME_SAMPLES samples in, one frame out
// (out_size >= 168); *out_len := 168.
HI_VOICE_API int32_t HI_VOICE_EncReset(HI_VOICE_STATE *state, int32_t codec);
HI_VOICE_API int32_t HI_VOICE_EncodeFrame(HI_VOICE_STATE *state, const int16_t *pcm,
                                          int32_t samples, uint8_t *out, int32_t out_size,
                                          int32_t *out_len);

// Decoder: one frame of len bytes in, samples into pcm (room for pcm_cap,
// at least 320); *out_samples := the count. A damaged frame writes nothing
// and keeps the state.
HI_VOICE_API int32_t HI_VOICE_DecReset(HI_VOICE_STATE *state, int32_t codec);
HI_VOICE_API int32_t HI_VOICE_DecodeFrame(HI_VOICE_STATE *state, const uint8_t *frame,
                                          int32_t len, int16_t *pcm, int32_t pcm_cap,
                                          int32_t *out_samples);

// Transcoder between two codecs (both 3 here): one frame in, the frame
// re-coded out (out_size >= 168); *out_len := its length.
HI_VOICE_API int32_t HI_VOICE_TransCodeReset(HI_VOICE_STATE *state, int32_t in_codec,
                                             int32_t out_codec);
HI_VOICE_API int32_t HI_VOICE_TransCodeFrame(HI_VOICE_STATE *state, const uint8_t *in,
                                             int32_t in_len, uint8_t *out, int32_t out_size,
                                             int32_t *out_len);
