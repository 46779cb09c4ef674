// Thread mailboxes: one message per slot, blocking, polling, bounded and
// keeping forms, what a full slot keeps behind its message, and the counts
// of each slot's traffic.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "base/key_code.h"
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

// What a full slot keeps behind its message: a move (the newest of a run
// of moves, never merged across another kept message) and the messages of
// a keeping send, each put in the slot as the one before is taken. Steps:
// 'P' blocking send of a key, 'N' polling send, 'K' keeping send (no wait),
// 'W' send within 0 ms; a lower-case value m is MOUSE_MOVE, d
// MOUSE_LEFT_DOWN_MOVE, a digit the key of that number.
TEST_F(Mailbox, AFullSlotKeepsMovesAndKeptKeysInOrder) {
  struct Step {
    char send;
    char value;
    int result;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<uint32_t> taken;  // values in the order the receiver takes them
    uint32_t kept_moves;          // moves kept before the receiver takes
    uint64_t merged, dropped;
  };
  const uint32_t M = MOUSE_MOVE, D = MOUSE_LEFT_DOWN_MOVE;
  const Case cases[] = {
      {"a move to a free slot is posted", {{'N', 'm', 1}}, {M}, 0, 0, 0},
      {"a move finding the slot full is kept", {{'P', '1', 1}, {'N', 'm', 1}}, {1, M}, 1, 0, 0},
      {"a newer move replaces the kept one", {{'P', '1', 1}, {'N', 'm', 1}, {'W', 'd', 1}, {'N', 'm', 1}}, {1, M}, 1, 2, 0},
      {"a move replaces only a move last in the row",
       {{'P', '1', 1}, {'N', 'm', 1}, {'K', '2', 1}, {'N', 'd', 1}, {'N', 'm', 1}}, {1, M, 2, M}, 2, 1, 0},
      {"a key of a keeping send waits behind a kept move", {{'P', '1', 1}, {'P', 'd', 1}, {'K', '2', 1}}, {1, D, 2}, 1, 0, 0},
      {"keeping sends keep their order", {{'K', '1', 1}, {'K', '2', 1}, {'K', '3', 1}}, {1, 2, 3}, 0, 0, 0},
      {"a polling send of a key still gives up on a full slot", {{'P', '1', 1}, {'N', 'm', 1}, {'N', '2', 0}}, {1, M}, 1, 0, 1},
      {"a send within 0 ms gives up uncounted", {{'P', '1', 1}, {'W', '2', 0}}, {1}, 0, 0, 0},
  };
  auto message = [&](char v) {
    return Msg(PTHREAD_INPUT, SIGNAL_KEY, v == 'm' ? M : v == 'd' ? D : (uint32_t)(v - '0'),
               KEY_SOURCE_MOUSE);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(pthread_signal_init(), 1);
    for (const Step &s : c.steps) {
      const PTHREAD_SIGNAL m = message(s.value);
      int r = -1;
      switch (s.send) {
        case 'P': r = pthread_send_signal(&m, PTHREAD_MAIN); break;
        case 'N': r = pthread_send_signal_nowait(&m, PTHREAD_MAIN, 0); break;
        case 'K': r = pthread_send_signal_kept(&m, PTHREAD_MAIN, 0); break;
        case 'W': r = pthread_send_signal_within(&m, PTHREAD_MAIN, 0); break;
        default: break;
      }
      EXPECT_EQ(r, s.result) << s.send << s.value;
    }
    const MailboxCounts before = pthread_signal_counts(PTHREAD_MAIN);
    EXPECT_EQ(before.posted + before.kept, c.taken.size()) << "every message is in the slot or kept";
    EXPECT_EQ(before.kept_moves, c.kept_moves);
    std::vector<uint32_t> got;
    PTHREAD_SIGNAL m{};
    while (pthread_receive_signal(&m, PTHREAD_MAIN, 0) == 1) {
      got.push_back(m.m_value);
      pthread_signal_done(PTHREAD_MAIN);
    }
    EXPECT_EQ(got, c.taken);
    const MailboxCounts after = pthread_signal_counts(PTHREAD_MAIN);
    EXPECT_EQ(after.posted, c.taken.size());
    EXPECT_EQ(after.done, after.posted);
    EXPECT_EQ(after.kept, 0u);
    EXPECT_EQ(after.kept_moves, 0u);
    EXPECT_EQ(after.merged, c.merged);
    EXPECT_EQ(after.dropped, c.dropped);
  }
}

