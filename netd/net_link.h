// The daemon's side of the link with vigil: requests with replies on the
// DVR and NET queues (configuration change among them), the wake-up of vigil
// through /home/fifo_dvr, and the one-way senders (screen text, PTZ, camera name,
// keys, alarm inputs and outputs, log items, the user list). Entered by
// every thread; each caller brings its own MSG_QUEUE buffer and its own
// thread id as the address. Never logs a password: log items carry names only.
#pragma once
#include <cstdint>

#include "common/dvr_config.h"
#include "common/log_format.h"
#include "common/msg_queue.h"
#include "common/sys_status_info.h"
#include "netd/net_fail_log.h"

constexpr int NET_QUEUE_TRIES = 100;       // tries of a send to a full queue
constexpr int NET_NOTIFY_WAIT_MS = 500;    // longest wait for room in /home/fifo_dvr
// Longest wait for the reply of a vigil that took the wake-up: a running
// vigil on a busy machine may answer seconds late, and a login or request
// must not fail for it. Without a reader of the wake-up the wait is
// NET_REPLY_UNWOKEN_MS. The reply is taken as soon as vigil's wake-up of
// the daemon is read (pthread_netwake.h), not at a poll.
constexpr int NET_REPLY_WAIT_MS = 10000;
constexpr int NET_REPLY_UNWOKEN_MS = 1000;

// Puts msg (size bytes after MsgID) on a queue; a full queue is retried.
int Netmain_SendInfo(int qid, const MSG_QUEUE *msg, int size);
// Writes the int 1 into /home/fifo_dvr (opened once, kept open). 1 / 0.
int NetSys_NotifyDVR();
// Sends the prepared request, wakes vigil and takes the reply of the same
// MsgID and MsgType into msg (NET_REPLY_UNWOKEN_MS at most when vigil could
// not be woken, NET_REPLY_WAIT_MS when it was); a late reply of another type to
// the same thread is dropped. 1 when a sound reply arrived.
int NetSys_GetInfo(MSG_QUEUE *msg);
// NET_WANT_SETUP: reply (SetupID + section) stays in msg->Data.
int NetSys_GetSetup(int32_t thread_id, MSG_QUEUE *msg, int32_t setup_id);
// Copies SetupID and the section of the wanted id out of a reply. 1 / 0.
int NetSys_GetDvrConf(DVR_CONFIG *out, const MSG_QUEUE *reply, int32_t setup_id);
// Gets the whole DVRSETUP (ALL_PARAM_CMD) into out. 1 / 0.
int NetSys_GetWholeSetup(int32_t thread_id, MSG_QUEUE *msg, DVRSETUP *out);
// NET_WANT_SYS_STATUS into out. 1 / 0.
int NetSys_GetSysStatus(int32_t thread_id, MSG_QUEUE *msg, SYS_STATUS_INFO *out);

// NET_CHANGE_CONFIG: hands a section save to vigil, which answers at once
// whether it took it (it applies the saves it took in turn). 1 taken; 0 not
// queued, not answered or refused for want of room.
int NetSys_ParamChange(int32_t thread_id, MSG_QUEUE *msg, const DVR_CONFIG *cfg);

// One-way senders: 1 queued and vigil woken, 0 otherwise.
int NetSys_PrintMsg(int32_t thread_id, MSG_QUEUE *msg, const char *text);
int NetSys_PTZcontrol(int32_t thread_id, MSG_QUEUE *msg, const QueuePtzCtrl *ctrl);
int NetSys_SetCamName(int32_t thread_id, MSG_QUEUE *msg, const QueueCameraName *name);
int NetSys_SendKey(int32_t thread_id, MSG_QUEUE *msg, uint32_t key_code);
int NetSys_SetWarnIn(int32_t thread_id, MSG_QUEUE *msg, uint32_t value);
int NetSys_SetWarnOut(int32_t thread_id, MSG_QUEUE *msg, const QueueSensorOut *out);
// NET_WRITE_LOG: a LogItem with the level (1 unless given), the kind and
// the payload from byte 15.
int NetSys_WriteLog(int32_t thread_id, MSG_QUEUE *msg, uint16_t log_type, const void *payload, uint32_t len,
                    uint8_t level = LOG_LEVEL_INFO);
// Log item 70 / 71 {IPv4 address, 8-byte user name, slot}.
int NetSys_WriteConnectLog(int32_t thread_id, MSG_QUEUE *msg, uint16_t log_type, uint32_t ip,
                           const char *name, uint8_t slot);
// Log item 71 of failed logins {address, the last user name, no slot, the
// count}, Level 3.
int NetSys_WriteFailLog(int32_t thread_id, MSG_QUEUE *msg, const NetFailItem &fail);
// NET_SEND_USER_LIST from the in-use slots (MsgID = the netsys listener).
int NetSys_UpdateUserList(MSG_QUEUE *msg);
// Removes, without waiting, every message addressed to id from queue qid.
void NetSys_DrainQueue(int qid, int32_t id);
