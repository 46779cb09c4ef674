// Frame ring placement and bounded reading (layout in common/shm_ring.h).
// The writer half is entered by vigil's encoder thread only, under the ring's
// semaphore (and the record ring's mutex); the reader half by any thread of
// either program, one reader object per thread. Never reads or writes a
// byte outside the segment, whatever the segment holds.
#include "common/shm_ring.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "common/ipc.h"

namespace {

constexpr int kReadRoundsMax = 3;  // wraps followed within one call before giving up

void Ring_StoreWrite(ShmRingWriter *w) {
  uint32_t word = ShmRing_AddrWord(w->base + w->write_off);
  std::memcpy(w->base + offsetof(ShmHeader, pWrite), &word, sizeof word);
}

bool Ring_Carries(const ShmRingCarries &c, const PesHeader &h) {
  if (h.data_type == PES_DATA_VIDEO)
    return h.channel_id < c.video_channels && (h.frame_type == I_PICTURE || h.frame_type == P_PICTURE);
  if (h.data_type == PES_DATA_AUDIO)
    return h.channel_id >= c.audio_first && h.channel_id - c.audio_first < c.audio_count;
  return false;
}

}  // namespace

uint32_t ShmRing_AddrWord(const void *p) { return (uint32_t)(uintptr_t)p; }

const uint8_t *ShmRing_Translate(const uint8_t *own_base, uint32_t size, uint32_t base_word,
                                 uint32_t w) {
  uint32_t off = w - base_word;  // modulo 2^32 by unsigned arithmetic
  if (!own_base || off < SHM_DATA_OFFSET || off > size) return nullptr;
  return own_base + off;
}

int ShmRing_WriterInit(ShmRingWriter *w, void *base, uint32_t size) {
  if (!w || !base || size < SHM_DATA_OFFSET + PES_HEADER_SIZE) return 0;
  w->base = static_cast<uint8_t *>(base);
  w->size = size;
  w->write_off = SHM_DATA_OFFSET;
  w->items = 0;
  w->dropped_oversize = 0;
  w->dropped_nofit = 0;
  w->dropped_badlen = 0;
  w->dropped_lock = 0;
  ShmHeader h;
  h.ShmBaseAddr = ShmRing_AddrWord(w->base);
  h.ShmDataStart = ShmRing_AddrWord(w->base + SHM_DATA_OFFSET);
  h.pWrite = h.ShmDataStart;
  std::memcpy(w->base, &h, sizeof h);
  return 1;
}

int ShmRing_Put(ShmRingWriter *w, const PesHeader &head, const ShmChunk *parts, int nparts) {
  if (!w || !w->base || nparts < 0 || (nparts > 0 && !parts)) return 0;
  const uint32_t len = head.len;
  if (len > PES_MAX_LEN) {
    w->dropped_oversize++;
    return 0;
  }
  uint64_t sum = 0;
  for (int i = 0; i < nparts; i++) {
    if (parts[i].len > 0 && !parts[i].data) {
      w->dropped_badlen++;
      return 0;
    }
    sum += parts[i].len;
  }
  if (sum != len) {
    w->dropped_badlen++;
    return 0;
  }
  // An item must end before the segment end even when placed at the data
  // start; a larger one would be written past the segment.
  const uint64_t item = (uint64_t)len + SHM_ITEM_OVERHEAD;
  if (SHM_DATA_OFFSET + item >= w->size) {
    w->dropped_nofit++;
    return 0;
  }
  if (w->write_off + item >= w->size) {
    if (w->write_off + PES_HEADER_SIZE < w->size) {
      const uint32_t zero = 0;  // wrap marker: a header whose len is 0
      std::memcpy(w->base + w->write_off + offsetof(PesHeader, len), &zero, sizeof zero);
    }
    w->write_off = SHM_DATA_OFFSET;
  }
  uint8_t *p = w->base + w->write_off;
  std::memcpy(p, &head, PES_HEADER_SIZE);
  p += PES_HEADER_SIZE;
  for (int i = 0; i < nparts; i++) {
    if (parts[i].len == 0) continue;
    std::memcpy(p, parts[i].data, parts[i].len);
    p += parts[i].len;
  }
  std::memcpy(p, EndCode, END_CODE_SIZE);
  w->write_off += (uint32_t)item;
  Ring_StoreWrite(w);
  w->items++;
  return 1;
}

