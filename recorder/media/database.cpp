// Record search database of vigil: owns the database handles and the
// database semaphore; builds the databases, enters files, removes the
// earliest file and runs the time searches of the main database.
// Entered by the disk manager (build, removal), the record writer and the
// record-file repair (entering) and the menus and playback (searches), each
// under the semaphore. A crash may lose the item being entered, never leave
// a slot pointing at bytes that were not written: appended items are synced
// before the slot that points at them; the main database is built whole
// beside the old one and renamed over it. Files are reached through the file
// layer only.
#include "recorder/media/database.h"

#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/media/dec_repair.h"

namespace {

constexpr uint64_t kMaxDbBytes = 0x7FFFFFFF;  // offsets are u32; files stay below 2 GiB

std::once_flag g_sem_once;
// The file being recorded while it has no index block (full path, "" none);
// under the database semaphore.
char g_without_block[DB_NAME_LEN] = "";
// EndTime of the last file a sub-database rebuild entered, since start-up.
uint32_t g_prev_end_time = 0;

StateDiskm &Dm() { return gp_state_thread->state_diskm; }
int HddNum() { return gp_state_thread->state_main.DevInfo.HddNum; }
char DiskLetter(int disk) { return (char)('a' + disk); }

int DiskUsable(int disk) {
  uint32_t s = State_DiskStatus(disk);
  return s != DS_NODISK && s != DS_ERROR && s != DS_UNFORMAT;
}

void SetDiskError(int disk, int code) {
  DiskState st{};
  if (State_ReadDisk(disk, &st)) {
    st.Status = DS_ERROR;
    (void)State_WriteDisk(disk, st);
  }
  Diskm_WriteDiskErrorEvent((char)disk, (char)code);
}

std::string DiskPath(int disk, const char *name) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/hdd%c/%s", DiskLetter(disk), name);
  return buf;
}

constexpr char kMainBuildSuffix[] = ".new";  // the main database while it is built

// Syncs what the stream holds to the disk. 1 / 0 (message printed).
int DbSync(FILE *db) {
  if (std::fflush(db) != 0) {
    std::printf("Database fflush() Error,%s\n", std::strerror(errno));
    return 0;
  }
  int fd = FileIO_Fileno(db);
  if (fd >= 0 && FileIO_Fsync(fd) != 0) {
    std::printf("Database fflush() Error,%s\n", std::strerror(errno));
    return 0;
  }
  return 1;
}

// Writes n bytes at off and flushes them; an in-place write must lie inside
// the file (a damaged offset never grows the file). 1 / 0.
int DbWriteAt(FILE *db, uint64_t off, const void *buf, size_t n, int append) {
  uint64_t size = 0;
  if (!DB_FileSize(db, &size)) return 0;
  if (append ? off != size : off + n > size) {
    std::printf("Database damaged: write of %zu bytes at offset %llu outside the file (%llu bytes)\n",
                n, (unsigned long long)off, (unsigned long long)size);
    return 0;
  }
  if (fseeko(db, (off_t)off, SEEK_SET) != 0) {
    std::printf("fseek error,%s\n", std::strerror(errno));
    return 0;
  }
  if (std::fwrite(buf, 1, n, db) != n) {
    std::printf("Database Write Error,%s\n", std::strerror(errno));
    std::clearerr(db);
    return 0;
  }
  if (std::fflush(db) != 0) {
    std::printf("Database fflush() Error,%s\n", std::strerror(errno));
    std::clearerr(db);
    return 0;
  }
  return 1;
}

int DbWriteU32(FILE *db, uint64_t off, uint32_t v) { return DbWriteAt(db, off, &v, sizeof v, 0); }

// Chain of new items appended by one insertion, built in memory: each item
// already holds, in the slot for the new file, the offset of the next one.
struct Chain {
  std::vector<uint8_t> bytes;
  uint32_t base = 0;  // file offset of the first item
  uint32_t Next() const { return base + (uint32_t)bytes.size(); }
  void Add(const void *item, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(item);
    bytes.insert(bytes.end(), p, p + n);
  }
};

void DB_CreatMinuteItem(Chain &c, const MinuteItem &entry) { c.Add(&entry, sizeof entry); }

void DB_CreatHourItem(Chain &c, const DB_Datetime &w, uint32_t parent, const MinuteItem &e) {
  HourItem *h = new HourItem{};
  uint32_t own = c.Next();
  h->ParentOffset = parent;
  h->Hour = (uint32_t)w.hour;
  h->FileOffset[60 * w.minute + w.second] = own + (uint32_t)sizeof(HourItem);
  c.Add(h, sizeof *h);
  delete h;
  DB_CreatMinuteItem(c, e);
}

