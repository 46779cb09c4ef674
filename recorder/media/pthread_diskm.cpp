// Disk manager thread pthread_diskm and the disk operations around it: the
// attach check, space check, deletion of the earliest recordings, USB stick
// scan, formats and the disk error-state file. The thread takes only its own
// mailbox; the attach check and internal formats run in the main or setup
// thread while the thread is stopped. Devices, mounts and commands go
// through the storage and command layers only; never deletes a file that is
// being recorded, played or backed up.
#include "recorder/media/pthread_diskm.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/dvrsetup.h"
#include "common/pthread_signal.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "recorder/core/front_fifo.h"
#include "recorder/core/main_state.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/media/log.h"
#include "recorder/media/pthread_record.h"

namespace {

constexpr int kDoRunSteps = 10000;        // 1 ms steps of Diskm_DoRun's wait
constexpr int kUsbStepsPerCycle = 7;      // USB checks per cycle
constexpr int kWaitsPerStep = 6;          // 500 ms waits per USB check
constexpr int kStepWaitMs = 500;
constexpr int64_t kRecordCloseWaitMs = 5000;  // stop: wait for the record file's last block
constexpr int kUsbOnlyFirstWaitMs = 3000;
constexpr int kRecordSpanCycles = 60;     // cycles between record-span reports
constexpr int kHeldFiles = 8;             // files a backup may hold at once
constexpr int kLineMax = 256;             // longest /proc line read
constexpr uint32_t kDiskStatusKind = 46;  // disk summary report
constexpr uint32_t kRecordSpanKind = 48;  // record span report
constexpr uint8_t kLogDeletion = 52;      // system-log kind: a recording was deleted
constexpr uint8_t kLogHddError = 6;       // event-log kind: disk error

// Every slot starts empty (DS_NODISK), as after the thread clears it.
UsbDiskDeviceTable EmptyUsbTable() {
  UsbDiskDeviceTable t{};
  for (auto &d : t.UsbDisk) d.Status = DS_NODISK;
  return t;
}
UsbDiskDeviceTable USBDiskDevice = EmptyUsbTable();  // writer: the disk manager
std::mutex g_usb_mutex;                   // guards USBDiskDevice
std::atomic<int> m_Pthread_diskm_Need_Exit{0};  // 1 = the thread is to leave
uint32_t g_avail_mb[STATE_DISKS];         // free MB per disk as of the last statfs
// 1 while disk i is in error because its device failed (statfs or writes
// failing): the space check looks at it again and makes it usable once
// statfs and a test write work.
std::atomic<uint8_t> g_device_failed[STATE_DISKS];
// Error of a write the record writer saw fail on disk i, 0 none; taken by
// the next space check.
std::atomic<int> g_write_error[STATE_DISKS];
constexpr char kProbeName[] = ".diskm_probe";  // test write of a failed disk
constexpr char kProbeText[] = "vigil disk manager test write\n";
uint32_t g_last_sums[2];                  // last reported total and used sums, GB
std::mutex g_held_mutex;                  // guards g_held
char g_held[kHeldFiles][STATE_PATH_LEN];  // files held by backups

StateDiskm &Dm() { return gp_state_thread->state_diskm; }
int HddNum() {
  int n = gp_state_thread->state_main.DevInfo.HddNum;
  return n < STATE_DISKS ? n : STATE_DISKS;
}
int UsbNum() {
  (void)gp_state_thread->state_main.DevInfo.UsbNum;
  return DISKM_USB_SLOTS;  // every slot a stick can land in is watched
}
int Usable(uint32_t status) { return status == DS_ENOUGH || status == DS_LOWSPACE; }

DiskState ReadDisk(int i) {
  DiskState s{};
  (void)State_ReadDisk(i, &s);
  return s;
}
// Stores disk i's state; a disk that becomes usable, or gets enough space
// again, ends the record writer's back-off at once.
void WriteDisk(int i, const DiskState &s) {
  const uint32_t was = State_DiskStatus(i);
  (void)State_WriteDisk(i, s);
  if ((!Usable(was) && Usable(s.Status)) || (was == DS_LOWSPACE && s.Status == DS_ENOUGH))
    Record_DiskUsable(i);
}

// Bounded copy of a text into a fixed array, always terminated.
void SetText(char *dst, size_t size, const char *src) {
  size_t n = std::strlen(src);
  if (n >= size) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}
constexpr size_t kKernelNameMax = 6;  // "/dev/" + name fits DevicePath

int Wait(int ms) {  // 1 when the thread is to leave
  Thread_WaitStop(ms);
  return m_Pthread_diskm_Need_Exit.load() || Thread_StopRequested();
}

// Event-log and system-log items of the disk manager: written to the log
// files and mirrored into the board's event log with their payload ("(no
// log file)" when no log file took the item).
void Diskm_EventLogItem(uint8_t payload) {
  LogItem item{};
  item.LogType = LOG_HDD_ERROR;
  item.Level = LOG_LEVEL_DISK;
  item.Buffer[0] = payload;
  int written = Log_EventPrint(&item);
  Event_Write("log", "event type=%u level=4 len=1 first=%u%s", kLogHddError, payload,
              written ? "" : " (no log file)");
}
void Diskm_SysLogDeletion(uint32_t start, uint8_t disk) {
  LogItem item{};
  item.LogType = LOG_DELETION;
  item.Level = LOG_LEVEL_INFO;
  std::memcpy(item.Buffer, &start, sizeof start);
  item.Buffer[sizeof start] = disk;
  int written = Log_LogPrint(&item);
  Event_Write("log", "system type=%u level=1 len=5 start=%u disk=%u%s", kLogDeletion, start, disk,
              written ? "" : " (no log file)");
}

void SetDiskLight(int on) {
  std::printf(on ? "hdd on \n" : "hdd off\n");
  FRONT_MSG msg{};
  msg.Type = FRONT_MSG_LIGHT;
  msg.Value = on ? FRONT_LIGHT_DISK_ON : FRONT_LIGHT_DISK_OFF;
  Event_Write("diskm", "disk light %s", on ? "on" : "off");
  // Through the panel FIFO: the input thread is the panel's only writer.
  (void)Input_SendMsgToFrontFifoMode(msg);
}

// A slot out of the list; counted off only when it was listed (a request
// for a slot whose stick was pulled already takes nothing off the others).
void ForgetUsbSlot(int s) {
  std::lock_guard<std::mutex> lk(g_usb_mutex);
  const bool listed = USBDiskDevice.UsbDisk[s].Status != DS_NODISK;
  USBDiskDevice.UsbDisk[s].Status = DS_NODISK;
  USBDiskDevice.UsbDisk[s].TotalSize = 0;
  USBDiskDevice.UsbPort[s] = USB_PORT_NONE;
  if (listed && USBDiskDevice.TotalNum > 0) USBDiskDevice.TotalNum--;
}

// A mounted slot into the list (counted once).
void ListUsbSlot(int s, const char *mnt, const char *node) {
  std::lock_guard<std::mutex> lk(g_usb_mutex);
  DiskState &d = USBDiskDevice.UsbDisk[s];
  SetText(d.MountPath, sizeof d.MountPath, mnt);
  SetText(d.DevicePath, sizeof d.DevicePath, node);
  USBDiskDevice.TotalNum++;
}

void ClearUsbTable() {
  {
    std::lock_guard<std::mutex> lk(g_usb_mutex);
    USBDiskDevice = EmptyUsbTable();
  }
  (void)Cmd_Run({"umount", "/usba", "/usbb", "/usbc"});
}

// The menu thread's notice; wait 0 drops it when the menu thread's slot
// stays full (a change of the list the page also reads at its next step).
void SendSetupNotice(uint32_t value, int wait = 1) {
  PTHREAD_SIGNAL msg{};
  msg.start_id = PTHREAD_DISKM;
  msg.m_signal = LIVE_DISK_UPDATE;
  msg.m_value = value;
  (void)pthread_send_signal_nowait(&msg, PTHREAD_SETUP, wait);
}

// Removes a record file before its database entries go; refuses files in use.
int RemoveRecordFile(const MinuteItem &e) {
  // Only record files are ever unlinked: an entry naming anything else (a
  // damaged database) loses its entry and nothing on the disk.
  if (!DB_IsRecordFilePath(e.FileName)) {
    std::printf("Diskm_DeleteOneFile: %.63s is not a record file, entry dropped\n", e.FileName);
    return 1;
  }
  if (Diskm_FileInUse(e.FileName)) {
    std::printf("Diskm_DeleteOneFile: %s is in use, not deleted\n", e.FileName);
    return 0;
  }
  if (FileIO_Unlink(e.FileName) != 0 && errno != ENOENT) {
    V_FAIL("unlink %s: %s\n", e.FileName, std::strerror(errno));
    return 0;
  }
  return 1;
}

// A test write on disk i (mounted read-write; create, write, sync, remove a
// small file through the file layer): 1 when the disk takes writes again (a
// full disk counts as working: its space is the space check's business), 0
// while they fail.
int Diskm_WriteWorks(int i) {
  if (Diskm_MountState(i) != 0) return 0;
  char path[32];
  std::snprintf(path, sizeof path, "/hdd%c/%s", 'a' + i, kProbeName);
  int fd = FileIO_Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT;
  int ok = 1;
  if (FileIO_WriteFull(fd, kProbeText, sizeof kProbeText - 1) != 0) {
    ok = errno == ENOSPC || errno == EDQUOT;
  } else if (FileIO_Fdatasync(fd) != 0) {
    ok = 0;
  }
  FileIO_Close(fd);
  (void)FileIO_Unlink(path);
  return ok;
}

// Takes disk i out of use for a fault of its device: DS_ERROR, the disk
// error event with code, and a look at it in every later check.
void Diskm_DeviceFailed(int i, DiskState s, uint8_t code) {
  g_device_failed[i].store(1);
  s.Status = DS_ERROR;
  WriteDisk(i, s);
  Diskm_WriteDiskErrorEvent((char)i, (char)code);
}

}  // namespace

