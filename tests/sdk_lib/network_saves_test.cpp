// Section saves from the network against the recorder and its daemon on
// loopback: the recorder takes a save and applies it in turn, so logins
// through the client library (with its own time limits) are answered while
// saves wait or are applied; a save beyond the ones that may wait is
// refused to its sender (NO_RIGHT carrying SETUP_CHANGED), never dropped;
// the system log holds a change item for each save applied and none for a
// save whose file could not be written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/dvrsetup.h"
#include "platform/console.h"
#include "recorder/program/save_queue.h"
#include "sdk/library_state.h"
#include "sdk/vemosdk.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/system_log.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kChannels = 16;
constexpr int kBurst = 300;  // saves sent at once, as a PC program gone wrong did

class NetworkSaves : public RecorderPair {
 protected:
  void SetUp() override {
    RecorderPair::SetUp();
    StartPrograms();
    if (HasFatalFailure()) return;
    VEMO_Cleanup();
    ASSERT_EQ(VEMO_Init(), TRUE);
  }
  void TearDown() override {
    VEMO_SetConnectTime(LIB_CONNECT_TIME_DEFAULT_MS, 0);
    VEMO_Cleanup();
    RecorderPair::TearDown();
  }
  // The Record section with the quality of every channel set to q.
  static RECORD_SETUP WithQuality(RECORD_SETUP r, uint32_t q) {
    for (int ch = 0; ch < kChannels; ch++) r.RecBasic[ch].Quality = q;
    return r;
  }
  // Quality of the i-th save of a burst: every save changes all channels
  // from the one before it.
  static uint32_t BurstQuality(const RECORD_SETUP &held, int i) {
    const uint32_t q = held.RecBasic[0].Quality;
    return i % 2 == 0 ? (q == 2 ? 3 : 2) : q;
  }
  // Sends n Record saves from c at once, then a heart beat; the saves
  // refused (NO_RIGHT carrying SETUP_CHANGED) before its echo (the session
  // serves in order), -1 when the echo never came.
  int SaveBurst(NetTestClient &c, const RECORD_SETUP &held, int n) {
    for (int i = 0; i < n; i++) {
      const RECORD_SETUP r = WithQuality(held, BurstQuality(held, i));
      SendSection(c, SETUP_ID_RECORD, &r, sizeof r);
      if (HasFatalFailure()) return -1;
    }
    if (!c.Send(HEART_BEAT, nullptr, 0)) return -1;
    int refused = 0;
    for (int k = 0; k <= n; k++) {
      const int t = c.Receive();
      if (t == HEART_BEAT) return refused;
      if (t < 0) return -1;
      if (t == NO_RIGHT && NetMsg_ReadU32(c.last, NET_MSG_PAYLOAD_OFFSET) == (uint32_t)SETUP_CHANGED) refused++;
    }
    return -1;
  }
  // A count of the board console's "saves" line ("taken 4 ...").
  static long Saves(const std::string &field) {
    std::string line;
    if (Console_Send("saves", line) != 1) return -1;
    const size_t at = line.find(field + " ");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + field.size() + 1);
  }
  int RemoteChanges(const std::string &section) {
    return LogdumpCount(root.Path("/hdda/SysLog.log"), root.dir + "/logdump.out",
                        "Change config: " + section + " (Remote)");
  }
};

// With the saves held, the ones that may wait are taken and the rest of a
// burst refused to the sender; another PC logs in and reads the settings
// while every taken save still waits; let go, they are applied in order,
// each with its change item, and the sender reads back the last.
TEST_F(NetworkSaves, ALoginIsAnsweredWhileSavesWaitAndSavesBeyondThemAreRefused) {
  NetTestClient c;
  Login(c);
  RECORD_SETUP held{};
  GetSection(c, SETUP_ID_RECORD, &held, sizeof held);
  std::string reply;
  ASSERT_EQ(Console_Send("saves hold on", reply), 1) << reply;

  constexpr int kBeyond = 3;
  ASSERT_EQ(SaveBurst(c, held, SAVE_QUEUE_SAVES + kBeyond), kBeyond) << net.Output();
  EXPECT_EQ(Saves("taken"), SAVE_QUEUE_SAVES);
  EXPECT_EQ(Saves("waiting"), SAVE_QUEUE_SAVES);

  LoginHandle *pc = VEMO_Login("127.0.0.1", port, kPairAdmin, kPairPassword);
  ASSERT_NE(pc, nullptr) << VEMO_GetLastError() << net.Output();
  RECORD_SETUP seen{};
  ASSERT_EQ(QUVO_GetConfig(pc, SETUP_ID_RECORD, &seen, sizeof seen, 0), TRUE) << VEMO_GetLastError();
  EXPECT_EQ(seen.RecBasic[0].Quality, held.RecBasic[0].Quality) << "no save applied yet";
  EXPECT_EQ(Saves("waiting"), SAVE_QUEUE_SAVES) << "answered while every save waited";
  EXPECT_EQ(Saves("applied"), 0);
  EXPECT_EQ(VEMO_Logout(pc), TRUE);

  ASSERT_EQ(Console_Send("saves hold off", reply), 1) << reply;
  // The sender's read comes after its saves.
  RECORD_SETUP now{};
  GetSection(c, SETUP_ID_RECORD, &now, sizeof now);
  for (int ch = 0; ch < kChannels; ch++)
    EXPECT_EQ(now.RecBasic[ch].Quality, BurstQuality(held, SAVE_QUEUE_SAVES - 1)) << "channel " << ch + 1;
  EXPECT_EQ(Saves("applied"), SAVE_QUEUE_SAVES);
  EXPECT_EQ(Saves("refused"), kBeyond);
  EXPECT_EQ(RemoteChanges("record"), SAVE_QUEUE_SAVES);
}