void DB_CreatDayItem(Chain &c, const DB_Datetime &w, uint32_t parent, const MinuteItem &e) {
  DayItem d{};
  uint32_t own = c.Next();
  d.ParentOffset = parent;
  d.Day = (uint32_t)w.day;
  d.HourOffset[w.hour] = own + (uint32_t)sizeof(DayItem);
  c.Add(&d, sizeof d);
  DB_CreatHourItem(c, w, own, e);
}

void DB_CreatMonthItem(Chain &c, const DB_Datetime &w, uint32_t parent, const MinuteItem &e) {
  MonthItem m{};
  uint32_t own = c.Next();
  m.ParentOffset = parent;
  m.Month = (uint32_t)w.month;
  m.DayOffset[w.day - 1] = own + (uint32_t)sizeof(MonthItem);
  c.Add(&m, sizeof m);
  DB_CreatDayItem(c, w, own, e);
}

void DB_CreatYearItem(Chain &c, const DB_Datetime &w, const YearItem &near, uint32_t near_off,
                      const MinuteItem &e) {
  YearItem y{};
  uint32_t own = c.Next();
  if ((uint32_t)w.year < near.Year) {  // near is the first later year
    y.PrevYear = near.PrevYear;
    y.NextYear = near_off;
  } else {  // near is the last year, or the head of an empty database
    y.PrevYear = near_off;
    y.NextYear = near.NextYear;
  }
  y.Year = (uint32_t)w.year;
  y.MonthOffset[w.month - 1] = own + (uint32_t)sizeof(YearItem);
  c.Add(&y, sizeof y);
  DB_CreatMonthItem(c, w, own, e);
}

int ValidWhen(const DB_Datetime &w) {
  return w.year >= 1 && w.year <= DB_MAX_YEAR && w.month >= 1 && w.month <= 12 && w.day >= 1 &&
         w.day <= 31 && w.hour >= 0 && w.hour <= 23 && w.minute >= 0 && w.minute <= 59 &&
         w.second >= 0 && w.second <= 59;
}

// An entry rewritten for the same file keeps the kinds it held: a writer
// marks its file's kinds as they come, a repair knows only those the
// file's header tells.
void KeepKinds(const MinuteItem &was, MinuteItem *put) {
  if (std::strncmp(was.FileName, put->FileName, DB_NAME_LEN) != 0) return;
  put->ManualMask |= was.ManualMask;
  put->TimedMask |= was.TimedMask;
  put->MotionMask |= was.MotionMask;
  put->SensorMask |= was.SensorMask;
  put->TimedEventMask |= was.TimedEventMask;
}

// The insertion itself; the caller holds the write lock.
int InsertLocked(FILE *db, const DB_Datetime &w, const MinuteItem &entry) {
  YearItem y{};
  MonthItem m{};
  DayItem d{};
  HourItem *h = new HourItem{};
  int yoff = 0, moff = 0, doff = 0, hoff = 0;
  Chain c;
  uint64_t size = 0;
  int ok = 0;
  // Where the new items go, and the links to them written afterwards.
  struct Link {
    uint64_t off;
    uint32_t value;
  } links[2] = {};
  int nlinks = 0;
  do {
    if (!DB_FileSize(db, &size)) break;
    c.base = (uint32_t)size;
    int r = DB_SearchYear(db, (uint32_t)w.year, &y, &yoff);
    if (r == DB_ERROR) break;
    if (r == DB_NOT_PRESENT) {
      DB_CreatYearItem(c, w, y, (uint32_t)yoff, entry);
      if ((uint32_t)w.year < y.Year) {
        links[0] = {(uint64_t)yoff + offsetof(YearItem, PrevYear), c.base};
        links[1] = {(uint64_t)y.PrevYear + offsetof(YearItem, NextYear), c.base};
        nlinks = 2;
      } else {
        links[0] = {(uint64_t)yoff + offsetof(YearItem, NextYear), c.base};
        nlinks = 1;
      }
    } else if ((r = DB_SearchMonth(db, w.month, &y, &m, &moff)) != DB_FOUND) {
      if (r == DB_ERROR) break;
      DB_CreatMonthItem(c, w, (uint32_t)yoff, entry);
      links[0] = {(uint64_t)yoff + offsetof(YearItem, MonthOffset) + 4u * (w.month - 1), c.base};
      nlinks = 1;
    } else if ((r = DB_SearchDay(db, w.day, &m, &d, &doff)) != DB_FOUND) {
      if (r == DB_ERROR) break;
      DB_CreatDayItem(c, w, (uint32_t)moff, entry);
      links[0] = {(uint64_t)moff + offsetof(MonthItem, DayOffset) + 4u * (w.day - 1), c.base};
      nlinks = 1;
    } else if ((r = DB_SearchHour(db, w.hour, &d, h, &hoff)) != DB_FOUND) {
      if (r == DB_ERROR) break;
      DB_CreatHourItem(c, w, (uint32_t)doff, entry);
      links[0] = {(uint64_t)doff + offsetof(DayItem, HourOffset) + 4u * w.hour, c.base};
      nlinks = 1;
    } else {
      int slot = 60 * w.minute + w.second;
      uint32_t old = h->FileOffset[slot];
      if (old != 0) {  // same start second: rewrite the entry in place
        MinuteItem put = entry;
        MinuteItem was{};
        if (DB_SearchMinute(db, slot, h, &was) == DB_FOUND) KeepKinds(was, &put);
        ok = DbWriteAt(db, old, &put, sizeof put, 0) && DbSync(db);
        break;
      }
      DB_CreatMinuteItem(c, entry);
      links[0] = {(uint64_t)hoff + offsetof(HourItem, FileOffset) + 4u * slot, c.base};
      nlinks = 1;
    }
    if (size + c.bytes.size() > kMaxDbBytes) {
      std::printf("Database Write Error,%s\n", std::strerror(EFBIG));
      break;
    }
    // New items first, synced; only then the links that make them reachable.
    if (!DbWriteAt(db, size, c.bytes.data(), c.bytes.size(), 1) || !DbSync(db)) break;
    int linked = 1;
    for (int i = 0; i < nlinks && linked; i++) linked = DbWriteU32(db, links[i].off, links[i].value);
    ok = linked && DbSync(db);
  } while (false);
  delete h;
  return ok;
}

