// Command server module: the netsys listener on SysPort, one login thread per
// admitted connection, and the 1-second Lifevalue thread. A slow login holds
// only its own thread for a few seconds, one address holds only a few
// logins at once, and a waiting one gives way to an address not held back
// by failed logins when all are taken (the guard decides); a connection
// that finds every place taken waits in the listener's list, as does a
// silent one that gave way (its message unread), the address with the
// fewest logins in progress first, so every login of a real user is
// answered. Failed logins are judged and answered after the guard's
// delays and told in the system log (counted per address); a login whose
// client hangs up ends at once, whatever it waits for. The addresses that
// logged in are read from their file at the start; a login that
// finds every session taken is answered LOGIN_FULL without asking vigil.
// Slot look-up and filling are serialised by the assign mutex. Entered by
// the listener, login and Lifevalue threads. Never prints or logs a
// password; never holds a mutex across a send, a receive or a wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "common/log_format.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/net_view_info.h"
#include "common/print_limit.h"
#include "base/vlog.h"
#include "netd/net_link.h"
#include "netd/net_fail_log.h"
#include "netd/net_known_file.h"
#include "netd/net_login_guard.h"
#include "netd/net_login_queue.h"
#include "netd/net_module.h"
#include "netd/netsys_session.h"
#include "netd/sysnet.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace {
// Login threads alive at most: those in progress and those that gave way
// but have not noticed yet.
constexpr int MAX_LOGIN_THREADS = 2 * NET_LOGINS_AT_ONCE;
constexpr int LIFE_TICK_MS = 1000;

constexpr int LIFE_STEP_MS = 100;       // the Lifevalue thread notices its stop within this

std::atomic<int> g_logins_running{0};   // login threads alive
std::atomic<int> g_life_stop{0};        // 1: the Lifevalue thread ends; writer: listener
std::atomic<int32_t> g_login_ids[MAX_LOGIN_THREADS];  // queue addresses of running logins, 0 free

// Lines of connections anybody can open at will: a minute's few, then a
// count ("N connections closed at login from M addresses").
PrintLimit g_print_login_failed{"connections closed at login"};
PrintLimit g_print_login_full{"connections closed at accept (logins in progress full)"};
PrintLimit g_print_login_no_message{"connections closed without a login message"};
PrintLimit g_print_login_not_login{"connections closed sending no login"};
PrintLimit g_print_login_codes{"logins with a wrong start or end code"};
PrintLimit g_print_login_no_setup{"logins without vigil's configuration"};
PrintLimit g_print_login_send{"login answers not sent"};
PrintLimit g_print_login_resources{"logins without a thread or memory"};