int Diskm_MountState(int disk) {
  char target[16];
  std::snprintf(target, sizeof target, "/hdd%c", 'a' + disk);
  FILE *f = std::fopen(Root_Path("/proc/mounts").c_str(), "re");
  if (!f) return -1;
  char line[512];
  int state = ENODEV;
  while (state == ENODEV && std::fgets(line, sizeof line, f)) {
    char src[128], mp[128], type[32], opts[256];
    if (std::sscanf(line, "%127s %127s %31s %255s", src, mp, type, opts) != 4) continue;
    size_t n = std::strlen(mp);
    if (n > 1 && mp[n - 1] == '/') mp[n - 1] = 0;
    if (std::strcmp(mp, target) == 0) state = std::strncmp(opts, "rw", 2) == 0 ? 0 : EROFS;
  }
  std::fclose(f);
  return state;
}

void Diskm_ReportWriteError(int disk, int err) {
  if (disk < 0 || disk >= STATE_DISKS || err == 0) return;
  int none = 0;
  (void)g_write_error[disk].compare_exchange_strong(none, err);
}

int Diskm_ParseScsiHost(const char *devpath, int *host) {
  static const char kPrefix[] = "scsi/host";
  const size_t plen = sizeof kPrefix - 1;
  if (!devpath || std::strncmp(devpath, kPrefix, plen) != 0) return 0;
  const char *p = devpath + plen;
  long v = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return 0;
    p++;
    digits++;
  }
  if (digits == 0 || (*p != '/' && *p != '\0')) return 0;
  *host = (int)v;
  return 1;
}

