// Audio paths of the recorder: both input devices started as start-up does,
// live audio of a window's channel playing its linked input into the
// output's WAV file, refused links, and the output stop.
#include <vector>

#include "platform/wav_file.h"
#include "recorder/media/mpp_audio.h"
#include "tests/platform/audio_signal.h"
#include "tests/recorder/mpp_fixture.h"

namespace {

// Each test gets audio state reset on both sides and a clock driven by hand: sound is produced by
// MppAudio_Advance, so the amount in the output's WAV file is known exactly.
class MppAudioPaths : public MppTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it creates gp_setup_param, which StartChannelAudio
    // reads.
    MppTest::SetUp();
    MppAudio_Reset();
    MppAudio_SetManualClock(1);
  }
  void TearDown() override {
    MppAudio_Reset();
    MppTest::TearDown();
  }
  // Live audio of channel c as the live view starts it.
  static int StartChannelAudio(int c) {
    // AudioChannel counts line inputs from 1, while the call takes them from 0. Link 3 becomes
    // input 2; link 0 becomes -1, which the call must refuse.
    return Mpp_StartLiveAudio(AI_DEV_LINE, gp_setup_param->Record.RecBasic[c].AudioChannel - 1, 0);
  }
  static std::vector<int16_t> OutputSamples() {
    WavInfo info;
    std::vector<int16_t> s;
    // EXPECT is used because ASSERT needs a void function. After a failed read the vector may be
    // short, so callers check its size before they point into it.
    EXPECT_EQ(Wav_Read(MppAudio_WavPath(AO_DEV_MAIN, AO_CHN_MAIN), &info, &s), 1);
    EXPECT_EQ(info.sample_rate, 8000u);
    return s;
  }
};

TEST_F(MppAudioPaths, StartUpEnablesTheTalkInputAndTheFourLineInputs) {
  ASSERT_EQ(Mpp_StartTalkAi(), 0);
  ASSERT_EQ(Mpp_StartAudioInAi(), 0);
  AIO_ATTR_S talk{}, line{};
  ASSERT_EQ(HI_MPI_AI_GetPubAttr(AI_DEV_TALK, &talk), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AI_GetPubAttr(AI_DEV_LINE, &line), HI_SUCCESS);
  EXPECT_EQ(talk.u32ChnCnt, 2u);
  EXPECT_EQ(line.u32ChnCnt, 16u);
  // 320 samples at 8000 Hz are 40 ms, so 25 frames make one second, or 8000 samples. The tests
  // below rely on this when they advance by 25.
  for (const AIO_ATTR_S &a : {talk, line}) {
    EXPECT_EQ(a.u32SampleRate, 8000u);
    EXPECT_EQ(a.u32PtNumPerFrm, 320u);
    EXPECT_EQ(a.u32FrmNum, 30u);
  }
  // A descriptor of 0 or more marks an enabled channel. The devices are set up for 2 and 16
  // channels, but only talk channel 0 and line channels 0 to 3 are enabled.
  EXPECT_GE(HI_MPI_AI_GetFd(AI_DEV_TALK, 0), 0);
  for (int c = 0; c < 4; c++) EXPECT_GE(HI_MPI_AI_GetFd(AI_DEV_LINE, c), 0) << c;
  EXPECT_LT(HI_MPI_AI_GetFd(AI_DEV_LINE, 4), 0);
  EXPECT_LT(HI_MPI_AI_GetFd(AI_DEV_TALK, 1), 0);
}

TEST_F(MppAudioPaths, AttributesFollowPayloadAndResampling) {
  // With payload 49, resampling multiplies both rate and frame by four (8000 to 32000, 320 to
  // 1280), so a frame still lasts 40 ms.
  const struct {
    int payload, resample;
    uint32_t rate, frame;
  } cases[] = {{49, 0, 8000, 320}, {37, 0, 16000, 1024}, {1001, 0, 8000, 160}, {49, 1, 32000, 1280}};
  for (const auto &c : cases) {
    AIO_ATTR_S a{};
    Mpp_SetAudioAttr(2, c.payload, c.resample, &a);
    EXPECT_EQ(a.u32SampleRate, c.rate) << c.payload;
    EXPECT_EQ(a.u32PtNumPerFrm, c.frame) << c.payload;
    EXPECT_EQ(a.u32ChnCnt, 2u);
    EXPECT_EQ(a.u32BitWidth, 1u);
    EXPECT_EQ(a.u32ExFlag, 1u);
  }
}

