// Shared set-up of the playback tests: a data root with the two simulated
// disks, the search database, the mailboxes and the play state; a builder
// that writes record files in the writer's order (frames, a block at every
// minute change and at close, header rewrite); and a decoder kit table that
// records what the decoder thread sends instead of showing it.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/record_file.h"
#include "platform/fileio.h"
#include "platform/clock.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/playback/pthread_dec.h"
#include "recorder/playback/pthread_search.h"
#include "tests/recorder/disk_fixture.h"

// Payload of a test frame: its serial number, then filler.
struct TestFrame {
  uint32_t serial;
  uint32_t channel;
  bool video;
  bool iframe;
  uint32_t time;
  uint32_t pts;
  uint64_t offset;
};

// Writes a record file the way the record writer does.
class RecordFileBuilder {
 public:
  RecordFileBuilder(std::string path, time_t start, int channels)
      : path_(std::move(path)), channels_(channels) {
    hd_.FileType = RECORD_FILE_TYPE;
    hd_.VersionWord = STATE_VERSION_WORD;
    hd_.VideoStandard = 1;
    hd_.RecordingFlag = 1;
    for (int c = 0; c < channels; c++) {
      hd_.RecordChannel |= 1u << c;
      hd_.ChRateLevel[c] = 5;
      hd_.ChRecordType[c] = RECORD_TYPE_MANUAL;
    }
    hd_.ChAudioLink[0] = 1;
    hd_.StartTime = hd_.EndTime = (uint32_t)start;
    hd_.EffectiveOffset = RECORD_HEADER_SIZE;
    data_.resize(RECORD_HEADER_SIZE);
    minute_ = (uint32_t)start / 60;
  }
  // One frame; a block is closed first when the minute changed.
  void Frame(uint32_t channel, bool video, bool iframe, uint32_t time, uint32_t pts,
             uint32_t len = 32, const std::vector<uint8_t> *bytes = nullptr) {
    if (time / 60 != minute_) Block(time);
    minute_ = time / 60;
    PesHeader h{};
    h.channel_id = channel;
    h.media_type = video ? PES_MEDIA_VIDEO : PES_MEDIA_AUDIO;
    h.data_type = video ? PES_DATA_VIDEO : PES_DATA_AUDIO;
    h.frame_type = video ? (uint8_t)(iframe ? I_PICTURE : P_PICTURE) : PES_AUDIO_FRAME_TYPE;
    h.audio_link = channel == 0 ? 1 : 0;
    h.pts = pts;
    h.time = time;
    h.len = len;
    const uint64_t off = data_.size();
    Append(&h, sizeof h);
    std::vector<uint8_t> payload(len, 0xA5);
    const uint32_t serial = (uint32_t)frames.size();
    if (bytes)
      payload = *bytes;
    else
      std::memcpy(payload.data(), &serial, std::min<uint32_t>(4, len));
    Append(payload.data(), len);
    frames.push_back({serial, channel, video, iframe, time, pts, off});
    span_ += sizeof h + len;
    if (video) kb_[channel] += sizeof h + len;
    if (video && iframe) pending_.push_back(IndexItem_Make(time, (uint8_t)channel, off));
  }
  // Seconds [from, to) of every channel at `fps` frames a second, an
  // I-frame at the start of every second; audio of input 0 once a second.
  void Seconds(uint32_t from, uint32_t to, int fps = 2) {
    for (uint32_t t = from; t < to; t++) {
      for (int k = 0; k < fps; k++) {
        for (int c = 0; c < channels_; c++)
          Frame(c, true, k == 0, t, (t - from0()) * 1000 + k * (1000 / fps));
        if (k == 0) Frame(0, false, false, t, t * 1000, 16);
      }
    }
  }
  void Block(uint32_t end_time) {
    IndexHead head{};
    head.StartMagicalword = INDEX_START_MAGIC;
    head.data_type = PES_DATA_INDEX;
    const uint32_t n = (uint32_t)pending_.size();
    head.len = (uint32_t)IndexBlk_Size(n) - sizeof head;
    Append(&head, sizeof head);
    if (n) Append(pending_.data(), n * sizeof(IndexItem));
    IndexTail tail{};
    for (int c = 0; c < RECORD_CHANNELS; c++) tail.ChannelKB[c] = (uint32_t)(kb_[c] >> 10);
    tail.IndexCount = n;
    tail.BlockSpan = (uint32_t)(span_ + IndexBlk_Size(n));
    tail.EndMagicalword = INDEX_END_MAGIC;
    Append(&tail, sizeof tail);
    hd_.TotalIndex += n;
    hd_.EffectiveOffset = data_.size();
    hd_.FileSizeMB = (uint32_t)(data_.size() >> 20);
    hd_.EndTime = end_time;
    pending_.clear();
    span_ = 0;
  }
  // Writes the file; with close a last block first.
  void Write(bool close = true) {
    if (close) Block(frames.empty() ? hd_.StartTime : frames.back().time);
    std::memcpy(data_.data(), &hd_, sizeof hd_);
    WriteBytes(path_, data_);
  }
  static void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    int fd = FileIO_Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(FileIO_WriteFull(fd, bytes.data(), bytes.size()), 0);
    FileIO_Close(fd);
  }
  uint32_t from0() const { return hd_.StartTime; }
  FileHeader &header() { return hd_; }
  std::vector<uint8_t> &bytes() { return data_; }
  std::vector<TestFrame> frames;

 private:
  void Append(const void *p, size_t n) {
    auto *b = static_cast<const uint8_t *>(p);
    data_.insert(data_.end(), b, b + n);
  }
  std::string path_;
  int channels_;
  FileHeader hd_{};
  std::vector<uint8_t> data_;
  std::vector<IndexItem> pending_;
  uint64_t span_ = 0;
  uint64_t kb_[RECORD_CHANNELS] = {};
  uint32_t minute_ = 0;
};

