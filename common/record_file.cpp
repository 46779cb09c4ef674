// Record file format: file names and the bounded reader of record files.
// Entered by any thread of vigil, vigilnet and the tools; a RecordReader is
// used by one thread at a time. Never reads past the file size, never trusts
// a count or offset from the file, never loops without a step limit.
#include "common/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void Fail(RecordReader *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Fail(RecordReader *r, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(r->error, sizeof r->error, fmt, ap);
  va_end(ap);
}

}  // namespace

int RecordFile_MakeName(char out[RECORD_NAME_LEN], int disk, time_t start, int pal) {
  struct tm tm;
  if (disk < 0 || disk > 25 || !localtime_r(&start, &tm)) return 0;
  int n = std::snprintf(out, RECORD_NAME_LEN, "/hdd%c/%04d%02d%02d_%02d%02d%02d_%ss.h264",
                        'a' + disk, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min, tm.tm_sec, pal ? "p" : "n");
  return n > 0 && n < RECORD_NAME_LEN;
}

int RecordFile_ReadAt(RecordReader *r, uint64_t off, void *buf, size_t n) {
  if (off > r->file_size || n > r->file_size - off) {
    Fail(r, "read of %zu bytes at %llu beyond the file size %llu", n, (unsigned long long)off,
         (unsigned long long)r->file_size);
    return 0;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(r->fd, static_cast<char *>(buf) + done, n - done, (off_t)(off + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      Fail(r, "read at %llu: %s", (unsigned long long)(off + done),
           got < 0 ? std::strerror(errno) : "file shorter than when opened");
      return 0;
    }
    done += (size_t)got;
  }
  return 1;
}

int RecordFile_OpenRaw(RecordReader *r, int fd) {
  r->fd = fd;
  r->error[0] = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Fail(r, "fstat: %s", std::strerror(errno));
    return 0;
  }
  r->file_size = (uint64_t)st.st_size;
  if (r->file_size < RECORD_HEADER_SIZE) {
    Fail(r, "file of %llu bytes is shorter than its header", (unsigned long long)r->file_size);
    return 0;
  }
  if (!RecordFile_ReadAt(r, 0, &r->header, sizeof r->header)) return 0;
  if (r->header.FileType != RECORD_FILE_TYPE) {
    Fail(r, "FileType %u is not a record file", r->header.FileType);
    return 0;
  }
  return 1;
}

int RecordFile_OpenReader(RecordReader *r, int fd) {
  if (!RecordFile_OpenRaw(r, fd)) return 0;
  const FileHeader &h = r->header;
  if (h.EffectiveOffset < RECORD_HEADER_SIZE || h.EffectiveOffset > r->file_size) {
    Fail(r, "EffectiveOffset %llu outside [1428, file size %llu]",
         (unsigned long long)h.EffectiveOffset, (unsigned long long)r->file_size);
    return 0;
  }
  if ((uint64_t)h.TotalIndex * sizeof(IndexItem) > h.EffectiveOffset - RECORD_HEADER_SIZE) {
    Fail(r, "TotalIndex %u cannot fit in %llu indexed bytes", h.TotalIndex,
         (unsigned long long)(h.EffectiveOffset - RECORD_HEADER_SIZE));
    return 0;
  }
  return 1;
}

int RecordFile_ReadBlockAt(RecordReader *r, uint64_t end, RecordBlockInfo *out) {
  if (end < RECORD_HEADER_SIZE + INDEX_BLK_FIXED || end > r->file_size) {
    Fail(r, "no room for an index block ending at %llu", (unsigned long long)end);
    return 0;
  }
  IndexTail tail;
  if (!RecordFile_ReadAt(r, end - sizeof tail, &tail, sizeof tail)) return 0;
  if (tail.EndMagicalword != INDEX_END_MAGIC) {
    Fail(r, "no end magic before %llu", (unsigned long long)end);
    return 0;
  }
  const uint64_t size = IndexBlk_Size(tail.IndexCount);
  if (size > end - RECORD_HEADER_SIZE) {
    Fail(r, "index block ending at %llu: %u entries reach before the data start",
         (unsigned long long)end, tail.IndexCount);
    return 0;
  }
  if (tail.BlockSpan < size || tail.BlockSpan > end - RECORD_HEADER_SIZE) {
    Fail(r, "index block ending at %llu: BlockSpan %u outside [%llu, %llu]",
         (unsigned long long)end, tail.BlockSpan, (unsigned long long)size,
         (unsigned long long)(end - RECORD_HEADER_SIZE));
    return 0;
  }
  IndexHead head;
  const uint64_t start = end - size;
  if (!RecordFile_ReadAt(r, start, &head, sizeof head)) return 0;
  if (head.StartMagicalword != INDEX_START_MAGIC || head.data_type != PES_DATA_INDEX ||
      head.len != size - sizeof head) {
    Fail(r, "index block at %llu: bad head (magic 0x%x, type %u, len %u)",
         (unsigned long long)start, head.StartMagicalword, head.data_type, head.len);
    return 0;
  }
  out->start = start;
  out->end = end;
  out->count = tail.IndexCount;
  out->span = tail.BlockSpan;
  out->tail = tail;
  return 1;
}

