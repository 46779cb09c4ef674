// The further connections of a login and the requests that carry data: the
// download connection (command port - 1: access, file name, right check,
// size, start, close), the play connection, and the one reader of whole
// messages on such a socket. Entered by caller threads (under SendLock like
// every sender) and by the download thread, which alone reads the download
// socket. Never sends a path, record or text longer than its field.
#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/settings_table.h"
#include "base/vlog.h"
#include "sdk/dvr_socket.h"

namespace {
constexpr int kReadStepMs = 100;  // a reader looks at its stop flag this often
}  // namespace

// Bytes that follow a finished message stay in the buffer for the next call. NET_DECODE_MORE comes
// back only once the whole buffer is consumed, and DVRSocket_RecvMessage relies on that when it
// overwrites the buffer. Any other result, a message or a decoder error, ends the loop at once.
int DVRSocket_NextMessage(DvrMsgReader *r, NetMsg *out) {
  while (r->in_used < r->in_have) {
    size_t used = 0;
    const int d = NetMsgDecoder_Feed(&r->dec, r->in.get() + r->in_used, r->in_have - r->in_used, &used, out);
    r->in_used += used;
    if (d != NET_DECODE_MORE) return d;
  }
  return NET_DECODE_MORE;
}

// Hands out what is already buffered before it looks at the stop flag or the socket, so a complete
// message that has arrived is still delivered after a stop.
int DVRSocket_RecvMessage(int fd, DvrMsgReader *r, int ms, NetMsg *out) {
  // Short waits use their own length and zero or negative ones 1 ms: ms 250 gives steps of 100, ms
  // 30 one step of 30.
  const int step = ms < kReadStepMs ? (ms > 0 ? ms : 1) : kReadStepMs;
  int idle = 0;
  for (;;) {
    const int d = DVRSocket_NextMessage(r, out);
    if (d != NET_DECODE_MORE) return d;
    if (r->stop && r->stop->load()) return NET_ERR_CLOSED;
    const int ready = Net_WaitReadable(fd, step);
    if (ready < 0) return NET_ERR_CLOSED;
    if (ready == 0) {
      // The wait is rounded up to whole steps: with ms 250, the third empty step gives 300 and
      // times out.
      if (++idle * step >= ms) return NET_ERR_TIMEOUT;
      continue;
    }
    const ssize_t n = recv(fd, r->in.get(), DVR_READER_INPUT, 0);
    if (n == 0) return NET_ERR_CLOSED;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return NET_ERR_CLOSED;
    }
    // Any received bytes restart the count, so ms limits the silence between reads, not the time a
    // whole message takes.
    idle = 0;
    r->in_have = (size_t)n;
    r->in_used = 0;
  }
}

int DVRSocket::SendSetupChangedFull(const void *record) {
  if (!record) return 0;
  // The message is 4 bytes longer than the record, and those last bytes stay zero. The record must
  // have DVR_LEGACY_SETUP_SIZE readable bytes; RequestData checks this before calling.
  uint8_t payload[DVR_LEGACY_SETUP_SIZE + 4] = {};
  std::memcpy(payload, record, DVR_LEGACY_SETUP_SIZE);
  return SendMsg(SETUP_CHANGED, payload, sizeof payload);
}

int DVRSocket::SendCommon() { return SendMsg(COMMON, nullptr, 0); }

int DVRSocket::SendPlayFileName(int fd, const char *path) {
  if (cmd_fd_.load() < 0) {
    std::printf("not connected,login first!\n");
    return 0;
  }
  if (!path || std::strlen(path) >= NET_PATH_SIZE) return 0;  // a cut path names another file
  // The whole fixed-size field is sent, so it is zeroed first to keep leftover stack bytes out of
  // the message.
  char field[NET_PATH_SIZE] = {};
  std::memcpy(field, path, std::strlen(path));
  std::lock_guard<std::mutex> lk(send_lock_);
  return SendMsgLocked(fd, PLAY_FILE_NAME, field, sizeof field);
}

int DVRSocket::SendBackupSize(const void *record) {
  if (cmd_fd_.load() < 0 || !record) return 0;
  std::lock_guard<std::mutex> lk(send_lock_);
  return SendMsgLocked(backup_fd_.load(), BACKUP_SIZE, record, DVR_BACKUP_RECORD_SIZE);
}

int DVRSocket::SendBackupStart(int fd, const void *record) {
  if (!record) return 0;
  std::lock_guard<std::mutex> lk(send_lock_);
  return SendMsgLocked(fd, BACKUP_START, record, DVR_BACKUP_RECORD_SIZE);
}

