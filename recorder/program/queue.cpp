// Link with the network daemon: the daemon's screen message and the table
// of message handlers (the queues, the wake-up FIFO and the command senders
// are the base's outbox, recorder/core/net_outbox.cpp). Entered by the queue
// thread, and by the save thread for a message that waited behind its
// sender's save. Every received
// length is checked against its type's minimum before a handler reads the
// data; passwords never pass through here.
#include "recorder/program/queue.h"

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

#include "common/dvr_config.h"
#include "common/ipc.h"
#include "common/print_limit.h"
#include "common/pthread_signal.h"
#include "common/sys_status_info.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "recorder/alarm/ptz.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/program/save_queue.h"
#include "recorder/settings/setup_exchange.h"
#include "recorder/core/state_thread.h"
#include "common/log_format.h"
#include "recorder/media/log.h"

namespace {
constexpr int INTERCOM_WAIT_MS = 2000;     // longest wait for the talk decoder to start or stop
constexpr int INTERCOM_POLL_MS = 1;

// A daemon log item as it arrives: level at 12, u16 kind at 13, payload from 15.
constexpr int NET_LOG_LEVEL_AT = 12;
constexpr int NET_LOG_TYPE_AT = 13;
constexpr int NET_LOG_PAYLOAD_AT = 15;

// Lines of the daemon's messages, which its connections cause at will
// (every login asks for the configuration): a minute's few, then a count.
PrintLimit g_print_queue_received{"messages from vigilnet received"};
PrintLimit g_print_queue_served{"messages from vigilnet served"};
PrintLimit g_print_queue_refused{"messages from vigilnet refused"};
PrintLimit g_print_queue_users{"user names of sessions listed"};
PrintLimit g_print_queue_talk{"talk starts and stops"};

std::mutex g_screen_mutex;                 // guards g_screen_msg
char g_screen_msg[NET_SCREEN_MSG_LEN + 1]; // writer: queue thread

// Sends a reply in the request's buffer (MsgID and MsgType as received).
int Reply(MSG_QUEUE *msg) {
  if (!Queue_SendInfo(msg, msg->Len + MSG_QUEUE_HEAD)) return 0;
  return Queue_NotifyNet(msg->MsgID);
}

template <typename T>
T DataAs(const MSG_QUEUE *msg) {
  T v{};
  std::memcpy(&v, msg->Data, sizeof v);
  return v;
}

// ---- Handlers: each sees a message whose Len holds its type's minimum ----
int OnWantSetup(MSG_QUEUE *msg) {
  uint32_t id = DataAs<uint32_t>(msg);
  static thread_local DVR_CONFIG cfg;
  uint32_t size = Setup_GetNetSetup(id, &cfg);
  if (size == 0) {
    PrintLimit_Printf(&g_print_queue_refused, 0, "%s: NET_WANT_SETUP, wrong SetupID=%u\n", "pthread_queue", id);
    return 0;
  }
  uint32_t len = (uint32_t)offsetof(DVR_CONFIG, Data) + size;
  std::memcpy(msg->Data, &cfg, len);
  msg->Len = (int32_t)len;
  explicit_bzero(&cfg, sizeof cfg);  // User and Net sections hold passwords
  return Reply(msg);
}

// A save is taken to be applied in turn (the save thread) and answered at
// once, taken or refused, so the daemon can tell its client.
int OnChangeConfig(MSG_QUEUE *msg) {
  const uint32_t taken = SaveQueue_Take(msg);
  explicit_bzero(msg->Data, sizeof msg->Data);  // User and Net sections hold passwords
  std::memcpy(msg->Data, &taken, sizeof taken);
  msg->Len = (int32_t)sizeof taken;
  return Reply(msg) && taken == NET_SAVE_TAKEN;
}

int OnWantStatus(MSG_QUEUE *msg) {
  SYS_STATUS_INFO info;
  Setup_GetSysStatus(&info);
  std::memcpy(msg->Data, &info, sizeof info);
  msg->Len = (int32_t)sizeof info;  // the reply says what it carries
  return Reply(msg);
}

int OnNetClose(MSG_QUEUE *) {
  std::printf("pthread_queue: network modules stopped\n");
  return 1;
}

int OnNetStart(MSG_QUEUE *msg) {
  if (msg->MsgID <= 0) {
    V_FAIL_LIMITED(&g_print_queue_refused, 0, "daemon main thread id %d: not a queue address\n", msg->MsgID);
    return 0;
  }
  Queue_SetNetMainThreadId(msg->MsgID);
  return 1;
}

int OnScreenMsg(MSG_QUEUE *msg) {
  std::lock_guard<std::mutex> lk(g_screen_mutex);
  size_t n = (size_t)msg->Len < (size_t)NET_SCREEN_MSG_LEN ? (size_t)msg->Len : NET_SCREEN_MSG_LEN;
  std::memcpy(g_screen_msg, msg->Data, n);
  g_screen_msg[n] = '\0';
  return 1;
}

int OnPtzCtrl(MSG_QUEUE *msg) {
  QueuePtzCtrl c = DataAs<QueuePtzCtrl>(msg);
  uint32_t channels = gp_state_thread->state_main.DevInfo.VideoInNum;
  if (c.Channel == 0 || c.Channel > channels) {
    V_FAIL_LIMITED(&g_print_queue_refused, 0, "PTZ channel %u: outside 1-%u, not relayed\n", c.Channel, channels);
    return 0;
  }
  return PTZ_control(c.Channel, c.Command, c.Param);
}

int OnCameraName(MSG_QUEUE *msg) {
  QueueCameraName c = DataAs<QueueCameraName>(msg);
  char name[sizeof c.Name + 1] = {};
  std::memcpy(name, c.Name, sizeof c.Name);
  return Setup_SetCameraName(c.Channel, name);
}

int OnKeyCtrl(MSG_QUEUE *msg) {
  PTHREAD_SIGNAL key{};
  key.start_id = PTHREAD_QUEUE;
  key.m_signal = SIGNAL_KEY;
  key.m_value = DataAs<uint32_t>(msg);
  if (!pthread_send_signal_nowait(&key, PTHREAD_MAIN, 0)) {
    PrintLimit_Printf(&g_print_queue_refused, 0, "queue send net key ctrl failure!\n");
    return 0;
  }
  return 1;
}

int OnSensorIn(MSG_QUEUE *msg) {
  uint32_t n = DataAs<uint32_t>(msg);
  uint32_t inputs = gp_state_thread->state_main.DevInfo.SensorInNum;
  if (n >= inputs || n >= 32) {
    V_FAIL_LIMITED(&g_print_queue_refused, 0, "alarm input %u: outside 0-%u, ignored\n", n, inputs ? inputs - 1 : 0);
    return 0;
  }
  gp_state_thread->state_warning.NetSensorIn.fetch_or(1u << n);
  return 1;
}

int OnSensorOut(MSG_QUEUE *msg) {
  QueueSensorOut o = DataAs<QueueSensorOut>(msg);
  uint32_t outputs = gp_state_thread->state_main.DevInfo.SensorOutNum;
  if (o.Output >= outputs || o.Output >= 32) {
    V_FAIL_LIMITED(&g_print_queue_refused, 0, "alarm output %u: outside 0-%u, ignored\n", o.Output,
                   outputs ? outputs - 1 : 0);
    return 0;
  }
  if (o.On)
    gp_state_thread->state_warning.NetAlarmOut.fetch_or(1u << o.Output);
  else
    gp_state_thread->state_warning.NetAlarmOut.fetch_and(~(1u << o.Output));
  return 1;
}

// The one place a daemon log item enters the system log: its level, kind and
// payload are taken; number, sizes and time are the writer's own.
int Queue_WriteNetLog(const uint8_t *item, int len) {
  LogItem in{};
  uint16_t type = 0;
  std::memcpy(&type, item + NET_LOG_TYPE_AT, sizeof type);
  in.Level = item[NET_LOG_LEVEL_AT];
  in.LogType = type;
  int payload = len > NET_LOG_PAYLOAD_AT ? len - NET_LOG_PAYLOAD_AT : 0;
  if (payload > (int)sizeof in.Buffer) payload = (int)sizeof in.Buffer;
  std::memcpy(in.Buffer, item + NET_LOG_PAYLOAD_AT, (size_t)payload);
  if (LogFormat_KindSize(type, in.Buffer, sizeof in.Buffer) == 0) {
    V_FAIL_LIMITED(&g_print_queue_refused, 0, "log item kind %u: unknown, not written\n", type);
    return 0;
  }
  return Log_LogPrint(&in);
}

int OnWriteLog(MSG_QUEUE *msg) { return Queue_WriteNetLog(msg->Data, msg->Len); }

int OnUserList(MSG_QUEUE *msg) {
  IntercomUserList list = DataAs<IntercomUserList>(msg);
  if (list.Count > INTERCOM_USERS_MAX) {
    V_FAIL_LIMITED(&g_print_queue_refused, 0, "user list count %u: more than %u, refused\n", list.Count,
                   INTERCOM_USERS_MAX);
    return 0;
  }
  Queue_SetNetUserList(list);
  for (uint32_t i = 0; i < list.Count; i++)
    PrintLimit_Printf(&g_print_queue_users, 0, "NetUserName=%.8s\n", list.UserName[i]);
  return 1;
}

int OnStartIntercom(MSG_QUEUE *) { return Queue_NetStartIntercom(); }
int OnStopIntercom(MSG_QUEUE *) { return Queue_NetStopIntercom(); }

// Handler table by MsgType: the least Len a message of the type must carry.
struct QueueHandler {
  const char *name;          // printed when the type arrives
  int min_len;               // data bytes a handler reads
  int (*fn)(MSG_QUEUE *);    // null: not handled
};
constexpr int LOG_ITEM_MIN = NET_LOG_PAYLOAD_AT;
constexpr QueueHandler kHandlers[QUEUE_MSG_TYPE_COUNT] = {
    {"NET_WANT_SETUP", 4, OnWantSetup},
    {"NET_CHANGE_CONFIG", (int)offsetof(DVR_CONFIG, Data), OnChangeConfig},
    {"NET_WANT_SYS_STATUS", 0, OnWantStatus},
    {"DVR_CMD_NET_CLOSE", 0, OnNetClose},
    {"DVR_CMD_NET_START", 0, OnNetStart},
    {nullptr, 0, nullptr},  // DVR_REQUEST_INTERCOM goes to the daemon only
    {nullptr, 0, nullptr},  // DVR_CMD_INTERCOM_STOP goes to the daemon only
    {"NET_SEND_SCREEN_MSG", 1, OnScreenMsg},
    {"NET_SEND_PTZ_CTRL", (int)sizeof(QueuePtzCtrl), OnPtzCtrl},
    {"NET_SEND_CAMERA_NAME", (int)sizeof(QueueCameraName), OnCameraName},
    {"NET_SEND_KEY_CTRL", 4, OnKeyCtrl},
    {"NET_SET_SENSORIN", 4, OnSensorIn},
    {"NET_SET_SENSOROUT", (int)sizeof(QueueSensorOut), OnSensorOut},
    {"NET_WRITE_LOG", LOG_ITEM_MIN, OnWriteLog},
    {nullptr, 0, nullptr},  // 14 unused
    {"NET_SEND_USER_LIST", (int)sizeof(IntercomUserList), OnUserList},
    {"NET_START_INTERCOM", 0, OnStartIntercom},
    {"NET_STOP_INTERCOM", 0, OnStopIntercom},
    {nullptr, 0, nullptr},  // DVR_NOTIFY_CLIENTS goes to the daemon only
};
}  // namespace

