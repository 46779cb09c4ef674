// Frame ring placement, the wake block and bounded reading (layout in
// common/shm_ring.h). The writer half is entered by vigil's encoder thread
// only, under the ring's semaphore (and the record ring's mutex); wakes by
// any thread of the writer's process; the reader half by any thread of
// either program, one reader object per thread. Never reads or writes a
// byte outside the segment, whatever the segment holds; readers never take
// a lock the writer needs.
#include "common/shm_ring.h"

#include <linux/futex.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/ipc.h"

namespace {

constexpr int kReadRoundsMax = 3;  // wraps followed within one call before giving up
constexpr uint32_t kWordAlign = 8;  // Written and Writing are 64-bit words

// The wake block's words, as the atomic accesses need them. The segment of
// a reader is mapped read-only: it only loads and sleeps.
uint8_t *Wake_Block(const void *base, uint32_t size) {
  return const_cast<uint8_t *>(static_cast<const uint8_t *>(base)) + ShmRing_WakeOffset(size);
}
uint32_t *Wake_Word32(const void *base, uint32_t size, size_t off) {
  return reinterpret_cast<uint32_t *>(Wake_Block(base, size) + off);
}
uint64_t *Wake_Word64(const void *base, uint32_t size, size_t off) {
  return reinterpret_cast<uint64_t *>(Wake_Block(base, size) + off);
}
uint64_t Wake_Written(const void *base, uint32_t size) {
  return __atomic_load_n(Wake_Word64(base, size, offsetof(ShmWakeBlock, Written)), __ATOMIC_ACQUIRE);
}
// Writing after the bytes the caller copied: the fence keeps those reads
// before this load.
uint64_t Wake_WritingAfterRead(const void *base, uint32_t size) {
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  return __atomic_load_n(Wake_Word64(base, size, offsetof(ShmWakeBlock, Writing)), __ATOMIC_RELAXED);
}

bool Aligned(const void *p) { return (uintptr_t)p % kWordAlign == 0; }

long Futex(uint32_t *word, int op, uint32_t val, const timespec *abs_time, uint32_t bits) {
  return syscall(SYS_futex, word, op, val, abs_time, nullptr, bits);
}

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

uint32_t Ring_DataSize(uint32_t size) { return size - SHM_DATA_OFFSET; }

// Reader position of a Written count.
void Reader_MoveTo(ShmRingReader *r, uint64_t written) {
  r->at = written;
  r->pos = SHM_DATA_OFFSET + (uint32_t)(written % Ring_DataSize(r->size));
}

}  // namespace

uint32_t ShmWake_Mask(uint32_t video_mask, uint32_t audio_mask) {
  uint32_t bits = 0;
  for (uint32_t c = 0; c < 32; c++)
    if (video_mask >> c & 1) bits |= ShmWake_Video(c);
  for (uint32_t a = 0; a < 32; a++)
    if (audio_mask >> a & 1) bits |= ShmWake_Audio(a);
  return bits;
}

uint32_t ShmWake_ItemBits(const PesHeader &h) {
  if (h.data_type == PES_DATA_VIDEO) return ShmWake_Video(h.channel_id);
  if (h.data_type == PES_DATA_AUDIO) return ShmWake_Audio(h.channel_id);
  return SHM_WAKE_ITEMS;
}

uint32_t ShmRing_AddrWord(const void *p) { return (uint32_t)(uintptr_t)p; }

const uint8_t *ShmRing_Translate(const uint8_t *own_base, uint32_t size, uint32_t base_word,
                                 uint32_t w) {
  uint32_t off = w - base_word;  // modulo 2^32 by unsigned arithmetic
  if (!own_base || off < SHM_DATA_OFFSET || off > size) return nullptr;
  return own_base + off;
}

void *ShmRing_CreateSegment(ShmRingId ring) {
  if (ring < 0 || ring >= SHM_RING_COUNT) return SHM_FAILED;
  const ShmRingSpec &def = SHM_RINGS[ring];
  const uint32_t bytes = ShmRing_SegmentSize(def.size);
  void *base = Shm_CreateAttach(IPC_KEY_PATH, def.shm_key, bytes);
  if (base != SHM_FAILED || errno != EINVAL) return base;
  // A segment of the key exists but is smaller (made without a wake block):
  // it goes, and readers still attached to it keep their copy until they
  // detach.
  const key_t key = Ipc_Key(IPC_KEY_PATH, def.shm_key);
  const int old = key == -1 ? -1 : shmget(key, 0, 0);
  struct shmid_ds ds;
  if (old == -1 || shmctl(old, IPC_STAT, &ds) != 0 || ds.shm_segsz >= bytes ||
      shmctl(old, IPC_RMID, nullptr) != 0)
    return SHM_FAILED;
  return Shm_CreateAttach(IPC_KEY_PATH, def.shm_key, bytes);
}

