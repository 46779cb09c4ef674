// Kit calls of the simulated video encoder: groups bound to inputs, H.264
// and JPEG channels with their attributes, the stream queues the recorder's
// encoder thread fetches from (descriptor, query, fetch, release), I-frame
// requests and attribute changes in place.
// Entered by the recorder's encoder, settings, alarm and record threads and
// by the pump. Never codes a picture under g_venc.mutex; a blocking fetch
// waits on g_venc.cv only.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/eventlog.h"
#include "platform/host/mpp/venc_state.h"

namespace mppv {

VencState &g_venc = *new VencState;  // never destroyed (threads may outlive main)

}  // namespace mppv

namespace {

using namespace mppv;

constexpr uint32_t kMaxPicWidth = 1920, kMaxPicHeight = 1152, kMinPicSide = 16;
constexpr uint32_t kMaxGop = 1000;
constexpr uint32_t kMaxKbps = 20000;
constexpr uint32_t kMaxJpegLevel = 5;
constexpr uint32_t kChnsPerGroup = 2;
constexpr uint32_t kFakePhyBase = 0x90000000u;  // physical addresses shown in packs

// The descriptor belongs to the channel number and not to the channel's record. Destroying a
// channel empties it but does not close it, so a descriptor got from HI_MPI_VENC_GetFd stays
// usable when the channel is created again.
std::atomic<int> g_venc_fd[VENC_MAX_CHN_NUM];   // eventfd per channel number, 0 = none

HI_S32 VencErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_VENC, code); }

// The range comes first, so a wrong number is reported as such even while the system is down.
// Callers index the channel table right after this check.
HI_S32 CheckChn(VENC_CHN chn) {
  if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return VencErr(HI_ERR_INVALID_CHNID);
  if (!Sys_Ready()) return VencErr(HI_ERR_SYS_NOTREADY);
  return HI_SUCCESS;
}

HI_S32 CheckGrp(VENC_GRP grp) {
  if (grp < 0 || grp >= VENC_MAX_GRP_NUM) return VencErr(HI_ERR_INVALID_DEVID);
  if (!Sys_Ready()) return VencErr(HI_ERR_SYS_NOTREADY);
  return HI_SUCCESS;
}

bool SizeOk(uint32_t w, uint32_t h) {
  return w >= kMinPicSide && h >= kMinPicSide && w <= kMaxPicWidth && h <= kMaxPicHeight &&
         w % 2 == 0 && h % 2 == 0;
}

HI_S32 CheckH264(const VENC_ATTR_H264_S &a) {
  if (!SizeOk(a.u32PicWidth, a.u32PicHeight)) return VencErr(HI_ERR_ILLEGAL_PARAM);
  if (a.bField) return VencErr(HI_ERR_NOT_SUPPORT);
  // An input rate of 0 switches off the comparison with the input. A target of 30 passes with
  // input rate 0 or 30 but is refused with 25.
  if (a.u32TargetFramerate == 0 || a.u32TargetFramerate > 30 ||
      (a.u32ViFramerate != 0 && a.u32TargetFramerate > a.u32ViFramerate)) {
    return VencErr(HI_ERR_ILLEGAL_PARAM);
  }
  if (a.u32Gop == 0 || a.u32Gop > kMaxGop || a.u32Bitrate == 0 || a.u32Bitrate > kMaxKbps) {
    return VencErr(HI_ERR_ILLEGAL_PARAM);
  }
  return HI_SUCCESS;
}

HI_S32 CheckJpeg(const VENC_ATTR_JPEG_S &a) {
  if (!SizeOk(a.u32PicWidth, a.u32PicHeight) || a.u32ImageQuality > kMaxJpegLevel) {
    return VencErr(HI_ERR_ILLEGAL_PARAM);
  }
  return HI_SUCCESS;
}

// Drops the streams waiting to be fetched and resets the descriptor's
// count. Called with the lock.
void DrainQueue(int chn, VencChn &ch) {
  // Streams already fetched stay in held, so the caller's pack pointers are not affected.
  ch.queue.clear();
  int fd = Venc_FdOf(chn);
  uint64_t v;
  // In semaphore mode a read takes one count. With three streams counted, three reads succeed and
  // the fourth fails at once because the descriptor does not block, which ends the loop.
  while (fd >= 0 && read(fd, &v, sizeof v) == (ssize_t)sizeof v) {
  }
}

