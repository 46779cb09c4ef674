// Video decoder channels of the simulated media processor: each decodes the
// H.264 access units playback sends (OpenH264, no picture delay) and hands
// the pictures to the output windows it is bound to, whose queues and frame
// rates pace the blocking send. Every unit taken goes to the event log
// ("vdec"). Entered by the playback thread (sends), the playback control and
// set-up (create, reset, bind) and SYS_Exit. Never decodes or waits under
// g_vdec.mutex; never trusts the bytes it is given (damage is counted).
#include <wels/codec_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/host/mpp/vdec_internal.h"
#include "platform/host/mpp/video_internal.h"
#include "platform/mpp_vdec.h"

namespace {

using namespace mppv;

constexpr uint32_t kVdecMinSide = 16;
constexpr uint32_t kVdecMaxSide = 2048;
constexpr uint32_t kVdecMinBuf = 1024;
constexpr uint32_t kVdecMaxBuf = 16u << 20;
constexpr int64_t kVdecWaitSliceMs = 20;  // a waiting sender looks at stop and reset this often

struct VdecChan {
  int id = 0;
  VDEC_CHN_ATTR_S attr{};           // pValue cleared; the record is h264
  VDEC_ATTR_H264_S h264{};
  std::atomic<bool> receiving{false};
  std::atomic<bool> dead{false};     // destroyed; senders leave
  std::atomic<uint32_t> gen{0};      // bumped by stop, reset and destroy: waiters return
  std::mutex send_mutex;             // one unit at a time; guards the decoder fields below
  H264Dec *dec = nullptr;
  bool need_idr = true;              // after creation, reset, end of stream or a damaged unit
  std::mutex mutex;                  // guards windows and last_copy
  std::vector<std::pair<int, int>> windows;  // bound (VO device, VO channel)
  VideoPicture last_copy;            // last, readable without send_mutex
  std::atomic<uint32_t> recv{0}, pics{0}, errors{0}, skipped{0};
  ~VdecChan() { H264Dec_Close(dec); }
};
using VdecChanPtr = std::shared_ptr<VdecChan>;

struct VdecState {
  std::mutex mutex;  // guards chn
  VdecChanPtr chn[VDEC_MAX_CHN_NUM];
  std::atomic<uint64_t> units{0}, pictures{0}, errors{0}, skipped{0};
  std::atomic<uint64_t> decode_us{0};
};
VdecState &g_vdec = *new VdecState;  // never destroyed (threads may outlive main)

HI_S32 VdecErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_VDEC, code); }

HI_S32 CheckChn(VDEC_CHN chn) {
  if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return VdecErr(HI_ERR_INVALID_CHNID);
  if (!Sys_Ready()) return VdecErr(HI_ERR_SYS_NOTREADY);
  return HI_SUCCESS;
}

// The channel or null (*err set).
VdecChanPtr FindChn(VDEC_CHN chn, HI_S32 *err) {
  *err = CheckChn(chn);
  if (*err != HI_SUCCESS) return nullptr;
  std::lock_guard<std::mutex> lock(g_vdec.mutex);
  VdecChanPtr c = g_vdec.chn[chn];
  if (!c) *err = VdecErr(HI_ERR_UNEXIST);
  return c;
}

void UnbindAll(VdecChan &c) {
  std::vector<std::pair<int, int>> w;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    w.swap(c.windows);
  }
  for (auto &[dev, vo] : w) {
    (void)Vo_UnbindSource(dev, vo, VO_SOURCE_VDEC, c.id);  // the window may have been rebound since
  }
}

// Removes the channel from the table and tears it down once no sender is
// inside it.
void DestroyChnPtr(VdecChanPtr c) {
  c->dead = true;
  c->receiving = false;
  c->gen++;
  std::lock_guard<std::mutex> send(c->send_mutex);
  UnbindAll(*c);
  Vo_DropSourceQueue(VO_SOURCE_VDEC, c->id);
}

