// Live view server against real rings of a test root and real sockets: the
// access check, channel masks and live rights, I-frame starts and P-frame
// continuity across ring wraps, second streams, audio selection, the end of
// a stream; the saved stream is checked with ffprobe when it is installed.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "netd/pthread_netview.h"
#include "platform/root.h"
#include "tests/netd/netview_client.h"
#include "tests/netd/ring_feeder.h"
#include "tests/support/test_support.h"

extern char **environ;

namespace {

// A stand-in session table: slot -> access code, peer, rights.
struct FakeSessions {
  std::atomic<uint8_t> in_use[NETVIEW_SLOTS];
  uint32_t code[NETVIEW_SLOTS] = {};
  uint32_t ip[NETVIEW_SLOTS] = {};
  std::atomic<uint32_t> live[NETVIEW_SLOTS];
};
FakeSessions g_sessions;

int FakeVerify(int slot, uint32_t code, uint32_t ip) {
  if (slot < 0 || slot >= NETVIEW_SLOTS) return 0;
  return g_sessions.in_use[slot].load() && g_sessions.code[slot] == code && g_sessions.ip[slot] == ip;
}
uint32_t FakeLive(int slot) { return g_sessions.live[slot].load(); }
const std::atomic<uint8_t> *FakeInUse(int slot) { return &g_sessions.in_use[slot]; }

uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }


// Per channel: the first frame is an I-frame and every P-frame follows the
// one before it.
void ExpectWholeSequences(const std::vector<ViewFrame> &frames) {
  std::map<uint32_t, int> last;  // channel -> p_count of the last frame
  for (size_t i = 0; i < frames.size(); i++) {
    const PesHeader &h = frames[i].head;
    if (h.data_type != PES_DATA_VIDEO) continue;
    auto it = last.find(h.channel_id);
    if (it == last.end()) {
      EXPECT_EQ(h.frame_type, I_PICTURE) << "frame " << i << " channel " << h.channel_id;
    } else if (h.frame_type == P_PICTURE) {
      EXPECT_EQ(h.p_count, (uint8_t)(it->second + 1)) << "frame " << i << " channel " << h.channel_id;
    }
    last[h.channel_id] = h.p_count;
  }
}

// Channel ch got every frame the feeder wrote from its first I-frame on:
// p_count runs 0, 1, ... kGop - 1, 0, ... and the frames' numbers (their
// headers' time) one after the other, without a gap. Result the count.
size_t ExpectEveryFrame(const std::vector<ViewFrame> &frames, uint32_t ch) {
  size_t n = 0;
  int prev = -1;
  uint32_t prev_no = 0;
  for (const ViewFrame &f : frames) {
    if (f.head.data_type != PES_DATA_VIDEO || f.head.channel_id != ch) continue;
    if (prev < 0) {
      EXPECT_EQ(f.head.frame_type, I_PICTURE) << "channel " << ch;
    } else {
      EXPECT_EQ((int)f.head.p_count, (prev + 1) % (int)RingFeeder::kGop) << "channel " << ch << " frame " << n;
      EXPECT_EQ(f.head.time, prev_no + 1) << "channel " << ch << " frame " << n;
    }
    prev = f.head.p_count;
    prev_no = f.head.time;
    n++;
  }
  return n;
}

// The number of channel ch's first frame among frames (the feeder's count).
uint32_t FirstNumber(const std::vector<ViewFrame> &frames, uint32_t ch) {
  for (const ViewFrame &f : frames)
    if (f.head.data_type == PES_DATA_VIDEO && f.head.channel_id == ch) return f.head.time;
  return 0;
}

// Reads until the viewer got the last frame the feeder wrote into ring of
// each channel of mask (however long a busy machine takes to send them).
void ReadUntilTheLastWritten(ViewClient *c, std::vector<ViewFrame> *frames, const RingFeeder &feeder, int ring,
                             uint32_t mask) {
  auto all_there = [&] {
    for (uint32_t ch = 0; ch < (uint32_t)RingFeeder::kChannels; ch++) {
      if (!(mask >> ch & 1)) continue;
      const uint32_t last = feeder.frame_no[ring][ch] - 1;
      const bool got = std::any_of(frames->begin(), frames->end(), [&](const ViewFrame &f) {
        return f.head.data_type == PES_DATA_VIDEO && f.head.channel_id == ch && f.head.time == last;
      });
      if (!got) return false;
    }
    return true;
  };
  const int64_t end = Clock_MonoMs() + kWaitContentMs;
  while (!all_there() && Clock_MonoMs() < end) ASSERT_TRUE(c->Frames(frames, frames->size() + 1, 200));
  ASSERT_TRUE(all_there()) << frames->size() << " frames";
}