void LoginId_Add(int32_t id) {
  for (auto &slot : g_login_ids) {
    int32_t expected = 0;
    if (slot.compare_exchange_strong(expected, id)) return;
  }
}
void LoginId_Remove(int32_t id) {
  for (auto &slot : g_login_ids) {
    int32_t expected = id;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

NetModuleState &Netsys() { return NetModule_Get(NET_MODULE_NETSYS); }

// Sends a bare reply; 1 when it went out whole.
int SendBare(int fd, int32_t type, int32_t slot) {
  NET_BARE_MSG m{};
  if (!NetMsg_Encode(&m, NET_DIR_TO_CLIENT, type, slot)) return 0;
  NetWait w = NetWait_FirstMessage(&Netsys().stop);
  if (Net_SendAll(fd, &m, sizeof m, 0, &w) != (long)sizeof m) {
    PrintLimit_Printf(&g_print_login_send, 0, "Netsys:Send error in NetSys_CheckLogin\n");
    return 0;
  }
  return 1;
}

struct LoginArgs {
  int fd;
  sockaddr_in peer;
  NetLoginTicket ticket;        // its entry among the logins in progress
  std::atomic<int> give_way{0}; // 1: another connection took its place
  int64_t wait_end = 0;         // its login message must be there by then (guard's clock)
};

constexpr int LOGIN_POLL_MS = 20;  // a login waiting for its bytes looks again this often

// Waits, until end (the login guard's clock, ms), for need bytes on fd. 1
// they are there; 0 the time ran out, the client hung up before they came
// (a part of them never becomes whole), the login gave way or the module
// stops.
int WaitLoginBytes(int fd, int need, int64_t end, const std::atomic<int> &give_way) {
  for (;;) {
    int avail = 0;
    if (ioctl(fd, FIONREAD, &avail) != 0) return 0;
    if (avail >= need) return 1;
    const int64_t left = end - NetGuard_Now();
    if (left <= 0 || Netsys().stop.load() || give_way.load()) return 0;
    // Nothing here yet: woken by the first bytes. Part of the message here:
    // the rest is given a moment (bytes waiting would wake a wait for more
    // at once).
    const int64_t step = avail > 0 ? LOGIN_POLL_MS : NET_WAIT_STEP_MS;
    if (NetGuard_PeerGone(fd, (int)(left < step ? left : step), avail > 0 ? 0 : POLLIN)) {
      if (ioctl(fd, FIONREAD, &avail) != 0) return 0;
      return avail >= need ? 1 : 0;  // the last bytes may have come with the hang-up
    }
  }
}

// The login message, by end (the guard's login wait from the admission)
// however slowly it drips. Its head is judged as soon as it is there: a
// wrong start code, a type other than LOGIN or another size ends the
// connection at once.
int WaitLoginMessage(int fd, const std::atomic<int> &give_way, int64_t end) {
  if (!WaitLoginBytes(fd, (int)sizeof(NET_MSG_HEAD), end, give_way)) return 0;
  NET_MSG_HEAD head;
  if (recv(fd, &head, sizeof head, MSG_PEEK | MSG_DONTWAIT) != (ssize_t)sizeof head) return 0;
  if (std::memcmp(head.StartCode, NetStartCode, sizeof head.StartCode) != 0 || head.Type != LOGIN ||
      head.TotalSize != sizeof(NET_LOGIN_MSG)) {
    PrintLimit_Printf(&g_print_login_not_login, 0,
                      "Netsys:NetSys_CheckLogin->not a login (type %d, %u bytes): closed\n", (int)head.Type,
                      (unsigned)head.TotalSize);
    return 0;
  }
  return WaitLoginBytes(fd, (int)sizeof(NET_LOGIN_MSG), end, give_way);
}

// Fills slot with the accepted user and builds LOGIN_OK. Under the slot mutex.
int FillSlot(int slot, const DVRSETUP &setup, int user_index, const char *name, int fd,
             const sockaddr_in &peer, NET_LOGIN_OK_MSG *ok) {
  uint32_t code = NetSys_NewAccessCode();
  if (code == 0) return 0;
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  NetUser &u = gp_net_state->users[slot];
  u.AccessCode = code;
  u.peer = peer;
  u.rights = setup.User[user_index].RemoteAccess;
  u.IPAddr = peer.sin_addr.s_addr;
  u.socket = fd;
  u.Lifevalue = NET_LIFE_START;
  u.UserID = (uint8_t)user_index;
  std::memset(u.UserName, 0, sizeof u.UserName);
  std::memcpy(u.UserName, name, strnlen(name, NET_NAME_LEN));
  std::memset(&u.play, 0, sizeof u.play);
  u.play.fd = -1;
  u.video_mask = 0;
  u.audio_value = 0;
  u.queue_flag = 0;
  u.in_use.store(1);
  uint8_t dev_type = 0;
  {
    std::lock_guard<std::mutex> c(gp_net_state->cache_mutex);
    dev_type = gp_net_state->dev_info.DevType;
  }
  std::memset(ok, 0, sizeof *ok);
  ok->AccessCode = code;
  ok->DevType = dev_type;
  ok->SysVersion = NET_SYS_VERSION;
  return NetMsg_Encode(ok, NET_DIR_TO_CLIENT, LOGIN_OK, slot) ? 1 : 0;
}

constexpr int SLOT_NOT_FILLED = -1;  // TakeSlot: a slot was free but could not be filled

// The first free slot filled with the accepted user (LOGIN_OK in *ok), under
// the assign mutex for the look-up and the filling only. The slot;
// NET_SLOT_NONE every one is taken; SLOT_NOT_FILLED.
int TakeSlot(const DVRSETUP &setup, int user_index, const char *name, int fd, const sockaddr_in &peer,
             NET_LOGIN_OK_MSG *ok) {
  std::lock_guard<std::mutex> assign(NetSys_AssignMutex());
  const int slot = NetSys_GetFreeUserSlot();
  if (slot == NET_SLOT_NONE) return NET_SLOT_NONE;
  return FillSlot(slot, setup, user_index, name, fd, peer, ok) ? slot : SLOT_NOT_FILLED;
}

// A failed login of ip in the system log: at once for the first of its
// address, later ones counted into one item a minute.
void LogFailedLogin(int32_t me, MSG_QUEUE *msg, uint32_t ip, const char *name) {
  NetFailItem item;
  if (NetFailLog_Failed(ip, name, NetGuard_Now(), &item)) (void)NetSys_WriteFailLog(me, msg, item);
}

// Sends LOGIN_OK and VIEW_INFO for a filled slot. 1 both sent.
int SendWelcome(int fd, int slot, const DVRSETUP &setup, const NET_LOGIN_OK_MSG &ok) {
  NetWait w = NetWait_FirstMessage(&Netsys().stop);
  if (Net_SendAll(fd, &ok, sizeof ok, 0, &w) != (long)sizeof ok) return 0;
  static thread_local SYS_STATUS_INFO status;
  {
    std::lock_guard<std::mutex> c(gp_net_state->cache_mutex);
    status = gp_net_state->status;
  }
  status.VideoStandard = gp_net_state->video_standard.load();
  NET_VIEW_INFO_MSG info;
  if (!NetViewInfo_Build(setup, status, slot, &info)) return 0;
  return Net_SendAll(fd, &info, sizeof info, 0, &w) == (long)sizeof info ? 1 : 0;
}
}  // namespace

int NetSys_IsLoginThread(int32_t id) {
  if (id <= 0) return 0;
  for (auto &slot : g_login_ids)
    if (slot.load() == id) return 1;
  return 0;
}

int NetSys_LoginsRunning() { return g_logins_running.load(); }

int NetSys_CheckLogin(int fd, const sockaddr_in &peer, const NetLoginTicket &ticket,
                      const std::atomic<int> &give_way, int64_t wait_end) {
  int32_t me = NetThread_Id();
  std::unique_ptr<MSG_QUEUE> msg(new (std::nothrow) MSG_QUEUE);
  std::unique_ptr<DVRSETUP> setup(new (std::nothrow) DVRSETUP);
  char name[NET_NAME_LEN + 1] = {};
  int result = NET_SLOT_NONE;
  do {
    if (!msg || !setup) {
      PrintLimit_Printf(&g_print_login_resources, peer.sin_addr.s_addr,
                        "NetSys: NetSys_CheckLogin(), malloc MSG_QUEUE failed!\n");
      break;
    }
    // The message first: a silent connection waits nowhere else, so when it
    // gives way its thread ends at once, handing its connection back with
    // the message unread.
    if (!WaitLoginMessage(fd, give_way, wait_end)) {
      if (give_way.load()) result = NET_LOGIN_HANDED_BACK;
      else
        PrintLimit_Printf(&g_print_login_no_message, peer.sin_addr.s_addr,
                          "Netsys1: NetSys_CheckLogin->receive error msg.\n");
      break;
    }
    if (!NetGuard_TakeMessage(ticket)) {
      result = NET_LOGIN_HANDED_BACK;
      break;
    }
    // The head said LOGIN of its fixed size, and that many bytes are there:
    // they are read and checked whole, without a receive buffer of the
    // largest message for each connection.
    uint8_t bytes[sizeof(NET_LOGIN_MSG)];
    NetWait w = NetWait_FirstMessage(&Netsys().stop);
    w.step_ms = LOGIN_POLL_MS;
    w.max_idle_steps = 1;
    NetMsg m;
    const int r = Net_RecvExact(fd, bytes, sizeof bytes, &w) == (long)sizeof bytes
                      ? NetMsg_Check(NET_DIR_TO_RECORDER, bytes, sizeof bytes, &m)
                      : NET_ERR_TRUNCATED;
    if (r != NET_DECODE_MSG) {
      if (r == NET_ERR_START_CODE)
        PrintLimit_Printf(&g_print_login_codes, peer.sin_addr.s_addr, "Netsys:NetSys_CheckLogin->Startcode error\n");
      else if (r == NET_ERR_END_CODE)
        PrintLimit_Printf(&g_print_login_codes, peer.sin_addr.s_addr, "Netsys:NetSys_CheckLogin->Endcode error\n");
      else
        PrintLimit_Printf(&g_print_login_no_message, peer.sin_addr.s_addr,
                          "Netsys1: NetSys_CheckLogin->receive error msg.\n");
      break;
    }
    if (m.type != LOGIN) break;
    NET_LOGIN_MSG login;
    (void)NetMsg_Get(m, &login);
    explicit_bzero(bytes, sizeof bytes);
    if (Netsys().stop.load()) break;
    Net_TextFromWire(name, sizeof name, login.UserName, sizeof login.UserName);
    const uint32_t ip = peer.sin_addr.s_addr;
    // One login of an address judged at a time, after its delay; nothing
    // is asked of vigil before.
    if (!NetGuard_AwaitJudgement(ticket, &Netsys().stop, &give_way)) {
      explicit_bzero(login.Password, sizeof login.Password);
      break;
    }
    if (NetSys_GetFreeUserSlot() == NET_SLOT_NONE) {
      explicit_bzero(login.Password, sizeof login.Password);
      (void)SendBare(fd, LOGIN_FULL, 0);
      break;
    }
    NetSys_DrainQueue(gp_net_state->net_msqid, me);
    if (!NetSys_GetWholeSetup(me, msg.get(), setup.get())) {
      PrintLimit_Printf(&g_print_login_no_setup, peer.sin_addr.s_addr,
                        "NetSys: NetSys_CheckLogin(), get current setup param failed\n");
      explicit_bzero(login.Password, sizeof login.Password);
      break;
    }
    int user_index = -1;
    int check = NetSys_CheckUser(*setup, login.UserName, login.Password, &user_index);
    explicit_bzero(login.Password, sizeof login.Password);
    if (check == USER_CHECK_NO_USER || check == USER_CHECK_BAD_PASSWORD) {
      // A wrong password waits out the delays of its address and of its
      // user name, so guesses from many addresses are slowed down too.
      int64_t answer_at = NetGuard_Failed(ip);
      if (check == USER_CHECK_BAD_PASSWORD) {
        const int64_t user_at = NetGuard_UserFailed(name);
        if (user_at > answer_at) answer_at = user_at;
      }
      NetGuard_EndJudgement(ticket);
      LogFailedLogin(me, msg.get(), ip, name);
      NetGuard_SetPhase(ticket, NET_LOGIN_DELAYED);
      const bool answer = NetGuard_WaitUntil(answer_at, fd, &Netsys().stop, &give_way);
      NetGuard_SetPhase(ticket, NET_LOGIN_ENDING);
      if (answer) (void)SendBare(fd, check == USER_CHECK_NO_USER ? LOGIN_NO_USER : LOGIN_BAD_PASSWORD, 0);
      break;
    }
    NetGuard_Succeeded(ip);
    NetGuard_UserSucceeded(name);
    NET_LOGIN_OK_MSG ok;
    const int slot = TakeSlot(*setup, user_index, name, fd, peer, &ok);
    NetGuard_EndJudgement(ticket);
    if (slot == NET_SLOT_NONE) (void)SendBare(fd, LOGIN_FULL, 0);
    if (slot == NET_SLOT_NONE || slot == SLOT_NOT_FILLED) break;
    if (!SendWelcome(fd, slot, *setup, ok)) {
      PrintLimit_Printf(&g_print_login_send, 0, "Netsys:Send error in NetSys_CheckLogin\n");
      std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
      gp_net_state->users[slot].in_use.store(0);
      gp_net_state->users[slot].socket = -1;
      break;
    }
    // The login succeeded: only now is it told as a connection.
    (void)NetSys_WriteConnectLog(me, msg.get(), LOG_NET_CONNECT, ip, name, (uint8_t)slot);
    (void)NetSys_UpdateUserList(msg.get());
    result = slot;
  } while (false);
  if (setup) explicit_bzero(setup.get(), sizeof *setup);
  NetGuard_EndJudgement(ticket);
  NetGuard_SetPhase(ticket, NET_LOGIN_ENDING);  // from here nobody else shuts fd down
  if (result != NET_SLOT_NONE) return result;  // a session, or the connection handed back
  close(fd);
  PrintLimit_Printf(&g_print_login_failed, peer.sin_addr.s_addr, "user login faield in NetSys_CheckLogin!\n");
  return NET_SLOT_NONE;
}

namespace {
void *pthread_netlogin(void *arg) {
  std::unique_ptr<LoginArgs> a(static_cast<LoginArgs *>(arg));
  pthread_setname_np(pthread_self(), "netlogin");
  int32_t me = NetThread_Id();
  LoginId_Add(me);
  int slot = NetSys_CheckLogin(a->fd, a->peer, a->ticket, a->give_way, a->wait_end);
  NetSys_DrainQueue(gp_net_state->net_msqid, me);  // a late reply must not wait for a reused id
  LoginId_Remove(me);
  if (slot == NET_LOGIN_HANDED_BACK) {
    // Its place went to another: the connection waits for one again.
    if (Netsys().stop.load() || !NetLoginQueue_Return(a->fd, a->peer, a->wait_end)) NetGuard_RefuseAndClose(a->fd);
    slot = NET_SLOT_NONE;
  }
  if (slot != NET_SLOT_NONE && !NetSys_StartSession(slot)) {
    PrintLimit_Printf(&g_print_login_resources, a->peer.sin_addr.s_addr, "netsys:Create thread failure!\n");
    NetSys_ReleaseSlot(slot);
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
    NetUser &u = gp_net_state->users[slot];
    if (u.socket >= 0) close(u.socket);
    u.socket = -1;
  }
  NetGuard_Release(a->ticket);  // before a->give_way goes
  g_logins_running.fetch_sub(1);
  NetModule_Notify();  // the supervisor may wait for the logins to end
  return nullptr;
}

// Starts the login of a connection on a thread of its own, admitted by the
// guard. A NetLoginStart; the connection is the caller's unless started.
int StartLogin(int fd, const sockaddr_in &peer, int64_t wait_end) {
  const uint32_t ip = peer.sin_addr.s_addr;
  if (g_logins_running.fetch_add(1) >= MAX_LOGIN_THREADS) {
    g_logins_running.fetch_sub(1);
    return NetGuard_MayWait(ip) ? NET_LOGIN_NO_PLACE : NET_LOGIN_REFUSED;
  }
  LoginArgs *a = new (std::nothrow) LoginArgs;
  if (!a) {
    g_logins_running.fetch_sub(1);
    return NET_LOGIN_REFUSED;
  }
  a->fd = fd;
  a->peer = peer;
  a->wait_end = wait_end;
  if (!NetGuard_Admit(ip, fd, &a->give_way, &a->ticket)) {
    delete a;
    g_logins_running.fetch_sub(1);
    return NetGuard_MayWait(ip) ? NET_LOGIN_NO_PLACE : NET_LOGIN_REFUSED;
  }
  pthread_t t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const int created = pthread_create(&t, &attr, pthread_netlogin, a);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    PrintLimit_Printf(&g_print_login_resources, ip, "netsys:Create thread failure!\n");
    NetGuard_Release(a->ticket);
    delete a;
    g_logins_running.fetch_sub(1);
    return NET_LOGIN_REFUSED;
  }
  return NET_LOGIN_STARTED;
}

// A new connection: its login starts, or waits for a place behind those
// waiting already, or is closed (its address has its share or is held back).
void NewConnection(int fd, const sockaddr_in &peer) {
  // The login message must be there within the wait, counted from the
  // accept, however long the connection waits for a place.
  const int64_t wait_end = NetGuard_Now() + NetGuard_LoginWaitMs();
  const int r = NetLoginQueue_Count() == 0       ? StartLogin(fd, peer, wait_end)
                : NetGuard_MayWait(peer.sin_addr.s_addr) ? NET_LOGIN_NO_PLACE
                                                         : NET_LOGIN_REFUSED;
  if (r == NET_LOGIN_STARTED) return;
  if (r == NET_LOGIN_NO_PLACE && NetLoginQueue_Put(fd, peer, wait_end)) {
    NetLoginQueue_Start(StartLogin);
    return;
  }
  PrintLimit_Printf(&g_print_login_full, peer.sin_addr.s_addr,
                    "netsys: logins in progress full (%d from this address at most, %d in all), connection closed\n",
                    NET_LOGIN_PENDING_PER_ADDRESS, NET_LOGINS_AT_ONCE);
  NetGuard_RefuseAndClose(fd);
}

// Waits up to wait_ms for a connection or a change of the login places
// (NetGuard_ChangeFd, taken here). Net_Accept's results: the connection, -1
// none, -2 the listener failed.
int AcceptOrChange(int lfd, int wait_ms, sockaddr_in *peer) {
  pollfd p[2] = {{lfd, POLLIN, 0}, {NetGuard_ChangeFd(), POLLIN, 0}};
  if (poll(p, 2, wait_ms) < 0 && errno != EINTR) return -2;
  if (p[1].revents & POLLIN) NetGuard_TakeChange();
  return Net_Accept(lfd, 0, peer);
}

// Failed logins counted since an address's last item, written once its
// minute is over.
void WriteDueFailures(int32_t me, MSG_QUEUE *msg) {
  NetFailItem due[NET_FAIL_LOG_ADDRESSES + 1];
  const int n = NetFailLog_Due(NetGuard_Now(), due, (int)std::size(due));
  for (int i = 0; i < n; i++) (void)NetSys_WriteFailLog(me, msg, due[i]);
}

void *pthread_lifevalue(void *) {
  pthread_setname_np(pthread_self(), "lifevalue");
  const int32_t me = NetThread_Id();
  std::unique_ptr<MSG_QUEUE> msg(new (std::nothrow) MSG_QUEUE);
  int64_t next = Clock_MonoMs() + LIFE_TICK_MS;
  while (!g_life_stop.load()) {
    int64_t left = next - Clock_MonoMs();
    Clock_SleepMs(left < LIFE_STEP_MS ? left : LIFE_STEP_MS);
    // One tick per elapsed second of the monotonic clock.
    while (!g_life_stop.load() && Clock_MonoMs() >= next) {
      if (!gp_net_state->life_manual.load()) NetSys_DecLifevalue();
      if (msg) WriteDueFailures(me, msg.get());
      next += LIFE_TICK_MS;
    }
  }
  return nullptr;
}

// Ends the module: the Lifevalue thread first, then the listener; the
// addresses that logged in stay in their file for the next start.
void FinishNetsys(pthread_t life, bool life_started) {
  if (life_started) {
    g_life_stop.store(1);
    pthread_join(life, nullptr);
  }
  NetGuard_KeepKnownIn("");
  NetModule_Finish(NET_MODULE_NETSYS);
}
}  // namespace

