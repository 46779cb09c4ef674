// Simulated board drivers behind the device-I/O layer: one operations table
// per device path, constant data listed in devio.cpp. Each driver keeps its
// own state (atomics or its own mutex) and records what the recorder asked
// of it in the event log. Host-only header; recorder code never includes it.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>

struct DevDriver {
  const char *path;     // board path, "/dev/watchdog"
  uint32_t device;      // BoardDevice bit (board.conf "absent")
  // Backing descriptor for a new open, or -1 with errno; null: a plain
  // descriptor with nothing to read is made by the layer.
  int (*open)(int flags);
  void (*close)(int fd);                                   // may be null
  ssize_t (*read)(int fd, void *buf, size_t len);          // may be null
  ssize_t (*write)(int fd, const void *buf, size_t len);   // may be null
  // arg is the caller's record pointer or plain value; -1 with errno.
  int (*ioctl)(int fd, unsigned long request, uintptr_t arg);
  off_t (*lseek)(int fd, off_t offset, int whence);        // may be null (ESPIPE)
};

extern const DevDriver kDevRtc;
extern const DevDriver kDevTw2865;
extern const DevDriver kDevWatchdog;
extern const DevDriver kDevGpio;
extern const DevDriver kDevMtd0;
extern const DevDriver kDevMtd1;
extern const DevDriver kDevMtdBlock0;
extern const DevDriver kDevMtdBlock1;

// The speed and format that byte `byte` of a serial line (board path) was
// written under through Dev_SetSerial: bytes count from the first one
// written through Dev_Write since the line was forgotten, so the far side
// counting what it read learns each byte's setting however late it reads.
// *until: the first byte of the next setting (UINT64_MAX none yet). Result
// 1 with *out filled, 0 when the line was not set before that byte.
int DevSerial_SettingOf(const char *path, uint64_t byte, struct termios *out, uint64_t *until);
// Forgets what was set and written on the line (a fresh port, its count
// starting again at 0).
void DevSerial_Forget(const char *path);

// State reports for the board console.
std::string DevTw2865_Describe();
std::string DevWatchdog_Describe();
// The enabled watchdog counts as not fed for its whole period (a hung
// program, for tests): its timer finds the lapse within a tenth of a
// second. 1 done, 0 the watchdog is not enabled.
int DevWatchdog_MissFeed();
