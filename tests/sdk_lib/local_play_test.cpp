// Local play through the shared object only: a file the recorder recorded
// and a file of the library's own local recording open into four windows
// and each recorded channel shows its own camera in its own window; the
// play commands, seek and the end of play behave as the command table says,
// counted in pictures under a player clock the test sets; a snapshot is a
// valid BMP; the picture exports check channel and kind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "sdk/vemo_records.h"
#include "tests/support/play_fixture.h"

namespace {

class LocalPlay : public PlayFilesSuite<true, false> {
 protected:
  void TearDown() override {
    Reset();
    VEMO_Cleanup();
  }
  // Between the cases of one test: the player and the windows go.
  void Reset() {
    if (play) {
      EXPECT_EQ(VEMO_CloseLocalPlay(play), TRUE);
    }
    play = nullptr;
    for (HWND w : windows) HostWindow_Destroy(w);
    windows.clear();
  }
  void MakeWindows(int n) {
    for (int i = 0; i < n; i++) windows.push_back(HostWindow_Create(kPlayWidth, kPlayHeight));
  }
  void Open(const std::string &path, int n) {
    MakeWindows(n);
    ASSERT_EQ(VEMO_OpenLocalPlay(path.c_str(), windows.data(), n, &play), TRUE) << VEMO_GetLastError();
  }
  uint64_t SeenAll() const {
    uint64_t n = 0;
    for (HWND w : windows) n += Seen(w);
    return n;
  }
  void Save(const std::string &name) {
    for (size_t i = 0; i < windows.size(); i++)
      EXPECT_EQ(HostWindow_SavePng(windows[i], files->rec.root.dir + "/" + name + std::to_string(i) + ".png"), TRUE);
  }
  std::vector<HWND> windows;
  PlayHandle *play = nullptr;
};

class LocalPlayCases : public LocalPlay {
 protected:
  void EachRecordedChannelShowsItsOwnCameraInItsOwnWindow();
  void CommandsMovePicturesAsTheTableSays();
  void SeekWhilePausedShowsThePictureAtTheNewPlace();
  void SnapshotWritesABmpAndReportsItsRealResult();
  void PictureExportsReachTheChannelsRenderer();
  void FilesThatAreNotPlayableFailToOpenWithErrorOne();
};

void LocalPlayCases::EachRecordedChannelShowsItsOwnCameraInItsOwnWindow() {
  // The recorder's file: every camera recorded, the first four into four windows.
  Open(files->recorder_file, 4);
  int start = 0, end = 0;
  ASSERT_EQ(VEMO_GetDuration(play, &start, &end), TRUE);
  EXPECT_LE(start, end);
  ASSERT_EQ(VEMO_SetLocalPlayChannel(play, 0xF), TRUE);
  ASSERT_EQ(VEMO_LocalPlayControl(play, 3), TRUE);
  for (int i = 0; i < 4; i++)
    ASSERT_TRUE(WaitFor([&] { return Seen(windows[i]) >= 10; }, kWaitContentMs)) << "window " << i << ": " << Seen(windows[i]);
  for (int i = 0; i < 4; i++) EXPECT_EQ(CameraShown(windows[i]), i) << "window " << i;
  Save("recorder_play_");
  EXPECT_TRUE(WaitFor([&] { return VEMO_PlayIsEnd(play) == TRUE; }, 20000));
  ASSERT_EQ(VEMO_CloseLocalPlay(play), TRUE);
  play = nullptr;

  // The library's own recording holds channel 3 only: it takes the first window.
  for (HWND w : windows) HostWindow_Destroy(w);
  windows.clear();
  Open(files->local_file, 4);
  ASSERT_EQ(VEMO_LocalPlayControl(play, 3), TRUE);
  ASSERT_TRUE(WaitFor([&] { return Seen(windows[0]) >= 10; }, kWaitContentMs)) << Seen(windows[0]);
  EXPECT_EQ(CameraShown(windows[0]), kLocalChannel - 1);
  for (int i = 1; i < 4; i++) EXPECT_EQ(Seen(windows[i]), 0u) << "window " << i;
  Save("local_play_");
}

void LocalPlayCases::CommandsMovePicturesAsTheTableSays() {
  HeldTick tick(files->rec.root.dir + "/tick");
  FileHeader h;
  std::vector<FileFrame> frames;
  ASSERT_TRUE(ReadFrames(files->local_file, &h, &frames));
  ASSERT_GT(frames.size(), 40u);
  Open(files->local_file, 1);
  HWND w = windows[0];
  // After the open the first two video frames show, then nothing moves.
  ASSERT_TRUE(WaitFor([&] { return Seen(w) >= 2; }, kWaitContentMs));
  EXPECT_TRUE(SettleAt(w, tick.Now(), 2u));
  tick.Advance(5000);
  EXPECT_TRUE(SettleAt(w, tick.Now(), 2u)) << "an opened player waits for a command";

  // Play: the next frame at once (the clock starts), then as the clock goes.
  ASSERT_EQ(VEMO_LocalPlayControl(play, 3), TRUE);
  EXPECT_TRUE(SettleAt(w, tick.Now(), 3u));
  const uint32_t base = frames[2].head.pts;
  size_t due = 0;
  for (size_t k = 3; k < frames.size() && frames[k].head.pts - base <= 400; k++) due++;
  tick.Advance(400);
  EXPECT_TRUE(SettleAt(w, tick.Now(), 3u + due)) << "frames due within 400 ms";
  // A second play command changes nothing.
  ASSERT_EQ(VEMO_LocalPlayControl(play, 3), TRUE);
  EXPECT_TRUE(SettleAt(w, tick.Now(), 3u + due));

  // Pause: the frame being waited for shows, then the picture stands.
  ASSERT_EQ(VEMO_LocalPlayControl(play, 7), TRUE);
  tick.Advance(2000);
  EXPECT_TRUE(SettleAt(w, tick.Now(), 4u + due));
  const uint64_t paused = Seen(w);
  tick.Advance(2000);
  EXPECT_TRUE(SettleAt(w, tick.Now(), paused));

  // Step forward twice: two frames.
  ASSERT_EQ(VEMO_LocalPlayControl(play, 6), TRUE);
  EXPECT_TRUE(SettleAt(w, tick.Now(), paused + 1));
  ASSERT_EQ(VEMO_LocalPlayControl(play, 6), TRUE);
  EXPECT_TRUE(SettleAt(w, tick.Now(), paused + 2));
  int at = 0;
  ASSERT_EQ(VEMO_GetLocalPlayCurTime(play, &at), TRUE);

  // Step back: one key frame back, no later than where play stood.
  ASSERT_EQ(VEMO_LocalPlayControl(play, 5), TRUE);
  EXPECT_TRUE(SettleAt(w, tick.Now(), paused + 3));
  int back = 0;
  ASSERT_EQ(VEMO_GetLocalPlayCurTime(play, &back), TRUE);
  EXPECT_LE(back, at);

  // Stop (after a step forward): the first key frame, held.
  ASSERT_EQ(VEMO_LocalPlayControl(play, 6), TRUE);
  EXPECT_TRUE(SettleAt(w, tick.Now(), paused + 4));
  ASSERT_EQ(VEMO_LocalPlayControl(play, 8), TRUE);
  EXPECT_TRUE(SettleAt(w, tick.Now(), paused + 5));
  int first = 0;
  ASSERT_EQ(VEMO_GetLocalPlayCurTime(play, &first), TRUE);
  EXPECT_EQ((uint32_t)first, frames[0].head.time);
  tick.Advance(3000);
  EXPECT_TRUE(SettleAt(w, tick.Now(), paused + 5)) << "stop holds the first key frame";

  // Fast forward: key frames only, paced at 16 times their pts spacing.
  std::vector<uint32_t> keys;
  for (const FileFrame &f : frames)
    if (f.head.frame_type == I_PICTURE) keys.push_back(f.head.pts);
  ASSERT_GE(keys.size(), 2u);
  ASSERT_EQ(VEMO_LocalPlayControl(play, 4), TRUE);
  EXPECT_TRUE(SettleAt(w, tick.Now(), paused + 6)) << "the next key frame at once";
  const uint64_t fast = Seen(w);
  tick.Advance((keys[2 % keys.size()] - keys[1]) / 16 + 1);
  EXPECT_TRUE(SettleAt(w, tick.Now(), keys.size() > 2 ? fast + 1 : fast));
  tick.Advance(60000);
  EXPECT_TRUE(WaitFor([&] { return VEMO_PlayIsEnd(play) == TRUE; }, kWaitContentMs));
  Save("commands_");

  // Out of the table: refused and nothing changes.
  for (unsigned bad : {0u, 9u}) {
    EXPECT_EQ(VEMO_LocalPlayControl(play, bad), FALSE);
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  }
  EXPECT_EQ(VEMO_SeekLocalPlay(play, 2, 0, 0), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  EXPECT_EQ(VEMO_SetPlaySpeed(play, 10), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  EXPECT_EQ(VEMO_SetPlaySpeed(play, 9), TRUE) << "speeds 0-9 do nothing to a local player";
}

void LocalPlayCases::SeekWhilePausedShowsThePictureAtTheNewPlace() {
  FileHeader h;
  std::vector<FileFrame> frames;
  ASSERT_TRUE(ReadFrames(files->recorder_file, &h, &frames));
  Open(files->recorder_file, 16);
  ASSERT_EQ(VEMO_SetLocalPlayChannel(play, 1u << 0), TRUE);
  ASSERT_TRUE(PlayerDone(windows[0]));
  int before = 0;
  ASSERT_EQ(VEMO_GetLocalPlayCurTime(play, &before), TRUE);
  // A key frame of channel 1 in the middle: the picture there shows, paused.
  std::vector<uint32_t> keys;
  for (const FileFrame &f : frames)
    if (f.head.channel_id == 0 && f.head.frame_type == I_PICTURE) keys.push_back(f.head.time);
  ASSERT_GE(keys.size(), 3u);
  const uint32_t last_key = keys[keys.size() / 2];
  const uint64_t seen = Seen(windows[0]);
  ASSERT_EQ(VEMO_SeekLocalPlay(play, 1, (int)last_key, 0), TRUE);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) > seen; }, kWaitContentMs));
  ASSERT_TRUE(PlayerDone(windows[0]));
  EXPECT_EQ(CameraShown(windows[0]), 0);
  int now = 0;
  ASSERT_EQ(VEMO_GetLocalPlayCurTime(play, &now), TRUE);
  EXPECT_GE((uint32_t)now, h.StartTime);
  EXPECT_LE((uint32_t)now, last_key + 1) << "the picture at the new place, not later";
  for (int i = 1; i < 16; i++) EXPECT_EQ(Seen(windows[i]) > 0 && CameraShown(windows[i]) != i, false) << i;
  int t[6] = {};
  ASSERT_EQ(VEMO_GetLocalPlayTime(play, t), TRUE);
  EXPECT_GE(t[0], 2024);
  Save("seek_");
}

