// Video inputs of the simulated processor: four devices of four channels,
// camera c on device c / 4, channel c mod 4. Keeps the public and channel
// attributes, capture rates and the pre-processing words; tells the
// encoder, motion detection and composer which camera an input shows.
// Entered by the recorder's media set-up, layout and alarm threads and by
// the pump and composer. Never draws a picture under its lock.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/host/mpp/video_internal.h"

namespace {

using namespace mppv;

constexpr uint32_t kViMaxWidth = 720;       // samples of a line
constexpr uint32_t kViFieldLinesPal = 288;
constexpr uint32_t kViFieldLinesNtsc = 240;
constexpr uint32_t kViMaxRate = 30;
constexpr uint32_t kViMaxInputMode = 4;
constexpr uint32_t kViMaxWorkMode = VI_WORK_MODE_4D1;

// One channel. The main and minor attribute records are set separately, each with its own flag,
// and only the main one is needed before the channel can be enabled. Disabling a channel keeps its
// attributes and rates.
struct ViChnState {
  bool attr_set = false;
  VI_CHN_ATTR_S attr{};       // main picture
  bool minor_set = false;
  VI_CHN_ATTR_S minor{};      // minor picture
  bool enabled = false;
  uint32_t src_rate = 0;      // 0: the norm's rate
  uint32_t rate = 0;          // capture rate of the main picture; 0 until set
  // Tells a capture rate of 0 that was asked for from no rate at all; while false,
  // HI_MPI_VI_GetFrameRate answers the source rate instead.
  bool rate_set = false;
};

// One device. A channel is enabled only while its device is, because HI_MPI_VI_EnableChn refuses
// otherwise and HI_MPI_VI_Disable clears the channels too. As pub can change only while the device
// is disabled, norm and channel count stay fixed under a running channel.
struct ViDevState {
  bool pub_set = false;
  VI_PUB_ATTR_S pub{};
  bool enabled = false;
  ViChnState chn[VIU_MAX_CHN_NUM_PER_DEV];
};

// CheckDevChn reads g_vi_dev without locking, so callers take this mutex before they call it. It
// is not recursive: code that holds it must not call Vi_Source or another kit call of this file.
std::mutex g_vi_mutex;                          // guards g_vi_dev and g_vpp
ViDevState g_vi_dev[VIU_MAX_DEV_NUM];           // writers: the kit calls below
VIDEO_PREPROC_CONF_S g_vpp[VENC_MAX_GRP_NUM];   // pre-processing words per group

HI_S32 ViErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_VI, code); }

// How many channels exist under the public attributes. The work mode counts only for BT656 input;
// another input mode gives one channel whatever enWorkMode says. BT656 with VI_WORK_MODE_2D1 gives
// 2, so channels 0 and 1 pass CheckDevChn and channel 2 is refused.
uint32_t ChnPerDev(const VI_PUB_ATTR_S &pub) {
  if (pub.enInputMode != VI_MODE_BT656) return 1;
  switch (pub.enWorkMode) {
    case VI_WORK_MODE_1D1: return 1;
    case VI_WORK_MODE_2D1: return 2;
    default: return 4;
  }
}

// Used wherever src_rate is 0. A value other than NTSC counts as 25 frames per second.
uint32_t NormRate(uint32_t norm) { return norm == VIDEO_ENCODING_MODE_NTSC ? 30u : 25u; }

// Checks device and channel numbers; with need_pub the channel must exist
// under the device's public attributes.
HI_S32 CheckDevChn(VI_DEV dev, VI_CHN chn, bool need_pub) {
  // The numbers are tested before anything else because they index g_vi_dev further down; a bad
  // number is therefore reported even when the system is not ready.
  if (dev < 0 || dev >= VIU_MAX_DEV_NUM) return ViErr(HI_ERR_INVALID_DEVID);
  if (chn < 0 || chn >= VIU_MAX_CHN_NUM_PER_DEV) return ViErr(HI_ERR_INVALID_CHNID);
  if (!Sys_Ready()) return ViErr(HI_ERR_SYS_NOTREADY);
  if (need_pub) {
    const ViDevState &d = g_vi_dev[dev];
    if (!d.pub_set) return ViErr(HI_ERR_NOT_CONFIG);
    if ((uint32_t)chn >= ChnPerDev(d.pub)) return ViErr(HI_ERR_INVALID_CHNID);
  }
  return HI_SUCCESS;
}