int Diskm_IsPartition(const char *kernel_name, const char *partition) {
  return kernel_name && partition && partition[0] && std::strcmp(kernel_name, partition) == 0;
}

int Diskm_HoldFile(const char *path) {
  std::lock_guard<std::mutex> lk(g_held_mutex);
  for (auto &h : g_held) {
    if (h[0] == '\0') {
      SetText(h, sizeof h, path);
      return 1;
    }
  }
  return 0;
}

void Diskm_ReleaseFile(const char *path) {
  std::lock_guard<std::mutex> lk(g_held_mutex);
  for (auto &h : g_held) {
    if (std::strncmp(h, path, sizeof h) == 0) {
      h[0] = '\0';
      return;
    }
  }
}

int Diskm_FileInUse(const char *path) {
  char now[STATE_PATH_LEN];
  State_GetRecordFileNow(now, sizeof now);
  if (now[0] && std::strcmp(now, path) == 0) return 1;
  State_GetPlayFile(now, sizeof now);
  if (now[0] && std::strcmp(now, path) == 0 && gp_state_thread->state_dec.IsRunning.load())
    return 1;
  std::lock_guard<std::mutex> lk(g_held_mutex);
  for (auto &h : g_held)
    if (h[0] && std::strncmp(h, path, sizeof h) == 0) return 1;
  return 0;
}

void Diskm_WriteDiskErrorEvent(char disk, char code) {
  uint8_t payload = (uint8_t)(((uint8_t)disk << 3) | ((uint8_t)code & 0x07));
  Diskm_EventLogItem(payload);
}

// Mounts internal disk i's first partition (kernel name kname) and sets its
// status; a failed mount keeps the count and Type (a mount was attempted).
static void Diskm_MountInternal(int i, const char *kname) {
  StateDiskm &dm = Dm();
  dm.UsableDiskNum.fetch_add(1);
  DiskState s = ReadDisk(i);
  s.Type = 1;
  s.Status = DS_LOWSPACE;
  char dev[48], mnt[8];
  std::snprintf(dev, sizeof dev, "/dev/%s", kname);
  std::snprintf(mnt, sizeof mnt, "/hdd%c/", 'a' + i);
  int r = Storage_Mount(dev, mnt, "ext3", MS_NODEV, nullptr);
  int me = errno;
  if (r == 0 || me == EBUSY) {
    if (r != 0) std::printf("%s mounted already\n", mnt);
    std::printf("\t %s MOUNTED \n", mnt);
    SetText(s.MountPath, sizeof s.MountPath, mnt);
    WriteDisk(i, s);
  } else {
    int e = me;
    std::printf("Diskm_CheckDiskAttached: mount(), errno=%s\n", std::strerror(e));
    if (e == EINVAL || e == ENXIO || e == ENODEV) {
      s.Status = DS_UNFORMAT;
      WriteDisk(i, s);
      dm.UnformatFlag[i].store(1);
      Diskm_WriteDiskErrorEvent((char)i, (char)(e == EINVAL   ? DISK_ERR_MOUNT_INVAL
                                               : e == ENXIO ? DISK_ERR_MOUNT_NXIO
                                                            : DISK_ERR_MOUNT_NODEV));
    } else {
      s.Status = DS_ERROR;
      WriteDisk(i, s);
      Diskm_WriteDiskErrorEvent((char)i, DISK_ERR_OTHER);
    }
  }
}

