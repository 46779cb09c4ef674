// The daemon's side of the vigil link (see net_link.h). Entered by every
// thread; the /home/fifo_dvr descriptor is shared under a mutex, everything
// else is the caller's buffer. Never prints section bytes (the User section
// holds passwords).
#include "netd/net_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/intercom_user_list.h"
#include "common/log_format.h"
#include "common/net_msg.h"
#include "common/print_limit.h"
#include "base/vlog.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "netd/pthread_netwake.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace {
// Failed exchanges with vigil, which every connection can cause: a minute's few, then a count.
PrintLimit g_print_link{"exchanges with vigil failed"};

std::mutex g_fifo_dvr_mutex;  // guards g_fifo_dvr_fd
int g_fifo_dvr_fd = -1;       // write end of /home/fifo_dvr, -1 until opened

// Fills and queues a one-way message, then wakes vigil.
int SendOneWay(int32_t thread_id, MSG_QUEUE *msg, int32_t type, const void *data, int len,
               const char *notify_fail) {
  std::memset(msg, 0, sizeof *msg);
  msg->MsgID = thread_id;
  msg->MsgType = type;
  msg->Len = len;
  if (len > 0) std::memcpy(msg->Data, data, (size_t)len);
  // The size handed to the queue is the payload plus the header part after MsgID, so a 4-byte key
  // code goes out as 4 + MSG_QUEUE_HEAD.
  if (!MsgQueue_Send(gp_net_state->dvr_msqid, msg, len + MSG_QUEUE_HEAD, NET_QUEUE_TRIES)) {
    // Nothing was queued, so there is nothing to wake vigil for.
    return 0;
  }
  if (!NetSys_NotifyDVR()) {
    PrintLimit_Printf(&g_print_link, 0, "%s", notify_fail);
    // The message stays on the queue here: 0 means vigil was not told, not that the message was
    // withdrawn. A caller that sends again may queue it twice.
    return 0;
  }
  return 1;
}
}  // namespace

int Netmain_SendInfo(int qid, const MSG_QUEUE *msg, int size) {
  if (MsgQueue_Send(qid, msg, size, NET_QUEUE_TRIES)) return 1;
  PrintLimit_Printf(&g_print_link, 0, "Netmain_SendInfo(), send message into queue failed\n");
  return 0;
}

int NetSys_NotifyDVR() {
  // Held through the write as well, so no thread can close the descriptor while another is using
  // it. Other callers may therefore wait while one of them waits for room in the FIFO.
  std::lock_guard<std::mutex> lk(g_fifo_dvr_mutex);
  // A descriptor kept from an earlier vigil may have lost its reader: one
  // fresh open is tried before the wake-up counts as failed.
  for (int attempt = 0; attempt < 2; attempt++) {
    // Tells a kept descriptor from one opened in this pass. A kept one that fails is closed and
    // the second pass opens anew; a fresh one that fails ends the call, as opening again at once
    // would gain nothing.
    bool fresh = g_fifo_dvr_fd < 0;
    if (fresh) {
      // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it open for
      // reading, instead of blocking with the mutex held.
      g_fifo_dvr_fd = open(Root_Path(FIFO_DVR).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (g_fifo_dvr_fd < 0) return 0;
    }
    if (Fifo_WriteWord(g_fifo_dvr_fd, 1, NET_NOTIFY_WAIT_MS) == 1) return 1;
    close(g_fifo_dvr_fd);
    // Reset with the close, so the next pass or the next caller opens again rather than writing to
    // a closed number.
    g_fifo_dvr_fd = -1;
    if (fresh) return 0;
  }
  return 0;
}

int NetSys_GetInfo(MSG_QUEUE *msg) {
  // Kept aside because the reply is received into the same buffer and overwrites both fields.
  const int32_t id = msg->MsgID, type = msg->MsgType;
  if (!MsgQueue_Send(gp_net_state->dvr_msqid, msg, msg->Len + MSG_QUEUE_HEAD, NET_QUEUE_TRIES)) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_GetInfo(), send message into queue failed,errno=%s\n",
                      std::strerror(errno));
    return 0;
  }
  const bool woken = NetSys_NotifyDVR() == 1;
  if (!woken) PrintLimit_Printf(&g_print_link, 0, "NetSys_GetInfo(), notify DVR failed\n");
  // A failed wake-up does not end the exchange, since the request is already queued; it only
  // shortens the wait from 10000 ms to 1000 ms. The end is fixed once, so dropped late replies do
  // not extend it.
  const int64_t end = Clock_MonoMs() + (woken ? NET_REPLY_WAIT_MS : NET_REPLY_UNWOKEN_MS);
  // The queue is looked at again as soon as vigil's wake-up is read.
  for (;;) {
    // Must be read before looking at the queue. A wake-up that arrives between an empty look and
    // the wait then counts as newer than seen, so the wait does not sleep through it.
    const uint64_t seen = NetWake_Seen();
    // Asks only for messages addressed to this thread's id, so threads waiting on the same queue
    // do not take each other's replies.
    int got = MsgQueue_Receive(gp_net_state->net_msqid, msg, id);
    if (got > 0) {
      if (!MsgQueue_CheckReceived(msg, got)) {
        V_FAIL("reply to %d: malformed, dropped\n", id);
        return 0;
      }
      if (msg->MsgType == type) return 1;
      // The late answer of an earlier request of this thread: not this one's.
      V_FAIL("reply to %d: type %d while %d is awaited, dropped\n", id, msg->MsgType, type);
      // The dropped reply overwrote the request's fields; they are put back before the next look
      // at the queue.
      msg->MsgID = id;
      msg->MsgType = type;
      continue;
    }
    // A negative result is a queue error and ends the wait at once; an empty queue ends it only
    // when no wake-up comes before the end.
    if (got < 0 || !NetWake_WaitAfter(seen, end)) break;
  }
  PrintLimit_Printf(&g_print_link, 0, "NetSys_GetInfo: recv message from queue failed,errno=%s\n",
                    std::strerror(errno));
  return 0;
}

