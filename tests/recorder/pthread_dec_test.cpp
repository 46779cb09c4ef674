// The playback decoder thread end to end over record files on a simulated
// disk: what each play mode sends to the decoders (recorded by a kit table),
// moving on to the next file, the end message, layouts and groups, steps,
// stop and restart, and the stop request that ends the thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/timezone.h"
#include "tests/recorder/playback_fixture.h"

namespace {

class DecThreadTest : public PlaybackTest {
 protected:
  static std::vector<TestFrame> IFrames(const RecordFileBuilder &b) {
    std::vector<TestFrame> out;
    for (const auto &f : b.frames)
      if (f.video && f.iframe) out.push_back(f);
    return out;
  }
  static int32_t Mode() { return gp_state_thread->state_dec.ModePlay.load(); }
};

TEST_F(DecThreadTest, NormalPlaySendsEveryVideoFrameAtItsRecordedTimeThenEnds) {
  time_t start = At(2026, 3, 15, 10, 0, 0);
  for (const int fps : {2, 6, 25}) {  // pictures a second of the recording
    SCOPED_TRACE(fps);
    RecordingKit::Reset();
    start += 120;
    auto b = MakeFile(start, 75, 8, fps);
    Play(PathOn(0, start), PLAY_PLUS_0);
    ASSERT_EQ(WaitEnd(), 1);
    auto sent = RecordingKit::Frames();
    std::vector<TestFrame> video;
    for (const auto &f : b.frames)
      if (f.video) video.push_back(f);
    ASSERT_EQ(sent.size(), video.size());
    for (size_t i = 0; i < sent.size(); i++) {
      EXPECT_EQ(sent[i].serial, video[i].serial);
      EXPECT_EQ(sent[i].chn, (int)video[i].channel);
      EXPECT_EQ(sent[i].pts_us, (uint64_t)video[i].pts * 1000);
    }
    EXPECT_EQ(RecordingKit::Count("adecsend"), 0);  // muted
    EXPECT_TRUE(WaitFor([] { return Thread_DecRunning() == 0; }));
    EXPECT_EQ(gp_state_thread->state_dec.IsRunning.load(), 0);
    EXPECT_EQ(RecordingKit::Count("destroy"), 8);
  }
}

TEST_F(DecThreadTest, SingleWindowUnmutedDecodesTheLinkedAudio) {
  const time_t start = At(2026, 3, 15, 10, 5, 0);
  MakeFile(start, 10, 2);
  gp_state_thread->state_dec.split_mode.store(SPLIT_1);
  gp_state_thread->state_dec.muteFlag.store(0);
  Play(PathOn(0, start), PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(), 1);
  EXPECT_EQ(RecordingKit::Count("adecsend 0"), 10);
}

TEST_F(DecThreadTest, EndOfFileOpensTheNextFileWithPlayOnAndEndsAfterTheLast) {
  const time_t start = At(2026, 3, 15, 11, 0, 0);
  auto a = MakeFile(start, 20, 2);
  auto b = MakeFile(start + 20, 20, 2);
  for (int play_on : {1, 0}) {
    RecordingKit::Reset();
    gp_setup_param->System.PlayNext = (uint8_t)play_on;
    Play(PathOn(0, start), PLAY_PLUS_0);
    ASSERT_EQ(WaitEnd(), 1);
    ASSERT_TRUE(WaitFor([] { return Thread_DecRunning() == 0; }));
    size_t want = 0;
    for (const auto &f : a.frames) want += f.video;
    if (play_on)
      for (const auto &f : b.frames) want += f.video;
    EXPECT_EQ(RecordingKit::Frames().size(), want) << play_on;
  }
}

// Play-on goes from a file into the file of the next start, by the files'
// own times, each once, then ends: B began within A's span (the clock was
// set back), two hours on (set forward), or in another zone than A (the
// zone moved west, B filed before A, or east).
TEST_F(DecThreadTest, PlayOnGoesIntoTheFileOfTheNextStartAfterAClockOrZoneChange) {
  constexpr int kZonePlus1 = 14, kZonePlus8 = 26, kZonePlus9 = 27;
  struct Case {
    const char *what;
    int zone_a, zone_b;  // zones (indexes) A and B are entered in
    time_t b_after;      // B's start after A's, s
  } cases[] = {
      {"clock set back within A", kZonePlus8, kZonePlus8, 10},
      {"clock set forward over an hour", kZonePlus8, kZonePlus8, 2 * 3600},
      {"zone moved west", kZonePlus8, kZonePlus1, 30},
      {"zone moved east", kZonePlus1, kZonePlus9, 30},
  };
  ScopedTimeZone zone(TimeZone_Text(kZonePlus8));
  time_t a = 1773540000;  // 2026-03-15 02:00 UTC; each case a day on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    a += 86400;
    ASSERT_EQ(TimeZone_Set(c.zone_a), 1);
    const RecordFileBuilder fa = MakeFile(a, 20, 2);
    ASSERT_EQ(TimeZone_Set(c.zone_b), 1);
    const RecordFileBuilder fb = MakeFile(a + c.b_after, 20, 2);
    RecordingKit::Reset();
    ASSERT_EQ(TimeZone_Set(c.zone_a), 1);
    Play(PathOn(0, a), PLAY_PLUS_0);
    ASSERT_EQ(WaitEnd(), 1);
    ASSERT_TRUE(WaitFor([] { return Thread_DecRunning() == 0; }));
    std::vector<std::pair<uint32_t, uint64_t>> want, sent;
    for (const RecordFileBuilder *f : {&fa, &fb})
      for (const TestFrame &t : f->frames)
        if (t.video) want.emplace_back(t.serial, (uint64_t)t.pts * 1000);
    for (const SentUnit &u : RecordingKit::Frames()) sent.emplace_back(u.serial, u.pts_us);
    EXPECT_EQ(sent, want) << "A's frames, then B's";
  }
}

