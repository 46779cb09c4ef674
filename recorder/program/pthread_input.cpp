// Input thread and its front-panel link: opens and sets up the panel port,
// writes and reads 4-byte panel messages through one bounded scanner that
// resynchronises on bad check bytes, reads the remote, the mouse (plugged
// and pulled at any time) and the panel FIFO, relays FIFO messages to the
// panel until it echoes them, and keeps the time of the state record.
// Entered by main (start-up handshake), the input thread and, for the FIFO
// senders, any thread. Never blocks longer than its stated waits.
#include "recorder/program/pthread_input.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/stat.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/msg_queue.h"
#include "platform/eventlog.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/devio.h"
#include "platform/language.h"
#include "platform/root.h"
#include "recorder/alarm/manager_timestamp.h"
#include "recorder/program/input_keys.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_cursor.h"

namespace {

constexpr const char *kFrontPath = "/dev/ttyAMA3";
constexpr const char *kCursorDevice = "/dev/fb4";
constexpr size_t kCarryMax = 32;      // bytes held between reads
constexpr int kMousePlugSettleMs = 5; // a mouse just plugged gets this long before it is opened
// Shortest time between two writes of a relayed message: the echo of 8
// bytes at 9600 baud takes about 10 ms; two housekeepings can come closer
// than that (a second boundary right after an idle wait).
constexpr int64_t kRelayEchoWaitMs = 50;
std::atomic<int64_t> g_relay_echo_wait_ms{kRelayEchoWaitMs};

std::atomic<int> g_front_fd{-1};  // panel port, shared by start-up and the input thread
std::atomic<bool> g_relay_busy{false};  // the relay holds a message (writer: input thread)
std::mutex g_carry_mutex;         // guards g_carry, g_carry_len
uint8_t g_carry[kCarryMax];       // received bytes not yet forming a message
size_t g_carry_len = 0;
std::mutex g_write_mutex;         // one writer at a time on the port

// Devices and relay of the input thread (its own; tests drive them while no
// input thread runs).
struct InputDevices {
  int fifo_fd;          // panel FIFO, -1 without relay
  int mouse_fd;         // -1 while no mouse
  int ir_fd;            // remote
  time_t last_second;   // second of the last housekeeping
  FRONT_MSG relay;      // message held by the relay
  bool relay_held;      // a message is held
  int relay_sent;       // writes done for it
  int64_t relay_write_ms;  // monotonic time of the last write
};
InputDevices g_dev = {-1, -1, -1, 0, {}, false, 0, 0};

// Records the input thread is done with, counted once each is handled (its
// key posted or dropped), and records left unread in a device it closed.
// Written by the input thread (panel keys also by start-up), read by the
// board console.
struct DeviceCounts {
  std::atomic<uint64_t> mouse_handled{0}, mouse_lost{0};
  std::atomic<uint64_t> ir_handled{0}, ir_lost{0};
  std::atomic<uint64_t> panel_keys{0};  // key messages read from the panel port
};
DeviceCounts g_counts;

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
  ssize_t n;
  {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    n = Dev_Write(fd, b, sizeof b);
  }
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

namespace {

// Takes one whole message out of what the port delivered, waiting up to
// wait_ms for more bytes. Result 1 *msg filled, 0 none (or wait error).
int ReadFront(FRONT_MSG *msg, int wait_ms) {
  std::lock_guard<std::mutex> lock(g_carry_mutex);
  int fd = g_front_fd.load();
  int64_t deadline = Clock_MonoMs() + wait_ms;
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
    if (left < 0) return 0;
    struct pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (r > 0 && (p.revents & POLLNVAL))) {
      V_FAIL("wait front panel input error: %s\n", r < 0 ? std::strerror(errno) : "port not open");
      return 0;
    }
    if (r == 0) return 0;
    ssize_t n = Dev_Read(fd, g_carry + g_carry_len, sizeof g_carry - g_carry_len);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (left == 0) return 0;
      continue;
    }
    if (n <= 0) {
      std::printf("read Message from front failed,pMSG->Type=%d\n", msg->Type);
      return 0;
    }
    g_carry_len += (size_t)n;
  }
}


// Panel FIFO: created when missing (an existing one is reused) and opened
// for reading without blocking; read/write so it never reports end of data
// while no sender has it open.
int OpenFifo() {
  if (Fifo_Make(FRONT_FIFO_PATH) != 0) {
    std::printf("pthread_input: open MSG2FRONT_FIFO failed, %s\n", std::strerror(errno));
    return -1;
  }
  std::string path = Root_Path(FRONT_FIFO_PATH);
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) std::printf("pthread_input: open MSG2FRONT_FIFO failed, %s\n", std::strerror(errno));
  return fd;
}

