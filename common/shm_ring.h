// Shared-memory frame rings between vigil's encoder thread (the one writer)
// and the readers in vigil (record thread) and vigilnet (live view, talk).
// Owns the ring layout, the item placement of the writer, the wake block
// through which readers learn the write position and sleep until the writer
// adds an item, and the one bounded reader through which every ring byte is
// read. Never trusts a word of the segment: every address and length read
// from it is checked before use.
//
// Segment layout (ring size S from SHM_RINGS, W = ShmRing_WakeOffset(S)):
//   offset 0   ShmHeader (12 bytes): three address words of the writer
//   offset 12  data area up to S, items back to back:
//              PesHeader (24) | payload (len bytes) | EndCode "zamp" (4)
//   offset W   ShmWakeBlock (64 bytes): the writer's published position and
//              the readers' futex word; the segment is W + 64 bytes
// An item never wraps: when it would end at or past S the writer starts
// again at the data start, leaving a wrap marker (a header whose len is 0)
// when more than 24 bytes remain. Readers wrap on the marker or when 24
// bytes or fewer remain.
//
// Address words are the writer's addresses cut to their low 32 bits (the
// board is 32-bit); a reader turns a word w into its own address as
//   own base + ((w - ShmBaseAddr) mod 2^32), checked against the segment.
// Readers take no lock: they read the writer's running byte count Written
// (one aligned 64-bit word, published after each item) and check against
// Writing (published before an item's first byte) that the bytes they took
// were not overwritten meanwhile. The ring semaphore is the writer's alone.
// Crash assumptions: a writer that dies inside an item leaves pWrite and
// Written at the item's start (both are stored only after the item), so
// readers never see a half item; the semaphore's undo gives the ring back.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "common/pes_header.h"

struct [[gnu::packed]] ShmHeader {
  uint32_t ShmBaseAddr;   // 0: writer's attach address (low 32 bits)
  uint32_t ShmDataStart;  // 4: ShmBaseAddr + 12
  uint32_t pWrite;        // 8: where the writer puts the next item
};
static_assert(sizeof(ShmHeader) == 12);
static_assert(offsetof(ShmHeader, ShmDataStart) == 4);
static_assert(offsetof(ShmHeader, pWrite) == 8);
static_assert(std::is_trivially_copyable_v<ShmHeader>);

constexpr uint32_t SHM_DATA_OFFSET = sizeof(ShmHeader);
constexpr uint32_t SHM_ITEM_OVERHEAD = PES_HEADER_SIZE + END_CODE_SIZE;  // 28

// Wake block behind the data area: written by the writer (and by wakes of
// the writer's own process); readers only read it and sleep on Sequence.
struct [[gnu::packed]] ShmWakeBlock {
  uint32_t Magic;         // 0: SHM_WAKE_MAGIC once a writer set the block up
  uint32_t Sequence;      // 4: futex word: +1 at every wake
  uint64_t Written;       // 8: bytes the writer has moved on in all (skipped
                          //    tails included); Written mod (S - 12) = pWrite - ShmDataStart
  uint64_t Writing;       // 16: Written as it will be once the item being
                          //    placed is in; stored before its first byte
  uint8_t Reserved[40];   // 24: 0
};
static_assert(sizeof(ShmWakeBlock) == 64);
static_assert(offsetof(ShmWakeBlock, Sequence) == 4);
static_assert(offsetof(ShmWakeBlock, Written) == 8);
static_assert(offsetof(ShmWakeBlock, Writing) == 16);
static_assert(std::is_trivially_copyable_v<ShmWakeBlock>);
constexpr uint32_t SHM_WAKE_MAGIC = 0x4B415752;  // "RWAK"
constexpr uint32_t SHM_WAKE_ALIGN = 64;

// Offset of the wake block in a segment of ring size `size`, and the size
// of the whole segment.
constexpr uint32_t ShmRing_WakeOffset(uint32_t size) {
  return (size + SHM_WAKE_ALIGN - 1) / SHM_WAKE_ALIGN * SHM_WAKE_ALIGN;
}
constexpr uint32_t ShmRing_SegmentSize(uint32_t size) {
  return ShmRing_WakeOffset(size) + (uint32_t)sizeof(ShmWakeBlock);
}

