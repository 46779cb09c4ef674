// Record writer thread pthread_record: copies frames from the record ring
// into record files, each written with the time it counts at
// (Record_FrameSecond), indexes every written video I-frame, closes an
// index block at the first video frame counting in a new minute, begins
// the next file at the first frame counting in another clock hour (or
// well before the file's end: the clock was set back), and keeps the
// database entry of the open file up to date: at every block and, between
// blocks, every RECORD_DB_LIVE_MS as the file grows. A file's minutes and
// hours are those of its own zone; its end (header and entry) is the time
// its last frame counts at. Only this
// thread touches the writer state below and the open file. It holds
// ShmMutex only to copy one item out of the ring: a slow disk never blocks
// the encoder. Frames are gathered into writes of up to 256 KB (written
// before every block, and at the latest after RECORD_HOLD_MAX_MS): a crash
// of the process loses those it held, which no header vouched for yet. Files are created with O_EXCL, so an
// existing recording is never truncated; a failed write cuts the file back to
// the failed item and closes it consistently, and the disk manager takes a
// failing disk out of use (a full one gets its space checked).
#include "recorder/media/pthread_record.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <new>

#include "common/dvrsetup.h"
#include "common/pthread_signal.h"
#include "common/shm_ring.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/media/pthread_enc.h"

