// Backup of recordings to a USB stick or a CD: the one process-wide
// BackupState, the planning behind the backup page (the record file of a
// time range and its index, the size estimate, the target device and its
// room), the workers that write the backup (a cut of one record file, or
// whole record files copied to a stick or burnt to a CD) and their
// progress. The page (menu thread) plans and starts; one worker at a time
// writes; the workers draw their progress on the page under SetupMenuMutex
// and report their end to the menu thread through its mailbox. A worker
// never writes the setup object and never copies a name that is not a
// record file's; a failed copy never leaves a partial file behind, and a
// copy takes its name only once it is whole (backup_run.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/diskstate.h"
#include "common/record_file.h"
#include "recorder/media/pthread_diskm.h"

constexpr int BACKUP_FILES_MAX = 16;           // files of a file-list backup
constexpr int BACKUP_NAME_FIELD = 30;          // BackupFileList / BackupDestList entries, terminator included
constexpr uint32_t BACKUP_ALL_CHANNELS = 0xFFFF;
constexpr uint32_t BACKUP_ITEMS_PER_BLOCK = 50000;  // index entries between two blocks of a cut
constexpr int BACKUP_RANGE_FILES_MAX = 64;     // record files one time range may touch
constexpr uint32_t BACKUP_MIN_USB_MB = 20;      // a smaller stick keeps the capacity field as it was
constexpr uint32_t BACKUP_NO_DISC = 200;        // CD tool word after the query: no usable disc
constexpr uint32_t BACKUP_DONE_PERCENT = 100;   // CD tool word at the end of a good image or burn
constexpr int BACKUP_CD_SHM_BYTES = 260;        // the CD tools' shared segment
constexpr char BACKUP_PLAYER_PATH[] = "/home/app/player.exe";
constexpr char BACKUP_CD_LINKS[] = "/cdtmp";
constexpr char BACKUP_CD_MOUNT[] = "/hdbackup";
constexpr char BACKUP_CD_IMAGE[] = "/hdbackup/tmp.iso";
constexpr char BACKUP_CD_LABEL[] = "RecordBackup";

enum BackupPageMode : int { BACKUP_MODE_RANGE = 0, BACKUP_MODE_FILES = 1 };
enum BackupDevice : uint8_t { BACKUP_DEVICE_USB = 0, BACKUP_DEVICE_CD = 1 };
enum BackupForm : uint8_t { BACKUP_FORM_EXE = 1, BACKUP_FORM_PS = 2 };
// End of a worker as reported to the page.
enum BackupResult : int { BACKUP_RESULT_FAILED = 0, BACKUP_RESULT_DONE = 1 };

