// Audio inputs of the host media processor: simulated line inputs that give
// a steady tone per channel, captured in frames paced by the monotonic clock
// (or by MppAudio_Advance under the manual clock), and the clock thread that
// delivers them. Entered by kit callers and by the thread "mpp_audio".
// Never produces a frame before its capture period has passed.
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/host/mpp/audio_internal.h"

namespace {

// Synthesizes sine-wave input audio and queues it per channel in a ring that readers drain. A
// device is brought up by SetPubAttr, then Enable, then EnableChn; each step refuses to run before
// the one ahead of it. From then on the clock thread or MppAudio_Advance calls Audio_DeliverFrame,
// which fills the rings and passes the same samples on to encoders and outputs. GetFrame copies
// the oldest queued frame into the channel's held buffer, which stays out until ReleaseFrame. The
// state is shared under the mutex of Audio_State, whose condition variable wakes both blocked
// readers and the clock thread.
constexpr HI_U32 kToneLineBaseHz = 400;   // camera input c: 400 + 200 c Hz
constexpr HI_U32 kToneTalkBaseHz = 1500;  // talk microphone channel c: 1500 + 200 c Hz
constexpr HI_U32 kToneStepHz = 200;
constexpr AUDIO_DEV kAiDevTalk = 0;
constexpr HI_U64 kCatchUpMaxFrames = 25;  // a stalled clock thread skips older frames
// Longest sleep of the clock thread when no device has a frame due sooner. Enabling a device or
// switching the clock notifies the thread, so neither has to wait this out.
constexpr int kIdleWaitMs = 1000;
constexpr HI_U32 kSampleRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

HI_S32 AiErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_AI, code); }

// Gives channels of a device distinct pitches, so a recording shows which input it came from:
// channel 1 is 1700 Hz on the talk device and 600 Hz on another one.
HI_U32 Audio_DefaultTone(AUDIO_DEV dev, AI_CHN chn) {
  return (dev == kAiDevTalk ? kToneTalkBaseHz : kToneLineBaseHz) + kToneStepHz * (HI_U32)chn;
}

// The upper limits match fixed arrays: u32PtNumPerFrm bounds the pcm buffer in Audio_DeliverFrame
// and AiChnState::held, and u32ChnCnt bounds AiDevState::chn. At least one frame of depth is
// required because the ring indices are taken modulo the depth.
bool Audio_ValidAttr(const AIO_ATTR_S &a) {
  bool rate_ok = std::find(std::begin(kSampleRates), std::end(kSampleRates), a.u32SampleRate) !=
                 std::end(kSampleRates);
  return rate_ok && a.u32BitWidth == AUDIO_BIT_WIDTH_16 && a.u32PtNumPerFrm >= 80 &&
         a.u32PtNumPerFrm <= kAioPtNumMax && a.u32ChnCnt >= 1 &&
         a.u32ChnCnt <= (HI_U32)kAioChnMax && a.u32FrmNum >= 1 && a.u32FrmNum <= kAioFrmNumMax;
}

// Writes n samples starting at the absolute sample number first_sample. With 400 Hz at rate 8000,
// sample 5 gives cycles = 2000, a quarter turn, so the output is the full amplitude; the wave
// repeats after 20 samples.
void Audio_Tone(const AiChnState &c, HI_U32 rate, HI_U64 first_sample, int16_t *out, HI_U32 n) {
  if (c.tone_hz == 0 || c.amplitude == 0) {
    std::memset(out, 0, n * sizeof(int16_t));
    return;
  }
  // Keeps the rounded result inside int16_t, whose largest value is 32767.
  double amp = std::min<double>(c.amplitude, 32767.0);
  for (HI_U32 i = 0; i < n; i++) {
    // Phase from the absolute sample number, reduced exactly first: the
    // tone stays continuous across frames however long the device runs.
    double cycles = std::fmod((double)c.tone_hz * (double)(first_sample + i), (double)rate);
    out[i] = (int16_t)std::lround(amp * std::sin(2.0 * std::numbers::pi * cycles / rate));
  }
}

