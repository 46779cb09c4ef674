// Process and module supervisor of vigilnet (see net_main.h): owns
// gp_net_state, the configuration cache and the module start/stop. Entered
// by the main thread only (and by a test driving the same calls); the signal
// handler only stores a flag or writes a fixed text. Never creates vigil's
// queues; never prints configuration bytes.
#include "netd/net_main.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/board_power.h"
#include "common/diskstate.h"
#include "common/ipc.h"
#include "common/msg_queue.h"
#include "common/net_msg.h"
#include "common/print_limit.h"
#include "common/settings_table.h"
#include "base/vlog.h"
#include "netd/net_link.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "netd/netsys_session.h"
#include "netd/pthread_netwake.h"
#include "netd/sysnet.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "platform/timezone.h"

namespace {
constexpr int QUEUE_RETRY_MS = 1000;
constexpr uint32_t NOTICE_REFRESH_BIT = 0x1000;  // SETUP_CHANGED notice: refresh the cache
constexpr int NOTICE_TYPE_WORD = 0;    // data word of a DVR_NOTIFY_CLIENTS: protocol Type
constexpr int NOTICE_FLAGS_WORD = 1;   // data word of a SETUP_CHANGED notice: what changed

void *(*const kModuleBody[NET_MODULE_COUNT])(void *) = {pthread_netview, pthread_netsys,
                                                        pthread_netbackup, pthread_intercom};
constexpr const char *kStartText[NET_MODULE_COUNT] = {
    "pthread_create: pthread_netview \n", "pthread_create: pthread_netsys\n",
    "pthread_create: pthread_netbackup\n", "pthread_create: pthread_intercom\n"};
constexpr const char *kStopText[NET_MODULE_COUNT] = {"NetMain: stop netview\n", "NetMain: stop netsys\n",
                                                     "NetMain: stop Netbackup\n", "NetMain: stop Intercom\n"};

std::unique_ptr<MSG_QUEUE> g_main_msg;  // the main thread's buffer

void NetMain_SignalHandler(int sig) {
  if (sig == SIGTERM || sig == SIGINT) {
    if (gp_net_state) gp_net_state->quit.store(1);
    return;
  }
  static const char text[] = "vigilnet will exit\n";
  ssize_t w = write(STDOUT_FILENO, text, sizeof text - 1);
  (void)w;
  _exit(255);
}

void InstallSignals() {
  struct sigaction sa{};
  sa.sa_handler = NetMain_SignalHandler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGSEGV, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a send to a closed peer fails with an error instead
  signal(SIGHUP, SIG_IGN);
}

// Ports of the modules from the Net section, or from the test base.
void SetPorts(const NET_SETUP &net) {
  int base = gp_net_state->port_base;
  int ports[NET_MODULE_COUNT];
  if (base < 0) {
    ports[NET_MODULE_NETVIEW] = (int)net.ViewPort;
    ports[NET_MODULE_NETSYS] = (int)net.SysPort;
    ports[NET_MODULE_NETBACKUP] = (int)net.BackupPort;
    ports[NET_MODULE_INTERCOM] = (int)net.RemoteAudioPort;
  } else if (base == 0) {
    for (int &p : ports) p = 0;
  } else {
    ports[NET_MODULE_NETVIEW] = PortBlock_MediaOfCommand(base);
    ports[NET_MODULE_NETSYS] = base;
    ports[NET_MODULE_NETBACKUP] = PortBlock_BackupOfCommand(base);
    ports[NET_MODULE_INTERCOM] = base + 1;
  }
  for (int i = 0; i < NET_MODULE_COUNT; i++) NetModule_Get(i).port.store(ports[i]);
}

// Token addressed to a session thread: sets its queue flag. 1 when found.
int FlagSession(int32_t token) {
  for (int i = 0; i < NET_USER_SLOTS; i++) {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[i]);
    NetUser &u = gp_net_state->users[i];
    if (u.in_use.load() && u.thread_id == token) {
      u.queue_flag = 1;
      return 1;
    }
  }
  return 0;
}