// Wake bits: a reader sleeps until a wake carries one of the bits it
// follows. An item wakes with the bit of its channel; the control bit is
// for wakes inside the writer's process (requests, stop) and never an item.
constexpr uint32_t SHM_WAKE_VIDEO_COUNT = 16;      // video channel c: bit c
constexpr uint32_t SHM_WAKE_AUDIO_FIRST = 16;      // audio channel a: bit 16 + a
constexpr uint32_t SHM_WAKE_AUDIO_COUNT = 15;
constexpr uint32_t SHM_WAKE_CONTROL = 1u << 31;
constexpr uint32_t SHM_WAKE_ITEMS = ~SHM_WAKE_CONTROL;  // every item bit
constexpr uint32_t ShmWake_Video(uint32_t c) {
  return c < SHM_WAKE_VIDEO_COUNT ? 1u << c : SHM_WAKE_ITEMS;
}
constexpr uint32_t ShmWake_Audio(uint32_t a) {
  return a < SHM_WAKE_AUDIO_COUNT ? 1u << (SHM_WAKE_AUDIO_FIRST + a) : SHM_WAKE_ITEMS;
}
// Bits of the video channels of mask (bit c = channel c) and of the audio
// channels of audio_mask (bit a = audio channel a).
uint32_t ShmWake_Mask(uint32_t video_mask, uint32_t audio_mask);
// The bit an item wakes with (every item bit for what no channel names).
uint32_t ShmWake_ItemBits(const PesHeader &h);

// The three rings: keys are ftok(<root>/dev/console, key).
enum ShmRingId { SHM_RING_RECORD = 0, SHM_RING_NET = 1, SHM_RING_AUDIO = 2, SHM_RING_COUNT = 3 };
struct ShmRingSpec {
  const char *name;  // for messages
  int shm_key;       // segment key number
  int sem_key;       // semaphore set key number
  uint32_t size;     // ring size (header and data area); the wake block follows
};
constexpr ShmRingSpec SHM_RINGS[SHM_RING_COUNT] = {
    {"RecordShm", 4, 5, 0x300000},  // main video streams and audio inputs
    {"NetShm", 6, 7, 0x200000},     // second video streams and audio inputs
    {"AudioShm", 8, 9, 10240},      // line-in (talk) audio
};

// Low 32 bits of an address, as the ring header stores it.
uint32_t ShmRing_AddrWord(const void *p);
// Own address of writer word w in a segment of size bytes attached at
// own_base whose header says base_word; null when it falls outside the data
// area [12, size].
const uint8_t *ShmRing_Translate(const uint8_t *own_base, uint32_t size, uint32_t base_word,
                                 uint32_t w);
// Creates (or reuses) the segment of a ring, wake block included, and
// attaches it read-write. A segment left too small by an older build is
// removed and made anew. Result the address, SHM_FAILED on failure.
void *ShmRing_CreateSegment(ShmRingId ring);

// Futex word of the segment of ring size `size` at base.
uint32_t ShmRing_Sequence(const void *base, uint32_t size);
// Wakes the readers sleeping on the segment that follow any of bits
// (Sequence +1 first, so a reader about to sleep does not).
void ShmRing_WakeAt(void *base, uint32_t size, uint32_t bits);
// Sleeps while Sequence still equals seq, until a wake with one of bits or
// for at most timeout_ms. Result 1 woken or Sequence moved, 0 time-out.
int ShmRing_WaitAt(const void *base, uint32_t size, uint32_t seq, uint32_t bits, int timeout_ms);

// ---- Writer (vigil's encoder thread only) ----

// One piece of an item's payload (a pack data part, an audio frame).
struct ShmChunk {
  const void *data;
  uint32_t len;
};

struct ShmRingWriter {
  uint8_t *base = nullptr;                      // own attach address
  uint32_t size = 0;                            // ring size (the wake block follows)
  uint32_t write_off = 0;                       // next item; the writer's own copy of pWrite
  uint64_t written = 0;                         // the writer's own copy of Written
  std::atomic<uint64_t> items{0};               // items written
  std::atomic<uint64_t> dropped_oversize{0};    // len above PES_MAX_LEN
  std::atomic<uint64_t> dropped_nofit{0};       // larger than the data area
  std::atomic<uint64_t> dropped_badlen{0};      // payload pieces not adding up to len
  std::atomic<uint64_t> dropped_lock{0};        // ring lock could not be taken
};

