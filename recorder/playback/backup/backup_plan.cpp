// Backup planning: the record file of a time range and its index (through
// the bounded record-file reader), the size estimate (what the cut will
// write), the target device (the stick the page names, kept while it is
// in) and its room, the file list handed over by the search page, starting
// and stopping a worker, and the page's value texts 1, 6, 8 and 9.
// Entered by the menu thread; the workers read what it set before they
// started.
#include "recorder/playback/backup/backup.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <algorithm>

#include "common/pthread_signal.h"
#include "common/record_db.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/fileio.h"
#include "platform/language.h"
#include "platform/menu_item.h"
#include "platform/root.h"
#include "platform/language/text_ids.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/media/pthread_diskm.h"

BackupState gBackup;

namespace {

constexpr int kFieldDevice = 1, kFieldStartDate = 2, kFieldStartTime = 3, kFieldEndDate = 4, kFieldEndTime = 5,
              kFieldChannels = 6, kFieldCapacity = 8, kFieldSize = 9;
constexpr int kChannelTextMax = 9;    // channels listed before "..."

// The placeholder player: a short script that names the program that
// plays the record data behind it.
constexpr char kPlayerPlaceholder[] =
    "#!/bin/sh\n"
    "# Self-playing backup of a vigil recorder. The record file follows the\n"
    "# marker behind this program; play it with: vigilcli play THIS_FILE 10 DIR\n"
    "echo \"vigil backup: play this file with 'vigilcli play'\"\n"
    "exit 0\n";

void SetField(int item, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void SetField(int item, const char *fmt, ...) {
  if (!pbackup_menu) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(pbackup_menu[item].menu_value, MENU_TEXT_SIZE, fmt, ap);
  va_end(ap);
}

int VideoInNum() {
  const int n = gp_state_thread ? gp_state_thread->state_main.DevInfo.VideoInNum : RECORD_CHANNELS;
  return n > 0 && n <= RECORD_CHANNELS ? n : RECORD_CHANNELS;
}

void LocalTm(time_t t, struct tm *out) {
  *out = tm{};
  (void)localtime_r(&t, out);
}

void FreeIndex() {
  delete[] gBackup.pIndexBuffer;
  gBackup.pIndexBuffer = nullptr;
  gBackup.IndexCount = 0;
}

// Reads the header of a record file; 1 / 0.
int ReadHeaderOf(const char *path, FileHeader *out) {
  const int fd = FileIO_Open(path, O_RDONLY);
  if (fd < 0) {
    V_FAIL("open %s: %s\n", path, std::strerror(errno));
    return 0;
  }
  RecordReader r;
  const int ok = RecordFile_OpenRaw(&r, fd);
  if (ok) *out = r.header;
  else V_FAIL("%s: %s\n", path, r.error);
  FileIO_Close(fd);
  return ok;
}
int ReadHeader(FileHeader *out) { return ReadHeaderOf(gBackup.recordfilename, out); }

// Adds to the minute tables each block of the open reader whose first
// entry lies in the start hour, with its counters. The blocks are found
// back from EffectiveOffset, one step per block (each at least 100 bytes).
// 1 / 0 (r->error).
int AddMinuteTables(RecordReader *r, const struct tm &start) {
  std::vector<RecordBlockInfo> blocks;
  uint64_t end = r->header.EffectiveOffset;
  while (end > RECORD_HEADER_SIZE) {
    RecordBlockInfo b{};
    if (!RecordFile_ReadBlockAt(r, end, &b)) return 0;
    blocks.push_back(b);
    end = b.end - b.span;  // the previous block ends where this one's frames begin
  }
  const int channels = VideoInNum();
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    IndexItem first{};
    if (b->count > 0 && !RecordFile_ReadAt(r, b->start + sizeof(IndexHead), &first, sizeof first)) return 0;
    struct tm at{};
    LocalTm((time_t)first.time, &at);
    if (b->count > 0 && at.tm_hour == start.tm_hour) {
      // Several blocks may begin in one minute (a full block, a clock set
      // back, two files): each counts.
      const int m = at.tm_min;
      gBackup.MinuteSpan[m] += b->span;
      for (int c = 0; c < channels; c++) gBackup.MinuteChannelKiB[m][c] = b->tail.ChannelKB[c];
    }
  }
  return 1;
}

// Lists the record files the range touches, each once, in start order, as
// the day lists read the database (a file filed in another time zone
// included); recordfilename is always among them.
void FindRangeFiles() {
  struct Found {
    char path[RECORD_NAME_LEN];
    uint32_t start;
  };
  std::vector<Found> files;
  std::vector<MinuteItem> entries(BACKUP_RANGE_FILES_MAX);
  const int n = DB_GetRangeFiles(gBackup.BackupStartTime, gBackup.BackupEndTime, entries.data(), (int)entries.size());
  for (int i = 0; i < n; i++) {
    const MinuteItem &e = entries[(size_t)i];
    if (!DB_IsRecordFilePath(e.FileName) || std::strlen(e.FileName) >= RECORD_NAME_LEN) continue;
    Found f{};
    std::memcpy(f.path, e.FileName, std::strlen(e.FileName) + 1);
    f.start = e.StartTime;
    files.push_back(f);
  }
  const bool listed = std::any_of(files.begin(), files.end(),
                                  [](const Found &f) { return std::strcmp(f.path, gBackup.recordfilename) == 0; });
  if (!listed) {
    Found f{};
    std::snprintf(f.path, sizeof f.path, "%s", gBackup.recordfilename);
    f.start = gBackup.m_psFileHead.StartTime;
    const auto at = std::find_if(files.begin(), files.end(),
                                 [&](const Found &g) { return (int32_t)g.start > (int32_t)f.start; });
    files.insert(at, f);
    if ((int)files.size() > BACKUP_RANGE_FILES_MAX) files.pop_back();
  }
  gBackup.RangeFileCount = (int)files.size();
  for (size_t i = 0; i < files.size(); i++)
    std::memcpy(gBackup.RangeFiles[i], files[i].path, sizeof gBackup.RangeFiles[i]);
}

// Takes path as the record file of the range; 0 (nothing changed) when it
// is not a record-file path that fits.
int UseFile(const char *path) {
  if (!DB_IsRecordFilePath(path) || std::strlen(path) >= sizeof gBackup.recordfilename) {
    std::printf("Backup: %s is not a record file path, not used\n", path);
    return 0;
  }
  std::snprintf(gBackup.recordfilename, sizeof gBackup.recordfilename, "%s", path);
  return 1;
}

// Finds the record file of a time (the latest start at or before it, else
// the earliest after it), by the files' own times.
int FindFile(time_t t) {
  char path[DB_NAME_LEN] = "";
  if (DB_SearchFile(t, path, 1) == 1 || DB_GetFileByTime(t, path, 3) == 1) return UseFile(path);
  return 0;
}

// Whether the range's record file, as loaded, holds t.
bool LoadedFileHolds(time_t t) {
  const FileHeader &h = gBackup.m_psFileHead;
  return gBackup.pIndexBuffer && (time_t)h.StartTime <= t && t <= (time_t)h.EndTime;
}

void CdQuery() {
  gBackup.devicenum = 0;
  if (gBackup.CdToolShmId < 0 || !gBackup.CdToolWord) return;
  const int rc = Cmd_Run({"cdrecord", std::to_string(gBackup.CdToolShmId), "-minfo"});
  const int32_t word = gBackup.CdToolWord->load();
  if (rc == 0 && word > 0 && (uint32_t)word != BACKUP_NO_DISC) gBackup.devicenum = 1;
}

// The segment is marked for removal as soon as it is attached (the CD tools
// run in this process and attach by its number): it goes with the last
// attachment, so a recorder killed during a backup never leaves it behind.
void RemoveShm() {
  if (gBackup.CdToolWord) (void)shmdt(gBackup.CdToolWord);
  else if (gBackup.CdToolShmId >= 0 && shmctl(gBackup.CdToolShmId, IPC_RMID, nullptr) != 0)
    std::printf("shmctl error! errno=%d\n", errno);
  gBackup.CdToolWord = nullptr;
  gBackup.CdToolShmId = -1;
}

int CreateShm() {
  RemoveShm();
  const int id = shmget(IPC_PRIVATE, BACKUP_CD_SHM_BYTES, IPC_CREAT | 0600);
  if (id < 0) {
    std::printf("creat share memory failed!\n");
    return -1;
  }
  void *at = shmat(id, nullptr, 0);
  gBackup.CdToolWord = at == (void *)-1 ? nullptr : static_cast<std::atomic<int32_t> *>(at);
  if (gBackup.CdToolWord && shmctl(id, IPC_RMID, nullptr) != 0)
    std::printf("shmctl error! errno=%d\n", errno);
  return id;
}

// The target among the sticks just listed: the stick of TargetSlot while
// it is listed; when it is not and another is, the first listed (a change
// when there was a target before). With none listed the slot is kept: the
// same stick mounted again is no change.
void TakeTarget() {
  for (int i = 0; i < gBackup.devicenum; i++) {
    if (Diskm_UsbSlotOf(gBackup.usbarray[i]) == gBackup.TargetSlot) {
      gBackup.currentusb = (uint8_t)i;
      return;
    }
  }
  if (!gBackup.devicenum) return;
  if (gBackup.TargetSlot >= 0) gBackup.TargetChanged = 1;
  gBackup.TargetSlot = Diskm_UsbSlotOf(gBackup.usbarray[0]);
}

int InternalDiskPresent() {
  const int n = gp_state_thread ? gp_state_thread->state_main.DevInfo.HddNum : 0;
  for (int i = 0; i < n && i < STATE_DISKS; i++)
    if (State_DiskStatus(i) != DS_NODISK) return 1;
  return 0;
}

}  // namespace

