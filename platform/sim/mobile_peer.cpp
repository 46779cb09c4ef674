// Double of the mobile-phone service on the host: opens the recorder's two
// mobile-message FIFOs under the root for each exchange, writes whole
// 24-byte requests and reads whole records back with a time limit. The
// console command "mobile" runs in the console server thread. Never
// shows a password.
#include "platform/mobile_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/root.h"

namespace {

// Default limit for the console only; the functions outside the namespace take their time limit
// from the caller.
constexpr int kReplyWaitMs = 2000;  // console: wait for an answer

// Held for a whole exchange, including the wait for the answer, so a second caller can block for
// as long as the first one's time limit. It is not recursive: the Locked helpers expect it to be
// held already and must not call the functions that take it.
std::mutex g_peer_mutex;  // one exchange at a time

// Closes its descriptor on every return path; -1 means nothing was opened. Do not copy one, since
// both copies would close the same descriptor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// O_NONBLOCK lets the read end open with no writer present, and makes the write end fail at once,
// instead of hanging, when nobody reads. A path that cannot be resolved also gives -1.
int OpenFifo(const char *board_path, int flags) {
  std::string path = Root_Path(board_path);
  return path.empty() ? -1 : open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
}

// Reads one whole record from fd within timeout_ms; 1 / 0.
int ReadRecord(int fd, MobileMsg *out, int timeout_ms) {
  uint8_t buf[sizeof(MobileMsg)];
  size_t have = 0;
  // One deadline covers the whole record, however many pieces it arrives in.
  int64_t end = Clock_MonoMs() + timeout_ms;
  while (have < sizeof buf) {
    ssize_t n = read(fd, buf + have, sizeof buf - have);
    if (n > 0) {
      have += (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int64_t left = end - Clock_MonoMs();
    // The limit is checked only after a read was tried, so a limit of 0 still takes a record that
    // is already waiting. DrainLocked depends on this.
    if (left <= 0) return 0;
    struct pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, (int)left) <= 0) return 0;
    // After a writer has closed, poll returns immediately with a hangup only; without the pause
    // this loop would spin until the deadline.
    if (n == 0 && !(p.revents & POLLIN)) Clock_SleepMs(10);  // no writer yet: look again shortly
  }
  // Reached only with all bytes in hand, so out stays untouched on a timeout.
  std::memcpy(out, buf, sizeof *out);
  return 1;
}

int DrainLocked(int fd) {
  int count = 0;
  MobileMsg m;
  while (ReadRecord(fd, &m, 0)) count++;
  return count;
}

int SendLocked(const void *bytes, size_t len, std::string *why) {
  Fd w;
  w.fd = OpenFifo(FIFO_FROM_MOBILE, O_WRONLY);
  if (w.fd < 0) {
    if (why) *why = "no recorder reads " + std::string(FIFO_FROM_MOBILE);
    return 0;
  }
  ssize_t n = write(w.fd, bytes, len);
  // A 24-byte request is below the size a FIFO writes atomically, so it goes in whole or fails
  // when the FIFO is full.
  if (n != (ssize_t)len) {
    if (why) *why = "request not written";
    return 0;
  }
  return 1;
}

const char *LoginText(uint32_t result) {
  switch (result) {
    case MOBILE_LOGIN_NO_USER: return "no such valid user";
    case MOBILE_LOGIN_BAD_PASSWORD: return "wrong password";
    case MOBILE_LOGIN_ACCEPTED: return "accepted";
    case MOBILE_LOGIN_NO_RIGHT: return "no mobile right";
    default: return "unknown result";
  }
}

std::string StatusText(const MobileMsg &m) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "status video_type=%u (%s) video_in=%u mobile_port=%u\n", m.Word[0],
                m.Word[0] == 1 ? "PAL" : "NTSC", m.Word[1], m.Word[2]);
  return buf;
}