// Error-state file after an attach check: byte i follows disk i's status
// (0 no disk, 255 failed or unformatted); a byte of 3 keeps the disk failed.
// Result 1, 0 when the file cannot be opened or created.
static int Diskm_UpdateErrorState(int hdd) {
  StateDiskm &dm = Dm();
  std::lock_guard<std::mutex> lk(dm.ErrorStateMutex);
  FILE *ef = FileIO_Fopen(DISKM_ERROR_STATE_FILE, "r+");
  if (!ef) ef = FileIO_Fopen(DISKM_ERROR_STATE_FILE, "w+");
  if (!ef) {
    std::printf("Diskm_CheckDiskAttached(), create %s failed", DISKM_ERROR_STATE_FILE);
    return 0;
  }
  uint8_t bytes[DISKM_ERROR_STATE_BYTES] = {};
  if (std::fread(bytes, 1, sizeof bytes, ef) != sizeof bytes) std::clearerr(ef);  // new file: zeros
  for (int i = 0; i < hdd; i++) {
    DiskState s = ReadDisk(i);
    if (s.Status == DS_NODISK) bytes[i] = 0;
    else if (s.Status == DS_ERROR || s.Status == DS_UNFORMAT) bytes[i] = DISKM_ERRBYTE_FAILED;
    if (bytes[i] == DISKM_ERRBYTE_KEEP_FAILED) {
      s.Status = DS_ERROR;
      WriteDisk(i, s);
      Diskm_WriteDiskErrorEvent((char)i, DISK_ERR_OTHER);
    }
    dm.ErrorState[i] = bytes[i];
    std::printf("error_state[%d]=%d\n", i, bytes[i]);
  }
  int ok = fseeko(ef, 0, SEEK_SET) == 0 && std::fwrite(bytes, 1, sizeof bytes, ef) == sizeof bytes &&
           std::fflush(ef) == 0;
  if (!ok) V_FAIL("write %s: %s\n", DISKM_ERROR_STATE_FILE, std::strerror(errno));
  std::fclose(ef);
  return 1;
}

int Diskm_CheckDiskAttached() {
  StateDiskm &dm = Dm();
  const int hdd = HddNum();
  dm.UsableDiskNum.store(0);
  int detected[STATE_DISKS] = {};
  char part[STATE_DISKS][16] = {};
  for (int i = 0; i < hdd; i++) {
    DiskState s = ReadDisk(i);
    s.TotalSize = 0;
    s.Status = DS_NODISK;
    WriteDisk(i, s);
    g_avail_mb[i] = 0;
    g_device_failed[i].store(0);
    g_write_error[i].store(0);
    std::lock_guard<std::mutex> lk(dm.ErrorStateMutex);
    dm.ErrorState[i] = 0;
  }
  FILE *f = FileIO_Fopen("/proc/partitions", "r");
  if (!f) {
    std::printf("open /proc/partitions failed\n");
    return 0;
  }
  char line[kLineMax];
  while (std::fgets(line, sizeof line, f)) {
    int major = 0, minor = 0;
    unsigned long long blocks = 0;
    char kname[32], devpath[128];
    if (std::sscanf(line, "%d %d %llu %31s %127s", &major, &minor, &blocks, kname, devpath) != 5)
      continue;
    if (std::strncmp(devpath, "scsi/host", 9) == 0) {
      int host = -1;
      if (!Diskm_ParseScsiHost(devpath, &host) || host >= hdd || detected[host]) continue;
      if (std::strlen(kname) > kKernelNameMax) continue;
      SetText(part[host], sizeof part[host], (std::string(kname) + "1").c_str());
      detected[host] = 1;
      DiskState s = ReadDisk(host);
      SetText(s.DevicePath, sizeof s.DevicePath, (std::string("/dev/") + kname).c_str());
      WriteDisk(host, s);
      continue;
    }
    for (int i = 0; i < hdd; i++) {
      if (!detected[i] || !Diskm_IsPartition(kname, part[i])) continue;
      Diskm_MountInternal(i, kname);
      break;
    }
  }
  std::fclose(f);
  int need = 0;
  (void)Diskm_CheckDiskSpace(&need);
  Diskm_CheckReadOnlyMount();
  int any = 0;
  for (int i = 0; i < hdd; i++) {
    DiskState s = ReadDisk(i);
    if (detected[i] && s.Status == DS_NODISK) {
      s.Status = DS_UNFORMAT;
      WriteDisk(i, s);
      dm.UnformatFlag[i].store(1);
    }
    any |= Usable(s.Status);
  }
  SetDiskLight(any);

  return Diskm_UpdateErrorState(hdd);
}

void Diskm_CheckReadOnlyMount() {
  FILE *f = FileIO_Fopen("/proc/mounts", "r");
  if (!f) {
    std::printf("open /proc/mount failed\n");
    return;
  }
  char line[kLineMax];
  while (std::fgets(line, sizeof line, f)) {
    char dev[64], mnt[64], type[16], opts[64];
    if (std::sscanf(line, "%63s %63s %15s %63s", dev, mnt, type, opts) != 4) continue;
    if (std::strcmp(type, "ext3") != 0 || std::strncmp(opts, "ro", 2) != 0) continue;
    char letter = 0;
    char rest = 0;
    // Exactly "/dev/sd<letter>1".
    if (std::sscanf(dev, "/dev/sd%c1%c", &letter, &rest) != 1) continue;
    int i = letter - 'a';
    if (i < 0 || i >= HddNum()) continue;
    std::printf("disk %s is mounted read only!\n", mnt);
    DiskState s = ReadDisk(i);
    s.Status = DS_ERROR;
    WriteDisk(i, s);
    Diskm_WriteDiskErrorEvent((char)i, DISK_ERR_READONLY);
  }
  std::fclose(f);
}

