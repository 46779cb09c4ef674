// Framed network messages: size table, builder and stream decoder (layout in
// net_msg.h and net_msg_body.h). Entered by any thread of vigilnet and of the
// client library; the tables are constant and a decoder is owned by one
// thread. Never reads or copies a byte outside the message or the buffer.
#include "common/net_msg_codec.h"

#include <bit>
#include <iterator>

#include "common/dvr_config.h"
#include "common/net_msg_body.h"
#include "common/sys_status_info.h"
#include "base/vlog.h"

static_assert(std::endian::native == std::endian::little,
              "the wire records are little-endian and copied whole");
// Records of the configuration store travel whole inside messages.
static_assert(NET_SYS_STATUS_INFO_SIZE == sizeof(SYS_STATUS_INFO));
static_assert(NET_DVR_CONFIG_SIZE == sizeof(DVR_CONFIG));
static_assert(NET_CONFIG_SECTION_OFFSET == NET_MSG_PAYLOAD_OFFSET + offsetof(DVR_CONFIG, Data));

namespace {

constexpr uint32_t kHeadWordsSize = 8;  // StartCode + TotalSize: enough to size a message

struct SizeRow {
  int32_t type;
  NetMsgSize size;
};

// Client requests as the recorder accepts them: each at least its layout's
// size. The recorder reads the fields it knows and ignores bytes beyond them
// (a log request carries a zero slot for every item it asks for; a range "to
// the end" has none; SETUP_CHANGED is 3156 as the pages send it, longer for
// the whole record). The login alone is judged at its exact size by the
// command port's login guard before the codec sees it: a peer that has not
// logged in never makes the daemon read more than the login's 40 bytes.
constexpr SizeRow kToRecorder[] = {
    {LOGIN, {NET_SIZE_FIXED, 40}},
    {MEDIA_ACCESS, {NET_SIZE_AT_LEAST, 32}},
    {BACKUP_ACCESS, {NET_SIZE_AT_LEAST, 28}},
    {VIEW_INFO, {NET_SIZE_AT_LEAST, 20}},
    {WANT_SYS_STATUS, {NET_SIZE_AT_LEAST, 20}},
    {WANT_SYS_CONFIG, {NET_SIZE_AT_LEAST, 24}},
    {SETUP_CHANGED, {NET_SIZE_AT_LEAST, NET_SETUP_CHANGED_SIZE}},
    {CAM_NAME_CHANGED, {NET_SIZE_AT_LEAST, 40}},
    {PTZ_CONTROL, {NET_SIZE_AT_LEAST, 32}},
    {WANT_DB_DATE, {NET_SIZE_AT_LEAST, 20}},
    {WANT_DB_DAY_FILE, {NET_SIZE_AT_LEAST, 24}},
    {PLAY_FILE_NAME, {NET_SIZE_AT_LEAST, 84}},
    {SEND_PES_PACKET, {NET_SIZE_AT_LEAST, 28}},
    {SEND_FILE_INDEX, {NET_SIZE_AT_LEAST, 20}},
    {WANT_PLAY_FILE_INFO, {NET_SIZE_AT_LEAST, 20}},
    {PLAY_STATUS_CHANGE, {NET_SIZE_AT_LEAST, 28}},
    {BACKUP_SIZE, {NET_SIZE_AT_LEAST, 48}},
    {RIGHT_CHECK, {NET_SIZE_AT_LEAST, 20}},
    {BACKUP_START, {NET_SIZE_AT_LEAST, 48}},
    {BACKUP_STOP, {NET_SIZE_AT_LEAST, 20}},
    {WANT_LOG_FILE, {NET_SIZE_AT_LEAST, NET_LOG_REQUEST_SIZE}},
    {WANT_EVENT_FILE, {NET_SIZE_AT_LEAST, NET_LOG_REQUEST_SIZE}},
    {LOG_NUM, {NET_SIZE_AT_LEAST, 20}},
    {EVENT_NUM, {NET_SIZE_AT_LEAST, 20}},
    {COMMON_MSG, {NET_SIZE_AT_LEAST, 1044}},
    {CLIENT_TCP_CLOSE, {NET_SIZE_AT_LEAST, 24}},
    {HEART_BEAT, {NET_SIZE_AT_LEAST, 20}},
    {ALARM_IN, {NET_SIZE_AT_LEAST, 32}},
    {ALARM_OUT, {NET_SIZE_AT_LEAST, 28}},
};

// Recorder replies and notices as the client accepts them.
constexpr SizeRow kToClient[] = {
    {LOGIN_FULL, {NET_SIZE_FIXED, 20}},
    {LOGIN_OK, {NET_SIZE_FIXED, 32}},
    {LOGIN_BAD_PASSWORD, {NET_SIZE_FIXED, 20}},
    {LOGIN_NO_USER, {NET_SIZE_FIXED, 20}},
    {LOGIN_REFUSED, {NET_SIZE_FIXED, 24}},
    {MEDIA_ACCESS_ACCEPT, {NET_SIZE_FIXED, 20}},
    {MEDIA_ACCESS_REFUSED, {NET_SIZE_FIXED, 20}},
    {BACKUP_ACCESS_ACCEPT, {NET_SIZE_FIXED, 20}},
    {BACKUP_ACCESS_REFUSED, {NET_SIZE_FIXED, 20}},
    {NO_RIGHT, {NET_SIZE_FIXED, 24}},
    {VIEW_INFO, {NET_SIZE_FIXED, 440}},
    {WANT_SYS_STATUS, {NET_SIZE_FIXED, 2444}},
    {WANT_SYS_CONFIG, {NET_SIZE_CONFIG, 28}},
    {CAM_NAME_CHANGED, {NET_SIZE_FIXED, 40}},
    {WANT_DB_DATE, {NET_SIZE_DB_DATE, 24}},
    {WANT_DB_DAY_FILE, {NET_SIZE_DB_DAY_FILE, 28}},
    {SEND_PES_PACKET, {NET_SIZE_PES_PACKET, 48}},
    {SEND_FILE_INDEX, {NET_SIZE_FILE_INDEX, 38}},
    {WANT_PLAY_FILE_INFO, {NET_SIZE_FIXED, 1448}},
    {PLAY_POSITION, {NET_SIZE_FIXED, 28}},
    {PES_END, {NET_SIZE_FIXED, 20}},
    {BACKUP_SIZE, {NET_SIZE_FIXED, 48}},
    {PLAY_FILE_OPENED, {NET_SIZE_FIXED, 84}},
    {FILE_OPEN_FAILED, {NET_SIZE_FIXED, 84}},
    {RIGHT_CHECK, {NET_SIZE_FIXED, 24}},
    {WANT_LOG_FILE, {NET_SIZE_LOG, NET_LOG_BASE_SIZE}},
    {WANT_EVENT_FILE, {NET_SIZE_LOG, NET_LOG_BASE_SIZE}},
    {LOG_NUM, {NET_SIZE_FIXED, 24}},
    {EVENT_NUM, {NET_SIZE_FIXED, 24}},
    {HEART_BEAT, {NET_SIZE_FIXED, 20}},
    {ALARM_IN, {NET_SIZE_FIXED, 32}},
    {ALARM_OUT, {NET_SIZE_FIXED, 28}},
    {COMMON, {NET_SIZE_FIXED, 32}},
    {CHANNEL_NOTICE, {NET_SIZE_FIXED, 36}},
    {CHANNEL_PAIR_NOTICE, {NET_SIZE_FIXED, 84}},
    {NOTICE_47, {NET_SIZE_FIXED, 28}},
    {NOTICE_48, {NET_SIZE_FIXED, 28}},
};

// Word at offset when it lies before the end code of a len-byte message.
bool Msg_Word(const uint8_t *msg, uint32_t len, uint32_t offset, uint32_t *out) {
  if (len < END_CODE_SIZE || offset > len - END_CODE_SIZE ||
      len - END_CODE_SIZE - offset < sizeof(uint32_t))
    return false;
  std::memcpy(out, msg + offset, sizeof *out);
  return true;
}

uint32_t Msg_Counted(uint64_t base, uint64_t each, uint64_t n) {
  uint64_t total = base + each * n;
  return total > NET_MSG_MAX_TO_RECORDER ? 0 : (uint32_t)total;
}

}  // namespace

