// Motion detection of the encoder channels: per macro block the sum of
// absolute luma differences against the previous detected picture, through
// a descriptor and GetData/ReleaseData. It sees the scene only (no caption,
// no grain), so a camera without injected motion reports none.
// Entered by the pump (detection) and the alarm, encoder and setup threads.
// Never draws under g_md.mutex; fetched data live until released.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/host/mpp/video_internal.h"

namespace {

using namespace mppv;

constexpr uint32_t kMbSize = 16;
constexpr double kMdMinPeriodMs = 100;   // detections per second at most 10
constexpr uint32_t kSadStrideAlign = 16; // bytes
// The largest value a u16 holds. A full block reaches at most 16 * 16 * 255 = 65280, so the cap
// would only matter with larger blocks.
constexpr uint32_t kSadMax = 0xFFFF;

struct MdResult {
  uint16_t mb_w = 0, mb_h = 0;
  uint32_t stride = 0;
  uint64_t pts_us = 0;
  std::vector<uint8_t> sad;  // mb_h rows of stride bytes, u16 values
};
using MdResultPtr = std::shared_ptr<MdResult>;

// The picture a detection compared against.
struct MdRef {
  bool valid = false;
  bool still = false;          // no injected motion: the scene alone, not kept
  // What the reference showed. Another camera, norm or size starts afresh, while another scene
  // counts as a difference.
  int cam = -1, norm = 0, scene = 0;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> luma;   // w x h when not still
};

struct MdChn {
  bool attr_set = false;
  MD_CHN_ATTR_S attr{};
  MD_REF_ATTR_S ref_attr{};
  bool enabled = false;
  // Negative means not scheduled yet: the next pump pass makes the channel due at once.
  double next_due_ms = -1;
  MdRef ref;
  MdResultPtr ready;              // unread data; the descriptor count is 1 while set
  // Keeps the SAD buffers alive while the caller holds the addresses that GetData handed out.
  std::vector<MdResultPtr> held;  // fetched, not yet released
};

struct MdState {
  std::mutex mutex;              // guards chn
  std::condition_variable cv;    // data arrived or a channel was disabled
  MdChn chn[VENC_MAX_CHN_NUM];
};
MdState &g_md = *new MdState;  // never destroyed (threads may outlive main)
// Descriptors live outside the mutex and are made on first use; 0 means none yet. Md_Reset drains
// them but keeps them open, so a number a caller already polls stays valid.
std::atomic<int> g_md_fd[VENC_MAX_CHN_NUM];

HI_S32 MdErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_MD, code); }

HI_S32 CheckChn(VENC_CHN chn) {
  if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return MdErr(HI_ERR_INVALID_CHNID);
  if (!Sys_Ready()) return MdErr(HI_ERR_SYS_NOTREADY);
  return HI_SUCCESS;
}

// Two threads may both find no descriptor and create one. The exchange lets one win; the loser
// closes its own and returns the winner's, which the failed exchange has put into expected.
int MdFd(int chn) {
  int fd = g_md_fd[chn].load();
  if (fd > 0) return fd;
  int nfd = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
  if (nfd < 0) return -1;
  int expected = 0;
  if (!g_md_fd[chn].compare_exchange_strong(expected, nfd)) {
    close(nfd);
    return expected;
  }
  return nfd;
}

// In semaphore mode each read takes one from the count; the descriptor does not block, so the read
// at zero fails and ends the loop.
void DrainFd(int chn) {
  int fd = MdFd(chn);
  uint64_t v;
  while (fd >= 0 && read(fd, &v, sizeof v) == (ssize_t)sizeof v) {
  }
}

// Luma of the scene the detector sees.
std::vector<uint8_t> SceneLuma(int cam, int norm, int scene, uint32_t w, uint32_t h, uint64_t frame,
                               int64_t now_ms, bool motion) {
  CamView v;
  v.cam = cam;
  v.norm = norm;
  v.scene = scene;
  v.frame = frame;
  v.now_ms = now_ms;
  v.flags = motion ? (unsigned)kRenderMotion : 0u;
  std::vector<uint8_t> pic(I420Size(w, h));
  Cam_Render(v, w, h, pic.data());
  // Luma comes first in an I420 picture, so cutting the buffer after w * h bytes leaves just that
  // plane.
  pic.resize((size_t)w * h);
  return pic;
}

