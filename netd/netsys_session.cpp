// Session thread (NetSys_RecvMessageThread), its dispatch table and the
// command handlers: configuration, status, PTZ, camera names, alarm inputs
// and outputs, screen messages, heart beats, session close and device
// information (the record database, logs and remote play have files of their
// own). Entered by one session thread per slot. Handlers read requests only
// through the bounded codec; bytes past TotalSize are cleared before
// dispatch. Never prints section bytes or passwords.
#include "netd/netsys_session.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/log_format.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/net_view_info.h"
#include "common/print_limit.h"
#include "base/vlog.h"
#include "netd/net_link.h"
#include "netd/net_module.h"
#include "netd/netsys_handlers.h"
#include "netd/sysnet.h"

namespace {
// Lines a session can repeat at will: a minute's few, then a count.
PrintLimit g_print_session_request{"session requests refused or failed"};
// Each kind of line has a limiter of its own, so a client that repeats bad requests uses up only
// the allowance of that kind and the lines about dropped messages or ended sessions still come
// out.
PrintLimit g_print_session_setup{"configuration changes received"};
PrintLimit g_print_session_dropped{"session messages dropped"};
PrintLimit g_print_session_notice{"notices relayed to sessions"};
PrintLimit g_print_session_send{"session replies not sent"};
PrintLimit g_print_session_ended{"sessions ended"};

constexpr uint32_t REPLY_CAP = NET_MSG_MAX_TO_CLIENT;
// Largest window of a request any handler reads: the head, a DVR_CONFIG, the end code.
constexpr uint32_t REQUEST_WINDOW = NET_MSG_HEAD_SIZE + sizeof(DVR_CONFIG) + END_CODE_SIZE;

using Session = NetSysSession;

constexpr int KEPT_RECV_IDLE_STEPS = 10;  // a message begun between chunks must end within ~5 s

NetModuleState &Netsys() { return NetModule_Get(NET_MODULE_NETSYS); }

// Hands the waits the same two flags that NetSys_SessionGoesOn tests, so a blocked send or receive
// watches for module stop and slot release as the loops do.
NetWait SessionWait(const Session &s) {
  return NetWait_Session(&Netsys().stop, &gp_net_state->users[s.slot].in_use);
}

int HasRight(const Session &s, int kind, int32_t type) { return NetSys_HasRight(s, kind, type); }
int SendReply(const Session &s, uint32_t total) { return NetSys_SendReply(s, total); }

// These three getters return a copy of one count, so cache_mutex is already free when the caller
// compares it, prints or relays.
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

// Overwrites the copy that the rights checks read, so a refresh also renews the user's rights.
// setup_loaded is set on the first success and never cleared; EndSession relies on it before it
// reads a user name from the copy.
int RefreshSetup(Session &s) {
  if (!NetSys_GetWholeSetup(s.id, s.msg, s.setup)) return 0;
  s.setup_loaded = true;
  return 1;
}

// ---- Handlers: 1 done, 0 failed ----
int DoSendViewInfo(Session &s, const NetMsg &) {
  // Done for each VIEW_INFO, not just at session start: between two of them the session goes by
  // the configuration as it was at the last one.
  if (!RefreshSetup(s)) {
    PrintLimit_Printf(&g_print_session_request, 0, "NetSys_DoSendViewInfo(), get current setup param failed\n");
    return 0;
  }
  static thread_local SYS_STATUS_INFO status;
  {
    // The status is copied out under the lock, so the build and the send run without it. The
    // thread_local copy keeps sessions from overwriting each other's.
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
  // The section size does two jobs: 0 rejects an unknown id before vigil is asked, and otherwise
  // it sets how much of cfg goes to the client.
  uint32_t size = DvrConfig_SectionSize((uint32_t)id);
  if (size == 0) return 0;  // vigil answers no such id; neither do we
  if (!NetSys_GetSetup(s.id, s.msg, id)) {
    PrintLimit_Printf(&g_print_session_request, 0, "NetSys: Netsys_DoWantSysConfig(), get current setup failed\n");
    return 0;
  }
  static thread_local DVR_CONFIG cfg;
  int ok = NetSys_GetDvrConf(&cfg, s.msg, id);
  // The payload is the SetupID word plus the section alone, not the whole DVR_CONFIG: a section of
  // 100 bytes goes out as 104. When the fetch failed, total is 0 and SendReply returns 0 without
  // sending.
  uint32_t total = ok ? NetMsg_Build(s.reply, REPLY_CAP, NET_DIR_TO_CLIENT, WANT_SYS_CONFIG, s.slot,
                                     &cfg, 4 + size)
                      : 0;
  // Section bytes may hold passwords, and these buffers outlive the request, so each copy is
  // wiped: cfg and the queue message now, s.reply only after the send that reads from it.
  explicit_bzero(&cfg, sizeof cfg);
  explicit_bzero(s.msg->Data, sizeof s.msg->Data);
  int r = SendReply(s, total);
  explicit_bzero(s.reply, total);
  return r;
}

int DoSetupChanged(Session &s, const NetMsg &m) {
  PrintLimit_Printf(&g_print_session_setup, 0, "pMsg->IDCode=%d, UserID=%d,\n", m.id_code, s.user_id);
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  static thread_local DVR_CONFIG cfg;
  int r = 0;
  if (NetSys_SetupChangeFromMsg(m, &cfg)) {
    r = NetSys_ParamChange(s.id, s.msg, &cfg);
    if (!r) {
      // Not taken (vigil's queue full or no room among its saves): the
      // client hears it as a refused request, never silence.
      PrintLimit_Printf(&g_print_session_request, 0, "NetSys_ParamChange() return FAILURE\n");
      (void)NetSys_SendWord(s, NO_RIGHT, (uint32_t)SETUP_CHANGED);
    }
  }
  // Reached on refusal as well as on success; cfg is thread_local and would otherwise keep the
  // client's section until the next change.
  explicit_bzero(&cfg, sizeof cfg);
  return r;
}

int DoCamNameChanged(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  QueueCameraName c{};
  (void)NetMsg_Read(m, NET_MSG_PAYLOAD_OFFSET, &c, sizeof c);
  // Channels count from 0 here: with 8 video inputs 0 to 7 pass and 8 is refused. PTZ requests
  // count from 1.
  if (c.Channel >= CachedVideoInputs()) {
    V_FAIL_LIMITED(&g_print_session_request, 0, "camera name channel %u: outside the video inputs, not relayed\n",
                   c.Channel);
    return 0;
  }
  return NetSys_SetCamName(s.id, s.msg, &c);
}

int DoPTZControl(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_PTZ, m.type)) return 0;
  QueuePtzCtrl c{};
  (void)NetMsg_Read(m, NET_MSG_PAYLOAD_OFFSET, &c, sizeof c);
  // Channels count from 1 here: with 8 video inputs 1 to 8 pass, and 0 is refused.
  if (c.Channel < 1 || c.Channel > CachedVideoInputs()) {
    V_FAIL_LIMITED(&g_print_session_request, 0, "PTZ channel %u: outside 1-%u, not relayed\n", c.Channel,
                   CachedVideoInputs());
    return 0;
  }
  return NetSys_PTZcontrol(s.id, s.msg, &c);
}

