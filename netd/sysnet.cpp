// Session slots of the network daemon (see sysnet.h): user and rights
// checks, the access code, slot look-ups for the servers and the idle count.
// Entered by every thread; each function takes at most one slot mutex and
// never sends or receives while holding it. Never prints a password.
#include "netd/sysnet.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/vlog.h"
#include "common/print_limit.h"

// Holds the pointer to the shared daemon state and the operations on its session slots. A login
// finds a free slot here and draws an access code. Later connections name that slot and code, and
// are admitted only while the slot is in use and both code and IPv4 address match. The in_use flag
// decides whether a session counts: release and the idle countdown end one by clearing it, and the
// rights look-ups then return 0.
NET_PTHREAD_STATE *gp_net_state = nullptr;

namespace {
// Lines a peer can repeat at will: a minute's few, then a count.
PrintLimit g_print_access_refused{"download and talk connections refused at access"};
PrintLimit g_print_life_out{"silent sessions ended"};

// NetSys_GetFreeUserSlot drops each slot mutex before it returns, so a slot it reports stays free
// only while the caller holds this mutex until the slot is filled.
std::mutex g_assign_mutex;  // serialises slot look-up and filling across login threads

const USER_RECORD *UserAt(const DVRSETUP &setup, int i) {
  if (i < 0 || i >= SETUP_USER_COUNT) return nullptr;
  return &setup.User[i];
}

bool SlotOk(int slot) { return gp_net_state && slot >= 0 && slot < NET_USER_SLOTS; }
}  // namespace

int NetSys_CheckUser(const DVRSETUP &setup, const char *name, const char *password,
                     int *user_index) {
  return User_Check(setup.User, name, password, user_index);
}

uint32_t NetSys_GetUserRight(const DVRSETUP &setup, uint8_t user_id, int kind) {
  const USER_RECORD *u = UserAt(setup, user_id);
  if (!u || u->ValidUser == 0) return 0;
  return User_RemoteRight(u->RemoteAccess, kind);
}

// 0 means failure, so a drawn 0 is thrown away and drawn again. An interrupted call is also
// retried, within the same 8 tries; other errors end the loop at once.
uint32_t NetSys_NewAccessCode() {
  uint32_t code = 0;
  for (int tries = 0; tries < 8; tries++) {
    ssize_t n = getrandom(&code, sizeof code, 0);
    if (n == (ssize_t)sizeof code && code != 0) return code;
    if (n < 0 && errno != EINTR) break;
  }
  V_FAIL("getrandom: %s\n", std::strerror(errno));
  return 0;
}

std::mutex &NetSys_AssignMutex() { return g_assign_mutex; }

int NetSys_GetFreeUserSlot() {
  for (int i = 0; i < NET_USER_SLOTS; i++) {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[i]);
    const NetUser &u = gp_net_state->users[i];
    // Both conditions are needed: ending a session clears in_use but leaves thread_id, so the slot
    // is not handed out again until thread_id is 0 too.
    if (u.in_use.load() == 0 && u.thread_id == 0) return i;
  }
  return NET_SLOT_NONE;
}

int NetSys_NetUserVerify(int slot, uint32_t access_code, uint32_t ip) {
  if (!SlotOk(slot)) return 0;
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  const NetUser &u = gp_net_state->users[slot];
  return u.in_use.load() == 1 && u.AccessCode == access_code && u.IPAddr == ip ? 1 : 0;
}

