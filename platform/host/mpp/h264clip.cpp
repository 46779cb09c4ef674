// H.264 coding of the simulated encoder with OpenH264 (Baseline, one slice
// per picture, Annex-B start codes), and the cache of pre-coded clips: a
// loop of two or more whole GOPs per camera, scene, size, rate, GOP and bit
// rate, made once in background threads and replayed by the pump. A clip is
// loaded from the disk cache (clip_store.h) when an entry of the same key is
// there, else coded and stored for the next start. Entered by the pump
// (Clip_Get), the live-coding threads (H264_*) and the clip-coding threads
// (pthread_clipcode). Never codes under a caller's lock: Clip_Get only
// queues work.
#include <wels/codec_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/host/mpp/clip_store.h"
#include "platform/host/mpp/video_internal.h"

namespace {

using namespace mppv;

constexpr uint32_t kH264MaxFps = 30;           // OpenH264's frame-rate ceiling
constexpr double kClipSeconds = 2.0;           // wanted length of a clip
constexpr uint32_t kClipMinGops = 2;           // so an I-frame request can change GOP
constexpr size_t kClipCacheBytes = 192u << 20; // cached clips beyond this are dropped
constexpr unsigned kClipMaxThreads = 3;
// Changes whenever the coder settings of H264_Open or the way a clip is made
// change in a way the key text does not show: old cache entries then no
// longer match. (Changes of the camera pictures show in the key's picture
// digest by themselves.)
constexpr int kClipCoderRevision = 1;
constexpr uint64_t kDigestFrame = 1;           // clip picture whose digest enters the key

// ------------------------------------------------ Annex-B bit reading --

// Reads exp-Golomb and fixed fields from a NAL unit's payload with the
// emulation-prevention bytes removed; reading past the end yields zeros and
// marks the reader bad.
struct BitReader {
  std::vector<uint8_t> rbsp;
  size_t pos = 0;
  bool bad = false;
  uint32_t Bit() {
    if (pos >= rbsp.size() * 8) {
      bad = true;
      return 0;
    }
    uint32_t b = (rbsp[pos >> 3] >> (7 - (pos & 7))) & 1;
    pos++;
    return b;
  }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0 && !bad && zeros < 32) zeros++;
    if (zeros >= 32) {
      bad = true;
      return 0;
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }
};

// Parameter sets and slice headers are read from their first bytes only:
// a whole picture's slice data is never copied for them.
constexpr size_t kHeaderBytesMax = 256;

BitReader ReaderOf(const uint8_t *nal, size_t len) {
  BitReader r;
  len = std::min(len, kHeaderBytesMax);
  r.rbsp.reserve(len);
  int zeros = 0;
  for (size_t i = 1; i < len; i++) {  // skip the NAL header byte
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    r.rbsp.push_back(nal[i]);
  }
  return r;
}

// Fields of the sequence parameter set that the slice header needs.
struct SpsInfo {
  bool ok = false;
  int log2_max_frame_num = 4;
  bool frame_mbs_only = true;
};

SpsInfo ParseSps(const uint8_t *nal, size_t len) {
  SpsInfo s;
  BitReader r = ReaderOf(nal, len);
  uint32_t profile = r.Bits(8);
  r.Bits(16);  // constraint flags, level
  r.Ue();      // sps id
  if (profile != 66 && profile != 77 && profile != 88) return s;  // Baseline/Main/Extended only
  s.log2_max_frame_num = (int)r.Ue() + 4;
  uint32_t poc_type = r.Ue();
  if (poc_type == 0) {
    r.Ue();
  } else if (poc_type == 1) {
    r.Bit();
    r.Ue();
    r.Ue();
    uint32_t n = r.Ue();
    for (uint32_t i = 0; i < n && !r.bad; i++) r.Ue();
  }
  r.Ue();   // max_num_ref_frames
  r.Bit();  // gaps_in_frame_num_allowed
  r.Ue();   // width in macro blocks
  r.Ue();   // height in map units
  s.frame_mbs_only = r.Bit() != 0;
  s.ok = !r.bad && s.log2_max_frame_num <= 16;
  return s;
}

// idr_pic_id of an IDR slice; -1 when it cannot be read.
int ParseIdrPicId(const uint8_t *nal, size_t len, const SpsInfo &sps) {
  if (!sps.ok) return -1;
  BitReader r = ReaderOf(nal, len);
  r.Ue();  // first_mb_in_slice
  r.Ue();  // slice_type
  r.Ue();  // pps id
  r.Bits(sps.log2_max_frame_num);
  if (!sps.frame_mbs_only && r.Bit()) r.Bit();  // field_pic_flag, bottom_field_flag
  uint32_t id = r.Ue();
  return r.bad ? -1 : (int)id;
}

}  // namespace

