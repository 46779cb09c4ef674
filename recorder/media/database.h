// Record search database of vigil: the process-wide handles (main_search.db
// and one sub_search.db per internal disk), their building at disk-manager
// start, entering new or indexed record files, removing the earliest file,
// and the time searches over the main database under the database lock.
// The file format and the handle-level readers are in common/record_db.h.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "common/record_db.h"

constexpr char DB_SUB_NAME[] = "sub_search.db";
constexpr char DB_MAIN_NAME[] = "main_search.db";
// Disk error codes the database gives to the disk manager's error event.
constexpr int DB_DISK_ERROR_READONLY = 5;
constexpr int DB_DISK_ERROR_OTHER = 7;

// ---- Database lock of vigil (a process-private semaphore) ----
// Set up once per process (the disk manager does it at its start; the
// other calls set it up on first use). Take/give around DB_GetDateList and
// DB_GetDayFileList; the other operations here take it themselves.
void DB_SemInit();
void DB_SemTake();
void DB_SemGive();

// ---- Entering record files (record writer, record-file repair) ----
// Enters the file whose full path ("/hdda/20240315_140000_ps.h264") is in
// entry->FileName, started at `start`, into main_search.db and its disk's
// sub_search.db; an entry of the same start second is rewritten in place,
// so the writer calls it when it opens a file and again as the file grows
// (a file entered again keeps the place it was first filed in, also across
// a change of time zone, and the kinds it was entered with: the type masks
// of an entry of the same file rewritten are joined). entry: StartTime,
// EndTime, FileSizeMB and the type masks filled, Continues 0. After a
// successful main insertion entry->FileName holds the bare name. With no
// usable disk the whole entry is cleared. Result 1 / 0.
[[nodiscard]] int DB_AddFile(time_t start, MinuteItem *entry);
// Enters one entry into one database under the file's write lock, held for
// the whole insertion. New items are appended and synced before the slot
// that points at them is written. Result 1 / 0 (message printed).
[[nodiscard]] int DB_InsertFile(FILE *db, const DB_Datetime *when, const MinuteItem *entry);

// ---- Building (disk-manager thread) ----
// Opens every usable disk's sub_search.db (rebuilding a missing or damaged
// one from the disk's record files, bringing a sound one up to them) and
// rebuilds main_search.db on the first disk where that works. Result 1
// when a main database was built.
[[nodiscard]] int DB_initialize();
// Recreates the disk's sub_search.db from the record files in its top
// directory (record-file names only), as DB_ReconcileSubDatabase does for
// an empty one. Result 1 / 0.
[[nodiscard]] int DB_BuildSubDatabase(int disk);
// Brings the disk's open sub_search.db up to the record files in its top
// directory: a file it does not know is entered, an entry that ends earlier
// or counts fewer megabytes than its file's header is rewritten, and a file
// not closed (its writer stopped: power cut, crash, a failed disk) is
// queued for DB_RepairNextFile, which indexes its last minute. Each file
// costs one header read; the file being recorded is left alone. Result 1,
// 0 when an entry could not be written (the files after it are not looked
// at).
[[nodiscard]] int DB_ReconcileSubDatabase(int disk);
// Files the start queues for repair at most (more wait for the next start).
constexpr int DB_REPAIR_PENDING_MAX = 16;
// Repairs the next file the start found not closed (the record-file repair,
// which also brings its entry up to its last frame). Disk-manager thread,
// once the databases are built, one file per step so that the disks are
// still watched between files. Result 1 when a file was taken, 0 none left.
int DB_RepairNextFile();
// Recreates main_search.db on the disk from the open sub databases. On
// failure *err is the system error number, or DB_DISK_ERROR_OTHER.
[[nodiscard]] int DB_BuildMainDatabase(int disk, int *err);
// Closes the main and every sub database handle (disk-manager exit).
void DB_CloseAll();

// ---- Removing the earliest file (disk manager) ----
// Called under the database lock with the earliest entry (full path) before
// any database is changed; 1 lets the removal go on, 0 stops it (the file
// is in use or could not be deleted) and leaves both databases unchanged.
using DB_RemoveFileFn = int (*)(const MinuteItem &entry);
// Removes the earliest file of main_search.db from the main and its disk's
// sub database (each at the slot of the entry's own start time); out gets
// the main entry. Result 1 / 0.
[[nodiscard]] int DB_DeleteFileEarliest(MinuteItem *out, DB_RemoveFileFn remove = nullptr);
// Clears the entry's slot in one database and unlinks every item left
// without children, under the file's write lock. Result 1 / 0.
[[nodiscard]] int DB_DeleteEarliest(FILE *db, const DB_ItemPath *path, const DB_Datetime *when);

// ---- Searches over main_search.db (under the database lock) ----
// path: 64 bytes or null; "" when nothing is found. Results 1 / 5 / 0.
// They read the main database alone (DB_SearchFileIn, DB_GetFileByTimeIn);
// DB_GetFileByTime passes over the file DB_SetFileWithoutBlock names.
[[nodiscard]] int DB_SearchFile(time_t t, char *path, int mode);
[[nodiscard]] int DB_GetFileByTime(time_t t, char *path, int mode);
// The file being recorded while it has no index block yet (full path; ""
// or null: none): it cannot be played until its first block. The record
// writer names it at the open and clears it at the first block.
void DB_SetFileWithoutBlock(const char *path);
// The recorded span (DB_GetSpanIn): span[0] the earliest start, span[1]
// the latest end over every file; {0, 0} with no database. Result 1 / 0.
[[nodiscard]] int DB_GetDBAttribute(uint32_t span[2]);
// The files whose recording reaches into [from, to], every file once, in
// start order, as the day lists of the recorder's zone read them
// (DB_GetRangeFileListIn); at most max. Result their number, 0 with no
// database.
int DB_GetRangeFiles(time_t from, time_t to, MinuteItem out[], int max);
