// Backup workers: Pthread_Backup_SegmentFile cuts a time range of one
// record file, for the selected channels, into a new record file on the
// first stick (alone, or behind the player program and the marker) through
// the bounded reader and the record-file writer; Pthread_Backup_MultiFile
// copies whole record files to a stick in-process, or links them for an
// ISO image that the CD tools make and burn; Pthread_Backup_Progress draws
// the bar of a file-list backup. One worker at a time, started by the
// page; each ends itself, reports through the menu thread's mailbox and
// never leaves a partial copy of a failed backup. A copy is written under
// a temporary name and renamed once whole, and the running backup is
// marked (backup_run.h), so a power cut leaves no file under a finished
// backup's name and the next start tells of it. The CD tools run as
// background programs of the command layer, stopped by their own numbers.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/pthread_signal.h"
#include "common/record_db.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/fileio.h"
#include "platform/restart.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/playback/backup/backup.h"
#include "recorder/playback/backup/backup_run.h"

namespace {

constexpr size_t kCopyChunk = 256 * 1024;
constexpr int kProgressPauseMs = 300;     // between two passes of the bar
constexpr int kChildPollMs = 10;
constexpr int kStopPollMs = 5;
constexpr uint32_t kRecordBuffer = PES_HEADER_SIZE + PES_MAX_LEN;

const BackupPageHooks *g_hooks = nullptr;
std::atomic<int> g_child_pid{0};           // CD program the running worker started, 0 none
std::atomic<uint32_t> g_bar_shown{0};      // percentage the bar was last drawn at (console)
std::atomic<int> g_progress_run{0};        // 0: the file-list worker has ended, the bar's last pass

void SetError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(gBackup.LastError, sizeof gBackup.LastError, fmt, ap);
  va_end(ap);
  std::printf("backup: %s\n", gBackup.LastError);
}

int VideoInNum() {
  const int n = gp_state_thread ? gp_state_thread->state_main.DevInfo.VideoInNum : RECORD_CHANNELS;
  return n > 0 && n <= RECORD_CHANNELS ? n : RECORD_CHANNELS;
}

const char *BareName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The temporary name a copy is written under.
std::string PartName(const char *dst) { return std::string(dst) + BACKUP_PART_SUFFIX; }

// A copy written whole and synced under its temporary name takes its own
// name (replacing an older copy only now), and the directory is synced so
// the name survives a power cut. 1; 0 with why, nothing left under either
// name.
int FinishCopy(const char *part, const char *dst, char *why, size_t why_size) {
  if (FileIO_Rename(part, dst) != 0) {
    std::snprintf(why, why_size, "rename %s: %s", part, std::strerror(errno));
    (void)FileIO_Unlink(part);
    return 0;
  }
  if (FileIO_SyncDirOf(Root_Path(dst)) != 0) {
    std::snprintf(why, why_size, "sync the directory of %s: %s", dst, std::strerror(errno));
    (void)FileIO_Unlink(dst);
    return 0;
  }
  return 1;
}

// Ends a worker, its last step: exactly one of the worker and a stop
// request clears Copying; the worker that does reports its result to the
// page, once WorkerRunning is down (the page then finds the worker gone).
void Finish(int result) {
  if (gBackup.Copying.exchange(0) == 0) {
    gBackup.BackupAborted.store(1);
    gBackup.LastResult.store(-1);
    gBackup.WorkerRunning.store(0);
    return;
  }
  gBackup.BackupAborted.store(0);
  gBackup.LastResult.store(result);
  if (result == BACKUP_RESULT_DONE) std::printf("backup finished!!!\n");
  if (gBackup.backupDevice == BACKUP_DEVICE_USB && result == BACKUP_RESULT_DONE) {
    const int slot = Diskm_UsbSlotOf(gBackup.usbarray[gBackup.currentusb]);
    if (slot >= 0) {
      PTHREAD_SIGNAL u{};
      u.start_id = PTHREAD_SETUP;
      u.m_signal = DISKM_UMOUNT_USB;
      u.m_value = (uint32_t)slot;
      (void)pthread_send_signal(&u, PTHREAD_DISKM);
    }
  }
  gBackup.WorkerRunning.store(0);
  PTHREAD_SIGNAL msg{};
  msg.start_id = PTHREAD_SETUP;
  msg.m_signal = BACKUP_END;
  msg.m_value = (uint32_t)result;
  (void)pthread_send_signal(&msg, PTHREAD_SETUP);
}

