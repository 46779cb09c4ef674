// The command connection of a login: the login exchange, request building
// and sending, the receive thread (pthread_dvr_recv) and the heart-beat
// thread (pthread_dvr_heartbeat). Caller threads send under SendLock; the
// receive thread alone reads the socket. Every recorder message passes the
// message codec (size 20-307228, its type's size, both codes) before any
// field of it is used; damaged bytes are skipped up to the next start code.
#include "sdk/dvr_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>

#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "base/vlog.h"
#include "platform/clock.h"

namespace {
constexpr int kLoginRcvBufStep = 16384;
constexpr int kLoginRcvBufMax = 147456;
constexpr uint32_t kSetupRecordSize = 3136;   // SetupID + the largest section
constexpr uint32_t kScreenTextSize = NET_SCREEN_TEXT_SIZE;
constexpr size_t kRecvChunk = 65536;
constexpr size_t kSeriesQueueMax = 16;  // replies of a series waiting for their taker

std::atomic<int> g_winsock_starts{0};

// Raises the size in steps of 16384 up to max, which makes nine calls for 147456. The results are
// ignored, as a refused step leaves the size set before it in force.
void SetRcvBuf(int fd, int max) {
  for (int v = kLoginRcvBufStep; v <= max; v += kLoginRcvBufStep)
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
}

// Held at 0 once the deadline has passed, because poll takes a negative time-out as a wait without
// end.
int64_t RemainingMs(int64_t deadline) {
  int64_t left = deadline - Clock_MonoMs();
  return left < 0 ? 0 : left;
}

// Connects a new non-blocking socket to host within ms. fd or -1.
int ConnectWithin(const char *host, int port, unsigned ms, uint32_t *addr_out) {
  sockaddr_in sa{};
  if (!host || inet_pton(AF_INET, host, &sa.sin_addr) != 1) {
    V_FAIL("%s:%d: not an IPv4 address and port\n", host ? host : "(null)", port);
    return -1;
  }
  const int fd = DVRSocket_Connect(sa.sin_addr.s_addr, port, ms, kLoginRcvBufMax);
  // Written only on success, and in network byte order.
  if (fd >= 0) *addr_out = sa.sin_addr.s_addr;
  return fd;
}

// Receives one whole message within the deadline through dec, asking the
// socket only for the bytes the decoder wants. NET_DECODE_MSG, a decoder
// error, NET_ERR_CLOSED or NET_ERR_TIMEOUT (*any = whether a byte came).
int RecvMsgBefore(int fd, NetMsgDecoder *dec, int64_t deadline, NetMsg *out, bool *any) {
  // The deadline is fixed, so small pieces and interrupted reads do not lengthen the wait. Taking
  // no more than the decoder wants leaves bytes behind this message in the socket, where the
  // receive thread started later finds them.
  uint8_t chunk[512];
  for (;;) {
    int64_t left = RemainingMs(deadline);
    int ready = Net_WaitReadable(fd, (int)left);
    if (ready < 0) return NET_ERR_CLOSED;
    if (ready == 0) return NET_ERR_TIMEOUT;
    uint32_t want = NetMsgDecoder_Want(dec);
    size_t ask = want < sizeof chunk ? want : sizeof chunk;
    ssize_t n = recv(fd, chunk, ask, 0);
    if (n == 0) return NET_ERR_CLOSED;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return NET_ERR_CLOSED;
    }
    *any = true;
    size_t used = 0;
    int r = NetMsgDecoder_Feed(dec, chunk, (size_t)n, &used, out);
    if (r != NET_DECODE_MORE) return r;
  }
}
}  // namespace

// Returns a connected, non-blocking socket that the caller owns, or -1 with nothing left open.
// addr is in network byte order. The receive buffer is sized before connect because TCP settles
// its window scaling during the handshake.
int DVRSocket_Connect(uint32_t addr, int port, unsigned ms, int rcvbuf_max) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = addr;
  char text[INET_ADDRSTRLEN] = "?";
  (void)inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  // The cast to 16 bits above would turn 65537 into port 1, so the full number is tested before a
  // socket is made.
  if (port <= 0 || port > 65535) {
    V_FAIL("%s:%d: not a port\n", text, port);
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    V_FAIL("socket: %s\n", std::strerror(errno));
    return -1;
  }
  SetRcvBuf(fd, rcvbuf_max);
  if (Net_SetNonBlocking(fd) != 0) {
    close(fd);
    return -1;
  }
  int r = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  if (r != 0 && errno != EINPROGRESS) {
    V_FAIL("connect %s:%d: %s\n", text, port, std::strerror(errno));
    close(fd);
    return -1;
  }
  if (r != 0) {
    // The handshake goes on in the background. The socket turns writable on success and on failure
    // alike, so SO_ERROR has to be read to tell them apart; an err still at 0 is reported as no
    // answer in time.
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, (int)ms) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
        err != 0) {
      V_FAIL("connect %s:%d: %s\n", text, port, err ? std::strerror(err) : "no answer in time");
      close(fd);
      return -1;
    }
  }
  return fd;
}

int DVRSocket_StartWinsock() {
  g_winsock_starts.fetch_add(1);
  return 1;
}

void DVRSocket_StopWinsock() {
  // Lowers the count but not below zero. If another thread changes it in between,
  // compare_exchange_weak reloads n and the loop tests it again, so a stop without a start leaves
  // 0.
  int n = g_winsock_starts.load();
  while (n > 0 && !g_winsock_starts.compare_exchange_weak(n, n - 1)) {
  }
}

