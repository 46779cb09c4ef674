// Video outputs (0 VGA, 1 TV, 2 spot): public and layer attributes, windows
// with batches, valid rectangle, picture parameters, zoom, and each window's
// source (an input, or a decoder whose pictures queue and show when their
// time stamps are due on the windows' clock, pacing the decoder). Changes
// go to the event log ("mpp"). Entered by layout, playback and display
// threads, decoders, the composer and the console. Never draws or sleeps
// under g_vo.mutex.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/host/mpp/video_internal.h"

namespace {

using namespace mppv;

constexpr size_t kVoQueueDepth = 4;           // decoded pictures a window holds
constexpr uint32_t kVoMaxImageSide = 2048;
// Limit on the size of a rate in either direction; negative rates are accepted.
constexpr int32_t kVoMaxChnRate = 240;
constexpr uint32_t kVoParamCount = 4;
constexpr uint32_t kVoParamMax = 100;
constexpr uint32_t kVoParamDefault = 50;
// A picture shown later than this after its due time moves the timing to the present instead of
// letting the following ones rush to catch up.
constexpr double kVoMaxLagMs = 1000;
// Longest sleep between two looks at the queues. Room also appears just because time passes and a
// picture falls due, which notifies nobody, so waiters must look again by themselves.
constexpr int64_t kVoSubmitPollMs = 5;

struct VoQueued {
  VideoPicture pic;
  uint64_t pts_us = 0;
};

// One window. attr and hidden are what the composer sees; the p_ fields hold the values last asked
// for and are copied over by ApplyPending, at once or at the end of a batch. The decoder fields
// carry pictures from Vo_SubmitPicture through queue to shown, moved on by Advance.
struct VoChnState {
  bool enabled = false;
  bool attr_set = false;          // applied attributes
  VO_CHN_ATTR_S attr{};
  bool hidden = false;
  bool p_attr_set = false;        // attributes given inside a batch
  VO_CHN_ATTR_S p_attr{};
  bool p_hidden = false;
  // All zeros means the whole picture.
  VO_ZOOM_ATTR_S zoom{};
  int src_kind = VO_SOURCE_NONE;
  int src_a = 0, src_b = 0;       // VI device and channel, or decoder channel
  bool rate_set = false;
  int32_t rate = 0;               // pictures per second of decoded pictures
  bool step_mode = false;
  // Steps asked for but not yet served because the queue was empty; they are used up as pictures
  // arrive.
  int step_pending = 0;
  std::deque<VoQueued> queue;     // decoded pictures waiting
  VideoPicture shown;             // decoded picture on the screen
  uint64_t shown_pts = 0;
  bool restart = true;            // the timing starts again: the next picture shows at once
  double due_ms = 0;              // clock ms the shown picture was due at
  double anchor_ms = 0;           // the pictures since the last restart or jump are due
  uint64_t anchor_pts = 0;        //   at anchor_ms + |pts - anchor_pts|
};

// One output. Set-up runs public attributes, device enable, layer attributes, layer enable, window
// attributes, window enable; the enable calls refuse when an earlier stage is missing. Disabling
// the layer or the device takes the windows down with it.
struct VoDevState {
  bool pub_set = false;
  VO_PUB_ATTR_S pub{};
  bool enabled = false;
  bool layer_set = false;
  VO_VIDEO_LAYER_ATTR_S layer{};
  bool layer_enabled = false;
  // While false, the valid rectangle is the whole image of the layer.
  bool valid_set = false;
  RECT_S valid{};
  uint32_t param[kVoParamCount] = {kVoParamDefault, kVoParamDefault, kVoParamDefault, kVoParamDefault};
  bool in_batch = false;
  VoChnState chn[VO_MAX_CHN_NUM];
};

struct VoState {
  std::mutex mutex;              // guards dev
  std::condition_variable cv;    // a window's queue got room
  VoDevState dev[VO_MAX_DEV_NUM];
  // Atomic because VoSim_ClockMs reads it without the mutex.
  std::atomic<int64_t> held_ms{-1};  // the windows' clock held there (tests), -1 running
};
VoState &g_vo = *new VoState;  // never destroyed (threads may outlive main)

// The windows' clock: when a queued picture is due.
double Now() {
  // Loaded once, so that the test and the value returned belong to the same setting even when the
  // clock is released meanwhile.
  const int64_t held = g_vo.held_ms.load();
  return (double)(held >= 0 ? held : Clock_MonoMs());
}

HI_S32 VoErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_VO, code); }

// Checks numbers and system state only and touches nothing in g_vo, so callers run it before
// taking the lock.
HI_S32 CheckDev(VO_DEV dev) {
  if (dev < 0 || dev >= VO_MAX_DEV_NUM) return VoErr(HI_ERR_INVALID_DEVID);
  if (!Sys_Ready()) return VoErr(HI_ERR_SYS_NOTREADY);
  return HI_SUCCESS;
}

HI_S32 CheckChn(VO_DEV dev, VO_CHN chn) {
  if (chn < 0 || chn >= VO_MAX_CHN_NUM) return VoErr(HI_ERR_INVALID_CHNID);
  return CheckDev(dev);
}

