// Host audio of the media processor: inputs give their tones in timed
// frames, the encoder gives voice frames, decoder and output write the WAV
// file, an output bound to an input plays it. Manual clock unless a test is
// about real-time pacing.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/mpp_audio_api.h"
#include "platform/root.h"
#include "platform/voice_codec.h"
#include "platform/wav_file.h"
#include "tests/platform/audio_signal.h"
#include "tests/support/test_support.h"

namespace {

// Attributes as the recorder sets them: payload 49, 8000 Hz, 320 samples.
AIO_ATTR_S VoiceAttr(HI_U32 chn_cnt, HI_U32 frm_num = 30) {
  // 320 samples at 8000 Hz make 40 ms of sound, or 640 bytes of 16-bit mono. frm_num is the depth
  // of the input queue, which the overflow test lowers to 4.
  return AIO_ATTR_S{8000, AUDIO_BIT_WIDTH_16, 1, AUDIO_SOUND_MODE_MONO, 1, frm_num, 320, chn_cnt, 0};
}

bool Readable(int fd) {
  // A zero time-out makes poll return at once, so the answer is the state of the descriptor at
  // this moment and never waits for a frame.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// The simulated audio devices are global state, so they are reset both before and after each test.
// Under the manual clock time moves only through MppAudio_Advance, counted in frames, which makes
// the frame counts in the tests exact.
class MppAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root_.dir), 1);
    MppAudio_Reset();
    MppAudio_SetManualClock(1);
  }
  void TearDown() override { MppAudio_Reset(); }

  // Both input devices as the recorder starts them: talk microphone (device
  // 0, channel 0) and four camera inputs (device 1, channels 0-3).
  void StartInputs() {
    // The order matters: attributes, then device, then channel; other orders are refused with
    // NOT_CONFIG or NOT_PERM. A failing ASSERT in this helper leaves only the helper, and the
    // calling test goes on.
    AIO_ATTR_S talk = VoiceAttr(2), line = VoiceAttr(16);
    ASSERT_EQ(HI_MPI_AI_SetPubAttr(0, &talk), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_AI_Enable(0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_AI_EnableChn(0, 0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_AI_SetPubAttr(1, &line), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_AI_Enable(1), HI_SUCCESS);
    for (AI_CHN c = 0; c < 4; c++) ASSERT_EQ(HI_MPI_AI_EnableChn(1, c), HI_SUCCESS);
  }
  // Output device 0 channel 0 as the recorder starts it.
  void StartOutput() {
    AIO_ATTR_S attr = VoiceAttr(2);
    ASSERT_EQ(HI_MPI_AO_SetPubAttr(0, &attr), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_AO_Enable(0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_AO_EnableChn(0, 0), HI_SUCCESS);
  }
  // Reads the whole file again on each call, so a test can look at it while the output is still
  // running. The data size in the header must match the samples found, at two bytes each.
  std::vector<int16_t> OutputSamples() {
    WavInfo info;
    std::vector<int16_t> s;
    EXPECT_EQ(Wav_Read(MppAudio_WavPath(0, 0), &info, &s), 1);
    EXPECT_EQ(info.sample_rate, 8000u);
    EXPECT_EQ(info.channels, 1u);
    EXPECT_EQ(info.bits, 16u);
    EXPECT_EQ(info.data_size, s.size() * 2);
    return s;
  }

  // As a member it is destroyed after TearDown, so the reset still runs while the temporary root
  // exists.
  TempRoot root_;
};

}  // namespace

TEST_F(MppAudio, InputFramesCarryTimeStampsAndTheToneOfTheirChannel) {
  StartInputs();
  ASSERT_EQ(MppAudio_Advance(3), 1);
  struct Case {
    AUDIO_DEV dev;
    AI_CHN chn;
    // Tone the channel is expected to carry without any console setting.
    double hz;
  } cases[] = {{1, 0, 400}, {1, 1, 600}, {1, 2, 800}, {1, 3, 1000}, {0, 0, 1500}};
  for (const auto &c : cases) {
    int fd = HI_MPI_AI_GetFd(c.dev, c.chn);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(Readable(fd));
    // The absolute start time is not fixed, so later stamps are checked relative to the first one.
    HI_U64 first_ts = 0;
    for (HI_U32 k = 0; k < 3; k++) {
      AUDIO_FRAME_S f;
      ASSERT_EQ(HI_MPI_AI_GetFrame(c.dev, c.chn, &f, 0), HI_SUCCESS);
      EXPECT_EQ(f.u32Len, 640u);
      EXPECT_EQ(f.u32Seq, k);
      if (k == 0) first_ts = f.u64TimeStamp;
      EXPECT_EQ(f.u64TimeStamp, first_ts + k * 40000ull);  // 40 ms per frame
      const int16_t *pcm = static_cast<const int16_t *>(f.pVirAddr[0]);
      // A 40 ms frame holds whole cycles of each tone in the table: 16 of 400 Hz, 24 of 600 Hz, 32
      // of 800 Hz, 40 of 1000 Hz and 60 of 1500 Hz. The tones therefore do not leak into each
      // other's measurement, which allows the tight limit of 0.01 for the others.
      EXPECT_GT(ToneShare(pcm, 320, c.hz, 8000), 0.95) << c.dev << "/" << c.chn;
      for (double other : {400.0, 600.0, 800.0, 1000.0, 1500.0}) {
        if (other != c.hz) {
          EXPECT_LT(ToneShare(pcm, 320, other, 8000), 0.01);
        }
      }
      ASSERT_EQ(HI_MPI_AI_ReleaseFrame(c.dev, c.chn, &f), HI_SUCCESS);
    }
    // Three frames were made and three taken, so the descriptor must have gone back to not
    // readable.
    EXPECT_FALSE(Readable(fd));
    AUDIO_FRAME_S f;
    EXPECT_EQ(HI_MPI_AI_GetFrame(c.dev, c.chn, &f, 0), Mpp_ErrCode(HI_ID_AI, HI_ERR_BUF_EMPTY));
  }
  // Capture started at enable time on the board clock.
  EXPECT_LE(MppAudio_GetStats().ai_frames, 15u);
}

TEST_F(MppAudio, ToneIsContinuousAcrossFrames) {
  StartInputs();
  ASSERT_EQ(MppAudio_Advance(2), 1);
  std::vector<int16_t> joined;
  for (int k = 0; k < 2; k++) {
    AUDIO_FRAME_S f;
    ASSERT_EQ(HI_MPI_AI_GetFrame(1, 1, &f, 0), HI_SUCCESS);
    const int16_t *p = static_cast<const int16_t *>(f.pVirAddr[0]);
    // Copied before the release, because the samples belong to the input's buffer and not to this
    // test.
    joined.insert(joined.end(), p, p + 320);
    ASSERT_EQ(HI_MPI_AI_ReleaseFrame(1, 1, &f), HI_SUCCESS);
  }
  std::vector<int16_t> want(640);
  MakeTone(want.data(), want.size(), 600, 8000, 8000);
  // The reference runs through both frames from sample 0. 60 dB allows an error of one millionth
  // of the signal's power, so phase and amplitude must agree almost to rounding.
  EXPECT_GT(SnrDb(want.data(), joined.data(), 640), 60.0);
}

TEST_F(MppAudio, FullInputQueueLosesItsOldestFrames) {
  // A queue of four frames, so that six steps overflow it.
  AIO_ATTR_S attr = VoiceAttr(16, 4);
  ASSERT_EQ(HI_MPI_AI_SetPubAttr(1, &attr), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AI_Enable(1), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AI_EnableChn(1, 0), HI_SUCCESS);
  ASSERT_EQ(MppAudio_Advance(6), 1);
  // Six frames made less four kept leaves two dropped. They are numbers 0 and 1, so reading starts
  // at 2; numbers are given at capture and not at fetch.
  EXPECT_EQ(MppAudio_GetStats().ai_dropped, 2u);
  for (HI_U32 seq = 2; seq < 6; seq++) {
    AUDIO_FRAME_S f;
    ASSERT_EQ(HI_MPI_AI_GetFrame(1, 0, &f, 0), HI_SUCCESS);
    EXPECT_EQ(f.u32Seq, seq);
    // A second frame cannot be taken before the first is given back.
    AUDIO_FRAME_S g;
    EXPECT_EQ(HI_MPI_AI_GetFrame(1, 0, &g, 0), Mpp_ErrCode(HI_ID_AI, HI_ERR_BUSY));
    ASSERT_EQ(HI_MPI_AI_ReleaseFrame(1, 0, &f), HI_SUCCESS);
  }
  EXPECT_FALSE(Readable(HI_MPI_AI_GetFd(1, 0)));
}

TEST_F(MppAudio, InputsDeliverInRealTime) {
  // Undoes the manual clock chosen in SetUp; this is the one test here that waits for real time.
  MppAudio_SetManualClock(0);
  AIO_ATTR_S attr = VoiceAttr(16);
  ASSERT_EQ(HI_MPI_AI_SetPubAttr(1, &attr), HI_SUCCESS);
  int64_t t0 = Clock_MonoMs();  // capture starts at enable time, not before
  ASSERT_EQ(HI_MPI_AI_Enable(1), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AI_EnableChn(1, 3), HI_SUCCESS);
  for (HI_U32 k = 0; k < 3; k++) {
    AUDIO_FRAME_S f;
    // The long time-out is only a limit for a slow machine; the call returns when a frame is
    // ready.
    ASSERT_EQ(HI_MPI_AI_GetFrame(1, 3, &f, 5000), HI_SUCCESS);
    EXPECT_GT(ToneShare(static_cast<const int16_t *>(f.pVirAddr[0]), 320, 1000, 8000), 0.95);
    ASSERT_EQ(HI_MPI_AI_ReleaseFrame(1, 3, &f), HI_SUCCESS);
  }
  // The third frame's 40 ms of sound cannot be complete before 120 ms.
  EXPECT_GE(Clock_MonoMs() - t0, 120);
}

TEST_F(MppAudio, EncoderGivesVoiceFramesOfTheInput) {
  StartInputs();
  AENC_ATTR_ADPCM_S adpcm{0};
  AENC_CHN_ATTR_S attr{AUDIO_PT_ADPCM, 30, &adpcm};
  // Camera inputs 0-3 on encoder channels 0-3, the microphone on 4.
  for (AENC_CHN c = 0; c < 4; c++) {
    ASSERT_EQ(HI_MPI_AENC_CreateChn(c, &attr), HI_SUCCESS);
    // Arguments are encoder channel, input device, input channel.
    ASSERT_EQ(HI_MPI_AENC_BindAi(c, 1, c), HI_SUCCESS);
  }
  ASSERT_EQ(HI_MPI_AENC_CreateChn(4, &attr), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AENC_BindAi(4, 0, 0), HI_SUCCESS);
  ASSERT_EQ(MppAudio_Advance(5), 1);
  // Indexed by encoder channel, following the bindings above: the microphone's 1500 Hz comes last.
  const double tones[] = {400, 600, 800, 1000, 1500};
  for (AENC_CHN c = 0; c < 5; c++) {
    int fd = HI_MPI_AENC_GetFd(c);
    ASSERT_GE(fd, 0);
    VoiceCodecState dec;
    // The codec carries state from frame to frame, so each channel gets its own decoder, reset
    // once and then fed all frames in order.
    Voice_DecReset(&dec);
    std::vector<int16_t> pcm;
    HI_U64 ts0 = 0;
    for (HI_U32 k = 0; k < 5; k++) {
      ASSERT_TRUE(Readable(fd));
      AUDIO_STREAM_S st;
      ASSERT_EQ(MPI_AENC_ReadBufPhy2Vir(c, &st, 1), HI_SUCCESS);
      // 640 bytes of samples become one voice frame of 168 bytes, the size that the decoder tests
      // build their packets from.
      ASSERT_EQ(st.u32Len, 168u);
      EXPECT_EQ(st.pStream[0], 0x00);
      EXPECT_EQ(st.pStream[1], 0x01);
      EXPECT_EQ(st.u32Seq, k);
      if (k == 0) ts0 = st.u64TimeStamp;
      EXPECT_EQ(st.u64TimeStamp, ts0 + k * 40000ull);
      int16_t out[320];
      size_t n = 0;
      ASSERT_EQ(Voice_DecodeFrame(&dec, st.pStream, st.u32Len, out, 320, &n), 1);
      pcm.insert(pcm.end(), out, out + n);
      ASSERT_EQ(HI_MPI_AENC_ReleaseStream(c, &st), HI_SUCCESS);
    }
    EXPECT_FALSE(Readable(fd));
    // Skips the first frame, where the coder is still adapting from its reset state, and measures
    // the other four: 4 * 320 = 1280 samples.
    EXPECT_GT(ToneShare(&pcm[320], 1280, tones[c], 8000), 0.95) << "channel " << c;
  }
}

TEST_F(MppAudio, EncoderRefusesWhatItCannotCode) {
  StartInputs();
  AENC_CHN_ATTR_S g711{AUDIO_PT_G711A, 30, nullptr};
  EXPECT_EQ(HI_MPI_AENC_CreateChn(0, &g711), Mpp_ErrCode(HI_ID_AENC, HI_ERR_NOT_SUPPORT));
  AENC_CHN_ATTR_S attr{AUDIO_PT_ADPCM, 30, nullptr};
  ASSERT_EQ(HI_MPI_AENC_CreateChn(0, &attr), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AENC_CreateChn(0, &attr), Mpp_ErrCode(HI_ID_AENC, HI_ERR_EXIST));
  ASSERT_EQ(HI_MPI_AENC_BindAi(0, 1, 0), HI_SUCCESS);
  // An encoder channel has one source; a second bind is refused even for another input.
  EXPECT_EQ(HI_MPI_AENC_BindAi(0, 1, 1), Mpp_ErrCode(HI_ID_AENC, HI_ERR_EXIST));
  ASSERT_EQ(MppAudio_Advance(2), 1);
  AUDIO_STREAM_S st, st2;
  ASSERT_EQ(HI_MPI_AENC_GetStream(0, &st, HI_FALSE), HI_SUCCESS);
  // Two frames are queued, so the refusal comes from the stream still held and not from an empty
  // queue.
  EXPECT_EQ(HI_MPI_AENC_GetStream(0, &st2, HI_FALSE), Mpp_ErrCode(HI_ID_AENC, HI_ERR_BUSY));
  AUDIO_STREAM_S wrong = st;
  uint8_t other[168];
  // Everything but the buffer pointer matches the held stream. The refused release must leave that
  // stream held, since the correct release after it succeeds.
  wrong.pStream = other;
  EXPECT_EQ(HI_MPI_AENC_ReleaseStream(0, &wrong), Mpp_ErrCode(HI_ID_AENC, HI_ERR_ILLEGAL_PARAM));
  EXPECT_EQ(HI_MPI_AENC_ReleaseStream(0, &st), HI_SUCCESS);
  // Nothing is held any more, so a second release of the same stream is an error and not a silent
  // success.
  EXPECT_EQ(HI_MPI_AENC_ReleaseStream(0, &st), Mpp_ErrCode(HI_ID_AENC, HI_ERR_NOT_PERM));
  EXPECT_EQ(HI_MPI_AENC_DestroyChn(0), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AENC_GetFd(0), -1);
  EXPECT_EQ(HI_MPI_AENC_GetStream(0, &st, HI_FALSE), Mpp_ErrCode(HI_ID_AENC, HI_ERR_UNEXIST));
}

TEST_F(MppAudio, DecoderAndOutputWriteTheDecodedToneToTheWavFile) {
  StartOutput();
  ADEC_ATTR_ADPCM_S adpcm{0};
  ADEC_CHN_ATTR_S attr{AUDIO_PT_ADPCM, 5, 0, &adpcm};
  ASSERT_EQ(HI_MPI_ADEC_CreateChn(4, &attr), HI_SUCCESS);
  // Arguments are output device, output channel, decoder channel.
  ASSERT_EQ(HI_MPI_AO_BindAdec(0, 0, 4), HI_SUCCESS);
  // 27 frames of 1000 Hz: 25 sent one by one, then one packet of two.
  std::vector<int16_t> tone(27 * 320);
  MakeTone(tone.data(), tone.size(), 1000, 9000, 8000);
  VoiceCodecState enc;
  Voice_EncReset(&enc);
  std::vector<uint8_t> frames(27 * 168);
  for (size_t f = 0; f < 27; f++)
    ASSERT_EQ(Voice_EncodeFrame(&enc, &tone[f * 320], 320, &frames[f * 168], 168), 1);
  for (size_t f = 0; f < 25; f++) {
    AUDIO_STREAM_S st{&frames[f * 168], 0, 168, 0, 0};
    ASSERT_EQ(HI_MPI_ADEC_SendStream(4, &st, HI_FALSE), HI_SUCCESS);
    // The clock is never advanced in this test, so decoded sound has to reach the file within
    // SendStream itself.
    EXPECT_EQ(OutputSamples().size(), (f + 1) * 320);  // header kept current
  }
  // 336 bytes are two frames of 168 in one packet; the decoder has to split them and keep its
  // state across both.
  AUDIO_STREAM_S two{&frames[25 * 168], 0, 336, 0, 0};
  ASSERT_EQ(HI_MPI_ADEC_SendStream(4, &two, HI_TRUE), HI_SUCCESS);
  auto got = OutputSamples();
  ASSERT_EQ(got.size(), 27u * 320);
  VoiceCodecState dec;
  Voice_DecReset(&dec);
  for (size_t f = 0; f < 27; f++) {
    int16_t want[320];
    size_t n = 0;
    // A second decoder, reset and fed the same frames, gives the exact samples expected. The
    // bytewise comparison then catches a lost, repeated or swapped frame.
    ASSERT_EQ(Voice_DecodeFrame(&dec, &frames[f * 168], 168, want, 320, &n), 1);
    ASSERT_EQ(std::memcmp(want, &got[f * 320], sizeof want), 0) << "frame " << f;
  }
  EXPECT_GT(ToneShare(&got[320], 8000, 1000, 8000), 0.95);
  // The codec is lossy, so the original tone is matched only to 18 dB. The span of 8000 samples is
  // the 25 frames after the first.
  EXPECT_GT(SnrDb(&tone[320], &got[320], 8000), 18.0);
}

TEST_F(MppAudio, DecoderRefusesDamagedPacketsAndPlaysNothingOfThem) {
  StartOutput();
  ADEC_CHN_ATTR_S attr{AUDIO_PT_ADPCM, 5, 0, nullptr};
  ASSERT_EQ(HI_MPI_ADEC_CreateChn(0, &attr), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AO_BindAdec(0, 0, 0), HI_SUCCESS);
  std::vector<uint8_t> junk(9000, 0xAB);
  const HI_S32 refused = Mpp_ErrCode(HI_ID_ADEC, HI_ERR_ILLEGAL_PARAM);
  // 1, 100, 167 and 169 are not whole frames. 168, 336 and 8400 are 1, 2 and 50 frames by length,
  // so these must be refused for their content.
  for (HI_U32 len : {1u, 100u, 167u, 169u, 168u, 336u, 8400u}) {
    AUDIO_STREAM_S st{junk.data(), 0, len, 0, 0};
    EXPECT_EQ(HI_MPI_ADEC_SendStream(0, &st, HI_FALSE), refused) << len;
  }
  // One count for each of the seven lengths above, whether the length or the content was wrong.
  EXPECT_EQ(MppAudio_GetStats().adec_damaged, 7u);
  // The file can already be read with a valid header and no samples before anything has played.
  EXPECT_TRUE(OutputSamples().empty());
  AUDIO_STREAM_S null_stream{nullptr, 0, 168, 0, 0};
  EXPECT_EQ(HI_MPI_ADEC_SendStream(0, &null_stream, HI_FALSE),
            Mpp_ErrCode(HI_ID_ADEC, HI_ERR_NULL_PTR));
  AUDIO_STREAM_S ok{junk.data(), 0, 168, 0, 0};
  // The same junk sent to a channel that was never created gives UNEXIST, so the channel is
  // checked before the content.
  EXPECT_EQ(HI_MPI_ADEC_SendStream(5, &ok, HI_FALSE), Mpp_ErrCode(HI_ID_ADEC, HI_ERR_UNEXIST));
}

TEST_F(MppAudio, OutputBoundToAnInputPlaysIt) {
  StartInputs();
  StartOutput();
  // Output 0/0 takes input device 1 channel 2, the 800 Hz one.
  ASSERT_EQ(HI_MPI_AO_BindAi(0, 0, 1, 2), HI_SUCCESS);
  ASSERT_EQ(MppAudio_Advance(5), 1);
  auto got = OutputSamples();
  ASSERT_EQ(got.size(), 5u * 320);
  std::vector<int16_t> want(got.size());
  MakeTone(want.data(), want.size(), 800, 8000, 8000);
  EXPECT_GT(SnrDb(want.data(), got.data(), got.size()), 60.0);
  // One source at a time; after unbinding, a decoder may take the output.
  ADEC_CHN_ATTR_S attr{AUDIO_PT_ADPCM, 5, 0, nullptr};
  ASSERT_EQ(HI_MPI_ADEC_CreateChn(0, &attr), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AO_BindAdec(0, 0, 0), Mpp_ErrCode(HI_ID_AO, HI_ERR_EXIST));
  // Unbinding has to name the source that is really bound. The wrong pair changes nothing, as the
  // correct call after it still succeeds.
  EXPECT_EQ(HI_MPI_AO_UnBindAi(0, 0, 1, 1), Mpp_ErrCode(HI_ID_AO, HI_ERR_UNEXIST));
  ASSERT_EQ(HI_MPI_AO_UnBindAi(0, 0, 1, 2), HI_SUCCESS);
  ASSERT_EQ(MppAudio_Advance(2), 1);
  EXPECT_EQ(OutputSamples().size(), 5u * 320);  // nothing bound, nothing played
  ASSERT_EQ(HI_MPI_AO_BindAdec(0, 0, 0), HI_SUCCESS);
  // Destroying the decoder frees the output for the next source.
  ASSERT_EQ(HI_MPI_ADEC_DestroyChn(0), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AO_BindAi(0, 0, 1, 0), HI_SUCCESS);
}

TEST_F(MppAudio, RestartedOutputBeginsANewFile) {
  StartInputs();
  StartOutput();
  ASSERT_EQ(HI_MPI_AO_BindAi(0, 0, 0, 0), HI_SUCCESS);
  ASSERT_EQ(MppAudio_Advance(3), 1);
  EXPECT_EQ(OutputSamples().size(), 3u * 320);
  // The recorder stops and restarts the output whenever its source changes.
  ASSERT_EQ(HI_MPI_AO_DisableChn(0, 0), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AO_Disable(0), HI_SUCCESS);
  // The input keeps capturing during this step, so a frame was there to play and only the disabled
  // output held it back.
  ASSERT_EQ(MppAudio_Advance(1), 1);
  EXPECT_EQ(OutputSamples().size(), 3u * 320);  // a disabled output plays nothing
  AIO_ATTR_S attr = VoiceAttr(2);
  ASSERT_EQ(HI_MPI_AO_SetPubAttr(0, &attr), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AO_Enable(0), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AO_EnableChn(0, 0), HI_SUCCESS);
  ASSERT_EQ(MppAudio_Advance(2), 1);
  auto got = OutputSamples();
  // Two frames and not five: enabling the channel again started the file afresh. BindAi was not
  // repeated, so the binding outlives the restart.
  ASSERT_EQ(got.size(), 2u * 320);
  EXPECT_GT(ToneShare(got.data(), 640, 1500, 8000), 0.95);
}

TEST_F(MppAudio, SetUpCallsAreRecordedInTheEventLog) {
  StartInputs();
  StartOutput();
  ASSERT_EQ(HI_MPI_AO_BindAi(0, 0, 1, 2), HI_SUCCESS);
  AENC_CHN_ATTR_S aenc{AUDIO_PT_ADPCM, 30, nullptr};
  ASSERT_EQ(HI_MPI_AENC_CreateChn(4, &aenc), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_AENC_BindAi(4, 0, 0), HI_SUCCESS);
  ADEC_CHN_ATTR_S adec{AUDIO_PT_ADPCM, 5, 0, nullptr};
  ASSERT_EQ(HI_MPI_ADEC_CreateChn(4, &adec), HI_SUCCESS);
  auto lines = Event_ReadLines("mpp");
  for (const char *want :
       {"AI_SetPubAttr dev=1 rate=8000 ptnum=320 chncnt=16 frmnum=30", "AI_Enable dev=1",
        "AI_EnableChn dev=1 chn=3 tone=1000Hz", "AO_Enable dev=0",
        "AO_EnableChn dev=0 chn=0 file=/board/audio_out_0.wav", "AO_BindAi ao=0/0 ai=1/2",
        "AENC_CreateChn chn=4 pt=49 buf=30", "AENC_BindAi chn=4 ai=0/0",
        "ADEC_CreateChn chn=4 pt=49"}) {
    // Compares whole lines, so a changed number or spelling fails, but the order of the lines is
    // not checked.
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  }
}

TEST_F(MppAudio, BadArgumentsAreRefusedWithTheKitsCodes) {
  AIO_ATTR_S attr = VoiceAttr(16);
  const HI_S32 ai_dev = Mpp_ErrCode(HI_ID_AI, HI_ERR_INVALID_DEVID);
  EXPECT_EQ(HI_MPI_AI_SetPubAttr(2, &attr), ai_dev);
  EXPECT_EQ(HI_MPI_AI_SetPubAttr(-1, &attr), ai_dev);
  EXPECT_EQ(HI_MPI_AI_SetPubAttr(1, nullptr), Mpp_ErrCode(HI_ID_AI, HI_ERR_NULL_PTR));
  // The calls above were all refused, so device 1 still has no attributes.
  EXPECT_EQ(HI_MPI_AI_Enable(1), Mpp_ErrCode(HI_ID_AI, HI_ERR_NOT_CONFIG));
  AIO_ATTR_S bad = attr;
  bad.u32PtNumPerFrm = 5000;
  EXPECT_EQ(HI_MPI_AI_SetPubAttr(1, &bad), Mpp_ErrCode(HI_ID_AI, HI_ERR_ILLEGAL_PARAM));
  // Starts again from the good attributes so that only one field is wrong in each case.
  bad = attr;
  bad.u32SampleRate = 12345;
  EXPECT_EQ(HI_MPI_AI_SetPubAttr(1, &bad), Mpp_ErrCode(HI_ID_AI, HI_ERR_ILLEGAL_PARAM));
  ASSERT_EQ(HI_MPI_AI_SetPubAttr(1, &attr), HI_SUCCESS);
  // The device has attributes now but is not enabled, which its channels need first.
  EXPECT_EQ(HI_MPI_AI_EnableChn(1, 0), Mpp_ErrCode(HI_ID_AI, HI_ERR_NOT_PERM));
  ASSERT_EQ(HI_MPI_AI_Enable(1), HI_SUCCESS);
  // Attributes are locked while the device is enabled, even when the same values are set again.
  EXPECT_EQ(HI_MPI_AI_SetPubAttr(1, &attr), Mpp_ErrCode(HI_ID_AI, HI_ERR_NOT_PERM));
  EXPECT_EQ(HI_MPI_AI_EnableChn(1, 16), Mpp_ErrCode(HI_ID_AI, HI_ERR_INVALID_CHNID));
  AUDIO_RESAMPLE_ATTR_S rs{1280, 32000, 4};
  EXPECT_EQ(HI_MPI_AI_EnableReSmp(1, 0, &rs), Mpp_ErrCode(HI_ID_AI, HI_ERR_NOT_SUPPORT));
  EXPECT_EQ(HI_MPI_AI_GetFd(1, 0), -1);  // channel not enabled
  EXPECT_EQ(HI_MPI_AO_Enable(0), Mpp_ErrCode(HI_ID_AO, HI_ERR_NOT_CONFIG));
  EXPECT_EQ(HI_MPI_AO_BindAi(0, 0, 3, 0), Mpp_ErrCode(HI_ID_AO, HI_ERR_ILLEGAL_PARAM));
  EXPECT_EQ(HI_MPI_AO_BindAdec(0, 0, 7), Mpp_ErrCode(HI_ID_AO, HI_ERR_UNEXIST));
  EXPECT_EQ(HI_MPI_AO_BindAdec(2, 0, 0), Mpp_ErrCode(HI_ID_AO, HI_ERR_INVALID_DEVID));
  // Both arguments are bad and the channel number is reported, so it is checked before the
  // pointer. The decoder call below has a good number and gets the null pointer error.
  EXPECT_EQ(HI_MPI_AENC_CreateChn(32, nullptr), Mpp_ErrCode(HI_ID_AENC, HI_ERR_INVALID_CHNID));
  EXPECT_EQ(HI_MPI_ADEC_CreateChn(0, nullptr), Mpp_ErrCode(HI_ID_ADEC, HI_ERR_NULL_PTR));
  // The voice coder takes only 8000 Hz frames of 320 samples.
  AIO_ATTR_S wide = VoiceAttr(2);
  wide.u32SampleRate = 16000;
  wide.u32PtNumPerFrm = 1024;
  ASSERT_EQ(HI_MPI_AI_SetPubAttr(0, &wide), HI_SUCCESS);
  AENC_CHN_ATTR_S aenc{AUDIO_PT_ADPCM, 30, nullptr};
  ASSERT_EQ(HI_MPI_AENC_CreateChn(0, &aenc), HI_SUCCESS);
  // The input accepts these attributes and the encoder channel can be created, as neither knows
  // the other yet. The mismatch can only be refused when they are bound.
  EXPECT_EQ(HI_MPI_AENC_BindAi(0, 0, 0), Mpp_ErrCode(HI_ID_AENC, HI_ERR_ILLEGAL_PARAM));
}

TEST_F(MppAudio, ConsoleSetsAnInputsTone) {
  MppAudio_RegisterConsole();
  std::string out;
  // Device, channel, frequency and an amplitude, which the shorter forms below leave out. It is
  // given before the input is enabled and has to survive that.
  ASSERT_EQ(Console_Execute("audio tone 1 0 1800 4000", out), 1) << out;
  // Channels run from 0 to 15.
  EXPECT_EQ(Console_Execute("audio tone 1 16 400", out), 0);
  EXPECT_EQ(Console_Execute("audio tone x 0 400", out), 0);
  StartInputs();
  ASSERT_EQ(MppAudio_Advance(1), 1);
  AUDIO_FRAME_S f;
  ASSERT_EQ(HI_MPI_AI_GetFrame(1, 0, &f, 0), HI_SUCCESS);
  const int16_t *p = static_cast<const int16_t *>(f.pVirAddr[0]);
  EXPECT_GT(ToneShare(p, 320, 1800, 8000), 0.95);
  EXPECT_LE(*std::max_element(p, p + 320), 4000);
  ASSERT_EQ(HI_MPI_AI_ReleaseFrame(1, 0, &f), HI_SUCCESS);
  ASSERT_EQ(Console_Execute("audio stats", out), 1);
  // One step on five enabled inputs makes five frames; the count includes those that nobody
  // fetched.
  EXPECT_NE(out.find("ai_frames 5"), std::string::npos) << out;
}
