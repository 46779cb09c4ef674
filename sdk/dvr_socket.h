// DVRSocket: the library's command connection to one recorder. Owns the
// login socket, builds and sends every request on it (one sender at a time,
// under SendLock), runs the receive thread that turns each recorder message
// into a last-reply code and hands replies to a waiting synchronous request,
// and the heart-beat thread that keeps the session alive. Entered by caller
// threads (requests), its receive thread and its heart-beat thread. Never
// uses a length from the wire before the message codec has checked it, and
// never lets a heart beat or another message take a pending request's reply.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/net_msg_codec.h"
#include "common/net_view_info.h"
#include "sdk/vemosdk.h"

// Last-reply codes set by the receive thread for each accepted message.
enum DVR_REPLY_CODE : int32_t {
  DVR_REPLY_NONE = -1,
  DVR_REPLY_SYS_CONFIG = 1,      // WANT_SYS_CONFIG
  DVR_REPLY_DB_DATE = 2,         // WANT_DB_DATE
  DVR_REPLY_DB_DAY_FILE = 3,     // WANT_DB_DAY_FILE
  DVR_REPLY_LOG_FILE = 4,        // WANT_LOG_FILE
  DVR_REPLY_EVENT_FILE = 5,      // WANT_EVENT_FILE
  DVR_REPLY_PLAY_FILE_INFO = 8,  // WANT_PLAY_FILE_INFO
  DVR_REPLY_VIEW_INFO = 9,       // VIEW_INFO
  DVR_REPLY_NO_RIGHT = 13,       // NO_RIGHT carrying a waiting request's Type (never a last reply)
  DVR_REPLY_LOGIN_OK = 28,       // LOGIN_OK
  DVR_REPLY_LOG_NUM = 39,        // LOG_NUM
  DVR_REPLY_EVENT_NUM = 40,      // EVENT_NUM
  DVR_REPLY_FILE_INDEX = 51,     // SEND_FILE_INDEX
  DVR_REPLY_PES_PACKET = 52,     // SEND_PES_PACKET
  DVR_REPLY_PLAY_POSITION = 53,  // PLAY_POSITION
  DVR_REPLY_PLAY_FILE_OPENED = 60,  // PLAY_FILE_OPENED
  DVR_REPLY_FILE_OPEN_FAILED = 61,  // FILE_OPEN_FAILED
};

// Receiver of the remote-play replies (the remote file of the device's
// remote player). Called on the receive thread with the message's payload
// (bytes 16 to TotalSize - 4), checked by the message codec but not by type.
class DvrPlaySink {
 public:
  virtual ~DvrPlaySink() = default;
  // SEND_FILE_INDEX: 1 when the index is complete (code 51 is stored then).
  virtual int OnIndexBlock(const uint8_t *payload, uint32_t len) = 0;
  virtual void OnPacket(const uint8_t *payload, uint32_t len) = 0;
  virtual void OnPosition(const uint8_t *payload, uint32_t len) = 0;
  virtual void OnPesEnd() = 0;
};

// The library's own numbers of the argument-free and word requests
// (DVRSocket::Request).
enum DVR_REQUEST_ID : int {
  DVR_REQ_CONNECT_PLAY = 4,
  DVR_REQ_PLAY_STATUS = 6,
  DVR_REQ_PTZ = 7,
  DVR_REQ_COMMON_MSG = 10,
  DVR_REQ_COMMON = 11,
  DVR_REQ_SETUP_FULL = 12,
  DVR_REQ_CAM_NAME = 13,
  DVR_REQ_SYS_CONFIG = 14,
  DVR_REQ_DB_DATE = 15,
  DVR_REQ_DB_DAY_FILE = 16,
  DVR_REQ_LOG_FILE = 17,
  DVR_REQ_EVENT_FILE = 18,
  DVR_REQ_SYS_STATUS = 19,
  DVR_REQ_PLAY_FILE_INFO = 20,
  DVR_REQ_PLAY_FILE_NAME = 21,
  DVR_REQ_TCP_CLOSE = 22,
  DVR_REQ_HEART_BEAT = 23,
  DVR_REQ_ALARM_IN = 24,
  DVR_REQ_ALARM_OUT = 25,
  DVR_REQ_LOG_NUM = 26,
  DVR_REQ_EVENT_NUM = 27,
  DVR_REQ_BACKUP_SIZE = 28,
  DVR_REQ_FILE_INDEX = 29,
  DVR_REQ_PES_PACKET = 30,
  DVR_REQ_VIEW_INFO = 32,
  DVR_REQ_RIGHT_CHECK = 33,
};