HI_S32 SendUnit(VDEC_CHN chn, const VDEC_STREAM_S *s, int64_t timeout_ms) {
  HI_S32 err;
  VdecChanPtr c = FindChn(chn, &err);
  if (!c) return err;
  if (!s) return VdecErr(HI_ERR_NULL_PTR);
  if (!s->pu8Addr || s->u32Len == 0 || s->u32Len > c->attr.u32BufSize) return VdecErr(HI_ERR_ILLEGAL_PARAM);
  std::unique_lock<std::mutex> send(c->send_mutex);
  uint32_t gen = c->gen;
  if (c->dead) return VdecErr(HI_ERR_UNEXIST);
  if (!c->receiving) return VdecErr(HI_ERR_NOT_PERM);

  UnitInfo info = Unit_Classify(s->pu8Addr, s->u32Len);
  bool decode = info.kind == kUnitI || info.kind == kUnitParams || (info.kind == kUnitP && !c->need_idr);
  // Only a unit that may make a picture needs room on the windows; an end
  // of stream or a skipped unit is taken at once (a paused output must not
  // block a stop).
  if (decode && info.kind != kUnitParams) {
    int64_t deadline = Clock_MonoMs() + timeout_ms;
    for (;;) {
      if (c->dead) return VdecErr(HI_ERR_UNEXIST);
      if (c->gen != gen || !c->receiving) return VdecErr(HI_ERR_NOT_PERM);
      int64_t left = deadline - Clock_MonoMs();
      int slice = (int)(timeout_ms < 0 ? kVdecWaitSliceMs : std::max<int64_t>(0, std::min(left, kVdecWaitSliceMs)));
      if (Vo_WaitSourceRoom(VO_SOURCE_VDEC, chn, slice)) break;
      if (timeout_ms >= 0 && Clock_MonoMs() >= deadline) return VdecErr(HI_ERR_BUF_FULL);
    }
  }

  c->recv++;
  g_vdec.units++;
  Event_Write("vdec", "chn %d frame %c pts %llu size %u", chn, Unit_KindChar(info.kind),
              (unsigned long long)s->u64PTS, s->u32Len);
  if (info.kind == kUnitEnd) {
    c->need_idr = true;  // the next picture opens a new stream
    return HI_SUCCESS;
  }
  if (info.kind == kUnitDamaged) {
    c->errors++;
    g_vdec.errors++;
    Event_Write("vdec", "chn %d error pts %llu size %u", chn, (unsigned long long)s->u64PTS, s->u32Len);
    return HI_SUCCESS;
  }
  if (!decode) {
    c->skipped++;
    g_vdec.skipped++;
    return HI_SUCCESS;
  }
  auto t0 = std::chrono::steady_clock::now();
  VideoPicture pic;
  int r = H264Dec_Decode(c->dec, s->pu8Addr, s->u32Len, &pic);
  g_vdec.decode_us += (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - t0).count();
  if (r < 0) {
    // Later P-frames would refer to a picture that is missing.
    c->need_idr = true;
    c->errors++;
    g_vdec.errors++;
    Event_Write("vdec", "chn %d error pts %llu size %u", chn, (unsigned long long)s->u64PTS, s->u32Len);
    return HI_SUCCESS;
  }
  if (info.kind == kUnitI) c->need_idr = false;
  if (r == 0) return HI_SUCCESS;
  c->pics++;
  g_vdec.pictures++;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->last_copy = pic;
  }
  // Room was made sure of above and only this channel feeds its windows.
  if (!Vo_SubmitPicture(VO_SOURCE_VDEC, chn, pic, s->u64PTS, 0)) {
    V_FAIL("vdec chn %d: picture of pts %llu dropped, window full\n", chn, (unsigned long long)s->u64PTS);
  }
  return HI_SUCCESS;
}

}  // namespace

namespace mppv {

void Vdec_Reset() {
  VdecChanPtr all[VDEC_MAX_CHN_NUM];
  {
    std::lock_guard<std::mutex> lock(g_vdec.mutex);
    for (int i = 0; i < VDEC_MAX_CHN_NUM; i++) all[i] = std::move(g_vdec.chn[i]);
  }
  for (auto &c : all) {
    if (c) DestroyChnPtr(c);
  }
}

std::string Vdec_Describe() {
  VdecChanPtr all[VDEC_MAX_CHN_NUM];
  {
    std::lock_guard<std::mutex> lock(g_vdec.mutex);
    for (int i = 0; i < VDEC_MAX_CHN_NUM; i++) all[i] = g_vdec.chn[i];
  }
  std::string out;
  for (auto &c : all) {
    if (!c) continue;
    char line[256];
    int n = std::snprintf(line, sizeof line, "vdec chn %d %ux%u %s units %u pictures %u errors %u skipped %u waiting %d vo",
                          c->id, c->h264.u32PicWidth, c->h264.u32PicHeight, c->receiving ? "receiving" : "stopped",
                          c->recv.load(), c->pics.load(), c->errors.load(), c->skipped.load(),
                          Vo_SourceQueued(VO_SOURCE_VDEC, c->id));
    std::string text(line, (size_t)std::max(0, std::min(n, (int)sizeof line - 1)));
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      if (c->windows.empty()) text += " none";
      for (auto &[dev, vo] : c->windows) text += " " + std::to_string(dev) + "," + std::to_string(vo);
    }
    out += text + "\n";
  }
  return out;
}

}  // namespace mppv