uint32_t ShmRing_Sequence(const void *base, uint32_t size) {
  return __atomic_load_n(Wake_Word32(base, size, offsetof(ShmWakeBlock, Sequence)), __ATOMIC_SEQ_CST);
}

void ShmRing_WakeAt(void *base, uint32_t size, uint32_t bits) {
  if (!base || bits == 0) return;
  uint32_t *seq = Wake_Word32(base, size, offsetof(ShmWakeBlock, Sequence));
  __atomic_fetch_add(seq, 1, __ATOMIC_SEQ_CST);
  // Shared futex (no private flag): the sleepers live in other processes.
  (void)Futex(seq, FUTEX_WAKE_BITSET, INT_MAX, nullptr, bits);
}

int ShmRing_WaitAt(const void *base, uint32_t size, uint32_t seq, uint32_t bits, int timeout_ms) {
  if (!base || timeout_ms <= 0) return 0;
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += timeout_ms / 1000;
  until.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000L;
  }
  uint32_t *word = Wake_Word32(base, size, offsetof(ShmWakeBlock, Sequence));
  for (;;) {
    // An absolute monotonic time: a wait resumed after a signal keeps its end.
    long r = Futex(word, FUTEX_WAIT_BITSET, seq, &until, bits | SHM_WAKE_CONTROL);
    if (r == 0) return 1;
    if (errno == EAGAIN) return 1;  // Sequence moved before the sleep began
    if (errno == ETIMEDOUT) return 0;
    if (errno != EINTR) return 0;
  }
}

