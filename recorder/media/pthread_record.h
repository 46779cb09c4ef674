// Record writer: the thread pthread_record turns the record ring into record
// files (common/record_file.h), following RecordRequest / CloseRequest and
// the channel masks that the alarm manager sets; it ends a file itself at the
// first frame of another clock hour, which begins the next file (a file
// holds one clock hour and ends at its end). Entered by the record thread
// only, except the read-outs for tests and status. Never holds the ring
// mutex while it touches the disk.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "common/pes_header.h"
#include "common/record_db.h"
#include "common/record_file.h"

// Back-off between attempts to open a record file after a failure.
constexpr int RECORD_BACKOFF_FIRST_MS = 1000;
constexpr int RECORD_BACKOFF_MAX_MS = 30000;
// A ring position older than this is not resumed: the writer has lapped it.
constexpr int RECORD_RESUME_MAX_MS = 1000;
// Longest sleep of the record thread: it is woken for every item of a
// channel it records, every request and the stop; the limit only bounds a
// wake that went astray.
constexpr int RECORD_WAIT_MAX_MS = 1000;
// Frames are gathered into writes of up to RECORD_GATHER_BYTES; none is
// held back from the file longer than this.
constexpr int RECORD_HOLD_MAX_MS = 500;
// Database entries the database refused (its write lock held too long by a
// reader) are kept, the newest per file, and entered again on the writer's
// later turns, not more often than every RECORD_DB_RETRY_MS.
constexpr int RECORD_DB_PENDING_MAX = 8;
constexpr int RECORD_DB_RETRY_MS = 100;
// Between its blocks the open file's entry follows what the file holds (its
// last frame's time, its size on the disk and its kinds), rewritten at most
// this often.
constexpr int RECORD_DB_LIVE_MS = 2000;
// A frame counting up to this long before the open file's end (a writer
// behind the encoder, frames of channels coded about a second's turn)
// counts at the end; one counting further back (the clock was set back)
// begins the next file, so a file's frames stand in time order.
constexpr time_t RECORD_CLOCK_BACK_MAX_S = 60;

// Wakes the record thread to look at RecordRequest, CloseRequest and the
// channel masks again. Called by whoever changes them; any thread.
void Record_Wake();
// The disk manager found disk `disk` usable again (an error cleared, space
// freed): a writer waiting out a back-off tries to record at once. Any thread.
void Record_DiskUsable(int disk);
// Back-off after a failure: first_ms, doubled up to max_ms (tests make it
// long to show what ends it early).
void Record_SetBackOff(int first_ms, int max_ms);

// Opens a new file, writes its header, enters it in the database. Refused
// (0) unless the record disk is usable and mounted. Result 1 / 0.
[[nodiscard]] int Record_Start();
// Closes the open file with its last block and header; reset.
void Record_Stop();
// Writes the gathered frames once the oldest has waited RECORD_HOLD_MAX_MS;
// a failure ends the file as a failed frame write does. Result 1 / 0.
int Record_FlushHeld();
// Handles one ring item; with nothing new in the ring it sleeps until the
// encoder writes an item of a recorded channel or the thread is woken.
// Result 1; 0 when the ring had to be resynchronised or the file failed
// (then it is closed and a back-off runs).
int Record_ReadOneFrame(int first_read);

// Creates the file under a fresh name: never opens an existing file; when
// the name exists it waits for the next second and takes that. Result 1 with
// *start and path set, 0 (message printed).
[[nodiscard]] int Record_CreatStreamFile(time_t *start, char path[RECORD_NAME_LEN]);
// Takes the start of the next file into *start (the time of the frame of
// another hour that begins it, else the wall clock) and builds the path.
// Result 1, 0 when the time has no local form.
int Record_MakeFileName(char path[RECORD_NAME_LEN], time_t *start);
// Fills the in-memory header for a file started at start. Result 1.
int Record_InitHeaderInfo(time_t start);
// Appends one frame item (header + payload, no EndCode), its header's time
// the time it counts at in the file. Result 1, 0 on a
// write failure (the file is then cut back to the item's start).
int Record_WriteFrame(const PesHeader &h, const uint8_t *item);
// Indexes the video frame just written; closes a block when the frame
// counts in another minute (of the file's zone) than the block's frames (its
// header's time, the time it counts at: its own time where it agrees with
// the clock, not the moment it is written; a frame coded before the file
// began counts at its start). Result 1; 0 when the index buffer is full or
// the block failed.
int Record_FillIndexData(const PesHeader &h);
// Appends the index block, syncs, rewrites header bytes 444-1427 (EndTime
// the time the file's last frame counts at), syncs, updates the database
// entry. Result 1, 0 on a write failure.
int Record_Update_IndexBlk_FileHdr_2Disk();
// Closes the open file with its last block. Result 1 (0 when the last
// block could not be written; the file is closed all the same).
int Record_CloseFile();
// Forgets the file: header, counters, RecordFileNow. Result 1.
int Record_ResetFile();

// Counters of the writer (tests, status).
struct RecordStats {
  uint64_t items_read;      // ring items taken
  uint64_t frames_written;  // frame items in files
  uint64_t blocks;          // index blocks written
  uint64_t files;           // files opened
  uint64_t start_refused;   // Record_Start refusals and open failures
  uint64_t io_failures;     // files given up after a write/seek failure
  uint64_t resyncs;         // ring resynchronisations
  uint64_t db_updates;      // database entries handed over
  uint64_t db_failures;     // of which DB_AddFile refused
  uint64_t db_retries;      // refused entries handed over again
  uint64_t db_retried_ok;   // of which the database took
  uint64_t iframe_requests; // I-frames asked of the encoder
  uint64_t iframe_refused;  // of which the encoder refused (no such channel)
  uint64_t last_backoff_ms; // wait before the next attempt that the last failure started
};
RecordStats Record_GetStats();
// Copy of the last database entry handed to DB_AddFile (full path). Result
// 1, 0 when none yet.
int Record_GetDbEntry(MinuteItem *out);
