// Session thread (NetSys_RecvMessageThread) and the command handlers:
// configuration, status, PTZ, camera names, alarm inputs and outputs, screen
// messages, heart beats, session close and device information; the record
// database, log and remote-play requests are checked for their right and
// answered as unavailable. Entered by one session thread per slot. Handlers
// read requests only through the bounded codec; bytes past TotalSize are
// cleared before dispatch. Never prints section bytes or passwords.
#include "netd/netsys_session.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/log_format.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/net_view_info.h"
#include "common/vlog.h"
#include "netd/net_link.h"
#include "netd/net_module.h"
#include "netd/sysnet.h"

namespace {
constexpr uint32_t REPLY_CAP = NET_MSG_MAX_TO_CLIENT;
// Largest window of a request any handler reads: the head, a DVR_CONFIG, the end code.
constexpr uint32_t REQUEST_WINDOW = NET_MSG_HEAD_SIZE + sizeof(DVR_CONFIG) + END_CODE_SIZE;

// What a session thread carries.
struct Session {
  int slot = 0;
  int32_t id = 0;                    // queue address
  int fd = -1;
  uint8_t user_id = 0;
  MSG_QUEUE *msg = nullptr;          // exchanges with vigil
  DVRSETUP *setup = nullptr;         // own configuration copy
  uint8_t *reply = nullptr;          // reply buffer (REPLY_CAP)
  bool setup_loaded = false;
};

NetModuleState &Netsys() { return NetModule_Get(NET_MODULE_NETSYS); }

NetWait SessionWait(const Session &s) {
  return NetWait_Session(&Netsys().stop, &gp_net_state->users[s.slot].in_use);
}

int SendReply(const Session &s, uint32_t total) {
  if (total == 0) return 0;
  NetWait w = SessionWait(s);
  if (Net_SendAll(s.fd, s.reply, total, 0, &w) != (long)total) {
    std::printf("NetSys_SendCommonMsg():Send error !\n");
    return 0;
  }
  return 1;
}

int SendWord(const Session &s, int32_t type, uint32_t value) {
  return SendReply(s, NetMsg_Build(s.reply, REPLY_CAP, NET_DIR_TO_CLIENT, type, s.slot, &value, 4));
}

// Right check of a handler: 1 granted; else NO_RIGHT carrying the request's type.
int HasRight(const Session &s, int kind, int32_t type) {
  if (NetSys_GetUserRight(*s.setup, s.user_id, kind) != 0) return 1;
  (void)SendWord(s, NO_RIGHT, (uint32_t)type);
  return 0;
}

uint8_t CachedVideoInputs() {
  std::lock_guard<std::mutex> lk(gp_net_state->cache_mutex);
  return gp_net_state->dev_info.VideoInNum;
}
uint8_t CachedAlarmOutputs() {
  std::lock_guard<std::mutex> lk(gp_net_state->cache_mutex);
  return gp_net_state->dev_info.SensorOutNum;
}
uint8_t CachedAlarmInputs() {
  std::lock_guard<std::mutex> lk(gp_net_state->cache_mutex);
  return gp_net_state->dev_info.SensorInNum;
}

int RefreshSetup(Session &s) {
  if (!NetSys_GetWholeSetup(s.id, s.msg, s.setup)) return 0;
  s.setup_loaded = true;
  return 1;
}

// ---- Handlers: 1 done, 0 failed ----
int DoSendViewInfo(Session &s, const NetMsg &) {
  if (!RefreshSetup(s)) {
    std::printf("NetSys_DoSendViewInfo(), get current setup param failed\n");
    return 0;
  }
  static thread_local SYS_STATUS_INFO status;
  {
    std::lock_guard<std::mutex> lk(gp_net_state->cache_mutex);
    status = gp_net_state->status;
  }
  status.VideoStandard = gp_net_state->video_standard.load();
  NET_VIEW_INFO_MSG info;
  if (!NetViewInfo_Build(*s.setup, status, s.slot, &info)) return 0;
  std::memcpy(s.reply, &info, sizeof info);
  return SendReply(s, sizeof info);
}

int DoWantSysStatus(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_SYSINFO, m.type)) return 0;
  static thread_local SYS_STATUS_INFO status;
  if (!NetSys_GetSysStatus(s.id, s.msg, &status)) return 0;
  return SendReply(s, NetMsg_Build(s.reply, REPLY_CAP, NET_DIR_TO_CLIENT, WANT_SYS_STATUS, s.slot,
                                   &status, sizeof status));
}