// Empties the channel's queues and its descriptor. Called with the lock.
void DrainChn(int chn, VencChn &ch) {
  DrainQueue(chn, ch);
  // From here on a release of a stream fetched earlier finds no match and is refused.
  ch.held.clear();
}

void LogH264(const char *what, int chn, const VENC_ATTR_H264_S &a) {
  Event_Write("mpp", "venc chn %d %s h264 %ux%u fps %u gop %u %ukbps %s", chn, what, a.u32PicWidth,
              a.u32PicHeight, a.u32TargetFramerate, a.u32Gop, a.u32Bitrate,
              a.bMainStream ? "main" : "minor");
}

// Counts from the channel table on demand, so there is no second number to keep in step when
// channels join or leave. Called with the lock.
int ChnsInGroup(int grp) {
  int n = 0;
  for (const VencChn &c : g_venc.chn) {
    if (c.created && c.group == grp) n++;
  }
  return n;
}

}  // namespace

namespace mppv {

// Creates the descriptor on first use and needs no lock. Semaphore mode makes one count stand for
// one queued stream, which Venc_Push, HI_MPI_VENC_GetStream and DrainQueue rely on.
int Venc_FdOf(int chn) {
  if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return -1;
  int fd = g_venc_fd[chn].load();
  if (fd > 0) return fd;
  int nfd = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
  if (nfd < 0) return -1;
  int expected = 0;
  // Two threads may both find 0 and create a descriptor. The exchange lets one win; the other
  // closes its own and returns the winner's, which the failed exchange has left in expected.
  if (!g_venc_fd[chn].compare_exchange_strong(expected, nfd)) {
    close(nfd);
    return expected;
  }
  return nfd;
}

// Called with g_venc.mutex held, as it changes the queue and the sequence number that fetches read
// under it. It does not check for room; that is what Venc_Room tells beforehand.
void Venc_Push(int chn, VencChn &ch, EncAuPtr au, uint64_t pts_us) {
  VencItem item;
  item.au = std::move(au);
  item.pts_us = pts_us;
  item.seq = ch.seq++;
  // Must come before the push below, which moves the item and leaves its au empty.
  ch.last_au = item.au;
  ch.queue.push_back(std::move(item));
  int fd = Venc_FdOf(chn);
  // Adds one count for the one stream queued, so the descriptor stays readable as long as streams
  // wait.
  uint64_t one = 1;
  if (fd >= 0 && write(fd, &one, sizeof one) != (ssize_t)sizeof one) {
    // Only a counter overflow fails here, which the buffer limit rules out.
  }
  g_venc.frames_out.fetch_add(1);
  // One condition variable serves the fetches of all channels. Waking a single waiter could pick
  // one for another channel, which would go back to sleep while the right one is left waiting.
  g_venc.cv.notify_all();
}

// Fetched streams use up room until they are released. With a limit of 4, two queued and one held
// leave 1. If the limit was lowered below what is in use, the result is 0 instead of a wrapped
// subtraction.
uint32_t Venc_Room(const VencChn &ch) {
  size_t used = ch.queue.size() + ch.held.size();
  return used >= ch.max_streams ? 0 : (uint32_t)(ch.max_streams - used);
}

// Follows channel to group to input and fails at the first missing link: channel not created or
// not receiving, no group, or group not bound. Reads both tables, so the caller holds the lock.
bool Venc_InputOf(const VencChn &ch, ViSource *src) {
  if (!ch.created || !ch.recv || ch.group < 0) return false;
  const VencGrp &g = g_venc.grp[ch.group];
  if (!g.created || g.vi_dev < 0) return false;
  return Vi_Source(g.vi_dev, g.vi_chn, src);
}

// Besides the size, these are the values whose change makes HI_MPI_VENC_SetChnAttr ask for a new
// I-frame. A field added here that may change in place belongs in that comparison too.
H264Params Venc_ParamsOf(const VENC_ATTR_H264_S &a) {
  H264Params p;
  p.width = a.u32PicWidth;
  p.height = a.u32PicHeight;
  p.fps = a.u32TargetFramerate;
  p.gop = a.u32Gop;
  p.kbps = a.u32Bitrate;
  return p;
}

// Called with the lock, so it does not wait for the live coder: it raises the stop flag and parks
// the coder in the retired list, which Venc_CollectFinishedLive deals with later.
void Venc_RetireLive(VencChn &ch) {
  if (!ch.live) return;
  ch.live->stop.store(true);
  g_venc.retired.push_back(std::move(ch.live));
  ch.live.reset();
}

// Takes the lock itself, so it must not be called with g_venc.mutex held. Unlike Venc_InputOf it
// also answers for a channel that is not receiving. Size and rate are written on success alone.
bool Venc_ChnInput(int chn, ViSource *src, uint32_t *w, uint32_t *h, uint32_t *fps) {
  if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return false;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  const VencChn &ch = g_venc.chn[chn];
  if (!ch.created || ch.type != PT_H264 || ch.group < 0) return false;
  const VencGrp &g = g_venc.grp[ch.group];
  if (!g.created || g.vi_dev < 0 || !Vi_Source(g.vi_dev, g.vi_chn, src)) return false;
  *w = ch.h264.u32PicWidth;
  *h = ch.h264.u32PicHeight;
  *fps = ch.h264.u32TargetFramerate;
  return true;
}

// Clears channels and groups without the order the single calls insist on, so channels may still
// be registered or receiving. HI_MPI_SYS_Exit stops the pump before calling this.
void Venc_Reset() {
  {
    std::lock_guard<std::mutex> lock(g_venc.mutex);
    for (int i = 0; i < VENC_MAX_CHN_NUM; i++) {
      VencChn &ch = g_venc.chn[i];
      Venc_RetireLive(ch);
      // Needed before the record is replaced: a new record has an empty queue, but the descriptor
      // lives outside it and would keep its old count.
      DrainChn(i, ch);
      ch = VencChn{};
    }
    for (VencGrp &g : g_venc.grp) g = VencGrp{};
    // Fetches asleep in HI_MPI_VENC_GetStream see that their channel is gone and return an error.
    g_venc.cv.notify_all();
  }
  // The lock is let go first, so time spent here does not hold up the fetches just woken, which
  // need the mutex to return.
  Venc_CollectFinishedLive(true);
}

}  // namespace mppv

