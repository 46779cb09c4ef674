// Download (interface in sdk/vemo_download.h): the opening steps, each
// answered by the recorder before the next, and the download thread. The
// opening runs on the caller's thread and sends through the connection's
// lock; then the receive thread alone reads the download socket and the
// download thread alone writes the local file until it ends. Every length
// from the peer is checked against the message that carries it before a
// byte is written.
#include "sdk/vemo_download.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/net_msg_body.h"
#include "platform/clock.h"
#include "sdk/library_state.h"
#include "sdk/vemo_device.h"

namespace {

// Texts of the download's failures and events, on the debugger output.
constexpr const char *kNoHeader = "获取文件头信息失败!\n";
constexpr const char *kNoSocket = "创建下载socket失败!\n";
constexpr const char *kRefused = "下载被拒绝!\n";
constexpr const char *kNameFailed = "发送文件信息失败!\n";
constexpr const char *kOpenFailed = "打开文件失败!\n";
constexpr const char *kNoRight = "获取通道权限失败!\n";
constexpr const char *kNoSize = "获取下载字节数失败!\n";
constexpr const char *kNoWriter = "创建文件存储对象失败!\n";
constexpr const char *kCreateFailed = "创建文件失败!\n";
constexpr const char *kWriteFailed = "写文件失败!\n";
constexpr const char *kNothingRecorded = "该时间段内没有录像!\n";
constexpr const char *kRightInvalid = "Right is invalid\n";

constexpr uint32_t kChannelMask = 0xFFFF;  // video channels 0-15
constexpr int64_t kReadStepMs = 100;       // the receive thread looks at done this often

void Debug(const char *text) { std::fputs(text, stderr); }

// The opening's failure: its text, the connection and the local file gone,
// the error recorded. 0.
int Fail(VemoDump *d, const char *text, int error) {
  Debug(text);
  if (d->conn) (void)d->conn->CloseBackup();
  if (d->writer) {
    (void)d->writer->Close();
    d->writer.reset();
    (void)unlink(d->local_path.c_str());
  }
  Lib_SetError(error);
  return 0;
}

// One answer of the download socket within ms; its type, or 0 when none
// came whole.
int32_t Answer(VemoDump *d, int ms, NetMsg *m) {
  return DVRSocket_RecvMessage(d->conn->BackupSocket(), &d->reader, ms, m) == NET_DECODE_MSG ? m->type : 0;
}

// Ends both threads' waits: done is set (or the reading ended).
void WakeAhead(VemoDump *d) {
  VemoDumpAhead &a = d->ahead;
  {
    std::lock_guard<std::mutex> lk(a.lock);  // no waiter looks at done between its test and its wait
  }
  a.more_room.notify_all();
  a.more_data.notify_all();
  const uint64_t one = 1;
  if (a.wake_fd >= 0) (void)!::write(a.wake_fd, &one, sizeof one);
}

// Waits until the download socket has bytes; 1, or 0 with *end set (the
// download ended, the socket failed, or silence_ms passed without a byte).
int WaitForBytes(VemoDump *d, int fd, int64_t quiet_since, int *end) {
  for (;;) {
    if (d->done.load()) return *end = NET_ERR_CLOSED, 0;
    const int64_t left = d->silence_ms - (Clock_MonoMs() - quiet_since);
    if (left <= 0) return *end = NET_ERR_TIMEOUT, 0;
    pollfd p[2] = {{fd, POLLIN, 0}, {d->ahead.wake_fd, POLLIN, 0}};
    const int r = ::poll(p, d->ahead.wake_fd >= 0 ? 2 : 1, (int)std::min<int64_t>(left, kReadStepMs));
    if (r < 0 && errno != EINTR) return *end = NET_ERR_CLOSED, 0;
    if (r > 0 && p[0].revents) return 1;
  }
}

// The receive thread: reads the download socket into the ring's free part,
// in order, until the download ends, the peer closes, the socket fails or
// silence_ms pass without a byte.
void *pthread_vemo_dump_recv(void *arg) {
  pthread_setname_np(pthread_self(), "vemo_dump_recv");
  VemoDump *d = static_cast<VemoDump *>(arg);
  VemoDumpAhead &a = d->ahead;
  const int fd = d->conn->BackupSocket();
  int64_t quiet_since = Clock_MonoMs();
  int end = 0;
  uint64_t head = 0;
  {
    std::lock_guard<std::mutex> lk(a.lock);
    head = a.head;
  }
  while (!end) {
    size_t room = 0;
    {
      std::unique_lock<std::mutex> lk(a.lock);
      if (head - a.given >= VEMO_DUMP_RING_BYTES) {
        a.more_room.wait(lk, [&] { return head - a.given < VEMO_DUMP_RING_BYTES || d->done.load(); });
        // The peer cannot send while the ring is full: its silence counts from now.
        quiet_since = Clock_MonoMs();
      }
      if (d->done.load()) break;
      room = (size_t)(VEMO_DUMP_RING_BYTES - (head - a.given));
    }
    // The free part is one piece: the second mapping continues the first.
    uint8_t *at = a.ring.bytes + head % VEMO_DUMP_RING_BYTES;
    ssize_t n = -1;
    while (n < 0 && !end) {
      n = ::recv(fd, at, std::min(room, DVR_READER_INPUT), 0);
      if (n == 0) end = NET_ERR_CLOSED;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) end = NET_ERR_CLOSED;
      if (n < 0 && !end && !WaitForBytes(d, fd, quiet_since, &end)) break;
    }
    std::lock_guard<std::mutex> lk(a.lock);
    if (n > 0) {
      quiet_since = Clock_MonoMs();
      head += (uint64_t)n;
      a.head = head;
    }
    if (end) a.end = end;
    a.more_data.notify_one();
  }
  std::lock_guard<std::mutex> lk(a.lock);
  if (!a.end) a.end = NET_ERR_CLOSED;
  a.more_data.notify_one();
  return nullptr;
}

