// Fuzz target of the network message decoder: arbitrary bytes from a peer,
// in arbitrary pieces, in either direction. Every message it yields must pass
// the one-shot check again, and no read may leave the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/net_msg_codec.h"

namespace {

uint8_t g_buf[NET_MSG_MAX_TO_RECORDER];

void Check_Message(int dir, const NetMsg &msg) {
  if (msg.size < NET_MSG_BARE_SIZE || msg.size > NetMsg_MaxSize(dir)) std::abort();
  NetMsg again;
  if (NetMsg_Check(dir, msg.data, msg.size, &again) != NET_DECODE_MSG) std::abort();
  if (NetMsg_ExpectedSize(dir, msg.data, msg.size) != msg.size) std::abort();
  uint8_t field[64];
  (void)NetMsg_Read(msg, 16, field, sizeof field);
  (void)NetMsg_ReadU32(msg, msg.size - 8);
  char text[9];
  Net_TextFromWire(text, sizeof text, reinterpret_cast<const char *>(field), 8);
  if (std::strlen(text) > 8) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int dir = data[0] & 1;
  size_t chunk = 1 + (data[0] >> 1);  // 1..128 bytes per feed
  data++;
  size--;
  NetMsg whole;
  (void)NetMsg_Check(dir, data, (uint32_t)size, &whole);

  NetMsgDecoder dec;
  if (!NetMsgDecoder_Init(&dec, g_buf, sizeof g_buf, dir)) std::abort();
  size_t pos = 0;
  while (pos < size) {
    size_t n = size - pos < chunk ? size - pos : chunk;
    size_t off = 0;
    while (off < n) {
      size_t used = 0;
      NetMsg msg;
      int r = NetMsgDecoder_Feed(&dec, data + pos + off, n - off, &used, &msg);
      if (used > n - off) std::abort();
      if (r == NET_DECODE_MORE && used != n - off) std::abort();
      if (r == NET_DECODE_MSG) {
        if (used > msg.size) std::abort();  // nothing behind TotalSize was taken
        Check_Message(dir, msg);
      }
      if (NetDecode_IsFatal(r)) {
        NetMsgDecoder_Reset(&dec);
        used = used ? used : 1;
      }
      off += used;
    }
    pos += n;
  }
  (void)NetMsgDecoder_Finish(&dec);
  return 0;
}