HI_S32 HI_MPI_VENC_CreateGroup(VENC_GRP VeGroup) {
  HI_S32 r = CheckGrp(VeGroup);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencGrp &g = g_venc.grp[VeGroup];
  if (g.created) return VencErr(HI_ERR_EXIST);
  g = VencGrp{};
  g.created = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_DestroyGroup(VENC_GRP VeGroup) {
  HI_S32 r = CheckGrp(VeGroup);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencGrp &g = g_venc.grp[VeGroup];
  if (!g.created) return VencErr(HI_ERR_UNEXIST);
  // A group must be unbound and empty before it goes; otherwise its channels would keep the number
  // of a group that no longer exists.
  if (g.vi_dev >= 0 || ChnsInGroup(VeGroup) > 0) return VencErr(HI_ERR_NOT_PERM);
  g = VencGrp{};
  return HI_SUCCESS;
}

// Attributes are copied and checked in a separate record before the lock is taken, and the table
// is written last, so a refused create leaves an existing channel as it was. The third argument is
// ignored.
HI_S32 HI_MPI_VENC_CreateChn(VENC_CHN VeChn, const VENC_CHN_ATTR_S *pstAttr, const HI_VOID *) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstAttr || !pstAttr->pValue) return VencErr(HI_ERR_NULL_PTR);
  VencChn fresh;
  fresh.type = pstAttr->enType;
  if (fresh.type == PT_H264) {
    // The payload type alone decides how many bytes are read from pValue, so the caller must pass
    // the structure that belongs to enType.
    std::memcpy(&fresh.h264, pstAttr->pValue, sizeof fresh.h264);
    r = CheckH264(fresh.h264);
  } else if (fresh.type == PT_JPEG) {
    std::memcpy(&fresh.jpeg, pstAttr->pValue, sizeof fresh.jpeg);
    r = CheckJpeg(fresh.jpeg);
  } else {
    r = VencErr(HI_ERR_NOT_SUPPORT);
  }
  if (r != HI_SUCCESS) return r;
  // Makes the descriptor ahead of the lock. A failure is not fatal here, since Venc_Push and
  // HI_MPI_VENC_GetFd ask for it again.
  Venc_FdOf(VeChn);
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[VeChn];
  if (ch.created) return VencErr(HI_ERR_EXIST);
  DrainChn(VeChn, ch);
  fresh.created = true;
  // Tells this channel from an earlier one with the same number. A fetch that went to sleep under
  // number 7 and wakes to find 8 returns HI_ERR_UNEXIST instead of taking the new channel's
  // stream.
  fresh.gen = g_venc.next_gen++;
  ch = std::move(fresh);
  if (ch.type == PT_H264) {
    LogH264("create", VeChn, ch.h264);
  } else {
    Event_Write("mpp", "venc chn %d create jpeg %ux%u level %u", VeChn, ch.jpeg.u32PicWidth,
                ch.jpeg.u32PicHeight, ch.jpeg.u32ImageQuality);
  }
  return HI_SUCCESS;
}