// Connects, sends LOGIN and waits for one answer on the calling thread. On VEMO_NOERROR the open
// socket passes to the caller in out->fd; other results close it and leave *out in its reset
// state. connect_ms applies to the connection and afresh to the reply, so the whole call can take
// longer than that.
int DVRSocket_Login(const char *host, int port, const char *user, const char *password,
                    unsigned connect_ms, DvrLoginResult *out) {
  *out = DvrLoginResult{};
  uint32_t addr = 0;
  int fd = ConnectWithin(host, port, connect_ms, &addr);
  if (fd < 0) return VEMO_ERR_NETWORK;

  NET_LOGIN_MSG login{};
  login.Flag = NET_LOGIN_FLAG;
  Net_TextToWire(login.UserName, sizeof login.UserName, user ? user : "");
  Net_TextToWire(login.Password, sizeof login.Password, password ? password : "");
  NetWait w;
  w.step_ms = (int)(connect_ms ? connect_ms : 1);
  w.max_idle_steps = 1;
  bool sent = NetMsg_Encode(&login, NET_DIR_TO_RECORDER, LOGIN, 0) &&
              Net_SendAll(fd, &login, sizeof login, 0, &w) == (long)sizeof login;
  // Wiped before the result is looked at, so success and failure both clear it. Unlike a memset,
  // explicit_bzero is not removed as a store nobody reads.
  explicit_bzero(login.Password, sizeof login.Password);
  if (!sent) {
    V_FAIL("%s:%d: LOGIN not sent\n", host, port);
    close(fd);
    return VEMO_ERR_NETWORK;
  }

  std::unique_ptr<uint8_t[]> buf(new uint8_t[NET_MSG_MAX_TO_CLIENT]);
  NetMsgDecoder dec;
  if (!NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT)) {
    close(fd);
    return VEMO_ERR_GENERAL;
  }
  NetMsg reply;
  bool any = false;
  int r = RecvMsgBefore(fd, &dec, Clock_MonoMs() + connect_ms, &reply, &any);
  if (r != NET_DECODE_MSG) {
    V_FAIL("%s:%d: login reply: %s\n", host, port, any ? NetDecode_Text(r) : "none in time");
    close(fd);
    // Silence up to the deadline counts as no reply. Some bytes without a whole message count as a
    // network error, as do a closed connection and a damaged message.
    return (r == NET_ERR_TIMEOUT && !any) ? VEMO_ERR_NOREPLY : VEMO_ERR_NETWORK;
  }
  int result = VEMO_ERR_GENERAL;
  switch (reply.type) {
    case LOGIN_OK: {
      NET_LOGIN_OK_MSG ok;
      // An answer whose body cannot be read as NET_LOGIN_OK_MSG leaves result at VEMO_ERR_GENERAL
      // and goes on to the close below.
      if (NetMsg_Get(reply, &ok) != 1) break;
      out->fd = fd;
      out->IDCode = reply.id_code;
      out->AccessCode = (int32_t)ok.AccessCode;
      out->Addr = addr;
      return VEMO_NOERROR;
    }
    case LOGIN_BAD_PASSWORD: result = VEMO_ERR_PASSWORD; break;
    case LOGIN_NO_USER: result = VEMO_ERR_USER; break;
    case LOGIN_REFUSED: result = VEMO_ERR_REFUSED; break;
    default: break;
  }
  if (result == VEMO_ERR_GENERAL) V_FAIL("%s:%d: login answered with type %d\n", host, port, reply.type);
  close(fd);
  return result;
}

// ---------------------------------------------------------------------------

void *pthread_dvr_recv(void *arg) {
  pthread_setname_np(pthread_self(), "dvr_recv");
  static_cast<DVRSocket *>(arg)->RecvLoop();
  return nullptr;
}

void *pthread_dvr_heartbeat(void *arg) {
  pthread_setname_np(pthread_self(), "dvr_heartbeat");
  static_cast<DVRSocket *>(arg)->HeartBeatLoop();
  return nullptr;
}

// Three buffers of one size, each with its own guard: work_ builds outgoing messages under
// send_lock_, recv_buf_ keeps the last reply under reply_lock_, and dec_buf_ collects the incoming
// message for the receive thread. Sharing one would let a send overwrite a message half received.
DVRSocket::DVRSocket()
    : work_(new uint8_t[DVR_RECV_BUF_SIZE]),
      recv_buf_(new uint8_t[DVR_RECV_BUF_SIZE]),
      dec_buf_(new uint8_t[DVR_RECV_BUF_SIZE]) {
  (void)NetMsgDecoder_Init(&dec_, dec_buf_.get(), DVR_RECV_BUF_SIZE, NET_DIR_TO_CLIENT);
}

// The threads end before the sockets are closed, so neither works on a descriptor number that the
// process may have handed out again. exchange(-1) takes each descriptor out as it is closed.
DVRSocket::~DVRSocket() {
  StopThreads();
  for (std::atomic<int> *sock : {&cmd_fd_, &backup_fd_, &play_fd_}) {
    int fd = sock->exchange(-1);
    if (fd >= 0) close(fd);
  }
  device_addr_.store(0);
  access_code_.store(-1);
}

