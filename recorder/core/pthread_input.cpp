// Input thread and its front-panel link: opens and sets up the panel port,
// writes and reads 4-byte panel messages through one bounded scanner that
// resynchronises on bad check bytes. Entered by main (start-up handshake)
// and by the input thread; the carry of partly received bytes is guarded by
// a mutex. Never blocks longer than its stated waits.
#include "recorder/core/pthread_input.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/vlog.h"
#include "platform/clock.h"
#include "platform/devio.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"

namespace {

constexpr const char *kFrontPath = "/dev/ttyAMA3";
constexpr int kStandInPauseMs = 200;  // time refresh of the stand-in body
constexpr size_t kCarryMax = 32;      // bytes held between reads

std::atomic<int> g_front_fd{-1};  // panel port, shared by start-up and the input thread
std::mutex g_carry_mutex;         // guards g_carry, g_carry_len
uint8_t g_carry[kCarryMax];       // received bytes not yet forming a message
size_t g_carry_len = 0;

int SetupPort(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) {
    V_FAIL("get front panel attribute error!\n");
    return 0;
  }
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_cflag &= ~(tcflag_t)(PARENB | CSTOPB | CSIZE | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  t.c_oflag &= ~(tcflag_t)OPOST;
  t.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                           PARMRK | INPCK);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    V_FAIL("set front panel attribute error!\n");
    return 0;
  }
  tcflush(fd, TCIFLUSH);
  return 1;
}

void RefreshTime() {
  time_t now = Clock_WallNow();
  struct tm tm;
  gp_state_thread->state_input.Time.store(now);
  if (localtime_r(&now, &tm)) State_SetCurTm(tm);
}

}  // namespace

int Input_OpenFrontPanel() {
  int fd = Dev_Open(kFrontPath, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    V_FAIL("can't open front panel! %s: %s\n", kFrontPath, std::strerror(errno));
    return 0;
  }
  if (!SetupPort(fd)) {
    Dev_Close(fd);
    return 0;
  }
  int old = g_front_fd.exchange(fd);
  if (old >= 0) Dev_Close(old);
  std::lock_guard<std::mutex> lock(g_carry_mutex);
  g_carry_len = 0;
  return 1;
}

void Input_CloseFrontPanel() {
  int fd = g_front_fd.exchange(-1);
  if (fd >= 0) Dev_Close(fd);
}

int Input_FrontFd() { return g_front_fd.load(); }

void Input_ParseFrontMsg(const FRONT_MSG *) {}

int Input_WriteMSG_To_Front(const FRONT_MSG *msg) {
  int fd = g_front_fd.load();
  struct pollfd p{fd, POLLOUT, 0};
  int r;
  do {
    r = poll(&p, 1, FRONT_WRITE_WAIT_MS);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || (r > 0 && (p.revents & (POLLERR | POLLNVAL)))) {
    V_FAIL("wait front panel writable error: %s\n", r < 0 ? std::strerror(errno) : "port error");
    return 0;
  }
  if (r == 0) {
    V_FAIL("wait front panel writable timeout\n");
    return 0;
  }
  uint8_t b[FRONT_MSG_SIZE];
  std::memcpy(b, msg, sizeof b);
  ssize_t n = Dev_Write(fd, b, sizeof b);
  if (n != (ssize_t)sizeof b) {
    V_FAIL("write msg to front error!\n");
    return 0;
  }
  return 1;
}

int Input_WriteMsgToFront(FRONT_MSG *msg) {
  FrontMsg_FillChecks(msg);
  Input_ParseFrontMsg(msg);
  if (!Input_WriteMSG_To_Front(msg)) {
    V_FAIL("write message to front error!\n");
    return 0;
  }
  return 1;
}

int Input_ReadMsgFromFront(FRONT_MSG *msg) {
  std::lock_guard<std::mutex> lock(g_carry_mutex);
  int fd = g_front_fd.load();
  int64_t deadline = Clock_MonoMs() + FRONT_READ_WAIT_MS;
  for (;;) {
    FRONT_MSG m;
    size_t used = 0;
    int found = FrontMsg_Scan(g_carry, g_carry_len, &m, &used);
    size_t skipped = found ? used - FRONT_MSG_SIZE : used;
    if (skipped) std::printf("front panel: skipped %zu bytes with bad check bytes\n", skipped);
    std::memmove(g_carry, g_carry + used, g_carry_len - used);
    g_carry_len -= used;
    if (found) {
      *msg = m;
      Input_ParseFrontMsg(msg);
      return 1;
    }
    int left = (int)(deadline - Clock_MonoMs());
    if (left <= 0) return 0;
    struct pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (r > 0 && (p.revents & POLLNVAL))) {
      V_FAIL("wait front panel input error: %s\n", r < 0 ? std::strerror(errno) : "port not open");
      return 0;
    }
    if (r == 0) return 0;
    ssize_t n = Dev_Read(fd, g_carry + g_carry_len, sizeof g_carry - g_carry_len);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      std::printf("read Message from front failed,pMSG->Type=%d\n", msg->Type);
      return 0;
    }
    g_carry_len += (size_t)n;
  }
}

void *pthread_input(void *) {  // stand-in body: opens the panel port and keeps the time until the whole input thread lands
  pthread_detach(pthread_self());
  std::printf("\t  !!! pthread_input start! pid=%d\n", (int)getpid());
  if (!Input_OpenFrontPanel()) return nullptr;
  RefreshTime();
  gp_state_thread->state_input.InitOK.store(1);
  if (!Thread_WaitMainInit()) return nullptr;
  do {
    RefreshTime();
  } while (!Thread_WaitStop(kStandInPauseMs));
  return nullptr;
}