// Shows the client's text on the recorder's screen and logs it with the user's name. The result is
// that of the screen message alone; a failed log write does not change it.
int DoCmnMsg(Session &s, const NetMsg &m) {
  char text[NET_SCREEN_TEXT_SIZE] = {};
  char field[NET_SCREEN_TEXT_SIZE] = {};
  (void)NetMsg_Read(m, NET_MSG_PAYLOAD_OFFSET, field, sizeof field);
  Net_TextFromWire(text, sizeof text, field, sizeof field);
  int r = NetSys_PrintMsg(s.id, s.msg, text);
  // Log layout: the name in a fixed field of NET_NAME_LEN bytes, then the text with its
  // terminator. The length passed on stops at that terminator, so the unused tail is not logged.
  uint8_t payload[NET_NAME_LEN + NET_SCREEN_TEXT_SIZE] = {};
  std::memcpy(payload, s.setup->User[s.user_id].UserName, NET_NAME_LEN);
  std::memcpy(payload + NET_NAME_LEN, text, std::strlen(text) + 1);
  (void)NetSys_WriteLog(s.id, s.msg, LOG_COMMON_MESSAGE, payload,
                        (uint32_t)(NET_NAME_LEN + std::strlen(text) + 1));
  return r;
}

// Only marks the session as ended. The socket and the play file stay open until Serve sees in_use
// at 0 and EndSession closes them, so the handler never pulls the descriptor from under its own
// thread. With a wrong code the session goes on.
int DoTCPClose(Session &s, const NetMsg &m) {
  uint32_t code = NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET);
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
  NetUser &u = gp_net_state->users[s.slot];
  if (code != u.AccessCode) {
    PrintLimit_Printf(&g_print_session_request, 0, "NetSys:NetSys_DoTCPClose->AccessCode error\n");
    return 0;  // the code is a secret of the session: not printed
  }
  u.in_use.store(0);
  u.Lifevalue = 0;
  return 1;
}