// The items of the entry filed at `when`, in the path record; 1 / 5 / 0.
int LocateEntry(FILE *db, const DB_Datetime &w, DB_ItemPath *p) {
  std::memset(p, 0, sizeof *p);
  int off = 0;
  int r = DB_SearchYear(db, (uint32_t)w.year, &p->year, &off);
  if (r != DB_FOUND) return r;
  p->year_offset = (uint32_t)off;
  if ((r = DB_SearchMonth(db, w.month, &p->year, &p->month, &off)) != DB_FOUND) return r;
  p->month_offset = (uint32_t)off;
  if ((r = DB_SearchDay(db, w.day, &p->month, &p->day, &off)) != DB_FOUND) return r;
  p->day_offset = (uint32_t)off;
  if ((r = DB_SearchHour(db, w.hour, &p->day, &p->hour, &off)) != DB_FOUND) return r;
  p->hour_offset = (uint32_t)off;
  p->slot = 60 * w.minute + w.second;
  if ((r = DB_SearchMinute(db, p->slot, &p->hour, &p->entry)) != DB_FOUND) return r;
  p->entry_offset = p->hour.FileOffset[p->slot];
  return DB_FOUND;
}

// Writes a new database holding only the head; 1, or 0 with errno kept.
int WriteHead(FILE *db) {
  YearItem head{};
  if (std::fwrite(&head, 1, sizeof head, db) != sizeof head) return 0;
  if (std::fflush(db) != 0) return 0;
  int fd = FileIO_Fileno(db);
  return fd < 0 || FileIO_Fsync(fd) == 0;
}

// Header of one record file, and whether its writer stopped before closing
// it: a complete item follows the last block its header vouches for, or the
// header vouches for more than the file holds. 1, or 0 when the header
// cannot be read (message printed). A header that vouches for no block
// position at all is damage, which no repair is tried on.
int ReadRecordFile(const std::string &path, FileHeader *hdr, bool *not_closed) {
  int fd = FileIO_Open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::printf("fopen %s failed!error=%s\n", path.c_str(), std::strerror(errno));
    return 0;
  }
  const ssize_t got = FileIO_Pread(fd, hdr, sizeof *hdr, 0);
  *not_closed = false;
  RecordReader r;
  if (got == (ssize_t)sizeof *hdr && hdr->EffectiveOffset >= RECORD_HEADER_SIZE &&
      RecordFile_OpenRaw(&r, fd)) {
    PesHeader item{};
    uint64_t next = 0;
    *not_closed = hdr->EffectiveOffset > r.file_size ||
                  RecordFile_ItemAt(&r, hdr->EffectiveOffset, r.file_size, &item, &next) == RECORD_ITEM_OK;
  }
  FileIO_Close(fd);
  if (got != (ssize_t)sizeof *hdr) {
    std::printf("fread fileheader faileld\n");
    return 0;
  }
  return 1;
}

