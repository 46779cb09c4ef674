// Audio encoder and decoder channels of the host media processor, both in
// the voice format (payload type 49, 168-byte frames of 320 samples). An
// encoder channel codes every frame of its bound input into a queue that its
// descriptor reports; a decoder channel decodes the packets it is sent into
// the output channel bound to it. Entered by kit callers and the audio clock
// thread. A damaged packet is refused whole from its first bad frame on.
#include <chrono>
#include <cstring>

#include "platform/eventlog.h"
#include "platform/host/mpp/audio_internal.h"

namespace {

// Runs captured sound through per-channel encoder queues and sent packets through decoders to the
// outputs. Audio_AencTakePcm codes each frame into a ring, and a reader takes the oldest one,
// holds it, and must release it before taking another. Decoding has no queue: a sent packet is
// decoded and passed to the output within the call. Channel state lives in the shared audio state
// under its one mutex; the helpers that receive that state as a parameter do not lock it, so their
// callers must hold it. An encoder channel has to be created before it can be bound.
HI_S32 AencErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_AENC, code); }
HI_S32 AdecErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_ADEC, code); }

// 48 frames are 8064 bytes and 49 would be 8232, so the whole-frame check makes 8064 the real
// maximum.
constexpr HI_U32 kAdecPacketMax = 8192;  // largest packet accepted (48 frames)

// Must pass before the number is used as an index; the type is signed, so negative values are
// tested as well.
bool Aenc_ValidChn(AENC_CHN chn) { return chn >= 0 && chn < kAencChnNum; }
bool Adec_ValidChn(ADEC_CHN chn) { return chn >= 0 && chn < kAdecChnNum; }

// Caller holds the mutex. The held frame and its flag are left alone, so a reader can still use
// and release a frame it took before the channel went away.
void Aenc_DestroyLocked(AudioState &s, AencChnState &c) {
  c.created = false;
  c.bound = false;
  c.count = c.head = 0;
  // Tells a blocked reader that its channel is gone even when a new one is created under the same
  // number before the reader gets the mutex back.
  c.generation++;
  Audio_QueueFdClose(&c.efd);
  s.cv.notify_all();
}

void Adec_DestroyLocked(AudioState &s, ADEC_CHN chn) {
  s.adec[chn].created = false;
  // The decoder is gone: outputs that played it fall silent and are free.
  for (auto &d : s.ao)
    for (auto &c : d.chn)
      if (c.src == AO_SRC_ADEC && c.src_chn == chn) c.src = AO_SRC_NONE;
}

}  // namespace

void Audio_AencTakePcm(AudioState &s, AUDIO_DEV dev, AI_CHN chn, const int16_t *pcm, HI_U32 n,
                       HI_U64 ts_us) {
  // Several encoders may be bound to the same input; each codes the frame with its own coder into
  // its own ring.
  for (auto &c : s.aenc) {
    if (!c.created || !c.bound || c.ai_dev != dev || c.ai_chn != chn) continue;
    if (n != kVoiceFrameSamples) {  // only 320-sample frames can be coded
      s.stats.aenc_dropped++;
      continue;
    }
    HI_U32 slot;
    // With depth 4, head 1 and count 4, the new frame goes into slot 1 and head moves to 2. The
    // count does not change, so the descriptor is not posted again and keeps matching the number
    // of queued frames.
    if (c.count == c.depth) {  // the reader fell behind: the oldest frame is lost
      slot = c.head;
      c.head = (c.head + 1) % c.depth;
      s.stats.aenc_dropped++;
    } else {
      // First free slot after the queued ones: depth 4, head 3 and count 2 give 5 % 4 = 1.
      slot = (c.head + c.count) % c.depth;
      c.count++;
      Audio_QueueFdPost(c.efd);
    }
    int ok = Voice_EncodeFrame(&c.coder, pcm, n, &c.ring[(size_t)slot * kVoiceFrameBytes],
                               kVoiceFrameBytes);
    (void)ok;  // cannot fail: the sample count and the slot size are checked above
    c.ring_ts[slot] = ts_us;
    // Numbers are given when a frame is coded, so a reader sees overwritten frames as a gap: if 5
    // and 6 are lost, 7 follows 4. Frames refused for their size use no number.
    c.ring_seq[slot] = c.seq++;
    s.stats.aenc_frames++;
  }
}

void Audio_ResetCodecs(AudioState &s) {
  for (auto &c : s.aenc) {
    Aenc_DestroyLocked(s, c);
    // Unlike a plain destroy, a reset also forgets a frame that is still held, so releasing it
    // afterwards is refused.
    c.holding = false;
  }
  for (ADEC_CHN i = 0; i < kAdecChnNum; i++) Adec_DestroyLocked(s, i);
}