std::string Backup_PlayerProgram() {
  struct stat st;
  const std::string host = Root_Path(BACKUP_PLAYER_PATH);
  if (stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    FILE *f = std::fopen(host.c_str(), "rb");
    if (f) {
      std::string bytes((size_t)st.st_size, '\0');
      const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      if (got == bytes.size()) return bytes;
    }
    std::printf("Backup: %s cannot be read, the recorder's placeholder goes in front\n", BACKUP_PLAYER_PATH);
  }
  return std::string(kPlayerPlaceholder, sizeof kPlayerPlaceholder - 1);
}

int giveBackupFiles2Backup(unsigned count, const char *const *names) {
  std::memset(gBackup.BackupFileList, 0, sizeof gBackup.BackupFileList);
  int kept = 0;
  for (unsigned i = 0; i < count && kept < BACKUP_FILES_MAX; i++) {
    const char *n = names[i] ? names[i] : "";
    std::printf("%s ,%d\n", n, (int)i);
    if (std::strlen(n) >= BACKUP_NAME_FIELD || !DB_IsRecordFilePath(n)) {
      std::printf("Backup: %s skipped: not a record file path of %d characters at most\n", n, BACKUP_NAME_FIELD - 1);
      continue;
    }
    std::memcpy(gBackup.BackupFileList[kept++], n, std::strlen(n) + 1);
  }
  gBackup.backupfileCnt = kept;
  std::printf("backupfileCnt= %d, RbackupFileName[0] = %s\n", kept, gBackup.BackupFileList[0]);
  return kept;
}