// Takes over a segment of ShmRing_SegmentSize(size) bytes: writes its
// ShmHeader with pWrite at the data start and sets up the wake block. A
// block left by an earlier writer keeps counting (Written moves on by more
// than a ring, so readers still attached start again at the new position).
// Content left in a reused segment stays; readers start at the writer.
// Result 1, 0 for a segment too small to hold one header or a base that is
// not 8-byte aligned.
[[nodiscard]] int ShmRing_WriterInit(ShmRingWriter *w, void *base, uint32_t size);
// Places one item: head (whose len must equal the sum of the parts), the
// parts, the EndCode. The caller holds the ring's locks and wakes the
// readers after it released them. Result 1 written; 0 dropped and counted
// (len above PES_MAX_LEN, item larger than the data area, parts not adding
// up to len, writer not initialised).
[[nodiscard]] int ShmRing_Put(ShmRingWriter *w, const PesHeader &head, const ShmChunk *parts,
                              int nparts);
// Wakes the readers that follow bits (ShmWake_ItemBits of the items put).
void ShmRing_Wake(ShmRingWriter *w, uint32_t bits);
// ShmRing_Put under the ring's semaphore (then mutex, when given), and the
// wake of the item's readers once both are given back. A semaphore that
// cannot be taken loses the item (dropped_lock): writing unguarded could
// tear an item under a settings rebuild.
[[nodiscard]] int ShmRing_PutLocked(ShmRingWriter *w, int semid, std::mutex *mutex,
                                    const PesHeader &head, const ShmChunk *parts, int nparts);

// ---- Reader (any process) ----

// What a ring carries; anything else in an item header is damage.
struct ShmRingCarries {
  uint32_t video_channels;  // video channel_id 0..video_channels-1 (0: no video)
  uint32_t audio_first;     // audio channel_id audio_first..
  uint32_t audio_count;     //   ..audio_first + audio_count - 1
};

struct ShmRingReader {
  const uint8_t *base = nullptr;  // own address of the segment
  uint32_t size = 0;              // ring size
  ShmRingCarries carries{};
  uint32_t pos = 0;               // offset of the next item
  uint64_t at = 0;                // the writer's Written when it had placed up to pos
  uint64_t resyncs = 0;           // times damage sent the reader to the writer
  bool attached = false;          // base is this reader's own attachment
};

enum ShmReadResult {
  SHM_READ_ERROR = -1,  // no usable wake block
  SHM_READ_EMPTY = 0,   // nothing new
  SHM_READ_ITEM = 1,    // *out holds the next item
  SHM_READ_RESYNC = 2,  // damage or overtaken: the reader continues at the writer; streams restart
};

// One item, its header copied out, its bytes in the segment: item_len =
// len + 28 bytes at item, payload len bytes. Bytes read from item must be
// checked with ShmRing_Intact before use: the writer may reach them.
struct ShmItem {
  PesHeader head;
  const uint8_t *item;
  const uint8_t *payload;
  uint32_t item_len;
  uint64_t at;  // the reader's position (Written count) at the item's start
};

// Reader over a segment mapped at base (ring size bytes and the wake block),
// starting at the writer's current position. Result 1, 0 when the segment
// has no wake block or base is not 8-byte aligned.
[[nodiscard]] int ShmRing_ReaderInit(ShmRingReader *r, const void *base, uint32_t size,
                                     ShmRingCarries carries);
// Attaches the existing ring read-only (a segment holding the ring and its
// wake block) and starts at the writer. Result 1, 0 when the ring does not
// exist, is too small or has no wake block.
[[nodiscard]] int ShmRing_ReaderAttach(ShmRingReader *r, ShmRingId ring, ShmRingCarries carries);
void ShmRing_ReaderClose(ShmRingReader *r);
// Offset of the writer's next item (from the published Written). Result 1,
// 0 without a reader.
[[nodiscard]] int ShmRing_WriteOffset(const ShmRingReader *r, uint32_t *off);
// Bytes the writer is ahead of the reader (Written - at).
uint64_t ShmRing_Lag(const ShmRingReader *r);
// Moves the reader to the writer's current position.
void ShmRing_Skip(ShmRingReader *r);
// The next item (ShmReadResult). Touches only the item's header.
[[nodiscard]] int ShmRing_Next(ShmRingReader *r, ShmItem *out);
// 1 when the writer has not reached any byte of item since the reader took
// it (call after copying the bytes out), 0 when they may be overwritten.
[[nodiscard]] int ShmRing_Intact(const ShmRingReader *r, const ShmItem &item);
// Sleeps until the writer adds an item of one of bits (or wakes the
// control bit) or timeout_ms passed; returns at once when anything is
// unread. Result 1 something may be there, 0 time-out.
int ShmRing_Wait(const ShmRingReader *r, uint32_t bits, int timeout_ms);
