// recordcpubench: what the record thread costs per recorded channel. On a
// temporary data root it runs the real record writer on the record ring and
// feeds the ring in real time as the encoder does: 16 D1 main streams at 25
// frames/s (GOP 25) and 4 audio inputs, waking the ring's readers per item.
// Phases record 0, 4, 8 and 16 of the channels; for each it prints the
// record thread's CPU as a share of one core, per recorded channel, and
// beside it the CPU of one plain thread that writes the same frames to a file
// at the same pace (the floor of the disk writes alone), measured in the
// same run.
//   recordcpubench [--seconds N]   (per phase, 1-60, default 10)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/pes_header.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "tools/tool_recorder.h"

namespace {

constexpr int kMaxSeconds = 60;
constexpr uint32_t kChannels = 16;
constexpr uint32_t kAudioInputs = 4;
constexpr int kFps = 25;
constexpr int kGop = 25;
constexpr uint32_t kIFrameBytes = 40000;  // D1 at about 2 Mbit/s
constexpr uint32_t kPFrameBytes = 8750;
constexpr uint32_t kAudioBytes = 168;
constexpr int kTickMs = 1000 / kFps;
constexpr int kSettleMs = 1500;           // a phase's file is open and running before it counts

// Run time of a thread of this process in ns (the scheduler's own count).
uint64_t ThreadRunNs(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  uint64_t ns = 0;
  f >> ns;
  return ns;
}

pid_t ThreadByName(const char *name) {
  std::error_code ec;
  for (const auto &d : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream f(d.path() / "comm");
    std::string comm;
    std::getline(f, comm);
    if (comm == name) return (pid_t)std::atoi(d.path().filename().c_str());
  }
  return 0;
}

// Frame k of a channel's group.
uint32_t FrameBytes(int k) { return k % kGop == 0 ? kIFrameBytes : kPFrameBytes; }

// The encoder's side: every channel's frame and every audio input's frame
// each tick, each item waking its readers.
void pthread_feed(const std::atomic<bool> *run) {
  std::vector<uint8_t> data(kIFrameBytes, 0x5A);
  const int64_t t0 = Clock_MonoMs();
  for (int64_t tick = 0; run->load(); tick++) {
    const int k = (int)(tick % kGop);
    for (uint32_t c = 0; c < kChannels; c++) {
      PesHeader h{};
      h.channel_id = c;
      h.media_type = PES_MEDIA_VIDEO;
      h.data_type = PES_DATA_VIDEO;
      h.frame_type = k == 0 ? I_PICTURE : P_PICTURE;
      h.p_count = (uint8_t)k;
      h.time = (uint32_t)Clock_WallNow();
      h.len = FrameBytes(k);
      const ShmChunk part{data.data(), h.len};
      (void)Enc_WriteRecordShm(ENC_KIND_VIDEO, h, &part, 1);
    }
    for (uint32_t a = 0; a < kAudioInputs; a++) {
      PesHeader h{};
      h.channel_id = a;
      h.media_type = PES_MEDIA_AUDIO;
      h.data_type = PES_DATA_AUDIO;
      h.frame_type = PES_AUDIO_FRAME_TYPE;
      h.len = kAudioBytes;
      const ShmChunk part{data.data(), h.len};
      (void)Enc_WriteRecordShm(ENC_KIND_AUDIO, h, &part, 1);
    }
    const int64_t due = t0 + (tick + 1) * kTickMs;
    const int64_t now = Clock_MonoMs();
    if (due > now) Clock_SleepMs(due - now);
  }
}

// The floor: one thread appending the frames of `channels` channels to a
// file at the same pace; its run time in ns over `ms`.
uint64_t PlainWriterNs(const std::string &dir, uint32_t channels, int ms) {
  const std::string path = dir + "/recordcpubench.plain";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  std::vector<uint8_t> data(PES_HEADER_SIZE + kIFrameBytes, 0x5A);
  uint64_t ns = 0;
  std::thread t([&] {
    const pid_t tid = (pid_t)gettid();
    const uint64_t n0 = ThreadRunNs(tid);
    const int64_t t0 = Clock_MonoMs();
    off_t at = 0;
    for (int64_t tick = 0; Clock_MonoMs() - t0 < ms; tick++) {
      for (uint32_t c = 0; c < channels; c++) {
        const size_t len = PES_HEADER_SIZE + FrameBytes((int)(tick % kGop));
        if (pwrite(fd, data.data(), len, at) == (ssize_t)len) at += (off_t)len;
      }
      const int64_t due = t0 + (tick + 1) * kTickMs;
      const int64_t now = Clock_MonoMs();
      if (due > now) Clock_SleepMs(due - now);
    }
    ns = ThreadRunNs(tid) - n0;
  });
  t.join();
  close(fd);
  unlink(path.c_str());
  return ns;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--seconds", 1}};
  static const std::string usage = "usage: recordcpubench [--seconds 1-" + std::to_string(kMaxSeconds) + "]\n";
  const CliDesc cli = Cli_Spec(usage.c_str(), kOptions, 0, 0);
  Cli_Check(argc, argv, cli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int seconds = 10;
  for (int i = 1; i < argc; i++) {
    const char *text = Cli_Value(argc, argv, &i, "--seconds");
    char *end = nullptr;
    const long v = text ? std::strtol(text, &end, 10) : 0;
    if (!text || !end || *end != 0 || v < 1 || v > kMaxSeconds) return Cli_Usage(cli);
    seconds = (int)v;
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/recordcpubench.XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data()) || !Root_InitAt(dir.data()) || !ToolRecorder_SetUp(kChannels, kAudioInputs)) {
    std::fprintf(stderr, "recordcpubench: recorder set-up failed\n");
    return 2;
  }
  const pid_t writer = ThreadByName("pthread_record");
  if (!writer) {
    std::fprintf(stderr, "recordcpubench: no record thread\n");
    return 2;
  }
  std::atomic<bool> run{true};
  std::thread feed(pthread_feed, &run);
  std::printf("recordcpubench: %d s per phase; ring fed with %u D1 streams (I %u / P %u bytes, "
              "GOP %d, %d frames/s) and %u audio inputs\n",
              seconds, kChannels, kIFrameBytes, kPFrameBytes, kGop, kFps, kAudioInputs);
  std::printf("%-10s %14s %14s %14s %14s %10s\n", "recorded", "record thread", "per channel",
              "plain writes", "per channel", "frames/s");
  int rc = 0;
  for (uint32_t channels : {0u, 4u, 8u, 16u}) {
    ToolRecorder_Record(channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1);
    Clock_SleepMs(kSettleMs);
    const uint64_t frames0 = Record_GetStats().frames_written;
    const uint64_t n0 = ThreadRunNs(writer);
    const int64_t t0 = Clock_MonoMs();
    Clock_SleepMs((int64_t)seconds * 1000);
    const double ms = (double)(Clock_MonoMs() - t0);
    const double cpu = (double)(ThreadRunNs(writer) - n0) / 1e4 / ms;  // % of one core
    const double fps = (double)(Record_GetStats().frames_written - frames0) * 1000.0 / ms;
    const double floor = (double)PlainWriterNs(Root_Path("/hdda"), channels, seconds * 1000) / 1e4 /
                         ((double)seconds * 1000.0);
    if (channels == 0) {
      std::printf("%-10u %13.3f%% %14s %13.3f%% %14s %10.1f\n", channels, cpu, "-", floor, "-", fps);
    } else {
      std::printf("%-10u %13.3f%% %13.3f%% %13.3f%% %13.3f%% %10.1f\n", channels, cpu,
                  cpu / channels, floor, floor / channels, fps);
      if (fps < channels * kFps * 0.95) rc = 3;  // the writer did not keep up
    }
  }
  run = false;
  feed.join();
  Thread_RequestStop();
  if (!Thread_WaitStopped(5000)) std::fprintf(stderr, "recordcpubench: writer did not stop\n");
  std::error_code ec;
  std::filesystem::remove_all(dir.data(), ec);
  std::fflush(stdout);
  _exit(rc);
}