bool RectEq(const RECT_S &a, const RECT_S &b) {
  return a.s32X == b.s32X && a.s32Y == b.s32Y && a.u32Width == b.u32Width && a.u32Height == b.u32Height;
}

// An empty rectangle is never inside. The offsets are tested for sign before they are cast, and
// the sums are 64 bits wide so a huge width cannot wrap. In 704x576, x 352 with width 352 fits and
// width 353 does not.
bool RectInside(const RECT_S &r, uint32_t w, uint32_t h) {
  return r.s32X >= 0 && r.s32Y >= 0 && r.u32Width > 0 && r.u32Height > 0 &&
         (uint64_t)r.s32X + r.u32Width <= w && (uint64_t)r.s32Y + r.u32Height <= h;
}

// The rate given to the window, else the layer's, else 25. The result may be negative for backward
// play, and 0 holds the pictures.
int32_t ChnRate(const VoDevState &d, const VoChnState &c) {
  if (c.rate_set) return c.rate;
  return d.layer_set ? (int32_t)d.layer.u32DispFrmRt : 25;
}

// Moves the first queued picture to the screen. The queue must not be empty. Both fields are read
// before the pop, which destroys the entry.
void ShowNext(VoChnState &c) {
  c.shown = std::move(c.queue.front().pic);
  c.shown_pts = c.queue.front().pts_us;
  c.queue.pop_front();
}

// The larger minus the smaller, because an unsigned difference taken the wrong way round would
// wrap to a huge number.
uint64_t PtsApart(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// When the first queued picture is due: as much after the anchor as their
// time stamps lie apart, either way (backward play sends them falling); a
// jump in the time stamps (*jump) one period after the shown picture.
double NextDue(const VoChnState &c, int32_t rate, bool *jump) {
  // Needs a non-empty queue and a rate other than 0. With an anchor of 5000 ms at time stamp
  // 200000, a picture stamped 280000 is due at 5080 ms, and so is one stamped 120000.
  const uint64_t next = c.queue.front().pts_us;
  *jump = PtsApart(next, c.shown_pts) > (uint64_t)VO_PTS_JUMP_MS * 1000;
  // Across a jump the time stamps say nothing about the pause, so the rate does: at 25 or -25 the
  // next picture comes 40 ms after the shown one was due. Elsewhere the rate's size does not enter
  // the result.
  if (*jump) return c.due_ms + 1000.0 / std::abs(rate);
  return c.anchor_ms + (double)PtsApart(next, c.anchor_pts) / 1000.0;
}

// Shows the queued decoded pictures that are due. Called with the lock.
void Advance(const VoDevState &d, VoChnState &c, double now) {
  // Windows are moved on by whoever looks at them, as no thread does it by itself: the composer's
  // view, submitting, waiting and the queries all call this first. Inputs have no queue.
  if (c.src_kind != VO_SOURCE_VDEC) return;
  size_t before = c.queue.size();
  if (c.step_mode) {
    // Each step shows one picture whatever its time stamp and the window's rate. Steps left over
    // when the queue runs dry wait for the next pictures.
    while (c.step_pending > 0 && !c.queue.empty()) {
      ShowNext(c);
      c.step_pending--;
    }
    // Stepping has left the clock behind, so the first picture after HI_MPI_VO_ChnResume must not
    // be timed by the old anchor.
    c.restart = true;
  } else {
    const int32_t rate = ChnRate(d, c);
    if (rate == 0) c.restart = true;  // held: the pictures wait, then start again at once
    // Several pictures may be due at once when nobody has looked for a while; they pass through
    // shown in turn and the last one due stays.
    while (rate != 0 && !c.queue.empty()) {
      bool jump = false;
      // After a restart the first picture is due now whatever its time stamp, so it neither waits
      // nor counts as late.
      const double due = c.restart ? now : NextDue(c, rate, &jump);
      if (now < due) break;
      ShowNext(c);
      // A picture shown late by more than the lag limit (the decoder fell
      // behind) times the next ones from now.
      const bool late = now - due > kVoMaxLagMs;
      // Keeping the due time instead of the showing time stops small delays from adding up. A
      // picture due at 1000 and shown at 1030 leaves the next one, 40 ms on, due at 1040. Shown at
      // 2100 it is 1100 ms late, over the limit, and the count starts from 2100.
      c.due_ms = late ? now : due;
      // These are the three cases where the old anchor no longer fits; the new one pairs this
      // picture's due time with its time stamp.
      if (c.restart || jump || late) {
        c.anchor_ms = c.due_ms;
        c.anchor_pts = c.shown_pts;
      }
      c.restart = false;
    }
  }
  // A shorter queue may be what a thread in Vo_SubmitPicture or Vo_WaitSourceRoom sleeps for.
  if (c.queue.size() != before) g_vo.cv.notify_all();
}

void LogChn(int dev, int chn, const VoChnState &c) {
  const RECT_S &r = c.attr.stRect;
  Event_Write("mpp", "vo dev %d chn %d rect %d,%d %ux%u prio %u %s", dev, chn, r.s32X, r.s32Y,
              r.u32Width, r.u32Height, c.attr.u32Priority, c.hidden ? "hidden" : "shown");
}

// Makes the window's batch values its applied ones, logging a change.
void ApplyPending(int dev, int chn, VoChnState &c) {
  // Only position, size, priority and visibility count as a change for the log; the values are
  // copied in any case. A window without attributes has no rectangle to report, so hiding it early
  // stays silent.
  bool changed = c.p_attr_set != c.attr_set || c.p_hidden != c.hidden ||
                 (c.p_attr_set && (!RectEq(c.p_attr.stRect, c.attr.stRect) ||
                                   c.p_attr.u32Priority != c.attr.u32Priority));
  c.attr_set = c.p_attr_set;
  c.attr = c.p_attr;
  c.hidden = c.p_hidden;
  if (changed && c.attr_set) LogChn(dev, chn, c);
}

// Detaches the window and lets its pictures go. Rate, step mode, zoom and attributes belong to the
// window and stay. Waiters are woken because this window no longer holds them up.
void ClearSource(VoChnState &c) {
  c.src_kind = VO_SOURCE_NONE;
  c.src_a = c.src_b = 0;
  c.queue.clear();
  c.shown = VideoPicture{};
  c.shown_pts = 0;
  c.restart = true;
  g_vo.cv.notify_all();
}

// Drops the pictures but keeps source, attributes and rate, so enabling the window again goes on
// with the same source. A submitter blocked by this window is woken and then no longer counts it.
// The caller holds the lock.
void DisableChnLocked(int dev, int chn, VoChnState &c) {
  if (!c.enabled) return;
  c.enabled = false;
  c.queue.clear();
  c.shown = VideoPicture{};
  c.shown_pts = 0;
  c.restart = true;
  g_vo.cv.notify_all();
  Event_Write("mpp", "vo dev %d chn %d disable", dev, chn);
}

void DisableLayerLocked(int dev, VoDevState &d) {
  // Windows go first, and also when the layer is already off; DisableChnLocked passes over those
  // not enabled.
  for (int i = 0; i < VO_MAX_CHN_NUM; i++) DisableChnLocked(dev, i, d.chn[i]);
  if (d.layer_enabled) {
    d.layer_enabled = false;
    Event_Write("mpp", "vo dev %d layer disable", dev);
  }
}

const char *IntfName(uint32_t intf) { return intf == VO_INTF_VGA ? "vga" : "cvbs"; }

}  // namespace