// Reads until nothing more arrives for a while (a socket's backlog).
void ReadUntilQuiet(ViewClient *c, std::vector<ViewFrame> *frames) {
  size_t had;
  do {
    had = frames->size();
    ASSERT_TRUE(c->Frames(frames, (size_t)-1, 300));
  } while (frames->size() > had);
}

class NetView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_TRUE(feeder.Open());
    for (int s = 0; s < NETVIEW_SLOTS; s++) {
      g_sessions.in_use[s] = 0;
      g_sessions.code[s] = 0;
      g_sessions.live[s] = 0;
    }
    NetViewConfig cfg;
    cfg.ops = NetViewOps{FakeVerify, FakeLive, FakeInUse};
    ASSERT_EQ(NetView_Start(cfg), 1);
    port = NetView_Port();
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    StopFeeding();
    EXPECT_EQ(NetView_Stop(kWaitContentMs), 1);
  }
  void Login(int slot, uint32_t code, uint32_t live_mask) {
    g_sessions.code[slot] = code;
    g_sessions.ip[slot] = Loopback();
    g_sessions.live[slot] = live_mask;
    g_sessions.in_use[slot] = 1;
  }
  // Writes rounds into ring every period_ms; filler items of channel
  // filler_ch (filler_len bytes) make the ring wrap quickly.
  void StartFeeding(int ring, int period_ms, int filler_ch = -1, uint32_t filler_len = 0) {
    feeding = true;
    feed = std::thread([=, this] {
      while (feeding) {
        if (!feeder.Round(ring)) feed_failed = true;
        if (filler_ch >= 0 && !feeder.Filler(ring, filler_ch, filler_len)) feed_failed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
      }
    });
  }
  void StopFeeding() {
    feeding = false;
    if (feed.joinable()) feed.join();
    EXPECT_FALSE(feed_failed);
  }
  bool Stream(ViewClient *c, int slot, uint32_t code, int32_t type) {
    return c->Connect(port) && c->Access(slot, code, type) && c->Answer() == MEDIA_ACCESS_ACCEPT;
  }
  // A session with every live right whose view connection watches mask.
  bool Watch(ViewClient *c, int slot, uint32_t code, int32_t type, uint32_t mask) {
    Login(slot, code, 0xFFFF);
    return Stream(c, slot, code, type) && c->Status(VIDEO_CHANGE, (int32_t)mask);
  }

  TempRoot root;
  RingFeeder feeder;
  uint16_t port = 0;
  std::thread feed;
  std::atomic<bool> feeding{false}, feed_failed{false};
};

TEST_F(NetView, ViewerGetsOnlyItsChannelsEachFromAnIFrameAcrossRingWraps) {
  Login(2, 0x1234, 0xFFFF & ~(1u << 9));  // no live right on channel 9
  ViewClient c;
  ASSERT_TRUE(Stream(&c, 2, 0x1234, NET_STREAM_MAIN));
  ASSERT_TRUE(c.Status(VIDEO_CHANGE, (1 << 0) | (1 << 2) | (1 << 9)));
  // 64 KiB of channel 5 per round wraps the 3 MiB record ring every ~50 rounds.
  StartFeeding(0, 3, 5, 64 * 1024);
  std::vector<ViewFrame> frames;
  const int64_t end = Clock_MonoMs() + kWaitContentMs;
  while ((feeder.rings[0].wraps < 3 || frames.size() < 200) && Clock_MonoMs() < end)
    ASSERT_TRUE(c.Frames(&frames, frames.size() + 50, 200));
  StopFeeding();
  EXPECT_GE(feeder.rings[0].wraps, 3u);
  ASSERT_GE(frames.size(), 200u);
  std::map<uint32_t, int> per_channel;
  for (const ViewFrame &f : frames) {
    EXPECT_EQ(f.head.data_type, PES_DATA_VIDEO);  // no audio was asked for
    per_channel[f.head.channel_id]++;
  }
  EXPECT_EQ(per_channel.size(), 2u);
  EXPECT_GT(per_channel[0], 50);
  EXPECT_GT(per_channel[2], 50);
  ExpectWholeSequences(frames);
  // Channel 0 saved as an H.264 elementary stream decodes to whole pictures.
  const std::string file = root.dir + "/ch0.h264";
  {
    std::ofstream out(file, std::ios::binary);
    for (const ViewFrame &f : frames)
      if (f.head.channel_id == 0) out.write(reinterpret_cast<const char *>(f.payload.data()), (std::streamsize)f.payload.size());
  }
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  const std::string probe = root.dir + "/probe.out";
  ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                        "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0",
                        file},
                       probe),
            0)
      << ReadFileBytes(probe);
  const std::string got = ReadFileBytes(probe);
  const std::string expect = "h264,64,48," + std::to_string(per_channel[0]);
  EXPECT_EQ(got.substr(0, got.find_first_of("\r\n")), expect);
}