struct BackupState {
  // ---- page side (menu thread) ----
  uint8_t devicenum = 0;           // usable target devices of the chosen kind
  int TargetSlot = -1;             // slot (0-2) of the stick the page names as its target; -1 none yet
  uint8_t TargetChanged = 0;       // the target became another stick; the page has yet to say so
  uint8_t UsbFormatting = 0;       // a stick format was asked for, notice pending
  int BackupPageMode = 0;          // BackupPageMode
  uint8_t NoRecordFile = 0;        // no record file found for the range
  time_t RangeFirstTime = 0;       // start of the file chosen on the search page
  time_t FileEndTime = 0;          // end of the file found at entry
  uint64_t MinuteSpan[RECORD_MINUTES] = {};  // BlockSpan of the block starting in minute m of the start hour
  uint32_t MinuteChannelKiB[RECORD_MINUTES][RECORD_CHANNELS] = {};  // its ChannelKB words
  int ChannelMarks[RECORD_CHANNELS + 1] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};  // panel's working marks
  int AllChannels = 1;             // committed "all" mark
  // ---- shared with the workers (written by the page before a start) ----
  std::atomic<int> Copying{0};     // 1 while a worker runs; 0 asks it to stop
  std::atomic<uint8_t> BackupAborted{0};  // the last backup ended on a stop request
  std::atomic<int> WorkerRunning{0};      // a worker thread has not finished yet
  uint8_t backupDevice = BACKUP_DEVICE_USB;
  uint8_t backupfileformat = BACKUP_FORM_EXE;
  uint32_t BackupChannel = BACKUP_ALL_CHANNELS;  // bit c: channel c selected
  uint8_t select_channel[RECORD_CHANNELS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  time_t BackupStartTime = 0, BackupEndTime = 0;
  struct tm StartTm {}, EndTm {};
  char recordfilename[RECORD_NAME_LEN] = "";  // record file of the range
  char RangeFiles[BACKUP_RANGE_FILES_MAX][RECORD_NAME_LEN] = {};  // every record file the range
                                   //   touches, in time order (recordfilename among them)
  int RangeFileCount = 0;          // entries of RangeFiles
  FileHeader m_psFileHead{};       // its header as loaded
  IndexItem *pIndexBuffer = nullptr;  // its TotalIndex entries; null = none loaded
  uint32_t IndexCount = 0;         // entries in pIndexBuffer
  char backupfilename[RECORD_NAME_LEN] = "";  // file being written on the stick
  uint64_t backupfilesize = 0;     // estimate, KiB: what the copy will write
  DiskState usbarray[DISKM_USB_SLOTS] = {};   // copy of the listed sticks, in slot order; left as it
                                   //   is while a worker runs (it writes to its entry)
  uint8_t currentusb = 0;          // entry of usbarray of the target (slot TargetSlot)
  int backupfileCnt = 0;
  char BackupFileList[BACKUP_FILES_MAX][BACKUP_NAME_FIELD] = {};
  char BackupDestList[BACKUP_FILES_MAX][BACKUP_NAME_FIELD] = {};
  int CdToolShmId = -1;            // segment of the CD tools, -1 none
  std::atomic<int32_t> *CdToolWord = nullptr;  // its first word, attached here
  std::atomic<uint32_t> BackupProgress{0};     // last percentage of a cut
  std::atomic<int> LastResult{-1}; // BackupResult of the last finished worker, -1 none
  std::atomic<uint32_t> DiskNotices{0};  // disk manager notices the page took (console)
  char LastError[160] = "";        // why the last worker failed (console)
};
extern BackupState gBackup;

// ---- planning (menu thread) ----
// The files of a file-list backup: names that fit BackupFileList and are
// record-file paths; others are skipped with a line. Result the files kept.
int giveBackupFiles2Backup(unsigned count, const char *const *names);
// Entry of the page: mode 0 the time range of `file`, the record file
// picked on the search page, from when, its start (without a file, the
// file of that time); mode 1 the file list (when 0).
int Backup_Init(time_t when, int mode, const char *file = nullptr);
// Leaves the page: stops a running backup, removes the CD tools' segment,
// the target back to USB.
void Backup_Leave();
// Device list, capacity and size fields 1, 8 and 9 refreshed. The target
// stays the stick it was while that one is listed (also when others come
// and go); when it is gone and another is listed, the first listed becomes
// the target and TargetChanged is set. While a worker runs nothing changes
// (it writes to the stick it was started with). 1.
int Backup_diskupdate(uint8_t);
// A listed stick as the page names it: the device, its port and its size
// ("USB disk back 1 1024MB").
void Backup_StickName(const DiskState &d, char *out, size_t size);
// 1 once after the target became another stick (TargetChanged cleared).
int Backup_TakeTargetChange();
// The stick of slot `slot` becomes the target (the page's device list). 1,
// 0 when no stick of that slot is listed.
int Backup_ChooseStick(int slot);
int Backup_CapacityText();
int Backup_SizeText();
// The estimate: a time range's the bytes its cut will write (its frames
// as Backup_PlanCut counts them, the header, the index and the player); a
// file list's the files' sizes.
int Backup_CalculateSize();
// Loads the header and the index of recordfilename through the bounded
// reader, lists the record files the range touches (RangeFiles) and adds
// up the minute tables of all of them. 1 loaded, 0 not (nothing stays
// loaded).
int Backup_ParsePSFile();
// Plans again after the start (item 3) or end (item 5) time was edited
// to `when` (local time, seconds 59). 1; 0 when the index failed to load.
int Backup_SearchFile(int item, time_t when);
void Backup_TimeToFields(uint8_t start);
void Backup_ReadFileSpan(uint8_t which);
// Index entry for a time: an entry at t, else the last before it.
int Backup_FindIndexItem(time_t t);
// Text of field 6 from the selection (mode 0).
void Backup_ChannelText(char *out, size_t size);
// Starts the worker of the page mode. 1 started, 0 refused (no stick, the
// target stick gone, no channel, an empty range, a worker still running).
int Backup_Recfile();
// A start refused (no device, nothing to back up, no room, no worker):
// the last result becomes the failure, why its reason.
void Backup_RefuseStart(const char *why);
// Stop request: clears Copying, stops the programs the worker started (by
// their process numbers) and waits up to a second for the worker. 1 when
// a backup was running.
int Backup_Stop();
// Room of the target in KiB (USB: free space of usbarray[currentusb]; CD:
// the disc capacity of the last query).
uint64_t Backup_TargetFreeKiB();
// 1 when an internal disk is attached (record files can be read).
int Backup_InternalDiskPresent();
// Asks the disk manager to format the target stick. 1 asked, 0 not.
int Backup_FormatUsbDisk();
// The player program put in front of a self-playing backup: the file
// BACKUP_PLAYER_PATH when present, else the recorder's own placeholder.
std::string Backup_PlayerProgram();