namespace mppv {

// The sync must suit the interface: PAL or NTSC for CVBS, one of the three listed modes for VGA.
// On false the outputs are left as they were.
bool Vo_ScreenSize(const VO_PUB_ATTR_S &pub, uint32_t *w, uint32_t *h) {
  if (pub.enIntfType == VO_INTF_CVBS) {
    if (pub.enIntfSync == VO_OUTPUT_PAL) { *w = 720; *h = 576; return true; }
    if (pub.enIntfSync == VO_OUTPUT_NTSC) { *w = 720; *h = 480; return true; }
    return false;
  }
  if (pub.enIntfType == VO_INTF_VGA) {
    if (pub.enIntfSync == VO_OUTPUT_800x600_60) { *w = 800; *h = 600; return true; }
    if (pub.enIntfSync == VO_OUTPUT_1024x768_60) { *w = 1024; *h = 768; return true; }
    if (pub.enIntfSync == VO_OUTPUT_1280x1024_60) { *w = 1280; *h = 1024; return true; }
  }
  return false;
}

// Copies what the composer needs under one lock, so it can draw afterwards without holding it and
// sees a finished batch as a whole. An output that is not set up still answers true, with its
// flags false.
bool Vo_ViewDevice(int dev, VoDevView *out) {
  if (dev < 0 || dev >= VO_MAX_DEV_NUM || !out) return false;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[dev];
  *out = VoDevView{};
  out->configured = d.pub_set;
  out->enabled = d.enabled;
  out->layer_enabled = d.layer_enabled;
  out->pub = d.pub;
  out->layer = d.layer;
  if (d.valid_set) {
    out->valid = d.valid;
  } else {
    out->valid = RECT_S{0, 0, d.layer.stImageSize.u32Width, d.layer.stImageSize.u32Height};
  }
  const double now = Now();
  for (int i = 0; i < VO_MAX_CHN_NUM; i++) {
    VoChnState &c = d.chn[i];
    // Done before the window can be skipped: a hidden window still uses up its pictures, otherwise
    // its full queue would stall the decoder for other windows on the same source.
    Advance(d, c, now);
    if (!c.enabled || c.hidden || !c.attr_set) continue;
    VoWindowView w;
    w.chn = i;
    w.attr = c.attr;
    w.zoom = c.zoom;
    w.src_kind = c.src_kind;
    w.src_a = c.src_a;
    w.src_b = c.src_b;
    w.shown = c.shown;
    out->windows.push_back(std::move(w));
  }
  // Lowest priority first, so later windows are drawn over earlier ones. The sort is stable, which
  // keeps windows of equal priority in channel order from one view to the next.
  std::stable_sort(out->windows.begin(), out->windows.end(), [](const VoWindowView &a, const VoWindowView &b) {
    return a.attr.u32Priority < b.attr.u32Priority;
  });
  return true;
}

void Vo_Reset() {
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  // A held clock is not released here, as held_ms is not part of the devices. Threads waiting in
  // Vo_SubmitPicture wake, find no window for their source and return 1.
  for (auto &d : g_vo.dev) d = VoDevState{};
  g_vo.cv.notify_all();
}

}  // namespace mppv

