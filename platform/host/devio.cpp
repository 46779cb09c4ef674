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
constexpr PassThrough kPassThrough[] = {{"/dev/ttyAMA3", BOARD_DEV_PANEL}};

// Descriptor -> driver index + 1 (0: not a simulated device). Descriptors
// above the table are refused for simulated devices.
constexpr int kMaxDevFd = 4096;
std::atomic<uint8_t> g_fd_driver[kMaxDevFd];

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
  for (const auto &p : kPassThrough) {
    if (std::strcmp(path, p.path) == 0 && BoardSim_DeviceAbsent(p.device)) {
      Event_Write("board", "open %s refused: device absent", path);
      errno = ENOENT;
      return -1;
    }
  }
  std::string real = Root_Path(path);
  if (real.empty()) {
    errno = ENOENT;
    return -1;
  }
  return open(real.c_str(), flags | O_CLOEXEC);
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
  if (!drv) return write(fd, buf, len);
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

int Dev_Close(int fd) {
  const DevDriver *drv = DriverOf(fd);
  if (drv) {
    g_fd_driver[fd].store(0);
    if (drv->close) drv->close(fd);
  }
  return close(fd);
}