// Under the mutex: captures the next frame of every enabled channel of dev.
void Audio_DeliverFrame(AudioState &s, AUDIO_DEV dev) {
  AiDevState &d = s.ai[dev];
  const HI_U32 n = d.attr.u32PtNumPerFrm, rate = d.attr.u32SampleRate;
  // The frame number advances even when no channel is enabled, so a channel enabled later joins
  // the device's running sequence and time line instead of starting at 0.
  const HI_U64 k = d.frames++;
  // Computed from the frame number rather than by adding periods, so rounding does not build up.
  // Frame 3 of 320 samples at 8000 Hz is stamped base_us + 120000.
  const HI_U64 ts = d.base_us + k * n * 1000000ull / rate;
  int16_t pcm[kAioPtNumMax];
  for (AI_CHN ch = 0; ch < (AI_CHN)d.attr.u32ChnCnt; ch++) {
    AiChnState &c = d.chn[ch];
    if (!c.enabled) continue;
    Audio_Tone(c, rate, k * n, pcm, n);
    HI_U32 slot;
    // With depth 5, head 2 and count 5, the new frame overwrites slot 2 and head moves to 3. The
    // count stays at 5, so the eventfd must not be posted here or it would run ahead of the queue.
    if (c.count == c.depth) {  // full: the oldest frame is lost
      slot = c.head;
      c.head = (c.head + 1) % c.depth;
      s.stats.ai_dropped++;
    } else {
      // First free slot after the queued frames: head 3, count 1 and depth 5 give slot 4, and with
      // count 2 it wraps to slot 0.
      slot = (c.head + c.count) % c.depth;
      c.count++;
      Audio_QueueFdPost(c.efd);
    }
    std::memcpy(&c.ring[(size_t)slot * n], pcm, n * sizeof(int16_t));
    c.ring_ts[slot] = ts;
    c.ring_seq[slot] = (HI_U32)k;
    s.stats.ai_frames++;
    // Bound encoders and outputs take the samples directly, so they get the frame even when nobody
    // reads this channel's ring and its old frames are being dropped.
    Audio_AencTakePcm(s, dev, ch, pcm, n, ts);
    Audio_AoPlay(s, AO_SRC_AI, dev, ch, pcm, n);
  }
  // Wakes readers blocked in HI_MPI_AI_GetFrame. They run once the caller gives up the mutex.
  s.cv.notify_all();
}

double Audio_FramePeriodMs(const AiDevState &d) {
  return 1000.0 * d.attr.u32PtNumPerFrm / d.attr.u32SampleRate;
}

// Clock thread: delivers each device's frames when their period has passed.
void pthread_mpp_audio() {
  pthread_setname_np(pthread_self(), "mpp_audio");
  AudioState &s = Audio_State();
  std::unique_lock<std::mutex> lock(s.mu);
  for (;;) {
    double wait_ms = kIdleWaitMs;
    if (!s.manual_clock) {
      int64_t now = Clock_MonoMs();
      for (AUDIO_DEV dev = 0; dev < kAiDevNum; dev++) {
        AiDevState &d = s.ai[dev];
        if (!d.enabled) continue;
        double period = Audio_FramePeriodMs(d);
        // Whole periods passed since the start; the cast rounds down, so an unfinished period does
        // not count. With a 40 ms period, 100 ms after the start gives 2.
        HI_U64 due = (HI_U64)((double)(now - d.start_mono_ms) / period);
        // Skipping moves the frame number itself, so sequence numbers show a gap while time stamps
        // stay right. With due 100 and 10 frames delivered, the count jumps to 75 and frames 75 to
        // 99 follow.
        if (due > d.frames + kCatchUpMaxFrames) d.frames = due - kCatchUpMaxFrames;
        while (d.frames < due) Audio_DeliverFrame(s, dev);
        // Time until the next frame is complete: with 2 frames delivered at 40 ms each and 100 ms
        // elapsed, 3 * 40 - 100 = 20 ms. The floor of 1 ms below prevents a busy loop, and the
        // device with the earliest frame decides the sleep.
        double next = (double)d.start_mono_ms + (double)(d.frames + 1) * period - (double)now;
        wait_ms = std::min(wait_ms, std::max(next, 1.0));
      }
    }
    s.cv.wait_for(lock, std::chrono::microseconds((int64_t)(wait_ms * 1000.0)));
  }
}

