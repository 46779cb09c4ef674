// Live streams through the shared object only, against the recorder and its
// network daemon on loopback: four channels drawn into four windows show
// each its own decoded camera picture, changing from frame to frame; the
// live-stream exports check their arguments; a local recording started and
// stopped through the exports passes the record-file checker; live audio
// writes the decoded sound of the channel's linked input to the WAV
// device; a logout frees the session slot even with streams left open; a
// user without the live right is refused at once with the library's error.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/dvrsetup.h"
#include "platform/win32/host_window.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"
#include "tests/support/recorder_fixture.h"
#include "tests/support/play_fixture.h"

namespace {

constexpr int kWidth = 352, kHeight = 288;
constexpr int kCameras = 16;

size_t PixelsDiffering(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
    if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 30) n++;
  return n;
}

int RunRecInfo(const std::string &path, const std::string &out_path, std::string *out) {
  ChildProcess p;
  if (!p.Start("recinfo", {"-q", path}, out_path)) return -1;
  const bool ended = p.Wait(kWaitContentMs);
  *out = p.Output();
  return ended && WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
}

class LiveThroughLibrary : public RecorderSuite {
 protected:
  static void SetUpTestSuite() {
    RecorderSuite::SetUpTestSuite();
    // The board console of this recorder answers the test (its cameras).
    if (start_error.empty() && Root_InitAt(rec->root.dir) != 1) start_error = "root";
    ::setenv("VEMO_WAVE_DIR", wave_dir.c_str(), 1);  // the WAV device writes here
  }
  void SetUp() override {
    ASSERT_EQ(start_error, "");
    VEMO_Cleanup();
    ASSERT_EQ(VEMO_Init(), TRUE);
    login = VEMO_Login("127.0.0.1", rec->sys_port, kAdminUser, kAdminPassword);
    ASSERT_NE(login, nullptr) << VEMO_GetLastError();
  }
  void TearDown() override {
    for (CDeviceStream *s : streams) EXPECT_EQ(VEMO_CloseRealStream(s), TRUE);
    for (HWND w : windows) HostWindow_Destroy(w);
    if (login) {
      EXPECT_EQ(VEMO_Logout(login), TRUE);
    }
    VEMO_Cleanup();
  }
  CDeviceStream *Open(int channel, HWND *win) {
    *win = HostWindow_Create(kWidth, kHeight);
    windows.push_back(*win);
    CDeviceStream *s = nullptr;
    EXPECT_EQ(VEMO_OpenRealStream(login, 0, 0, channel, *win, &s), TRUE) << VEMO_GetLastError();
    if (s) streams.push_back(s);
    return s;
  }
  LoginHandle *login = nullptr;
  std::vector<CDeviceStream *> streams;
  std::vector<HWND> windows;
};

TEST_F(LiveThroughLibrary, FourWindowsShowTheirChannelsOwnDecodedPictures) {
  const int channels[4] = {1, 2, 7, 12};
  HWND win[4];
  for (int i = 0; i < 4; i++) {
    CDeviceStream *s = Open(channels[i], &win[i]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VEMO_GetRealChnnl(s), channels[i]);
    ASSERT_EQ(VEMO_PlayRealStream(s), TRUE);
  }
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(WaitFor([&] { return HostWindow_PresentCount(win[i]) >= 25; }, kWaitContentMs))
        << "channel " << channels[i] << ": " << HostWindow_PresentCount(win[i]) << " pictures";
  }
  std::vector<uint8_t> first[4];
  uint64_t before[4];
  for (int i = 0; i < 4; i++) {
    first[i] = WindowPixels(win[i]);
    before[i] = HostWindow_PresentCount(win[i]);
  }
  // Ten more pictures in every window (each stream at its own pace).
  for (int i = 0; i < 4; i++)
    ASSERT_TRUE(WaitFor([&] { return HostWindow_PresentCount(win[i]) >= before[i] + 10; }, kWaitContentMs))
        << "channel " << channels[i];
  for (int i = 0; i < 4; i++) {
    const int cam = channels[i] - 1;
    std::vector<uint8_t> later = WindowPixels(win[i]);
    EXPECT_GT(PixelsDiffering(first[i], later), 50u) << "channel " << channels[i] << " does not change";
    const double own = ShareOfCamera(later, cam);
    EXPECT_GT(own, 0.15) << "channel " << channels[i];
    for (int other = 0; other < kCameras; other++) {
      if (other == cam) continue;
      EXPECT_GT(own, ShareOfCamera(later, other)) << "channel " << channels[i] << " vs " << other + 1;
    }
    EXPECT_EQ(HostWindow_SavePng(win[i], rec->root.dir + "/ch" + std::to_string(channels[i]) + ".png"), TRUE);
  }
}

