// Download server module: the backup port's listener, one thread per
// connection and, during a transfer, one sender thread that hands the user
// the frames of the chosen channels of one record file from the start
// time's minute up to an end time.
// Entered by the listener, connection and sender threads. A connection's
// record is shared by its two threads: every message on its socket goes out
// whole under the connection's send mutex, and the connection thread stops
// and joins the sender before it changes or closes the file. Opens only
// record files that resolve under a usable disk; never sends a frame larger
// than a client takes.
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "common/msg_queue.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/print_limit.h"
#include "common/record_file.h"
#include "netd/net_file.h"
#include "netd/net_link.h"
#include "netd/net_record_walk.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "netd/sysnet.h"
#include "platform/clock.h"

namespace {

constexpr int BACKUP_MAX_CONNECTIONS = 16;       // more are closed at accept
constexpr int BACKUP_DRAIN_MS = 3000;            // a stopping listener waits this long for connections
constexpr uint32_t BACKUP_FRAME_LENGTH_MAX = 0x80018;  // PesHeader + payload of one frame message
constexpr uint32_t BACKUP_MSG_MAX = NET_MSG_MAX_TO_CLIENT;  // what a client takes

std::atomic<int> g_connections{0};  // connection threads alive

// Lines a client can repeat at will: a minute's few, then a count.
PrintLimit g_print_backup_opened{"download connections opened"};
PrintLimit g_print_backup_ended{"download connections ended"};
PrintLimit g_print_backup_full{"download connections closed at accept (all taken)"};
PrintLimit g_print_backup_no_setup{"download connections closed without vigil's configuration"};
PrintLimit g_print_backup_no_thread{"download connections closed without a thread"};
PrintLimit g_print_backup_closed{"download connections closed by the client"};
PrintLimit g_print_backup_ignored{"download messages ignored"};
PrintLimit g_print_backup_start{"downloads started"};
PrintLimit g_print_backup_request{"download requests refused or failed"};
PrintLimit g_print_backup_send{"download sends failed"};

NetModuleState &Backup() { return NetModule_Get(NET_MODULE_NETBACKUP); }

// One connection of the backup port.
struct NetBackupClient {
  sockaddr_in peer{};
  int fd = -1;
  int slot = NET_SLOT_NONE;                 // bound at BACKUP_ACCESS
  uint8_t user = 0;                         // the session's user record, read at BACKUP_ACCESS
  int file_fd = -1;                         // open record file, -1 none
  uint32_t video_mask = 0;                  // of the last BACKUP_START, within the live rights
  uint32_t audio_switch = 0;                // non-zero: audio frames go too
  uint32_t start_time = 0, end_time = 0;    // seconds
  std::unique_ptr<DVRSETUP> setup;          // configuration copy taken at accept (rights)
  std::atomic<int> stop{0};                 // BACKUP_STOP, the connection's end, module stop
  std::atomic<int> sender_running{0};       // 1 while the sender thread runs
  pthread_t sender{};
  bool sender_started = false;              // a sender was started and not yet joined
  std::mutex send_mutex;                    // one whole message at a time on fd
  std::unique_ptr<uint8_t[]> frame_buf;     // the sender's batch of messages
};

const std::atomic<uint8_t> *InUse(const NetBackupClient &c) { return NetSys_SlotInUse(c.slot); }

int SlotInUse(const NetBackupClient &c) {
  const std::atomic<uint8_t> *u = InUse(c);
  return u && u->load() ? 1 : 0;
}

// Sends one whole message; 1 when all of it went out.
int SendMsg(NetBackupClient &c, const void *p, uint32_t len) {
  if (len == 0) return 0;
  NetWait w;
  w.stop = &Backup().stop;
  w.in_use = InUse(c);
  std::lock_guard<std::mutex> lk(c.send_mutex);
  if (Net_SendAll(c.fd, p, len, 0, &w) != (long)len) {
    PrintLimit_Printf(&g_print_backup_send, c.peer.sin_addr.s_addr, "Send error in NetBackup, errno=%s\n",
                      std::strerror(errno));
    return 0;
  }
  return 1;
}

template <typename T>
int SendRecord(NetBackupClient &c, T *m, int32_t type) {
  return SendMsg(c, m, NetMsg_Encode(m, NET_DIR_TO_CLIENT, type, c.slot));
}

int SendWord(NetBackupClient &c, int32_t type, uint32_t value) {
  NET_WORD_MSG m{};
  m.Value = value;
  return SendRecord(c, &m, type);
}

int SendBare(NetBackupClient &c, int32_t type) {
  NET_BARE_MSG m{};
  return SendRecord(c, &m, type);
}

// The user record index of the session in the bound slot, read under the slot mutex.
uint8_t UserOf(const NetBackupClient &c) {
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[c.slot]);
  return gp_net_state->users[c.slot].UserID;
}

