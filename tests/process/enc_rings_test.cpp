// The running recorder's frame rings seen from another process, through the
// ringcat tool (the common bounded reader, as the network daemon reads):
// every channel's main stream in the record ring and second stream in the
// network ring, each in whole groups of pictures, coded at the rates of the
// settings (the encoder's channels), audio in both rings, line-in in the
// talk ring, the record ring wrapping, and saved streams that an
// independent decoder (ffprobe/ffmpeg, when installed) takes without error.
// How many frames a stretch of time holds is no matter of this test: a busy
// machine codes fewer; the reading goes on until the ring has wrapped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/shm_ring.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

extern char **environ;

namespace {

constexpr int kWarmLimitMs = 2 * kWaitContentMs;
constexpr int kRecordWraps = 2;  // the record ring goes round this often while ringcat reads

struct Counts {
  uint64_t frames = 0, iframes = 0, gaps = 0, saved = 0;
  uint32_t span_ms = 0;  // first to last frame's time stamp
};
struct Summary {
  int64_t ms = 0;
  uint64_t wraps = 0, resyncs = 0;
  std::map<uint32_t, Counts> video, audio;
};

// "summary <ring> ..." lines of ringcat's output.
std::map<std::string, Summary> ParseSummary(const std::string &out) {
  std::map<std::string, Summary> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    char ring[16], kind[16];
    unsigned chn;
    unsigned long long a, b, c, d, e;
    unsigned span;
    long long ms;
    if (std::sscanf(line.c_str(), "summary %15s wraps %llu resyncs %llu ms %lld", ring, &a, &b, &ms) == 4) {
      m[ring].wraps = a;
      m[ring].resyncs = b;
      m[ring].ms = ms;
    } else if (std::sscanf(line.c_str(), "summary %15s %15s ch %u frames %llu I %llu gaps %llu bytes %llu saved %llu span_ms %u",
                           ring, kind, &chn, &a, &b, &c, &d, &e, &span) == 9) {
      m[ring].video[chn] = Counts{a, b, c, e, span};
    } else if (std::sscanf(line.c_str(), "summary %15s audio ch %u frames %llu bytes %llu span_ms %u", ring, &chn,
                           &a, &d, &span) == 5) {
      m[ring].audio[chn].frames = a;
      m[ring].audio[chn].span_ms = span;
    }
  }
  return m;
}


// A ring and its video streams' group of pictures.
struct RingGop {
  const char *ring;
  uint64_t gop;
};

// The time stamps of each audio input's frames per ring, in ringcat's
// frame lines ("<ring> ch <n> audio - size .. p .. pts <ms> ...").
std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> AudioStamps(const std::string &out) {
  std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    char ring[16];
    unsigned chn, size, p, pts;
    if (std::sscanf(line.c_str(), "%15s ch %u audio - size %u p %u pts %u", ring, &chn, &size, &p, &pts) == 5)
      m[ring][chn].push_back(pts);
  }
  return m;
}

// The end of a long output (its summary).
std::string LastLines(const std::string &out) { return out.size() > 4000 ? out.substr(out.size() - 4000) : out; }

using EncRings = VigilOnTempRoot;

