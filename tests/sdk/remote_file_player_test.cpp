// The remote player against a scripted recorder that serves a small file.
// Its close: a frame that arrives while the player is closed (or just
// before) belongs to the file that went and is never handled for the next
// one, and many cycles of "play, stop" whose stop races a frame in flight
// (the recorder answers the last request at a different moment of each
// stop) always leave a player that plays the next file. Its paused seeks,
// the recorder answering as the real one does (the frame at the request's
// offset, then in filtered play the frames after it, here no key frame,
// then the end): the seek's answer coming in just after the play thread
// looked for one and before it asks for the next frame is still the
// picture the player holds; a seek answered late (after the player asked
// what was served) ends held at its own picture; one the recorder never
// answers ends held where the player was, and the next seek shows its
// place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/ioctl.h>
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
constexpr uint32_t kFilteredFrames = 3;  // filtered play: frames after the one asked for, then the end
constexpr int kSeekCycles = 40;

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
  // Set before Start: answers as the recorder does, the key frame of the
  // entry at the request's offset, in filtered play the next frames (no
  // key frame among them) and then PES_END.
  bool by_offset = false;
  std::atomic<bool> filtered{false};
  uint32_t filtered_sent = 0;
  std::atomic<bool> refuse_next{false};  // the next frame request goes unanswered
  std::atomic<int> positions{0};         // position requests answered
  // The next frame request is answered only once the player asked what was
  // served: behind the seek's own filtered-play request, a position request
  // and filtered play again wait unread.
  std::atomic<bool> answer_after_question{false};
  uint32_t status_bytes = 0;             // size of a play status request

  void Start() {
    thread = std::thread([this] { Serve(); });
  }
  void Join() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  bool Frame(uint32_t time, int frame_type = I_PICTURE) {
    std::vector<uint8_t> p = FakeFrameAnswer(time, 0, kPayload, 0x17);
    PesHeader h;
    std::memcpy(&h, p.data() + 4, sizeof h);
    h.frame_type = (uint8_t)frame_type;
    std::memcpy(p.data() + 4, &h, sizeof h);
    return peer.Send(SEND_PES_PACKET, kSlot, p.data(), (uint32_t)p.size());
  }
  // The recorder's answer to a frame request at offset `at`.
  void AnswerByOffset(uint64_t at) {
    const FileHeader file = SmallFile();
    if (!filtered) {
      filtered_sent = 0;
      (void)Frame(file.StartTime + (uint32_t)((at - kFirstOffset) / kEntryBytes));
    } else if (filtered_sent < kFilteredFrames) {
      (void)Frame(file.StartTime + kEntries + filtered_sent++, P_PICTURE);
    } else {
      (void)peer.Send(PES_END, kSlot, nullptr, 0);
    }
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
        case PLAY_STATUS_CHANGE: {
          const uint32_t status = NetMsg_ReadU32(peer.last, NET_MSG_PAYLOAD_OFFSET);
          status_bytes = peer.last.size;
          if (status == PLAY_STATUS_FILTERED) filtered = true;
          if (status == PLAY_STATUS_POSITION) {
            filtered = false;
            const uint32_t pos[2] = {0, kFirstOffset};
            (void)peer.Send(PLAY_POSITION, kSlot, pos, sizeof pos);
            positions++;
          }
          break;
        }
        case SEND_PES_PACKET:
          requests++;
          if (hold_next.exchange(false)) {
            holding = true;
            while (release_delay_us.load() < 0 && !stop) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(release_delay_us.exchange(-1)));
            holding = false;
          }
          if (answer_after_question.exchange(false)) {
            int unread = 0;
            while (!stop && (ioctl(peer.fd, FIONREAD, &unread) != 0 || unread < 3 * (int)status_bytes))
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (refuse_next.exchange(false)) break;
          if (by_offset)
            AnswerByOffset((uint64_t)NetMsg_ReadU32(peer.last, NET_MSG_PAYLOAD_OFFSET) << 32 |
                           NetMsg_ReadU32(peer.last, NET_MSG_PAYLOAD_OFFSET + 4));
          else
            (void)Frame(file.StartTime + (uint32_t)requests.load() % kEntries);
          break;
        default: break;
      }
    }
  }
};

