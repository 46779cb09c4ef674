// The download against a scripted recorder (command connection and
// download port): the opening exchange and its refusals, frames written
// into a local record file that the checker accepts, progress that reaches
// 100 only with PES_END, transfers that break, fall silent or carry a frame
// that disagrees with its lengths keep their real progress and an error,
// refusals (NO_RIGHT) end with the library's own error and no file, the
// connect time-out, one download at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "sdk/library_state.h"
#include "sdk/vemo_download.h"
#include "tests/sdk/fake_device.h"
#include "tests/sdk/sdk_test_util.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kStart = 1710518400;
constexpr uint32_t kFramePayload = 1000;

FileHeader RemoteHeader() {
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.RecordChannel = 0x3;
  h.VideoStandard = 1;
  h.ChannelMask = 0xFFFF;
  h.StartTime = kStart;
  h.EndTime = kStart + 3;
  return h;
}

// Channels 0 and 1 for three seconds at 10 frames a second, an I-frame a
// second, and a second of audio each second.
std::vector<std::vector<uint8_t>> Frames() {
  std::vector<std::vector<uint8_t>> v;
  uint32_t serial = 0;
  for (uint32_t s = 0; s < 3; s++) {
    for (uint32_t f = 0; f < 10; f++)
      for (uint32_t ch = 0; ch < 2; ch++)
        v.push_back(SdkTest_Frame(ch, true, f == 0, kStart + s, serial++, kFramePayload));
    v.push_back(SdkTest_Frame(0, false, false, kStart + s, serial++, 168));
  }
  return v;
}

enum Ending { END_PES_END, END_CLOSE, END_SILENT, END_NO_RIGHT, END_BAD_FRAME };

// The recorder's download port, one connection after the other.
struct FakeBackup {
  FakeListener listener;
  std::vector<std::vector<uint8_t>> frames = Frames();
  uint64_t size_kb = 0;
  Ending ending = END_PES_END;
  size_t send_first = SIZE_MAX;       // frames sent before the ending (all by default)
  int send_idle_steps = 20;           // how long a send waits for the client to read on
  bool refuse_access = false;
  bool open_fails = false;
  int32_t refused = 0;                // a request answered NO_RIGHT (PLAY_FILE_NAME or BACKUP_SIZE)
  uint32_t right = NET_RIGHT_CHECK_GRANTED;
  std::atomic<int> hold_end{0};       // 1: PES_END waits until cleared
  std::atomic<int> started{0};        // BACKUP_START seen
  std::atomic<int> closed_by_client{0};
  NET_BACKUP_SIZE_MSG size_asked{};
  uint32_t access[2] = {};

