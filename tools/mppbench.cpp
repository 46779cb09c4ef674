// mppbench: cost of the simulated video encoder. Sets up sixteen cameras
// with a D1 main stream (25 frames/s, 2048 kbit/s) and a CIF second stream
// (6 frames/s, 184 kbit/s) each, fetches every stream as the recorder's
// encoder thread does, and prints the processor time per channel and the
// frames per second, first with all streams replayed from their clips, then
// with camera 1 coded live; last the decoder: frames per second of one D1
// stream decoded by a video decoder channel with no window pacing it.
// Usage: mppbench [seconds per phase, default 5]. Works in a temporary data
// root that it removes at the end.
#include <sys/select.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "platform/clock.h"
#include "platform/mpp_sim.h"
#include "platform/mpp_vdec.h"
#include "platform/mpp_video_api.h"
#include "platform/root.h"

namespace {

// Builds the encoder pipeline once and measures it twice from outside. main brings up capture and
// all encoder channels, then starts one consumer thread that drains every stream into shared
// atomic counters. Each phase is the difference between two snapshots of those counters and of the
// process clock, so nothing is reset between phases. The consumer must have ended before the
// decoder phase, because that phase fetches camera 1's stream itself to get its input.
constexpr int kCams = 16;
// Both the encoder channels and the counters are laid out with main streams at 0-15 and second
// streams at 16-31, so the third camera (index 2) has 2 and 18.
constexpr int kStreams = 2 * kCams;

// Running totals per encoder channel, written by the consumer thread while main reads them, hence
// atomic. They only grow; a phase's share comes from subtracting two Samples.
struct Counters {
  std::atomic<uint64_t> frames[kStreams];
  std::atomic<uint64_t> bytes[kStreams];
};
Counters g_count;
std::atomic<bool> g_stop{false};
std::atomic<int64_t> g_consumer_cpu_ns{0};

// The clock id decides whose time is counted: the process clock sums all threads, the thread clock
// covers just the caller. The cast comes before the multiplication so that it is done in 64 bits.
int64_t CpuNs(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

bool Check(HI_S32 r, const char *what) {
  if (r == HI_SUCCESS) return true;
  std::fprintf(stderr, "mppbench: %s failed 0x%x\n", what, (unsigned)r);
  return false;
}

// The buffer pools are set up before the system, and the system before any capture device; main
// shuts down in the reverse order. The first failing call ends the set-up.
bool StartSystem() {
  VB_CONF_S vb{};
  vb.astCommPool[0] = {608256, 4 * kCams};
  vb.astCommPool[1] = {331776, 7 * kCams};
  MPP_SYS_CONF_S sys{16};
  if (!Check(HI_MPI_VB_SetConf(&vb), "VB_SetConf") || !Check(HI_MPI_VB_Init(), "VB_Init") ||
      !Check(HI_MPI_SYS_SetConf(&sys), "SYS_SetConf") || !Check(HI_MPI_SYS_Init(), "SYS_Init")) {
    return false;
  }
  // Four devices of four channels give the sixteen cameras, numbered dev * 4 + chn; CreateStream's
  // input binding relies on the same numbering.
  for (int dev = 0; dev < kCams / 4; dev++) {
    VI_PUB_ATTR_S pub{VI_MODE_BT656, VI_WORK_MODE_4D1, VIDEO_ENCODING_MODE_PAL};
    if (!Check(HI_MPI_VI_SetPubAttr(dev, &pub), "VI_SetPubAttr") || !Check(HI_MPI_VI_Enable(dev), "VI_Enable")) {
      return false;
    }
    for (int chn = 0; chn < 4; chn++) {
      VI_CHN_ATTR_S a{RECT_S{8, 0, 704, 288}, VI_CAPSEL_BOTH, HI_FALSE, HI_FALSE, HI_FALSE,
                      PIXEL_FORMAT_YUV_SEMIPLANAR_420};
      if (!Check(HI_MPI_VI_SetChnAttr(dev, chn, &a), "VI_SetChnAttr") ||
          !Check(HI_MPI_VI_EnableChn(dev, chn), "VI_EnableChn")) {
        return false;
      }
    }
  }
  return true;
}

// A camera's main stream must be created before its second one: only the main call makes the
// group, and the second stream registers in that existing group. Binding the group to its capture
// channel is likewise done once, by the main call.
bool CreateStream(int grp, int chn, uint32_t w, uint32_t h, uint32_t fps, uint32_t gop, uint32_t kbps,
                  bool main_stream) {
  VENC_ATTR_H264_S a = VencSim_H264Attr(w, h, fps, gop, kbps, main_stream);
  VENC_CHN_ATTR_S ca{PT_H264, &a};
  if (main_stream && !Check(HI_MPI_VENC_CreateGroup(grp), "VENC_CreateGroup")) return false;
  if (!Check(HI_MPI_VENC_CreateChn(chn, &ca, nullptr), "VENC_CreateChn") ||
      !Check(HI_MPI_VENC_RegisterChn(grp, chn), "VENC_RegisterChn") ||
      !Check(HI_MPI_VENC_StartRecvPic(chn), "VENC_StartRecvPic")) {
    return false;
  }
  // Undoes the camera numbering: group 5 is bound to device 1, channel 1.
  return !main_stream || Check(HI_MPI_VENC_BindInput(grp, grp / 4, grp % 4), "VENC_BindInput");
}

// The recorder's encoder loop: wait on all descriptors, fetch one stream per
// ready channel, release it.
void Consume() {
  std::vector<VENC_PACK_S> packs(128);
  int fds[kStreams];
  for (int c = 0; c < kStreams; c++) fds[c] = HI_MPI_VENC_GetFd(c);
  while (!g_stop.load()) {
    // select overwrites the set with the ready descriptors and may change the timeout, so both are
    // built anew on each pass.
    fd_set set;
    FD_ZERO(&set);
    int maxfd = 0;
    for (int fd : fds) {
      FD_SET(fd, &set);
      maxfd = std::max(maxfd, fd);
    }
    // The 5 ms limit also bounds how long an idle loop takes to notice g_stop.
    struct timeval tv{0, 5000};
    if (select(maxfd + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
    for (int c = 0; c < kStreams; c++) {
      if (!FD_ISSET(fds[c], &set)) continue;
      VENC_CHN_STAT_S st;
      if (HI_MPI_VENC_Query(c, &st) != HI_SUCCESS || st.u32CurPacks == 0) continue;
      VENC_STREAM_S s{packs.data(), st.u32CurPacks, 0};
      if (HI_MPI_VENC_GetStream(c, &s, HI_TRUE) != HI_SUCCESS) continue;
      uint64_t n = 0;
      // A pack may lie in two pieces where it wraps round the end of the stream buffer, so both
      // lengths count.
      for (uint32_t i = 0; i < s.u32PackCount; i++) n += packs[i].u32Len[0] + packs[i].u32Len[1];
      g_count.frames[c].fetch_add(1);
      g_count.bytes[c].fetch_add(n);
      HI_MPI_VENC_ReleaseStream(c, &s);
    }
  }
  g_consumer_cpu_ns.store(CpuNs(CLOCK_THREAD_CPUTIME_ID));
}

struct Sample {
  int64_t wall_ms, cpu_ns;
  uint64_t frames[kStreams], bytes[kStreams];
};

// The consumer keeps running while the counters are read, so the values are not one exact instant;
// over a whole phase the difference is tiny.
Sample Take() {
  Sample s;
  s.wall_ms = Clock_MonoMs();
  s.cpu_ns = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
  for (int c = 0; c < kStreams; c++) {
    s.frames[c] = g_count.frames[c].load();
    s.bytes[c] = g_count.bytes[c].load();
  }
  return s;
}

// Processor share over the phase, in percent of one core.
double Report(const char *name, const Sample &a, const Sample &b, int cam_of_interest) {
  double secs = (b.wall_ms - a.wall_ms) / 1000.0;
  // CPU seconds over wall seconds: 2.5e9 ns in 5 s gives 50%. Several busy threads can take it
  // above 100%.
  double cpu = (b.cpu_ns - a.cpu_ns) / 1e9 / secs * 100.0;
  uint64_t main_f = 0, minor_f = 0, main_b = 0, minor_b = 0;
  for (int c = 0; c < kCams; c++) {
    main_f += b.frames[c] - a.frames[c];
    main_b += b.bytes[c] - a.bytes[c];
    minor_f += b.frames[kCams + c] - a.frames[kCams + c];
    minor_b += b.bytes[kCams + c] - a.bytes[kCams + c];
  }
  std::printf("%s (%.1f s)\n", name, secs);
  std::printf("  processor: %.1f%% of one core in all, %.2f%% per camera, %.2f%% per stream\n", cpu,
              cpu / kCams, cpu / kStreams);
  std::printf("  main streams:   %.1f frames/s in all, %.1f per camera, %.0f kbit/s per camera\n",
              main_f / secs, main_f / secs / kCams, main_b * 8 / secs / 1000 / kCams);
  std::printf("  second streams: %.1f frames/s in all, %.1f per camera, %.0f kbit/s per camera\n",
              minor_f / secs, minor_f / secs / kCams, minor_b * 8 / secs / 1000 / kCams);
  // A negative index leaves this line out. Rates are bytes * 8 / seconds / 1000: 1,280,000 bytes
  // in 5 s are 2048 kbit/s.
  if (cam_of_interest >= 0) {
    int m = cam_of_interest, s = kCams + cam_of_interest;
    std::printf("  camera %d: main %.1f frames/s %.0f kbit/s, second %.1f frames/s %.0f kbit/s\n", m + 1,
                (b.frames[m] - a.frames[m]) / secs, (b.bytes[m] - a.bytes[m]) * 8 / secs / 1000,
                (b.frames[s] - a.frames[s]) / secs, (b.bytes[s] - a.bytes[s]) * 8 / secs / 1000);
  }
  return cpu;
}

// Access units of encoder channel chn from its next I-frame on.
std::vector<std::vector<uint8_t>> FetchUnits(int chn, int count) {
  std::vector<std::vector<uint8_t>> out;
  std::vector<VENC_PACK_S> packs(128);
  int fd = HI_MPI_VENC_GetFd(chn);
  // After 20 s the units gathered so far are returned, so the caller has to check how many it got.
  int64_t deadline = Clock_MonoMs() + 20000;
  while ((int)out.size() < count && Clock_MonoMs() < deadline) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv{0, 100000};
    if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
    VENC_CHN_STAT_S st;
    if (HI_MPI_VENC_Query(chn, &st) != HI_SUCCESS || st.u32CurPacks == 0) continue;
    VENC_STREAM_S s{packs.data(), st.u32CurPacks, 0};
    if (HI_MPI_VENC_GetStream(chn, &s, HI_TRUE) != HI_SUCCESS) continue;
    // A stream that opens with a sequence parameter set starts at an I-frame. Earlier ones are
    // dropped but still released; once the first unit is kept, all later ones are too.
    bool idr = s.u32PackCount > 0 && packs[0].DataType.enH264EType == H264E_NALU_SPS;
    if (idr || !out.empty()) {
      std::vector<uint8_t> au;
      for (uint32_t i = 0; i < s.u32PackCount; i++) {
        for (int part = 0; part < 2; part++) {
          // The bytes are copied because the encoder's buffer is handed back by the release below.
          au.insert(au.end(), packs[i].pu8Addr[part], packs[i].pu8Addr[part] + packs[i].u32Len[part]);
        }
      }
      out.push_back(std::move(au));
    }
    HI_MPI_VENC_ReleaseStream(chn, &s);
  }
  return out;
}

// Decodes camera 1's D1 stream (two GOPs, looped) on a decoder channel
// bound to no window, so nothing but decoding sets the pace.
void BenchDecoder(int seconds) {
  // 50 units are two GOPs of 25. As the first is an I-frame, the loop can jump from the last unit
  // back to it without a missing reference.
  auto units = FetchUnits(0, 50);
  if (units.size() < 50) {
    std::fprintf(stderr, "mppbench: only %zu units of camera 1\n", units.size());
    return;
  }
  VDEC_ATTR_H264_S h264{5, 704, 576, 2, H264D_MODE_FRAME};
  VDEC_CHN_ATTR_S attr{PT_H264, 704 * 576, &h264};
  if (!Check(HI_MPI_VDEC_CreateChn(0, &attr, nullptr), "VDEC_CreateChn") ||
      !Check(HI_MPI_VDEC_StartRecvStream(0), "VDEC_StartRecvStream")) {
    return;
  }
  VdecSimStats before;
  VdecSim_GetStats(&before);
  int64_t t0 = Clock_MonoMs(), c0 = CpuNs(CLOCK_THREAD_CPUTIME_ID);
  uint64_t sent = 0;
  // The time is checked only between passes of 50 units, so the phase may overrun; the real length
  // is measured again afterwards.
  while (Clock_MonoMs() - t0 < seconds * 1000) {
    for (size_t i = 0; i < units.size(); i++, sent++) {
      // Timestamps step by 40000 microseconds, one frame at 25 frames/s. sent carries on across
      // passes, so the second pass starts at 2,000,000 and time never runs backwards.
      VDEC_STREAM_S s{units[i].data(), (HI_U32)units[i].size(), sent * 40000};
      if (!Check(HI_MPI_VDEC_SendStream(0, &s, HI_IO_BLOCK), "VDEC_SendStream")) return;
    }
  }
  double secs = (Clock_MonoMs() - t0) / 1000.0;
  double cpu = (CpuNs(CLOCK_THREAD_CPUTIME_ID) - c0) / 1e9;
  VdecSimStats after;
  VdecSim_GetStats(&after);
  // The decoder's statistics are running totals, so the phase is the difference. The divisions
  // below use at least 1 in case no picture came out.
  uint64_t pics = after.pictures - before.pictures;
  std::printf("decoder, one D1 stream (%.1f s): %.0f frames/s, %.2f ms per frame (%.2f ms decoding), %llu errors\n",
              secs, pics / secs, cpu * 1000 / (double)std::max<uint64_t>(pics, 1),
              (after.decode_ms - before.decode_ms) / (double)std::max<uint64_t>(pics, 1),
              (unsigned long long)(after.errors - before.errors));
  (void)HI_MPI_VDEC_DestroyChn(0);
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliDesc kCli = Cli_Spec("usage: mppbench [seconds per phase 1-600]\n", 0, 1);
  Cli_Check(argc, argv, kCli);
  // atoi gives 0 for text that is no number, which the range check then refuses.
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (seconds < 1 || seconds > 600) return Cli_Usage(kCli);
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec) / ("mppbench-" + std::to_string(getpid()));
  if (!Root_InitAt(dir.string())) {
    std::fprintf(stderr, "mppbench: cannot create %s\n", dir.c_str());
    return 1;
  }
  VencSim_SetLiveMask(0);
  if (!StartSystem()) return 1;
  int64_t t0 = Clock_MonoMs(), c0 = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
  for (int cam = 0; cam < kCams; cam++) {
    if (!CreateStream(cam, cam, 704, 576, 25, 25, 2048, true) ||
        !CreateStream(cam, kCams + cam, 352, 288, 6, 18, 184, false)) {
      return 1;
    }
  }
  // Started only once all 32 channels exist, because Consume looks up their descriptors a single
  // time at its start.
  std::thread consumer(Consume);
  // A timeout only prints a warning; the measurement goes on.
  if (!VencSim_WaitClipsReady(120000)) {
    std::fprintf(stderr, "mppbench: clips not coded within 120 s\n");
  }
  VencSimStats st;
  VencSim_GetStats(&st);
  // Dividing nanoseconds by 1e7 gives percent-seconds: 3e9 ns over 10 s is 300 / 10 = 30%.
  std::printf("clips: %llu coded in %.2f s after start (%.1f s of coding, %.1f%% of one core), %.1f MiB cached\n",
              (unsigned long long)st.clips_coded, (Clock_MonoMs() - t0) / 1000.0, st.clip_code_ms / 1000.0,
              (CpuNs(CLOCK_PROCESS_CPUTIME_ID) - c0) / 1e7 / ((Clock_MonoMs() - t0) / 1000.0),
              st.clip_bytes / 1048576.0);
  Clock_SleepMs(500);  // let the streams settle
  Sample a = Take();
  Clock_SleepMs(seconds * 1000);
  Sample b = Take();
  double replay = Report("replay, 16 cameras x 2 streams", a, b, 0);
  // Bit 0 stands for camera 1. The pause and the fresh sample keep the switch-over out of both
  // phases.
  VencSim_SetLiveMask(1u);
  Clock_SleepMs(500);
  Sample c = Take();
  Clock_SleepMs(seconds * 1000);
  Sample d = Take();
  double live = Report("camera 1 coded live, the others replayed", c, d, 0);
  std::printf("live coding of one camera (D1 25 + CIF 6 frames/s): %.1f%% of one core\n", live - replay);
  // The consumer is stopped and joined before BenchDecoder, or the two would compete for the
  // streams of channel 0.
  g_stop.store(true);
  consumer.join();
  VencSim_GetStats(&st);
  std::printf("streams held back by full buffers: %llu\n", (unsigned long long)st.frames_stalled);
  BenchDecoder(seconds);
  HI_MPI_SYS_Exit();
  HI_MPI_VB_Exit();
  std::filesystem::remove_all(dir, ec);
  return 0;
}