struct SpeedCase {
  int32_t mode;
  uint32_t speed;
  uint32_t every;  // I-frames of a channel per one sent
  bool backward;
};

class DecSpeed : public DecThreadTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(DecSpeed, SendsTheIFramesOfTheModeWithScaledTimes) {
  const SpeedCase c = GetParam();
  const time_t start = At(2026, 3, 15, 12, 0, 0);
  auto b = MakeFile(start, 70, 4);
  gp_setup_param->System.PlayNext = 0;
  Play(PathOn(0, start), c.mode, c.backward ? start + 1000 : 0);
  ASSERT_EQ(WaitEnd(), 1);
  auto items = IFrames(b);
  // Forward: every I-frame but the last; backward: from the last down to
  // the second. Thinning counts per channel.
  std::vector<TestFrame> order;
  if (c.backward) {
    for (size_t i = items.size() - 1; i >= 1; i--) order.push_back(items[i]);
  } else {
    order.assign(items.begin(), items.end() - 1);
  }
  uint32_t count[RECORD_CHANNELS] = {};
  std::vector<TestFrame> want;
  for (const auto &f : order) {
    if (c.every > 1 && ++count[f.channel] < c.every) continue;
    count[f.channel] = 0;
    want.push_back(f);
  }
  auto sent = RecordingKit::Frames();
  ASSERT_EQ(sent.size(), want.size());
  for (size_t i = 0; i < sent.size(); i++) {
    EXPECT_EQ(sent[i].serial, want[i].serial) << i;
    EXPECT_EQ(sent[i].pts_us, (uint64_t)want[i].pts * 1000 / c.speed) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DecSpeed,
                         ::testing::Values(SpeedCase{14, 2, 1, false}, SpeedCase{15, 4, 1, false},
                                           SpeedCase{16, 8, 2, false}, SpeedCase{17, 16, 8, false},
                                           SpeedCase{18, 32, 8, false}, SpeedCase{19, 1, 1, true},
                                           SpeedCase{20, 2, 1, true}, SpeedCase{21, 4, 1, true},
                                           SpeedCase{22, 8, 2, true}, SpeedCase{23, 16, 8, true},
                                           SpeedCase{24, 32, 8, true}));

struct GroupCase {
  uint8_t split;
  uint16_t group;
  uint32_t first, last;  // channels shown
};

class DecGroup : public DecThreadTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(DecGroup, FeedsOnlyTheChannelsOfTheShownGroup) {
  const GroupCase c = GetParam();
  const time_t start = At(2026, 3, 15, 13, 0, 0);
  auto b = MakeFile(start, 15, 8);
  gp_state_thread->state_dec.split_mode.store(c.split);
  gp_state_thread->state_dec.DecQuadGroup.store(c.group);
  Play(PathOn(0, start), PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(), 1);
  size_t want = 0;
  for (const auto &f : b.frames) want += f.video && f.channel >= c.first && f.channel <= c.last;
  auto sent = RecordingKit::Frames();
  EXPECT_EQ(sent.size(), want);
  for (const auto &u : sent) {
    EXPECT_GE((uint32_t)u.chn, c.first);
    EXPECT_LE((uint32_t)u.chn, c.last);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DecGroup,
                         ::testing::Values(GroupCase{SPLIT_1, 5, 5, 5}, GroupCase{SPLIT_4, 1, 4, 7},
                                           GroupCase{SPLIT_4, 0, 0, 3}, GroupCase{SPLIT_9, 0, 0, 8},
                                           GroupCase{SPLIT_16, 0, 0, 15}));

TEST_F(DecThreadTest, ForwardStepEndsWhenTheOutputHoldsMoreThanTwoPictures) {
  const time_t start = At(2026, 3, 15, 14, 0, 0);
  auto b = MakeFile(start, 20, 4);
  gp_state_thread->state_dec.split_mode.store(SPLIT_1);
  Play(PathOn(0, start), PLAY_IDLE);
  gp_state_thread->state_dec.ModePlay.store(STEP_F_REQ);
  ASSERT_TRUE(WaitFor([] { return Mode() == PLAY_IDLE_F; }));
  auto sent = RecordingKit::Frames();
  ASSERT_EQ(sent.size(), 4u);
  std::vector<TestFrame> ch0;
  for (const auto &f : b.frames)
    if (f.video && f.channel == 0) ch0.push_back(f);
  for (size_t i = 0; i < sent.size(); i++) EXPECT_EQ(sent[i].serial, ch0[i].serial);
  EXPECT_GE(RecordingKit::Count("step 0 0"), 1);
  EXPECT_GE(RecordingKit::Count("step 1 0"), 1);
}

TEST_F(DecThreadTest, BackwardStepSendsEarlierIFramesAndEnds) {
  const time_t start = At(2026, 3, 15, 14, 10, 0);
  auto b = MakeFile(start, 30, 1);
  gp_state_thread->state_dec.split_mode.store(SPLIT_1);
  Play(PathOn(0, start), PLAY_IDLE, start + 20);
  gp_state_thread->state_dec.ModePlay.store(STEP_B_REQ);
  ASSERT_TRUE(WaitFor([] { return Mode() == PLAY_IDLE_B; }));
  auto sent = RecordingKit::Frames();
  ASSERT_EQ(sent.size(), 4u);
  auto items = IFrames(b);
  for (size_t i = 1; i < sent.size(); i++) {
    EXPECT_LT(sent[i].serial, sent[i - 1].serial);
    EXPECT_EQ(sent[i].pts_us, (uint64_t)b.frames[sent[i].serial].pts * 1000);
  }
  EXPECT_GT(RecordingKit::Sent().size(), sent.size());  // end-of-stream units
}

TEST_F(DecThreadTest, StopThenPlayRestartsAtTheFirstIFrame) {
  const time_t start = At(2026, 3, 15, 15, 0, 0);
  auto b = MakeFile(start, 20, 2);
  RecordingKit::block_sends.store(true);
  Play(PathOn(0, start), PLAY_PLUS_0, start + 10);
  usleep(100 * 1000);
  gp_state_thread->state_dec.ModePlay.store(PLAY_STOP);
  ASSERT_TRUE(WaitFor([] { return Mode() == PLAY_IDLE; }));
  {
    std::lock_guard<std::mutex> lk(RecordingKit::mu);
    RecordingKit::sent.clear();
  }
  RecordingKit::block_sends.store(false);
  gp_state_thread->state_dec.ModePlay.store(PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(), 1);
  auto sent = RecordingKit::Frames();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].serial, b.frames[0].serial);
}

