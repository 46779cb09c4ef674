// ringcat: follows a recorder's frame rings from outside, as the network
// daemon does (the common bounded reader, semaphore only for pWrite), and
// prints every frame (ring, channel, type, size, p_count, time stamps, size code) or
// saves each channel's video as an H.264 elementary stream.
// A single-threaded program; it only reads the rings and never locks them
// longer than one read of pWrite.
//
//   ringcat --root DIR [--ring record|net|audio|all] [--seconds N]
//           [--count N] [--save DIR] [--quiet] [--channels N] [--audio N]
//
// Saved files: DIR/record_chNN.h264 (main streams) and DIR/net_chNN.h264
// (second streams), each starting at the channel's first I-frame; a gap in
// p_count stops a channel's file until its next I-frame, so every file
// decodes. At the end one "summary" line per ring and channel (span_ms: from
// the first to the last frame's time stamp).
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "common/cli_args.h"
#include "common/devinfo.h"
#include "common/shm_ring.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace {

constexpr int kIdlePauseMs = 2;

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop.store(true); }

struct ChannelState {
  uint64_t frames = 0;   // video or audio frames seen
  uint64_t iframes = 0;  // I-frames
  uint64_t gaps = 0;     // P-frames whose p_count did not follow
  uint64_t bytes = 0;
  uint64_t saved = 0;    // frames written to the file
  int last_p = -1;       // p_count of the previous frame, -1 none
  uint32_t first_pts = 0, last_pts = 0;  // time stamps of the first and last frame, ms
  bool in_sequence = false;  // saving: from an I-frame without a gap since
  FILE *file = nullptr;
};

struct RingView {
  const char *name = "";
  ShmRingId id = SHM_RING_RECORD;
  ShmRingReader reader{};
  bool open = false;
  uint64_t wraps = 0;     // times an item started before the previous one
  uint64_t resyncs = 0;
  const uint8_t *last_item = nullptr;
  std::map<uint32_t, ChannelState> video, audio;
};

struct Options {
  std::string ring = "all";
  std::string save_dir;
  int64_t seconds = -1;
  int64_t count = -1;
  bool quiet = false;
  uint32_t channels = DEVINFO_VIDEO_IN_NUM;
  uint32_t audio = DEVINFO_AUDIO_IN_NUM;
};

constexpr CliOption kOptions[] = {{"--root", 1},    {"--ring", 1},    {"--save", 1},
                                  {"--seconds", 1}, {"--count", 1},   {"--quiet", 0},
                                  {"--channels", 1}, {"--audio", 1}};
constexpr CliDesc kCli = Cli_Spec(
    "usage: ringcat --root DIR [--ring record|net|audio|all] [--seconds N] [--count N]\n"
    "               [--save DIR] [--quiet] [--channels N] [--audio N]\n",
    kOptions, 0, 0);

bool ParseNumber(const char *text, int64_t max, int64_t *out) {
  char *end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (!end || *end != '\0' || v < 0 || v > max) return false;
  *out = v;
  return true;
}

int ParseOptions(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    int64_t v = 0;
    if (a == "--quiet") {
      o->quiet = true;
    } else if (Cli_Value(argc, argv, &i, "--root")) {
      // taken by Root_Init
    } else if (!next) {
      return 0;
    } else if (a == "--ring") {
      o->ring = argv[++i];
    } else if (a == "--save") {
      o->save_dir = argv[++i];
    } else if (a == "--seconds" && ParseNumber(next, 86400, &v)) {
      o->seconds = v;
      i++;
    } else if (a == "--count" && ParseNumber(next, INT64_MAX, &v)) {
      o->count = v;
      i++;
    } else if (a == "--channels" && ParseNumber(next, 64, &v)) {
      o->channels = (uint32_t)v;
      i++;
    } else if (a == "--audio" && ParseNumber(next, 64, &v)) {
      o->audio = (uint32_t)v;
      i++;
    } else {
      return 0;
    }
  }
  return o->ring == "all" || o->ring == "record" || o->ring == "net" || o->ring == "audio";
}

void SaveVideo(const Options &o, RingView &v, uint32_t chn, ChannelState &c, const ShmItem &it) {
  const bool iframe = it.head.frame_type == I_PICTURE;
  if (iframe) c.in_sequence = true;
  if (!c.in_sequence) return;
  if (!c.file) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s_ch%02u.h264", v.id == SHM_RING_RECORD ? "record" : "net", chn);
    std::string path = o.save_dir + name;
    c.file = std::fopen(path.c_str(), "wb");
    if (!c.file) {
      std::fprintf(stderr, "ringcat: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      c.in_sequence = false;
      return;
    }
  }
  if (std::fwrite(it.payload, 1, it.head.len, c.file) != it.head.len) {
    std::fprintf(stderr, "ringcat: write failed for channel %u\n", chn);
    c.in_sequence = false;
    return;
  }
  c.saved++;
}