TEST_F(NetView, AViewerThatStopsReadingHoldsBackNeitherTheWriterNorOtherViewers) {
  Login(0, 11, 0xFFFF);
  Login(1, 12, 0xFFFF);
  ViewClient stalled, live;
  ASSERT_TRUE(Stream(&stalled, 0, 11, NET_STREAM_MAIN));
  ASSERT_TRUE(Stream(&live, 1, 12, NET_STREAM_MAIN));
  ASSERT_TRUE(stalled.Status(VIDEO_CHANGE, 0xFFFF));
  ASSERT_TRUE(live.Status(VIDEO_CHANGE, 1 << 0));
  const NetViewStats before = NetView_GetStats();
  // 64 KiB of channel 5 per round: the record ring wraps every ~50 rounds.
  StartFeeding(0, 3, 5, 64 * 1024);
  std::vector<ViewFrame> seen_live, seen_stalled;
  ASSERT_TRUE(stalled.Frames(&seen_stalled, 1, kWaitContentMs));  // its stream runs, then it stops reading
  const uint64_t wraps0 = feeder.rings[0].wraps;
  const int64_t end = Clock_MonoMs() + kWaitContentMs;
  while (feeder.rings[0].wraps < wraps0 + 4 && Clock_MonoMs() < end)
    ASSERT_TRUE(live.Frames(&seen_live, seen_live.size() + 20, 200));
  // The writer went round the ring four times while one viewer read
  // nothing; the other got every frame of its channel in order.
  EXPECT_GE(feeder.rings[0].wraps, wraps0 + 4);
  ASSERT_GE(seen_live.size(), 60u);
  ExpectWholeSequences(seen_live);
  // The stalled viewer reads again: it goes on at the writer, each channel
  // from an I-frame, and no frame it gets was overwritten on its way.
  ASSERT_TRUE(stalled.Frames(&seen_stalled, seen_stalled.size() + 200, kWaitContentMs));
  StopFeeding();
  ExpectWholeSequences(seen_stalled);
  for (const ViewFrame &f : seen_stalled) {
    if (f.head.data_type != PES_DATA_VIDEO) continue;
    const EncAu &au = feeder.gop[f.head.channel_id][f.head.p_count % RingFeeder::kGop];
    const bool filler = f.head.channel_id == 5 && f.payload.size() == 64 * 1024 &&
                        std::all_of(f.payload.begin(), f.payload.end(), [](uint8_t b) { return b == 0xA5; });
    EXPECT_TRUE(f.payload == au.data || filler) << "channel " << f.head.channel_id << " p " << (int)f.head.p_count;
  }
  const NetViewStats after = NetView_GetStats();
  EXPECT_GT(after.lag_jumps + after.resyncs + after.overwritten,
            before.lag_jumps + before.resyncs + before.overwritten);
}

