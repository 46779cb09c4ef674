// Host side of the simulated media processor: what the board layer, the
// decoders, tests and a person use beside the kit calls of mpp_video_api.h.
// Cameras (pictures, video loss, covered lens, injected motion), encoder
// settings (live coding, pace), monitor pictures as PNG, picture sources for
// output windows, and the board console commands "monitor", "motion" and
// "camera". Entered by every thread; all functions are thread-safe.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mpp_video_api.h"

constexpr int kSimCamCount = 16;

// ------------------------------------------------------------- cameras --

// Video loss: bit c set = camera c (0-based) gives no signal; its input then
// shows a blue picture. The board layer either sets the mask on every change
// or installs a provider that is asked each time (the provider wins; it is
// called under the encoder's lock, so it must only read, e.g. an atomic).
void SimCam_SetVideoLoss(uint32_t mask);
void SimCam_SetVideoLossProvider(uint32_t (*provider)());
uint32_t SimCam_GetVideoLoss();
// Covered lens: bit c set = camera c shows a dark picture (its luma drops).
void SimCam_SetCover(uint32_t mask);
uint32_t SimCam_GetCover();
// Something moves in camera cam's picture inside the rectangle (pixels of
// the full 704 x 576, NTSC 704 x 480, picture) for the given time. Several
// rectangles may move at once. Result 1, 0 for a bad camera or rectangle.
int SimCam_InjectMotion(int cam, int x, int y, int w, int h, int64_t duration_ms);
void SimCam_ClearMotion(int cam);  // cam -1: all cameras
// Background colour of camera cam's picture, 0xRRGGBB.
uint32_t SimCam_ChannelRgb(int cam);

// --------------------------------------------------------------- encoder --

// Cameras whose streams are coded live picture by picture (bit c = camera
// c, main and second stream) instead of replaying a pre-coded clip. The
// first use reads VIGIL_LIVE_ENCODE: "all", "none" or a list of camera
// numbers 1-16 ("1,2,3"); a call here overrides it.
void VencSim_SetLiveMask(uint32_t mask);
uint32_t VencSim_GetLiveMask();
// The mask a VIGIL_LIVE_ENCODE text stands for (bad items are reported and
// skipped).
uint32_t VencSim_ParseLiveSetting(const char *text);
// Speed of the encoder's clock: 1 real time; tests run streams faster.
void VencSim_SetPace(double factor);
// Waits until every receiving H.264 channel has its clip coded; 1 ready,
// 0 timed out.
int VencSim_WaitClipsReady(int timeout_ms);
// Packs of the channel are handed out in two data parts (as a wrapped
// stream buffer does), so readers of both parts get exercised.
void VencSim_SetSplitPacks(int chn, int on);
// I-frame requests (HI_MPI_VENC_RequestIDR) make the channel's next picture
// an IDR (1, as the kit does), or are taken and left unanswered (0), so a
// benchmark can weigh what the request is worth. Either way the request is
// written to the event log ("venc chn N idr request").
void VencSim_SetAnswerIdrRequests(int on);
int VencSim_AnswersIdrRequests();
// Counters of the encoder stand-in.
struct VencSimStats {
  uint64_t frames_out;       // streams queued for fetching
  uint64_t frames_live;      // of which coded live
  uint64_t frames_stalled;   // pictures skipped because the buffer was full
  uint64_t clips_coded;
  double clip_code_ms;       // time spent coding clips
  uint64_t clips_loaded;     // clips taken from the disk cache instead
  double clip_load_ms;       // time spent loading them
  uint64_t clip_bytes;       // clips in the cache
};
void VencSim_GetStats(VencSimStats *out);
// An H.264 channel's attributes as the recorder fills them for a camera
// (25 input pictures per second, a buffer of one 4:2:0 picture, constant
// bit rate, 100 ms delay), for tests and tools that drive the encoder
// themselves.
VENC_ATTR_H264_S VencSim_H264Attr(uint32_t width, uint32_t height, uint32_t fps, uint32_t gop, uint32_t kbps,
                                  bool main_stream);