// Takes over the socket and codes of a login; from here on this object closes the socket. It
// stores over the old values and starts no thread, so the object must not hold a command socket
// yet. Replace is the way to swap one.
void DVRSocket::Attach(int cmd_socket, int32_t access_code, int32_t id_code, uint32_t addr,
                       uint16_t port) {
  cmd_fd_.store(cmd_socket);
  access_code_.store(access_code);
  id_code_.store(id_code);
  device_addr_.store(addr);
  port_ = port;
}

// Joins both threads, so it must not run on either of them, which rules it out inside an alarm
// callback. hb_wake_ is set under hb_lock_ so that the wake-up cannot fall between the heart-beat
// thread's test and its sleep. threads_running_ stays true when the receive loop ends by itself,
// so the join still takes place.
void DVRSocket::StopThreads() {
  if (!threads_running_) return;
  stop_.store(1);
  {
    std::lock_guard<std::mutex> lk(hb_lock_);
    hb_wake_ = true;
  }
  hb_cv_.notify_all();
  pthread_join(hb_thread_, nullptr);
  pthread_join(recv_thread_, nullptr);
  threads_running_ = false;
}

int DVRSocket::StartThreads() {
  StopThreads();
  // Cleared only after the old threads are gone, since a thread still running would take the 0 as
  // leave to carry on.
  stop_.store(0);
  lost_.store(0);
  {
    std::lock_guard<std::mutex> lk(hb_lock_);
    hb_wake_ = false;
  }
  // The decoder may hold part of a message from the former connection, which must not be joined to
  // bytes of the new one.
  NetMsgDecoder_Reset(&dec_);
  if (pthread_create(&hb_thread_, nullptr, pthread_dvr_heartbeat, this) != 0) {
    V_FAIL("heart-beat thread: not started\n");
    return 0;
  }
  if (pthread_create(&recv_thread_, nullptr, pthread_dvr_recv, this) != 0) {
    V_FAIL("receive thread: not started\n");
    // The heart-beat thread already runs and has to be ended here: threads_running_ is still
    // false, so StopThreads would pass over it.
    stop_.store(1);
    hb_cv_.notify_all();
    pthread_join(hb_thread_, nullptr);
    return 0;
  }
  threads_running_ = true;
  return 1;
}

// The closing message goes first, while the socket is open and before StopThreads raises stop_,
// which sends also watch. Its result is ignored, as the connection may be gone already. The socket
// is closed under send_lock_, so no sender is in the middle of using it; later sends find -1 and
// return 0.
int DVRSocket::Disconnect() {
  ResetLastReply();
  (void)SendClientTcpClose();
  StopThreads();
  std::lock_guard<std::mutex> lk(send_lock_);
  int fd = cmd_fd_.exchange(-1);
  if (fd >= 0) close(fd);
  device_addr_.store(0);
  access_code_.store(-1);
  return 1;
}

// The receive thread keeps its own copy of the descriptor while it reads a message, so it is
// stopped before the swap. Socket and codes change together under send_lock_, so no message
// reaches the new connection with the old id code.
int DVRSocket::Replace(int cmd_socket, int32_t access_code, int32_t id_code) {
  StopThreads();
  {
    std::lock_guard<std::mutex> lk(send_lock_);
    int old = cmd_fd_.exchange(cmd_socket);
    if (old >= 0) close(old);
    access_code_.store(access_code);
    id_code_.store(id_code);
  }
  return StartThreads();
}

// ---- Sending ----------------------------------------------------------------

int DVRSocket::SendMsgLocked(int fd, int32_t type, const void *payload, uint32_t payload_len) {
  // The caller holds send_lock_, which guards work_ and keeps two messages from mixing on the
  // wire. The result is 1 only when the whole message was sent.
  if (fd < 0) return 0;
  uint32_t total = NetMsg_Build(work_.get(), DVR_RECV_BUF_SIZE, NET_DIR_TO_RECORDER, type,
                                id_code_.load(), payload, payload_len);
  if (!total) return 0;
  NetWait w;
  w.stop = &stop_;
  w.step_ms = DVR_SEND_STEP_MS;
  w.max_idle_steps = DVR_SEND_MAX_IDLE_STEPS;
  // Cleared so that an older EPIPE is not taken for the cause of this failure. ended is worked out
  // before the log call, which could change errno.
  errno = 0;
  if (Net_SendAll(fd, work_.get(), total, 0, &w) == (long)total) return 1;
  // A send refused because the recorder ended the command connection tells
  // the end at once: the request failing on it must not be taken for one
  // the recorder left unanswered while the receive thread has yet to read
  // the end.
  const bool ended = errno == EPIPE || errno == ECONNRESET;
  V_FAIL("message type %d: not sent whole\n", type);
  // MarkLost takes reply_lock_ while send_lock_ is held. That fixes the order of the two locks:
  // code holding reply_lock_ must not send, or two threads could block each other.
  if (ended && fd == cmd_fd_.load()) MarkLost();
  return 0;
}

int DVRSocket::SendMsg(int32_t type, const void *payload, uint32_t payload_len) {
  std::lock_guard<std::mutex> lk(send_lock_);
  return SendMsgLocked(cmd_fd_.load(), type, payload, payload_len);
}

