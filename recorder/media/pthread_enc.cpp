// Encoder thread pthread_enc and the encoder channels: builds an H.264 group
// (main stream g, second stream N + g) per video input and the audio encoder
// channels, then hands every encoded frame to the ring writers. Entered by
// the encoder thread, by the settings saves (rebuild, bit rates) and by the
// alarm manager and record thread (bit rates, I-frames). Never blocks a
// pass longer than its wait; one oversized access unit never stalls the
// other channels.
#include "recorder/media/pthread_enc.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/dvrsetup.h"
#include "common/ipc.h"
#include "platform/clock.h"
#include "platform/mpp_audio_api.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_cfg.h"
#include "recorder/media/enc_shm.h"
#include "recorder/media/enc_snap.h"
#include "recorder/media/motion.h"

namespace {

constexpr int kMaxVideoChn = 2 * STATE_CHANNELS;      // main and second streams
constexpr int kMaxAudioChn = DEVINFO_AUDIO_IN_NUM + 1;  // inputs and line-in
constexpr int kPassWaitMs = 5;                        // longest wait of a pass
constexpr int64_t kRebuildSettleMs = 500;             // longest wait for the thread to pause
constexpr uint32_t kAencBufFrames = 30;
constexpr int kViPerDev = 4;                          // inputs per video input device

// Descriptors and fetch array of the encoder thread (writer: Enc_Start).
int g_venc_fd[kMaxVideoChn];
int g_aenc_fd[kMaxAudioChn];
std::atomic<bool> g_started{false};  // descriptors valid: Enc_Start succeeded
VENC_PACK_S *g_packs = nullptr;  // the fetch array; grows, never shrinks, never freed
uint32_t g_pack_cap = 0;

std::atomic<uint32_t> g_cfg_initial{ENC_FETCH_PACKS};
std::atomic<uint32_t> g_cfg_max{ENC_FETCH_PACKS_MAX};
std::atomic<void (*)(const char *)> g_lock_trace{nullptr};

std::atomic<uint64_t> g_stat_video{0}, g_stat_audio{0}, g_stat_grown{0}, g_stat_dropped{0};
std::atomic<uint64_t> g_passes{0};

void Enc_Trace(const char *step) {
  if (auto fn = g_lock_trace.load()) fn(step);
}

int Enc_VideoInNum() { return gp_state_thread->state_main.DevInfo.VideoInNum; }
int Enc_AudioInNum() { return gp_state_thread->state_main.DevInfo.AudioInNum; }

// An access unit of more packs than the fetch array holds: the array grows
// up to the limit; beyond it the unit is fetched into a temporary array and
// dropped (its count still kept, so readers see the gap) and an I-frame is
// asked for. Result 1 when the fetch array can now take `packs`.
int Enc_FitPacks(int chn, uint32_t packs) {
  if (packs <= g_pack_cap) return 1;
  if (packs <= g_cfg_max.load()) {
    VENC_PACK_S *bigger = new (std::nothrow) VENC_PACK_S[packs];
    if (bigger) {
      delete[] g_packs;
      g_packs = bigger;
      g_pack_cap = packs;
      g_stat_grown++;
      std::printf("Enc: channel %d sent %u packs, fetch array grown to %u\n", chn, packs, packs);
      return 1;
    }
  }
  return 0;
}

void Enc_DropLarge(int chn, uint32_t packs) {
  std::printf("large u32PackCount=%d, channel %d: access unit dropped\n", (int)packs, chn);
  g_stat_dropped++;
  VENC_PACK_S *tmp = new (std::nothrow) VENC_PACK_S[packs];
  if (!tmp) return;  // left queued; the other channels are served meanwhile
  VENC_STREAM_S s{tmp, packs, 0};
  if (HI_MPI_VENC_GetStream(chn, &s, HI_TRUE) == HI_SUCCESS) {
    if (s.u32PackCount > 0) Enc_CountVideoFrame(chn, tmp[0].DataType.enH264EType);
    HI_S32 r = HI_MPI_VENC_ReleaseStream(chn, &s);
    if (r != HI_SUCCESS) std::printf("HI_MPI_VENC_ReleaseStream:0x%x\n", (unsigned)r);
  }
  delete[] tmp;
  (void)HI_MPI_VENC_RequestIDR(chn);
}

// One stream of video channel chn. Result 1 written, 0 nothing or dropped,
// -1 a kit failure that ends the video part of the pass.
int Enc_FetchVideo(int chn) {
  VENC_CHN_STAT_S st{};
  if (HI_MPI_VENC_Query(chn, &st) != HI_SUCCESS) return -1;
  if (st.u32CurPacks == 0) return 0;
  if (!Enc_FitPacks(chn, st.u32CurPacks)) {
    Enc_DropLarge(chn, st.u32CurPacks);
    return 0;
  }
  VENC_STREAM_S s{g_packs, st.u32CurPacks, 0};
  HI_S32 r = HI_MPI_VENC_GetStream(chn, &s, HI_TRUE);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_GetStream:0x%x\n", (unsigned)r);
    return -1;
  }
  g_stat_video++;
  int written = Enc_MakeVideoPesHeader(chn, &s);
  r = HI_MPI_VENC_ReleaseStream(chn, &s);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_ReleaseStream:0x%x\n", (unsigned)r);
    return -1;
  }
  return written ? 1 : 0;
}

