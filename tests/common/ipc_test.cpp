// System V helpers end to end: segments and semaphores keyed on the data
// root, shared between attachments and processes, owner-only, removed after.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/ipc.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {
// Removes the objects of a root's keys when the test ends, whatever happened.
struct IpcCleanup {
  std::vector<int> shm_ids, sem_ids;
  std::vector<void *> attached;
  // Works on stored ids rather than keys, so it still finds the objects if a test has switched the
  // root. A System V segment marked with IPC_RMID is destroyed once its last attachment is gone,
  // which is why detaching comes first.
  ~IpcCleanup() {
    for (void *p : attached) shmdt(p);
    for (int id : shm_ids) shmctl(id, IPC_RMID, nullptr);
    for (int id : sem_ids) semctl(id, 0, IPC_RMID);
  }
  void AddShm(int proj) {
    // Size 0 and no flags look up an existing segment and create none. The root must still be the
    // one the segment was created under, or the key differs and nothing is recorded for removal.
    int id = shmget(Ipc_Key(IPC_KEY_PATH, proj), 0, 0);
    if (id != -1) shm_ids.push_back(id);
  }
};

int SemValue(int id) { return semctl(id, 0, GETVAL); }

// Each test builds its own root, so keys never meet another test's.
class Ipc : public ::testing::Test {
 protected:
  // Ipc_Key depends on the current root, so this has to run before a test makes or opens an
  // object.
  void SetUp() override { ASSERT_EQ(Root_InitAt(root.dir), 1); }
  TempRoot root;
  IpcCleanup clean;
};
}  // namespace

TEST_F(Ipc, SegmentAttachedTwiceSharesItsBytes) {
  void *a = Shm_CreateAttach(IPC_KEY_PATH, 4, 4096);
  ASSERT_NE(a, SHM_FAILED) << strerror(errno);
  clean.attached.push_back(a);
  clean.AddShm(4);
  void *b = Shm_Attach(IPC_KEY_PATH, 4);
  ASSERT_NE(b, SHM_FAILED);
  clean.attached.push_back(b);
  // One process may attach a segment twice and gets two addresses, so the text read through b can
  // have come there through shared memory alone.
  EXPECT_NE(a, b);
  // Five bytes take the NUL along, which the string comparison needs.
  memcpy(a, "ring", 5);
  EXPECT_STREQ(static_cast<char *>(b), "ring");
}

TEST_F(Ipc, ChildProcessSeesAndWritesTheSameSegment) {
  char *a = static_cast<char *>(Shm_CreateAttach(IPC_KEY_PATH, 6, 4096));
  ASSERT_NE(static_cast<void *>(a), SHM_FAILED);
  clean.attached.push_back(a);
  clean.AddShm(6);
  a[0] = 'p';
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child inherits the attachment a through fork, but attaches again by key to prove that
    // the lookup works from another process.
    char *c = static_cast<char *>(Shm_Attach(IPC_KEY_PATH, 6));
    if (static_cast<void *>(c) == SHM_FAILED || c[0] != 'p') _exit(1);
    c[1] = 'c';
    // _exit skips destructors, so the child does not run the cleanup and remove the segment under
    // its parent.
    _exit(0);
  }
  int status = 0;
  // Waiting first orders the child's write before the parent's look at a[1].
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(a[1], 'c');
}

TEST_F(Ipc, AttachBeforeCreationFails) {
  EXPECT_EQ(Shm_Attach(IPC_KEY_PATH, 8), SHM_FAILED);
  EXPECT_EQ(Sem_Open(IPC_KEY_PATH, 9), -1);
}

TEST_F(Ipc, CreatedObjectsAreOwnerOnly) {
  void *a = Shm_CreateAttach(IPC_KEY_PATH, 4, 1024);
  ASSERT_NE(a, SHM_FAILED);
  clean.attached.push_back(a);
  clean.AddShm(4);
  int sem = Sem_Create(IPC_KEY_PATH, 5, 1);
  ASSERT_NE(sem, -1);
  clean.sem_ids.push_back(sem);

  struct shmid_ds sds;
  // at(0) throws if AddShm recorded no id, where plain indexing would read past an empty vector.
  ASSERT_EQ(shmctl(clean.shm_ids.at(0), IPC_STAT, &sds), 0);
  EXPECT_EQ(sds.shm_perm.mode & 0777, 0600u);
  struct semid_ds ds;
  // On Linux the caller has to define this union itself for the fourth argument of semctl.
  union {
    int val;
    struct semid_ds *buf;
  } arg;
  arg.buf = &ds;
  ASSERT_EQ(semctl(sem, 0, IPC_STAT, arg), 0);
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
}