int DoWantSysConfig(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  int32_t id = (int32_t)NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET);
  uint32_t size = DvrConfig_SectionSize((uint32_t)id);
  if (size == 0) return 0;  // vigil answers no such id; neither do we
  if (!NetSys_GetSetup(s.id, s.msg, id)) {
    std::printf("NetSys: Netsys_DoWantSysConfig(), get current setup failed\n");
    return 0;
  }
  static thread_local DVR_CONFIG cfg;
  int ok = NetSys_GetDvrConf(&cfg, s.msg, id);
  uint32_t total = ok ? NetMsg_Build(s.reply, REPLY_CAP, NET_DIR_TO_CLIENT, WANT_SYS_CONFIG, s.slot,
                                     &cfg, 4 + size)
                      : 0;
  explicit_bzero(&cfg, sizeof cfg);
  explicit_bzero(s.msg->Data, sizeof s.msg->Data);
  int r = SendReply(s, total);
  explicit_bzero(s.reply, total);
  return r;
}

int DoSetupChanged(Session &s, const NetMsg &m) {
  std::printf("pMsg->IDCode=%d, UserID=%d,\n", m.id_code, s.user_id);
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  static thread_local DVR_CONFIG cfg;
  int r = 0;
  if (NetSys_SetupChangeFromMsg(m, &cfg)) {
    r = NetSys_ParamChange(s.id, s.msg, &cfg);
    if (!r) std::printf("NetSys_ParamChange() return FAILURE\n");
  }
  explicit_bzero(&cfg, sizeof cfg);
  return r;
}

int DoCamNameChanged(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  QueueCameraName c{};
  (void)NetMsg_Read(m, NET_MSG_PAYLOAD_OFFSET, &c, sizeof c);
  if (c.Channel >= CachedVideoInputs()) {
    V_FAIL("camera name channel %u: outside the video inputs, not relayed\n", c.Channel);
    return 0;
  }
  return NetSys_SetCamName(s.id, s.msg, &c);
}

int DoPTZControl(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_PTZ, m.type)) return 0;
  QueuePtzCtrl c{};
  (void)NetMsg_Read(m, NET_MSG_PAYLOAD_OFFSET, &c, sizeof c);
  if (c.Channel < 1 || c.Channel > CachedVideoInputs()) {
    V_FAIL("PTZ channel %u: outside 1-%u, not relayed\n", c.Channel, CachedVideoInputs());
    return 0;
  }
  return NetSys_PTZcontrol(s.id, s.msg, &c);
}

int DoCmnMsg(Session &s, const NetMsg &m) {
  char text[NET_SCREEN_TEXT_SIZE] = {};
  char field[NET_SCREEN_TEXT_SIZE] = {};
  (void)NetMsg_Read(m, NET_MSG_PAYLOAD_OFFSET, field, sizeof field);
  Net_TextFromWire(text, sizeof text, field, sizeof field);
  int r = NetSys_PrintMsg(s.id, s.msg, text);
  uint8_t payload[NET_NAME_LEN + NET_SCREEN_TEXT_SIZE] = {};
  std::memcpy(payload, s.setup->User[s.user_id].UserName, NET_NAME_LEN);
  std::memcpy(payload + NET_NAME_LEN, text, std::strlen(text) + 1);
  (void)NetSys_WriteLog(s.id, s.msg, LOG_COMMON_MESSAGE, payload,
                        (uint32_t)(NET_NAME_LEN + std::strlen(text) + 1));
  return r;
}

int DoTCPClose(Session &s, const NetMsg &m) {
  uint32_t code = NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET);
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
  NetUser &u = gp_net_state->users[s.slot];
  if (code != u.AccessCode) {
    std::printf("NetSys:NetSys_DoTCPClose->AccessCode error\n");
    return 0;  // the code is a secret of the session: not printed
  }
  u.in_use.store(0);
  u.Lifevalue = 0;
  return 1;
}