int Queue_NetStartIntercom() {
  PrintLimit_Printf(&g_print_queue_talk, 0, "enter Queue_NetStartIntercom\n");
  // A start while a relay runs restarts it, so its decoder channel is reset
  // and only one thread ever reads the talk FIFO.
  if (Thread_IntercomRunning()) {
    (void)Queue_NetStopIntercom();
    int64_t gone = Clock_MonoMs() + INTERCOM_WAIT_MS;
    while (Thread_IntercomRunning() && Clock_MonoMs() < gone) Clock_SleepMs(INTERCOM_POLL_MS);
  }
  if (!pthread_create_intercomDec())
    PrintLimit_Printf(&g_print_queue_talk, 0, "%s:%d:create intercomDec thread error\n", "Queue_NetStartIntercom",
                      __LINE__);
  std::atomic<uint8_t> &running = gp_state_thread->state_intercomdec.IntercomRunning;
  int64_t end = Clock_MonoMs() + INTERCOM_WAIT_MS;
  while (running.load() != 1 && Clock_MonoMs() < end) Clock_SleepMs(INTERCOM_POLL_MS);
  if (running.load() != 1) return 0;
  return Queue_SendCommand(NET_START_INTERCOM, nullptr, 0,
                           "Queue_StartIntercom(): malloc MSG_QUEUE failure!\n");
}

