// The running recorder's frame rings seen from another process, through the
// ringcat tool (the common bounded reader, as the network daemon reads):
// every channel's main stream in the record ring and second stream in the
// network ring at the rates of the settings, audio in both rings, line-in
// in the talk ring, the record ring wrapping, and saved streams that an
// independent decoder (ffprobe/ffmpeg, when installed) takes without error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/root.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

extern char **environ;

namespace {

// Long enough for a whole GOP of every stream even at three quarters of its
// rate (the least the rate checks below take): 18 second-stream frames.
constexpr int kSeconds = 5;
constexpr int kWarmLimitMs = 30000;

struct Counts {
  uint64_t frames = 0, iframes = 0, gaps = 0, saved = 0;
  uint32_t span_ms = 0;  // first to last frame's time stamp
  // Frames per second between the first and the last frame (streams start
  // at different moments while the encoder warms up).
  double Rate() const { return span_ms ? (double)(frames - 1) * 1000.0 / span_ms : 0.0; }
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


using EncRings = VigilOnTempRoot;

TEST_F(EncRings, EveryChannelStreamsIntoItsRingAtTheSettingsRatesAndSavedStreamsDecode) {
  ASSERT_TRUE(StartVigil());
  // The encoder's clips are coded while the first streams already run:
  // wait until every stream of both rings delivers before measuring.
  ASSERT_TRUE(WaitFor(
      [&] {
        ChildProcess warm;
        if (!warm.Start("ringcat", {"--root", root.dir, "--seconds", "1", "--quiet"}, root.dir + "/warm.out") ||
            !warm.Wait(10000))
          return false;
        auto w = ParseSummary(warm.Output());
        if (w["record"].video.size() < 16 || w["net"].video.size() < 16) return false;
        for (const char *ring : {"record", "net"})
          for (const auto &[chn, c] : w[ring].video)
            if (c.frames < 2) return false;
        return true;
      },
      kWarmLimitMs));
  const std::string save = root.dir + "/saved";
  std::filesystem::create_directories(save);
  ChildProcess cat;
  ASSERT_TRUE(cat.Start("ringcat", {"--root", root.dir, "--seconds", std::to_string(kSeconds), "--quiet",
                                    "--save", save},
                        root.dir + "/ringcat.out"));
  ASSERT_TRUE(cat.Wait(kSeconds * 1000 + 10000));
  ASSERT_TRUE(WIFEXITED(cat.status) && WEXITSTATUS(cat.status) == 0) << cat.Output();
  auto s = ParseSummary(cat.Output());
  ASSERT_EQ(s.count("record"), 1u) << cat.Output();
  const double secs = (double)s["record"].ms / 1000.0;
  ASSERT_GT(secs, kSeconds - 0.5);

  // Factory settings: main streams level 5 (25 frames/s PAL, an I-frame
  // every 25), second streams level 3 (6 frames/s, an I-frame every 18); the
  // four audio inputs 25 frames/s. The encoder counts its GOP in frames: a
  // starved encoder codes fewer frames in the window, not fewer I-frames
  // among them, so every GOP of consecutive frames holds one.
  struct RingRate {
    const char *ring;
    double fps;
    uint64_t gop;
  };
  for (const RingRate &r : {RingRate{"record", 25.0, 25}, RingRate{"net", 6.0, 18}}) {
    const Summary &ring = s[r.ring];
    ASSERT_EQ(ring.video.size(), 16u) << r.ring << "\n" << cat.Output();
    EXPECT_EQ(ring.resyncs, 0u) << r.ring;
    for (const auto &[chn, c] : ring.video) {
      EXPECT_GE(c.frames, 3u) << r.ring << " channel " << chn;
      EXPECT_NEAR(c.Rate(), r.fps, r.fps * 0.25) << r.ring << " channel " << chn;
      EXPECT_EQ(c.gaps, 0u) << r.ring << " channel " << chn;
      EXPECT_GE(c.iframes, c.frames / r.gop) << r.ring << " channel " << chn << ": " << c.frames << " frames";
    }
    ASSERT_EQ(ring.audio.size(), 4u) << r.ring;
    for (const auto &[chn, c] : ring.audio) {
      EXPECT_LT(chn, 4u);
      EXPECT_NEAR(c.Rate(), 25.0, 6.0) << r.ring << " audio " << chn;
    }
  }
  for (uint32_t a = 0; a < 4; a++) {
    EXPECT_NEAR((double)s["record"].audio[a].frames, (double)s["net"].audio[a].frames, 2.0) << a;
  }
  // Line-in only in the talk ring, only there.
  ASSERT_EQ(s["audio"].audio.size(), 1u);
  EXPECT_EQ(s["audio"].audio.begin()->first, 4u);
  EXPECT_TRUE(s["audio"].video.empty());
  // About 1.5 MB/s of main streams: the 3 MiB record ring wraps within the run.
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