int DoHeartBeat(Session &s, const NetMsg &) {
  return SendReply(s, NetMsg_Build(s.reply, REPLY_CAP, NET_DIR_TO_CLIENT, HEART_BEAT, s.slot,
                                   nullptr, 0));
}

int DoAlarmIn(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  int32_t kind = (int32_t)NetMsg_ReadU32(m, 16);
  if (kind != NET_ALARM_IN_KIND) {
    std::printf("NetSys:NetSys_DoAlarmIn-> invalid Type\n");
    return 0;
  }
  uint32_t value = NetMsg_ReadU32(m, 20);
  if (value >= CachedAlarmInputs()) {
    V_FAIL("alarm input %u: outside the inputs, not relayed\n", value);
    return 0;
  }
  return NetSys_SetWarnIn(s.id, s.msg, value);
}

int DoAlarmOut(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  QueueSensorOut o{};
  o.Output = NetMsg_ReadU32(m, 16);
  o.On = NetMsg_ReadU32(m, 20) != 0 ? 1 : 0;
  if (o.Output >= CachedAlarmOutputs()) {
    V_FAIL("alarm output %u: outside 0-%u, not relayed\n", o.Output, CachedAlarmOutputs());
    return 0;
  }
  return NetSys_SetWarnOut(s.id, s.msg, &o);
}

// This daemon does not serve the record database, logs or remote play: the
// right is checked and the request gets no reply, as for a request vigil
// cannot answer (the client's request times out).
int DoUnavailable(Session &s, const NetMsg &m) {
  int kind = (m.type >= WANT_LOG_FILE && m.type <= EVENT_NUM) ? NET_RIGHT_LOG : NET_RIGHT_PLAYBACK;
  if (m.type != PLAY_STATUS_CHANGE && !HasRight(s, kind, m.type)) return 0;
  std::printf("NetSys: request type %d not available on this recorder\n", m.type);
  return 0;
}

struct NetSysHandler {
  int32_t type;
  int (*fn)(Session &, const NetMsg &);
};
constexpr NetSysHandler kHandlers[] = {
    {VIEW_INFO, DoSendViewInfo},          {WANT_SYS_STATUS, DoWantSysStatus},
    {WANT_SYS_CONFIG, DoWantSysConfig},   {SETUP_CHANGED, DoSetupChanged},
    {CAM_NAME_CHANGED, DoCamNameChanged}, {PTZ_CONTROL, DoPTZControl},
    {WANT_DB_DATE, DoUnavailable},        {WANT_DB_DAY_FILE, DoUnavailable},
    {PLAY_FILE_NAME, DoUnavailable},      {SEND_PES_PACKET, DoUnavailable},
    {SEND_FILE_INDEX, DoUnavailable},     {WANT_PLAY_FILE_INFO, DoUnavailable},
    {PLAY_STATUS_CHANGE, DoUnavailable},  {WANT_LOG_FILE, DoUnavailable},
    {WANT_EVENT_FILE, DoUnavailable},     {LOG_NUM, DoUnavailable},
    {EVENT_NUM, DoUnavailable},           {COMMON_MSG, DoCmnMsg},
    {CLIENT_TCP_CLOSE, DoTCPClose},       {HEART_BEAT, DoHeartBeat},
    {ALARM_IN, DoAlarmIn},                {ALARM_OUT, DoAlarmOut},
};

void Dispatch(Session &s, const NetMsg &m) {
  for (const NetSysHandler &h : kHandlers) {
    if (h.type == m.type) {
      (void)h.fn(s, m);
      return;
    }
  }
  std::printf("NetSys:receive wrong common message.type=%d\n ", m.type);
}

// Relays the notices waiting for this session on the NetSys queue.
void RelayNotices(Session &s) {
  static thread_local MSG_QUEUE notice;
  NetUser &u = gp_net_state->users[s.slot];
  while (!Netsys().stop.load() && u.in_use.load()) {
    int got = MsgQueue_Receive(gp_net_state->netsys_msqid, &notice, s.id);
    if (got <= 0 || !MsgQueue_CheckReceived(&notice, got)) break;
    std::printf("NetSys_ProcessQueueMsg()\n");
    uint32_t total = NetSys_BuildNotice(notice, s.slot, CachedVideoInputs(), s.reply, REPLY_CAP);
    if (total) (void)SendReply(s, total);
  }
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
  u.queue_flag = 0;
}

