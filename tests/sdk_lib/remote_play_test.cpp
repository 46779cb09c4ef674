// Remote play through the shared object only, against the recorder and its
// network daemon on loopback: a file of the recorder (three index blocks,
// so the index comes in several messages) plays into the windows of its
// channels until the end; a seek while paused shows the picture at the
// new place; speed level 9 shows more pictures than level 5 in the same
// player time; files the recorder cannot open fail with error 7.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/play_fixture.h"

namespace {

class RemotePlay : public PlayFilesSuite<false, true> {
 protected:
  void SetUp() override {
    PlayFilesSuite::SetUp();
    if (HasFatalFailure()) return;
    login = VEMO_Login("127.0.0.1", files->rec.sys_port, kAdminUser, kAdminPassword);
    ASSERT_NE(login, nullptr) << VEMO_GetLastError();
    for (int i = 0; i < 16; i++) windows.push_back(HostWindow_Create(kPlayWidth, kPlayHeight));
  }
  // Between the cases of one test: the player goes, the windows are cleared.
  void Reset() {
    if (play) {
      EXPECT_EQ(VEMO_CloseRemotePlay(play), TRUE);
    }
    play = nullptr;
    for (HWND &w : windows) {
      HostWindow_Destroy(w);
      w = HostWindow_Create(kPlayWidth, kPlayHeight);
    }
  }
  void TearDown() override {
    if (play) {
      EXPECT_EQ(VEMO_CloseRemotePlay(play), TRUE);
    }
    if (login) {
      EXPECT_EQ(VEMO_Logout(login), TRUE);
    }
    for (HWND w : windows) HostWindow_Destroy(w);
    VEMO_Cleanup();
  }
  void Open() {
    ASSERT_EQ(VEMO_OpenRemotePlay(login, files->board_file.c_str(), windows.data(), 16, &play), TRUE)
        << VEMO_GetLastError();
  }
  LoginHandle *login = nullptr;
  PlayHandle *play = nullptr;
  std::vector<HWND> windows;
};

class RemotePlayCases : public RemotePlay {
 protected:
  void RecorderFilePlaysIntoTheWindowsOfItsChannelsUntilTheEnd();
  void SpeedNineShowsMorePicturesThanFiveAndASeekShowsTheNewPlace();
  void AFileTheRecorderCannotOpenFailsWithErrorSeven();
};

void RemotePlayCases::RecorderFilePlaysIntoTheWindowsOfItsChannelsUntilTheEnd() {
  Open();
  Settle(windows);
  EXPECT_EQ(Seen(windows[0]), 0u) << "nothing is asked for before the first command";
  ASSERT_EQ(VEMO_SetRemotePlayChannel(play, 0xF), TRUE);
  ASSERT_EQ(VEMO_RemotePlayControl(play, 3), TRUE);
  for (int i = 0; i < 4; i++)
    ASSERT_TRUE(WaitFor([&] { return Seen(windows[i]) >= 5; }, kWaitContentMs)) << "window " << i << ": " << Seen(windows[i]);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(CameraShown(windows[i]), i) << "window " << i;
    EXPECT_EQ(HostWindow_SavePng(windows[i], files->rec.root.dir + "/remote_" + std::to_string(i) + ".png"), TRUE);
  }
  int t[6] = {};
  ASSERT_EQ(VEMO_GetRemotePlayTime(play, t), TRUE);
  EXPECT_GE(t[0], 2024);
  // The rest of the file at the fastest speed: the end is what counts here,
  // and a busy machine under the sanitizer plays slower than real time.
  ASSERT_EQ(VEMO_SetPlaySpeed(play, 9), TRUE);
  EXPECT_TRUE(WaitFor([&] { return VEMO_PlayIsEnd(play) == TRUE; }, 60000));
  for (int i = 4; i < 16; i++) EXPECT_EQ(Seen(windows[i]), 0u) << "channel " << i + 1 << " was not selected";
  const std::string snap = files->rec.root.dir + "/remote2.bmp";
  EXPECT_EQ(VEMO_CapturePicture(play, 2, snap.c_str()), TRUE) << VEMO_GetLastError();
  EXPECT_GT(ReadFileBytes(snap).size(), 54u);
}