int Enc_FetchAudio(int chn) {
  AUDIO_STREAM_S frame{};
  if (MPI_AENC_ReadBufPhy2Vir(chn, &frame, 1) != HI_SUCCESS) return 0;
  g_stat_audio++;
  Enc_MakeAudioPesHeader(chn, &frame);
  HI_S32 r = HI_MPI_AENC_ReleaseStream(chn, &frame);
  if (r != HI_SUCCESS) std::printf("AudioChn=%d,HI_MPI_AENC_ReleaseStream:0x%x\n", chn, (unsigned)r);
  return 1;
}

// Size code and levels of input i's main or second stream. A setting
// outside its table falls back to CIF (with a line) instead of indexing past it.
struct EncStreamCfg {
  int size_code;
  uint32_t level;
  uint32_t quality;
};

EncStreamCfg Enc_StreamCfg(int kind, int i) {
  EncStreamCfg c{};
  if (kind == VIDEO_MAIN_STREAM) {
    const REC_BASIC &rec = gp_setup_param->Record.RecBasic[i];
    c.size_code = Enc_SizeCodeOfResolution(rec.Resolution);
    c.level = rec.FrameRate;
    c.quality = rec.Quality;
    if (c.size_code < 0) {
      std::printf("Enc_SetParam: channel %d Resolution %u unknown, CIF used\n", i, rec.Resolution);
      c.size_code = ENC_SIZE_CIF;
    }
  } else {
    const NET_SETUP &net = gp_setup_param->Net;
    c.size_code = Enc_SizeCodeOfNetResolution(net.EncResolution[i]);
    c.level = net.NetEncRate[i];
    c.quality = net.NetEncQuality[i];
    if (c.size_code < 0) {
      std::printf("Enc_SetParam: channel %d EncResolution %u unknown, CIF used\n", i,
                  net.EncResolution[i]);
      c.size_code = ENC_SIZE_CIF;
    }
  }
  return c;
}

int Enc_SetVideoParam(int kind) {
  StateThread *st = gp_state_thread;
  const int n = Enc_VideoInNum();
  const uint32_t standard = st->state_main.VideoType.load();
  for (int i = 0; i < n && i < STATE_CHANNELS; i++) {
    EncStreamCfg c = Enc_StreamCfg(kind, i);
    const int main_stream = kind == VIDEO_MAIN_STREAM;
    if (main_stream) {
      const bool known = c.level >= ENC_LEVEL_MIN && c.level <= ENC_LEVEL_MAX;
      st->state_sysmanage.RateLevel[i].store(known ? c.level : ENC_LEVEL_FALLBACK);
    }
    VENC_ATTR_H264_S attr{};
    if (Enc_GetH264eCfg(c.size_code, main_stream, &attr, c.level, 1, c.quality, standard) != 0)
      return -1;
    VENC_CHN_ATTR_S ca{PT_H264, &attr};
    const int chn = main_stream ? i : n + i;
    if (Enc_CreateVencChn(i, chn, i / kViPerDev, i % kViPerDev, &ca) != 0) return -1;
    // Motion detection rides on the main stream's channel.
    if (main_stream) Motion_SetThreshold(i, gp_setup_param->Event.MotionAlarm[i].Sensitivity);
  }
  return 0;
}

// Audio encoder payload records, by payload type.
AENC_ATTR_ADPCM_S g_adpcm_attr{0};
struct EncG726Attr { HI_U32 rate; } g_g726_attr{4};
struct EncAmrAttr { HI_U32 mode, format, dtx; } g_amr_attr{4, 0, 0};
struct EncAacAttr { HI_U32 type, bit_rate, sample_rate, sound_mode, reserved; } g_aac_attr{0, 128000, 16000, 1, 0};

}  // namespace

