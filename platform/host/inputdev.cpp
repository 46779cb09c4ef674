// Infrared receiver and mouse of the simulated board: FIFOs under the data
// root, the records written into them, mouse plug and pull, and the board
// console commands "ir" and "mouse" that drive them. Entered by main
// (start/stop), the console thread and tests; state is atomics. Writes
// never block and never leave the data root.
#include "platform/inputdev.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"

namespace {

constexpr int kPacketStep = 127;  // largest movement of one packet
constexpr int kReportIntervalMs = 20;  // pause between the packets of a drag
constexpr mode_t kFifoMode = 0600;

std::atomic<PointerSourceFn> g_pointer_source{nullptr};
std::atomic<uint64_t> g_mouse_sent{0};  // packets written into the mouse
std::atomic<uint64_t> g_ir_sent{0};     // records written into the remote
std::mutex g_pointer_mutex;  // guards g_est_x, g_est_y and serialises mouse gestures
int g_est_x = 0, g_est_y = 0;  // pointer estimate without a source

int MakeFifo(const char *board_path, std::string *why) {
  std::string path = Root_Path(board_path);
  if (path.empty()) {
    if (why) *why = "bad device path";
    return 0;
  }
  if (mkfifo(path.c_str(), kFifoMode) == 0) return 1;
  struct stat st{};
  if (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return 1;
  if (why) *why = std::string("cannot create ") + board_path + ": " + std::strerror(errno);
  return 0;
}

// Writes len bytes (a whole number of records, below the FIFO's atomic
// size) in one call so records of several writers never interleave.
int WriteDevice(const char *board_path, const void *buf, size_t len, std::string *why) {
  std::string path = Root_Path(board_path);
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (why) {
      *why = errno == ENXIO ? std::string(board_path) + " is not being read"
                            : std::string(board_path) + ": " + std::strerror(errno);
    }
    return 0;
  }
  ssize_t n;
  do {
    n = write(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n != (ssize_t)len) {
    if (why) *why = std::string(board_path) + (n < 0 ? ": " + std::string(std::strerror(errno)) : ": short write");
    return 0;
  }
  return 1;
}

int ParseInt(const std::string &s, long lo, long hi, long *out) {
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 0);
  if (s.empty() || errno || !end || *end != '\0' || v < lo || v > hi) return 0;
  *out = v;
  return 1;
}

void PointerNow(int *x, int *y) {
  PointerSourceFn fn = g_pointer_source.load();
  if (fn) {
    fn(x, y);
  } else {
    *x = g_est_x;
    *y = g_est_y;
  }
}

// Moves from the pointer position (x, y) to (tx, ty) with the buttons held;
// (x, y) is advanced. Caller holds g_pointer_mutex.
int MoveTo(uint8_t buttons, int *x, int *y, int tx, int ty, std::string *why) {
  int ok = InputDev_SendMouse(buttons, tx - *x, ty - *y, why);
  if (ok) {
    *x = tx;
    *y = ty;
    g_est_x = tx;
    g_est_y = ty;
  }
  return ok;
}

// Movement with the left button down, one packet per report interval as a
// real mouse sends it: the recorder reads the pointer position when it takes
// each drag message, so packets written at once would all land at the end.
int DragTo(int *x, int *y, int tx, int ty, std::string *why) {
  while (*x != tx || *y != ty) {
    const int nx = *x + std::clamp(tx - *x, -kPacketStep, kPacketStep);
    const int ny = *y + std::clamp(ty - *y, -kPacketStep, kPacketStep);
    if (!MoveTo(MOUSE_BUTTON_LEFT, x, y, nx, ny, why)) return 0;
    Clock_SleepMs(kReportIntervalMs);
  }
  return 1;
}

// Clicks of one button, each a press and a release, in one write: the
// reader sees them within its double-click pause however busy the machine.
int SendClicks(uint8_t button, int clicks, std::string *why) {
  std::vector<MOUSE_PACKET> packets;
  for (int i = 0; i < clicks; i++) {
    packets.push_back(MOUSE_PACKET{(uint8_t)(MOUSE_PACKET_SYNC | (button & 3)), 0, 0});
    packets.push_back(MOUSE_PACKET{MOUSE_PACKET_SYNC, 0, 0});
  }
  if (!WriteDevice(MOUSE_DEVICE_PATH, packets.data(), packets.size() * sizeof(MOUSE_PACKET), why)) return 0;
  g_mouse_sent.fetch_add(packets.size());
  return 1;
}

using Words = std::vector<std::string>;

int CmdIr(const Words &w, std::string &out) {
  long code = 0;
  bool hold = w.size() == 3 && w[2] == "hold";
  if ((w.size() != 2 && !hold) || !ParseInt(w[1], 0, 0xFFFFFFFFL, &code)) {
    out = "usage: ir <code> [hold]  (a code up to 0xFF is a button's command byte)";
    return 0;
  }
  uint32_t full = code <= 0xFF ? InputDev_IrCode((uint8_t)code) : (uint32_t)code;
  std::string why;
  if (!InputDev_SendIr(full, hold ? IR_KEY_REPEAT : IR_KEY_PRESSED, &why)) {
    out = why;
    return 0;
  }
  return 1;
}

int CmdMouse(const Words &w, std::string &out) {
  static const char kUsage[] =
      "usage: mouse move X Y | click [left|right] | dblclick | drag X1 Y1 X2 Y2 | plug | unplug | status";
  std::string why;
  std::vector<long> n;
  for (size_t i = 2; i < w.size(); i++) {
    long v = 0;
    if (!ParseInt(w[i], -100000, 100000, &v)) break;
    n.push_back(v);
  }
  const std::string sub = w.size() > 1 ? w[1] : "status";
  int ok = 0;
  std::lock_guard<std::mutex> lock(g_pointer_mutex);
  int x = 0, y = 0;
  PointerNow(&x, &y);
  const uint8_t L = MOUSE_BUTTON_LEFT, R = MOUSE_BUTTON_RIGHT;
  if (sub == "status" && w.size() <= 2) {
    out = "plugged=" + std::to_string(InputDev_MousePlugged()) + "\nx=" + std::to_string(x) +
          "\ny=" + std::to_string(y) + "\n";
    return 1;
  } else if (sub == "move" && w.size() == 4 && n.size() == 2) {
    ok = MoveTo(0, &x, &y, (int)n[0], (int)n[1], &why);
  } else if (sub == "click" && (w.size() == 2 || (w.size() == 3 && (w[2] == "left" || w[2] == "right")))) {
    uint8_t b = (w.size() == 3 && w[2] == "right") ? R : L;
    ok = SendClicks(b, 1, &why);
  } else if (sub == "dblclick" && w.size() == 2) {
    ok = SendClicks(L, 2, &why);
  } else if (sub == "drag" && w.size() == 6 && n.size() == 4) {
    ok = MoveTo(0, &x, &y, (int)n[0], (int)n[1], &why) && InputDev_SendMouse(L, 0, 0, &why) &&
         DragTo(&x, &y, (int)n[2], (int)n[3], &why) && InputDev_SendMouse(0, 0, 0, &why);
  } else if ((sub == "plug" || sub == "unplug") && w.size() == 2) {
    ok = InputDev_PlugMouse(sub == "plug", &why);
  } else {
    out = kUsage;
    return 0;
  }
  if (!ok) out = why;
  return ok;
}

}  // namespace