// Just the echo: RecvRequest has already renewed Lifevalue, as it does for other messages too.
int DoHeartBeat(Session &s, const NetMsg &) {
  return SendReply(s, NetMsg_Build(s.reply, REPLY_CAP, NET_DIR_TO_CLIENT, HEART_BEAT, s.slot,
                                   nullptr, 0));
}

int DoAlarmIn(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  int32_t kind = (int32_t)NetMsg_ReadU32(m, 16);
  if (kind != NET_ALARM_IN_KIND) {
    PrintLimit_Printf(&g_print_session_request, 0, "NetSys:NetSys_DoAlarmIn-> invalid Type\n");
    return 0;
  }
  uint32_t value = NetMsg_ReadU32(m, 20);
  if (value >= CachedAlarmInputs()) {
    V_FAIL_LIMITED(&g_print_session_request, 0, "alarm input %u: outside the inputs, not relayed\n", value);
    return 0;
  }
  return NetSys_SetWarnIn(s.id, s.msg, value);
}

int DoAlarmOut(Session &s, const NetMsg &m) {
  if (!HasRight(s, NET_RIGHT_SETUP, m.type)) return 0;
  QueueSensorOut o{};
  o.Output = NetMsg_ReadU32(m, 16);
  // Any non-zero word means on; vigil is handed exactly 0 or 1.
  o.On = NetMsg_ReadU32(m, 20) != 0 ? 1 : 0;
  if (o.Output >= CachedAlarmOutputs()) {
    V_FAIL_LIMITED(&g_print_session_request, 0, "alarm output %u: outside 0-%u, not relayed\n", o.Output,
                   CachedAlarmOutputs());
    return 0;
  }
  return NetSys_SetWarnOut(s.id, s.msg, &o);
}

// One row of the dispatch table. mid_transfer: the request may be served
// between the chunks of a log or index transfer (it neither starts a
// transfer nor touches the remote-play file); others wait for its end.
struct NetSysHandler {
  int32_t type;
  int (*fn)(Session &, const NetMsg &);
  bool mid_transfer;
};
// A handler that calls NetSys_BetweenChunks must have mid_transfer false: served from s.side, its
// own nested receive would overwrite the request it is reading. PLAY_FILE_NAME must wait because
// it closes the descriptor an index transfer reads from. Handlers served in between may overwrite
// s.reply, since each chunk fills it anew.
constexpr NetSysHandler kHandlers[] = {
    {VIEW_INFO, DoSendViewInfo, true},
    {WANT_SYS_STATUS, DoWantSysStatus, true},
    {WANT_SYS_CONFIG, DoWantSysConfig, true},
    {SETUP_CHANGED, DoSetupChanged, true},
    {CAM_NAME_CHANGED, DoCamNameChanged, true},
    {PTZ_CONTROL, DoPTZControl, true},
    {WANT_DB_DATE, NetSys_DoWantDBDate, true},
    {WANT_DB_DAY_FILE, NetSys_DoWantDBDayFile, true},
    {PLAY_FILE_NAME, NetSys_DoPlayFileName, false},
    {SEND_PES_PACKET, NetSys_DoSendPESPacket, false},
    {SEND_FILE_INDEX, NetSys_DoSendFileIndex, false},
    {WANT_PLAY_FILE_INFO, NetSys_DoWantPlayFileInfo, true},
    {PLAY_STATUS_CHANGE, Netsys_DoPlayStatusChange, true},
    {WANT_LOG_FILE, NetSys_DoWantLogFile, false},
    {WANT_EVENT_FILE, NetSys_DoWantLogFile, false},
    {LOG_NUM, NetSys_DoLogNum, true},
    {EVENT_NUM, NetSys_DoLogNum, true},
    {COMMON_MSG, DoCmnMsg, true},
    {CLIENT_TCP_CLOSE, DoTCPClose, true},
    {HEART_BEAT, DoHeartBeat, true},
    {ALARM_IN, DoAlarmIn, true},
    {ALARM_OUT, DoAlarmOut, true},
};