// Gives the bytes before taken back to the receive thread.
void GiveBack(VemoDumpAhead &a) {
  {
    std::lock_guard<std::mutex> lk(a.lock);
    a.given = a.taken;
  }
  a.more_room.notify_one();
}

// The next whole message of the download socket where it lies in the ring:
// NET_DECODE_MSG (*m valid until the next call: its bytes are given back
// only then), or why none comes.
int NextMessage(VemoDump *d, NetMsg *m) {
  VemoDumpAhead &a = d->ahead;
  // The message handed out last has been taken.
  if (a.taken - a.given >= VEMO_DUMP_GIVE_BACK) GiveBack(a);
  for (;;) {
    size_t used = 0;
    const int r = NetMsg_Next(NET_DIR_TO_CLIENT, a.ring.bytes + a.taken % VEMO_DUMP_RING_BYTES,
                              (size_t)(a.seen - a.taken), &used, m);
    if (r != NET_DECODE_MORE) {
      a.taken += used;
      return r;
    }
    // The ring holds at least a whole largest message, so the receive
    // thread always has room while a message is not whole.
    GiveBack(a);
    std::unique_lock<std::mutex> lk(a.lock);
    a.more_data.wait(lk, [&] { return a.head != a.seen || a.end || d->done.load(); });
    if (a.head == a.seen) return d->done.load() ? NET_ERR_CLOSED : a.end;
    a.seen = a.head;
  }
}

void *pthread_vemo_dump(void *arg) {
  pthread_setname_np(pthread_self(), "vemo_dump");
  VemoDump *d = static_cast<VemoDump *>(arg);
  while (!d->done.load()) {
    NetMsg m;
    const int r = NextMessage(d, &m);
    if (r != NET_DECODE_MSG) {
      if (!d->done.load()) {
        std::fprintf(stderr, "download: %s\n", NetDecode_Text(r));
        d->error.store(VEMO_ERR_NETWORK);
      }
      break;
    }
    if (Vemo_DumpTake(d, m) == DUMP_STEP_END) break;
  }
  d->done.store(1);
  WakeAhead(d);
  return nullptr;
}

// Starts the receive thread on the mapped ring, which first gets the bytes
// the opening's reader holds beyond its last answer. 1 / 0 (nothing left
// running).
int StartReadAhead(VemoDump *d) {
  VemoDumpAhead &a = d->ahead;
  if (!a.ring.Map()) return 0;
  DvrMsgReader &r = d->reader;
  uint64_t have = 0;
  auto keep = [&](const uint8_t *p, size_t n) {
    const size_t k = std::min(n, (size_t)(VEMO_DUMP_RING_BYTES - have));
    if (k) std::memcpy(a.ring.bytes + have, p, k);
    have += k;
  };
  if (!r.dec.ready && !r.dec.failed) keep(r.dec.buf, r.dec.have);
  if (r.in_used < r.in_have) keep(r.in.get() + r.in_used, r.in_have - r.in_used);
  r.Reset();
  a.head = a.seen = have;
  a.given = a.taken = 0;
  a.end = 0;
  if (a.wake_fd < 0) a.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (a.wake_fd < 0) return 0;
  a.reader_started = pthread_create(&a.reader, nullptr, pthread_vemo_dump_recv, d) == 0;
  return a.reader_started ? 1 : 0;
}