// Fills the IDR flag and idr_pic_id of an access unit from its NAL units.
void mppv::H264_DescribeAu(EncAu *au) {
  SpsInfo sps;
  for (const EncNal &n : au->nals) {
    uint32_t sc = n.len > 3 && au->data[n.off + 2] == 1 ? 3 : 4;
    if (n.len <= sc) continue;
    const uint8_t *p = au->data.data() + n.off + sc;
    size_t plen = n.len - sc;
    if (n.type == H264E_NALU_SPS) sps = ParseSps(p, plen);
    if (n.type == H264E_NALU_ISLICE) {
      au->idr = true;
      au->idr_pic_id = ParseIdrPicId(p, plen, sps);
    }
  }
}

namespace {

// ----------------------------------------------------------- clips --

struct ClipEntry {
  ClipKey key;
  EncClipPtr clip;
  int64_t last_use_ms;
};

struct ClipCache {
  std::mutex mutex;                 // guards everything below
  std::condition_variable cv;       // work for the coding threads
  std::vector<ClipEntry> clips;     // coded clips
  std::deque<ClipKey> queue;        // waiting to be coded
  std::vector<ClipKey> coding;      // being coded now
  unsigned threads = 0;             // coding threads started (they never end)
  size_t bytes = 0;                 // bytes of the cached clips
  uint64_t coded = 0;               // clips coded since start
  double code_ms = 0;               // wall time spent coding
  uint64_t loaded = 0;              // clips loaded from the disk cache
  double load_ms = 0;               // wall time spent loading them
};
// Never destroyed: coding threads wait on it until the process ends.
ClipCache &g_clip_cache = *new ClipCache;

bool ContainsKey(const std::vector<ClipKey> &v, const ClipKey &k) {
  return std::find(v.begin(), v.end(), k) != v.end();
}

uint32_t ClipFrames(const H264Params &p) {
  uint32_t gop = std::max(1u, p.gop);
  uint32_t gops = (uint32_t)std::lround(kClipSeconds * p.fps / gop);
  return gop * std::max(kClipMinGops, gops);
}

// Picture i of the clip of key.
void RenderClipPicture(const ClipKey &key, uint64_t i, uint8_t *pic) {
  CamView v;
  v.cam = key.cam;
  v.norm = key.norm;
  v.scene = key.scene;
  v.frame = i;
  v.flags = kRenderCaption | kRenderGrain;
  Cam_Render(v, key.p.width, key.p.height, pic);
}

EncClipPtr CodeClip(const ClipKey &key) {
  auto clip = std::make_shared<EncClip>();
  clip->key = key;
  H264Enc *enc = H264_Open(key.p);
  if (!enc) return clip;  // an empty clip: the channel stays silent
  uint32_t frames = ClipFrames(key.p);
  std::vector<uint8_t> pic(I420Size(key.p.width, key.p.height));
  for (uint32_t i = 0; i < frames; i++) {
    RenderClipPicture(key, i, pic.data());
    auto au = std::make_shared<EncAu>();
    if (H264_Encode(enc, pic.data(), (uint64_t)i * 1000 / std::max(1u, key.p.fps), au.get()) != 1) {
      continue;
    }
    if (clip->aus.empty() && !au->idr) continue;  // a clip opens with an IDR
    if (au->idr) clip->gop_starts.push_back((uint32_t)clip->aus.size());
    clip->bytes += au->data.size();
    clip->aus.push_back(std::move(au));
  }
  H264_Close(enc);
  return clip;
}

// Drops the least recently used clips no channel replays until the cache
// fits its budget. Called with the cache mutex held.
void EvictClips(ClipCache &c) {
  while (c.bytes > kClipCacheBytes) {
    auto victim = c.clips.end();
    for (auto it = c.clips.begin(); it != c.clips.end(); ++it) {
      if (it->clip.use_count() > 1) continue;
      if (victim == c.clips.end() || it->last_use_ms < victim->last_use_ms) victim = it;
    }
    if (victim == c.clips.end()) return;
    c.bytes -= victim->clip->bytes;
    c.clips.erase(victim);
  }
}

void pthread_clipcode() {
  pthread_setname_np(pthread_self(), "pthread_clipenc");
  ClipCache &c = g_clip_cache;
  for (;;) {
    ClipKey key;
    {
      std::unique_lock<std::mutex> lock(c.mutex);
      c.cv.wait(lock, [&c] { return !c.queue.empty(); });
      key = c.queue.front();
      c.queue.pop_front();
      c.coding.push_back(key);
    }
    auto t0 = std::chrono::steady_clock::now();
    bool loaded = false;
    EncClipPtr clip = Clip_Make(key, &loaded);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      std::erase(c.coding, key);
      c.clips.push_back(ClipEntry{key, clip, Clock_MonoMs()});
      c.bytes += clip->bytes;
      (loaded ? c.loaded : c.coded)++;
      (loaded ? c.load_ms : c.code_ms) += ms;
      EvictClips(c);
    }
    if (clip->aus.empty()) {
      V_FAIL("cam %d %ux%u: clip could not be coded\n", key.cam + 1, key.p.width, key.p.height);
    }
    Pump_Wake();
  }
}

}  // namespace

