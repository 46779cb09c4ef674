// PTZ line of the host: the pseudo-terminal behind <root>/dev/ttyAMA1 and
// the simulator thread on its far side, which cuts what the recorder sends
// into frames, reads the speed and format the line was set to, moves the
// simulated cameras, writes one event-log line per frame and keeps the last
// frames for the board console. Entered by main (start, stop), the simulator
// thread, console threads and tests. Never blocks on a full port.
#include "platform/ptzline.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/host/devio_driver.h"
#include "platform/sim/ptzline_camera.h"
#include "platform/sim/ptzline_decode.h"
#include "platform/host/pty_port.h"

namespace {

constexpr const char *kPortPath = "/dev/ttyAMA1";
// A line quiet this long ends an incomplete frame. The recorder writes a
// frame a byte at a time, and a busy machine may hold it between two bytes
// for far longer than the bytes take on a real line: only a long silence
// says that the sender gave up on a frame.
constexpr int kQuietMs = 2000;
constexpr int kHangUpPauseMs = 100;  // pause on a line without an open slave
constexpr size_t kReadMax = 256;
constexpr size_t kFramesKept = 64;   // recent frames for "ptz frames"
constexpr size_t kFramesShown = 16;

struct LineSim {
  PtyPort pty;
  int stop_fd = -1;
  std::thread thread;
  bool started = false;
};
std::mutex g_start_mutex;  // guards g_sim (start, stop)
LineSim g_sim;

std::mutex g_log_mutex;  // guards g_recent, g_format
std::deque<std::string> g_recent;  // last frames, oldest first
std::string g_format = "none";    // speed and format of the last frame
std::atomic<uint64_t> g_frames{0};
std::atomic<uint64_t> g_dropped{0};

struct SpeedCode {
  speed_t code;
  int baud;
};
constexpr SpeedCode kSpeeds[] = {
    {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},     {B600, 600},     {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},   {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

// "2400 8N1": what the line was set to when byte `byte` (counted from the
// port's start) was written, as the recorder asked for it; *until: the
// first byte of a later setting.
std::string LineFormat(int master, uint64_t byte, uint64_t *until) {
  struct termios t;
  if (!DevSerial_SettingOf(kPortPath, byte, &t, until) && tcgetattr(master, &t) != 0) return "unknown";
  int baud = 0;
  for (const SpeedCode &s : kSpeeds) {
    if (cfgetospeed(&t) == s.code) baud = s.baud;
  }
  static constexpr int kBits[] = {5, 6, 7, 8};
  const int bits = kBits[(t.c_cflag & CSIZE) == CS5 ? 0 : (t.c_cflag & CSIZE) == CS6 ? 1 : (t.c_cflag & CSIZE) == CS7 ? 2 : 3];
  const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
  char b[32];
  std::snprintf(b, sizeof b, "%d %d%c%d", baud, bits, parity, (t.c_cflag & CSTOPB) ? 2 : 1);
  return b;
}

void Remember(const std::string &line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_recent.push_back(line);
  while (g_recent.size() > kFramesKept) g_recent.pop_front();
}

void SendAnswer(int master, const uint8_t *p, size_t n) {
  ssize_t w;
  do {
    w = write(master, p, n);
  } while (w < 0 && errno == EINTR);
  if (w != (ssize_t)n) Event_Write("ptz", "answer dropped: %s", w < 0 ? std::strerror(errno) : "short write");
}

void OnFrame(int master, const PtzFrame &f, const std::string &format) {
  PtzCamResult r;
  PtzCams_Apply(f, Clock_MonoMs(), &r);
  g_frames.fetch_add(1);
  std::string line = "frame " + format + " " + PtzFrame_Text(f) + " [" + PtzFrame_Hex(f.bytes, f.len) + "]";
  if (!r.note.empty()) line += " " + r.note;
  Event_Write("ptz", "%s", line.c_str());
  Remember(line);
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_format = format;
  }
  if (r.answer_len) {
    SendAnswer(master, r.answer, r.answer_len);
    std::string sent = "send " + PtzFrame_Hex(r.answer, r.answer_len);
    Event_Write("ptz", "%s", sent.c_str());
    Remember(sent);
  }
}

void OnNoise(const uint8_t *p, size_t n, const char *why, const std::string &format) {
  g_dropped.fetch_add(n);
  std::string line = "drop " + std::to_string(n) + " bytes " + why + " (" + format + ") [" + PtzFrame_Hex(p, n) + "]";
  Event_Write("ptz", "%s", line.c_str());
  Remember(line);
}

void Drain(int master, PtzDecoder *d, const std::string &format) {
  for (;;) {
    PtzFrame f;
    uint8_t noise[PTZ_DECODER_BUF];
    size_t n = 0;
    int r = PtzDecoder_Next(d, &f, noise, &n);
    if (r == PTZ_DECODE_NEED) return;
    if (r == PTZ_DECODE_FRAME) OnFrame(master, f, format);
    else OnNoise(noise, n, "that start no frame", format);
  }
}

void Run(int master, int stop_fd) {
  pthread_setname_np(pthread_self(), "ptz_line_sim");
  PtzDecoder d{};
  uint64_t taken = 0;  // bytes read from the port: the count of the next one
  for (;;) {
    struct pollfd p[2] = {{master, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int r = poll(p, 2, d.len ? kQuietMs : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[1].revents) return;
    if (r == 0) {  // quiet line: what is left can no longer become a frame
      uint8_t noise[PTZ_DECODER_BUF];
      size_t n = 0;
      uint64_t until;
      if (PtzDecoder_Flush(&d, noise, &n))
        OnNoise(noise, n, "of an incomplete frame", LineFormat(master, taken - 1, &until));
      continue;
    }
    if (p[0].revents & POLLIN) {
      uint8_t buf[kReadMax];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) continue;
      // Bytes under one setting at a time: a frame is logged with the
      // setting its last byte was sent under, however late it is read.
      size_t at = 0;
      while (at < (size_t)n) {
        uint64_t until;
        const std::string format = LineFormat(master, taken + at, &until);
        const size_t end = until - taken < (uint64_t)n ? (size_t)(until - taken) : (size_t)n;
        while (at < end) {
          at += PtzDecoder_Push(&d, buf + at, end - at);
          Drain(master, &d, format);
        }
      }
      taken += (uint64_t)n;
    } else if (p[0].revents & (POLLHUP | POLLERR)) {
      Clock_SleepMs(kHangUpPauseMs);  // no slave open at the moment; the held one keeps this rare
    }
  }
}

std::string Status() {
  std::string format;
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    format = g_format;
  }
  char b[160];
  std::snprintf(b, sizeof b, "line %s last set %s frames %llu dropped %llu\n", kPortPath, format.c_str(),
                (unsigned long long)g_frames.load(), (unsigned long long)g_dropped.load());
  return b + PtzCams_Describe(Clock_MonoMs());
}

int CmdPtz(const std::vector<std::string> &w, std::string &out) { return PtzLine_Command(w, out); }

}  // namespace

int PtzLine_StartSimulator() {
  std::lock_guard<std::mutex> lock(g_start_mutex);
  if (g_sim.started) return 1;
  Console_Register("ptz", "[status | frames [n] | camera <address> | reset]  the PTZ line and its cameras",
                   CmdPtz);
  PtzLine_Reset();
  DevSerial_Forget(kPortPath);  // the new port's bytes count from 0, as the simulator's
  if (!PtyPort_Create(kPortPath, &g_sim.pty)) return 0;
  g_sim.stop_fd = eventfd(0, EFD_CLOEXEC);
  if (g_sim.stop_fd < 0) {
    PtyPort_Close(&g_sim.pty);
    return 0;
  }
  Event_Write("ptz", "line %s -> %s", kPortPath, g_sim.pty.slave_name.c_str());
  g_sim.thread = std::thread(Run, g_sim.pty.master, g_sim.stop_fd);
  g_sim.started = true;
  return 1;
}

void PtzLine_Stop() {
  std::lock_guard<std::mutex> lock(g_start_mutex);
  if (!g_sim.started) return;
  uint64_t one = 1;
  if (write(g_sim.stop_fd, &one, sizeof one) != (ssize_t)sizeof one) {
    // eventfd writes of 8 bytes do not fail short
  }
  if (g_sim.thread.joinable()) g_sim.thread.join();
  close(g_sim.stop_fd);
  g_sim.stop_fd = -1;
  PtyPort_Close(&g_sim.pty);
  g_sim.started = false;
}

int PtzLine_GetCamera(uint8_t address, PtzCameraState *out) { return PtzCams_Get(address, Clock_MonoMs(), out); }

int PtzLine_GetPreset(uint8_t address, int preset, int32_t *pan, int32_t *tilt, int32_t *zoom) {
  return PtzCams_GetPreset(address, preset, pan, tilt, zoom);
}

uint64_t PtzLine_FrameCount() { return g_frames.load(); }
uint64_t PtzLine_DroppedBytes() { return g_dropped.load(); }

void PtzLine_Reset() {
  PtzCams_Reset();
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_recent.clear();
  g_format = "none";
  g_frames.store(0);
  g_dropped.store(0);
}

int PtzLine_Command(const std::vector<std::string> &w, std::string &out) {
  if (w.size() <= 1 || (w.size() == 2 && w[1] == "status")) {
    out = Status();
    return 1;
  }
  if (w[1] == "frames" && w.size() <= 3) {
    size_t n = kFramesShown;
    uint32_t v = 0;
    if (w.size() == 3) {
      if (!Console_ParseNumber(w[2], 255, &v) || v == 0) {
        out = "usage: ptz frames [1-255]";
        return 0;
      }
      n = v;
    }
    std::lock_guard<std::mutex> lock(g_log_mutex);
    size_t from = g_recent.size() > n ? g_recent.size() - n : 0;
    for (size_t i = from; i < g_recent.size(); i++) out += g_recent[i] + "\n";
    if (out.empty()) out = "no frame yet\n";
    return 1;
  }
  if (w[1] == "camera" && w.size() == 3) {
    uint32_t a = 0;
    if (!Console_ParseNumber(w[2], 255, &a)) {
      out = "usage: ptz camera <address 0-255>";
      return 0;
    }
    out = PtzCams_DescribeOne((uint8_t)a, Clock_MonoMs());
    if (out.empty()) out = "camera " + std::to_string(a) + " has not been addressed\n";
    return 1;
  }
  if (w[1] == "reset" && w.size() == 2) {
    PtzLine_Reset();
    out = "cameras and frames forgotten\n";
    return 1;
  }
  out = "usage: ptz [status | frames [n] | camera <address> | reset]";
  return 0;
}