void ShowTimes(uint32_t elapsed, uint32_t estimate, uint32_t percent) {
  if (g_hooks && g_hooks->show_times) g_hooks->show_times(elapsed, estimate, percent);
}

// ---- the cut of a time range ----

struct Cut {
  int dst = -1;
  char part[RECORD_NAME_LEN + sizeof BACKUP_PART_SUFFIX] = "";  // the copy while it is written
  RecordFileWriter writer;                    // the backup file
  std::unique_ptr<uint8_t[]> record, block;
  int64_t t0 = 0;                             // monotonic ms of the start (the page's times)
  uint64_t shown_end = 0;                     // EffectiveOffset the progress was last shown at
  uint64_t planned = 0;                       // frame bytes the plan counted
  bool completed = false;                     // every source copied and the last block closed
};

int RemovePartial(Cut &c) {
  if (c.dst >= 0) FileIO_Close(c.dst);
  c.dst = -1;
  if (c.part[0]) (void)FileIO_Unlink(c.part);
  return BACKUP_RESULT_FAILED;
}

// The name of the cut of the range in form ext behind dir: the start's
// minute (of StartTm), the channels and the start and end minutes. 1, 0
// when it does not fit.
int CutName(char *out, size_t size, const char *dir, const char *ext) {
  const struct tm &s = gBackup.StartTm;
  const int n = std::snprintf(out, size, "%s%04d%02d%02d%02d%02d[%04x%02d%02d].%s", dir, s.tm_year + 1900, s.tm_mon + 1,
                              s.tm_mday, s.tm_hour, s.tm_min, gBackup.BackupChannel & 0xFFFF, s.tm_min,
                              gBackup.EndTm.tm_min, ext);
  return n > 0 && (size_t)n < size;
}

const char *CutExtension() { return gBackup.backupfileformat == BACKUP_FORM_EXE ? "exe" : "h264"; }

int OpenCut(Cut &c, const char *ext) {
  const DiskState &stick = gBackup.usbarray[gBackup.currentusb];
  if (!CutName(gBackup.backupfilename, sizeof gBackup.backupfilename, stick.MountPath, ext)) {
    SetError("the backup file name on %.60s does not fit %d bytes; nothing written", stick.MountPath,
             (int)sizeof gBackup.backupfilename);
    gBackup.backupfilename[0] = 0;
    return 0;
  }
  c.record.reset(new (std::nothrow) uint8_t[kRecordBuffer]);
  c.block.reset(new (std::nothrow) uint8_t[IndexBlk_Size(BACKUP_ITEMS_PER_BLOCK)]);
  if (!c.record || !c.block) {
    SetError("no memory for the record buffers");
    return 0;
  }
  BackupRunRecord run{};
  run.Mode = BACKUP_MODE_RANGE;
  run.Device = BACKUP_DEVICE_USB;
  run.Form = gBackup.backupfileformat;
  std::snprintf(run.Target, sizeof run.Target, "%s", gBackup.backupfilename);
  (void)BackupRun_Begin(run);
  std::snprintf(c.part, sizeof c.part, "%s%s", gBackup.backupfilename, BACKUP_PART_SUFFIX);
  c.dst = FileIO_Open(c.part, O_WRONLY | O_CREAT | O_TRUNC);
  if (c.dst < 0) {
    std::printf("can't creat backupfile\nError Number : %d\nError Code   : %s\n", errno, std::strerror(errno));
    SetError("%s: %s", c.part, std::strerror(errno));
    c.part[0] = 0;
    return 0;
  }
  return 1;
}

int CutFail(Cut &c, const char *what, const char *why) {
  SetError("%s %s: %s", what, gBackup.backupfilename, why);
  return RemovePartial(c);
}

