// FrameQueue: the locked byte ring that hands received frames (or decoded
// sound) from a connection's receive thread to the one thread that consumes
// them. Used as an item queue (each item a u32 length then that many bytes)
// or as a plain byte queue. One producer and one consumer; every change of
// the offsets, the fill and the item count happens under the queue's lock.
// Never stores part of an item and never copies an item into a buffer too
// small for it: an item that can never be delivered is dropped and counted,
// so the consumer knows to resynchronise (a decoder waits for an I-frame).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

constexpr uint32_t FRAME_QUEUE_LIVE_SIZE = 524288;  // a live stream's queue
constexpr uint32_t FRAME_QUEUE_ITEM_HEAD = 4;       // the u32 length before each item

struct FrameQueue {
  std::mutex lock;                      // guards every field below but dropped
  uint8_t *ring = nullptr;              // size bytes
  uint32_t size = 0;                    // bytes of the ring
  uint32_t fill = 0;                    // bytes held
  uint32_t read = 0;                    // offset of the next byte to take
  uint32_t write = 0;                   // offset of the next byte to store
  int items = 0;                        // items held (item use only)
  std::atomic<uint32_t> dropped{0};     // items dropped because they never fit; any thread
};

// A queue of size bytes; null when out of memory or size is 0.
[[nodiscard]] FrameQueue *FrameQueue_Create(uint32_t size);
void FrameQueue_Destroy(FrameQueue *q);
// Empties the queue (fill, offsets and item count 0).
void FrameQueue_Clear(FrameQueue *q);
// Bytes held.
uint32_t FrameQueue_Fill(FrameQueue *q);
// 1 when an item of len bytes can ever be stored in this queue.
int FrameQueue_ItemFits(const FrameQueue *q, uint32_t len);
// Counts an item the producer had to drop because it can never fit.
void FrameQueue_NoteDropped(FrameQueue *q);

// Stores the u32 length and the len bytes as one item: len, or 0 when there
// is no room now (nothing stored). An empty item or one that can never fit
// is refused with 0 as well; the producer checks FrameQueue_ItemFits.
uint32_t PutQueueItem(FrameQueue *q, uint32_t len, const void *bytes);
// Takes the next item into buf (cap bytes): its length, 0 when none is
// held. An item longer than cap is taken out, counted as dropped and 0
// returned; a queue found inconsistent is emptied.
uint32_t GetQueueItem(FrameQueue *q, void *buf, uint32_t cap);

// Plain byte use: count bytes or 0 (nothing stored / taken).
uint32_t PutQueueBytes(FrameQueue *q, uint32_t count, const void *bytes);
uint32_t GetQueueBytes(FrameQueue *q, uint32_t count, void *buf);
