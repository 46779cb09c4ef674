// Shared state of the host audio simulation: input devices and their tone
// generators, output channels with their WAV files, encoder and decoder
// channels. One record for the process, guarded by one mutex; entered by
// the callers of the kit functions and by the audio clock thread. Nothing
// here blocks while holding the mutex except short file writes.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mpp_audio_api.h"
#include "platform/voice_codec.h"
#include "platform/wav_file.h"

constexpr HI_U32 kAudioDefaultAmplitude = 8000;
constexpr HI_U32 kAencBufMax = 64;  // encoded frames buffered per encoder channel

struct AiChnState {
  bool enabled = false;            // HI_MPI_AI_EnableChn done
  int efd = -1;                    // eventfd semaphore: its count == queued frames
  HI_U32 tone_hz = 0;              // generator frequency, 0 = silence
  HI_U32 amplitude = kAudioDefaultAmplitude;
  std::vector<int16_t> ring;       // depth frames of ptnum samples
  std::vector<HI_U64> ring_ts;     // time stamp per slot, microseconds
  std::vector<HI_U32> ring_seq;    // frame number per slot
  HI_U32 depth = 0, head = 0, count = 0;  // oldest slot, frames queued
  int16_t held[kAioPtNumMax] = {};  // frame handed out by GetFrame
  bool holding = false;            // held is out with the caller
  uint64_t generation = 0;         // bumped on disable, wakes waiters
};

struct AiDevState {
  bool attr_set = false;
  AIO_ATTR_S attr{};
  bool enabled = false;
  int64_t start_mono_ms = 0;       // monotonic time of HI_MPI_AI_Enable
  HI_U64 base_us = 0;              // wall time of HI_MPI_AI_Enable, microseconds
  HI_U64 frames = 0;               // frames delivered since enable
  AiChnState chn[kAioChnMax];
};

enum AoSource { AO_SRC_NONE = 0, AO_SRC_AI = 1, AO_SRC_ADEC = 2 };

struct AoChnState {
  bool enabled = false;
  AoSource src = AO_SRC_NONE;      // bound source
  HI_S32 src_dev = 0, src_chn = 0; // input (dev, chn) or decoder channel in src_chn
  WavFile wav;                     // open while enabled
};

struct AoDevState {
  bool attr_set = false;
  AIO_ATTR_S attr{};
  bool enabled = false;
  AoChnState chn[kAioChnMax];
};

struct AencChnState {
  bool created = false;
  HI_U32 type = 0;                 // payload type
  int efd = -1;                    // eventfd semaphore: its count == queued frames
  bool bound = false;              // bound to an input channel
  HI_S32 ai_dev = 0, ai_chn = 0;
  VoiceCodecState coder{};
  std::vector<uint8_t> ring;       // depth frames of kVoiceFrameBytes
  std::vector<HI_U64> ring_ts;
  std::vector<HI_U32> ring_seq;
  HI_U32 depth = 0, head = 0, count = 0;
  HI_U32 seq = 0;                  // next frame number
  uint8_t held[kVoiceFrameBytes] = {};
  bool holding = false;
  uint64_t generation = 0;
};

struct AdecChnState {
  bool created = false;
  HI_U32 type = 0;
  VoiceCodecState coder{};
};

struct AudioState {
  std::mutex mu;                   // guards everything below
  std::condition_variable cv;      // frames queued, channels gone, clock changes
  AiDevState ai[kAiDevNum];
  AoDevState ao[kAoDevNum];
  AencChnState aenc[kAencChnNum];
  AdecChnState adec[kAdecChnNum];
  bool manual_clock = false;       // frames only from MppAudio_Advance
  bool clock_started = false;      // clock thread exists
  MppAudioStats stats{};
};

// The process's audio record, allocated on first use and never freed.
AudioState &Audio_State();

// Under the mutex: hands one captured input frame to the encoder channels
// and output channels bound to input (dev, chn).
void Audio_AencTakePcm(AudioState &s, AUDIO_DEV dev, AI_CHN chn, const int16_t *pcm, HI_U32 n,
                       HI_U64 ts_us);
void Audio_AoPlay(AudioState &s, AoSource src, HI_S32 src_dev, HI_S32 src_chn,
                  const int16_t *pcm, size_t n);
// Under the mutex: back to power-on state.
void Audio_ResetOutputs(AudioState &s);
void Audio_ResetCodecs(AudioState &s);

// Eventfd counting the frames of a queue.
int Audio_QueueFdOpen();
void Audio_QueueFdPost(int fd);
void Audio_QueueFdTake(int fd);
void Audio_QueueFdClose(int *fd);
