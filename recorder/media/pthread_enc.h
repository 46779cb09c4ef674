// Encoder thread and encoder channels: H.264 groups with a main and a second
// stream per video input, audio encoder channels, the rebuild of the video
// channels after a settings change, frame-rate/bit-rate changes in place and
// instant I-frames.
#pragma once
#include <cstdint>

#include "platform/mpp_video_api.h"

// Kinds of Enc_SetParam.
enum : int { VIDEO_MAIN_STREAM = 0, VIDEO_MINOR_STREAM = 1, AUDIO_IN = 2, AUDIO_LINE_IN = 3 };

// Audio input device of the line inputs and of the talk (line-in) input.
constexpr int ENC_AI_DEV_LINE = 1;
constexpr int ENC_AI_DEV_TALK = 0;
// Access units larger than the fetch array make it grow up to this many
// packs; larger ones are fetched into a temporary array and dropped.
constexpr uint32_t ENC_FETCH_PACKS = 128;
constexpr uint32_t ENC_FETCH_PACKS_MAX = 4096;

// *out = the System section's video standard (1 PAL, 0 NTSC).
void Enc_GetVideoType(uint32_t *out);

// Builds the channels of one kind (VIDEO_MAIN_STREAM ...). Video kinds stop
// at the first channel that cannot be built (-1). Result 0 / -1.
[[nodiscard]] int Enc_SetParam(int kind);
// Group `group` bound to (vi_dev, vi_chn) for a main stream, channel
// `channel` created with attr, registered and receiving. 0 / -1.
[[nodiscard]] int Enc_CreateVencChn(int group, int channel, int vi_dev, int vi_chn,
                                    const VENC_CHN_ATTR_S *attr);
// Removes group's second stream (N + channel), main stream and the group.
[[nodiscard]] int Enc_DestroyVencChn(int group, int channel);
// Bit rate, frame rate and GOP of a running H.264 channel; nothing changes
// when the quality or level is unknown (-1). 0 / -1.
[[nodiscard]] int Enc_SetBitRate(int main_stream, int channel, uint32_t quality, int size_class,
                                 uint32_t level);
// Next picture of main stream `channel` an I-frame. 0 / -1.
int Enc_RequestIFrame(int channel);
// Audio encoder channel aenc_chn for payload (49 the voice coder) bound to
// audio input (ai_dev, ai_chn). 0, -1 unknown payload, or the kit's code.
int Enc_AudioEncStart(int ai_dev, int ai_chn, int aenc_chn, uint32_t payload);

// Rebuilds every video encoder channel from the current settings while the
// encoder thread is paused. Locks, in this order: EncPause = 1 and a wait of
// at most half a second for the thread to leave its fetch, the record-ring
// semaphore, the network-ring semaphore, EncParamMutex, ShmMutex; released
// in reverse, then EncPause = 0. Called by the settings saves. 0 / -1.
[[nodiscard]] int Enc_RebuildVideoChannels();
// The same, calling between(ctx) under all the locks after the old channels
// are gone and before the new ones are set up from the settings (the
// settings change stores its values there). between may be null. Before
// the encoder has started there is nothing to rebuild: between runs under
// EncParamMutex alone.
[[nodiscard]] int Enc_RebuildVideoChannelsWith(void (*between)(void *ctx), void *ctx);

// Media system, video inputs and audio inputs the encoders need, set up
// only when start-up left them off (a start-up whose video set-up does not
// run them); nothing is touched once the media system runs.
void Enc_PrepareMedia();

// The encoder thread: Enc_Start, then Enc_ServePass until a stop request.
void *pthread_enc(void *);
// Start of the thread: ShmMutex ready, channels of all four kinds, the
// snapshot channel, descriptors, fetch array; EncPause 0, EncInitOK 1.
// 0 / -1 (message printed, EncInitOK stays 0).
[[nodiscard]] int Enc_Start();
// One pass: waits at most wait_ms for ready encoders (video only while
// EncPause is 0) and fetches one stream per ready channel, video first.
// Result the number of streams handed to the rings.
int Enc_ServePass(int wait_ms);

// ---- Observation and test controls ----
struct EncFetchStats {
  uint64_t video;          // video streams fetched
  uint64_t audio;          // audio frames fetched
  uint64_t grown;          // times the fetch array grew
  uint64_t dropped_large;  // access units dropped for their pack count
  uint64_t passes;         // passes begun
};
EncFetchStats Enc_GetFetchStats();
// Fetch array size at the next Enc_Start and its growth limit.
void Enc_SetFetchPackLimits(uint32_t initial, uint32_t max);
// Called with the name of each lock step of Enc_RebuildVideoChannels.
void Enc_SetLockTrace(void (*trace)(const char *step));