int DVRSocket::SendClientTcpClose() {
  uint32_t code = (uint32_t)access_code_.load();
  return SendMsg(CLIENT_TCP_CLOSE, &code, sizeof code);
}
int DVRSocket::SendWantSysConfig(int32_t setup_id) {
  return SendMsg(WANT_SYS_CONFIG, &setup_id, sizeof setup_id);
}
int DVRSocket::SendSetupChanged(int32_t setup_id, const void *section, uint32_t size) {
  // A section may have up to 3132 bytes, the record less its 4-byte id. The record goes out at
  // full size, with zeros behind a shorter section.
  if (size > kSetupRecordSize - 4 || (size && !section)) return 0;
  uint8_t record[kSetupRecordSize] = {};
  std::memcpy(record, &setup_id, 4);
  if (size) std::memcpy(record + 4, section, size);
  return SendMsg(SETUP_CHANGED, record, sizeof record);
}
int DVRSocket::SendWantSysStatus() { return SendMsg(WANT_SYS_STATUS, nullptr, 0); }
int DVRSocket::SendViewInfo() { return SendMsg(VIEW_INFO, nullptr, 0); }
int DVRSocket::SendLogNum() { return SendMsg(LOG_NUM, nullptr, 0); }
int DVRSocket::SendEventNum() { return SendMsg(EVENT_NUM, nullptr, 0); }

int DVRSocket::SendLogRange(int32_t type, uint32_t start_item, uint32_t end_item) {
  // TotalSize 1075 + 1047 x (end - start): the words, then zeros. A range
  // backwards or wider than a query asks is refused, never built.
  if (end_item < start_item || end_item - start_item >= DVR_LOG_RANGE_MAX) return 0;
  // Items 10 to 12 give 1075 + 2 x 1047 = 3169 bytes. The product is made in 64 bits, so it cannot
  // wrap before it is compared with the buffer size.
  uint64_t total = 1075ull + (uint64_t)NET_LOG_ITEM_SLOT * (end_item - start_item);
  if (total > DVR_RECV_BUF_SIZE) return 0;
  // Taken here and not through SendMsg, which would lock the same mutex a second time; hence the
  // direct call of SendMsgLocked below.
  std::lock_guard<std::mutex> lk(send_lock_);
  static_assert(NET_LOG_ITEM_SLOT == 1047);
  uint32_t payload_len = (uint32_t)total - NET_MSG_BARE_SIZE;
  std::unique_ptr<uint8_t[]> payload(new uint8_t[payload_len]());
  std::memcpy(payload.get(), &start_item, 4);
  std::memcpy(payload.get() + 4, &end_item, 4);
  return SendMsgLocked(cmd_fd_.load(), type, payload.get(), payload_len);
}
int DVRSocket::SendWantLogFile(uint32_t s, uint32_t e) { return SendLogRange(WANT_LOG_FILE, s, e); }
int DVRSocket::SendWantEventFile(uint32_t s, uint32_t e) { return SendLogRange(WANT_EVENT_FILE, s, e); }

int DVRSocket::SendHeartBeat() {
  // With an id code of -1 nothing is sent. The counter takes in only the heart-beats that went out
  // whole.
  if (id_code_.load() == -1) return 0;
  int ok = SendMsg(HEART_BEAT, nullptr, 0);
  if (ok) heartbeats_.fetch_add(1);
  return ok;
}
int DVRSocket::SendPlayStatusChange(int32_t status, int32_t value) {
  int32_t w[2] = {status, value};
  return SendMsg(PLAY_STATUS_CHANGE, w, sizeof w);
}
int DVRSocket::SendPtzControl(int32_t channel, int32_t code, int32_t param) {
  int32_t w[3] = {channel, code, param};
  return SendMsg(PTZ_CONTROL, w, sizeof w);
}
int DVRSocket::SendCommonMsg(const char *text) {
  char t[kScreenTextSize] = {};
  // A longer text is cut to fit with its end mark, and a null one goes out as zeros; the message
  // has the same size either way.
  if (text) std::snprintf(t, sizeof t, "%s", text);
  return SendMsg(COMMON_MSG, t, sizeof t);
}
int DVRSocket::SendWantDbDate() { return SendMsg(WANT_DB_DATE, nullptr, 0); }
int DVRSocket::SendWantDbDayFile(uint32_t date) { return SendMsg(WANT_DB_DAY_FILE, &date, sizeof date); }
int DVRSocket::SendWantPlayFileInfo() { return SendMsg(WANT_PLAY_FILE_INFO, nullptr, 0); }
int DVRSocket::SendCamNameChanged(uint32_t channel, const char *name) {
  uint8_t p[4 + NET_TITLE_SIZE] = {};
  std::memcpy(p, &channel, 4);
  Net_TextToWire(reinterpret_cast<char *>(p + 4), NET_TITLE_SIZE, name ? name : "");
  return SendMsg(CAM_NAME_CHANGED, p, sizeof p);
}
int DVRSocket::SendAlarmIn(int32_t kind, int32_t value, int32_t unused) {
  int32_t w[3] = {kind, value, unused};
  return SendMsg(ALARM_IN, w, sizeof w);
}
int DVRSocket::SendAlarmOut(int32_t output, int32_t on) {
  int32_t w[2] = {output, on};
  return SendMsg(ALARM_OUT, w, sizeof w);
}
int DVRSocket::SendFileIndexRequest() { return SendMsg(SEND_FILE_INDEX, nullptr, 0); }
int DVRSocket::SendPesPacketRequest(uint32_t high, uint32_t low) {
  uint32_t w[2] = {high, low};
  return SendMsg(SEND_PES_PACKET, w, sizeof w);
}

int DVRSocket::SendPlayFileName(const char *path) {
  char p[NET_PATH_SIZE] = {};
  Net_TextToWire(p, sizeof p, path ? path : "");
  return SendMsg(PLAY_FILE_NAME, p, sizeof p);
}

