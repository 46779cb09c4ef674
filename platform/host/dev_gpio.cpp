// Simulated GPIO "/dev/hi_gpio": answers the bit-read request. The recover
// switch (group 1, bit 7) reads 0 while board.conf "recover_switch" is 1;
// every other input reads 1 (pulled up). Entered by any thread; holds no
// state of its own; drives no output.
#include <cerrno>
#include <cstring>

#include "platform/boardsim.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/host/devio_driver.h"

namespace {

int GpioIoctl(int, unsigned long request, uintptr_t arg) {
  if (request != GPIO_REQ_READ_BIT) {
    errno = ENOTTY;
    return -1;
  }
  if (arg == 0) {
    errno = EFAULT;
    return -1;
  }
  GpioBit b;
  std::memcpy(&b, reinterpret_cast<const void *>(arg), sizeof b);
  if (b.Group >= GPIO_GROUP_COUNT || b.Bit >= GPIO_BITS_PER_GROUP) {
    Event_Write("gpio", "read group %u bit %u refused", b.Group, b.Bit);
    errno = EINVAL;
    return -1;
  }
  b.Value = 1;
  if (b.Group == GPIO_RECOVER_GROUP && b.Bit == GPIO_RECOVER_BIT) {
    b.Value = BoardSim_Get(BOARD_RECOVER_SWITCH) ? 0 : 1;
  }
  Event_Write("gpio", "read group %u bit %u = %u", b.Group, b.Bit, b.Value);
  std::memcpy(reinterpret_cast<void *>(arg), &b, sizeof b);
  return 0;
}

}  // namespace

const DevDriver kDevGpio = {"/dev/hi_gpio", BOARD_DEV_GPIO, nullptr, nullptr, nullptr, nullptr, GpioIoctl, nullptr};
