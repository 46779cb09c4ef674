// The host's wave input device: a queued header is the device's until it
// comes back done (prepare, unprepare and queueing it again are refused),
// a started device fills the queued headers in order, and reset returns
// what is still queued.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/win32/wave_in.h"
#include "tests/support/test_support.h"

namespace {

constexpr WAVEFORMATEX kMono8k = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

TEST(Win32WaveIn, AQueuedHeaderIsTheDevicesUntilItComesBackDone) {
  unsetenv(kWaveInFileVariable);
  unsetenv(kWaveInToneVariable);
  unsetenv("VEMO_WAVE_REALTIME");
  HWAVEIN dev = nullptr;
  ASSERT_EQ(waveInOpen(&dev, WAVE_MAPPER, &kMono8k, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<int16_t> pcm(160, 7);
  WAVEHDR h{};
  h.lpData = reinterpret_cast<char *>(pcm.data());
  h.dwBufferLength = 320;
  EXPECT_EQ(waveInAddBuffer(dev, &h, sizeof h), WAVERR_UNPREPARED);
  ASSERT_EQ(waveInPrepareHeader(dev, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(dev, &h, sizeof h), MMSYSERR_NOERROR);  // not started: it stays queued
  EXPECT_EQ(waveInPrepareHeader(dev, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(dev, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInAddBuffer(dev, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInClose(dev), WAVERR_STILLPLAYING);
  EXPECT_EQ(h.dwFlags & (WHDR_PREPARED | WHDR_INQUEUE | WHDR_DONE), WHDR_PREPARED | WHDR_INQUEUE);
  ASSERT_EQ(waveInStart(dev), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitFor([&] { return WaveInDev_Samples(dev) == 160; }, 30000));
  EXPECT_EQ(h.dwBytesRecorded, 320u);
  EXPECT_EQ(pcm, std::vector<int16_t>(160, 0));  // silence: no file and no tone named
  ASSERT_EQ(waveInStop(dev), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(dev, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwBytesRecorded, 0u);
  ASSERT_EQ(waveInReset(dev), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags & (WHDR_PREPARED | WHDR_INQUEUE | WHDR_DONE), WHDR_PREPARED | WHDR_DONE);
  EXPECT_EQ(waveInUnprepareHeader(dev, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(dev), MMSYSERR_NOERROR);
}

}  // namespace
