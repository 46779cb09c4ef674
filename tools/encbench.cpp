// encbench: write throughput of the encoder's frame rings with sixteen
// channels. The encoder's own header builder and ring writers put synthetic
// access units (a CIF-sized I-frame of three packs every 25 frames, P-frames
// of one pack otherwise) of 16 main streams into the record ring and 16
// second streams into the network ring, while one reader per ring follows
// with the common bounded reader as the network daemon does. Prints items
// and megabytes per second per ring and the reader's losses.
// Usage: encbench [seconds, default 3]. Works in a temporary data root whose
// rings and semaphores it removes at the end.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/dvrsetup.h"
#include "common/shm_ring.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "recorder/program/main.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_shm.h"

namespace {

constexpr int kChannels = 16;
constexpr int kGop = 25;
constexpr uint32_t kIBytes = 15000, kPBytes = 3800, kSpsBytes = 12, kPpsBytes = 4;

struct ReaderCount {
  std::atomic<uint64_t> items{0}, bytes{0}, resyncs{0};
};

void Follow(ShmRingId ring, ReaderCount *count, std::atomic<bool> *stop) {
  ShmRingReader r{};
  if (ShmRing_ReaderAttach(&r, ring, ShmRingCarries{kChannels, 0, DEVINFO_AUDIO_IN_NUM}) != 1) return;
  while (!stop->load()) {
    ShmItem it;
    int res = ShmRing_Next(&r, &it);
    if (res == SHM_READ_ITEM) {
      count->items++;
      count->bytes += it.item_len;
    } else if (res == SHM_READ_RESYNC) {
      count->resyncs++;
    } else {
      std::this_thread::yield();
    }
  }
  ShmRing_ReaderClose(&r);
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliDesc kCli = Cli_Spec("usage: encbench [seconds 1-600]\n", 0, 1);
  Cli_Check(argc, argv, kCli);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (seconds <= 0 || seconds > 600) return Cli_Usage(kCli);
  char tmpl[] = "/tmp/encbench-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir || !Root_InitAt(dir) || !State_Allocate()) {
    std::fprintf(stderr, "encbench: no temporary root\n");
    return 1;
  }
  Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
  gp_setup_param = new DVRSETUP{};
  if (!Enc_Create_RecordShm() || !Enc_Create_NetShm() || !Enc_Create_AudioShm()) {
    (void)Enc_Remove_Shm();
    return 1;
  }
  // One I-frame (SPS, PPS, slice) and one P-frame image, reused.
  std::vector<uint8_t> bytes(kSpsBytes + kPpsBytes + kIBytes, 0x5A);
  VENC_PACK_S ipacks[3]{}, ppack{};
  const uint32_t lens[3] = {kSpsBytes, kPpsBytes, kIBytes};
  const uint32_t types[3] = {H264E_NALU_SPS, H264E_NALU_PPS, H264E_NALU_ISLICE};
  uint32_t off = 0;
  for (int i = 0; i < 3; i++) {
    ipacks[i].pu8Addr[0] = bytes.data() + off;
    ipacks[i].u32Len[0] = lens[i];
    ipacks[i].DataType.enH264EType = types[i];
    off += lens[i];
  }
  ppack.pu8Addr[0] = bytes.data();
  ppack.u32Len[0] = kPBytes;
  ppack.DataType.enH264EType = H264E_NALU_PSLICE;

  std::atomic<bool> stop{false};
  ReaderCount rec_read, net_read;
  std::thread rec_thread(Follow, SHM_RING_RECORD, &rec_read, &stop);
  std::thread net_thread(Follow, SHM_RING_NET, &net_read, &stop);
  Clock_SleepMs(50);

  uint64_t written = 0, frame = 0;
  const int64_t start = Clock_MonoMs(), end = start + seconds * 1000LL;
  while (Clock_MonoMs() < end) {
    for (int k = 0; k < 64; k++, frame++) {
      const bool iframe = frame % kGop == 0;
      VENC_STREAM_S s{iframe ? ipacks : &ppack, iframe ? 3u : 1u, 0};
      for (int c = 0; c < 2 * kChannels; c++) written += Enc_MakeVideoPesHeader(c, &s);
    }
  }
  const double secs = (double)(Clock_MonoMs() - start) / 1000.0;
  stop = true;
  rec_thread.join();
  net_thread.join();

  const EncShmStats rs = Enc_GetShmStats(SHM_RING_RECORD), ns = Enc_GetShmStats(SHM_RING_NET);
  const double avg = (double)(kIBytes + kSpsBytes + kPpsBytes + (kGop - 1) * kPBytes) / kGop + SHM_ITEM_OVERHEAD;
  std::printf("encbench: %d channels, main and second streams, %.1f s, GOP %d, mean item %.0f bytes\n",
              kChannels, secs, kGop, avg);
  struct Line {
    const char *name;
    const EncShmStats &w;
    const ReaderCount &r;
  } lines[] = {{"record", rs, rec_read}, {"net", ns, net_read}};
  for (const Line &l : lines) {
    std::printf("%-6s ring: written %.0f items/s (%.1f MB/s, %.0f frames/s per channel); reader %.0f items/s, "
                "%llu resyncs; dropped %llu\n",
                l.name, (double)l.w.items / secs, (double)l.w.items * avg / secs / 1e6,
                (double)l.w.items / secs / kChannels, (double)l.r.items.load() / secs,
                (unsigned long long)l.r.resyncs.load(),
                (unsigned long long)(l.w.dropped_lock + l.w.dropped_nofit + l.w.dropped_oversize + l.w.dropped_badlen));
  }
  std::printf("total %llu items written\n", (unsigned long long)written);
  (void)Enc_Remove_Shm();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