int MousePresent() { return access(Root_Path(MOUSE_DEVICE_PATH).c_str(), F_OK) == 0; }

// 1 when the open mouse is no longer the device at its path: pulled and
// plugged again between two checks.
int MouseReplaced() {
  struct stat open_st{}, path_st{};
  if (fstat(g_dev.mouse_fd, &open_st) != 0 || stat(Root_Path(MOUSE_DEVICE_PATH).c_str(), &path_st) != 0) return 1;
  return open_st.st_ino != path_st.st_ino || open_st.st_dev != path_st.st_dev;
}

void CloseFd(int &fd) {
  if (fd >= 0) Dev_Close(fd);
  fd = -1;
}

// Closes a device, counting the whole records still unread in it as lost.
void CloseDevice(int &fd, size_t record, std::atomic<uint64_t> &lost) {
  int waiting = 0;
  if (fd >= 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) lost.fetch_add((size_t)waiting / record);
  CloseFd(fd);
}
void CloseMouse() { CloseDevice(g_dev.mouse_fd, sizeof(MOUSE_PACKET), g_counts.mouse_lost); }
void CloseIr() { CloseDevice(g_dev.ir_fd, sizeof(IR_RECORD), g_counts.ir_lost); }

void CountPanelKey(const FRONT_MSG &m) {
  if (m.Type == FRONT_MSG_KEY) g_counts.panel_keys.fetch_add(1);
}

// Reads exactly len bytes of one record; 1 read, 0 nothing or a short read
// (dropped), -1 the device reported end of data (gone).
int ReadRecord(int fd, void *buf, size_t len) {
  ssize_t n;
  do {
    n = Dev_Read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return -1;
  return n == (ssize_t)len ? 1 : 0;
}

void HandlePanelInput() {
  FRONT_MSG m;
  // Every whole message that is there now; no waiting for a cut one.
  while (ReadFront(&m, 0) == 1) {
    Input_HandleFrontMsg(&m);
    CountPanelKey(m);
  }
}

void HandleMouseInput() {
  MOUSE_PACKET pkt;
  int r = ReadRecord(g_dev.mouse_fd, &pkt, sizeof pkt);
  if (r == 1) {
    Input_HandleMousePacket(&pkt);
    g_counts.mouse_handled.fetch_add(1);
  }
  // A device at its end is gone: closed here, reopened by the hot-plug check.
  if (r < 0) CloseMouse();
}

void HandleIrInput() {
  uint8_t raw[sizeof(IR_RECORD)];
  int r = ReadRecord(g_dev.ir_fd, raw, sizeof raw);
  if (r == 1) {
    IR_RECORD rec;
    std::memcpy(&rec, raw, sizeof rec);
    Input_HandleIrRecord(&rec);
    g_counts.ir_handled.fetch_add(1);
  }
  // The remote's driver never ends its data: a device that does is closed
  // (rather than polled in a busy loop) and reopened by the housekeeping.
  if (r < 0) CloseIr();
}

void SetAck(uint8_t type) { gp_state_thread->state_input.FrontAck.store(type); }

void InputPointerSource(int *x, int *y) { Input_PointerNow(x, y); }

}  // namespace

int Input_ReadMsgFromFront(FRONT_MSG *msg) {
  const int r = ReadFront(msg, FRONT_READ_WAIT_MS);
  if (r == 1) CountPanelKey(*msg);  // start-up is done with a message once it has read it
  return r;
}

