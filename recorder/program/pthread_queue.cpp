// Queue thread pthread_queue: takes the network daemon's messages when woken
// through /home/fifo_dvr (and once a second besides) and hands each to the
// link's handlers; a message of a sender whose save still waits goes behind
// that save, to the save thread (pthread_save), which it starts and joins.
// Runs in its own thread for the life of the recorder (until an orderly
// stop). A failure to set up ends only this thread; start-up goes on.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/ipc.h"
#include "common/msg_queue.h"
#include "common/print_limit.h"
#include "platform/root.h"
#include "recorder/core/pthread_create.h"
#include "recorder/program/queue.h"
#include "recorder/program/save_queue.h"
#include "recorder/core/state_thread.h"

namespace {
constexpr int WAKE_WAIT_MS = 1000;  // longest wait for a wake-up before looking again

constexpr int WAKE_WORDS_AT_ONCE = 64;  // wake-ups taken by one read

// Serves the link until a stop is requested. Each wake-up, and each second
// without one, serves every message waiting: a message whose wake-up was
// lost (sent while no recorder read the pipe) is answered within a second
// instead of leaving every later answer one message behind its request.
void Queue_Serve(int fifo_fd, int dvr_qid, MSG_QUEUE *msg) {
  while (!Thread_StopRequested()) {
    PrintLimit_Flush();  // the count of a flood that stopped is told once its minute is over
    struct pollfd p{fifo_fd, POLLIN, 0};
    if (poll(&p, 1, WAKE_WAIT_MS) > 0 && (p.revents & POLLIN)) {
      int32_t words[WAKE_WORDS_AT_ONCE];
      const ssize_t n = read(fifo_fd, words, sizeof words);
      (void)n;  // the wake-ups only say "look": the queue is emptied below
    }
    int got = 0;
    while (!Thread_StopRequested() && (got = MsgQueue_Receive(dvr_qid, msg, 0)) > 0) {
      // A save itself is taken in turn by its handler; anything else of its sender waits behind it.
      if (msg->MsgType != NET_CHANGE_CONFIG && SaveQueue_Follow(msg, got)) continue;
      Queue_HandleMessage(msg, got);
    }
  }
}

// Serves the link with the save thread beside it; without one every save is refused.
void Queue_ServeWithSaves(int fifo_fd, int dvr_qid, MSG_QUEUE *msg) {
  SaveQueue_Open();
  pthread_t save;
  const bool saving = pthread_create(&save, nullptr, pthread_save, nullptr) == 0;
  if (!saving) {
    std::printf("pthread_queue: no save thread, network saves are refused\n");
    SaveQueue_Close();
  }
  Queue_Serve(fifo_fd, dvr_qid, msg);
  SaveQueue_Close();
  if (saving) pthread_join(save, nullptr);
}
}  // namespace

void *pthread_queue(void *) {
  pthread_detach(pthread_self());
  std::printf("\t  !!! pthread_queue start! pid=%d\n", (int)getpid());
  std::atomic<uint8_t> &init_ok = gp_state_thread->state_queue.InitOK;
  int dvr_qid = Queue_CreateMsgQueue(IPC_KEY_PATH, QUEUE_KEY_DVR);
  if (dvr_qid < 0) {
    std::printf("pthread_queue: create dvr queue error!\n");
    Thread_ReportStarted(init_ok);  // start-up goes on without the network link
    return nullptr;
  }
  std::printf("DvrQueue_id =%d\n", dvr_qid);
  std::unique_ptr<MSG_QUEUE> msg(new (std::nothrow) MSG_QUEUE{});
  if (!msg) {
    std::printf("pthread_queue: malloc MSG_QUEUE failure!\n");
    Thread_ReportStarted(init_ok);
    return nullptr;
  }
  // Read-write keeps a writer on the pipe, so it never reports hang-up
  // between the daemon's wake-ups.
  int fifo_fd = -1;
  if (Fifo_Make(FIFO_DVR) == 0 && Fifo_Make(FIFO_NET) == 0)
    fifo_fd = open(Root_Path(FIFO_DVR).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo_fd < 0) {
    std::printf("pthread_queue: open FIFO_DVR failed, %s\n", std::strerror(errno));
    Thread_ReportStarted(init_ok);
    return nullptr;
  }
  Thread_ReportStarted(init_ok);
  if (Thread_WaitMainInit()) {
    int net_qid = Queue_CreateMsgQueue(IPC_KEY_PATH, QUEUE_KEY_NET);
    if (net_qid < 0) {
      std::printf("pthread_queue: create net queue error!\n");
    } else {
      std::printf("NetQueue_id =%d\n", net_qid);
      Queue_OpenLink(dvr_qid, net_qid);
      Queue_ServeWithSaves(fifo_fd, dvr_qid, msg.get());
      Queue_CloseLink();
    }
  }
  close(fifo_fd);
  return nullptr;
}