  FakeBackup() {
    SizeFrames();
    EXPECT_TRUE(listener.Start([this](FakePeer &p) { Serve(p); }));
  }
  // The size answer of the frames (after they were replaced).
  void SizeFrames() {
    size_kb = 0;
    for (auto &f : frames) size_kb += f.size();
    size_kb /= 1024;
  }
  void Serve(FakePeer &p) {
    p.send_idle_steps = send_idle_steps;
    if (p.Receive() != BACKUP_ACCESS) return;
    access[0] = NetMsg_ReadU32(p.last, 16);
    access[1] = NetMsg_ReadU32(p.last, 20);
    if (refuse_access) {
      (void)p.Send(BACKUP_ACCESS_REFUSED, 0, nullptr, 0);
      return;
    }
    (void)p.Send(BACKUP_ACCESS_ACCEPT, kFakeSlot, nullptr, 0);
    for (;;) {
      const int t = p.Receive(5000);
      if (t < 0) return;
      if (t == refused) {
        (void)p.SendWord(NO_RIGHT, (uint32_t)t);
        continue;
      }
      switch (t) {
        case PLAY_FILE_NAME:
          (void)p.Send(open_fails ? FILE_OPEN_FAILED : PLAY_FILE_OPENED, kFakeSlot, p.last.data + 16, 64);
          break;
        case RIGHT_CHECK: (void)p.SendWord(RIGHT_CHECK, right); break;
        case BACKUP_SIZE: {
          (void)NetMsg_Get(p.last, &size_asked);
          NET_BACKUP_SIZE_MSG reply = size_asked;
          reply.SizeLowKiB = (uint32_t)size_kb;
          reply.SizeHighKiB = 0;
          (void)p.Send(BACKUP_SIZE, kFakeSlot, reinterpret_cast<uint8_t *>(&reply) + 16, 28);
          break;
        }
        case BACKUP_START: SendTransfer(p); if (ending == END_CLOSE) return; break;
        case CLIENT_TCP_CLOSE: closed_by_client.store(1); return;
        default: break;
      }
    }
  }
  void SendTransfer(FakePeer &p) {
    started.store(1);
    for (size_t i = 0; i < frames.size() && i < send_first; i++) {
      std::vector<uint8_t> payload(4 + frames[i].size());
      const uint32_t length = (uint32_t)frames[i].size();
      std::memcpy(payload.data(), &length, 4);
      std::memcpy(payload.data() + 4, frames[i].data(), frames[i].size());
      if (!p.Send(SEND_PES_PACKET, kFakeSlot, payload.data(), (uint32_t)payload.size())) return;  // the client closed
    }
    switch (ending) {
      case END_PES_END:
        while (hold_end.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        (void)p.Send(PES_END, kFakeSlot, nullptr, 0);
        break;
      case END_NO_RIGHT: (void)p.SendWord(NO_RIGHT, BACKUP_START); break;
      case END_BAD_FRAME: {
        // A frame whose length word is one more than its header says.
        std::vector<uint8_t> m(48 + 10, 0);
        const uint32_t total = (uint32_t)m.size(), type = SEND_PES_PACKET, length = 24 + 10 + 1;
        std::memcpy(m.data(), "ZAMP", 4);
        std::memcpy(m.data() + 4, &total, 4);
        std::memcpy(m.data() + 12, &type, 4);
        std::memcpy(m.data() + 16, &length, 4);
        PesHeader h{};
        h.data_type = PES_DATA_VIDEO;
        h.len = 10;
        std::memcpy(m.data() + 20, &h, sizeof h);
        std::memcpy(m.data() + total - 4, "zamp", 4);
        (void)p.SendRaw(m.data(), m.size());
        break;
      }
      default: break;  // END_CLOSE: the connection ends; END_SILENT: nothing more
    }
  }
};

struct DownloadSetup {
  FakeBackup backup;
  FakeDevice d{16, (uint16_t)(backup.listener.port + 1)};
  FakeResponder command;
  TempRoot dir;
  std::string local = dir.dir + "/local.h264";
  std::atomic<int> refuse_info{0};  // 1: WANT_PLAY_FILE_INFO is answered NO_RIGHT
  FileHeader remote = RemoteHeader();  // the remote file's header as the recorder gives it
  DownloadSetup() {
    Lib_State().ConnectTime.store(2000);
    // A transfer that goes on is never taken for a silent one, however
    // slowly a busy machine passes its frames; the test of a silent end sets
    // its own.
    d.dev->SetDumpSilenceMs(kFakeReplyMs);
    command.Start(d.peer, [this](FakePeer &p) {
      if (p.last.type != WANT_PLAY_FILE_INFO) return;
      if (refuse_info.load()) {
        (void)p.SendWord(NO_RIGHT, WANT_PLAY_FILE_INFO);
        return;
      }
      (void)p.Send(WANT_PLAY_FILE_INFO, kFakeSlot, &remote, sizeof remote);
    });
  }
  ~DownloadSetup() {
    (void)d.dev->DumpClose();
    command.Stop();
  }
  int Open(uint32_t mask = 0x3) { return d.dev->DumpOpen("/hdda/20240315_160000_ps.h264", local.c_str(), (int)mask, (int)kStart, (int)kStart + 100); }
  // Waits until the download's thread has ended, for as long as its
  // progress moves (a busy machine passes a long file's frames slowly); a
  // download that stands still fails the test. Its last progress.
  int Settle() {
    int last = -2;
    for (;;) {
      if (last == 100 || d.dev->DumpError() != 0) return last;
      const int before = last;
      const bool moved = WaitFor([&] {
        last = d.dev->DumpProgress();
        return last != before || d.dev->DumpError() != 0;
      }, kWaitContentMs);
      EXPECT_TRUE(moved) << "the download stood at " << last << "%";
      if (!moved) return last;
    }
  }
  bool LocalExists() const {
    struct stat st;
    return stat(local.c_str(), &st) == 0;
  }
};

// The frames as the fake sends them, each as PesHeader and payload bytes.
std::vector<std::string> Sent(const std::vector<std::vector<uint8_t>> &frames, size_t n = SIZE_MAX) {
  std::vector<std::string> v;
  for (size_t i = 0; i < frames.size() && i < n; i++) v.emplace_back(frames[i].begin(), frames[i].end());
  return v;
}

TEST(VemoDownload, FramesBecomeACheckedLocalFileAndProgressReaches100OnlyAtPesEnd) {
  DownloadSetup s;
  s.backup.hold_end.store(1);
  EXPECT_EQ(s.d.dev->DumpProgress(), -1) << "no download yet";
  ASSERT_EQ(s.Open(), 1) << Lib_GetError();
  EXPECT_EQ(s.backup.access[0], (uint32_t)kFakeAccess);
  EXPECT_EQ(s.backup.access[1], (uint32_t)kFakeSlot);
  EXPECT_EQ(s.backup.size_asked.Channel_V, 0x3u);
  EXPECT_EQ(s.backup.size_asked.Channel_A, 0x3u);
  EXPECT_EQ(s.backup.size_asked.StartTime, kStart);
  EXPECT_EQ(s.backup.size_asked.EndTime, kStart + 100);
  EXPECT_EQ(s.backup.size_asked.Mode, 2);
  // Every frame arrived, PES_END not yet: at most 99.
  uint64_t bytes = 0;
  for (auto &f : s.backup.frames) bytes += f.size();
  ASSERT_TRUE(WaitFor([&] { return s.d.dev->DumpProgress() == 99; }, kWaitContentMs)) << s.d.dev->DumpProgress();
  EXPECT_EQ(s.d.dev->DumpError(), 0);
  s.backup.hold_end.store(0);
  EXPECT_EQ(s.Settle(), 100);
  EXPECT_EQ(s.d.dev->DumpError(), 0);
  // At 100 the local file is complete: the checker accepts it and it holds
  // exactly the frames sent.
  std::string out;
  EXPECT_EQ(SdkTest_RecInfo(s.local, s.dir.dir + "/recinfo.out", &out), 0) << out;
  EXPECT_EQ(SdkTest_FramesOf(s.local), Sent(s.backup.frames));
  EXPECT_EQ(s.d.dev->DumpClose(), 0);
  EXPECT_EQ(s.d.dev->DumpProgress(), -1) << "closed";
  EXPECT_TRUE(WaitFor([&] { return s.backup.closed_by_client.load() == 1; }, kWaitContentMs)) << "CLIENT_TCP_CLOSE";
  EXPECT_EQ(SdkTest_RecInfo(s.local, s.dir.dir + "/recinfo.out", &out), 0) << out;
}

TEST(VemoDownload, ATransferOfSeveralReadAheadRingsKeepsEveryByteOfEveryFrame) {
  // Frames of many sizes up to the largest a message carries, each with
  // bytes of its own, for more than three laps of the read-ahead ring:
  // messages end and begin at every kind of place, across the ring's end
  // too, and the local file passes the early write-back points.
  const uint32_t kLargest = NET_MSG_MAX_TO_CLIENT - 48;  // head, length word, PesHeader, end code
  const uint32_t sizes[] = {1000, 24 * 1024, 100003, kLargest, 7, 65536 - 24, 168, 250000};
  std::vector<std::vector<uint8_t>> frames;
  uint64_t bytes = 0;
  for (uint32_t i = 0; bytes < 3 * VEMO_DUMP_RING_BYTES + 3 * VEMO_DUMP_RING_BYTES / 4; i++) {
    const uint32_t len = sizes[i % (sizeof sizes / sizeof sizes[0])];
    std::vector<uint8_t> f = SdkTest_Frame(i % 2, len != 168, i % 10 < 2, kStart + i / 20, i, len);
    for (uint32_t k = 4; k < len; k++) f[PES_HEADER_SIZE + k] = (uint8_t)(i * 31 + k * 7);
    bytes += f.size();
    frames.push_back(std::move(f));
  }
  DownloadSetup s;
  s.backup.frames = frames;
  s.backup.SizeFrames();
  s.backup.send_idle_steps = kFakeReplyMs / NET_WAIT_STEP_MS;  // the client writes a disk that may be busy
  s.d.dev->SetDumpSilenceMs(kFakeReplyMs);
  ASSERT_EQ(s.Open(), 1) << Lib_GetError();
  EXPECT_EQ(s.Settle(), 100);
  EXPECT_EQ(s.d.dev->DumpError(), 0);
  EXPECT_EQ(s.d.dev->DumpClose(), 0);
  std::string out;
  EXPECT_EQ(SdkTest_RecInfo(s.local, s.dir.dir + "/recinfo.out", &out), 0) << out;
  const std::vector<std::string> got = SdkTest_FramesOf(s.local), sent = Sent(frames);
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < got.size(); i++) ASSERT_TRUE(got[i] == sent[i]) << "frame " << i << " of " << sent[i].size() << " bytes";
}