// A BMP file's size and shape: 24 bits, the picture's width and height.
bool IsBmp(const std::string &path, int *width, int *height) {
  const std::string b = ReadFileBytes(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  uint32_t size, off;
  int32_t w, hgt;
  uint16_t bits;
  std::memcpy(&size, b.data() + 2, 4);
  std::memcpy(&off, b.data() + 10, 4);
  std::memcpy(&w, b.data() + 18, 4);
  std::memcpy(&hgt, b.data() + 22, 4);
  std::memcpy(&bits, b.data() + 28, 2);
  *width = w;
  *height = hgt;
  return size == b.size() && off == 54 && bits == 24 && b.size() == 54 + (size_t)((w * 3 + 3) / 4 * 4) * hgt;
}

void LocalPlayCases::SnapshotWritesABmpAndReportsItsRealResult() {
  Open(files->local_file, 1);
  ASSERT_TRUE(WaitFor([&] { return Seen(windows[0]) >= 2; }, kWaitContentMs));
  const std::string path = files->rec.root.dir + "/snap/ch3.bmp";
  ASSERT_EQ(VEMO_CapturePicture(play, kLocalChannel, path.c_str()), TRUE) << VEMO_GetLastError();
  int w = 0, h = 0;
  EXPECT_TRUE(IsBmp(path, &w, &h));
  EXPECT_EQ(w, kPlayWidth);
  EXPECT_EQ(h, kPlayHeight);
  // A channel outside 1-16, or one the file does not hold: nothing written.
  for (int bad : {0, 17}) {
    EXPECT_EQ(VEMO_CapturePicture(play, bad, path.c_str()), FALSE) << bad;
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  }
  const std::string none = files->rec.root.dir + "/snap/ch5.bmp";
  EXPECT_EQ(VEMO_CapturePicture(play, 5, none.c_str()), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  EXPECT_FALSE(std::filesystem::exists(none));
}

int g_draw_calls = 0, g_draw_channel = 0;
PlayHandle *g_draw_handle = nullptr;
void OnDraw(PlayHandle *p, int channel, HDC, int user) {
  if (user == 77) {
    g_draw_calls++;
    g_draw_channel = channel;
    g_draw_handle = p;
  }
}

void LocalPlayCases::PictureExportsReachTheChannelsRenderer() {
  Open(files->local_file, 4);
  ASSERT_EQ(VEMO_RigisterDrawFun(OnDraw, 77), TRUE);
  EXPECT_EQ(VEMO_StartDraw(play, 0), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  EXPECT_EQ(VEMO_StartDraw(play, 17), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  ASSERT_EQ(VEMO_StartDraw(play, kLocalChannel), TRUE);
  ASSERT_EQ(VEMO_LocalPlayControl(play, 3), TRUE);
  ASSERT_TRUE(WaitFor([] { return g_draw_calls >= 3; }, kWaitContentMs));
  EXPECT_EQ(g_draw_channel, kLocalChannel);
  EXPECT_EQ(g_draw_handle, play);
  ASSERT_EQ(VEMO_StopDraw(play, kLocalChannel), TRUE);
  VEMO_IMAGE_INFO info{};
  EXPECT_EQ(VEMO_SetImageInfo(play, 0, &info), TRUE);
  EXPECT_EQ(VEMO_SetImageInfo(play, kLocalChannel, &info), TRUE);
  int t[6];
  EXPECT_EQ(VEMO_GetRemotePlayTime(play, t), FALSE) << "not a remote player";
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  EXPECT_EQ(VEMO_StartLocalPlayAudio(play, kLocalChannel), TRUE);
  EXPECT_EQ(VEMO_StopLocalPlayAudio(play, 0), TRUE);
  EXPECT_EQ(VEMO_RefreshPlay(play), TRUE);
}

void LocalPlayCases::FilesThatAreNotPlayableFailToOpenWithErrorOne() {
  const std::string dir = files->rec.root.dir;
  const std::string bytes = ReadFileBytes(files->local_file);
  ASSERT_GT(bytes.size(), 2000u);
  auto write = [&](const std::string &name, const std::string &content) {
    std::ofstream(dir + "/" + name, std::ios::binary) << content;
    return dir + "/" + name;
  };
  std::string zero_index = bytes;
  std::memset(&zero_index[offsetof(FileHeader, TotalIndex)], 0, 4);
  std::string cut = bytes.substr(0, 1000);
  std::string long_path = dir + "/" + std::string(600, 'a');
  const std::string cases[] = {write("zero_index.h264", zero_index), write("cut.h264", cut),
                               write("nomarker.exe", bytes), dir + "/missing.h264", long_path};
  MakeWindows(1);
  for (const std::string &p : cases) {
    PlayHandle *h = nullptr;
    EXPECT_EQ(VEMO_OpenLocalPlay(p.c_str(), windows.data(), 1, &h), FALSE) << p.substr(0, 80);
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
    EXPECT_EQ(h, nullptr);
  }
}

TEST_F(LocalPlayCases, RecorderFileAndLocalRecordingShowTheirChannelsAndSeek) {
  EachRecordedChannelShowsItsOwnCameraInItsOwnWindow();
  if (HasFatalFailure()) return;
  Reset();
  SeekWhilePausedShowsThePictureAtTheNewPlace();
}

TEST_F(LocalPlayCases, CommandTableSnapshotsPictureExportsAndUnplayableFiles) {
  CommandsMovePicturesAsTheTableSays();
  if (HasFatalFailure()) return;
  Reset();
  SnapshotWritesABmpAndReportsItsRealResult();
  if (HasFatalFailure()) return;
  Reset();
  PictureExportsReachTheChannelsRenderer();
  if (HasFatalFailure()) return;
  Reset();
  FilesThatAreNotPlayableFailToOpenWithErrorOne();
}

}  // namespace