// Entry of a record file as its header describes it (bare name).
MinuteItem EntryFromHeader(const FileHeader &hdr, const char *name) {
  MinuteItem e{};
  std::snprintf(e.FileName, sizeof e.FileName, "%.*s", (int)sizeof e.FileName - 1, name);
  e.StartTime = hdr.StartTime;
  e.EndTime = hdr.EndTime;
  e.FileSizeMB = hdr.FileSizeMB;
  DB_MarkHeaderKinds(&e, hdr);
  return e;
}

// Entries a sub database holds, by bare name, with where they are filed.
struct KnownEntry {
  MinuteItem entry;
  DB_Datetime when;
};
using KnownEntries = std::map<std::string, KnownEntry>;

int CollectKnown(void *ctx, const MinuteItem &entry, const DB_Datetime &when, uint32_t) {
  char name[DB_NAME_LEN + 1] = {};
  std::memcpy(name, entry.FileName, DB_NAME_LEN);
  (*static_cast<KnownEntries *>(ctx))[name] = KnownEntry{entry, when};
  return 1;
}

// Files not closed that wait for their repair (full paths), in the order
// the start found them; taken one at a time by DB_RepairNextFile.
std::mutex g_repair_mutex;
char g_repair[DB_REPAIR_PENDING_MAX][DB_NAME_LEN];
int g_repair_count = 0;

// Queues a file for repair; 0 when the queue is full (the file waits for
// the next start).
int QueueRepair(const std::string &path) {
  std::lock_guard<std::mutex> lock(g_repair_mutex);
  if (g_repair_count >= DB_REPAIR_PENDING_MAX || path.size() >= DB_NAME_LEN) return 0;
  std::snprintf(g_repair[g_repair_count++], DB_NAME_LEN, "%s", path.c_str());
  return 1;
}

// The file holds more than the database's entry says: a later end or a
// larger size (a file repaired by an older software ends its entry with its
// last frame, while its header keeps the end of the last block its writer
// wrote; the repair now moves the header's end there too).
bool EntryBehind(const MinuteItem &known, const MinuteItem &file) {
  return file.EndTime > known.EndTime || file.FileSizeMB > known.FileSizeMB;
}

// An entry the database holds, brought up to its file: the later end, the
// larger size and the record types of both.
MinuteItem MergedEntry(const MinuteItem &known, const MinuteItem &file) {
  MinuteItem e = known;
  e.EndTime = std::max(known.EndTime, file.EndTime);
  e.FileSizeMB = std::max(known.FileSizeMB, file.FileSizeMB);
  e.ManualMask |= file.ManualMask;
  e.TimedMask |= file.TimedMask;
  e.MotionMask |= file.MotionMask;
  e.SensorMask |= file.SensorMask;
  e.TimedEventMask |= file.TimedEventMask;
  return e;
}

struct MainBuildCtx {
  FILE *main;
  int disk;
  int failed;
};

int AddToMain(void *ctx, const MinuteItem &entry, const DB_Datetime &when, uint32_t) {
  auto *c = static_cast<MainBuildCtx *>(ctx);
  if (!DB_IsRecordFileName(entry.FileName)) return 1;  // only record files are entered
  MinuteItem e = entry;
  int n = std::snprintf(e.FileName, sizeof e.FileName, "/hdd%c/%s", DiskLetter(c->disk),
                        entry.FileName);
  if (n < 0 || n >= (int)sizeof e.FileName) return 1;  // cannot be named in full: left out
  if (!DB_InsertFile(c->main, &when, &e)) {
    c->failed = 1;
    return 0;
  }
  return 1;
}

// Where the files entered last were filed: a file entered again (its
// writer's every index block) is rewritten in that place, even when the
// time zone changed since and its start now reads another local time.
// Under the database semaphore.
struct Filed {
  char name[DB_NAME_LEN];
  DB_Datetime when;
};
constexpr int kFiledKept = 4;  // the file recorded and files repaired meanwhile
Filed g_filed[kFiledKept];
int g_filed_next = 0;

// *when becomes the place the file was filed first, or is kept as its place.
void FiledAt(const MinuteItem &entry, DB_Datetime *when) {
  for (const Filed &f : g_filed) {
    if (f.name[0] && std::strncmp(f.name, entry.FileName, DB_NAME_LEN) == 0) {
      *when = f.when;
      return;
    }
  }
  Filed &f = g_filed[g_filed_next];
  g_filed_next = (g_filed_next + 1) % kFiledKept;
  std::memcpy(f.name, entry.FileName, DB_NAME_LEN);
  f.when = *when;
}

}  // namespace

void DB_SemInit() {
  std::call_once(g_sem_once, [] { sem_init(&Dm().DbSem, 0, 1); });
}

void DB_SemTake() {
  DB_SemInit();
  while (sem_wait(&Dm().DbSem) != 0 && errno == EINTR) {
  }
}

