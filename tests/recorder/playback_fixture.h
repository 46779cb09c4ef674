// Shared set-up of the playback tests: a data root with the two simulated
// disks, the search database, the mailboxes and the play state; the record
// file builder (tests/support/record_files.h); and a decoder kit
// table that records what the decoder thread sends instead of showing it.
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
#include "tests/support/record_files.h"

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