TEST(VemoDownload, ABrokenSilentDamagedOrRefusedTransferKeepsItsProgressAndAnError) {
  // Silence after the first 30 frames ends the transfer; a pause of a busy
  // machine between two of them stays well below it.
  constexpr int kSilentEndMs = 3000;
  struct Case {
    const char *what;
    Ending ending;
    int error;
    bool file_kept;
  } cases[] = {
      {"the recorder closes the connection", END_CLOSE, VEMO_ERR_NETWORK, true},
      {"the recorder falls silent", END_SILENT, VEMO_ERR_NETWORK, true},
      {"a frame disagrees with its lengths", END_BAD_FRAME, VEMO_ERR_NETWORK, true},
      {"the start refused for its channels", END_NO_RIGHT, VEMO_ERR_NO_LIVE_RIGHT, false},
  };
  for (const Case &c : cases) {
    DownloadSetup s;
    s.backup.ending = c.ending;
    s.backup.send_first = 30;  // about half
    if (c.ending == END_SILENT) s.d.dev->SetDumpSilenceMs(kSilentEndMs);
    ASSERT_EQ(s.Open(), 1) << c.what;
    EXPECT_TRUE(WaitFor([&] { return s.d.dev->DumpError() != 0; }, kWaitContentMs)) << c.what;
    EXPECT_EQ(s.d.dev->DumpError(), c.error) << c.what;
    const int p = s.d.dev->DumpProgress();
    EXPECT_GT(p, 0) << c.what;
    EXPECT_LT(p, 100) << c.what;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.d.dev->DumpProgress(), p) << c.what << ": the real percentage stays";
    (void)s.d.dev->DumpClose();
    EXPECT_EQ(s.LocalExists(), c.file_kept) << c.what;
    if (c.file_kept) {
      std::string out;
      EXPECT_EQ(SdkTest_RecInfo(s.local, s.dir.dir + "/recinfo.out", &out), 0) << c.what << out;
      EXPECT_EQ(SdkTest_FramesOf(s.local), Sent(s.backup.frames, 30))
          << c.what << ": what arrived, closed with its index";
    }
  }
}