NetMsgSize NetMsg_SizeRule(int dir, int32_t type) {
  const SizeRow *rows = dir == NET_DIR_TO_CLIENT ? kToClient : kToRecorder;
  size_t n = dir == NET_DIR_TO_CLIENT ? std::size(kToClient) : std::size(kToRecorder);
  for (size_t i = 0; i < n; i++)
    if (rows[i].type == type) return rows[i].size;
  return NetMsgSize{NET_SIZE_NONE, 0};
}

uint32_t NetMsg_ConfigSectionSize(int32_t setup_id) {
  return setup_id < 0 ? 0 : DvrConfig_SectionSize((uint32_t)setup_id);
}

uint32_t NetMsg_ExpectedSize(int dir, const uint8_t *msg, uint32_t len) {
  if (!msg || len < NET_MSG_BARE_SIZE) return 0;
  NET_MSG_HEAD head;
  std::memcpy(&head, msg, sizeof head);
  NetMsgSize rule = NetMsg_SizeRule(dir, head.Type);
  uint32_t w0 = 0, w1 = 0;
  bool has0 = Msg_Word(msg, len, NET_MSG_PAYLOAD_OFFSET, &w0);
  bool has1 = Msg_Word(msg, len, NET_MSG_PAYLOAD_OFFSET + 4, &w1);
  switch (rule.rule) {
    case NET_SIZE_FIXED:
      return rule.min;
    case NET_SIZE_CONFIG: {
      // A recorder of the older kind answers SetupID 0x55AA with its whole
      // configuration record, the SetupID word included.
      if (dir == NET_DIR_TO_CLIENT && has0 && w0 == NET_LEGACY_SETUP_ID)
        return NET_MSG_BARE_SIZE + NET_LEGACY_CONFIG_SIZE;
      uint32_t section = has0 ? NetMsg_ConfigSectionSize((int32_t)w0) : 0;
      return section ? NET_MSG_BARE_SIZE + sizeof(int32_t) + section : 0;
    }
    case NET_SIZE_DB_DATE:
      if (!has0 || w0 > NET_DB_MAX_ITEMS) return 0;
      return Msg_Counted(sizeof(NET_DB_DATE_HEAD) + END_CODE_SIZE, sizeof(uint32_t), w0);
    case NET_SIZE_DB_DAY_FILE:
      if (!has1 || w1 > NET_DB_MAX_ITEMS) return 0;
      return Msg_Counted(sizeof(NET_DB_DAY_FILE_HEAD) + END_CODE_SIZE, NET_MINUTE_ITEM_SIZE, w1);
    case NET_SIZE_PES_PACKET: {
      // PESPacketLength at 16 must agree with the frame header's ItemSize.
      uint32_t item = 0;
      if (!has0 || !Msg_Word(msg, len, offsetof(NET_PES_PACKET_HEAD, Pes) + offsetof(PesHeader, len),
                             &item))
        return 0;
      if (item > PES_MAX_LEN || w0 != PES_HEADER_SIZE + item) return 0;
      return Msg_Counted(sizeof(NET_PES_PACKET_HEAD) + END_CODE_SIZE, 1, item);
    }
    case NET_SIZE_FILE_INDEX:
      if (!has0 || !has1 || w1 < w0 || w1 - w0 >= NET_INDEX_MAX_ITEMS) return 0;
      return Msg_Counted(sizeof(NET_FILE_INDEX_HEAD) + END_CODE_SIZE, NET_INDEX_ITEM_SIZE,
                         (uint64_t)(w1 - w0) + 1);
    case NET_SIZE_LOG:
      if (!has0 || !has1 || w1 < w0) return 0;
      return Msg_Counted(NET_LOG_BASE_SIZE, NET_LOG_ITEM_SLOT, w1 - w0);
    case NET_SIZE_AT_LEAST:
      return len >= rule.min && len <= NetMsg_MaxSize(dir) ? len : 0;
    default:
      return 0;
  }
}