TEST_F(NetView, AViewerWithAFullSocketSkipsToAnIFrameWhileAnotherOnTheRingGetsEveryFrame) {
  Login(0, 21, 0xFFFF);
  Login(1, 22, 0xFFFF);
  ViewClient stalled, live;
  // A small receive buffer that is never read: the server's socket fills.
  ASSERT_TRUE(stalled.Connect(port, nullptr, 4096));
  ASSERT_TRUE(stalled.Access(0, 21, NET_STREAM_MAIN));
  ASSERT_EQ(stalled.Answer(), MEDIA_ACCESS_ACCEPT);
  ASSERT_TRUE(Stream(&live, 1, 22, NET_STREAM_MAIN));
  ASSERT_TRUE(stalled.Status(VIDEO_CHANGE, 0xFFFF));
  ASSERT_TRUE(stalled.Status(AUDIO_CHANGE, 1));
  ASSERT_TRUE(live.Status(VIDEO_CHANGE, 1 << 0));
  const NetViewStats before = NetView_GetStats();
  // Rounds as fast as they come: the stalled viewer is soon more than the
  // lag limit behind the writer (filler items would make the writer outrun
  // even a viewer that reads, on a busy machine).
  StartFeeding(0, 1);
  std::vector<ViewFrame> seen_live;
  bool was_behind = false;
  const int64_t end = Clock_MonoMs() + kWaitContentMs;
  while (NetView_GetStats().lag_jumps == before.lag_jumps && Clock_MonoMs() < end) {
    ASSERT_TRUE(live.Frames(&seen_live, seen_live.size() + 20, 100));
    was_behind |= NetView_GetStats().behind > 0;
  }
  StopFeeding();
  EXPECT_TRUE(was_behind);
  EXPECT_GT(NetView_GetStats().lag_jumps, before.lag_jumps);
  ReadUntilTheLastWritten(&live, &seen_live, feeder, 0, 1u << 0);
  // The other viewer lost nothing: every frame of its channel from its
  // first I-frame up to the last one written, with no gap.
  const uint32_t written = feeder.frame_no[0][0];
  const size_t got = ExpectEveryFrame(seen_live, 0);
  ASSERT_FALSE(seen_live.empty());
  EXPECT_EQ(seen_live.back().head.p_count, (written - 1) % RingFeeder::kGop);
  EXPECT_EQ(got, written - FirstNumber(seen_live, 0)) << written << " written, " << got << " received";
  // The stalled viewer was kept; reading again, it gets what its socket
  // held, then every channel from an I-frame, and is back with the others.
  std::vector<ViewFrame> seen_stalled;
  ReadUntilQuiet(&stalled, &seen_stalled);
  const size_t backlog = seen_stalled.size();
  StartFeeding(0, 3);
  std::map<uint32_t, int> resumed;
  const int64_t end_resumed = Clock_MonoMs() + kWaitContentMs;
  while (resumed.size() < 16u && Clock_MonoMs() < end_resumed) {
    const size_t had = seen_stalled.size();
    ASSERT_TRUE(stalled.Frames(&seen_stalled, had + 1, 200));
    for (size_t i = std::max(had, backlog); i < seen_stalled.size(); i++)
      if (seen_stalled[i].head.data_type == PES_DATA_VIDEO) resumed[seen_stalled[i].head.channel_id]++;
  }
  StopFeeding();
  ReadUntilTheLastWritten(&stalled, &seen_stalled, feeder, 0, 0xFFFF);
  ExpectWholeSequences(seen_stalled);
  EXPECT_EQ(resumed.size(), 16u);
  EXPECT_TRUE(WaitFor([] { return NetView_GetStats().behind == 0; }, kWaitContentMs)) << NetView_GetStats().behind;
}