// Sends without waiting, so the result tells only whether the message went out; the answer appears
// later as the last reply. That reply is reset before the send, because resetting it afterwards
// could wipe a fast answer. Words the caller did not give count as 0.
int DVRSocket::Request(int id, const int32_t *words, int nwords) {
  auto word = [&](int i) { return i < nwords && words ? words[i] : 0; };
  ResetLastReply();
  switch (id) {
    case DVR_REQ_PLAY_STATUS: return SendPlayStatusChange(word(0), word(1));
    case DVR_REQ_PTZ: return SendPtzControl(word(0), word(1), word(2));
    case DVR_REQ_SYS_CONFIG: return SendWantSysConfig(word(0));
    case DVR_REQ_DB_DATE: return SendWantDbDate();
    case DVR_REQ_DB_DAY_FILE: return SendWantDbDayFile((uint32_t)word(0));
    case DVR_REQ_LOG_FILE: return SendWantLogFile((uint32_t)word(0), (uint32_t)word(1));
    case DVR_REQ_EVENT_FILE: return SendWantEventFile((uint32_t)word(0), (uint32_t)word(1));
    case DVR_REQ_SYS_STATUS: return SendWantSysStatus();
    case DVR_REQ_PLAY_FILE_INFO: return SendWantPlayFileInfo();
    case DVR_REQ_TCP_CLOSE: return SendClientTcpClose();
    case DVR_REQ_HEART_BEAT: return SendHeartBeat();
    case DVR_REQ_ALARM_IN: return SendAlarmIn(word(0), word(1), word(2));
    case DVR_REQ_ALARM_OUT: return SendAlarmOut(word(0), word(1));
    case DVR_REQ_LOG_NUM: return SendLogNum();
    case DVR_REQ_EVENT_NUM: return SendEventNum();
    case DVR_REQ_FILE_INDEX: return SendFileIndexRequest();
    case DVR_REQ_PES_PACKET: return SendPesPacketRequest((uint32_t)word(0), (uint32_t)word(1));
    case DVR_REQ_VIEW_INFO: return SendViewInfo();
    case DVR_REQ_CONNECT_PLAY: return ConnectPlay((uint16_t)word(0), connect_ms_);
    case DVR_REQ_COMMON: return SendCommon();
    case DVR_REQ_RIGHT_CHECK: return SendRightCheck();
    case DVR_REQ_BACKUP_SIZE: {
      uint8_t record[DVR_BACKUP_RECORD_SIZE] = {};
      // Three words fill 12 bytes and leave zeros behind them; a list longer than the record is
      // cut at its size.
      const uint32_t n = nwords > 0 && words ? (uint32_t)nwords * 4 : 0;
      if (n) std::memcpy(record, words, n < sizeof record ? n : sizeof record);
      return SendBackupSize(record);
    }
    default: return 0;
  }
}

// ---- Synchronous request ------------------------------------------------------

int32_t DVRSocket::Transact(int32_t type, const void *payload, uint32_t payload_len,
                            const ReplyWait &wait, int wait_ms, void *out, uint32_t out_size,
                            uint32_t *got) {
  if (got) *got = 0;
  // There is a single pending_, so this lock lets one transaction run at a time, series included.
  // The request is entered in pending_ before it is sent, so an answer that arrives during the
  // send is not missed.
  std::lock_guard<std::mutex> one(transact_lock_);
  {
    std::lock_guard<std::mutex> lk(reply_lock_);
    pending_ = Pending{};
    pending_.active = true;
    pending_.type = type;
    pending_.wait = wait;
    pending_.out = static_cast<uint8_t *>(out);
    pending_.out_size = out ? out_size : 0;
  }
  ResetLastReply();
  int sent = SendMsg(type, payload, payload_len);
  std::unique_lock<std::mutex> lk(reply_lock_);
  if (sent) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    // Ends on the answer, a refusal, a lost connection or the time limit. An answer already stored
    // still counts when the connection is lost right after it.
    reply_cv_.wait_until(lk, until, [&] { return pending_.done || lost_.load() != 0; });
  }
  int32_t code = pending_.done ? pending_.code : DVR_REPLY_NONE;
  if (code != DVR_REPLY_NONE && code != DVR_REPLY_NO_RIGHT && got) *got = pending_.got;
  // Cleared under the lock before returning: Dispatch copies through pending_.out, and the
  // caller's buffer may be gone by the time a late reply comes.
  pending_ = Pending{};
  return code;
}

