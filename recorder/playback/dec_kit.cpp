// The media-processor calls of playback behind one table (DecKitOps): the
// board's video output, audio decoder and video decoder. Entered by the
// decoder thread and the talk relay (audio decoder). The table is replaced
// only while no decoder runs; the calls themselves hold no state here.
#include <atomic>
#include <cstdio>

#include "platform/eventlog.h"
#include "platform/mpp_audio.h"
#include "platform/mpp_video.h"
#include "recorder/media/mpp_audio.h"
#include "recorder/playback/pthread_dec.h"

namespace {

constexpr HI_U32 ADEC_BUF_FRAMES = 5;
constexpr int AO_DEV = 0;
constexpr int AO_CHN = 0;

// The video decoder of the board is not wired yet: every call is recorded
// in the "vdec" event log and succeeds.
int VdecCreate(int chn, uint32_t w, uint32_t h, uint32_t size) {
  Event_Write("vdec", "create %d %ux%u buf %u", chn, w, h, size);
  return 0;
}
int VdecStartRecv(int chn) { Event_Write("vdec", "start %d", chn); return 0; }
int VdecStopRecv(int chn) { Event_Write("vdec", "stop %d", chn); return 0; }
int VdecReset(int chn) { Event_Write("vdec", "reset %d", chn); return 0; }
int VdecUnbind(int chn) { Event_Write("vdec", "unbind %d", chn); return 0; }
int VdecDestroy(int chn) { Event_Write("vdec", "destroy %d", chn); return 0; }
int VdecBindVo(int chn, int dev, int vo) { Event_Write("vdec", "bind %d %d %d", chn, dev, vo); return 0; }
int VdecSend(int chn, const uint8_t *, uint32_t len, uint64_t pts, int) {
  Event_Write("vdec", "send %d %u %llu", chn, len, (unsigned long long)pts);
  return 0;
}
int VdecQuery(int, int32_t *left) { *left = 0; return 0; }

int ViUnbindVo(int vi_dev, int vi_chn, int vo_dev, int vo_chn) {
  return HI_MPI_VI_UnBindOutput(vi_dev, vi_chn, vo_dev, vo_chn);
}
int VoSetFrameRate(int dev, int chn, int rate) { return HI_MPI_VO_SetChnFrameRate(dev, chn, rate); }
int VoResume(int dev, int chn) { return HI_MPI_VO_ChnResume(dev, chn); }
int VoStep(int dev, int chn) { return HI_MPI_VO_ChnStep(dev, chn); }
int VoClear(int dev, int chn) { return HI_MPI_VO_ClearChnBuffer(dev, chn, HI_TRUE); }
int VoGetPts(int dev, int chn, uint64_t *pts) {
  HI_U64 v = 0;
  int rc = HI_MPI_VO_GetChnPts(dev, chn, &v);
  *pts = v;
  return rc;
}

int AdecStart(int chn, int32_t payload) {
  if (payload != (int32_t)AUDIO_PT_ADPCM) {
    std::printf("invalid aenc payload type:%d\n", payload);
    return -1;
  }
  (void)Mpp_StartAudioOut(0);
  ADEC_ATTR_ADPCM_S adpcm{0};
  ADEC_CHN_ATTR_S attr{(HI_U32)payload, ADEC_BUF_FRAMES, 0, &adpcm};
  HI_S32 rc = HI_MPI_ADEC_CreateChn(chn, &attr);
  if (rc != HI_SUCCESS) {
    std::printf("create adec chn %d err:0x%x\n", chn, (unsigned)rc);
    return rc;
  }
  return HI_MPI_AO_BindAdec(AO_DEV, AO_CHN, chn) == HI_SUCCESS ? 0 : -1;
}
int AdecStop(int chn) {
  (void)HI_MPI_AO_UnBindAdec(AO_DEV, AO_CHN, chn);
  HI_S32 rc = HI_MPI_ADEC_DestroyChn(chn);
  if (rc != HI_SUCCESS) std::printf("Dec_StopAdec chn %d err:0x%x\n", chn, (unsigned)rc);
  return rc;
}
int AdecSend(int chn, const uint8_t *data, uint32_t len) {
  AUDIO_STREAM_S s{const_cast<HI_U8 *>(data), 0, len, 0, 0};
  return HI_MPI_ADEC_SendStream(chn, &s, HI_TRUE);
}

constexpr DecKitOps BOARD_KIT{VdecCreate,     VdecStartRecv, VdecStopRecv, VdecReset, VdecUnbind,
                              VdecDestroy,    VdecBindVo,    VdecSend,     VdecQuery, ViUnbindVo,
                              VoSetFrameRate, VoResume,      VoStep,       VoClear,   VoGetPts,
                              AdecStart,      AdecStop,      AdecSend};

std::atomic<const DecKitOps *> g_kit{&BOARD_KIT};

}  // namespace

const DecKitOps *Dec_BoardKit() { return &BOARD_KIT; }
void Dec_SetKit(const DecKitOps *ops) { g_kit.store(ops ? ops : &BOARD_KIT); }
const DecKitOps *Dec_Kit() { return g_kit.load(); }