void Input_HandleFrontMsg(const FRONT_MSG *msg) {
  StateThread *st = gp_state_thread;
  switch (msg->Type) {
    case FRONT_MSG_SENSOR_LOW:
    case FRONT_MSG_SENSOR_HIGH: {
      uint16_t level = st->state_warning.SensorInputLevel.load();
      level = msg->Type == FRONT_MSG_SENSOR_LOW ? (uint16_t)((level & 0xFF00) | msg->Value)
                                                : (uint16_t)((level & 0x00FF) | (msg->Value << 8));
      st->state_warning.SensorInputLevel.store(level);
      st->state_warning.SensorLevelKnown.fetch_or(msg->Type == FRONT_MSG_SENSOR_LOW ? SENSOR_LEVEL_LOW_KNOWN
                                                                                   : SENSOR_LEVEL_HIGH_KNOWN);
      std::printf("gp_state_thread->state_warning.SensorInputLevel  = %x\n", level);
      // A level report is the panel's own message, not an echo: it must not
      // hide the echo the relay is waiting for (the message would go twice).
      if (g_dev.relay_held && g_dev.relay.Type == msg->Type) SetAck(msg->Type);
      break;
    }
    case FRONT_MSG_RESET:
    case FRONT_SYSOK:
    case FRONT_MSG_BEEP:
    case FRONT_MSG_ALARMOUT:
    case FRONT_MSG_WATCHDOG:
    case FRONT_MSG_LIGHT:
      SetAck(msg->Type);
      break;
    case FRONT_MSG_WATCHDOG_QUERY: {
      FRONT_MSG answer = FrontMsg_Make(FRONT_MSG_WATCHDOG, st->state_sysmanage.WatchdogValue.load());
      if (!Input_WriteMsgToFront(&answer)) std::printf("%s:%d:write message to front error!\n", __func__, __LINE__);
      break;
    }
    case FRONT_MSG_KEY:
      Input_PanelKey(msg->Value);
      break;
    default:
      break;
  }
}

void Input_ResetState() {
  Input_ResetKeys();
  g_dev.relay_held = false;
  g_relay_busy.store(false);
  g_dev.relay_sent = 0;
  g_dev.last_second = 0;
  if (gp_state_thread) SetAck(0);
}

int Input_OpenDevices() {
  Input_CloseDevices();
  g_dev.fifo_fd = OpenFifo();
  if (MousePresent()) g_dev.mouse_fd = Dev_Open(MOUSE_DEVICE_PATH, O_RDWR | O_NONBLOCK);
  g_dev.ir_fd = Dev_Open(IR_DEVICE_PATH, O_RDWR | O_NONBLOCK);
  if (g_dev.ir_fd < 0) {
    std::printf("open /dev/Hi_IR failed\n");
    Input_CloseDevices();
    return 0;
  }
  return 1;
}

void Input_CloseDevices() {
  if (g_dev.fifo_fd >= 0) close(g_dev.fifo_fd);
  g_dev.fifo_fd = -1;
  CloseMouse();
  CloseIr();
}

int Input_MouseOpen() { return g_dev.mouse_fd >= 0; }

InputCounts Input_GetCounts() {
  InputCounts c{};
  c.mouse_handled = g_counts.mouse_handled.load();
  c.mouse_lost = g_counts.mouse_lost.load();
  c.ir_handled = g_counts.ir_handled.load();
  c.ir_lost = g_counts.ir_lost.load();
  c.panel_keys = g_counts.panel_keys.load();
  return c;
}

int Input_ServiceDevices(int wait_ms) {
  // The panel FIFO is watched too while the relay holds nothing, so that a
  // message from another thread goes to the panel at once.
  struct pollfd p[4] = {{g_front_fd.load(), POLLIN, 0},
                        {g_dev.mouse_fd, POLLIN, 0},
                        {g_dev.ir_fd, POLLIN, 0},
                        {g_dev.relay_held ? -1 : g_dev.fifo_fd, POLLIN, 0}};
  int r = poll(p, 4, wait_ms);
  if (r < 0) return errno == EINTR ? 1 : -1;
  if (r == 0) {
    Input_HandleIdle();
    return 0;
  }
  if (p[0].revents & POLLIN) HandlePanelInput();
  if (g_dev.mouse_fd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) HandleMouseInput();
  if (g_dev.ir_fd >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) HandleIrInput();
  // A held message whose echo just came is finished now; a new one is sent.
  if (g_dev.relay_held || (p[3].revents & POLLIN)) Input_RelayStep();
  return 1;
}