int NetSys_GetSetup(int32_t thread_id, MSG_QUEUE *msg, int32_t setup_id) {
  std::memset(msg, 0, sizeof *msg);
  msg->MsgID = thread_id;
  msg->MsgType = NET_WANT_SETUP;
  msg->Len = 4;
  // The request's payload is just the wanted section id. The reply lands in the same buffer, with
  // its own id in these 4 bytes and the section behind them.
  std::memcpy(msg->Data, &setup_id, 4);
  if (!NetSys_GetInfo(msg)) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_GetSetup() get queue message failed\n");
    return 0;
  }
  if (msg->MsgType != NET_WANT_SETUP) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_GetSetup(): get wrong message from queue\n");
    return 0;
  }
  return 1;
}

int NetSys_GetDvrConf(DVR_CONFIG *out, const MSG_QUEUE *reply, int32_t setup_id) {
  uint32_t got = 0;
  std::memcpy(&got, reply->Data, 4);
  // Set before any check, so out->SetupID changes even when the call returns 0; out->Data is
  // written only on success.
  out->SetupID = got;
  // The size comes from the id in the reply, and 0 marks an id with no section.
  uint32_t size = DvrConfig_SectionSize(got);
  if (size == 0) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_GetDvrConf(),wrong SetupID=%u\n", got);
    return 0;
  }
  // NetSys_GetInfo matches replies by type alone, so a late answer about another section gets
  // through it and is caught here.
  if ((int32_t)got != setup_id) {
    PrintLimit_Printf(&g_print_link, 0, "get the wrong config from msg queue,want SetupID=%d, get SetupID=%u\n",
                      setup_id, got);
    return 0;
  }
  // Len counts the id word too: a section of 100 bytes needs a reply of at least 104. Without this
  // test, bytes the reply never carried would be copied as configuration.
  if (reply->Len < (int)(4 + size)) {
    V_FAIL("SetupID %u: reply of %d bytes holds no %u-byte section\n", got, reply->Len, size);
    return 0;
  }
  std::memcpy(out->Data, reply->Data + 4, size);
  return 1;
}

int NetSys_GetWholeSetup(int32_t thread_id, MSG_QUEUE *msg, DVRSETUP *out) {
  if (!NetSys_GetSetup(thread_id, msg, ALL_PARAM_CMD)) return 0;
  // One per thread, so concurrent callers do not share it. It outlives the call, which is why it
  // is wiped below.
  static thread_local DVR_CONFIG cfg;
  int ok = NetSys_GetDvrConf(&cfg, msg, ALL_PARAM_CMD);
  // On failure out keeps what it held before.
  if (ok) std::memcpy(out, cfg.Data, sizeof *out);
  // Wiped whether or not the section was accepted; explicit_bzero is not optimized away as a plain
  // memset before a return could be. Afterwards the setup exists only in out, which the caller
  // must look after.
  explicit_bzero(&cfg, sizeof cfg);
  explicit_bzero(msg->Data, sizeof msg->Data);  // the copy holds passwords
  return ok;
}