const NetSysHandler *FindHandler(int32_t type) {
  for (const NetSysHandler &h : kHandlers)
    if (h.type == type) return &h;
  return nullptr;
}

// The handler's result is dropped on purpose: a failed request does not end the session. A handler
// ends it only through the slot's in_use flag.
void Dispatch(Session &s, const NetMsg &m) {
  const NetSysHandler *h = FindHandler(m.type);
  if (!h) {
    PrintLimit_Printf(&g_print_session_request, 0, "NetSys:receive wrong common message.type=%d\n ", m.type);
    return;
  }
  (void)h->fn(s, m);
}

// Clears what lies behind the message in its buffer, so nothing of an
// earlier, longer request is seen behind this one.
void ClearBehind(uint8_t *buf, uint32_t cap, const NetMsg &m) {
  // Clearing stops at the largest window a handler reads, so a short heart beat does not cost a
  // wipe of the whole receive buffer. A message that already reaches past the window needs no
  // clearing.
  uint32_t end = REQUEST_WINDOW < cap ? REQUEST_WINDOW : cap;
  if (m.size < end) std::memset(buf + m.size, 0, end - m.size);
}

// Serves the oldest kept message from buf. 1 when one was served.
int ServeKept(Session &s, uint8_t *buf, uint32_t cap) {
  if (s.kept.empty()) return 0;
  // Taken off the queue before it is served: its handler may start a transfer of its own, whose
  // NetSys_BetweenChunks appends to s.kept and counts against kept_bytes.
  std::vector<uint8_t> bytes = std::move(s.kept.front());
  s.kept.pop_front();
  s.kept_bytes -= (uint32_t)bytes.size();
  if (bytes.size() > cap) return 1;
  std::memcpy(buf, bytes.data(), bytes.size());
  NetMsg m;
  // The check is run again to make m describe the copy in buf; the side buffer it was first
  // decoded in has been reused since. A message that fails is dropped, and 1 still sends the
  // caller on to the next kept one.
  if (NetMsg_Check(NET_DIR_TO_RECORDER, buf, (uint32_t)bytes.size(), &m) != NET_DECODE_MSG) return 1;
  ClearBehind(buf, cap, m);
  Dispatch(s, m);
  return 1;
}

// Receives one request of the session: 1 a message of this session (its
// Lifevalue renewed), 0 one message dropped (damaged or of another IDCode),
// -1 the connection failed and the session ends (slot released).
int RecvRequest(Session &s, NetMsgDecoder *dec, int idle_steps, NetMsg *m) {
  NetWait w = SessionWait(s);
  w.max_idle_steps = idle_steps;
  const int r = Net_RecvMsg(s.fd, dec, &w, m);
  if (r != NET_DECODE_MSG) {
    if (r == NET_ERR_START_CODE) PrintLimit_Printf(&g_print_session_dropped, 0, "NetSys:Startcode error\n");
    if (r == NET_ERR_END_CODE) PrintLimit_Printf(&g_print_session_dropped, 0, "NetSys:Endcode error\n");
    if (!NetDecode_IsFatal(r)) return 0;  // the one bad message is dropped
    // The slot is released before returning because NetSys_BetweenChunks does not pass -1 on; it
    // reports the end through NetSys_SessionGoesOn.
    NetSys_ReleaseSlot(s.slot);
    return -1;
  }
  // Comes before the IDCode check, so a whole message that is then dropped for a foreign IDCode
  // still counts as a sign of life.
  NetSys_ResetLifevalue(s.slot);
  if (m->id_code != s.slot) {
    PrintLimit_Printf(&g_print_session_dropped, 0, "netsys:recv message error\nClientMsg.IDCode=%d NetUserID=%d\n",
                      m->id_code, s.slot);
    return 0;
  }
  return 1;
}