// Call with the mutex held: that makes the test and the set of clock_started one step, so a second
// thread cannot be started. The new thread blocks on the mutex until the caller releases it.
void Audio_StartClock(AudioState &s) {
  if (s.clock_started) return;
  s.clock_started = true;
  // Runs for the life of the process, like the kit's own capture.
  std::thread(pthread_mpp_audio).detach();
}

HI_S32 Audio_CheckChn(AUDIO_DEV dev, AI_CHN chn) {
  if (dev < 0 || dev >= kAiDevNum) return AiErr(HI_ERR_INVALID_DEVID);
  if (chn < 0 || chn >= kAioChnMax) return AiErr(HI_ERR_INVALID_CHNID);
  return HI_SUCCESS;
}

// Needs the mutex. Queued frames are thrown away and the eventfd is closed, so a descriptor
// obtained from HI_MPI_AI_GetFd is no longer valid. The holding flag is left alone: a frame
// already handed out still has to be released, even after the channel is enabled again.
void Audio_DisableChnLocked(AudioState &s, AUDIO_DEV dev, AI_CHN chn) {
  AiChnState &c = s.ai[dev].chn[chn];
  if (!c.enabled) return;
  c.enabled = false;
  c.count = 0;
  c.head = 0;
  // A reader waiting in GetFrame compares this with the value it saw on entry, so it notices the
  // disable even if the channel was enabled again before it woke.
  c.generation++;
  Audio_QueueFdClose(&c.efd);
  s.cv.notify_all();
}

int Audio_ConsoleCmd(const std::vector<std::string> &w, std::string &out);

}  // namespace

AudioState &Audio_State() {
  // Initialization of a function-local static is thread-safe, so callers may race to be the first.
  static AudioState *s = [] {
    auto *st = new AudioState;  // process lifetime; the clock thread uses it until exit
    for (AUDIO_DEV d = 0; d < kAiDevNum; d++)
      for (AI_CHN c = 0; c < kAioChnMax; c++) st->ai[d].chn[c].tone_hz = Audio_DefaultTone(d, c);
    return st;
  }();
  return *s;
}