TEST_F(NetView, ASlowViewerFallsBehindInMidPassAndResumesWithTheNextFrameOfEachChannel) {
  // Small buffers on both sides and a reader that pauses between short
  // bursts: the viewer's socket fills in the middle of the frames a pass
  // sends it, again and again, while another session reads at full speed.
  Login(0, 41, 0xFFFF);
  ViewClient slow, fast;
  ASSERT_TRUE(slow.Connect(port, nullptr, 4096));
  ASSERT_TRUE(slow.Access(0, 41, NET_STREAM_MAIN));
  ASSERT_EQ(slow.Answer(), MEDIA_ACCESS_ACCEPT);
  ASSERT_TRUE(slow.Status(VIDEO_CHANGE, 0xFFFF));
  ASSERT_TRUE(Watch(&fast, 1, 42, NET_STREAM_MAIN, 0xFFFF));
  const NetViewStats before = NetView_GetStats();
  StartFeeding(0, 4);
  std::vector<ViewFrame> seen_slow, seen_fast;
  int behind_seen = 0;
  const int64_t end = Clock_MonoMs() + kWaitContentMs;
  while (behind_seen < 10 && Clock_MonoMs() < end) {
    ASSERT_TRUE(slow.Frames(&seen_slow, (size_t)-1, 60));
    // A pause in which the writer's frames fill both socket buffers.
    for (int k = 0; k < 8; k++) {
      ASSERT_TRUE(fast.Frames(&seen_fast, (size_t)-1, 10));
      if (NetView_GetStats().behind > 0) {
        behind_seen++;
        break;
      }
    }
  }
  StopFeeding();
  ReadUntilTheLastWritten(&slow, &seen_slow, feeder, 0, 0xFFFF);
  ReadUntilTheLastWritten(&fast, &seen_fast, feeder, 0, 0xFFFF);
  const NetViewStats after = NetView_GetStats();
  EXPECT_GE(behind_seen, 10);
  ASSERT_GE(seen_slow.size(), 16u * RingFeeder::kGop);
  if (after.lag_jumps != before.lag_jumps || after.overwritten != before.overwritten ||
      after.resyncs != before.resyncs) {
    // A machine too busy for the slow reader: it was sent to the writer,
    // and each channel may only start again at an I-frame.
    ExpectWholeSequences(seen_slow);
  } else {
    // Falling behind and catching up lost nothing and repeated nothing:
    // every channel's frames from its first I-frame up to the last written.
    for (uint32_t ch = 0; ch < (uint32_t)RingFeeder::kChannels; ch++) {
      const uint32_t written = feeder.frame_no[0][ch];
      EXPECT_EQ(ExpectEveryFrame(seen_slow, ch), written - FirstNumber(seen_slow, ch)) << "channel " << ch;
    }
  }
  for (uint32_t ch = 0; ch < (uint32_t)RingFeeder::kChannels; ch++)
    EXPECT_EQ(ExpectEveryFrame(seen_fast, ch), feeder.frame_no[0][ch] - FirstNumber(seen_fast, ch))
        << "channel " << ch;
}

TEST_F(NetView, ChannelAddedMidStreamStartsAtAnIFrameAndTheOthersGoOn) {
  ViewClient c;
  ASSERT_TRUE(Watch(&c, 3, 31, NET_STREAM_MAIN, 1 << 0));
  StartFeeding(0, 5);
  // Wait for the middle of a GOP of channel 0 (all channels are in step).
  std::vector<ViewFrame> frames;
  const int64_t end = Clock_MonoMs() + kWaitContentMs;
  while ((frames.empty() || frames.size() < RingFeeder::kGop || frames.back().head.p_count < 2 ||
          frames.back().head.p_count > 5) &&
         Clock_MonoMs() < end)
    ASSERT_TRUE(c.Frames(&frames, frames.size() + 1, 200));
  ASSERT_GE(frames.size(), (size_t)RingFeeder::kGop);
  ASSERT_TRUE(c.Status(VIDEO_CHANGE, (1 << 0) | (1 << 6)));
  const size_t at_change = frames.size();
  int ch6 = 0;
  const int64_t end2 = Clock_MonoMs() + kWaitContentMs;
  while (ch6 < (int)(2 * RingFeeder::kGop) && Clock_MonoMs() < end2) {
    ASSERT_TRUE(c.Frames(&frames, frames.size() + 1, 200));
    ch6 = 0;
    for (size_t i = at_change; i < frames.size(); i++) ch6 += frames[i].head.channel_id == 6;
  }
  StopFeeding();
  EXPECT_GE(ch6, (int)(2 * RingFeeder::kGop));
  ExpectEveryFrame(frames, 6);  // from an I-frame
  ExpectEveryFrame(frames, 0);  // no restart, no gap
}

TEST_F(NetView, SecondStreamComesFromTheNetworkRing) {
  ViewClient c;
  ASSERT_TRUE(Watch(&c, 0, 77, NET_STREAM_SECOND, 1 << 3));
  StartFeeding(1, 5);
  std::vector<ViewFrame> frames;
  ASSERT_TRUE(c.Frames(&frames, 20, kWaitContentMs));
  StopFeeding();
  ASSERT_GE(frames.size(), 20u);
  for (const ViewFrame &f : frames) EXPECT_EQ(f.head.channel_id, 3u);
  ExpectWholeSequences(frames);
  EXPECT_EQ(feeder.rings[0].w.items.load(), 0u);  // nothing came from the record ring
}