constexpr int DVR_HEARTBEAT_MS = 30000;         // heart-beat period
constexpr int DVR_WAIT_COUNT_MS = 3000;         // a synchronous request's reply wait
constexpr unsigned DVR_CONNECT_MS = 3000;       // connect time of the further connections
constexpr int DVR_VIEW_INFO_WAIT_MS = 5000;     // VIEW_INFO after LOGIN_OK
constexpr int DVR_RECV_STEP_MS = 100;           // receive thread: stop flag looked at this often
constexpr int DVR_RESYNC_PAUSE_MS = 10;         // waiting for the rest of a cut start code
constexpr int DVR_SEND_STEP_MS = 1000;          // one send wait step
constexpr int DVR_SEND_MAX_IDLE_STEPS = 40;     // send steps without progress before giving up
constexpr uint32_t DVR_RECV_BUF_SIZE = NET_MSG_MAX_TO_CLIENT;  // 307228
constexpr uint32_t DVR_MAX_PAYLOAD = DVR_RECV_BUF_SIZE - NET_MSG_BARE_SIZE;
constexpr uint32_t DVR_LOG_RANGE_MAX = 20;        // log items one request asks at most
constexpr uint32_t DVR_LEGACY_SETUP_SIZE = NET_LEGACY_CONFIG_SIZE;  // whole legacy configuration record
constexpr int DVR_BACKUP_RCVBUF_MAX = 114688;     // download socket's receive buffer
constexpr int DVR_PLAY_RCVBUF_MAX = 507904;       // play socket's receive buffer
constexpr uint32_t DVR_BACKUP_RECORD_SIZE = 28;   // BACKUP_SIZE / BACKUP_START payload
constexpr int DVR_SERIES_NO_RIGHT = -1;           // TransactSeries: the request was refused

// Outcome of the login exchange on a new command socket.
struct DvrLoginResult {
  int fd = -1;              // the connected socket (LOGIN_OK only), non-blocking
  int32_t IDCode = -1;      // head IDCode of LOGIN_OK
  int32_t AccessCode = -1;  // LOGIN_OK payload word 0
  uint32_t Addr = 0;        // recorder IPv4 address, network byte order
};

// Connects to host (dotted IPv4 text, no name look-up) and port within
// connect_ms, sends LOGIN with user and password (each cut to 8 characters)
// and receives the whole reply within connect_ms of the send: its size must
// be 20-307228 (32 for LOGIN_OK) and both codes right. VEMO_NOERROR with
// *out filled (the caller owns out->fd), or the VemoError of the failure:
// 7 socket, connect, send or a damaged or cut reply; 8 no reply byte in
// time; 9 LOGIN_BAD_PASSWORD; 10 LOGIN_NO_USER; 11 LOGIN_REFUSED; 1 any
// other reply. The socket is closed on every failure.
[[nodiscard]] int DVRSocket_Login(const char *host, int port, const char *user,
                                  const char *password, unsigned connect_ms, DvrLoginResult *out);

// Connects a new non-blocking TCP socket to addr (network byte order) and
// port within connect_ms, its receive buffer raised in 16384-byte steps up
// to rcvbuf_max first. The socket, or -1 (message printed).
[[nodiscard]] int DVRSocket_Connect(uint32_t addr, int port, unsigned connect_ms, int rcvbuf_max);

// One reader of whole messages from the recorder on a socket of its own
// (the download socket): what the socket gave in large reads, the decoder
// that takes it message by message, and an optional stop flag.
constexpr size_t DVR_READER_INPUT = 256 * 1024;
struct DvrMsgReader {
  std::unique_ptr<uint8_t[]> buf{new uint8_t[NET_MSG_MAX_TO_CLIENT]};
  NetMsgDecoder dec;
  std::unique_ptr<uint8_t[]> in{new uint8_t[DVR_READER_INPUT]};
  size_t in_have = 0, in_used = 0;         // bytes read, bytes given to the decoder
  const std::atomic<int> *stop = nullptr;  // non-zero: a pending read ends
  DvrMsgReader() { (void)NetMsgDecoder_Init(&dec, buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT); }
  // Starts afresh on a new connection.
  void Reset() {
    NetMsgDecoder_Reset(&dec);
    in_have = in_used = 0;
  }
};