// Taking down a receiving channel goes in a fixed order: HI_MPI_VENC_StopRecvPic,
// HI_MPI_VENC_UnRegisterChn, then this call. Streams not yet fetched are lost.
HI_S32 HI_MPI_VENC_DestroyChn(VENC_CHN VeChn) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  if (ch.group >= 0) return VencErr(HI_ERR_NOT_PERM);  // unregister first
  Venc_RetireLive(ch);
  DrainChn(VeChn, ch);
  ch = VencChn{};
  // The record is already replaced when waiters are woken, so their test sees the channel as gone.
  g_venc.cv.notify_all();
  Event_Write("mpp", "venc chn %d destroy", VeChn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_RegisterChn(VENC_GRP VeGroup, VENC_CHN VeChn) {
  HI_S32 r = CheckGrp(VeGroup);
  if (r == HI_SUCCESS) r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[VeChn];
  if (!g_venc.grp[VeGroup].created || !ch.created) return VencErr(HI_ERR_UNEXIST);
  if (ch.group >= 0) return VencErr(HI_ERR_EXIST);
  // The check and the assignment below share one lock, so two threads cannot both take the last
  // place. With two channels registered a third is refused.
  if (ChnsInGroup(VeGroup) >= (int)kChnsPerGroup) return VencErr(HI_ERR_NOT_PERM);
  ch.group = VeGroup;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_UnRegisterChn(VENC_CHN VeChn) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  if (ch.group < 0) return VencErr(HI_ERR_NOT_PERM);
  if (ch.recv) return VencErr(HI_ERR_NOT_PERM);  // stop receiving first
  ch.group = -1;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_StartRecvPic(VENC_CHN VeChn) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  {
    std::lock_guard<std::mutex> lock(g_venc.mutex);
    VencChn &ch = g_venc.chn[VeChn];
    if (!ch.created) return VencErr(HI_ERR_UNEXIST);
    if (ch.group < 0) return VencErr(HI_ERR_NOT_PERM);
    if (!ch.recv) {
      ch.recv = true;
      // Forgets the due time from before a stop. A second start on a receiving channel skips this
      // and leaves the running timing alone.
      ch.next_due_ms = -1;
      if (ch.type == PT_H264) Event_Write("mpp", "venc chn %d start", VeChn);
    }
  }
  // Woken after the lock is released, so the pump does not run straight into a mutex this thread
  // still holds.
  Pump_Wake();
  return HI_SUCCESS;
}

// Stops new input but keeps the queue: streams coded before the stop can still be fetched and
// released.
HI_S32 HI_MPI_VENC_StopRecvPic(VENC_CHN VeChn) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  if (ch.recv) {
    ch.recv = false;
    if (ch.type == PT_H264) Event_Write("mpp", "venc chn %d stop", VeChn);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_BindInput(VENC_GRP VeGroup, VI_DEV ViDev, VI_CHN ViChn) {
  HI_S32 r = CheckGrp(VeGroup);
  if (r != HI_SUCCESS) return r;
  if (ViDev < 0 || ViDev >= VIU_MAX_DEV_NUM || ViChn < 0 || ViChn >= VIU_MAX_CHN_NUM_PER_DEV) {
    return VencErr(HI_ERR_ILLEGAL_PARAM);
  }
  {
    std::lock_guard<std::mutex> lock(g_venc.mutex);
    VencGrp &g = g_venc.grp[VeGroup];
    if (!g.created) return VencErr(HI_ERR_UNEXIST);
    // A group that is already bound simply moves to the new input. Whether that input delivers is
    // asked later through Vi_Source, not here.
    g.vi_dev = ViDev;
    g.vi_chn = ViChn;
    Event_Write("mpp", "venc grp %d bind vi %d,%d", VeGroup, ViDev, ViChn);
  }
  Pump_Wake();
  return HI_SUCCESS;
}

// Channels stay registered and keep their receiving state; without an input Venc_InputOf returns
// false for them. Unbinding an unbound group succeeds and logs nothing.
HI_S32 HI_MPI_VENC_UnbindInput(VENC_GRP VeGroup) {
  HI_S32 r = CheckGrp(VeGroup);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencGrp &g = g_venc.grp[VeGroup];
  if (!g.created) return VencErr(HI_ERR_UNEXIST);
  if (g.vi_dev >= 0) Event_Write("mpp", "venc grp %d unbind", VeGroup);
  g.vi_dev = -1;
  g.vi_chn = -1;
  return HI_SUCCESS;
}

// Works before the system is up or the channel exists, and reports failure as -1 instead of an
// error code. The caller should poll the descriptor and leave reading to HI_MPI_VENC_GetStream, or
// the count falls behind the queue.
HI_S32 HI_MPI_VENC_GetFd(VENC_CHN VeChn) {
  if (VeChn < 0 || VeChn >= VENC_MAX_CHN_NUM) return -1;
  return Venc_FdOf(VeChn);
}

// Takes nothing from the queue. u32CurPacks is the number of packs in the oldest waiting stream,
// which is how large the pack array for the next fetch must be. Held streams are not included.
HI_S32 HI_MPI_VENC_Query(VENC_CHN VeChn, VENC_CHN_STAT_S *pstStat) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstStat) return VencErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  const VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  std::memset(pstStat, 0, sizeof *pstStat);
  for (const VencItem &it : ch.queue) pstStat->u32LeftStreamBytes += (HI_U32)it.au->data.size();
  pstStat->u32LeftStreamFrames = (HI_U32)ch.queue.size();
  pstStat->u32CurPacks = ch.queue.empty() ? 0 : (HI_U32)ch.queue.front().au->nals.size();
  return HI_SUCCESS;
}

