// The record of the backup that runs (DIR/.backup/run): what a worker is
// writing, marked before it writes anything and cleared at its end, so the
// start after a power cut finds a backup that never ended and says so. A
// copy is written under a temporary name and renamed at its end: a cut
// leaves no file under the name of a finished backup. Entered by the
// backup workers (one at a time) and the start; the record is replaced
// whole (temporary file, fsync, rename).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/record_file.h"

constexpr const char BACKUP_RUN_DIR[] = "/.backup";
constexpr const char BACKUP_RUN_PATH[] = "/.backup/run";
// Suffix of a copy being written; the finished copy drops it.
constexpr const char BACKUP_PART_SUFFIX[] = ".part";

// Layout, little-endian, packed.
struct [[gnu::packed]] BackupRunRecord {
  char Magic[4];                    // 0: "VBKR"
  uint8_t Running;                  // 4: 1 from the worker's start to its end
  uint8_t Mode;                     // 5: BackupPageMode (0 time range, 1 file list)
  uint8_t Device;                   // 6: BackupDevice (0 USB stick, 1 CD)
  uint8_t Form;                     // 7: BackupForm of a time range
  uint32_t Time;                    // 8: wall time the backup began, s
  uint32_t Files;                   // 12: files of a file list
  char Target[RECORD_NAME_LEN];     // 16: the range's file, or the stick's mount path; NUL-terminated
  uint32_t Crc;                     // 80: CRC-32 of bytes 0-79
};
static_assert(sizeof(BackupRunRecord) == 84);
static_assert(offsetof(BackupRunRecord, Time) == 8);
static_assert(offsetof(BackupRunRecord, Target) == 16);
static_assert(offsetof(BackupRunRecord, Crc) == 80);
static_assert(std::is_trivially_copyable_v<BackupRunRecord>);

// Marks a backup as running (Running, Time, magic and CRC filled in).
// 1 / 0 (printed: the backup still runs, a cut of it goes untold).
int BackupRun_Begin(BackupRunRecord r);
// The backup ended (done, failed or stopped): the record cleared. 1 / 0.
int BackupRun_End();
// The start: a backup a power cut left unfinished is told in `note` (one
// line for the system log) and its record cleared. 1 one was found, 0 none
// (a missing or damaged record counts as none).
int BackupRun_FinishCut(char *note, size_t size);
