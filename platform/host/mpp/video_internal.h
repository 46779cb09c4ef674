// Internals shared by the files of the simulated media processor's video
// half: camera pictures, input sources, coded access units and clips, the
// output state the composer reads, and the pump thread that makes streams
// and motion data. Not for use outside platform/host/mpp/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mpp_sim.h"
#include "platform/mpp_video_api.h"

namespace mppv {

// ------------------------------------------------------------- system --
bool Sys_Ready();
// Board wall time in microseconds (stream and picture time stamps).
uint64_t Sys_NowUs();

// ------------------------------------------------------------ cameras --
constexpr uint32_t kRefWidth = 704;  // full camera picture width, both norms
uint32_t Cam_RefHeight(int norm);     // 576 PAL, 480 NTSC

enum : int { kSceneNormal = 0, kSceneLost = 1, kSceneCover = 2 };
enum : unsigned {
  kRenderCaption = 1u,  // camera caption: name, running counter, moving marker
  kRenderGrain = 2u,    // sensor grain (what makes the encoder spend its bits)
  kRenderMotion = 4u,   // injected moving objects
};

// What one camera picture shows.
struct CamView {
  int cam = 0;          // 0..kSimCamCount-1 (others give a grey picture)
  int norm = 0;         // VIDEO_ENCODING_MODE_*
  int scene = kSceneNormal;
  uint64_t frame = 0;   // source frame index: counter, grain and motion noise
  int64_t now_ms = 0;   // monotonic time: which injected objects move
  unsigned flags = 0;
};
int Cam_SceneOf(int cam);
bool Cam_MotionActive(int cam, int64_t now_ms);
// Source frame index at a monotonic time for a source rate.
uint64_t Cam_FrameAt(int64_t now_ms, uint32_t src_rate);
size_t I420Size(uint32_t w, uint32_t h);
// Draws the picture into out (I420Size(w, h) bytes).
void Cam_Render(const CamView &v, uint32_t w, uint32_t h, uint8_t *out);

// -------------------------------------------------------- video input --
struct ViSource {
  int cam = -1;           // camera index
  int norm = 0;
  uint32_t src_rate = 25; // frames per second of the camera
};
// true when input (dev, chn) captures (device and channel enabled).
bool Vi_Source(int dev, int chn, ViSource *out);
void Vi_Reset();

// --------------------------------------------------- coded pictures --
struct EncNal {
  uint32_t off;   // start code included
  uint32_t len;
  uint32_t type;  // NAL unit type, or JPEGE_PACK_* for JPEG
};
struct EncAu {
  std::vector<uint8_t> data;
  std::vector<EncNal> nals;
  bool idr = false;      // opens with SPS, PPS and an IDR slice
  int idr_pic_id = -1;   // of the IDR slice; two IDR units in a row must differ
};
using EncAuPtr = std::shared_ptr<const EncAu>;

struct H264Params {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fps = 25;
  uint32_t gop = 25;
  uint32_t kbps = 256;
};
struct H264Enc;
H264Enc *H264_Open(const H264Params &p);
void H264_Close(H264Enc *e);
// Frame rate, GOP and bit rate of an open encoder; 1 ok, 0 refused.
int H264_Update(H264Enc *e, const H264Params &p);
void H264_ForceIdr(H264Enc *e);
// 1 coded into out, 0 nothing coded (skipped), -1 error.
int H264_Encode(H264Enc *e, const uint8_t *i420, uint64_t ts_ms, EncAu *out);
// Sets au->idr and au->idr_pic_id from the access unit's NAL units.
void H264_DescribeAu(EncAu *au);

// A pre-coded loop of whole GOPs (every GOP opens with SPS, PPS, IDR).
struct ClipKey {
  int cam = 0;
  int norm = 0;
  int scene = kSceneNormal;
  H264Params p;
  bool operator==(const ClipKey &o) const {
    return cam == o.cam && norm == o.norm && scene == o.scene && p.width == o.p.width &&
           p.height == o.p.height && p.fps == o.p.fps && p.gop == o.p.gop && p.kbps == o.p.kbps;
  }
};
struct EncClip {
  ClipKey key;
  std::vector<EncAuPtr> aus;
  std::vector<uint32_t> gop_starts;  // indexes of the IDR access units, first 0
  size_t bytes = 0;
};
using EncClipPtr = std::shared_ptr<const EncClip>;
// The clip a channel coding src at p replays now (the camera's scene
// included; every camera without a signal shares one clip per size).
ClipKey Clip_KeyOf(const ViSource &src, const H264Params &p);
// Text naming everything that shapes the clip of key: camera, standard,
// scene, size, rate, GOP, bit rate, length, the coder's revision and
// version, and a digest of one of its pictures. Keys the disk cache.
std::string Clip_KeyText(const ClipKey &key);
// The clip of key from the disk cache, else coded (and stored there);
// *loaded tells which. Runs in the clip-coding threads and tests.
EncClipPtr Clip_Make(const ClipKey &key, bool *loaded);
// The clip when coded; otherwise null and its coding is queued.
EncClipPtr Clip_Get(const ClipKey &key);
// Number of clips queued or being coded.
int Clip_Pending();
void Clip_AddStats(VencSimStats *s);

// JPEG of an I420 picture; quality 1-100. 1 ok.
int Jpeg_Encode(const uint8_t *i420, uint32_t w, uint32_t h, int quality,
                std::vector<uint8_t> *out);

// ------------------------------------------------------- the encoder --
void Venc_Reset();
// The picture source, coded size and rate of an encoder channel whose
// group is bound to a capturing input; false otherwise.
bool Venc_ChnInput(int chn, ViSource *src, uint32_t *w, uint32_t *h, uint32_t *fps);
// One pass of the stream pump; returns the monotonic time (ms) it wants
// to run again at the latest.
double Venc_PumpOnce(double now_ms);
void Venc_CollectFinishedLive(bool all);
// One line per created encoder channel (console).
std::string Venc_Describe();

void Pump_Start();
void Pump_Stop();
void Pump_Wake();
double Pump_Pace();

// --------------------------------------------------- motion detection --
void Md_Reset();
double Md_PumpOnce(double now_ms);

// ------------------------------------------------------ video output --
void Vo_Reset();

// A window as the composer needs it.
struct VoWindowView {
  int chn = 0;
  VO_CHN_ATTR_S attr{};
  VO_ZOOM_ATTR_S zoom{};
  int src_kind = VO_SOURCE_NONE;
  int src_a = 0;          // VI device or decoder channel
  int src_b = 0;          // VI channel
  VideoPicture shown;     // decoder source: the picture shown
};
struct VoDevView {
  bool configured = false;
  bool enabled = false;
  bool layer_enabled = false;
  VO_PUB_ATTR_S pub{};
  VO_VIDEO_LAYER_ATTR_S layer{};
  RECT_S valid{};                      // valid image rectangle
  std::vector<VoWindowView> windows;   // enabled and shown, lowest priority first
};
bool Vo_ViewDevice(int dev, VoDevView *out);
// Screen size of an output device by its public attributes; false unknown.
bool Vo_ScreenSize(const VO_PUB_ATTR_S &pub, uint32_t *w, uint32_t *h);

}  // namespace mppv