int DVRSocket::SendRightCheck() {
  std::lock_guard<std::mutex> lk(send_lock_);
  return SendMsgLocked(backup_fd_.load(), RIGHT_CHECK, nullptr, 0);
}

int DVRSocket::SendClientTcpCloseOn(int fd) {
  const uint32_t code = (uint32_t)access_code_.load();
  std::lock_guard<std::mutex> lk(send_lock_);
  return SendMsgLocked(fd, CLIENT_TCP_CLOSE, &code, sizeof code);
}

// The last reply is cleared before anything is sent, and also when the request is then refused.
// Records shorter than their fixed size are refused, because the senders read that size without
// knowing len.
int DVRSocket::RequestData(int id, const void *data, uint32_t len) {
  ResetLastReply();
  if (!data) return 0;
  switch (id) {
    case DVR_REQ_COMMON_MSG: {
      char text[NET_SCREEN_TEXT_SIZE] = {};
      // Longer text is cut, keeping the final NUL, whereas a path that is too long is refused.
      std::memcpy(text, data, len < sizeof text - 1 ? len : sizeof text - 1);
      return SendCommonMsg(text);
    }
    case DVR_REQ_SETUP_FULL:
      return len >= DVR_LEGACY_SETUP_SIZE ? SendSetupChangedFull(data) : 0;
    case DVR_REQ_PLAY_FILE_NAME: {
      // The extra byte keeps the copy terminated when len is exactly NET_PATH_SIZE. Such input
      // passes only if it holds a NUL itself; otherwise SendPlayFileName refuses it.
      char path[NET_PATH_SIZE + 1] = {};
      if (len >= sizeof path) return 0;
      std::memcpy(path, data, len);
      return SendPlayFileName(cmd_fd_.load(), path);
    }
    case DVR_REQ_BACKUP_SIZE: return len >= DVR_BACKUP_RECORD_SIZE ? SendBackupSize(data) : 0;
    default: return 0;
  }
}

int DVRSocket::ConnectBackup(unsigned connect_ms) {
  // The exchange gives the old descriptor to one caller only, so two reconnects cannot both close
  // it. If a later step fails, no download connection is left.
  int old = backup_fd_.exchange(-1);
  if (old >= 0) close(old);
  const uint32_t addr = device_addr_.load();
  // The download port is one below the command port, so command port 1 would give port 0.
  if (addr == 0 || port_ < 2) return 0;
  const int fd = DVRSocket_Connect(addr, PortBlock_BackupOfCommand(port_), connect_ms, DVR_BACKUP_RCVBUF_MAX);
  if (fd < 0) return 0;
  const uint32_t access[2] = {(uint32_t)access_code_.load(), (uint32_t)id_code_.load()};
  int ok;
  {
    std::lock_guard<std::mutex> lk(send_lock_);
    ok = SendMsgLocked(fd, BACKUP_ACCESS, access, sizeof access);
  }
  if (!ok) {
    close(fd);
    return 0;
  }
  // Stored only after the access message went out, so other senders do not find the socket before
  // that.
  backup_fd_.store(fd);
  return 1;
}

int DVRSocket::CloseBackup() {
  const int fd = backup_fd_.load();
  if (fd < 0) return 1;
  ResetLastReply();
  (void)SendClientTcpCloseOn(fd);
  // Cleared before the close, because the system may reuse the number for another socket.
  backup_fd_.store(-1);
  close(fd);
  return 1;
}

int DVRSocket::ConnectPlay(uint16_t port, unsigned connect_ms) {
  if (cmd_fd_.load() < 0) {
    std::printf("not connected!login first\n");
    return 0;
  }
  // The old play connection goes before the new one is tried, so a failed connect leaves none.
  int old = play_fd_.exchange(-1);
  if (old >= 0) close(old);
  const int fd = DVRSocket_Connect(device_addr_.load(), port, connect_ms, DVR_PLAY_RCVBUF_MAX);
  if (fd < 0) {
    std::printf("failure when connect to the server play port\n");
    return 0;
  }
  const int32_t access[3] = {access_code_.load(), id_code_.load(), NET_STREAM_MAIN};
  int ok;
  {
    std::lock_guard<std::mutex> lk(send_lock_);
    ok = SendMsgLocked(fd, MEDIA_ACCESS, access, sizeof access);
  }
  if (!ok) {
    std::printf("failure when send \"login\" to the server play tcp port\n");
    close(fd);
    return 0;
  }
  play_fd_.store(fd);
  return 1;
}