// A blocking send of another kind goes in only after the kept move: the
// move moves in as the slot's message is taken, the key waits on.
TEST_F(Mailbox, ABlockingSendGoesAfterTheKeptMove) {
  const PTHREAD_SIGNAL key1 = Msg(PTHREAD_MAIN, SIGNAL_KEY, 1, KEY_SOURCE_MOUSE),
                       move = Msg(PTHREAD_MAIN, SIGNAL_KEY, MOUSE_LEFT_DOWN_MOVE, KEY_SOURCE_MOUSE),
                       release = Msg(PTHREAD_MAIN, SIGNAL_KEY, MOUSE_LEFT_UP, KEY_SOURCE_MOUSE);
  ASSERT_EQ(pthread_send_signal(&key1, PTHREAD_SETUP), 1);
  ASSERT_EQ(pthread_send_signal(&move, PTHREAD_SETUP), 1) << "kept, without waiting";
  std::atomic<int> sent{-1};
  std::thread tx([&] { sent = pthread_send_signal(&release, PTHREAD_SETUP); });
  std::vector<uint32_t> got;
  PTHREAD_SIGNAL m{};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(pthread_receive_signal(&m, PTHREAD_SETUP, 1), 1);
    got.push_back(m.m_value);
  }
  tx.join();
  EXPECT_EQ(sent.load(), 1);
  EXPECT_EQ(got, (std::vector<uint32_t>{1, MOUSE_LEFT_DOWN_MOVE, MOUSE_LEFT_UP}));
}

// A row full of kept keys: a keeping send waits for room and is kept once
// a message is taken; with no room in its wait it drops (counted), and so
// does a move that cannot be merged.
TEST_F(Mailbox, AKeepingSendWaitsForRoomInAFullRowAndDropsOnlyPastItsWait) {
  auto key = [](uint32_t v) { return Msg(PTHREAD_INPUT, SIGNAL_KEY, v, KEY_SOURCE_PANEL); };
  for (uint32_t v = 0; v <= (uint32_t)MAILBOX_KEPT; v++) {
    const PTHREAD_SIGNAL k = key(v);
    ASSERT_EQ(pthread_send_signal_kept(&k, PTHREAD_MAIN, 0), 1) << v;
  }
  EXPECT_EQ(pthread_signal_counts(PTHREAD_MAIN).kept, (uint32_t)MAILBOX_KEPT);
  const PTHREAD_SIGNAL late = key(1000), move = key(MOUSE_MOVE);
  EXPECT_EQ(pthread_send_signal_kept(&late, PTHREAD_MAIN, 0), 0);
  EXPECT_EQ(pthread_send_signal_kept(&move, PTHREAD_MAIN, 0), 0);
  EXPECT_EQ(pthread_signal_counts(PTHREAD_MAIN).dropped, 2u);
  std::atomic<int> sent{-1};
  std::thread tx([&] { sent = pthread_send_signal_kept(&late, PTHREAD_MAIN, kWaitContentMs); });
  std::vector<uint32_t> got;
  PTHREAD_SIGNAL m{};
  while (got.size() < (size_t)MAILBOX_KEPT + 2) {
    ASSERT_EQ(pthread_receive_signal(&m, PTHREAD_MAIN, 1), 1);
    got.push_back(m.m_value);
  }
  tx.join();
  EXPECT_EQ(sent.load(), 1);
  for (uint32_t v = 0; v <= (uint32_t)MAILBOX_KEPT; v++) EXPECT_EQ(got[v], v);
  EXPECT_EQ(got.back(), 1000u);
  EXPECT_EQ(pthread_signal_counts(PTHREAD_MAIN).dropped, 2u);
}