// Hands a notice to every in-use session through the NetSys queue.
void ForwardToSessions(MSG_QUEUE *msg, int size) {
  for (int i = 0; i < NET_USER_SLOTS; i++) {
    int32_t tid = 0;
    {
      std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[i]);
      NetUser &u = gp_net_state->users[i];
      if (!u.in_use.load() || u.thread_id == 0) continue;
      u.queue_flag = 1;
      tid = u.thread_id;
    }
    msg->MsgID = tid;
    (void)Netmain_SendInfo(gp_net_state->netsys_msqid, msg, size);
  }
}

// Talk request or stop for the slot of a named user.
void TalkToUser(const MSG_QUEUE *cmd, int32_t type, int32_t code) {
  char name[NET_NAME_LEN] = {};
  std::memcpy(name, cmd->Data, cmd->Len < NET_NAME_LEN ? (size_t)cmd->Len : NET_NAME_LEN);
  int32_t tid = 0;
  int slot = NetMain_FindTalkSlot(name, &tid);
  if (slot == NET_SLOT_NONE) return;
  MSG_QUEUE m{};
  m.MsgID = tid;
  m.MsgType = type;
  const int32_t data[4] = {ALARM_IN, code, 0, 0};  // the notice the session sends its client
  m.Len = (int)sizeof data;
  std::memcpy(m.Data, data, sizeof data);
  (void)Netmain_SendInfo(gp_net_state->netsys_msqid, &m, m.Len + MSG_QUEUE_HEAD);
}

int Answer(int32_t type) {
  MSG_QUEUE *m = g_main_msg.get();
  std::memset(m, 0, sizeof *m);
  m->MsgID = gp_net_state->main_thread_id;
  m->MsgType = type;
  m->Len = 0;
  if (!Netmain_SendInfo(gp_net_state->dvr_msqid, m, MSG_QUEUE_HEAD)) return 0;
  return NetSys_NotifyDVR();
}

// Wake-ups of the main thread read before its queue was emptied.
void DrainFifo() { NetWake_DropMain(); }

// A wake-up for another thread (the reader of vigil's wake-ups calls it).
// Replies to the listener, login, backup and session threads are taken by
// those threads themselves; a session is told to look at its queue. A reply
// nobody waits for any more is removed.
void OtherWakeup(int32_t token) {
  if (FlagSession(token) || NetSys_IsLoginThread(token)) return;
  for (int i = 0; i < NET_MODULE_COUNT; i++)
    if (NetModule_Get(i).thread_id.load() == token) return;
  static MSG_QUEUE stale;  // the reader's own
  (void)MsgQueue_Receive(gp_net_state->net_msqid, &stale, token);
}

void HandleCommand(MSG_QUEUE *m, int got) {
  switch (m->MsgType) {
    case DVR_NOTIFY_CLIENTS: {
      if (MsgQueue_DataWord(*m, NOTICE_TYPE_WORD) == SETUP_CHANGED) {
        if ((uint32_t)MsgQueue_DataWord(*m, NOTICE_FLAGS_WORD) & NOTICE_REFRESH_BIT)
          (void)NetMain_GetCurrentSetup();
        return;
      }
      ForwardToSessions(m, got);
      return;
    }
    case DVR_CMD_NET_CLOSE:
      if (NetMain_StopNetModule()) (void)Answer(DVR_CMD_NET_CLOSE);
      return;
    case DVR_CMD_NET_START:
      (void)NetMain_ClearQueues();
      (void)NetMain_GetCurrentSetup();
      (void)NetMain_ClearQueues();
      DrainFifo();
      if (NetMain_StartNetModule()) (void)Answer(DVR_CMD_NET_START);
      return;
    case DVR_REQUEST_INTERCOM:
      std::printf("net_main recv msg: DVR_REQUEST_INTERCOM\n");
      TalkToUser(m, DVR_REQUEST_INTERCOM, NET_ALARM_IN_TALK_REQUEST);
      return;
    case DVR_CMD_INTERCOM_STOP:
      std::printf("net_main recv msg:DVR_CMD_INTERCOM_STOP\n");
      gp_net_state->intercom_stop_request.store(1);
      TalkToUser(m, DVR_CMD_INTERCOM_STOP, NET_ALARM_IN_TALK_STOPPED);
      return;
    case NET_START_INTERCOM:
      gp_net_state->intercom_dvr_ready.store(1);
      return;
    default:
      return;
  }
}
}  // namespace