// In semaphore mode a read takes one from the count instead of clearing it, so one read matches
// one frame. Nonblocking keeps a read of an empty counter from stalling a thread that holds the
// mutex.
int Audio_QueueFdOpen() { return eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC); }
void Audio_QueueFdPost(int fd) {
  if (fd < 0) return;
  uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;  // cannot overflow: the count never exceeds the queue depth
}
void Audio_QueueFdTake(int fd) {
  if (fd < 0) return;
  uint64_t v;
  ssize_t n = read(fd, &v, sizeof v);
  (void)n;  // the count mirrors the queue, so a frame taken had a count
}
void Audio_QueueFdClose(int *fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

HI_S32 HI_MPI_AI_SetPubAttr(AUDIO_DEV dev, const AIO_ATTR_S *attr) {
  if (dev < 0 || dev >= kAiDevNum) return AiErr(HI_ERR_INVALID_DEVID);
  if (!attr) return AiErr(HI_ERR_NULL_PTR);
  if (attr->u32SoundMode != AUDIO_SOUND_MODE_MONO) return AiErr(HI_ERR_NOT_SUPPORT);
  if (!Audio_ValidAttr(*attr)) return AiErr(HI_ERR_ILLEGAL_PARAM);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AiDevState &d = s.ai[dev];
  // The format is frozen while the device runs, since ring sizes, frame offsets and the frame
  // period are derived from it.
  if (d.enabled) return AiErr(HI_ERR_NOT_PERM);
  d.attr = *attr;
  d.attr_set = true;
  Event_Write("mpp", "AI_SetPubAttr dev=%d rate=%u ptnum=%u chncnt=%u frmnum=%u", dev,
              attr->u32SampleRate, attr->u32PtNumPerFrm, attr->u32ChnCnt, attr->u32FrmNum);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_GetPubAttr(AUDIO_DEV dev, AIO_ATTR_S *attr) {
  if (dev < 0 || dev >= kAiDevNum) return AiErr(HI_ERR_INVALID_DEVID);
  if (!attr) return AiErr(HI_ERR_NULL_PTR);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.ai[dev].attr_set) return AiErr(HI_ERR_NOT_CONFIG);
  *attr = s.ai[dev].attr;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_Enable(AUDIO_DEV dev) {
  if (dev < 0 || dev >= kAiDevNum) return AiErr(HI_ERR_INVALID_DEVID);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AiDevState &d = s.ai[dev];
  if (!d.attr_set) return AiErr(HI_ERR_NOT_CONFIG);
  // A repeated enable must not reach the lines below, which would restart the frame numbers and
  // the time line under running channels.
  if (d.enabled) return HI_SUCCESS;
  struct timespec wall = Clock_WallSpec();
  d.enabled = true;
  d.start_mono_ms = Clock_MonoMs();
  // Time stamps count from this one wall-clock reading, while pacing uses the monotonic clock, so
  // a later change of the wall time does not disturb either.
  d.base_us = (HI_U64)wall.tv_sec * 1000000ull + (HI_U64)wall.tv_nsec / 1000;
  d.frames = 0;
  Audio_StartClock(s);
  s.cv.notify_all();
  Event_Write("mpp", "AI_Enable dev=%d", dev);
  return HI_SUCCESS;
}

// The attributes are kept, so the device can be enabled again without SetPubAttr, but its channels
// must each be enabled anew.
HI_S32 HI_MPI_AI_Disable(AUDIO_DEV dev) {
  if (dev < 0 || dev >= kAiDevNum) return AiErr(HI_ERR_INVALID_DEVID);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AiDevState &d = s.ai[dev];
  if (!d.enabled) return HI_SUCCESS;
  for (AI_CHN c = 0; c < kAioChnMax; c++) Audio_DisableChnLocked(s, dev, c);
  d.enabled = false;
  Event_Write("mpp", "AI_Disable dev=%d", dev);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_EnableChn(AUDIO_DEV dev, AI_CHN chn) {
  if (HI_S32 e = Audio_CheckChn(dev, chn)) return e;
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AiDevState &d = s.ai[dev];
  if (!d.enabled) return AiErr(HI_ERR_NOT_PERM);
  // Audio_CheckChn tests against the array size; this tests against the configured count, beyond
  // which Audio_DeliverFrame does not look.
  if (chn >= (AI_CHN)d.attr.u32ChnCnt) return AiErr(HI_ERR_INVALID_CHNID);
  AiChnState &c = d.chn[chn];
  if (c.enabled) return HI_SUCCESS;
  // Opened before any channel field is changed, so a failure leaves the channel disabled as it
  // was.
  int fd = Audio_QueueFdOpen();
  if (fd < 0) return AiErr(HI_ERR_NOMEM);
  c.depth = d.attr.u32FrmNum;
  // One flat buffer with slot i at i * ptnum: a depth of 5 with 320 samples per frame takes 1600
  // samples.
  c.ring.assign((size_t)c.depth * d.attr.u32PtNumPerFrm, 0);
  c.ring_ts.assign(c.depth, 0);
  c.ring_seq.assign(c.depth, 0);
  c.head = c.count = 0;
  c.efd = fd;
  c.enabled = true;
  Event_Write("mpp", "AI_EnableChn dev=%d chn=%d tone=%uHz", dev, chn, c.tone_hz);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_DisableChn(AUDIO_DEV dev, AI_CHN chn) {
  if (HI_S32 e = Audio_CheckChn(dev, chn)) return e;
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.ai[dev].chn[chn].enabled) return HI_SUCCESS;
  Audio_DisableChnLocked(s, dev, chn);
  Event_Write("mpp", "AI_DisableChn dev=%d chn=%d", dev, chn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_EnableReSmp(AUDIO_DEV dev, AI_CHN chn, const AUDIO_RESAMPLE_ATTR_S *attr) {
  if (HI_S32 e = Audio_CheckChn(dev, chn)) return e;
  if (!attr) return AiErr(HI_ERR_NULL_PTR);
  return AiErr(HI_ERR_NOT_SUPPORT);  // the inputs capture at the rate they are set to
}

// A negative timeout waits without limit, zero polls, and a positive one is in milliseconds. The
// mutex is released during the wait, so the channel state is checked again afterwards. The samples
// in the returned frame belong to the channel, not to the caller, who gives them back with
// HI_MPI_AI_ReleaseFrame.
HI_S32 HI_MPI_AI_GetFrame(AUDIO_DEV dev, AI_CHN chn, AUDIO_FRAME_S *frame, HI_S32 timeout_ms) {
  if (HI_S32 e = Audio_CheckChn(dev, chn)) return e;
  if (!frame) return AiErr(HI_ERR_NULL_PTR);
  AudioState &s = Audio_State();
  std::unique_lock<std::mutex> lock(s.mu);
  AiChnState &c = s.ai[dev].chn[chn];
  if (!c.enabled) return AiErr(HI_ERR_NOT_PERM);
  // There is a single held buffer per channel, so the previous frame must be released before
  // another can be fetched.
  if (c.holding) return AiErr(HI_ERR_BUSY);
  const uint64_t gen = c.generation;
  // The generation test ends the wait on a disable, which empties the queue and would otherwise
  // leave an unlimited wait hanging.
  auto ready = [&] { return c.generation != gen || c.count > 0; };
  if (timeout_ms < 0) {
    s.cv.wait(lock, ready);
  } else if (timeout_ms > 0) {
    s.cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
  if (c.generation != gen || !c.enabled) return AiErr(HI_ERR_NOT_PERM);
  if (c.count == 0) return AiErr(HI_ERR_BUF_EMPTY);
  const HI_U32 n = s.ai[dev].attr.u32PtNumPerFrm;
  // Copied out of the ring because the clock thread may overwrite this slot once head has moved
  // on.
  std::memcpy(c.held, &c.ring[(size_t)c.head * n], n * sizeof(int16_t));
  *frame = AUDIO_FRAME_S{};
  frame->u32BitWidth = AUDIO_BIT_WIDTH_16;
  frame->u32SoundMode = AUDIO_SOUND_MODE_MONO;
  frame->pVirAddr[0] = c.held;
  frame->u64TimeStamp = c.ring_ts[c.head];
  frame->u32Seq = c.ring_seq[c.head];
  frame->u32Len = n * (HI_U32)sizeof(int16_t);
  c.head = (c.head + 1) % c.depth;
  c.count--;
  // Keeps the eventfd count equal to c.count, so polling the descriptor shows readable just while
  // frames are queued.
  Audio_QueueFdTake(c.efd);
  c.holding = true;
  return HI_SUCCESS;
}

// Works on a disabled channel too, so a frame fetched before the disable can still be returned.
// The buffer address identifies the frame; a frame from another channel is refused.
HI_S32 HI_MPI_AI_ReleaseFrame(AUDIO_DEV dev, AI_CHN chn, const AUDIO_FRAME_S *frame) {
  if (HI_S32 e = Audio_CheckChn(dev, chn)) return e;
  if (!frame) return AiErr(HI_ERR_NULL_PTR);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AiChnState &c = s.ai[dev].chn[chn];
  if (!c.holding) return AiErr(HI_ERR_NOT_PERM);
  if (frame->pVirAddr[0] != c.held) return AiErr(HI_ERR_ILLEGAL_PARAM);
  c.holding = false;
  return HI_SUCCESS;
}

// Returns -1 for a bad or disabled channel instead of an error code. The channel keeps ownership
// and closes the descriptor on disable, so callers must not close it.
HI_S32 HI_MPI_AI_GetFd(AUDIO_DEV dev, AI_CHN chn) {
  if (Audio_CheckChn(dev, chn) != HI_SUCCESS) return -1;
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  const AiChnState &c = s.ai[dev].chn[chn];
  return c.enabled ? c.efd : -1;
}

// Returns inputs, outputs and codecs to their defaults under one lock. The clock thread keeps
// running and clock_started stays set; with no device enabled the thread just idles.
void MppAudio_Reset() {
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  for (AUDIO_DEV d = 0; d < kAiDevNum; d++) {
    for (AI_CHN c = 0; c < kAioChnMax; c++) {
      Audio_DisableChnLocked(s, d, c);
      AiChnState &ch = s.ai[d].chn[c];
      // Cleared here because disabling a channel leaves it set. A frame still out with a caller
      // can no longer be released after this.
      ch.holding = false;
      ch.tone_hz = Audio_DefaultTone(d, c);
      ch.amplitude = kAudioDefaultAmplitude;
    }
    s.ai[d].enabled = false;
    s.ai[d].attr_set = false;
  }
  Audio_ResetOutputs(s);
  Audio_ResetCodecs(s);
  s.manual_clock = false;
  s.stats = MppAudioStats{};
  s.cv.notify_all();
}

void MppAudio_SetManualClock(int on) {
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.manual_clock = on != 0;
  // Back on the real clock, devices continue from now rather than catching up.
  if (!s.manual_clock) {
    int64_t now = Clock_MonoMs();
    for (auto &d : s.ai) {
      if (d.enabled)
        d.start_mono_ms = now - (int64_t)((double)d.frames * Audio_FramePeriodMs(d));
    }
  }
  s.cv.notify_all();
}

// Delivers the given number of frames on each enabled device, in rounds of one per device. Returns
// 0 unless the manual clock is on. Readers cannot run in between because the lock is held
// throughout: 8 frames into an empty queue of depth 5 lose the 3 oldest.
int MppAudio_Advance(int frames) {
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.manual_clock || frames < 0) return 0;
  for (int i = 0; i < frames; i++) {
    for (AUDIO_DEV d = 0; d < kAiDevNum; d++) {
      if (s.ai[d].enabled) Audio_DeliverFrame(s, d);
    }
  }
  return 1;
}

// Also works on a channel that is not enabled, and the setting outlasts disable and enable until
// MppAudio_Reset. A running channel changes with its next frame.
int MppAudio_SetTone(AUDIO_DEV dev, AI_CHN chn, HI_U32 hz, HI_U32 amplitude) {
  if (Audio_CheckChn(dev, chn) != HI_SUCCESS) return 0;
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.ai[dev].chn[chn].tone_hz = hz;
  s.ai[dev].chn[chn].amplitude = std::min<HI_U32>(amplitude, 32767);
  return 1;
}

HI_U32 MppAudio_ToneHz(AUDIO_DEV dev, AI_CHN chn) {
  if (Audio_CheckChn(dev, chn) != HI_SUCCESS) return 0;
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.ai[dev].chn[chn].tone_hz;
}

MppAudioStats MppAudio_GetStats() {
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.stats;
}

namespace {

// Nine digits at most, so the value stays below 2^31: std::stoul cannot throw on range, and the
// later casts to signed device and channel numbers cannot turn negative.
int Audio_ParseU32(const std::string &t, HI_U32 *v) {
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  *v = (HI_U32)std::stoul(t);
  return 1;
}

int Audio_ConsoleCmd(const std::vector<std::string> &w, std::string &out) {
  if (w.size() >= 2 && w[1] == "stats") {
    MppAudioStats st = MppAudio_GetStats();
    out = "ai_frames " + std::to_string(st.ai_frames) + "\nai_dropped " +
          std::to_string(st.ai_dropped) + "\naenc_frames " + std::to_string(st.aenc_frames) +
          "\naenc_dropped " + std::to_string(st.aenc_dropped) + "\nadec_frames " +
          std::to_string(st.adec_frames) + "\nadec_damaged " + std::to_string(st.adec_damaged) +
          "\nao_samples " + std::to_string(st.ao_samples);
    return 1;
  }
  HI_U32 dev, chn, hz, amp = kAudioDefaultAmplitude;
  // The && chain parses the arguments before MppAudio_SetTone uses them, and that call checks the
  // device and channel range. Any failure falls through to the usage text.
  if ((w.size() == 5 || w.size() == 6) && w[1] == "tone" && Audio_ParseU32(w[2], &dev) &&
      Audio_ParseU32(w[3], &chn) && Audio_ParseU32(w[4], &hz) &&
      (w.size() == 5 || Audio_ParseU32(w[5], &amp)) && hz < 100000 &&
      MppAudio_SetTone((AUDIO_DEV)dev, (AI_CHN)chn, hz, amp)) {
    return 1;
  }
  out = "usage: audio tone <dev> <chn> <hz> [amplitude] | audio stats";
  return 0;
}

}  // namespace

void MppAudio_RegisterConsole() {
  Console_Register("audio",
                   "audio tone <dev> <chn> <hz> [amp]: tone of an audio input (0 Hz silence); "
                   "audio stats: frame counters",
                   Audio_ConsoleCmd);
}
