// Audio outputs of the host media processor: each enabled output channel
// plays its one bound source (an input channel or a decoder channel) into a
// WAV file under the root, opened afresh when the channel is enabled.
// Entered by kit callers, the audio clock thread and decoder senders.
// Never writes outside <root>/board.
#include <cerrno>
#include <cstring>
#include <string>

#include "base/vlog.h"
#include "platform/eventlog.h"
#include "platform/host/mpp/audio_internal.h"
#include "platform/root.h"

namespace {

// Writes audio from a bound input or decoder channel into one WAV file per output channel. A
// binding and the enabled state are independent: a channel can be bound before or after it is
// enabled, and Audio_AoPlay writes only where both hold. Frames are pushed in by the producer,
// which already holds the mutex of Audio_State, so this side has no thread or queue of its own.
// Kit calls take that same mutex, and enabling goes from SetPubAttr to Enable to EnableChn.
HI_S32 AoErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_AO, code); }

HI_S32 Ao_CheckChn(AUDIO_DEV dev, AO_CHN chn) {
  if (dev < 0 || dev >= kAoDevNum) return AoErr(HI_ERR_INVALID_DEVID);
  if (chn < 0 || chn >= kAioChnMax) return AoErr(HI_ERR_INVALID_CHNID);
  return HI_SUCCESS;
}

// Path before the root is applied. Channel 0 has no channel suffix: device 0 gives
// /board/audio_out_0.wav for channel 0 and /board/audio_out_0_2.wav for channel 2.
std::string Ao_SpecPath(AUDIO_DEV dev, AO_CHN chn) {
  std::string name = "/board/audio_out_" + std::to_string(dev);
  if (chn != 0) name += "_" + std::to_string(chn);
  return name + ".wav";
}

// Needs the mutex. The binding survives, so a channel enabled again goes on with the same source.
// Device disable and reset call this on channels that are not enabled too, so Wav_Close has to
// accept a file that is not open.
void Ao_DisableChnLocked(AoChnState &c) {
  c.enabled = false;
  Wav_Close(&c.wav);
}

const char *Ao_SourceName(AoSource src) { return src == AO_SRC_AI ? "ai" : "adec"; }

// Binds src to (dev, chn) when the channel has no source yet.
HI_S32 Ao_Bind(AUDIO_DEV dev, AO_CHN chn, AoSource src, HI_S32 src_dev, HI_S32 src_chn) {
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AoChnState &c = s.ao[dev].chn[chn];
  // A decoder must already exist, whereas an input channel may be bound before it is enabled and
  // stays silent until frames arrive.
  if (src == AO_SRC_ADEC && !s.adec[src_chn].created) return AoErr(HI_ERR_UNEXIST);
  // Binding the same source a second time is refused as well; a change of source goes through
  // Ao_UnBind.
  if (c.src != AO_SRC_NONE) return AoErr(HI_ERR_EXIST);
  c.src = src;
  c.src_dev = src_dev;
  c.src_chn = src_chn;
  if (src == AO_SRC_AI)
    Event_Write("mpp", "AO_BindAi ao=%d/%d ai=%d/%d", dev, chn, src_dev, src_chn);
  else
    Event_Write("mpp", "AO_BindAdec ao=%d/%d adec=%d", dev, chn, src_chn);
  return HI_SUCCESS;
}

HI_S32 Ao_UnBind(AUDIO_DEV dev, AO_CHN chn, AoSource src, HI_S32 src_dev, HI_S32 src_chn) {
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AoChnState &c = s.ao[dev].chn[chn];
  // The caller must name the source that is really bound. The device counts only for inputs, since
  // a decoder is identified by its channel number alone.
  if (c.src != src || c.src_chn != src_chn || (src == AO_SRC_AI && c.src_dev != src_dev))
    return AoErr(HI_ERR_UNEXIST);
  c.src = AO_SRC_NONE;
  Event_Write("mpp", "AO_UnBind%s ao=%d/%d %s=%d/%d", src == AO_SRC_AI ? "Ai" : "Adec", dev,
              chn, Ao_SourceName(src), src_dev, src_chn);
  return HI_SUCCESS;
}

}  // namespace

std::string MppAudio_WavPath(AUDIO_DEV dev, AO_CHN chn) {
  return Root_Path(Ao_SpecPath(dev, chn));
}

