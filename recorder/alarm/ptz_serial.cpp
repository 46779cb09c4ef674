// PTZ serial line: every PTZ frame goes out on "/dev/ttyAMA1", opened, set
// up for the channel's speed and the protocol's character format, written
// a byte at a time, given 0.2 s and closed again; nothing is read. Entered
// by the drivers inside a serialised PTZ_control; one lock around each frame
// keeps any two frames apart on the line. Failures are printed and abandon
// the frame; none reaches the caller.
#include <fcntl.h>
#include <termios.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/devio.h"
#include "recorder/alarm/ptz_driver.h"

namespace {

constexpr const char kLinePath[16] = "/dev/ttyAMA1";
constexpr int kDataBits = 8;
constexpr int kStopBits = 1;
constexpr int kEvenParityProtocol = 6;  // protocol 7 (SJ2819RX) is 8E1; all others 8N1

std::mutex g_line_mutex;               // one frame on the line at a time
std::atomic<int> g_pause_limit_ms{-1};  // tests: longest pause; -1 none

struct SpeedCode {
  int baud;
  speed_t code;
};
constexpr SpeedCode kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},     {200, B200},
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

struct PortSettings {
  const char *path;
  int baud;
  int databits;
  char parity;  // 'n' or 'e'
  int stopbits;
};

// Raw line: no echo, no output processing; receiver on, modem lines ignored.
int Configure(int fd, const PortSettings &s) {
  struct termios t{};
  t.c_iflag = IGNPAR | ICRNL;
  t.c_cflag = CREAD | CLOCAL;
  const SpeedCode *speed = nullptr;
  for (const SpeedCode &c : kSpeeds) {
    if (c.baud == s.baud) speed = &c;
  }
  if (!speed) {
    std::printf("error: unsupported baud rate\n");
    return 0;
  }
  cfsetispeed(&t, speed->code);
  cfsetospeed(&t, speed->code);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (s.databits < 5 || s.databits > 8) {
    std::printf("error: unsupported character size databits[%d]\n", s.databits);
    return 0;
  }
  t.c_cflag |= kSizes[s.databits - 5];
  if (s.parity == 'e') {
    t.c_cflag |= PARENB;
  } else if (s.parity != 'n') {
    std::printf("error: unsupported parity mode\n");
    return 0;
  }
  if (s.stopbits == 2) {
    t.c_cflag |= CSTOPB;
  } else if (s.stopbits != 1) {
    std::printf("error: unsupported number of stop bits\n");
    return 0;
  }
  if (Dev_SetSerial(fd, &t) != 0) {
    std::printf("error setting tcsetattr on %s\n", s.path);
    return 0;
  }
  return 1;
}

void CloseLine(int fd) {
  if (Dev_Close(fd) != 0) std::printf("error closing serial I/O device\n");
}

}  // namespace

void PTZ_Pause(int ms) {
  const int limit = g_pause_limit_ms.load();
  Clock_SleepMs(limit >= 0 && ms > limit ? limit : ms);
}

void PTZ_SetPauseLimitMs(int ms) { g_pause_limit_ms.store(ms); }

int PTZ_SendFrame(const uint8_t *bytes, uint16_t length, int protocol_index, int baud) {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  PortSettings s{kLinePath, baud, kDataBits, 'n', kStopBits};
  if (protocol_index == kEvenParityProtocol) s.parity = 'e';
  int fd = Dev_Open(s.path, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::printf("error opening %s\n", s.path);
    return 1;
  }
  if (!Configure(fd, s)) {
    CloseLine(fd);
    return 1;
  }
  for (uint16_t i = 0; i < length; i++) {
    if (Dev_Write(fd, &bytes[i], 1) != 1) {
      std::printf("error: write\n");
      CloseLine(fd);
      return 1;
    }
  }
  PTZ_Pause(PTZ_FRAME_PAUSE_MS);
  CloseLine(fd);
  return 1;
}
