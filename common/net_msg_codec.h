// The one reader and writer of framed network messages, used by the network
// daemon and the client library alike: the size table of both directions,
// message building, and a stream decoder that turns socket bytes into whole
// checked messages or a clear error. Entered by any thread; a decoder belongs
// to the one thread that reads its connection. Never reads or copies past a
// message's TotalSize or a destination's size; never trusts a wire length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/net_msg.h"

// ---- Size table ------------------------------------------------------------

// How the TotalSize of a message type is fixed in one direction.
enum NET_SIZE_RULE : uint8_t {
  NET_SIZE_NONE = 0,       // the type does not travel in this direction
  NET_SIZE_FIXED,          // exactly min
  NET_SIZE_CONFIG,         // 24 + section size of the SetupID at 16
  NET_SIZE_DB_DATE,        // 24 + 4 x (int at 16), n <= 1000
  NET_SIZE_DB_DAY_FILE,    // 28 + 100 x (int at 20), n <= 1000
  NET_SIZE_PES_PACKET,     // 24 + PESPacketLength (at 16) = 48 + ItemSize
  NET_SIZE_FILE_INDEX,     // 28 + 10 x (last - first + 1), n <= 30720
  NET_SIZE_LOG,            // 1075 + 1047 x ((u32 at 20) - (u32 at 16))
  NET_SIZE_AT_LEAST,       // min or longer: bytes beyond the layout are ignored
};

struct NetMsgSize {
  uint8_t rule;  // NET_SIZE_RULE
  uint32_t min;  // the fixed size, or the smallest valid TotalSize
};

// Rule of a type in a direction (NET_SIZE_NONE for unknown types).
NetMsgSize NetMsg_SizeRule(int dir, int32_t type);

// TotalSize a message of this type must have, computed from the type and the
// count fields of the payload as far as they lie inside the len bytes of msg
// (the whole message, end code included). 0 when the type has no rule in
// this direction or a count field is missing or out of range. For a type
// that may be longer than its layout, len itself when not below it.
uint32_t NetMsg_ExpectedSize(int dir, const uint8_t *msg, uint32_t len);

// Section size of a SetupID on the wire (7: the 4-byte time), 0 outside 0-8.
uint32_t NetMsg_ConfigSectionSize(int32_t setup_id);

// ---- Results ---------------------------------------------------------------

enum NET_DECODE : int {
  NET_DECODE_MORE = 0,       // every byte taken; the message is not complete yet
  NET_DECODE_MSG = 1,        // one whole message is ready
  NET_ERR_START_CODE = -1,   // the first 4 bytes are not "ZAMP"          (fatal)
  NET_ERR_SIZE_SMALL = -2,   // TotalSize below 20                        (fatal)
  NET_ERR_SIZE_LARGE = -3,   // TotalSize above the direction's maximum   (fatal)
  NET_ERR_END_CODE = -4,     // the 4 bytes at TotalSize - 4 are not "zamp"
  NET_ERR_TYPE = -5,         // a type that does not travel in this direction
  NET_ERR_TYPE_SIZE = -6,    // TotalSize does not fit its type
  NET_ERR_TRUNCATED = -7,    // the stream ended inside a message         (fatal)
  NET_ERR_CLOSED = -8,       // transport: peer closed, socket error or stop (fatal)
  NET_ERR_TIMEOUT = -9,      // transport: the wait limit passed          (fatal)
};
// Fatal errors leave the stream out of step: the caller drops the peer. After
// the others the whole message was consumed and the next one can follow.
constexpr bool NetDecode_IsFatal(int r) {
  return r == NET_ERR_START_CODE || r == NET_ERR_SIZE_SMALL || r == NET_ERR_SIZE_LARGE ||
         r == NET_ERR_TRUNCATED || r == NET_ERR_CLOSED || r == NET_ERR_TIMEOUT;
}
// Text of a result, for failure messages.
const char *NetDecode_Text(int r);

// ---- Messages --------------------------------------------------------------

// A checked message: data[0..size) holds head, payload and end code.
struct NetMsg {
  const uint8_t *data = nullptr;
  uint32_t size = 0;    // TotalSize
  int32_t type = 0;     // head Type
  int32_t id_code = 0;  // head IDCode
};

// Checks one whole message of len bytes (len = its TotalSize) as the decoder
// does: codes, size limits and the size of its type. NET_DECODE_MSG or an
// error; fills out on success.
int NetMsg_Check(int dir, const uint8_t *msg, uint32_t len, NetMsg *out);