// Picture size a channel attribute record captures.
void PictureSize(const VI_CHN_ATTR_S &a, uint32_t *w, uint32_t *h) {
  uint32_t pw = a.stCapRect.u32Width, ph = a.stCapRect.u32Height;
  // The rectangle counts lines of one field, so capturing both fields doubles the height. 704x288
  // with VI_CAPSEL_BOTH gives 704x576, and with bDownScale as well 352x288. Halving drops an odd
  // remainder.
  if (a.enCapSel == VI_CAPSEL_BOTH) ph *= 2;
  if (a.bDownScale) {
    pw /= 2;
    ph /= 2;
  }
  *w = pw;
  *h = ph;
}

// Tests a capture rectangle against one field of the device's norm, so pub must already be set.
// With PAL, x 8 and width 704 end at 712 of 720 samples and pass; a height of 288 passes for PAL
// but not for NTSC with its 240 lines.
HI_S32 CheckChnAttr(const ViDevState &d, const VI_CHN_ATTR_S *a) {
  if (!a) return ViErr(HI_ERR_NULL_PTR);
  uint32_t lines = d.pub.enViNorm == VIDEO_ENCODING_MODE_NTSC ? kViFieldLinesNtsc : kViFieldLinesPal;
  const RECT_S &r = a->stCapRect;
  // Negative offsets are refused first, so the casts that follow keep their value, and the sums
  // are made in 64 bits so that a huge width cannot wrap round to a small one.
  if (r.s32X < 0 || r.s32Y < 0 || r.u32Width < 2 || r.u32Height < 2 ||
      (uint64_t)r.s32X + r.u32Width > kViMaxWidth || (uint64_t)r.s32Y + r.u32Height > lines ||
      a->enCapSel > VI_CAPSEL_BOTH) {
    return ViErr(HI_ERR_ILLEGAL_PARAM);
  }
  return HI_SUCCESS;
}

// Shared body of the two attribute setters; minor picks the record and its flag. Everything is
// checked before the record is touched, so a refused call leaves the old attributes in force. A
// channel may be changed while it captures.
HI_S32 SetAttr(VI_DEV dev, VI_CHN chn, const VI_CHN_ATTR_S *a, bool minor) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(dev, chn, true);
  if (r != HI_SUCCESS) return r;
  ViDevState &d = g_vi_dev[dev];
  r = CheckChnAttr(d, a);
  if (r != HI_SUCCESS) return r;
  ViChnState &c = d.chn[chn];
  bool &set = minor ? c.minor_set : c.attr_set;
  VI_CHN_ATTR_S &dst = minor ? c.minor : c.attr;
  uint32_t ow = 0, oh = 0, nw = 0, nh = 0;
  // The old size stays 0x0 when nothing was set before, so the first call is logged. Later calls
  // are logged only when the resulting size differs; moving the rectangle alone writes no event.
  if (set) PictureSize(dst, &ow, &oh);
  PictureSize(*a, &nw, &nh);
  dst = *a;
  set = true;
  if (ow != nw || oh != nh) {
    Event_Write("mpp", "vi %d,%d %s %ux%u", dev, chn, minor ? "minor" : "main", nw, nh);
  }
  return HI_SUCCESS;
}

}  // namespace

namespace mppv {

bool Vi_Source(int dev, int chn, ViSource *out) {
  // Numbers out of range answer false like an input that is switched off, with no error code; the
  // system state is not asked.
  if (dev < 0 || dev >= VIU_MAX_DEV_NUM || chn < 0 || chn >= VIU_MAX_CHN_NUM_PER_DEV) return false;
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  const ViDevState &d = g_vi_dev[dev];
  if (!d.enabled || !d.chn[chn].enabled) return false;
  // A null out is allowed for callers that only want to know whether the input captures. For
  // device 1, channel 2 the camera is 1 * VIU_MAX_CHN_NUM_PER_DEV + 2, which is 6 with four
  // channels to a device.
  if (out) {
    out->cam = dev * VIU_MAX_CHN_NUM_PER_DEV + chn;
    out->norm = (int)d.pub.enViNorm;
    out->src_rate = d.chn[chn].src_rate ? d.chn[chn].src_rate : NormRate(d.pub.enViNorm);
  }
  return true;
}

// Puts devices, channels and pre-processing words back to their defaults under one lock, so no
// reader sees half of it. Nothing is logged.
void Vi_Reset() {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  for (auto &d : g_vi_dev) d = ViDevState{};
  for (auto &v : g_vpp) v = VIDEO_PREPROC_CONF_S{};
}

}  // namespace mppv