const char *NetDecode_Text(int r) {
  switch (r) {
    case NET_DECODE_MORE: return "incomplete";
    case NET_DECODE_MSG: return "message";
    case NET_ERR_START_CODE: return "bad start code";
    case NET_ERR_SIZE_SMALL: return "TotalSize below 20";
    case NET_ERR_SIZE_LARGE: return "TotalSize above the limit";
    case NET_ERR_END_CODE: return "bad end code";
    case NET_ERR_TYPE: return "type not accepted in this direction";
    case NET_ERR_TYPE_SIZE: return "TotalSize does not fit the type";
    case NET_ERR_TRUNCATED: return "stream ended inside a message";
    case NET_ERR_CLOSED: return "connection closed";
    case NET_ERR_TIMEOUT: return "timed out";
    default: return "unknown result";
  }
}

namespace {

// Checks the first 8 bytes (or the first 4 while fewer are in).
int Msg_CheckFront(int dir, const uint8_t *p, uint32_t have, uint32_t *total) {
  uint32_t code = have < sizeof NetStartCode ? have : (uint32_t)sizeof NetStartCode;
  if (std::memcmp(p, NetStartCode, code) != 0) return NET_ERR_START_CODE;
  if (have < kHeadWordsSize) return NET_DECODE_MORE;
  uint32_t t;
  std::memcpy(&t, p + offsetof(NET_MSG_HEAD, TotalSize), sizeof t);
  if (t < NET_MSG_BARE_SIZE) return NET_ERR_SIZE_SMALL;
  if (t > NetMsg_MaxSize(dir)) return NET_ERR_SIZE_LARGE;
  *total = t;
  return NET_DECODE_MSG;
}

// Checks a whole message whose front already passed.
int Msg_CheckWhole(int dir, const uint8_t *p, uint32_t total, NetMsg *out) {
  if (std::memcmp(p + total - END_CODE_SIZE, EndCode, END_CODE_SIZE) != 0) return NET_ERR_END_CODE;
  NET_MSG_HEAD head;
  std::memcpy(&head, p, sizeof head);
  NetMsgSize rule = NetMsg_SizeRule(dir, head.Type);
  if (rule.rule == NET_SIZE_NONE) return NET_ERR_TYPE;
  if (total < rule.min || NetMsg_ExpectedSize(dir, p, total) != total) return NET_ERR_TYPE_SIZE;
  if (out) {
    out->data = p;
    out->size = total;
    out->type = head.Type;
    out->id_code = head.IDCode;
  }
  return NET_DECODE_MSG;
}

}  // namespace