// Ends the receive thread (done is set, the download thread ended or never ran).
void StopReadAhead(VemoDump *d) {
  VemoDumpAhead &a = d->ahead;
  WakeAhead(d);
  if (a.reader_started) pthread_join(a.reader, nullptr);
  a.reader_started = false;
  if (a.wake_fd >= 0) ::close(a.wake_fd);
  a.wake_fd = -1;
}

}  // namespace

VemoDumpRing::~VemoDumpRing() {
  if (bytes) (void)::munmap(bytes, 2 * VEMO_DUMP_RING_BYTES);
}

int VemoDumpRing::Map() {
  if (bytes) return 1;
  const int fd = ::memfd_create("vemo_dump_ring", MFD_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "download: no read-ahead ring: %s\n", std::strerror(errno));
    return 0;
  }
  // Address space for both mappings first, then the same pages into each half.
  void *space = ::mmap(nullptr, 2 * VEMO_DUMP_RING_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  uint8_t *base = space == MAP_FAILED ? nullptr : static_cast<uint8_t *>(space);
  bool ok = base && ::ftruncate(fd, (off_t)VEMO_DUMP_RING_BYTES) == 0;
  for (int half = 0; ok && half < 2; half++)
    ok = ::mmap(base + half * VEMO_DUMP_RING_BYTES, VEMO_DUMP_RING_BYTES, PROT_READ | PROT_WRITE,
                MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
  const int err = errno;
  ::close(fd);
  if (!ok) {
    std::fprintf(stderr, "download: no read-ahead ring: %s\n", std::strerror(err));
    if (base) (void)::munmap(base, 2 * VEMO_DUMP_RING_BYTES);
    return 0;
  }
  bytes = base;
  return 1;
}

int Vemo_DumpPercent(uint64_t received, uint64_t expected_kb, int finished) {
  if (finished) return VEMO_DUMP_PROGRESS_DONE;
  if (received == 0) return 0;
  const uint64_t pct = expected_kb ? (received * 100 / 1024) / expected_kb : VEMO_DUMP_PROGRESS_MAX_RUNNING;
  return pct < VEMO_DUMP_PROGRESS_MAX_RUNNING ? (int)pct : VEMO_DUMP_PROGRESS_MAX_RUNNING;
}

int Vemo_DumpFrameOf(const NetMsg &m, const uint8_t **frame, uint32_t *n) {
  if (m.type != SEND_PES_PACKET || m.size < sizeof(NET_PES_PACKET_HEAD) + END_CODE_SIZE) return 0;
  const uint32_t length = NetMsg_ReadU32(m, offsetof(NET_PES_PACKET_HEAD, PESPacketLength));
  if (length != m.size - (offsetof(NET_PES_PACKET_HEAD, Pes) + END_CODE_SIZE)) return 0;
  PesHeader h;
  if (!NetMsg_Read(m, offsetof(NET_PES_PACKET_HEAD, Pes), &h, sizeof h)) return 0;
  if ((uint64_t)h.len + PES_HEADER_SIZE != length) return 0;
  *frame = m.data + offsetof(NET_PES_PACKET_HEAD, Pes);
  *n = length;
  return 1;
}

int Vemo_DumpTake(VemoDump *d, const NetMsg &m) {
  switch (m.type) {
    case SEND_PES_PACKET: {
      const uint8_t *frame = nullptr;
      uint32_t n = 0;
      if (!Vemo_DumpFrameOf(m, &frame, &n)) {
        std::fprintf(stderr, "download: a frame message disagrees with its own lengths\n");
        d->error.store(VEMO_ERR_NETWORK);
        return DUMP_STEP_END;
      }
      d->received.fetch_add(n);
      if (d->writer && !d->writer->WriteFrame(n, frame)) {
        // The local file would miss this frame: the download has failed.
        Debug(kWriteFailed);
        d->error.store(VEMO_ERR_GENERAL);
        return DUMP_STEP_END;
      }
      return DUMP_STEP_GO_ON;
    }
    case PES_END: {
      Debug("down end\n");
      // The frames of the range: a recorder may send more, which the
      // writer leaves out.
      const bool closed = !d->writer || d->writer->Close();
      const bool held = d->writer ? d->writer->HoldsFrames() : d->received.load() != 0;
      if (!closed) {
        Debug(kWriteFailed);
        d->error.store(VEMO_ERR_GENERAL);
      } else if (!held) {
        // The file would hold its header alone: the range holds no frame.
        Debug(kNothingRecorded);
        if (d->writer) (void)unlink(d->local_path.c_str());
        d->error.store(VEMO_ERR_NOTHING_RECORDED);
        d->finished.store(1);
      } else {
        d->finished.store(1);
      }
      return DUMP_STEP_END;
    }
    case NO_RIGHT:
      // Nothing may be kept. A refused start names the live right: the
      // playback right was granted at every step before it.
      if (d->writer) {
        (void)d->writer->Close();
        (void)unlink(d->local_path.c_str());
      }
      Debug(kRightInvalid);
      d->error.store(NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET) == BACKUP_START ? VEMO_ERR_NO_LIVE_RIGHT
                                                                              : VEMO_ERR_NO_RIGHT);
      return DUMP_STEP_END;
    default:
      Debug("unkown packet type\n");
      return DUMP_STEP_GO_ON;
  }
}