void Serve(Session &s, uint8_t *buf) {
  NetMsgDecoder dec;
  if (!NetMsgDecoder_Init(&dec, buf, NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER)) return;
  NetUser &u = gp_net_state->users[s.slot];
  while (!Netsys().stop.load()) {
    bool relay = false;
    {
      std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
      if (!u.in_use.load()) break;
      relay = u.queue_flag != 0;
    }
    if (relay) RelayNotices(s);
    int ready = Net_WaitReadable(s.fd, NET_WAIT_STEP_MS);
    if (ready < 0) break;
    if (ready == 0) continue;
    NetWait w = SessionWait(s);
    w.max_idle_steps = NET_WAIT_MAX_IDLE_STEPS;  // a message begun must end within ~40 s
    NetMsg m;
    int r = Net_RecvMsg(s.fd, &dec, &w, &m);
    if (r != NET_DECODE_MSG) {
      if (r == NET_ERR_START_CODE) std::printf("NetSys:Startcode error\n");
      if (r == NET_ERR_END_CODE) std::printf("NetSys:Endcode error\n");
      if (NetDecode_IsFatal(r)) {
        NetSys_ReleaseSlot(s.slot);
        break;
      }
      continue;  // the one bad message is dropped
    }
    NetSys_ResetLifevalue(s.slot);
    if (m.id_code != s.slot) {
      std::printf("netsys:recv message error\n");
      std::printf("ClientMsg.IDCode=%d NetUserID=%d\n", m.id_code, s.slot);
      continue;
    }
    // Nothing of an earlier, longer request may be seen behind this one.
    uint32_t end = REQUEST_WINDOW < dec.cap ? REQUEST_WINDOW : dec.cap;
    if (m.size < end) std::memset(buf + m.size, 0, end - m.size);
    Dispatch(s, m);
    if (m.type == CLIENT_TCP_CLOSE && !u.in_use.load()) break;
  }
}

void EndSession(Session &s) {
  NetUser &u = gp_net_state->users[s.slot];
  uint32_t ip = 0;
  {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
    u.in_use.store(0);
    ip = u.IPAddr;
  }
  if (s.setup_loaded && s.msg)
    (void)NetSys_WriteConnectLog(s.id, s.msg, LOG_NET_DISCONNECT, ip, s.setup->User[s.user_id].UserName,
                                 (uint8_t)s.slot);
  NetSys_DrainQueue(gp_net_state->net_msqid, s.id);
  NetSys_DrainQueue(gp_net_state->netsys_msqid, s.id);
  {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
    u.queue_flag = 0;
    u.thread_id = 0;
    if (u.play.fd >= 0) close(u.play.fd);
    u.play.fd = -1;
    u.play.FileName[0] = '\0';
    if (u.socket >= 0) close(u.socket);
    u.socket = -1;
  }
  NetModule_Notify();  // the supervisor may wait for the sessions to end
  if (s.msg) (void)NetSys_UpdateUserList(s.msg);
  std::printf("Leaves the NetSys_RecvMessageThread(NetUserID=%d)\n", s.slot);
}

void *NetSys_RecvMessageThread(void *arg) {
  pthread_setname_np(pthread_self(), "netsys_session");
  Session s;
  s.slot = (int)(intptr_t)arg;
  s.id = NetThread_Id();
  {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
    NetUser &u = gp_net_state->users[s.slot];
    u.thread_id = s.id;
    s.fd = u.socket;
    s.user_id = u.UserID;
  }
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[NET_MSG_MAX_TO_RECORDER]());
  std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[REPLY_CAP]());
  std::unique_ptr<MSG_QUEUE> msg(new (std::nothrow) MSG_QUEUE);
  std::unique_ptr<DVRSETUP> setup(new (std::nothrow) DVRSETUP);
  s.msg = msg.get();
  s.setup = setup.get();
  s.reply = reply.get();
  if (buf && reply && msg && setup) {
    if (RefreshSetup(s))
      Serve(s, buf.get());
    else
      std::printf("NetSys: get current setup param failed\n");
  }
  EndSession(s);
  if (setup) explicit_bzero(setup.get(), sizeof *setup);
  return nullptr;
}
}  // namespace