// Call with the mutex held. The search goes over all outputs without stopping at the first match,
// so one source can feed several files. Inputs match on device and channel, decoders on channel
// only.
void Audio_AoPlay(AudioState &s, AoSource src, HI_S32 src_dev, HI_S32 src_chn,
                  const int16_t *pcm, size_t n) {
  for (auto &d : s.ao) {
    if (!d.enabled) continue;
    for (auto &c : d.chn) {
      if (!c.enabled || c.src != src || c.src_chn != src_chn) continue;
      if (src == AO_SRC_AI && c.src_dev != src_dev) continue;
      if (c.wav.fd < 0) continue;
      // Counts samples per file written, not per frame produced: 320 samples going to two outputs
      // add 640, and a failed append adds nothing.
      if (Wav_Append(&c.wav, pcm, n)) s.stats.ao_samples += n;
    }
  }
}

// Call with the mutex held. Unlike a plain disable, this also drops the bindings and the
// attributes, so outputs must be configured and bound from the start again.
void Audio_ResetOutputs(AudioState &s) {
  for (auto &d : s.ao) {
    for (auto &c : d.chn) {
      Ao_DisableChnLocked(c);
      c.src = AO_SRC_NONE;
    }
    d.enabled = false;
    d.attr_set = false;
  }
}