// Holds its own copy of the input and reference, so Detect can draw and compare without
// g_md.mutex.
struct MdJob {
  int chn;
  ViSource src;
  uint32_t w, h;
  MdRef ref;
};

// Compares the current scene with job.ref and fills next_ref for the following detection. Drawing
// is avoided where the outcome is known: without a usable reference, or when the same still scene
// is seen twice, the all-zero result is returned.
MdResultPtr Detect(MdJob &job, int64_t now_ms, MdRef *next_ref) {
  auto res = std::make_shared<MdResult>();
  res->mb_w = (uint16_t)((job.w + kMbSize - 1) / kMbSize);
  res->mb_h = (uint16_t)((job.h + kMbSize - 1) / kMbSize);
  // Two bytes per block, rounded up to the alignment: a picture 352 wide has 22 blocks, 44 bytes,
  // and a stride of 48. Readers must step by the stride, not by the width.
  res->stride = (res->mb_w * 2 + kSadStrideAlign - 1) / kSadStrideAlign * kSadStrideAlign;
  res->sad.assign((size_t)res->stride * res->mb_h, 0);
  res->pts_us = Sys_NowUs();
  int scene = Cam_SceneOf(job.src.cam);
  bool moving = Cam_MotionActive(job.src.cam, now_ms);
  next_ref->valid = true;
  next_ref->still = !moving;
  next_ref->cam = job.src.cam;
  next_ref->norm = job.src.norm;
  next_ref->scene = scene;
  next_ref->w = job.w;
  next_ref->h = job.h;
  const MdRef &ref = job.ref;
  // The scene is left out on purpose: a change of scene with the same shape must go on to the
  // comparison and show up as motion.
  bool same_shape = ref.valid && ref.cam == job.src.cam && ref.norm == job.src.norm &&
                    ref.w == job.w && ref.h == job.h;
  if (!same_shape) {
    if (moving) {
      // Only a moving picture has to be kept. A still one can be drawn again from its camera, norm
      // and scene.
      next_ref->luma = SceneLuma(job.src.cam, job.src.norm, scene, job.w, job.h,
                                 Cam_FrameAt(now_ms, job.src.src_rate), now_ms, true);
    }
    return res;  // no reference yet: no difference
  }
  if (!moving && ref.still && ref.scene == scene) return res;  // the same still scene
  uint64_t frame = Cam_FrameAt(now_ms, job.src.src_rate);
  std::vector<uint8_t> cur = SceneLuma(job.src.cam, job.src.norm, scene, job.w, job.h, frame, now_ms, moving);
  // A still reference has no stored luma and is redrawn here. Frame and time are passed as 0,
  // which relies on a scene without motion looking the same at any frame.
  std::vector<uint8_t> old = ref.still ? SceneLuma(ref.cam, ref.norm, ref.scene, job.w, job.h, 0, 0, false)
                                       : ref.luma;
  for (uint32_t by = 0; by < res->mb_h; by++) {
    for (uint32_t bx = 0; bx < res->mb_w; bx++) {
      uint32_t sum = 0;
      for (uint32_t y = by * kMbSize; y < std::min(job.h, (by + 1) * kMbSize); y++) {
        const uint8_t *a = cur.data() + (size_t)y * job.w, *b = old.data() + (size_t)y * job.w;
        for (uint32_t x = bx * kMbSize; x < std::min(job.w, (bx + 1) * kMbSize); x++) {
          sum += (uint32_t)std::abs((int)a[x] - (int)b[x]);
        }
      }
      uint16_t v = (uint16_t)std::min(sum, kSadMax);
      std::memcpy(res->sad.data() + (size_t)by * res->stride + bx * 2, &v, sizeof v);
    }
  }
  // Moved only after the comparison has read it. For a still scene luma stays empty, as MdRef
  // expects.
  if (moving) next_ref->luma = std::move(cur);
  return res;
}

}  // namespace