// A recorder that refuses the transfer at its start (the user has the
// playback right but no live right to any channel asked): the download
// ends at once with the library's error that names the live right, no
// frame, no local file.
TEST(VemoDownload, AStartTheRecorderRefusesEndsWithNoLiveRightAndLeavesNoFile) {
  DownloadSetup s;
  s.backup.ending = END_NO_RIGHT;
  s.backup.send_first = 0;
  s.d.dev->SetDumpSilenceMs(kWaitContentMs);  // a silent end would outlast the wait below
  ASSERT_EQ(s.Open(), 1) << Lib_GetError();
  EXPECT_TRUE(WaitFor([&] { return s.d.dev->DumpError() != 0; }, kWaitContentMs));
  EXPECT_EQ(s.d.dev->DumpError(), VEMO_ERR_NO_LIVE_RIGHT);
  EXPECT_EQ(s.d.dev->DumpProgress(), 0);
  EXPECT_FALSE(s.LocalExists()) << "removed at the refusal";
  EXPECT_EQ(s.d.dev->DumpClose(), 0);
  EXPECT_FALSE(s.LocalExists()) << "and not made again at the close";
}

TEST(VemoDownload, RefusalsOfTheOpeningLeaveNoFileAndNoConnection) {
  struct Case {
    const char *what;
    bool refuse_access, open_fails;
    uint32_t right;
    int32_t refused;   // a request of the download port answered NO_RIGHT
    int refuse_info;   // the file header refused on the command connection
    int error;
  } cases[] = {
      {"access refused", true, false, NET_RIGHT_CHECK_GRANTED, 0, 0, VEMO_ERR_NETWORK},
      {"file not opened", false, true, NET_RIGHT_CHECK_GRANTED, 0, 0, VEMO_ERR_NETWORK},
      {"no playback right", false, false, 0, 0, 0, VEMO_ERR_NO_RIGHT},
      {"the file header refused", false, false, NET_RIGHT_CHECK_GRANTED, 0, 1, VEMO_ERR_NO_RIGHT},
      {"the file's name refused", false, false, NET_RIGHT_CHECK_GRANTED, PLAY_FILE_NAME, 0, VEMO_ERR_NO_RIGHT},
      {"the size refused", false, false, NET_RIGHT_CHECK_GRANTED, BACKUP_SIZE, 0, VEMO_ERR_NO_RIGHT},
  };
  for (const Case &c : cases) {
    DownloadSetup s;
    s.backup.refuse_access = c.refuse_access;
    s.backup.open_fails = c.open_fails;
    s.backup.right = c.right;
    s.backup.refused = c.refused;
    s.refuse_info.store(c.refuse_info);
    s.d.dev->Conn().SetWaitCount(kWaitContentMs);
    Lib_SetError(VEMO_NOERROR);
    EXPECT_EQ(s.Open(), 0) << c.what;
    EXPECT_EQ(Lib_GetError(), c.error) << c.what;
    EXPECT_FALSE(s.LocalExists()) << c.what;
    EXPECT_EQ(s.d.dev->DumpProgress(), -1) << c.what;
    EXPECT_EQ(s.d.dev->Conn().BackupSocket(), -1) << c.what;
    EXPECT_EQ(s.backup.started.load(), 0) << c.what;
  }
  DownloadSetup s;
  for (const char *remote : {(const char *)nullptr, "",
                             "/hdda/a-path-of-sixty-four-characters-is-one-too-long-for-the-field.h264"}) {
    Lib_SetError(VEMO_NOERROR);
    EXPECT_EQ(s.d.dev->DumpOpen(remote, s.local.c_str(), 1, 0, 0), 0);
    EXPECT_EQ(Lib_GetError(), VEMO_ERR_PARAM);
  }
  EXPECT_EQ(s.d.dev->DumpOpen("/hdda/x.h264", s.local.c_str(), 0x10000, 0, 0), 0) << "no channel 1-16 chosen";
  EXPECT_EQ(Lib_GetError(), VEMO_ERR_PARAM);
  EXPECT_EQ(s.d.dev->DumpOpen("/hdda/x.h264", "", 1, 0, 0), 0);
  EXPECT_EQ(s.d.dev->DumpOpen("/hdda/x.h264", (s.dir.dir + "/missing/dir/f.h264").c_str(), 1, 0, 0), 0);
  EXPECT_EQ(Lib_GetError(), VEMO_ERR_GENERAL) << "the local file cannot be made";
  EXPECT_EQ(s.backup.started.load(), 0) << "no transfer started without a local file";
}

