// Frame rings of the encoder: creates the record, network and audio rings at
// start-up and writes the encoder's items into them (layout and placement in
// common/shm_ring.h). Creation runs in start-up before any thread; writing
// only in the encoder thread. A ring whose lock cannot be taken loses the
// item (counted) rather than being written unguarded.
#include "recorder/media/enc_shm.h"

#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/dvrsetup.h"
#include "common/ipc.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "recorder/core/state_thread.h"

namespace {

ShmRingWriter g_enc_rings[SHM_RING_COUNT];  // writer-private state of each ring

constexpr int kVideoEncChannels = 2 * STATE_CHANNELS;  // main and second streams
// Writer-private video state (encoder thread only).
uint32_t g_pcount[kVideoEncChannels];      // P-frames since the stream's last I-frame
uint8_t g_frame_type[kVideoEncChannels];   // frame type of the stream's last header
std::vector<ShmChunk> g_video_parts;       // payload pieces of one access unit; grows only
std::atomic<int32_t> g_no_sem{-1};          // stands in while the state record is missing

// Creation messages of each ring, as the console shows them.
struct EncRingText {
  const char *shm_failed;
  const char *sem_failed;
  const char *bounds;
};
constexpr EncRingText kEncRingText[SHM_RING_COUNT] = {
    {"Enc_Create_RecordShm(): create_shm failed\n", "Enc_Create_RecordShm(): create_sem failed\n",
     "ShmDataStart=0x%x, ShmDataEnd=0x%x\n"},
    {"Enc_Create_NetShm() : create_shm failed\n", "create_sem failed\n",
     "Net_ShmDataStart=0x%x, Net_ShmDataEnd=0x%x\n"},
    {"Enc_Create_AudioShm(): create_shm failed\n", "create_sem failed\n",
     "Audio_ShmDataStart=0x%x, Audio_ShmDataEnd=0x%x\n"},
};

int Enc_CreateRing(ShmRingId ring, std::atomic<int32_t> &sem_out) {
  const ShmRingSpec &def = SHM_RINGS[ring];
  const EncRingText &text = kEncRingText[ring];
  if (!gp_state_thread) {
    V_FAIL("%s: state record not allocated\n", def.name);
    return 0;
  }
  ShmRingWriter &w = g_enc_rings[ring];
  if (w.base) {  // created again (a new root): the old attachment goes
    shmdt(w.base);
    w.base = nullptr;
  }
  void *base = ShmRing_CreateSegment(ring);
  if (base == SHM_FAILED) {
    std::printf("%s", text.shm_failed);
    return 0;
  }
  int semid = Sem_Create(IPC_KEY_PATH, def.sem_key, 1);
  if (semid == -1) {
    std::printf("%s", text.sem_failed);
    return 0;
  }
  sem_out.store(semid);
  if (!ShmRing_WriterInit(&w, base, def.size)) return 0;
  std::printf(text.bounds, ShmRing_AddrWord(w.base + SHM_DATA_OFFSET),
              ShmRing_AddrWord(w.base + w.size));
  return 1;
}

// The item under the ring's locks; the readers that follow its channel are
// woken once the locks are given back, so a woken record thread does not
// wait for ShmMutex.
int Enc_PutLocked(ShmRingId ring, int semid, std::mutex *mutex, const PesHeader &head,
                  const ShmChunk *parts, int nparts) {
  return ShmRing_PutLocked(&g_enc_rings[ring], semid, mutex, head, parts, nparts);
}

}  // namespace

int Enc_Create_RecordShm() {
  if (!gp_state_thread) return Enc_CreateRing(SHM_RING_RECORD, g_no_sem);
  StateEnc &e = gp_state_thread->state_enc;
  e.RecordShmBase = e.RecordShmStart = e.RecordShmEnd = nullptr;
  if (!Enc_CreateRing(SHM_RING_RECORD, e.RecordSemId)) return 0;
  ShmRingWriter &w = g_enc_rings[SHM_RING_RECORD];
  e.RecordShmBase = w.base;
  e.RecordShmStart = w.base + SHM_DATA_OFFSET;
  e.RecordShmEnd = w.base + w.size;
  return 1;
}