int ShmRing_WriterInit(ShmRingWriter *w, void *base, uint32_t size) {
  if (!w || !base || size < SHM_DATA_OFFSET + PES_HEADER_SIZE || !Aligned(base)) return 0;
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
  // Written goes on from an earlier writer's count, past a whole ring and
  // to a multiple of the data size (pWrite is at the data start again).
  ShmWakeBlock blk;
  std::memcpy(&blk, Wake_Block(base, size), sizeof blk);
  const uint64_t n = Ring_DataSize(size);
  const uint64_t start = blk.Magic == SHM_WAKE_MAGIC ? (blk.Written / n + 2) * n : 0;
  w->written = start;
  __atomic_store_n(Wake_Word64(base, size, offsetof(ShmWakeBlock, Writing)), start, __ATOMIC_RELAXED);
  __atomic_store_n(Wake_Word64(base, size, offsetof(ShmWakeBlock, Written)), start, __ATOMIC_RELEASE);
  if (blk.Magic != SHM_WAKE_MAGIC) {
    std::memset(Wake_Block(base, size) + offsetof(ShmWakeBlock, Reserved), 0, sizeof blk.Reserved);
    __atomic_store_n(Wake_Word32(base, size, offsetof(ShmWakeBlock, Sequence)), 0u, __ATOMIC_RELAXED);
    __atomic_store_n(Wake_Word32(base, size, offsetof(ShmWakeBlock, Magic)), SHM_WAKE_MAGIC,
                     __ATOMIC_RELEASE);
  }
  ShmRing_WakeAt(base, size, SHM_WAKE_ITEMS);  // readers still asleep look again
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
  const bool wrap = w->write_off + item >= w->size;
  const uint64_t end = w->written + (wrap ? w->size - w->write_off : 0) + item;
  // Announce the bytes about to be overwritten before touching them: a
  // reader that copied from there sees it afterwards.
  __atomic_store_n(Wake_Word64(w->base, w->size, offsetof(ShmWakeBlock, Writing)), end,
                   __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  if (wrap) {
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
  w->written = end;
  Ring_StoreWrite(w);
  __atomic_store_n(Wake_Word64(w->base, w->size, offsetof(ShmWakeBlock, Written)), end,
                   __ATOMIC_RELEASE);
  w->items++;
  return 1;
}

void ShmRing_Wake(ShmRingWriter *w, uint32_t bits) {
  if (w && w->base) ShmRing_WakeAt(w->base, w->size, bits);
}

int ShmRing_PutLocked(ShmRingWriter *w, int semid, std::mutex *mutex, const PesHeader &head,
                      const ShmChunk *parts, int nparts) {
  if (!w || !w->base) return 0;
  if (Sem_P(semid) != 0) {
    w->dropped_lock++;
    return 0;
  }
  int ok;
  if (mutex) {
    std::lock_guard<std::mutex> lock(*mutex);
    ok = ShmRing_Put(w, head, parts, nparts);
  } else {
    ok = ShmRing_Put(w, head, parts, nparts);
  }
  if (Sem_V(semid) != 0) std::printf("ShmRing_PutLocked: semaphore release: %s\n", std::strerror(errno));
  if (ok) ShmRing_Wake(w, ShmWake_ItemBits(head));
  return ok;
}

int ShmRing_WriteOffset(const ShmRingReader *r, uint32_t *off) {
  if (!r || !r->base || !off) return 0;
  *off = SHM_DATA_OFFSET + (uint32_t)(Wake_Written(r->base, r->size) % Ring_DataSize(r->size));
  return 1;
}

uint64_t ShmRing_Lag(const ShmRingReader *r) {
  if (!r || !r->base) return 0;
  return Wake_Written(r->base, r->size) - r->at;
}

void ShmRing_Skip(ShmRingReader *r) {
  if (r && r->base) Reader_MoveTo(r, Wake_Written(r->base, r->size));
}

int ShmRing_ReaderInit(ShmRingReader *r, const void *base, uint32_t size, ShmRingCarries carries) {
  if (!r || !base || size < SHM_DATA_OFFSET + PES_HEADER_SIZE || !Aligned(base)) return 0;
  ShmWakeBlock blk;
  std::memcpy(&blk, Wake_Block(base, size), sizeof blk);
  if (blk.Magic != SHM_WAKE_MAGIC) return 0;
  r->base = static_cast<const uint8_t *>(base);
  r->size = size;
  r->carries = carries;
  r->resyncs = 0;
  ShmRing_Skip(r);  // a reader never reads what was written before it came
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
  if (shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < ShmRing_SegmentSize(def.size)) return 0;
  void *base = shmat(id, nullptr, SHM_RDONLY);
  if (base == SHM_FAILED) return 0;
  if (!ShmRing_ReaderInit(r, base, def.size, carries)) {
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
  const uint64_t n = Ring_DataSize(r->size);
  const uint64_t w = Wake_Written(r->base, r->size);
  for (int round = 0; round < kReadRoundsMax; round++) {
    if (r->at == w) return SHM_READ_EMPTY;
    // Behind by more than a ring (or a count that went back): lapped.
    if (w < r->at || w - r->at > n) break;
    // The position is always one the reader checked: inside the data area.
    if (r->size - r->pos <= PES_HEADER_SIZE) {
      Reader_MoveTo(r, r->at + (r->size - r->pos));  // too little room for a header: the writer wrapped
      continue;
    }
    PesHeader h;
    std::memcpy(&h, r->base + r->pos, sizeof h);
    if (Wake_WritingAfterRead(r->base, r->size) - r->at > n) break;  // the header was being overwritten
    if (h.len == 0) {
      Reader_MoveTo(r, r->at + (r->size - r->pos));  // wrap marker
      continue;
    }
    const uint64_t end = (uint64_t)r->pos + SHM_ITEM_OVERHEAD + h.len;
    if (h.len > PES_MAX_LEN || !Ring_Carries(r->carries, h) || end >= r->size) break;
    out->head = h;
    out->item = r->base + r->pos;
    out->payload = out->item + PES_HEADER_SIZE;
    out->item_len = (uint32_t)(SHM_ITEM_OVERHEAD + h.len);
    out->at = r->at;
    r->pos = (uint32_t)end;
    r->at += out->item_len;
    return SHM_READ_ITEM;
  }
  // Damage, or a writer that overtook the reader: start again where it is.
  Reader_MoveTo(r, w);
  r->resyncs++;
  return SHM_READ_RESYNC;
}

int ShmRing_Intact(const ShmRingReader *r, const ShmItem &item) {
  if (!r || !r->base) return 0;
  return Wake_WritingAfterRead(r->base, r->size) - item.at <= Ring_DataSize(r->size) ? 1 : 0;
}

int ShmRing_Wait(const ShmRingReader *r, uint32_t bits, int timeout_ms) {
  if (!r || !r->base) return 0;
  const uint32_t seq = ShmRing_Sequence(r->base, r->size);
  if (Wake_Written(r->base, r->size) != r->at) return 1;
  return ShmRing_WaitAt(r->base, r->size, seq, bits, timeout_ms);
}