HI_S32 HI_MPI_VI_SetPubAttr(VI_DEV ViDev, const VI_PUB_ATTR_S *pstPubAttr) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  // Channel 0 is passed only to satisfy the channel test; need_pub is false because this call is
  // the one that supplies the public attributes.
  HI_S32 r = CheckDevChn(ViDev, 0, false);
  if (r != HI_SUCCESS) return r;
  if (!pstPubAttr) return ViErr(HI_ERR_NULL_PTR);
  if (pstPubAttr->enInputMode > kViMaxInputMode || pstPubAttr->enWorkMode > kViMaxWorkMode ||
      pstPubAttr->enViNorm > VIDEO_ENCODING_MODE_NTSC) {
    return ViErr(HI_ERR_ILLEGAL_PARAM);
  }
  ViDevState &d = g_vi_dev[ViDev];
  // A running device keeps its attributes: the norm and the channel count would otherwise change
  // under enabled channels. Disable the device first.
  if (d.enabled) return ViErr(HI_ERR_NOT_PERM);
  d.pub = *pstPubAttr;
  d.pub_set = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetPubAttr(VI_DEV ViDev, VI_PUB_ATTR_S *pstPubAttr) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, 0, true);
  if (r != HI_SUCCESS) return r;
  if (!pstPubAttr) return ViErr(HI_ERR_NULL_PTR);
  *pstPubAttr = g_vi_dev[ViDev].pub;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_Enable(VI_DEV ViDev) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, 0, true);
  if (r != HI_SUCCESS) return r;
  ViDevState &d = g_vi_dev[ViDev];
  // Enabling twice is accepted and logged once. The channels stay off until HI_MPI_VI_EnableChn is
  // called for them.
  if (!d.enabled) {
    d.enabled = true;
    Event_Write("mpp", "vi dev %d enable %s %u channels", ViDev,
                d.pub.enViNorm == VIDEO_ENCODING_MODE_NTSC ? "ntsc" : "pal", ChnPerDev(d.pub));
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_Disable(VI_DEV ViDev) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  // Works without public attributes, so switching off a device that was never configured succeeds
  // and does nothing.
  HI_S32 r = CheckDevChn(ViDev, 0, false);
  if (r != HI_SUCCESS) return r;
  ViDevState &d = g_vi_dev[ViDev];
  if (d.enabled) {
    d.enabled = false;
    // The channels go down with the device, and enabling the device again does not bring them
    // back; each needs its own HI_MPI_VI_EnableChn. Their attributes and rates are kept.
    for (auto &c : d.chn) c.enabled = false;
    Event_Write("mpp", "vi dev %d disable", ViDev);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_SetChnAttr(VI_DEV ViDev, VI_CHN ViChn, const VI_CHN_ATTR_S *pstAttr) {
  return SetAttr(ViDev, ViChn, pstAttr, false);
}

HI_S32 HI_MPI_VI_SetChnMinorAttr(VI_DEV ViDev, VI_CHN ViChn, const VI_CHN_ATTR_S *pstAttr) {
  return SetAttr(ViDev, ViChn, pstAttr, true);
}

HI_S32 HI_MPI_VI_GetChnAttr(VI_DEV ViDev, VI_CHN ViChn, VI_CHN_ATTR_S *pstAttr) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, ViChn, true);
  if (r != HI_SUCCESS) return r;
  if (!pstAttr) return ViErr(HI_ERR_NULL_PTR);
  const ViChnState &c = g_vi_dev[ViDev].chn[ViChn];
  if (!c.attr_set) return ViErr(HI_ERR_NOT_CONFIG);
  *pstAttr = c.attr;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetChnMinorAttr(VI_DEV ViDev, VI_CHN ViChn, VI_CHN_ATTR_S *pstAttr) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, ViChn, true);
  if (r != HI_SUCCESS) return r;
  if (!pstAttr) return ViErr(HI_ERR_NULL_PTR);
  const ViChnState &c = g_vi_dev[ViDev].chn[ViChn];
  if (!c.minor_set) return ViErr(HI_ERR_NOT_CONFIG);
  *pstAttr = c.minor;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_EnableChn(VI_DEV ViDev, VI_CHN ViChn) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, ViChn, true);
  if (r != HI_SUCCESS) return r;
  ViDevState &d = g_vi_dev[ViDev];
  // The order of set-up is public attributes, device enable, main channel attributes, channel
  // enable; the attributes may also come before the device enable. A minor record alone does not
  // satisfy the test below.
  if (!d.enabled) return ViErr(HI_ERR_NOT_PERM);
  ViChnState &c = d.chn[ViChn];
  if (!c.attr_set) return ViErr(HI_ERR_NOT_CONFIG);
  if (!c.enabled) {
    c.enabled = true;
    Event_Write("mpp", "vi %d,%d enable", ViDev, ViChn);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_DisableChn(VI_DEV ViDev, VI_CHN ViChn) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, ViChn, true);
  if (r != HI_SUCCESS) return r;
  ViChnState &c = g_vi_dev[ViDev].chn[ViChn];
  if (c.enabled) {
    c.enabled = false;
    Event_Write("mpp", "vi %d,%d disable", ViDev, ViChn);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_SetSrcFrameRate(VI_DEV ViDev, VI_CHN ViChn, HI_U32 u32FrameRate) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, ViChn, true);
  if (r != HI_SUCCESS) return r;
  // Zero is refused because a stored src_rate of 0 means that the norm's rate applies.
  if (u32FrameRate == 0 || u32FrameRate > kViMaxRate) return ViErr(HI_ERR_ILLEGAL_PARAM);
  g_vi_dev[ViDev].chn[ViChn].src_rate = u32FrameRate;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetSrcFrameRate(VI_DEV ViDev, VI_CHN ViChn, HI_U32 *pu32FrameRate) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, ViChn, true);
  if (r != HI_SUCCESS) return r;
  if (!pu32FrameRate) return ViErr(HI_ERR_NULL_PTR);
  const ViDevState &d = g_vi_dev[ViDev];
  *pu32FrameRate = d.chn[ViChn].src_rate ? d.chn[ViChn].src_rate : NormRate(d.pub.enViNorm);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_SetFrameRate(VI_DEV ViDev, VI_CHN ViChn, HI_U32 u32FrameRate) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, ViChn, true);
  if (r != HI_SUCCESS) return r;
  const ViDevState &d = g_vi_dev[ViDev];
  ViChnState &c = g_vi_dev[ViDev].chn[ViChn];
  // The source rate is the ceiling: a PAL channel without a source rate of its own takes 0 to 25
  // and refuses 26. Set a higher source rate first when the capture rate is to go above the
  // norm's.
  uint32_t src = c.src_rate ? c.src_rate : NormRate(d.pub.enViNorm);
  if (u32FrameRate > src) return ViErr(HI_ERR_ILLEGAL_PARAM);
  if (!c.rate_set || c.rate != u32FrameRate) {
    Event_Write("mpp", "vi %d,%d rate %u", ViDev, ViChn, u32FrameRate);
  }
  c.rate = u32FrameRate;
  c.rate_set = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetFrameRate(VI_DEV ViDev, VI_CHN ViChn, HI_U32 *pu32FrameRate) {
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  HI_S32 r = CheckDevChn(ViDev, ViChn, true);
  if (r != HI_SUCCESS) return r;
  if (!pu32FrameRate) return ViErr(HI_ERR_NULL_PTR);
  const ViDevState &d = g_vi_dev[ViDev];
  const ViChnState &c = d.chn[ViChn];
  uint32_t src = c.src_rate ? c.src_rate : NormRate(d.pub.enViNorm);
  *pu32FrameRate = c.rate_set ? c.rate : src;
  return HI_SUCCESS;
}