// Collects several replies to one request. Dispatch queues them and take judges each on the
// caller's thread: SERIES_SKIP ignores it, SERIES_DONE counts it and ends the series, other
// results count it and go on. Returns the number taken, with *done false if the series broke off.
// DVR_SERIES_NO_RIGHT is returned only when a refusal came before a reply was taken.
int DVRSocket::TransactSeries(int32_t type, const void *payload, uint32_t payload_len, int32_t code,
                              int wait_ms, const std::function<int(const uint8_t *, uint32_t)> &take,
                              bool *done) {
  *done = false;
  std::lock_guard<std::mutex> one(transact_lock_);
  {
    std::lock_guard<std::mutex> lk(reply_lock_);
    pending_ = Pending{};
    pending_.active = true;
    pending_.type = type;
    pending_.series = true;
    pending_.wait.code1 = code;
  }
  ResetLastReply();
  int taken = 0;
  bool refused = false;
  if (SendMsg(type, payload, payload_len)) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    std::unique_lock<std::mutex> lk(reply_lock_);
    while (!*done) {
      if (!reply_cv_.wait_until(lk, until, [&] {
            return !pending_.queue.empty() || pending_.refused || lost_.load() != 0;
          }))
        break;
      // Replies still queued are handed over first; a refusal or a lost connection counts once the
      // queue is empty.
      if (pending_.queue.empty()) {
        refused = pending_.refused;
        break;  // refused, or the connection is gone
      }
      std::vector<uint8_t> reply = std::move(pending_.queue.front());
      pending_.queue.pop_front();
      // take runs without the lock, so the receive thread can go on storing replies meanwhile. The
      // reply was moved out of the queue beforehand and belongs to this thread.
      lk.unlock();
      const int step = take(reply.data(), (uint32_t)reply.size());
      lk.lock();
      // A skipped reply leaves the deadline alone, while a taken one starts wait_ms afresh, so
      // unrelated replies cannot stretch the wait.
      if (step == SERIES_SKIP) continue;
      taken++;
      *done = step == SERIES_DONE;
      until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    }
  }
  std::lock_guard<std::mutex> lk(reply_lock_);
  pending_ = Pending{};
  return taken == 0 && refused ? DVR_SERIES_NO_RIGHT : taken;
}

// Copies the last stored reply and fills the rest of dst with zeros. The result is the reply's
// full length: with n at 40 and a reply of 100 bytes, 40 are copied and 100 is returned, which
// shows the cut.
uint32_t DVRSocket::CopyRecvBuf(void *dst, uint32_t n) {
  std::lock_guard<std::mutex> lk(reply_lock_);
  uint32_t c = n < recv_len_ ? n : recv_len_;
  if (c) std::memcpy(dst, recv_buf_.get(), c);
  if (n > c) std::memset(static_cast<uint8_t *>(dst) + c, 0, n - c);
  return recv_len_;
}

// Returns 1 at once if view_info_ready_ is already set, otherwise when Dispatch sets it, and 0
// when the time runs out.
int DVRSocket::WaitViewInfo(int ms) {
  std::unique_lock<std::mutex> lk(reply_lock_);
  return reply_cv_.wait_for(lk, std::chrono::milliseconds(ms),
                            [&] { return view_info_ready_.load() != 0; })
             ? 1
             : 0;
}

void DVRSocket::CopyViewInfo(uint8_t out[NET_VIEW_INFO_PAYLOAD]) {
  std::lock_guard<std::mutex> lk(reply_lock_);
  std::memcpy(out, view_info_, NET_VIEW_INFO_PAYLOAD);
}

// Waits for a sink call in progress, as ToPlaySink holds sink_lock_ during it, so after
// SetPlaySink(nullptr) returns this object no longer uses the old sink. A sink method must not
// call this, because the lock would wait for itself.
void DVRSocket::SetPlaySink(DvrPlaySink *sink) {
  std::lock_guard<std::mutex> lk(sink_lock_);
  play_sink_ = sink;
}

// The remote-play replies into the sink; the code to store for the message.
int32_t DVRSocket::ToPlaySink(const NetMsg &m, int32_t code) {
  // While the sink reports the index as incomplete the result is DVR_REPLY_NONE and Dispatch
  // stores nothing, so a waiter wakes for the whole index and not for each block. Without a sink
  // the code passes through unchanged.
  const uint8_t *payload = m.data + NET_MSG_PAYLOAD_OFFSET;
  const uint32_t len = m.size - NET_MSG_BARE_SIZE;
  std::lock_guard<std::mutex> lk(sink_lock_);
  if (!play_sink_) return code;
  switch (m.type) {
    case SEND_FILE_INDEX: return play_sink_->OnIndexBlock(payload, len) ? code : DVR_REPLY_NONE;
    case SEND_PES_PACKET: play_sink_->OnPacket(payload, len); return code;
    case PLAY_POSITION: play_sink_->OnPosition(payload, len); return code;
    case PES_END: play_sink_->OnPesEnd(); return code;
    default: return code;
  }
}

void DVRSocket::SetCallback(DVRMessCallBack fn, LoginHandle *handle, int user) {
  std::lock_guard<std::mutex> lk(cb_lock_);
  callback_ = fn;
  callback_handle_ = handle;
  callback_user_ = user;
}

// ---- Receive thread -------------------------------------------------------------

