// Sizes by kind, header checks and the bounded item reader of the system and
// event logs. Entered by the log module of vigil under a log's mutex and by
// vigilnet's readers. Never writes a log file; never reads past the length
// the file has at the time of the read; a damaged item becomes LOG_DAMAGED.
#include "common/log_format.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/ipc.h"
#include "base/vlog.h"

// A kind with a fixed payload gets head plus payload from the table alone, and the buffer matters
// only for a common message. Kinds missing here, LOG_DAMAGED among them, give 0, which makes
// LogFile_ReadItemAt treat a stored item of such a kind as damaged.
uint16_t LogFormat_KindSize(uint16_t type, const uint8_t *buffer, size_t buffer_len) {
  switch (type) {
    case 1: case 6: case 20: case 22: case 23: case 24: case 25:
    case 41: case 42: case 43: case 44: case 45:
    case 47: case 48: case 49: case 50: case 51: case 53: case 55: case 56:
    case 74: case 90: case 91: case 92:
      return 16;
    case 2: case 3: case 4: case 7:
      return 17;
    case 21:
      return 19;
    case 40: case 46:
      return 23;
    case 52:
      return 20;
    case 70: case 71:
      return 31;
    case 72:
      return 83;
    case 73: {
      // Head, user name, text and its NUL; text bounded by what is there.
      size_t room = buffer_len > LOG_TEXT_AT ? buffer_len - LOG_TEXT_AT : 0;
      // The cap keeps the result within one slot: 15 + 8 + 1023 + 1 = 1047. A five-letter text
      // gives 29, and a null or too short buffer counts as empty text and gives 24.
      if (room > LOG_TEXT_MAX) room = LOG_TEXT_MAX;
      size_t len = buffer ? strnlen(reinterpret_cast<const char *>(buffer) + LOG_TEXT_AT, room) : 0;
      return static_cast<uint16_t>(LOG_ITEM_HEAD_SIZE + LOG_TEXT_AT + len + 1);
    }
    default:
      return 0;
  }
}

uint32_t LogFormat_UsableCount(uint32_t count, uint64_t file_size) {
  if (count > LOG_MAX_ITEMS) count = LOG_MAX_ITEMS;
  // This guards the unsigned subtraction below, which would wrap for a file that ends inside the
  // header or index.
  if (file_size <= LOG_FIRST_ITEM_OFFSET) return 0;
  // An upper bound only, since real items are longer than a bare head: 40 bytes behind the index
  // allow a count of 2.
  uint64_t fit = (file_size - LOG_FIRST_ITEM_OFFSET) / LOG_ITEM_HEAD_SIZE;
  return fit < count ? static_cast<uint32_t>(fit) : count;
}

// The first failing test supplies the reason. A log with Count 0 passes with nothing but its 296
// header bytes, because the index may still be unwritten.
int LogFormat_CheckHeader(const LogHeader &h, uint64_t file_size, const char **reason) {
  const char *why = nullptr;
  if (file_size < LOG_HEADER_SIZE)
    why = "file shorter than its header";
  else if (h.HdrSize != LOG_HEADER_SIZE)
    why = "header size is not 296";
  else if (h.IndexSize != LOG_INDEX_SIZE)
    why = "index size is not 0x1400000";
  else if (h.Count > LOG_MAX_ITEMS)
    why = "count above the index size";
  else if (LogFormat_UsableCount(h.Count, file_size) != h.Count)
    why = "count larger than the file holds";
  if (reason) *reason = why ? why : "ok";
  return why ? 0 : 1;
}

// LOG_DAMAGED (93) lies outside the four system ranges, so placeholders for damaged items show up
// in a system query only under category 0.
int LogFormat_CategoryKeeps(int kind, uint32_t category, uint16_t type) {
  if (category == 0) return 1;
  if (kind == LOG_KIND_EVENT) return type == category;
  switch (category) {
    case 1: return type >= 20 && type <= 39;
    case 2: return type >= 40 && type <= 69;
    case 3: return type >= 70 && type <= 89;
    case 4: return type >= 90 && type <= 92;
    default: return 0;
  }
}

