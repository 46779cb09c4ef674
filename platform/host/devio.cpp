// Device-I/O layer of the host: board paths with a simulated driver get a
// real placeholder descriptor (so poll and close work) and every request on
// it goes to the driver; other paths (serial ports) open under the data root.
// Entered by every thread; the descriptor table is a fixed array of atomics.
// Never opens a host device by its board path.
#include "platform/devio.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/boardsim.h"
#include "platform/eventlog.h"
#include "platform/host/devio_driver.h"
#include "platform/root.h"

namespace {

constexpr const DevDriver *kDrivers[] = {&kDevRtc,  &kDevTw2865, &kDevWatchdog,  &kDevGpio,
                                         &kDevMtd0, &kDevMtd1,   &kDevMtdBlock0, &kDevMtdBlock1};
constexpr size_t kDriverCount = sizeof kDrivers / sizeof kDrivers[0];

// Paths opened for real under the root that board.conf can still mark absent.
struct PassThrough {
  const char *path;
  uint32_t device;
};
constexpr PassThrough kPassThrough[] = {{"/dev/ttyAMA3", BOARD_DEV_PANEL}, {"/dev/ttyAMA1", BOARD_DEV_PTZ}};
constexpr size_t kPassThroughCount = sizeof kPassThrough / sizeof kPassThrough[0];

// What was asked of each serial line, and from which byte on: a
// pseudo-terminal keeps the speed but always reports 8 data bits without
// parity, and its far side may read a byte long after the line was set up
// for the next one (a busy machine): each byte keeps the setting it was
// written under, as on a real line.
constexpr size_t kSettingsKept = 64;  // setting changes a slow reader may still need
struct SerialSetting {
  uint64_t from;  // first byte written under it
  struct termios t;
};
struct SerialLine {
  uint64_t written = 0;                  // bytes written through Dev_Write since forgotten
  std::deque<SerialSetting> settings;    // the last changes, oldest first
};
std::mutex g_serial_mutex;  // guards g_serial
SerialLine g_serial[kPassThroughCount];

// Descriptor -> driver index + 1 (0: not a simulated device). Descriptors
// above the table are refused for simulated devices.
constexpr int kMaxDevFd = 4096;
std::atomic<uint8_t> g_fd_driver[kMaxDevFd];
// Descriptor -> serial line index + 1 (0: not a serial line).
std::atomic<uint8_t> g_fd_serial[kMaxDevFd];

// Serial line index of a descriptor, -1 for none.
int SerialOf(int fd) {
  const uint8_t line = fd >= 0 && fd < kMaxDevFd ? g_fd_serial[fd].load() : 0;
  return (int)line - 1;
}

int SerialOfPath(const char *path) {
  for (size_t i = 0; i < kPassThroughCount; i++) {
    if (path && std::strcmp(path, kPassThrough[i].path) == 0) return (int)i;
  }
  return -1;
}

const DevDriver *DriverOf(int fd) {
  if (fd < 0 || fd >= kMaxDevFd) return nullptr;
  uint8_t slot = g_fd_driver[fd].load();
  return slot == 0 ? nullptr : kDrivers[slot - 1];
}

int OpenSimulated(size_t index, int flags) {
  const DevDriver *drv = kDrivers[index];
  int fd = drv->open ? drv->open(flags) : eventfd(0, EFD_CLOEXEC);
  if (fd < 0) return -1;
  if (fd >= kMaxDevFd) {
    close(fd);
    errno = EMFILE;
    return -1;
  }
  g_fd_driver[fd].store((uint8_t)(index + 1));
  return fd;
}

}  // namespace