// What the cut of the loaded range will write: the cut itself walked by a
// writer that counts (the same sources from the same places, by the same
// copy rules, under the same name), so the frame items it copies (header
// and payload bytes) and its index blocks are what the cut writes. Reads
// the headers of the range's frames, never their payload. Any thread;
// nothing is written.
struct BackupCutPlan {
  uint64_t frame_bytes = 0;
  uint64_t index_bytes = 0;
};
BackupCutPlan Backup_PlanCut();

// ---- workers (run on their own thread; tests call them directly) ----
// Writes the cut of the loaded range, from every file of RangeFiles in
// turn, into one record file by the record-file code's copy rules (each
// channel from its first I-frame in the start's minute on, one minute's
// frames a block, no block without entries, a header that tells the
// range's minute, the channels held and the last frame's time). Its
// progress (the page's fields 10-12) counts the frame bytes
// copied against those Backup_PlanCut counted: it stays below 100 % until
// the cut is done and shows 100 % then; the times are of the monotonic
// clock.
// BACKUP_RESULT_DONE / _FAILED; a stop request leaves a valid record file
// up to its last block.
int Backup_RunSegment();
// Copies BackupFileList to the stick, or links, images and burns them.
int Backup_RunFiles();
// One file copied in-process under dst's temporary name (read/write loop,
// fsync, close checked), then renamed to dst; *copied counts the bytes. A
// failure or a stop removes what it wrote and leaves an older dst as it
// was. 1 / 0 (why).
int Backup_CopyFile(const char *src, const char *dst, std::atomic<uint64_t> *copied, char *why, size_t why_size);
// Percentage of a file-list backup from the copies' sizes (64-bit).
uint32_t Backup_FilesPercent();
// Percentage the bar was last drawn at: where a backup that has ended left
// it (the stick is unmounted once a backup is done, its copies out of sight).
uint32_t Backup_BarShown();
// Start-up after a power cut: a CD backup cut short leaves the image
// partition mounted on BACKUP_CD_MOUNT (every later CD backup would fail to
// mount it), its image there and the links in BACKUP_CD_LINKS; all go.
// Storage must be loaded. 1 nothing left, 0 something could not be cleared
// (message printed).
int Backup_ClearDeadRun();

// ---- page side of the workers' drawing ----
// Hooks the page installs so the workers draw on it and report to it.
struct BackupPageHooks {
  void (*show_times)(uint32_t elapsed_s, uint32_t estimate_s, uint32_t percent);  // fields 10-12
  void (*show_bar)(uint32_t percent);                                           // field 12 bar
};
void Backup_SetPageHooks(const BackupPageHooks *hooks);
// Board console command "backup" (state and the last result).
void Backup_RegisterConsole();