TEST_F(EncRings, EveryChannelStreamsIntoItsRingAtTheSettingsRatesAndSavedStreamsDecode) {
  ASSERT_TRUE(StartVigil());
  // The encoder's clips are coded while the first streams already run:
  // wait until every stream of both rings delivers before measuring.
  ASSERT_TRUE(WaitFor(
      [&] {
        ChildProcess warm;
        if (!warm.Start("ringcat", {"--root", root.dir, "--seconds", "1", "--quiet"}, root.dir + "/warm.out") ||
            !warm.Wait(kWaitContentMs))
          return false;
        auto w = ParseSummary(warm.Output());
        if (w["record"].video.size() < 16 || w["net"].video.size() < 16) return false;
        for (const char *ring : {"record", "net"})
          for (const auto &[chn, c] : w[ring].video)
            if (c.frames < 2) return false;
        return true;
      },
      kWarmLimitMs));
  // The settings' rates, as the encoder codes them: main streams level 5
  // (25 frames/s PAL, an I-frame every 25), second streams level 3 (6
  // frames/s, an I-frame every 18); the audio inputs 320 samples of 8000 Hz
  // a frame, 25 frames/s.
  std::string reply;
  ASSERT_EQ(Console_Send("encoder", reply), 1) << reply;
  int main_streams = 0, second_streams = 0;
  static const std::regex kChannel("chn (\\d+) h264 \\d+x\\d+ fps (\\d+) gop (\\d+)");
  for (std::sregex_iterator i(reply.begin(), reply.end(), kChannel), end; i != end; ++i) {
    const int chn = std::stoi((*i)[1]);
    const std::string rate = (*i)[2].str() + "/" + (*i)[3].str();
    EXPECT_EQ(rate, chn < 16 ? "25/25" : "6/18") << "encoder channel " << chn;
    (chn < 16 ? main_streams : second_streams)++;
  }
  EXPECT_EQ(main_streams, 16) << reply;
  EXPECT_EQ(second_streams, 16) << reply;
  int inputs = 0;
  for (const std::string &l : Event_ReadLines("mpp"))
    if (l.rfind("AI_SetPubAttr ", 0) == 0) {
      inputs++;
      EXPECT_NE(l.find(" rate=8000 ptnum=320 "), std::string::npos) << l;
    }
  EXPECT_GE(inputs, 1);

  // ringcat reads every ring until the record ring has gone round twice
  // since it began (as the test sees the ring's write position).
  const std::string save = root.dir + "/saved";
  std::filesystem::create_directories(save);
  ChildProcess cat;
  ASSERT_TRUE(cat.Start("ringcat", {"--root", root.dir, "--seconds", "600", "--save", save},
                        root.dir + "/ringcat.out"));
  ASSERT_TRUE(WaitFor([&] { return cat.Output().find("\nrecord ch ") != std::string::npos; }, kWaitContentMs))
      << "ringcat reads nothing";
  ShmRingReader ring;
  ASSERT_EQ(ShmRing_ReaderAttach(&ring, SHM_RING_RECORD, ShmRingCarries{16, 0, 4}), 1);
  uint32_t at = 0, wraps = 0;
  ASSERT_TRUE(ShmRing_WriteOffset(&ring, &at));
  const bool went_round = WaitFor(
      [&] {
        uint32_t now = 0;
        if (ShmRing_WriteOffset(&ring, &now) && now < at) wraps++;
        at = now;
        return wraps >= kRecordWraps;
      },
      4 * kWaitContentMs);
  ShmRing_ReaderClose(&ring);
  cat.Signal(SIGTERM);
  ASSERT_TRUE(cat.Wait(kWaitContentMs));
  ASSERT_TRUE(went_round) << wraps << " wraps of the record ring";
  ASSERT_TRUE(WIFEXITED(cat.status) && WEXITSTATUS(cat.status) == 0) << LastLines(cat.Output());
  auto s = ParseSummary(cat.Output());
  ASSERT_EQ(s.count("record"), 1u) << LastLines(cat.Output());

  // Every stream in whole groups of pictures: each frame follows the one
  // before, every group starts with an I-frame.
  for (const RingGop &r : {RingGop{"record", 25}, RingGop{"net", 18}}) {
    const Summary &ring_seen = s[r.ring];
    ASSERT_EQ(ring_seen.video.size(), 16u) << r.ring;
    EXPECT_EQ(ring_seen.resyncs, 0u) << r.ring;
    for (const auto &[chn, c] : ring_seen.video) {
      EXPECT_GE(c.frames, 3u) << r.ring << " channel " << chn;
      EXPECT_EQ(c.gaps, 0u) << r.ring << " channel " << chn;
      EXPECT_GE(c.iframes, c.frames / r.gop) << r.ring << " channel " << chn << ": " << c.frames << " frames";
    }
    ASSERT_EQ(ring_seen.audio.size(), 4u) << r.ring;
    for (const auto &[chn, c] : ring_seen.audio) EXPECT_LT(chn, 4u);
  }
  // The same audio frames in both rings: each input's time stamps where
  // ringcat read both.
  const std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> stamps = AudioStamps(cat.Output());
  for (uint32_t a = 0; a < 4; a++) {
    const std::vector<uint32_t> &rec = stamps.at("record").at(a), &net = stamps.at("net").at(a);
    ASSERT_FALSE(rec.empty() || net.empty()) << a;
    const uint32_t from = std::max(rec.front(), net.front()), to = std::min(rec.back(), net.back());
    auto within = [&](const std::vector<uint32_t> &v) {
      std::vector<uint32_t> out;
      for (uint32_t t : v)
        if (t >= from && t <= to) out.push_back(t);
      return out;
    };
    EXPECT_EQ(within(rec), within(net)) << "audio input " << a + 1;
    EXPECT_FALSE(within(rec).empty()) << "audio input " << a + 1;
  }
  // Line-in only in the talk ring, only there.
  ASSERT_EQ(s["audio"].audio.size(), 1u);
  EXPECT_EQ(s["audio"].audio.begin()->first, 4u);
  EXPECT_TRUE(s["audio"].video.empty());
  // ringcat saw the record ring wrap, and read on across it.
  EXPECT_GE(s["record"].wraps, 1u);

  // Saved streams: decodable at the picture size, every saved frame counted.
  const std::string probe = "/usr/bin/ffprobe", ffmpeg = "/usr/bin/ffmpeg";
  if (access(probe.c_str(), X_OK) != 0) GTEST_SKIP() << "ffprobe not installed";
  for (uint32_t chn : {0u, 7u, 15u}) {
    char name[32];
    std::snprintf(name, sizeof name, "/record_ch%02u.h264", chn);
    const std::string file = save + name, out = root.dir + "/probe.out";
    ASSERT_EQ(RunProgram({probe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height,nb_read_frames", "-of", "csv=p=0", file},
                         out),
              0)
        << ReadFileBytes(out);
    std::string want = "352,288," + std::to_string(s["record"].video[chn].saved) + "\n";
    EXPECT_EQ(ReadFileBytes(out), want) << file;
    if (access(ffmpeg.c_str(), X_OK) == 0) {
      EXPECT_EQ(RunProgram({ffmpeg, "-nostdin", "-v", "error", "-f", "h264", "-i", file, "-f", "null", "-"}, out), 0);
      EXPECT_EQ(ReadFileBytes(out), "") << file;
    }
  }
}

}  // namespace
