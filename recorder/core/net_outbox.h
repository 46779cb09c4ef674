// The outbox to the network daemon vigilnet: the two System V queues, the
// wake-up FIFO, the daemon's main thread id and its logged-in user list as
// the queue thread last heard them, and the commands vigil sends (network
// start and stop, talk requests, status notices). Entered by the queue
// thread and by any thread that sends a command (menus, settings, alarm
// manager). Never waits on the daemon longer than a send's retries.
#pragma once
#include <cstdint>

#include "common/intercom_user_list.h"
#include "common/msg_queue.h"

constexpr int QUEUE_SEND_TRIES = 100;      // tries of a send on a full queue, 10 ms apart
constexpr int QUEUE_NOTIFY_WAIT_MS = 500;  // longest wait for room in /home/fifo_net

// msgget(ftok(<root>path, id & 0xff), IPC_CREAT | 0600). Result the queue id, -1.
int Queue_CreateMsgQueue(const char *path, int id);
// Removes both queues of the link from the system (orderly stop of vigil).
// Result 1, 0 when one was refused (message printed).
int Queue_RemoveMsgQueues();
// Queues the link uses from now on (set by the queue thread once both
// exist); Queue_CloseLink forgets them, closes /home/fifo_net and forgets
// the daemon's main thread id and its user list.
void Queue_OpenLink(int dvr_qid, int net_qid);
void Queue_CloseLink();
// Puts msg (size = Len + 8) on the daemon's queue. Result 1 sent, 0 not.
[[nodiscard]] int Queue_SendInfo(const MSG_QUEUE *msg, int size);
// Writes the 4-byte MsgID into /home/fifo_net. Result 1 all written, 0 not.
int Queue_NotifyNet(int32_t msg_id);
// Start / stop the daemon's network modules. Result 1 sent and notified.
int Queue_StartNet();
int Queue_StopNet();
// Talk requests to the daemon for a user name (8 bytes, bounded copy).
// Request: 0 at once while talk runs. Result 1 sent and notified.
int Queue_DvrRequestIntercom(const char name[8]);
int Queue_DvrStopIntercom(const char name[8]);
// Copy of the daemon's logged-in user list. Result 1.
int Queue_GetNetUserList(IntercomUserList *out);
// Status notices to the daemon's clients: none are passed on. Result 1.
int Queue_SendStatus(const void *msg, int size);
// The daemon's main thread id, -1 before it announced itself.
int32_t Queue_NetMainThreadId();
// Sends a data-less or short command (len bytes of data) to the daemon's
// main thread and wakes it; alloc_fail is printed when no message can be
// had. Result 1 sent and notified.
int Queue_SendCommand(int32_t type, const void *data, int len, const char *alloc_fail);
// What the queue thread heard: the daemon's main thread id, its user list.
void Queue_SetNetMainThreadId(int32_t id);
void Queue_SetNetUserList(const IntercomUserList &list);
