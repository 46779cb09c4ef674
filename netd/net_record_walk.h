// How the network daemon walks a record file for its clients: the frames of
// chosen channels in file order (filtered forward play, download) and the
// index as chunks, newest block first (remote playback's index transfer).
// Both go through the bounded record-file reader and stop on anything the
// file cannot vouch for. Entered by the session and download sender
// threads, each on its own reader; keeps no state.
#pragma once
#include <atomic>
#include <cstdint>

#include "common/record_file.h"

// Which frames a walk hands out.
struct NetFrameChoice {
  uint32_t video_mask = 0;   // bit c: video frames of channel_id c
  int32_t audio_value = 0;   // audio channel_id + 1 (0: none), unless all_audio
  bool all_audio = false;    // every audio frame, whatever its channel
};

enum NET_WALK : int {
  NET_WALK_DAMAGED = -1,  // a header the file cannot vouch for (r->error says why)
  NET_WALK_END = 0,       // end of the file (or of what it held when the reader was made)
  NET_WALK_FRAME = 1,     // *h is the chosen frame at *at; *pos is behind it
};

// From *pos on, the next chosen frame (index blocks and other frames are
// passed over). Positions below the first frame start at the first frame.
// in_use (optional) ends the walk, as NET_WALK_END, once it reads 0.
int NetRecord_NextFrame(RecordReader *r, uint64_t *pos, const NetFrameChoice &choice, PesHeader *h,
                        uint64_t *at, const std::atomic<uint8_t> *in_use = nullptr);

// One chunk of the index transfer: entries first..last (numbered 1..TotalIndex
// in file order) lie back to back at offset in the file.
struct NetIndexChunk {
  uint32_t first;
  uint32_t last;
  uint64_t offset;
};
// Called for each chunk, newest first; 0 stops the walk.
using NetIndexChunkFn = int (*)(void *ctx, const NetIndexChunk &chunk);

// Walks the index of a reader opened with RecordFile_OpenReader, from the
// last block back, in chunks of at most max_chunk entries (the newest entries
// of a block first). Stops at a block with a wrong magic, a span that reaches
// before the first frame, or more entries than remain to be sent. Result 1
// when every entry went out, 0 when it stopped (r->error set when the file
// was at fault).
int NetRecord_WalkIndex(RecordReader *r, uint32_t max_chunk, NetIndexChunkFn fn, void *ctx);