// Only the numbers and the system state are checked, so an input can be bound before it is
// configured or enabled. The inner block drops g_vi_mutex before the output side takes its own
// lock, so the two are not held together here.
HI_S32 HI_MPI_VI_BindOutput(VI_DEV ViDev, VI_CHN ViChn, VO_DEV VoDev, VO_CHN VoChn) {
  {
    std::lock_guard<std::mutex> lock(g_vi_mutex);
    HI_S32 r = CheckDevChn(ViDev, ViChn, false);
    if (r != HI_SUCCESS) return r;
  }
  return Vo_BindSource(VoDev, VoChn, VO_SOURCE_VI, ViDev * VIU_MAX_CHN_NUM_PER_DEV + ViChn);
}

HI_S32 HI_MPI_VI_UnBindOutput(VI_DEV ViDev, VI_CHN ViChn, VO_DEV VoDev, VO_CHN VoChn) {
  {
    std::lock_guard<std::mutex> lock(g_vi_mutex);
    HI_S32 r = CheckDevChn(ViDev, ViChn, false);
    if (r != HI_SUCCESS) return r;
  }
  return Vo_UnbindSource(VoDev, VoChn, VO_SOURCE_VI, ViDev * VIU_MAX_CHN_NUM_PER_DEV + ViChn);
}

