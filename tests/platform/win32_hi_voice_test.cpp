// The HI_VOICE_* calls of the client library: coded frames round-trip,
// the transcoder keeps the sound, damaged frames and bad states are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win32/hi_voice.h"

namespace {

// Runs a 440 Hz tone, sampled at 8000 Hz, through the voice encoder, transcoder and decoder and
// measures how far the result is from the input. Each direction has its own HI_VOICE_STATE, which
// is reset once and then carried from frame to frame, so frames must pass in order. The last test
// gives wrong codecs, sizes, frames and states and checks the error code of each.
std::vector<int16_t> Tone(int samples, int phase) {
  std::vector<int16_t> s((size_t)samples);
  for (int i = 0; i < samples; i++)
    s[(size_t)i] = (int16_t)(8000 * std::sin(2 * M_PI * 440 * (i + phase) / 8000.0));
  return s;
}

// The samples are subtracted as int, so even opposite extremes do not overflow. n must be above 0.
double Rms(const int16_t *a, const int16_t *b, int n) {
  double e = 0;
  for (int i = 0; i < n; i++) e += (double)(a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(e / n);
}

TEST(Win32HiVoice, FramesRoundTripThroughEncoderAndDecoder) {
  char text[64];
  EXPECT_GT(HI_VOICE_GetVersion(text, sizeof text), 0);
  EXPECT_NE(std::strstr(text, "ADPCM"), nullptr);
  HI_VOICE_STATE enc, dec;
  ASSERT_EQ(HI_VOICE_EncReset(&enc, HI_VOICE_CODEC_ADPCM), HI_VOICE_OK);
  ASSERT_EQ(HI_VOICE_DecReset(&dec, HI_VOICE_CODEC_ADPCM), HI_VOICE_OK);
  for (int f = 0; f < 5; f++) {
    // The phase continues where the last frame ended. A frame of 320 samples holds 17.6 periods,
    // so restarting at 0 would put a jump at each frame border and upset the adapted coder.
    auto pcm = Tone(HI_VOICE_FRAME_SAMPLES, f * HI_VOICE_FRAME_SAMPLES);
    uint8_t frame[HI_VOICE_FRAME_BYTES];
    int32_t len = 0;
    ASSERT_EQ(HI_VOICE_EncodeFrame(&enc, pcm.data(), HI_VOICE_FRAME_SAMPLES, frame, sizeof frame,
                                   &len), HI_VOICE_OK);
    EXPECT_EQ(len, HI_VOICE_FRAME_BYTES);
    int16_t out[400];
    int32_t n = 0;
    ASSERT_EQ(HI_VOICE_DecodeFrame(&dec, frame, len, out, 400, &n), HI_VOICE_OK);
    ASSERT_EQ(n, HI_VOICE_FRAME_SAMPLES);
    // the coder adapts its step from silence during the first frame
    EXPECT_LT(Rms(out, pcm.data(), n), f == 0 ? 1500.0 : 300.0) << f;
  }
}

TEST(Win32HiVoice, TranscoderKeepsTheSound) {
  HI_VOICE_STATE enc, tr, dec;
  ASSERT_EQ(HI_VOICE_EncReset(&enc, 3), 0);
  ASSERT_EQ(HI_VOICE_TransCodeReset(&tr, 3, 3), 0);
  ASSERT_EQ(HI_VOICE_DecReset(&dec, 3), 0);
  auto pcm = Tone(HI_VOICE_FRAME_SAMPLES, 0);
  uint8_t a[168], b[168];
  int32_t la = 0, lb = 0, n = 0;
  ASSERT_EQ(HI_VOICE_EncodeFrame(&enc, pcm.data(), 320, a, 168, &la), 0);
  // The decoder below sees only the transcoded frame b, so the final error includes both coding
  // passes.
  ASSERT_EQ(HI_VOICE_TransCodeFrame(&tr, a, la, b, 168, &lb), 0);
  EXPECT_EQ(lb, 168);
  int16_t out[320];
  ASSERT_EQ(HI_VOICE_DecodeFrame(&dec, b, lb, out, 320, &n), 0);
  // The looser bound of a first frame applies, since all three states are fresh.
  EXPECT_LT(Rms(out, pcm.data(), 320), 1500.0);
}

TEST(Win32HiVoice, BadCodecsSizesFramesAndStatesAreRefused) {
  HI_VOICE_STATE s;
  EXPECT_EQ(HI_VOICE_DecReset(&s, 1), HI_VOICE_ERR_CODEC);
  EXPECT_EQ(HI_VOICE_TransCodeReset(&s, 3, 2), HI_VOICE_ERR_CODEC);
  EXPECT_EQ(HI_VOICE_EncReset(nullptr, 3), HI_VOICE_ERR_NULL);
  ASSERT_EQ(HI_VOICE_EncReset(&s, 3), 0);
  int16_t pcm[320] = {};
  uint8_t frame[168];
  int32_t len = 0, n = 0;
  // One sample or one byte short is enough to be refused; the exact sizes then succeed and give
  // the good frame used below.
  EXPECT_EQ(HI_VOICE_EncodeFrame(&s, pcm, 319, frame, 168, &len), HI_VOICE_ERR_SIZE);
  EXPECT_EQ(HI_VOICE_EncodeFrame(&s, pcm, 320, frame, 167, &len), HI_VOICE_ERR_SIZE);
  ASSERT_EQ(HI_VOICE_EncodeFrame(&s, pcm, 320, frame, 168, &len), 0);

  HI_VOICE_STATE d{};  // zero-filled counts as reset
  int16_t out[320];
  EXPECT_EQ(HI_VOICE_DecodeFrame(&d, frame, 167, out, 320, &n), HI_VOICE_ERR_FRAME);
  EXPECT_EQ(HI_VOICE_DecodeFrame(&d, frame, 168, out, 319, &n), HI_VOICE_ERR_SIZE);
  uint8_t damaged[168];
  std::memcpy(damaged, frame, sizeof damaged);
  damaged[6] = 200;  // step index out of range
  EXPECT_EQ(HI_VOICE_DecodeFrame(&d, damaged, 168, out, 320, &n), HI_VOICE_ERR_FRAME);
  // Repaired before the marker is damaged, so the next refusal has only that cause.
  damaged[6] = frame[6];
  damaged[0] ^= 0xFF;  // marker
  EXPECT_EQ(HI_VOICE_DecodeFrame(&d, damaged, 168, out, 320, &n), HI_VOICE_ERR_FRAME);
  // The same state has been through four refusals by now, and the undamaged frame still decodes: a
  // refused call must not leave the state unusable.
  EXPECT_EQ(HI_VOICE_DecodeFrame(&d, frame, 168, out, 320, &n), 0);

  HI_VOICE_STATE junk;
  // The pattern stands for memory nobody reset; the codec kept in the state has to be checked on
  // each call, not only at the reset.
  std::memset(&junk, 0x5A, sizeof junk);  // never reset
  EXPECT_EQ(HI_VOICE_EncodeFrame(&junk, pcm, 320, frame, 168, &len), HI_VOICE_ERR_CODEC);
  EXPECT_EQ(HI_VOICE_DecodeFrame(&junk, frame, 168, out, 320, &n), HI_VOICE_ERR_CODEC);
}

}  // namespace
