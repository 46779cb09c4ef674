// State of the simulated video encoder shared by its kit calls (venc.cpp)
// and the pump that fills the channels' stream queues (venc_pump.cpp).
// Everything in g_venc is guarded by g_venc.mutex.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/mpp/video_internal.h"

namespace mppv {

constexpr uint32_t kVencDefaultMaxStreams = 16;
constexpr uint32_t kVencMaxStreams = 64;
constexpr uint32_t kVencMaxPacks = VENC_MAX_PACK_NUM;

// One stream waiting to be fetched or fetched and not yet released.
struct VencItem {
  EncAuPtr au;
  uint64_t pts_us = 0;
  uint32_t seq = 0;
};

// A live-coding worker of one channel.
struct LiveCtx {
  int chn = 0;
  uint64_t gen = 0;                  // channel generation it codes for
  std::atomic<bool> stop{false};     // set by the pump or the reset
  std::atomic<bool> finished{false}; // set by the worker as it ends
  std::thread thread;
};

struct VencChn {
  bool created = false;
  uint64_t gen = 0;                  // new number at every creation
  uint32_t type = 0;                 // PT_H264 or PT_JPEG
  VENC_ATTR_H264_S h264{};
  VENC_ATTR_JPEG_S jpeg{};
  int group = -1;                    // group registered in, -1 none
  bool recv = false;                 // StartRecvPic
  uint32_t max_streams = kVencDefaultMaxStreams;
  std::deque<VencItem> queue;        // ready to fetch; eventfd count == size
  std::vector<VencItem> held;        // fetched, waiting for release
  uint32_t seq = 0;
  bool idr_request = false;          // next picture an IDR
  double next_due_ms = -1;           // monotonic time of the next picture, -1 not started
  EncClipPtr clip;                   // replayed clip
  size_t pos = 0;                    // next access unit of the clip
  EncClipPtr next_clip;              // clip to switch to at the next picture
  EncAuPtr last_au;                  // last access unit queued
  std::shared_ptr<LiveCtx> live;     // live worker, null while replaying
};

struct VencGrp {
  bool created = false;
  int vi_dev = -1;                   // bound input, -1 none
  int vi_chn = -1;
};

struct VencState {
  std::mutex mutex;
  std::condition_variable cv;                     // a stream arrived or a channel went
  VencChn chn[VENC_MAX_CHN_NUM];
  VencGrp grp[VENC_MAX_GRP_NUM];
  std::vector<std::shared_ptr<LiveCtx>> retired;  // stopped workers to join
  uint64_t next_gen = 1;
  std::atomic<uint64_t> frames_out{0};
  std::atomic<uint64_t> frames_live{0};
  std::atomic<uint64_t> frames_stalled{0};
  std::atomic<bool> split[VENC_MAX_CHN_NUM];      // hand packs out in two parts
  std::atomic<bool> answer_idr{true};             // I-frame requests make the next picture an IDR
};
extern VencState &g_venc;

// Descriptor of a channel number (created on first use, never closed).
int Venc_FdOf(int chn);
// Queues a stream on the channel and makes its descriptor readable.
void Venc_Push(int chn, VencChn &ch, EncAuPtr au, uint64_t pts_us);
// Free places in the channel's buffer.
uint32_t Venc_Room(const VencChn &ch);
// The channel's input when it gets pictures (registered, receiving, group
// bound, input capturing).
bool Venc_InputOf(const VencChn &ch, ViSource *src);
H264Params Venc_ParamsOf(const VENC_ATTR_H264_S &a);
// Stops the channel's live worker (it ends by itself and is joined later).
void Venc_RetireLive(VencChn &ch);

}  // namespace mppv