void Backup_TimeToFields(uint8_t start) {
  if (start) {
    LocalTm(gBackup.BackupStartTime, &gBackup.StartTm);
    SetField(kFieldStartDate, "%04d/%02d/%02d", gBackup.StartTm.tm_year + 1900, gBackup.StartTm.tm_mon + 1,
             gBackup.StartTm.tm_mday);
    SetField(kFieldStartTime, "%02d:%02d:%02d", gBackup.StartTm.tm_hour, gBackup.StartTm.tm_min,
             gBackup.StartTm.tm_sec);
  } else {
    LocalTm(gBackup.BackupEndTime, &gBackup.EndTm);
    SetField(kFieldEndDate, "%04d/%02d/%02d", gBackup.EndTm.tm_year + 1900, gBackup.EndTm.tm_mon + 1,
             gBackup.EndTm.tm_mday);
    SetField(kFieldEndTime, "%02d:%02d:%02d", gBackup.EndTm.tm_hour, gBackup.EndTm.tm_min, gBackup.EndTm.tm_sec);
  }
}

void Backup_ReadFileSpan(uint8_t which) {
  FileHeader h{};
  if (!ReadHeader(&h)) return;
  if (which == 0 || which == 1) gBackup.BackupStartTime = (time_t)h.StartTime;
  if (which == 0 || which == 2) gBackup.BackupEndTime = (time_t)h.EndTime;
  if (which == 0 || which == 1) Backup_TimeToFields(1);
  if (which == 0 || which == 2) Backup_TimeToFields(0);
}