namespace mppv {

// Works in three steps: collect the due channels under the mutex, take each one's input and
// reference, then detect without the mutex and publish under it. Returns when to be called again,
// at most 1000 ms after now.
double Md_PumpOnce(double now) {
  double wake = now + 1000;
  std::vector<MdJob> jobs;
  std::vector<int> due;
  {
    std::lock_guard<std::mutex> lock(g_md.mutex);
    for (int c = 0; c < VENC_MAX_CHN_NUM; c++) {
      MdChn &m = g_md.chn[c];
      if (!m.enabled) continue;
      if (m.next_due_ms < 0) m.next_due_ms = now;
      if (m.next_due_ms <= now) due.push_back(c);
      else wake = std::min(wake, m.next_due_ms);
    }
  }
  for (int c : due) {
    MdJob job;
    job.chn = c;
    uint32_t fps = 0;
    bool has_input = Venc_ChnInput(c, &job.src, &job.w, &job.h, &fps);
    // The slower of the two rates wins: 25 fps gives 100 ms, 5 fps gives 200 ms. A rate of 0
    // counts as 1 and gives 1000 ms.
    double period = std::max(kMdMinPeriodMs, 1000.0 / std::max(1u, fps));
    std::lock_guard<std::mutex> lock(g_md.mutex);
    MdChn &m = g_md.chn[c];
    // The mutex was free since the channel was found due, so it may have been disabled meanwhile.
    if (!m.enabled) continue;
    // Counted from now rather than from the missed time, so a late pump does not run a burst of
    // detections to catch up.
    m.next_due_ms = now + period;
    wake = std::min(wake, m.next_due_ms);
    if (!has_input) {
      // Without input the old reference is dropped; the first detection after the input returns
      // only sets a new one and reports no motion.
      m.ref = MdRef{};
      continue;
    }
    job.ref = m.ref;
    jobs.push_back(std::move(job));
  }
  for (MdJob &job : jobs) {
    MdRef next_ref;
    MdResultPtr res = Detect(job, (int64_t)now, &next_ref);
    std::lock_guard<std::mutex> lock(g_md.mutex);
    MdChn &m = g_md.chn[job.chn];
    // Disabled while Detect ran: the result is dropped, so no data or descriptor count appears on
    // a disabled channel.
    if (!m.enabled) continue;
    m.ref = std::move(next_ref);
    // The count goes up only when no unread data are waiting. Count and data change under the same
    // mutex, so a caller woken by the descriptor finds the data in place once it gets the lock.
    if (!m.ready) {
      int fd = MdFd(job.chn);
      uint64_t one = 1;
      if (fd >= 0 && write(fd, &one, sizeof one) != (ssize_t)sizeof one) {
        // Only an overflowing count fails; the count stays 0 or 1.
      }
    }
    m.ready = std::move(res);  // older unread data are replaced
    g_md.cv.notify_all();
  }
  return wake;
}

// Returns every channel to its initial state, including attributes and held data. Threads blocked
// in GetData wake, see the channel disabled and return an error.
void Md_Reset() {
  std::lock_guard<std::mutex> lock(g_md.mutex);
  for (int c = 0; c < VENC_MAX_CHN_NUM; c++) {
    g_md.chn[c] = MdChn{};
    DrainFd(c);
  }
  g_md.cv.notify_all();
}

}  // namespace mppv

HI_S32 HI_MPI_MD_SetChnAttr(VENC_CHN VeChn, const MD_CHN_ATTR_S *pstMdAttr) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstMdAttr) return MdErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_md.mutex);
  MdChn &m = g_md.chn[VeChn];
  // Attributes are fixed while detection runs; the channel has to be disabled before they can
  // change.
  if (m.enabled) return MdErr(HI_ERR_NOT_PERM);
  m.attr = *pstMdAttr;
  m.attr_set = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_MD_GetChnAttr(VENC_CHN VeChn, MD_CHN_ATTR_S *pstMdAttr) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstMdAttr) return MdErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_md.mutex);
  if (!g_md.chn[VeChn].attr_set) return MdErr(HI_ERR_NOT_CONFIG);
  *pstMdAttr = g_md.chn[VeChn].attr;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_MD_SetRefFrame(VENC_CHN VeChn, const MD_REF_ATTR_S *pstRefAttr) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstRefAttr) return MdErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_md.mutex);
  g_md.chn[VeChn].ref_attr = *pstRefAttr;
  return HI_SUCCESS;
}