int Enc_Create_NetShm() {
  if (!gp_state_thread) return Enc_CreateRing(SHM_RING_NET, g_no_sem);
  return Enc_CreateRing(SHM_RING_NET, gp_state_thread->state_enc.NetSemId);
}

int Enc_Create_AudioShm() {
  if (!gp_state_thread) return Enc_CreateRing(SHM_RING_AUDIO, g_no_sem);
  StateEnc &e = gp_state_thread->state_enc;
  e.AudioShmBase = e.AudioShmStart = e.AudioShmEnd = nullptr;
  if (!Enc_CreateRing(SHM_RING_AUDIO, e.AudioSemId)) return 0;
  ShmRingWriter &w = g_enc_rings[SHM_RING_AUDIO];
  e.AudioShmBase = w.base;
  e.AudioShmStart = w.base + SHM_DATA_OFFSET;
  e.AudioShmEnd = w.base + w.size;
  return 1;
}

int Enc_Remove_Shm() {
  int ok = 1;
  for (const ShmRingSpec &def : SHM_RINGS) {
    ok &= Shm_Remove(IPC_KEY_PATH, def.shm_key);
    ok &= Sem_Remove(IPC_KEY_PATH, def.sem_key);
  }
  return ok;
}

int Enc_WriteRecordShm(int kind, const PesHeader &head, const ShmChunk *parts, int nparts) {
  if (!gp_state_thread || (kind != ENC_KIND_VIDEO && kind != ENC_KIND_AUDIO)) return 0;
  StateEnc &e = gp_state_thread->state_enc;
  return Enc_PutLocked(SHM_RING_RECORD, e.RecordSemId.load(), &e.ShmMutex, head, parts, nparts);
}

int Enc_WriteNetShm(int kind, const PesHeader &head, const ShmChunk *parts, int nparts) {
  if (!gp_state_thread || (kind != ENC_KIND_VIDEO && kind != ENC_KIND_AUDIO)) return 0;
  PesHeader h = head;
  // Second streams are encoder channels N..2N-1; readers know them as 0..N-1.
  if (kind == ENC_KIND_VIDEO) h.channel_id -= gp_state_thread->state_main.DevInfo.VideoInNum;
  return Enc_PutLocked(SHM_RING_NET, gp_state_thread->state_enc.NetSemId.load(), nullptr, h,
                       parts, nparts);
}

int Enc_WriteAudioShm(int kind, const PesHeader &head, const ShmChunk *parts, int nparts) {
  if (!gp_state_thread || kind != ENC_KIND_AUDIO) return 0;
  return Enc_PutLocked(SHM_RING_AUDIO, gp_state_thread->state_enc.AudioSemId.load(), nullptr,
                       head, parts, nparts);
}

void Enc_MakeAudioPesHeader(int channel, const AUDIO_STREAM_S *frame) {
  if (!gp_state_thread) return;
  const int audio_in = gp_state_thread->state_main.DevInfo.AudioInNum;
  if (channel < 0 || channel > audio_in || !frame) return;
  PesHeader h{};
  h.channel_id = (uint32_t)channel;
  h.reserved = 0;
  h.p_count = 0;
  h.data_type = PES_DATA_AUDIO;
  h.len = frame->u32Len;
  h.audio_link = 0;
  h.resolution = 0;
  h.rate_level = 0;
  h.frame_type = PES_AUDIO_FRAME_TYPE;
  h.pts = (uint32_t)(frame->u64TimeStamp / 1000);
  h.time = (uint32_t)gp_state_thread->state_input.Time.load();
  h.media_type = PES_MEDIA_AUDIO;
  const ShmChunk part{frame->pStream, frame->u32Len};
  if (channel == audio_in) {
    (void)Enc_WriteAudioShm(ENC_KIND_AUDIO, h, &part, 1);
    return;
  }
  (void)Enc_WriteRecordShm(ENC_KIND_AUDIO, h, &part, 1);
  (void)Enc_WriteNetShm(ENC_KIND_AUDIO, h, &part, 1);
}

