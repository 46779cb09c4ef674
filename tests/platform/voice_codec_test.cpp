// Voice codec: frame layout, round trip quality, damaged frames refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/voice_codec.h"
#include "tests/platform/audio_signal.h"

namespace {

// Runs one coder state through all the frames, so each frame starts where the one before it ended.
// The input must be a whole number of frames: the division rounds the output size down, while the
// loop would still enter for a remainder and index past both vectors.
std::vector<uint8_t> EncodeAll(const std::vector<int16_t> &pcm) {
  VoiceCodecState st;
  Voice_EncReset(&st);
  std::vector<uint8_t> out(pcm.size() / kVoiceFrameSamples * kVoiceFrameBytes);
  for (size_t f = 0; f * kVoiceFrameSamples < pcm.size(); f++) {
    EXPECT_EQ(Voice_EncodeFrame(&st, &pcm[f * kVoiceFrameSamples], kVoiceFrameSamples,
                                &out[f * kVoiceFrameBytes], kVoiceFrameBytes),
              1);
  }
  return out;
}

// Mirrors EncodeAll with one decoder state for the whole stream. The byte count must be a multiple
// of the frame size for the same reason.
std::vector<int16_t> DecodeAll(const std::vector<uint8_t> &bytes) {
  VoiceCodecState st;
  Voice_DecReset(&st);
  std::vector<int16_t> pcm(bytes.size() / kVoiceFrameBytes * kVoiceFrameSamples);
  for (size_t f = 0; f * kVoiceFrameBytes < bytes.size(); f++) {
    size_t n = 0;
    EXPECT_EQ(Voice_DecodeFrame(&st, &bytes[f * kVoiceFrameBytes], kVoiceFrameBytes,
                                &pcm[f * kVoiceFrameSamples], kVoiceFrameSamples, &n),
              1);
    EXPECT_EQ(n, kVoiceFrameSamples);
  }
  return pcm;
}

}  // namespace

TEST(VoiceCodec, FrameIs168BytesWithMarkerLengthAndStartState) {
  std::vector<int16_t> pcm(2 * kVoiceFrameSamples);
  MakeTone(pcm.data(), pcm.size(), 1000, 10000, 8000);
  auto bytes = EncodeAll(pcm);
  ASSERT_EQ(bytes.size(), 2 * 168u);
  const uint8_t head0[8] = {0x00, 0x01, 82, 0, 0, 0, 0, 0};  // fresh coder: state 0, 0
  EXPECT_EQ(std::memcmp(bytes.data(), head0, 8), 0);
  // The second frame starts from the state the first one ended in.
  VoiceCodecState st;
  // Encoding the first frame again on its own leaves in st the state that the second frame's
  // header has to carry.
  Voice_EncReset(&st);
  uint8_t one[168];
  ASSERT_EQ(Voice_EncodeFrame(&st, pcm.data(), kVoiceFrameSamples, one, sizeof one), 1);
  EXPECT_EQ(bytes[168], 0x00);
  EXPECT_EQ(bytes[169], 0x01);
  // The second frame starts at byte 168, so its bytes 4 and 5 are 172 and 173, low byte first. The
  // cast restores the sign, because the OR gives an int from 0 to 65535 and a negative prediction
  // would never match.
  EXPECT_EQ((int16_t)(bytes[172] | bytes[173] << 8), st.predicted);
  EXPECT_EQ(bytes[174] | bytes[175] << 8, st.step_index);
}

