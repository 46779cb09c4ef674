// Fuzz target of the live view server's parsing: the first message of a
// view connection (MEDIA_ACCESS) and the viewer's messages that follow,
// through the same decoder and handlers the server uses, with ring item
// headers from the same bytes; the stream state must stay within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/net_msg_codec.h"
#include "netd/pthread_netview.h"

namespace {

uint8_t g_buf[NET_MSG_MAX_TO_RECORDER];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  const uint32_t live = (uint32_t)data[0] | (uint32_t)data[1] << 8;
  const uint32_t channels = data[2] % 20;
  data += 3;
  size -= 3;
  int slot = -1;
  uint32_t code = 0;
  int32_t type = -1;
  const char *why = nullptr;
  if (NetView_ParseAccess(data, (uint32_t)(size < 64 ? size : 64), &slot, &code, &type, &why)) {
    if (slot < 0 || slot >= NETVIEW_SLOTS || (type != 0 && type != 1)) std::abort();
  } else if (!why) {
    std::abort();
  }
  NetViewStream s;
  NetViewStream_Init(&s, 0, channels);
  NetMsgDecoder dec;
  if (!NetMsgDecoder_Init(&dec, g_buf, sizeof g_buf, NET_DIR_TO_RECORDER)) std::abort();
  size_t pos = 0;
  while (pos < size) {
    size_t used = 0;
    NetMsg m;
    int r = NetMsgDecoder_Feed(&dec, data + pos, size - pos, &used, &m);
    if (used > size - pos) std::abort();
    pos += used;
    if (r == NET_DECODE_MSG) (void)NetView_ApplyCommand(&s, m, live);
    if (NetDecode_IsFatal(r)) NetMsgDecoder_Reset(&dec);
    if (s.video_mask & ~live) std::abort();  // never beyond the user's right
    if (used == 0 && r == NET_DECODE_MORE) break;
  }
  // Ring item headers from the same bytes.
  for (size_t off = 0; off + sizeof(PesHeader) <= size; off += sizeof(PesHeader)) {
    PesHeader h;
    std::memcpy(&h, data + off, sizeof h);
    int pick = NetView_PickItem(&s, h);
    if (pick == NETVIEW_SEND && h.data_type == PES_DATA_VIDEO &&
        (h.channel_id >= NETVIEW_MAX_VIDEO || !(s.video_mask & (1u << h.channel_id))))
      std::abort();
  }
  return 0;
}