// mobile status | login <name> <password> | ptz <ch> <cmd> [param] | wait [ms]
int CmdMobile(const std::vector<std::string> &w, std::string &out) {
  MobileMsg reply{};
  if (w.size() == 2 && w[1] == "status") {
    // Passing out as the reason text makes a failed request's explanation the command's output.
    if (!MobilePeer_Request(MobileMsg{MOBILE_MSG_STATUS_ASK, {}}, &reply, kReplyWaitMs, &out)) return 0;
    out = StatusText(reply);
    return 1;
  }
  if (w.size() == 4 && w[1] == "login") {
    if (!MobilePeer_Request(MobileMsg_LoginRequest(w[2].c_str(), w[3].c_str()), &reply, kReplyWaitMs, &out))
      return 0;
    char buf[96];
    // Shows at most eight characters of the name, and the result from word 4 of the reply.
    std::snprintf(buf, sizeof buf, "login %.8s: %u %s\n", w[2].c_str(), reply.Word[4], LoginText(reply.Word[4]));
    out = buf;
    return 1;
  }
  uint32_t ch = 0, cmd = 0, param = 0;
  // The numbers are parsed inside the condition, so a bad one falls through to the usage text and
  // nothing is sent.
  if ((w.size() == 4 || w.size() == 5) && w[1] == "ptz" && Console_ParseU32(w[2], &ch) && Console_ParseU32(w[3], &cmd) &&
      (w.size() == 4 || Console_ParseU32(w[4], &param))) {
    if (!MobilePeer_Request(MobileMsg_Ptz(ch, cmd, param), nullptr, 0, &out)) return 0;
    out = "ptz request sent (no reply is given)\n";
    return 1;
  }
  if ((w.size() == 2 || w.size() == 3) && w[1] == "wait") {
    uint32_t ms = kReplyWaitMs;
    if (w.size() == 3 && !Console_ParseU32(w[2], &ms)) ms = kReplyWaitMs;
    if (!MobilePeer_Receive(&reply, (int)ms)) {
      out = "nothing from the recorder";
      return 0;
    }
    out = reply.Kind == MOBILE_MSG_STATUS ? StatusText(reply) : "record of kind " + std::to_string(reply.Kind) + "\n";
    return 1;
  }
  out = "usage: mobile status | login <name> <password> | ptz <channel> <command> [param] | wait [ms]";
  return 0;
}

}  // namespace

// Returns 1 when the request was written and, for the status and login kinds, a record of the
// expected kind came back in time. Other kinds expect no answer, so for them 1 means only that the
// bytes were written.
int MobilePeer_Request(const MobileMsg &request, MobileMsg *reply, int timeout_ms, std::string *why) {
  std::lock_guard<std::mutex> lock(g_peer_mutex);
  uint32_t want = request.Kind == MOBILE_MSG_STATUS_ASK ? (uint32_t)MOBILE_MSG_STATUS
                  : request.Kind == MOBILE_MSG_LOGIN    ? (uint32_t)MOBILE_MSG_LOGIN
                                                        : UINT32_MAX;
  Fd r;
  if (want != UINT32_MAX) {
    // The read end is opened and emptied before sending: a reader is then in place when the answer
    // comes, and an old record of the same kind cannot pass for it.
    r.fd = OpenFifo(FIFO_TO_MOBILE, O_RDONLY);
    if (r.fd < 0) {
      if (why) *why = "no reply FIFO " + std::string(FIFO_TO_MOBILE);
      return 0;
    }
    (void)DrainLocked(r.fd);
  }
  if (!SendLocked(&request, sizeof request, why)) return 0;
  if (want == UINT32_MAX) return 1;
  int64_t end = Clock_MonoMs() + timeout_ms;
  MobileMsg m;
  // Skipped records use up the same time limit: with 2000 ms, a notice arriving after 500 ms
  // leaves 1500 ms for the real answer.
  for (;;) {
    int64_t left = end - Clock_MonoMs();
    if (left < 0 || !ReadRecord(r.fd, &m, (int)left)) break;
    if (m.Kind != want) continue;  // a notice that crossed the request
    if (reply) *reply = m;
    return 1;
  }
  if (why) *why = "no reply from the recorder";
  return 0;
}

// Writes the bytes as given, of whatever length, without looking at their kind or waiting for an
// answer.
int MobilePeer_SendBytes(const void *bytes, size_t len) {
  std::lock_guard<std::mutex> lock(g_peer_mutex);
  return SendLocked(bytes, len, nullptr);
}

// Does not drain first, so a record already waiting is returned at once, whatever its kind.
int MobilePeer_Receive(MobileMsg *out, int timeout_ms) {
  std::lock_guard<std::mutex> lock(g_peer_mutex);
  Fd r;
  r.fd = OpenFifo(FIFO_TO_MOBILE, O_RDONLY);
  return r.fd >= 0 && ReadRecord(r.fd, out, timeout_ms);
}

// Returns how many whole records were thrown away, or 0 when the FIFO cannot be opened.
int MobilePeer_Drain() {
  std::lock_guard<std::mutex> lock(g_peer_mutex);
  Fd r;
  r.fd = OpenFifo(FIFO_TO_MOBILE, O_RDONLY);
  return r.fd >= 0 ? DrainLocked(r.fd) : 0;
}

void MobilePeer_RegisterConsole() {
  Console_Register("mobile",
                   "status | login <name> <password> | ptz <ch> <cmd> [param] | wait [ms]  the mobile service's requests",
                   CmdMobile);
}