// On entry u32PackCount is the capacity of pstPack, on return the number of packs filled. The
// packs point into the coded unit itself, so a fetched stream must be given back with
// HI_MPI_VENC_ReleaseStream when the caller is done.
HI_S32 HI_MPI_VENC_GetStream(VENC_CHN VeChn, VENC_STREAM_S *pstStream, HI_BOOL bBlockFlag) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstStream || !pstStream->pstPack) return VencErr(HI_ERR_NULL_PTR);
  std::unique_lock<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  uint64_t gen = ch.gen;
  if (ch.queue.empty()) {
    if (!bBlockFlag) return VencErr(HI_ERR_BUF_EMPTY);
    // The wait lets go of the mutex, so the channel may be destroyed or even created anew
    // meanwhile. The reference still names the same table slot, whose created flag and gen are
    // checked again afterwards.
    g_venc.cv.wait(lock, [&ch, gen] { return !ch.created || ch.gen != gen || !ch.queue.empty(); });
    if (!ch.created || ch.gen != gen) return VencErr(HI_ERR_UNEXIST);
  }
  // Looks at the oldest stream without removing it. If the pack array turns out too small, the
  // stream and its count stay in place and the caller can try again with a larger one.
  VencItem item = ch.queue.front();
  const EncAu &au = *item.au;
  if (pstStream->u32PackCount < au.nals.size()) return VencErr(HI_ERR_ILLEGAL_PARAM);
  bool split = g_venc.split[VeChn].load();
  HI_U8 *base = const_cast<HI_U8 *>(au.data.data());  // read-only for the caller
  for (size_t i = 0; i < au.nals.size(); i++) {
    const EncNal &n = au.nals[i];
    VENC_PACK_S &p = pstStream->pstPack[i];
    std::memset(&p, 0, sizeof p);
    // Splitting hands out a NAL unit in two parts so that callers must handle both addresses: 101
    // bytes become 50 and 51. A unit of one byte stays whole, and without a split the second part
    // keeps the zeros set above.
    uint32_t first = split && n.len >= 2 ? n.len / 2 : n.len;
    p.pu8Addr[0] = base + n.off;
    p.u32Len[0] = first;
    p.u32PhyAddr[0] = kFakePhyBase + n.off;
    if (first < n.len) {
      p.pu8Addr[1] = base + n.off + first;
      p.u32Len[1] = n.len - first;
      p.u32PhyAddr[1] = kFakePhyBase + n.off + first;
    }
    p.u64PTS = item.pts_us;
    p.bFieldEnd = HI_TRUE;
    // One stream is one frame, so the mark goes on its last NAL unit alone.
    p.bFrameEnd = i + 1 == au.nals.size() ? HI_TRUE : HI_FALSE;
    p.DataType.enH264EType = n.type;
  }
  pstStream->u32PackCount = (HI_U32)au.nals.size();
  pstStream->u32Seq = item.seq;
  ch.queue.pop_front();
  uint64_t v;
  // Takes one count for the stream just removed. With three streams queued the count drops to 2
  // and the descriptor remains readable for the rest.
  int fd = Venc_FdOf(VeChn);
  if (fd >= 0 && read(fd, &v, sizeof v) != (ssize_t)sizeof v) {
    // The count always matches the queue; nothing to undo.
  }
  // Keeps the unit alive while the caller reads through the pack pointers, and keeps its place
  // counted in Venc_Room.
  ch.held.push_back(std::move(item));
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_ReleaseStream(VENC_CHN VeChn, VENC_STREAM_S *pstStream) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstStream || !pstStream->pstPack) return VencErr(HI_ERR_NULL_PTR);
  {
    std::lock_guard<std::mutex> lock(g_venc.mutex);
    VencChn &ch = g_venc.chn[VeChn];
    if (!ch.created) return VencErr(HI_ERR_UNEXIST);
    // Streams may be released in any order. The sequence number alone is not enough, since it
    // starts again with a new channel, so the pack count and the first data address must match
    // too. The caller must therefore leave these fields as fetched.
    auto it = std::find_if(ch.held.begin(), ch.held.end(), [pstStream](const VencItem &h) {
      return h.seq == pstStream->u32Seq && pstStream->u32PackCount == h.au->nals.size() &&
             pstStream->pstPack[0].pu8Addr[0] == h.au->data.data() + h.au->nals[0].off;
    });
    if (it == ch.held.end()) return VencErr(HI_ERR_ILLEGAL_PARAM);
    ch.held.erase(it);
  }
  // A place has become free, so a channel held back by a full buffer can go on.
  Pump_Wake();
  return HI_SUCCESS;
}