// Returns the slot, or -1 when refused. id_code is filled as soon as a message decodes, so after a
// later refusal the caller still has the number the peer sent.
int NetSys_AdmitConnection(int fd, const std::atomic<int> *stop, uint8_t *buf, int32_t want, uint32_t peer_ip,
                           const char *who, int32_t *id_code) {
  constexpr int kStepMs = 100, kSteps = 50;  // the first message within about 5 s
  *id_code = 0;
  NetMsgDecoder dec;
  if (!NetMsgDecoder_Init(&dec, buf, NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER)) return -1;
  NetWait w = NetWait_FirstMessage(stop);
  w.step_ms = kStepMs;
  w.max_idle_steps = kSteps;
  NetMsg m;
  const int r = Net_RecvMsg(fd, &dec, &w, &m);
  if (r != NET_DECODE_MSG) {
    PrintLimit_Printf(&g_print_access_refused, peer_ip, "%s: receive message failed! (%s)\n", who, NetDecode_Text(r));
    return -1;
  }
  *id_code = m.id_code;
  if (m.type != want) {
    PrintLimit_Printf(&g_print_access_refused, peer_ip, "%s: the packet type is not %d\n", who, want);
    return -1;
  }
  // The stop flag may have been set while the message was awaited; this exit prints nothing.
  if (stop && stop->load()) return -1;
  if (m.id_code < 0 || m.id_code >= NET_USER_SLOTS) {
    PrintLimit_Printf(&g_print_access_refused, peer_ip, "IDCode error=%d\n", m.id_code);
    return -1;
  }
  if (!NetSys_NetUserVerify(m.id_code, NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET), peer_ip)) {
    PrintLimit_Printf(&g_print_access_refused, peer_ip, "NetSys_NetUserVerify() return FALSE,can't login\n");
    return -1;
  }
  return m.id_code;
}

uint32_t NetSys_LiveMaskOf(uint8_t user_id, uint32_t right) {
  if (user_id != 0) return right;
  // The administrator's live right is a yes/no flag (factory value 1).
  if (right == 0) return 0;
  uint32_t channels = 0;
  {
    std::lock_guard<std::mutex> lk(gp_net_state->cache_mutex);
    channels = gp_net_state->dev_info.VideoInNum;
  }
  // Keeps the shift in range: 4 inputs give 0xF, while 0 or 20 count as 16 and give 0xFFFF.
  if (channels == 0 || channels > 16) channels = 16;
  return (1u << channels) - 1;
}

uint32_t NetSys_LiveChannelMask(int slot) {
  if (!SlotOk(slot)) return 0;
  uint32_t right = 0;
  uint8_t user = 0;
  {
    // The values are copied out and the slot mutex released before NetSys_LiveMaskOf takes
    // cache_mutex, so the two locks are never nested.
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
    const NetUser &u = gp_net_state->users[slot];
    if (!u.in_use.load()) return 0;
    right = u.rights.Channel;
    user = u.UserID;
  }
  return NetSys_LiveMaskOf(user, right);
}

uint32_t NetSys_SlotRight(int slot, int kind) {
  if (!SlotOk(slot)) return 0;
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  const NetUser &u = gp_net_state->users[slot];
  if (!u.in_use.load()) return 0;
  return User_RemoteRight(u.rights, kind);
}

// The flag belongs to the slot, not to one session: a new login in the same slot makes it non-zero
// again.
const std::atomic<uint8_t> *NetSys_SlotInUse(int slot) {
  if (!SlotOk(slot)) return nullptr;
  return &gp_net_state->users[slot].in_use;
}

void NetSys_ReleaseSlot(int slot) {
  if (!SlotOk(slot)) return;
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  gp_net_state->users[slot].in_use.store(0);
  gp_net_state->users[slot].Lifevalue = 0;
}

// A name of 8 characters fills out completely, without a terminating zero, so callers must bound
// their reads to 8 bytes.
int NetSys_SlotUserName(int slot, char out[8]) {
  std::memset(out, 0, 8);
  if (!SlotOk(slot)) return 0;
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  const NetUser &u = gp_net_state->users[slot];
  if (!u.in_use.load()) return 0;
  std::memcpy(out, u.UserName, strnlen(u.UserName, 8));
  return 1;
}

void NetSys_DecLifevalue() {
  for (int i = 0; i < NET_USER_SLOTS; i++) {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[i]);
    NetUser &u = gp_net_state->users[i];
    if (!u.in_use.load()) continue;
    // With a count of 3, the third call without a reset brings it to 0 and ends the session.
    if (--u.Lifevalue < 1) {
      PrintLimit_Printf(&g_print_life_out, u.IPAddr, "pNetUser->UserID=%d, Lifevalue--\n", u.UserID);
      u.in_use.store(0);
    }
  }
}

void NetSys_ResetLifevalue(int slot) {
  if (!SlotOk(slot)) return;
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  gp_net_state->users[slot].Lifevalue = NET_LIFE_START;
}

int NetSys_Lifevalue(int slot) {
  if (!SlotOk(slot)) return -1;
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  const NetUser &u = gp_net_state->users[slot];
  return u.in_use.load() ? u.Lifevalue : -1;
}