// The page's progress: the frame bytes copied against those planned (100
// once the cut is done and only then, never more), the elapsed time and
// the whole time it will take, from the monotonic clock.
void ShowProgress(const Cut &c) {
  constexpr uint64_t kBeforeTheEnd = 99;
  const uint64_t copied = c.writer.frame_total;
  uint64_t percent = 100;
  if (!c.completed) percent = c.planned ? std::min<uint64_t>(kBeforeTheEnd, copied * 100 / c.planned) : 0;
  gBackup.BackupProgress.store((uint32_t)percent);
  if (!copied && !c.completed) return;
  const int64_t ms = Clock_MonoMs() - c.t0;
  const uint64_t elapsed = (uint64_t)(ms > 0 ? ms : 0);
  const uint64_t whole = c.completed || copied >= c.planned ? elapsed : elapsed * c.planned / copied;
  ShowTimes((uint32_t)(elapsed / 1000), (uint32_t)(whole / 1000), (uint32_t)percent);
}

}  // namespace

void Backup_SetPageHooks(const BackupPageHooks *hooks) { g_hooks = hooks; }

namespace {

// One source of the range opened with its index loaded (the caller closes
// fd). 1; 0 with why.
int LoadSource(const char *path, RecordReader &r, int *fd, std::unique_ptr<IndexItem[]> &items, std::string *why) {
  r = RecordReader{};
  *fd = FileIO_Open(path, O_RDONLY);
  if (*fd < 0 || !RecordFile_OpenReader(&r, *fd) || !RecordFile_CheckIndex(&r)) {
    *why = std::string(path) + ": " + (*fd < 0 ? std::strerror(errno) : r.error);
    return 0;
  }
  const uint32_t count = r.header.TotalIndex;
  uint32_t got = 0;
  if (count) items.reset(new (std::nothrow) IndexItem[count]);
  if (count && (!items || !RecordFile_LoadIndex(&r, items.get(), count, &got))) {
    *why = std::string("index of ") + path + ": " + (items ? r.error : "no memory");
    return 0;
  }
  return 1;
}

// The video channels the range takes (bit c: channel c).
uint32_t RangeChannels() {
  uint32_t mask = 0;
  for (int c = 0; c < VideoInNum(); c++)
    if (gBackup.select_channel[c]) mask |= 1u << c;
  return mask;
}

// Starts the copy of the loaded range on w (fd -1 for a counting writer),
// named `name`: the first source's header, the range and its channels by
// the copy rules. 1; 0 with w->error.
int BeginRange(RecordFileWriter *w, int fd, uint64_t base, const char *name) {
  if (!RecordFile_CopyCreate(w, fd, base, gBackup.m_psFileHead, gBackup.recordfilename, name)) return 0;
  RecordFile_CopyRange(w, (uint32_t)gBackup.BackupStartTime, (uint32_t)gBackup.BackupEndTime, RangeChannels());
  return 1;
}

// Copies the loaded range into w (a file's writer, or one that counts):
// the part of every file of RangeFiles in turn by the copy rules (a source
// without an index yet gives nothing), then the copy's end. buf holds one
// frame item (null when w counts); go_on as RecordFile_CopyPart's. A
// RecordCopyPart; a failure's reason in why.
int CopyRange(RecordFileWriter *w, uint8_t *buf, int (*go_on)(void *, const RecordFileWriter *), void *ctx,
              std::string *why) {
  for (int i = 0; i < gBackup.RangeFileCount; i++) {
    const char *path = gBackup.RangeFiles[i];
    // The disk manager keeps a file being copied.
    if (!w->dry) (void)Diskm_HoldFile(path);
    std::unique_ptr<IndexItem[]> items;
    RecordReader r;
    int src = -1;
    int k = LoadSource(path, r, &src, items, why) ? RECORD_COPY_DONE : RECORD_COPY_FAILED_SOURCE;
    if (k == RECORD_COPY_DONE && r.header.TotalIndex) {
      RecordFile_CopySource(w, r.header, path);
      k = RecordFile_CopyPart(w, &r, items.get(), r.header.TotalIndex, buf, go_on, ctx);
      if (k == RECORD_COPY_FAILED_SOURCE) *why = std::string(path) + ": " + r.error;
      if (k == RECORD_COPY_FAILED_WRITE) *why = w->error;
    }
    if (src >= 0) FileIO_Close(src);
    if (!w->dry) Diskm_ReleaseFile(path);
    if (k != RECORD_COPY_DONE) return k;
  }
  if (!RecordFile_CopyEnd(w)) {
    *why = w->error;
    return RECORD_COPY_FAILED_WRITE;
  }
  return RECORD_COPY_DONE;
}

// Before every item the cut takes up: a stop request ends it; a block just
// closed shows the progress.
int CutGoesOn(void *ctx, const RecordFileWriter *w) {
  Cut &c = *static_cast<Cut *>(ctx);
  if (!gBackup.Copying.load()) return 0;
  if (w->header.EffectiveOffset != c.shown_end) {
    c.shown_end = w->header.EffectiveOffset;
    ShowProgress(c);
  }
  PowerCut_Point("backup.write");
  return 1;
}

}  // namespace