void RemotePlayCases::SpeedNineShowsMorePicturesThanFiveAndASeekShowsTheNewPlace() {
  HeldTick tick(files->rec.root.dir + "/remote_tick", 5000000);
  FileHeader h;
  std::vector<FileFrame> frames;
  ASSERT_TRUE(ReadFrames(files->recorder_file, &h, &frames));
  Open();
  ASSERT_EQ(VEMO_SetRemotePlayChannel(play, 1u << 0), TRUE);
  // The pictures are counted against the held clock; a busy machine only
  // makes them come later, so each count first waits until the player has
  // done what it was asked (its frame not due at the clock held, or paused).
  ASSERT_EQ(VEMO_RemotePlayControl(play, 3), TRUE);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) >= 1; }, kWaitContentMs))
      << "the first key frame shows when the clock starts";
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  const uint64_t start = Seen(windows[0]);
  tick.Advance(200);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) > start; }, kWaitContentMs));
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  const uint64_t at5 = Seen(windows[0]) - start;
  // A new speed restarts the clock at the next frame, which shows at once.
  const uint64_t before_speed = Seen(windows[0]);
  ASSERT_EQ(VEMO_SetPlaySpeed(play, 9), TRUE);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) > before_speed; }, kWaitContentMs));
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  const uint64_t before9 = Seen(windows[0]);
  tick.Advance(200);
  (void)WaitFor([&] { return Seen(windows[0]) - before9 > at5 + 2; }, kWaitContentMs);
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  const uint64_t at9 = Seen(windows[0]) - before9;
  EXPECT_GT(at9, at5 + 2) << "level 5: " << at5 << ", level 9: " << at9;
  EXPECT_EQ(VEMO_SetPlaySpeed(play, 10), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);

  // Paused, then a seek to channel 1's key frame in the second minute.
  ASSERT_EQ(VEMO_RemotePlayControl(play, 7), TRUE);
  tick.Advance(1000);
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  uint32_t target = 0;
  for (const FileFrame &f : frames)
    if (f.head.channel_id == 0 && f.head.frame_type == I_PICTURE && f.head.time >= h.StartTime + 60) {
      target = f.head.time;
      break;
    }
  ASSERT_GT(target, 0u);
  const uint64_t paused = Seen(windows[0]);
  ASSERT_EQ(VEMO_SeekRemotePlay(play, 1, (int)(target - h.StartTime), 0), TRUE);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) > paused; }, kWaitContentMs));
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  int t[6] = {};
  ASSERT_EQ(VEMO_GetRemotePlayTime(play, t), TRUE);
  struct tm tm {};
  tm.tm_year = t[0] - 1900, tm.tm_mon = t[1] - 1, tm.tm_mday = t[2];
  tm.tm_hour = t[3], tm.tm_min = t[4], tm.tm_sec = t[5], tm.tm_isdst = -1;
  const time_t shown = mktime(&tm);
  EXPECT_GE(shown, (time_t)target - 1);
  EXPECT_LE(shown, (time_t)target + 2);
  EXPECT_EQ(CameraShown(windows[0]), 0);
  const uint64_t after_seek = Seen(windows[0]);
  tick.Advance(2000);
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  EXPECT_EQ(Seen(windows[0]), after_seek) << "a seek while paused stays paused";
}

void RemotePlayCases::AFileTheRecorderCannotOpenFailsWithErrorSeven() {
  PlayHandle *p = nullptr;
  EXPECT_EQ(VEMO_OpenRemotePlay(login, "/hdda/20240305_105700_ps.h264", windows.data(), 16, &p), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NETWORK);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(VEMO_OpenRemotePlay(login, "/etc/passwd", windows.data(), 16, &p), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NETWORK);
  EXPECT_EQ(VEMO_OpenRemotePlay(login, files->board_file.c_str(), nullptr, 16, &p), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  // The login still serves a file after the refusals.
  Open();
  EXPECT_EQ(VEMO_PlayIsEnd(play), FALSE);
}

TEST_F(RemotePlayCases, RecorderFilePlaysUntilItsEndAndRefusedFilesFail) {
  RecorderFilePlaysIntoTheWindowsOfItsChannelsUntilTheEnd();
  if (HasFatalFailure()) return;
  Reset();
  AFileTheRecorderCannotOpenFailsWithErrorSeven();
}

TEST_F(RemotePlayCases, SpeedNineShowsMorePicturesThanFiveAndASeekShowsTheNewPlace) {
  SpeedNineShowsMorePicturesThanFiveAndASeekShowsTheNewPlace();
}

}  // namespace
