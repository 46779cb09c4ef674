// A local recording made through the exports from the running recorder's
// live stream is a record file the recorder's own playback loads and plays:
// every video frame of the file reaches the playback decoder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/root.h"
#include "platform/win32/host_window.h"
#include "sdk/device_stream.h"
#include "sdk/vemosdk.h"
#include "tests/recorder/playback_fixture.h"
#include "tests/support/recorder_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Frames of the stream saved into the local recording (it carries the
// channel's video alone): a second or so of pictures.
constexpr uint64_t kFramesSaved = 30;

class LiveRecordingPlayback : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    ASSERT_EQ(rec.Start(), "");
    ASSERT_EQ(VEMO_Init(), TRUE);
  }
  void TearDown() override {
    VEMO_Cleanup();
    PlaybackTest::TearDown();
  }
  RunningRecorder rec;
};

TEST_F(LiveRecordingPlayback, RecordingMadeThroughTheExportsPlaysInTheRecorder) {
  LoginHandle *login = VEMO_Login("127.0.0.1", rec.sys_port, kAdminUser, kAdminPassword);
  ASSERT_NE(login, nullptr) << VEMO_GetLastError();
  HWND w = HostWindow_Create(352, 288);
  CDeviceStream *s = nullptr;
  ASSERT_EQ(VEMO_OpenRealStream(login, 0, 0, 4, w, &s), TRUE) << VEMO_GetLastError();
  const time_t start = At(2026, 3, 15, 9, 0, 0);
  const std::string board_path = PathOn(0, start);
  const std::string path = Root_Path(board_path);
  // Saved until the stream has handed over enough frames, however slowly a
  // busy machine delivers them.
  const uint64_t before = s->Stats.frames.load();
  ASSERT_EQ(VEMO_SaveRealDataStart(s, path.c_str()), TRUE) << VEMO_GetLastError();
  EXPECT_TRUE(WaitFor([&] { return s->Stats.frames.load() >= before + kFramesSaved; }, kWaitContentMs))
      << s->Stats.frames.load() - before << " frames";
  EXPECT_EQ(VEMO_SaveRealDataStop(s), TRUE);
  EXPECT_EQ(VEMO_CloseRealStream(s), TRUE);
  EXPECT_EQ(VEMO_Logout(login), TRUE);
  HostWindow_Destroy(w);

  // The video frames of the file, walked through the bounded reader.
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  RecordReader r;
  ASSERT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
  EXPECT_EQ(r.header.RecordChannel, 1u << 3);
  size_t video = 0;
  for (uint64_t pos = RECORD_HEADER_SIZE; pos < r.file_size;) {
    PesHeader h;
    uint64_t next = 0;
    if (RecordFile_ItemAt(&r, pos, r.header.EffectiveOffset, &h, &next) != RECORD_ITEM_OK) break;
    if (h.data_type == PES_DATA_VIDEO) {
      EXPECT_EQ(h.channel_id, 3u);
      video++;
    }
    pos = next;
  }
  close(fd);
  ASSERT_GT(video, 20u);

  Play(board_path, PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(15000), 1);
  auto sent = RecordingKit::Frames();
  EXPECT_EQ(sent.size(), video);
  for (const auto &f : sent) EXPECT_EQ(f.chn, 3);
}

}  // namespace