// ------------------------------------------------------ output windows --

// A picture in I420 layout: Y (width x height), then U and V, each
// ((width + 1) / 2) x ((height + 1) / 2).
struct VideoPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::shared_ptr<const std::vector<uint8_t>> data;
};
// Allocates a picture of the given size (grey).
VideoPicture VideoPicture_Make(uint32_t width, uint32_t height, std::vector<uint8_t> **planes);

// Sources of an output window besides a video input: decoders. A decoder's
// output bind calls Vo_BindSource; it then hands every decoded picture to
// Vo_SubmitPicture, which queues it on every window bound to it. A window
// shows each queued picture when its time stamp is due: the first at once,
// each next one as much later as its time stamp lies after (or, played
// backward, before) the one shown; a jump of more than VO_PTS_JUMP_MS in
// the time stamps (a recording cut short, the clock set) costs one period
// of the window's frame rate. Rate 0 holds the pictures, a step shows one
// (HI_MPI_VO_SetChnFrameRate, pause, step, clear); a full queue makes the
// decoder wait as the real output does.
constexpr int64_t VO_PTS_JUMP_MS = 10000;
enum : int { VO_SOURCE_NONE = 0, VO_SOURCE_VI = 1, VO_SOURCE_VDEC = 2 };
// Result HI_SUCCESS or a kit error code.
int Vo_BindSource(int vo_dev, int vo_chn, int kind, int id);
int Vo_UnbindSource(int vo_dev, int vo_chn, int kind, int id);
// kind must be VO_SOURCE_VDEC. Result 1 queued on every enabled window
// bound to the source (or dropped when none is), 0 when a window's queue
// stayed full for timeout_ms (negative: wait without limit) or the picture
// is empty.
int Vo_SubmitPicture(int kind, int id, const VideoPicture &pic, uint64_t pts_us, int timeout_ms);
// Waits until every enabled window bound to the source has room for one
// more picture: 1 room (or no such window), 0 still full after timeout_ms
// (0: no wait). A source that is the only one feeding its windows can then
// submit without waiting.
int Vo_WaitSourceRoom(int kind, int id, int timeout_ms);
// Pictures of the source waiting to be shown: the largest queue of the
// enabled windows bound to it (0 when none is).
int Vo_SourceQueued(int kind, int id);
// Drops the source's pictures not yet shown (a decoder reset); the picture
// on the screen stays.
void Vo_DropSourceQueue(int kind, int id);
// The windows' clock, which says when a queued picture is due: the
// monotonic clock, or held where a test puts it (hold: at ms, and moved
// only by the next hold; ms < 0 lets it run again).
void VoSim_HoldClock(int64_t ms);
// The windows' clock now (ms).
int64_t VoSim_ClockMs();
// Each enabled window showing a decoder: "vo dev D chn C vdec N pts P
// queued Q" (P the shown picture's time stamp, us), one line a window.
std::string VoSim_DescribeDecoded();

// ------------------------------------------------------ monitor pictures --

// What a monitor of output device dev shows now: the windows' pictures in
// the video layer and the framebuffer layers bound to the device on top.
struct MonitorImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3
};
// Result 1, 0 when the device has never been configured.
int Vo_ComposeMonitor(int dev, MonitorImage *out);
// Writes a composed picture as a PNG file; 1 written, 0 failed (message
// printed).
int Vo_WriteMonitorPng(const MonitorImage &img, const char *path);
// Composes and writes a PNG file; 1 written, 0 failed (message printed).
int Vo_SaveMonitorPng(int dev, const char *path);

// Registers the board console commands:
//   monitor <dev> <file.png>                  picture of output 0 VGA, 1 TV, 2 spot,
//                                             written under <root>/board/
//   motion <ch> <x> <y> <w> <h> [seconds]     motion in camera 1-16 (default 10 s)
//   motion clear [<ch>]
//   camera [cover <mask>]                     camera states; covered lenses
//   encoder, decoder                          channels and counters
void MppSim_RegisterConsole();
