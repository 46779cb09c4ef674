// Record-file repair: makes a file whose writer stopped before closing it
// playable again by walking its items from the header, writing one index
// block for the frames behind the last good block, rewriting the header's
// totals and entering the file into the search database. Entered only by
// the decoder thread. Never touches the file being recorded, never writes
// before the walk has ended, and writes the block before the header that
// points at it (a crash in between leaves the old header valid).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/vlog.h"
#include "platform/fileio.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/playback/pthread_dec.h"

namespace {

constexpr uint32_t REPAIR_SIZE_SHIFT = 20;  // FileSizeMB = offset >> 20
constexpr uint32_t KB_SHIFT = 10;
constexpr uint32_t ALL_CHANNELS_MASK = 0xFFFF;

uint32_t VideoInputs() {
  uint32_t n = gp_state_thread->state_main.DevInfo.VideoInNum;
  return n == 0 || n > RECORD_CHANNELS ? RECORD_CHANNELS : n;
}

}  // namespace

int Dec_WriteRepairIndexBlk(int fd, uint64_t *offset, uint32_t n, const IndexItem *items,
                            const uint64_t *channel_bytes, uint32_t pending_bytes) {
  std::vector<uint8_t> blk((size_t)IndexBlk_Size(n), 0);
  IndexHead head{};
  head.StartMagicalword = INDEX_START_MAGIC;
  head.data_type = PES_DATA_INDEX;
  head.len = (uint32_t)(IndexBlk_Size(n) - sizeof head);
  std::memcpy(blk.data(), &head, sizeof head);
  if (n) std::memcpy(blk.data() + sizeof head, items, (size_t)n * sizeof(IndexItem));
  IndexTail tail{};
  const uint32_t video_in = VideoInputs();
  for (uint32_t c = 0; c < video_in; c++) tail.ChannelKB[c] = (uint32_t)(channel_bytes[c] >> KB_SHIFT);
  tail.IndexCount = n;
  tail.BlockSpan = pending_bytes + (uint32_t)IndexBlk_Size(n);
  tail.EndMagicalword = INDEX_END_MAGIC;
  std::memcpy(blk.data() + sizeof head + (size_t)n * sizeof(IndexItem), &tail, sizeof tail);
  if (FileIO_PwriteFull(fd, blk.data(), blk.size(), (off_t)*offset) != 0 ||
      FileIO_Fdatasync(fd) != 0) {
    V_FAIL("index block at %llu: %s\n", (unsigned long long)*offset, std::strerror(errno));
    return -1;
  }
  *offset += blk.size();
  return 0;
}

int Dec_WriteRepairHeader(int fd, const FileHeader &header) {
  constexpr size_t off = offsetof(FileHeader, StartTime);
  const auto *p = reinterpret_cast<const uint8_t *>(&header) + off;
  if (FileIO_PwriteFull(fd, p, sizeof header - off, (off_t)off) != 0 ||
      FileIO_Fdatasync(fd) != 0) {
    V_FAIL("header: %s\n", std::strerror(errno));
    return -1;
  }
  return 0;
}