TEST(VemoDownload, ASecondOpenEndsTheRunningDownloadAndReturnsZero) {
  DownloadSetup s;
  s.backup.ending = END_SILENT;
  s.d.dev->SetDumpSilenceMs(5000);
  ASSERT_EQ(s.Open(), 1);
  ASSERT_TRUE(WaitFor([&] { return s.d.dev->DumpProgress() > 0; }, kWaitContentMs));
  EXPECT_EQ(s.Open(), 0);
  EXPECT_EQ(s.d.dev->DumpProgress(), -1) << "the running download was ended";
  ASSERT_EQ(s.Open(), 1) << "and the next open starts afresh";
}

TEST(VemoDownload, TheDownloadConnectionWaitsNoLongerThanTheConnectTime) {
  // A listener whose queue is full: further connections get no answer.
  int listen_port = 0;
  const int lfd = ListenOnLoopback(0, &listen_port);
  ASSERT_GE(lfd, 0);
  const uint16_t port = (uint16_t)listen_port;
  const int filler = Net_Connect("127.0.0.1", port, 1000);
  ASSERT_GE(filler, 0);
  FakeDevice d(16, (uint16_t)(port + 1));
  FakeResponder command;
  command.Start(d.peer, [](FakePeer &p) {
    if (p.last.type != WANT_PLAY_FILE_INFO) return;
    const FileHeader h = RemoteHeader();
    (void)p.Send(WANT_PLAY_FILE_INFO, kFakeSlot, &h, sizeof h);
  });
  Lib_State().ConnectTime.store(300);
  TempRoot dir;
  // The listener never takes the connection: the connect gives up.
  EXPECT_EQ(d.dev->DumpOpen("/hdda/x.h264", (dir.dir + "/f.h264").c_str(), 1, 0, 0), 0);
  EXPECT_EQ(Lib_GetError(), VEMO_ERR_NETWORK);
  Lib_State().ConnectTime.store(LIB_CONNECT_TIME_DEFAULT_MS);
  command.Stop();
  close(filler);
  close(lfd);
}

