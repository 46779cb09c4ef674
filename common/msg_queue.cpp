// System V message queues and wake-up FIFOs of the vigil <-> vigilnet link.
// Translates the packed MSG_QUEUE (32-bit MsgID) to the kernel's message form
// (a long type, then the bytes) and back. Entered by any thread of either
// program; keeps no state; never lets a closed FIFO raise SIGPIPE.
#include "common/msg_queue.h"

#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/ipc.h"
#include "platform/root.h"

namespace {
constexpr int QUEUE_MODE = 0600;        // owner only: both programs run as one user
constexpr int FIFO_MODE = 0600;
constexpr int SEND_RETRY_MS = 10;       // pause between tries on a full queue

// The kernel's message: a long type, then the bytes after MsgID.
struct KernelMsg {
  long mtype;
  uint8_t mtext[MSG_QUEUE_RECV_MAX];
};

void SleepMs(int ms) {
  struct timespec ts{ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}
}  // namespace

int MsgQueue_Get(int proj, int create) {
  key_t key = Ipc_Key(IPC_KEY_PATH, proj & 0xff);
  if (key == -1) return -1;
  return msgget(key, create ? (IPC_CREAT | QUEUE_MODE) : 0);
}

int MsgQueue_Remove(int proj) {
  int id = MsgQueue_Get(proj, 0);
  if (id < 0) return 1;
  if (msgctl(id, IPC_RMID, nullptr) == 0) return 1;
  std::printf("MsgQueue_Remove: queue %d: %s\n", proj, std::strerror(errno));
  return 0;
}

int MsgQueue_Send(int qid, const MSG_QUEUE *msg, int size, int tries) {
  if (qid < 0 || !msg || msg->MsgID <= 0) return 0;
  if (size < MSG_QUEUE_HEAD || size > (int)(sizeof(MSG_QUEUE) - sizeof msg->MsgID)) return 0;
  static thread_local KernelMsg k;
  k.mtype = msg->MsgID;
  std::memcpy(k.mtext, reinterpret_cast<const uint8_t *>(msg) + sizeof msg->MsgID, (size_t)size);
  for (int i = 0; i < tries; i++) {
    if (msgsnd(qid, &k, (size_t)size, IPC_NOWAIT) == 0) return 1;
    if (errno != EAGAIN && errno != EINTR) return 0;  // only a full queue is worth a retry
    if (i + 1 < tries) SleepMs(SEND_RETRY_MS);
  }
  return 0;
}

int MsgQueue_Receive(int qid, MSG_QUEUE *msg, long type) {
  if (qid < 0 || !msg) return -1;
  static thread_local KernelMsg k;
  ssize_t got = msgrcv(qid, &k, sizeof k.mtext, type, IPC_NOWAIT | MSG_NOERROR);
  if (got < 0) return (errno == ENOMSG || errno == EAGAIN) ? 0 : -1;
  std::memset(msg, 0, sizeof *msg);
  msg->MsgID = (int32_t)k.mtype;
  size_t room = sizeof(MSG_QUEUE) - sizeof msg->MsgID;
  size_t n = (size_t)got < room ? (size_t)got : room;
  std::memcpy(reinterpret_cast<uint8_t *>(msg) + sizeof msg->MsgID, k.mtext, n);
  return (int)n;
}

int MsgQueue_CheckReceived(MSG_QUEUE *msg, int bytes) {
  if (!msg || bytes < MSG_QUEUE_HEAD) return 0;
  if (msg->Len < 0 || msg->Len > MSG_QUEUE_DATA_MAX || msg->Len > bytes - MSG_QUEUE_HEAD) return 0;
  std::memset(msg->Data + msg->Len, 0, (size_t)(MSG_QUEUE_DATA_MAX - msg->Len));
  return 1;
}

int32_t MsgQueue_DataWord(const MSG_QUEUE &msg, int i) {
  int32_t v = 0;
  if (i >= 0 && (size_t)(i + 1) * sizeof v <= (size_t)(msg.Len < 0 ? 0 : msg.Len) &&
      (size_t)(i + 1) * sizeof v <= sizeof msg.Data)
    std::memcpy(&v, msg.Data + sizeof v * (size_t)i, sizeof v);
  return v;
}

int Fifo_Make(const char *board_path) {
  std::string path = Root_Path(board_path);
  if (path.empty()) return -1;
  if (mkfifo(path.c_str(), FIFO_MODE) == 0) return 0;
  if (errno != EEXIST) return -1;
  struct stat st{};
  return (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) ? 0 : -1;
}

int Fifo_WriteWord(int fd, int32_t word, int timeout_ms) {
  if (fd < 0) return 0;
  struct pollfd p{fd, POLLOUT, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms);
  } while (r == -1 && errno == EINTR);
  if (r <= 0 || !(p.revents & POLLOUT)) return 0;
  // A reader that closed would raise SIGPIPE: hold it back for this write
  // and take a pending one away before unblocking.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t n = write(fd, &word, sizeof word);
  int err = errno;
  if (n < 0 && err == EPIPE) {
    struct timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return n == (ssize_t)sizeof word ? 1 : 0;
}