int Dec_RepairFile(const char *path) {
  char now[STATE_PATH_LEN];
  State_GetRecordFileNow(now, sizeof now);
  if (now[0] && std::strncmp(now, path, STATE_PATH_LEN) == 0) {
    std::printf("this file is recording\n");
    return -1;
  }
  std::vector<IndexItem> pending;
  pending.reserve(DEC_REPAIR_ITEMS);
  uint64_t channel_bytes[RECORD_CHANNELS] = {};
  int fd = FileIO_Open(path, O_RDWR);
  if (fd < 0) {
    std::printf("open file failed! errno=%d\n", errno);
    return -1;
  }
  RecordReader r;
  r.video_channels = VideoInputs();
  if (!RecordFile_OpenRaw(&r, fd)) {
    V_FAIL("%s: %s\n", path, r.error);
    FileIO_Close(fd);
    return -1;
  }
  uint64_t pos = RECORD_HEADER_SIZE;
  uint64_t pending_bytes = 0;
  uint64_t total = 0;  // entries of the good blocks met plus the pending ones
  uint32_t first_time = 0, last_time = 0;
  bool have_frame = false;
  // Each step advances at least 24 bytes, so the walk ends within the file.
  for (;;) {
    PesHeader h;
    uint64_t next = 0;
    const int rc = RecordFile_ItemAt(&r, pos, r.file_size, &h, &next);
    if (rc == RECORD_ITEM_END) break;
    if (rc != RECORD_ITEM_OK) {
      std::printf("wrong pes header at %llu: %s\n", (unsigned long long)pos, r.error);
      break;
    }
    if (h.data_type == PES_DATA_INDEX) {
      RecordBlockInfo b;
      if (!RecordFile_ReadBlockAt(&r, next, &b) || b.count != pending.size()) {
        std::printf("bad endMagic at %llu\n", (unsigned long long)pos);
        break;
      }
      pos = next;
      std::printf("EffectiveOffset=0x%llx\n", (unsigned long long)pos);
      total += b.count;
      pending.clear();
      pending_bytes = 0;
      continue;
    }
    const uint64_t item_bytes = PES_HEADER_SIZE + (uint64_t)h.len;
    if (pending_bytes + item_bytes + IndexBlk_Size(DEC_REPAIR_ITEMS) > UINT32_MAX) {
      std::printf("unindexed tail too long at %llu\n", (unsigned long long)pos);
      break;
    }
    if (!have_frame) first_time = h.time;
    have_frame = true;
    last_time = h.time;
    pending_bytes += item_bytes;
    if (h.data_type == PES_DATA_VIDEO) {
      channel_bytes[h.channel_id] += item_bytes;  // channel_id checked by the reader
      if (h.frame_type == I_PICTURE) {
        if (pending.size() >= DEC_REPAIR_ITEMS) {
          std::printf("%s:%d:no enough memory for storing the index block!\n", __func__, __LINE__);
          FileIO_Close(fd);
          return 0;
        }
        pending.push_back(IndexItem_Make(h.time, (uint8_t)h.channel_id, pos));
      }
    }
    pos = next;
  }
  total += pending.size();
  if (total > UINT32_MAX) total = UINT32_MAX;
  std::printf("repair file ....................\n");
  std::printf("EffectiveOffset=0x%llx\n", (unsigned long long)pos);
  std::printf("total_index=%llu\n", (unsigned long long)total);
  if (Dec_WriteRepairIndexBlk(fd, &pos, (uint32_t)pending.size(), pending.data(), channel_bytes,
                              (uint32_t)pending_bytes) != 0) {
    FileIO_Close(fd);
    return -1;
  }
  FileHeader hd = r.header;
  hd.EffectiveOffset = pos;
  hd.FileSizeMB = (uint32_t)(pos >> REPAIR_SIZE_SHIFT);
  hd.TotalIndex = (uint32_t)total;
  if (Dec_WriteRepairHeader(fd, hd) != 0) {
    FileIO_Close(fd);
    return -1;
  }
  FileIO_Close(fd);
  // The database keys a file by its start second, which is the header's
  // StartTime (the file name's time); the first frame's time only stands in
  // for a header that has none.
  MinuteItem item{};
  std::snprintf(item.FileName, sizeof item.FileName, "%s", path);
  item.StartTime = hd.StartTime ? hd.StartTime : first_time;
  item.EndTime = have_frame && last_time >= item.StartTime ? last_time : item.StartTime;
  item.ManualMask = item.TimedMask = item.MotionMask = item.SensorMask = item.TimedEventMask =
      ALL_CHANNELS_MASK;
  item.FileSizeMB = hd.FileSizeMB;
  if (!DB_AddFile((time_t)item.StartTime, &item)) V_FAIL("database entry of %s\n", path);
  return 0;
}