int Vemo_DumpOpen(VemoDump *d, DVRSocket *conn, unsigned connect_ms, const char *remote, const char *local,
                  uint32_t mask, uint32_t start, uint32_t end) {
  d->conn = conn;
  d->expected_kb.store(0);
  d->received.store(0);
  if (!remote || !*remote || std::strlen(remote) >= NET_PATH_SIZE || !local || !*local ||
      (mask & kChannelMask) == 0) {
    Lib_SetError(VEMO_ERR_PARAM);
    return 0;
  }
  mask &= kChannelMask;
  d->local_path = local;

  // The remote file's header, through the command connection.
  DVRSocket::ReplyWait w;
  w.code1 = DVR_REPLY_PLAY_FILE_INFO;
  uint32_t got = 0;
  if (!conn->SendPlayFileName(conn->CmdSocket(), remote)) return Fail(d, kNoHeader, VEMO_ERR_NETWORK);
  const int32_t info =
      conn->Transact(WANT_PLAY_FILE_INFO, nullptr, 0, w, conn->WaitCount(), &d->header, sizeof d->header, &got);
  if (info == DVR_REPLY_NO_RIGHT) return Fail(d, kRightInvalid, VEMO_ERR_NO_RIGHT);
  if (info != DVR_REPLY_PLAY_FILE_INFO || got < sizeof d->header) return Fail(d, kNoHeader, VEMO_ERR_NETWORK);

  NetMsg m;
  if (!conn->ConnectBackup(connect_ms)) return Fail(d, kNoSocket, VEMO_ERR_NETWORK);
  d->reader.Reset();
  d->reader.stop = nullptr;
  const int32_t access = Answer(d, VEMO_DUMP_REPLY_MS, &m);
  if (access == 0) return Fail(d, kNoSocket, VEMO_ERR_NETWORK);
  if (access != BACKUP_ACCESS_ACCEPT) return Fail(d, kRefused, VEMO_ERR_NETWORK);

  conn->ResetLastReply();
  if (!conn->SendPlayFileName(conn->BackupSocket(), remote)) return Fail(d, kNameFailed, VEMO_ERR_NETWORK);
  const int32_t opened = Answer(d, VEMO_DUMP_REPLY_MS, &m);
  if (opened == 0) return Fail(d, kNameFailed, VEMO_ERR_NETWORK);
  if (opened == NO_RIGHT) return Fail(d, kRightInvalid, VEMO_ERR_NO_RIGHT);
  if (opened != PLAY_FILE_OPENED) return Fail(d, kOpenFailed, VEMO_ERR_NETWORK);

  conn->ResetLastReply();
  if (!conn->SendRightCheck() || Answer(d, VEMO_DUMP_REPLY_MS, &m) != RIGHT_CHECK)
    return Fail(d, kNoRight, VEMO_ERR_NETWORK);
  if (NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET) != NET_RIGHT_CHECK_GRANTED)
    return Fail(d, kNoRight, VEMO_ERR_NO_RIGHT);

  // The size record: the same mask for video and audio, the times, mode 2.
  NET_BACKUP_SIZE_MSG size{};
  size.Channel_V = mask;
  size.Channel_A = mask;
  size.StartTime = start;
  size.EndTime = end;
  size.Mode = VEMO_DUMP_MODE;
  const uint8_t *record = reinterpret_cast<const uint8_t *>(&size) + NET_MSG_PAYLOAD_OFFSET;
  static_assert(sizeof size - NET_MSG_BARE_SIZE == DVR_BACKUP_RECORD_SIZE);
  conn->ResetLastReply();
  const int32_t sized = conn->SendBackupSize(record) ? Answer(d, VEMO_DUMP_SIZE_REPLY_MS, &m) : 0;
  if (sized == NO_RIGHT) return Fail(d, kRightInvalid, VEMO_ERR_NO_RIGHT);
  if (sized != BACKUP_SIZE) return Fail(d, kNoSize, VEMO_ERR_NETWORK);
  NET_BACKUP_SIZE_MSG reply;
  (void)NetMsg_Get(m, &reply);
  d->expected_kb.store((uint64_t)reply.SizeHighKiB << 32 | reply.SizeLowKiB);

  // The local file exists before the transfer starts, so a local failure
  // never leaves a transfer running.
  d->writer.reset(new (std::nothrow) CPSFileWriter);
  if (!d->writer) return Fail(d, kNoWriter, VEMO_ERR_GENERAL);
  if (!d->writer->Open(local, &d->header, 0, remote)) {
    d->writer.reset();
    return Fail(d, kCreateFailed, VEMO_ERR_GENERAL);
  }
  // The file holds the range asked for, from the start's minute on, of the
  // channels asked, each from an I-frame (the recorder may send from the
  // file's start); its header tells what it holds.
  d->writer->Range(start, end, mask);
  // The file is complete only at its close: frames go in gathered writes.
  (void)d->writer->Gather();
  if (!d->ahead.ring.Map()) return Fail(d, kNoSocket, VEMO_ERR_GENERAL);
  uint8_t start_record[DVR_BACKUP_RECORD_SIZE];
  std::memcpy(start_record, reinterpret_cast<const uint8_t *>(&reply) + NET_MSG_PAYLOAD_OFFSET,
              sizeof start_record);
  if (!conn->SendBackupStart(conn->BackupSocket(), start_record)) return Fail(d, kNoSocket, VEMO_ERR_NETWORK);

  d->done.store(0);
  d->finished.store(0);
  d->error.store(0);
  if (!StartReadAhead(d)) return Fail(d, kNoSocket, VEMO_ERR_GENERAL);
  if (pthread_create(&d->thread, nullptr, pthread_vemo_dump, d) != 0) {
    d->done.store(1);
    StopReadAhead(d);
    return Fail(d, kNoSocket, VEMO_ERR_GENERAL);
  }
  d->thread_started = true;
  Lib_SetError(VEMO_NOERROR);
  return 1;
}