HI_S32 HI_MPI_AENC_CreateChn(AENC_CHN chn, const AENC_CHN_ATTR_S *attr) {
  if (!Aenc_ValidChn(chn)) return AencErr(HI_ERR_INVALID_CHNID);
  if (!attr) return AencErr(HI_ERR_NULL_PTR);
  if (attr->enType != AUDIO_PT_ADPCM) return AencErr(HI_ERR_NOT_SUPPORT);
  // Zero has to be refused because ring positions are taken modulo the depth.
  if (attr->u32BufSize < 1 || attr->u32BufSize > kAencBufMax) return AencErr(HI_ERR_ILLEGAL_PARAM);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AencChnState &c = s.aenc[chn];
  if (c.created) return AencErr(HI_ERR_EXIST);
  // Opened before the channel is changed, so a failure here leaves it as it was.
  int fd = Audio_QueueFdOpen();
  if (fd < 0) return AencErr(HI_ERR_NOMEM);
  c.type = attr->enType;
  c.depth = attr->u32BufSize;
  // One flat block with a fixed slot per frame: a depth of 10 takes 1680 bytes, and slot 3 begins
  // at byte 504.
  c.ring.assign((size_t)c.depth * kVoiceFrameBytes, 0);
  c.ring_ts.assign(c.depth, 0);
  c.ring_seq.assign(c.depth, 0);
  c.head = c.count = 0;
  c.seq = 0;
  c.efd = fd;
  c.bound = false;
  Voice_EncReset(&c.coder);
  c.created = true;
  Event_Write("mpp", "AENC_CreateChn chn=%d pt=%u buf=%u", chn, attr->enType, attr->u32BufSize);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AENC_DestroyChn(AENC_CHN chn) {
  if (!Aenc_ValidChn(chn)) return AencErr(HI_ERR_INVALID_CHNID);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AencChnState &c = s.aenc[chn];
  if (!c.created) return AencErr(HI_ERR_UNEXIST);
  Aenc_DestroyLocked(s, c);
  Event_Write("mpp", "AENC_DestroyChn chn=%d", chn);
  return HI_SUCCESS;
}

// Checks the input's format only if its attributes are already set; for an input configured later,
// frames of another size are dropped as they arrive. A bound channel must be unbound before it can
// take another input.
HI_S32 HI_MPI_AENC_BindAi(AENC_CHN chn, AUDIO_DEV ai_dev, AI_CHN ai_chn) {
  if (!Aenc_ValidChn(chn)) return AencErr(HI_ERR_INVALID_CHNID);
  if (ai_dev < 0 || ai_dev >= kAiDevNum || ai_chn < 0 || ai_chn >= kAioChnMax)
    return AencErr(HI_ERR_ILLEGAL_PARAM);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AencChnState &c = s.aenc[chn];
  if (!c.created) return AencErr(HI_ERR_UNEXIST);
  if (c.bound) return AencErr(HI_ERR_EXIST);
  const AiDevState &d = s.ai[ai_dev];
  // The voice coder takes 320-sample frames of 8000 Hz and nothing else.
  if (d.attr_set && (d.attr.u32SampleRate != kVoiceSampleRate ||
                     d.attr.u32PtNumPerFrm != kVoiceFrameSamples))
    return AencErr(HI_ERR_ILLEGAL_PARAM);
  c.bound = true;
  c.ai_dev = ai_dev;
  c.ai_chn = ai_chn;
  Event_Write("mpp", "AENC_BindAi chn=%d ai=%d/%d", chn, ai_dev, ai_chn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AENC_UnBindAi(AENC_CHN chn, AUDIO_DEV ai_dev, AI_CHN ai_chn) {
  if (!Aenc_ValidChn(chn)) return AencErr(HI_ERR_INVALID_CHNID);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AencChnState &c = s.aenc[chn];
  if (!c.created || !c.bound || c.ai_dev != ai_dev || c.ai_chn != ai_chn)
    return AencErr(HI_ERR_UNEXIST);
  // Only stops new frames; those already queued can still be read.
  c.bound = false;
  Event_Write("mpp", "AENC_UnBindAi chn=%d ai=%d/%d", chn, ai_dev, ai_chn);
  return HI_SUCCESS;
}

// Answers -1 instead of an error code. The descriptor belongs to the channel and is closed when
// the channel is destroyed, so the caller must not close it.
HI_S32 HI_MPI_AENC_GetFd(AENC_CHN chn) {
  if (!Aenc_ValidChn(chn)) return -1;
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.aenc[chn].created ? s.aenc[chn].efd : -1;
}

HI_S32 HI_MPI_AENC_GetStream(AENC_CHN chn, AUDIO_STREAM_S *stream, HI_BOOL block) {
  if (!Aenc_ValidChn(chn)) return AencErr(HI_ERR_INVALID_CHNID);
  if (!stream) return AencErr(HI_ERR_NULL_PTR);
  AudioState &s = Audio_State();
  std::unique_lock<std::mutex> lock(s.mu);
  AencChnState &c = s.aenc[chn];
  if (!c.created) return AencErr(HI_ERR_UNEXIST);
  // There is a single held buffer per channel, so a second take would overwrite the frame the
  // caller is still using.
  if (c.holding) return AencErr(HI_ERR_BUSY);
  const uint64_t gen = c.generation;
  if (block == HI_TRUE) s.cv.wait(lock, [&] { return c.generation != gen || c.count > 0; });
  // Waiting gives up the mutex, so the channel may have been destroyed, or destroyed and created
  // again, in the meantime. A changed generation fails the call even if the new channel has
  // frames.
  if (c.generation != gen || !c.created) return AencErr(HI_ERR_UNEXIST);
  if (c.count == 0) return AencErr(HI_ERR_BUF_EMPTY);
  // Copied out of the ring because the slot is free for new frames as soon as head moves on; the
  // caller's pointer stays good until release.
  std::memcpy(c.held, &c.ring[(size_t)c.head * kVoiceFrameBytes], kVoiceFrameBytes);
  *stream = AUDIO_STREAM_S{};
  stream->pStream = c.held;
  stream->u32Len = (HI_U32)kVoiceFrameBytes;
  stream->u64TimeStamp = c.ring_ts[c.head];
  stream->u32Seq = c.ring_seq[c.head];
  c.head = (c.head + 1) % c.depth;
  c.count--;
  // Takes back one post for the frame removed, keeping the descriptor in step with the count.
  Audio_QueueFdTake(c.efd);
  c.holding = true;
  return HI_SUCCESS;
}

HI_S32 MPI_AENC_ReadBufPhy2Vir(AENC_CHN chn, AUDIO_STREAM_S *stream, HI_S32 block) {
  return HI_MPI_AENC_GetStream(chn, stream, block ? HI_TRUE : HI_FALSE);
}

HI_S32 HI_MPI_AENC_ReleaseStream(AENC_CHN chn, const AUDIO_STREAM_S *stream) {
  if (!Aenc_ValidChn(chn)) return AencErr(HI_ERR_INVALID_CHNID);
  if (!stream) return AencErr(HI_ERR_NULL_PTR);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AencChnState &c = s.aenc[chn];
  if (!c.holding) return AencErr(HI_ERR_NOT_PERM);
  // The frame is recognised by its buffer address alone; length, time and number are not compared.
  if (stream->pStream != c.held) return AencErr(HI_ERR_ILLEGAL_PARAM);
  c.holding = false;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ADEC_CreateChn(ADEC_CHN chn, const ADEC_CHN_ATTR_S *attr) {
  if (!Adec_ValidChn(chn)) return AdecErr(HI_ERR_INVALID_CHNID);
  if (!attr) return AdecErr(HI_ERR_NULL_PTR);
  if (attr->enType != AUDIO_PT_ADPCM) return AdecErr(HI_ERR_NOT_SUPPORT);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AdecChnState &c = s.adec[chn];
  if (c.created) return AdecErr(HI_ERR_EXIST);
  c.type = attr->enType;
  // The decoder is reset only here, so its state carries on from one packet to the next.
  Voice_DecReset(&c.coder);
  c.created = true;
  Event_Write("mpp", "ADEC_CreateChn chn=%d pt=%u", chn, attr->enType);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ADEC_DestroyChn(ADEC_CHN chn) {
  if (!Adec_ValidChn(chn)) return AdecErr(HI_ERR_INVALID_CHNID);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.adec[chn].created) return AdecErr(HI_ERR_UNEXIST);
  Adec_DestroyLocked(s, chn);
  Event_Write("mpp", "ADEC_DestroyChn chn=%d", chn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_ADEC_SendStream(ADEC_CHN chn, const AUDIO_STREAM_S *stream, HI_BOOL block) {
  (void)block;  // decoding keeps pace with any sender: the queue is never full
  if (!Adec_ValidChn(chn)) return AdecErr(HI_ERR_INVALID_CHNID);
  if (!stream || !stream->pStream) return AdecErr(HI_ERR_NULL_PTR);
  AudioState &s = Audio_State();
  // Held for the whole packet, so frames from two senders to one channel do not mix.
  std::lock_guard<std::mutex> lock(s.mu);
  AdecChnState &c = s.adec[chn];
  if (!c.created) return AdecErr(HI_ERR_UNEXIST);
  const HI_U32 len = stream->u32Len;
  // Refused before anything is decoded: 336 bytes pass as two frames, 170 do not.
  if (len == 0 || len > kAdecPacketMax || len % kVoiceFrameBytes != 0) {
    s.stats.adec_damaged++;
    return AdecErr(HI_ERR_ILLEGAL_PARAM);
  }
  int16_t pcm[kVoiceFrameSamples];
  for (HI_U32 off = 0; off < len; off += (HI_U32)kVoiceFrameBytes) {
    size_t n = 0;
    if (!Voice_DecodeFrame(&c.coder, stream->pStream + off, kVoiceFrameBytes, pcm,
                           kVoiceFrameSamples, &n)) {
      // Earlier frames have already been counted and passed to the output. In a 504-byte packet
      // with a bad second frame, the first is played, the third is never looked at, and the caller
      // gets an error.
      s.stats.adec_damaged++;
      return AdecErr(HI_ERR_ILLEGAL_PARAM);
    }
    s.stats.adec_frames++;
    Audio_AoPlay(s, AO_SRC_ADEC, 0, chn, pcm, n);
  }
  return HI_SUCCESS;
}
