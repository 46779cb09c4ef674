// libFuzzer target over the network daemon's record-file walks: the input
// becomes a record file (FileType forced so the fuzzer reaches the index);
// its index is walked in small chunks as the index transfer does and its
// frames are picked as filtered play and the download do. Every chunk must
// lie inside the file and follow the one before it; every frame must too.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netd/net_record_walk.h"
#include "tests/fuzz/fuzz_record_file.h"

namespace {
constexpr uint32_t kChunk = 7;
constexpr int kFramesMax = 4096;

struct ChunkCheck {
  uint64_t file_size;
  uint32_t expect_last;
};

int OnChunk(void *ctx, const NetIndexChunk &c) {
  ChunkCheck &k = *static_cast<ChunkCheck *>(ctx);
  if (c.first == 0 || c.last < c.first || c.last != k.expect_last || c.last - c.first + 1 > kChunk) abort();
  if (c.offset + (uint64_t)(c.last - c.first + 1) * sizeof(IndexItem) > k.file_size) abort();
  k.expect_last = c.first - 1;
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int fd = Fuzz_RecordFile(data, size);
  RecordReader r;
  if (RecordFile_OpenReader(&r, fd)) {
    ChunkCheck k{r.file_size, r.header.TotalIndex};
    if (NetRecord_WalkIndex(&r, kChunk, OnChunk, &k) && k.expect_last != 0) abort();
  }
  RecordReader raw;
  if (!RecordFile_OpenRaw(&raw, fd)) return 0;
  NetFrameChoice choice;
  choice.video_mask = size > 4 ? data[4] | data[size - 1] << 8 : 1;
  choice.audio_value = size > 5 ? data[5] % 18 : 0;
  choice.all_audio = size > 6 && (data[6] & 1);
  uint64_t pos = 0;
  for (int i = 0; i < kFramesMax; i++) {
    PesHeader h;
    uint64_t at = 0, before = pos;
    if (NetRecord_NextFrame(&raw, &pos, choice, &h, &at) != NET_WALK_FRAME) break;
    if (at < RECORD_HEADER_SIZE || at < before || pos != at + PES_HEADER_SIZE + h.len || pos > raw.file_size)
      abort();
  }
  return 0;
}
