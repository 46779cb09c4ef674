// Audio half of the media-processor interface: audio input (AI), audio
// output (AO), audio encoder (AENC) and audio decoder (ADEC) channels, our own
// declarations shaped as the recorder's media code calls them. The host
// implementation (platform/host/mpp/audio_*.cpp) simulates line inputs with tones,
// codes them in the voice format of platform/voice_codec.h and plays outputs
// into WAV files under the root. Kit calls return HI_SUCCESS or an error code
// from Mpp_ErrCode; they are safe from any thread.
#pragma once
#include <cstddef>
#include <string>

#include "platform/mpp_types.h"

typedef HI_S32 AUDIO_DEV;
typedef HI_S32 AI_CHN;
typedef HI_S32 AO_CHN;
typedef HI_S32 AENC_CHN;
typedef HI_S32 ADEC_CHN;

// Audio payload types (kit numbering).
enum : HI_U32 {
  AUDIO_PT_G711A = 19,
  AUDIO_PT_G711U = 20,
  AUDIO_PT_G726 = 21,
  AUDIO_PT_LPCM = 23,
  AUDIO_PT_AAC = 37,
  AUDIO_PT_ADPCM = 49,  // the recorder's voice format, the only one coded here
  AUDIO_PT_AMR = 1001,
};

// Limits of the kit.
constexpr AUDIO_DEV kAiDevNum = 2;     // 0 talk microphone, 1 camera audio inputs
constexpr AUDIO_DEV kAoDevNum = 2;
constexpr HI_S32 kAioChnMax = 16;      // channels per device
constexpr HI_S32 kAencChnNum = 32;
constexpr HI_S32 kAdecChnNum = 32;
constexpr HI_U32 kAioPtNumMax = 2048;  // samples per frame
constexpr HI_U32 kAioFrmNumMax = 50;   // frames buffered per channel

// Attribute codes.
enum : HI_U32 { AUDIO_BIT_WIDTH_8 = 0, AUDIO_BIT_WIDTH_16 = 1 };
enum : HI_U32 { AUDIO_SOUND_MODE_MONO = 0, AUDIO_SOUND_MODE_STEREO = 1 };

// Attributes of an audio input or output device, in the kit's field order.
struct AIO_ATTR_S {
  HI_U32 u32SampleRate;   // samples per second (8000)
  HI_U32 u32BitWidth;     // AUDIO_BIT_WIDTH_16
  HI_U32 u32WorkMode;     // interface mode of the codec chip (1)
  HI_U32 u32SoundMode;    // AUDIO_SOUND_MODE_MONO
  HI_U32 u32ExFlag;       // sample extension (1)
  HI_U32 u32FrmNum;       // frames buffered per channel (30)
  HI_U32 u32PtNumPerFrm;  // samples per frame (320)
  HI_U32 u32ChnCnt;       // channels of the device (2 or 16)
  HI_U32 u32ClkSel;       // clock selection (0)
};

// Resampling request {input samples per frame, input rate, type}.
struct AUDIO_RESAMPLE_ATTR_S {
  HI_U32 u32InPointNum;
  HI_U32 u32InSampleRate;
  HI_U32 u32ReSampleType;
};

// One frame of PCM samples, handed out by HI_MPI_AI_GetFrame and valid until
// HI_MPI_AI_ReleaseFrame.
struct AUDIO_FRAME_S {
  HI_U32 u32BitWidth;     // AUDIO_BIT_WIDTH_16
  HI_U32 u32SoundMode;    // AUDIO_SOUND_MODE_MONO
  HI_VOID *pVirAddr[2];   // [0] the samples (int16), [1] null (mono)
  HI_U64 u64TimeStamp;    // capture time of the first sample, microseconds
  HI_U32 u32Seq;          // frame number since the device was enabled
  HI_U32 u32Len;          // bytes at pVirAddr[0]
};

// One encoded audio frame (AENC output, ADEC input).
struct AUDIO_STREAM_S {
  HI_U8 *pStream;        // the frame
  HI_U32 u32PhyAddr;     // 0 on the host
  HI_U32 u32Len;         // bytes
  HI_U64 u64TimeStamp;   // microseconds
  HI_U32 u32Seq;         // frame number of the channel
};