namespace {

constexpr int NO_RING_WAIT_MS = 20;        // loop pause while the board has no record ring
constexpr int NAME_TAKEN_TRIES = 3;         // fresh names tried when a name exists
constexpr int NAME_TAKEN_WAIT_MS = 1500;    // longest wait for the next second

// Writer state: one instance, owned by the record thread.
struct RecordWriter {
  RecordFileWriter file{};                  // open record file (fd -1 none): header, write
                                            //   position, byte counts, the block collected
  char name[RECORD_NAME_LEN] = "";          // path of the open file
  uint8_t *frame = nullptr;                 // one ring item copied out (header + payload)
  uint8_t *gather = nullptr;                // the file's gather buffer (RECORD_GATHER_BYTES)
  int64_t held_since_ms = 0;                // monotonic time the oldest held frame came
  uint64_t FrameOffset = 0;                 // offset of the video frame last written
  time_t last_frame = 0;                    // latest time a frame of the open file counts at, 0 none
  int32_t zone = 0;                         // the open file's zone (that of its name), seconds east
  uint32_t kinds_entered = 0;               // type masks of the entry last handed to the database
  int64_t live_due_ms = 0;                  // next update of the open file's entry between blocks
  uint8_t PFrameCount[RECORD_CHANNELS] = {};    // p_count the next P-frame must carry
  uint32_t LastRecordChannel = 0;           // RecordChannel as last seen
  int PrevMinute = -1;                      // minute the current block began, -1 not yet
  MinuteItem db{};                          // database entry of the open file (full path)
  ShmRingReader reader{};                   // position in the record ring
  bool reader_ready = false;                // reader holds a position
  int64_t last_read_ms = 0;                 // monotonic time of the last ring read
  int backoff_ms = 0;                       // current back-off, 0 none
  int backoff_disk = -1;                    // disk whose failure the back-off waits out
  int64_t next_try_ms = 0;                  // no open attempt before this
  bool resume_ring = false;                 // a failure ended the last file: the next one
                                            //   takes the ring from where this one stopped
  uint32_t wake_seq = 0;                    // ring wake count before the requests were looked at
  time_t next_start = 0;                    // start of the next file when a frame of a new
                                            //   hour begins it (its time), 0: the clock's
  MinuteItem db_pending[RECORD_DB_PENDING_MAX]{};  // entries the database refused, oldest first,
  int db_pending_n = 0;                     //   one per file (the newest)
  int64_t db_retry_ms = 0;                  // no retry before this (monotonic)
  bool ending = false;                      // the thread ends: the last close retries at once
};
RecordWriter g_rec;

std::atomic<int> g_disk_usable{0};          // a disk became usable; writer: disk manager
std::atomic<int> g_backoff_first_ms{RECORD_BACKOFF_FIRST_MS};  // writer: tests
std::atomic<int> g_backoff_max_ms{RECORD_BACKOFF_MAX_MS};

std::mutex g_info_mutex;                    // guards g_stats and g_db_last for readers
RecordStats g_stats{};
MinuteItem g_db_last{};
bool g_db_valid = false;

template <typename F>
void Stats(F f) {
  std::lock_guard<std::mutex> lock(g_info_mutex);
  f(g_stats);
}

const DVRSETUP &Setup() {
  static const DVRSETUP none{};
  return gp_setup_param ? *gp_setup_param : none;
}

uint32_t VideoInNum() {
  uint32_t n = gp_state_thread->state_main.DevInfo.VideoInNum;
  return n > RECORD_CHANNELS ? RECORD_CHANNELS : n;
}

// The time a frame counts at in the open file: the second it was coded in
// (its header's time), however late the writer takes it, so a writer
// behind the encoder (a busy machine) still puts each frame into the minute
// it was coded in. The coded time is taken only where it agrees with the
// clock: a frame coded before the open file began (before a clock set that
// restarted recording, or while the writer caught up after a new file)
// counts at the file's start (RecordFile_CountsAt), and one coded at a time
// the clock has not reached (the clock was set back since) or without a
// time counts by the clock. So a file's first block never closes within
// its first second, and the minute of a block never lies before the file's
// start.
time_t Record_FrameSecond(const PesHeader &h) {
  const time_t now = Clock_WallNow();
  const time_t start = (time_t)g_rec.file.header.StartTime;
  time_t t = (time_t)h.time;
  if (t == 0 || t > now) t = now;
  else if (start <= now) t = (time_t)RecordFile_CountsAt((uint32_t)t, (uint32_t)start);
  return t;
}

// The open file's end: the latest time a frame it holds counts at, never
// before its start (RecordFile_EndOf). Frames counting in another hour
// begin another file, so it lies in the file's hour, whether the clock was
// set forward past it (the file ends with what it holds, not at its hour)
// or back (the file keeps the end it reached).
time_t Record_EndTime() {
  return (time_t)RecordFile_EndOf(g_rec.file.header.StartTime, (uint32_t)g_rec.last_frame);
}

// A file holds one clock hour of its own zone, the one it began in, in
// time order: a frame counting in another hour (the clock reached the next
// one, or was set back into an earlier one) or more than
// RECORD_CLOCK_BACK_MAX_S before the file's end (the clock was set back
// within the hour) begins the next file, and no end time of a file lies
// past its hour.
bool Record_BeginsNextFile(time_t t) {
  const int64_t start = (int64_t)g_rec.file.header.StartTime;
  return RecordFile_HourStartIn(t, g_rec.zone) != RecordFile_HourStartIn(start, g_rec.zone) ||
         t + RECORD_CLOCK_BACK_MAX_S < Record_EndTime();
}

// The time the frame is written with in the open file: the time it counts
// at, never before the file's start nor before the frame written last (a
// file's frames and entries stand in time order within its span).
time_t Record_StampOf(time_t counted) {
  return (time_t)RecordFile_CountsAt((uint32_t)std::max(counted, g_rec.last_frame), g_rec.file.header.StartTime);
}

// The type masks of an entry, joined.
uint32_t Record_Kinds(const MinuteItem &e) {
  return e.ManualMask | e.TimedMask | e.MotionMask | e.SensorMask | e.TimedEventMask;
}

// Local time of a time in this process's zone (the schedule's weekday and hour).
void Record_LocalTm(time_t t, struct tm *tm) {
  if (!localtime_r(&t, tm)) std::memset(tm, 0, sizeof *tm);
}

uint8_t ScheduleCell(int c, const struct tm &tm) {
  if (tm.tm_wday < 0 || tm.tm_wday >= SETUP_SCHEDULE_DAYS || tm.tm_hour < 0 ||
      tm.tm_hour >= SETUP_SCHEDULE_HOURS)
    return SCHEDULE_NONE;
  return Setup().Record.RecBasic[c].Schedule[tm.tm_wday][tm.tm_hour];
}

// Reasons that apply to channel c now, in the order manual, timed or timed
// and event, motion, sensor (a later one wins). Result their number.
constexpr int RECORD_REASONS_MAX = 4;
int ChannelRecordTypes(int c, const struct tm &tm, uint8_t types[RECORD_REASONS_MAX]) {
  const StateRecord &rec = gp_state_thread->state_record;
  const uint32_t bit = 1u << c;
  int n = 0;
  if (rec.ManualRecordMask.load() & bit) types[n++] = RECORD_TYPE_MANUAL;
  const uint8_t cell = ScheduleCell(c, tm);
  if (cell == SCHEDULE_CONTINUOUS) types[n++] = RECORD_TYPE_TIMED;
  if (cell == SCHEDULE_PRE_ALARM) types[n++] = RECORD_TYPE_TIMED_EVENT;
  if (rec.MotionRecordMask.load() & bit) types[n++] = RECORD_TYPE_MOTION;
  if (rec.SensorRecordMask.load() & bit) types[n++] = RECORD_TYPE_SENSOR;
  return n;
}

// RecordType of channel c now.
uint8_t ChannelRecordType(int c, const struct tm &tm) {
  uint8_t types[RECORD_REASONS_MAX];
  const int n = ChannelRecordTypes(c, tm, types);
  return n ? types[n - 1] : (uint8_t)RECORD_TYPE_NONE;
}

// ---- Waits ----
// The record thread sleeps on the record ring's wake word: the encoder wakes
// it at every item of a channel it records, Record_Wake at every request,
// the stop and a disk that became usable. Nothing is polled; the time-outs
// only bound a wake that went astray.

uint32_t Record_RingSize() { return SHM_RINGS[SHM_RING_RECORD].size; }

// Wake count of the record ring, taken before the thread looks at what it
// is asked to do: a request made after it ends the next sleep at once.
uint32_t Record_WakeSeq() {
  const uint8_t *ring = gp_state_thread->state_enc.RecordShmBase;
  return ring ? ShmRing_Sequence(ring, Record_RingSize()) : 0;
}

// Sleeps until a wake with one of bits (SHM_WAKE_CONTROL always counts), a
// stop request or ms passed.
void Record_Sleep(uint32_t bits, int ms) {
  if (g_rec.db_pending_n > 0 && ms > RECORD_DB_RETRY_MS) ms = RECORD_DB_RETRY_MS;  // a retry is due
  if (Thread_StopRequested() || ms <= 0) return;
  const uint8_t *ring = gp_state_thread->state_enc.RecordShmBase;
  if (!ring) {
    Thread_WaitStop(ms < NO_RING_WAIT_MS ? ms : NO_RING_WAIT_MS);
    return;
  }
  (void)ShmRing_WaitAt(ring, Record_RingSize(), g_rec.wake_seq, bits, ms);
}

// Wake bits of the items the open file takes: its video channels and the
// audio inputs recorded with them.
uint32_t Record_WakeBits(uint32_t channels) {
  return ShmWake_Mask(channels, gp_state_thread->state_record.AudioRecordMask.load());
}

// How long the thread may sleep: the next RECORD_WAIT_MAX_MS, or until the
// oldest held frame is due in the file.
int Record_WaitMs() {
  if (g_rec.file.gather_len == 0) return RECORD_WAIT_MAX_MS;
  const int64_t left = g_rec.held_since_ms + RECORD_HOLD_MAX_MS - Clock_MonoMs();
  return left < 1 ? 1 : left > RECORD_WAIT_MAX_MS ? RECORD_WAIT_MAX_MS : (int)left;
}

// Disk of a record path "/hdd<x>/...", -1 for another path.
int Record_DiskOfPath(const char *path) {
  if (std::strncmp(path, "/hdd", 4) != 0 || path[4] < 'a' || path[4] >= 'a' + STATE_DISKS ||
      path[5] != '/')
    return -1;
  return path[4] - 'a';
}

// A full disk is the space check's business; any other write failure is
// a fault of the disk, which the disk manager takes out of use.
bool Record_SpaceError(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Disk error event of a write that found the disk full.
void Record_DiskFullEvent(int disk, const char *what) {
  std::printf("record: disk error on disk %c: %s\n", 'a' + disk, what);
  Diskm_WriteDiskErrorEvent((char)disk, (char)DISK_ERR_OTHER);
}

// Asks the disk manager to look at the free space now (never waits).
void Record_AskSpaceCheck() {
  PTHREAD_SIGNAL msg{};
  msg.start_id = PTHREAD_RECORD;
  msg.m_signal = DISKM_CHECK_SPACE;
  msg.m_value = gp_state_thread->state_record.RecordDisk.load();
  (void)pthread_send_signal_nowait(&msg, PTHREAD_DISKM, 0);
}

// ---- Database entries ----
// An entry the database refused (DB_AddFile gives up on a write lock that a
// reader holds too long) is kept and entered again on a later turn of the
// writer: the file's end time must reach the day lists. The writer never
// waits for the database beyond one DB_AddFile: a retry turn tries the lock
// once, stops at the first refusal and the next comes RECORD_DB_RETRY_MS
// after it; the last turn, as the writer ends, waits for the lock.

// Hands a copy of entry e to the database (DB_AddFile rewrites its copy).
// Result 1 when it took it.
int Record_EnterEntry(const MinuteItem &e) {
  MinuteItem copy = e;
  return DB_AddFile((time_t)e.StartTime, &copy);
}

// Index of the pending entry of file `name`, -1 none.
int Record_PendingOf(const char *name) {
  for (int i = 0; i < g_rec.db_pending_n; i++)
    if (std::strcmp(g_rec.db_pending[i].FileName, name) == 0) return i;
  return -1;
}

void Record_DropPending(int i) {
  if (i < 0) return;
  std::memmove(&g_rec.db_pending[i], &g_rec.db_pending[i + 1],
               sizeof g_rec.db_pending[0] * (size_t)(g_rec.db_pending_n - i - 1));
  g_rec.db_pending_n--;
}

// Keeps entry e for a retry: it replaces an older pending entry of its file;
// a full list gives up its oldest entry (the next start reconciles it).
void Record_KeepPending(const MinuteItem &e) {
  int i = Record_PendingOf(e.FileName);
  if (i < 0 && g_rec.db_pending_n == RECORD_DB_PENDING_MAX) {
    std::printf("record: database entry of %s given up (too many refused)\n", g_rec.db_pending[0].FileName);
    Record_DropPending(0);
  }
  if (i < 0) i = g_rec.db_pending_n++;
  g_rec.db_pending[i] = e;
  g_rec.db_retry_ms = Clock_MonoMs() + RECORD_DB_RETRY_MS;
}

// Enters the open file's entry into the record database (a new entry at the
// open, the same entry rewritten at every block). A refusal is printed by
// the database and the entry kept for a retry; recording goes on. An entry
// taken makes a pending older one of its file needless.
void Record_UpdateDatabase() {
  g_rec.kinds_entered = Record_Kinds(g_rec.db);
  const int ok = Record_EnterEntry(g_rec.db);
  if (ok) Record_DropPending(Record_PendingOf(g_rec.db.FileName));
  else Record_KeepPending(g_rec.db);
  std::lock_guard<std::mutex> lock(g_info_mutex);
  g_db_last = g_rec.db;
  g_db_valid = true;
  g_stats.db_updates++;
  if (!ok) g_stats.db_failures++;
}

// Between blocks: the open file's entry takes its end as of its last frame,
// the megabytes written to the disk and the kinds recorded, when they
// changed and RECORD_DB_LIVE_MS passed since the last entry (at once for
// the first kinds: an entry without them tells of no frame); the database
// lock is tried once (a refused entry is kept as any other).
void Record_UpdateLive() {
  if (g_rec.file.fd < 0 || Clock_MonoMs() < g_rec.live_due_ms) return;
  const RecordFileWriter &w = g_rec.file;
  const uint32_t end = (uint32_t)Record_EndTime();
  const uint32_t mb = (uint32_t)((w.write_pos - w.gather_len) >> 20);
  if (end == g_rec.db.EndTime && mb == g_rec.db.FileSizeMB && Record_Kinds(g_rec.db) == g_rec.kinds_entered) return;
  g_rec.db.EndTime = end;
  g_rec.db.FileSizeMB = mb;
  DB_LockOnce once;
  Record_UpdateDatabase();
  g_rec.live_due_ms = Clock_MonoMs() + RECORD_DB_LIVE_MS;
}

// Enters the pending entries again, oldest first, when their time has come
// (at once when `now`). A refusal ends the turn: the lock is still held.
// Between records the database lock is tried once, not waited for: a
// reader holding it long costs the writer no second per turn.
void Record_RetryDatabase(bool now) {
  if (g_rec.db_pending_n == 0 || (!now && Clock_MonoMs() < g_rec.db_retry_ms)) return;
  std::optional<DB_LockOnce> once;
  if (!now) once.emplace();
  while (g_rec.db_pending_n > 0) {
    const int ok = Record_EnterEntry(g_rec.db_pending[0]);
    Stats([ok](RecordStats &s) {
      s.db_retries++;
      if (ok) s.db_retried_ok++;
    });
    if (!ok) break;
    std::printf("record: database entry of %s entered on a retry\n", g_rec.db_pending[0].FileName);
    Record_DropPending(0);
  }
  g_rec.db_retry_ms = Clock_MonoMs() + RECORD_DB_RETRY_MS;
}

// Asks the encoder for an I-frame on channel c, so a channel that joins the
// file starts at once instead of at its next regular I-frame. A refused
// request only delays the start: the writer skips P-frames until an I-frame.
void Record_RequestIFrame(int c) {
  const int asked = Enc_RequestIFrame(c) == 0;
  Stats([asked](RecordStats &s) {
    s.iframe_requests++;
    if (!asked) s.iframe_refused++;
  });
}

// Starts or lengthens the back-off after a failure on disk `disk`, tells
// the disk manager what failed (a device fault takes the disk out of use,
// a full disk gets its space checked) and keeps the ring position for the
// next file. A failure on another disk than the last starts a new back-off.
void Record_BackOff(int disk, int err, const char *what) {
  if (disk != g_rec.backoff_disk) g_rec.backoff_ms = 0;
  const bool first = g_rec.backoff_ms == 0;
  const int first_ms = g_backoff_first_ms.load(), max_ms = g_backoff_max_ms.load();
  g_rec.backoff_ms = g_rec.backoff_ms == 0 ? first_ms
                     : (g_rec.backoff_ms * 2 > max_ms ? max_ms : g_rec.backoff_ms * 2);
  g_rec.backoff_disk = disk;
  g_rec.next_try_ms = Clock_MonoMs() + g_rec.backoff_ms;
  g_rec.resume_ring = true;
  const uint64_t backoff_ms = (uint64_t)g_rec.backoff_ms;
  Stats([backoff_ms](RecordStats &s) { s.last_backoff_ms = backoff_ms; });
  std::printf("record: %s; next attempt in %d s\n", what, g_rec.backoff_ms / 1000);
  if (Record_SpaceError(err)) {
    if (first && disk >= 0) Record_DiskFullEvent(disk, what);
    Record_AskSpaceCheck();
  } else if (err != 0 && disk >= 0) {
    Diskm_ReportWriteError(disk, err);
  }
}

// Disk `disk` is usable (disk manager's status) and mounted read-write: 0;
// else why, with EROFS (mounted read-only) or EIO (not mounted) for a disk
// the disk manager counts usable, -1 for one it does not (or no mount table).
int Record_DiskReady(int disk, char *why, size_t why_size) {
  uint32_t status = State_DiskStatus(disk);
  if (status != DS_ENOUGH && status != DS_LOWSPACE) {
    std::snprintf(why, why_size, "disk %c not usable (status %u)", 'a' + disk, status);
    return -1;
  }
  const int mounted = Diskm_MountState(disk);
  if (mounted == 0) return 0;
  if (mounted < 0) {
    std::snprintf(why, why_size, "mount table unreadable: %s", std::strerror(errno));
    return -1;
  }
  std::snprintf(why, why_size, "disk %c %s", 'a' + disk,
                mounted == EROFS ? "mounted read-only" : "not mounted");
  return mounted == EROFS ? EROFS : EIO;
}

// Gives up the open file after a failed write at the writer's position (the
// start of the failed item or block): cuts the file back there (never below
// a block a header may point at), closes it with its block and header when
// they can still be written, and starts the back-off.
void Record_AbortFile(int err, const char *what) {
  char msg[200];
  std::snprintf(msg, sizeof msg, "%s of %s failed: %s", what, g_rec.name, std::strerror(err));
  V_FAIL("%s\n", msg);
  RecordFileWriter &w = g_rec.file;
  const uint64_t cut = RecordFile_CutPoint(&w);
  if (FileIO_Ftruncate(w.fd, (off_t)cut) != 0)
    V_FAIL("truncate %s at %llu: %s\n", g_rec.name, (unsigned long long)cut, std::strerror(errno));
  if (w.header.EffectiveOffset < cut) {
    w.header.RecordingFlag = 0;
    if (!Record_Update_IndexBlk_FileHdr_2Disk()) {
      // The header still describes a block written: the file stays readable.
      (void)FileIO_Ftruncate(w.fd, (off_t)RecordFile_CutPoint(&w));
    }
  }
  FileIO_Close(w.fd);
  const int disk = Record_DiskOfPath(g_rec.name);
  Record_ResetFile();
  Record_BackOff(disk, err, msg);
  // Counted once the disk manager has been told: a failure seen in the
  // count is one whose report is there.
  Stats([](RecordStats &s) { s.io_failures++; });
}

// Channels that joined the recorded set since the last look start at an
// I-frame, asked of the encoder at once; a new file takes every channel so.
void Record_FollowChannels(uint32_t channels) {
  if (channels == g_rec.LastRecordChannel) return;
  std::printf("Record_ReadOneFrame():RecordChannel=0x%x\n", channels);
  const uint32_t vin = VideoInNum();
  for (uint32_t c = 0; c < vin; c++) {
    if ((channels >> c & 1) && !(g_rec.LastRecordChannel >> c & 1)) {
      g_rec.PFrameCount[c] = 0;
      Record_RequestIFrame((int)c);
    }
  }
  g_rec.LastRecordChannel = channels;
  g_rec.file.header.RecordChannel |= channels;
}

// The frame in hand counts in another clock hour than the open file: the
// file ends (at its hour at the latest) and the next one begins with that
// frame, named at its time, the ring read on without a frame lost. The
// writer does this itself, as it takes the frames: a close asked for at the
// hour's turn would come when the thread that asks sees the turn, on a busy
// machine seconds after frames of the new hour went into the old file.
// Result 1, 0 when the next file could not be opened (a back-off runs).
int Record_NextHourFile(time_t start) {
  std::printf("record: a frame of another hour; the file of the hour ends\n");
  Record_Stop();
  g_rec.next_start = start;
  const int ok = Record_Start();
  g_rec.next_start = 0;
  return ok;
}

}  // namespace

int Record_MakeFileName(char path[RECORD_NAME_LEN], time_t *start) {
  *start = g_rec.next_start ? g_rec.next_start : Clock_WallNow();
  g_rec.next_start = 0;
  const StateThread *st = gp_state_thread;
  if (!RecordFile_MakeName(path, st->state_record.RecordDisk.load(), *start,
                           st->state_main.VideoType.load() != 0))
    return 0;
  std::printf("create new file:%s\n", path);
  return 1;
}

int Record_CreatStreamFile(time_t *start, char path[RECORD_NAME_LEN]) {
  for (int attempt = 0; attempt < NAME_TAKEN_TRIES; attempt++) {
    if (!Record_MakeFileName(path, start)) {
      V_FAIL("clock %lld has no local time\n", (long long)Clock_WallNow());
      return 0;
    }
    // O_EXCL: a name that exists (clock set back, two starts in one second)
    // belongs to an earlier recording and is never opened for writing.
    int fd = FileIO_Open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      g_rec.file.fd = fd;
      return 1;
    }
    if (errno != EEXIST) {
      int err = errno;
      V_FAIL("can't creat stream file %s: %s\n", path, std::strerror(err));
      errno = err;
      return 0;
    }
    std::printf("Record_CreatStreamFile: %s exists, taking the next second\n", path);
    const int64_t until = Clock_MonoMs() + NAME_TAKEN_WAIT_MS;
    while (Clock_WallNow() == *start && Clock_MonoMs() < until) {
      if (Thread_WaitStop(10)) return 0;
    }
  }
  V_FAIL("no free name for a new record file (last %s)\n", path);
  errno = EEXIST;
  return 0;
}