int Backup_RunSegment() {
  gBackup.LastError[0] = 0;
  if (!gBackup.pIndexBuffer || gBackup.IndexCount == 0 || gBackup.RangeFileCount <= 0) {
    std::printf("pIndexBuffer = NULL\n");
    SetError("no index loaded");
    return BACKUP_RESULT_FAILED;
  }
  Cut c;
  const bool exe = gBackup.backupfileformat == BACKUP_FORM_EXE;
  int result = BACKUP_RESULT_FAILED;
  if (!OpenCut(c, CutExtension())) {
    if (c.dst >= 0) (void)RemovePartial(c);
  } else {
    result = [&]() -> int {
      uint64_t base = 0;
      if (exe) {
        const std::string player = Backup_PlayerProgram();
        const uint64_t size = player.size();
        if (FileIO_WriteFull(c.dst, player.data(), size) != 0 ||
            FileIO_WriteFull(c.dst, RECORD_BACKUP_MARKER, RECORD_BACKUP_MARKER_SIZE) != 0)
          return CutFail(c, "player to", std::strerror(errno));
        base = size + RECORD_BACKUP_MARKER_SIZE;
      }
      // The copy's header is the first source file's; its start, end,
      // channels and minute table follow the copy rules and its frames.
      RecordFile_WriterInit(&c.writer, c.block.get(), BACKUP_ITEMS_PER_BLOCK);
      if (!BeginRange(&c.writer, c.dst, base, gBackup.backupfilename)) return CutFail(c, "header of", c.writer.error);
      c.shown_end = c.writer.header.EffectiveOffset;
      c.t0 = Clock_MonoMs();
      c.planned = Backup_PlanCut().frame_bytes;
      std::string why;
      const int end = CopyRange(&c.writer, c.record.get(), CutGoesOn, &c, &why);
      // Stopped: the file is a record file up to its last block.
      if (end == RECORD_COPY_STOPPED) return BACKUP_RESULT_DONE;
      if (end != RECORD_COPY_DONE)
        return CutFail(c, end == RECORD_COPY_FAILED_SOURCE ? "source of" : "copy of", why.c_str());
      c.completed = true;
      return BACKUP_RESULT_DONE;
    }();
    if (c.dst >= 0) {
      if (FileIO_Fsync(c.dst) != 0 && result == BACKUP_RESULT_DONE) {
        SetError("sync %s: %s", c.part, std::strerror(errno));
        result = RemovePartial(c);
      }
      if (c.dst >= 0 && FileIO_Close(c.dst) != 0 && result == BACKUP_RESULT_DONE) {
        SetError("close %s: %s", c.part, std::strerror(errno));
        c.dst = -1;
        result = RemovePartial(c);
      }
      c.dst = -1;
      char why[sizeof gBackup.LastError];
      if (result == BACKUP_RESULT_DONE && !FinishCopy(c.part, gBackup.backupfilename, why, sizeof why)) {
        SetError("%s", why);
        result = BACKUP_RESULT_FAILED;
      }
    }
  }
  if (result == BACKUP_RESULT_DONE && c.completed) ShowProgress(c);  // the whole copy under its name: 100 %
  return result;
}

BackupCutPlan Backup_PlanCut() {
  BackupCutPlan plan;
  if (!gBackup.pIndexBuffer || gBackup.RangeFileCount <= 0) return plan;
  // The cut itself, by a writer that counts: the same sources, rules and name.
  RecordFileWriter w;
  RecordFile_WriterCount(&w, BACKUP_ITEMS_PER_BLOCK);
  char name[RECORD_NAME_LEN];
  std::string why;
  if (!CutName(name, sizeof name, "", CutExtension()) || !BeginRange(&w, -1, 0, name) ||
      CopyRange(&w, nullptr, nullptr, nullptr, &why) != RECORD_COPY_DONE)
    std::printf("backup plan: %s\n", why.empty() ? w.error : why.c_str());
  plan.frame_bytes = w.frame_total;
  plan.index_bytes = w.write_pos - RECORD_HEADER_SIZE - w.frame_total;
  return plan;
}