int Backup_ParsePSFile() {
  std::memset(gBackup.MinuteSpan, 0, sizeof gBackup.MinuteSpan);
  std::memset(gBackup.MinuteChannelKiB, 0, sizeof gBackup.MinuteChannelKiB);
  FreeIndex();
  const int fd = FileIO_Open(gBackup.recordfilename, O_RDONLY);
  if (fd < 0) {
    V_FAIL("open %s: %s\n", gBackup.recordfilename, std::strerror(errno));
    return 0;
  }
  RecordReader r;
  int ok = RecordFile_OpenReader(&r, fd) && RecordFile_CheckIndex(&r);
  if (ok && r.header.TotalIndex == 0) {
    std::snprintf(r.error, sizeof r.error, "the index is empty");
    ok = 0;
  }
  if (ok) {
    gBackup.m_psFileHead = r.header;
    gBackup.pIndexBuffer = new (std::nothrow) IndexItem[r.header.TotalIndex];
    if (!gBackup.pIndexBuffer) {
      std::printf("wrong in malloc index :%s,%d\n", __func__, __LINE__);
      FileIO_Close(fd);
      return 0;
    }
    uint32_t count = 0;
    ok = RecordFile_LoadIndex(&r, gBackup.pIndexBuffer, r.header.TotalIndex, &count) && count == r.header.TotalIndex;
    gBackup.IndexCount = count;
  }
  gBackup.RangeFileCount = 0;
  if (ok) FindRangeFiles();
  // The minute tables of every file of the range.
  struct tm start{};
  LocalTm(gBackup.BackupStartTime, &start);
  for (int i = 0; ok && i < gBackup.RangeFileCount; i++) {
    const char *path = gBackup.RangeFiles[i];
    if (std::strcmp(path, gBackup.recordfilename) == 0) {
      ok = AddMinuteTables(&r, start);
      continue;
    }
    const int other = FileIO_Open(path, O_RDONLY);
    RecordReader o;
    const int read = other >= 0 && RecordFile_OpenReader(&o, other) && AddMinuteTables(&o, start);
    if (other >= 0) FileIO_Close(other);
    if (!read) {
      // Left out of the range: a file that cannot be read cannot be cut.
      std::printf("Backup_ParsePSFile: %s left out: %s\n", path, other < 0 ? std::strerror(errno) : o.error);
      std::memmove(gBackup.RangeFiles[i], gBackup.RangeFiles[i + 1],
                   sizeof gBackup.RangeFiles[0] * (size_t)(gBackup.RangeFileCount - i - 1));
      gBackup.RangeFileCount--;
      i--;
    }
  }
  FileIO_Close(fd);
  if (!ok) {
    std::printf("Backup_ParsePSFile: %s: %s\n", gBackup.recordfilename, r.error);
    FreeIndex();
    gBackup.RangeFileCount = 0;
    return 0;
  }
  Backup_TimeToFields(1);
  Backup_TimeToFields(0);
  return 1;
}

int Backup_CalculateSize() {
  if (gBackup.BackupPageMode == BACKUP_MODE_FILES) {
    uint64_t kib = 0;
    for (int i = 0; i < gBackup.backupfileCnt; i++) {
      struct stat st;
      if (stat(Root_Path(gBackup.BackupFileList[i]).c_str(), &st) == 0) kib += (uint64_t)st.st_size / 1024;
    }
    gBackup.backupfilesize = kib;
  } else {
    // The bytes the cut will write, from the frames it will take from each
    // source (whatever the clock did while they were recorded), rounded
    // up to whole KiB.
    const BackupCutPlan plan = gBackup.BackupChannel && gBackup.pIndexBuffer ? Backup_PlanCut() : BackupCutPlan{};
    uint64_t bytes = plan.frame_bytes ? RECORD_HEADER_SIZE + plan.frame_bytes + plan.index_bytes : 0;
    if (bytes && gBackup.backupfileformat == BACKUP_FORM_EXE)
      bytes += Backup_PlayerProgram().size() + RECORD_BACKUP_MARKER_SIZE;
    gBackup.backupfilesize = (bytes + 1023) / 1024;
  }
  SetField(kFieldSize, "%u", (unsigned)gBackup.backupfilesize);
  return 1;
}

int Backup_SizeText() {
  if (gBackup.backupfilesize >= 1024)
    SetField(kFieldSize, "%lluMB", (unsigned long long)(gBackup.backupfilesize / 1024));
  else
    SetField(kFieldSize, "%lluKB", (unsigned long long)gBackup.backupfilesize);
  return 1;
}