int NetSys_GetSysStatus(int32_t thread_id, MSG_QUEUE *msg, SYS_STATUS_INFO *out) {
  std::memset(msg, 0, sizeof *msg);
  msg->MsgID = thread_id;
  msg->MsgType = NET_WANT_SYS_STATUS;
  msg->Len = 0;
  if (!NetSys_GetInfo(msg)) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_GetSysStatus(): send queue massage failed\n");
    return 0;
  }
  // A longer reply is accepted and only its leading sizeof *out bytes are used; a shorter one is
  // refused before the copy.
  if (msg->MsgType != NET_WANT_SYS_STATUS || msg->Len < (int)sizeof *out) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_GetSysStatus(): get wrong massage from queue\n");
    return 0;
  }
  std::memcpy(out, msg->Data, sizeof *out);
  return 1;
}

int NetSys_ParamChange(int32_t thread_id, MSG_QUEUE *msg, const DVR_CONFIG *cfg) {
  std::memset(msg, 0, sizeof *msg);
  msg->MsgID = thread_id;
  msg->MsgType = NET_CHANGE_CONFIG;
  msg->Len = (int32_t)sizeof *cfg;
  std::memcpy(msg->Data, cfg, sizeof *cfg);
  const int answered = NetSys_GetInfo(msg);
  // The verdict is the first word of the reply and has to be read before the wipe below clears it.
  // No answer counts as a refusal.
  const uint32_t taken = answered ? (uint32_t)MsgQueue_DataWord(*msg, 0) : NET_SAVE_REFUSED;
  explicit_bzero(msg->Data, sizeof *cfg);  // an unsent request still holds the section (passwords)
  if (!answered) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_ParamChange(): send message into queue failed\n");
    return 0;
  }
  if (taken != NET_SAVE_TAKEN) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_ParamChange(): vigil has no room for the save, refused\n");
    return 0;
  }
  return 1;
}

int NetSys_PrintMsg(int32_t thread_id, MSG_QUEUE *msg, const char *text) {
  // Longer text is cut to leave room for the NUL. For "OK" n is 2 and 3 bytes are sent, the last
  // being the zero already in buf.
  size_t n = strnlen(text, NET_SCREEN_TEXT_SIZE - 1);
  char buf[NET_SCREEN_TEXT_SIZE] = {};
  std::memcpy(buf, text, n);
  return SendOneWay(thread_id, msg, NET_SEND_SCREEN_MSG, buf, (int)n + 1,
                    "NetSys_PrintMsg(), notify DVR failed\n");
}

int NetSys_PTZcontrol(int32_t thread_id, MSG_QUEUE *msg, const QueuePtzCtrl *ctrl) {
  return SendOneWay(thread_id, msg, NET_SEND_PTZ_CTRL, ctrl, (int)sizeof *ctrl,
                    "NetSys_PTZcontrol(), notify DVR failed\n");
}

int NetSys_SetCamName(int32_t thread_id, MSG_QUEUE *msg, const QueueCameraName *name) {
  return SendOneWay(thread_id, msg, NET_SEND_CAMERA_NAME, name, (int)sizeof *name,
                    "NetSys_SetCamName(), notify DVR failed\n");
}

int NetSys_SendKey(int32_t thread_id, MSG_QUEUE *msg, uint32_t key_code) {
  // The address of a parameter is enough here, as SendOneWay copies the bytes into msg before it
  // returns.
  return SendOneWay(thread_id, msg, NET_SEND_KEY_CTRL, &key_code, 4,
                    "NetSys_SendKey(), notify DVR failed\n");
}

int NetSys_SetWarnIn(int32_t thread_id, MSG_QUEUE *msg, uint32_t value) {
  return SendOneWay(thread_id, msg, NET_SET_SENSORIN, &value, 4,
                    "NetSys_SetWarnIn(), notify DVR failed\n");
}

int NetSys_SetWarnOut(int32_t thread_id, MSG_QUEUE *msg, const QueueSensorOut *out) {
  return SendOneWay(thread_id, msg, NET_SET_SENSOROUT, out, (int)sizeof *out,
                    "NetSys_SetWarnOut(), notify DVR failed\n");
}