void Input_RelayStep() {
  if (!g_dev.relay_held) {
    if (g_dev.fifo_fd < 0) return;
    // Busy before the read: a message is never in neither the FIFO nor the relay.
    g_relay_busy.store(true);
    uint8_t b[FRONT_MSG_SIZE];
    ssize_t n = read(g_dev.fifo_fd, b, sizeof b);
    if (n != (ssize_t)sizeof b) {
      g_relay_busy.store(false);
      return;
    }
    std::memcpy(&g_dev.relay, b, sizeof b);
    g_dev.relay_held = true;
    g_dev.relay_sent = 0;
    // An echo that came before this message was taken is not its echo.
    SetAck(0);
  }
  if (g_dev.relay_sent > 0 && gp_state_thread->state_input.FrontAck.load() != g_dev.relay.Type) {
    // An echo may be waiting unread, or still on the line.
    if (Clock_MonoMs() - g_dev.relay_write_ms < g_relay_echo_wait_ms.load()) return;
    HandlePanelInput();
  }
  if (g_dev.relay_sent > 0 && gp_state_thread->state_input.FrontAck.load() == g_dev.relay.Type) {
    SetAck(0);
    g_dev.relay_held = false;
    g_relay_busy.store(false);
    return;
  }
  if (g_dev.relay_sent >= INPUT_RELAY_TRIES) {
    Event_Write("input", "panel message %s %u dropped: no echo after %d writes",
                FrontMsg_TypeName(g_dev.relay.Type), g_dev.relay.Value, INPUT_RELAY_TRIES);
    g_dev.relay_held = false;
    g_relay_busy.store(false);
    return;
  }
  if (!Input_WriteMsgToFront(&g_dev.relay)) std::printf("%s:%d:write message to front error!\n", __func__, __LINE__);
  g_dev.relay_sent++;
  g_dev.relay_write_ms = Clock_MonoMs();
}

int Input_RelayPending() { return g_dev.relay_held ? g_dev.relay_sent : 0; }

void Input_SetRelayEchoWaitMs(int ms) { g_relay_echo_wait_ms.store(ms > 0 ? ms : kRelayEchoWaitMs); }

int Input_RelayIdle() {
  if (g_relay_busy.load()) return 0;
  // Bytes waiting in the FIFO, seen through a reader of its own (opening a
  // FIFO for reading without blocking never waits).
  const int fd = open(Root_Path(FRONT_FIFO_PATH).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 1;  // no FIFO: nothing can be waiting
  int waiting = 0;
  const int r = ioctl(fd, FIONREAD, &waiting);
  close(fd);
  return r == 0 && waiting == 0 && !g_relay_busy.load();
}

void Input_Housekeeping() {
  const bool present = MousePresent();
  if (present && g_dev.mouse_fd >= 0 && MouseReplaced()) CloseMouse();
  if (present && g_dev.mouse_fd < 0) {
    Clock_SleepMs(kMousePlugSettleMs);
    g_dev.mouse_fd = Dev_Open(MOUSE_DEVICE_PATH, O_RDWR | O_NONBLOCK);
  } else if (!present && g_dev.mouse_fd >= 0) {
    CloseMouse();
  }
  if (g_dev.ir_fd < 0) g_dev.ir_fd = Dev_Open(IR_DEVICE_PATH, O_RDWR | O_NONBLOCK);
  Manager_UpdateTimeStamp();
  Input_RelayStep();
}

void *pthread_input(void *) {
  pthread_detach(pthread_self());
  pthread_setname_np(pthread_self(), "pthread_input");
  std::printf("\t  !!! pthread_input start! pid=%d\n", (int)getpid());
  // Start-up opens the port before it starts this thread; open it here only
  // when that did not happen, never replacing the descriptor it uses.
  if (g_front_fd.load() < 0 && !Input_OpenFrontPanel()) {
    std::printf("%s:%d:can't open front panel!\n", "pthread_input", __LINE__);
    return nullptr;
  }
  if (!Input_OpenDevices()) return nullptr;
  Input_ResetState();
  RefreshTime();
  Thread_ReportStarted(gp_state_thread->state_input.InitOK);
  // Start-up owns the panel until MainInitOK.
  if (!Thread_WaitMainInit()) {
    Input_CloseDevices();
    return nullptr;
  }
  gp_state_thread->state_main.CursorFd.store(OSD_FB_InitCursorLayer(kCursorDevice));
  Input_PlaceCursor(mDisp_info.width / 2, mDisp_info.height / 2);
  InputDev_SetPointerSource(InputPointerSource);

  while (!Thread_StopRequested()) {
    RefreshTime();
    time_t now = gp_state_thread->state_input.Time.load();
    if (now != g_dev.last_second) {
      g_dev.last_second = now;
      Input_Housekeeping();
      continue;
    }
    int r = Input_ServiceDevices(INPUT_WAIT_MS);
    if (r <= 0) Input_Housekeeping();
  }
  InputDev_SetPointerSource(nullptr);
  Input_CloseDevices();
  return nullptr;
}