namespace {

// Buffers of decoded pictures, kept for the next picture once the last
// window lets one go: a decoder makes a picture of the same size for every
// frame, and a fresh allocation of that size maps (and unmapping unmaps)
// memory each time. The pool lives as long as the process (pictures may
// outlast static destruction in threads still ending).
class PicturePool {
 public:
  static constexpr size_t kKept = 96;  // four windows' queues of 16 channels, and some
  // Hands out a buffer of exactly size bytes with 128 in each, which is mid grey in I420, so a
  // reused buffer shows nothing of its former picture. Filling and allocating happen outside the
  // lock, since the buffer already belongs to this caller alone.
  std::shared_ptr<std::vector<uint8_t>> Take(size_t size) {
    std::vector<uint8_t> *v = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < free_.size(); i++) {
        if (free_[i]->size() != size) continue;
        v = free_[i];
        // The order of the free list does not matter, so the last entry fills the gap and nothing
        // has to be shifted.
        free_[i] = free_.back();
        free_.pop_back();
        break;
      }
    }
    if (v) {
      std::fill(v->begin(), v->end(), (uint8_t)128);
    } else {
      v = new std::vector<uint8_t>(size, (uint8_t)128);
    }
    // The deleter brings the buffer back to the pool when its last holder lets go, in whatever
    // thread that happens. It keeps a pointer to the pool, which is why the pool must outlive the
    // pictures.
    return std::shared_ptr<std::vector<uint8_t>>(v, [this](std::vector<uint8_t> *p) { Give(p); });
  }

 private:
  // Called by the deleter with a buffer nobody holds any more. Once kKept buffers are waiting,
  // further ones are freed, after the lock is released.
  void Give(std::vector<uint8_t> *p) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_.size() < kKept) {
        free_.push_back(p);
        return;
      }
    }
    delete p;
  }
  std::mutex mutex_;
  std::vector<std::vector<uint8_t> *> free_;
};

PicturePool &Pictures() {
  static PicturePool *pool = new PicturePool;
  return *pool;
}

}  // namespace

// Makes a grey picture. planes, when given, receives a writable pointer to its bytes; it does not
// own them and is good only while a picture still holds the buffer.
VideoPicture VideoPicture_Make(uint32_t width, uint32_t height, std::vector<uint8_t> **planes) {
  auto buf = Pictures().Take(I420Size(width, height));
  if (planes) *planes = buf.get();
  VideoPicture p;
  p.width = width;
  p.height = height;
  p.data = std::move(buf);
  return p;
}

