// Shared-memory frame rings between vigil's encoder thread (the one writer)
// and the readers in vigil (record thread) and vigilnet (live view, talk).
// Owns the ring layout, the item placement of the writer and the one bounded
// reader through which every ring byte is read. Never trusts a word of the
// segment: every address and length read from it is checked before use.
//
// Segment layout:
//   offset 0   ShmHeader (12 bytes): three address words of the writer
//   offset 12  data area up to the segment end, items back to back:
//              PesHeader (24) | payload (len bytes) | EndCode "zamp" (4)
// An item never wraps: when it would end at or past the segment end the
// writer starts again at the data start, leaving a wrap marker (a header
// whose len is 0) when more than 24 bytes remain. Readers wrap on the marker
// or when 24 bytes or fewer remain.
//
// Address words are the writer's addresses cut to their low 32 bits (the
// board is 32-bit); a reader turns a word w into its own address as
//   own base + ((w - ShmBaseAddr) mod 2^32), checked against the segment.
// Crash assumptions: a writer that dies inside an item leaves pWrite at the
// item's start (it is stored only after the item), so readers never see a
// half item; the semaphore's undo gives the ring back.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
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

// The three rings: keys are ftok(<root>/dev/console, key).
enum ShmRingId { SHM_RING_RECORD = 0, SHM_RING_NET = 1, SHM_RING_AUDIO = 2, SHM_RING_COUNT = 3 };
struct ShmRingSpec {
  const char *name;  // for messages
  int shm_key;       // segment key number
  int sem_key;       // semaphore set key number
  uint32_t size;     // segment size, header included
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

// ---- Writer (vigil's encoder thread only) ----

// One piece of an item's payload (a pack data part, an audio frame).
struct ShmChunk {
  const void *data;
  uint32_t len;
};

struct ShmRingWriter {
  uint8_t *base = nullptr;                      // own attach address
  uint32_t size = 0;                            // segment size
  uint32_t write_off = 0;                       // next item; the writer's own copy of pWrite
  std::atomic<uint64_t> items{0};               // items written
  std::atomic<uint64_t> dropped_oversize{0};    // len above PES_MAX_LEN
  std::atomic<uint64_t> dropped_nofit{0};       // larger than the data area
  std::atomic<uint64_t> dropped_badlen{0};      // payload pieces not adding up to len
  std::atomic<uint64_t> dropped_lock{0};        // ring lock could not be taken
};

// Takes over a segment: writes its ShmHeader with pWrite at the data start.
// Content left in a reused segment stays; readers start at pWrite. Result 1,
// 0 for a segment too small to hold one header.
[[nodiscard]] int ShmRing_WriterInit(ShmRingWriter *w, void *base, uint32_t size);
// Places one item: head (whose len must equal the sum of the parts), the
// parts, the EndCode. The caller holds the ring's locks. Result 1 written;
// 0 dropped and counted (len above PES_MAX_LEN, item larger than the data
// area, parts not adding up to len, writer not initialised).
[[nodiscard]] int ShmRing_Put(ShmRingWriter *w, const PesHeader &head, const ShmChunk *parts,
                              int nparts);

// ---- Reader (any process) ----

// What a ring carries; anything else in an item header is damage.
struct ShmRingCarries {
  uint32_t video_channels;  // video channel_id 0..video_channels-1 (0: no video)
  uint32_t audio_first;     // audio channel_id audio_first..
  uint32_t audio_count;     //   ..audio_first + audio_count - 1
};

struct ShmRingReader {
  const uint8_t *base = nullptr;  // own address of the segment
  uint32_t size = 0;              // segment size
  int semid = -1;                 // ring semaphore; -1: the caller holds the ring's mutex
  ShmRingCarries carries{};
  uint32_t pos = 0;               // offset of the next item
  uint64_t resyncs = 0;           // times damage sent the reader to pWrite
  bool attached = false;          // base is this reader's own attachment
};

enum ShmReadResult {
  SHM_READ_ERROR = -1,  // pWrite unreadable (damaged header, semaphore failure)
  SHM_READ_EMPTY = 0,   // nothing new
  SHM_READ_ITEM = 1,    // *out holds the next item
  SHM_READ_RESYNC = 2,  // damage: the reader continues at pWrite; streams restart
};

// One item, its header copied out (stable against the writer), its bytes
// in the segment: item_len = len + 28 bytes at item, payload len bytes.
struct ShmItem {
  PesHeader head;
  const uint8_t *item;
  const uint8_t *payload;
  uint32_t item_len;
};

// Reader over a segment mapped at base (size bytes), starting at the
// writer's current pWrite. Result 1, 0 when pWrite is unreadable.
[[nodiscard]] int ShmRing_ReaderInit(ShmRingReader *r, const void *base, uint32_t size, int semid,
                                     ShmRingCarries carries);
// Attaches the existing ring (segment at least the ring's size, its
// semaphore) and starts at pWrite. Result 1, 0 when the ring does not exist
// or is too small.
[[nodiscard]] int ShmRing_ReaderAttach(ShmRingReader *r, ShmRingId ring, ShmRingCarries carries);
void ShmRing_ReaderClose(ShmRingReader *r);
// Offset of the writer's pWrite, read under the semaphore when the reader
// has one. Result 1, 0 when unreadable.
[[nodiscard]] int ShmRing_WriteOffset(ShmRingReader *r, uint32_t *off);
// The next item (ShmReadResult).
[[nodiscard]] int ShmRing_Next(ShmRingReader *r, ShmItem *out);