int Queue_NetStopIntercom() {
  PrintLimit_Printf(&g_print_queue_talk, 0, "enter Queue_NetStopIntercom\n");
  StateIntercomDec &ic = gp_state_thread->state_intercomdec;
  ic.IntercomStop.store(1);
  int64_t end = Clock_MonoMs() + INTERCOM_WAIT_MS;
  while (ic.IntercomRunning.load() != 0 && Clock_MonoMs() < end) Clock_SleepMs(INTERCOM_POLL_MS);
  if (ic.IntercomRunning.load() != 0) {
    PrintLimit_Printf(&g_print_queue_talk, 0, "Net stop intercom failed\n");
    return 0;
  }
  PrintLimit_Printf(&g_print_queue_talk, 0, "Net stop intercom success\n");
  return 1;
}

int Queue_GetNetScreenMsg(char *out, size_t size) {
  if (!out || size == 0) return 1;
  std::lock_guard<std::mutex> lk(g_screen_mutex);
  std::snprintf(out, size, "%s", g_screen_msg);
  return 1;
}

int Queue_HandleMessage(MSG_QUEUE *msg, int bytes) {
  PrintLimit_Printf(&g_print_queue_received, 0, "pMsgQueue->MsgID=%ld\n", (long)msg->MsgID);
  if (!MsgQueue_CheckReceived(msg, bytes)) {
    V_FAIL_LIMITED(&g_print_queue_refused, 0, "message of %d bytes, Len %d: malformed, dropped\n", bytes, msg->Len);
    return 0;
  }
  int type = msg->MsgType;
  if (type < 0 || type >= QUEUE_MSG_TYPE_COUNT || !kHandlers[type].fn) {
    PrintLimit_Printf(&g_print_queue_refused, 0, "pthread_queue: receive wrong MsgType from NET:%d\n", type);
    return 0;
  }
  const QueueHandler &h = kHandlers[type];
  PrintLimit_Printf(&g_print_queue_served, 0, "pthread_queue: %s\n", h.name);
  if (msg->Len < h.min_len) {
    V_FAIL_LIMITED(&g_print_queue_refused, 0, "%s: Len %d, needs %d, dropped\n", h.name, msg->Len, h.min_len);
    return 0;
  }
  return h.fn(msg);
}
