// Record-file walks of the network daemon (see net_record_walk.h). Entered
// by any thread on its own reader. Every step moves forward by at least one
// item header (frames) or back by at least one block (index), so both walks
// end within the file's size.
#include "netd/net_record_walk.h"

#include <cstdio>

int NetRecord_NextFrame(RecordReader *r, uint64_t *pos, const NetFrameChoice &choice, PesHeader *h,
                        uint64_t *at, const std::atomic<uint8_t> *in_use) {
  if (*pos < RECORD_HEADER_SIZE) *pos = RECORD_HEADER_SIZE;
  while (!in_use || in_use->load()) {
    uint64_t next = 0;
    const int k = RecordFile_ItemAt(r, *pos, r->file_size, h, &next);
    if (k == RECORD_ITEM_END) return NET_WALK_END;
    if (k != RECORD_ITEM_OK) return NET_WALK_DAMAGED;
    const uint64_t here = *pos;
    *pos = next;
    const bool chosen =
        (h->data_type == PES_DATA_VIDEO && h->channel_id < 32 && (choice.video_mask >> h->channel_id & 1)) ||
        (h->data_type == PES_DATA_AUDIO &&
         (choice.all_audio || (int64_t)h->channel_id + 1 == (int64_t)choice.audio_value));
    if (chosen) {
      *at = here;
      return NET_WALK_FRAME;
    }
  }
  return NET_WALK_END;
}

int NetRecord_WalkIndex(RecordReader *r, uint32_t max_chunk, NetIndexChunkFn fn, void *ctx) {
  r->error[0] = '\0';
  if (max_chunk == 0) return 0;
  uint32_t remaining = r->header.TotalIndex;
  uint64_t end = r->header.EffectiveOffset;
  while (remaining > 0) {
    RecordBlockInfo b;
    // The block reader checks both magics, a span of at least the block's own
    // size and a start behind the header; every step goes back 100 bytes or more.
    if (!RecordFile_ReadBlockAt(r, end, &b)) return 0;
    if (b.count > remaining) {
      std::snprintf(r->error, sizeof r->error, "index block at %llu holds %u entries, only %u remain",
                    (unsigned long long)b.start, b.count, remaining);
      return 0;
    }
    uint32_t upto = b.count;
    while (upto > 0) {
      const uint32_t chunk = upto < max_chunk ? upto : max_chunk;
      const uint32_t from = upto - chunk;
      NetIndexChunk c{remaining - chunk + 1, remaining,
                      b.start + sizeof(IndexHead) + (uint64_t)from * sizeof(IndexItem)};
      if (!fn(ctx, c)) return 0;
      remaining -= chunk;
      upto = from;
    }
    end -= b.span;
  }
  return 1;
}
