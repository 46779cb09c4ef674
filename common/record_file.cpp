// Record file format: file names, the bounded reader and the writer half of
// record files. Entered by any thread of vigil, vigilnet, the client library
// and the tools; a RecordReader or RecordFileWriter is used by one thread at
// a time. The reader never reads past the file size, never trusts a count or
// offset from the file, never loops without a step limit. The writer never
// lets the header point at bytes that were not synced first.
#include "common/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "platform/fileio.h"

namespace {

// Shared by both Fail overloads. The 0 in the attribute tells the compiler to check the format
// string alone, since the arguments arrive as a va_list. A text longer than the buffer is cut but
// still terminated.
void FailText(char *error, size_t size, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
void FailText(char *error, size_t size, const char *fmt, va_list ap) {
  std::vsnprintf(error, size, fmt, ap);
}

void Fail(RecordReader *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The reader's failures carry only a text; errno is not set on purpose, unlike in the writer's
// overload below.
void Fail(RecordReader *r, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FailText(r->error, sizeof r->error, fmt, ap);
  va_end(ap);
}

// Writer failure: the text, and errno as the caller will see it.
void Fail(RecordFileWriter *w, int err, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void Fail(RecordFileWriter *w, int err, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FailText(w->error, sizeof w->error, fmt, ap);
  va_end(ap);
  // Set last, because formatting may change errno. For the same reason callers save errno in err
  // before they build the text.
  errno = err;
}

}  // namespace

// Builds the name from the local time of this process, which is what lets RecordFile_ZoneOfName
// work the zone out again later. Disk 2 with pal set and a local start of 2024-03-05 14:07:09
// gives "/hddc/20240305_140709_ps.h264". Returns 0 for a disk outside 0 to 25, a time that cannot
// be converted or a name that does not fit.
int RecordFile_MakeName(char out[RECORD_NAME_LEN], int disk, time_t start, int pal) {
  struct tm tm;
  if (disk < 0 || disk > 25 || !localtime_r(&start, &tm)) return 0;
  int n = std::snprintf(out, RECORD_NAME_LEN, "/hdd%c/%04d%02d%02d_%02d%02d%02d_%ss.h264",
                        'a' + disk, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min, tm.tm_sec, pal ? "p" : "n");
  // snprintf returns the length it wanted without the terminator, so n equal to RECORD_NAME_LEN
  // already means a cut name.
  return n > 0 && n < RECORD_NAME_LEN;
}

namespace {

// The number of n digits at p, -1 when one is not a digit.
int Digits(const char *p, int n) {
  int v = 0;
  for (int i = 0; i < n; i++) {
    // The terminator is not a digit either, so a string that ends early stops the loop here.
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

}  // namespace

namespace {

// The local time of the date and time fields of a name at p ("YYYYMMDD",
// then hour and minute at hm, second at sec unless it is null: 0), as if
// it were UTC; -1 when a field is out of range.
int64_t NamedLocal(const char *p, const char *hm, const char *sec) {
  const int year = Digits(p, 4), month = Digits(p + 4, 2), day = Digits(p + 6, 2);
  const int hour = Digits(hm, 2), minute = Digits(hm + 2, 2), second = sec ? Digits(sec, 2) : 0;
  // A field that is not a number arrives as -1 and fails its lower bound, so it needs no test of
  // its own.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return -1;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm applies no zone. Subtracting the true UTC start from this value therefore leaves just
  // the zone's offset.
  return (int64_t)timegm(&tm);
}

}  // namespace

namespace {

const char *BareName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A legacy backup's StartTime (its first frame) lay this near its named minute.
constexpr int64_t kLegacyRangeSlack = 60;

}  // namespace

// Looks at length and separators only; whether the fields are digits in range is left to
// NamedLocal. The sizeof expressions count the terminator, hence the -1: 16 characters with '_' at
// 8 and 15 for a record file, 13 with '[' at 12 for a range. Testing the length first keeps the
// indexing inside the string.
int RecordFile_NameKind(const char *path) {
  if (!path) return RECORD_NAME_OTHER;
  const char *name = BareName(path);
  const size_t n = std::strlen(name);
  if (n >= sizeof "YYYYMMDD_hhmmss_" - 1 && name[8] == '_' && name[15] == '_') return RECORD_NAME_FILE;
  if (n >= sizeof "YYYYMMDDhhmm[" - 1 && name[12] == '[') return RECORD_NAME_RANGE;
  return RECORD_NAME_OTHER;
}

// The zone is the name's local time minus the UTC start, in seconds east. A name saying 14:07:09
// with a start of 13:07:09 UTC on the same day gives 3600. *zone is written only on success, so a
// caller's default survives a 0.
int RecordFile_ZoneOfName(const char *path, uint32_t start, int32_t *zone) {
  if (!path || !zone) return 0;
  const char *name = BareName(path);
  const int kind = RecordFile_NameKind(path);
  if (kind == RECORD_NAME_OTHER) return 0;
  // A record file's start to the second; a backup's start minute.
  const int64_t local = kind == RECORD_NAME_FILE ? NamedLocal(name, name + 9, name + 13) : NamedLocal(name, name + 8, nullptr);
  if (local < 0) return 0;
  int64_t east = local - (int64_t)start;
  // Zone offsets are taken to be multiples of RECORD_ZONE_STEP. A remainder means that name and
  // start do not describe the same instant exactly.
  if (east % RECORD_ZONE_STEP != 0) {
    // Only an older backup, whose start was its first frame, near its minute.
    if (kind != RECORD_NAME_RANGE || start % 60 == 0) return 0;
    const int64_t step = RECORD_ZONE_STEP;
    // Rounds to the nearest step: half a step is added away from zero, then the division
    // truncates. For a step of 900, say, 3580 becomes (3580 + 450) / 900 = 4 steps, or 3600, which
    // is 20 off and accepted below; -3580 gives -3600 in the same way.
    const int64_t nearest = (east + (east < 0 ? -step / 2 : step / 2)) / step * step;
    if (east - nearest >= kLegacyRangeSlack || nearest - east >= kLegacyRangeSlack) return 0;
    east = nearest;
  }
  // A result beyond the zones in use means that the name does not belong to this start, for
  // example after a rename.
  if (east < -RECORD_ZONE_WEST_MAX || east > RECORD_ZONE_EAST_MAX) return 0;
  *zone = (int32_t)east;
  return 1;
}

// Gives the offset in force at t, not now, so summer time is right for old files. A time that
// cannot be converted counts as UTC.
int32_t RecordFile_ProcessZone(uint32_t t) {
  const time_t when = (time_t)t;
  struct tm tm;
  return localtime_r(&when, &tm) ? (int32_t)tm.tm_gmtoff : 0;
}

// The name goes first because the file may have been recorded under another zone than the one this
// process runs in.
int32_t RecordFile_ZoneOf(const char *path, uint32_t start) {
  int32_t zone = 0;
  return RecordFile_ZoneOfName(path, start, &zone) ? zone : RecordFile_ProcessZone(start);
}

// Reads all n bytes or fails. The bound is tested by subtraction because off + n could overflow:
// with a file size of 1000, off 990 and n 20, 20 exceeds the 10 left and the read is refused.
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
    // A return of 0 is the end of the file before the size noted at opening, so the file was
    // shortened meanwhile. It must fail here, or the loop would never finish.
    if (got <= 0) {
      Fail(r, "read at %llu: %s", (unsigned long long)(off + done),
           got < 0 ? std::strerror(errno) : "file shorter than when opened");
      return 0;
    }
    done += (size_t)got;
  }
  return 1;
}

namespace {

// Takes the size of fd. 1 / 0 with r->error.
int SizeOf(RecordReader *r, int fd) {
  r->fd = fd;
  r->error[0] = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Fail(r, "fstat: %s", std::strerror(errno));
    return 0;
  }
  // The size is taken once and bounds the later reads. What a writer appends afterwards stays
  // unseen until the file is opened again.
  r->file_size = (uint64_t)st.st_size;
  return 1;
}

}  // namespace

// Finds where the header begins and leaves it in r->base: 0 for a plain record file, the first
// byte after the marker for a backup. The header itself is not loaded; RecordFile_OpenRaw does
// that and relies on the base found here.
int RecordFile_FindBase(RecordReader *r, int fd) {
  r->base = 0;
  if (!SizeOf(r, fd)) return 0;
  uint32_t type = 0;
  // A failed read is not final here. The marker search below reads from the start again and
  // reports the error if it persists.
  if (r->file_size >= RECORD_HEADER_SIZE && RecordFile_ReadAt(r, 0, &type, sizeof type) && type == RECORD_FILE_TYPE)
    return 1;
  // A file shorter than the search range is read only as far as it goes, since RecordFile_ReadAt
  // refuses a read past the end.
  const size_t n = (size_t)(r->file_size < RECORD_BACKUP_MARKER_SEARCH ? r->file_size : RECORD_BACKUP_MARKER_SEARCH);
  std::unique_ptr<uint8_t[]> head(new (std::nothrow) uint8_t[n ? n : 1]);
  if (!head) {
    Fail(r, "no memory to look for the backup marker");
    return 0;
  }
  if (!RecordFile_ReadAt(r, 0, head.get(), n)) return 0;
  const void *at = memmem(head.get(), n, RECORD_BACKUP_MARKER, RECORD_BACKUP_MARKER_SIZE);
  if (!at) {
    Fail(r, "neither a record file nor a backup with its marker in the first %llu bytes",
         (unsigned long long)RECORD_BACKUP_MARKER_SEARCH);
    return 0;
  }
  // The match is a pointer into head, which was read from offset 0, so its distance from head is a
  // file offset.
  r->base = (uint64_t)(static_cast<const uint8_t *>(at) - head.get()) + RECORD_BACKUP_MARKER_SIZE;
  return 1;
}

// Needs r->base set beforehand and checks no more than room for the header and its type.
// EffectiveOffset and TotalIndex stay unchecked, so a file with wrong counts can still be opened
// this way.
int RecordFile_OpenRaw(RecordReader *r, int fd) {
  if (!SizeOf(r, fd)) return 0;
  // The first test keeps the subtraction in the second from wrapping.
  if (r->base > r->file_size || r->file_size - r->base < RECORD_HEADER_SIZE) {
    Fail(r, "file of %llu bytes is shorter than its header at %llu", (unsigned long long)r->file_size,
         (unsigned long long)r->base);
    return 0;
  }
  if (!RecordFile_ReadAt(r, r->base, &r->header, sizeof r->header)) return 0;
  if (r->header.FileType != RECORD_FILE_TYPE) {
    Fail(r, "FileType %u is not a record file", r->header.FileType);
    return 0;
  }
  return 1;
}

int RecordFile_OpenReader(RecordReader *r, int fd) {
  if (!RecordFile_OpenRaw(r, fd)) return 0;
  const FileHeader &h = r->header;
  const uint64_t data = RecordFile_DataStart(r);
  // EffectiveOffset counts from the start of the file, not from the base. Being equal to the data
  // start is valid: no block has been closed yet.
  if (h.EffectiveOffset < data || h.EffectiveOffset > r->file_size) {
    Fail(r, "EffectiveOffset %llu outside [%llu, file size %llu]", (unsigned long long)h.EffectiveOffset,
         (unsigned long long)data, (unsigned long long)r->file_size);
    return 0;
  }
  // A cheap limit that keeps a damaged TotalIndex from driving a huge allocation. It does not
  // prove the count; WalkIndexBlocks does that. The cast comes first so that the product is made
  // in 64 bits.
  if ((uint64_t)h.TotalIndex * sizeof(IndexItem) > h.EffectiveOffset - data) {
    Fail(r, "TotalIndex %u cannot fit in %llu indexed bytes", h.TotalIndex,
         (unsigned long long)(h.EffectiveOffset - data));
    return 0;
  }
  return 1;
}

// Reads a block backwards: the tail at its end gives the entry count, the count gives the size,
// and the size gives the head. *out is filled only once head and tail agree.
int RecordFile_ReadBlockAt(RecordReader *r, uint64_t end, RecordBlockInfo *out) {
  const uint64_t data = RecordFile_DataStart(r);
  if (end < data + INDEX_BLK_FIXED || end > r->file_size) {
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
  if (size > end - data) {
    Fail(r, "index block ending at %llu: %u entries reach before the data start",
         (unsigned long long)end, tail.IndexCount);
    return 0;
  }
  // The span covers the block and the frames before it. At least the block's size makes a backward
  // walk move on at each step; at most the distance to the data start keeps the next end from
  // falling before it.
  if (tail.BlockSpan < size || tail.BlockSpan > end - data) {
    Fail(r, "index block ending at %llu: BlockSpan %u outside [%llu, %llu]",
         (unsigned long long)end, tail.BlockSpan, (unsigned long long)size,
         (unsigned long long)(end - data));
    return 0;
  }
  IndexHead head;
  const uint64_t start = end - size;
  if (!RecordFile_ReadAt(r, start, &head, sizeof head)) return 0;
  // head.len does not count the head itself. Comparing it with the size derived from the tail
  // catches a tail that matched by chance.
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

// Expects b from RecordFile_ReadBlockAt on the same reader, which has bounded the block. On
// failure out may already hold unchecked entries and must not be used.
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
    // The open functions here do not set video_channels. Left at 0, it makes the first entry of a
    // block fail.
    if (ch >= r->video_channels) {
      Fail(r, "index block at %llu: entry %u names channel %u", (unsigned long long)b.start, i,
           ch);
      return 0;
    }
    // An entry must point at a frame whose header ends before the block begins, so it cannot point
    // into an index block's own bytes or past it.
    if (off < RecordFile_DataStart(r) || off + PES_HEADER_SIZE > b.start) {
      Fail(r, "index block at %llu: entry %u points at %llu outside [%llu, block]",
           (unsigned long long)b.start, i, (unsigned long long)off, (unsigned long long)RecordFile_DataStart(r));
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
  const uint64_t data = RecordFile_DataStart(r);
  // Tested again although RecordFile_OpenReader did so, because a reader opened with
  // RecordFile_OpenRaw can get here too.
  if (end < data || end > r->file_size) {
    Fail(r, "EffectiveOffset %llu outside [%llu, file size %llu]", (unsigned long long)end,
         (unsigned long long)data, (unsigned long long)r->file_size);
    return 0;
  }
  uint32_t left = total;
  // A block without entries leaves left unchanged, so left alone would not end the walk. Each step
  // does move end back by at least INDEX_BLK_FIXED, which gives this limit.
  const uint64_t steps_max = (end - data) / INDEX_BLK_FIXED + 1;
  for (uint64_t step = 0; left > 0; step++) {
    if (step >= steps_max) {
      Fail(r, "index walk did not end within %llu blocks", (unsigned long long)steps_max);
      return 0;
    }
    RecordBlockInfo b;
    if (!RecordFile_ReadBlockAt(r, end, &b)) return 0;
    // Also keeps left - b.count from wrapping, which RecordFile_LoadIndex uses as an index into
    // its output.
    if (b.count > left) {
      Fail(r, "index block at %llu holds %u entries, only %u left of TotalIndex %u",
           (unsigned long long)b.start, b.count, left, total);
      return 0;
    }
    if (!on_block(b, left)) return 0;
    left -= b.count;
    // Skips the block and its frames in one go and lands on the end of the block before.
    end -= b.span;
  }
  return 1;
}

}  // namespace

// *count stays 0 unless the whole index was loaded, even when some entries have already been
// stored in out.
int RecordFile_LoadIndex(RecordReader *r, IndexItem *out, uint32_t max, uint32_t *count) {
  const uint32_t total = r->header.TotalIndex;
  *count = 0;
  if (total > max) {
    Fail(r, "TotalIndex %u above the room of %u entries", total, max);
    return 0;
  }
  // Entries of each block go in front of those already loaded.
  if (!WalkIndexBlocks(r, [&](const RecordBlockInfo &b, uint32_t left) {
        // With a TotalIndex of 5 and blocks of 3 and 2 entries, the walk meets the last block
        // first: left is 5, so its 2 entries go to out + 3. Then left is 3 and the first block
        // goes to out + 0. The result is in file order.
        return RecordFile_ReadBlockItems(r, b, out + (left - b.count), b.count);
      }))
    return 0;
  *count = total;
  return 1;
}

// Reads heads and tails only, so it needs no room for entries and does not check where they point.
int RecordFile_CheckIndex(RecordReader *r) {
  return WalkIndexBlocks(r, [](const RecordBlockInfo &, uint32_t) { return 1; });
}

// Steps forward through the items without using the index. *next is set only with RECORD_ITEM_OK;
// *h may be filled with the other results too.
int RecordFile_ItemAt(RecordReader *r, uint64_t pos, uint64_t limit, PesHeader *h,
                      uint64_t *next) {
  if (limit > r->file_size) limit = r->file_size;
  if (pos >= limit || limit - pos < PES_HEADER_SIZE) return RECORD_ITEM_END;
  if (!RecordFile_ReadAt(r, pos, h, sizeof *h)) return RECORD_ITEM_DAMAGED;
  if (h->data_type == PES_DATA_INDEX) {
    // An index block's head is read through PesHeader here, which puts its start magic in
    // channel_id. Its length must be one tail plus a whole number of entries.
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
    // Audio is held to RECORD_CHANNELS, not to video_channels as video is.
    if (h->channel_id >= RECORD_CHANNELS || h->len > PES_MAX_LEN) {
      Fail(r, "item at %llu: bad audio header (channel %u, len %u)", (unsigned long long)pos,
           h->channel_id, h->len);
      return RECORD_ITEM_DAMAGED;
    }
  } else {
    Fail(r, "item at %llu: data type %u", (unsigned long long)pos, h->data_type);
    return RECORD_ITEM_DAMAGED;
  }
  // An item with a sound header but not all of its bytes counts as the end, not as damage. The
  // subtraction cannot wrap, since room for a header was tested above.
  if (h->len > limit - pos - PES_HEADER_SIZE) return RECORD_ITEM_END;  // cut tail
  *next = pos + PES_HEADER_SIZE + h->len;
  return RECORD_ITEM_OK;
}

// ---- Writer half ----

uint32_t RecordFile_BuildBlock(uint8_t *out, size_t room, const IndexItem *items, uint32_t n,
                               const uint64_t channel_bytes[RECORD_CHANNELS], uint64_t frame_bytes) {
  const uint64_t size = IndexBlk_Size(n);
  // Returns 0 when the buffer is too small or the span would pass RECORD_BLOCK_SPAN_MAX. Nothing
  // has been written to out by then.
  if (size > room || frame_bytes > RECORD_BLOCK_SPAN_MAX - size) return 0;
  IndexHead head{};
  head.StartMagicalword = INDEX_START_MAGIC;
  head.data_type = PES_DATA_INDEX;
  head.len = (uint32_t)(size - sizeof head);
  IndexTail tail{};
  // Whole KB, rounded down: 2500 bytes give 2. The writer passes totals that run from the start of
  // the file, not those of one block.
  for (int c = 0; c < RECORD_CHANNELS; c++) tail.ChannelKB[c] = (uint32_t)(channel_bytes[c] >> 10);
  tail.IndexCount = n;
  // The span includes the block itself: 5000 bytes of frames and a block of 100 give 5100.
  // RecordFile_ReadBlockAt and the backward walk depend on this.
  tail.BlockSpan = (uint32_t)(frame_bytes + size);
  tail.EndMagicalword = INDEX_END_MAGIC;
  uint8_t *entries = out + sizeof head;
  // Entries added by RecordFile_IndexFrame already lie in their place and are not moved. For
  // others the regions may overlap, hence memmove, and the head is written only afterwards so that
  // it cannot overwrite entries still to be moved.
  if (n && items != reinterpret_cast<const IndexItem *>(entries))
    std::memmove(entries, items, (size_t)n * sizeof(IndexItem));
  std::memcpy(out, &head, sizeof head);
  std::memcpy(entries + (size_t)n * sizeof(IndexItem), &tail, sizeof tail);
  return (uint32_t)size;
}

// The buffer stays the caller's and is used until the last block is closed. It must hold
// IndexBlk_Size(item_max) bytes, the room RecordFile_CloseBlock assumes.
void RecordFile_WriterInit(RecordFileWriter *w, uint8_t *block, uint32_t item_max) {
  *w = RecordFileWriter{};
  w->block = block;
  // Without a buffer there is room for no entry, so RecordFile_IndexFrame refuses instead of
  // writing through null.
  w->item_max = block ? item_max : 0;
}

void RecordFile_WriterCount(RecordFileWriter *w, uint32_t item_max) {
  *w = RecordFileWriter{};
  // A dry writer takes the same calls and keeps the same counts and limits, but does no file
  // access. This gives the size of a copy before it is made.
  w->dry = 1;
  w->item_max = item_max;
}

namespace {

// Forgets the counts of the file: the next item goes right after the header.
void WriterStart(RecordFileWriter *w, int fd, uint64_t base, const FileHeader &header) {
  w->fd = fd;
  w->base = base;
  w->header = header;
  w->write_pos = base + RECORD_HEADER_SIZE;
  w->block_bytes = 0;
  std::memset(w->channel_bytes, 0, sizeof w->channel_bytes);
  w->item_count = 0;
  w->frame_total = 0;
  // The file's header may already point this far. RecordFile_CutPoint must not go below it.
  w->vouched_end = header.EffectiveOffset;
  w->error[0] = 0;
  w->gather_len = 0;
  w->writeback_pos = w->write_pos;
}

// Frame checks shared by writing and counting; n the item's bytes.
int FrameAcceptable(RecordFileWriter *w, const PesHeader &h, uint64_t n) {
  if (!RecordFile_FrameValid(h, n)) {
    Fail(w, EINVAL, "frame at %llu: data type %u, channel %u, len %u in an item of %llu bytes",
         (unsigned long long)w->write_pos, h.data_type, h.channel_id, h.len,
         (unsigned long long)n);
    return 0;
  }
  // The caller can close the block and offer the frame again; the counts have not changed.
  if (!RecordFile_FrameFits(w, n)) {
    Fail(w, EFBIG, "frame at %llu: the open block spans %llu bytes already",
         (unsigned long long)w->write_pos, (unsigned long long)w->block_bytes);
    return 0;
  }
  return 1;
}

// write_pos is the end including frames still held in the gather buffer. Audio counts in the block
// but not in a channel's bytes. The channel index is within bounds because FrameAcceptable ran
// before.
void CountAccepted(RecordFileWriter *w, const PesHeader &h, uint64_t n) {
  w->write_pos += n;
  w->block_bytes += n;
  w->frame_total += n;
  if (h.data_type == PES_DATA_VIDEO) w->channel_bytes[h.channel_id] += n;
}

// Asks the disk to start writing what was written since the last request,
// once that is RECORD_WRITEBACK_BYTES or more.
void StartWriteBack(RecordFileWriter *w) {
  // Held frames are not in the file yet, so the request ends before them.
  const uint64_t end = w->write_pos - w->gather_len;
  if (end < w->writeback_pos + RECORD_WRITEBACK_BYTES) return;
  if (w->writeback) w->writeback(w->writeback_ctx, w->fd, w->writeback_pos, end - w->writeback_pos);
  else FileIO_StartWriteBack(w->fd, (off_t)w->writeback_pos, (off_t)(end - w->writeback_pos));
  // Moves on whatever became of the request. It is a hint only; the sync in WriteSynced is what
  // the header relies on.
  w->writeback_pos = end;
}

// The counts as they are before the first held frame.
void HoldCounts(RecordFileWriter *w) {
  // Must run while the gather buffer is empty, before its first frame is counted, or WriteHeld
  // would go back to counts that include a lost frame.
  w->held_block_bytes = w->block_bytes;
  std::memcpy(w->held_channel_bytes, w->channel_bytes, sizeof w->held_channel_bytes);
  w->held_item_count = w->item_count;
  w->held_frame_total = w->frame_total;
}

// Writes the held frames. On failure they are dropped: the counts go back
// to where they began. 1 / 0 (w->error, errno kept).
int WriteHeld(RecordFileWriter *w) {
  if (w->gather_len == 0) return 1;
  const uint64_t at = w->write_pos - w->gather_len;
  if (FileIO_PwriteFull(w->fd, w->gather, w->gather_len, (off_t)at) != 0) {
    const int err = errno;
    Fail(w, err, "frames at %llu: %s", (unsigned long long)at, std::strerror(err));
    // The entry count goes back as well, since entries may have been added for frames that are now
    // lost. The next frame goes to the place where the first dropped one would have been.
    w->write_pos = at;
    w->block_bytes = w->held_block_bytes;
    std::memcpy(w->channel_bytes, w->held_channel_bytes, sizeof w->channel_bytes);
    w->item_count = w->held_item_count;
    w->frame_total = w->held_frame_total;
    w->gather_len = 0;
    errno = err;
    return 0;
  }
  // Cleared first, because StartWriteBack subtracts gather_len to find the end of what is in the
  // file.
  w->gather_len = 0;
  StartWriteBack(w);
  return 1;
}

// Writes n bytes at off and syncs them. 1 / 0 (w->error, errno kept).
int WriteSynced(RecordFileWriter *w, const void *buf, size_t n, uint64_t off, const char *what) {
  // The sync covers the whole file, so syncing an index block also brings the frames written
  // before it to disk.
  if (FileIO_PwriteFull(w->fd, buf, n, (off_t)off) != 0 || FileIO_Fdatasync(w->fd) != 0) {
    const int err = errno;
    Fail(w, err, "%s at %llu: %s", what, (unsigned long long)off, std::strerror(err));
    return 0;
  }
  return 1;
}

}  // namespace

int RecordFile_WriterCreate(RecordFileWriter *w, int fd, uint64_t base, const FileHeader &header) {
  FileHeader h = header;
  h.TotalIndex = 0;
  h.FileSizeMB = 0;
  // Points right behind the header, which is how a file without a closed block looks to the
  // reader.
  h.EffectiveOffset = base + RECORD_HEADER_SIZE;
  // The descriptor stays -1 until the header is written. After a failed create,
  // RecordFile_WriteFrame and RecordFile_CloseBlock refuse to work on the file.
  WriterStart(w, -1, base, h);
  if (w->dry) return 1;
  if (FileIO_PwriteFull(fd, &h, sizeof h, (off_t)base) != 0) {
    const int err = errno;
    Fail(w, err, "header at %llu: %s", (unsigned long long)base, std::strerror(err));
    return 0;
  }
  w->fd = fd;
  return 1;
}

void RecordFile_WriterResume(RecordFileWriter *w, int fd, const FileHeader &header) {
  // Base 0 means a plain record file. The caller then replays the items from behind the header in
  // file order: RecordFile_CountFrame, then RecordFile_IndexFrame for a frame that has an entry,
  // and RecordFile_CountBlock at each block, which compares its entries with those added.
  WriterStart(w, fd, 0, header);
  w->header.TotalIndex = 0;  // recounted block by block
}

// The shortest length the file may be cut to. Right after a resume write_pos is just behind the
// header while the header on disk still points at, say, 8000; the result is then 8000, so the
// indexed part is kept.
uint64_t RecordFile_CutPoint(const RecordFileWriter *w) {
  const uint64_t written = w->write_pos - w->gather_len;
  return written > w->vouched_end ? written : w->vouched_end;
}

void RecordFile_WriterGather(RecordFileWriter *w, uint8_t *buf, uint32_t size) {
  // Changing the buffer would lose held frames, so the call does nothing while there are some;
  // RecordFile_Flush empties it first. A null buffer turns gathering off.
  if (w->gather_len) return;
  w->gather = buf;
  w->gather_max = buf ? size : 0;
}

void RecordFile_WriterWriteBack(RecordFileWriter *w, void (*hook)(void *ctx, int fd, uint64_t off, uint64_t len),
                                void *ctx) {
  // A null hook goes back to FileIO_StartWriteBack.
  w->writeback = hook;
  w->writeback_ctx = hook ? ctx : nullptr;
}

// Hands held frames to the file but neither syncs nor indexes them; the block stays open.
int RecordFile_Flush(RecordFileWriter *w) { return WriteHeld(w); }

// The length in the header must account for the item exactly. The frame type is not looked at.
int RecordFile_FrameValid(const PesHeader &h, uint64_t n) {
  return (h.data_type == PES_DATA_VIDEO || h.data_type == PES_DATA_AUDIO) &&
         h.channel_id < (uint32_t)RECORD_CHANNELS && h.len <= PES_MAX_LEN &&
         n == (uint64_t)PES_HEADER_SIZE + h.len;
}

int RecordFile_FrameFits(const RecordFileWriter *w, uint64_t n) {
  // Room for the largest block the buffer can close, so an early close fits too.
  return w->block_bytes + n <= RECORD_BLOCK_SPAN_MAX - IndexBlk_Size(w->item_max);
}

void RecordFile_CopySource(RecordFileWriter *w, const FileHeader &source, const char *source_name) {
  // Copies what is needed out of the source's header. A copy that goes on with another source must
  // call this before that source's RecordFile_CopyPart, or times and minute types would still be
  // taken from the former one.
  std::memcpy(w->source_types, source.MinuteType, sizeof w->source_types);
  std::memcpy(w->source_channel_types, source.ChRecordType, sizeof w->source_channel_types);
  w->source_start = source.StartTime;
  w->source_zone = RecordFile_ZoneOf(source_name, source.StartTime);
}

int RecordFile_CopyCreate(RecordFileWriter *w, int fd, uint64_t base, const FileHeader &source,
                          const char *source_name, const char *name) {
  FileHeader h = source;
  // The table and the channels describe the source. CopyMark fills them again from the frames that
  // are really copied.
  std::memset(h.MinuteType, 0, sizeof h.MinuteType);
  h.RecordChannel = 0;
  h.EndTime = h.StartTime;
  if (!RecordFile_WriterCreate(w, fd, base, h)) return 0;
  RecordFile_CopySource(w, source, source_name);
  std::snprintf(w->copy_name, sizeof w->copy_name, "%s", name ? BareName(name) : "");
  w->copy = 1;
  w->copy_zone_known = 0;
  w->range_from = 0;
  // Until RecordFile_CopyRange narrows it, the range takes every time and channel.
  w->range_to = UINT32_MAX;
  w->range_channels = (1u << RECORD_CHANNELS) - 1;
  // -1 stands for an open block without a video frame, so the first one cannot look like a change
  // of minute.
  w->block_minute = -1;
  w->copy_last = 0;
  // The closed_ fields keep the state as of the last closed block, which RecordFile_CopyEnd goes
  // back to when it drops a tail.
  std::memset(w->closed_types, 0, sizeof w->closed_types);
  w->closed_channels = 0;
  w->closed_last = 0;
  std::memset(w->closed_channel_bytes, 0, sizeof w->closed_channel_bytes);
  w->closed_frame_total = 0;
  return 1;
}

// For a from of 1000 the minute begins at 960. A range name carries just that minute, so the start
// is 960 to match it. Otherwise a source that began at 970 gives 970, and one that began at 900
// gives 960.
uint32_t RecordFile_CopyStartOf(const char *name, uint32_t from, uint32_t began) {
  const uint32_t minute = from - from % 60;
  if (RecordFile_NameKind(name) == RECORD_NAME_RANGE) return minute;
  return began > minute ? began : minute;
}

// Belongs after RecordFile_CopyCreate, which resets the range, and before the first frame, whose
// minute is worked out from StartTime. The new StartTime reaches the file when the first block
// closes. The lower end is rounded down to its minute; to is inclusive.
void RecordFile_CopyRange(RecordFileWriter *w, uint32_t from, uint32_t to, uint32_t channels) {
  w->range_from = from - from % 60;
  w->range_to = to;
  w->range_channels = channels & ((1u << RECORD_CHANNELS) - 1);
  w->header.StartTime = RecordFile_CopyStartOf(w->copy_name[0] ? w->copy_name : nullptr, from, w->source_start);
  w->header.EndTime = w->header.StartTime;
}

int RecordFile_CopyTake(const RecordFileWriter *w, const PesHeader &h) {
  const bool video = h.data_type == PES_DATA_VIDEO;
  if (!video && h.data_type != PES_DATA_AUDIO) return RECORD_COPY_SKIP;  // the source's index blocks
  const uint32_t counted = RecordFile_CountsAt(h.time, w->source_start);
  // Only video ends the copy. Audio past the range is skipped, and the search goes on.
  if (video && counted > w->range_to) return RECORD_COPY_END;
  if (counted < w->range_from || counted > w->range_to) return RECORD_COPY_SKIP;
  if (!video) return RECORD_COPY_TAKE;
  // The channel is bounded first because a shift by the width of the type or more is undefined.
  if (h.channel_id >= (uint32_t)RECORD_CHANNELS || !(w->range_channels >> h.channel_id & 1u)) return RECORD_COPY_SKIP;
  // A channel begins at an I-frame: its P-frames before one would not decode.
  return h.frame_type == I_PICTURE || w->channel_bytes[h.channel_id] != 0 ? RECORD_COPY_TAKE : RECORD_COPY_SKIP;
}

namespace {

// The minute (time / 60) a video frame counts in, in the copy.
int64_t CopyMinuteKey(const RecordFileWriter *w, const PesHeader &h) {
  // Two video frames belong in the same block only if this number is equal: times 119 and 120 give
  // 1 and 2.
  return RecordFile_CountsAt(h.time, w->header.StartTime) / 60;
}

// A frame written to a copy: its end moves on to it; the minute of a video
// frame (in the copy's zone) gets the type the source had for the frame's
// minute (in the source's zone); an older source's writer may have marked
// the clock minute it wrote in, the next one, and a source without a table
// gives the channel's type, else manual. The channel is one it holds.
void CopyMark(RecordFileWriter *w, const PesHeader &h) {
  const uint32_t counted = RecordFile_CountsAt(h.time, w->header.StartTime);
  if (counted > w->copy_last) w->copy_last = counted;
  if (h.data_type != PES_DATA_VIDEO) return;
  // Worked out at the first video frame and not at creation, since RecordFile_CopyRange may still
  // change StartTime in between.
  if (!w->copy_zone_known) {
    w->copy_zone = RecordFile_ZoneOf(w->copy_name[0] ? w->copy_name : nullptr, w->header.StartTime);
    w->copy_zone_known = 1;
  }
  const int c = (int)h.channel_id;
  const int m = RecordFile_MinuteIn(counted, w->copy_zone);
  const int s = RecordFile_MinuteIn(RecordFile_CountsAt(h.time, w->source_start), w->source_zone);
  uint8_t type = w->source_types[c][s];
  // The modulo makes the last minute of the table look at the first.
  if (!type) type = w->source_types[c][(s + 1) % RECORD_MINUTES];
  // The header's type is wider than a table entry; one that does not fit in a byte is left out
  // rather than cut.
  if (!type && w->source_channel_types[c] <= UINT8_MAX) type = (uint8_t)w->source_channel_types[c];
  if (!type) type = RECORD_TYPE_MANUAL;
  w->header.MinuteType[c][m] = type;
  w->header.RecordChannel |= 1u << c;
  w->block_minute = CopyMinuteKey(w, h);
}

}  // namespace

// Tells whether the open block must close before this item: a video frame of another minute, an
// I-frame with no room for its entry, or too long a span. A full entry table does not stop
// P-frames or audio, which need no entry. An empty block has nothing to close.
int RecordFile_CopyTurns(const RecordFileWriter *w, const PesHeader &h, uint64_t n) {
  if (w->block_bytes == 0) return 0;
  const bool video = h.data_type == PES_DATA_VIDEO;
  if (video && w->block_minute >= 0 && CopyMinuteKey(w, h) != w->block_minute) return 1;
  if (video && h.frame_type == I_PICTURE && w->item_count >= w->item_max) return 1;
  return !RecordFile_FrameFits(w, n);
}

int RecordFile_CopyWrite(RecordFileWriter *w, const uint8_t *item, uint32_t n, uint8_t alarm_flags) {
  PesHeader h;
  if (!item || n < PES_HEADER_SIZE) {
    Fail(w, EINVAL, "an item of %u bytes", n);
    return 0;
  }
  std::memcpy(&h, item, sizeof h);
  // The order matters: closing first puts the frame in the new block, and the entry comes last
  // because it needs the frame's offset and must lie inside the open block.
  if (RecordFile_CopyTurns(w, h, n) && !RecordFile_CloseBlock(w)) return 0;
  uint64_t at = 0;
  if (!RecordFile_WriteFrame(w, item, n, &at)) return 0;
  if (h.data_type == PES_DATA_VIDEO && h.frame_type == I_PICTURE && !RecordFile_IndexFrame(w, h, at, alarm_flags))
    return 0;
  return 1;
}

int RecordFile_CopyEnd(RecordFileWriter *w) {
  // Nothing lies after the last closed block, so the copy is complete as it stands.
  if (w->block_bytes == 0 && w->gather_len == 0) return 1;
  if (w->item_count > 0) return RecordFile_CloseBlock(w);
  // Frames without an entry after the last block: not copied.
  const uint64_t cut = w->write_pos - w->block_bytes;
  w->gather_len = 0;
  // The header on disk needs no change, as it still describes the closed blocks only.
  if (!w->dry && w->fd >= 0 && FileIO_Ftruncate(w->fd, (off_t)cut) != 0) {
    const int err = errno;
    Fail(w, err, "cut back to %llu: %s", (unsigned long long)cut, std::strerror(err));
    return 0;
  }
  w->write_pos = cut;
  w->block_bytes = 0;
  w->block_minute = -1;
  std::memcpy(w->header.MinuteType, w->closed_types, sizeof w->header.MinuteType);
  w->header.RecordChannel = w->closed_channels;
  w->copy_last = w->closed_last;
  // A channel whose only frames were just dropped is back at 0, so RecordFile_CopyTake again waits
  // for an I-frame of it.
  std::memcpy(w->channel_bytes, w->closed_channel_bytes, sizeof w->channel_bytes);
  w->frame_total = w->closed_frame_total;
  // Otherwise new frames written below the old mark would get no write-back request.
  if (w->writeback_pos > cut) w->writeback_pos = cut;
  return 1;
}

// Finds the last entry before from, so the walk begins a little early and RecordFile_CopyTake
// skips the surplus. With entries at 100, 110 and 120 and a from of 115 it begins at the one of
// 110. Without an earlier entry it begins at data_start.
uint64_t RecordFile_CopySeek(const IndexItem *items, uint32_t count, uint32_t began, uint32_t from,
                             uint64_t data_start) {
  uint64_t pos = data_start;
  for (uint32_t i = 0; i < count && RecordFile_CountsAt(items[i].time, began) < from; i++)
    pos = IndexItem_Offset(items[i]);
  return pos;
}

// Needs an open reader, its loaded index and RecordFile_CopySource for that source. Unless the
// writer is dry, buf must hold the largest item, PES_HEADER_SIZE + PES_MAX_LEN bytes. A failed
// source leaves its text in r->error, a failed write in w->error. The last block stays open:
// RecordFile_CopyEnd is the caller's to call.
int RecordFile_CopyPart(RecordFileWriter *w, RecordReader *r, const IndexItem *items, uint32_t count, uint8_t *buf,
                        int (*go_on)(void *ctx, const RecordFileWriter *w), void *ctx) {
  uint64_t pos = RecordFile_CopySeek(items, count, r->header.StartTime, w->range_from, RecordFile_DataStart(r));
  // Frames behind the source's last closed block are not copied.
  const uint64_t limit = r->header.EffectiveOffset;
  uint32_t cur = 0;  // the source's entry of the next I-frame taken, or one before it
  PesHeader counted_only;
  for (;;) {
    if (go_on && !go_on(ctx, w)) return RECORD_COPY_STOPPED;
    PesHeader h;
    uint64_t next = 0;
    const int k = RecordFile_ItemAt(r, pos, limit, &h, &next);
    if (k == RECORD_ITEM_DAMAGED) return RECORD_COPY_FAILED_SOURCE;
    if (k == RECORD_ITEM_END) return RECORD_COPY_DONE;
    const int take = RecordFile_CopyTake(w, h);
    if (take == RECORD_COPY_END) return RECORD_COPY_DONE;
    const uint64_t at = pos;
    // Moved on before the item can be skipped, or the loop would read the same one for ever.
    pos = next;
    if (take != RECORD_COPY_TAKE) continue;
    const uint32_t n = PES_HEADER_SIZE + h.len;
    const uint8_t *item = buf;
    // A dry writer looks at no more than the header, so the payload is neither read nor needed
    // although n still counts it.
    if (w->dry) {
      counted_only = h;
      item = reinterpret_cast<const uint8_t *>(&counted_only);
    } else if (!buf || !RecordFile_ReadAt(r, at, buf, n)) {
      if (!buf) Fail(r, "no buffer for the frame at %llu", (unsigned long long)at);
      return RECORD_COPY_FAILED_SOURCE;
    }
    uint8_t flags = 0;
    if (h.data_type == PES_DATA_VIDEO && h.frame_type == I_PICTURE) {
      // The entry keeps the alarm flags of the source's entry of this frame.
      while (cur < count && IndexItem_Offset(items[cur]) < at) cur++;
      // cur only moves forward, as offsets rise in both lists, so the index is passed once for the
      // whole part. A frame without an entry in the source gets no alarm flags.
      if (cur < count && IndexItem_Offset(items[cur]) == at) flags = items[cur].flags;
    }
    if (!RecordFile_CopyWrite(w, item, n, flags)) return RECORD_COPY_FAILED_WRITE;
  }
}

// *at is the frame's offset in the file, valid even while the frame is still held in memory.
int RecordFile_WriteFrame(RecordFileWriter *w, const uint8_t *item, uint32_t n, uint64_t *at) {
  PesHeader h;
  if ((w->fd < 0 && !w->dry) || !item || n < PES_HEADER_SIZE) {
    Fail(w, EINVAL, "no file, or an item of %u bytes", n);
    return 0;
  }
  std::memcpy(&h, item, sizeof h);
  if (!FrameAcceptable(w, h, n)) return 0;
  // A frame larger than the whole buffer also empties it here first and is then written directly,
  // which keeps the file in order.
  if (w->gather && w->gather_len + n > w->gather_max && !WriteHeld(w)) return 0;
  if (w->dry) {
    // Counted only.
  } else if (w->gather && n <= w->gather_max) {
    if (w->gather_len == 0) HoldCounts(w);
    std::memcpy(w->gather + w->gather_len, item, n);
    w->gather_len += n;
  } else if (FileIO_PwriteFull(w->fd, item, n, (off_t)w->write_pos) != 0) {
    const int err = errno;
    Fail(w, err, "frame at %llu: %s", (unsigned long long)w->write_pos, std::strerror(err));
    return 0;
  }
  if (at) *at = w->write_pos;
  // Counted only after success. A failed direct write leaves write_pos alone, and the next frame
  // overwrites what it left.
  CountAccepted(w, h, n);
  if (w->copy) CopyMark(w, h);
  return 1;
}

int RecordFile_CountFrame(RecordFileWriter *w, const PesHeader &h) {
  const uint64_t n = (uint64_t)PES_HEADER_SIZE + h.len;
  if (!FrameAcceptable(w, h, n)) return 0;
  CountAccepted(w, h, n);
  return 1;
}

int RecordFile_CountBlock(RecordFileWriter *w, const RecordBlockInfo &b) {
  // A block found in the file is accepted only if its place, entries and span agree with what was
  // counted since the one before.
  if (b.start != w->write_pos || b.count != w->item_count ||
      b.span != w->block_bytes + IndexBlk_Size(b.count) ||
      (uint64_t)w->header.TotalIndex + b.count > UINT32_MAX) {
    Fail(w, EINVAL, "block at %llu: %u entries over %u bytes, %u entries over %llu bytes counted",
         (unsigned long long)b.start, b.count, b.span, w->item_count,
         (unsigned long long)w->block_bytes);
    return 0;
  }
  w->header.TotalIndex += b.count;
  w->write_pos = b.end;
  // The channel bytes are not cleared, as they run on through the whole file.
  w->block_bytes = 0;
  w->item_count = 0;
  return 1;
}

int RecordFile_IndexFrame(RecordFileWriter *w, const PesHeader &h, uint64_t at, uint8_t alarm_flags) {
  if (w->item_count >= w->item_max) {
    Fail(w, ENOBUFS, "no room for entry %u of the block", w->item_count + 1);
    return 0;
  }
  // The entry must point at a frame already counted in the open block, so RecordFile_WriteFrame or
  // RecordFile_CountFrame comes first. INDEX_OFFSET_MAX is the largest offset an entry can hold.
  if (h.data_type != PES_DATA_VIDEO || at > INDEX_OFFSET_MAX || at + PES_HEADER_SIZE > w->write_pos ||
      at < w->write_pos - w->block_bytes) {
    Fail(w, EINVAL, "entry for %llu: not a video frame of the open block",
         (unsigned long long)at);
    return 0;
  }
  uint8_t flags = (uint8_t)(h.channel_id & INDEX_FLAG_CHANNEL);
  flags |= (uint8_t)((h.frame_type << INDEX_FLAG_FRAME_SHIFT) & INDEX_FLAG_FRAME);
  // RecordFile_CopyPart passes the source entry's whole flags; the mask keeps its channel and
  // frame type out.
  flags |= alarm_flags & (INDEX_FLAG_MOTION | INDEX_FLAG_SENSOR);
  const IndexItem e = IndexItem_Make(h.time, flags, at);
  // Stored where the finished block will have it, so RecordFile_BuildBlock adds only head and tail
  // around it.
  if (!w->dry) std::memcpy(w->block + sizeof(IndexHead) + (size_t)w->item_count * sizeof e, &e, sizeof e);
  w->item_count++;
  return 1;
}

// Writes frames, then the block, then the header, with a sync before the header is touched. If
// power fails in between, the old header still points at the end of the block before, and the
// index up to there stays valid.
int RecordFile_CloseBlock(RecordFileWriter *w) {
  if (!w->dry && (w->fd < 0 || !w->block)) {
    Fail(w, EBADF, "no file to close a block of");
    return 0;
  }
  if (!WriteHeld(w)) return 0;
  const uint32_t n = w->item_count;
  const uint64_t fits = IndexBlk_Size(n);
  // A dry writer has no buffer to build in, so it applies the same limits to the counts alone.
  const uint32_t size =
      w->dry ? (n <= w->item_max && w->block_bytes <= RECORD_BLOCK_SPAN_MAX - fits ? (uint32_t)fits : 0)
             : RecordFile_BuildBlock(w->block, IndexBlk_Size(w->item_max),
                                     reinterpret_cast<const IndexItem *>(w->block + sizeof(IndexHead)), n,
                                     w->channel_bytes, w->block_bytes);
  if (size == 0 || (uint64_t)w->header.TotalIndex + n > UINT32_MAX) {
    Fail(w, EFBIG, "block of %u entries over %llu bytes does not fit", n,
         (unsigned long long)w->block_bytes);
    return 0;
  }
  const uint64_t at = w->write_pos;
  if (!w->dry && !WriteSynced(w, w->block, size, at, "index block")) return 0;
  // The changes are made in a copy. If a write fails, w->header and the counts of the open block
  // remain, and closing can be tried again at the same place.
  FileHeader next = w->header;
  next.TotalIndex += n;
  next.EffectiveOffset = at + size;
  next.FileSizeMB = (uint32_t)(next.EffectiveOffset >> 20);
  // A copy tells what it holds: its end and its channels too.
  if (w->copy) next.EndTime = RecordFile_EndOf(next.StartTime, w->copy_last);
  const uint8_t *hb = reinterpret_cast<const uint8_t *>(&next);
  // A plain file rewrites only the part of the header from RECORD_HEADER_REWRITE_OFF on. A copy
  // also changes its start, minute table and channels, so it writes the header whole.
  const uint32_t from = w->copy ? 0 : RECORD_HEADER_REWRITE_OFF;
  // Raised before the write, because a header write that reports failure may still have reached
  // the disk. From then on a cut must spare this block.
  if (next.EffectiveOffset > w->vouched_end) w->vouched_end = next.EffectiveOffset;
  if (!w->dry && !WriteSynced(w, hb + from, RECORD_HEADER_SIZE - from, w->base + from, "header")) return 0;
  w->header = next;
  w->write_pos = next.EffectiveOffset;
  w->block_bytes = 0;
  w->item_count = 0;
  w->block_minute = -1;
  if (w->copy) {
    // From here RecordFile_CopyEnd can return to this block if the frames after it get no entry.
    std::memcpy(w->closed_types, next.MinuteType, sizeof w->closed_types);
    w->closed_channels = next.RecordChannel;
    w->closed_last = w->copy_last;
    std::memcpy(w->closed_channel_bytes, w->channel_bytes, sizeof w->closed_channel_bytes);
    w->closed_frame_total = w->frame_total;
  }
  return 1;
}