// Relays the notices waiting for this session on the NetSys queue.
void RelayNotices(Session &s) {
  static thread_local MSG_QUEUE notice;
  NetUser &u = gp_net_state->users[s.slot];
  while (!Netsys().stop.load() && u.in_use.load()) {
    int got = MsgQueue_Receive(gp_net_state->netsys_msqid, &notice, s.id);
    if (got <= 0 || !MsgQueue_CheckReceived(&notice, got)) break;
    PrintLimit_Printf(&g_print_session_notice, 0, "NetSys_ProcessQueueMsg()\n");
    // A length of 0 means the notice has nothing for the client, such as SETUP_CHANGED; it is
    // consumed and the loop takes the next one.
    uint32_t total = NetSys_BuildNotice(notice, s.slot, CachedVideoInputs(), s.reply, REPLY_CAP);
    if (total) (void)SendReply(s, total);
  }
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
  u.queue_flag = 0;
}

// Each round looks at the slot's flags, relays notices, serves one kept message, and only then
// turns to the socket. buf is shared by the decoder and ServeKept; this works because a message is
// fully served before the next one is put there.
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
    // Kept messages arrived before whatever is still in the socket, so the queue is emptied first
    // to keep the client's order.
    if (ServeKept(s, buf, dec.cap)) {
      if (!u.in_use.load()) break;
      continue;
    }
    // Waits one step at most, so an idle session still comes back to notice a stop, a released
    // slot or a waiting notice.
    int ready = Net_WaitReadable(s.fd, NET_WAIT_STEP_MS);
    if (ready < 0) break;
    if (ready == 0) continue;
    NetMsg m;
    const int got = RecvRequest(s, &dec, NET_WAIT_MAX_IDLE_STEPS, &m);  // a message begun must end within ~40 s
    if (got < 0) break;
    if (got == 0) continue;
    ClearBehind(buf, dec.cap, m);
    Dispatch(s, m);
    if (m.type == CLIENT_TCP_CLOSE && !u.in_use.load()) break;
  }
}

// Runs once, as the last act of the session thread, also when its setup failed. in_use goes to 0
// first; the log entry and the draining of both queues follow while s.id still belongs to this
// thread.
void EndSession(Session &s) {
  NetUser &u = gp_net_state->users[s.slot];
  uint32_t ip = 0;
  {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
    u.in_use.store(0);
    ip = u.IPAddr;
  }
  // Without a loaded setup the user name would be read from uninitialised or absent memory, so a
  // session that never got its configuration leaves no disconnect entry.
  if (s.setup_loaded && s.msg)
    (void)NetSys_WriteConnectLog(s.id, s.msg, LOG_NET_DISCONNECT, ip, s.setup->User[s.user_id].UserName,
                                 (uint8_t)s.slot);
  NetSys_DrainQueue(gp_net_state->net_msqid, s.id);
  NetSys_DrainQueue(gp_net_state->netsys_msqid, s.id);
  {
    // thread_id is cleared under the same lock that covers closing the play file and the socket.
    // NetSys_SessionsGone takes this mutex too, so it sees the session gone only once both are
    // closed.
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
    u.queue_flag = 0;
    u.thread_id = 0;
    NetSys_ClosePlayFileLocked(s.slot);
    if (u.socket >= 0) close(u.socket);
    u.socket = -1;
  }
  NetModule_Notify();  // the supervisor may wait for the sessions to end
  if (s.msg) (void)NetSys_UpdateUserList(s.msg);
  PrintLimit_Printf(&g_print_session_ended, 0, "Leaves the NetSys_RecvMessageThread(NetUserID=%d)\n", s.slot);
}

