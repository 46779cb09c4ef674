// A stand-in encoder for live view tests: creates the record and network
// rings of a test root as vigil does and writes real H.264 (one pre-coded
// loop of whole GOPs per channel, small pictures) and filler items into
// them through the shared ring writer, under the ring semaphores, waking the
// readers as the encoder does.
#pragma once
#include <sys/shm.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/ipc.h"
#include "common/shm_ring.h"
#include "platform/clock.h"
#include "platform/host/mpp/video_internal.h"

using mppv::EncAu;
using mppv::H264Enc;
using mppv::H264Params;
using mppv::H264_Close;
using mppv::H264_Encode;
using mppv::H264_Open;

struct FeederRing {
  ShmRingWriter w;
  int semid = -1;
  uint64_t wraps = 0;  // times the writer went back to the data start
};

struct RingFeeder {
  static constexpr int kChannels = 16;
  static constexpr uint32_t kGop = 8;
  FeederRing rings[2];  // [0] record, [1] network
  std::vector<EncAu> gop[kChannels];  // access units of one GOP per channel
  uint32_t frame_no[2][kChannels] = {};

  // Creates both rings on the current root and codes the GOPs. true ok.
  bool Open(uint32_t width = 64, uint32_t height = 48) {
    const ShmRingId ids[2] = {SHM_RING_RECORD, SHM_RING_NET};
    for (int i = 0; i < 2; i++) {
      const ShmRingSpec &def = SHM_RINGS[ids[i]];
      void *base = ShmRing_CreateSegment(ids[i]);
      if (base == SHM_FAILED) return false;
      rings[i].semid = Sem_Create(IPC_KEY_PATH, def.sem_key, 1);
      if (rings[i].semid < 0 || !ShmRing_WriterInit(&rings[i].w, base, def.size)) return false;
    }
    std::vector<uint8_t> pic((size_t)width * height * 3 / 2);
    for (int c = 0; c < kChannels; c++) {
      H264Params p;
      p.width = width;
      p.height = height;
      p.gop = kGop;
      p.kbps = 64;
      H264Enc *e = H264_Open(p);
      if (!e) return false;
      for (uint32_t f = 0; f < kGop; f++) {
        // A moving bar per channel, so P-frames carry changes.
        std::memset(pic.data(), 16 + 12 * c, (size_t)width * height);
        for (uint32_t y = 0; y < height; y++)
          std::memset(pic.data() + (size_t)y * width + (f * 4) % (width - 8), 235, 8);
        std::memset(pic.data() + (size_t)width * height, 128, pic.size() - (size_t)width * height);
        EncAu au;
        if (H264_Encode(e, pic.data(), f * 40, &au) != 1) {
          H264_Close(e);
          return false;
        }
        gop[c].push_back(au);
      }
      H264_Close(e);
      if (!gop[c][0].idr) return false;
    }
    return true;
  }
  ~RingFeeder() {
    for (auto &r : rings)
      if (r.w.base) shmdt(r.w.base);
  }

  bool Put(int ring, const PesHeader &h, const void *payload) {
    FeederRing &r = rings[ring];
    ShmChunk part{payload, h.len};
    uint32_t before = r.w.write_off;
    int ok = ShmRing_PutLocked(&r.w, r.semid, nullptr, h, &part, h.len ? 1 : 0);
    if (ok && r.w.write_off < before) r.wraps++;
    return ok == 1;
  }
  // Next frame of channel c's loop into ring (0 main, 1 second stream).
  // Its header's time is its number in the channel's stream (0, 1, ...):
  // live view passes headers on as they are, so a viewer's frames tell
  // which of those written it got.
  bool Video(int ring, int c) {
    const uint32_t serial = frame_no[ring][c]++;
    const uint32_t k = serial % kGop;
    const EncAu &au = gop[c][k];
    PesHeader h{};
    h.channel_id = (uint32_t)c;
    h.media_type = PES_MEDIA_VIDEO;
    h.data_type = PES_DATA_VIDEO;
    h.frame_type = k == 0 ? I_PICTURE : P_PICTURE;
    h.p_count = (uint8_t)k;
    h.pts = (uint32_t)Clock_MonoMs();
    h.time = serial;
    h.len = (uint32_t)au.data.size();
    return Put(ring, h, au.data.data());
  }
  bool Audio(int ring, int input, uint32_t len = 168) {
    std::vector<uint8_t> a(len, (uint8_t)(0x40 + input));
    PesHeader h{};
    h.channel_id = (uint32_t)input;
    h.media_type = PES_MEDIA_AUDIO;
    h.data_type = PES_DATA_AUDIO;
    h.frame_type = PES_AUDIO_FRAME_TYPE;
    h.pts = (uint32_t)Clock_MonoMs();
    h.len = len;
    return Put(ring, h, a.data());
  }
  // A large item of channel c that is not a decodable picture: fills the ring.
  bool Filler(int ring, int c, uint32_t len) {
    std::vector<uint8_t> junk(len, 0xA5);
    PesHeader h{};
    h.channel_id = (uint32_t)c;
    h.media_type = PES_MEDIA_VIDEO;
    h.data_type = PES_DATA_VIDEO;
    h.frame_type = P_PICTURE;
    h.p_count = 1;
    h.len = len;
    return Put(ring, h, junk.data());
  }
  // One frame of every channel and one audio frame of every input.
  bool Round(int ring, int audio_inputs = 4) {
    for (int c = 0; c < kChannels; c++)
      if (!Video(ring, c)) return false;
    for (int a = 0; a < audio_inputs; a++)
      if (!Audio(ring, a)) return false;
    return true;
  }
};