TEST_F(DecThreadTest, StopRequestEndsTheThreadEvenWhileTheOutputIsFull) {
  const time_t start = At(2026, 3, 15, 15, 30, 0);
  MakeFile(start, 20, 2);
  RecordingKit::block_sends.store(true);
  Play(PathOn(0, start), PLAY_PLUS_0);
  ASSERT_TRUE(WaitFor([] { return gp_state_thread->state_dec.IsRunning.load() == 1; }));
  usleep(100 * 1000);
  // The stop is taken between two refused sends: the thread has ended when
  // the call returns.
  EXPECT_EQ(pthread_cancel_dec(), 1);
  EXPECT_EQ(Thread_DecRunning(), 0);
  EXPECT_EQ(gp_state_thread->state_dec.IsRunning.load(), 0);
  EXPECT_EQ(gp_state_thread->state_dec.PlayFp.load(), nullptr);
  EXPECT_EQ(WaitEnd(100), 1);
}

// A second decoder is refused while the first goes on; one started while
// the first is on its way out (its stop asked a moment later) starts once
// the first has ended.
TEST_F(DecThreadTest, OnlyOneDecoderRunsAtATime) {
  const time_t start = At(2026, 3, 15, 15, 40, 0);
  MakeFile(start, 20, 2);
  RecordingKit::block_sends.store(true);
  Play(PathOn(0, start), PLAY_PLUS_0);
  EXPECT_EQ(pthread_create_dec(), 0);
  std::thread stopper([] {
    usleep(200 * 1000);
    (void)pthread_cancel_dec();
  });
  EXPECT_EQ(pthread_create_dec(), 1) << "the decoder before ended on its stop";
  stopper.join();
  EXPECT_EQ(pthread_cancel_dec(), 1);
  EXPECT_EQ(Thread_DecRunning(), 0);
}