int Diskm_CheckDiskSpace(int *needDelete) {
  const int hdd = HddNum();
  for (int i = 0; i < hdd; i++) {
    DiskState s = ReadDisk(i);
    const int write_error = g_write_error[i].exchange(0);
    const bool failed = s.Status == DS_ERROR && g_device_failed[i].load();
    if (!Usable(s.Status) && !failed) continue;
    const uint8_t write_code = write_error == EROFS ? DISK_ERR_READONLY : DISK_ERR_OTHER;
    char mnt[8];
    std::snprintf(mnt, sizeof mnt, "/hdd%c/", 'a' + i);
    struct statfs st {};
    if (Storage_Statfs(mnt, &st) != 0) {
      int e = errno;
      if (failed) continue;  // still failing: reported when it began
      if (e == EIO || e == ENOSYS) {
        Diskm_DeviceFailed(i, s, e == EIO ? DISK_ERR_STATFS_IO : DISK_ERR_STATFS_NOSYS);
      } else if (write_error) {
        Diskm_DeviceFailed(i, s, write_code);
      }
      std::printf("errno = %d\n", e);
      std::printf("pthread_diskm.c:error In statfs(), diskid=%d,%s\n", i, std::strerror(e));
      continue;
    }
    if (!failed && write_error) {
      std::printf("disk %c: writes fail: %s\n", 'a' + i, std::strerror(write_error));
      Diskm_DeviceFailed(i, s, write_code);
      continue;
    }
    if (failed && !Diskm_WriteWorks(i)) continue;  // still failing
    if (failed) std::printf("disk %c: works again\n", 'a' + i);
    g_device_failed[i].store(0);
    uint64_t kb = (uint64_t)st.f_bsize / 1024;
    uint32_t avail = (uint32_t)((uint64_t)st.f_bfree * kb / 1024);
    s.TotalSize = (uint32_t)((uint64_t)st.f_blocks * kb / 1024);
    s.UsedSize = s.TotalSize > avail ? s.TotalSize - avail : 0;
    g_avail_mb[i] = avail;
    if (avail > DISKM_ENOUGH_MB) {
      s.Status = DS_ENOUGH;
      std::printf("diskid=%d DS_ENOUGH .........,AvalibleSize[diskid]=%u\n", i, avail);
    } else {
      s.Status = DS_LOWSPACE;
    }
    WriteDisk(i, s);
  }
  for (int i = 0; i < hdd; i++) {
    if (g_avail_mb[i] > DISKM_FREE_GOAL_MB) {
      *needDelete = 0;
      return 1;
    }
  }
  uint64_t total = 0;
  for (int i = 0; i < hdd; i++) total += ReadDisk(i).TotalSize;
  *needDelete = total != 0;
  return total != 0;
}

int Diskm_DeleteOneFile() {
  MinuteItem e{};
  int r = DB_DeleteFileEarliest(&e, RemoveRecordFile);
  if (r != 1) {
    std::printf("pthread_diskm.c:error In DB_DeleteFileEarliest() return FAILURE! \n");
    return r;
  }
  std::printf("\tDELETE: %s\n", e.FileName);
  uint8_t disk = 0;
  for (int i = 0; i < HddNum(); i++) {
    char mnt[8];
    std::snprintf(mnt, sizeof mnt, "/hdd%c/", 'a' + i);
    if (std::strncmp(e.FileName, mnt, std::strlen(mnt)) == 0) {
      disk = (uint8_t)i;
      break;
    }
  }
  Diskm_SysLogDeletion(e.StartTime, disk);
  return 1;
}

int Diskm_DelFilesUntilDiskEnough() {
  int need = 1;
  do {
    if (!Diskm_DeleteOneFile()) {
      std::printf("pthread_diskm.c:error In function 'Diskm_DeleteOneFile'\n");
      return 0;
    }
    if (Diskm_CheckDiskSpace(&need) != 1) {
      std::printf("pthread_diskm.c:error In Diskm_CheckDiskSpace()!\n");
      return 0;
    }
  } while (need);
  return 1;
}

int Diskm_GetUsbPort(int *slot, const char *device) {
  int fd = Storage_DevOpen(device, O_RDONLY);
  if (fd < 0) return 0;
  char bus[37] = {};
  if (Storage_DevIoctl(fd, SCSI_IOCTL_GET_PCI, bus) != 0) {
    std::printf("ioctl(SCSI_IOCTL_GET_PCI) FunReturn\t= %d,%s\n", -1, std::strerror(errno));
    close(fd);
    return 0;
  }
  close(fd);
  bus[sizeof bus - 1] = '\0';
  const int s = bus[2] == '1' ? 0 : bus[2] == '2' ? 1 : 2;
  const UsbPortCode code = DISKM_SLOT_PORTS[s];
  const char *text = code == USB_PORT_BACK1   ? "USB_BACK1: USB Flash Memory"
                     : code == USB_PORT_BACK2 ? "USB_BACK2: USB Flash Memory"
                                              : "USB_FRONT: USB Flash Memory";
  std::lock_guard<std::mutex> lk(g_usb_mutex);
  USBDiskDevice.UsbPort[s] = code;
  SetText(USBDiskDevice.UsbDisk[s].Description, sizeof USBDiskDevice.UsbDisk[s].Description, text);
  *slot = s;
  return 1;
}

