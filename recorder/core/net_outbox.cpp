// The outbox to the network daemon (recorder/core/net_outbox.h).
#include "recorder/core/net_outbox.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "common/ipc.h"
#include "common/print_limit.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"

namespace {
// Hands a command to the daemon in two steps: the message goes into the System V queue, then its
// MsgID goes through the FIFO as the wake-up. Queue ids and the thread id are atomics that any
// thread may read, while the user list and the FIFO descriptor each have their own mutex. Sends
// have a queue to go to only between Queue_OpenLink and Queue_CloseLink; the FIFO is opened by the
// first notification that needs it.
constexpr int QUEUE_MODE = 0600;           // owner only: both programs run as one user

std::atomic<int> g_dvr_qid{-1};            // queue from the daemon
std::atomic<int> g_net_qid{-1};            // queue to the daemon
std::atomic<int32_t> g_net_main_id{-1};    // daemon's main thread, -1 until announced
std::mutex g_fifo_mutex;                   // guards g_fifo_net_fd
int g_fifo_net_fd = -1;                    // write end of /home/fifo_net, -1 until opened

std::mutex g_user_list_mutex;              // guards g_user_list
IntercomUserList g_user_list{};            // writer: queue thread

// Replies to the daemon, one a request its connections make at will: a
// minute's few lines, then a count.
PrintLimit g_print_sent{"messages to vigilnet sent"};
PrintLimit g_print_send_failed{"messages to vigilnet not sent"};

// The nothrow form turns a failed allocation into null, which Queue_SendCommand tests before it
// fills anything in.
std::unique_ptr<MSG_QUEUE> NewMsg() { return std::unique_ptr<MSG_QUEUE>(new (std::nothrow) MSG_QUEUE{}); }
}  // namespace

// The length is not checked against the size of Data, so callers must keep len within it; with len
// 0, data may be null.
int Queue_SendCommand(int32_t type, const void *data, int len, const char *alloc_fail) {
  std::unique_ptr<MSG_QUEUE> msg = NewMsg();
  if (!msg) {
    std::printf("%s", alloc_fail);
    return 0;
  }
  msg->MsgID = g_net_main_id.load();
  msg->MsgType = type;
  msg->Len = len;
  if (len > 0) std::memcpy(msg->Data, data, (size_t)len);
  // Queued before the wake-up, so a daemon that reacts to the FIFO finds the message already
  // there. If only the notification fails, the result is 0 although the message stays queued; a
  // caller that repeats the command then queues it twice.
  if (!Queue_SendInfo(msg.get(), len + MSG_QUEUE_HEAD)) return 0;
  return Queue_NotifyNet(msg->MsgID);
}

void Queue_SetNetMainThreadId(int32_t id) { g_net_main_id.store(id); }

void Queue_SetNetUserList(const IntercomUserList &list) {
  std::lock_guard<std::mutex> lk(g_user_list_mutex);
  g_user_list = list;
}

int Queue_CreateMsgQueue(const char *path, int id) {
  key_t key = Ipc_Key(path, id & 0xff);
  if (key == -1) return -1;
  // Without IPC_EXCL an existing queue with this key is opened as it is, including messages still
  // waiting in it.
  return msgget(key, IPC_CREAT | QUEUE_MODE);
}

int Queue_RemoveMsgQueues() {
  const int dvr = MsgQueue_Remove(QUEUE_KEY_DVR);
  // Both removals run before the results are combined; joining the calls themselves with && would
  // leave the second queue in place when the first fails.
  const int net = MsgQueue_Remove(QUEUE_KEY_NET);
  return dvr && net;
}

void Queue_OpenLink(int dvr_qid, int net_qid) {
  g_dvr_qid.store(dvr_qid);
  g_net_qid.store(net_qid);
}