HI_S32 HI_MPI_VDEC_CreateChn(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S *pstAttr, const HI_VOID *pstAttrEx) {
  HI_S32 r = CheckChn(VdChn);
  if (r != HI_SUCCESS) return r;
  if (!pstAttr || !pstAttr->pValue) return VdecErr(HI_ERR_NULL_PTR);
  if (pstAttrEx) return VdecErr(HI_ERR_ILLEGAL_PARAM);
  if (pstAttr->enType != PT_H264) return VdecErr(HI_ERR_NOT_SUPPORT);
  VDEC_ATTR_H264_S h;
  std::memcpy(&h, pstAttr->pValue, sizeof h);
  if (h.enMode != H264D_MODE_FRAME) return VdecErr(HI_ERR_NOT_SUPPORT);
  if (h.u32PicWidth < kVdecMinSide || h.u32PicWidth > kVdecMaxSide || h.u32PicHeight < kVdecMinSide ||
      h.u32PicHeight > kVdecMaxSide || pstAttr->u32BufSize < kVdecMinBuf || pstAttr->u32BufSize > kVdecMaxBuf) {
    return VdecErr(HI_ERR_ILLEGAL_PARAM);
  }
  auto c = std::make_shared<VdecChan>();
  c->id = VdChn;
  c->attr = *pstAttr;
  c->attr.pValue = nullptr;
  c->h264 = h;
  c->dec = H264Dec_Open();
  if (!c->dec) {
    V_FAIL("vdec chn %d: decoder cannot be created\n", VdChn);
    return VdecErr(HI_ERR_NOMEM);
  }
  {
    std::lock_guard<std::mutex> lock(g_vdec.mutex);
    if (g_vdec.chn[VdChn]) return VdecErr(HI_ERR_EXIST);
    g_vdec.chn[VdChn] = c;
  }
  Event_Write("vdec", "chn %d create %ux%u buf %u", VdChn, h.u32PicWidth, h.u32PicHeight, pstAttr->u32BufSize);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_DestroyChn(VDEC_CHN VdChn) {
  HI_S32 r = CheckChn(VdChn);
  if (r != HI_SUCCESS) return r;
  VdecChanPtr c;
  {
    std::lock_guard<std::mutex> lock(g_vdec.mutex);
    c = std::move(g_vdec.chn[VdChn]);
  }
  if (!c) return VdecErr(HI_ERR_UNEXIST);
  DestroyChnPtr(c);
  Event_Write("vdec", "chn %d destroy", VdChn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_GetChnAttr(VDEC_CHN VdChn, VDEC_CHN_ATTR_S *pstAttr) {
  HI_S32 err;
  VdecChanPtr c = FindChn(VdChn, &err);
  if (!c) return err;
  if (!pstAttr || !pstAttr->pValue) return VdecErr(HI_ERR_NULL_PTR);
  HI_VOID *value = pstAttr->pValue;
  *pstAttr = c->attr;
  pstAttr->pValue = value;
  std::memcpy(value, &c->h264, sizeof c->h264);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_StartRecvStream(VDEC_CHN VdChn) {
  HI_S32 err;
  VdecChanPtr c = FindChn(VdChn, &err);
  if (!c) return err;
  if (!c->receiving.exchange(true)) Event_Write("vdec", "chn %d start", VdChn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_StopRecvStream(VDEC_CHN VdChn) {
  HI_S32 err;
  VdecChanPtr c = FindChn(VdChn, &err);
  if (!c) return err;
  c->gen++;
  if (c->receiving.exchange(false)) Event_Write("vdec", "chn %d stop", VdChn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_ResetChn(VDEC_CHN VdChn) {
  HI_S32 err;
  VdecChanPtr c = FindChn(VdChn, &err);
  if (!c) return err;
  c->gen++;  // a waiting sender leaves and frees the decoder
  std::lock_guard<std::mutex> send(c->send_mutex);
  if (!H264Dec_Restart(c->dec)) {
    V_FAIL("vdec chn %d: decoder cannot be restarted\n", VdChn);
    return VdecErr(HI_ERR_NOMEM);
  }
  c->need_idr = true;
  c->recv = 0;
  c->pics = 0;
  c->errors = 0;
  c->skipped = 0;
  Vo_DropSourceQueue(VO_SOURCE_VDEC, VdChn);
  Event_Write("vdec", "chn %d reset", VdChn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_Query(VDEC_CHN VdChn, VDEC_CHN_STAT_S *pstStat) {
  HI_S32 err;
  VdecChanPtr c = FindChn(VdChn, &err);
  if (!c) return err;
  if (!pstStat) return VdecErr(HI_ERR_NULL_PTR);
  VDEC_CHN_STAT_S st{};
  st.u32LeftPics = (HI_U32)Vo_SourceQueued(VO_SOURCE_VDEC, VdChn);
  st.bStartRecvStream = c->receiving ? HI_TRUE : HI_FALSE;
  st.u32RecvStreamFrames = c->recv;
  st.u32DecodePics = c->pics;
  st.u32DecodeErrors = c->errors;
  st.u32SkipFrames = c->skipped;
  *pstStat = st;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_SendStream(VDEC_CHN VdChn, const VDEC_STREAM_S *pstStream, HI_U32 enBlock) {
  if (enBlock != HI_IO_BLOCK && enBlock != HI_IO_NOBLOCK) return VdecErr(HI_ERR_ILLEGAL_PARAM);
  return SendUnit(VdChn, pstStream, enBlock == HI_IO_BLOCK ? -1 : 0);
}

HI_S32 HI_MPI_VDEC_SendStream_TimeOut(VDEC_CHN VdChn, const VDEC_STREAM_S *pstStream, HI_S32 s32MilliSec) {
  if (s32MilliSec < -1) return VdecErr(HI_ERR_ILLEGAL_PARAM);
  return SendUnit(VdChn, pstStream, s32MilliSec);
}

HI_S32 HI_MPI_VDEC_BindOutput(VDEC_CHN VdChn, VO_DEV VoDev, VO_CHN VoChn) {
  HI_S32 err;
  VdecChanPtr c = FindChn(VdChn, &err);
  if (!c) return err;
  if (VoDev < 0 || VoDev >= VO_MAX_DEV_NUM || VoChn < 0 || VoChn >= VO_MAX_CHN_NUM) {
    return VdecErr(HI_ERR_ILLEGAL_PARAM);
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  for (auto &w : c->windows) {
    if (w.first == VoDev && w.second == VoChn) return HI_SUCCESS;
  }
  if (c->windows.size() >= VDEC_MAX_BIND_NUM) return VdecErr(HI_ERR_NOBUF);
  HI_S32 r = Vo_BindSource(VoDev, VoChn, VO_SOURCE_VDEC, VdChn);
  if (r != HI_SUCCESS) return r;
  c->windows.emplace_back(VoDev, VoChn);
  Event_Write("vdec", "chn %d bind vo %d,%d", VdChn, VoDev, VoChn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_UnbindOutput(VDEC_CHN VdChn) {
  HI_S32 err;
  VdecChanPtr c = FindChn(VdChn, &err);
  if (!c) return err;
  UnbindAll(*c);
  Event_Write("vdec", "chn %d unbind", VdChn);
  return HI_SUCCESS;
}

int VdecSim_LastPicture(VDEC_CHN VdChn, VideoPicture *out) {
  HI_S32 err;
  VdecChanPtr c = FindChn(VdChn, &err);
  if (!c || !out) return 0;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (!c->last_copy.data) return 0;
  *out = c->last_copy;
  return 1;
}

void VdecSim_GetStats(VdecSimStats *out) {
  if (!out) return;
  out->units = g_vdec.units;
  out->pictures = g_vdec.pictures;
  out->errors = g_vdec.errors;
  out->skipped = g_vdec.skipped;
  out->decode_ms = (double)g_vdec.decode_us / 1000.0;
}