// Reads one whole checked message on fd within ms of silence (the stop
// flag is looked at every 100 ms). NET_DECODE_MSG with *out valid until the
// next read, or the decoder's or transport's error (the stream is then out
// of step: the caller drops the connection).
[[nodiscard]] int DVRSocket_RecvMessage(int fd, DvrMsgReader *r, int ms, NetMsg *out);
// The next whole message of the bytes the reader holds: NET_DECODE_MSG
// (*out valid until the next call), NET_DECODE_MORE when they are used up,
// or the decoder's error.
[[nodiscard]] int DVRSocket_NextMessage(DvrMsgReader *r, NetMsg *out);

// Network start-up of the library: 1 when sockets of version 2.0 are
// available (always on this host), counted once per call.
[[nodiscard]] int DVRSocket_StartWinsock();
// Ends one start-up.
void DVRSocket_StopWinsock();

class DVRSocket {
 public:
  DVRSocket();
  virtual ~DVRSocket();
  DVRSocket(const DVRSocket &) = delete;
  DVRSocket &operator=(const DVRSocket &) = delete;

  // Takes over a logged-in command socket with the session's codes.
  void Attach(int cmd_socket, int32_t access_code, int32_t id_code, uint32_t addr, uint16_t port);
  // Heart-beat period; set before StartThreads (tests use short ones).
  void SetHeartBeatPeriod(int ms) { heartbeat_ms_ = ms; }
  // How long a synchronous request waits for its reply (tests shorten it).
  void SetWaitCount(int ms) { wait_count_ms_.store(ms); }
  int WaitCount() const { return wait_count_ms_.load(); }
  // Connect time of the play connection opened through Request (id 4).
  void SetConnectTime(unsigned ms) { connect_ms_.store(ms); }
  // Stops threads that may still run, then starts the heart-beat and the
  // receive thread. 1.
  int StartThreads();
  // Ends the session: CLIENT_TCP_CLOSE on the command socket, both threads
  // ended, the socket closed. 1.
  int Disconnect();
  // Replaces the command socket and codes with those of a new login; the
  // threads are restarted on it. 1.
  int Replace(int cmd_socket, int32_t access_code, int32_t id_code);

  // ---- Requests (each 1 when the whole message went out, else 0) ----
  int SendClientTcpClose();
  int SendWantSysConfig(int32_t setup_id);
  // SETUP_CHANGED: SetupID and section, zero-padded to 3136 bytes.
  int SendSetupChanged(int32_t setup_id, const void *section, uint32_t size);
  int SendWantSysStatus();
  int SendViewInfo();
  int SendLogNum();
  int SendEventNum();
  int SendWantLogFile(uint32_t start_item, uint32_t end_item);
  int SendWantEventFile(uint32_t start_item, uint32_t end_item);
  int SendHeartBeat();  // nothing while IDCode is -1
  int SendPlayStatusChange(int32_t status, int32_t value);
  int SendPtzControl(int32_t channel, int32_t code, int32_t param);
  int SendCommonMsg(const char *text);
  int SendWantDbDate();
  int SendWantDbDayFile(uint32_t date);
  int SendWantPlayFileInfo();
  int SendCamNameChanged(uint32_t channel, const char *name);
  int SendAlarmIn(int32_t kind, int32_t value, int32_t unused);
  int SendAlarmOut(int32_t output, int32_t on);
  int SendFileIndexRequest();
  int SendPesPacketRequest(uint32_t high, uint32_t low);
  // PLAY_FILE_NAME: the recorder's path of a record file (63 characters kept).
  int SendPlayFileName(const char *path);
  // The internal request switch: id of DVR_REQUEST_ID with up to three
  // words. The builder's result; 0 for an id without a builder here.
  int Request(int id, const int32_t *words = nullptr, int nwords = 0);

  // ---- Download and play connections, requests with data
  // (dvr_socket_backup.cpp) ----
  // SETUP_CHANGED carrying a whole legacy configuration record: its 7188
  // bytes, then four zeros.
  int SendSetupChangedFull(const void *record);
  // COMMON travels from the recorder only: the codec refuses it. 0.
  int SendCommon();
  // PLAY_FILE_NAME on fd (the command or the download socket): path of at
  // most 63 characters. 0 without a command socket or for a longer path.
  int SendPlayFileName(int fd, const char *path);
  // BACKUP_SIZE with the 28-byte size record, on the download socket (the
  // command socket must be open).
  int SendBackupSize(const void *record);
  // BACKUP_START with the 28-byte record on fd.
  int SendBackupStart(int fd, const void *record);
  // RIGHT_CHECK on the download socket.
  int SendRightCheck();
  // CLIENT_TCP_CLOSE with the AccessCode on fd.
  int SendClientTcpCloseOn(int fd);
  // The internal request switch for the requests that carry bytes: 10 a
  // screen text, 12 a 7188-byte legacy record, 21 a path (command socket),
  // 28 a 28-byte size record. The builder's result; 0 for other ids.
  int RequestData(int id, const void *data, uint32_t len);
  // Opens the download connection: a new socket to the recorder's command
  // port - 1 within connect_ms (an open one is closed first), then
  // BACKUP_ACCESS with the session's codes. 1, or 0 with no socket left.
  int ConnectBackup(unsigned connect_ms);
  // CLIENT_TCP_CLOSE on the download socket, which is then closed. 1.
  int CloseBackup();
  int BackupSocket() const { return backup_fd_.load(); }
  // Opens the play connection to port within connect_ms: MEDIA_ACCESS with
  // the session's codes and the main stream. 1, or 0 with no socket left.
  int ConnectPlay(uint16_t port, unsigned connect_ms);
  int PlaySocket() const { return play_fd_.load(); }