uint32_t RightOf(const NetBackupClient &c, int kind) { return NetSys_GetUserRight(*c.setup, c.user, kind); }

// ---- Sender -------------------------------------------------------------

// What one step of the sender did.
enum SendStep {
  STEP_FRAME = 1,  // a frame message was added to the batch
  STEP_END = 2,    // the end of the file or of the time: PES_END follows
  STEP_SKIP = 3,   // a chosen frame that counts before the range was passed over
  STEP_FAIL = 0,   // damage, a frame too large, a stop: the transfer ends without PES_END
};

int Going(int step) { return step == STEP_FRAME || step == STEP_SKIP; }

// Frames read under one shared lock of the file: a few, for a few
// milliseconds at most, so vigil's writer can take the file in between.
constexpr int BACKUP_FRAMES_PER_LOCK = 64;
constexpr int BACKUP_LOCK_HOLD_MS = 20;
// Whole frame messages gathered into one send: fewer calls, the same bytes.
constexpr size_t BACKUP_BATCH_BYTES = 1u << 20;

int Sending(const NetBackupClient &c) { return !Backup().stop.load() && SlotInUse(c) && !c.stop.load(); }

// The sender's batch of whole messages, sent in one call.
struct Batch {
  uint8_t *buf;
  size_t used;
};

// Sends the batch. A message once begun goes out whole: only the module's
// stop, the end of the session or a client that takes nothing for about
// 40 s cut it, and then the connection is shut, never left out of step.
int Flush(NetBackupClient &c, Batch *b) {
  if (b->used == 0) return 1;
  NetWait w = NetWait_Session(&Backup().stop, InUse(c));
  w.chunk = 0;
  w.max_idle_steps = NET_WAIT_MAX_IDLE_STEPS;
  std::lock_guard<std::mutex> lk(c.send_mutex);
  const bool ok = Net_SendAll(c.fd, b->buf, b->used, 0, &w) == (long)b->used;
  b->used = 0;
  if (!ok) {
    PrintLimit_Printf(&g_print_backup_send, c.peer.sin_addr.s_addr,
                      "Send error in NetBackup_DoSendPESPacket,errno=%s\n", std::strerror(errno));
    shutdown(c.fd, SHUT_RDWR);
  }
  return ok;
}

// The next selected frame from *pos on, as one SEND_PES_PACKET added to the
// batch, or the end of the transfer; a frame that counts before `from` (in
// the file: RecordFile_CountsAt) is passed over. The caller holds the
// file's read lock and makes room for the largest message first.
int NetBackup_DoSendPESPacket(NetBackupClient &c, RecordReader *r, uint64_t *pos, uint32_t from, Batch *b) {
  if (c.file_fd < 0 || c.video_mask == 0) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr,
                      "NetBackup_DoSendPESPacket: fp=NULL, Want_VideoChannel=%u\n", c.video_mask);
    return STEP_FAIL;
  }
  NetFrameChoice choice;
  choice.video_mask = c.video_mask;
  choice.all_audio = c.audio_switch != 0;
  PesHeader h;
  uint64_t at = 0;
  const int k = NetRecord_NextFrame(r, pos, choice, &h, &at, InUse(c));
  if (!SlotInUse(c) || c.stop.load()) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr, "this user is not Valid\n");
    return STEP_FAIL;
  }
  if (k == NET_WALK_END || (k == NET_WALK_FRAME && h.time > c.end_time)) return STEP_END;
  if (k == NET_WALK_DAMAGED) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr, "NetBackup_DoSendPESPacket: %s\n", r->error);
    return STEP_FAIL;
  }
  if (RecordFile_CountsAt(h.time, r->header.StartTime) < from) return STEP_SKIP;
  const uint64_t length = (uint64_t)PES_HEADER_SIZE + h.len;
  const uint64_t total = sizeof(NET_PES_PACKET_HEAD) + (uint64_t)h.len + END_CODE_SIZE;
  if (length > BACKUP_FRAME_LENGTH_MAX || total > BACKUP_MSG_MAX) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr, "too large PESPacketLength =0x%llx\n",
                      (unsigned long long)length);
    return STEP_FAIL;
  }
  uint8_t *msg = b->buf + b->used;
  NET_PES_PACKET_HEAD head{};
  head.PESPacketLength = (uint32_t)length;
  head.Pes = h;
  std::memcpy(msg, &head, sizeof head);
  if (h.len && !RecordFile_ReadAt(r, at + PES_HEADER_SIZE, msg + sizeof head, h.len)) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr, "NetBackup_DoSendPESPacket: %s\n", r->error);
    return STEP_FAIL;
  }
  const uint32_t n = NetMsg_Seal(msg, (uint32_t)total, NET_DIR_TO_CLIENT, SEND_PES_PACKET, c.slot);
  if (n == 0) return STEP_FAIL;
  b->used += n;
  return STEP_FRAME;
}