TEST_F(DecThreadTest, FileThatCannotBeOpenedEndsPlaybackWithTheEndMessage) {
  Play("/hdda/20260315_160000_ps.h264", PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(), 1);
  EXPECT_EQ(Mode(), PLAY_STOP);
  EXPECT_TRUE(RecordingKit::Frames().empty());
}

}  // namespace

namespace {

TEST_F(DecThreadTest, GroupWithoutFramesPausesFeedingUntilTheGroupChanges) {
  const time_t start = At(2026, 3, 15, 17, 0, 0);
  auto b = MakeFile(start, 150, 2);  // 600 video frames of channels 0 and 1
  gp_state_thread->state_dec.split_mode.store(SPLIT_1);
  gp_state_thread->state_dec.DecQuadGroup.store(7);  // a channel not in the file
  Play(PathOn(0, start), PLAY_PLUS_0);
  usleep(300 * 1000);
  EXPECT_EQ(Thread_DecRunning(), 1);  // paused, not at the end of the file
  EXPECT_TRUE(RecordingKit::Frames().empty());
  gp_state_thread->state_dec.DecQuadGroup.store(1);
  ASSERT_EQ(WaitEnd(), 1);
  auto sent = RecordingKit::Frames();
  ASSERT_FALSE(sent.empty());
  for (const auto &u : sent) EXPECT_EQ(u.chn, 1);
  // The pause came after 481 dropped frames; channel 1 plays from there on.
  size_t rest = 0;
  size_t seen = 0;
  for (const auto &f : b.frames) {
    if (!f.video) continue;
    if (++seen > 481 && f.channel == 1) rest++;
  }
  EXPECT_EQ(sent.size(), rest);
}

TEST_F(DecThreadTest, TheFileBeingRecordedPlaysInItsFirstMinuteFromWhatIsWrittenAndIsNotTouched) {
  // Twenty seconds recorded, no block yet, and a frame still being written
  // at its end: what the writer has written so far plays, the file stays
  // as the writer left it.
  const time_t start = At(2026, 3, 15, 12, 0, 5);
  const std::string path = PathOn(0, start);
  RecordFileBuilder b(path, start, 2);
  b.Seconds((uint32_t)start, (uint32_t)start + 20, 2);
  std::vector<uint8_t> bytes = b.bytes();
  const size_t whole = bytes.size();
  PesHeader cut{};
  cut.data_type = PES_DATA_VIDEO;
  cut.len = 4000;
  bytes.insert(bytes.end(), reinterpret_cast<uint8_t *>(&cut), reinterpret_cast<uint8_t *>(&cut) + sizeof cut);
  bytes.resize(bytes.size() + 100, 0);
  FileHeader h = b.header();
  ASSERT_EQ(h.TotalIndex, 0u);
  std::memcpy(bytes.data(), &h, sizeof h);
  RecordFileBuilder::WriteBytes(path, bytes);
  State_SetRecordFileNow(path.c_str());
  Play(path, PLAY_PLUS_0);
  ASSERT_EQ(WaitEnd(), 1);
  State_SetRecordFileNow("");
  size_t video = 0;
  for (const auto &f : b.frames) video += f.video;
  const auto sent = RecordingKit::Frames();
  EXPECT_EQ(sent.size(), video) << "every whole frame written";
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().serial, b.frames.front().serial);
  EXPECT_EQ(ReadFileBytes(Root_Path(path)).size(), whole + sizeof cut + 100) << "the file is not repaired";
}

}  // namespace