// --------------------------------------------------------- encoder --

struct mppv::H264Enc {
  ISVCEncoder *enc = nullptr;
  H264Params p;
};

namespace mppv {

H264Enc *H264_Open(const H264Params &p) {
  if (p.width < 16 || p.height < 16) return nullptr;
  ISVCEncoder *enc = nullptr;
  if (WelsCreateSVCEncoder(&enc) != 0 || !enc) return nullptr;
  int trace = WELS_LOG_QUIET;
  enc->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
  SEncParamExt e;
  enc->GetDefaultParams(&e);
  uint32_t fps = std::clamp(p.fps, 1u, kH264MaxFps);
  e.iUsageType = CAMERA_VIDEO_REAL_TIME;
  e.iPicWidth = (int)p.width;
  e.iPicHeight = (int)p.height;
  e.iTargetBitrate = (int)p.kbps * 1000;
  e.iRCMode = RC_BITRATE_MODE;
  e.fMaxFrameRate = (float)fps;
  e.iTemporalLayerNum = 1;
  e.iSpatialLayerNum = 1;
  e.uiIntraPeriod = std::max(1u, p.gop);
  e.iNumRefFrame = 1;
  e.eSpsPpsIdStrategy = CONSTANT_ID;
  e.bEnableFrameSkip = false;  // every picture coded: GOP positions stay exact
  e.iMultipleThreadIdc = 1;
  e.iComplexityMode = LOW_COMPLEXITY;
  e.iEntropyCodingModeFlag = 0;
  e.bEnableSceneChangeDetect = false;  // no IDR but those of the GOP and the requests
  e.bEnableBackgroundDetection = false;
  SSpatialLayerConfig &l = e.sSpatialLayers[0];
  l.iVideoWidth = (int)p.width;
  l.iVideoHeight = (int)p.height;
  l.fFrameRate = (float)fps;
  l.iSpatialBitrate = (int)p.kbps * 1000;
  l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
  l.uiProfileIdc = PRO_BASELINE;
  l.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  if (enc->InitializeExt(&e) != 0) {
    WelsDestroySVCEncoder(enc);
    return nullptr;
  }
  int fmt = videoFormatI420;
  enc->SetOption(ENCODER_OPTION_DATAFORMAT, &fmt);
  H264Enc *h = new H264Enc;
  h->enc = enc;
  h->p = p;
  return h;
}

void H264_Close(H264Enc *e) {
  if (!e) return;
  e->enc->Uninitialize();
  WelsDestroySVCEncoder(e->enc);
  delete e;
}

int H264_Update(H264Enc *e, const H264Params &p) {
  if (!e || p.width != e->p.width || p.height != e->p.height) return 0;
  float fps = (float)std::clamp(p.fps, 1u, kH264MaxFps);
  int gop = (int)std::max(1u, p.gop);
  SBitrateInfo br;
  br.iLayer = SPATIAL_LAYER_ALL;
  br.iBitrate = (int)p.kbps * 1000;
  if (e->enc->SetOption(ENCODER_OPTION_FRAME_RATE, &fps) != 0) return 0;
  if (e->enc->SetOption(ENCODER_OPTION_IDR_INTERVAL, &gop) != 0) return 0;
  if (e->enc->SetOption(ENCODER_OPTION_BITRATE, &br) != 0) return 0;
  e->p = p;
  return 1;
}

void H264_ForceIdr(H264Enc *e) {
  if (e) e->enc->ForceIntraFrame(true);
}

int H264_Encode(H264Enc *e, const uint8_t *i420, uint64_t ts_ms, EncAu *out) {
  if (!e || !i420 || !out) return -1;
  SSourcePicture pic;
  std::memset(&pic, 0, sizeof pic);
  uint32_t w = e->p.width, h = e->p.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  pic.iPicWidth = (int)w;
  pic.iPicHeight = (int)h;
  pic.iColorFormat = videoFormatI420;
  pic.iStride[0] = (int)w;
  pic.iStride[1] = pic.iStride[2] = (int)cw;
  pic.pData[0] = const_cast<uint8_t *>(i420);
  pic.pData[1] = pic.pData[0] + (size_t)w * h;
  pic.pData[2] = pic.pData[1] + (size_t)cw * ch;
  pic.uiTimeStamp = (long long)ts_ms;
  SFrameBSInfo info;
  std::memset(&info, 0, sizeof info);
  if (e->enc->EncodeFrame(&pic, &info) != cmResultSuccess) return -1;
  if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return 0;
  out->data.clear();
  out->nals.clear();
  out->idr = false;
  out->idr_pic_id = -1;
  for (int l = 0; l < info.iLayerNum; l++) {
    const SLayerBSInfo &layer = info.sLayerInfo[l];
    size_t off = 0;
    for (int n = 0; n < layer.iNalCount; n++) {
      uint32_t len = (uint32_t)layer.pNalLengthInByte[n];
      const uint8_t *d = layer.pBsBuf + off;
      uint32_t sc = len > 3 && d[2] == 1 ? 3 : 4;
      if (len > sc) {
        out->nals.push_back(EncNal{(uint32_t)out->data.size(), len, (uint32_t)(d[sc] & 0x1F)});
        out->data.insert(out->data.end(), d, d + len);
      }
      off += len;
    }
  }
  if (out->nals.empty()) return 0;
  H264_DescribeAu(out);
  return 1;
}

ClipKey Clip_KeyOf(const ViSource &src, const H264Params &p) {
  ClipKey key;
  key.scene = Cam_SceneOf(src.cam);
  key.cam = src.cam;
  key.norm = src.norm;
  if (key.scene == kSceneLost) {
    // Without a signal every camera gives the same picture in either
    // standard: one no-signal clip per size and rate serves them all.
    key.cam = 0;
    key.norm = 0;
  }
  key.p = p;
  return key;
}

std::string Clip_KeyText(const ClipKey &key) {
  std::vector<uint8_t> pic(I420Size(key.p.width, key.p.height));
  RenderClipPicture(key, kDigestFrame, pic.data());
  uint64_t digest = 0xCBF29CE484222325ull;
  for (uint8_t b : pic) digest = (digest ^ b) * 0x100000001B3ull;
  const OpenH264Version v = WelsGetCodecVersion();
  char text[256];
  std::snprintf(text, sizeof text,
                "vigil clip: cam %d norm %d scene %d size %ux%u fps %u gop %u kbps %u frames %u "
                "coder %d openh264 %u.%u.%u.%u picture %016llx",
                key.cam, key.norm, key.scene, key.p.width, key.p.height, key.p.fps, key.p.gop, key.p.kbps,
                ClipFrames(key.p), kClipCoderRevision, v.uMajor, v.uMinor, v.uRevision, v.uReserved,
                (unsigned long long)digest);
  return text;
}

EncClipPtr Clip_Make(const ClipKey &key, bool *loaded) {
  const std::string text = Clip_KeyText(key);
  auto stored = std::make_shared<EncClip>();
  if (ClipStore_Load(text, stored.get())) {
    stored->key = key;
    if (loaded) *loaded = true;
    return stored;
  }
  if (loaded) *loaded = false;
  EncClipPtr clip = CodeClip(key);
  if (!clip->aus.empty()) (void)ClipStore_Save(text, *clip);
  return clip;
}

EncClipPtr Clip_Get(const ClipKey &key) {
  ClipCache &c = g_clip_cache;
  std::lock_guard<std::mutex> lock(c.mutex);
  for (ClipEntry &e : c.clips) {
    if (e.key == key) {
      e.last_use_ms = Clock_MonoMs();
      return e.clip;
    }
  }
  if (std::find(c.queue.begin(), c.queue.end(), key) != c.queue.end() || ContainsKey(c.coding, key)) {
    return nullptr;
  }
  c.queue.push_back(key);
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  unsigned want = std::clamp(hw - 1, 1u, kClipMaxThreads);
  while (c.threads < want) {
    std::thread(pthread_clipcode).detach();
    c.threads++;
  }
  c.cv.notify_one();
  return nullptr;
}

int Clip_Pending() {
  ClipCache &c = g_clip_cache;
  std::lock_guard<std::mutex> lock(c.mutex);
  return (int)(c.queue.size() + c.coding.size());
}

void Clip_AddStats(VencSimStats *s) {
  ClipCache &c = g_clip_cache;
  std::lock_guard<std::mutex> lock(c.mutex);
  s->clips_coded = c.coded;
  s->clip_code_ms = c.code_ms;
  s->clips_loaded = c.loaded;
  s->clip_load_ms = c.load_ms;
  s->clip_bytes = c.bytes;
}

}  // namespace mppv