// Where the transfer of the frames from `from` on (the start of the
// start time's minute) begins: behind the index entry before the first one
// that counts from it (the frames are in time order), so the walk passes
// over few frames; at the first frame when the file has no such entry or
// no index the reader trusts. The reader holds the header (StartTime 0
// when it cannot be read).
uint64_t NetBackup_TimeSearch(NetBackupClient &c, RecordReader *r, uint32_t from) {
  RecordReader indexed;
  if (!RecordFile_OpenReader(&indexed, c.file_fd)) return RECORD_HEADER_SIZE;
  r->header = indexed.header;
  const uint32_t total = indexed.header.TotalIndex;
  if (from == 0 || total == 0 || !RecordFile_CheckIndex(&indexed)) return RECORD_HEADER_SIZE;
  std::unique_ptr<IndexItem[]> items(new (std::nothrow) IndexItem[total]);
  uint32_t n = 0;
  if (!items || !RecordFile_LoadIndex(&indexed, items.get(), total, &n)) return RECORD_HEADER_SIZE;
  return RecordFile_CopySeek(items.get(), n, indexed.header.StartTime, from, RECORD_HEADER_SIZE);
}

void *pthread_netbackup_send(void *arg) {
  pthread_setname_np(pthread_self(), "netbackup_send");
  NetBackupClient &c = *static_cast<NetBackupClient *>(arg);
  RecordReader r;
  struct stat st;
  if (c.file_fd < 0 || fstat(c.file_fd, &st) != 0) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr, "NetBackup_TimeSearch, file not opened\n");
  } else {
    r.fd = c.file_fd;
    r.file_size = (uint64_t)st.st_size;  // frames written after the start are not part of it
    // The range's frames: those that count from the start's minute on.
    const uint32_t from = c.start_time - c.start_time % 60;
    uint64_t pos = NetBackup_TimeSearch(c, &r, from);
    Batch b{c.frame_buf.get(), 0};
    int step = STEP_FRAME;
    while (Going(step) && Sending(c)) {
      if (!NetFile_ReadLock(c.file_fd, 0, 0, NET_FILE_LOCK_TRIES)) {
        PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr,
                          "NetBackup_DoSendPESPacket: set_read_lock failed!\n");
        break;
      }
      const int64_t until = Clock_MonoMs() + BACKUP_LOCK_HOLD_MS;
      for (int k = 0; k < BACKUP_FRAMES_PER_LOCK && Going(step) && Sending(c) && Clock_MonoMs() < until; k++) {
        if (b.used + BACKUP_MSG_MAX > BACKUP_BATCH_BYTES && !Flush(c, &b)) step = STEP_FAIL;
        if (Going(step)) step = NetBackup_DoSendPESPacket(c, &r, &pos, from, &b);
      }
      NetFile_Unlock(c.file_fd, 0, 0);
      if (c.stop.load()) b.used = 0;  // BACKUP_STOP: what was gathered is not sent
      if (!Flush(c, &b)) step = STEP_FAIL;
    }
    if (step == STEP_END && Sending(c)) (void)SendBare(c, PES_END);
  }
  c.sender_running.store(0);
  return nullptr;
}