TEST(VoiceCodec, RoundTripKeepsTones) {
  struct Case {
    double hz, amp, min_snr_db;
  } cases[] = {{400, 8000, 28}, {1000, 8000, 18}, {1000, 30000, 18}, {3000, 8000, 12}};
  for (const auto &c : cases) {
    std::vector<int16_t> pcm(25 * kVoiceFrameSamples);  // one second
    MakeTone(pcm.data(), pcm.size(), c.hz, c.amp, 8000);
    auto out = DecodeAll(EncodeAll(pcm));
    ASSERT_EQ(out.size(), pcm.size());
    // The coder needs a few samples to adapt its step; judge after frame 0.
    size_t skip = kVoiceFrameSamples;
    EXPECT_GT(SnrDb(&pcm[skip], &out[skip], pcm.size() - skip), c.min_snr_db) << c.hz << " Hz";
    EXPECT_GT(ToneShare(&out[skip], out.size() - skip, c.hz, 8000), 0.95) << c.hz << " Hz";
  }
}

TEST(VoiceCodec, SilenceStaysNearSilence) {
  std::vector<int16_t> pcm(4 * kVoiceFrameSamples, 0);
  auto out = DecodeAll(EncodeAll(pcm));
  for (int16_t s : out) EXPECT_LE(std::abs(s), 8);
}

// Frame 4 is decoded from a freshly reset state, yet must match the sequential result bit for bit.
// This holds only if decoding takes its start state from the frame header and not from what the
// decoder remembers.
TEST(VoiceCodec, AnyFrameDecodesAloneAsInSequence) {
  std::vector<int16_t> pcm(6 * kVoiceFrameSamples);
  MakeTone(pcm.data(), pcm.size(), 600, 12000, 8000);
  auto bytes = EncodeAll(pcm);
  auto all = DecodeAll(bytes);
  VoiceCodecState fresh;
  Voice_DecReset(&fresh);
  int16_t alone[kVoiceFrameSamples];
  size_t n = 0;
  ASSERT_EQ(Voice_DecodeFrame(&fresh, &bytes[4 * 168], 168, alone, kVoiceFrameSamples, &n), 1);
  EXPECT_EQ(std::memcmp(alone, &all[4 * kVoiceFrameSamples], sizeof alone), 0);
}

TEST(VoiceCodec, DamagedFramesAreRefused) {
  std::vector<int16_t> pcm(kVoiceFrameSamples);
  MakeTone(pcm.data(), pcm.size(), 800, 8000, 8000);
  auto good = EncodeAll(pcm);
  // Rows with len 168 damage one header byte. Rows with another len leave the bytes intact, so the
  // length alone must cause the refusal, and their offset and value are unused.
  struct Case {
    const char *what;
    size_t offset;
    uint8_t value;
    size_t len;
  } cases[] = {
      {"marker", 0, 0x02, 168},   {"marker high", 1, 0x00, 168}, {"length word", 2, 81, 168},
      {"step index", 6, 89, 168}, {"step index high", 7, 1, 168}, {"short frame", 0, 0x00, 167},
      {"long frame", 0, 0x00, 169},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> bad = good;
    // Two spare bytes keep the 169-byte case inside the buffer.
    bad.resize(170, 0);
    if (c.len == 168) bad[c.offset] = c.value;
    int16_t out[kVoiceFrameSamples + 2];
    // The fill value, the state {77, 5} and n = 99 are marks: a refused frame must leave the first
    // sample, the count and the prediction as they were.
    std::fill(std::begin(out), std::end(out), 1234);
    VoiceCodecState st{77, 5};
    size_t n = 99;
    EXPECT_EQ(Voice_DecodeFrame(&st, bad.data(), c.len, out, kVoiceFrameSamples, &n), 0) << c.what;
    EXPECT_EQ(out[0], 1234) << c.what;
    EXPECT_EQ(n, 99u) << c.what;
    EXPECT_EQ(st.predicted, 77) << c.what;
  }
  VoiceCodecState st;
  Voice_EncReset(&st);
  uint8_t out[168];
  // One sample too few, then one output byte too few: the encoder refuses both.
  EXPECT_EQ(Voice_EncodeFrame(&st, pcm.data(), 319, out, sizeof out), 0);
  EXPECT_EQ(Voice_EncodeFrame(&st, pcm.data(), 320, out, 167), 0);
}