int Backup_CapacityText() {
  if (gBackup.backupDevice == BACKUP_DEVICE_USB) {
    const DiskState &d = gBackup.usbarray[gBackup.currentusb];
    if (d.TotalSize < BACKUP_MIN_USB_MB) return 0;
    // The free space first: what a backup can take.
    if (d.TotalSize == d.UsedSize)
      SetField(kFieldCapacity, "%uKB %s / %uMB", 0u, Language_Text(kTextFree), d.TotalSize);
    else
      SetField(kFieldCapacity, "%uMB %s / %uMB", d.TotalSize - d.UsedSize, Language_Text(kTextFree), d.TotalSize);
    return 1;
  }
  if (!gBackup.CdToolWord) return 0;
  const int32_t mb = gBackup.CdToolWord->load();
  SetField(kFieldCapacity, "%dMB %s / %dMB", mb, Language_Text(kTextFree), mb);
  return 1;
}

void Backup_StickName(const DiskState &d, char *out, size_t size) {
  const int slot = Diskm_UsbSlotOf(d);
  if (slot < 0) std::snprintf(out, size, "%s %uMB", Language_Text(kTextDeviceUsb), d.TotalSize);
  else std::snprintf(out, size, "%s %s %uMB", Language_Text(kTextDeviceUsb), Language_Text(kTextUsbBack1 + slot), d.TotalSize);
}

int Backup_TakeTargetChange() {
  const int changed = gBackup.TargetChanged;
  gBackup.TargetChanged = 0;
  return changed;
}

int Backup_ChooseStick(int slot) {
  gBackup.backupDevice = BACKUP_DEVICE_USB;
  gBackup.TargetSlot = slot;
  (void)Backup_diskupdate(0);
  return gBackup.devicenum && gBackup.TargetSlot == slot;
}

int Backup_diskupdate(uint8_t) {
  // The running backup writes to its entry of the list as it was.
  if (gBackup.WorkerRunning.load()) return 1;
  std::memset(gBackup.usbarray, 0, sizeof gBackup.usbarray);
  gBackup.currentusb = 0;
  if (gBackup.backupDevice == BACKUP_DEVICE_USB) {
    gBackup.devicenum = (uint8_t)Diskm_GetUsbDiskInfo(gBackup.usbarray);
    TakeTarget();
  } else {
    CdQuery();
  }
  if (gBackup.devicenum) {
    char name[MENU_TEXT_SIZE];
    if (gBackup.backupDevice == BACKUP_DEVICE_USB) Backup_StickName(gBackup.usbarray[gBackup.currentusb], name, sizeof name);
    else std::snprintf(name, sizeof name, "%s", Language_Text(kTextDeviceCd));
    SetField(kFieldDevice, "%s", name);
    (void)Backup_CapacityText();  // a stick below 20 MB keeps the previous text
  } else {
    SetField(kFieldDevice, "%s", Language_Text(kTextNoUsbDisk));
    SetField(kFieldCapacity, "%s", Language_Text(kTextNoUsbDisk));
  }
  if (!gBackup.NoRecordFile) (void)Backup_SizeText();
  return 1;
}

void Backup_ChannelText(char *out, size_t size) {
  out[0] = 0;
  int selected = 0;
  size_t at = 0;
  for (int c = 0; c < VideoInNum(); c++) {
    if (!gBackup.select_channel[c]) continue;
    if (++selected <= kChannelTextMax && at < size) {
      const int n = std::snprintf(out + at, size - at, "%d/", c + 1);
      if (n > 0) at += (size_t)n;
    }
  }
  if (at > 0 && at <= size && out[at - 1] == '/') out[at - 1] = 0;
  if (selected == RECORD_CHANNELS || (gBackup.AllChannels && selected == VideoInNum()))
    std::snprintf(out, size, "%s", Language_Text(kTextAllChannels));
  else if (selected > kChannelTextMax)
    std::snprintf(out + std::strlen(out), size - std::strlen(out), "...");
}