// Stops and joins the sender, if one was started.
void StopSender(NetBackupClient &c) {
  c.stop.store(1);
  if (c.sender_started) {
    pthread_join(c.sender, nullptr);
    c.sender_started = false;
  }
}

void CloseFile(NetBackupClient &c) {
  StopSender(c);
  if (c.file_fd >= 0) close(c.file_fd);
  c.file_fd = -1;
}

// ---- Requests -------------------------------------------------------------

int NetBackup_DoPlayFileName(NetBackupClient &c, const NetMsg &m) {
  if (RightOf(c, NET_RIGHT_PLAYBACK) == 0) {
    (void)SendWord(c, NO_RIGHT, PLAY_FILE_NAME);
    return 1;
  }
  NET_FILE_NAME_MSG req;
  (void)NetMsg_Get(m, &req);
  CloseFile(c);  // the sender never reads a file that is being replaced
  const std::string path = NetFile_PathFromWire(req.Path);
  std::string why;
  c.file_fd = NetFile_OpenRecord(path, &why);
  NET_FILE_NAME_MSG reply{};
  std::memcpy(reply.Path, req.Path, sizeof reply.Path);
  if (c.file_fd < 0) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr,
                      "NetBackup_DoPlayFileName: FILE_OPEN_FAILED %s (%s)\n", path.c_str(), why.c_str());
    (void)SendRecord(c, &reply, FILE_OPEN_FAILED);
    return 0;
  }
  return SendRecord(c, &reply, PLAY_FILE_OPENED);
}

int NetBackup_DoRightCheck(NetBackupClient &c, const NetMsg &) {
  return SendWord(c, RIGHT_CHECK, RightOf(c, NET_RIGHT_PLAYBACK) ? NET_RIGHT_CHECK_GRANTED : 0);
}

// Size of the open file in KiB as two words, low first. 1, 0 without a file.
int NetBackup_GetFileSize(const NetBackupClient &c, uint32_t *low, uint32_t *high) {
  *low = *high = 0;
  struct stat st;
  if (c.file_fd < 0 || fstat(c.file_fd, &st) != 0) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr, "NetBackup_DoBackupSize, file is not opened \n");
    return 0;
  }
  const uint64_t kib = (uint64_t)st.st_size >> 10;
  *low = (uint32_t)kib;
  *high = (uint32_t)(kib >> 32);
  return 1;
}

int NetBackup_DoBackupSize(NetBackupClient &c, const NetMsg &m) {
  if (RightOf(c, NET_RIGHT_PLAYBACK) == 0) {
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr, "NetBackup_DoBackupSize: user has no right.\n ");
    (void)SendWord(c, NO_RIGHT, BACKUP_SIZE);
    return 1;
  }
  NET_BACKUP_SIZE_MSG reply;
  (void)NetMsg_Get(m, &reply);
  uint32_t low = 0, high = 0;
  (void)NetBackup_GetFileSize(c, &low, &high);
  reply.SizeLowKiB = low;
  reply.SizeHighKiB = high;
  return SendRecord(c, &reply, BACKUP_SIZE);
}

