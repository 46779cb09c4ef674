// File layer: the recorder's file I/O on its disks and sticks goes through
// these wrappers, so the board enforces each disk's capacity and tests inject
// faults (short writes, ENOSPC, EIO, a write cut at a chosen byte). With no
// fault and room they act exactly like the calls they wrap. Paths are
// recorder paths ("/hdda/x") or host paths under the root. Any thread; never
// retries on its own (a short count is the caller's to see).
#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

// Wrappers with the system calls' results (-1 and errno on failure).
[[nodiscard]] int FileIO_Open(const char *path, int flags, mode_t mode = 0644);
[[nodiscard]] ssize_t FileIO_Write(int fd, const void *buf, size_t n);
[[nodiscard]] ssize_t FileIO_Pwrite(int fd, const void *buf, size_t n, off_t off);
[[nodiscard]] ssize_t FileIO_Read(int fd, void *buf, size_t n);
[[nodiscard]] ssize_t FileIO_Pread(int fd, void *buf, size_t n, off_t off);
off_t FileIO_Lseek(int fd, off_t off, int whence);
[[nodiscard]] int FileIO_Fsync(int fd);
[[nodiscard]] int FileIO_Fdatasync(int fd);
[[nodiscard]] int FileIO_Ftruncate(int fd, off_t len);
int FileIO_Close(int fd);
[[nodiscard]] int FileIO_Unlink(const char *path);
// Rename within one file system; EXDEV across disks, as the kernel says.
[[nodiscard]] int FileIO_Rename(const char *from, const char *to);

// Writes all n bytes, retrying short counts and EINTR. Result 0, or -1
// with errno (the bytes before the failure are in the file). Any descriptor:
// one not opened through the layer is written as by write(2) / pwrite(2).
// These are the write-all loops of every file writer.
[[nodiscard]] int FileIO_WriteFull(int fd, const void *buf, size_t n);
[[nodiscard]] int FileIO_PwriteFull(int fd, const void *buf, size_t n, off_t off);

// Asks the kernel to start writing the bytes [off, off + len) of fd to the
// disk without waiting for them (a later fdatasync then has less to wait
// for). Any descriptor; outside the fault rules: a failure only loses the
// head start, the sync that follows reports a fault.
void FileIO_StartWriteBack(int fd, off_t off, off_t len);

// Flushes the directory holding host_path (a host path, as Root_Path gives
// it), so a file created or renamed there survives a power cut. File
// systems that cannot sync a directory (EINVAL) count as flushed. Outside
// the fault rules. Result 0, or -1 with errno.
[[nodiscard]] int FileIO_SyncDirOf(const std::string &host_path);

// A stdio stream whose reads, writes and seeks go through the layer (modes
// as fopen: "r", "r+", "w", "w+", "a", "a+", with "b", "e", "x"). Buffering,
// fseeko, fflush, ferror and fclose work as on any stream; a failed write
// sets the error indicator with errno kept. null and errno on failure.
[[nodiscard]] FILE *FileIO_Fopen(const char *path, const char *mode);
// Descriptor under such a stream (for fcntl locks); fileno() of an ordinary
// stream otherwise, -1 for none.
int FileIO_Fileno(FILE *f);

// ---- Fault injection (tests and the board console) ----

// Operations a fault can hit.
enum FileIoOp : unsigned {
  FILEIO_OP_OPEN = 1u << 0,
  FILEIO_OP_WRITE = 1u << 1,
  FILEIO_OP_READ = 1u << 2,
  FILEIO_OP_FSYNC = 1u << 3,      // fsync and fdatasync
  FILEIO_OP_TRUNCATE = 1u << 4,
  FILEIO_OP_UNLINK = 1u << 5,
  FILEIO_OP_RENAME = 1u << 6,
  FILEIO_OP_CLOSE = 1u << 7,      // the descriptor is closed all the same
  FILEIO_OP_ALL = 0xFFu,
};

// One rule; it applies to the files whose recorder path starts with prefix
// ("" every file). For writes, at most one of the three forms is used:
//  - after_bytes >= 0: that many more bytes pass; the write that crosses
//    the point is cut short there, later writes fail with err;
//  - short_max > 0: every write moves at most short_max bytes;
//  - otherwise every matching call fails with err.
// count: matching calls the rule still acts on (-1 unlimited); a cut write
// and each failed or shortened call count one.
struct FileIoFault {
  std::string prefix;
  unsigned ops = FILEIO_OP_WRITE;
  int err = EIO;
  int64_t after_bytes = -1;
  int64_t short_max = 0;
  int count = -1;
};

// Adds a rule; result its id (> 0), or 0 when the table is full.
int FileIO_AddFault(const FileIoFault &fault);
// Writes under prefix: after `bytes` more bytes, cut and then fail with err.
int FileIO_FailWritesAfter(const char *prefix, int64_t bytes, int err);
// Writes under prefix move at most max_bytes per call, `count` times.
int FileIO_ShortWrites(const char *prefix, int64_t max_bytes, int count);
// The operations in ops under prefix fail with err, `count` times.
int FileIO_FailOps(const char *prefix, unsigned ops, int err, int count);
void FileIO_RemoveFault(int id);
void FileIO_ClearFaults();
// One line per rule, for the console.
std::string FileIO_DescribeFaults();