  // ---- Synchronous request ----
  // What a request waits for: up to two reply codes and, when match_offset
  // is non-zero, the payload word at that message offset equal to
  // match_value (a reply to another request of the same kind is ignored).
  struct ReplyWait {
    int32_t code1 = DVR_REPLY_NONE;
    int32_t code2 = DVR_REPLY_NONE;
    uint32_t match_offset = 0;
    uint32_t match_value = 0;
  };
  // Sends the message `type` with payload on the command socket and waits
  // up to wait_ms for the awaited reply; copies its payload (bytes 16 to
  // TotalSize - 4) into out, at most out_size bytes, zeroing the rest. Such
  // requests are serialised from the send until the copy. The reply code;
  // DVR_REPLY_NO_RIGHT as soon as the recorder refuses the request (NO_RIGHT
  // carrying `type`; out untouched); DVR_REPLY_NONE on time-out, a failed
  // send or a lost connection. *got (optional) = payload bytes the reply
  // carried.
  int32_t Transact(int32_t type, const void *payload, uint32_t payload_len, const ReplyWait &wait,
                   int wait_ms, void *out, uint32_t out_size, uint32_t *got = nullptr);
  // What a series taker answers for each reply it is handed.
  enum SeriesStep : int { SERIES_SKIP = 0, SERIES_MORE = 1, SERIES_DONE = 2 };
  // For requests answered by several replies: sends the message and hands
  // every reply of kind `code` (its payload and length), in arrival order
  // and on the caller's thread, to take until take answers SERIES_DONE or
  // wait_ms pass without a reply it took (SERIES_SKIP: a late reply of an
  // earlier request, not counted). Serialised with Transact. The number of
  // replies taken (0: time-out, failed send or lost connection before the
  // first; DVR_SERIES_NO_RIGHT: the recorder refused the request, NO_RIGHT
  // carrying `type`, before a reply was taken); *done tells whether take
  // answered SERIES_DONE.
  int TransactSeries(int32_t type, const void *payload, uint32_t payload_len, int32_t code, int wait_ms,
                     const std::function<int(const uint8_t *, uint32_t)> &take, bool *done);

  // ---- Received state ----
  int32_t LastReply() const { return last_reply_.load(); }
  void ResetLastReply() { last_reply_.store(DVR_REPLY_NONE); }
  // Copies up to n bytes of the most recent message's payload (the rest of
  // dst zeroed). Payload bytes it had.
  uint32_t CopyRecvBuf(void *dst, uint32_t n);
  int ViewInfoReady() const { return view_info_ready_.load(); }
  // Waits up to ms for VIEW_INFO. 1 when it has been kept.
  int WaitViewInfo(int ms);
  // The kept VIEW_INFO payload (420 bytes, numbered from the payload start).
  void CopyViewInfo(uint8_t out[NET_VIEW_INFO_PAYLOAD]);
  // 1 once the recorder closed the connection or it broke.
  int ConnectionLost() const { return lost_.load(); }
  // Saves the recorder refused outright (NO_RIGHT carrying SETUP_CHANGED:
  // no setup right, or no room to queue it) since the connection began; a
  // save's own refusal has arrived once a request sent after it is answered.
  uint64_t SavesRefused() const { return saves_refused_.load(); }
  int PesEnd() const { return pes_end_.load(); }

  // ALARM_IN notices go to this callback (null: none).
  void SetCallback(DVRMessCallBack fn, LoginHandle *handle, int user);
  // The remote-play replies go to sink (null: none). Returns once no call
  // into the previous sink runs.
  void SetPlaySink(DvrPlaySink *sink);