TEST_F(LiveThroughLibrary, SecondStreamTypeShowsTheChannelFromTheNetworkStream) {
  EXPECT_EQ(VEMO_SetStreamType(login, 2), FALSE);
  ASSERT_EQ(VEMO_SetStreamType(login, 1), TRUE);
  HWND w;
  CDeviceStream *s = Open(3, &w);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VEMO_PlayRealStream(s), TRUE);
  ASSERT_TRUE(WaitFor([&] { return HostWindow_PresentCount(w) >= 10; }, kWaitContentMs));
  EXPECT_GT(ShareOfCamera(WindowPixels(w), 2), 0.15);
}

TEST_F(LiveThroughLibrary, LiveExportsCheckTheirArguments) {
  HWND w = HostWindow_Create(kWidth, kHeight);
  windows.push_back(w);
  CDeviceStream *s = nullptr;
  struct Case {
    int channel;
    HWND window;
    CDeviceStream **out;
    int error;
  };
  const Case cases[] = {
      {0, w, &s, VEMO_ERR_PARAM},  {17, w, &s, VEMO_ERR_PARAM},       {-1, w, &s, VEMO_ERR_PARAM},
      {1, nullptr, &s, VEMO_ERR_PARAM}, {1, w, nullptr, VEMO_ERR_PARAM},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(VEMO_OpenRealStream(login, 0, 0, k.channel, k.window, k.out), FALSE) << k.channel;
    EXPECT_EQ(VEMO_GetLastError(), k.error) << k.channel;
  }
  EXPECT_EQ(VEMO_OpenRealStream(nullptr, 0, 0, 1, w, &s), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  // A login handle is not a live handle.
  EXPECT_EQ(VEMO_PlayRealStream(reinterpret_cast<CDeviceStream *>(login)), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  EXPECT_EQ(VEMO_GetRealChnnl(nullptr), 0);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  CDeviceStream *live = Open(4, &w);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(VEMO_GetRealBiAudio(live, nullptr), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  char audio = -1;
  EXPECT_EQ(VEMO_GetRealBiAudio(live, &audio), TRUE);
  EXPECT_GE(audio, 0);
  EXPECT_LE(audio, 4);
  // A recording whose file cannot be created is a failure.
  EXPECT_EQ(VEMO_SaveRealDataStart(live, (rec->root.dir + "/no/such/dir/x.h264").c_str()), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_RECORDING);
  EXPECT_EQ(VEMO_IsRecording(live), FALSE);
}

TEST_F(LiveThroughLibrary, LocalRecordingThroughTheExportsPassesTheChecker) {
  HWND w;
  CDeviceStream *s = Open(3, &w);
  ASSERT_NE(s, nullptr);
  const std::string path = rec->root.dir + "/local3.h264";
  // Not playing: the recording asks for the channel itself and draws nothing.
  ASSERT_EQ(VEMO_SaveRealDataStart(s, path.c_str()), TRUE) << VEMO_GetLastError();
  EXPECT_EQ(VEMO_IsRecording(s), TRUE);
  EXPECT_EQ(VEMO_SaveRealDataStart(s, path.c_str()), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_RECORDING);
  // Frames are written from the channel's first I-frame on.
  auto size = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
  };
  EXPECT_TRUE(WaitFor([&] { return size() > RECORD_HEADER_SIZE; }, kWaitContentMs)) << "no frame written";
  EXPECT_EQ(VEMO_SaveRealDataStop(s), TRUE);
  EXPECT_EQ(VEMO_IsRecording(s), FALSE);
  EXPECT_EQ(HostWindow_PresentCount(w), 0u);
  std::string out;
  EXPECT_EQ(RunRecInfo(path, rec->root.dir + "/recinfo.out", &out), 0) << out;
  EXPECT_NE(out.find("1 blocks"), std::string::npos) << out;
}

TEST_F(LiveThroughLibrary, LiveAudioWritesTheLinkedInputsDecodedSamplesToTheWaveDevice) {
  // Channel 6 records audio input 3: set through the configuration exports,
  // then a new login sees it in the device information.
  std::vector<uint8_t> record(sizeof(RECORD_SETUP));
  ASSERT_EQ(QUVO_GetConfig(login, SETUP_ID_RECORD, record.data(), (int)record.size(), 0), TRUE)
      << VEMO_GetLastError();
  record[offsetof(RECORD_SETUP, RecBasic) + 5 * sizeof(REC_BASIC) + offsetof(REC_BASIC, AudioChannel)] = 3;
  ASSERT_EQ(QUVO_SetConfig(login, SETUP_ID_RECORD, record.data(), (int)record.size()), TRUE)
      << VEMO_GetLastError();
  // Read back on the same login: answered once the recorder applied the save
  // (saves are applied in turn; a new login is answered meanwhile).
  std::vector<uint8_t> back(sizeof(RECORD_SETUP));
  ASSERT_EQ(QUVO_GetConfig(login, SETUP_ID_RECORD, back.data(), (int)back.size(), 0), TRUE) << VEMO_GetLastError();
  ASSERT_EQ(back[offsetof(RECORD_SETUP, RecBasic) + 5 * sizeof(REC_BASIC) + offsetof(REC_BASIC, AudioChannel)], 3);
  ASSERT_EQ(VEMO_Logout(login), TRUE);
  login = VEMO_Login("127.0.0.1", rec->sys_port, kAdminUser, kAdminPassword);
  ASSERT_NE(login, nullptr);
  HWND w;
  CDeviceStream *s = Open(6, &w);
  ASSERT_NE(s, nullptr);
  char audio = 0;
  ASSERT_EQ(VEMO_GetRealBiAudio(s, &audio), TRUE);
  ASSERT_EQ(audio, 3);
  // The recorder sends a connection's audio only while it sends video too.
  ASSERT_EQ(VEMO_PlayRealStream(s), TRUE);
  ASSERT_EQ(VEMO_PlayRealAudio(s), TRUE);
  EXPECT_TRUE(WaitFor([&] { return NewestWav(wave_dir).size() > 8000u; }, kWaitContentMs));
  EXPECT_EQ(VEMO_StopRealAudio(s), TRUE);
  const std::vector<int16_t> pcm = NewestWav(wave_dir);
  EXPECT_GT(pcm.size(), 8000u) << "less than a second of sound";
  size_t loud = 0;
  for (int16_t v : pcm) loud += std::abs((int)v) > 200 ? 1 : 0;
  EXPECT_GT(loud, pcm.size() / 20) << "the samples are silence";
}

// White pixels of the top-left corner, where the channel title is drawn.
size_t TitleInk(HWND w) {
  std::vector<uint8_t> px;
  int width = 0, height = 0;
  if (!HostWindow_ReadPixels(w, &px, &width, &height)) return 0;
  size_t n = 0;
  for (int y = 0; y < 24 && y < height; y++)
    for (int x = 0; x < 160 && x < width; x++) {
      const uint8_t *p = &px[((size_t)y * width + x) * 3];
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) n++;
    }
  return n;
}

TEST_F(LiveThroughLibrary, SnapshotAndTitleSettingActOnALiveStream) {
  HWND w;
  CDeviceStream *s = Open(2, &w);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VEMO_PlayRealStream(s), TRUE);
  ASSERT_TRUE(WaitFor([&] { return HostWindow_PresentCount(w) >= 5; }, kWaitContentMs));
  PlayHandle *live = reinterpret_cast<PlayHandle *>(s);
  // The snapshot is the window's picture as a BMP file (the channel argument
  // is not looked at for a live stream).
  const std::string bmp = rec->root.dir + "/snap/live2.bmp";
  ASSERT_EQ(VEMO_CapturePicture(live, 0, bmp.c_str()), TRUE) << VEMO_GetLastError();
  std::ifstream f(bmp, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 54u + kWidth * kHeight * 3 / 2);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // A path that leaves its folders writes nothing and says so.
  EXPECT_EQ(VEMO_CapturePicture(live, 0, (rec->root.dir + "/snap/../x.bmp").c_str()), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  // The channel title goes with the overlay setting.
  ASSERT_TRUE(WaitFor([&] { return TitleInk(w) > 20; }, kWaitContentMs)) << TitleInk(w);
  VEMO_IMAGE_INFO off{};
  ASSERT_EQ(VEMO_SetImageInfo(live, 0, &off), TRUE);
  EXPECT_TRUE(WaitFor([&] { return TitleInk(w) == 0; }, kWaitContentMs)) << TitleInk(w);
  VEMO_IMAGE_INFO on{};
  const uint8_t values[5] = {0, 4, 6, 1, 0};
  memcpy(on.Value, values, sizeof values);
  ASSERT_EQ(VEMO_SetImageInfo(live, 0, &on), TRUE);
  EXPECT_TRUE(WaitFor([&] { return TitleInk(w) > 20; }, kWaitContentMs)) << TitleInk(w);
}

// A user without the live right: the recorder refuses the live stream at
// once, and the library says it refused for want of the right.
TEST_F(LiveThroughLibrary, AUserWithoutTheLiveRightIsRefusedAtOnceWithNoRight) {
  USER_RECORD users[SETUP_USER_COUNT];
  ASSERT_EQ(QUVO_GetConfig(login, SETUP_ID_USER, users, sizeof users, 0), TRUE) << VEMO_GetLastError();
  users[4] = USER_RECORD{};
  users[4].ValidUser = 1;
  std::memcpy(users[4].UserName, "player", 6);
  std::memcpy(users[4].Password, "4444", 4);
  users[4].RemoteAccess.Playback = 1;
  ASSERT_EQ(QUVO_SetConfig(login, SETUP_ID_USER, users, sizeof users), TRUE) << VEMO_GetLastError();
  LoginHandle *player = VEMO_Login("127.0.0.1", rec->sys_port, "player", "4444");
  ASSERT_NE(player, nullptr) << VEMO_GetLastError();
  HWND w = HostWindow_Create(kWidth, kHeight);
  windows.push_back(w);
  CDeviceStream *s = nullptr;
  EXPECT_EQ(VEMO_OpenRealStream(player, 0, 0, 3, w, &s), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NO_RIGHT);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(VEMO_Logout(player), TRUE);
  // The administrator's stream of the same channel opens.
  ASSERT_NE(Open(3, &w), nullptr);
}

TEST_F(LiveThroughLibrary, LogoutFreesTheSessionSlotWhileStreamsStayOpen) {
  HWND w;
  CDeviceStream *s = Open(5, &w);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VEMO_Logout(login), TRUE);
  login = nullptr;
  // Every one of the recorder's five slots can be taken again.
  std::vector<LoginHandle *> again;
  for (int i = 0; i < 5; i++) {
    LoginHandle *l = VEMO_Login("127.0.0.1", rec->sys_port, kAdminUser, kAdminPassword);
    EXPECT_NE(l, nullptr) << "login " << i << ": error " << VEMO_GetLastError();
    if (l) again.push_back(l);
  }
  for (LoginHandle *l : again) EXPECT_EQ(VEMO_Logout(l), TRUE);
  EXPECT_EQ(VEMO_GetRealChnnl(s), 5);  // the stream outlives its login
}

}  // namespace
