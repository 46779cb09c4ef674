// The host's wave output device: headers play in order into the WAV file,
// the device refuses what WinMM refuses, reset returns every buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/wav_file.h"
#include "platform/win32/wave_out.h"
#include "tests/support/test_support.h"

namespace {

// Plays 16-bit samples through an output device and checks what comes back: flags in the headers,
// an event or callback messages, and the samples in the file. A header is prepared, written, and
// has to come back done before it can be unprepared or the device closed. The tests set the
// environment variables before opening a device and clear them at the end, so that a later test
// does not inherit them.
constexpr WAVEFORMATEX kMono8k = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

struct Done {
  int opens = 0, closes = 0, dones = 0;
};

// The instance value given to waveOutOpen comes back here and carries the address of the Done to
// count in.
void Count(HWAVEOUT, UINT msg, uintptr_t instance, uintptr_t, uintptr_t) {
  auto *d = reinterpret_cast<Done *>(instance);
  if (msg == MM_WOM_OPEN) d->opens++;
  if (msg == MM_WOM_CLOSE) d->closes++;
  if (msg == MM_WOM_DONE) d->dones++;
}

TEST(Win32WaveOut, HeadersPlayInOrderIntoTheFileAndReportDone) {
  TempRoot root;
  setenv("VEMO_WAVE_DIR", root.dir.c_str(), 1);
  unsetenv("VEMO_WAVE_REALTIME");
  HANDLE ev = CreateEvent(FALSE, FALSE);
  HWAVEOUT dev = nullptr;
  ASSERT_EQ(waveOutOpen(&dev, WAVE_MAPPER, &kMono8k, reinterpret_cast<uintptr_t>(ev), 0,
                        CALLBACK_EVENT), MMSYSERR_NOERROR);
  std::string path = WaveDev_FilePath(dev);
  EXPECT_EQ(path, WaveDev_LastPath());
  // rfind with position 0 can match only at the start, so 0 means that the path begins with the
  // temporary root.
  EXPECT_EQ(path.rfind(root.dir, 0), 0u);
  std::vector<int16_t> a(300, 11), b(500, -22);
  WAVEHDR ha{}, hb{};
  ha.lpData = reinterpret_cast<char *>(a.data());
  ha.dwBufferLength = 600;
  hb.lpData = reinterpret_cast<char *>(b.data());
  hb.dwBufferLength = 1001;  // an odd byte is not a sample: ignored
  // Refused without harm: the same header is prepared and written below.
  EXPECT_EQ(waveOutWrite(dev, &ha, sizeof ha), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(dev, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(dev, &hb, sizeof hb), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(dev, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(dev, &hb, sizeof hb), MMSYSERR_NOERROR);
  // The event does not say which header it was set for, and signals close together merge into one,
  // so the flag of the last header is checked as well.
  ASSERT_TRUE(WaitFor([&] { return WaitForSingleObject(ev, 0) == WAIT_OBJECT_0 &&
                                   (hb.dwFlags & WHDR_DONE); }, kWaitContentMs));
  // Headers play in order, so once hb is done ha must be too.
  EXPECT_TRUE(ha.dwFlags & WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(dev, &ha, sizeof ha), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(dev, &hb, sizeof hb), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(dev), MMSYSERR_NOERROR);
  CloseHandle(ev);
  WavInfo info;
  std::vector<int16_t> got;
  ASSERT_EQ(Wav_Read(path, &info, &got), 1);
  std::vector<int16_t> want(a);
  want.insert(want.end(), b.begin(), b.end());
  // 300 + 500 = 800 samples: swapped headers, or a sample made from hb's odd byte, would make the
  // vectors differ.
  EXPECT_EQ(got, want);
  unsetenv("VEMO_WAVE_DIR");
}

TEST(Win32WaveOut, ResetReturnsEveryQueuedBufferAndCloseWaitsForIt) {
  TempRoot root;
  setenv("VEMO_WAVE_DIR", root.dir.c_str(), 1);
  setenv("VEMO_WAVE_REALTIME", "1", 1);
  Done done;
  HWAVEOUT dev = nullptr;
  ASSERT_EQ(waveOutOpen(&dev, WAVE_MAPPER, &kMono8k, reinterpret_cast<uintptr_t>(&Count),
                        reinterpret_cast<uintptr_t>(&done), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  EXPECT_EQ(done.opens, 1);
  // A minute per header: played out they would take three, so only the
  // reset gives them back within the wait.
  std::vector<int16_t> pcm(60 * 8000);
  WAVEHDR h[3] = {};
  for (auto &x : h) {
    x.lpData = reinterpret_cast<char *>(pcm.data());
    // 480000 samples x 2 bytes = 960000 bytes, which is 60 s at 16000 bytes a second. The three
    // headers share this one buffer, so it must live until all of them are back.
    x.dwBufferLength = (DWORD)(pcm.size() * sizeof pcm[0]);
    ASSERT_EQ(waveOutPrepareHeader(dev, &x, sizeof x), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(dev, &x, sizeof x), MMSYSERR_NOERROR);
  }
  // h[0] is still queued, so it can neither be queued twice nor let the device close.
  EXPECT_EQ(waveOutWrite(dev, &h[0], sizeof h[0]), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(dev), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutReset(dev), MMSYSERR_NOERROR);
  // Polled, so the test does not depend on the done messages having arrived when waveOutReset
  // returns.
  ASSERT_TRUE(WaitFor([&] { return done.dones == 3; }, kWaitContentMs));
  // Checks two things at once: DONE is set and INQUEUE is cleared.
  for (auto &x : h) EXPECT_EQ(x.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(waveOutClose(dev), MMSYSERR_NOERROR);
  EXPECT_EQ(done.closes, 1);
  unsetenv("VEMO_WAVE_DIR");
  unsetenv("VEMO_WAVE_REALTIME");
}

TEST(Win32WaveOut, UnusableFormatsFlagsAndHandlesAreRefused) {
  HWAVEOUT dev = nullptr;
  WAVEFORMATEX f = kMono8k;
  // Only the bit count changes, so the block size of 2 no longer agrees with 8-bit mono, which
  // needs 1.
  f.wBitsPerSample = 8;
  EXPECT_EQ(waveOutOpen(&dev, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  f = kMono8k;
  // Disagrees with the other fields: 8000 samples x 2 bytes is 16000 a second.
  f.nAvgBytesPerSec = 1;
  EXPECT_EQ(waveOutOpen(&dev, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&dev, 5, &kMono8k, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  // Asks for a callback function but passes none.
  EXPECT_EQ(waveOutOpen(&dev, WAVE_MAPPER, &kMono8k, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutOpen(&dev, WAVE_MAPPER, &kMono8k, 0, 0, 0x00060000), MMSYSERR_INVALFLAG);
  // None of the refused opens may leave a handle behind.
  EXPECT_EQ(dev, nullptr);
  EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
  // Cleared before the open, so that the device has no directory to put a file in.
  unsetenv("VEMO_WAVE_DIR");
  ASSERT_EQ(waveOutOpen(&dev, 0, &kMono8k, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(WaveDev_FilePath(dev), "");  // null device
  EXPECT_EQ(waveOutClose(dev), MMSYSERR_NOERROR);
}

}  // namespace