// Gives a window its source. The arguments are checked before anything changes, so a refused call
// leaves the old source running. Binding always starts afresh, even to the same source: queue and
// shown picture are dropped.
int Vo_BindSource(int vo_dev, int vo_chn, int kind, int id) {
  HI_S32 r = CheckChn(vo_dev, vo_chn);
  if (r != HI_SUCCESS) return r;
  if (kind == VO_SOURCE_VI && (id < 0 || id >= VIU_MAX_DEV_NUM * VIU_MAX_CHN_NUM_PER_DEV)) {
    return VoErr(HI_ERR_ILLEGAL_PARAM);
  }
  if (kind == VO_SOURCE_VDEC && (id < 0 || id >= VO_MAX_CHN_NUM)) return VoErr(HI_ERR_ILLEGAL_PARAM);
  if (kind != VO_SOURCE_VI && kind != VO_SOURCE_VDEC) return VoErr(HI_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoChnState &c = g_vo.dev[vo_dev].chn[vo_chn];
  ClearSource(c);
  c.src_kind = kind;
  if (kind == VO_SOURCE_VI) {
    // The id counts inputs across devices, as HI_MPI_VI_BindOutput builds it. With four channels
    // to a device, id 6 is device 1, channel 2.
    c.src_a = id / VIU_MAX_CHN_NUM_PER_DEV;
    c.src_b = id % VIU_MAX_CHN_NUM_PER_DEV;
    Event_Write("mpp", "vo dev %d chn %d bind vi %d,%d", vo_dev, vo_chn, c.src_a, c.src_b);
  } else {
    c.src_a = id;
    Event_Write("mpp", "vo dev %d chn %d bind vdec %d", vo_dev, vo_chn, id);
  }
  return HI_SUCCESS;
}

int Vo_UnbindSource(int vo_dev, int vo_chn, int kind, int id) {
  HI_S32 r = CheckChn(vo_dev, vo_chn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoChnState &c = g_vo.dev[vo_dev].chn[vo_chn];
  // Puts the single id together again from device and channel, so that only the source really
  // bound can be removed; a late unbind of an older source is refused and does not disturb the new
  // one.
  int cur = c.src_kind == VO_SOURCE_VI ? c.src_a * VIU_MAX_CHN_NUM_PER_DEV + c.src_b : c.src_a;
  if (c.src_kind != kind || cur != id) return VoErr(HI_ERR_NOT_PERM);
  ClearSource(c);
  Event_Write("mpp", "vo dev %d chn %d unbind", vo_dev, vo_chn);
  return HI_SUCCESS;
}

// Queues one decoded picture in each enabled window that shows the source, waiting while one of
// them is full; this is what paces the decoder. Returns 1 when taken or when no window wants it, 0
// on a bad picture or time-out. A timeout of 0 tries once, a negative one waits without limit.
int Vo_SubmitPicture(int kind, int id, const VideoPicture &pic, uint64_t pts_us, int timeout_ms) {
  if (kind != VO_SOURCE_VDEC || !pic.data || pic.data->size() < I420Size(pic.width, pic.height)) return 0;
  // The time-out runs on the real clock, not on Now(), so it still expires while the windows'
  // clock is held.
  int64_t deadline = Clock_MonoMs() + timeout_ms;
  std::unique_lock<std::mutex> lock(g_vo.mutex);
  for (;;) {
    const double now = Now();
    // Counted afresh on each pass, because the wait gives up the lock and windows may be bound,
    // disabled or emptied meanwhile.
    bool full = false, any = false;
    for (auto &d : g_vo.dev) {
      for (auto &c : d.chn) {
        if (c.src_kind != kind || c.src_a != id || !c.enabled) continue;
        any = true;
        Advance(d, c, now);
        if (c.queue.size() >= kVoQueueDepth) full = true;
      }
    }
    if (!any) return 1;  // no window shows this source: the picture is dropped
    // The picture goes to the windows together or not at all. Had it been pushed while looking, a
    // second pass after a full window would queue it twice in the others.
    if (!full) {
      for (auto &d : g_vo.dev) {
        for (auto &c : d.chn) {
          if (c.src_kind != kind || c.src_a != id || !c.enabled) continue;
          c.queue.push_back(VoQueued{pic, pts_us});
          // Lets a window that has just started show the picture at once instead of at the next
          // look.
          Advance(d, c, now);
        }
      }
      return 1;
    }
    if (timeout_ms >= 0 && Clock_MonoMs() >= deadline) return 0;
    g_vo.cv.wait_for(lock, std::chrono::milliseconds(kVoSubmitPollMs));
  }
}

// Waits like Vo_SubmitPicture but queues nothing. With no enabled window on the source it returns
// 1 at once. The room is not reserved: another submitter may take it first.
int Vo_WaitSourceRoom(int kind, int id, int timeout_ms) {
  int64_t deadline = Clock_MonoMs() + timeout_ms;
  std::unique_lock<std::mutex> lock(g_vo.mutex);
  for (;;) {
    const double now = Now();
    bool full = false;
    for (auto &d : g_vo.dev) {
      for (auto &c : d.chn) {
        if (c.src_kind != kind || c.src_a != id || !c.enabled) continue;
        Advance(d, c, now);
        if (c.queue.size() >= kVoQueueDepth) full = true;
      }
    }
    if (!full) return 1;
    int64_t left = deadline - Clock_MonoMs();
    if (timeout_ms >= 0 && left <= 0) return 0;
    // Sleeps no longer than the time left: with 3 ms to go it waits 3, with 200 ms to go it waits
    // the usual 5 and looks again.
    int64_t step = timeout_ms >= 0 ? std::min(left, kVoSubmitPollMs) : kVoSubmitPollMs;
    g_vo.cv.wait_for(lock, std::chrono::milliseconds(step));
  }
}

int Vo_SourceQueued(int kind, int id) {
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  const double now = Now();
  size_t most = 0;
  for (auto &d : g_vo.dev) {
    for (auto &c : d.chn) {
      if (c.src_kind != kind || c.src_a != id || !c.enabled) continue;
      Advance(d, c, now);
      // The fullest window counts, not the sum: queues of 1 and 3 give 3. The shown picture is not
      // included, and without a window the answer is 0.
      most = std::max(most, c.queue.size());
    }
  }
  return (int)most;
}

// Empties the queues but leaves the shown picture standing. Disabled windows are included. The
// restart makes the next picture appear at once, however far its time stamp lies from the old
// ones.
void Vo_DropSourceQueue(int kind, int id) {
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  for (auto &d : g_vo.dev) {
    for (auto &c : d.chn) {
      if (c.src_kind != kind || c.src_a != id) continue;
      c.queue.clear();
      c.restart = true;
    }
  }
  g_vo.cv.notify_all();
}

HI_S32 HI_MPI_VO_SetPubAttr(VO_DEV VoDev, const VO_PUB_ATTR_S *pstPubAttr) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  if (!pstPubAttr) return VoErr(HI_ERR_NULL_PTR);
  uint32_t w = 0, h = 0;
  // An interface and sync without a known screen size are refused here, so IntfName later meets
  // only VGA or CVBS.
  if (!Vo_ScreenSize(*pstPubAttr, &w, &h)) return VoErr(HI_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (d.enabled) return VoErr(HI_ERR_NOT_PERM);
  d.pub = *pstPubAttr;
  d.pub_set = true;
  Event_Write("mpp", "vo dev %d pub %s sync %u screen %ux%u bg 0x%06x", VoDev,
              IntfName(d.pub.enIntfType), d.pub.enIntfSync, w, h, d.pub.u32BgColor);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetPubAttr(VO_DEV VoDev, VO_PUB_ATTR_S *pstPubAttr) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  if (!pstPubAttr) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  if (!g_vo.dev[VoDev].pub_set) return VoErr(HI_ERR_NOT_CONFIG);
  *pstPubAttr = g_vo.dev[VoDev].pub;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_Enable(VO_DEV VoDev) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (!d.pub_set) return VoErr(HI_ERR_NOT_CONFIG);
  if (!d.enabled) {
    d.enabled = true;
    Event_Write("mpp", "vo dev %d enable", VoDev);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_Disable(VO_DEV VoDev) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  // The layer and its windows go down before the device, so no window stays enabled on a disabled
  // output.
  DisableLayerLocked(VoDev, d);
  // An open batch ends without being applied; left open, it would make the next
  // HI_MPI_VO_SetAttrBegin answer busy.
  d.in_batch = false;
  if (d.enabled) {
    d.enabled = false;
    Event_Write("mpp", "vo dev %d disable", VoDev);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetVideoLayerAttr(VO_DEV VoDev, const VO_VIDEO_LAYER_ATTR_S *pstLayerAttr) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  if (!pstLayerAttr) return VoErr(HI_ERR_NULL_PTR);
  const VO_VIDEO_LAYER_ATTR_S &a = *pstLayerAttr;
  // A display rate of 0 is refused because windows without a rate of their own take this one, and
  // there 0 would hold their pictures.
  if (a.stImageSize.u32Width == 0 || a.stImageSize.u32Height == 0 ||
      a.stImageSize.u32Width > kVoMaxImageSide || a.stImageSize.u32Height > kVoMaxImageSide ||
      !RectInside(a.stDispRect, kVoMaxImageSide, kVoMaxImageSide) || a.u32DispFrmRt == 0) {
    return VoErr(HI_ERR_ILLEGAL_PARAM);
  }
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (d.layer_enabled) return VoErr(HI_ERR_NOT_PERM);
  d.layer = a;
  d.layer_set = true;
  // The valid rectangle was given within the old image size, so it falls back to the whole new
  // image and must be set again if a part is wanted.
  d.valid_set = false;
  Event_Write("mpp", "vo dev %d layer disp %d,%d %ux%u image %ux%u rate %u", VoDev, a.stDispRect.s32X,
              a.stDispRect.s32Y, a.stDispRect.u32Width, a.stDispRect.u32Height, a.stImageSize.u32Width,
              a.stImageSize.u32Height, a.u32DispFrmRt);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetVideoLayerAttr(VO_DEV VoDev, VO_VIDEO_LAYER_ATTR_S *pstLayerAttr) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  if (!pstLayerAttr) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  if (!g_vo.dev[VoDev].layer_set) return VoErr(HI_ERR_NOT_CONFIG);
  *pstLayerAttr = g_vo.dev[VoDev].layer;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_EnableVideoLayer(VO_DEV VoDev) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (!d.enabled) return VoErr(HI_ERR_NOT_PERM);
  if (!d.layer_set) return VoErr(HI_ERR_NOT_CONFIG);
  if (!d.layer_enabled) {
    d.layer_enabled = true;
    Event_Write("mpp", "vo dev %d layer enable", VoDev);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_DisableVideoLayer(VO_DEV VoDev) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  // Enabling the layer again does not bring its windows back; each needs HI_MPI_VO_EnableChn.
  DisableLayerLocked(VoDev, g_vo.dev[VoDev]);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetValidImgRect(VO_DEV VoDev, const RECT_S *pstRect) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  if (!pstRect) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (!d.layer_set) return VoErr(HI_ERR_NOT_CONFIG);
  // Checked against the image size, not the display rectangle, so the layer attributes must come
  // first.
  if (!RectInside(*pstRect, d.layer.stImageSize.u32Width, d.layer.stImageSize.u32Height)) {
    return VoErr(HI_ERR_ILLEGAL_PARAM);
  }
  if (!d.valid_set || !RectEq(d.valid, *pstRect)) {
    Event_Write("mpp", "vo dev %d valid %d,%d %ux%u", VoDev, pstRect->s32X, pstRect->s32Y,
                pstRect->u32Width, pstRect->u32Height);
  }
  d.valid = *pstRect;
  d.valid_set = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetValidImgRect(VO_DEV VoDev, RECT_S *pstRect) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  if (!pstRect) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  const VoDevState &d = g_vo.dev[VoDev];
  if (!d.layer_set) return VoErr(HI_ERR_NOT_CONFIG);
  *pstRect = d.valid_set ? d.valid : RECT_S{0, 0, d.layer.stImageSize.u32Width, d.layer.stImageSize.u32Height};
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetPicParam(VO_DEV VoDev, const VO_PIC_PARAM_S *pstParam) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  if (!pstParam) return VoErr(HI_ERR_NULL_PTR);
  if (pstParam->u32ParamId >= kVoParamCount || pstParam->u32Value > kVoParamMax) {
    return VoErr(HI_ERR_ILLEGAL_PARAM);
  }
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  uint32_t &slot = g_vo.dev[VoDev].param[pstParam->u32ParamId];
  if (slot != pstParam->u32Value) {
    Event_Write("mpp", "vo dev %d param %u value %u", VoDev, pstParam->u32ParamId, pstParam->u32Value);
  }
  slot = pstParam->u32Value;
  return HI_SUCCESS;
}

// u32ParamId is read from the caller's record and only u32Value is written. A parameter that was
// never set gives kVoParamDefault.
HI_S32 HI_MPI_VO_GetPicParam(VO_DEV VoDev, VO_PIC_PARAM_S *pstParam) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  if (!pstParam) return VoErr(HI_ERR_NULL_PTR);
  if (pstParam->u32ParamId >= kVoParamCount) return VoErr(HI_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  pstParam->u32Value = g_vo.dev[VoDev].param[pstParam->u32ParamId];
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetChnAttr(VO_DEV VoDev, VO_CHN VoChn, const VO_CHN_ATTR_S *pstChnAttr) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  if (!pstChnAttr) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (!d.layer_set) return VoErr(HI_ERR_NOT_CONFIG);
  if (!RectInside(pstChnAttr->stRect, d.layer.stImageSize.u32Width, d.layer.stImageSize.u32Height)) {
    return VoErr(HI_ERR_ILLEGAL_PARAM);
  }
  VoChnState &c = d.chn[VoChn];
  // Written to the pending fields even outside a batch, where ApplyPending follows at once; the
  // pending set therefore always holds the latest wishes.
  c.p_attr = *pstChnAttr;
  c.p_attr_set = true;
  if (!d.in_batch) ApplyPending(VoDev, VoChn, c);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetChnAttr(VO_DEV VoDev, VO_CHN VoChn, VO_CHN_ATTR_S *pstChnAttr) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  if (!pstChnAttr) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  const VoChnState &c = g_vo.dev[VoDev].chn[VoChn];
  // Answers the values last asked for, so inside a batch the caller reads back what it has just
  // set although the screen does not show it yet.
  if (!c.p_attr_set) return VoErr(HI_ERR_NOT_CONFIG);
  *pstChnAttr = c.p_attr;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_EnableChn(VO_DEV VoDev, VO_CHN VoChn) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (!d.layer_enabled) return VoErr(HI_ERR_NOT_PERM);
  VoChnState &c = d.chn[VoChn];
  // Pending attributes are enough, so a window can be enabled inside a batch. Vo_ViewDevice leaves
  // it out until the batch ends and attr_set becomes true.
  if (!c.p_attr_set) return VoErr(HI_ERR_NOT_CONFIG);
  if (!c.enabled) {
    c.enabled = true;
    c.restart = true;
    Event_Write("mpp", "vo dev %d chn %d enable", VoDev, VoChn);
  }
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_DisableChn(VO_DEV VoDev, VO_CHN VoChn) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  DisableChnLocked(VoDev, VoChn, g_vo.dev[VoDev].chn[VoChn]);
  return HI_SUCCESS;
}

// Shared by hide and show. Visibility follows the same route as the attributes: it waits for the
// end of an open batch and may be set before the window has attributes or is enabled.
static HI_S32 SetHidden(VO_DEV VoDev, VO_CHN VoChn, bool hidden) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  VoChnState &c = d.chn[VoChn];
  c.p_hidden = hidden;
  if (!d.in_batch) ApplyPending(VoDev, VoChn, c);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_ChnHide(VO_DEV VoDev, VO_CHN VoChn) { return SetHidden(VoDev, VoChn, true); }

HI_S32 HI_MPI_VO_ChnShow(VO_DEV VoDev, VO_CHN VoChn) { return SetHidden(VoDev, VoChn, false); }

HI_S32 HI_MPI_VO_SetAttrBegin(VO_DEV VoDev) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (!d.enabled) return VoErr(HI_ERR_NOT_PERM);
  // Batches do not nest; a second begin is refused and the first one stays open.
  if (d.in_batch) return VoErr(HI_ERR_BUSY);
  d.in_batch = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetAttrEnd(VO_DEV VoDev) {
  HI_S32 r = CheckDev(VoDev);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  if (!d.in_batch) return VoErr(HI_ERR_NOT_PERM);
  d.in_batch = false;
  // The windows are applied in one hold of the lock, so the composer sees the old layout or the
  // new one, not a mixture. Windows nobody touched have equal pending and applied values and log
  // nothing.
  for (int i = 0; i < VO_MAX_CHN_NUM; i++) ApplyPending(VoDev, i, d.chn[i]);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetZoomInWindow(VO_DEV VoDev, VO_CHN VoChn, const VO_ZOOM_ATTR_S *pstZoom) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  if (!pstZoom) return VoErr(HI_ERR_NULL_PTR);
  const RECT_S &z = pstZoom->stZoomRect;
  // RectInside refuses an empty rectangle, so the all-zero one that switches zoom off has to be
  // recognised first.
  bool whole = z.s32X == 0 && z.s32Y == 0 && z.u32Width == 0 && z.u32Height == 0;
  // The rectangle is in pixels of the full PAL-sized picture; an NTSC
  // picture is shorter and the part below it shows as its last line.
  if (!whole && !RectInside(z, kRefWidth, Cam_RefHeight(VIDEO_ENCODING_MODE_PAL))) {
    return VoErr(HI_ERR_ILLEGAL_PARAM);
  }
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoChnState &c = g_vo.dev[VoDev].chn[VoChn];
  if (!RectEq(c.zoom.stZoomRect, z)) {
    Event_Write("mpp", "vo dev %d chn %d zoom %d,%d %ux%u", VoDev, VoChn, z.s32X, z.s32Y, z.u32Width,
                z.u32Height);
  }
  c.zoom = *pstZoom;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetZoomInWindow(VO_DEV VoDev, VO_CHN VoChn, VO_ZOOM_ATTR_S *pstZoom) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  if (!pstZoom) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  *pstZoom = g_vo.dev[VoDev].chn[VoChn].zoom;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_SetChnFrameRate(VO_DEV VoDev, VO_CHN VoChn, HI_S32 s32ChnFrmRate) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  if (s32ChnFrmRate < -kVoMaxChnRate || s32ChnFrmRate > kVoMaxChnRate) return VoErr(HI_ERR_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  VoChnState &c = d.chn[VoChn];
  // Pictures due under the old rate are shown before the new rate takes effect.
  Advance(d, c, Now());
  if (!c.rate_set || c.rate != s32ChnFrmRate) {
    Event_Write("mpp", "vo dev %d chn %d rate %d", VoDev, VoChn, s32ChnFrmRate);
    // Only a new rate restarts the timing; setting the same rate again leaves the pictures on
    // their schedule.
    c.restart = true;
  }
  c.rate = s32ChnFrmRate;
  c.rate_set = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetChnFrameRate(VO_DEV VoDev, VO_CHN VoChn, HI_S32 *ps32ChnFrmRate) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  if (!ps32ChnFrmRate) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  const VoDevState &d = g_vo.dev[VoDev];
  *ps32ChnFrmRate = ChnRate(d, d.chn[VoChn]);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_ChnResume(VO_DEV VoDev, VO_CHN VoChn) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoChnState &c = g_vo.dev[VoDev].chn[VoChn];
  c.step_mode = false;
  // Steps not yet served are dropped, so they cannot take effect in a later step mode. A window
  // whose rate is 0 stays held after this.
  c.step_pending = 0;
  c.restart = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_ChnStep(VO_DEV VoDev, VO_CHN VoChn) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  VoChnState &c = d.chn[VoChn];
  c.step_mode = true;
  // Counted rather than done directly, because the queue may be empty: two steps on an empty queue
  // show the next two pictures as they arrive, and then the window stands still.
  c.step_pending++;
  Advance(d, c, Now());
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_ClearChnBuffer(VO_DEV VoDev, VO_CHN VoChn, HI_BOOL bClrAll) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoChnState &c = g_vo.dev[VoDev].chn[VoChn];
  c.queue.clear();
  c.restart = true;
  // Without bClrAll the last picture stays on the screen while the queue is emptied; with it the
  // window has no decoded picture and its time stamp reads 0.
  if (bClrAll) {
    c.shown = VideoPicture{};
    c.shown_pts = 0;
  }
  g_vo.cv.notify_all();
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VO_GetChnPts(VO_DEV VoDev, VO_CHN VoChn, HI_U64 *pu64ChnPts) {
  HI_S32 r = CheckChn(VoDev, VoChn);
  if (r != HI_SUCCESS) return r;
  if (!pu64ChnPts) return VoErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  VoDevState &d = g_vo.dev[VoDev];
  VoChnState &c = d.chn[VoChn];
  // Brought up to date first, so the answer does not depend on when the composer last looked. It
  // is 0 while nothing has been shown.
  Advance(d, c, Now());
  *pu64ChnPts = c.shown_pts;
  return HI_SUCCESS;
}

void VoSim_HoldClock(int64_t ms) {
  {
    std::lock_guard<std::mutex> lock(g_vo.mutex);
    // Any negative value lets the clock run again. The lock keeps the change from falling between
    // a waiter's look at the clock and its going to sleep, where the notification would be missed.
    g_vo.held_ms.store(ms < 0 ? -1 : ms);
  }
  g_vo.cv.notify_all();  // a moved clock may have made room
}

int64_t VoSim_ClockMs() { return (int64_t)Now(); }

// One line for each enabled window with a decoder source; inputs are left out. The windows are
// advanced first, so queue length and time stamp match the clock at this moment.
std::string VoSim_DescribeDecoded() {
  std::lock_guard<std::mutex> lock(g_vo.mutex);
  const double now = Now();
  std::string out;
  for (int dev = 0; dev < VO_MAX_DEV_NUM; dev++) {
    for (int i = 0; i < VO_MAX_CHN_NUM; i++) {
      VoChnState &c = g_vo.dev[dev].chn[i];
      if (c.src_kind != VO_SOURCE_VDEC || !c.enabled) continue;
      Advance(g_vo.dev[dev], c, now);
      char line[128];
      std::snprintf(line, sizeof line, "vo dev %d chn %d vdec %d pts %llu queued %zu\n", dev, i, c.src_a,
                    (unsigned long long)c.shown_pts, c.queue.size());
      out += line;
    }
  }
  return out;
}
