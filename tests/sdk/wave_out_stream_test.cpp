// The client library's audio output: PCM pushed in any chunk sizes comes
// out of the wave device complete and in order, a chunk that does not fit
// is refused whole, and closing with sound still queued is prompt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/wav_file.h"
#include "sdk/wave_out_stream.h"
#include "tests/support/test_support.h"

namespace {

// Output files go to a fresh directory; pacing as asked.
struct WaveDir {
  TempRoot root;
  explicit WaveDir(bool realtime) {
    setenv("VEMO_WAVE_DIR", root.dir.c_str(), 1);
    if (realtime) {
      setenv("VEMO_WAVE_REALTIME", "1", 1);
    } else {
      unsetenv("VEMO_WAVE_REALTIME");
    }
  }
  ~WaveDir() {
    unsetenv("VEMO_WAVE_DIR");
    unsetenv("VEMO_WAVE_REALTIME");
  }
};

std::vector<int16_t> Ramp(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; i++) s[i] = (int16_t)(i * 37 - 20000);
  return s;
}

// Every byte left the ring and both buffers are back from the device.
bool Drained(WaveOutStream *s) {
  return WaitFor([&] { return WaveOut_Held(s) == 0 && s->idle[0] && s->idle[1]; }, kWaitContentMs);
}

std::vector<int16_t> ReadBack(const std::string &path) {
  WavInfo info;
  std::vector<int16_t> got;
  EXPECT_EQ(Wav_Read(path, &info, &got), 1) << path;
  EXPECT_EQ(info.sample_rate, 8000u);
  EXPECT_EQ(info.channels, 1u);
  return got;
}

TEST(WaveOutStream, OddChunksComeOutCompleteAndInOrder) {
  WaveDir dir(false);
  WaveOutStream *s = WaveOut_Open(8000, 1, 16);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->buffer_size, 2000u);
  EXPECT_EQ(s->ring_size, 16000u);
  std::string path = WaveDev_FilePath(s->device);
  ASSERT_FALSE(path.empty());
  auto pcm = Ramp(24000);  // three seconds: the ring wraps many times
  const auto *bytes = reinterpret_cast<const uint8_t *>(pcm.data());
  const size_t total = pcm.size() * 2;
  const int chunks[] = {1, 3, 7, 333, 1001, 2999, 640, 5, 4096};
  size_t off = 0;
  for (int k = 0; off < total; k++) {
    int n = (int)std::min<size_t>((size_t)chunks[k % 9], total - off);
    // Full: the producer retries until the player made room.
    ASSERT_TRUE(WaitFor([&] { return WaveOut_Write(s, n, bytes + off) == 1; }, kWaitContentMs)) << off;
    off += (size_t)n;
  }
  ASSERT_TRUE(Drained(s));
  EXPECT_EQ(s->started, 1);
  WaveOut_Close(s);
  EXPECT_EQ(ReadBack(path), pcm);
}

TEST(WaveOutStream, ChunkLargerThanTheFreeRingIsRefusedWhole) {
  WaveDir dir(true);
  WaveOutStream *s = WaveOut_Open(8000, 1, 16);
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> big(16001, 1);
  EXPECT_EQ(WaveOut_Write(s, (int)big.size(), big.data()), 0);
  EXPECT_EQ(WaveOut_Held(s), 0u);
  EXPECT_EQ(WaveOut_Write(s, -1, big.data()), 0);
  EXPECT_EQ(WaveOut_Write(s, 4, nullptr), 0);
  EXPECT_EQ(WaveOut_Write(s, 0, nullptr), 1);
  EXPECT_EQ(WaveOut_Write(nullptr, 4, big.data()), 0);
  WaveOut_Close(s);
}

TEST(WaveOutStream, PartialSampleFrameStaysInTheRing) {
  WaveDir dir(false);
  WaveOutStream *s = WaveOut_Open(8000, 1, 16);
  ASSERT_NE(s, nullptr);
  std::string path = WaveDev_FilePath(s->device);
  const uint8_t three[3] = {0x34, 0x12, 0x78};
  ASSERT_EQ(WaveOut_Write(s, 3, three), 1);
  ASSERT_TRUE(WaitFor([&] { return WaveOut_Held(s) == 1 && s->idle[0] && s->idle[1]; }, kWaitContentMs));
  const uint8_t one[1] = {0x56};
  ASSERT_EQ(WaveOut_Write(s, 1, one), 1);  // completes the second sample
  ASSERT_TRUE(Drained(s));
  WaveOut_Close(s);
  EXPECT_EQ(ReadBack(path), (std::vector<int16_t>{0x1234, 0x5678}));
}

TEST(WaveOutStream, RealTimeDevicePlaysAtTheSampleRate) {
  WaveDir dir(true);
  WaveOutStream *s = WaveOut_Open(8000, 1, 16);
  ASSERT_NE(s, nullptr);
  auto pcm = Ramp(2000);  // 250 ms
  int64_t t0 = Clock_MonoMs();
  ASSERT_EQ(WaveOut_Write(s, 4000, pcm.data()), 1);
  ASSERT_TRUE(Drained(s));
  EXPECT_GE(Clock_MonoMs() - t0, 200);
  std::string path = WaveDev_FilePath(s->device);
  WaveOut_Close(s);
  EXPECT_EQ(ReadBack(path), pcm);
}

TEST(WaveOutStream, CloseWithSoundQueuedIsPromptAndKeepsAnInOrderPrefix) {
  WaveDir dir(true);
  WaveOutStream *s = WaveOut_Open(8000, 1, 16);
  ASSERT_NE(s, nullptr);
  std::string path = WaveDev_FilePath(s->device);
  auto pcm = Ramp(8000);  // one second fills the ring
  ASSERT_EQ(WaveOut_Write(s, 16000, pcm.data()), 1);
  ASSERT_TRUE(WaitFor([&] { return s->started.load() == 1; }, kWaitContentMs));
  // The close does not play out the queued second: the device holds a prefix.
  WaveOut_Close(s);
  auto got = ReadBack(path);
  ASSERT_LT(got.size(), pcm.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin()));
}

TEST(WaveOutStream, NullDeviceConsumesAndBadShapesOpenNothing) {
  unsetenv("VEMO_WAVE_DIR");
  WaveOutStream *s = WaveOut_Open(8000, 1, 16);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaveDev_FilePath(s->device), "");
  auto pcm = Ramp(4000);
  ASSERT_EQ(WaveOut_Write(s, 8000, pcm.data()), 1);
  ASSERT_TRUE(Drained(s));
  WaveOut_Close(s);
  WaveOut_Close(nullptr);
  EXPECT_EQ(WaveOut_Open(0, 1, 16), nullptr);
  EXPECT_EQ(WaveOut_Open(8000, 0, 16), nullptr);
  EXPECT_EQ(WaveOut_Open(8000, 1, 12), nullptr);
  EXPECT_EQ(WaveOut_Open(8000, 1, 8), nullptr);  // the device takes 16-bit PCM only
}

}  // namespace