int Backup_CopyFile(const char *src, const char *dst, std::atomic<uint64_t> *copied, char *why, size_t why_size) {
  const int in = FileIO_Open(src, O_RDONLY);
  if (in < 0) {
    std::snprintf(why, why_size, "open %s: %s", src, std::strerror(errno));
    return 0;
  }
  const std::string part = PartName(dst);
  const int out = FileIO_Open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (out < 0) {
    std::snprintf(why, why_size, "create %s: %s", part.c_str(), std::strerror(errno));
    FileIO_Close(in);
    return 0;
  }
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kCopyChunk]);
  int ok = buf != nullptr;
  if (!ok) std::snprintf(why, why_size, "no memory to copy %s", src);
  while (ok) {
    if (!gBackup.Copying.load()) {
      std::snprintf(why, why_size, "stopped while copying %s", src);
      ok = 0;
      break;
    }
    const ssize_t n = FileIO_Read(in, buf.get(), kCopyChunk);
    if (n == 0) break;
    if (n < 0) {
      std::snprintf(why, why_size, "read %s: %s", src, std::strerror(errno));
      ok = 0;
    } else if (FileIO_WriteFull(out, buf.get(), (size_t)n) != 0) {
      std::snprintf(why, why_size, "write %s: %s", part.c_str(), std::strerror(errno));
      ok = 0;
    } else if (copied) {
      copied->fetch_add((uint64_t)n);
    }
    PowerCut_Point("backup.write");
  }
  if (ok && FileIO_Fsync(out) != 0) {
    std::snprintf(why, why_size, "sync %s: %s", part.c_str(), std::strerror(errno));
    ok = 0;
  }
  if (FileIO_Close(out) != 0 && ok) {
    std::snprintf(why, why_size, "close %s: %s", part.c_str(), std::strerror(errno));
    ok = 0;
  }
  FileIO_Close(in);
  if (!ok) (void)FileIO_Unlink(part.c_str());
  return ok && FinishCopy(part.c_str(), dst, why, why_size);
}

uint32_t Backup_BarShown() { return g_bar_shown.load(); }

uint32_t Backup_FilesPercent() {
  if (gBackup.backupDevice == BACKUP_DEVICE_CD) {
    const int32_t w = gBackup.CdToolWord ? gBackup.CdToolWord->load() : 0;
    return w < 0 ? 0u : (uint32_t)(w & 0xFF);
  }
  uint64_t kib = 0;
  for (int i = 0; i < gBackup.backupfileCnt && i < BACKUP_FILES_MAX; i++) {
    // A copy counts under its temporary name while written (an older copy
    // of its name may still be there), under its name once finished.
    struct stat st;
    const char *dst = gBackup.BackupDestList[i];
    if (dst[0] && (stat(Root_Path(PartName(dst)).c_str(), &st) == 0 || stat(Root_Path(dst).c_str(), &st) == 0))
      kib += (uint64_t)st.st_size / 1024;
  }
  if (gBackup.backupfilesize == 0) return 0;
  const uint64_t p = kib * 100 / gBackup.backupfilesize;
  return p > 100 ? 100u : (uint32_t)p;
}