int DVRSocket::RecvOne(NetMsg *msg) {
  // Returns 1 with a message, 0 when stop_ is set and -1 when the connection has ended. Waits are
  // cut into steps of DVR_RECV_STEP_MS so that stop_ is noticed. The descriptor is read once,
  // which holds because Replace and Disconnect stop this thread before they change it.
  static thread_local uint8_t chunk[kRecvChunk];
  int fd = cmd_fd_.load();
  while (!stop_.load()) {
    if (dec_.failed) {
      // Out of step: drop bytes up to the next start code (looked for in a
      // peeked window, so nothing behind it is taken).
      int ready = Net_WaitReadable(fd, DVR_RECV_STEP_MS);
      if (ready < 0) return -1;
      if (ready == 0) continue;
      ssize_t n = recv(fd, chunk, 4096, MSG_PEEK);
      if (n == 0) return -1;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return -1;
      }
      size_t skip = (size_t)n;
      bool found = false;
      for (size_t i = 0; i + sizeof NetStartCode <= (size_t)n; i++) {
        if (std::memcmp(chunk + i, NetStartCode, sizeof NetStartCode) == 0) {
          skip = i;
          found = true;
          break;
        }
      }
      // Keep a possible start code cut at the window's end.
      if (!found) skip = (size_t)n > 3 ? (size_t)n - 3 : 0;
      // The bytes left in the socket keep it readable, so without the pause this loop would spin.
      if (skip == 0 && !found) {
        // Fewer than four bytes pending, perhaps a start code begun: let
        // more arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(DVR_RESYNC_PAUSE_MS));
        continue;
      }
      // These bytes were just peeked and no other thread reads the socket, so they are all there
      // to be taken. A start code at position 0 skips nothing and goes straight to the reset.
      if (skip && recv(fd, chunk, skip, 0) != (ssize_t)skip) return -1;
      if (found) NetMsgDecoder_Reset(&dec_);
      continue;
    }
    int ready = Net_WaitReadable(fd, DVR_RECV_STEP_MS);
    if (ready < 0) return -1;
    if (ready == 0) continue;
    // The start code is taken a byte at a time, so a wrong byte costs only
    // itself; behind it the decoder asks for no more than the message.
    bool front = dec_.ready || (dec_.total == 0 && dec_.have < sizeof NetStartCode);
    uint32_t want = NetMsgDecoder_Want(&dec_);
    size_t ask = front ? 1 : (want < sizeof chunk ? want : sizeof chunk);
    ssize_t n = recv(fd, chunk, ask, 0);
    if (n == 0) return -1;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return -1;
    }
    size_t used = 0;
    int r = NetMsgDecoder_Feed(&dec_, chunk, (size_t)n, &used, msg);
    if (r == NET_DECODE_MSG) return 1;
    if (r == NET_DECODE_MORE) continue;
    if (r == NET_ERR_START_CODE) {
      // "ZAMP" has no border: only the refused byte itself may begin the
      // next start code.
      uint8_t last = chunk[n - 1];
      NetMsgDecoder_Reset(&dec_);
      // In the bytes ZAZAMP the second Z is refused where an M was due. Fed again as a first byte,
      // it lets the A, M and P that follow complete the start code.
      if (last == (uint8_t)NetStartCode[0]) (void)NetMsgDecoder_Feed(&dec_, &last, 1, &used, msg);
      continue;
    }
    std::printf("DVRSocket: message dropped: %s\n", NetDecode_Text(r));
    // After a bad size the stream is out of step (the resync above); after
    // the other errors the whole bad message was consumed.
  }
  return 0;
}

// lost_ is set before the lock is taken: a waiter that tested it just before holds reply_lock_
// until it sleeps, so the notify after the lock reaches it.
void DVRSocket::MarkLost() {
  lost_.store(1);
  std::lock_guard<std::mutex> lk(reply_lock_);  // a request about to wait sees it or is woken
  reply_cv_.notify_all();
}

// A message is dispatched before the next one is read, so a slow sink or alarm callback holds up
// reception. When the connection is lost, waiting requests are woken first. Either way stop_ is
// raised and the heart-beat thread woken, so that it ends too; joining both is left to
// StopThreads.
void DVRSocket::RecvLoop() {
  while (!stop_.load()) {
    NetMsg m;
    int r = RecvOne(&m);
    if (r < 0) {
      MarkLost();
      break;
    }
    if (r == 1) Dispatch(m);
  }
  stop_.store(1);
  {
    std::lock_guard<std::mutex> lk(hb_lock_);
    hb_wake_ = true;
  }
  hb_cv_.notify_all();
}

