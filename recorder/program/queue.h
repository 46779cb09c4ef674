// Link with the network daemon vigilnet: the two System V queues, the
// wake-up FIFOs, the daemon's main thread id, the commands vigil sends, and
// the handlers of the daemon's messages. Entered by the queue thread
// (receiving and answering) and by any thread that sends a command (menus,
// system page). Never waits on the daemon longer than a send's retries.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/intercom_user_list.h"
#include "common/msg_queue.h"

constexpr int QUEUE_SEND_TRIES = 100;      // tries of a send on a full queue, 10 ms apart
constexpr int QUEUE_NOTIFY_WAIT_MS = 500;  // longest wait for room in /home/fifo_net
constexpr int NET_SCREEN_MSG_LEN = 1024;   // characters kept of a screen message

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
// Handlers of the daemon's talk start and stop. Result 1 done, 0 not.
int Queue_NetStartIntercom();
int Queue_NetStopIntercom();
// Copy of the daemon's logged-in user list. Result 1.
int Queue_GetNetUserList(IntercomUserList *out);
// Copy of the last screen message from the daemon (NUL-terminated,
// at most NET_SCREEN_MSG_LEN characters). Result 1.
int Queue_GetNetScreenMsg(char *out, size_t size);
// Status notices to the daemon's clients: none are passed on. Result 1.
int Queue_SendStatus(const void *msg, int size);
// The daemon's main thread id, -1 before it announced itself.
int32_t Queue_NetMainThreadId();

// Handles one received message (bytes = what arrived after MsgID): checks
// its length for its type, runs the type's handler and sends its reply.
// Result 1 handled, 0 refused or unknown.
int Queue_HandleMessage(MSG_QUEUE *msg, int bytes);
