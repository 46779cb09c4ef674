// The live stream's decode thread against a scripted recorder on a loopback
// view port: the access exchange and the play request, pictures only from
// an I-frame of the stream's own channel, a lost frame making the picture
// wait for the next I-frame, and a local recording taking every frame the
// connection carries (other channels too) into a file the checker passes.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "platform/clock.h"
#include "platform/host/mpp/video_internal.h"
#include "platform/win32/host_window.h"
#include "sdk/device_stream.h"
#include "tests/sdk/sdk_test_util.h"

namespace {

constexpr uint32_t kGop = 8;

// One coded GOP of a 64 x 48 moving bar.
std::vector<mppv::EncAu> CodeGop() {
  std::vector<mppv::EncAu> gop;
  mppv::H264Params p;
  p.width = 64;
  p.height = 48;
  p.gop = kGop;
  p.kbps = 64;
  mppv::H264Enc *e = mppv::H264_Open(p);
  if (!e) return gop;
  std::vector<uint8_t> pic(64 * 48 * 3 / 2, 128);
  for (uint32_t f = 0; f < kGop; f++) {
    std::memset(pic.data(), 60, 64 * 48);
    for (uint32_t y = 0; y < 48; y++) std::memset(pic.data() + y * 64 + (f * 4) % 56, 235, 8);
    mppv::EncAu au;
    if (mppv::H264_Encode(e, pic.data(), f * 40, &au) != 1) break;
    gop.push_back(au);
  }
  mppv::H264_Close(e);
  return gop;
}

// The recorder's side of a view connection, scripted by the test.
struct ScriptedView {
  int listen_fd = Net_Listen("127.0.0.1", 0, 1);
  int fd = -1;
  uint16_t port = Net_LocalPort(listen_fd);
  ~ScriptedView() {
    if (fd >= 0) close(fd);
    if (listen_fd >= 0) close(listen_fd);
  }
  // Accepts and grants the access; the access code presented.
  uint32_t Grant() {
    fd = Net_Accept(listen_fd, 3000, nullptr);
    NET_MEDIA_ACCESS_MSG a{};
    if (fd < 0 || Net_RecvExact(fd, &a, sizeof a, nullptr) != (long)sizeof a) return 0;
    NET_BARE_MSG ok{};
    if (NetMsg_Encode(&ok, NET_DIR_TO_CLIENT, MEDIA_ACCESS_ACCEPT, a.head.IDCode) != sizeof ok ||
        Net_SendAll(fd, &ok, sizeof ok, 0, nullptr) != (long)sizeof ok)
      return 0;
    return a.AccessCode;
  }
  // The next PLAY_STATUS_CHANGE {status, value}.
  bool PlayStatus(int32_t *status, int32_t *value) {
    NET_WORD2_MSG m{};
    NetWait w;
    w.step_ms = 100;
    w.max_idle_steps = 30;
    if (Net_RecvExact(fd, &m, sizeof m, &w) != (long)sizeof m || m.head.Type != PLAY_STATUS_CHANGE) return false;
    *status = m.Word0;
    *value = m.Word1;
    return true;
  }
  bool Frame(uint32_t ch, const mppv::EncAu &au, uint32_t serial) {
    PesHeader h{};
    h.channel_id = ch;
    h.media_type = PES_MEDIA_VIDEO;
    h.data_type = PES_DATA_VIDEO;
    h.frame_type = au.idr ? I_PICTURE : P_PICTURE;
    h.p_count = (uint8_t)serial;
    h.time = 1773000000 + serial / 25;
    std::vector<uint8_t> out(NET_FRAME_OVERHEAD + au.data.size());
    if (NetFrame_Build(out.data(), out.size(), h, au.data.data(), (uint32_t)au.data.size()) != out.size()) return false;
    return Net_SendAll(fd, out.data(), out.size(), 0, nullptr) == (long)out.size();
  }
  // A frame too long for the stream's queue (within the format's limit).
  bool Oversize(uint32_t ch) {
    std::vector<uint8_t> big(FRAME_QUEUE_LIVE_SIZE, 0);
    PesHeader h{};
    h.channel_id = ch;
    h.data_type = PES_DATA_VIDEO;
    h.frame_type = P_PICTURE;
    std::vector<uint8_t> out(NET_FRAME_OVERHEAD + big.size());
    return NetFrame_Build(out.data(), out.size(), h, big.data(), (uint32_t)big.size()) == out.size() &&
           Net_SendAll(fd, out.data(), out.size(), 0, nullptr) == (long)out.size();
  }
};

class LiveDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    gop = CodeGop();
    ASSERT_EQ(gop.size(), kGop);
    ASSERT_TRUE(gop[0].idr);
    window = HostWindow_Create(176, 144);
    ASSERT_TRUE(window);
    ASSERT_EQ(stream.Create(), 1);
    stream.IDCode = 2;
    stream.AccessCode = 0xC0DE;
    std::thread grant([&] { granted = view.Grant(); });
    const BOOL opened = stream.Open(window, "127.0.0.1", view.port, 1, 0, 0);
    grant.join();
    ASSERT_EQ(opened, TRUE);
    ASSERT_EQ(granted, 0xC0DEu);
  }
  void TearDown() override {
    stream.Close();
    HostWindow_Destroy(window);
  }
  bool FramesTaken(uint64_t n) {
    return WaitFor([&] { return stream.Stats.frames.load() >= n; }, kWaitContentMs);
  }
  std::vector<mppv::EncAu> gop;
  HWND window = nullptr;
  ScriptedView view;
  CDeviceStream stream;
  uint32_t granted = 0;
};

