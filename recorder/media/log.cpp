// Writers of the system log and the event log: opening or creating the file
// on the first usable disk, appending items, the log query's reads, closing
// and deleting. Entered by every thread that logs (main, menus, disk and
// alarm managers, queue thread); each log's mutex guards its descriptors,
// count and positions, including while it is closed, reopened or deleted.
// The mutexes live for the whole process and are never destroyed. An item
// and its index entry are synced before the header's Count covers them.
#include "recorder/media/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/dvrsetup.h"
#include "common/ipc.h"
#include "common/print_limit.h"
#include "base/vlog.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"

namespace {

// A full log refuses every item, and the network causes items at will.
PrintLimit g_print_log_full{"log items refused (log full)"};

constexpr uint8_t kFormatResultOk = 1;         // payload of the creation item
constexpr size_t kPathLen = 64;

// One log: everything its mutex guards, plus the names it prints.
struct LogFile {
  LogFile(const char *file, const char *init, const char *stream, const char *word, uint16_t first)
      : file_name(file), init_name(init), stream_name(stream), kind_word(word), format_type(first) {}
  const char *file_name;          // "SysLog.log" / "EventLog.log"
  const char *init_name;          // function named in the init messages
  const char *stream_name;        // state-record field named on read-stream failure
  const char *kind_word;          // "system" / "event"
  uint16_t format_type;           // first item of a fresh file
  std::mutex mutex;               // never destroyed; see the file comment
  int fd = -1;                    // write descriptor, -1 while closed
  FILE *read = nullptr;           // read stream (unbuffered), also in the state record
  uint32_t count = 0;             // items the header vouches for
  std::atomic<uint32_t> next_index{0};  // byte offset of the next index entry; read unlocked
  uint64_t write_pos = 0;         // where the next item goes
  uint16_t prev_size = 0;         // CurSize of the last item
  LogHeader header{};             // as written at creation; Count follows count
  char path[kPathLen] = {};       // recorder path of the open file
  std::atomic<uint32_t> category{0};  // log query category the reader keeps
};

LogFile g_sys{"SysLog.log", "Log_InitLogfile", "gp_state_thread->state_log.pLogFile", "system",
              LOG_FORMAT};
LogFile g_event{"EventLog.log", "Log_InitEventFile", "gp_state_thread->state_log.eventfilepath",
                "event", LOG_EVENT_FORMAT};

bool IsSystem(const LogFile &lg) { return &lg == &g_sys; }

// Publishes the read stream and count in the state record.
void Log_Publish(LogFile &lg) {
  if (!gp_state_thread) return;
  StateLog &s = gp_state_thread->state_log;
  (IsSystem(lg) ? s.pLogFile : s.eventfilepath).store(lg.read);
  (IsSystem(lg) ? s.SysLogCount : s.EventLogCount).store(lg.count);
}

// Closes both descriptors; the caller holds the mutex.
void Log_CloseLocked(LogFile &lg) {
  if (lg.read) std::fclose(lg.read);
  if (lg.fd >= 0) FileIO_Close(lg.fd);
  lg.read = nullptr;
  lg.fd = -1;
  lg.count = 0;
  lg.prev_size = 0;
  lg.write_pos = 0;
  lg.next_index.store(0);
  Log_Publish(lg);
}

// Header write lock: 10 tries 10 ms apart. 1 held, 0 not.
int Log_LockHeader(int fd) {
  for (int i = 0; i < LOG_LOCK_TRIES; i++) {
    if (set_write_lock(fd, 0, SEEK_SET, LOG_HEADER_SIZE) == 0) return 1;
    struct timespec ts = {0, LOG_LOCK_RETRY_NS};
    nanosleep(&ts, nullptr);
  }
  return 0;
}

void Log_UnlockHeader(int fd) { (void)set_unlock(fd, 0, SEEK_SET, LOG_HEADER_SIZE); }

// Appends one item; the caller holds the mutex. The item and its index entry
// are written and synced first, then the header's Count under the header
// lock, then synced again: a cut anywhere leaves Count covering only
// complete items.
int Log_AppendLocked(LogFile &lg, LogItem *item) {
  if (lg.fd < 0) return 0;
  if (lg.next_index.load() > LOG_INDEX_FULL_POS) return 0;
  uint16_t size = Log_GetItemSize(item);
  if (size == 0) {
    std::printf("%s,%d:Wrong %s log type:%d,abandoned!\n", __func__, __LINE__, lg.kind_word,
                item->LogType);
    return 0;
  }
  const uint32_t number = lg.count + 1;
  item->Number = number;
  item->PrevSize = lg.prev_size;
  item->Date = gp_state_thread ? static_cast<uint32_t>(gp_state_thread->state_input.Time.load()) : 0;
  const uint32_t index_pos = lg.next_index.load();
  if (FileIO_PwriteFull(lg.fd, item, size, static_cast<off_t>(lg.write_pos)) != 0) {
    std::printf("%s,%d:Cann't write this log,abandoned! (%s: %s)\n", __func__, __LINE__, lg.path,
                std::strerror(errno));
    return 0;
  }
  LogIndex entry{lg.write_pos};
  if (FileIO_PwriteFull(lg.fd, &entry, sizeof entry, index_pos) != 0) {
    V_FAIL("Cann't write this log's index,abandoned! %s: %s\n", lg.path, std::strerror(errno));
    return 0;
  }
  if (FileIO_Fdatasync(lg.fd) != 0) {
    V_FAIL("sync %s: %s, item abandoned\n", lg.path, std::strerror(errno));
    return 0;
  }
  if (!Log_LockHeader(lg.fd)) {
    std::printf("Log_InitLogfile: set_write_lock failed!\n");
    return 0;
  }
  // Only Count changes after creation: rewrite its four bytes alone.
  uint32_t stored = number;
  int ok = FileIO_PwriteFull(lg.fd, &stored, sizeof stored, offsetof(LogHeader, Count)) == 0 &&
           FileIO_Fdatasync(lg.fd) == 0;
  int err = errno;
  Log_UnlockHeader(lg.fd);
  if (!ok) {
    V_FAIL("write header count of %s: %s, item abandoned\n", lg.path, std::strerror(err));
    return 0;
  }
  lg.count = number;
  lg.header.Count = number;
  lg.next_index.store(index_pos + sizeof(LogIndex));
  lg.write_pos += size;
  lg.prev_size = size;
  Log_Publish(lg);
  return 1;
}

// Checks an existing file and restores the writer's positions from it.
// 1 usable, 0 damaged (message printed).
int Log_RestoreLocked(LogFile &lg) {
  LogHeader h{};
  uint64_t size = 0;
  if (!LogFile_ReadHeader(lg.read, &h, &size)) return 0;
  lg.header = h;
  lg.count = h.Count;
  lg.next_index.store(static_cast<uint32_t>(LogIndex_EntryOffset(h.Count + 1)));
  if (h.Count == 0) {
    lg.prev_size = 0;
    lg.write_pos = LOG_FIRST_ITEM_OFFSET;
    return 1;
  }
  LogItem last{};
  if (LogFile_ReadItem(lg.read, size, h.Count, &last) != LOG_READ_ITEM ||
      last.LogType == LOG_DAMAGED) {
    V_FAIL("%s: last item %u unreadable\n", lg.path, h.Count);
    return 0;
  }
  LogIndex entry{};
  if (FileIO_Pread(lg.fd, &entry, sizeof entry,
                   static_cast<off_t>(LogIndex_EntryOffset(h.Count))) != sizeof entry) {
    V_FAIL("%s: index entry %u unreadable\n", lg.path, h.Count);
    return 0;
  }
  lg.prev_size = last.CurSize;
  // Behind the last complete item: bytes of an item cut by a crash are
  // overwritten by the next one.
  lg.write_pos = entry.Offset + last.CurSize;
  return 1;
}

// Opens the read stream of the open file; 1 / 0.
int Log_OpenReadStream(LogFile &lg) {
  lg.read = FileIO_Fopen(lg.path, "rb");
  if (!lg.read) return 0;
  setvbuf(lg.read, nullptr, _IONBF, 0);  // the file grows under the reader
  return 1;
}

// Syncs the directory holding path so a created or renamed file survives
// (best effort: the file itself is already synced).
void Log_SyncDir(const char *path) { (void)FileIO_SyncDirOf(Root_Path(path)); }

// Creates a fresh file at lg.path with its header and first item.
int Log_CreateLocked(LogFile &lg) {
  lg.fd = FileIO_Open(lg.path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (lg.fd < 0) {
    std::printf("can't creat %s %s, errno=%s\n", IsSystem(lg) ? "logfile" : "eventfile", lg.path,
                std::strerror(errno));
    return 0;
  }
  if (!Log_OpenReadStream(lg)) {
    std::printf("can't open %s, errno=%s\n", lg.path, std::strerror(errno));
    Log_CloseLocked(lg);
    return 0;
  }
  LogHeader h{};
  Log_FillLogHeader(&h);
  if (!Log_LockHeader(lg.fd)) {
    std::printf("Log_InitLogfile: set_write_lock failed!\n");
    Log_CloseLocked(lg);
    return 0;
  }
  int ok = FileIO_PwriteFull(lg.fd, &h, sizeof h, 0) == 0 && FileIO_Fdatasync(lg.fd) == 0;
  int err = errno;
  Log_UnlockHeader(lg.fd);
  if (!ok) {
    V_FAIL("write header of %s: %s\n", lg.path, std::strerror(err));
    Log_CloseLocked(lg);
    return 0;
  }
  Log_SyncDir(lg.path);
  lg.header = h;
  lg.count = 0;
  lg.prev_size = 0;
  lg.next_index.store(LOG_HEADER_SIZE);
  lg.write_pos = LOG_FIRST_ITEM_OFFSET;
  Log_Publish(lg);
  LogItem first{};
  first.Level = LOG_LEVEL_INFO;
  first.LogType = lg.format_type;
  first.Buffer[0] = kFormatResultOk;
  if (!Log_AppendLocked(lg, &first)) V_FAIL("%s: first item not written\n", lg.path);
  return 1;
}

// Opens or creates the log on disk; the caller holds the mutex.
int Log_OpenLocked(LogFile &lg, int disk) {
  if (lg.fd >= 0) Log_CloseLocked(lg);
  if (disk < 0 || disk >= STATE_DISKS) return 0;
  std::snprintf(lg.path, sizeof lg.path, "/hdd%c/%s", 'a' + disk, lg.file_name);
  lg.fd = FileIO_Open(lg.path, O_RDWR | O_CLOEXEC);
  if (lg.fd < 0) {
    if (errno != ENOENT) {
      std::printf("can't open %s, errno=%s\n", lg.path, std::strerror(errno));
      return 0;
    }
    return Log_CreateLocked(lg);
  }
  if (!Log_OpenReadStream(lg)) {
    std::printf("can't open %s\n", lg.stream_name);
    Log_CloseLocked(lg);
    return 0;
  }
  if (Log_RestoreLocked(lg)) {
    Log_Publish(lg);
    return 1;
  }
  // A damaged file is kept aside for inspection; the log starts afresh.
  Log_CloseLocked(lg);
  char aside[kPathLen + 8];
  std::snprintf(aside, sizeof aside, "%s.damaged", lg.path);
  if (FileIO_Rename(lg.path, aside) != 0) {
    V_FAIL("rename %s to %s: %s\n", lg.path, aside, std::strerror(errno));
    return 0;
  }
  std::printf("%s: damaged log kept as %s, a fresh log is created\n", lg.init_name, aside);
  Log_SyncDir(lg.path);
  return Log_CreateLocked(lg);
}

// Tries the disks in order; the caller holds the mutex.
int Log_InitLocked(LogFile &lg) {
  if (lg.fd >= 0) Log_CloseLocked(lg);
  int hdd = gp_state_thread ? gp_state_thread->state_main.DevInfo.HddNum : 0;
  if (hdd > STATE_DISKS) hdd = STATE_DISKS;
  for (int i = 0; i < hdd; i++) {
    uint32_t st = State_DiskStatus(i);
    if (st == DS_NODISK || st == DS_ERROR || st == DS_UNFORMAT) continue;
    if (Log_OpenLocked(lg, i)) {
      std::printf("%s() success!%s\n", lg.init_name, lg.path);
      return 1;
    }
  }
  std::printf("%s() failure!\n", lg.init_name);
  return 0;
}

int Log_Print(LogFile &lg, LogItem *item) {
  if (!item) return 0;
  if (Log_IsFull(IsSystem(lg) ? LOG_KIND_SYSTEM : LOG_FULL_EVENT)) return 0;
  std::lock_guard<std::mutex> lock(lg.mutex);
  return Log_AppendLocked(lg, item);
}

int Log_Delete(LogFile &lg) {
  std::lock_guard<std::mutex> lock(lg.mutex);
  Log_CloseLocked(lg);
  if (lg.path[0] == '\0' || FileIO_Unlink(lg.path) != 0) {
    V_FAIL("remove %s: %s\n", lg.path[0] ? lg.path : lg.file_name,
           lg.path[0] ? std::strerror(errno) : "never opened");
    return 0;
  }
  Log_SyncDir(lg.path);
  (void)Log_InitLocked(lg);
  return 1;
}

}  // namespace

int Log_InitLogfile() {
  std::lock_guard<std::mutex> lock(g_sys.mutex);
  return Log_InitLocked(g_sys);
}

int Log_InitEventFile() {
  std::lock_guard<std::mutex> lock(g_event.mutex);
  return Log_InitLocked(g_event);
}

int Log_OpenLogfile(int disk) {
  std::lock_guard<std::mutex> lock(g_sys.mutex);
  return Log_OpenLocked(g_sys, disk);
}

int Log_OpenEventfile(int disk) {
  std::lock_guard<std::mutex> lock(g_event.mutex);
  return Log_OpenLocked(g_event, disk);
}

int Log_FillLogHeader(LogHeader *h) {
  std::memset(h, 0, sizeof *h);
  h->HdrSize = LOG_HEADER_SIZE;
  h->IndexSize = LOG_INDEX_SIZE;
  if (gp_state_thread) {
    const StateMain &m = gp_state_thread->state_main;
    h->SysLanguage = static_cast<uint8_t>(m.CurLanguage.load());
    std::memcpy(h->SysMAC, m.MacAddr, sizeof h->SysMAC);
    h->VGAMode = static_cast<uint8_t>(m.VideoType.load());
    h->SysVersion = m.VersionWord.load();
  }
  if (gp_setup_param) {
    std::memcpy(h->SysName, gp_setup_param->System.DeviceName, sizeof h->SysName);
    uint32_t channels = gp_state_thread ? gp_state_thread->state_main.DevInfo.VideoInNum : 0;
    if (channels > LOG_CAMERAS) channels = LOG_CAMERAS;
    static_assert(sizeof h->CamName[0] == sizeof gp_setup_param->Camera[0].PTZName);
    for (uint32_t c = 0; c < channels; c++)
      std::memcpy(h->CamName[c], gp_setup_param->Camera[c].PTZName, sizeof h->CamName[c]);
  }
  h->Count = 0;
  return 1;
}

uint16_t Log_GetItemSize(LogItem *item) {
  if (item->LogType == LOG_COMMON_MESSAGE)  // cut the text to 1023 characters
    item->Buffer[LOG_TEXT_AT + LOG_TEXT_MAX] = 0;
  uint16_t size = LogFormat_KindSize(item->LogType, item->Buffer, sizeof item->Buffer);
  if (size == 0) {
    std::printf("Log_GetItemSize->Wrong Type:%d\n", item->LogType);
    return 0;
  }
  item->CurSize = size;
  return size;
}

int Log_LogPrint(LogItem *item) { return Log_Print(g_sys, item); }

int Log_EventPrint(LogItem *item) { return Log_Print(g_event, item); }

int Log_Note(uint8_t level, const char *text) {
  LogItem item{};
  item.Level = level;
  item.LogType = LOG_COMMON_MESSAGE;  // no user name: the recorder's own message
  std::snprintf(reinterpret_cast<char *>(item.Buffer + LOG_TEXT_AT), LOG_TEXT_MAX + 1, "%s", text ? text : "");
  return Log_Print(g_sys, &item);
}

int Log_Item(uint16_t type, uint8_t level, uint8_t value) {
  LogItem item{};
  item.Level = level;
  item.LogType = type;
  item.Buffer[0] = value;
  return Log_Print(g_sys, &item);
}

int Log_IsFull(int kind) {
  if (kind == LOG_KIND_SYSTEM && g_sys.next_index.load() > LOG_INDEX_FULL_POS) {
    PrintLimit_Printf(&g_print_log_full, 0, "sys log is full\n");
    return 1;
  }
  if (kind == LOG_FULL_EVENT && g_event.next_index.load() > LOG_INDEX_FULL_POS) {
    PrintLimit_Printf(&g_print_log_full, 0, "event log is full\n");
    return 1;
  }
  return 0;
}

void Log_SetQueryCategory(int kind, uint32_t category) {
  if (kind == LOG_KIND_SYSTEM) g_sys.category.store(category);
  if (kind == LOG_KIND_EVENT) g_event.category.store(category);
}

int Log_GetLogFileItem(FILE *f, uint32_t first, LogItem *out, int kind) {
  if (!f) {
    std::printf("%s:%d,   pFile=NULL\n", __func__, __LINE__);
    return 0;
  }
  if (kind != LOG_KIND_SYSTEM && kind != LOG_KIND_EVENT) return 0;
  LogFile &lg = kind == LOG_KIND_SYSTEM ? g_sys : g_event;
  return LogFile_ReadItems(f, lg.count, first, kind, lg.category.load(), out,
                           LOG_ITEMS_PER_READ);
}

int Log_GetItem(int kind, uint32_t first, uint32_t last, LogItem *out) {
  if (kind != LOG_KIND_SYSTEM && kind != LOG_KIND_EVENT) return 0;
  LogFile &lg = kind == LOG_KIND_SYSTEM ? g_sys : g_event;
  std::lock_guard<std::mutex> lock(lg.mutex);
  if (lg.count < first || lg.count < last)
    std::printf("Log_GetItem: %s startitem is bigger than %s count!\n",
                IsSystem(lg) ? "syslog" : "eventlog", IsSystem(lg) ? "syslog" : "eventlog");
  if (lg.count < first) return 0;
  return Log_GetLogFileItem(lg.read, first, out, kind);
}

int Log_OpenQueryStreams(int kind, FILE *out[2], uint32_t *count) {
  out[0] = out[1] = nullptr;
  if (kind != LOG_KIND_SYSTEM && kind != LOG_KIND_EVENT) return 0;
  LogFile &lg = kind == LOG_KIND_SYSTEM ? g_sys : g_event;
  std::lock_guard<std::mutex> lock(lg.mutex);
  if (count) *count = lg.count;
  if (lg.fd < 0) return 0;
  for (int i = 0; i < 2; i++) {
    out[i] = FileIO_Fopen(lg.path, "rb");
    if (!out[i]) {
      V_FAIL("open %s for a query: %s\n", lg.path, std::strerror(errno));
      if (out[0]) std::fclose(out[0]);
      out[0] = nullptr;
      return 0;
    }
  }
  return 1;
}

uint32_t Log_ItemCount(int kind) {
  if (kind != LOG_KIND_SYSTEM && kind != LOG_KIND_EVENT) return 0;
  LogFile &lg = kind == LOG_KIND_SYSTEM ? g_sys : g_event;
  std::lock_guard<std::mutex> lock(lg.mutex);
  return lg.count;
}

int Log_CloseLogfile() {
  // Each log closes under its own mutex, whether or not the other is open.
  for (LogFile *lg : {&g_sys, &g_event}) {
    std::lock_guard<std::mutex> lock(lg->mutex);
    Log_CloseLocked(*lg);
  }
  return 1;
}

int Log_DeleteLogfile() { return Log_Delete(g_sys); }

int Log_DeleteEventfile() { return Log_Delete(g_event); }