  // Session values (read by any thread).
  int32_t AccessCode() const { return access_code_.load(); }
  int32_t IDCode() const { return id_code_.load(); }
  uint32_t DeviceAddr() const { return device_addr_.load(); }
  uint16_t Port() const { return port_; }
  int CmdSocket() const { return cmd_fd_.load(); }
  // Count of heart beats sent (for tests and diagnostics).
  uint64_t HeartBeatsSent() const { return heartbeats_.load(); }

 private:
  friend void *pthread_dvr_recv(void *arg);
  friend void *pthread_dvr_heartbeat(void *arg);
  void StopThreads();
  void RecvLoop();
  // The command connection is gone (its end read, or a send refused by
  // it): ConnectionLost() from now on, and every waiting request woken.
  // Never called under reply_lock_.
  void MarkLost();
  void HeartBeatLoop();
  // One checked message from the command socket into dec_; 1 a message,
  // 0 stop or no message (damaged bytes skipped), -1 the connection is gone.
  int RecvOne(NetMsg *msg);
  void Dispatch(const NetMsg &msg);
  void NotifyAlarm(const NetMsg &msg);
  // A NO_RIGHT naming the waiting request's Type ends its wait.
  void RefusePending(uint32_t refused_type);
  int32_t ToPlaySink(const NetMsg &msg, int32_t code);
  // Builds and sends one message on fd under SendLock. 1 all sent; a send
  // on the command socket refused by its end marks the connection lost.
  int SendMsg(int32_t type, const void *payload, uint32_t payload_len);
  int SendMsgLocked(int fd, int32_t type, const void *payload, uint32_t payload_len);
  int SendLogRange(int32_t type, uint32_t start_item, uint32_t end_item);

  std::atomic<uint32_t> device_addr_{0};      // network byte order; 0 when closed
  std::atomic<int32_t> access_code_{-1};
  std::atomic<int32_t> id_code_{-1};
  std::atomic<int> cmd_fd_{-1};
  std::atomic<int> backup_fd_{-1};            // download connection; -1 closed
  std::atomic<int> play_fd_{-1};              // play connection; -1 closed
  uint16_t port_ = 0;                         // SysPort of the login
  int heartbeat_ms_ = DVR_HEARTBEAT_MS;
  std::atomic<int> wait_count_ms_{DVR_WAIT_COUNT_MS};
  std::atomic<unsigned> connect_ms_{DVR_CONNECT_MS};

  std::mutex send_lock_;                      // one sender at a time; guards work_
  std::unique_ptr<uint8_t[]> work_;           // outgoing message buffer

  std::mutex transact_lock_;                  // one synchronous request from send to copy
  std::mutex reply_lock_;                     // recv_buf_, pending_, view_info_
  std::condition_variable reply_cv_;
  struct Pending {
    bool active = false;
    bool done = false;
    ReplyWait wait;
    uint8_t *out = nullptr;
    uint32_t out_size = 0;
    uint32_t got = 0;
    int32_t code = DVR_REPLY_NONE;
    int32_t type = 0;                         // the request's Type, which a NO_RIGHT names
    bool refused = false;                     // NO_RIGHT carrying type came
    bool series = false;                      // TransactSeries: replies queue up
    std::deque<std::vector<uint8_t>> queue;   // their payloads, oldest first
  } pending_;
  std::unique_ptr<uint8_t[]> recv_buf_;       // payload of the most recent message
  uint32_t recv_len_ = 0;
  uint8_t view_info_[NET_VIEW_INFO_PAYLOAD] = {};
  std::atomic<int> view_info_ready_{0};
  std::atomic<int32_t> last_reply_{DVR_REPLY_NONE};
  std::atomic<int> lost_{0};
  std::atomic<uint64_t> saves_refused_{0};    // NO_RIGHT answers to SETUP_CHANGED (receive thread)
  std::atomic<int> pes_end_{0};
  std::atomic<uint64_t> heartbeats_{0};

  std::unique_ptr<uint8_t[]> dec_buf_;        // receive thread's message buffer
  NetMsgDecoder dec_;

  std::mutex sink_lock_;                      // play_sink_ and every call into it
  DvrPlaySink *play_sink_ = nullptr;
  std::mutex cb_lock_;                        // the three callback values
  DVRMessCallBack callback_ = nullptr;
  LoginHandle *callback_handle_ = nullptr;
  int callback_user_ = 0;

  std::atomic<int> stop_{0};                  // 1: both threads end
  std::mutex hb_lock_;
  std::condition_variable hb_cv_;
  bool hb_wake_ = false;                      // under hb_lock_
  pthread_t recv_thread_{};
  pthread_t hb_thread_{};
  bool threads_running_ = false;              // caller threads only (Start/Stop)
};
