// The media-processor calls of playback behind one table (DecKitOps): the
// board's video output, audio decoder and video decoder. Entered by the
// decoder thread and the talk relay (audio decoder). The table is replaced
// only while no decoder runs; the calls themselves hold no state here.
#include <atomic>
#include <cstdio>

#include "platform/mpp_audio_api.h"
#include "platform/mpp_vdec.h"
#include "platform/mpp_video_api.h"
#include "recorder/media/mpp_audio.h"
#include "recorder/playback/pthread_dec.h"

namespace {

// Buffer depth written into the channel attributes in AdecStart.
constexpr HI_U32 ADEC_BUF_FRAMES = 5;
constexpr int AO_DEV = 0;
constexpr int AO_CHN = 0;

constexpr HI_U32 H264_PRIORITY = 5;
constexpr HI_U32 H264_REF_FRAMES = 2;

// The caller works out `size`, see Dec_CreateVdecchn. attr points at h264 on this stack frame, so
// both must stay in scope until the create call has returned.
int VdecCreate(int chn, uint32_t w, uint32_t h, uint32_t size) {
  VDEC_ATTR_H264_S h264{H264_PRIORITY, w, h, H264_REF_FRAMES, H264D_MODE_FRAME};
  VDEC_CHN_ATTR_S attr{PT_H264, size, &h264};
  return HI_MPI_VDEC_CreateChn(chn, &attr, nullptr);
}
int VdecStartRecv(int chn) { return HI_MPI_VDEC_StartRecvStream(chn); }
int VdecStopRecv(int chn) { return HI_MPI_VDEC_StopRecvStream(chn); }
int VdecReset(int chn) { return HI_MPI_VDEC_ResetChn(chn); }
int VdecUnbind(int chn) { return HI_MPI_VDEC_UnbindOutput(chn); }
int VdecDestroy(int chn) { return HI_MPI_VDEC_DestroyChn(chn); }
int VdecBindVo(int chn, int dev, int vo) { return HI_MPI_VDEC_BindOutput(chn, dev, vo); }
// A full decoder buffer comes back as DEC_KIT_TIMEOUT, apart from real errors: SendVideo tries the
// same frame again on that value and gives up on other non-zero codes. The const_cast only
// satisfies the vendor struct, whose pointer is not const.
int VdecSend(int chn, const uint8_t *data, uint32_t len, uint64_t pts, int timeout_ms) {
  VDEC_STREAM_S s{const_cast<HI_U8 *>(data), len, pts};
  HI_S32 rc = HI_MPI_VDEC_SendStream_TimeOut(chn, &s, timeout_ms);
  if (rc == Mpp_ErrCode(HI_ID_VDEC, HI_ERR_BUF_FULL)) return DEC_KIT_TIMEOUT;
  return rc;
}
// *left is written even when the query fails, and st starts at zero, so the caller has to look at
// the return code too. The count is unsigned in the driver; a value above INT32_MAX would arrive
// negative, which FeedOne treats like a full queue.
int VdecQuery(int chn, int32_t *left) {
  VDEC_CHN_STAT_S st{};
  HI_S32 rc = HI_MPI_VDEC_Query(chn, &st);
  *left = (int32_t)st.u32LeftPics;
  return rc;
}

int ViUnbindVo(int vi_dev, int vi_chn, int vo_dev, int vo_chn) {
  return HI_MPI_VI_UnBindOutput(vi_dev, vi_chn, vo_dev, vo_chn);
}
int VoSetFrameRate(int dev, int chn, int rate) { return HI_MPI_VO_SetChnFrameRate(dev, chn, rate); }
int VoResume(int dev, int chn) { return HI_MPI_VO_ChnResume(dev, chn); }
int VoStep(int dev, int chn) { return HI_MPI_VO_ChnStep(dev, chn); }
int VoClear(int dev, int chn) { return HI_MPI_VO_ClearChnBuffer(dev, chn, HI_TRUE); }
// *pts is written on failure as well, starting from 0. Dec_ClearDecBuffer takes a PTS of 0 as no
// picture on that channel.
int VoGetPts(int dev, int chn, uint64_t *pts) {
  HI_U64 v = 0;
  int rc = HI_MPI_VO_GetChnPts(dev, chn, &v);
  *pts = v;
  return rc;
}

// Only ADPCM is accepted, and other payloads are refused before any device is touched. The order
// is output device, decoder channel, then binding, because the binding needs both ends to exist.
// Returns 0, -1, or the driver's own code when the create fails, so callers should test for
// non-zero and not for -1.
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
// Unbinds before destroying, so the output is no longer tied to the channel when it goes. The
// unbind result is ignored and the destroy is tried regardless; its code is what the caller gets.
int AdecStop(int chn) {
  (void)HI_MPI_AO_UnBindAdec(AO_DEV, AO_CHN, chn);
  HI_S32 rc = HI_MPI_ADEC_DestroyChn(chn);
  if (rc != HI_SUCCESS) std::printf("Dec_StopAdec chn %d err:0x%x\n", chn, (unsigned)rc);
  return rc;
}
// HI_TRUE makes the send block while the decoder's buffer is full, which paces the calling thread.
int AdecSend(int chn, const uint8_t *data, uint32_t len) {
  AUDIO_STREAM_S s{const_cast<HI_U8 *>(data), 0, len, 0, 0};
  return HI_MPI_ADEC_SendStream(chn, &s, HI_TRUE);
}

// Filled by position, so the order must match the members of DecKitOps. Several entries share one
// signature, for example VdecStartRecv and VdecStopRecv, and swapping them would still compile.
constexpr DecKitOps BOARD_KIT{VdecCreate,     VdecStartRecv, VdecStopRecv, VdecReset, VdecUnbind,
                              VdecDestroy,    VdecBindVo,    VdecSend,     VdecQuery, ViUnbindVo,
                              VoSetFrameRate, VoResume,      VoStep,       VoClear,   VoGetPts,
                              AdecStart,      AdecStop,      AdecSend};

std::atomic<const DecKitOps *> g_kit{&BOARD_KIT};

}  // namespace

const DecKitOps *Dec_BoardKit() { return &BOARD_KIT; }
// Null puts the board's table back, so Dec_Kit never returns null. Only the pointer is stored: a
// table passed in must outlive its use here.
void Dec_SetKit(const DecKitOps *ops) { g_kit.store(ops ? ops : &BOARD_KIT); }
const DecKitOps *Dec_Kit() { return g_kit.load(); }