TEST_F(NetView, NothingIsSentBeforeAVideoChannelIsChosenAndAudioFollowsItsChoice) {
  Login(1, 5, 0xFFFF);
  ViewClient c;
  ASSERT_TRUE(Stream(&c, 1, 5, NET_STREAM_MAIN));
  ASSERT_TRUE(c.Status(AUDIO_CHANGE, 2));  // audio input 1; alone it sends nothing
  StartFeeding(0, 5);
  std::vector<ViewFrame> frames;
  ASSERT_TRUE(c.Frames(&frames, 1, 600));
  EXPECT_TRUE(frames.empty());
  ASSERT_TRUE(c.Status(VIDEO_CHANGE, 1 << 1));
  ASSERT_TRUE(c.Frames(&frames, 60, kWaitContentMs));
  StopFeeding();
  ASSERT_GE(frames.size(), 60u);
  int audio = 0;
  for (const ViewFrame &f : frames) {
    if (f.head.data_type == PES_DATA_AUDIO) {
      audio++;
      EXPECT_EQ(f.head.channel_id, 1u);
    } else {
      EXPECT_EQ(f.head.channel_id, 1u);
    }
  }
  EXPECT_GT(audio, 10);
  ExpectWholeSequences(frames);
}

TEST_F(NetView, AccessIsRefusedAndTheConnectionClosed) {
  Login(1, 99, 0xFFFF);
  const NetViewStats before = NetView_GetStats();
  struct Case {
    const char *what;
    int32_t id;
    uint32_t code;
    int32_t stream;
    const char *src;
  };
  const Case cases[] = {
      {"wrong access code", 1, 98, 0, nullptr},
      {"free slot", 3, 0, 0, nullptr},
      {"IDCode 5", 5, 99, 0, nullptr},
      {"negative IDCode", -1, 99, 0, nullptr},
      {"StreamType 2", 1, 99, 2, nullptr},
      {"other address than the login", 1, 99, 0, "127.0.0.2"},
  };
  for (const Case &k : cases) {
    ViewClient c;
    ASSERT_TRUE(c.Connect(port, k.src)) << k.what;
    ASSERT_TRUE(c.Access(k.id, k.code, k.stream)) << k.what;
    EXPECT_EQ(c.Answer(), MEDIA_ACCESS_REFUSED) << k.what;
    EXPECT_TRUE(c.ClosedWithin(kWaitContentMs)) << k.what;
  }
  {  // another message first
    ViewClient c;
    ASSERT_TRUE(c.Connect(port));
    c.slot = 1;
    ASSERT_TRUE(c.Status(VIDEO_CHANGE, 1));
    EXPECT_EQ(c.Answer(), MEDIA_ACCESS_REFUSED);
    EXPECT_TRUE(c.ClosedWithin(kWaitContentMs));
  }
  {  // garbage: no answer can be framed for it, the connection just ends
    ViewClient c;
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.SendRaw("HELLO WORLD, NOT ZAMP", 21));
    EXPECT_TRUE(c.ClosedWithin(kWaitContentMs));
  }
  EXPECT_GE(NetView_GetStats().refused - before.refused, 8u);
  EXPECT_EQ(NetView_GetStats().streams, before.streams);
}

// A viewer whose user may watch no channel of the device is refused at
// once with NO_RIGHT naming MEDIA_ACCESS and the connection closes: it
// would never be sent a picture. A user who may watch one is granted.
TEST_F(NetView, AViewerWhoseUserMayWatchNoChannelIsRefusedWithNoRightAtOnce) {
  const struct Case {
    const char *what;
    uint32_t live;
    int32_t answer;
  } cases[] = {
      {"no live right", 0, NO_RIGHT},
      {"only channels the device has not", 0xFFFF0000u, NO_RIGHT},
      {"every channel", 0xFFFF, MEDIA_ACCESS_ACCEPT},
      {"channel 16 only", 1u << 15, MEDIA_ACCESS_ACCEPT},
  };
  for (const Case &k : cases) {
    Login(2, 77, k.live);
    const NetViewStats before = NetView_GetStats();
    ViewClient c;
    ASSERT_TRUE(c.Connect(port)) << k.what;
    ASSERT_TRUE(c.Access(2, 77, NET_STREAM_MAIN)) << k.what;
    uint32_t refused = 0;
    EXPECT_EQ(c.Answer(&refused), k.answer) << k.what;
    if (k.answer == NO_RIGHT) {
      EXPECT_EQ(refused, (uint32_t)MEDIA_ACCESS) << k.what;
      EXPECT_TRUE(c.ClosedWithin(3000)) << k.what;
      EXPECT_EQ(NetView_GetStats().refused, before.refused + 1) << k.what;
      EXPECT_EQ(NetView_GetStats().streams, before.streams) << k.what;
    } else {
      EXPECT_TRUE(WaitFor([&] { return NetView_GetStats().streams == before.streams + 1; }, kWaitContentMs)) << k.what;
    }
  }
}