int Backup_Init(time_t when, int mode, const char *file) {
  gBackup.BackupPageMode = mode;
  gBackup.devicenum = 0;
  gBackup.TargetSlot = -1;  // the first stick listed
  gBackup.TargetChanged = 0;
  gBackup.backupfilesize = 0;
  gBackup.CdToolShmId = CreateShm();
  if (mode == BACKUP_MODE_RANGE) {
    for (int c = 0; c < RECORD_CHANNELS; c++) gBackup.select_channel[c] = c < VideoInNum();
    for (int &m : gBackup.ChannelMarks) m = 1;
    gBackup.AllChannels = 1;
    gBackup.BackupChannel = BACKUP_ALL_CHANNELS;
    char text[MENU_TEXT_SIZE];
    Backup_ChannelText(text, sizeof text);
    SetField(kFieldChannels, "%s", text);
    gBackup.backupfileformat = BACKUP_FORM_PS;
    gBackup.BackupStartTime = when;
    gBackup.RangeFirstTime = when;
    (void)Backup_diskupdate(0);
    if (file && file[0] ? UseFile(file) : FindFile(when)) {
      Backup_ReadFileSpan(0);
      gBackup.RangeFirstTime = gBackup.BackupStartTime;
      gBackup.FileEndTime = gBackup.BackupEndTime;
      if (!Backup_ParsePSFile()) (void)Backup_diskupdate(0);
      (void)Backup_CalculateSize();
      gBackup.NoRecordFile = 0;
    } else {
      gBackup.NoRecordFile = 1;
    }
  } else {
    gBackup.NoRecordFile = 0;
    (void)Backup_CalculateSize();
  }
  (void)Backup_diskupdate(0);
  return 1;
}

int Backup_SearchFile(int item, time_t when) {
  if (item == 3) {
    gBackup.BackupStartTime = when;
    LocalTm(when, &gBackup.StartTm);
    // The file of the page keeps the range when it holds the time (another
    // file may hold the same time after the clock was set back).
    char path[DB_NAME_LEN] = "";
    const bool held = LoadedFileHolds(when) || (DB_SearchFile(when, path, 2) == 1 && UseFile(path));
    if (held) {
      gBackup.BackupStartTime = when - when % 60;
      Backup_ReadFileSpan(2);
    } else if (FindFile(when)) {
      Backup_ReadFileSpan(0);
    }
  } else {
    gBackup.BackupEndTime = when;
    if (gBackup.BackupEndTime > (time_t)gBackup.m_psFileHead.EndTime || gBackup.BackupEndTime < gBackup.BackupStartTime)
      gBackup.BackupEndTime = (time_t)gBackup.m_psFileHead.EndTime;
    Backup_TimeToFields(0);
  }
  gBackup.NoRecordFile = 0;
  if (!Backup_ParsePSFile()) {
    std::printf("Backup_ParsePSFile failed!%d\n ", __LINE__);
    (void)Backup_diskupdate(0);
    return 0;
  }
  (void)Backup_CalculateSize();
  (void)Backup_SizeText();
  return 1;
}

int Backup_FindIndexItem(time_t t) {
  const IndexItem *items = gBackup.pIndexBuffer;
  const int n = (int)gBackup.IndexCount;
  if (!items || n <= 0) return 0;
  const int32_t want = (int32_t)t;
  int lo = 0, hi = n - 1;
  if ((int32_t)items[lo].time >= want) return lo;
  if ((int32_t)items[hi].time <= want) return hi;
  int mid = lo + (hi - lo) / 2;
  for (;;) {
    if ((int32_t)items[mid].time == want || hi - lo == 1) return mid;
    if ((int32_t)items[mid].time < want) lo = mid;
    else hi = mid;
    mid = lo + (hi - lo) / 2;
  }
}

uint64_t Backup_TargetFreeKiB() {
  if (gBackup.backupDevice == BACKUP_DEVICE_CD) {
    const int32_t mb = gBackup.CdToolWord ? gBackup.CdToolWord->load() : 0;
    return mb > 0 && (uint32_t)mb != BACKUP_NO_DISC ? (uint64_t)mb * 1024 : 0;
  }
  const DiskState &d = gBackup.usbarray[gBackup.currentusb];
  return d.TotalSize > d.UsedSize ? (uint64_t)(d.TotalSize - d.UsedSize) * 1024 : 0;
}

int Backup_FormatUsbDisk() {
  const int slot = gBackup.devicenum ? Diskm_UsbSlotOf(gBackup.usbarray[gBackup.currentusb]) : -1;
  if (slot < 0) return 0;
  PTHREAD_SIGNAL msg{};
  msg.start_id = PTHREAD_SETUP;
  msg.m_signal = DISKM_FORMAT_USB;
  msg.m_value = (uint32_t)slot;
  return pthread_send_signal(&msg, PTHREAD_DISKM);
}

void Backup_Leave() {
  (void)Backup_Stop();
  RemoveShm();
  gBackup.backupDevice = BACKUP_DEVICE_USB;
}

int Backup_InternalDiskPresent() { return InternalDiskPresent(); }
