// The frame queue: items and bytes across the ring's end, a full queue
// storing nothing, partial heads left alone, items that can never be
// delivered dropped and counted.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sdk/frame_queue.h"

namespace {

// Checks the frame queue through two layers over the same storage: item calls put a four-byte
// length word before the payload, while byte calls move raw bytes. Tests use the byte calls to
// plant partial or false heads for the item calls to meet. Each test owns its queue through
// QueuePtr.
struct QueueDeleter {
  void operator()(FrameQueue *q) const { FrameQueue_Destroy(q); }
};
using QueuePtr = std::unique_ptr<FrameQueue, QueueDeleter>;

std::vector<uint8_t> Bytes(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)(seed + i * 7);
  return v;
}

TEST(FrameQueue, ItemsComeOutWholeAndInOrderAcrossTheRingsEnd) {
  QueuePtr q(FrameQueue_Create(100));
  ASSERT_TRUE(q);
  std::vector<uint8_t> out(100);
  // A round moves 34 + 21 = 55 bytes, length words included. Twenty rounds move 1100 through a
  // queue made for 100, so the data must wrap many times.
  for (int round = 0; round < 20; round++) {
    auto a = Bytes(30, (uint8_t)round), b = Bytes(17, (uint8_t)(round + 1));
    ASSERT_EQ(PutQueueItem(q.get(), 30, a.data()), 30u);
    ASSERT_EQ(PutQueueItem(q.get(), 17, b.data()), 17u);
    EXPECT_EQ(q->items, 2);
    ASSERT_EQ(GetQueueItem(q.get(), out.data(), (uint32_t)out.size()), 30u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
    ASSERT_EQ(GetQueueItem(q.get(), out.data(), (uint32_t)out.size()), 17u);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin()));
  }
  EXPECT_EQ(FrameQueue_Fill(q.get()), 0u);
  EXPECT_EQ(GetQueueItem(q.get(), out.data(), (uint32_t)out.size()), 0u);
}

TEST(FrameQueue, AFullQueueStoresNothing) {
  QueuePtr q(FrameQueue_Create(64));
  auto a = Bytes(40, 1);
  ASSERT_EQ(PutQueueItem(q.get(), 40, a.data()), 40u);
  EXPECT_EQ(PutQueueItem(q.get(), 40, a.data()), 0u);
  // 40 payload bytes plus the 4-byte length leave 20 of 64 free: 21 more are refused whole, 20
  // fill the queue to its last byte.
  EXPECT_EQ(FrameQueue_Fill(q.get()), 44u);
  EXPECT_EQ(PutQueueBytes(q.get(), 21, a.data()), 0u);
  EXPECT_EQ(PutQueueBytes(q.get(), 20, a.data()), 20u);
  EXPECT_EQ(q->dropped.load(), 0u);
}

TEST(FrameQueue, ThreeBytesHeldGiveNoItemAndStay) {
  QueuePtr q(FrameQueue_Create(64));
  auto a = Bytes(3, 9);
  ASSERT_EQ(PutQueueBytes(q.get(), 3, a.data()), 3u);
  uint8_t out[64];
  EXPECT_EQ(GetQueueItem(q.get(), out, sizeof out), 0u);
  EXPECT_EQ(FrameQueue_Fill(q.get()), 3u);
  // A byte read is all or nothing: asking for 4 with 3 held takes none.
  EXPECT_EQ(GetQueueBytes(q.get(), 4, out), 0u);
  ASSERT_EQ(GetQueueBytes(q.get(), 3, out), 3u);
  EXPECT_EQ(out[2], a[2]);
}

TEST(FrameQueue, ItemsThatCanNeverBeDeliveredAreDroppedAndCounted) {
  QueuePtr q(FrameQueue_Create(64));
  auto big = Bytes(61, 2);
  // The length word counts towards capacity: 60 + 4 is exactly 64, 61 + 4 is one too many.
  EXPECT_EQ(FrameQueue_ItemFits(q.get(), 60), 1);
  EXPECT_EQ(FrameQueue_ItemFits(q.get(), 61), 0);
  EXPECT_EQ(PutQueueItem(q.get(), 61, big.data()), 0u);  // can never fit: refused at once
  // An item longer than the consumer's buffer is taken out, not copied.
  auto a = Bytes(30, 3), b = Bytes(8, 4);
  ASSERT_EQ(PutQueueItem(q.get(), 30, a.data()), 30u);
  ASSERT_EQ(PutQueueItem(q.get(), 8, b.data()), 8u);
  uint8_t out[16];
  // Zero here does not mean empty: the 30-byte item is removed and counted, and the next call
  // delivers the 8-byte one.
  EXPECT_EQ(GetQueueItem(q.get(), out, sizeof out), 0u);
  EXPECT_EQ(q->dropped.load(), 1u);
  ASSERT_EQ(GetQueueItem(q.get(), out, sizeof out), 8u);
  EXPECT_EQ(out[7], b[7]);
}

TEST(FrameQueue, ALengthLargerThanWhatIsHeldEmptiesTheQueue) {
  QueuePtr q(FrameQueue_Create(64));
  const uint32_t lie = 50;
  uint8_t raw[10] = {};
  std::memcpy(raw, &lie, 4);
  // The head claims 50 bytes but only 6 follow. All 10 go, as a single drop.
  ASSERT_EQ(PutQueueBytes(q.get(), sizeof raw, raw), sizeof raw);
  uint8_t out[64];
  EXPECT_EQ(GetQueueItem(q.get(), out, sizeof out), 0u);
  EXPECT_EQ(FrameQueue_Fill(q.get()), 0u);
  EXPECT_EQ(q->dropped.load(), 1u);
}

}  // namespace