// The message at the front of bytes already in memory, checked in place as
// the decoder checks it (no copy): NET_DECODE_MORE with *used 0 while p[0,
// len) holds no whole message yet and nothing refuses it, NET_DECODE_MSG
// with *out pointing into p and *used its TotalSize, or the decoder's
// error: *used is TotalSize after one that is not fatal (the next message
// follows), 0 after a fatal one.
int NetMsg_Next(int dir, const uint8_t *p, size_t len, size_t *used, NetMsg *out);

// Copies n bytes from offset of the message's payload part [16, size - 4)
// into dst; what lies outside it is zero in dst. 1 when all n bytes were
// inside, 0 otherwise (dst is still filled).
int NetMsg_Read(const NetMsg &msg, uint32_t offset, void *dst, uint32_t n);
// Little-endian word at offset; 0 when it is not inside the payload.
uint32_t NetMsg_ReadU32(const NetMsg &msg, uint32_t offset);

// A whole-message record of net_msg_body.h: copies min(size, sizeof(T)) and
// zeros the rest. 1 when the message is at least sizeof(T) long.
template <typename T>
int NetMsg_Get(const NetMsg &msg, T *out) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(out, 0, sizeof(T));
  if (!msg.data) return 0;
  size_t n = msg.size < sizeof(T) ? msg.size : sizeof(T);
  std::memcpy(out, msg.data, n);
  return msg.size >= sizeof(T) ? 1 : 0;
}

// Text field from the wire into dst: stops at the first NUL or the field's
// end, takes at most dst_size - 1 characters and always terminates dst.
void Net_TextFromWire(char *dst, size_t dst_size, const char *field, size_t field_size);
// Text into a wire field: NUL-padded; a text as long as the field fills it
// without NUL, a longer one is cut.
void Net_TextToWire(char *field, size_t field_size, const char *src);

// ---- Building --------------------------------------------------------------

// Finishes a message whose payload is already in msg[16, total - 4): writes
// "ZAMP", TotalSize, IDCode, Type and "zamp" at total - 4, then checks it
// against the size table of dir. total or 0 (refused, message printed): a
// message the other side would refuse is never produced.
[[nodiscard]] uint32_t NetMsg_Seal(uint8_t *msg, uint32_t total, int dir, int32_t type,
                                   int32_t id_code);

// Builds head + payload + end code into out (cap bytes), zero-filled first.
// TotalSize = 20 + payload_len. total or 0.
[[nodiscard]] uint32_t NetMsg_Build(uint8_t *out, uint32_t cap, int dir, int32_t type,
                                    int32_t id_code, const void *payload, uint32_t payload_len);

// Seals a whole-message record of net_msg_body.h in place.
template <typename T>
[[nodiscard]] uint32_t NetMsg_Encode(T *msg, int dir, int32_t type, int32_t id_code) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= NET_MSG_BARE_SIZE);
  return NetMsg_Seal(reinterpret_cast<uint8_t *>(msg), sizeof(T), dir, type, id_code);
}

// ---- Stream decoder ----------------------------------------------------------

// Collects one message at a time from a byte stream into buf (cap bytes, at
// least the direction's maximum). Feed stops at the end of a message, so
// bytes behind TotalSize stay with the caller for the next call.
struct NetMsgDecoder {
  uint8_t *buf = nullptr;
  uint32_t cap = 0;
  uint8_t dir = NET_DIR_TO_RECORDER;
  uint32_t have = 0;   // bytes of the current message in buf
  uint32_t total = 0;  // its TotalSize once the first 8 bytes are in, else 0
  int failed = 0;      // the fatal error that stopped the decoder, else 0
  int ready = 0;       // 1 while buf holds a message returned by the last call
};

// 1 ok, 0 when cap is below the direction's maximum.
[[nodiscard]] int NetMsgDecoder_Init(NetMsgDecoder *dec, uint8_t *buf, uint32_t cap, int dir);
// Starts afresh (after a fatal error, or for a new connection).
void NetMsgDecoder_Reset(NetMsgDecoder *dec);
// Takes bytes from p[0..len): *used tells how many. NET_DECODE_MORE when all
// were taken without completing a message, NET_DECODE_MSG with *out filled
// (valid until the next call), or an error. A fatal error repeats until Reset.
int NetMsgDecoder_Feed(NetMsgDecoder *dec, const uint8_t *p, size_t len, size_t *used,
                       NetMsg *out);
// Bytes still needed before the decoder can decide something: a socket reader
// that asks for no more than this never takes bytes of the next message.
uint32_t NetMsgDecoder_Want(const NetMsgDecoder *dec);
// At the end of the stream: NET_ERR_TRUNCATED when a message was begun,
// else NET_DECODE_MORE.
int NetMsgDecoder_Finish(const NetMsgDecoder *dec);
