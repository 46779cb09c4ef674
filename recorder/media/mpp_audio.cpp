// Audio paths of the media processor: starts both input devices, starts and
// stops the output and binds a live input to it.
// Entered by start-up, then by the main thread and the setup thread in turn.
// Never binds an input channel the device does not have.
#include "recorder/media/mpp_audio.h"

#include <cstdio>

#include "recorder/core/state_thread.h"

namespace {

constexpr HI_U32 kRateVoice = 8000;
constexpr HI_U32 kRateAac = 16000;
constexpr HI_U32 kRateResampled = 32000;
constexpr HI_U32 kFrameVoice = 320;
constexpr HI_U32 kFrameAac = 1024;
constexpr HI_U32 kFrameAmr = 160;
constexpr HI_U32 kFrameResampled = 1280;
constexpr HI_U32 kFramesBuffered = 30;
constexpr int kTalkChannels = 2;   // attribute channel count of the talk device
constexpr int kLineChannels = 16;  // attribute channel count of the camera inputs
constexpr int kOutChannels = 2;
constexpr AUDIO_RESAMPLE_ATTR_S kAiResample = {1280, 32000, 4};
constexpr AUDIO_RESAMPLE_ATTR_S kAoResample = {320, 8000, 3};

int Mpp_AudioInNum() {
  if (!gp_state_thread) return 4;
  const int n = gp_state_thread->state_main.DevInfo.AudioInNum;
  return n > kAioChnMax ? kAioChnMax : n;
}

// Inputs enabled on each input device.
int Mpp_AiChannels(int ai_dev) { return ai_dev == AI_DEV_TALK ? 1 : ai_dev == AI_DEV_LINE ? Mpp_AudioInNum() : 0; }

}  // namespace

void Mpp_SetAudioAttr(int channels, int payload, int resample, AIO_ATTR_S *attr) {
  if (!attr) return;
  *attr = AIO_ATTR_S{};
  attr->u32SampleRate = payload == (int)AUDIO_PT_AAC ? kRateAac : kRateVoice;
  attr->u32BitWidth = AUDIO_BIT_WIDTH_16;
  attr->u32WorkMode = 1;
  attr->u32SoundMode = AUDIO_SOUND_MODE_MONO;
  attr->u32ExFlag = 1;
  attr->u32FrmNum = kFramesBuffered;
  attr->u32PtNumPerFrm = payload == (int)AUDIO_PT_AAC ? kFrameAac : payload == (int)AUDIO_PT_AMR ? kFrameAmr : kFrameVoice;
  attr->u32ChnCnt = (HI_U32)channels;
  attr->u32ClkSel = 0;
  if (resample == 1) {
    attr->u32SampleRate = kRateResampled;
    attr->u32PtNumPerFrm = kFrameResampled;
  }
}

int Mpp_StartAi(int ai_dev, int channels, const AIO_ATTR_S *attr, int resample) {
  HI_S32 r = HI_MPI_AI_SetPubAttr(ai_dev, attr);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_AI_SetPubAttr aidev:%d err, %x\n", ai_dev, (unsigned)r);
    return -1;
  }
  if (HI_MPI_AI_Enable(ai_dev) != HI_SUCCESS) {
    std::printf("enable ai dev:%d fail\n", ai_dev);
    return -1;
  }
  for (int c = 0; c < channels; c++) {
    if (HI_MPI_AI_EnableChn(ai_dev, c) != HI_SUCCESS) {
      std::printf("enable ai(%d,%d) fail\n", ai_dev, c);
      return -1;
    }
    if (resample == 1 && HI_MPI_AI_EnableReSmp(ai_dev, c, &kAiResample) != HI_SUCCESS) {
      std::printf("HI_MPI_AI_EnableReSmp ai(%d,%d) fail\n", ai_dev, c);
      return -1;
    }
  }
  return 0;
}

int Mpp_StartAo(int ao_dev, int ao_chn, const AIO_ATTR_S *attr, int resample) {
  HI_S32 r = HI_MPI_AO_SetPubAttr(ao_dev, attr);
  if (r != HI_SUCCESS) {
    std::printf("set ao %d attr err:0x%x\n", ao_dev, (unsigned)r);
    return -1;
  }
  r = HI_MPI_AO_Enable(ao_dev);
  if (r != HI_SUCCESS) {
    std::printf("enable ao dev %d err:0x%x\n", ao_dev, (unsigned)r);
    return -1;
  }
  r = HI_MPI_AO_EnableChn(ao_dev, ao_chn);
  if (r != HI_SUCCESS) {
    std::printf("enable ao chn %d err:0x%x\n", ao_chn, (unsigned)r);
    return -1;
  }
  if (resample == 1 && HI_MPI_AO_EnableReSmp(ao_dev, ao_chn, &kAoResample) != HI_SUCCESS) {
    std::printf("HI_MPI_AO_EnableReSmp ao(%d,%d) fail\n", ao_dev, ao_chn);
    return -1;
  }
  return 0;
}

int Mpp_StopAo(int ao_dev, int ao_chn) {
  (void)HI_MPI_AO_DisableChn(ao_dev, ao_chn);
  (void)HI_MPI_AO_Disable(ao_dev);
  return 0;
}

int Mpp_StartTalkAi() {
  AIO_ATTR_S attr;
  Mpp_SetAudioAttr(kTalkChannels, (int)AUDIO_PT_ADPCM, 0, &attr);
  return Mpp_StartAi(AI_DEV_TALK, Mpp_AiChannels(AI_DEV_TALK), &attr, 0);
}

int Mpp_StartAudioInAi() {
  AIO_ATTR_S attr;
  Mpp_SetAudioAttr(kLineChannels, (int)AUDIO_PT_ADPCM, 0, &attr);
  return Mpp_StartAi(AI_DEV_LINE, Mpp_AiChannels(AI_DEV_LINE), &attr, 0);
}

int Mpp_StopAudioOut() {
  (void)Mpp_StopAo(AO_DEV_MAIN, AO_CHN_MAIN);
  (void)HI_MPI_AO_UnBindAi(AO_DEV_MAIN, AO_CHN_MAIN, AI_DEV_TALK, 0);
  for (int i = 0; i < Mpp_AudioInNum(); i++) {
    (void)HI_MPI_AO_UnBindAi(AO_DEV_MAIN, AO_CHN_MAIN, AI_DEV_LINE, i);
    (void)HI_MPI_AO_UnBindAdec(AO_DEV_MAIN, AO_CHN_MAIN, i);
  }
  return 0;
}

int Mpp_StartAudioOut(int resample) {
  (void)Mpp_StopAudioOut();
  AIO_ATTR_S attr;
  Mpp_SetAudioAttr(kOutChannels, (int)AUDIO_PT_ADPCM, resample, &attr);
  return Mpp_StartAo(AO_DEV_MAIN, AO_CHN_MAIN, &attr, resample) == 0 ? 0 : -1;
}

int Mpp_StartLiveAudio(int ai_dev, int ai_chn, int resample) {
  // A link to an input the device does not have counts as no link.
  if (ai_chn < 0 || ai_chn >= Mpp_AiChannels(ai_dev)) return -1;
  (void)Mpp_StartAudioOut(resample);
  HI_S32 r = HI_MPI_AO_BindAi(AO_DEV_MAIN, AO_CHN_MAIN, ai_dev, ai_chn);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_AO_BindAi(%d,%d) err:0x%x\n", ai_dev, ai_chn, (unsigned)r);
    return -1;
  }
  return 0;
}