int NetSys_SessionsGone() {
  for (int i = 0; i < NET_USER_SLOTS; i++) {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[i]);
    if (gp_net_state->users[i].thread_id != 0) return 0;
  }
  return 1;
}

int NetSys_StartSession(int slot) {
  pthread_t t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_create(&t, &attr, NetSys_RecvMessageThread, (void *)(intptr_t)slot);
  pthread_attr_destroy(&attr);
  return rc == 0 ? 1 : 0;
}

int NetSys_SetupChangeFromMsg(const NetMsg &msg, DVR_CONFIG *cfg) {
  std::memset(cfg, 0, sizeof *cfg);
  uint32_t id = NetMsg_ReadU32(msg, NET_MSG_PAYLOAD_OFFSET);
  uint32_t size = DvrConfig_SectionSize(id);
  if (size == 0) {
    V_FAIL("SetupID %u: no such section, not relayed\n", id);
    return 0;
  }
  uint32_t carried = msg.size >= NET_MSG_BARE_SIZE + 4 ? msg.size - NET_MSG_BARE_SIZE - 4 : 0;
  if (carried < size) {
    V_FAIL("SetupID %u: message of %u bytes holds no %u-byte section, not relayed\n", id, msg.size,
           size);
    return 0;
  }
  cfg->SetupID = id;
  (void)NetMsg_Read(msg, NET_MSG_PAYLOAD_OFFSET + 4, cfg->Data, size);
  return 1;
}

uint32_t NetSys_BuildNotice(const MSG_QUEUE &notice, int32_t slot, uint8_t video_inputs,
                            uint8_t *out, uint32_t cap) {
  auto word = [&](int i) { return MsgQueue_DataWord(notice, i); };
  int32_t type = word(0);
  uint32_t channels = video_inputs < NET_CHANNELS ? video_inputs : NET_CHANNELS;
  uint8_t payload[NET_CHANNEL_PAIRS * 8 + 64] = {};
  uint32_t len = 0;
  switch (type) {
    case CAM_NAME_CHANGED: {
      int32_t ch = word(1);
      std::memcpy(payload, &ch, 4);
      char name[NET_TITLE_SIZE + 1] = {};
      int avail = notice.Len - 8;
      if (avail > 0) std::memcpy(name, notice.Data + 8, avail < (int)NET_TITLE_SIZE ? avail : NET_TITLE_SIZE);
      Net_TextToWire(reinterpret_cast<char *>(payload + 4), NET_TITLE_SIZE, name);
      len = 4 + NET_TITLE_SIZE;
      break;
    }
    case ALARM_IN:
    case COMMON:
      for (int i = 0; i < 3; i++) {
        int32_t v = word(1 + i);
        std::memcpy(payload + 4 * i, &v, 4);
      }
      len = 12;
      break;
    case ALARM_OUT:
    case NOTICE_47:
    case NOTICE_48:
      for (int i = 0; i < 2; i++) {
        int32_t v = word(1 + i);
        std::memcpy(payload + 4 * i, &v, 4);
      }
      len = 8;
      break;
    case CHANNEL_NOTICE:
      for (uint32_t c = 0; c < channels; c++)
        if ((int)(4 + c) < notice.Len) payload[c] = notice.Data[4 + c];
      len = NET_CHANNELS;
      break;
    case CHANNEL_PAIR_NOTICE:
      for (uint32_t c = 0; c < channels && c < NET_CHANNEL_PAIRS; c++) {
        int32_t a = word(1 + 2 * (int)c), b = word(2 + 2 * (int)c);
        std::memcpy(payload + 8 * c, &a, 4);
        std::memcpy(payload + 8 * c + 4, &b, 4);
      }
      len = NET_CHANNEL_PAIRS * 8;
      break;
    case SETUP_CHANGED:
      return 0;
    default:
      std::printf("NetSys_ProcessQueueMsg():Input TYPE=%d not support\n", type);
      return 0;
  }
  return NetMsg_Build(out, cap, NET_DIR_TO_CLIENT, type, slot, payload, len);
}