int InputDev_Start(int mouse_plugged) {
  Console_Register("ir", "<code> [hold]  the infrared remote: a button's command byte or a 32-bit code", CmdIr);
  Console_Register("mouse",
                   "move X Y | click [left|right] | dblclick | drag X1 Y1 X2 Y2 | plug | unplug | status  "
                   "the mouse (screen pixels)",
                   CmdMouse);
  std::string why;
  if (!MakeFifo(IR_DEVICE_PATH, &why)) {
    Event_Write("input", "%s", why.c_str());
    return 0;
  }
  if (mouse_plugged && !InputDev_PlugMouse(1, &why)) {
    Event_Write("input", "%s", why.c_str());
    return 0;
  }
  return 1;
}

void InputDev_Stop() {
  unlink(Root_Path(IR_DEVICE_PATH).c_str());
  unlink(Root_Path(MOUSE_DEVICE_PATH).c_str());
  g_pointer_source.store(nullptr);
}

int InputDev_SendIr(uint32_t code, uint32_t state, std::string *why) {
  IR_RECORD rec{0, code, state};
  if (!WriteDevice(IR_DEVICE_PATH, &rec, sizeof rec, why)) return 0;
  g_ir_sent.fetch_add(1);
  Event_Write("input", "ir code=0x%08X %s", code, state == IR_KEY_PRESSED ? "press" : "repeat");
  return 1;
}

int InputDev_SendMouse(uint8_t buttons, int dx, int dy, std::string *why) {
  // Packets of one gesture go in one write (a FIFO write below its atomic
  // size is never split), so the reader sees them together.
  std::vector<MOUSE_PACKET> packets;
  do {
    int sx = std::clamp(dx, -kPacketStep, kPacketStep), sy = std::clamp(dy, -kPacketStep, kPacketStep);
    packets.push_back(MOUSE_PACKET{(uint8_t)(MOUSE_PACKET_SYNC | (buttons & 3)), (int8_t)sx, (int8_t)-sy});
    dx -= sx;
    dy -= sy;
  } while (dx != 0 || dy != 0);
  size_t done = 0;
  constexpr size_t kChunk = 512 / sizeof(MOUSE_PACKET);  // well below the atomic FIFO write size
  while (done < packets.size()) {
    size_t n = std::min(kChunk, packets.size() - done);
    if (!WriteDevice(MOUSE_DEVICE_PATH, packets.data() + done, n * sizeof(MOUSE_PACKET), why)) return 0;
    g_mouse_sent.fetch_add(n);
    done += n;
  }
  return 1;
}

int InputDev_PlugMouse(int plugged, std::string *why) {
  if (plugged) {
    if (!MakeFifo(MOUSE_DEVICE_PATH, why)) return 0;
    Event_Write("input", "mouse plugged");
    return 1;
  }
  std::string path = Root_Path(MOUSE_DEVICE_PATH);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    if (why) *why = std::string("cannot remove ") + MOUSE_DEVICE_PATH + ": " + std::strerror(errno);
    return 0;
  }
  Event_Write("input", "mouse pulled");
  return 1;
}

int InputDev_MousePlugged() {
  struct stat st{};
  return stat(Root_Path(MOUSE_DEVICE_PATH).c_str(), &st) == 0 && S_ISFIFO(st.st_mode) ? 1 : 0;
}

void InputDev_SetPointerSource(PointerSourceFn fn) { g_pointer_source.store(fn); }

InputDevSent InputDev_GetSent() { return InputDevSent{g_mouse_sent.load(), g_ir_sent.load()}; }
