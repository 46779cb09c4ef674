// Talk through the shared object only, against the recorder and its network
// daemon on loopback: a tone fed to the computer's wave-input device plays
// on the recorder's audio output, the recorder's talk audio plays on the
// computer's wave output, a second caller is not let in while a
// conversation runs, and VEMO_SpeechStop ends both sides. Also the audio
// capture exports on the tone device.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "platform/wav_file.h"
#include "sdk/vemosdk.h"
#include "tests/support/recorder_fixture.h"
#include "tests/support/play_fixture.h"

namespace {

constexpr double kToneHz = 1000;
constexpr int kRate = 8000;

// Share of the signal's energy at hz (0..1) over the samples given.
double ToneShare(const std::vector<int16_t> &pcm, size_t from, double hz) {
  double c = 0, s = 0, total = 0;
  size_t n = 0;
  for (size_t i = from; i < pcm.size(); i++, n++) {
    const double v = pcm[i], a = 2 * M_PI * hz * (double)i / kRate;
    c += v * std::cos(a);
    s += v * std::sin(a);
    total += v * v;
  }
  if (n == 0 || total <= 0) return 0;
  return 2 * (c * c + s * s) / ((double)n * total);
}

std::vector<int16_t> ReadWav(const std::string &path) {
  WavInfo info;
  std::vector<int16_t> pcm;
  if (!Wav_Read(path, &info, &pcm)) pcm.clear();
  return pcm;
}

size_t Loud(const std::vector<int16_t> &pcm, int level) {
  size_t n = 0;
  for (int16_t v : pcm) n += std::abs((int)v) > level ? 1 : 0;
  return n;
}

class Talk : public RecorderSuite {
 protected:
  void SetUp() override {
    ASSERT_EQ(start_error, "");
    ::setenv("VEMO_WAVE_DIR", wave_dir.c_str(), 1);
    ::setenv("VEMO_WAVEIN_TONE", "1000", 1);
    ::setenv("VEMO_WAVE_REALTIME", "1", 1);
    ASSERT_EQ(VEMO_Init(), TRUE);
    login = VEMO_Login("127.0.0.1", rec->sys_port, kAdminUser, kAdminPassword);
    ASSERT_NE(login, nullptr) << VEMO_GetLastError();
    // The daemon talks on the command port + 1 of its port block: the Net
    // section names that port, where the library looks for it.
    NET_SETUP net{};
    ASSERT_EQ(QUVO_GetConfig(login, SETUP_ID_NET, &net, sizeof net, 0), TRUE);
    if (net.RemoteAudioPort != (uint32_t)rec->sys_port + 1) {
      auto listens = [] {
        const std::string out = rec->net.Output();
        size_t n = 0;
        for (size_t at = out.find("netsys listening"); at != std::string::npos;
             at = out.find("netsys listening", at + 1))
          n++;
        return n;
      };
      const size_t before = listens();
      net.RemoteAudioPort = (uint32_t)rec->sys_port + 1;
      ASSERT_EQ(QUVO_SetConfig(login, SETUP_ID_NET, &net, sizeof net), TRUE);
      // The daemon restarts its modules on the new network setting: log in again.
      ASSERT_TRUE(WaitFor([&] { return listens() > before; }, kWaitContentMs)) << rec->net.Output();
      (void)VEMO_Logout(login);
      login = VEMO_Login("127.0.0.1", rec->sys_port, kAdminUser, kAdminPassword);
      ASSERT_NE(login, nullptr) << VEMO_GetLastError();
    }
  }
  void TearDown() override {
    if (login) {
      VEMO_SpeechStop(login);
      EXPECT_EQ(VEMO_Logout(login), TRUE);
    }
    VEMO_Cleanup();
    ::unsetenv("VEMO_WAVEIN_TONE");
    ::unsetenv("VEMO_WAVE_REALTIME");
  }
  LoginHandle *login = nullptr;
};

TEST_F(Talk, ToneReachesTheRecorderAndItsAudioTheComputerUntilStop) {
  const std::string out = rec->root.dir + "/board/audio_out_0.wav";
  ASSERT_EQ(VEMO_SpeechStart(login), TRUE) << VEMO_GetLastError();
  EXPECT_EQ(VEMO_IsOnSpeech(login), TRUE);
  // The recorder plays the decoded tone on its audio output.
  ASSERT_TRUE(WaitFor([&] { return ReadWav(out).size() > (size_t)kRate; }, kWaitContentMs))
      << ReadWav(out).size() << " samples on the recorder's output";
  const std::vector<int16_t> heard = ReadWav(out);
  EXPECT_GT(ToneShare(heard, heard.size() / 2, kToneHz), 0.5) << "the recorder's output is not the tone";
  EXPECT_GT(Loud(heard, 2000), heard.size() / 4);
  // The recorder's talk audio (its line-in) plays on the computer.
  ASSERT_TRUE(WaitFor([&] { return NewestWav(wave_dir).size() > (size_t)kRate / 2; }, kWaitContentMs));
  EXPECT_GT(Loud(NewestWav(wave_dir), 200), (size_t)kRate / 20) << "the computer hears silence";

  // A second caller is not let in while the conversation runs.
  VEMO_SetConnectTime(500, 0);
  LoginHandle *other = VEMO_Login("127.0.0.1", rec->sys_port, kAdminUser, kAdminPassword);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(VEMO_SpeechStart(other), FALSE);
  EXPECT_EQ(VEMO_IsOnSpeech(other), FALSE);

  // Stop ends both sides: the recorder's output stops growing, and the
  // next caller is let in at once.
  VEMO_SpeechStop(login);
  EXPECT_EQ(VEMO_IsOnSpeech(login), FALSE);
  ASSERT_TRUE(WaitFor([&] { return rec->net.Output().find("Leaves the Intercom_Process") != std::string::npos; },
                      kWaitContentMs));
  EXPECT_EQ(VEMO_SpeechStart(other), TRUE) << VEMO_GetLastError();
  VEMO_SpeechStop(other);
  EXPECT_EQ(VEMO_Logout(other), TRUE);
}

TEST_F(Talk, CaptureTakesWholeBlocksOfTheDeviceSound) {
  ::unsetenv("VEMO_WAVE_REALTIME");  // the tone as fast as it is taken
  void *cap = WaveIn_Open(1, kRate, 16);
  ASSERT_NE(cap, nullptr);
  char block[640];
  int got = -1;
  ASSERT_TRUE(WaitFor([&] { return WaveIn_Dump(cap, block, sizeof block, &got) == 0; }, kWaitContentMs));
  EXPECT_EQ(got, 640);
  std::vector<int16_t> pcm(320);
  std::memcpy(pcm.data(), block, sizeof block);
  EXPECT_GT(Loud(pcm, 4000), 100u) << "the tone";
  // Nobody takes: the ring holds half a second and drops the rest.
  ASSERT_EQ(WaveIn_Stop(cap), 0);
  ASSERT_EQ(WaveIn_Reset(cap), 0);
  got = 7;
  EXPECT_EQ(WaveIn_Dump(cap, block, sizeof block, &got), 1) << "nothing after a reset";
  EXPECT_EQ(got, 7);
  EXPECT_EQ(WaveIn_Dump(cap, block, 0, &got), 1);
  EXPECT_EQ(got, 0);
  ASSERT_EQ(WaveIn_Start(cap), 0);
  ASSERT_TRUE(WaitFor([&] { return WaveIn_Dump(cap, block, sizeof block, &got) == 0; }, kWaitContentMs));
  std::vector<char> big(8000);
  ASSERT_TRUE(WaitFor([&] { return WaveIn_Dump(cap, big.data(), 8000, &got) == 0; }, kWaitContentMs));
  EXPECT_EQ(WaveIn_Dump(cap, big.data(), 8002, &got), 1) << "more than the ring holds";
  EXPECT_EQ(WaveIn_Close(cap), 0);
}

}  // namespace