int Record_InitHeaderInfo(time_t start) {
  const StateThread *st = gp_state_thread;
  const DVRSETUP &cfg = Setup();
  FileHeader &h = g_rec.file.header;
  h = FileHeader{};
  h.FileType = RECORD_FILE_TYPE;
  h.RecordChannel = st->state_record.RecordChannel.load();
  h.VersionWord = st->state_main.VersionWord.load();
  h.Language = (uint8_t)st->state_main.CurLanguage.load();
  h.VideoStandard = st->state_main.VideoType.load() ? 1 : 0;
  std::memcpy(h.MacAddr, st->state_main.MacAddr, sizeof h.MacAddr);
  h.ChannelMask = st->state_main.ChannelMask.load();
  std::memcpy(h.DeviceName, cfg.System.DeviceName, sizeof h.DeviceName);
  struct tm tm;
  if (!localtime_r(&start, &tm)) std::memset(&tm, 0, sizeof tm);
  const uint32_t n = VideoInNum();
  for (uint32_t c = 0; c < n; c++) {
    const REC_BASIC &rb = cfg.Record.RecBasic[c];
    std::memcpy(h.ChannelName[c], cfg.Camera[c].PTZName, sizeof h.ChannelName[c]);
    h.ChRecordType[c] = ChannelRecordType((int)c, tm);
    h.ChResolution[c] = rb.Resolution;
    h.ChQuality[c] = (uint8_t)rb.Quality;
    h.ChRateLevel[c] = (uint8_t)st->state_sysmanage.RateLevel[c].load();
    h.ChPreFrameRate[c] = (uint8_t)rb.PreFrameRate;
    h.ChAudioLink[c] = rb.AudioChannel;
  }
  h.RecordingFlag = 1;
  h.StartTime = (uint32_t)start;
  h.EndTime = h.StartTime;
  h.FileSizeMB = 0;
  h.TotalIndex = 0;
  h.EffectiveOffset = RECORD_HEADER_SIZE;
  std::printf("record start time: %04d-%02d-%02d %02d:%02d:%02d\n", tm.tm_year + 1900,
              tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return 1;
}

int Record_ResetFile() {
  RecordFile_WriterInit(&g_rec.file, g_rec.file.block, g_rec.file.item_max);  // keeps the buffers
  RecordFile_WriterGather(&g_rec.file, g_rec.gather, RECORD_GATHER_BYTES);
  g_rec.name[0] = 0;
  g_rec.FrameOffset = 0;
  g_rec.last_frame = 0;
  g_rec.zone = 0;
  g_rec.LastRecordChannel = 0;
  g_rec.PrevMinute = -1;
  State_SetRecordFileNow("");
  DB_SetFileWithoutBlock("");
  return 1;
}

int Record_Start() {
  const int disk = gp_state_thread->state_record.RecordDisk.load();
  char why[160];
  const int unready = Record_DiskReady(disk, why, sizeof why);
  if (unready) {
    V_FAIL("can't creat record file: %s\n", why);
    Stats([](RecordStats &s) { s.start_refused++; });
    // A disk the disk manager counts usable but that is not writable is a
    // fault of the disk; one it already took out of use is not news.
    Record_BackOff(disk, unready > 0 ? unready : 0, why);
    return 0;
  }
  time_t start;
  char path[RECORD_NAME_LEN];
  if (!Record_CreatStreamFile(&start, path)) {
    int err = errno;
    V_FAIL("can't creat record file!\n");
    Stats([](RecordStats &s) { s.start_refused++; });
    std::snprintf(why, sizeof why, "create %s: %s", path, std::strerror(err));
    // Names taken by earlier recordings (the clock set back) are no fault
    // of the disk: only a later try, at a later second.
    Record_BackOff(disk, err == EEXIST ? 0 : err, why);
    return 0;
  }
  std::snprintf(g_rec.name, sizeof g_rec.name, "%s", path);
  Record_InitHeaderInfo(start);
  // Minutes and hours of the file are those of the zone its name was made
  // in, whatever zone comes into force while it is recorded.
  g_rec.zone = RecordFile_ZoneOf(path, (uint32_t)start);
  const int fd = g_rec.file.fd;
  if (!RecordFile_WriterCreate(&g_rec.file, fd, 0, g_rec.file.header)) {
    // Nothing of the recording is in it yet: the file goes away again.
    int err = errno;
    FileIO_Close(fd);
    (void)FileIO_Unlink(path);
    Record_ResetFile();
    std::snprintf(why, sizeof why, "header of %s: %s", path, std::strerror(err));
    V_FAIL("%s\n", why);
    Stats([](RecordStats &s) { s.start_refused++; });
    Record_BackOff(disk, err, why);
    return 0;
  }
  // Named as being recorded only once its header is on the disk: the name
  // says a file is open and its writes reach the disk. Until its first
  // block it cannot be played.
  DB_SetFileWithoutBlock(path);
  State_SetRecordFileNow(path);
  g_rec.db = MinuteItem{};
  std::snprintf(g_rec.db.FileName, sizeof g_rec.db.FileName, "%s", g_rec.name);
  g_rec.db.StartTime = g_rec.file.header.StartTime;
  g_rec.db.EndTime = g_rec.file.header.StartTime;
  Record_UpdateDatabase();
  g_rec.live_due_ms = Clock_MonoMs() + RECORD_DB_LIVE_MS;
  Stats([](RecordStats &s) { s.files++; });
  return 1;
}

int Record_WriteFrame(const PesHeader &h, const uint8_t *item) {
  uint64_t at = 0;
  if (!RecordFile_WriteFrame(&g_rec.file, item, h.len + PES_HEADER_SIZE, &at)) {
    Record_AbortFile(errno ? errno : EIO, "frame write");
    return 0;
  }
  // A new file's first frame goes to the disk at once: a file that holds
  // only its header is left out of the search lists.
  if (g_rec.file.write_pos - g_rec.file.gather_len == RECORD_HEADER_SIZE && !RecordFile_Flush(&g_rec.file)) {
    Record_AbortFile(errno ? errno : EIO, "frame write");
    return 0;
  }
  // The frame alone in the gather buffer: its time bounds how long it waits.
  if (g_rec.file.gather_len == h.len + PES_HEADER_SIZE) g_rec.held_since_ms = Clock_MonoMs();
  if ((time_t)h.time > g_rec.last_frame) g_rec.last_frame = (time_t)h.time;
  Stats([](RecordStats &s) { s.frames_written++; });
  if (h.data_type != PES_DATA_VIDEO) return 1;
  g_rec.FrameOffset = at;
  // Every reason that applies marks its mask in the database entry; the
  // minute's cell (the file's zone) keeps the one that wins.
  const int c = (int)h.channel_id;
  struct tm tm;
  Record_LocalTm((time_t)h.time, &tm);
  uint8_t types[RECORD_REASONS_MAX];
  const int n = ChannelRecordTypes(c, tm, types);
  const int minute = RecordFile_MinuteIn(h.time, g_rec.zone);
  for (int i = 0; i < n; i++) {
    g_rec.file.header.MinuteType[c][minute] = types[i];
    DB_MarkRecordType(&g_rec.db, types[i], 1u << c);
  }
  // The first kinds make the entry tell of frames: it is entered at once.
  if (g_rec.kinds_entered == 0 && Record_Kinds(g_rec.db) != 0) g_rec.live_due_ms = 0;
  return 1;
}

int Record_FillIndexData(const PesHeader &h) {
  const int minute = RecordFile_MinuteIn(h.time, g_rec.zone);
  if (g_rec.PrevMinute == -1) g_rec.PrevMinute = minute;
  int result = 1;
  if (h.frame_type == I_PICTURE) {
    const StateRecord &rec = gp_state_thread->state_record;
    const uint32_t c = h.channel_id;
    uint8_t alarm = 0;
    if (rec.MotionRecordMask.load() >> c & 1) alarm |= INDEX_FLAG_MOTION;
    if (rec.SensorRecordMask.load() >> c & 1) alarm |= INDEX_FLAG_SENSOR;
    // A full block leaves the frame in the file without an entry.
    if (!RecordFile_IndexFrame(&g_rec.file, h, g_rec.FrameOffset, alarm)) {
      V_FAIL("no enough memory for storing the index block! (%s)\n", g_rec.file.error);
      result = 0;
    }
  }
  if (minute != g_rec.PrevMinute) {
    if (!Record_Update_IndexBlk_FileHdr_2Disk()) {
      Record_AbortFile(errno ? errno : EIO, "index block");
      return 0;
    }
    g_rec.PrevMinute = -1;
  }
  return result;
}

int Record_Update_IndexBlk_FileHdr_2Disk() {
  RecordFileWriter &w = g_rec.file;
  w.header.EndTime = (uint32_t)Record_EndTime();
  if (!RecordFile_CloseBlock(&w)) {
    const int err = errno;
    V_FAIL("%s: %s\n", g_rec.name, w.error);
    // No part of a block stays behind, unless a header may point at it.
    (void)FileIO_Ftruncate(w.fd, (off_t)RecordFile_CutPoint(&w));
    errno = err;
    return 0;
  }
  g_rec.db.EndTime = w.header.EndTime;
  g_rec.db.FileSizeMB = w.header.FileSizeMB;
  g_rec.db.Continues = 0;
  if (w.header.TotalIndex > 0) DB_SetFileWithoutBlock("");  // it can be played now
  Record_UpdateDatabase();
  g_rec.live_due_ms = Clock_MonoMs() + RECORD_DB_LIVE_MS;
  g_rec.backoff_ms = 0;  // a block reached the disk: the disk works again
  Stats([](RecordStats &s) { s.blocks++; });
  return 1;
}

int Record_CloseFile() {
  g_rec.file.header.RecordingFlag = 0;
  int ok = Record_Update_IndexBlk_FileHdr_2Disk();
  g_rec.PrevMinute = -1;
  if (FileIO_Close(g_rec.file.fd) != 0) {
    V_FAIL("close %s: %s\n", g_rec.name, std::strerror(errno));
    ok = 0;
  }
  g_rec.file.fd = -1;
  return ok;
}

void Record_Stop() {
  if (g_rec.file.fd < 0) return;
  int err = 0;
  if (!Record_CloseFile()) err = errno ? errno : EIO;
  std::printf("close record file\n");
  // The disk manager keeps the databases open until the file is no longer
  // named as being recorded: the thread's last retry comes before that.
  if (g_rec.ending) Record_RetryDatabase(true);
  const int disk = Record_DiskOfPath(g_rec.name);
  Record_ResetFile();
  if (err) Record_BackOff(disk, err, "last index block not written");
}

int Record_FlushHeld() {
  RecordFileWriter &w = g_rec.file;
  if (w.fd < 0 || w.gather_len == 0 || Clock_MonoMs() - g_rec.held_since_ms < RECORD_HOLD_MAX_MS) return 1;
  if (RecordFile_Flush(&w)) return 1;
  Record_AbortFile(errno ? errno : EIO, "frame write");
  return 0;
}

int Record_ReadOneFrame(int first_read) {
  StateThread *st = gp_state_thread;
  StateRecord &rec = st->state_record;
  const uint32_t vin = VideoInNum();
  const uint32_t channels = rec.RecordChannel.load();
  Record_FollowChannels(channels);

  // Copy one item out under the ring mutex; the disk is touched after.
  // Items the open file does not take are passed over by their headers.
  int got = SHM_READ_ERROR;
  bool take = false;
  PesHeader h{};
  {
    StateEnc &enc = st->state_enc;
    std::unique_lock<std::mutex> lock(enc.ShmMutex);
    if (!enc.RecordShmBase) {  // no ring on this board yet
      lock.unlock();
      Record_Sleep(SHM_WAKE_CONTROL, NO_RING_WAIT_MS);
      return 1;
    }
    const int64_t now = Clock_MonoMs();
    // A position left for longer than a moment may have been lapped by the
    // writer: start again at its current position. After a failure it is
    // kept for as long as the ring holds it (the reader resynchronises when
    // the writer lapped it): the frames that came while recording moved to
    // another disk go into the new file.
    const bool stale = first_read && now - g_rec.last_read_ms > RECORD_RESUME_MAX_MS && !g_rec.resume_ring;
    if (first_read) g_rec.resume_ring = false;
    if (!g_rec.reader_ready || stale) {
      const ShmRingCarries carries{vin, 0, st->state_main.DevInfo.AudioInNum};
      g_rec.reader_ready =
          ShmRing_ReaderInit(&g_rec.reader, enc.RecordShmBase, Record_RingSize(), carries);
    }
    if (g_rec.reader_ready) {
      g_rec.last_read_ms = now;
      ShmItem item;
      got = ShmRing_Next(&g_rec.reader, &item);
      if (got == SHM_READ_ITEM) {
        h = item.head;
        const uint32_t bit = 1u << (h.channel_id & 31);
        take = g_rec.file.fd >= 0 && (h.data_type == PES_DATA_AUDIO
                                     ? (rec.AudioRecordMask.load() & bit) != 0
                                     : (channels & bit) != 0);
        if (take) std::memcpy(g_rec.frame, item.item, PES_HEADER_SIZE + h.len);
      }
    }
  }
  if (got == SHM_READ_EMPTY) {
    Record_Sleep(Record_WakeBits(channels), Record_WaitMs());
    return 1;
  }
  if (got == SHM_READ_ERROR) {  // ring without a wake block: try again shortly
    Record_Sleep(SHM_WAKE_CONTROL, NO_RING_WAIT_MS);
    return 0;
  }
  if (got != SHM_READ_ITEM) {
    std::printf("%s:%d:record ring resynchronised\n", __func__, __LINE__);
    Stats([](RecordStats &s) { s.resyncs++; });
    return 0;
  }
  Stats([](RecordStats &s) { s.items_read++; });
  if (!take) return 1;
  const time_t counted = Record_FrameSecond(h);
  if (Record_BeginsNextFile(counted)) {
    if (!Record_NextHourFile(counted)) return 0;
    Record_FollowChannels(channels);
  }
  // The frame is written with the time it counts at.
  h.time = (uint32_t)Record_StampOf(counted);
  std::memcpy(g_rec.frame + offsetof(PesHeader, time), &h.time, sizeof h.time);

  if (h.data_type == PES_DATA_AUDIO) {
    if (!(rec.AudioRecordMask.load() >> h.channel_id & 1)) return 1;
    return Record_WriteFrame(h, g_rec.frame);
  }
  // The ring reader passes only video and audio items of channels in range.
  const uint32_t c = h.channel_id;
  if (!(channels >> c & 1)) return 1;
  if (h.frame_type == I_PICTURE) {
    g_rec.PFrameCount[c] = 0;
  } else if (h.p_count != g_rec.PFrameCount[c]) {
    return 1;  // after a gap nothing of the channel until its next I-frame
  }
  g_rec.PFrameCount[c]++;
  if (!Record_WriteFrame(h, g_rec.frame)) return 0;
  return Record_FillIndexData(h);
}

void Record_Wake() {
  if (!gp_state_thread) return;
  uint8_t *ring = gp_state_thread->state_enc.RecordShmBase;
  if (ring) ShmRing_WakeAt(ring, Record_RingSize(), SHM_WAKE_CONTROL);
}

void Record_DiskUsable(int disk) {
  if (!gp_state_thread || disk != gp_state_thread->state_record.RecordDisk.load()) return;
  g_disk_usable.store(1);
  Record_Wake();
}

void Record_SetBackOff(int first_ms, int max_ms) {
  g_backoff_first_ms.store(first_ms > 0 ? first_ms : RECORD_BACKOFF_FIRST_MS);
  g_backoff_max_ms.store(max_ms >= first_ms ? max_ms : first_ms);
}

RecordStats Record_GetStats() {
  std::lock_guard<std::mutex> lock(g_info_mutex);
  return g_stats;
}

int Record_GetDbEntry(MinuteItem *out) {
  std::lock_guard<std::mutex> lock(g_info_mutex);
  if (!g_db_valid) return 0;
  *out = g_db_last;
  return 1;
}

void *pthread_record(void *) {
  pthread_detach(pthread_self());
  pthread_setname_np(pthread_self(), "pthread_record");
  std::printf("\t  !!! record start! pid=%d\n", (int)getpid());
  // Both buffers live for the process: the index block and one ring item.
  static uint8_t *block = new (std::nothrow) uint8_t[IndexBlk_Size(RECORD_INDEX_MAX_WRITER)]();
  static uint8_t *frame = new (std::nothrow) uint8_t[PES_HEADER_SIZE + PES_MAX_LEN];
  static uint8_t *gather = new (std::nothrow) uint8_t[RECORD_GATHER_BYTES];
  if (!block || !frame || !gather) {
    std::printf("%s:%d:can't allocate membuff_index_ptr memory!\n", __func__, __LINE__);
    return nullptr;
  }
  RecordFile_WriterInit(&g_rec.file, block, RECORD_INDEX_MAX_WRITER);
  g_rec.frame = frame;
  g_rec.gather = gather;
  g_rec.reader_ready = false;
  g_rec.backoff_ms = 0;
  g_rec.backoff_disk = -1;
  g_rec.resume_ring = false;
  g_rec.db_pending_n = 0;  // a writer of an earlier run (tests) keeps none for this one
  Record_ResetFile();
  StateRecord &rec = gp_state_thread->state_record;
  (void)Thread_OnStop(Record_Wake);
  Thread_ReportStarted(rec.RecordInitOK);
  if (!Thread_WaitMainInit()) return nullptr;

  int first_read = 0;
  while (!Thread_StopRequested()) {
    g_rec.wake_seq = Record_WakeSeq();
    Record_RetryDatabase(false);
    if (g_disk_usable.exchange(0) && g_rec.file.fd < 0 && g_rec.backoff_ms) {
      std::printf("record: a disk became usable; trying again now\n");
      g_rec.next_try_ms = 0;
    }
    // A back-off waits out the disk that failed, not the one recording has
    // been moved to.
    if (g_rec.file.fd < 0 && g_rec.backoff_ms && rec.RecordDisk.load() != g_rec.backoff_disk) {
      std::printf("record: recording moved to disk %c; trying it now\n", 'a' + rec.RecordDisk.load());
      g_rec.backoff_ms = 0;
      g_rec.next_try_ms = 0;
    }
    const uint8_t want = rec.RecordRequest.load();
    if (want == 1) {
      if (g_rec.file.fd < 0) {
        const int64_t wait = g_rec.next_try_ms - Clock_MonoMs();
        if (wait > 0) {
          Record_Sleep(SHM_WAKE_CONTROL, wait < RECORD_WAIT_MAX_MS ? (int)wait : RECORD_WAIT_MAX_MS);
          continue;  // the close check waits for an open file
        }
        if (!Record_Start()) continue;  // the back-off of the failure follows
        rec.CloseRequest.store(0);
        first_read = 1;
      }
      Record_ReadOneFrame(first_read);
      if (Record_FlushHeld()) Record_UpdateLive();
      first_read = 0;
    }
    if (rec.CloseRequest.load() == 1) {
      if (g_rec.file.fd >= 0) {
        Record_Stop();
        rec.RecordRequest.store(0);
      }
      Record_Sleep(SHM_WAKE_CONTROL, RECORD_WAIT_MAX_MS);
    } else if (want != 1) {
      Record_Sleep(SHM_WAKE_CONTROL, RECORD_WAIT_MAX_MS);
    }
  }
  g_rec.ending = true;
  if (g_rec.file.fd >= 0) Record_Stop();  // orderly stop: the file gets its last block
  else Record_RetryDatabase(true);
  g_rec.ending = false;
  return nullptr;
}