TEST_F(LiveDecode, PicturesStartAtAnIFrameOfTheOwnChannelAndWaitForOneAfterALoss) {
  ASSERT_EQ(stream.Play(), TRUE);
  int32_t status = 0, value = 0;
  ASSERT_TRUE(view.PlayStatus(&status, &value));
  EXPECT_EQ(status, VIDEO_CHANGE);
  EXPECT_EQ(value, 1);  // channel 1: mask bit 0
  uint32_t serial = 0;
  // P-frames before any I-frame, and a whole GOP of another channel.
  for (uint32_t f = 1; f < 4; f++) ASSERT_TRUE(view.Frame(0, gop[f], serial++));
  for (uint32_t f = 0; f < kGop; f++) ASSERT_TRUE(view.Frame(5, gop[f], serial++));
  ASSERT_TRUE(FramesTaken(serial));
  EXPECT_EQ(stream.Stats.pictures.load(), 0u);
  // A whole GOP of the own channel: a picture per frame.
  for (uint32_t f = 0; f < kGop; f++) ASSERT_TRUE(view.Frame(0, gop[f], serial++));
  ASSERT_TRUE(FramesTaken(serial));
  ASSERT_TRUE(WaitFor([&] { return stream.Stats.pictures.load() == kGop; }, kWaitContentMs));
  EXPECT_GE(HostWindow_PresentCount(window), (uint64_t)kGop);
  // A frame lost on the way (too long for the queue): the rest of its GOP
  // is not decoded, the next GOP is.
  ASSERT_TRUE(view.Oversize(0));
  for (uint32_t f = 0; f < kGop; f++) ASSERT_TRUE(view.Frame(0, gop[f], serial++));  // drop lands before this GOP
  ASSERT_TRUE(FramesTaken(serial));
  ASSERT_TRUE(WaitFor([&] { return stream.Stats.pictures.load() == 2 * kGop; }, kWaitContentMs));
  // The first half of a GOP, then its middle frame lost: the rest of the
  // GOP waits for the next I-frame.
  for (uint32_t f = 0; f < kGop / 2; f++) ASSERT_TRUE(view.Frame(0, gop[f], serial++));
  ASSERT_TRUE(FramesTaken(serial));
  ASSERT_TRUE(WaitFor([&] { return stream.Stats.pictures.load() == 2 * kGop + kGop / 2; }, kWaitContentMs));
  const uint64_t before_loss = stream.Stats.pictures.load();
  ASSERT_TRUE(view.Oversize(0));
  for (uint32_t f = kGop / 2 + 1; f < kGop; f++) ASSERT_TRUE(view.Frame(0, gop[f], serial++));
  ASSERT_TRUE(FramesTaken(serial));
  Clock_SleepMs(100);
  EXPECT_EQ(stream.Stats.pictures.load(), before_loss);  // P-frames after the loss: nothing drawn
  EXPECT_EQ(stream.Stats.resyncs.load(), 2u);
  for (uint32_t f = 0; f < kGop; f++) ASSERT_TRUE(view.Frame(0, gop[f], serial++));
  ASSERT_TRUE(FramesTaken(serial));
  EXPECT_TRUE(WaitFor([&] { return stream.Stats.pictures.load() == before_loss + kGop; }, kWaitContentMs));
}

TEST_F(LiveDecode, ALocalRecordingTakesEveryFrameOfTheConnectionWithoutPlaying) {
  const std::string path = ::testing::TempDir() + "/live_decode_rec.h264";
  ASSERT_EQ(stream.StartSave(path.c_str()), LIVE_SAVE_STARTED);
  EXPECT_EQ(stream.StartSave(path.c_str()), LIVE_SAVE_REFUSED);
  int32_t status = 0, value = 0;
  ASSERT_TRUE(view.PlayStatus(&status, &value));  // not playing: the recording asks for the channel
  EXPECT_EQ(status, VIDEO_CHANGE);
  EXPECT_EQ(value, 1);
  uint32_t serial = 0;
  for (int round = 0; round < 3; round++)
    for (uint32_t f = 0; f < kGop; f++) {
      ASSERT_TRUE(view.Frame(0, gop[f], serial++));
      ASSERT_TRUE(view.Frame(3, gop[f], serial++));
    }
  ASSERT_TRUE(FramesTaken(serial));
  stream.StopSave();
  EXPECT_EQ(stream.Stats.pictures.load(), 0u);  // nothing drawn while not playing
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  RecordReader r;
  ASSERT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
  EXPECT_EQ(r.header.TotalIndex, 6u);  // the I-frames of both channels
  EXPECT_EQ(r.header.RecordChannel, 0x9u);  // the channels it holds: those the connection brought
  EXPECT_EQ(r.header.ChRateLevel[0], LIVE_RECORD_RATE_LEVEL);
  close(fd);
  std::string out;
  EXPECT_EQ(SdkTest_RecInfo(path, ::testing::TempDir() + "/live_decode_recinfo.out", &out), 0) << out;
  std::remove(path.c_str());
}

}  // namespace