// Needs attributes set beforehand. Enabling an enabled channel succeeds without touching its
// schedule or reference.
HI_S32 HI_MPI_MD_EnableChn(VENC_CHN VeChn) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  MdFd(VeChn);
  {
    std::lock_guard<std::mutex> lock(g_md.mutex);
    MdChn &m = g_md.chn[VeChn];
    if (!m.attr_set) return MdErr(HI_ERR_NOT_CONFIG);
    if (m.enabled) return HI_SUCCESS;
    m.enabled = true;
    m.next_due_ms = -1;
    m.ref = MdRef{};
    Event_Write("mpp", "md chn %d enable threshold %u", VeChn, m.attr.u16SadThreshold);
  }
  // Called after the mutex is released, so the woken pump can take it at once.
  Pump_Wake();
  return HI_SUCCESS;
}

// The attributes stay, so the channel can be enabled again without setting them. Unread data are
// dropped, but data already fetched remain in held until ReleaseData.
HI_S32 HI_MPI_MD_DisableChn(VENC_CHN VeChn) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_md.mutex);
  MdChn &m = g_md.chn[VeChn];
  if (!m.enabled) return MdErr(HI_ERR_NOT_PERM);
  m.enabled = false;
  m.ready.reset();
  m.ref = MdRef{};
  DrainFd(VeChn);
  g_md.cv.notify_all();
  Event_Write("mpp", "md chn %d disable", VeChn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_MD_GetFd(VENC_CHN VeChn) {
  if (VeChn < 0 || VeChn >= VENC_MAX_CHN_NUM) return -1;
  return MdFd(VeChn);
}

// Hands the unread result to the caller and moves it to held, where it stays until ReleaseData.
// With no data it returns HI_ERR_BUF_EMPTY, or waits when bBlockFlag is set.
HI_S32 HI_MPI_MD_GetData(VENC_CHN VeChn, MD_DATA_S *pstMdData, HI_BOOL bBlockFlag) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstMdData) return MdErr(HI_ERR_NULL_PTR);
  std::unique_lock<std::mutex> lock(g_md.mutex);
  MdChn &m = g_md.chn[VeChn];
  if (!m.enabled) return MdErr(HI_ERR_NOT_PERM);
  if (!m.ready) {
    if (!bBlockFlag) return MdErr(HI_ERR_BUF_EMPTY);
    // Disabling also ends the wait; it clears ready, which the next check turns into an error.
    g_md.cv.wait(lock, [&m] { return !m.enabled || m.ready; });
    if (!m.ready) return MdErr(HI_ERR_NOT_PERM);
  }
  MdResultPtr res = std::move(m.ready);
  m.ready.reset();
  // The data are taken, so the count goes back to 0 under the same lock and a poll no longer
  // reports the channel readable.
  DrainFd(VeChn);
  std::memset(pstMdData, 0, sizeof *pstMdData);
  pstMdData->u16MbWidth = res->mb_w;
  pstMdData->u16MbHeight = res->mb_h;
  pstMdData->u64Pts = res->pts_us;
  pstMdData->bMbSadValid = m.attr.bMbSadOut ? HI_TRUE : HI_FALSE;
  // Without SAD output the address stays null from the memset, and ReleaseData then matches by
  // time and width alone.
  if (m.attr.bMbSadOut) {
    pstMdData->stMbSad.u32Stride = res->stride;
    pstMdData->stMbSad.pu8Addr = res->sad.data();
  }
  m.held.push_back(std::move(res));
  return HI_SUCCESS;
}

// Finds the held result by time stamp, block width and, where given, the buffer address. It does
// not ask whether the channel is enabled, so data can be returned after a disable. Releasing the
// same data twice fails, as the entry is gone.
HI_S32 HI_MPI_MD_ReleaseData(VENC_CHN VeChn, const MD_DATA_S *pstMdData) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstMdData) return MdErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_md.mutex);
  MdChn &m = g_md.chn[VeChn];
  auto it = std::find_if(m.held.begin(), m.held.end(), [pstMdData](const MdResultPtr &h) {
    return h->pts_us == pstMdData->u64Pts && h->mb_w == pstMdData->u16MbWidth &&
           (!pstMdData->stMbSad.pu8Addr || pstMdData->stMbSad.pu8Addr == h->sad.data());
  });
  if (it == m.held.end()) return MdErr(HI_ERR_ILLEGAL_PARAM);
  m.held.erase(it);
  return HI_SUCCESS;
}