int Diskm_GetUsbDiskSpace(const char *mountPath, int slot) {
  if (slot < 0 || slot >= DISKM_USB_SLOTS) return 0;
  struct statfs st {};
  if (Storage_Statfs(mountPath, &st) != 0) {
    std::printf("pthread_diskm.c:error In statfs(),%s\n", std::strerror(errno));
    return 0;
  }
  uint64_t total = (uint64_t)st.f_bsize * st.f_blocks >> 20;
  uint64_t freemb = (uint64_t)st.f_bsize * st.f_bfree >> 20;
  std::lock_guard<std::mutex> lk(g_usb_mutex);
  DiskState &d = USBDiskDevice.UsbDisk[slot];
  d.TotalSize = (uint32_t)total;
  d.UsedSize = (uint32_t)(total - (freemb < total ? freemb : total));
  d.Status = freemb != 0 ? DS_ENOUGH : DS_LOWSPACE;
  return 1;
}

int Diskm_ScanUsbDisks() {
  FILE *f = FileIO_Fopen("/proc/partitions", "r");
  if (!f) {
    std::printf("open /proc/partitions failed\n");
    return 0;
  }
  int present[DISKM_USB_SLOTS] = {};
  char line[kLineMax];
  while (std::fgets(line, sizeof line, f)) {
    int major = 0, minor = 0, host = -1, slot = -1;
    unsigned long long blocks = 0;
    char kname[32], devpath[128];
    if (std::sscanf(line, "%d %d %llu %31s %127s", &major, &minor, &blocks, kname, devpath) != 5)
      continue;
    if (!Diskm_ParseScsiHost(devpath, &host) || host < HddNum()) continue;
    if (std::strlen(kname) > kKernelNameMax) continue;
    char node1[48], node[48];
    std::snprintf(node1, sizeof node1, "/dev/%s1", kname);
    std::snprintf(node, sizeof node, "/dev/%s", kname);
    const char *used = node1;
    if (!Diskm_GetUsbPort(&slot, node1)) {
      used = node;
      if (!Diskm_GetUsbPort(&slot, node)) continue;
    }
    present[slot] = 1;
    uint32_t status;
    {
      std::lock_guard<std::mutex> lk(g_usb_mutex);
      status = USBDiskDevice.UsbDisk[slot].Status;
    }
    if (Usable(status)) continue;
    char mnt[8];
    std::snprintf(mnt, sizeof mnt, "/usb%c/", 'a' + slot);
    if (Storage_Mount(used, mnt, "vfat", MS_NODEV, nullptr) == 0) {
      std::printf("Found a new device:%s\n", used);
      if (Diskm_GetUsbDiskSpace(mnt, slot)) ListUsbSlot(slot, mnt, node);
      std::printf("\t %s MOUNTED \n", mnt);
    } else if (errno == EINVAL) {
      std::printf("Not Supported FileSystem\n");
    } else if (errno == EBUSY) {
      // Mounted there already (an unmount that did not happen): listed
      // as a stick found now.
      std::printf("has been mounted already:%s\n", used);
      if (Diskm_GetUsbDiskSpace(mnt, slot)) ListUsbSlot(slot, mnt, node);
    }
  }
  std::fclose(f);
  for (int s = 0; s < UsbNum(); s++) {
    uint32_t status;
    {
      std::lock_guard<std::mutex> lk(g_usb_mutex);
      status = USBDiskDevice.UsbDisk[s].Status;
    }
    if (status == DS_NODISK || present[s]) continue;
    char mnt[8];
    std::snprintf(mnt, sizeof mnt, "/usb%c/", 'a' + s);
    // Out of the list before it is unmounted: nothing is handed a stick
    // that is going away.
    ForgetUsbSlot(s);
    (void)Cmd_Run({"umount", mnt});
  }
  return 1;
}

int Diskm_CheckUsbDisk() {
  uint32_t before;
  {
    std::lock_guard<std::mutex> lk(g_usb_mutex);
    before = USBDiskDevice.TotalNum;
  }
  (void)Diskm_ScanUsbDisks();
  uint32_t after;
  {
    std::lock_guard<std::mutex> lk(g_usb_mutex);
    after = USBDiskDevice.TotalNum;
  }
  // The backup page is reached from the search page (its state): a stick
  // that came or went there is told too.
  const uint32_t state = gp_state_thread->state_main.MainState.load();
  if ((state == MAIN_MENU || state == MAIN_SEARCH) && before != after) {
    SendSetupNotice(DISKM_NOTICE_LIST, 0);
    std::printf("USB device change,A signal send out\n");
  }
  return 1;
}

int Diskm_GetUsbDiskInfo(DiskState (&out)[DISKM_USB_SLOTS]) {
  std::lock_guard<std::mutex> lk(g_usb_mutex);
  // The count is of what was copied: a caller walks out up to it.
  int n = 0;
  for (int s = 0; s < UsbNum() && n < DISKM_USB_SLOTS; s++) {
    if (USBDiskDevice.UsbDisk[s].Status == DS_NODISK) continue;
    std::memcpy(&out[n++], &USBDiskDevice.UsbDisk[s], sizeof(DiskState));
  }
  return n;
}

int Diskm_UsbSlotOf(const DiskState &d) {
  // "/usbX/": the letter gives the slot.
  const char *mp = d.MountPath;
  if (strnlen(mp, sizeof d.MountPath) < 5 || std::strncmp(mp, "/usb", 4) != 0) return -1;
  const int slot = mp[4] - 'a';
  return slot >= 0 && slot < DISKM_USB_SLOTS ? slot : -1;
}