namespace {

// Runs a CD program in the background and waits for it; a stop request
// stops it by its number. 1 when it ran to its end.
int RunChild(const CmdArgs &args) {
  int pid = 0;
  if (Cmd_Start(args, &pid) != 0 || pid <= 0) {
    SetError("%s cannot be run", args[0].c_str());
    return 0;
  }
  g_child_pid.store(pid);
  while (Cmd_Running(pid)) {
    PowerCut_Point("backup.burn");
    if (!gBackup.Copying.load()) (void)Cmd_Stop(pid);
    else Clock_SleepMs(kChildPollMs);
  }
  g_child_pid.store(0);
  return gBackup.Copying.load() != 0;
}

int CdWord() { return gBackup.CdToolWord ? gBackup.CdToolWord->load() : -1; }

int MountImageDisk() {
  const int n = gp_state_thread ? gp_state_thread->state_main.DevInfo.HddNum : 0;
  ::mkdir(Root_Path(BACKUP_CD_MOUNT).c_str(), 0755);
  for (int j = 0; j < n && j < STATE_DISKS; j++) {
    DiskState d{};
    if (!State_ReadDisk(j, &d) || d.DevicePath[0] == 0) continue;
    char dev[sizeof d.DevicePath + 2];
    std::snprintf(dev, sizeof dev, "%.*s3", (int)sizeof d.DevicePath - 1, d.DevicePath);
    if (Storage_Mount(dev, BACKUP_CD_MOUNT, "ext3", MS_NODEV, nullptr) == 0) {
      std::printf("diskid=%d\n", j);
      return 1;
    }
  }
  SetError("no internal disk partition can hold the CD image");
  return 0;
}

void CdCleanUp(bool mounted) {
  (void)FileIO_Unlink(BACKUP_CD_IMAGE);
  for (int i = 0; i < gBackup.backupfileCnt && i < BACKUP_FILES_MAX; i++) {
    const std::string link = Root_Path(std::string(BACKUP_CD_LINKS) + "/" + BareName(gBackup.BackupFileList[i]));
    (void)::unlink(link.c_str());
  }
  if (mounted) (void)Storage_Umount(BACKUP_CD_MOUNT);
  std::printf("cp file finished\n");
}

// Removes the symbolic links of BACKUP_CD_LINKS (nothing else lives there).
void ClearCdLinks() {
  const std::string dir = Root_Path(BACKUP_CD_LINKS);
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (e.is_symlink(ec2)) std::filesystem::remove(e.path(), ec2);
  }
}

int BurnCd() {
  const bool mounted = MountImageDisk();
  int ok = mounted;
  const std::string shm = std::to_string(gBackup.CdToolShmId);
  if (ok && gBackup.CdToolWord) gBackup.CdToolWord->store(0);
  if (ok && (!RunChild({"mkisofs", shm, "-J", "-R", "-r", "-V", BACKUP_CD_LABEL, "-o", BACKUP_CD_IMAGE, "-f",
                        BACKUP_CD_LINKS}) ||
             CdWord() != (int)BACKUP_DONE_PERCENT)) {
    if (gBackup.Copying.load()) SetError("the CD image was not made (tool word %d)", CdWord());
    ok = 0;
  }
  if (ok && gBackup.CdToolWord) gBackup.CdToolWord->store(0);
  if (ok && (!RunChild({"cdrecord", shm, "-v", "-dao", "driveropts=burnfree", BACKUP_CD_IMAGE}) ||
             CdWord() != (int)BACKUP_DONE_PERCENT)) {
    if (gBackup.Copying.load()) SetError("the burn ended at %d %%", CdWord());
    ok = 0;
  }
  CdCleanUp(mounted);
  return ok;
}

// Draws the bar while the worker copies, and once more when it has ended,
// before the worker reports its result: a backup that ends between two
// passes still leaves its bar where the copy ended (full when it is done).
// A stopped backup's page is gone: nothing more is drawn.
void *Pthread_Backup_Progress(void *) {
  pthread_setname_np(pthread_self(), "backup_progress");
  uint32_t shown = 101;
  for (;;) {
    const bool last = !g_progress_run.load();
    if (!gBackup.Copying.load()) break;
    const uint32_t percent = Backup_FilesPercent();
    if (percent != shown && g_hooks && g_hooks->show_bar) g_hooks->show_bar(percent);
    shown = percent;
    g_bar_shown.store(percent);
    if (last) break;
    Clock_SleepMs(kProgressPauseMs);
  }
  return nullptr;
}

}  // namespace

int Backup_ClearDeadRun() {
  bool mounted = false;
  for (const StorageDeviceInfo &d : Storage_ListDevices())
    for (const std::string &m : d.mounts) mounted = mounted || m == BACKUP_CD_MOUNT;
  ClearCdLinks();
  if (!mounted) return 1;
  std::printf("backup: image partition of a cut CD backup still on %s: cleared\n", BACKUP_CD_MOUNT);
  (void)FileIO_Unlink(BACKUP_CD_IMAGE);
  if (Storage_Umount(BACKUP_CD_MOUNT) != 0) {
    V_FAIL("umount %s: %s\n", BACKUP_CD_MOUNT, std::strerror(errno));
    return 0;
  }
  return 1;
}