int NetBackup_DoBackupStart(NetBackupClient &c, const NetMsg &m) {
  StopSender(c);  // one transfer at a time: a running one ends first
  c.stop.store(0);
  const uint8_t user = c.user;
  if (RightOf(c, NET_RIGHT_PLAYBACK) == 0) {
    (void)SendWord(c, NO_RIGHT, BACKUP_START);
    return 1;
  }
  NET_BACKUP_SIZE_MSG req;
  (void)NetMsg_Get(m, &req);
  char from[32] = "", to[32] = "";
  time_t t0 = req.StartTime, t1 = req.EndTime;
  struct tm tm;
  if (localtime_r(&t0, &tm)) strftime(from, sizeof from, "%Y-%m-%d %H:%M:%S", &tm);
  if (localtime_r(&t1, &tm)) strftime(to, sizeof to, "%Y-%m-%d %H:%M:%S", &tm);
  PrintLimit_Printf(&g_print_backup_start, c.peer.sin_addr.s_addr,
                    "startTIme=%s\nendTime=%s\nChannel_V=0x%x\nChannel_A=0x%x\n", from, to, req.Channel_V,
                    req.Channel_A);
  c.video_mask = req.Channel_V & NetSys_LiveMaskOf(user, NetSys_GetUserRight(*c.setup, user, NET_RIGHT_CHANNEL));
  if (req.Channel_V != 0 && c.video_mask == 0) {
    // Channels asked, none of them within the user's live rights: the
    // client hears the refusal, not a transfer that ends without a word.
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr,
                      "NetBackup_DoBackupStart: user has no right to channels 0x%x.\n", req.Channel_V);
    (void)SendWord(c, NO_RIGHT, BACKUP_START);
    return 1;
  }
  c.audio_switch = req.Channel_A;
  c.start_time = req.StartTime;
  c.end_time = req.EndTime;
  c.sender_running.store(1);
  if (pthread_create(&c.sender, nullptr, pthread_netbackup_send, &c) != 0) {
    c.sender_running.store(0);
    PrintLimit_Printf(&g_print_backup_request, c.peer.sin_addr.s_addr, "create NetBackup_ProcessThread error!\n");
    return 0;
  }
  c.sender_started = true;
  return 1;
}

void Serve(NetBackupClient &c, uint8_t *buf) {
  NetMsgDecoder dec;
  if (!NetMsgDecoder_Init(&dec, buf, NET_MSG_MAX_TO_RECORDER, NET_DIR_TO_RECORDER)) return;
  while (!Backup().stop.load() && SlotInUse(c)) {
    int ready = Net_WaitReadable(c.fd, NET_WAIT_STEP_MS);
    if (ready < 0) break;
    if (ready == 0) continue;
    NetWait w = NetWait_Session(&Backup().stop, InUse(c));
    w.max_idle_steps = NET_WAIT_MAX_IDLE_STEPS;
    NetMsg m;
    int r = Net_RecvMsg(c.fd, &dec, &w, &m);
    if (r != NET_DECODE_MSG) {
      if (NetDecode_IsFatal(r)) {
        PrintLimit_Printf(&g_print_backup_closed, c.peer.sin_addr.s_addr,
                          "%s:connection has been closed by remote site.\n", "NetBackup_ProcessThread");
        break;
      }
      PrintLimit_Printf(&g_print_backup_ignored, c.peer.sin_addr.s_addr, "NetBackup: %s, message ignored\n",
                        NetDecode_Text(r));
      continue;
    }
    if (m.id_code != c.slot) continue;
    switch (m.type) {
      case PLAY_FILE_NAME: (void)NetBackup_DoPlayFileName(c, m); break;
      case BACKUP_SIZE: (void)NetBackup_DoBackupSize(c, m); break;
      case RIGHT_CHECK: (void)NetBackup_DoRightCheck(c, m); break;
      case BACKUP_START: (void)NetBackup_DoBackupStart(c, m); break;
      case BACKUP_STOP: CloseFile(c); break;
      default: break;  // CLIENT_TCP_CLOSE and others: ignored; the client closes
    }
  }
}

void *NetBackup_ProcessThread(void *arg) {
  pthread_setname_np(pthread_self(), "netbackup_conn");
  std::unique_ptr<NetBackupClient> c(static_cast<NetBackupClient *>(arg));
  PrintLimit_Printf(&g_print_backup_opened, c->peer.sin_addr.s_addr, "NetBackup_ProcessThread(), pid=%d\n",
                    (int)getpid());
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[NET_MSG_MAX_TO_RECORDER]);
  c->frame_buf.reset(new (std::nothrow) uint8_t[BACKUP_BATCH_BYTES]);
  if (buf && c->frame_buf) {
    int32_t id = 0;
    const int slot = NetSys_AdmitConnection(c->fd, &Backup().stop, buf.get(), BACKUP_ACCESS,
                                            c->peer.sin_addr.s_addr, "NetBackup_ProcessThread", &id);
    if (slot >= 0) {
      c->slot = slot;
      c->user = UserOf(*c);
      if (SendBare(*c, BACKUP_ACCESS_ACCEPT)) Serve(*c, buf.get());
    } else {
      NET_BARE_MSG m{};
      NetWait w = NetWait_FirstMessage(&Backup().stop);
      w.max_idle_steps = 4;
      if (NetMsg_Encode(&m, NET_DIR_TO_CLIENT, BACKUP_ACCESS_REFUSED, 0))
        (void)Net_SendAll(c->fd, &m, sizeof m, 0, &w);
    }
  }
  CloseFile(*c);
  close(c->fd);
  PrintLimit_Printf(&g_print_backup_ended, c->peer.sin_addr.s_addr, "NetBackup_ProcessThread() exit, slot=%d\n",
                    c->slot);
  if (c->setup) explicit_bzero(c->setup.get(), sizeof *c->setup);
  g_connections.fetch_sub(1);
  NetModule_Notify();  // a stopping listener waits for its connections
  return nullptr;
}

