// The remote player's close against a scripted recorder that serves a small
// file: a frame that arrives while the player is closed (or just before)
// belongs to the file that went and is never handled for the next one, and
// many cycles of "play, stop" whose stop races a frame in flight (the
// recorder answers the last request at a different moment of each stop)
// always leave a player that plays the next file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "sdk/remote_file_player.h"
#include "tests/sdk/fake_recorder.h"
#include "tests/support/test_support.h"

namespace {

constexpr int32_t kSlot = 3;
constexpr int32_t kAccess = 0x4242;
constexpr uint32_t kEntries = 40;
constexpr uint32_t kFirstOffset = RECORD_HEADER_SIZE;
constexpr uint32_t kEntryBytes = 100;
constexpr uint32_t kPayload = 64;
constexpr int kCycles = 120;
constexpr int kDelaySteps = 24;  // the answer to the stopped request: 0 .. 23 x 40 us after the stop began

FileHeader SmallFile() {
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.TotalIndex = kEntries;
  h.EffectiveOffset = kFirstOffset + kEntries * kEntryBytes + 4096;
  h.StartTime = 1710489600;
  h.EndTime = h.StartTime + kEntries;
  h.MinuteType[0][0] = 1;  // channel 1 recorded
  return h;
}

// The recorder's end: answers the open, the header, the index, positions
// and frame requests; a frame request can be held until the test lets it go.
struct ScriptedRecorder {
  FakePeer peer;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};      // frame requests answered or held
  std::atomic<bool> hold_next{false};  // the next frame request waits for release
  std::atomic<bool> holding{false};
  std::atomic<int> release_delay_us{-1};  // >= 0: the held request is answered this long after the release

  void Start() {
    thread = std::thread([this] { Serve(); });
  }
  void Join() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  bool Frame(uint32_t time) {
    const std::vector<uint8_t> p = FakeFrameAnswer(time, 0, kPayload, 0x17);
    return peer.Send(SEND_PES_PACKET, kSlot, p.data(), (uint32_t)p.size());
  }
  void Serve() {
    const FileHeader file = SmallFile();
    while (!stop) {
      const int t = peer.Receive(100);
      if (t == NET_ERR_TIMEOUT) continue;
      if (t < 0) return;
      switch (t) {
        case PLAY_FILE_NAME: {
          char path[NET_PATH_SIZE] = "/hdda/20240315_080000_ps.h264";
          (void)peer.Send(PLAY_FILE_OPENED, kSlot, path, sizeof path);
          break;
        }
        case WANT_PLAY_FILE_INFO: (void)peer.Send(WANT_PLAY_FILE_INFO, kSlot, &file, sizeof file); break;
        case SEND_FILE_INDEX: {
          std::vector<uint8_t> p(8 + kEntries * sizeof(IndexItem));
          const uint32_t first = 1, last = kEntries;
          std::memcpy(p.data(), &first, 4);
          std::memcpy(p.data() + 4, &last, 4);
          for (uint32_t i = 0; i < kEntries; i++) {
            const IndexItem e = IndexItem_Make(file.StartTime + i, 0, kFirstOffset + (uint64_t)i * kEntryBytes);
            std::memcpy(p.data() + 8 + i * sizeof e, &e, sizeof e);
          }
          (void)peer.Send(SEND_FILE_INDEX, kSlot, p.data(), (uint32_t)p.size());
          break;
        }
        case PLAY_STATUS_CHANGE:
          if (NetMsg_ReadU32(peer.last, NET_MSG_PAYLOAD_OFFSET) == PLAY_STATUS_POSITION) {
            const uint32_t pos[2] = {0, kFirstOffset};
            (void)peer.Send(PLAY_POSITION, kSlot, pos, sizeof pos);
          }
          break;
        case SEND_PES_PACKET:
          requests++;
          if (hold_next.exchange(false)) {
            holding = true;
            while (release_delay_us.load() < 0 && !stop) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(release_delay_us.exchange(-1)));
            holding = false;
          }
          (void)Frame(file.StartTime + (uint32_t)requests.load() % kEntries);
          break;
        default: break;
      }
    }
  }
};