TEST_F(NetView, StreamEndsOnClientCloseAndWhenTheSessionEnds) {
  Login(4, 8, 0xFFFF);
  ViewClient a, b;
  ASSERT_TRUE(Stream(&a, 4, 8, NET_STREAM_MAIN));
  ASSERT_TRUE(Stream(&b, 4, 8, NET_STREAM_MAIN));  // one session, several views
  ASSERT_TRUE(a.Status(VIDEO_CHANGE, 1));
  ASSERT_TRUE(b.Status(VIDEO_CHANGE, 2));
  StartFeeding(0, 5);
  std::vector<ViewFrame> fa, fb;
  ASSERT_TRUE(a.Frames(&fa, 5, kWaitContentMs));
  ASSERT_TRUE(b.Frames(&fb, 5, kWaitContentMs));
  ASSERT_TRUE(a.CloseStream(8));
  EXPECT_TRUE(a.ClosedWithin(kWaitContentMs));
  fb.clear();
  ASSERT_TRUE(b.Frames(&fb, 5, kWaitContentMs));  // the other view goes on
  EXPECT_GE(fb.size(), 5u);
  g_sessions.in_use[4] = 0;  // logged out on the command port
  EXPECT_TRUE(b.ClosedWithin(kWaitContentMs));
  EXPECT_TRUE(WaitFor([] { return NetView_GetStats().connections == 0; }, kWaitContentMs));
}

TEST_F(NetView, StopEndsListenerAndConnections) {
  Login(0, 1, 0xFFFF);
  ViewClient c, idle;
  ASSERT_TRUE(Stream(&c, 0, 1, NET_STREAM_MAIN));
  ASSERT_TRUE(idle.Connect(port));  // never presents a session
  ASSERT_TRUE(WaitFor([] { return NetView_GetStats().connections == 2; }, kWaitContentMs));
  EXPECT_EQ(NetView_Stop(kWaitContentMs), 1);
  EXPECT_EQ(NetView_Running(), 0);
  EXPECT_TRUE(c.ClosedWithin(kWaitContentMs));
  EXPECT_TRUE(idle.ClosedWithin(kWaitContentMs));
  NetViewConfig cfg;
  cfg.ops = NetViewOps{FakeVerify, FakeLive, FakeInUse};
  ASSERT_EQ(NetView_Start(cfg), 1);  // and starts again
}

// ---- Stream rules without sockets ----

PesHeader Video(uint32_t ch, uint8_t type, uint8_t p) {
  PesHeader h{};
  h.channel_id = ch;
  h.data_type = PES_DATA_VIDEO;
  h.frame_type = type;
  h.p_count = p;
  return h;
}

TEST(NetViewStream, PFrameGapStopsTheChannelUntilItsNextIFrame) {
  NetViewStream s;
  NetViewStream_Init(&s, 0, 16);
  s.video_mask = 1;
  EXPECT_EQ(NetView_PickItem(&s, Video(0, P_PICTURE, 3)), NETVIEW_SKIP);  // joined mid-GOP
  EXPECT_EQ(NetView_PickItem(&s, Video(0, I_PICTURE, 0)), NETVIEW_SEND);
  EXPECT_EQ(NetView_PickItem(&s, Video(0, P_PICTURE, 1)), NETVIEW_SEND);
  EXPECT_EQ(NetView_PickItem(&s, Video(0, P_PICTURE, 3)), NETVIEW_SKIP);  // 2 was lost
  EXPECT_EQ(NetView_PickItem(&s, Video(0, P_PICTURE, 4)), NETVIEW_SKIP);
  EXPECT_EQ(NetView_PickItem(&s, Video(1, I_PICTURE, 0)), NETVIEW_SKIP);  // not chosen
  EXPECT_EQ(NetView_PickItem(&s, Video(16, I_PICTURE, 0)), NETVIEW_SKIP);
  EXPECT_EQ(NetView_PickItem(&s, Video(0, I_PICTURE, 0)), NETVIEW_SEND);
  EXPECT_EQ(NetView_PickItem(&s, Video(0, P_PICTURE, 1)), NETVIEW_SEND);
}