void *pthread_netsys(void *) {
  pthread_setname_np(pthread_self(), "pthread_netsys");
  std::printf("\t  !!! pthread_netsys start! pid=%d\n", (int)getpid());
  NetModuleState &mod = Netsys();
  mod.thread_id.store(NetThread_Id());
  mod.stop.store(0);
  // The addresses that logged in before the daemon's start are known again.
  NetGuard_KeepKnownIn(Root_Path(NET_KNOWN_FILE));
  {
    std::unique_ptr<MSG_QUEUE> msg(new (std::nothrow) MSG_QUEUE);
    static SYS_STATUS_INFO status;
    if (msg && NetSys_GetSysStatus(mod.thread_id.load(), msg.get(), &status))
      gp_net_state->video_standard.store(status.VideoStandard);
  }
  g_life_stop.store(0);
  pthread_t life{};
  if (pthread_create(&life, nullptr, pthread_lifevalue, nullptr) != 0) {
    std::printf("netsys:Create thread failure!\n");
    FinishNetsys(life, false);
    return nullptr;
  }
  int lfd = NetModule_Listen(NET_MODULE_NETSYS);
  if (lfd < 0) {
    FinishNetsys(life, true);
    return nullptr;
  }
  while (!mod.stop.load()) {
    sockaddr_in peer{};
    // Connections waiting for a place are offered one as soon as places
    // change, and refused once their login wait is over.
    int fd = AcceptOrChange(lfd, NetLoginQueue_WaitMs(NET_ACCEPT_WAIT_MS), &peer);
    if (NetLoginQueue_Count() > 0) NetLoginQueue_Start(StartLogin);
    if (fd == -1) continue;
    if (fd == -2) {
      std::printf("accept failure!  %s\n", std::strerror(errno));
      break;  // fatal: the module ends and says so through its running flag
    }
    if (mod.stop.load()) {
      close(fd);
      break;
    }
    NewConnection(fd, peer);
  }
  NetLoginQueue_CloseAll();
  FinishNetsys(life, true);
  return nullptr;
}
