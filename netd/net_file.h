// Files the network daemon reads for its clients: the record search
// database and the logs on the first usable disk, and record files named by
// a client. A path from the network is never trusted: it opens only a
// regular file that resolves under a mounted record disk of the disk table
// and looks like a record file. Shared read locks are open-file locks, so
// one thread's release never drops another thread's lock. Entered by the
// session, download and talk threads; keeps no state of its own.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

constexpr int NET_FILE_LOCK_TRIES = 100;   // shared lock attempts, 10 ms apart (about 1 s)
constexpr int NET_FILE_LOCK_RETRY_MS = 10;
constexpr int NET_FILE_PATH_MAX = 63;      // characters of a path field (64 bytes)

// Host path of a file in the directory of the first usable disk
// ("/hdd<a+i>/<name>" under the data root); "" when no disk is usable.
std::string NetFile_DiskPath(const char *name);
// Usable disks of the cached disk table.
int NetFile_UsableDisks();

// Takes a shared read lock on [start, start + len) (len 0: to the end of the
// file), without waiting, up to tries attempts 10 ms apart. 1 locked, 0 not.
[[nodiscard]] int NetFile_ReadLock(int fd, off_t start, off_t len, int tries);
void NetFile_Unlock(int fd, off_t start, off_t len);

// The path text of a 64-byte wire field: at most 63 characters, cut at the
// first NUL (a field without one is cut at its last byte).
std::string NetFile_PathFromWire(const char field[64]);

// Opens a record file named by a client for reading. The path must be
// absolute, hold no ".." component, resolve (symbolic links followed) to a
// regular file inside the mount point of a usable disk, and hold a record
// file header. The descriptor (close-on-exec), or -1 with the reason in why.
int NetFile_OpenRecord(const std::string &path, std::string *why);