void Queue_CloseLink() {
  g_dvr_qid.store(-1);
  g_net_qid.store(-1);
  g_net_main_id.store(-1);
  {
    // The inner block releases the list lock before the FIFO lock is taken, so the two are never
    // held together and no lock order arises.
    std::lock_guard<std::mutex> users(g_user_list_mutex);  // no daemon, no logged-in users
    g_user_list = IntercomUserList{};
  }
  std::lock_guard<std::mutex> lk(g_fifo_mutex);
  if (g_fifo_net_fd >= 0) close(g_fifo_net_fd);
  g_fifo_net_fd = -1;
}

int32_t Queue_NetMainThreadId() { return g_net_main_id.load(); }

int Queue_SendInfo(const MSG_QUEUE *msg, int size) {
  PrintLimit_Printf(&g_print_sent, 0, "Queue_SendInfo(),pMsgQueue->MsgID=%d\n", msg->MsgID);
  if (!MsgQueue_Send(g_net_qid.load(), msg, size, QUEUE_SEND_TRIES)) {
    PrintLimit_Printf(&g_print_send_failed, 0, "Queue_SendInfo(), send message into queue failed\n");
    return 0;
  }
  return 1;
}

// The lock is held through the write and its wait for room, so a second notifier may be delayed by
// the first. It also keeps Queue_CloseLink from closing the descriptor in mid-write.
int Queue_NotifyNet(int32_t msg_id) {
  std::lock_guard<std::mutex> lk(g_fifo_mutex);
  if (g_fifo_net_fd < 0) {
    std::string path = Root_Path(FIFO_NET);
    g_fifo_net_fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (g_fifo_net_fd < 0) return 0;  // no reader yet: tried again next time
  }
  if (Fifo_WriteWord(g_fifo_net_fd, msg_id, QUEUE_NOTIFY_WAIT_MS) == 1) return 1;
  // The reader may have gone; open afresh next time.
  close(g_fifo_net_fd);
  g_fifo_net_fd = -1;
  return 0;
}

int Queue_StartNet() {
  std::printf("Queue_StartNet()\n");
  return Queue_SendCommand(DVR_CMD_NET_START, nullptr, 0, "Queue_StartNet(): malloc MSG_QUEUE failure!\n");
}

int Queue_StopNet() {
  std::printf("Queue_StopNet()\n");
  return Queue_SendCommand(DVR_CMD_NET_CLOSE, nullptr, 0, "Queue_StopNet(): malloc MSG_QUEUE failure!\n");
}

int Queue_DvrRequestIntercom(const char name[8]) {
  if (gp_state_thread->state_intercomdec.IntercomRunning.load() == 1) return 0;
  std::printf("enter Queue_DvrRequestIntercom()\n");
  char copy[INTERCOM_NAME_LEN] = {};
  // The name may come without a NUL: strnlen stops at the buffer size, and shorter names stay
  // zero-padded. With 8 bytes, "admin" copies 5 and leaves 3 zeros, while an 8-letter name fills
  // the buffer with no terminator.
  if (name) std::memcpy(copy, name, strnlen(name, sizeof copy));
  return Queue_SendCommand(DVR_REQUEST_INTERCOM, copy, sizeof copy,
                           "Queue_StartIntercom(): malloc MSG_QUEUE failure!\n");
}

int Queue_DvrStopIntercom(const char name[8]) {
  std::printf("enter Queue_DvrStopIntercom()\n");
  char copy[INTERCOM_NAME_LEN] = {};
  if (name) std::memcpy(copy, name, strnlen(name, sizeof copy));
  return Queue_SendCommand(DVR_CMD_INTERCOM_STOP, copy, sizeof copy,
                           "Queue_StopIntercom(): malloc MSG_QUEUE failure!\n");
}

int Queue_GetNetUserList(IntercomUserList *out) {
  std::lock_guard<std::mutex> lk(g_user_list_mutex);
  *out = g_user_list;
  return 1;
}

int Queue_SendStatus(const void *, int) { return 1; }