void DB_SemGive() { sem_post(&Dm().DbSem); }

int DB_InsertFile(FILE *db, const DB_Datetime *when, const MinuteItem *entry) {
  if (!db || !when || !entry || !ValidWhen(*when)) return 0;
  if (!DB_SetWriteLock(db)) {
    std::printf("DB_InsertFile: set_write_lock failed!\n");
    return 0;
  }
  int ok = InsertLocked(db, *when, *entry);
  DB_Unlock(db);
  return ok;
}

int DB_AddFile(time_t start, MinuteItem *entry) {
  if (!entry) return 0;
  if (Dm().UsableDiskNum.load() == 0) {
    std::memset(entry, 0, sizeof *entry);
    return 0;
  }
  DB_Datetime when{};
  if (!DB_TimeToDatetime(start, &when)) {
    std::printf("Date or Time input code error!\n");
    return 0;
  }
  entry->FileName[DB_NAME_LEN - 1] = '\0';
  // The main handle is looked at under the semaphore only: a build of the
  // main database holds it while the handle is away, and an entry made then
  // waits for the new database instead of being lost.
  DB_SemTake();
  FiledAt(*entry, &when);
  int result = 0;
  int matched = 0;
  for (int i = 0; i < HddNum() && i < STATE_DISKS; i++) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "/hdd%c/", DiskLetter(i));
    size_t plen = std::strlen(prefix);
    if (std::strncmp(entry->FileName, prefix, plen) != 0) continue;
    matched = 1;
    if (!DiskUsable(i)) {
      std::printf("Wrong file path!\n");
      break;
    }
    FILE *main = Dm().MainDbFile.load();
    if (!main) {
      std::printf("DB_AddFile: no main database, %s not entered\n", entry->FileName);
      break;
    }
    if (!DB_InsertFile(main, &when, entry)) break;
    std::memmove(entry->FileName, entry->FileName + plen, std::strlen(entry->FileName + plen) + 1);
    FILE *sub = Dm().SubDbFile[i].load();
    if (!sub) {
      std::printf("Can't Found Sub-database,Wrong file path!\n");
      break;
    }
    if (!DB_InsertFile(sub, &when, entry)) break;
    result = 1;
    break;
  }
  if (!matched) std::printf("Can't Found Sub-database,Wrong file path!\n");
  DB_SemGive();
  return result;
}

int DB_BuildSubDatabase(int disk) {
  if (disk < 0 || disk >= STATE_DISKS) return 0;
  std::string path = DiskPath(disk, DB_SUB_NAME);
  FILE *old = Dm().SubDbFile[disk].exchange(nullptr);
  if (old) std::fclose(old);
  FILE *db = FileIO_Fopen(path.c_str(), "w+");
  if (!db) {
    std::printf("Sub-Database:%s Open Error,%s\n", path.c_str(), std::strerror(errno));
    return 0;
  }
  if (!WriteHead(db)) {
    std::printf("Sub-Database:%s Write Error,%s\n", path.c_str(), std::strerror(errno));
    std::fclose(db);
    return 0;
  }
  Dm().SubDbFile[disk].store(db);
  return DB_ReconcileSubDatabase(disk);
}

int DB_ReconcileSubDatabase(int disk) {
  FILE *db = disk >= 0 && disk < STATE_DISKS ? Dm().SubDbFile[disk].load() : nullptr;
  if (!db) return 0;
  KnownEntries known;
  if (DB_VisitAll(db, CollectKnown, &known) < 0) return 0;
  char dir[8];
  std::snprintf(dir, sizeof dir, "/hdd%c", DiskLetter(disk));
  std::string host_dir = Root_Path(dir);
  struct dirent **names = nullptr;
  int n = scandir(host_dir.c_str(), &names, nullptr, alphasort);
  if (n < 0) {
    std::printf("scandir %s: %s\n", dir, std::strerror(errno));
    return 1;
  }
  char recording[STATE_PATH_LEN];
  State_GetRecordFileNow(recording, sizeof recording);
  int ok = 1, entered = 0, updated = 0;
  for (int k = 0; k < n; k++) {
    const char *name = names[k]->d_name;
    const std::string file = DiskPath(disk, name);
    FileHeader hdr{};
    bool not_closed = false;
    // Only record-file names (they sort in time order and fit the entry),
    // never the file being recorded (the writer keeps its entry).
    if (ok && DB_IsRecordFileName(name) && file != recording && ReadRecordFile(file, &hdr, &not_closed)) {
      // A file not closed is entered as its header stands and repaired
      // after the start; its repair brings the entry up to its last frame.
      MinuteItem e = EntryFromHeader(hdr, name);
      if (not_closed) {
        std::printf("%s was not closed: %s\n", file.c_str(),
                    QueueRepair(file) ? "repaired after the start" : "too many to repair now");
      }
      const auto it = known.find(name);
      DB_Datetime when{};
      if (it == known.end()) {
        std::printf("%s\n", file.c_str());
        e.Continues = (int64_t)e.StartTime - (int64_t)g_prev_end_time <= 1 ? 1 : 0;
        if (!DB_TimeToDatetime((time_t)e.StartTime, &when)) {
          std::printf("Date or Time input code error!\n");
          ok = 0;
        } else {
          ok = DB_InsertFile(db, &when, &e);
          entered += ok;
        }
      } else if (EntryBehind(it->second.entry, e)) {
        // Known only in part: rewritten in its own slot.
        const MinuteItem merged = MergedEntry(it->second.entry, e);
        ok = DB_InsertFile(db, &it->second.when, &merged);
        updated += ok;
      }
      if (ok) g_prev_end_time = e.EndTime;
    }
    std::free(names[k]);
  }
  std::free(names);
  if (entered || updated)
    std::printf("Sub-Database of /hdd%c: %d files entered, %d brought up to date\n", DiskLetter(disk),
                entered, updated);
  return ok;
}