// Encoder channel attributes: {payload type, buffered frames, payload record}.
struct AENC_CHN_ATTR_S {
  HI_U32 enType;      // AUDIO_PT_*
  HI_U32 u32BufSize;  // frames buffered (30)
  HI_VOID *pValue;    // payload-specific record, e.g. AENC_ATTR_ADPCM_S
};
struct AENC_ATTR_ADPCM_S {
  HI_U32 enADPCMType;  // 0: the voice coder
};

// Decoder channel attributes: {payload type, buffered frames, mode, record}.
struct ADEC_CHN_ATTR_S {
  HI_U32 enType;      // AUDIO_PT_*
  HI_U32 u32BufSize;  // frames buffered (5)
  HI_U32 enMode;      // 0 packet mode, 1 stream mode
  HI_VOID *pValue;    // payload-specific record, e.g. ADEC_ATTR_ADPCM_S
};
struct ADEC_ATTR_ADPCM_S {
  HI_U32 enADPCMType;  // 0: the voice coder
};

// Audio input.
HI_S32 HI_MPI_AI_SetPubAttr(AUDIO_DEV dev, const AIO_ATTR_S *attr);
HI_S32 HI_MPI_AI_GetPubAttr(AUDIO_DEV dev, AIO_ATTR_S *attr);
HI_S32 HI_MPI_AI_Enable(AUDIO_DEV dev);
HI_S32 HI_MPI_AI_Disable(AUDIO_DEV dev);
HI_S32 HI_MPI_AI_EnableChn(AUDIO_DEV dev, AI_CHN chn);
HI_S32 HI_MPI_AI_DisableChn(AUDIO_DEV dev, AI_CHN chn);
HI_S32 HI_MPI_AI_EnableReSmp(AUDIO_DEV dev, AI_CHN chn, const AUDIO_RESAMPLE_ATTR_S *attr);
// Takes the oldest buffered frame: timeout_ms -1 waits, 0 polls, >0 waits at
// most that long (HI_ERR_BUF_EMPTY when nothing came). One frame per channel
// may be held at a time.
HI_S32 HI_MPI_AI_GetFrame(AUDIO_DEV dev, AI_CHN chn, AUDIO_FRAME_S *frame, HI_S32 timeout_ms);
HI_S32 HI_MPI_AI_ReleaseFrame(AUDIO_DEV dev, AI_CHN chn, const AUDIO_FRAME_S *frame);
// Descriptor readable while the channel has a frame buffered; -1 on failure.
HI_S32 HI_MPI_AI_GetFd(AUDIO_DEV dev, AI_CHN chn);

// Audio output. A channel plays one source at a time: an input channel or a
// decoder channel; a second bind is refused with HI_ERR_EXIST.
HI_S32 HI_MPI_AO_SetPubAttr(AUDIO_DEV dev, const AIO_ATTR_S *attr);
HI_S32 HI_MPI_AO_GetPubAttr(AUDIO_DEV dev, AIO_ATTR_S *attr);
HI_S32 HI_MPI_AO_Enable(AUDIO_DEV dev);
HI_S32 HI_MPI_AO_Disable(AUDIO_DEV dev);
HI_S32 HI_MPI_AO_EnableChn(AUDIO_DEV dev, AO_CHN chn);
HI_S32 HI_MPI_AO_DisableChn(AUDIO_DEV dev, AO_CHN chn);
HI_S32 HI_MPI_AO_EnableReSmp(AUDIO_DEV dev, AO_CHN chn, const AUDIO_RESAMPLE_ATTR_S *attr);
HI_S32 HI_MPI_AO_BindAi(AUDIO_DEV ao_dev, AO_CHN ao_chn, AUDIO_DEV ai_dev, AI_CHN ai_chn);
HI_S32 HI_MPI_AO_UnBindAi(AUDIO_DEV ao_dev, AO_CHN ao_chn, AUDIO_DEV ai_dev, AI_CHN ai_chn);
HI_S32 HI_MPI_AO_BindAdec(AUDIO_DEV ao_dev, AO_CHN ao_chn, ADEC_CHN adec_chn);
HI_S32 HI_MPI_AO_UnBindAdec(AUDIO_DEV ao_dev, AO_CHN ao_chn, ADEC_CHN adec_chn);

