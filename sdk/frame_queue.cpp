// FrameQueue byte ring (interface in sdk/frame_queue.h). Entered by one
// producer and one consumer thread; each operation holds the queue's lock
// for its whole copy. Never copies more than the ring holds or the
// caller's buffer takes.
#include "sdk/frame_queue.h"

#include <cstring>
#include <new>

namespace {

// Copies n bytes into the ring at q->write (two pieces across the end).
void Ring_Store(FrameQueue *q, const void *src, uint32_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(src);
  const uint32_t first = n < q->size - q->write ? n : q->size - q->write;
  std::memcpy(q->ring + q->write, p, first);
  if (n > first) std::memcpy(q->ring, p + first, n - first);
  q->write = (q->write + n) % q->size;
  q->fill += n;
}

// Copies n held bytes out of the ring at q->read (dst null: passes over them).
void Ring_Take(FrameQueue *q, void *dst, uint32_t n) {
  uint8_t *p = static_cast<uint8_t *>(dst);
  const uint32_t first = n < q->size - q->read ? n : q->size - q->read;
  if (p) {
    std::memcpy(p, q->ring + q->read, first);
    if (n > first) std::memcpy(p + first, q->ring, n - first);
  }
  q->read = (q->read + n) % q->size;
  q->fill -= n;
}

void Ring_Reset(FrameQueue *q) {
  q->fill = q->read = q->write = 0;
  q->items = 0;
}

}  // namespace

FrameQueue *FrameQueue_Create(uint32_t size) {
  if (size == 0) return nullptr;
  FrameQueue *q = new (std::nothrow) FrameQueue;
  if (!q) return nullptr;
  q->ring = new (std::nothrow) uint8_t[size];
  if (!q->ring) {
    delete q;
    return nullptr;
  }
  q->size = size;
  return q;
}

void FrameQueue_Destroy(FrameQueue *q) {
  if (!q) return;
  delete[] q->ring;
  delete q;
}

void FrameQueue_Clear(FrameQueue *q) {
  if (!q) return;
  std::lock_guard<std::mutex> g(q->lock);
  Ring_Reset(q);
}

uint32_t FrameQueue_Fill(FrameQueue *q) {
  if (!q) return 0;
  std::lock_guard<std::mutex> g(q->lock);
  return q->fill;
}

int FrameQueue_ItemFits(const FrameQueue *q, uint32_t len) {
  return q && len != 0 && (uint64_t)len + FRAME_QUEUE_ITEM_HEAD <= q->size ? 1 : 0;
}

void FrameQueue_NoteDropped(FrameQueue *q) {
  if (q) q->dropped.fetch_add(1);
}

uint32_t PutQueueItem(FrameQueue *q, uint32_t len, const void *bytes) {
  if (!bytes || !FrameQueue_ItemFits(q, len)) return 0;
  std::lock_guard<std::mutex> g(q->lock);
  if ((uint64_t)q->fill + FRAME_QUEUE_ITEM_HEAD + len > q->size) return 0;
  uint8_t head[FRAME_QUEUE_ITEM_HEAD];
  std::memcpy(head, &len, sizeof head);
  Ring_Store(q, head, sizeof head);
  Ring_Store(q, bytes, len);
  q->items++;
  return len;
}

uint32_t GetQueueItem(FrameQueue *q, void *buf, uint32_t cap) {
  if (!q) return 0;
  std::lock_guard<std::mutex> g(q->lock);
  if (q->fill < FRAME_QUEUE_ITEM_HEAD) return 0;
  uint32_t len = 0;
  uint8_t head[FRAME_QUEUE_ITEM_HEAD];
  Ring_Take(q, head, sizeof head);
  std::memcpy(&len, head, sizeof len);
  if (len == 0 || len > q->fill) {
    // Only this queue's producer writes it, so this means damage: start over.
    Ring_Reset(q);
    q->dropped.fetch_add(1);
    return 0;
  }
  if (!buf || len > cap) {
    Ring_Take(q, nullptr, len);  // never delivered whole: dropped, the consumer resyncs
    q->items--;
    q->dropped.fetch_add(1);
    return 0;
  }
  Ring_Take(q, buf, len);
  q->items--;
  return len;
}

uint32_t PutQueueBytes(FrameQueue *q, uint32_t count, const void *bytes) {
  if (!q || !bytes || count == 0) return 0;
  std::lock_guard<std::mutex> g(q->lock);
  if ((uint64_t)q->fill + count > q->size) return 0;
  Ring_Store(q, bytes, count);
  return count;
}

uint32_t GetQueueBytes(FrameQueue *q, uint32_t count, void *buf) {
  if (!q || !buf || count == 0) return 0;
  std::lock_guard<std::mutex> g(q->lock);
  if (q->fill < count) return 0;
  Ring_Take(q, buf, count);
  return count;
}