int DB_RepairNextFile() {
  char path[DB_NAME_LEN];
  {
    std::lock_guard<std::mutex> lock(g_repair_mutex);
    if (g_repair_count == 0) return 0;
    std::memcpy(path, g_repair[0], sizeof path);
    g_repair_count--;
    std::memmove(g_repair[0], g_repair[1], sizeof g_repair[0] * (size_t)g_repair_count);
  }
  std::printf("repairing %s, which was not closed\n", path);
  if (Dec_RepairFile(path) != 0) std::printf("%s: not repaired; its indexed part stays findable\n", path);
  return 1;
}

int DB_BuildMainDatabase(int disk, int *err) {
  int dummy = 0;
  if (!err) err = &dummy;
  if (disk < 0 || disk >= STATE_DISKS) {
    *err = DB_DISK_ERROR_OTHER;
    return 0;
  }
  // Built beside the old one and put in its place whole: a search or the
  // network daemon reading it meanwhile sees the old one, never a half-built
  // one, and a power cut during the build leaves the old one.
  const std::string path = DiskPath(disk, DB_MAIN_NAME);
  const std::string built = path + kMainBuildSuffix;
  FILE *old = Dm().MainDbFile.exchange(nullptr);
  if (old) std::fclose(old);
  FILE *db = FileIO_Fopen(built.c_str(), "w+");
  if (!db) {
    *err = errno;
    std::printf("Main-Database:%s Open Error,%s\n", built.c_str(), std::strerror(errno));
    return 0;
  }
  const auto fail = [&](int code) {
    *err = code;
    std::fclose(db);
    (void)FileIO_Unlink(built.c_str());
    return 0;
  };
  if (!WriteHead(db)) {
    const int e = errno;  // before the message, which may change it
    std::printf("Main-Database:%s Write Error,%s\n", built.c_str(), std::strerror(e));
    return fail(e);
  }
  for (int i = 0; i < HddNum() && i < STATE_DISKS; i++) {
    FILE *sub = Dm().SubDbFile[i].load();
    if (!sub) continue;
    MainBuildCtx ctx{db, i, 0};
    if (DB_VisitAll(sub, AddToMain, &ctx) < 0 || ctx.failed) return fail(DB_DISK_ERROR_OTHER);
  }
  if (!DbSync(db)) return fail(errno);
  if (FileIO_Rename(built.c_str(), path.c_str()) != 0) {
    const int e = errno;
    std::printf("Main-Database:rename %s: %s\n", built.c_str(), std::strerror(e));
    return fail(e);
  }
  (void)FileIO_SyncDirOf(Root_Path(path));
  Dm().MainDbFile.store(db);
  return 1;
}