class RemotePlayerStop : public ::testing::Test {
 protected:
  void SetUp() override { Start(false); }
  void Start(bool by_offset) {
    rec.by_offset = by_offset;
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
    ASSERT_TRUE(WaitFor([&] { return rec.requests.load() >= before + 3; }, kWaitContentMs)) << "the player asks for frames";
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
    ASSERT_TRUE(WaitFor([&] { return rec.holding.load(); }, kWaitContentMs)) << "cycle " << cycle;
    rec.release_delay_us = (cycle % kDelaySteps) * 40;
    player->Close();
    EXPECT_FALSE(player->File.ArrivalWaiting()) << "cycle " << cycle;
    ASSERT_TRUE(WaitFor([&] { return !rec.holding.load(); }, kWaitContentMs)) << "cycle " << cycle;
  }
  // The last stop's answer has come and gone: the next file still plays.
  OpenAndPlay();
}

}  // namespace

namespace {

class RemotePlayerSeek : public RemotePlayerStop {
 protected:
  void SetUp() override { Start(true); }
  // The time of the frame the player holds, once it waits held with every
  // seek taken in: 0 when it does not within the wait.
  uint32_t HeldAt() {
    if (!WaitFor([&] { return player->Waiting(-1) && player->ShowThenPause.load() == 0; }, kWaitContentMs))
      return 0;
    std::lock_guard<std::mutex> pk(player->File.PacketMutex);
    return player->File.Head.Time;
  }
  const uint32_t start = SmallFile().StartTime;
};

TEST_F(RemotePlayerSeek, TheSeeksAnswerComingInJustBeforeTheNextRequestIsThePictureHeld) {
  ASSERT_EQ(player->Open("/hdda/20240315_080000_ps.h264", nullptr, 0), REMOTE_OPEN_OK);
  for (int cycle = 0; cycle < kSeekCycles && !HasFatalFailure(); cycle++) {
    const uint32_t s = 5 + (uint32_t)cycle % 20;
    {
      // The play thread, woken by the seek, finds no answer yet and waits
      // for the player's lock before it asks for the next frame; the
      // answer comes in meanwhile.
      std::lock_guard<std::recursive_mutex> lk(player->Lock);
      const uint64_t arrived = player->File.Arrivals();
      rec.hold_next = true;
      player->Seek((int)s);
      ASSERT_TRUE(WaitFor([&] { return rec.holding.load(); }, kWaitContentMs)) << "cycle " << cycle;
      rec.release_delay_us = 0;
      ASSERT_TRUE(WaitFor([&] { return player->File.Arrivals() > arrived; }, kWaitContentMs)) << "cycle " << cycle;
    }
    EXPECT_EQ(HeldAt(), start + s) << "cycle " << cycle << ": the seek's own frame is held";
  }
}

TEST_F(RemotePlayerSeek, ASeekAnsweredLateEndsAtItsPictureAndOneNeverAnsweredWhereThePlayerWas) {
  ASSERT_EQ(player->Open("/hdda/20240315_080000_ps.h264", nullptr, 0), REMOTE_OPEN_OK);
  player->Seek(7);
  ASSERT_EQ(HeldAt(), start + 7);
  // Answered only after the player asked what was served: still its picture.
  rec.answer_after_question = true;
  player->Seek(12);
  EXPECT_EQ(HeldAt(), start + 12) << "the late answer is the picture held";
  // Never answered: the player holds where it was, and its requests stay
  // in step with the answers.
  rec.refuse_next = true;
  player->Seek(20);
  EXPECT_EQ(HeldAt(), start + 12) << "an unanswered seek ends held where the player was";
  player->Seek(30);
  EXPECT_EQ(HeldAt(), start + 30) << "the next seek shows its place";
}

}  // namespace
