// System V shared memory, semaphores and fcntl region locks behind the
// recorder's key scheme (ftok on a file of the data root). Entered by any
// thread of vigil and vigilnet; keeps no state of its own. Creates objects
// readable and writable by the owner only, never by every user.
#include "common/ipc.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/root.h"

namespace {
constexpr int IPC_MODE = 0600;  // owner only: both recorder programs run as one user

// The caller defines semun for semctl (the C library does not).
union semun {
  int val;
  struct semid_ds *buf;
  unsigned short *array;
};
}  // namespace

key_t Ipc_Key(const char *path, int proj) {
  if (Root_Dir().empty()) return -1;  // no root yet: never key on the host's own files
  std::string p = Root_Path(path);
  if (p.empty()) return -1;
  return ftok(p.c_str(), proj);
}

void *Shm_CreateAttach(const char *path, int proj, size_t size) {
  key_t key = Ipc_Key(path, proj);
  if (key == -1) return SHM_FAILED;
  int id = shmget(key, size, IPC_CREAT | IPC_MODE);
  if (id == -1) return SHM_FAILED;
  return shmat(id, nullptr, 0);
}

void *Shm_Attach(const char *path, int proj) {
  key_t key = Ipc_Key(path, proj);
  if (key == -1) return SHM_FAILED;
  int id = shmget(key, 0, 0);
  if (id == -1) return SHM_FAILED;
  return shmat(id, nullptr, 0);
}

int Sem_Create(const char *path, int proj, int nsems) {
  key_t key = Ipc_Key(path, proj);
  int id = key == -1 ? -1 : semget(key, nsems, IPC_CREAT | IPC_MODE);
  if (id == -1) {
    std::printf(" semget failed\n");
    return -1;
  }
  union semun arg;
  arg.val = 1;
  if (semctl(id, 0, SETVAL, arg) == -1) {
    std::printf("Cannot set semaphore value.\n ");
    return -1;
  }
  return id;
}

int Sem_Open(const char *path, int proj) {
  key_t key = Ipc_Key(path, proj);
  if (key == -1) return -1;
  return semget(key, 0, 0);
}

int Shm_Remove(const char *path, int proj) {
  key_t key = Ipc_Key(path, proj);
  int id = key == -1 ? -1 : shmget(key, 0, 0);
  if (id == -1) return 1;
  if (shmctl(id, IPC_RMID, nullptr) == 0) return 1;
  std::printf("Shm_Remove: segment %d of %s: %s\n", proj, path, std::strerror(errno));
  return 0;
}

int Sem_Remove(const char *path, int proj) {
  int id = Sem_Open(path, proj);
  if (id == -1) return 1;
  if (semctl(id, 0, IPC_RMID) == 0) return 1;
  std::printf("Sem_Remove: semaphore set %d of %s: %s\n", proj, path, std::strerror(errno));
  return 0;
}

namespace {
struct flock WholeFileLock(short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  lock.l_pid = 0;  // open-file-description locks want 0 here
  return lock;
}
}  // namespace

int Recorder_LockRoot() {
  const std::string path = Root_Dir().empty() ? std::string() : Root_Path(RECORDER_LOCK_PATH);
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct flock lock = WholeFileLock(F_WRLCK);
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int err = (errno == EACCES) ? EAGAIN : errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int Recorder_Running() {
  const std::string path = Root_Dir().empty() ? std::string() : Root_Path(RECORDER_LOCK_PATH);
  if (path.empty()) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;  // no vigil ever ran on the root
  struct flock lock = WholeFileLock(F_WRLCK);
  const int r = fcntl(fd, F_OFD_GETLK, &lock);
  close(fd);
  if (r != 0) return -1;
  return lock.l_type == F_UNLCK ? 0 : 1;
}

namespace {
int Sem_Op(int semid, short delta) {
  struct sembuf op;
  op.sem_num = 0;
  op.sem_op = delta;
  op.sem_flg = SEM_UNDO;
  int r;
  do {
    r = semop(semid, &op, 1);
  } while (r == -1 && errno == EINTR);  // a signal handler ran; the wait goes on
  return r;
}
}  // namespace

int Sem_P(int semid) { return Sem_Op(semid, -1); }
int Sem_V(int semid) { return Sem_Op(semid, 1); }

int File_SetLock(int fd, int cmd, short type, off_t start, short whence, off_t len) {
  struct flock lock;
  lock.l_type = type;
  lock.l_whence = whence;
  lock.l_start = start;
  lock.l_len = len;
  lock.l_pid = getpid();
  return fcntl(fd, cmd, &lock);
}