int DB_initialize() {
  // The handles are closed and opened again under the semaphore: an entry
  // being made meanwhile finishes first, or waits for the new ones.
  DB_SemTake();
  DB_CloseAll();
  {
    std::lock_guard<std::mutex> lock(g_repair_mutex);
    g_repair_count = 0;
  }
  if (Dm().UsableDiskNum.load() == 0) {
    DB_SemGive();
    std::printf("There is no disk!!!\n");
    return 0;
  }
  for (int i = 0; i < HddNum() && i < STATE_DISKS; i++) {
    if (!DiskUsable(i)) continue;
    std::string path = DiskPath(i, DB_SUB_NAME);
    FILE *db = FileIO_Fopen(path.c_str(), "r+");
    if (db) {
      Dm().SubDbFile[i].store(db);
      // A damaged database is rebuilt rather than followed; a sound one
      // learns the files it does not know, or knows only in part.
      if (DB_VisitAll(db, nullptr, nullptr) < 0) {
        std::printf("Sub-Database:%s damaged, rebuilding from the record files\n", path.c_str());
        if (!DB_BuildSubDatabase(i)) SetDiskError(i, DB_DISK_ERROR_OTHER);
      } else if (!DB_ReconcileSubDatabase(i)) {
        std::printf("Sub-Database:%s: record files not all entered\n", path.c_str());
      }
      continue;
    }
    int e = errno;
    if (e == ENOENT) {
      // A missing database is rebuilt from the disk's record files.
      std::printf("scan Disk %d, Initialize Sub Database\n", i);
      if (!DB_BuildSubDatabase(i)) {
        int code = errno == EROFS ? DB_DISK_ERROR_READONLY : DB_DISK_ERROR_OTHER;
        std::printf("Sub-Database:%s Open Error,%s\n", path.c_str(), std::strerror(errno));
        FILE *bad = Dm().SubDbFile[i].exchange(nullptr);
        if (bad) std::fclose(bad);
        SetDiskError(i, code);
      }
      continue;
    }
    std::printf("Sub-Database:%s Open Error,%s\n", path.c_str(), std::strerror(e));
    SetDiskError(i, e == EROFS ? DB_DISK_ERROR_READONLY : DB_DISK_ERROR_OTHER);
    std::printf("scan Disk %d, Initialize Sub Database\n", i);
    (void)DB_BuildSubDatabase(i);
  }
  std::printf("Initialize Main Database!\n");
  for (int i = 0; i < HddNum() && i < STATE_DISKS; i++) {
    if (!DiskUsable(i)) continue;
    int err = 0;
    if (DB_BuildMainDatabase(i, &err)) {
      DB_SemGive();
      std::printf("main DB in /hdd%c\n", DiskLetter(i));
      return 1;
    }
    std::printf("/hdd%c ERROR!\n", DiskLetter(i));
    SetDiskError(i, err == EROFS ? DB_DISK_ERROR_READONLY : DB_DISK_ERROR_OTHER);
  }
  DB_SemGive();
  return 0;
}

void DB_CloseAll() {
  FILE *m = Dm().MainDbFile.exchange(nullptr);
  if (m) std::fclose(m);
  for (int i = 0; i < STATE_DISKS; i++) {
    FILE *s = Dm().SubDbFile[i].exchange(nullptr);
    if (s) std::fclose(s);
  }
}

int DB_DeleteEarliest(FILE *db, const DB_ItemPath *p, const DB_Datetime *w) {
  if (!db || !p || !w || !ValidWhen(*w)) return 0;
  if (!DB_SetWriteLock(db)) {
    std::printf("DB_DeleteEarliest: set_write_lock failed!\n");
    return 0;
  }
  int ok = 0;
  do {
    int slot = 60 * w->minute + w->second;
    if (!DbWriteU32(db, (uint64_t)p->hour_offset + offsetof(HourItem, FileOffset) + 4u * slot, 0))
      break;
    int more = 0;
    for (int i = 0; i < DB_SLOTS && !more; i++) more = i != slot && p->hour.FileOffset[i] != 0;
    if (more) { ok = 1; break; }
    if (!DbWriteU32(db, (uint64_t)p->day_offset + offsetof(DayItem, HourOffset) + 4u * w->hour, 0))
      break;
    for (int i = 0; i < DB_HOURS && !more; i++) more = i != w->hour && p->day.HourOffset[i] != 0;
    if (more) { ok = 1; break; }
    if (!DbWriteU32(db, (uint64_t)p->month_offset + offsetof(MonthItem, DayOffset) + 4u * (w->day - 1), 0))
      break;
    for (int i = 0; i < DB_DAYS && !more; i++) more = i != w->day - 1 && p->month.DayOffset[i] != 0;
    if (more) { ok = 1; break; }
    if (!DbWriteU32(db, (uint64_t)p->year_offset + offsetof(YearItem, MonthOffset) + 4u * (w->month - 1), 0))
      break;
    for (int i = 0; i < DB_MONTHS && !more; i++)
      more = i != w->month - 1 && p->year.MonthOffset[i] != 0;
    if (more) { ok = 1; break; }
    // Last month of the year: take the year item out of the list.
    if (!DbWriteU32(db, (uint64_t)p->year.PrevYear + offsetof(YearItem, NextYear), p->year.NextYear))
      break;
    if (p->year.NextYear != 0 &&
        !DbWriteU32(db, (uint64_t)p->year.NextYear + offsetof(YearItem, PrevYear), p->year.PrevYear))
      break;
    ok = 1;
  } while (false);
  if (ok) ok = DbSync(db);
  DB_Unlock(db);
  return ok;
}