int NetMain_FindTalkSlot(const char name[8], int32_t *thread_id) {
  for (int i = 0; i < NET_USER_SLOTS; i++) {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[i]);
    NetUser &u = gp_net_state->users[i];
    char slot_name[NET_NAME_LEN] = {};
    std::memcpy(slot_name, u.UserName, strnlen(u.UserName, NET_NAME_LEN));
    // The whole 8-byte name must match: "ad" does not find "admin".
    if (!u.in_use.load() || u.thread_id == 0 || !User_TextEquals(slot_name, name)) continue;
    u.queue_flag = 1;
    if (thread_id) *thread_id = u.thread_id;
    return i;
  }
  return NET_SLOT_NONE;
}

int NetMain_OpenQueue(int id) { return MsgQueue_Get(id, 0); }

namespace {
// Exit status of NetMain_Run after a failed start (set where it failed).
int g_start_failure = NET_EXIT_START_FAILED;
// The board's power record when vigil first answered: a later record that
// counts another reset (or one under way) means vigil comes back.
BoardPowerRecord g_power_seen{};

// True once vigil runs on the root and both of its queues exist; the queue
// ids are taken then. Queues without a running vigil are a dead run's.
bool RecorderReady(NET_PTHREAD_STATE *st) {
  st->net_msqid = NetMain_OpenQueue(QUEUE_KEY_NET);
  st->dvr_msqid = NetMain_OpenQueue(QUEUE_KEY_DVR);
  return st->net_msqid >= 0 && st->dvr_msqid >= 0 && Recorder_Running() == 1;
}

// True while the vigil whose queues the daemon opened still runs.
bool RecorderStillThere(const NET_PTHREAD_STATE *st) {
  if (Recorder_Running() == 0) return false;
  return NetMain_OpenQueue(QUEUE_KEY_NET) == st->net_msqid && NetMain_OpenQueue(QUEUE_KEY_DVR) == st->dvr_msqid;
}

// Waits for a running vigil with its queues (for ever, or up to wait_ms).
int WaitForRecorder(NET_PTHREAD_STATE *st, int wait_ms) {
  const int64_t give_up = wait_ms < 0 ? -1 : Clock_MonoMs() + wait_ms;
  bool told_dead_run = false;
  while (!RecorderReady(st)) {
    if (st->net_msqid < 0)
      std::printf("msgget get NET queue error! Maybe the vigil haven't run completely\n");
    else if (st->dvr_msqid < 0)
      std::printf("msgget get DVR queue error!Maybe the vigil haven't run completely\n");
    else if (!told_dead_run)
      std::printf("vigilnet: no vigil runs on %s (its queues are a dead run's): waiting for it\n",
                  Root_Dir().c_str());
    told_dead_run = told_dead_run || (st->net_msqid >= 0 && st->dvr_msqid >= 0);
    std::fflush(stdout);
    if (st->quit.load() || (give_up >= 0 && Clock_MonoMs() > give_up)) return 0;
    Clock_SleepMs(QUEUE_RETRY_MS);
  }
  return 1;
}

// The first configuration from vigil, asked again each second while vigil
// starts (its queue thread answers once its start-up is complete; the
// queues are looked up afresh each time, as a starting vigil makes them
// anew). A daemon without it has no ports to serve on: after wait_ms it
// gives up.
int FetchFirstSetup(NET_PTHREAD_STATE *st, int wait_ms) {
  const int64_t give_up = Clock_MonoMs() + wait_ms;
  for (;;) {
    if (RecorderReady(st)) {
      // The daemon's own queue too: a starting vigil removes a dead run's.
      st->netsys_msqid = MsgQueue_Get(QUEUE_KEY_NETSYS, 1);
      if (st->netsys_msqid < 0) {
        std::printf("NetMain: create NetSys queue error!\n");
        return 0;
      }
      (void)NetMain_ClearQueues();
      DrainFifo();
      if (NetMain_GetCurrentSetup()) {
        g_power_seen = BoardPower_Read();
        return 1;
      }
    }
    if (st->quit.load()) return 0;
    if (Clock_MonoMs() > give_up) {
      std::printf("vigilnet: no configuration from vigil within %d s: not serving\n", wait_ms / 1000);
      g_start_failure = NET_EXIT_NO_SETUP;
      return 0;
    }
    Clock_SleepMs(QUEUE_RETRY_MS);
  }
}
}  // namespace