HI_S32 HI_MPI_AO_SetPubAttr(AUDIO_DEV dev, const AIO_ATTR_S *attr) {
  if (dev < 0 || dev >= kAoDevNum) return AoErr(HI_ERR_INVALID_DEVID);
  if (!attr) return AoErr(HI_ERR_NULL_PTR);
  if (attr->u32SoundMode != AUDIO_SOUND_MODE_MONO) return AoErr(HI_ERR_NOT_SUPPORT);
  // Looser than the input check: any rate from 1 to 48000 passes, and u32FrmNum is not looked at
  // because outputs queue no frames.
  if (attr->u32BitWidth != AUDIO_BIT_WIDTH_16 || attr->u32SampleRate == 0 ||
      attr->u32SampleRate > 48000 || attr->u32ChnCnt < 1 || attr->u32ChnCnt > (HI_U32)kAioChnMax ||
      attr->u32PtNumPerFrm == 0 || attr->u32PtNumPerFrm > kAioPtNumMax)
    return AoErr(HI_ERR_ILLEGAL_PARAM);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AoDevState &d = s.ao[dev];
  // The rate goes into a channel's WAV file when it is created, so the attributes may not change
  // while the device is enabled.
  if (d.enabled) return AoErr(HI_ERR_NOT_PERM);
  d.attr = *attr;
  d.attr_set = true;
  Event_Write("mpp", "AO_SetPubAttr dev=%d rate=%u ptnum=%u chncnt=%u", dev, attr->u32SampleRate,
              attr->u32PtNumPerFrm, attr->u32ChnCnt);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_GetPubAttr(AUDIO_DEV dev, AIO_ATTR_S *attr) {
  if (dev < 0 || dev >= kAoDevNum) return AoErr(HI_ERR_INVALID_DEVID);
  if (!attr) return AoErr(HI_ERR_NULL_PTR);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.ao[dev].attr_set) return AoErr(HI_ERR_NOT_CONFIG);
  *attr = s.ao[dev].attr;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_Enable(AUDIO_DEV dev) {
  if (dev < 0 || dev >= kAoDevNum) return AoErr(HI_ERR_INVALID_DEVID);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AoDevState &d = s.ao[dev];
  if (!d.attr_set) return AoErr(HI_ERR_NOT_CONFIG);
  if (d.enabled) return HI_SUCCESS;
  d.enabled = true;
  Event_Write("mpp", "AO_Enable dev=%d", dev);
  return HI_SUCCESS;
}

// Closes the files of the device's channels before marking it disabled. Attributes and bindings
// stay, but channels have to be enabled one by one after the next enable.
HI_S32 HI_MPI_AO_Disable(AUDIO_DEV dev) {
  if (dev < 0 || dev >= kAoDevNum) return AoErr(HI_ERR_INVALID_DEVID);
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AoDevState &d = s.ao[dev];
  if (!d.enabled) return HI_SUCCESS;
  for (auto &c : d.chn) Ao_DisableChnLocked(c);
  d.enabled = false;
  Event_Write("mpp", "AO_Disable dev=%d", dev);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_EnableChn(AUDIO_DEV dev, AO_CHN chn) {
  if (HI_S32 e = Ao_CheckChn(dev, chn)) return e;
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AoDevState &d = s.ao[dev];
  if (!d.enabled) return AoErr(HI_ERR_NOT_PERM);
  // Ao_CheckChn guards the array bound; this applies the configured channel count, which is known
  // only once the device has attributes.
  if (chn >= (AO_CHN)d.attr.u32ChnCnt) return AoErr(HI_ERR_INVALID_CHNID);
  AoChnState &c = d.chn[chn];
  // A second enable must stop here, or it would create the file again while the channel is still
  // writing to it.
  if (c.enabled) return HI_SUCCESS;
  std::string path = MppAudio_WavPath(dev, chn);
  // One audio channel per file, in line with the mono-only check in HI_MPI_AO_SetPubAttr. On
  // failure the channel stays disabled, so the call can be repeated.
  if (!Wav_Create(&c.wav, path, d.attr.u32SampleRate, 1)) {
    V_FAIL("create %s: %s\n", path.c_str(), std::strerror(errno));
    return AoErr(HI_ERR_SYS_NOTREADY);
  }
  c.enabled = true;
  Event_Write("mpp", "AO_EnableChn dev=%d chn=%d file=%s", dev, chn,
              Ao_SpecPath(dev, chn).c_str());
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_DisableChn(AUDIO_DEV dev, AO_CHN chn) {
  if (HI_S32 e = Ao_CheckChn(dev, chn)) return e;
  AudioState &s = Audio_State();
  std::lock_guard<std::mutex> lock(s.mu);
  AoChnState &c = s.ao[dev].chn[chn];
  if (!c.enabled) return HI_SUCCESS;
  Ao_DisableChnLocked(c);
  Event_Write("mpp", "AO_DisableChn dev=%d chn=%d", dev, chn);
  return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_EnableReSmp(AUDIO_DEV dev, AO_CHN chn, const AUDIO_RESAMPLE_ATTR_S *attr) {
  if (HI_S32 e = Ao_CheckChn(dev, chn)) return e;
  if (!attr) return AoErr(HI_ERR_NULL_PTR);
  return AoErr(HI_ERR_NOT_SUPPORT);  // outputs play at the rate they are set to
}

HI_S32 HI_MPI_AO_BindAi(AUDIO_DEV ao_dev, AO_CHN ao_chn, AUDIO_DEV ai_dev, AI_CHN ai_chn) {
  if (HI_S32 e = Ao_CheckChn(ao_dev, ao_chn)) return e;
  // A bad source is reported as an illegal parameter, which sets it apart from a bad output
  // number, reported as a device or channel error.
  if (ai_dev < 0 || ai_dev >= kAiDevNum || ai_chn < 0 || ai_chn >= kAioChnMax)
    return AoErr(HI_ERR_ILLEGAL_PARAM);
  return Ao_Bind(ao_dev, ao_chn, AO_SRC_AI, ai_dev, ai_chn);
}

// The input numbers need no range check: they are only compared with the stored binding, so an
// impossible pair ends as HI_ERR_UNEXIST.
HI_S32 HI_MPI_AO_UnBindAi(AUDIO_DEV ao_dev, AO_CHN ao_chn, AUDIO_DEV ai_dev, AI_CHN ai_chn) {
  if (HI_S32 e = Ao_CheckChn(ao_dev, ao_chn)) return e;
  return Ao_UnBind(ao_dev, ao_chn, AO_SRC_AI, ai_dev, ai_chn);
}

HI_S32 HI_MPI_AO_BindAdec(AUDIO_DEV ao_dev, AO_CHN ao_chn, ADEC_CHN adec_chn) {
  if (HI_S32 e = Ao_CheckChn(ao_dev, ao_chn)) return e;
  // Must come before Ao_Bind, which uses the number to index the decoder array.
  if (adec_chn < 0 || adec_chn >= kAdecChnNum) return AoErr(HI_ERR_ILLEGAL_PARAM);
  return Ao_Bind(ao_dev, ao_chn, AO_SRC_ADEC, 0, adec_chn);
}

HI_S32 HI_MPI_AO_UnBindAdec(AUDIO_DEV ao_dev, AO_CHN ao_chn, ADEC_CHN adec_chn) {
  if (HI_S32 e = Ao_CheckChn(ao_dev, ao_chn)) return e;
  return Ao_UnBind(ao_dev, ao_chn, AO_SRC_ADEC, 0, adec_chn);
}