void Take(const Options &o, RingView &v, const ShmItem &it) {
  if (v.last_item && it.item < v.last_item) v.wraps++;
  v.last_item = it.item;
  const PesHeader &h = it.head;
  const bool video = h.data_type == PES_DATA_VIDEO;
  ChannelState &c = video ? v.video[h.channel_id] : v.audio[h.channel_id];
  if (c.frames == 0) c.first_pts = h.pts;
  c.last_pts = h.pts;
  c.frames++;
  c.bytes += h.len;
  if (video) {
    if (h.frame_type == I_PICTURE) {
      c.iframes++;
    } else if (c.last_p >= 0 && h.p_count != (uint8_t)(c.last_p + 1)) {
      c.gaps++;
      c.in_sequence = false;  // undecodable up to the next I-frame
    }
    c.last_p = h.p_count;
    if (!o.save_dir.empty() && v.id != SHM_RING_AUDIO) SaveVideo(o, v, h.channel_id, c, it);
  }
  if (!o.quiet) {
    std::printf("%s ch %u %s %s size %u p %u pts %u time %u res %u\n", v.name, h.channel_id,
                video ? "video" : "audio", video ? (h.frame_type == I_PICTURE ? "I" : "P") : "-", h.len,
                h.p_count, h.pts, h.time, (unsigned)h.resolution);
  }
}

void Summary(const RingView &v, int64_t elapsed_ms) {
  if (!v.open) return;
  std::printf("summary %s wraps %llu resyncs %llu ms %lld\n", v.name, (unsigned long long)v.wraps,
              (unsigned long long)v.resyncs, (long long)elapsed_ms);
  for (const auto &[chn, c] : v.video) {
    std::printf("summary %s video ch %u frames %llu I %llu gaps %llu bytes %llu saved %llu span_ms %u\n",
                v.name, chn, (unsigned long long)c.frames, (unsigned long long)c.iframes,
                (unsigned long long)c.gaps, (unsigned long long)c.bytes, (unsigned long long)c.saved,
                c.last_pts - c.first_pts);
  }
  for (const auto &[chn, c] : v.audio) {
    std::printf("summary %s audio ch %u frames %llu bytes %llu span_ms %u\n", v.name, chn,
                (unsigned long long)c.frames, (unsigned long long)c.bytes, c.last_pts - c.first_pts);
  }
}

}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  Options o;
  if (!ParseOptions(argc, argv, &o)) return Cli_Usage(kCli);  // before the root is created
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "ringcat: data root cannot be used\n");
    return 2;
  }
  RingView rings[SHM_RING_COUNT];
  const char *const names[SHM_RING_COUNT] = {"record", "net", "audio"};
  for (int r = 0; r < SHM_RING_COUNT; r++) {
    rings[r].name = names[r];
    rings[r].id = (ShmRingId)r;
  }
  const ShmRingCarries stream_carries{o.channels, 0, o.audio};
  const ShmRingCarries talk_carries{0, o.audio, 1};
  int open = 0;
  for (RingView &v : rings) {
    if (o.ring != "all" && o.ring != v.name) continue;
    v.open = ShmRing_ReaderAttach(&v.reader, v.id, v.id == SHM_RING_AUDIO ? talk_carries : stream_carries) == 1;
    if (!v.open) {
      std::fprintf(stderr, "ringcat: ring %s not found under %s\n", v.name, Root_Dir().c_str());
    } else {
      open++;
    }
  }
  if (open == 0) return 1;
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  const int64_t start = Clock_MonoMs();
  int64_t taken = 0;
  int rc = 0;
  while (!g_stop.load()) {
    if (o.seconds >= 0 && Clock_MonoMs() - start >= o.seconds * 1000) break;
    if (o.count >= 0 && taken >= o.count) break;
    bool any = false;
    for (RingView &v : rings) {
      if (!v.open) continue;
      ShmItem it;
      int r = ShmRing_Next(&v.reader, &it);
      if (r == SHM_READ_ITEM) {
        Take(o, v, it);
        taken++;
        any = true;
      } else if (r == SHM_READ_RESYNC) {
        v.resyncs++;
        v.last_item = nullptr;
        for (auto &[chn, c] : v.video) c.in_sequence = false;  // streams restart at an I-frame
        any = true;
      } else if (r == SHM_READ_ERROR) {
        std::fprintf(stderr, "ringcat: ring %s unreadable\n", v.name);
        g_stop.store(true);
        rc = 1;
      }
    }
    if (!any) Clock_SleepMs(kIdlePauseMs);
  }
  const int64_t elapsed = Clock_MonoMs() - start;
  for (RingView &v : rings) {
    Summary(v, elapsed);
    for (auto &[chn, c] : v.video) {
      if (c.file && std::fclose(c.file) != 0) rc = 1;
    }
    ShmRing_ReaderClose(&v.reader);
  }
  return rc;
}