int NetMain_Init(const NetMainOptions &opt) {
  g_start_failure = NET_EXIT_START_FAILED;
  NetWake_Stop();  // a reader of an earlier start: the queues are looked up afresh
  InstallSignals();
  if (!gp_net_state) gp_net_state = new (std::nothrow) NET_PTHREAD_STATE;
  if (!gp_net_state) {
    std::printf("net_main: malloc NET_PTHREAD_STATE failed\n");
    return 0;
  }
  NET_PTHREAD_STATE *st = gp_net_state;
  st->main_thread_id = NetThread_Id();
  std::snprintf(st->listen_host, sizeof st->listen_host, "%s", opt.listen_host ? opt.listen_host : "");
  st->port_base = opt.port_base;
  st->module_wait_ms = opt.module_wait_ms > 0 ? opt.module_wait_ms : NET_MODULE_WAIT_MS;
  if (!WaitForRecorder(st, opt.queue_wait_ms)) return 0;
  g_main_msg.reset(new (std::nothrow) MSG_QUEUE);
  if (!g_main_msg) {
    std::printf("net_main: malloc MSG_QUEUE failed\n");
    return 0;
  }
  // Read-write: the FIFO never reports hang-up between vigil's wake-ups.
  if (Fifo_Make(FIFO_NET) != 0 ||
      (st->fifo_net_fd = open(Root_Path(FIFO_NET).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
    std::printf("net_main: open FIFO_NET failed, %s\n", std::strerror(errno));
    return 0;
  }
  if (!FetchFirstSetup(st, opt.setup_wait_ms > 0 ? opt.setup_wait_ms : NET_SETUP_WAIT_MS)) return 0;
  // From here replies wake their threads as soon as vigil's wake-up is read.
  if (!NetWake_Start(st->fifo_net_fd, st->main_thread_id, OtherWakeup)) {
    std::printf("net_main: start the reader of FIFO_NET failed\n");
    return 0;
  }
  return 1;
}

int NetMain_GetCurrentSetup() {
  std::unique_ptr<MSG_QUEUE> msg(new (std::nothrow) MSG_QUEUE);
  std::unique_ptr<DVRSETUP> setup(new (std::nothrow) DVRSETUP);
  if (!msg || !setup) {
    std::printf("NetMain_GetCurrentSetup(): malloc MSG_QUEUE failure!\n");
    return 0;
  }
  int32_t me = gp_net_state->main_thread_id;
  if (!NetSys_GetWholeSetup(me, msg.get(), setup.get())) {
    std::printf("NetMain_GetCurrentSetup():  get current setup param failed\n");
    return 0;
  }
  SetPorts(setup->Net);
  int tz = setup->System.TimeZone;
  if (tz >= TIMEZONE_COUNT) std::printf("NetMain: time zone %d outside 0-32, default used\n", tz);
  if (!TimeZone_Set(tz)) std::printf("NetMain: TZ %s could not be set\n", TimeZone_Text(tz));
  explicit_bzero(setup.get(), sizeof *setup);
  static SYS_STATUS_INFO status;
  if (!NetSys_GetSysStatus(me, msg.get(), &status)) {
    std::printf("%s: get dvr status failed\n", "NetMain_GetCurrentSetup");
    return 0;
  }
  std::lock_guard<std::mutex> lk(gp_net_state->cache_mutex);
  NET_PTHREAD_STATE *st = gp_net_state;
  st->status = status;
  st->dev_info = status.Dev;
  std::memcpy(st->mac, status.MacAddr, sizeof st->mac);
  st->video_standard.store(status.VideoStandard);
  st->disk_count = 0;
  for (int i = 0; i < NET_DISK_SLOTS; i++) {
    st->disk_size_mb[i] = 0;
    if (i >= status.Dev.HddNum) continue;
    uint32_t s = status.Disk[i].Status;
    if (s == DS_NODISK || s == DS_ERROR || s == DS_UNFORMAT) continue;
    st->disk_count++;
    st->disk_size_mb[i] = (int)status.Disk[i].TotalSize;
  }
  return 1;
}

int NetMain_StartNetModule() {
  for (int i = 0; i < NET_MODULE_COUNT; i++) {
    std::printf("%s", kStartText[i]);
    NetModuleState &m = NetModule_Get(i);
    if (m.running.load()) continue;  // already serving
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&t, &attr, kModuleBody[i], nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) return 0;
    (void)NetModule_WaitFor([&m] { return m.running.load() != 0; }, gp_net_state->module_wait_ms);
  }
  int ok = 1;
  for (int i = 0; i < NET_MODULE_COUNT; i++) ok &= NetModule_Get(i).running.load() ? 1 : 0;
  std::fflush(stdout);
  return ok;
}

int NetMain_StopNetModule() {
  for (int i = 0; i < NET_MODULE_COUNT; i++) {
    std::printf("%s", kStopText[i]);
    NetModuleState &m = NetModule_Get(i);
    m.stop.store(1);
    // The command server is stopped once its sessions and logins have ended
    // too, so a restart never meets a session of the old run.
    const bool netsys = i == NET_MODULE_NETSYS;
    (void)NetModule_WaitFor(
        [&m, netsys] {
          return m.running.load() == 0 &&
                 (!netsys || (NetSys_SessionsGone() && NetSys_LoginsRunning() == 0));
        },
        gp_net_state->module_wait_ms);
  }
  int ok = NetSys_SessionsGone();
  for (int i = 0; i < NET_MODULE_COUNT; i++) ok &= NetModule_Get(i).running.load() ? 0 : 1;
  std::fflush(stdout);
  return ok;
}

int NetMain_ClearQueues() {
  static thread_local MSG_QUEUE m;
  while (MsgQueue_Receive(gp_net_state->net_msqid, &m, 0) > 0) {
  }
  while (MsgQueue_Receive(gp_net_state->netsys_msqid, &m, 0) > 0) {
  }
  return 1;
}

int NetMain_Announce() {
  if (!Answer(DVR_CMD_NET_START)) return 0;
  return 1;
}

int NetMain_ServeOnce(int wait_ms) {
  NET_PTHREAD_STATE *st = gp_net_state;
  struct pollfd p{NetWake_MainFd(), POLLIN, 0};
  (void)poll(&p, 1, wait_ms);
  if (!NetWake_TakeMain()) return 0;
  MSG_QUEUE *m = g_main_msg.get();
  int got = MsgQueue_Receive(st->net_msqid, m, st->main_thread_id);
  if (got <= 0 || !MsgQueue_CheckReceived(m, got)) return 0;
  HandleCommand(m, got);
  return 1;
}

void NetMain_Shutdown() {
  if (!gp_net_state) return;
  (void)NetMain_StopNetModule();
  NetWake_Stop();
  // The command server's queue is the daemon's own: it goes with the daemon.
  if (gp_net_state->netsys_msqid >= 0) (void)MsgQueue_Remove(QUEUE_KEY_NETSYS);
  gp_net_state->netsys_msqid = -1;
}

int NetMain_Run(const NetMainOptions &opt) {
  if (!NetMain_Init(opt)) {
    if (gp_net_state && gp_net_state->netsys_msqid >= 0) (void)MsgQueue_Remove(QUEUE_KEY_NETSYS);
    return g_start_failure;
  }
  if (!NetMain_StartNetModule()) {
    std::printf("net_main:NetMain_StartNetModule() failed\n");
    NetMain_Shutdown();
    return NET_EXIT_START_FAILED;
  }
  (void)NetMain_Announce();
  std::printf("vigilnet: serving\n");
  std::fflush(stdout);
  int status = 0;
  while (!gp_net_state->quit.load()) {
    (void)NetMain_ServeOnce(NET_ACCEPT_WAIT_MS);
    PrintLimit_Flush();  // the count of a flood that stopped is told once its minute is over
    std::fflush(stdout);
    // Without its recorder (or beside a new one, which made its queues
    // afresh) the daemon would refuse every login and serve stale rings: it
    // ends, and is started again beside the running vigil.
    if (!RecorderStillThere(gp_net_state)) {
      if (BoardPower_Restarted(g_power_seen, BoardPower_Read())) {
        std::printf("vigilnet: vigil restarts on %s: network stopped until it is back\n", Root_Dir().c_str());
        status = NET_RUN_RESTART;
      } else {
        std::printf("vigilnet: vigil no longer runs on %s: network stopped\n", Root_Dir().c_str());
        status = NET_EXIT_RECORDER_GONE;
      }
      break;
    }
  }
  NetMain_Shutdown();
  PrintLimit_FlushAll("vigilnet");
  std::printf("vigilnet: stopped\n");
  return status;
}
