// Thread mailboxes: one message per slot, blocking and polling forms, and
// the counts of each slot's traffic.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "recorder/core/pthread_signal.h"
#include "tests/support/test_support.h"

namespace {
PTHREAD_SIGNAL Msg(uint32_t from, uint16_t kind, uint32_t value, uint16_t source) {
  PTHREAD_SIGNAL s{};
  s.start_id = from;
  s.m_signal = kind;
  s.m_value = value;
  s.m_source = source;
  return s;
}

class Mailbox : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pthread_signal_init(), 1); }
};
}  // namespace

TEST_F(Mailbox, BlockingReceiveWakesOnSendWithAllBytes) {
  PTHREAD_SIGNAL got{};
  std::atomic<int> taken{0};
  std::thread rx([&] { taken = pthread_receive_signal(&got, PTHREAD_SETUP, 1); });
  PTHREAD_SIGNAL sent = Msg(PTHREAD_DISKM, LIVE_DISK_UPDATE, 0xA1B2C3D4, KEY_SOURCE_MOUSE);
  EXPECT_EQ(pthread_send_signal(&sent, PTHREAD_SETUP), 1);
  rx.join();
  EXPECT_EQ(taken.load(), 1);
  EXPECT_EQ(memcmp(&got, &sent, sizeof got), 0);
}

TEST_F(Mailbox, PollingReceiveOnEmptyOrTakenSlotGivesNothing) {
  PTHREAD_SIGNAL got{};
  EXPECT_EQ(pthread_receive_signal(&got, PTHREAD_MAIN, 0), 0);  // never used
  PTHREAD_SIGNAL sent = Msg(PTHREAD_INPUT, SIGNAL_KEY, 23, KEY_SOURCE_PANEL);
  ASSERT_EQ(pthread_send_signal(&sent, PTHREAD_MAIN), 1);
  EXPECT_EQ(pthread_receive_signal(&got, PTHREAD_MAIN, 0), 1);
  EXPECT_EQ(got.m_value, 23u);
  EXPECT_EQ(pthread_receive_signal(&got, PTHREAD_MAIN, 0), 0);  // already taken
}

TEST_F(Mailbox, PollingSendGivesUpWhenTheSlotStaysFull) {
  PTHREAD_SIGNAL first = Msg(PTHREAD_INPUT, SIGNAL_KEY, 1, KEY_SOURCE_PANEL);
  PTHREAD_SIGNAL second = Msg(PTHREAD_INPUT, SIGNAL_KEY, 2, KEY_SOURCE_PANEL);
  ASSERT_EQ(pthread_send_signal_nowait(&first, PTHREAD_MAIN, 0), 1);
  EXPECT_EQ(pthread_send_signal_nowait(&second, PTHREAD_MAIN, 0), 0);
  PTHREAD_SIGNAL got{};
  ASSERT_EQ(pthread_receive_signal(&got, PTHREAD_MAIN, 0), 1);
  EXPECT_EQ(got.m_value, 1u);  // the slot kept the first message
  EXPECT_EQ(pthread_receive_signal(&got, PTHREAD_MAIN, 0), 0);
}