int RecordFile_ReadBlockItems(RecordReader *r, const RecordBlockInfo &b, IndexItem *out,
                              uint32_t n) {
  if (n != b.count) {
    Fail(r, "index block at %llu: %u entries asked, %u stored", (unsigned long long)b.start, n,
         b.count);
    return 0;
  }
  if (n && !RecordFile_ReadAt(r, b.start + sizeof(IndexHead), out, (size_t)n * sizeof(IndexItem)))
    return 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint64_t off = IndexItem_Offset(out[i]);
    const uint32_t ch = out[i].flags & INDEX_FLAG_CHANNEL;
    if (ch >= r->video_channels) {
      Fail(r, "index block at %llu: entry %u names channel %u", (unsigned long long)b.start, i,
           ch);
      return 0;
    }
    if (off < RECORD_HEADER_SIZE || off + PES_HEADER_SIZE > b.start) {
      Fail(r, "index block at %llu: entry %u points at %llu outside [1428, block]",
           (unsigned long long)b.start, i, (unsigned long long)off);
      return 0;
    }
  }
  return 1;
}

namespace {

// Walks the index blocks from the last one (ending at EffectiveOffset) back
// to the first, until TotalIndex entries are accounted for; on_block(b, left)
// sees each block with the entries still to come, including its own. Every
// block is at least 100 bytes long: this bounds the walk.
template <typename OnBlock>
int WalkIndexBlocks(RecordReader *r, OnBlock on_block) {
  const uint32_t total = r->header.TotalIndex;
  uint64_t end = r->header.EffectiveOffset;
  if (end < RECORD_HEADER_SIZE || end > r->file_size) {
    Fail(r, "EffectiveOffset %llu outside [1428, file size %llu]", (unsigned long long)end,
         (unsigned long long)r->file_size);
    return 0;
  }
  uint32_t left = total;
  const uint64_t steps_max = (end - RECORD_HEADER_SIZE) / INDEX_BLK_FIXED + 1;
  for (uint64_t step = 0; left > 0; step++) {
    if (step >= steps_max) {
      Fail(r, "index walk did not end within %llu blocks", (unsigned long long)steps_max);
      return 0;
    }
    RecordBlockInfo b;
    if (!RecordFile_ReadBlockAt(r, end, &b)) return 0;
    if (b.count > left) {
      Fail(r, "index block at %llu holds %u entries, only %u left of TotalIndex %u",
           (unsigned long long)b.start, b.count, left, total);
      return 0;
    }
    if (!on_block(b, left)) return 0;
    left -= b.count;
    end -= b.span;
  }
  return 1;
}

}  // namespace

int RecordFile_LoadIndex(RecordReader *r, IndexItem *out, uint32_t max, uint32_t *count) {
  const uint32_t total = r->header.TotalIndex;
  *count = 0;
  if (total > max) {
    Fail(r, "TotalIndex %u above the room of %u entries", total, max);
    return 0;
  }
  // Entries of each block go in front of those already loaded.
  if (!WalkIndexBlocks(r, [&](const RecordBlockInfo &b, uint32_t left) {
        return RecordFile_ReadBlockItems(r, b, out + (left - b.count), b.count);
      }))
    return 0;
  *count = total;
  return 1;
}

int RecordFile_CheckIndex(RecordReader *r) {
  return WalkIndexBlocks(r, [](const RecordBlockInfo &, uint32_t) { return 1; });
}

int RecordFile_ItemAt(RecordReader *r, uint64_t pos, uint64_t limit, PesHeader *h,
                      uint64_t *next) {
  if (limit > r->file_size) limit = r->file_size;
  if (pos >= limit || limit - pos < PES_HEADER_SIZE) return RECORD_ITEM_END;
  if (!RecordFile_ReadAt(r, pos, h, sizeof *h)) return RECORD_ITEM_DAMAGED;
  if (h->data_type == PES_DATA_INDEX) {
    if (h->channel_id != INDEX_START_MAGIC || h->len < sizeof(IndexTail) ||
        (h->len - sizeof(IndexTail)) % sizeof(IndexItem) != 0) {
      Fail(r, "item at %llu: bad index head", (unsigned long long)pos);
      return RECORD_ITEM_DAMAGED;
    }
  } else if (h->data_type == PES_DATA_VIDEO) {
    if (h->channel_id >= r->video_channels || h->len > PES_MAX_LEN ||
        (h->frame_type != I_PICTURE && h->frame_type != P_PICTURE)) {
      Fail(r, "item at %llu: bad video header (channel %u, len %u, frame type %u)",
           (unsigned long long)pos, h->channel_id, h->len, h->frame_type);
      return RECORD_ITEM_DAMAGED;
    }
  } else if (h->data_type == PES_DATA_AUDIO) {
    if (h->channel_id >= RECORD_CHANNELS || h->len > PES_MAX_LEN) {
      Fail(r, "item at %llu: bad audio header (channel %u, len %u)", (unsigned long long)pos,
           h->channel_id, h->len);
      return RECORD_ITEM_DAMAGED;
    }
  } else {
    Fail(r, "item at %llu: data type %u", (unsigned long long)pos, h->data_type);
    return RECORD_ITEM_DAMAGED;
  }
  if (h->len > limit - pos - PES_HEADER_SIZE) return RECORD_ITEM_END;  // cut tail
  *next = pos + PES_HEADER_SIZE + h->len;
  return RECORD_ITEM_OK;
}
