// recbench: the record writer's sustained throughput against the raw
// sequential write speed of the same directory, measured in one run.
//   recbench [--root DIR] [--mb N]
// The root (default ./recbench-root) gets the simulated board's disks; the
// writer records 16 channels of synthetic frames fed through the record
// ring as fast as it takes them. Prints MB/s of both and their ratio.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/pes_header.h"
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
#include "tools/tool_recorder.h"

namespace {

constexpr size_t kChunk = 64 * 1024;        // raw write unit
constexpr uint32_t kIFrameBytes = 40000;    // synthetic I-frame
constexpr uint32_t kPFrameBytes = 8000;     // synthetic P-frame
constexpr int kGop = 25;                    // frames per group
constexpr int kChannels = 16;
constexpr uint64_t kAheadBytes = 1u << 20;  // fed ahead of the writer at most
constexpr int64_t kStallMs = 10000;         // no progress for this long: give up

double SecondsSince(int64_t start_ms) { return (double)(Clock_MonoMs() - start_ms) / 1000.0; }

// Sequential writes of mb MiB into the record disk, synced at the end.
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

int Put(uint32_t ch, uint8_t frame_type, uint8_t p_count, const std::vector<uint8_t> &payload) {
  PesHeader h{};
  h.channel_id = ch;
  h.media_type = PES_MEDIA_VIDEO;
  h.data_type = PES_DATA_VIDEO;
  h.frame_type = frame_type;
  h.p_count = p_count;
  h.time = (uint32_t)Clock_WallNow();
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

// Feeds mb MiB of frames and waits until the writer has taken them all.
double RecordMBps(int mb) {
  if (!Prime()) return Stalled();
  std::vector<uint8_t> iframe(kIFrameBytes, 0x11), pframe(kPFrameBytes, 0x22);
  uint64_t total = (uint64_t)mb << 20, fed = 0, items = 0;
  uint64_t base_items = Record_GetStats().items_read;
  int64_t start = Clock_MonoMs();
  for (int frame = 0; fed < total; frame++) {
    for (uint32_t c = 0; c < kChannels; c++) {
      bool is_i = frame % kGop == 0;
      // Stay within what the ring holds ahead of the writer.
      int64_t wait_start = Clock_MonoMs();
      while (fed > 0 && (items - (Record_GetStats().items_read - base_items)) * kPFrameBytes > kAheadBytes) {
        if (Clock_MonoMs() - wait_start > kStallMs) return Stalled();
        Clock_SleepMs(1);
      }
      if (!Put(c, is_i ? I_PICTURE : P_PICTURE, (uint8_t)(frame % kGop), is_i ? iframe : pframe))
        return 0;
      fed += is_i ? kIFrameBytes : kPFrameBytes;
      items++;
    }
  }
  int64_t wait_start = Clock_MonoMs();
  while (Record_GetStats().items_read - base_items < items) {
    if (Clock_MonoMs() - wait_start > kStallMs) return Stalled();
    Clock_SleepMs(1);
  }
  double s = SecondsSince(start);
  return s > 0 ? (double)fed / (1 << 20) / s : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *env = std::getenv("VIGIL_ROOT");
  if (!env || !*env) setenv("VIGIL_ROOT", "recbench-root", 1);
  if (!Root_Init(&argc, argv)) {
    std::fprintf(stderr, "recbench: cannot use the data root\n");
    return 2;
  }
  int mb = 256;
  for (int i = 1; i + 1 < argc; i++) {
    if (std::strcmp(argv[i], "--mb") == 0) mb = std::atoi(argv[i + 1]);
  }
  if (mb < 8) mb = 8;
  if (!SetUpRecorder()) {
    std::fprintf(stderr, "recbench: recorder set-up failed\n");
    return 1;
  }
  double writer = RecordMBps(mb);
  RecordStats st = Record_GetStats();
  double raw = RawWriteMBps(Root_Path("/hdda"), mb);
  std::printf("record writer: %.1f MB/s (%llu frames, %llu files, %llu index blocks)\n", writer,
              (unsigned long long)st.frames_written, (unsigned long long)st.files,
              (unsigned long long)st.blocks);
  std::printf("raw sequential write, same directory: %.1f MB/s\n", raw);
  if (raw > 0) std::printf("ratio writer/raw: %.2f\n", writer / raw);
  Thread_RequestStop();
  if (!Thread_WaitStopped(5000)) std::fprintf(stderr, "recbench: writer did not stop\n");
  std::fflush(stdout);
  _exit(0);
}
