// Board devices at start-up: opens the decoder and clock chips and reads the
// recover switch; the VGA output mode of the display settings. Entered by
// start-up and the display settings code. Never keeps the GPIO open.
#include "recorder/program/board.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/devio.h"
#include "recorder/media/mpp_video.h"

namespace {
constexpr const char *kGpioPath = "/dev/hi_gpio";
}  // namespace

int Main_OpenDevices() {
  Tw2865_Open();
  RTC_Open();
  return 1;
}

int Board_RecoverSwitchHeld() {
  // The value starts at 1 (released): a GPIO that cannot be read restores nothing.
  GpioBit bit{GPIO_RECOVER_GROUP, GPIO_RECOVER_BIT, 1};
  int fd = Dev_Open(kGpioPath, O_RDWR);
  if (fd >= 0) {
    (void)Dev_Ioctl(fd, GPIO_REQ_READ_BIT, &bit);
    Dev_Close(fd);
  }
  return bit.Value == 0;
}