TEST_F(MppAudioPaths, LiveAudioOfAWindowPlaysItsLinkedInput) {
  ASSERT_EQ(Mpp_StartTalkAi(), 0);
  ASSERT_EQ(Mpp_StartAudioInAi(), 0);
  gp_setup_param->Record.RecBasic[5].AudioChannel = 3;  // camera 6 records line input 3 (800 Hz)
  gp_setup_param->Record.RecBasic[0].AudioChannel = 1;  // camera 1: line input 1 (400 Hz)
  ASSERT_EQ(StartChannelAudio(5), 0);
  ASSERT_EQ(MppAudio_Advance(25), 1);
  std::vector<int16_t> s = OutputSamples();
  ASSERT_GE(s.size(), 8000u);
  // ToneShare is checked for the linked input's tone and also for that of the input linked to
  // camera 1, so a mix of both inputs would fail.
  EXPECT_GT(ToneShare(s.data(), 8000, 800, 8000), 0.9);
  EXPECT_LT(ToneShare(s.data(), 8000, 400, 8000), 0.05);
  // Another window's channel takes over the output.
  ASSERT_EQ(StartChannelAudio(0), 0);
  ASSERT_EQ(MppAudio_Advance(25), 1);
  s = OutputSamples();
  ASSERT_GE(s.size(), 8000u);
  // The file still holds the first second from camera 6, so only the last 8000 samples are
  // measured for the new input.
  EXPECT_GT(ToneShare(s.data() + s.size() - 8000, 8000, 400, 8000), 0.9);
}

TEST_F(MppAudioPaths, AChannelWithoutAUsableLinkChangesNothing) {
  ASSERT_EQ(Mpp_StartAudioInAi(), 0);
  gp_setup_param->Record.RecBasic[2].AudioChannel = 2;
  ASSERT_EQ(StartChannelAudio(2), 0);
  ASSERT_EQ(MppAudio_Advance(25), 1);
  const size_t before = OutputSamples().size();
  // After the subtraction in StartChannelAudio these links ask for inputs -1, 4 and 199, all
  // outside the four started inputs 0 to 3.
  for (uint8_t link : {0, 5, 200}) {
    gp_setup_param->Record.RecBasic[3].AudioChannel = link;
    EXPECT_EQ(StartChannelAudio(3), -1) << (int)link;
  }
  EXPECT_EQ(Mpp_StartLiveAudio(AI_DEV_TALK, 1, 0), -1);
  EXPECT_EQ(Mpp_StartLiveAudio(7, 0, 0), -1);
  ASSERT_EQ(MppAudio_Advance(25), 1);
  std::vector<int16_t> s = OutputSamples();
  // One more second must have been written after the refusals, and its tone must be that of input
  // 2: a refused start neither stops nor rebinds the running output.
  ASSERT_GE(s.size(), before + 8000);
  EXPECT_GT(ToneShare(s.data() + s.size() - 8000, 8000, 600, 8000), 0.9) << "input 2 still plays";
}

TEST_F(MppAudioPaths, StopSilencesTheOutputAndAStartedOutputTakesADecoder) {
  ASSERT_EQ(Mpp_StartAudioInAi(), 0);
  gp_setup_param->Record.RecBasic[0].AudioChannel = 4;
  ASSERT_EQ(StartChannelAudio(0), 0);
  ASSERT_EQ(Mpp_StopAudioOut(), 0);
  EXPECT_EQ(HI_MPI_AO_BindAi(AO_DEV_MAIN, AO_CHN_MAIN, AI_DEV_LINE, 0), HI_SUCCESS) << "nothing stays bound";
  ASSERT_EQ(Mpp_StartAudioOut(0), 0);
  ADEC_ATTR_ADPCM_S adpcm{0};
  // The attribute only points to adpcm, so that variable has to stay alive until the channel is
  // created.
  ADEC_CHN_ATTR_S attr{AUDIO_PT_ADPCM, 5, 0, &adpcm};
  ASSERT_EQ(HI_MPI_ADEC_CreateChn(1, &attr), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AO_BindAdec(AO_DEV_MAIN, AO_CHN_MAIN, 1), HI_SUCCESS);
}

}  // namespace