int NetMsg_Check(int dir, const uint8_t *msg, uint32_t len, NetMsg *out) {
  if (!msg || len < kHeadWordsSize) return NET_ERR_TRUNCATED;
  uint32_t total = 0;
  int r = Msg_CheckFront(dir, msg, len, &total);
  if (r != NET_DECODE_MSG) return r;
  if (total > len) return NET_ERR_TRUNCATED;
  if (total < len) return NET_ERR_TYPE_SIZE;  // bytes behind TotalSize belong to nothing
  return Msg_CheckWhole(dir, msg, total, out);
}

int NetMsg_Next(int dir, const uint8_t *p, size_t len, size_t *used, NetMsg *out) {
  *used = 0;
  if (!p || len == 0) return NET_DECODE_MORE;
  uint32_t total = 0;
  const uint32_t front = len < kHeadWordsSize ? (uint32_t)len : kHeadWordsSize;
  const int r = Msg_CheckFront(dir, p, front, &total);
  if (r != NET_DECODE_MSG) return r;
  if (total > len) return NET_DECODE_MORE;
  const int whole = Msg_CheckWhole(dir, p, total, out);
  *used = total;  // after a refused whole message the next one starts behind it
  return whole;
}

int NetMsg_Read(const NetMsg &msg, uint32_t offset, void *dst, uint32_t n) {
  auto *d = static_cast<uint8_t *>(dst);
  if (n == 0) return 1;
  if (!d) return 0;
  std::memset(d, 0, n);
  if (!msg.data || msg.size < NET_MSG_BARE_SIZE) return 0;
  uint32_t end = msg.size - END_CODE_SIZE;  // payload ends at the end code
  if (offset < NET_MSG_PAYLOAD_OFFSET || offset >= end) return 0;
  uint32_t avail = end - offset;
  uint32_t take = n < avail ? n : avail;
  std::memcpy(d, msg.data + offset, take);
  return take == n ? 1 : 0;
}

uint32_t NetMsg_ReadU32(const NetMsg &msg, uint32_t offset) {
  uint32_t v = 0;
  return NetMsg_Read(msg, offset, &v, sizeof v) ? v : 0;
}

void Net_TextFromWire(char *dst, size_t dst_size, const char *field, size_t field_size) {
  if (!dst || dst_size == 0) return;
  size_t n = 0;
  while (field && n < field_size && n + 1 < dst_size && field[n] != '\0') n++;
  if (n) std::memcpy(dst, field, n);
  dst[n] = '\0';
}

void Net_TextToWire(char *field, size_t field_size, const char *src) {
  if (!field) return;
  std::memset(field, 0, field_size);
  size_t n = 0;
  while (src && n < field_size && src[n] != '\0') n++;
  if (n) std::memcpy(field, src, n);
}

uint32_t NetMsg_Seal(uint8_t *msg, uint32_t total, int dir, int32_t type, int32_t id_code) {
  if (!msg || total < NET_MSG_BARE_SIZE || total > NetMsg_MaxSize(dir)) {
    V_FAIL("message type %d: TotalSize %u outside 20-%u\n", type, total, NetMsg_MaxSize(dir));
    return 0;
  }
  NET_MSG_HEAD head;
  std::memcpy(head.StartCode, NetStartCode, sizeof head.StartCode);
  head.TotalSize = total;
  head.IDCode = id_code;
  head.Type = type;
  std::memcpy(msg, &head, sizeof head);
  std::memcpy(msg + total - END_CODE_SIZE, EndCode, END_CODE_SIZE);
  int r = Msg_CheckWhole(dir, msg, total, nullptr);
  if (r != NET_DECODE_MSG) {
    V_FAIL("message type %d of %u bytes: %s\n", type, total, NetDecode_Text(r));
    return 0;
  }
  return total;
}