int Diskm_FormatDisk(char disk) {
  std::printf("%s:%d\n", "Diskm_FormatDisk", __LINE__);
  const int hdd = HddNum();
  const int d = (unsigned char)disk;
  DiskState st{};
  const bool internal = d < hdd;
  if (internal) {
    st = ReadDisk(d);
  } else {
    int s = d - hdd;
    if (s < 0 || s >= DISKM_USB_SLOTS) return 0;
    std::lock_guard<std::mutex> lk(g_usb_mutex);
    st = USBDiskDevice.UsbDisk[s];
    // A slot without a stick keeps the device path of the one pulled: that
    // device may be another port's stick by now.
    if (st.Status == DS_NODISK) return 2;
  }
  st.DevicePath[sizeof st.DevicePath - 1] = '\0';
  st.MountPath[sizeof st.MountPath - 1] = '\0';
  int fd = Storage_DevOpen(st.DevicePath, O_RDONLY);
  if (fd < 0) return 2;
  close(fd);
  if (st.MountPath[0]) (void)Cmd_Run({"umount", st.MountPath});
  std::string dev = st.DevicePath;
  CmdArgs args = internal ? CmdArgs{"./format_script", "hdd", dev, dev + "1", dev + "2", dev + "3"}
                          : CmdArgs{"./format_script", "usb", dev, dev + "1", dev + "2"};
  std::string shown;
  for (const auto &a : args) shown += (shown.empty() ? "" : " ") + a;
  std::printf("CommandLine=%s \n", shown.c_str());
  // A script that ended with a non-zero status or by a signal (reported as
  // 128 + signal) has not formatted the device.
  int status = Cmd_Run(args);
  if (status != 0) {
    std::printf("pthread_diskm:Diskm_FormatDisk() return FAILURE\n");
    return 0;
  }
  std::printf("pthread_diskm:Diskm_FormatDisk() return SUCCESS\n");
  if (!internal) return 1;
  StateDiskm &dm = Dm();
  std::lock_guard<std::mutex> lk(dm.ErrorStateMutex);
  FILE *ef = FileIO_Fopen(DISKM_ERROR_STATE_FILE, "r+");
  if (!ef) {
    std::printf("open %s failed", DISKM_ERROR_STATE_FILE);
    return 0;
  }
  uint8_t bytes[DISKM_ERROR_STATE_BYTES] = {};
  int ok = 1;
  if (std::fread(bytes, 1, sizeof bytes, ef) == sizeof bytes && bytes[d] != 0) {
    bytes[d] = 0;
    ok = fseeko(ef, 0, SEEK_SET) == 0 && std::fwrite(bytes, 1, sizeof bytes, ef) == sizeof bytes &&
         std::fflush(ef) == 0;
    if (!ok) V_FAIL("write %s: %s\n", DISKM_ERROR_STATE_FILE, std::strerror(errno));
  }
  std::fclose(ef);
  dm.ErrorState[d] = bytes[d];
  return ok;
}

void Diskm_ProcessSignal(int *needDelete) {
  // A write failure the record writer reported takes its disk out of use
  // within a step; a disk whose device failed is looked at again every
  // step, so that recording resumes as soon as it works.
  for (int i = 0; i < HddNum(); i++) {
    if (g_device_failed[i].load() || g_write_error[i].load()) {
      (void)Diskm_CheckDiskSpace(needDelete);
      break;
    }
  }
  // Files the start found not closed are repaired one a step.
  (void)DB_RepairNextFile();
  PTHREAD_SIGNAL msg{};
  if (!pthread_receive_signal(&msg, PTHREAD_DISKM, 0)) return;
  if (msg.m_signal == DISKM_CHECK_SPACE) {
    (void)Diskm_CheckDiskSpace(needDelete);
    return;
  }
  if (msg.m_signal != DISKM_FORMAT_USB && msg.m_signal != DISKM_UMOUNT_USB) return;
  if (msg.m_value >= DISKM_USB_SLOTS) return;
  int s = (int)msg.m_value;
  const bool format = msg.m_signal == DISKM_FORMAT_USB;
  const bool formatted = format && Diskm_FormatDisk((char)(HddNum() + s)) == 1;
  char mnt[8];
  std::snprintf(mnt, sizeof mnt, "/usb%c", 'a' + s);
  ForgetUsbSlot(s);  // out of the list before it is unmounted
  (void)Cmd_Run({"umount", mnt});
  (void)Diskm_ScanUsbDisks();
  // A format's notice says how it ended, once the stick is listed again.
  SendSetupNotice(!format     ? Diskm_NoticeValue(DISKM_NOTICE_LIST, s)
                  : formatted ? Diskm_NoticeValue(DISKM_NOTICE_FORMATTED, s)
                              : Diskm_NoticeValue(DISKM_NOTICE_FORMAT_FAILED, s));
}

uint32_t Diskm_RecordableMb(const DiskState &d) {
  if (d.Status != DS_ENOUGH) return 0;
  const uint32_t left = d.TotalSize > d.UsedSize ? d.TotalSize - d.UsedSize : 0;
  return left > DISKM_ENOUGH_MB ? left - DISKM_ENOUGH_MB : 0;
}