void *NetSys_RecvMessageThread(void *arg) {
  pthread_setname_np(pthread_self(), "netsys_session");
  Session s;
  // The slot number itself travels in the pointer value; there is nothing to free.
  s.slot = (int)(intptr_t)arg;
  s.id = NetThread_Id();
  {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
    NetUser &u = gp_net_state->users[s.slot];
    u.thread_id = s.id;
    s.fd = u.socket;
    s.user_id = u.UserID;
  }
  // Allocation failure yields null instead of an exception, so the thread still reaches EndSession
  // and gives back its slot and socket.
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[NET_MSG_MAX_TO_RECORDER]());
  std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[REPLY_CAP]());
  std::unique_ptr<MSG_QUEUE> msg(new (std::nothrow) MSG_QUEUE);
  std::unique_ptr<DVRSETUP> setup(new (std::nothrow) DVRSETUP);
  std::unique_ptr<uint8_t[]> side(new (std::nothrow) uint8_t[NET_MSG_MAX_TO_RECORDER]());
  s.msg = msg.get();
  s.setup = setup.get();
  s.reply = reply.get();
  s.side = side.get();
  if (buf && reply && msg && setup && side &&
      NetMsgDecoder_Init(&s.side_dec, s.side, NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER)) {
    // Every rights check reads s.setup, so no request is served before a first copy has been
    // loaded.
    if (RefreshSetup(s))
      Serve(s, buf.get());
    else
      PrintLimit_Printf(&g_print_session_request, 0, "NetSys: get current setup param failed\n");
  }
  // Must stay before the wipe below and before the buffers go out of scope: it still uses s.msg
  // and the user name in s.setup.
  EndSession(s);
  if (setup) explicit_bzero(setup.get(), sizeof *setup);
  return nullptr;
}
}  // namespace

// A total of 0 is how a builder says it made no message, so callers can pass a build result
// straight in and get 0 back. A partial send counts as failure.
int NetSys_SendReply(const NetSysSession &s, uint32_t total) {
  if (total == 0) return 0;
  NetWait w = SessionWait(s);
  // A reply goes to the socket in one call: cut into small sends, a frame
  // would wait on the peer's delayed acknowledgements segment by segment.
  w.chunk = 0;
  if (Net_SendAll(s.fd, s.reply, total, 0, &w) != (long)total) {
    PrintLimit_Printf(&g_print_session_send, 0, "NetSys_SendCommonMsg():Send error !\n");
    return 0;
  }
  return 1;
}

int NetSys_SendWord(const NetSysSession &s, int32_t type, uint32_t value) {
  return NetSys_SendReply(s, NetMsg_Build(s.reply, REPLY_CAP, NET_DIR_TO_CLIENT, type, s.slot, &value, 4));
}

// The smallest valid total is NET_MSG_BARE_SIZE, a message without payload, as PES_END is sent.
// The upper bound is the size of the reply buffer.
int NetSys_SealAndSend(const NetSysSession &s, int32_t type, uint32_t total) {
  if (total < NET_MSG_BARE_SIZE || total > REPLY_CAP) return 0;
  return NetSys_SendReply(s, NetMsg_Seal(s.reply, total, NET_DIR_TO_CLIENT, type, s.slot));
}

// The refusal is built in s.reply, so a handler must check rights before it places its payload
// there. On 0 the client has been answered, or the send failed, and the handler just returns.
int NetSys_HasRight(const NetSysSession &s, int kind, int32_t type) {
  if (NetSys_GetUserRight(*s.setup, s.user_id, kind) != 0) return 1;
  (void)NetSys_SendWord(s, NO_RIGHT, (uint32_t)type);
  return 0;
}

int NetSys_SessionGoesOn(const NetSysSession &s) {
  return !Netsys().stop.load() && gp_net_state->users[s.slot].in_use.load() ? 1 : 0;
}

// Never waits for a new message to begin: with nothing in the socket it returns at once. With
// NET_KEPT_MAX_MSGS messages kept it stops reading, and the rest stays in the socket until the
// transfer is over.
int NetSys_BetweenChunks(NetSysSession &s) {
  while (NetSys_SessionGoesOn(s) && s.kept.size() < NET_KEPT_MAX_MSGS &&
         Net_WaitReadable(s.fd, 0) == 1) {
    uint8_t head[8];
    // The head is only peeked at, so a message that has to stay in the socket is left there whole.
    // An error also gives n below 8 and ends the round.
    ssize_t n = recv(s.fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) {  // the client closed the connection: the session ends
      NetSys_ReleaseSlot(s.slot);
      break;
    }
    if (n < (ssize_t)sizeof head) break;  // the rest of the head is still on its way
    uint32_t total = 0;
    // TotalSize is the word at offset 4. With 262,000 bytes kept, a message of 200 would make
    // 262,200, above the limit of 262,144, and stays unread. A total beyond the receive buffer is
    // not held back here but left to the decoder in RecvRequest.
    std::memcpy(&total, head + 4, 4);
    // A message that does not fit among the kept ones stays in the socket.
    if (total <= NET_MSG_MAX_TO_RECORDER && s.kept_bytes + total > NET_KEPT_MAX_BYTES) break;
    NetMsg m;
    // Received into s.side, not the main buffer, where the request of the running transfer still
    // lies; the log handler reads its type for each reply.
    const int got = RecvRequest(s, &s.side_dec, KEPT_RECV_IDLE_STEPS, &m);
    if (got < 0) break;
    if (got == 0) continue;
    const NetSysHandler *h = FindHandler(m.type);
    // Once one message is kept, later ones are kept too, heart beats included. For PTZ, log
    // request, PTZ the first is served now, the other two afterwards in that order. An unknown
    // type is dispatched at once, just to be reported.
    if (s.kept.empty() && (!h || h->mid_transfer)) {
      ClearBehind(s.side, s.side_dec.cap, m);
      Dispatch(s, m);
      continue;
    }
    // A full copy, since the next receive reuses s.side.
    s.kept.emplace_back(m.data, m.data + m.size);
    s.kept_bytes += m.size;
  }
  return NetSys_SessionGoesOn(s);
}