uint32_t NetMsg_Build(uint8_t *out, uint32_t cap, int dir, int32_t type, int32_t id_code,
                      const void *payload, uint32_t payload_len) {
  uint64_t total = (uint64_t)NET_MSG_BARE_SIZE + payload_len;
  if (!out || total > cap || total > NetMsg_MaxSize(dir) || (payload_len && !payload)) {
    V_FAIL("message type %d: payload of %u bytes does not fit %u\n", type, payload_len, cap);
    return 0;
  }
  std::memset(out, 0, (size_t)total);
  if (payload_len) std::memcpy(out + NET_MSG_PAYLOAD_OFFSET, payload, payload_len);
  return NetMsg_Seal(out, (uint32_t)total, dir, type, id_code);
}

int NetMsgDecoder_Init(NetMsgDecoder *dec, uint8_t *buf, uint32_t cap, int dir) {
  if (!dec) return 0;
  *dec = NetMsgDecoder{};
  if (!buf || (dir != NET_DIR_TO_RECORDER && dir != NET_DIR_TO_CLIENT) || cap < NetMsg_MaxSize(dir)) {
    V_FAIL("decoder buffer of %u bytes below the limit of direction %d\n", cap, dir);
    dec->failed = NET_ERR_SIZE_LARGE;
    return 0;
  }
  dec->buf = buf;
  dec->cap = cap;
  dec->dir = (uint8_t)dir;
  return 1;
}

void NetMsgDecoder_Reset(NetMsgDecoder *dec) {
  if (!dec || !dec->buf) return;
  dec->have = 0;
  dec->total = 0;
  dec->failed = 0;
  dec->ready = 0;
}

uint32_t NetMsgDecoder_Want(const NetMsgDecoder *dec) {
  if (!dec || dec->failed || !dec->buf) return 0;
  if (dec->ready || dec->total == 0) {
    uint32_t have = dec->ready ? 0 : dec->have;
    return kHeadWordsSize - have;
  }
  return dec->total - dec->have;
}

int NetMsgDecoder_Finish(const NetMsgDecoder *dec) {
  if (!dec) return NET_ERR_TRUNCATED;
  if (dec->failed) return dec->failed;
  return !dec->ready && dec->have > 0 ? NET_ERR_TRUNCATED : NET_DECODE_MORE;
}

int NetMsgDecoder_Feed(NetMsgDecoder *dec, const uint8_t *p, size_t len, size_t *used,
                       NetMsg *out) {
  size_t taken = 0;
  if (used) *used = 0;
  if (!dec || !dec->buf) return NET_ERR_CLOSED;
  if (dec->failed) return dec->failed;
  if (dec->ready) {  // the previous message has been handed out
    dec->ready = 0;
    dec->have = 0;
    dec->total = 0;
  }
  int r = NET_DECODE_MORE;
  while (taken < len) {
    if (dec->total == 0) {
      // Front: the start code first, so a stream out of step is refused
      // before its size word is believed.
      uint32_t want = (dec->have < sizeof NetStartCode ? (uint32_t)sizeof NetStartCode
                                                        : kHeadWordsSize) - dec->have;
      size_t n = len - taken < want ? len - taken : want;
      std::memcpy(dec->buf + dec->have, p + taken, n);
      dec->have += (uint32_t)n;
      taken += n;
      uint32_t total = 0;
      r = Msg_CheckFront(dec->dir, dec->buf, dec->have, &total);
      if (r < 0) {
        dec->failed = r;
        break;
      }
      if (r == NET_DECODE_MORE) continue;
      dec->total = total;
      r = NET_DECODE_MORE;
      continue;
    }
    uint32_t want = dec->total - dec->have;
    size_t n = len - taken < want ? len - taken : want;
    std::memcpy(dec->buf + dec->have, p + taken, n);  // total <= cap: checked at the front
    dec->have += (uint32_t)n;
    taken += n;
    if (dec->have < dec->total) break;
    r = Msg_CheckWhole(dec->dir, dec->buf, dec->total, out);
    if (r == NET_DECODE_MSG) {
      dec->ready = 1;
    } else {  // consumed whole: the next message starts behind it
      dec->have = 0;
      dec->total = 0;
    }
    break;
  }
  if (used) *used = taken;
  return r;
}