TEST(VemoDownload, ProgressIsTheShareReceivedAndNeverDividesByZero) {
  struct Case {
    uint64_t received, expected_kb;
    int finished, want;
  } cases[] = {
      {5120, 10, 0, 50}, {20480, 10, 0, 99}, {20480, 10, 1, 100}, {0, 10, 0, 0},
      {0, 0, 0, 0},      {4096, 0, 0, 99},   {0, 0, 1, 100},      {10239, 10, 0, 99},
      {1023, 1, 0, 99},  {1, 1u << 30, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Vemo_DumpPercent(c.received, c.expected_kb, c.finished), c.want)
        << c.received << " of " << c.expected_kb << " KiB";
}

// Channels 0 to channels - 1 from kStart for seconds seconds at 2 frames a
// second (an I-frame at each second's start), audio once a second.
std::vector<std::vector<uint8_t>> Stream(uint32_t channels, uint32_t seconds) {
  std::vector<std::vector<uint8_t>> v;
  uint32_t serial = 0;
  for (uint32_t s = 0; s < seconds; s++) {
    for (uint32_t f = 0; f < 2; f++)
      for (uint32_t ch = 0; ch < channels; ch++)
        v.push_back(SdkTest_Frame(ch, true, f == 0, kStart + s, serial++, kFramePayload));
    v.push_back(SdkTest_Frame(0, false, false, kStart + s, serial++, 168));
  }
  return v;
}

// The copy's header and its checker's verdict as a copy.
struct CopyFacts {
  FileHeader h{};
  std::vector<PesHeader> video;
  std::string checked;
};
CopyFacts FactsOf(const std::string &path) {
  CopyFacts out;
  const std::string bytes = ReadFileBytes(path);
  if (bytes.size() >= sizeof out.h) std::memcpy(&out.h, bytes.data(), sizeof out.h);
  for (const std::string &f : SdkTest_FramesOf(path)) {
    PesHeader h;
    std::memcpy(&h, f.data(), sizeof h);
    if (h.data_type == PES_DATA_VIDEO) out.video.push_back(h);
  }
  out.checked = RecinfoFailures(path, {"-q", "--minutes", "--copy"});
  return out;
}

// A range of four channels of a file of sixteen (the recorder sends all it
// has from the file's start; its header tells the source's span and
// channels): the local file holds channels 1-4 from the start's minute to
// the end, and its header says so: StartTime the start of that minute,
// EndTime its last frame (not after the end), RecordChannel 0x000f.
TEST(VemoDownload, ARangeOfFourChannelsTellsTheirSpanAndChannelsInItsHeader) {
  DownloadSetup s;
  s.remote.RecordChannel = 0xFFFF;
  s.remote.EndTime = kStart + 146;
  s.backup.frames = Stream(16, 147);
  s.backup.SizeFrames();
  const uint32_t from = kStart + 70, to = kStart + 100;
  ASSERT_EQ(s.d.dev->DumpOpen("/hdda/20240315_160000_ps.h264", s.local.c_str(), 0xF, (int)from, (int)to), 1)
      << Lib_GetError();
  EXPECT_EQ(s.Settle(), 100);
  EXPECT_EQ(s.d.dev->DumpError(), 0);
  const CopyFacts c = FactsOf(s.local);
  ASSERT_FALSE(c.video.empty());
  uint32_t channels = 0, first = UINT32_MAX, last = 0;
  for (const PesHeader &h : c.video) {
    channels |= 1u << h.channel_id;
    first = std::min(first, h.time);
    last = std::max(last, h.time);
  }
  EXPECT_EQ(channels, 0xFu);
  EXPECT_EQ(first, kStart + 60);
  EXPECT_EQ(last, to);
  EXPECT_EQ(c.h.StartTime, kStart + 60) << "the start of the start's minute";
  EXPECT_EQ(c.h.EndTime, to) << "its last frame";
  EXPECT_EQ(c.h.RecordChannel, 0xFu);
  EXPECT_EQ(c.checked, "");
}

// A whole download of a file still being written: the recorder's header
// tells the span up to its last block, the frames go on 45 s beyond it.
// The local file's EndTime is its last frame's time.
TEST(VemoDownload, AWholeDownloadOfAFileStillBeingWrittenEndsItsHeaderAtItsLastFrame) {
  DownloadSetup s;
  s.remote.EndTime = kStart + 30;
  s.backup.frames = Stream(2, 75);
  s.backup.SizeFrames();
  ASSERT_EQ(s.d.dev->DumpOpen("/hdda/20240315_160000_ps.h264", s.local.c_str(), 0x3, (int)kStart, 0x7FFFFFFF), 1)
      << Lib_GetError();
  EXPECT_EQ(s.Settle(), 100);
  EXPECT_EQ(s.d.dev->DumpError(), 0);
  const CopyFacts c = FactsOf(s.local);
  EXPECT_EQ(c.video.size(), 2u * 2 * 75);
  EXPECT_EQ(c.h.StartTime, kStart);
  EXPECT_EQ(c.h.EndTime, kStart + 74);
  EXPECT_EQ(c.h.RecordChannel, 0x3u);
  EXPECT_EQ(c.checked, "");
}

}  // namespace