// Leaves the stream at the end of the file, so whatever reads next has to position itself, as
// LogFile_ReadAt does.
int64_t LogFile_Size(FILE *f) {
  if (!f) return -1;
  clearerr(f);
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(f);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

// Reads n bytes at off; 1 when all of them came.
static int LogFile_ReadAt(FILE *f, uint64_t off, void *buf, size_t n) {
  // An end-of-file or error mark left by an earlier read would confuse this one; once cleared,
  // ferror in the callers speaks of this read alone and separates a failed read from a cut file.
  clearerr(f);
  // A reader walking the file in order reads on from where it stands (a
  // buffered stream then keeps its buffer).
  if (ftello(f) != static_cast<off_t>(off) && fseeko(f, static_cast<off_t>(off), SEEK_SET) != 0) return 0;
  return fread(buf, 1, n, f) == n ? 1 : 0;
}

int LogFile_ReadHeader(FILE *f, LogHeader *out, uint64_t *file_size) {
  if (!f) {
    V_FAIL("no stream\n");
    return 0;
  }
  int64_t size = LogFile_Size(f);
  if (size < 0) {
    V_FAIL("log length: cannot be told\n");
    return 0;
  }
  // Read into a local first, so *out and *file_size stay untouched unless every check passes.
  LogHeader h{};
  if (static_cast<uint64_t>(size) < sizeof h || !LogFile_ReadAt(f, 0, &h, sizeof h)) {
    V_FAIL("log header: cut at %lld bytes\n", static_cast<long long>(size));
    return 0;
  }
  const char *reason = nullptr;
  if (!LogFormat_CheckHeader(h, static_cast<uint64_t>(size), &reason)) {
    V_FAIL("log header: %s (HdrSize %u, IndexSize 0x%x, Count %u, %lld bytes)\n", reason,
           h.HdrSize, h.IndexSize, h.Count, static_cast<long long>(size));
    return 0;
  }
  *out = h;
  if (file_size) *file_size = static_cast<uint64_t>(size);
  return 1;
}

int LogFile_ReadHeaderLocked(FILE *f, int fd, LogHeader *out, uint64_t *file_size) {
  int locked = 0;
  // Each failed try is followed by a sleep, so a header that stays locked costs about 100 ms
  // before giving up. The lock belongs to the process: it holds off other processes, not other
  // threads of this one.
  for (int i = 0; i < LOG_LOCK_TRIES && !locked; i++) {
    locked = set_read_lock(fd, 0, SEEK_SET, LOG_HEADER_SIZE) == 0;
    if (!locked) {
      struct timespec ts = {0, LOG_LOCK_RETRY_NS};
      nanosleep(&ts, nullptr);
    }
  }
  if (!locked) {
    V_FAIL("set_read_lock failed on the log header: %s\n", std::strerror(errno));
    return 0;
  }
  // The result is kept until after the unlock, so the lock is released whether or not the header
  // was good.
  int ok = LogFile_ReadHeader(f, out, file_size);
  (void)set_unlock(fd, 0, SEEK_SET, LOG_HEADER_SIZE);
  return ok;
}

// Puts LOG_DAMAGED for position into out, keeping the head's time and level
// when the head itself was read.
static void LogFile_MarkDamaged(LogItem *out, uint32_t position, bool head_read) {
  // Without a head there is no time or level to keep, so both become 0.
  if (!head_read) std::memset(out, 0, LOG_ITEM_HEAD_SIZE);
  out->Number = position;
  out->LogType = LOG_DAMAGED;
  out->CurSize = LOG_ITEM_HEAD_SIZE;
}

LogReadResult LogFile_ReadItem(FILE *f, uint64_t file_size, uint32_t position, LogItem *out) {
  if (position < 1 || position > LOG_MAX_ITEMS) {
    V_FAIL("log position %u: outside the index\n", position);
    return LOG_READ_ERROR;
  }
  LogIndex entry{};
  // Position 1 gives 296, the first byte behind the header. The range check above keeps this
  // offset inside the index.
  uint64_t at = LogIndex_EntryOffset(position);
  if (at + sizeof entry > file_size) return LOG_READ_END;  // sparse index never reached
  if (!LogFile_ReadAt(f, at, &entry, sizeof entry)) {
    V_FAIL("read index entry %u: %s\n", position, ferror(f) ? std::strerror(errno) : "cut");
    return LOG_READ_ERROR;
  }
  if (entry.Offset == 0) return LOG_READ_END;
  return LogFile_ReadItemAt(f, file_size, position, entry.Offset, out);
}

// Damage in the item itself still returns LOG_READ_ITEM, with a placeholder, so a walk can go on
// to the next position. LOG_READ_ERROR is left for reads that fail or come up short although
// file_size promised the bytes.
LogReadResult LogFile_ReadItemAt(FILE *f, uint64_t file_size, uint32_t position, uint64_t offset, LogItem *out) {
  const LogIndex entry{offset};
  std::memset(out, 0, sizeof *out);
  // The item must lie behind the index and its head inside the file.
  if (entry.Offset < LOG_FIRST_ITEM_OFFSET || entry.Offset > file_size ||
      file_size - entry.Offset < LOG_ITEM_HEAD_SIZE) {
    V_FAIL("log item %u: offset 0x%llx outside the items (file %llu bytes)\n", position,
           static_cast<unsigned long long>(entry.Offset),
           static_cast<unsigned long long>(file_size));
    LogFile_MarkDamaged(out, position, false);
    return LOG_READ_ITEM;
  }
  if (!LogFile_ReadAt(f, entry.Offset, out, LOG_ITEM_HEAD_SIZE)) {
    V_FAIL("read log item %u head: %s\n", position, ferror(f) ? std::strerror(errno) : "cut");
    return LOG_READ_ERROR;
  }
  uint16_t size = out->CurSize;
  // A smaller size would make the payload length, size minus 15, wrap to a huge number.
  if (size < LOG_ITEM_HEAD_SIZE) {
    V_FAIL("Too small item size,LogItem.CurSize=0x%x\n", size);
    LogFile_MarkDamaged(out, position, true);
    return LOG_READ_ITEM;
  }
  // Anything above 1047 would run over the end of Buffer in the payload read.
  if (size > LOG_ITEM_SLOT_SIZE) {
    V_FAIL("Too big item size,LogItem.CurSize=0x%x\n", size);
    LogFile_MarkDamaged(out, position, true);
    return LOG_READ_ITEM;
  }
  // The subtraction cannot wrap, as the offset was already found to be no greater than file_size.
  if (file_size - entry.Offset < size) {
    V_FAIL("log item %u: %u bytes run past the file's end\n", position, size);
    LogFile_MarkDamaged(out, position, true);
    return LOG_READ_ITEM;
  }
  if (!LogFile_ReadAt(f, entry.Offset + LOG_ITEM_HEAD_SIZE, out->Buffer, size - LOG_ITEM_HEAD_SIZE)) {
    V_FAIL("read log item %u: %s\n", position, ferror(f) ? std::strerror(errno) : "cut");
    return LOG_READ_ERROR;
  }
  // Size fixed by the kind; a common message's text ends with its NUL.
  uint16_t want = LogFormat_KindSize(out->LogType, out->Buffer, size - LOG_ITEM_HEAD_SIZE);
  // The stored number must match the position, which catches an index entry pointing at some other
  // item. A login item (kind 40) must then be exactly 23 bytes, while a common message needs at
  // least 24 and a closing NUL.
  bool ok = want != 0 && out->Number == position;
  if (ok && out->LogType == LOG_COMMON_MESSAGE)
    ok = size >= LOG_ITEM_HEAD_SIZE + LOG_TEXT_AT + 1 && out->Buffer[size - LOG_ITEM_HEAD_SIZE - 1] == 0;
  else if (ok)
    ok = want == size;
  if (!ok) {
    V_FAIL("log item %u: kind %u, number %u and size %u do not agree\n", position,
           out->LogType, out->Number, size);
    // LogFile_MarkDamaged leaves Buffer alone, so the rejected payload is wiped here.
    std::memset(out->Buffer, 0, size - LOG_ITEM_HEAD_SIZE);
    LogFile_MarkDamaged(out, position, true);
  }
  return LOG_READ_ITEM;
}

int LogFile_ReadItems(FILE *f, uint32_t count, uint32_t first, int kind, uint32_t category,
                      LogItem *out, int max_items) {
  if (!f) {
    V_FAIL("pFile=NULL\n");
    return 0;
  }
  if (!out || max_items <= 0 || first == 0) return 0;
  int64_t size = LogFile_Size(f);
  if (size < 0) {
    V_FAIL("log length: cannot be told\n");
    return 0;
  }
  uint64_t file_size = static_cast<uint64_t>(size);
  // The count is cut to the file's present length, so a too large count cannot lengthen the walk.
  uint32_t last = LogFormat_UsableCount(count, file_size);
  int kept = 0;
  // One step per position, never beyond the usable count.
  for (uint32_t pos = first; pos <= last && kept < max_items; pos++) {
    LogItem item;
    LogReadResult r = LogFile_ReadItem(f, file_size, pos, &item);
    // The end of the log and a stream error both stop the walk, and the items kept so far are
    // still returned.
    if (r != LOG_READ_ITEM) break;
    // Skipped items do not use up max_items, so a narrow category may visit many positions. The
    // Number of the last kept item tells how far the output reaches.
    if (!LogFormat_CategoryKeeps(kind, category, item.LogType)) continue;
    // CurSize is between 15 and 1047 after LOG_READ_ITEM, so the copy fits the slot. The rest is
    // zeroed: a 17-byte item leaves 1030 zero bytes.
    std::memcpy(&out[kept], &item, item.CurSize);
    if (item.CurSize < sizeof item)
      std::memset(reinterpret_cast<uint8_t *>(&out[kept]) + item.CurSize, 0, sizeof item - item.CurSize);
    kept++;
  }
  return kept;
}
