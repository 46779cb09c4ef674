// The record of the running backup (see backup_run.h): its one reader and
// one writer, and the start's note of a backup a power cut left unfinished.
// Keeps no state of its own.
#include "recorder/playback/backup/backup_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/atomic_file.h"
#include "common/util_crc32.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "recorder/playback/backup/backup.h"

namespace {

constexpr char kMagic[4] = {'V', 'B', 'K', 'R'};

uint32_t Crc(const BackupRunRecord &r) {
  return Util_Crc32(0, reinterpret_cast<const uint8_t *>(&r), (uint32_t)offsetof(BackupRunRecord, Crc));
}

int Write(BackupRunRecord r) {
  std::memcpy(r.Magic, kMagic, sizeof r.Magic);
  r.Target[sizeof r.Target - 1] = 0;
  r.Crc = Crc(r);
  (void)mkdir(Root_Path(BACKUP_RUN_DIR).c_str(), 0700);
  if (File_WriteAtomic(Root_Path(BACKUP_RUN_PATH), &r, sizeof r, 0600) == 0) return 1;
  std::printf("%s:%d:backup record not written: %s\n", __func__, __LINE__, std::strerror(errno));
  return 0;
}

// The root's record; 0 when missing or damaged.
int Read(BackupRunRecord *out) {
  BackupRunRecord r{};
  const std::string path = Root_Path(BACKUP_RUN_PATH);
  const bool ok = !path.empty() && File_ReadBounded(path, &r, sizeof r) == (long)sizeof r &&
                  std::memcmp(r.Magic, kMagic, sizeof kMagic) == 0 && r.Crc == Crc(r) && r.Running <= 1 &&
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