// The caller sets enType beforehand and provides a pValue large enough for that type's structure.
// Only that structure is filled; the other fields of pstAttr are left as they are.
HI_S32 HI_MPI_VENC_GetChnAttr(VENC_CHN VeChn, VENC_CHN_ATTR_S *pstAttr) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstAttr || !pstAttr->pValue) return VencErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  const VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  if (pstAttr->enType != ch.type) return VencErr(HI_ERR_ILLEGAL_PARAM);
  if (ch.type == PT_H264) {
    std::memcpy(pstAttr->pValue, &ch.h264, sizeof ch.h264);
  } else {
    std::memcpy(pstAttr->pValue, &ch.jpeg, sizeof ch.jpeg);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_SetChnAttr(VENC_CHN VeChn, const VENC_CHN_ATTR_S *pstAttr) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pstAttr || !pstAttr->pValue) return VencErr(HI_ERR_NULL_PTR);
  {
    std::lock_guard<std::mutex> lock(g_venc.mutex);
    VencChn &ch = g_venc.chn[VeChn];
    if (!ch.created) return VencErr(HI_ERR_UNEXIST);
    if (pstAttr->enType != ch.type) return VencErr(HI_ERR_NOT_PERM);
    if (ch.type == PT_H264) {
      VENC_ATTR_H264_S a;
      std::memcpy(&a, pstAttr->pValue, sizeof a);
      r = CheckH264(a);
      if (r != HI_SUCCESS) return r;
      // Picture size and main or minor kind are fixed for the life of an H.264 channel. Changing
      // them takes a destroy and a create.
      if (a.u32PicWidth != ch.h264.u32PicWidth || a.u32PicHeight != ch.h264.u32PicHeight ||
          a.bMainStream != ch.h264.bMainStream) {
        return VencErr(HI_ERR_NOT_PERM);
      }
      // Going from 2048 to 1024 kbps requests an I-frame and is logged. Sending the same values
      // again, or changing another field, is stored without disturbing the stream.
      bool coded_changed = a.u32TargetFramerate != ch.h264.u32TargetFramerate ||
                           a.u32Gop != ch.h264.u32Gop || a.u32Bitrate != ch.h264.u32Bitrate;
      ch.h264 = a;
      if (coded_changed) {
        ch.idr_request = true;
        LogH264("attr", VeChn, a);
      }
    } else {
      VENC_ATTR_JPEG_S a;
      std::memcpy(&a, pstAttr->pValue, sizeof a);
      r = CheckJpeg(a);
      if (r != HI_SUCCESS) return r;
      ch.jpeg = a;
      // Waiting pictures were coded with the old attributes, so they are dropped and the next
      // fetch gets one made with the new. Size may change here, unlike for H.264.
      DrainQueue(VeChn, ch);
    }
  }
  Pump_Wake();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_RequestIDR(VENC_CHN VeChn) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  if (ch.type != PT_H264) return VencErr(HI_ERR_NOT_SUPPORT);
  // Left unanswered (benchmarks): the channel's next I-frame is its group's own.
  const bool answer = g_venc.answer_idr.load();
  // A flag and not a counter, so several requests made before the next I-frame are met by one.
  if (answer) ch.idr_request = true;
  Event_Write("mpp", "venc chn %d idr request%s", VeChn, answer ? "" : " left unanswered");
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_SetMaxStreamCnt(VENC_CHN VeChn, HI_U32 u32MaxStrmCnt) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (u32MaxStrmCnt == 0 || u32MaxStrmCnt > kVencMaxStreams) return VencErr(HI_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  // Lowering the limit drops nothing: Venc_Room reports 0 until enough streams are released.
  // Creating the channel again brings back the default.
  ch.max_streams = u32MaxStrmCnt;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_GetMaxStreamCnt(VENC_CHN VeChn, HI_U32 *pu32MaxStrmCnt) {
  HI_S32 r = CheckChn(VeChn);
  if (r != HI_SUCCESS) return r;
  if (!pu32MaxStrmCnt) return VencErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  const VencChn &ch = g_venc.chn[VeChn];
  if (!ch.created) return VencErr(HI_ERR_UNEXIST);
  *pu32MaxStrmCnt = ch.max_streams;
  return HI_SUCCESS;
}

void VencSim_SetSplitPacks(int chn, int on) {
  // Kept per channel number outside the channel's record, so the setting outlasts a destroy or
  // Venc_Reset. It applies from the next fetch on.
  if (chn >= 0 && chn < VENC_MAX_CHN_NUM) g_venc.split[chn].store(on != 0);
}

void VencSim_SetAnswerIdrRequests(int on) { g_venc.answer_idr.store(on != 0); }

int VencSim_AnswersIdrRequests() { return g_venc.answer_idr.load() ? 1 : 0; }

void VencSim_GetStats(VencSimStats *out) {
  if (!out) return;
  *out = VencSimStats{};
  out->frames_out = g_venc.frames_out.load();
  out->frames_live = g_venc.frames_live.load();
  out->frames_stalled = g_venc.frames_stalled.load();
  Clip_AddStats(out);
}

VENC_ATTR_H264_S VencSim_H264Attr(uint32_t width, uint32_t height, uint32_t fps, uint32_t gop, uint32_t kbps,
                                  bool main_stream) {
  VENC_ATTR_H264_S a{};
  a.u32PicWidth = width;
  a.u32PicHeight = height;
  // With the input rate fixed at 25, CheckH264 refuses attributes made here with fps above 25.
  a.u32ViFramerate = 25;
  a.bMainStream = main_stream ? HI_TRUE : HI_FALSE;
  a.bVIField = HI_TRUE;
  // The size of one raw 4:2:0 picture: 704x576 gives 608256 bytes.
  a.u32BufSize = width * height * 3 / 2;
  a.bByFrame = HI_TRUE;
  a.u32TargetFramerate = fps;
  a.u32Gop = gop;
  a.u32MaxDelay = 100;
  a.u32RcMode = 1;
  a.u32Bitrate = kbps;
  return a;
}