int Dev_Open(const char *path, int flags) {
  // Without a data root a board path would name the host's own device.
  if (!path || path[0] != '/' || Root_Dir().empty()) {
    errno = ENOENT;
    return -1;
  }
  BoardSim_Load();
  for (size_t i = 0; i < kDriverCount; i++) {
    if (std::strcmp(path, kDrivers[i]->path) != 0) continue;
    if (BoardSim_DeviceAbsent(kDrivers[i]->device)) {
      Event_Write("board", "open %s refused: device absent", path);
      errno = ENOENT;
      return -1;
    }
    return OpenSimulated(i, flags);
  }
  int serial = -1;
  for (size_t i = 0; i < kPassThroughCount; i++) {
    if (std::strcmp(path, kPassThrough[i].path) != 0) continue;
    if (BoardSim_DeviceAbsent(kPassThrough[i].device)) {
      Event_Write("board", "open %s refused: device absent", path);
      errno = ENOENT;
      return -1;
    }
    serial = (int)i;
  }
  std::string real = Root_Path(path);
  if (real.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = open(real.c_str(), flags | O_CLOEXEC);
  if (fd >= 0 && fd < kMaxDevFd) g_fd_serial[fd].store((uint8_t)(serial + 1));
  return fd;
}

ssize_t Dev_Read(int fd, void *buf, size_t len) {
  const DevDriver *drv = DriverOf(fd);
  if (!drv) return read(fd, buf, len);
  if (!drv->read) {
    errno = EINVAL;
    return -1;
  }
  return drv->read(fd, buf, len);
}

ssize_t Dev_Write(int fd, const void *buf, size_t len) {
  const DevDriver *drv = DriverOf(fd);
  if (!drv) {
    const ssize_t n = write(fd, buf, len);
    const int line = SerialOf(fd);
    if (n > 0 && line >= 0) {
      std::lock_guard<std::mutex> lock(g_serial_mutex);
      g_serial[line].written += (uint64_t)n;
    }
    return n;
  }
  if (!drv->write) {
    errno = EINVAL;
    return -1;
  }
  return drv->write(fd, buf, len);
}

off_t Dev_Lseek(int fd, off_t offset, int whence) {
  const DevDriver *drv = DriverOf(fd);
  if (!drv) return lseek(fd, offset, whence);
  if (!drv->lseek) {
    errno = ESPIPE;
    return -1;
  }
  return drv->lseek(fd, offset, whence);
}

int Dev_Ioctl(int fd, unsigned long request, void *arg) {
  const DevDriver *drv = DriverOf(fd);
  if (!drv) return ioctl(fd, request, arg);
  if (!drv->ioctl) {
    errno = ENOTTY;
    return -1;
  }
  return drv->ioctl(fd, request, (uintptr_t)arg);
}

int Dev_IoctlValue(int fd, unsigned long request, unsigned long value) {
  const DevDriver *drv = DriverOf(fd);
  if (!drv) return ioctl(fd, request, value);
  if (!drv->ioctl) {
    errno = ENOTTY;
    return -1;
  }
  return drv->ioctl(fd, request, (uintptr_t)value);
}

int Dev_SetSerial(int fd, const struct termios *t) {
  if (!t || DriverOf(fd)) {
    errno = t ? ENOTTY : EINVAL;
    return -1;
  }
  if (tcsetattr(fd, TCSANOW, t) != 0) return -1;
  const int line = SerialOf(fd);
  if (line >= 0) {
    std::lock_guard<std::mutex> lock(g_serial_mutex);
    SerialLine &l = g_serial[line];
    // A change before any byte under the last one replaces it.
    if (!l.settings.empty() && l.settings.back().from == l.written) l.settings.pop_back();
    l.settings.push_back({l.written, *t});
    while (l.settings.size() > kSettingsKept) l.settings.pop_front();
  }
  return 0;
}

int DevSerial_SettingOf(const char *path, uint64_t byte, struct termios *out, uint64_t *until) {
  const int line = SerialOfPath(path);
  if (line < 0) return 0;
  std::lock_guard<std::mutex> lock(g_serial_mutex);
  const std::deque<SerialSetting> &s = g_serial[line].settings;
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i].from > byte) continue;
    *out = s[i].t;
    *until = i + 1 < s.size() ? s[i + 1].from : UINT64_MAX;
    return 1;
  }
  *until = s.empty() ? UINT64_MAX : s.front().from;
  return 0;
}

void DevSerial_Forget(const char *path) {
  const int line = SerialOfPath(path);
  if (line < 0) return;
  std::lock_guard<std::mutex> lock(g_serial_mutex);
  g_serial[line] = SerialLine{};
}

int Dev_Close(int fd) {
  if (fd >= 0 && fd < kMaxDevFd) g_fd_serial[fd].store(0);
  const DevDriver *drv = DriverOf(fd);
  if (drv) {
    g_fd_driver[fd].store(0);
    if (drv->close) drv->close(fd);
  }
  return close(fd);
}
