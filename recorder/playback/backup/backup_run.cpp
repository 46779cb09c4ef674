// The record of the running backup (see backup_run.h): its one reader and
// one writer, and the start's note of a backup a power cut left unfinished.
// Keeps no state of its own.
#include "recorder/playback/backup/backup_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/sealed_record.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "recorder/playback/backup/backup.h"

namespace {

constexpr char kMagic[4] = {'V', 'B', 'K', 'R'};

int Write(BackupRunRecord r) {
  r.Target[sizeof r.Target - 1] = 0;
  if (Sealed_Write(r, kMagic, Root_Path(BACKUP_RUN_DIR), Root_Path(BACKUP_RUN_PATH))) return 1;
  std::printf("%s:%d:backup record not written: %s\n", __func__, __LINE__, std::strerror(errno));
  return 0;
}

// The root's record; 0 when missing or damaged.
int Read(BackupRunRecord *out) {
  BackupRunRecord r{};
  const bool ok = Sealed_Read(Root_Path(BACKUP_RUN_PATH), kMagic, &r) && r.Running <= 1 &&
                  r.Mode <= BACKUP_MODE_FILES && r.Device <= BACKUP_DEVICE_CD;
  if (!ok) r = BackupRunRecord{};
  r.Target[sizeof r.Target - 1] = 0;
  *out = r;
  return ok ? 1 : 0;
}

}  // namespace

int BackupRun_Begin(BackupRunRecord r) {
  r.Running = 1;
  r.Time = (uint32_t)Clock_WallNow();
  return Write(r);
}

int BackupRun_End() { return Write(BackupRunRecord{}); }

int BackupRun_FinishCut(char *note, size_t size) {
  BackupRunRecord r{};
  if (!Read(&r) || !r.Running) return 0;
  if (r.Mode == BACKUP_MODE_RANGE)
    std::snprintf(note, size, "USB backup cut short by a power cut: %s not written", r.Target);
  else if (r.Device == BACKUP_DEVICE_CD)
    std::snprintf(note, size, "CD backup of %u files cut short by a power cut: the disc not burnt", r.Files);
  else
    std::snprintf(note, size, "USB backup of %u files cut short by a power cut: not all copied to %s", r.Files,
                  r.Target);
  std::printf("BackupRun_FinishCut: %s\n", note);
  (void)BackupRun_End();
  return 1;
}
