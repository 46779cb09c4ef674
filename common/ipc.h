// System V IPC helpers shared by vigil and vigilnet: shared-memory segments
// and semaphore sets for the frame rings, and file-region locks for the logs
// and the record database. Keys are ftok(<root><path>, n), so recorders on
// different data roots never meet. Objects are created with mode 0600 (owner
// only). Entered by any thread; never waits on a file lock.
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>

// Result of the attach helpers on failure, the same value shmat gives.
inline void *const SHM_FAILED = reinterpret_cast<void *>(-1);
// Path whose root copy every key of the recorder is made from.
constexpr const char IPC_KEY_PATH[] = "/dev/console";
// File of the root whose lock says that a vigil runs on it.
constexpr const char RECORDER_LOCK_PATH[] = "/board/vigil.lock";

// Key of object n for a path of the data root ("/dev/console"); -1 when the
// root is not set or the root file does not exist.
key_t Ipc_Key(const char *path, int proj);
// Creates (or reuses) a segment of size bytes and attaches it read-write.
// Result the attach address, SHM_FAILED on failure.
void *Shm_CreateAttach(const char *path, int proj, size_t size);
// Attaches an existing segment. Result the address, SHM_FAILED when there is none.
void *Shm_Attach(const char *path, int proj);
// Creates (or reuses) a set of nsems semaphores and sets semaphore 0 to 1.
// Result the identifier, -1 on failure (message printed).
int Sem_Create(const char *path, int proj, int nsems);
// Identifier of an existing set, -1 when there is none.
int Sem_Open(const char *path, int proj);
// Remove the segment / semaphore set of (path, proj) when there is one: a
// segment goes once its last attachment ends, a set at once (a process
// waiting on it gets an error). Result 1 removed or none there, 0 refused
// (message printed).
int Shm_Remove(const char *path, int proj);
int Sem_Remove(const char *path, int proj);
// P / V on semaphore 0 with SEM_UNDO (a process that dies holding it gives it
// back). P blocks while the value is 0 and resumes after a signal. Result of
// semop: 0 ok, -1 failure.
int Sem_P(int semid);
int Sem_V(int semid);
// The recorder's hold on its data root: a write lock (open-file-description
// lock) on the whole of RECORDER_LOCK_PATH, held by vigil for its life and
// dropped by the kernel however the process ends. Result the descriptor that
// holds it; -1 with errno EAGAIN when another process holds it, -1 with the
// reason in errno when the file cannot be opened or locked.
int Recorder_LockRoot();
// 1 while a process holds the root's recorder lock (vigil runs), 0 when none
// does (System V objects of the root are a dead run's), -1 when it cannot
// be told. Only looks: takes no lock, so it never keeps a vigil from starting.
int Recorder_Running();
// Region lock without waiting (cmd F_SETLK): type F_WRLCK, F_RDLCK or F_UNLCK
// over start/whence/len (len 0 = to the end). Result of fcntl: 0 or -1.
int File_SetLock(int fd, int cmd, short type, off_t start, short whence, off_t len);
inline int set_write_lock(int fd, off_t start, short whence, off_t len) {
  return File_SetLock(fd, F_SETLK, F_WRLCK, start, whence, len);
}
inline int set_read_lock(int fd, off_t start, short whence, off_t len) {
  return File_SetLock(fd, F_SETLK, F_RDLCK, start, whence, len);
}
inline int set_unlock(int fd, off_t start, short whence, off_t len) {
  return File_SetLock(fd, F_SETLK, F_UNLCK, start, whence, len);
}