TEST_F(Mailbox, BlockingSendWaitsUntilTheSlotIsTakenAndOrderIsKept) {
  PTHREAD_SIGNAL first = Msg(PTHREAD_MAIN, SIGNAL_KEY, 10, KEY_SOURCE_PANEL);
  PTHREAD_SIGNAL second = Msg(PTHREAD_MAIN, SIGNAL_KEY, 11, KEY_SOURCE_PANEL);
  ASSERT_EQ(pthread_send_signal(&first, PTHREAD_SETUP), 1);
  std::atomic<int> started{0}, done{0};
  std::thread tx([&] {
    started = 1;
    done = pthread_send_signal(&second, PTHREAD_SETUP);
  });
  ASSERT_TRUE(WaitFor([&] { return started.load() == 1; }, kWaitContentMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(done.load(), 0);  // still waiting: the first message is untaken
  PTHREAD_SIGNAL got{};
  ASSERT_EQ(pthread_receive_signal(&got, PTHREAD_SETUP, 1), 1);
  EXPECT_EQ(got.m_value, 10u);
  ASSERT_TRUE(WaitFor([&] { return done.load() == 1; }, kWaitContentMs));
  tx.join();
  ASSERT_EQ(pthread_receive_signal(&got, PTHREAD_SETUP, 1), 1);
  EXPECT_EQ(got.m_value, 11u);
}

TEST_F(Mailbox, ManyMessagesFromOneSenderArriveInOrder) {
  constexpr uint32_t kCount = 500;
  std::thread tx([] {
    for (uint32_t i = 0; i < kCount; i++) {
      PTHREAD_SIGNAL s = Msg(PTHREAD_DISKM, LIVE_DISK_UPDATE, i, 0);
      pthread_send_signal(&s, PTHREAD_SETUP);
    }
  });
  for (uint32_t i = 0; i < kCount; i++) {
    PTHREAD_SIGNAL got{};
    ASSERT_EQ(pthread_receive_signal(&got, PTHREAD_SETUP, 1), 1);
    ASSERT_EQ(got.m_value, i);
  }
  tx.join();
}

TEST_F(Mailbox, SlotNumbersOutsideTheTableAreRefused) {
  PTHREAD_SIGNAL s{};
  EXPECT_EQ(pthread_send_signal(&s, PTHREAD_NUM), 0);
  EXPECT_EQ(pthread_send_signal(&s, -1), 0);
  EXPECT_EQ(pthread_send_signal_nowait(&s, 99, 0), 0);
  EXPECT_EQ(pthread_receive_signal(&s, PTHREAD_NUM, 1), 0);
}

TEST_F(Mailbox, CountsFollowAMessageFromItsPostToItsReceiverBeingDone) {
  auto counts = [](int slot) {
    const MailboxCounts c = pthread_signal_counts(slot);
    return std::vector<uint64_t>{c.posted, c.dropped, c.taken, c.done};
  };
  using V = std::vector<uint64_t>;
  PTHREAD_SIGNAL key = Msg(PTHREAD_INPUT, SIGNAL_KEY, 7, KEY_SOURCE_MOUSE);
  PTHREAD_SIGNAL got{};
  const struct {
    const char *step;
    std::function<void()> act;
    V main;
  } steps[] = {
      {"posted", [&] { ASSERT_EQ(pthread_send_signal(&key, PTHREAD_MAIN), 1); }, V{1, 0, 0, 0}},
      {"a polling send finds it full", [&] { ASSERT_EQ(pthread_send_signal_nowait(&key, PTHREAD_MAIN, 0), 0); },
       V{1, 1, 0, 0}},
      {"taken", [&] { ASSERT_EQ(pthread_receive_signal(&got, PTHREAD_MAIN, 0), 1); }, V{1, 1, 1, 0}},
      {"done with", [&] { pthread_signal_done(PTHREAD_MAIN); }, V{1, 1, 1, 1}},
      {"a second one", [&] { ASSERT_EQ(pthread_send_signal_nowait(&key, PTHREAD_MAIN, 0), 1); }, V{2, 1, 1, 1}},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    EXPECT_EQ(counts(PTHREAD_MAIN), s.main);
    EXPECT_EQ(counts(PTHREAD_SETUP), (V{0, 0, 0, 0})) << "other slots keep their own counts";
  }
  pthread_signal_done(PTHREAD_NUM);  // no such slot: nothing counted anywhere
  EXPECT_EQ(counts(PTHREAD_NUM), (V{0, 0, 0, 0}));
  ASSERT_EQ(pthread_signal_init(), 1);
  EXPECT_EQ(counts(PTHREAD_MAIN), (V{0, 0, 0, 0})) << "emptied slots start counting anew";
}