// Takes a connection: its configuration copy from vigil, then its thread.
void StartConnection(int fd, const sockaddr_in &peer, MSG_QUEUE *msg) {
  if (g_connections.load() >= BACKUP_MAX_CONNECTIONS) {
    PrintLimit_Printf(&g_print_backup_full, peer.sin_addr.s_addr,
                      "pthread_netbackup: %d connections, connection closed\n", BACKUP_MAX_CONNECTIONS);
    close(fd);
    return;
  }
  std::unique_ptr<NetBackupClient> c(new (std::nothrow) NetBackupClient);
  if (c) c->setup.reset(new (std::nothrow) DVRSETUP);
  if (!c || !c->setup) {
    close(fd);
    return;
  }
  c->fd = fd;
  c->peer = peer;
  const int32_t me = Backup().thread_id.load();
  NetSys_DrainQueue(gp_net_state->net_msqid, me);  // a late reply of an earlier request
  if (!NetSys_GetWholeSetup(me, msg, c->setup.get())) {
    // Only this connection is refused; the listener goes on.
    PrintLimit_Printf(&g_print_backup_no_setup, peer.sin_addr.s_addr,
                      "Netbackup_ProcessThread: get current setup param failed\n");
    explicit_bzero(msg, sizeof *msg);
    close(fd);
    return;
  }
  explicit_bzero(msg, sizeof *msg);
  g_connections.fetch_add(1);
  pthread_t t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  NetBackupClient *raw = c.release();
  if (pthread_create(&t, &attr, NetBackup_ProcessThread, raw) != 0) {
    PrintLimit_Printf(&g_print_backup_no_thread, peer.sin_addr.s_addr, "Create Netbackup_ProcessThread failure! %s\n",
                      std::strerror(errno));
    g_connections.fetch_sub(1);
    close(fd);
    explicit_bzero(raw->setup.get(), sizeof *raw->setup);
    delete raw;
  }
  pthread_attr_destroy(&attr);
}

}  // namespace

void *pthread_netbackup(void *) {
  pthread_setname_np(pthread_self(), "pthread_netbackup");
  NetModuleState &mod = Backup();
  mod.thread_id.store(NetThread_Id());
  mod.stop.store(0);
  std::unique_ptr<MSG_QUEUE> msg(new (std::nothrow) MSG_QUEUE);
  int lfd = msg ? NetModule_Listen(NET_MODULE_NETBACKUP) : -1;
  if (!msg) std::printf("Netbackup_ProcessThread: malloc pMsgQueue failure!\n");
  else std::printf("pthread_netbackup server thread id:%d\n", mod.thread_id.load());
  while (lfd >= 0 && !mod.stop.load()) {
    sockaddr_in peer{};
    int fd = Net_Accept(lfd, NET_ACCEPT_WAIT_MS, &peer);
    if (fd == -1) continue;
    if (fd == -2) {
      std::printf("pthread_netbackup: accept failure! %s\n", std::strerror(errno));
      break;  // fatal: NetModule_Finish clears running
    }
    if (mod.stop.load()) {
      close(fd);
      break;
    }
    StartConnection(fd, peer, msg.get());
  }
  // Connections see the stop within one wait step; their senders before the next frame.
  mod.stop.store(1);
  (void)NetModule_WaitFor([] { return g_connections.load() == 0; }, BACKUP_DRAIN_MS);
  NetModule_Finish(NET_MODULE_NETBACKUP);
  std::printf("pthread_netbackup() exit\n");
  return nullptr;
}