// What the decoder sent.
struct SentUnit {
  int chn;
  uint32_t serial;  // first payload word
  uint32_t len;
  uint64_t pts_us;
};

// A decoder kit that records every unit sent; sends never block unless
// block_sends is set (then every send times out after a short wait).
struct RecordingKit {
  static inline std::mutex mu;
  static inline std::vector<SentUnit> sent;
  static inline std::vector<std::string> calls;
  static inline int queued[RECORD_CHANNELS];
  static inline std::atomic<bool> block_sends{false};

  static void Reset() {
    std::lock_guard<std::mutex> lk(mu);
    sent.clear();
    calls.clear();
    std::memset(queued, 0, sizeof queued);
    block_sends.store(false);
  }
  static void Note(const char *what, int a, int b = 0, int c = 0) {
    std::lock_guard<std::mutex> lk(mu);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %d %d %d", what, a, b, c);
    calls.push_back(buf);
  }
  static std::vector<SentUnit> Sent() {
    std::lock_guard<std::mutex> lk(mu);
    return sent;
  }
  // Video units only (end-of-stream units left out).
  static std::vector<SentUnit> Frames() {
    std::vector<SentUnit> out;
    for (const auto &u : Sent())
      if (u.len != 8) out.push_back(u);
    return out;
  }
  static int Count(const std::string &prefix) {
    std::lock_guard<std::mutex> lk(mu);
    return (int)std::count_if(calls.begin(), calls.end(),
                              [&](const std::string &s) { return s.rfind(prefix, 0) == 0; });
  }
  static int Ok1(int a) { (void)a; return 0; }
  static const DecKitOps *Ops() {
    static const DecKitOps ops{
        [](int c, uint32_t, uint32_t, uint32_t) { Note("create", c); return 0; },
        [](int c) { std::lock_guard<std::mutex> lk(mu); queued[c] = 0; return 0; },
        [](int c) { Note("stoprecv", c); return 0; },
        [](int c) { std::lock_guard<std::mutex> lk(mu); queued[c] = 0; return 0; },
        [](int c) { Note("unbind", c); return 0; },
        [](int c) { Note("destroy", c); return 0; },
        [](int c, int d, int v) { Note("bind", c, d, v); return 0; },
        [](int c, const uint8_t *data, uint32_t len, uint64_t pts, int) {
          if (block_sends.load()) {
            usleep(50 * 1000);
            return DEC_KIT_TIMEOUT;
          }
          uint32_t serial = 0;
          std::memcpy(&serial, data, std::min<uint32_t>(4, len));
          std::lock_guard<std::mutex> lk(mu);
          sent.push_back({c, serial, len, pts});
          if (len != 8) queued[c]++;  // an end-of-stream unit shows no picture
          return 0;
        },
        [](int c, int32_t *left) {
          std::lock_guard<std::mutex> lk(mu);
          *left = queued[c];
          return 0;
        },
        [](int, int, int, int) { return 0; },
        [](int d, int c, int r) { Note("rate", d, c, r); return 0; },
        [](int d, int c) { Note("resume", d, c); return 0; },
        [](int d, int c) { Note("step", d, c); return 0; },
        [](int d, int c) { Note("clear", d, c); return 0; },
        [](int, int, uint64_t *p) { *p = 0; return 0; },
        [](int c, int32_t) { Note("adecstart", c); return 0; },
        [](int c) { Note("adecstop", c); return 0; },
        [](int c, const uint8_t *, uint32_t len) { Note("adecsend", c, (int)len); return 0; },
    };
    return &ops;
  }
};

class PlaybackTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    ASSERT_EQ(pthread_signal_init(), 1);
    ASSERT_EQ(Thread_ResetStop(), 1);  // an earlier test's orderly stop would end the decoder
    ASSERT_EQ(DB_initialize(), 1);
    static DVRSETUP setup{};
    setup = DVRSETUP{};
    setup.User[0].LocalAccess.Search = 1;
    setup.System.PlayNext = 1;
    gp_setup_param = &setup;
    StateThread *st = gp_state_thread;
    st->state_main.DevInfo.VideoInNum = 8;
    st->state_main.VideoType.store(1);
    st->state_main.CurUserID.store(0);
    st->state_dec.split_mode.store(SPLIT_16);
    st->state_dec.DecQuadGroup.store(0);
    st->state_dec.SearchStartTime.store(0);
    st->state_dec.muteFlag.store(1);
    st->state_dec.DecExit.store(0);
    RecordingKit::Reset();
    Dec_SetKit(RecordingKit::Ops());
  }
  void TearDown() override {
    EXPECT_EQ(pthread_cancel_dec(), 1);
    Dec_SetKit(nullptr);
    DiskTest::TearDown();
  }
  // Builds a closed file of `seconds` seconds from start with `channels`
  // channels and enters it into the database.
  static RecordFileBuilder MakeFile(time_t start, uint32_t seconds, int channels = 8,
                                    int fps = 2) {
    RecordFileBuilder b(PathOn(0, start), start, channels);
    b.Seconds((uint32_t)start, (uint32_t)start + seconds, fps);
    b.Write();
    MinuteItem e{};
    std::snprintf(e.FileName, sizeof e.FileName, "%s", PathOn(0, start).c_str());
    e.StartTime = b.header().StartTime;
    e.EndTime = b.header().EndTime;
    e.ManualMask = 0xFF;
    e.FileSizeMB = b.header().FileSizeMB;
    EXPECT_EQ(DB_AddFile(start, &e), 1);
    return b;
  }
  // Starts playback of path in mode.
  static void Play(const std::string &path, int32_t mode, time_t start_time = 0) {
    State_SetPlayFile(path.c_str());
    gp_state_thread->state_dec.ModePlay.store(mode);
    gp_state_thread->state_dec.SearchStartTime.store(start_time);
    ASSERT_EQ(pthread_create_dec(), 1);
  }
  // Waits for the end message in the setup mailbox; 1 received.
  static int WaitEnd(int ms = 10000) {
    const int64_t until = Clock_MonoMs() + ms;
    PTHREAD_SIGNAL msg{};
    while (Clock_MonoMs() < until) {
      if (pthread_receive_signal(&msg, PTHREAD_SETUP, 0)) {
        EXPECT_EQ(msg.start_id, (uint32_t)PTHREAD_DEC);
        EXPECT_EQ(msg.m_signal, DEC_PLAY_END);
        EXPECT_EQ(msg.m_value, DEC_END_MENU_KEY);
        return 1;
      }
      usleep(2000);
    }
    return 0;
  }
  // Waits until pred holds; 1, 0 on timeout.
  template <class F>
  static int WaitFor(F pred, int ms = 10000) {
    const int64_t until = Clock_MonoMs() + ms;
    while (Clock_MonoMs() < until) {
      if (pred()) return 1;
      usleep(2000);
    }
    return 0;
  }
};
