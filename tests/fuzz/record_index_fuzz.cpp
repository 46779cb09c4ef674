// libFuzzer target over the record-file reader that playback, the repair
// and the network daemon use: the input becomes a record file (FileType
// forced to a record file so the fuzzer reaches the index), whose index is
// checked and loaded and whose items are walked from the header on as the
// decoder and the repair read them. Every result must stay within the file.
// A copy in memory is then indexed as the repair does it, through the
// writer half: whatever the input, the file it leaves must load. The input
// as it stands is also opened as the checker opens any file (a record file
// behind a self-playing backup's marker), and its first bytes read as a
// file name whose zone must lie within the bounds.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/record_file.h"
#include "tests/fuzz/fuzz_record_file.h"

namespace {
constexpr uint32_t kFrameBuffer = 1048576;
constexpr int kWalkMax = 4096;
constexpr uint32_t kRepairItems = 64;
constexpr uint32_t kChannels = 8;

// Indexes the unindexed tail of the file in fd as the repair does and
// checks that the index then loads in full.
void RepairAndLoad(int fd) {
  RecordReader r;
  r.video_channels = kChannels;
  if (!RecordFile_OpenRaw(&r, fd)) return;
  static std::vector<uint8_t> block(IndexBlk_Size(kRepairItems));
  static std::vector<IndexItem> entries(kRepairItems);
  RecordFileWriter w;
  RecordFile_WriterInit(&w, block.data(), kRepairItems);
  RecordFile_WriterResume(&w, fd, r.header);
  for (int i = 0; i < kWalkMax; i++) {
    const uint64_t pos = w.write_pos;
    PesHeader h;
    uint64_t next = 0;
    if (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) != RECORD_ITEM_OK) break;
    if (h.data_type == PES_DATA_INDEX) {
      RecordBlockInfo b;
      if (!RecordFile_ReadBlockAt(&r, next, &b) || b.count > kRepairItems ||
          !RecordFile_ReadBlockItems(&r, b, entries.data(), b.count) ||
          !RecordFile_CountBlock(&w, b))
        break;
      continue;
    }
    if (!RecordFile_CountFrame(&w, h)) break;
    if (h.data_type == PES_DATA_VIDEO && h.frame_type == I_PICTURE &&
        !RecordFile_IndexFrame(&w, h, pos, 0))
      return;  // the repair gives up and writes nothing
  }
  if (!RecordFile_CloseBlock(&w)) abort();
  RecordReader check;
  check.video_channels = kChannels;
  if (!RecordFile_OpenReader(&check, fd)) abort();
  std::vector<IndexItem> items(check.header.TotalIndex);
  uint32_t got = 0;
  if (!RecordFile_LoadIndex(&check, items.data(), (uint32_t)items.size(), &got)) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> frame(kFrameBuffer);
  const int fd = Fuzz_RecordFile(data, size);
  RecordReader raw;
  raw.video_channels = 8;
  if (!RecordFile_OpenRaw(&raw, fd)) return 0;
  RecordReader r = raw;
  if (RecordFile_OpenReader(&r, fd) && RecordFile_CheckIndex(&r) && r.header.TotalIndex) {
    std::vector<IndexItem> items(r.header.TotalIndex);
    uint32_t got = 0;
    if (RecordFile_LoadIndex(&r, items.data(), (uint32_t)items.size(), &got)) {
      if (got != r.header.TotalIndex) abort();
      for (const IndexItem &it : items) {
        if ((it.flags & INDEX_FLAG_CHANNEL) >= r.video_channels) abort();
        if (IndexItem_Offset(it) + PES_HEADER_SIZE > r.file_size) abort();
      }
    }
  }
  // Sequential walk as the decoder reads and the repair walks.
  uint64_t pos = RECORD_HEADER_SIZE;
  for (int i = 0; i < kWalkMax; i++) {
    PesHeader h;
    uint64_t next = 0;
    if (RecordFile_ItemAt(&raw, pos, raw.file_size, &h, &next) != RECORD_ITEM_OK) break;
    if (next <= pos || next > raw.file_size) abort();
    if (h.data_type == PES_DATA_INDEX) {
      RecordBlockInfo b;
      (void)RecordFile_ReadBlockAt(&raw, next, &b);
    } else {
      if (h.len > kFrameBuffer || h.channel_id >= RECORD_CHANNELS) abort();
      if (!RecordFile_ReadAt(&raw, pos + PES_HEADER_SIZE, frame.data(), h.len)) abort();
    }
    pos = next;
  }

  // As the checker opens it: the record file where the marker says.
  static int as_is = memfd_create("record_base_fuzz", MFD_CLOEXEC);
  if (as_is < 0) abort();
  Fuzz_Rewrite(as_is, std::vector<uint8_t>(data, data + size));
  RecordReader based;
  if (RecordFile_FindBase(&based, as_is) && RecordFile_OpenReader(&based, as_is) && RecordFile_CheckIndex(&based) &&
      based.header.TotalIndex) {
    std::vector<IndexItem> items(based.header.TotalIndex);
    uint32_t got = 0;
    if (RecordFile_LoadIndex(&based, items.data(), (uint32_t)items.size(), &got)) {
      for (const IndexItem &it : items)
        if (IndexItem_Offset(it) < RecordFile_DataStart(&based) || IndexItem_Offset(it) + PES_HEADER_SIZE > based.file_size)
          abort();
    }
  }
  char name[48] = {};
  std::memcpy(name, data, size < sizeof name - 1 ? size : sizeof name - 1);
  uint32_t start = 0;
  if (size >= sizeof name + sizeof start) std::memcpy(&start, data + sizeof name, sizeof start);
  int32_t zone = 0;
  if (RecordFile_ZoneOfName(name, start, &zone) &&
      (zone < -RECORD_ZONE_WEST_MAX || zone > RECORD_ZONE_EAST_MAX || zone % RECORD_ZONE_STEP != 0))
    abort();

  // The repair's work on a copy in memory (its syncs cost nothing there).
  static int mem = memfd_create("record_repair_fuzz", MFD_CLOEXEC);
  if (mem < 0) abort();
  Fuzz_Rewrite(mem, Fuzz_RecordBytes(data, size));
  RepairAndLoad(mem);
  return 0;
}
