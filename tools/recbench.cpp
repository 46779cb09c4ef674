// recbench: the record writer's sustained throughput against the raw
// sequential write speed of the same directory, measured in one run and
// like for like: both timings end once every byte is synced to the disk.
//   recbench [--root DIR] [--mb N] [--rounds R]
// The root (default ./recbench-root) gets the simulated board's disks; the
// writer records 16 channels of synthetic frames (25 frames a second, an
// I-frame a second) fed through the record ring as fast as it takes them,
// while the board clock follows the frames' time, so index blocks close at
// every minute of recorded time as in real recording. The timing ends when
// the writer has closed the file (last block, header, sync). Writer and raw
// take turns, R rounds each (each round's file is removed after it). Prints
// MB/s of each round, the best of both and their ratio, the writer thread's
// CPU time per recorded megabyte, and the index the first file ended up with.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/dvrsetup.h"
#include "common/pes_header.h"
#include "common/record_file.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/media/enc_shm.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/media/pthread_record.h"
#include "tools/thread_cpu.h"
#include "tools/tool_recorder.h"

namespace {

constexpr size_t kChunk = 64 * 1024;        // raw write unit
constexpr uint32_t kIFrameBytes = 40000;    // synthetic I-frame
constexpr uint32_t kPFrameBytes = 8000;     // synthetic P-frame
constexpr int kFps = 25;                    // frames a second per channel
constexpr int kGop = 25;                    // frames per group: an I-frame a second
constexpr int kChannels = 16;
constexpr uint64_t kAheadBytes = 2u << 20;  // fed ahead of the writer at most (the ring holds 3 MB)
constexpr int kFeedPollUs = 200;            // a feeder that is ahead looks again after this
constexpr int64_t kStallMs = 10000;         // no progress for this long: give up
constexpr double kMB = 1024.0 * 1024.0;
constexpr int kMaxRounds = 10;
constexpr time_t kRoundSeconds = 600;       // board time between two rounds' files

double SecondsSince(int64_t start_ms) { return (double)(Clock_MonoMs() - start_ms) / 1000.0; }

// Sequential writes of mb MiB into the record disk, synced inside the timing.
double RawWriteMBps(const std::string &dir, int mb) {
  std::string path = dir + "/recbench.raw";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  std::vector<uint8_t> buf(kChunk, 0x5A);
  int64_t start = Clock_MonoMs();
  size_t total = (size_t)mb << 20;
  for (size_t done = 0; done < total; done += kChunk) {
    if (write(fd, buf.data(), kChunk) != (ssize_t)kChunk) break;
  }
  fdatasync(fd);
  double s = SecondsSince(start);
  close(fd);
  unlink(path.c_str());
  return s > 0 ? (double)mb / s : 0;
}

int SetUpRecorder() {
  if (!ToolRecorder_SetUp(kChannels, 4)) return 0;
  ToolRecorder_Record(0xFFFF);
  return 1;
}

// The writer took nothing for kStallMs: say what it did so far.
double Stalled() {
  RecordStats st = Record_GetStats();
  std::fprintf(stderr, "recbench: the writer stopped taking frames (read %llu, written %llu, refused %llu)\n",
               (unsigned long long)st.items_read, (unsigned long long)st.frames_written,
               (unsigned long long)st.start_refused);
  return 0;
}

// One frame of recorded time `time` (the board clock's, when not given).
int Put(uint32_t ch, uint8_t frame_type, uint8_t p_count, const std::vector<uint8_t> &payload, time_t time = 0) {
  PesHeader h{};
  h.channel_id = ch;
  h.media_type = PES_MEDIA_VIDEO;
  h.data_type = PES_DATA_VIDEO;
  h.frame_type = frame_type;
  h.p_count = p_count;
  h.time = (uint32_t)(time ? time : Clock_WallNow());
  h.len = (uint32_t)payload.size();
  ShmChunk part{payload.data(), h.len};
  return Enc_WriteRecordShm(ENC_KIND_VIDEO, h, &part, 1);
}

// Waits until the writer reads the ring: it starts at the ring's current
// position once its file is open, so small frames are fed until one is taken.
int Prime() {
  std::vector<uint8_t> small(100, 0x33);
  for (int i = 0; i < 1000; i++) {
    uint64_t before = Record_GetStats().items_read;
    if (!Put(0, P_PICTURE, 1, small)) return 0;
    for (int k = 0; k < 50; k++) {
      if (Record_GetStats().items_read > before) return 1;
      Clock_SleepMs(1);
    }
  }
  return 0;
}

// Waits up to kStallMs for pred; 1 when it held.
template <typename Pred>
int WaitWriter(Pred pred) {
  const int64_t start = Clock_MonoMs();
  while (!pred()) {
    if (Clock_MonoMs() - start > kStallMs) return 0;
    Clock_SleepMs(1);
  }
  return 1;
}

struct WriterRun {
  double mbps = 0;
  double cpu_ms_per_mb = -1;  // -1: the thread's CPU time is not readable
  std::string file;           // recorder path of the file written
};

// Feeds mb MiB of frames of recorded time starting at t0, then closes the
// file; the timing covers the feed and the close. The feeder keeps up to
// kAheadBytes of frames in the ring ahead of the writer and looks at the
// writer's count only when it has fed that much, so it never holds the
// writer back.
WriterRun RecordMBps(int mb, time_t t0) {
  WriterRun run;
  if (!Prime()) {
    Stalled();
    return run;
  }
  std::vector<uint8_t> iframe(kIFrameBytes, 0x11), pframe(kPFrameBytes, 0x22);
  const uint64_t total = (uint64_t)mb << 20;
  std::vector<uint64_t> fed_before;  // [k]: bytes fed before item k
  fed_before.reserve((size_t)(total / kPFrameBytes) + 1);
  uint64_t fed = 0, items = 0, taken = 0;
  const uint64_t base_items = Record_GetStats().items_read;
  const int64_t cpu_start = Tool_ThreadCpuNs("pthread_record");
  int64_t start = Clock_MonoMs();
  for (int frame = 0; fed < total; frame++) {
    // The frames carry their recorded time; the board clock follows it at
    // every minute (setting it writes the board's clock file), and a
    // minute's change closes a block.
    const time_t now = t0 + frame / kFps;
    if (frame % (kFps * 60) == 0) Clock_SetWall(now);
    for (uint32_t c = 0; c < kChannels; c++) {
      bool is_i = frame % kGop == 0;
      // Stay within what the ring holds ahead of the writer.
      if (taken < items && fed - fed_before[taken] > kAheadBytes) {
        const int64_t since = Clock_MonoMs();
        for (;;) {
          taken = Record_GetStats().items_read - base_items;
          if (taken >= items || fed - fed_before[taken] <= kAheadBytes) break;
          if (Clock_MonoMs() - since > kStallMs) {
            Stalled();
            return run;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(kFeedPollUs));
        }
      }
      if (!Put(c, is_i ? I_PICTURE : P_PICTURE, (uint8_t)(frame % kGop), is_i ? iframe : pframe, now))
        return run;
      fed_before.push_back(fed);
      fed += is_i ? kIFrameBytes : kPFrameBytes;
      items++;
    }
  }
  if (!WaitWriter([&] { return Record_GetStats().items_read - base_items >= items; })) {
    Stalled();
    return run;
  }
  MinuteItem entry{};
  if (Record_GetDbEntry(&entry)) run.file = entry.FileName;
  // The close writes the last block and syncs everything the file holds.
  StateRecord &rec = gp_state_thread->state_record;
  rec.CloseRequest.store(1);
  Record_Wake();
  if (!WaitWriter([&] { return rec.RecordRequest.load() == 0; })) {
    std::fprintf(stderr, "recbench: the writer did not close its file\n");
    return run;
  }
  const double s = SecondsSince(start);
  const int64_t cpu_end = Tool_ThreadCpuNs("pthread_record");
  const double mb_done = (double)fed / kMB;
  run.mbps = s > 0 ? mb_done / s : 0;
  if (cpu_start >= 0 && cpu_end >= cpu_start)
    run.cpu_ms_per_mb = (double)(cpu_end - cpu_start) / 1e6 / mb_done;
  return run;
}

// Prints the index of the written file as the bounded reader sees it.
void PrintIndex(const std::string &file) {
  const std::string host = Root_Path(file.c_str());
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  RecordReader r;
  if (fd < 0 || !RecordFile_OpenReader(&r, fd) || !RecordFile_CheckIndex(&r)) {
    std::printf("index of %s: unreadable (%s)\n", file.c_str(), fd < 0 ? "no file" : r.error);
  } else {
    std::printf("index of %s: %u entries, %llu of %llu bytes indexed\n", file.c_str(),
                r.header.TotalIndex, (unsigned long long)r.header.EffectiveOffset,
                (unsigned long long)r.file_size);
  }
  if (fd >= 0) close(fd);
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--root", 1}, {"--mb", 1}, {"--rounds", 1}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: recbench [--root DIR] [--mb N] [--rounds R]\n"
      "  writes N MB (default 256) through the record writer and raw, R times each\n"
      "  (default 3, at most 10) in turn, and compares the best of each\n",
      kOptions, 0, 0);
  Cli_Check(argc, argv, kCli);
  const char *env = std::getenv("VIGIL_ROOT");
  if (!env || !*env) setenv("VIGIL_ROOT", "recbench-root", 1);
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "recbench: cannot use the data root\n");
    return 2;
  }
  int mb = 256, rounds = 3;
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--mb")) mb = std::atoi(v);
    else if (const char *r = Cli_Value(argc, argv, &i, "--rounds")) rounds = std::atoi(r);
  }
  if (mb < 8) mb = 8;
  if (rounds < 1 || rounds > kMaxRounds) return Cli_Usage(kCli);
  // Recorded time starts on a minute, so blocks fall on whole minutes.
  const time_t t0 = Clock_WallNow() / 60 * 60;
  Clock_SetWall(t0);
  if (!SetUpRecorder()) {
    std::fprintf(stderr, "recbench: recorder set-up failed\n");
    return 1;
  }
  WriterRun best;
  double best_raw = 0;
  for (int r = 0; r < rounds; r++) {
    // Each round records a file of its own, ten minutes of board time on.
    const time_t start = t0 + (time_t)r * kRoundSeconds;
    Clock_SetWall(start);
    ToolRecorder_Record(0xFFFF);
    const WriterRun writer = RecordMBps(mb, start);
    const double raw = RawWriteMBps(Root_Path("/hdda"), mb);
    std::printf("round %d: record writer %.1f MB/s, raw %.1f MB/s, ratio %.2f\n", r + 1, writer.mbps, raw,
                raw > 0 ? writer.mbps / raw : 0.0);
    if (writer.mbps <= 0) break;
    if (r == 0) PrintIndex(writer.file);
    if (writer.mbps > best.mbps) best = writer;
    if (raw > best_raw) best_raw = raw;
    (void)unlink(Root_Path(writer.file).c_str());  // room for the next round
  }
  RecordStats st = Record_GetStats();
  std::printf("record writer: best %.1f MB/s (%llu frames, %llu files, %llu index blocks in all), synced\n",
              best.mbps, (unsigned long long)st.frames_written, (unsigned long long)st.files,
              (unsigned long long)st.blocks);
  std::printf("raw sequential write, same directory: best %.1f MB/s, synced\n", best_raw);
  if (best_raw > 0) std::printf("ratio writer/raw (best of %d rounds each): %.2f\n", rounds, best.mbps / best_raw);
  if (best.cpu_ms_per_mb >= 0)
    std::printf("writer CPU: %.2f ms per recorded MB\n", best.cpu_ms_per_mb);
  else
    std::printf("writer CPU: not measurable here\n");
  Thread_RequestStop();
  if (!Thread_WaitStopped(5000)) std::fprintf(stderr, "recbench: writer did not stop\n");
  std::fflush(stdout);
  _exit(best.mbps > 0 ? 0 : 1);
}
