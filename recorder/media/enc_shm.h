// The encoder's side of the frame rings: creation of the three rings at
// start-up, the audio header builder and the three ring writers. Entered by
// start-up (creation, before any thread) and by the encoder thread (the only
// writer). Never blocks on a reader: readers take no lock of the writer;
// they learn its position from the ring's wake block and sleep on it.
#pragma once
#include <cstdint>

#include "common/pes_header.h"
#include "common/shm_ring.h"
#include "platform/mpp_audio_api.h"
#include "platform/mpp_video_api.h"

// Item kinds of the writers.
enum : int { ENC_KIND_VIDEO = 2, ENC_KIND_AUDIO = 3 };

// Create (or reuse) the ring's segment and semaphore, write its header and
// keep its bounds (record and audio rings also in gp_state_thread->state_enc,
// semaphore ids in RecordSemId / NetSemId / AudioSemId). Result 1 created,
// 0 failed (message printed). gp_state_thread must exist.
[[nodiscard]] int Enc_Create_RecordShm();
[[nodiscard]] int Enc_Create_NetShm();
[[nodiscard]] int Enc_Create_AudioShm();
// Removes the three rings' segments and semaphores from the system (orderly
// stop): a segment goes once its last reader detaches. Result 1, 0 when one
// was refused (message printed).
int Enc_Remove_Shm();

// Write one item whose header is head (head.len = sum of the parts' lengths)
// and whose payload is the parts in order. Record ring: kinds 2 and 3, under
// its semaphore and ShmMutex. Network ring: kinds 2 and 3; a video item's
// channel_id (second stream N..2N-1) enters as 0..N-1. Audio ring: kind 3
// only. Result 1 written; 0 refused or dropped (counted).
[[nodiscard]] int Enc_WriteRecordShm(int kind, const PesHeader &head, const ShmChunk *parts,
                                     int nparts);
[[nodiscard]] int Enc_WriteNetShm(int kind, const PesHeader &head, const ShmChunk *parts,
                                  int nparts);
[[nodiscard]] int Enc_WriteAudioShm(int kind, const PesHeader &head, const ShmChunk *parts,
                                    int nparts);

// Builds the header of one encoded audio frame of audio-encoder channel
// `channel` (0..A-1 audio inputs, A line-in) and writes it: line-in into the
// audio ring, audio inputs into the record and the network ring with the
// same header. Channels above A are dropped.
void Enc_MakeAudioPesHeader(int channel, const AUDIO_STREAM_S *frame);

// Builds the header of one fetched video stream of encoder channel
// `channel` (0..N-1 main streams into the record ring, N..2N-1 second
// streams into the network ring) and writes it with its packs' data parts
// as the payload. An SPS first starts a picture sequence (I-frame, P count
// 0); a P slice first counts one more P-frame. Bytes 8-10 of a second
// stream are those of its input (channel - N). Other channels are dropped.
// Result 1 written, 0 dropped.
int Enc_MakeVideoPesHeader(int channel, const VENC_STREAM_S *stream);
// Counts a stream of channel whose first pack has NAL type first_nal
// without writing it (a dropped access unit), so that readers see the gap
// in p_count and wait for the next I-frame.
void Enc_CountVideoFrame(int channel, uint32_t first_nal);
// Forgets the P-frame counts (encoder start).
void Enc_ResetVideoCounts();

// Writer counters of a ring (items written, items dropped by reason).
struct EncShmStats {
  uint64_t items;
  uint64_t dropped_oversize;
  uint64_t dropped_nofit;
  uint64_t dropped_badlen;
  uint64_t dropped_lock;
};
EncShmStats Enc_GetShmStats(ShmRingId ring);