int DB_DeleteFileEarliest(MinuteItem *out, DB_RemoveFileFn remove) {
  if (Dm().UsableDiskNum.load() == 0 || !Dm().MainDbFile.load()) return 0;
  DB_SemTake();
  int result = 0;
  DB_ItemPath *mp = new DB_ItemPath{};
  DB_ItemPath *sp = new DB_ItemPath{};
  do {
    FILE *main = Dm().MainDbFile.load();
    DB_Datetime when{};
    if (!main || !DB_GetEarliestItem(main, mp, &when)) break;
    int disk = -1;
    for (int i = 0; i < HddNum() && i < STATE_DISKS && disk < 0; i++) {
      char prefix[8];
      std::snprintf(prefix, sizeof prefix, "/hdd%c/", DiskLetter(i));
      if (std::strncmp(mp->entry.FileName, prefix, std::strlen(prefix)) == 0) disk = i;
    }
    if (remove && !remove(mp->entry)) break;
    if (!DB_DeleteEarliest(main, mp, &when)) {
      std::printf("Delete from Main-Database error!\n");
      break;
    }
    // The sub database loses the entry of the same file: looked up at the
    // main entry's own position, else at its start time as the clock reads
    // it now, and removed only when the names agree.
    FILE *sub = disk >= 0 ? Dm().SubDbFile[disk].load() : nullptr;
    if (sub) {
      const char *bare = mp->entry.FileName + std::strlen("/hdda/");
      DB_Datetime at[2] = {when, when};
      int tries = DB_TimeToDatetime((time_t)mp->entry.StartTime, &at[1]) ? 2 : 1;
      int failed = 0, done = 0;
      for (int k = 0; k < tries && !done && !failed; k++) {
        int r = LocateEntry(sub, at[k], sp);
        if (r == DB_ERROR) failed = 1;
        if (r != DB_FOUND || std::strncmp(sp->entry.FileName, bare, DB_NAME_LEN) != 0) continue;
        if (!DB_DeleteEarliest(sub, sp, &at[k])) failed = 1;
        done = 1;
      }
      if (failed) {
        std::printf("Delete from Sub-Database error!\n");
        break;
      }
      if (!done) std::printf("%s: not in Sub-Database\n", mp->entry.FileName);
    }
    if (out) std::memcpy(out, &mp->entry, sizeof *out);
    result = 1;
  } while (false);
  delete mp;
  delete sp;
  DB_SemGive();
  return result;
}

int DB_SearchFile(time_t t, char *path, int mode) {
  if (path) path[0] = '\0';
  if (Dm().UsableDiskNum.load() == 0 || !Dm().MainDbFile.load()) return 0;
  MinuteItem e{};
  DB_SemTake();
  int r = DB_SearchFileIn(Dm().MainDbFile.load(), t, mode, &e);
  DB_SemGive();
  if (r == DB_FOUND && path) std::memcpy(path, e.FileName, DB_NAME_LEN);
  return r;
}

void DB_SetFileWithoutBlock(const char *path) {
  DB_SemTake();
  std::snprintf(g_without_block, sizeof g_without_block, "%s", path ? path : "");
  DB_SemGive();
}

int DB_GetFileByTime(time_t t, char *path, int mode) {
  if (path) path[0] = '\0';
  if (Dm().UsableDiskNum.load() == 0 || !Dm().MainDbFile.load()) return 0;
  MinuteItem e{};
  DB_SemTake();
  int r = DB_GetFileByTimeIn(Dm().MainDbFile.load(), t, mode, &e, g_without_block);
  DB_SemGive();
  if (r == DB_FOUND && path) std::memcpy(path, e.FileName, DB_NAME_LEN);
  return r;
}

int DB_GetDBAttribute(uint32_t span[2]) {
  span[0] = span[1] = 0;
  if (Dm().UsableDiskNum.load() == 0 || !Dm().MainDbFile.load()) return 1;
  DB_SemTake();
  FILE *main = Dm().MainDbFile.load();
  const int ok = main && DB_GetSpanIn(main, span);
  DB_SemGive();
  return ok;
}

int DB_GetRangeFiles(time_t from, time_t to, MinuteItem out[], int max) {
  if (Dm().UsableDiskNum.load() == 0 || !Dm().MainDbFile.load() || from < 0 || to < from) return 0;
  DB_SemTake();
  FILE *main = Dm().MainDbFile.load();
  const int n = main ? DB_GetRangeFileListIn(main, (uint32_t)from, (uint32_t)to, DB_ProcessZone(), out, max) : 0;
  DB_SemGive();
  return n;
}
