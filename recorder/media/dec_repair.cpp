// Record-file repair: makes a file whose writer stopped before closing it
// playable again by walking its items from the header, writing one index
// block for the frames behind the last good block, rewriting the header's
// totals, end (its last frame) and minute table (every channel and minute
// that holds frames, each with the kind it was recorded with, and nothing
// else) and entering the file into the search database with those kinds.
// Entered by the
// decoder thread (a file whose index does not load) and by the disk
// manager (files the start found not closed), one repair at a time. Never
// touches the file being recorded, never writes before the walk has ended,
// and writes through the record file's writer half: the block before the
// header that points at it (a crash in between leaves the old header
// valid). A tail with more I-frames than one block
// holds is not repaired at all: nothing is written and the repair fails.
#include "recorder/media/dec_repair.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "base/vlog.h"
#include "platform/fileio.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"

namespace {

uint32_t VideoInputs() {
  uint32_t n = gp_state_thread->state_main.DevInfo.VideoInNum;
  return n == 0 || n > RECORD_CHANNELS ? RECORD_CHANNELS : n;
}

// The kind frames of channel c in a minute were recorded with: that of the
// channel's latest minute the header marks, counting back from their own
// (a minute behind the last block is not marked yet), else the channel's
// kind when the file was opened.
uint8_t KindOf(const FileHeader &h, int c, int minute) {
  for (int k = 0; k < RECORD_MINUTES; k++) {
    const uint8_t type = h.MinuteType[c][(minute - k + RECORD_MINUTES) % RECORD_MINUTES];
    if (type) return type;
  }
  return h.ChRecordType[c] <= UINT8_MAX ? (uint8_t)h.ChRecordType[c] : (uint8_t)RECORD_TYPE_NONE;
}

}  // namespace

int Dec_RepairFile(const char *path) {
  static std::mutex repairing;  // one repair at a time, whoever asks
  std::lock_guard<std::mutex> one(repairing);
  char now[STATE_PATH_LEN];
  State_GetRecordFileNow(now, sizeof now);
  if (now[0] && std::strncmp(now, path, STATE_PATH_LEN) == 0) {
    std::printf("this file is recording\n");
    return -1;
  }
  // The pending entries collect in the block buffer itself; the entries of
  // a block met on the way are checked in the second buffer.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[IndexBlk_Size(DEC_REPAIR_ITEMS)]);
  std::unique_ptr<IndexItem[]> entries(new (std::nothrow) IndexItem[DEC_REPAIR_ITEMS]);
  if (!block || !entries) {
    std::printf("%s:%d:can't allocate pIndexBuffer memory!\n", __func__, __LINE__);
    return -1;
  }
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
  RecordFileWriter w;
  RecordFile_WriterInit(&w, block.get(), DEC_REPAIR_ITEMS);
  RecordFile_WriterResume(&w, fd, r.header);
  uint32_t first_time = 0, last_time = 0;
  bool have_frame = false;
  // The minutes (of the file's zone) that hold video frames of each channel.
  const int32_t zone = RecordFile_ZoneOf(path, r.header.StartTime);
  bool held[RECORD_CHANNELS][RECORD_MINUTES] = {};
  // The writer counts every item met (its position follows the walk); each
  // step advances at least 24 bytes, so the walk ends within the file.
  for (;;) {
    const uint64_t pos = w.write_pos;
    PesHeader h;
    uint64_t next = 0;
    const int rc = RecordFile_ItemAt(&r, pos, r.file_size, &h, &next);
    if (rc == RECORD_ITEM_END) break;
    if (rc != RECORD_ITEM_OK) {
      std::printf("wrong pes header at %llu: %s\n", (unsigned long long)pos, r.error);
      break;
    }
    if (h.data_type == PES_DATA_INDEX) {
      // A block is good when it closes exactly the items counted since the
      // last one and its entries are ones a reader takes; the new block
      // goes over any other.
      RecordBlockInfo b;
      if (!RecordFile_ReadBlockAt(&r, next, &b) || b.count > DEC_REPAIR_ITEMS ||
          !RecordFile_ReadBlockItems(&r, b, entries.get(), b.count) ||
          !RecordFile_CountBlock(&w, b)) {
        std::printf("bad endMagic at %llu\n", (unsigned long long)pos);
        break;
      }
      std::printf("EffectiveOffset=0x%llx\n", (unsigned long long)w.write_pos);
      continue;
    }
    if (!RecordFile_CountFrame(&w, h)) {
      std::printf("unindexed tail ends at %llu: %s\n", (unsigned long long)pos, w.error);
      break;
    }
    const uint32_t counted = RecordFile_CountsAt(h.time, r.header.StartTime);
    if (!have_frame) first_time = h.time;
    if (!have_frame || counted > last_time) last_time = counted;
    have_frame = true;
    if (h.data_type == PES_DATA_VIDEO) held[h.channel_id][RecordFile_MinuteIn(counted, zone)] = true;
    if (h.data_type == PES_DATA_VIDEO && h.frame_type == I_PICTURE &&
        !RecordFile_IndexFrame(&w, h, pos, 0)) {
      // The file stays as it was: an index of part of its tail would hide the rest.
      std::printf("%s:%d:no enough memory for storing the index block!\n", __func__, __LINE__);
      FileIO_Close(fd);
      return -1;
    }
  }
  std::printf("repair file ....................\n");
  std::printf("EffectiveOffset=0x%llx\n", (unsigned long long)w.write_pos);
  std::printf("total_index=%llu\n", (unsigned long long)w.header.TotalIndex + w.item_count);
  // The new block goes right after the last complete item, over any partial
  // one. The header's end becomes the last frame's time in the same header
  // write (RecordFile_EndOf): a cut before the entry below is written leaves
  // the next start's reconciliation the end from the header. A header
  // without a start keeps its times.
  if (have_frame && w.header.StartTime) w.header.EndTime = RecordFile_EndOf(w.header.StartTime, last_time);
  // The minute table says which channel holds frames in which minute: the
  // writer marked those before the last block (the block may have closed
  // at the first frame of a new minute, marking that channel alone there),
  // the minutes behind it are marked here.
  FileHeader &hw = w.header;
  const FileHeader marked = hw;
  for (int c = 0; c < RECORD_CHANNELS; c++)
    for (int m = 0; m < RECORD_MINUTES; m++)
      hw.MinuteType[c][m] = held[c][m] ? (marked.MinuteType[c][m] ? marked.MinuteType[c][m] : KindOf(marked, c, m)) : 0;
  if (!RecordFile_CloseBlock(&w)) {
    V_FAIL("%s: %s\n", path, w.error);
    FileIO_Close(fd);
    return -1;
  }
  const FileHeader &hd = w.header;
  FileIO_Close(fd);
  // The database keys a file by its start second, which is the header's
  // StartTime (the file name's time); the first frame's time only stands in
  // for a header that has none.
  MinuteItem item{};
  std::snprintf(item.FileName, sizeof item.FileName, "%s", path);
  item.StartTime = hd.StartTime ? hd.StartTime : first_time;
  item.EndTime = RecordFile_EndOf(item.StartTime, have_frame ? last_time : 0);
  // The kinds it was recorded with: its header's, and (joined by the
  // database) its entry's.
  DB_MarkHeaderKinds(&item, hd);
  item.FileSizeMB = hd.FileSizeMB;
  if (!DB_AddFile((time_t)item.StartTime, &item)) V_FAIL("database entry of %s\n", path);
  return 0;
}