int Backup_RunFiles() {
  gBackup.LastError[0] = 0;
  const bool cd = gBackup.backupDevice == BACKUP_DEVICE_CD;
  const DiskState &stick = gBackup.usbarray[gBackup.currentusb];
  std::memset(gBackup.BackupDestList, 0, sizeof gBackup.BackupDestList);
  BackupRunRecord run{};
  run.Mode = BACKUP_MODE_FILES;
  run.Device = cd ? BACKUP_DEVICE_CD : BACKUP_DEVICE_USB;
  run.Files = (uint32_t)gBackup.backupfileCnt;
  if (!cd) std::snprintf(run.Target, sizeof run.Target, "%s", stick.MountPath);
  (void)BackupRun_Begin(run);
  if (cd) ::mkdir(Root_Path(BACKUP_CD_LINKS).c_str(), 0755);
  int ok = 1;
  int i = 0;
  for (; i < gBackup.backupfileCnt && i < BACKUP_FILES_MAX && ok && gBackup.Copying.load(); i++) {
    const char *src = gBackup.BackupFileList[i];
    if (!DB_IsRecordFilePath(src)) {
      std::printf("backup: %.*s skipped: not a record file path\n", BACKUP_NAME_FIELD, src);
      continue;
    }
    const char *name = BareName(src);
    if (cd) {
      const std::string link = Root_Path(std::string(BACKUP_CD_LINKS) + "/" + name);
      (void)::unlink(link.c_str());
      if (::symlink(Root_Path(src).c_str(), link.c_str()) != 0) {
        SetError("link %s: %s", name, std::strerror(errno));
        ok = 0;
      }
      continue;
    }
    char *dst = gBackup.BackupDestList[i];
    const int n = std::snprintf(dst, BACKUP_NAME_FIELD, "%s%s", stick.MountPath, name);
    if (n < 0 || n >= BACKUP_NAME_FIELD) {
      std::printf("backup: %s%s skipped: the destination does not fit %d bytes\n", stick.MountPath, name,
                  BACKUP_NAME_FIELD);
      dst[0] = 0;
      continue;
    }
    (void)Diskm_HoldFile(src);
    char why[sizeof gBackup.LastError];
    if (!Backup_CopyFile(src, dst, nullptr, why, sizeof why)) {
      if (gBackup.Copying.load()) SetError("%s", why);
      ok = 0;
    } else {
      std::printf("cp file %d finished\n", i);
    }
    Diskm_ReleaseFile(src);
  }
  if (cd && ok && gBackup.Copying.load()) ok = BurnCd();
  else if (cd) CdCleanUp(false);
  return ok ? BACKUP_RESULT_DONE : BACKUP_RESULT_FAILED;
}

namespace {

void *Pthread_Backup_SegmentFile(void *) {
  pthread_setname_np(pthread_self(), "backup_segment");
  const int result = Backup_RunSegment();
  (void)BackupRun_End();
  Finish(result);
  return nullptr;
}

void *Pthread_Backup_MultiFile(void *) {
  pthread_setname_np(pthread_self(), "backup_multi");
  pthread_t progress;
  int result = BACKUP_RESULT_FAILED;
  g_progress_run.store(1);
  if (pthread_create(&progress, nullptr, Pthread_Backup_Progress, nullptr) != 0) {
    std::printf("create backup pthread error!");
    SetError("the progress thread was not started");
    Finish(result);
  } else {
    result = Backup_RunFiles();
    (void)BackupRun_End();
    // The bar's last pass comes before the result the page shows.
    g_progress_run.store(0);
    (void)pthread_join(progress, nullptr);
    Finish(result);
  }
  return nullptr;
}

}  // namespace

void Backup_RefuseStart(const char *why) {
  if (gBackup.WorkerRunning.load()) return;  // the running backup's result stands
  SetError("backup not started: %s", why);
  gBackup.LastResult.store(BACKUP_RESULT_FAILED);
}