int NetSys_SessionsGone() {
  for (int i = 0; i < NET_USER_SLOTS; i++) {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[i]);
    if (gp_net_state->users[i].thread_id != 0) return 0;
  }
  return 1;
}

// The thread is detached, so nobody joins it; its end shows as thread_id 0 in the slot. On 0 no
// thread was started, so EndSession will not run and the slot and its socket are still the
// caller's to release.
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
    V_FAIL_LIMITED(&g_print_session_request, 0, "SetupID %u: no such section, not relayed\n", id);
    return 0;
  }
  // Section bytes present after the SetupID word; the test first keeps the unsigned subtraction
  // from wrapping on a short message. For a section of 100 bytes, a message of NET_MSG_BARE_SIZE +
  // 103 carries 99 and is refused. Surplus bytes are accepted but not copied.
  uint32_t carried = msg.size >= NET_MSG_BARE_SIZE + 4 ? msg.size - NET_MSG_BARE_SIZE - 4 : 0;
  if (carried < size) {
    V_FAIL_LIMITED(&g_print_session_request, 0,
                   "SetupID %u: message of %u bytes holds no %u-byte section, not relayed\n", id, msg.size, size);
    return 0;
  }
  cfg->SetupID = id;
  (void)NetMsg_Read(msg, NET_MSG_PAYLOAD_OFFSET + 4, cfg->Data, size);
  return 1;
}

// Turns a queue notice into a client message: word 0 is the type, the words after it become the
// payload. Returns 0 when nothing is to be sent.
uint32_t NetSys_BuildNotice(const MSG_QUEUE &notice, int32_t slot, uint8_t video_inputs,
                            uint8_t *out, uint32_t cap) {
  auto word = [&](int i) { return MsgQueue_DataWord(notice, i); };
  int32_t type = word(0);
  // Bounds how many channel entries are filled, not how many are sent: the message length stays
  // fixed and entries past the recorder's inputs go out as 0.
  uint32_t channels = video_inputs < NET_CHANNELS ? video_inputs : NET_CHANNELS;
  uint8_t payload[NET_CHANNEL_PAIRS * 8 + 64] = {};
  uint32_t len = 0;
  switch (type) {
    case CAM_NAME_CHANGED: {
      int32_t ch = word(1);
      std::memcpy(payload, &ch, 4);
      char name[NET_TITLE_SIZE + 1] = {};
      // Type and channel take the first 8 bytes; the rest is the name. A notice of 8 bytes or
      // fewer gives an empty name, and the extra byte in name keeps a full-length title
      // terminated.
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
      // One byte per channel, starting behind the type word. A notice of 10 bytes fills channels 0
      // to 5 at most; later ones stay 0.
      for (uint32_t c = 0; c < channels; c++)
        if ((int)(4 + c) < notice.Len) payload[c] = notice.Data[4 + c];
      len = NET_CHANNELS;
      break;
    case CHANNEL_PAIR_NOTICE:
      // Channel c has words 1 + 2c and 2 + 2c: channel 3 takes words 7 and 8 into payload bytes 24
      // to 31.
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
      PrintLimit_Printf(&g_print_session_notice, 0, "NetSys_ProcessQueueMsg():Input TYPE=%d not support\n", type);
      return 0;
  }
  return NetMsg_Build(out, cap, NET_DIR_TO_CLIENT, type, slot, payload, len);
}