int ShmRing_WriteOffset(ShmRingReader *r, uint32_t *off) {
  if (!r || !r->base || !off) return 0;
  if (r->semid >= 0 && Sem_P(r->semid) != 0) return 0;
  ShmHeader h;
  std::memcpy(&h, r->base, sizeof h);
  if (r->semid >= 0) (void)Sem_V(r->semid);  // P succeeded, so V gives it back
  // pWrite always lies inside the data area, below the segment end.
  const uint8_t *p = ShmRing_Translate(r->base, r->size, h.ShmBaseAddr, h.pWrite);
  if (!p || p == r->base + r->size) return 0;
  *off = (uint32_t)(p - r->base);
  return 1;
}

int ShmRing_ReaderInit(ShmRingReader *r, const void *base, uint32_t size, int semid,
                       ShmRingCarries carries) {
  if (!r || !base || size < SHM_DATA_OFFSET + PES_HEADER_SIZE) return 0;
  r->base = static_cast<const uint8_t *>(base);
  r->size = size;
  r->semid = semid;
  r->carries = carries;
  r->resyncs = 0;
  uint32_t off;
  if (!ShmRing_WriteOffset(r, &off)) return 0;
  r->pos = off;  // a reader never reads what was written before it came
  return 1;
}

int ShmRing_ReaderAttach(ShmRingReader *r, ShmRingId ring, ShmRingCarries carries) {
  if (!r || ring < 0 || ring >= SHM_RING_COUNT) return 0;
  const ShmRingSpec &def = SHM_RINGS[ring];
  key_t key = Ipc_Key(IPC_KEY_PATH, def.shm_key);
  if (key == -1) return 0;
  int id = shmget(key, 0, 0);
  if (id == -1) return 0;
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < def.size) return 0;
  void *base = shmat(id, nullptr, SHM_RDONLY);
  if (base == SHM_FAILED) return 0;
  int semid = Sem_Open(IPC_KEY_PATH, def.sem_key);
  if (semid == -1 || !ShmRing_ReaderInit(r, base, def.size, semid, carries)) {
    shmdt(base);
    r->base = nullptr;
    return 0;
  }
  r->attached = true;
  return 1;
}

void ShmRing_ReaderClose(ShmRingReader *r) {
  if (!r) return;
  if (r->attached && r->base) shmdt(r->base);
  r->base = nullptr;
  r->attached = false;
}

int ShmRing_Next(ShmRingReader *r, ShmItem *out) {
  if (!r || !r->base || !out) return SHM_READ_ERROR;
  uint32_t w;
  if (!ShmRing_WriteOffset(r, &w)) return SHM_READ_ERROR;
  for (int round = 0; round < kReadRoundsMax; round++) {
    if (r->pos == w) return SHM_READ_EMPTY;
    // The position is always one the reader checked: inside the data area.
    if (r->size - r->pos <= PES_HEADER_SIZE) {
      r->pos = SHM_DATA_OFFSET;  // too little room for a header: the writer wrapped
      continue;
    }
    PesHeader h;
    std::memcpy(&h, r->base + r->pos, sizeof h);
    if (h.len == 0) {
      r->pos = SHM_DATA_OFFSET;  // wrap marker
      continue;
    }
    const uint64_t end = (uint64_t)r->pos + SHM_ITEM_OVERHEAD + h.len;
    if (h.len > PES_MAX_LEN || !Ring_Carries(r->carries, h) || end >= r->size) break;
    out->head = h;
    out->item = r->base + r->pos;
    out->payload = out->item + PES_HEADER_SIZE;
    out->item_len = (uint32_t)(SHM_ITEM_OVERHEAD + h.len);
    r->pos = (uint32_t)end;
    return SHM_READ_ITEM;
  }
  // Damage, or a writer that overtook the reader: start again where it is.
  r->pos = w;
  r->resyncs++;
  return SHM_READ_RESYNC;
}