TEST(NetViewStream, LongGopKeepsStepAcrossTheCountWrap) {
  NetViewStream s;
  NetViewStream_Init(&s, 0, 16);
  s.video_mask = 1;
  ASSERT_EQ(NetView_PickItem(&s, Video(0, I_PICTURE, 0)), NETVIEW_SEND);
  for (int k = 1; k <= 600; k++)
    ASSERT_EQ(NetView_PickItem(&s, Video(0, P_PICTURE, (uint8_t)k)), NETVIEW_SEND) << k;
}

NetMsg Status(int32_t what, int32_t value, std::vector<uint8_t> *store) {
  NET_WORD2_MSG m{};
  m.Word0 = what;
  m.Word1 = value;
  EXPECT_EQ(NetMsg_Encode(&m, NET_DIR_TO_RECORDER, PLAY_STATUS_CHANGE, 0), sizeof m);
  store->assign(reinterpret_cast<uint8_t *>(&m), reinterpret_cast<uint8_t *>(&m) + sizeof m);
  NetMsg out;
  EXPECT_EQ(NetMsg_Check(NET_DIR_TO_RECORDER, store->data(), (uint32_t)store->size(), &out), NET_DECODE_MSG);
  return out;
}

TEST(NetViewStream, ChoicesFollowTheViewerWithinTheUsersRights) {
  struct Case {
    int32_t what, value;
    uint32_t live, device_channels;
    uint32_t mask;
    int32_t audio;
  };
  const Case cases[] = {
      {VIDEO_CHANGE, 0x0005, 0xFFFF, 16, 0x0005, 0},
      {VIDEO_CHANGE, 0x0001, 0xFFFE, 16, 0x0000, 0},  // no right on channel 0
      {VIDEO_CHANGE, -1, 0xFFFFFFFF, 16, 0xFFFF, 0},  // only existing channels
      {VIDEO_CHANGE, 0x00F0, 0xFFFF, 4, 0x0000, 0},   // a 4-channel device
      {AUDIO_CHANGE, 1, 0xFFFF, 16, 0, 1},
      {AUDIO_CHANGE, 0, 0xFFFF, 16, 0, 0},
      {13, 1, 0xFFFF, 16, 0, 0},  // other play states are ignored
  };
  for (const Case &k : cases) {
    NetViewStream s;
    NetViewStream_Init(&s, 0, k.device_channels);
    std::vector<uint8_t> store;
    EXPECT_EQ(NetView_ApplyCommand(&s, Status(k.what, k.value, &store), k.live), NETVIEW_CMD_GO_ON);
    EXPECT_EQ(s.video_mask, k.mask) << k.what << " " << k.value;
    EXPECT_EQ(s.audio_value, k.audio) << k.what << " " << k.value;
  }
}

TEST(NetViewStream, AccessRequestIsCheckedWhole) {
  NET_MEDIA_ACCESS_MSG m{};
  m.AccessCode = 0xCAFE;
  m.StreamType = 1;
  ASSERT_EQ(NetMsg_Encode(&m, NET_DIR_TO_RECORDER, MEDIA_ACCESS, 3), sizeof m);
  int slot = -1;
  uint32_t code = 0;
  int32_t type = -1;
  const char *why = nullptr;
  const auto *p = reinterpret_cast<const uint8_t *>(&m);
  ASSERT_EQ(NetView_ParseAccess(p, sizeof m, &slot, &code, &type, &why), 1) << why;
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(code, 0xCAFEu);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(NetView_ParseAccess(p, sizeof m - 1, &slot, &code, &type, &why), 0);
  NET_MEDIA_ACCESS_MSG bad = m;
  bad.End[0] = 'Z';
  EXPECT_EQ(NetView_ParseAccess(reinterpret_cast<const uint8_t *>(&bad), sizeof bad, &slot, &code, &type, &why),
            0);
  EXPECT_NE(why, nullptr);
}

}  // namespace