class RemotePlayerStop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [lib, far] = CommandSocketPair();
    rec.peer.Attach(far);
    conn.Attach(lib, kAccess, kSlot, htonl(0x7F000001), 40003);
    ASSERT_EQ(conn.StartThreads(), 1);
    player = std::make_unique<CRemoteFilePlayer>(&conn);
    conn.SetPlaySink(&player->File);
    rec.Start();
  }
  void TearDown() override {
    player->Close();
    conn.SetPlaySink(nullptr);
    player.reset();
    rec.Join();
  }
  // Opens the file and plays until the player has taken frames (it asks
  // for the next frame only once it took the one before).
  void OpenAndPlay() {
    ASSERT_EQ(player->Open("/hdda/20240315_080000_ps.h264", nullptr, 0), REMOTE_OPEN_OK);
    const int before = rec.requests.load();
    player->Control(PLAYCMD_PLAY);
    ASSERT_TRUE(WaitFor([&] { return rec.requests.load() >= before + 3; }, 10000)) << "the player asks for frames";
  }

  ScriptedRecorder rec;
  DVRSocket conn;
  std::unique_ptr<CRemoteFilePlayer> player;
};

TEST_F(RemotePlayerStop, AFrameThatArrivedForTheClosedFileIsNeverHandledForTheNextOne) {
  ASSERT_EQ(player->Open("/hdda/20240315_080000_ps.h264", nullptr, 0), REMOTE_OPEN_OK);
  // Before the first command the player asks for nothing: a frame that comes
  // now answers no request and is passed over.
  ASSERT_TRUE(rec.Frame(SmallFile().StartTime));
  ASSERT_TRUE(rec.peer.SendWord(LOG_NUM, 1));
  ASSERT_TRUE(WaitFor([&] { return conn.LastReply() == DVR_REPLY_LOG_NUM; }, kWaitContentMs));
  EXPECT_FALSE(player->File.ArrivalWaiting());
  // A frame asked for and not yet taken when the player closes.
  ASSERT_NE(player->File.RequestPacket(), 0u);
  ASSERT_TRUE(WaitFor([&] { return player->File.Arrivals() == 1; }, kWaitContentMs));
  EXPECT_TRUE(player->File.ArrivalWaiting());
  player->Close();
  EXPECT_FALSE(player->File.ArrivalWaiting()) << "the closed file's frame is not waiting for the next one";
  EXPECT_EQ(player->File.Head.len, 0u);
  // While no file is open a frame is no file's frame.
  ASSERT_TRUE(rec.Frame(SmallFile().StartTime));
  ASSERT_TRUE(rec.peer.SendWord(LOG_NUM, 1));
  ASSERT_TRUE(WaitFor([&] { return conn.LastReply() == DVR_REPLY_LOG_NUM; }, kWaitContentMs));
  EXPECT_FALSE(player->File.ArrivalWaiting());
  OpenAndPlay();
}

TEST_F(RemotePlayerStop, StopsThatRaceAFrameInFlightAlwaysLeaveAPlayerForTheNextFile) {
  for (int cycle = 0; cycle < kCycles && !HasFatalFailure(); cycle++) {
    OpenAndPlay();
    if (HasFatalFailure()) break;
    // The next request is held; the stop begins, and the answer comes at
    // another moment of it in each cycle: before the play thread sees the
    // stop, while it ends, while the file is released, or after.
    rec.hold_next = true;
    ASSERT_TRUE(WaitFor([&] { return rec.holding.load(); }, 10000)) << "cycle " << cycle;
    rec.release_delay_us = (cycle % kDelaySteps) * 40;
    player->Close();
    EXPECT_FALSE(player->File.ArrivalWaiting()) << "cycle " << cycle;
    ASSERT_TRUE(WaitFor([&] { return !rec.holding.load(); }, 10000)) << "cycle " << cycle;
  }
  // The last stop's answer has come and gone: the next file still plays.
  OpenAndPlay();
}

}  // namespace