// A burst of saves from one PC: every library login meanwhile succeeds,
// and every save is either taken (and applied, with its change item) or
// refused to its sender. The logins wait as long as a busy machine needs
// (that a login is answered while saves wait is the test above; how long
// it takes, saveloginbench measures).
TEST_F(NetworkSaves, EveryLoginDuringABurstOfSavesSucceedsAndEverySaveIsTakenOrRefused) {
  VEMO_SetConnectTime(kWaitContentMs, 0);
  NetTestClient c;
  Login(c);
  RECORD_SETUP held{};
  GetSection(c, SETUP_ID_RECORD, &held, sizeof held);

  std::atomic<bool> burst_done{false};
  std::atomic<int> logins{0}, failed{0};
  std::thread pcs([&] {
    constexpr int kLoginsMax = 8;
    while (logins.load() < 3 || (!burst_done.load() && logins.load() < kLoginsMax)) {
      LoginHandle *pc = VEMO_Login("127.0.0.1", port, kPairAdmin, kPairPassword);
      logins++;
      if (!pc) {
        failed++;
        continue;
      }
      (void)VEMO_Logout(pc);
    }
  });
  const int refused = SaveBurst(c, held, kBurst);
  burst_done.store(true);
  pcs.join();
  EXPECT_EQ(failed.load(), 0) << "of " << logins.load() << " logins";
  ASSERT_GE(refused, 0) << "the session never answered after the burst";

  // Every save of the burst was handled by the session: taken or refused.
  const long taken = Saves("taken");
  EXPECT_EQ(taken + refused, kBurst);
  EXPECT_GT(taken, 0);
  ASSERT_TRUE(WaitFor([&] { return Saves("waiting") == 0; }, kWaitContentMs)) << Saves("waiting");
  EXPECT_EQ(Saves("applied"), taken);
  EXPECT_EQ(RemoteChanges("record"), taken);
}

// A network save whose file cannot be written (camera.conf replaced by a
// directory) leaves no change item; the same save once the file can be
// written reaches the file and leaves one.
TEST_F(NetworkSaves, AFailedSaveLeavesNoChangeItemAndTheNextOneWritesTheFile) {
  NetTestClient c;
  Login(c);
  CAMERA_SETUP cams[SETUP_CHANNEL_ENTRIES];
  GetSection(c, SETUP_ID_CAMERA, cams, sizeof cams);
  const uint32_t protocol = cams[0].PTZProtocol == 3 ? 1 : 3;
  cams[0].PTZProtocol = protocol;
  const std::string conf = root.Path("/home/param/camera.conf");
  std::filesystem::remove(conf);
  ASSERT_TRUE(std::filesystem::create_directory(conf));

  SendSection(c, SETUP_ID_CAMERA, cams, sizeof cams);
  CAMERA_SETUP now[SETUP_CHANNEL_ENTRIES];
  GetSection(c, SETUP_ID_CAMERA, now, sizeof now);  // answered after the save
  EXPECT_TRUE(std::filesystem::is_directory(conf)) << "nothing written in its place";
  EXPECT_EQ(RemoteChanges("camera"), 0) << "a failed save is no change";

  std::filesystem::remove_all(conf);
  SendSection(c, SETUP_ID_CAMERA, cams, sizeof cams);
  GetSection(c, SETUP_ID_CAMERA, now, sizeof now);
  const std::string file = ReadFileBytes(conf);
  ASSERT_EQ(file.size(), sizeof cams);
  CAMERA_SETUP stored;
  std::memcpy(&stored, file.data(), sizeof stored);
  EXPECT_EQ(stored.PTZProtocol, protocol);
  EXPECT_EQ(RemoteChanges("camera"), 1);
}

}  // namespace