void Enc_ResetVideoCounts() {
  for (int c = 0; c < kVideoEncChannels; c++) {
    g_pcount[c] = 0;
    g_frame_type[c] = I_PICTURE;
  }
}

void Enc_CountVideoFrame(int channel, uint32_t first_nal) {
  if (channel < 0 || channel >= kVideoEncChannels) return;
  if (first_nal == H264E_NALU_SPS) {
    g_frame_type[channel] = I_PICTURE;
    g_pcount[channel] = 0;
  } else if (first_nal == H264E_NALU_PSLICE) {
    g_frame_type[channel] = P_PICTURE;
    g_pcount[channel]++;
  }
}

int Enc_MakeVideoPesHeader(int channel, const VENC_STREAM_S *stream) {
  if (!gp_state_thread || !gp_setup_param || !stream || !stream->pstPack) return 0;
  const int n = gp_state_thread->state_main.DevInfo.VideoInNum;
  if (channel < 0 || channel >= 2 * n || channel >= kVideoEncChannels || stream->u32PackCount == 0)
    return 0;
  // Second streams carry the settings of their own input, channel - N.
  const int input = channel < n ? channel : channel - n;
  const REC_BASIC &rec = gp_setup_param->Record.RecBasic[input];
  PesHeader h{};
  h.channel_id = (uint32_t)channel;
  h.reserved = 0;
  h.data_type = PES_DATA_VIDEO;
  h.audio_link = rec.AudioChannel;
  h.resolution = rec.Resolution;
  h.rate_level = (uint8_t)gp_state_thread->state_sysmanage.RateLevel[input].load();
  const struct timespec now = Clock_WallSpec();
  h.pts = (uint32_t)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
  h.time = (uint32_t)gp_state_thread->state_input.Time.load();
  h.media_type = PES_MEDIA_VIDEO;
  Enc_CountVideoFrame(channel, stream->pstPack[0].DataType.enH264EType);
  h.frame_type = g_frame_type[channel];
  h.p_count = (uint8_t)(g_pcount[channel] % 256);
  const size_t parts = (size_t)stream->u32PackCount * 2;
  if (g_video_parts.size() < parts) g_video_parts.resize(parts);
  uint64_t len = 0;
  int np = 0;
  for (uint32_t i = 0; i < stream->u32PackCount; i++) {
    const VENC_PACK_S &p = stream->pstPack[i];
    for (int part = 0; part < 2; part++) {
      if (p.u32Len[part] == 0) continue;
      g_video_parts[np++] = ShmChunk{p.pu8Addr[part], p.u32Len[part]};
      len += p.u32Len[part];
    }
  }
  if (len > UINT32_MAX) len = UINT32_MAX;  // refused and counted by the ring as oversize
  h.len = (uint32_t)len;
  if (channel < n) return Enc_WriteRecordShm(ENC_KIND_VIDEO, h, g_video_parts.data(), np);
  return Enc_WriteNetShm(ENC_KIND_VIDEO, h, g_video_parts.data(), np);
}

EncShmStats Enc_GetShmStats(ShmRingId ring) {
  EncShmStats s{};
  if (ring < 0 || ring >= SHM_RING_COUNT) return s;
  const ShmRingWriter &w = g_enc_rings[ring];
  s.items = w.items.load();
  s.dropped_oversize = w.dropped_oversize.load();
  s.dropped_nofit = w.dropped_nofit.load();
  s.dropped_badlen = w.dropped_badlen.load();
  s.dropped_lock = w.dropped_lock.load();
  return s;
}