int Backup_Recfile() {
  if (gBackup.WorkerRunning.load()) return 0;
  if (gBackup.BackupPageMode == BACKUP_MODE_RANGE || gBackup.backupDevice == BACKUP_DEVICE_USB) {
    // The target as listed at this moment, for either mode: the stick the
    // page named, or none (another stick is never taken without a word).
    (void)Backup_diskupdate(0);
    if (!gBackup.devicenum) {
      Backup_RefuseStart("no stick");
      return 0;
    }
    if (gBackup.TargetChanged) {
      Backup_RefuseStart("the target stick changed");
      return 0;
    }
  }
  if (gBackup.BackupPageMode == BACKUP_MODE_RANGE) {
    Backup_TimeToFields(1);
    Backup_TimeToFields(0);
    int any = 0;
    for (int c = 0; c < VideoInNum(); c++) any |= gBackup.select_channel[c];
    if (!any || gBackup.BackupStartTime == gBackup.BackupEndTime) {
      Backup_RefuseStart(any ? "an empty range" : "no channel");
      return 0;
    }
  } else if (gBackup.CdToolWord) {
    gBackup.CdToolWord->store(0);
  }
  gBackup.Copying.store(1);
  gBackup.BackupAborted.store(0);
  gBackup.BackupProgress.store(0);
  gBackup.WorkerRunning.store(1);
  pthread_t t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const int rc = pthread_create(&t, &attr,
                                gBackup.BackupPageMode == BACKUP_MODE_RANGE ? Pthread_Backup_SegmentFile
                                                                            : Pthread_Backup_MultiFile,
                                nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::printf("create backup pthread error!");
    SetError("the worker thread was not started");
    gBackup.LastResult.store(BACKUP_RESULT_FAILED);
    gBackup.Copying.store(0);
    gBackup.WorkerRunning.store(0);
    (void)Backup_diskupdate(0);
    return 0;
  }
  return 1;
}

int Backup_Stop() {
  if (gBackup.Copying.exchange(0) == 0) return 0;
  std::printf("backup stop requested\n");
  gBackup.BackupAborted.store(1);
  const int pid = g_child_pid.load();
  if (pid > 0) (void)Cmd_Stop(pid);
  // The worker ends at its next record or chunk.
  for (int waited = 0; gBackup.WorkerRunning.load() && waited < 1000; waited += kStopPollMs) Clock_SleepMs(kStopPollMs);
  return 1;
}

namespace {

int CmdBackup(const std::vector<std::string> &, std::string &out) {
  char buf[640];
  std::snprintf(buf, sizeof buf,
                "copying %d\nrunning %d\nmode %d\ndevice %d\ndevices %d\ndisk_notices %u\nform %d\nchannels %04x\nsize_kib %llu\nfile %s\n"
                "record_file %s\nrange %lld %lld\nprogress %u\nbar %u\nfiles %d\nresult %d\nerror %s\n",
                gBackup.Copying.load(), gBackup.WorkerRunning.load(), gBackup.BackupPageMode, gBackup.backupDevice,
                gBackup.devicenum, gBackup.DiskNotices.load(), gBackup.backupfileformat, gBackup.BackupChannel & 0xFFFF, (unsigned long long)gBackup.backupfilesize,
                gBackup.backupfilename, gBackup.recordfilename, (long long)gBackup.BackupStartTime,
                (long long)gBackup.BackupEndTime, gBackup.BackupProgress.load(), g_bar_shown.load(), gBackup.backupfileCnt,
                gBackup.LastResult.load(), gBackup.LastError);
  out = buf;
  // The stick the page names as its target (its mount point), "-" none.
  const char *target = gBackup.devicenum && gBackup.backupDevice == BACKUP_DEVICE_USB
                           ? gBackup.usbarray[gBackup.currentusb].MountPath
                           : "-";
  out += std::string("target ") + (target[0] ? target : "-") + "\n";
  out += "range_files";
  for (int i = 0; i < gBackup.RangeFileCount; i++) out += std::string(" ") + gBackup.RangeFiles[i];
  out += "\n";
  // The minute tables of the loaded index: span and channel KiB of each
  // minute that starts a block.
  for (int m = 0; m < RECORD_MINUTES; m++) {
    if (!gBackup.MinuteSpan[m]) continue;
    std::snprintf(buf, sizeof buf, "minute %02d span %llu kib", m, (unsigned long long)gBackup.MinuteSpan[m]);
    out += buf;
    for (int c = 0; c < VideoInNum(); c++) out += " " + std::to_string(gBackup.MinuteChannelKiB[m][c]);
    out += "\n";
  }
  return 1;
}

}  // namespace

void Backup_RegisterConsole() {
  (void)Console_Register("backup", "the backup page's plan and the last backup's result", CmdBackup);
}