void Diskm_SendDiskStatus() {
  uint32_t total = 0, used = 0;
  // Disk summary: kind, then per disk its status and free MB above the
  // low-space line.
  uint32_t report[1 + 2 * STATE_DISKS] = {kDiskStatusKind};
  for (int i = 0; i < STATE_DISKS; i++) {
    DiskState s = ReadDisk(i);
    report[1 + 2 * i] = s.Status;
    if (i < HddNum() && Usable(s.Status)) {
      total += s.TotalSize;
      used += s.UsedSize;
      report[2 + 2 * i] = g_avail_mb[i] > DISKM_ENOUGH_MB ? g_avail_mb[i] - DISKM_ENOUGH_MB : 0;
    }
  }
  if (total / 1024 == g_last_sums[0] && used / 1024 == g_last_sums[1]) return;
  g_last_sums[0] = total / 1024;
  g_last_sums[1] = used / 1024;
  (void)report;
  // The status queue to the network daemon carries nothing in this system;
  // the daemon reads disk states from the status snapshot.
}

void Diskm_SendRecordSpan() {
  uint32_t span[2] = {};
  if (!DB_GetDBAttribute(span)) return;
  StateDiskm &dm = Dm();
  if (span[0] == dm.RecordSpan[0].load() && span[1] == dm.RecordSpan[1].load()) return;
  dm.RecordSpan[0].store(span[0]);
  dm.RecordSpan[1].store(span[1]);
  (void)kRecordSpanKind;  // report kind of the (empty) status queue
}

int Diskm_DoRun(char run) {
  std::atomic<uint8_t> &init = Dm().InitOK;
  if (run == 0) {
    std::printf("pthread_diskm will exit\n");
    m_Pthread_diskm_Need_Exit.store(1);
    for (int i = 0; i < kDoRunSteps; i++) {
      if (init.load() == 0) return 1;
      Clock_SleepMs(1);
    }
    return 0;
  }
  if (run == 1) {
    std::printf("pthread_diskm creating\n");
    m_Pthread_diskm_Need_Exit.store(0);
    if (!pthread_create_diskm()) return 0;
    for (int i = 0; i < kDoRunSteps; i++) {
      if (init.load() == 1) return 1;
      Clock_SleepMs(1);
    }
    return 0;
  }
  return 0;
}

void *pthread_diskm(void *) {
  if (pthread_detach(pthread_self()) != 0) std::printf("pthread_diskm:pthread_detach() failure!\n");
  pthread_setname_np(pthread_self(), "pthread_diskm");
  StateDiskm &dm = Dm();
  std::printf("\t  !!! pthread_diskm start! pid=%d\n", (int)getpid());
  int need_delete = 0;
  int cycles = 0;
  ClearUsbTable();
  if (dm.UsableDiskNum.load() == 0) {
    std::printf("Not Found Any Disk\n");
    Thread_ReportStarted(dm.InitOK);
    while (!Wait(kUsbOnlyFirstWaitMs)) {
      (void)Diskm_CheckUsbDisk();
      for (int k = 0; k < kUsbStepsPerCycle && !Wait(0); k++) {
        (void)Diskm_CheckUsbDisk();
        for (int w = 0; w < kWaitsPerStep && !Wait(kStepWaitMs); w++) Diskm_ProcessSignal(&need_delete);
      }
    }
    dm.InitOK.store(0);
    std::printf("do usb update,pthread_diskm() thread exit!!!\n");
    return nullptr;
  }
  DB_SemInit();
  if (DB_initialize() != 1) std::printf("\nDB_initialize() Failure!!!\n");
  Thread_ReportStarted(dm.InitOK);
  if (Thread_WaitMainInit()) {
    while (!Wait(0)) {
      if (Diskm_CheckDiskSpace(&need_delete) != 1)
        std::printf("pthread_diskm.c:error In Diskm_CheckDiskSpace()!\n");
      Diskm_SendDiskStatus();
      if (need_delete && gp_setup_param && gp_setup_param->Record.Overwrite != 0 &&
          !Diskm_DelFilesUntilDiskEnough())
        std::printf("pthread_diskm.c:error In function 'Diskm_DelFilesUntilDiskEnough'\n");
      for (int k = 0; k < kUsbStepsPerCycle && !Wait(0); k++) {
        (void)Diskm_CheckUsbDisk();
        for (int w = 0; w < kWaitsPerStep && !Wait(kStepWaitMs); w++) {
          Diskm_ProcessSignal(&need_delete);
          if (need_delete) break;
        }
      }
      if (++cycles % kRecordSpanCycles == 0) Diskm_SendRecordSpan();
    }
  }
  // The record thread's last block updates the open file's database entry
  // (its end time and record types): keep the databases open until it has
  // closed the file, or the entry would stay as it was at the open.
  const int64_t close_deadline = Clock_MonoMs() + kRecordCloseWaitMs;
  for (;;) {
    char now[64] = "";  // a record path
    State_GetRecordFileNow(now, sizeof now);
    if (!now[0] || Clock_MonoMs() >= close_deadline) break;
    Clock_SleepMs(20);
  }
  DB_SemTake();
  DB_CloseAll();
  DB_SemGive();
  for (int i = 0; i < HddNum(); i++) {
    DiskState s = ReadDisk(i);
    s.Status = DS_NODISK;
    WriteDisk(i, s);
  }
  g_last_sums[0] = g_last_sums[1] = 0;
  dm.UsableDiskNum.store(0);
  dm.InitOK.store(0);
  std::printf("in the end ,pthread_diskm() thread exit!!!\n");
  return nullptr;
}