void Enc_GetVideoType(uint32_t *out) { *out = gp_setup_param->System.VideoStandard; }

int Enc_CreateVencChn(int group, int channel, int vi_dev, int vi_chn, const VENC_CHN_ATTR_S *attr) {
  if (!attr || !attr->pValue) return -1;
  const bool main_stream =
      attr->enType == PT_H264 && static_cast<const VENC_ATTR_H264_S *>(attr->pValue)->bMainStream;
  HI_S32 r;
  if (main_stream && (r = HI_MPI_VENC_CreateGroup(group)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_CreateGroup err 0x%x\n", (unsigned)r);
    return -1;
  }
  if ((r = HI_MPI_VENC_CreateChn(channel, attr, nullptr)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_CreateChn err 0x%x\n", (unsigned)r);
    return -1;
  }
  if ((r = HI_MPI_VENC_RegisterChn(group, channel)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_RegisterChn err 0x%x\n", (unsigned)r);
    return -1;
  }
  if ((r = HI_MPI_VENC_StartRecvPic(channel)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_StartRecvPic err 0x%x\n", (unsigned)r);
    return -1;
  }
  if (main_stream && (r = HI_MPI_VENC_BindInput(group, vi_dev, vi_chn)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_BindInput err 0x%x\n", (unsigned)r);
    return -1;
  }
  return 0;
}

int Enc_DestroyVencChn(int group, int channel) {
  HI_S32 r = HI_MPI_VENC_UnbindInput(group);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_UnbindInput(%d) err 0x%x\n", group, (unsigned)r);
    return -1;
  }
  const int chns[2] = {Enc_VideoInNum() + channel, channel};
  for (int c : chns) {
    if ((r = HI_MPI_VENC_StopRecvPic(c)) != HI_SUCCESS) {
      std::printf("HI_MPI_VENC_StopRecvPic vechn %d err 0x%x\n", c, (unsigned)r);
      return -1;
    }
    if ((r = HI_MPI_VENC_UnRegisterChn(c)) != HI_SUCCESS) {
      std::printf("HI_MPI_VENC_UnRegisterChn vechn %d err 0x%x\n", c, (unsigned)r);
      return -1;
    }
    if ((r = HI_MPI_VENC_DestroyChn(c)) != HI_SUCCESS) {
      std::printf("HI_MPI_VENC_DestroyChn vechn %d err 0x%x\n", c, (unsigned)r);
      return -1;
    }
  }
  if ((r = HI_MPI_VENC_DestroyGroup(group)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_DestroyGroup grp %d err 0x%x\n", group, (unsigned)r);
    return -1;
  }
  return 0;
}

int Enc_SetBitRate(int main_stream, int channel, uint32_t quality, int size_class, uint32_t level) {
  VENC_ATTR_H264_S attr{};
  VENC_CHN_ATTR_S ca{PT_H264, &attr};
  if (HI_MPI_VENC_GetChnAttr(channel, &ca) != HI_SUCCESS) return -1;
  if (Enc_GetBitRate(size_class, level, quality, &attr.u32Bitrate) != 0) return -1;
  const uint32_t standard = gp_state_thread ? gp_state_thread->state_main.VideoType.load() : ENC_STD_PAL;
  if (Enc_GetFrameRate(main_stream, level, standard, &attr.u32TargetFramerate, &attr.u32Gop) != 0)
    return -1;
  HI_S32 r = HI_MPI_VENC_SetChnAttr(channel, &ca);
  if (r != HI_SUCCESS) {
    std::printf("Enc_SetBitRate: HI_MPI_VENC_SetChnAttr(%d) err 0x%x\n", channel, (unsigned)r);
    return -1;
  }
  std::printf("BitRate=%dK,  channel=%d\n", (int)attr.u32Bitrate, channel);
  return 0;
}

int Enc_RequestIFrame(int channel) {
  if (!gp_state_thread || channel < 0 || channel >= Enc_VideoInNum()) return -1;
  return HI_MPI_VENC_RequestIDR(channel) == HI_SUCCESS ? 0 : -1;
}

int Enc_AudioEncStart(int ai_dev, int ai_chn, int aenc_chn, uint32_t payload) {
  AENC_CHN_ATTR_S attr{payload, kAencBufFrames, nullptr};
  switch (payload) {
    case AUDIO_PT_ADPCM: attr.pValue = &g_adpcm_attr; break;
    case AUDIO_PT_G711A:
    case AUDIO_PT_G711U:
    case AUDIO_PT_LPCM: break;
    case AUDIO_PT_G726: attr.pValue = &g_g726_attr; break;
    case AUDIO_PT_AMR: attr.pValue = &g_amr_attr; break;
    case AUDIO_PT_AAC: attr.pValue = &g_aac_attr; break;
    default:
      std::printf("invalid aenc payload type:%d\n", (int)payload);
      return -1;
  }
  HI_S32 r = HI_MPI_AENC_CreateChn(aenc_chn, &attr);
  if (r != HI_SUCCESS) {
    std::printf("create aenc chn %d err:0x%x\n", aenc_chn, (unsigned)r);
    return r;
  }
  r = HI_MPI_AENC_BindAi(aenc_chn, ai_dev, ai_chn);
  if (r != HI_SUCCESS) {
    std::printf("Ai(%d,%d) bind to Aenc(%d) err \n", ai_dev, ai_chn, aenc_chn);
    return r;
  }
  return 0;
}

int Enc_SetParam(int kind) {
  if (!gp_state_thread || !gp_setup_param) return -1;
  switch (kind) {
    case VIDEO_MAIN_STREAM:
    case VIDEO_MINOR_STREAM:
      return Enc_SetVideoParam(kind);
    case AUDIO_IN:
      for (int i = 0; i < Enc_AudioInNum(); i++) (void)Enc_AudioEncStart(ENC_AI_DEV_LINE, i, i, AUDIO_PT_ADPCM);
      return 0;
    case AUDIO_LINE_IN:
      (void)Enc_AudioEncStart(ENC_AI_DEV_TALK, 0, Enc_AudioInNum(), AUDIO_PT_ADPCM);
      return 0;
    default:
      return -1;
  }
}

int Enc_RebuildVideoChannels() { return Enc_RebuildVideoChannelsWith(nullptr, nullptr); }

int Enc_RebuildVideoChannelsWith(void (*between)(void *ctx), void *ctx) {
  if (!gp_state_thread || !gp_setup_param) return -1;
  StateThread *st = gp_state_thread;
  StateEnc &e = st->state_enc;
  if (!g_started.load()) {
    // No channels yet: the encoder builds them from the settings when it starts.
    std::lock_guard<std::mutex> param_lock(st->state_main.EncParamMutex);
    if (between) between(ctx);
    return 0;
  }
  e.EncPause.store(1);
  Enc_Trace("EncPause=1");
  // The thread reads EncPause once per pass: two passes begun after it was
  // set mean any fetch under way has ended. Half a second at most.
  const uint64_t seen = g_passes.load();
  const int64_t until = Clock_MonoMs() + kRebuildSettleMs;
  while (g_passes.load() < seen + 2 && Clock_MonoMs() < until) Clock_SleepMs(1);
  Enc_Trace("wait");
  const int rec_sem = e.RecordSemId.load(), net_sem = e.NetSemId.load();
  const bool rec_locked = Sem_P(rec_sem) == 0;
  Enc_Trace("P RecordSemId");
  const bool net_locked = Sem_P(net_sem) == 0;
  Enc_Trace("P NetSemId");
  int result = 0;
  {
    std::lock_guard<std::mutex> param_lock(st->state_main.EncParamMutex);
    Enc_Trace("lock EncParamMutex");
    std::lock_guard<std::mutex> shm_lock(e.ShmMutex);
    Enc_Trace("lock ShmMutex");
    for (int i = 0; i < Enc_VideoInNum(); i++) {
      (void)Motion_DisableChn(i);
      if (Enc_DestroyVencChn(i, i) != 0) result = -1;
    }
    if (between) between(ctx);
    if (Enc_SetParam(VIDEO_MAIN_STREAM) != 0 || Enc_SetParam(VIDEO_MINOR_STREAM) != 0) {
      std::printf("Enc_RebuildVideoChannels: Enc_SetParam failed\n");
      result = -1;
    }
    Enc_Trace("unlock ShmMutex");
  }
  Enc_Trace("unlock EncParamMutex");
  if (net_locked) (void)Sem_V(net_sem);
  Enc_Trace("V NetSemId");
  if (rec_locked) (void)Sem_V(rec_sem);
  Enc_Trace("V RecordSemId");
  e.EncPause.store(0);
  Enc_Trace("EncPause=0");
  return result;
}

int Enc_Start() {
  if (!gp_state_thread || !gp_setup_param) return -1;
  StateEnc &e = gp_state_thread->state_enc;
  g_started.store(false);
  e.EncInitOK.store(0);
  e.EncPause.store(1);  // ShmMutex is a std::mutex, ready since the record was made
  Enc_ResetVideoCounts();
  static const char *const kKindNames[] = {"VIDEO_MAIN_STREAM", "VIDEO_MINOR_STREAM", "AUDIO_IN",
                                           "AUDIO_LINE_IN"};
  for (int kind = VIDEO_MAIN_STREAM; kind <= AUDIO_LINE_IN; kind++) {
    if (Enc_SetParam(kind) != 0) {
      std::printf("pthread_enc.c:error In function Enc_SetParam(%s)\n", kKindNames[kind]);
      return -1;
    }
  }
  (void)Enc_CreateSnapChn(ENC_SIZE_CIF);
  const int n = Enc_VideoInNum(), a = Enc_AudioInNum();
  if (n > STATE_CHANNELS || a + 1 > kMaxAudioChn) return -1;
  for (int c = 0; c < 2 * n; c++) {
    g_venc_fd[c] = HI_MPI_VENC_GetFd(c);
    if (g_venc_fd[c] < 0) {
      std::printf("open VENC failed,Chn=%d\n", c);
      return -1;
    }
  }
  for (int c = 0; c <= a; c++) {
    g_aenc_fd[c] = HI_MPI_AENC_GetFd(c);
    if (g_aenc_fd[c] < 0) {
      std::printf("open AENC failed,Chn=%d\n", c);
      return -1;
    }
  }
  const uint32_t want = g_cfg_initial.load();
  if (g_pack_cap != want) {
    delete[] g_packs;
    g_packs = new (std::nothrow) VENC_PACK_S[want];
    g_pack_cap = g_packs ? want : 0;
    if (!g_packs) {
      std::printf("malloc memory err!\n");
      return -1;
    }
  }
  Motion_GetMdFd();
  g_started.store(true);
  e.EncPause.store(0);
  Thread_ReportStarted(e.EncInitOK);
  return 0;
}

int Enc_ServePass(int wait_ms) {
  g_passes++;
  if (!g_started.load() || !gp_state_thread) return 0;
  const int n = Enc_VideoInNum(), a = Enc_AudioInNum();
  struct pollfd fds[kMaxVideoChn + kMaxAudioChn];
  int chn_of[kMaxVideoChn + kMaxAudioChn];
  int nfds = 0;
  if (gp_state_thread->state_enc.EncPause.load() == 0) {
    for (int c = 0; c < 2 * n; c++) {
      fds[nfds] = pollfd{g_venc_fd[c], POLLIN, 0};
      chn_of[nfds++] = c;
    }
  }
  const int first_audio = nfds;
  for (int c = 0; c <= a; c++) {
    fds[nfds] = pollfd{g_aenc_fd[c], POLLIN, 0};
    chn_of[nfds++] = c;
  }
  if (poll(fds, (nfds_t)nfds, wait_ms) <= 0) return 0;
  int served = 0;
  for (int i = 0; i < first_audio; i++) {
    if (!(fds[i].revents & POLLIN)) continue;
    int r = Enc_FetchVideo(chn_of[i]);
    if (r < 0) break;  // a kit failure ends the video part; the next pass tries again
    served += r;
  }
  for (int i = first_audio; i < nfds; i++) {
    if (fds[i].revents & POLLIN) served += Enc_FetchAudio(chn_of[i]);
  }
  return served;
}

void *pthread_enc(void *) {
  pthread_detach(pthread_self());
  std::printf("\t  !!! pthread_enc start, pid=%d\n", (int)getpid());
  Enc_PrepareMedia();
  if (Enc_Start() != 0) return nullptr;
  while (!Thread_StopRequested()) {
    sched_yield();
    (void)Enc_ServePass(kPassWaitMs);
  }
  return nullptr;
}

EncFetchStats Enc_GetFetchStats() {
  EncFetchStats s{};
  s.video = g_stat_video.load();
  s.audio = g_stat_audio.load();
  s.grown = g_stat_grown.load();
  s.dropped_large = g_stat_dropped.load();
  s.passes = g_passes.load();
  return s;
}

void Enc_SetFetchPackLimits(uint32_t initial, uint32_t max) {
  g_cfg_initial.store(initial ? initial : 1);
  g_cfg_max.store(max < initial ? initial : max);
}

void Enc_SetLockTrace(void (*trace)(const char *step)) { g_lock_trace.store(trace); }
