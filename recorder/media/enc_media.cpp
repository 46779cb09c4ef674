// Media the encoders depend on, for a start-up whose media set-up left it
// off: buffer pools and media system, the sixteen video inputs capturing,
// the audio input devices. Entered once by the encoder thread before it
// builds its channels. Never touches a media system that already runs: the
// start-up's own video and audio set-up always wins.
#include <cstdio>

#include "platform/mpp_audio_api.h"
#include "platform/mpp_video_api.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_cfg.h"
#include "recorder/media/pthread_enc.h"

namespace {

constexpr uint32_t kD1PoolBlock = 704 * 576 * 3 / 2, kD1PoolBlocks = 64;
constexpr uint32_t kCifPoolBlock = 352 * 288 * 3 / 2 * 2, kCifPoolBlocks = 112;
constexpr uint32_t kAlignWidth = 16;
constexpr int kViDevs = 4, kViPerDev = 4;
constexpr uint32_t kViXOffset = 8, kViWidth = 704, kPalLines = 288, kNtscLines = 240;

int Enc_PrepareVideo(uint32_t standard) {
  VB_CONF_S vb{};
  vb.astCommPool[0] = {kD1PoolBlock, kD1PoolBlocks};
  vb.astCommPool[1] = {kCifPoolBlock, kCifPoolBlocks};
  MPP_SYS_CONF_S sys{kAlignWidth};
  if (HI_MPI_VB_SetConf(&vb) != HI_SUCCESS || HI_MPI_VB_Init() != HI_SUCCESS ||
      HI_MPI_SYS_SetConf(&sys) != HI_SUCCESS || HI_MPI_SYS_Init() != HI_SUCCESS) {
    std::printf("Enc_PrepareMedia: media system could not be started\n");
    return -1;
  }
  const bool pal = standard == ENC_STD_PAL;
  for (int dev = 0; dev < kViDevs; dev++) {
    VI_PUB_ATTR_S pub{VI_MODE_BT656, VI_WORK_MODE_4D1,
                      pal ? VIDEO_ENCODING_MODE_PAL : VIDEO_ENCODING_MODE_NTSC};
    if (HI_MPI_VI_SetPubAttr(dev, &pub) != HI_SUCCESS || HI_MPI_VI_Enable(dev) != HI_SUCCESS) return -1;
    for (int chn = 0; chn < kViPerDev; chn++) {
      VI_CHN_ATTR_S a{};
      a.stCapRect = RECT_S{(HI_S32)kViXOffset, 0, kViWidth, pal ? kPalLines : kNtscLines};
      a.enCapSel = VI_CAPSEL_BOTH;
      a.bDownScale = HI_FALSE;
      a.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
      if (HI_MPI_VI_SetChnAttr(dev, chn, &a) != HI_SUCCESS || HI_MPI_VI_EnableChn(dev, chn) != HI_SUCCESS ||
          HI_MPI_VI_SetSrcFrameRate(dev, chn, pal ? 25 : 30) != HI_SUCCESS)
        return -1;
    }
  }
  return 0;
}

void Enc_PrepareAudioDev(AUDIO_DEV dev, int channels) {
  AIO_ATTR_S attr{};
  if (HI_MPI_AI_GetPubAttr(dev, &attr) == HI_SUCCESS) return;  // set up by start-up
  attr = AIO_ATTR_S{8000, AUDIO_BIT_WIDTH_16, 1, AUDIO_SOUND_MODE_MONO, 1, 30, 320,
                    dev == ENC_AI_DEV_LINE ? 16u : 2u, 0};
  if (HI_MPI_AI_SetPubAttr(dev, &attr) != HI_SUCCESS || HI_MPI_AI_Enable(dev) != HI_SUCCESS) return;
  for (int c = 0; c < channels; c++) (void)HI_MPI_AI_EnableChn(dev, c);
}

}  // namespace

void Enc_PrepareMedia() {
  if (!gp_state_thread) return;
  MPP_VERSION_S version{};
  if (HI_MPI_SYS_GetVersion(&version) != HI_SUCCESS) {
    std::printf("Enc_PrepareMedia: video inputs were off, started for encoding\n");
    if (Enc_PrepareVideo(gp_state_thread->state_main.VideoType.load()) != 0)
      std::printf("Enc_PrepareMedia: video inputs could not be started\n");
  }
  Enc_PrepareAudioDev(ENC_AI_DEV_LINE, gp_state_thread->state_main.DevInfo.AudioInNum);
  Enc_PrepareAudioDev(ENC_AI_DEV_TALK, 1);
}
