// Fuzz target of the mobile-message request reader: any bytes a FIFO read
// can give (one read takes at most one record) become at most one request,
// with names terminated inside their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mobile_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    size_t n = size - pos < sizeof(MobileMsg) ? size - pos : sizeof(MobileMsg);
    MobileRequest r;
    int kind = MobileMsg_Parse(data + pos, n, &r);
    if (kind < MOBILE_IGNORE || kind > MOBILE_DO_LOGIN) std::abort();
    if (kind == MOBILE_DO_PTZ && n != sizeof(MobileMsg)) std::abort();
    if (std::strlen(r.name) > MOBILE_NAME_LEN || std::strlen(r.password) > MOBILE_NAME_LEN) std::abort();
    if (kind == MOBILE_DO_LOGIN) {
      MobileMsg reply = MobileMsg_LoginReply(r.record, MOBILE_LOGIN_NO_USER);
      if (reply.Kind != MOBILE_MSG_LOGIN) std::abort();
    }
    pos += n;
  }
  return 0;
}