TEST_F(Ipc, SemaphoreCountsAndPWouldBlockAtZero) {
  int sem = Sem_Create(IPC_KEY_PATH, 5, 1);
  ASSERT_NE(sem, -1);
  clean.sem_ids.push_back(sem);
  EXPECT_EQ(SemValue(sem), 1);
  // From 1, two V calls give 3, so the three P calls below reach 0 without blocking.
  EXPECT_EQ(Sem_V(sem), 0);
  EXPECT_EQ(Sem_V(sem), 0);
  EXPECT_EQ(SemValue(sem), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(Sem_P(sem), 0);
  EXPECT_EQ(SemValue(sem), 0);
  // IPC_NOWAIT turns the wait at zero into an EAGAIN failure; a plain P here would hang the test.
  struct sembuf op = {0, -1, IPC_NOWAIT};
  EXPECT_EQ(semop(sem, &op, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(Sem_Open(IPC_KEY_PATH, 5), sem);
}

TEST_F(Ipc, CreatingAnExistingSetReusesItAndResetsItToOne) {
  int sem = Sem_Create(IPC_KEY_PATH, 7, 1);
  ASSERT_NE(sem, -1);
  clean.sem_ids.push_back(sem);
  // Taken down to 0 first, so that the value 1 after the second Sem_Create can come only from a
  // reset.
  ASSERT_EQ(Sem_P(sem), 0);
  ASSERT_EQ(SemValue(sem), 0);
  EXPECT_EQ(Sem_Create(IPC_KEY_PATH, 7, 1), sem);
  EXPECT_EQ(SemValue(sem), 1);
}

TEST_F(Ipc, KeysDifferBetweenRootsAndProjects) {
  key_t k4 = Ipc_Key(IPC_KEY_PATH, 4);
  key_t k5 = Ipc_Key(IPC_KEY_PATH, 5);
  ASSERT_NE(k4, -1);
  EXPECT_NE(k4, k5);
  TempRoot other;
  ASSERT_EQ(Root_InitAt(other.dir), 1);
  key_t other4 = Ipc_Key(IPC_KEY_PATH, 4);
  ASSERT_NE(other4, -1);
  EXPECT_NE(k4, other4);
  // Going back to the first root must give the first key again, as separate processes rely on
  // computing the same one.
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  EXPECT_EQ(Ipc_Key(IPC_KEY_PATH, 4), k4);
}

TEST_F(Ipc, WriteLockHeldByAnotherProcessFailsAtOnce) {
  std::string path = root.Path("/home/param/lock.db");
  { std::ofstream(path) << "0123456789"; }
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // One pipe reports the child's lock result, the other keeps the child alive, and with it the
  // lock.
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Length 0 reaches to the end of the file. Parent and child share one open file through fork,
    // so the parent's refusal below shows that the lock belongs to the process.
    char c = set_write_lock(fd, 0, SEEK_SET, 0) == 0 ? 'L' : 'F';
    if (write(to_parent[1], &c, 1) != 1) _exit(2);
    if (read(to_child[0], &c, 1) != 1) _exit(3);  // hold the lock until told
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried its lock, so the parent cannot get in first.
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  EXPECT_EQ(set_write_lock(fd, 0, SEEK_SET, 0), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES);
  // A read lock on bytes 2 to 5 overlaps the child's write lock and is refused as well.
  EXPECT_EQ(set_read_lock(fd, 2, SEEK_SET, 4), -1);
  c = 'x';
  ASSERT_EQ(write(to_child[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(set_write_lock(fd, 0, SEEK_SET, 0), 0);  // the child's lock ended with it
  EXPECT_EQ(set_unlock(fd, 0, SEEK_SET, 0), 0);
  close(fd);
  for (int f : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(f);
}