// Turns the message type into a reply code, offers the message to the play sink, then stores it
// under reply_lock_ and completes the pending request if it fits. Types without a code return
// early and leave the last reply as it was. The sink is called before reply_lock_ is taken, so the
// two locks are not held together.
void DVRSocket::Dispatch(const NetMsg &m) {
  int32_t code = DVR_REPLY_NONE;
  switch (m.type) {
    case LOGIN_OK: code = DVR_REPLY_LOGIN_OK; break;
    case VIEW_INFO: code = DVR_REPLY_VIEW_INFO; break;
    case WANT_SYS_CONFIG: code = DVR_REPLY_SYS_CONFIG; break;
    case WANT_DB_DATE: code = DVR_REPLY_DB_DATE; break;
    case WANT_DB_DAY_FILE: code = DVR_REPLY_DB_DAY_FILE; break;
    case SEND_PES_PACKET: code = DVR_REPLY_PES_PACKET; break;
    case SEND_FILE_INDEX: code = DVR_REPLY_FILE_INDEX; break;
    case WANT_PLAY_FILE_INFO: code = DVR_REPLY_PLAY_FILE_INFO; break;
    case PLAY_POSITION: code = DVR_REPLY_PLAY_POSITION; break;
    case PLAY_FILE_OPENED: code = DVR_REPLY_PLAY_FILE_OPENED; break;
    case FILE_OPEN_FAILED: code = DVR_REPLY_FILE_OPEN_FAILED; break;
    case WANT_LOG_FILE: code = DVR_REPLY_LOG_FILE; break;
    case WANT_EVENT_FILE: code = DVR_REPLY_EVENT_FILE; break;
    case LOG_NUM: code = DVR_REPLY_LOG_NUM; break;
    case EVENT_NUM: code = DVR_REPLY_EVENT_NUM; break;
    case PES_END:
      // The end of play has no reply code: it sets the flag and tells the sink, without touching
      // the stored reply.
      pes_end_.store(1);
      (void)ToPlaySink(m, DVR_REPLY_NONE);
      return;
    case ALARM_IN: NotifyAlarm(m); return;
    case NO_RIGHT: {
      // The refused request's Type (the codec checked the message's size).
      const uint32_t refused = NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET);
      if (refused == (uint32_t)SETUP_CHANGED) saves_refused_.fetch_add(1);
      RefusePending(refused);
      return;
    }
    default: return;  // notices, HEART_BEAT echo: no code
  }
  code = ToPlaySink(m, code);
  if (code == DVR_REPLY_NONE) return;  // an index block of an index not yet complete
  // The codec accepted the message, so 20 <= size <= 307228.
  uint32_t len = m.size - NET_MSG_BARE_SIZE;
  std::lock_guard<std::mutex> lk(reply_lock_);
  std::memcpy(recv_buf_.get(), m.data + NET_MSG_PAYLOAD_OFFSET, len);
  recv_len_ = len;
  if (m.type == VIEW_INFO && len == NET_VIEW_INFO_PAYLOAD) {
    std::memcpy(view_info_, m.data + NET_MSG_PAYLOAD_OFFSET, NET_VIEW_INFO_PAYLOAD);
    view_info_ready_.store(1);
  }
  last_reply_.store(code);
  Pending &p = pending_;
  if (p.active && p.series) {
    // A bounded queue: a peer flooding replies cannot grow it without end.
    if (code == p.wait.code1 && p.queue.size() < kSeriesQueueMax)
      p.queue.emplace_back(m.data + NET_MSG_PAYLOAD_OFFSET, m.data + NET_MSG_PAYLOAD_OFFSET + len);
  } else if (p.active && !p.done && (code == p.wait.code1 || code == p.wait.code2) &&
      (p.wait.match_offset == 0 || (p.wait.match_offset + 4 <= m.size - END_CODE_SIZE &&
                                    NetMsg_ReadU32(m, p.wait.match_offset) == p.wait.match_value))) {
    // A match_offset other than 0 names four bytes, counted from the start of the message, that
    // must equal match_value; otherwise the request goes on waiting. A long reply is cut: 100
    // bytes into an out_size of 64 copy 64 and report 100 in got. A short one is padded with
    // zeros.
    uint32_t c = len < p.out_size ? len : p.out_size;
    if (c) std::memcpy(p.out, m.data + NET_MSG_PAYLOAD_OFFSET, c);
    if (p.out_size > c) std::memset(p.out + c, 0, p.out_size - c);
    p.got = len;
    p.code = code;
    p.done = true;
  }
  // Wakes all waiters, because WaitViewInfo and a transaction can wait on this condition at the
  // same time, each with its own test.
  reply_cv_.notify_all();
}

void DVRSocket::RefusePending(uint32_t refused_type) {
  std::lock_guard<std::mutex> lk(reply_lock_);
  Pending &p = pending_;
  // NO_RIGHT names only the Type: a late refusal of an earlier request of
  // the same kind ends this one too, rightly, as the right it lacked then
  // is the one this one needs.
  if (!p.active || p.done || p.refused || (uint32_t)p.type != refused_type) return;
  // For a series the flag alone is set, so replies queued before the refusal are still taken. A
  // single request ends here with DVR_REPLY_NO_RIGHT.
  p.refused = true;
  if (!p.series) {
    p.code = DVR_REPLY_NO_RIGHT;
    p.done = true;
  }
  reply_cv_.notify_all();
}

void DVRSocket::NotifyAlarm(const NetMsg &m) {
  DVRMessCallBack fn;
  LoginHandle *handle;
  int user;
  {
    // The three values are copied as one set and the lock released, so the callback may itself
    // call SetCallback. A call already under way can therefore still use the old handle after
    // SetCallback has returned.
    std::lock_guard<std::mutex> lk(cb_lock_);
    fn = callback_;
    handle = callback_handle_;
    user = callback_user_;
  }
  if (!fn) return;
  // The recorder's code minus one: talk request 0xFFFF arrives as 0xFFFE.
  int32_t code = (int32_t)(NetMsg_ReadU32(m, 16) - 1u);
  int32_t record[4] = {16, code, (int32_t)NetMsg_ReadU32(m, 20), (int32_t)NetMsg_ReadU32(m, 24)};
  uint32_t a = device_addr_.load();
  uint8_t b[4];
  std::memcpy(b, &a, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  // Runs on the receive thread, so no reply is read until it returns: a Transact made inside would
  // wait out its full time. record and text live on this stack, so the callback has to copy what
  // it wants to keep.
  fn(code, handle, reinterpret_cast<char *>(record), (int)sizeof record, text, port_, user);
}

// ---- Heart-beat thread ------------------------------------------------------------

void DVRSocket::HeartBeatLoop() {
  // The first heart-beat goes out after one full interval. hb_lock_ is released during the send,
  // which can take a while, so that StopThreads can get the lock and set hb_wake_. stop_ is tested
  // again after the wait, so a wake-up to end sends nothing more.
  std::unique_lock<std::mutex> lk(hb_lock_);
  while (!stop_.load()) {
    hb_cv_.wait_for(lk, std::chrono::milliseconds(heartbeat_ms_),
                    [&] { return hb_wake_ || stop_.load() != 0; });
    hb_wake_ = false;
    if (stop_.load()) break;
    lk.unlock();
    (void)SendHeartBeat();
    lk.lock();
  }
}