// Draws the picture the input shows now and adds up its luma samples; u32Lum is the sum, not the
// mean. The state is read under the lock, the drawing is done after it is released.
HI_S32 HI_MPI_VI_GetChnLuma(VI_DEV ViDev, VI_CHN ViChn, VI_CH_LUM_S *pstLuma) {
  if (!pstLuma) return ViErr(HI_ERR_NULL_PTR);
  uint32_t w = kRefWidth / 2, h = 0;
  {
    std::lock_guard<std::mutex> lock(g_vi_mutex);
    HI_S32 r = CheckDevChn(ViDev, ViChn, true);
    if (r != HI_SUCCESS) return r;
    const ViDevState &d = g_vi_dev[ViDev];
    const ViChnState &c = d.chn[ViChn];
    if (!d.enabled || !c.enabled) return ViErr(HI_ERR_NOT_PERM);
    // Without a minor record the size is a quarter of the full picture: 352x288 for PAL, 352x240
    // for NTSC. A minor record replaces both numbers.
    h = Cam_RefHeight((int)d.pub.enViNorm) / 2;
    if (c.minor_set) PictureSize(c.minor, &w, &h);
  }
  ViSource src;
  // Vi_Source takes the lock again, which is why the block above had to end. The input may have
  // been disabled in between, hence the second refusal.
  if (!Vi_Source(ViDev, ViChn, &src)) return ViErr(HI_ERR_NOT_PERM);
  int64_t now = Clock_MonoMs();
  CamView v;
  v.cam = src.cam;
  v.norm = src.norm;
  v.scene = Cam_SceneOf(src.cam);
  v.frame = Cam_FrameAt(now, src.src_rate);
  v.now_ms = now;
  // Grain is left out; caption and injected motion are drawn, so they count in the sum.
  v.flags = kRenderCaption | kRenderMotion;
  thread_local std::vector<uint8_t> pic;  // one picture of each asking thread, kept
  pic.assign(I420Size(w, h), 0);
  Cam_Render(v, w, h, pic.data());
  uint64_t sum = 0;
  // The first w * h bytes of an I420 picture are its luma plane, so the colour planes behind it
  // stay out of the sum.
  for (size_t i = 0; i < (size_t)w * h; i++) sum += pic[i];
  pstLuma->u32FrameIndex = (HI_U32)v.frame;
  // The attribute checks limit a picture to 720x576, whose largest sum is 414720 * 255 =
  // 105753600, so the clamp is not reached with such sizes.
  pstLuma->u32Lum = (HI_U32)(sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : sum);
  pstLuma->u64Pts = Sys_NowUs();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VPP_GetConf(VENC_GRP VeGroup, VIDEO_PREPROC_CONF_S *pstConf) {
  // Errors carry the encoder's module id, since the words belong to an encoder group. Neither of
  // the two calls asks Sys_Ready, and a group that was never set reads back the default record.
  if (VeGroup < 0 || VeGroup >= VENC_MAX_GRP_NUM) return Mpp_ErrCode(HI_ID_VENC, HI_ERR_INVALID_DEVID);
  if (!pstConf) return Mpp_ErrCode(HI_ID_VENC, HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  *pstConf = g_vpp[VeGroup];
  return HI_SUCCESS;
}

// Stores the record as given, without looking at its values.
HI_S32 HI_MPI_VPP_SetConf(VENC_GRP VeGroup, const VIDEO_PREPROC_CONF_S *pstConf) {
  if (VeGroup < 0 || VeGroup >= VENC_MAX_GRP_NUM) return Mpp_ErrCode(HI_ID_VENC, HI_ERR_INVALID_DEVID);
  if (!pstConf) return Mpp_ErrCode(HI_ID_VENC, HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vi_mutex);
  g_vpp[VeGroup] = *pstConf;
  return HI_SUCCESS;
}