void Vemo_DumpClose(VemoDump *d) {
  d->done.store(1);
  // The download thread ends first: its last act wakes the receive thread
  // through the wake descriptor, which StopReadAhead then closes.
  WakeAhead(d);
  if (d->thread_started) {
    pthread_join(d->thread, nullptr);
    d->thread_started = false;
  }
  StopReadAhead(d);
  if (d->conn) (void)d->conn->CloseBackup();
  if (d->writer) {
    (void)d->writer->Close();
    d->writer.reset();
  }
}

// ---- The device object's download operations ---------------------------------

int VemoPro16::DumpOpen(const char *remote, const char *local, int channel_mask, int start, int end) {
  std::lock_guard<std::mutex> lk(dump_lock_);
  if (dump_ && (dump_->thread_started || dump_->writer)) {
    // One download at a time: the running one ends, the new one is not made.
    Vemo_DumpClose(dump_.get());
    dump_.reset();
    Lib_SetError(VEMO_ERR_GENERAL);
    return 0;
  }
  dump_.reset(new (std::nothrow) VemoDump);
  if (!dump_) {
    Lib_SetError(VEMO_ERR_GENERAL);
    return 0;
  }
  if (dump_silence_ms_ > 0) dump_->silence_ms = dump_silence_ms_;
  return Vemo_DumpOpen(dump_.get(), conn_.get(), Lib_State().ConnectTime.load(), remote, local,
                       (uint32_t)channel_mask, (uint32_t)start, (uint32_t)end);
}

int VemoPro16::DumpClose() {
  std::lock_guard<std::mutex> lk(dump_lock_);
  if (dump_) Vemo_DumpClose(dump_.get());
  dump_.reset();
  return 0;
}

int VemoPro16::DumpProgress() {
  std::lock_guard<std::mutex> lk(dump_lock_);
  if (!dump_ || !dump_->thread_started) return -1;
  return Vemo_DumpPercent(dump_->received.load(), dump_->expected_kb.load(), dump_->finished.load());
}

int VemoPro16::DumpError() {
  std::lock_guard<std::mutex> lk(dump_lock_);
  return dump_ ? dump_->error.load() : 0;
}
