// The encoder's picture clock (pthread_vpump): queues the next stream of
// every receiving channel when due, replaying a pre-coded clip (whole GOPs,
// staggered I-frames) or taking it from a live-coding worker (pthread_vlive);
// JPEG channels get a snapshot while they have room. Entered by the pump and
// live threads and settings calls. Never codes under g_venc.mutex; never
// drops a coded picture (a full buffer holds the clip, references intact).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/host/mpp/venc_state.h"

namespace {

using namespace mppv;

constexpr double kMaxLagMs = 1000;     // a pump further behind restarts its clock
constexpr double kMaxWaitMs = 20;      // the pump looks at least this often
constexpr int64_t kLiveIdleMs = 10;    // a live worker's longest sleep
constexpr uint32_t kLiveAll = 0xFFFFu;

struct PumpState {
  std::mutex mutex;             // guards run, kick
  std::condition_variable cv;
  bool run = false;             // pump thread should run
  bool kick = false;            // something changed: run a pass now
  std::thread thread;
};
PumpState &g_pump = *new PumpState;  // never destroyed (threads may outlive main)
std::atomic<double> g_pace{1.0};            // encoder clock speed (tests)
std::atomic<uint32_t> g_live_mask{0};       // cameras coded live
std::atomic<bool> g_live_mask_known{false}; // env read or mask set

double NowMs() { return (double)Clock_MonoMs(); }

double PeriodMs(uint32_t fps) { return 1000.0 / (std::max(1u, fps) * g_pace.load()); }

uint32_t ParseLiveText(const char *s) {
  if (!s || !*s || std::strcmp(s, "none") == 0) return 0;
  if (std::strcmp(s, "all") == 0) return kLiveAll;
  uint32_t mask = 0;
  std::string text(s);
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char *end = nullptr;
    long v = std::strtol(item.c_str(), &end, 10);
    if (!item.empty() && end && *end == '\0' && v >= 1 && v <= kSimCamCount) {
      mask |= 1u << (v - 1);
    } else if (!item.empty()) {
      V_FAIL("VIGIL_LIVE_ENCODE: '%s' is no camera number 1-%d\n", item.c_str(), kSimCamCount);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return mask;
}

bool LiveWanted(int cam) {
  if (!g_live_mask_known.load()) {
    g_live_mask.store(ParseLiveText(std::getenv("VIGIL_LIVE_ENCODE")));
    g_live_mask_known.store(true);
  }
  return cam >= 0 && cam < kSimCamCount && ((g_live_mask.load() >> cam) & 1u);
}

// Two IDR access units in a row must carry different idr_pic_id values.
bool IdrClash(const EncAuPtr &prev, const EncAuPtr &next) {
  return prev && next && prev->idr && next->idr && prev->idr_pic_id == next->idr_pic_id;
}

size_t NextGopStart(const EncClip &c, size_t pos) {
  for (uint32_t g : c.gop_starts) {
    if (g >= pos) return g;
  }
  return c.gop_starts.empty() ? 0 : c.gop_starts[0];
}

// The next access unit of the replayed clip: an I-frame request jumps to
// the next GOP; an IDR that would repeat the previous one's idr_pic_id is
// replaced by another GOP of the clip.
EncAuPtr NextReplayAu(VencChn &ch) {
  const EncClip &c = *ch.clip;
  if (ch.pos >= c.aus.size()) ch.pos = 0;
  if (ch.idr_request) {
    ch.pos = NextGopStart(c, ch.pos);
    ch.idr_request = false;
  }
  if (IdrClash(ch.last_au, c.aus[ch.pos])) {
    for (uint32_t g : c.gop_starts) {
      if (!IdrClash(ch.last_au, c.aus[g])) {
        ch.pos = g;
        break;
      }
    }
  }
  EncAuPtr au = c.aus[ch.pos];
  ch.pos = (ch.pos + 1) % c.aus.size();
  return au;
}

// I-frames of the channels spread over one GOP time.
double StaggerMs(int chn, const VENC_ATTR_H264_S &a) {
  double gop_ms = a.u32Gop * PeriodMs(a.u32TargetFramerate);
  return gop_ms * (chn % kSimCamCount) / kSimCamCount;
}

void ReplayStep(int c, VencChn &ch, const ViSource &src, double now, double *wake) {
  const ClipKey key = Clip_KeyOf(src, Venc_ParamsOf(ch.h264));
  bool have = ch.clip && ch.clip->key == key;
  bool coming = ch.next_clip && ch.next_clip->key == key;
  if (!have && !coming) {
    EncClipPtr clip = Clip_Get(key);
    if (clip && !clip->aus.empty()) ch.next_clip = std::move(clip);
  }
  if ((!ch.clip || ch.clip->aus.empty()) && !ch.next_clip) {
    ch.next_due_ms = -1;  // nothing coded yet: the first picture waits for the clip
    return;
  }
  double period = PeriodMs(ch.h264.u32TargetFramerate);
  if (ch.next_due_ms < 0) ch.next_due_ms = now + (ch.last_au ? 0 : StaggerMs(c, ch.h264));
  while (ch.next_due_ms <= now) {
    if (Venc_Room(ch) == 0) {
      g_venc.frames_stalled.fetch_add(1);
      ch.next_due_ms = now + period;
      break;
    }
    if (ch.next_clip) {  // a new clip starts with its first GOP
      ch.clip = std::move(ch.next_clip);
      ch.next_clip.reset();
      ch.pos = 0;
      ch.idr_request = false;
    }
    Venc_Push(c, ch, NextReplayAu(ch), Sys_NowUs());
    ch.next_due_ms += period;
    if (now - ch.next_due_ms > kMaxLagMs) ch.next_due_ms = now;
  }
  *wake = std::min(*wake, ch.next_due_ms);
}

void pthread_vlive(std::shared_ptr<LiveCtx> ctx);

void StartLive(int c, VencChn &ch) {
  auto ctx = std::make_shared<LiveCtx>();
  ctx->chn = c;
  ctx->gen = ch.gen;
  ch.live = ctx;
  ctx->thread = std::thread(pthread_vlive, ctx);
}

struct JpegJob {
  int chn;
  uint64_t gen;
  ViSource src;
  uint32_t w, h;
  int quality;
};

// Quality levels 0 (best) .. 5 of the snapshot channel.
int JpegQuality(uint32_t level) { return 95 - 8 * (int)std::min(level, 5u); }

// The JPEG without its SOI and EOI markers as two packs: tables and frame
// header up to the scan header, then the entropy-coded data.
bool JpegAu(const std::vector<uint8_t> &jpg, EncAu *au) {
  size_t n = jpg.size();
  if (n < 8 || jpg[0] != 0xFF || jpg[1] != 0xD8 || jpg[n - 2] != 0xFF || jpg[n - 1] != 0xD9) return false;
  size_t p = 2;
  while (p + 4 <= n - 2) {
    if (jpg[p] != 0xFF) return false;
    uint8_t marker = jpg[p + 1];
    size_t len = ((size_t)jpg[p + 2] << 8) | jpg[p + 3];
    if (len < 2 || p + 2 + len > n - 2) return false;
    p += 2 + len;
    if (marker == 0xDA) break;
  }
  if (p >= n - 2) return false;
  au->data = jpg;
  au->nals = {EncNal{2, (uint32_t)(p - 2), JPEGE_PACK_HEAD},
              EncNal{(uint32_t)p, (uint32_t)(n - 2 - p), JPEGE_PACK_DATA}};
  au->idr = true;
  return true;
}

void RunJpegJob(const JpegJob &job, double now) {
  CamView v;
  v.cam = job.src.cam;
  v.norm = job.src.norm;
  v.scene = Cam_SceneOf(job.src.cam);
  v.frame = Cam_FrameAt((int64_t)now, job.src.src_rate);
  v.now_ms = (int64_t)now;
  v.flags = kRenderCaption | kRenderMotion;
  std::vector<uint8_t> pic(I420Size(job.w, job.h));
  Cam_Render(v, job.w, job.h, pic.data());
  std::vector<uint8_t> jpg;
  auto au = std::make_shared<EncAu>();
  if (!Jpeg_Encode(pic.data(), job.w, job.h, job.quality, &jpg) || !JpegAu(jpg, au.get())) {
    V_FAIL("venc chn %d: snapshot could not be coded\n", job.chn);
    return;
  }
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  VencChn &ch = g_venc.chn[job.chn];
  if (ch.created && ch.gen == job.gen && ch.recv && Venc_Room(ch) > 0) {
    Venc_Push(job.chn, ch, std::move(au), Sys_NowUs());
  }
}

// The camera picture a live-coded picture due at due_ms shows: the one of
// its own time, and never one the channel coded already (last: the frame
// index coded last, -1 none). A worker that falls behind so codes the
// pictures it missed in order, as a camera's frame buffer gives them,
// instead of the same picture again and again.
uint64_t LiveFrameOf(double due_ms, uint32_t src_rate, int64_t last) {
  const uint64_t at = Cam_FrameAt((int64_t)due_ms, src_rate);
  return last >= 0 && at <= (uint64_t)last ? (uint64_t)last + 1 : at;
}

// Body of a live-coding worker: codes the channel's camera picture by
// picture at the channel's rate until stopped, each picture that of its
// due time (LiveFrameOf).
void pthread_vlive(std::shared_ptr<LiveCtx> ctx) {
  pthread_setname_np(pthread_self(), "pthread_vlive");
  H264Enc *enc = nullptr;
  H264Params cur;
  double next = -1;
  int64_t last_frame = -1;  // camera frame index of the picture coded last
  std::vector<uint8_t> pic;
  bool open_failed = false;
  while (!ctx->stop.load()) {
    double now = NowMs();
    bool ready = false, idr = false;
    CamView v;
    H264Params p;
    double period = 40;
    EncAuPtr last;
    {
      std::lock_guard<std::mutex> lock(g_venc.mutex);
      VencChn &ch = g_venc.chn[ctx->chn];
      if (!ch.created || ch.gen != ctx->gen || ch.live != ctx) break;
      ViSource src;
      if (Venc_InputOf(ch, &src)) {
        p = Venc_ParamsOf(ch.h264);
        period = PeriodMs(p.fps);
        if (next < 0) next = now;
        if (next <= now && Venc_Room(ch) == 0) {
          g_venc.frames_stalled.fetch_add(1);
          next = now + period;
        } else if (next <= now) {
          ready = true;
          idr = ch.idr_request;
          ch.idr_request = false;
          last = ch.last_au;
          v.cam = src.cam;
          v.norm = src.norm;
          v.scene = Cam_SceneOf(src.cam);
          v.frame = LiveFrameOf(next, src.src_rate, last_frame);
          v.now_ms = (int64_t)next;
          v.flags = kRenderCaption | kRenderGrain | kRenderMotion;
          last_frame = (int64_t)v.frame;
        }
      } else {
        next = -1;
      }
    }
    if (!ready) {
      int64_t wait = next < 0 ? kLiveIdleMs : std::clamp((int64_t)(next - now), (int64_t)1, kLiveIdleMs);
      Clock_SleepMs(wait);
      continue;
    }
    if (!enc || p.width != cur.width || p.height != cur.height) {
      H264_Close(enc);
      enc = H264_Open(p);
      cur = p;
      if (!enc) {
        if (!open_failed) V_FAIL("venc chn %d: live encoder %ux%u not opened\n", ctx->chn, p.width, p.height);
        open_failed = true;
        Clock_SleepMs(kLiveIdleMs * 10);
        continue;
      }
    } else if (p.fps != cur.fps || p.gop != cur.gop || p.kbps != cur.kbps) {
      H264_Update(enc, p);
      cur = p;
      idr = true;
    }
    if (idr) H264_ForceIdr(enc);
    pic.resize(I420Size(p.width, p.height));
    Cam_Render(v, p.width, p.height, pic.data());
    auto au = std::make_shared<EncAu>();
    int r = H264_Encode(enc, pic.data(), (uint64_t)now, au.get());
    if (r == 1 && IdrClash(last, au)) {
      H264_ForceIdr(enc);  // dropped: the next IDR gets a new idr_pic_id
    } else if (r == 1) {
      std::lock_guard<std::mutex> lock(g_venc.mutex);
      VencChn &ch = g_venc.chn[ctx->chn];
      if (ch.created && ch.gen == ctx->gen && ch.live == ctx) {
        Venc_Push(ctx->chn, ch, std::move(au), Sys_NowUs());
        g_venc.frames_live.fetch_add(1);
      }
    }
    next += period;
    if (now - next > kMaxLagMs) next = now;
  }
  H264_Close(enc);
  ctx->finished.store(true);
}

void pthread_vpump() {
  pthread_setname_np(pthread_self(), "pthread_vpump");
  std::unique_lock<std::mutex> lock(g_pump.mutex);
  while (g_pump.run) {
    g_pump.kick = false;
    lock.unlock();
    double now = NowMs();
    double wake = std::min(Venc_PumpOnce(now), Md_PumpOnce(now));
    Venc_CollectFinishedLive(false);
    lock.lock();
    double wait = std::clamp(wake - NowMs(), 0.0, kMaxWaitMs);
    if (g_pump.run && !g_pump.kick && wait > 0) {
      g_pump.cv.wait_for(lock, std::chrono::microseconds((int64_t)(wait * 1000)),
                         [] { return g_pump.kick || !g_pump.run; });
    }
  }
}

}  // namespace

namespace mppv {

double Venc_PumpOnce(double now) {
  double wake = now + kMaxWaitMs;
  std::vector<JpegJob> jobs;
  {
    std::lock_guard<std::mutex> lock(g_venc.mutex);
    for (int c = 0; c < VENC_MAX_CHN_NUM; c++) {
      VencChn &ch = g_venc.chn[c];
      ViSource src;
      if (!Venc_InputOf(ch, &src)) continue;
      if (ch.type == PT_JPEG) {
        if (!ch.queue.empty() || Venc_Room(ch) == 0) continue;
        if (ch.next_due_ms < 0) ch.next_due_ms = now;
        if (ch.next_due_ms <= now) {
          jobs.push_back(JpegJob{c, ch.gen, src, ch.jpeg.u32PicWidth, ch.jpeg.u32PicHeight,
                                 JpegQuality(ch.jpeg.u32ImageQuality)});
          ch.next_due_ms = now + 1000.0 / src.src_rate;
        }
        wake = std::min(wake, ch.next_due_ms);
        continue;
      }
      if (LiveWanted(src.cam)) {
        if (!ch.live) StartLive(c, ch);
        continue;
      }
      if (ch.live) {  // back from live coding: replay resumes at a GOP start
        Venc_RetireLive(ch);
        ch.idr_request = true;
        ch.next_due_ms = now;
      }
      ReplayStep(c, ch, src, now, &wake);
    }
  }
  for (const JpegJob &job : jobs) RunJpegJob(job, now);
  return wake;
}

void Venc_CollectFinishedLive(bool all) {
  std::vector<std::shared_ptr<LiveCtx>> done;
  {
    std::lock_guard<std::mutex> lock(g_venc.mutex);
    auto &r = g_venc.retired;
    for (auto it = r.begin(); it != r.end();) {
      if (all || (*it)->finished.load()) {
        done.push_back(std::move(*it));
        it = r.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &ctx : done) {
    if (ctx->thread.joinable()) ctx->thread.join();
  }
}

void Pump_Start() {
  std::lock_guard<std::mutex> lock(g_pump.mutex);
  if (g_pump.run) return;
  g_pump.run = true;
  g_pump.thread = std::thread(pthread_vpump);
}

void Pump_Stop() {
  {
    std::lock_guard<std::mutex> lock(g_pump.mutex);
    if (!g_pump.run) return;
    g_pump.run = false;
    g_pump.cv.notify_all();
  }
  if (g_pump.thread.joinable()) g_pump.thread.join();
}

void Pump_Wake() {
  std::lock_guard<std::mutex> lock(g_pump.mutex);
  g_pump.kick = true;
  g_pump.cv.notify_all();
}

double Pump_Pace() { return g_pace.load(); }

}  // namespace mppv

void VencSim_SetLiveMask(uint32_t mask) {
  g_live_mask.store(mask & kLiveAll);
  g_live_mask_known.store(true);
  Pump_Wake();
}

uint32_t VencSim_ParseLiveSetting(const char *text) { return ParseLiveText(text); }

uint32_t VencSim_GetLiveMask() {
  LiveWanted(0);
  return g_live_mask.load();
}

void VencSim_SetPace(double factor) {
  g_pace.store(std::clamp(factor, 0.01, 1000.0));
  Pump_Wake();
}

int VencSim_WaitClipsReady(int timeout_ms) {
  int64_t deadline = Clock_MonoMs() + timeout_ms;
  for (;;) {
    bool ready = Clip_Pending() == 0;
    if (ready) {
      std::lock_guard<std::mutex> lock(g_venc.mutex);
      for (const VencChn &ch : g_venc.chn) {
        ViSource src;
        if (ch.type != PT_H264 || ch.live || !Venc_InputOf(ch, &src) || LiveWanted(src.cam)) continue;
        const ClipKey key = Clip_KeyOf(src, Venc_ParamsOf(ch.h264));
        bool have = (ch.clip && ch.clip->key == key) || (ch.next_clip && ch.next_clip->key == key);
        if (!have) ready = false;
      }
    }
    if (ready) return 1;
    if (Clock_MonoMs() >= deadline) return 0;
    Pump_Wake();
    Clock_SleepMs(5);
  }
}

std::string mppv::Venc_Describe() {
  std::string out;
  std::lock_guard<std::mutex> lock(g_venc.mutex);
  for (int c = 0; c < VENC_MAX_CHN_NUM; c++) {
    const VencChn &ch = g_venc.chn[c];
    if (!ch.created) continue;
    char line[200];
    if (ch.type == PT_H264) {
      const char *mode = ch.live ? "live" : ch.clip ? "replay" : "waiting";
      std::snprintf(line, sizeof line, "chn %d h264 %ux%u fps %u gop %u %ukbps grp %d %s %s queued %zu\n", c,
                    ch.h264.u32PicWidth, ch.h264.u32PicHeight, ch.h264.u32TargetFramerate, ch.h264.u32Gop,
                    ch.h264.u32Bitrate, ch.group, ch.recv ? "recv" : "stopped", mode, ch.queue.size());
    } else {
      std::snprintf(line, sizeof line, "chn %d jpeg %ux%u grp %d %s queued %zu\n", c, ch.jpeg.u32PicWidth,
                    ch.jpeg.u32PicHeight, ch.group, ch.recv ? "recv" : "stopped", ch.queue.size());
    }
    out += line;
  }
  return out;
}