// Audio encoder.
HI_S32 HI_MPI_AENC_CreateChn(AENC_CHN chn, const AENC_CHN_ATTR_S *attr);
HI_S32 HI_MPI_AENC_DestroyChn(AENC_CHN chn);
HI_S32 HI_MPI_AENC_BindAi(AENC_CHN chn, AUDIO_DEV ai_dev, AI_CHN ai_chn);
HI_S32 HI_MPI_AENC_UnBindAi(AENC_CHN chn, AUDIO_DEV ai_dev, AI_CHN ai_chn);
// Descriptor readable while the channel has an encoded frame; -1 on failure.
HI_S32 HI_MPI_AENC_GetFd(AENC_CHN chn);
// Takes the oldest encoded frame (block HI_TRUE waits for one); the data stay
// valid until HI_MPI_AENC_ReleaseStream. One frame may be held at a time.
HI_S32 HI_MPI_AENC_GetStream(AENC_CHN chn, AUDIO_STREAM_S *stream, HI_BOOL block);
// The same call under the name the encoder thread uses (blocking flag 1 waits).
HI_S32 MPI_AENC_ReadBufPhy2Vir(AENC_CHN chn, AUDIO_STREAM_S *stream, HI_S32 block);
HI_S32 HI_MPI_AENC_ReleaseStream(AENC_CHN chn, const AUDIO_STREAM_S *stream);

// Audio decoder. Input is whole voice frames (a packet may hold several);
// decoded samples go to the output channel bound to the decoder.
HI_S32 HI_MPI_ADEC_CreateChn(ADEC_CHN chn, const ADEC_CHN_ATTR_S *attr);
HI_S32 HI_MPI_ADEC_DestroyChn(ADEC_CHN chn);
HI_S32 HI_MPI_ADEC_SendStream(ADEC_CHN chn, const AUDIO_STREAM_S *stream, HI_BOOL block);

// ---- Host simulation controls (not part of the kit) ----

// Power-on state: every device disabled, every channel destroyed, the real
// clock back, default tones, output files closed.
void MppAudio_Reset();
// Manual clock: no frames flow by themselves; MppAudio_Advance delivers
// frames on every enabled input. Off (the default): inputs deliver in real
// time, one frame per frame period, paced by the monotonic clock.
void MppAudio_SetManualClock(int on);
// Manual clock only: delivers `frames` frames on every enabled input device
// (with what follows from them: encoder and output channels). Result 1, 0
// when the manual clock is off.
int MppAudio_Advance(int frames);
// Tone of one input channel: frequency in Hz (0 = silence) and peak
// amplitude. Defaults: device 1 channel c 400 + 200 c Hz (400, 600, 800,
// 1000 for the four camera inputs), device 0 (talk microphone) channel c
// 1500 + 200 c Hz, amplitude 8000. Result 1, 0 for a bad device or channel.
int MppAudio_SetTone(AUDIO_DEV dev, AI_CHN chn, HI_U32 hz, HI_U32 amplitude);
HI_U32 MppAudio_ToneHz(AUDIO_DEV dev, AI_CHN chn);
// File into which output channel (dev, chn) plays: <root>/board/audio_out_<dev>.wav
// for channel 0, audio_out_<dev>_<chn>.wav for others.
std::string MppAudio_WavPath(AUDIO_DEV dev, AO_CHN chn);
// Counters of the simulation (frames lost because a consumer fell behind or
// a packet was damaged), for tests and the console.
struct MppAudioStats {
  HI_U64 ai_frames;          // frames captured on all input channels
  HI_U64 ai_dropped;         // input frames overwritten before they were taken
  HI_U64 aenc_frames;        // frames encoded
  HI_U64 aenc_dropped;       // encoded frames overwritten before they were taken
  HI_U64 adec_frames;        // frames decoded
  HI_U64 adec_damaged;       // packets refused as damaged
  HI_U64 ao_samples;         // samples written to output files
};
MppAudioStats MppAudio_GetStats();
// Registers the console command "audio" (tone setting, statistics).
void MppAudio_RegisterConsole();