int NetSys_WriteLog(int32_t thread_id, MSG_QUEUE *msg, uint16_t log_type, const void *payload, uint32_t len,
                    uint8_t level) {
  LogItem item;
  std::memset(&item, 0, sizeof item);
  item.Level = level;
  item.LogType = log_type;
  // A longer payload is cut without notice. A shorter one leaves zeros behind it, and the item is
  // sent at full size either way.
  if (len > sizeof item.Buffer) len = sizeof item.Buffer;
  std::memcpy(item.Buffer, payload, len);
  return SendOneWay(thread_id, msg, NET_WRITE_LOG, &item, (int)sizeof item,
                    "NetSys_WriteLog(), notify DVR failed\n");
}

namespace {
LogNetPayload NetPayload(uint32_t ip, const char *name, uint8_t slot) {
  LogNetPayload p{};
  std::memcpy(p.Address, &ip, sizeof p.Address);  // network order: first octet first
  // A name that fills the field is stored without a NUL, so readers of the payload must bound it
  // by the field size.
  std::memcpy(p.UserName, name, strnlen(name, sizeof p.UserName));
  p.Slot = slot;
  return p;
}
}  // namespace

int NetSys_WriteConnectLog(int32_t thread_id, MSG_QUEUE *msg, uint16_t log_type, uint32_t ip,
                           const char *name, uint8_t slot) {
  const LogNetPayload p = NetPayload(ip, name, slot);
  return NetSys_WriteLog(thread_id, msg, log_type, &p, sizeof p);
}

int NetSys_WriteFailLog(int32_t thread_id, MSG_QUEUE *msg, const NetFailItem &fail) {
  // One byte longer than the field and zero-filled, so the name ends in a NUL even when fail.name
  // uses all its bytes.
  char name[sizeof fail.name + 1] = {};
  std::memcpy(name, fail.name, sizeof fail.name);
  LogNetPayload p = NetPayload(fail.ip, name, LOG_NET_SLOT_NONE);
  // Stops at the top of the 16-bit field: 70000 failures are logged as 65535, where a plain cast
  // would give 4464.
  p.Count = fail.count > UINT16_MAX ? UINT16_MAX : (uint16_t)fail.count;
  return NetSys_WriteLog(thread_id, msg, LOG_NET_DISCONNECT, &p, sizeof p, LOG_LEVEL_ALARM);
}

int NetSys_UpdateUserList(MSG_QUEUE *msg) {
  IntercomUserList list{};
  for (int i = 0; i < NET_USER_SLOTS; i++) {
    // Each slot is locked only while it is read, so in_use and the name belong together, but the
    // list as a whole is no snapshot of one instant.
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[i]);
    const NetUser &u = gp_net_state->users[i];
    if (!u.in_use.load()) continue;
    // Names are packed without gaps: with slots 0 and 3 in use they become entries 0 and 1.
    // UserName needs room for NET_USER_SLOTS names.
    std::memcpy(list.UserName[list.Count], u.UserName, strnlen(u.UserName, INTERCOM_NAME_LEN));
    list.Count++;
  }
  std::memset(msg, 0, sizeof *msg);
  msg->MsgID = NetModule_Get(NET_MODULE_NETSYS).thread_id.load();
  // Without a usable listener thread id, the main thread's id is the address instead.
  if (msg->MsgID <= 0) msg->MsgID = gp_net_state->main_thread_id;
  msg->MsgType = NET_SEND_USER_LIST;
  msg->Len = (int)sizeof list;
  std::memcpy(msg->Data, &list, sizeof list);
  if (!MsgQueue_Send(gp_net_state->dvr_msqid, msg, msg->Len + MSG_QUEUE_HEAD, NET_QUEUE_TRIES)) {
    PrintLimit_Printf(&g_print_link, 0, "NetSys_UpdateUserList(), send message into queue failed\n");
    return 0;
  }
  (void)NetSys_NotifyDVR();
  // Queued is enough for success here, even if the wake-up failed, unlike the senders that go
  // through SendOneWay.
  return 1;
}

void NetSys_DrainQueue(int qid, int32_t id) {
  static thread_local MSG_QUEUE m;
  // Ends at the first result that is not positive, so a queue error stops the loop just as an
  // empty queue does.
  while (MsgQueue_Receive(qid, &m, id) > 0) {
  }
}
