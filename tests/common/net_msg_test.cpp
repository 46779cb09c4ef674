// Network message format: sizes on the wire per type and direction, golden
// bytes, round trips, the stream decoder fed in any pieces, and every kind of
// damage. Expected sizes are written from the protocol's wire tables.
#include "common/net_msg_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/net_msg_body.h"
#include "common/net_view_info.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A decoder with its own receive buffer of the direction's maximum.
struct Decoder {
  // The buffer has to hold the largest message of the direction, since Init refuses a smaller one.
  // The decoder assembles messages in buf, so the two must live equally long.
  explicit Decoder(int dir) : buf(new uint8_t[NetMsg_MaxSize(dir)]) {
    EXPECT_EQ(NetMsgDecoder_Init(&dec, buf.get(), NetMsg_MaxSize(dir), dir), 1);
  }
  std::unique_ptr<uint8_t[]> buf;
  NetMsgDecoder dec;
};

// Raw message: head, payload, end code, with any TotalSize written.
Bytes Raw(int32_t type, const Bytes &payload, int32_t id = 0, int64_t total_field = -1) {
  // The bare size is 20: a 16-byte head (start code, TotalSize, id, type at offsets 0, 4, 8 and
  // 12) and the 4-byte end code.
  Bytes m(NET_MSG_BARE_SIZE + payload.size(), 0);
  // The field is passed as 64 bits so that a negative value can mean "use the real size" while
  // 0xFFFFFFFF remains a value that can be written.
  uint32_t total = total_field < 0 ? (uint32_t)m.size() : (uint32_t)total_field;
  std::memcpy(m.data(), "ZAMP", 4);
  std::memcpy(m.data() + 4, &total, 4);
  std::memcpy(m.data() + 8, &id, 4);
  std::memcpy(m.data() + 12, &type, 4);
  if (!payload.empty()) std::memcpy(m.data() + 16, payload.data(), payload.size());
  // The end code goes by the real length, not by total_field, so a forged TotalSize is the only
  // thing wrong with the message.
  std::memcpy(m.data() + m.size() - 4, "zamp", 4);
  return m;
}

// pad_to is a minimum length in bytes, filled with zeros; it never cuts words off. Words({1, 3},
// 38) gives two words and 30 zero bytes, a body that need not be a multiple of four.
Bytes Words(std::initializer_list<uint32_t> words, size_t pad_to = 0) {
  Bytes b(std::max(words.size() * 4, pad_to), 0);
  size_t i = 0;
  for (uint32_t w : words) std::memcpy(b.data() + 4 * i++, &w, 4);
  return b;
}

// Decodes one whole buffer (copied to the heap at its exact size, so any read
// past it is caught by the sanitizer build). Returns the result; used bytes out.
int DecodeOnce(int dir, const Bytes &bytes, size_t *used = nullptr, NetMsg *msg = nullptr) {
  Decoder d(dir);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  NetMsg m;
  size_t u = 0;
  int r = NetMsgDecoder_Feed(&d.dec, exact.get(), bytes.size(), &u, &m);
  if (used) *used = u;
  if (msg) *msg = m;
  return r;
}

// ---- Sizes on the wire, from the message catalogue ----------------------

struct SizeRow {
  int32_t type;
  uint32_t to_recorder;  // 0: not sent by the client; 1: variable, tested below
  uint32_t to_client;    // 0: not sent by the recorder; 1: variable
};
// The value 1 can serve as a marker because a message has at least 20 bytes, so no real size
// collides with it.
constexpr uint32_t VAR = 1;
// Sizes count the whole message, so the payload of a row is its size less 20. The tests below
// build their messages from this table, and a wrong entry here fails as if the codec were wrong.
const SizeRow kCatalogue[] = {
    {1, 40, 0},     {2, 0, 20},     {3, 0, 32},      {4, 0, 20},      {5, 0, 20},
    {6, 0, 24},     {7, 32, 0},     {8, 0, 20},      {9, 0, 20},      {10, 28, 0},
    {11, 0, 20},    {12, 0, 20},    {13, 0, 24},     {14, 20, 440},   {15, 20, 2444},
    {16, 24, VAR},  {17, VAR, 0},   {18, 40, 40},    {19, 32, 0},     {20, 20, VAR},
    {21, 24, VAR},  {22, 84, 0},    {23, 28, VAR},   {24, 20, VAR},   {25, 20, 1448},
    {26, 0, 28},    {27, 28, 0},    {28, 0, 20},     {29, 48, 48},    {30, 0, 84},
    {31, 0, 84},    {32, 20, 24},   {33, 48, 0},     {34, 20, 0},     {35, VAR, VAR},
    {36, VAR, VAR}, {37, 20, 24},   {38, 20, 24},    {39, 1044, 0},   {40, 24, 0},
    {41, 20, 20},   {42, 32, 32},   {43, 28, 28},    {44, 0, 32},     {45, 0, 36},
    {46, 0, 84},    {47, 0, 28},    {48, 0, 28},
};

TEST(NetMsgSize, EveryFixedTypeDecodesAtItsSizeOnlyInItsDirection) {
  for (const SizeRow &row : kCatalogue) {
    for (int dir = 0; dir < NET_DIR_COUNT; dir++) {
      uint32_t size = dir == NET_DIR_TO_RECORDER ? row.to_recorder : row.to_client;
      SCOPED_TRACE("type " + std::to_string(row.type) + " dir " + std::to_string(dir));
      // A marker is not a size, so these types are only checked to have some rule other than a
      // fixed length. Their lengths are covered by the separate tests below.
      if (size == VAR) {
        EXPECT_NE(NetMsg_SizeRule(dir, row.type).rule, NET_SIZE_NONE);
        EXPECT_NE(NetMsg_SizeRule(dir, row.type).rule, NET_SIZE_FIXED);
        continue;
      }
      if (size == 0) {
        EXPECT_EQ(NetMsg_SizeRule(dir, row.type).rule, NET_SIZE_NONE);
        // The message is well formed apart from its type, so the error can only come from the
        // direction: a type known one way is still unknown the other way.
        EXPECT_EQ(DecodeOnce(dir, Raw(row.type, Bytes(4, 0))), NET_ERR_TYPE);
        continue;
      }
      // A request may be longer than its layout (the recorder ignores the
      // rest), the login excepted; a reply is exactly its size.
      const bool longer = dir == NET_DIR_TO_RECORDER && row.type != LOGIN;
      EXPECT_EQ(NetMsg_SizeRule(dir, row.type).rule, longer ? NET_SIZE_AT_LEAST : NET_SIZE_FIXED);
      EXPECT_EQ(NetMsg_SizeRule(dir, row.type).min, size);
      EXPECT_EQ(DecodeOnce(dir, Raw(row.type, Bytes(size - 20, 0))), NET_DECODE_MSG);
      // Four surplus bytes separate the two rules: a 40-byte login becomes 44 and is refused,
      // while a 32-byte ALARM_IN becomes 36 and passes.
      EXPECT_EQ(DecodeOnce(dir, Raw(row.type, Bytes(size - 20 + 4, 0))), longer ? NET_DECODE_MSG : NET_ERR_TYPE_SIZE);
      if (longer) {
        EXPECT_EQ(DecodeOnce(dir, Raw(row.type, Bytes(size - 20 + 44, 0))), NET_DECODE_MSG);
        // The tolerance for surplus bytes reaches up to the direction's limit, where the whole
        // message is exactly NET_MSG_MAX_TO_RECORDER long.
        EXPECT_EQ(DecodeOnce(dir, Raw(row.type, Bytes(NET_MSG_MAX_TO_RECORDER - 20, 0))), NET_DECODE_MSG);
      }
      // Types of 20 bytes have no payload to shorten: size - 24 would wrap around as an unsigned
      // number and ask for a huge vector.
      if (size > 20) {
        EXPECT_EQ(DecodeOnce(dir, Raw(row.type, Bytes(size - 24, 0))), NET_ERR_TYPE_SIZE);
      }
    }
  }
}

TEST(NetMsgSize, TypesOutsideTheCatalogueAreRefused) {
  // The catalogue runs from 1 to 48, so 0 and 49 are its nearest outside neighbours, and -1 covers
  // a negative value in the signed type field.
  for (int32_t type : {0, -1, 49, 1000})
    for (int dir = 0; dir < NET_DIR_COUNT; dir++)
      EXPECT_EQ(DecodeOnce(dir, Raw(type, {})), NET_ERR_TYPE) << type;
}

TEST(NetMsgSize, ConfigReplyLengthFollowsSetupId) {
  // Totals include the 20 bytes of head and end code, and the setup id is the first payload word.
  // Id 3 with a total of 36 therefore has 16 payload bytes, 4 of them the id.
  const struct {
    uint32_t setup_id, total;
  } rows[] = {{0, 3156}, {1, 704}, {2, 2316}, {3, 36}, {4, 460},
              {5, 100},  {6, 744}, {7, 28},   {8, 7372}};
  for (const auto &r : rows) {
    Bytes payload = Words({r.setup_id}, r.total - 20);
    EXPECT_EQ(DecodeOnce(NET_DIR_TO_CLIENT, Raw(WANT_SYS_CONFIG, payload)), NET_DECODE_MSG)
        << r.setup_id;
    Bytes longer = Words({r.setup_id}, r.total - 20 + 4);
    EXPECT_EQ(DecodeOnce(NET_DIR_TO_CLIENT, Raw(WANT_SYS_CONFIG, longer)), NET_ERR_TYPE_SIZE);
  }
  // An unknown setup id is reported as a size error, not a type error, because the message type
  // itself is valid and only its length cannot be matched.
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_CLIENT, Raw(WANT_SYS_CONFIG, Words({9}, 8))), NET_ERR_TYPE_SIZE);
}

TEST(NetMsgSize, CountedRepliesMatchTheirCounts) {
  // Each accepted row fits its formula exactly. For dates with n = 3, the payload is 16 bytes and
  // the total 36 = 24 + 4 * 3. Ranges include both ends, so items 5 to 20 are 16 entries, and 15
  // entries' worth of bytes is refused. A reversed index range is refused even though its body has
  // a plausible length.
  const struct {
    int32_t type;
    Bytes payload;
    int expect;
  } rows[] = {
      // WANT_DB_DATE: 24 + 4n, n at 16, at most 1000.
      {WANT_DB_DATE, Words({0}), NET_DECODE_MSG},
      {WANT_DB_DATE, Words({3, 0x7E90101, 0x7E90102, 0x7E90103}), NET_DECODE_MSG},
      {WANT_DB_DATE, Words({1000}, 4 + 4000), NET_DECODE_MSG},
      {WANT_DB_DATE, Words({1001}, 4 + 4004), NET_ERR_TYPE_SIZE},
      {WANT_DB_DATE, Words({2, 1}), NET_ERR_TYPE_SIZE},
      // WANT_DB_DAY_FILE: 28 + 100n, n at 20.
      {WANT_DB_DAY_FILE, Words({0x7E90101, 0}), NET_DECODE_MSG},
      {WANT_DB_DAY_FILE, Words({0x7E90101, 2}, 8 + 200), NET_DECODE_MSG},
      {WANT_DB_DAY_FILE, Words({0x7E90101, 2}, 8 + 100), NET_ERR_TYPE_SIZE},
      // SEND_FILE_INDEX: 28 + 10n, entries first..last.
      {SEND_FILE_INDEX, Words({1, 3}, 8 + 30), NET_DECODE_MSG},
      {SEND_FILE_INDEX, Words({1, 30720}, 8 + 307200), NET_DECODE_MSG},
      {SEND_FILE_INDEX, Words({3, 1}, 8 + 30), NET_ERR_TYPE_SIZE},
      {SEND_FILE_INDEX, Words({1, 3}, 8 + 20), NET_ERR_TYPE_SIZE},
      // Log replies: 28 + 1047n for items first..last.
      {WANT_LOG_FILE, Words({5, 20}, 8 + 16 * 1047), NET_DECODE_MSG},
      {WANT_EVENT_FILE, Words({21, 24}, 8 + 4 * 1047), NET_DECODE_MSG},
      {WANT_LOG_FILE, Words({5, 20}, 8 + 15 * 1047), NET_ERR_TYPE_SIZE},
  };
  for (const auto &r : rows)
    EXPECT_EQ(DecodeOnce(NET_DIR_TO_CLIENT, Raw(r.type, r.payload)), r.expect)
        << "type " << r.type << " payload " << r.payload.size();
}

TEST(NetMsgSize, PesPacketIsFortyEightPlusItemSize) {
  for (uint32_t item : {0u, 1u, 100u, 307180u}) {
    // The payload is a length word, the 24-byte PesHeader and the item. With 20 bytes around it,
    // the total is 48 plus the item, so the largest item, 307180, gives 307228, the client's
    // limit.
    Bytes payload(4 + 24 + item, 0);
    uint32_t pes_len = 24 + item;
    std::memcpy(payload.data(), &pes_len, 4);
    // The item size lies 20 bytes into the PesHeader, which itself starts behind the length word.
    std::memcpy(payload.data() + 4 + 20, &item, 4);  // PesHeader len
    Bytes m = Raw(SEND_PES_PACKET, payload);
    EXPECT_EQ(m.size(), 48 + item);
    EXPECT_EQ(DecodeOnce(NET_DIR_TO_CLIENT, m), NET_DECODE_MSG) << item;
    // Only the outer length changes here. TotalSize and the item size still agree, so the refusal
    // shows that the outer word is checked against the other two as well.
    pes_len++;
    std::memcpy(m.data() + 16, &pes_len, 4);
    EXPECT_EQ(DecodeOnce(NET_DIR_TO_CLIENT, m), NET_ERR_TYPE_SIZE) << item;
  }
}

TEST(NetMsgSize, ClientRequestsOfVariableLength) {
  // Log request for items 5 to 24: 19 x 1047 + 1075.
  Bytes log = Words({5, 24}, 20968 - 20);
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, Raw(WANT_LOG_FILE, log)), NET_DECODE_MSG);
  // A range of one item gives 28 + 1047 = 1075 bytes in total, hence 1055 of payload.
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, Raw(WANT_EVENT_FILE, Words({7, 7}, 1055))),
            NET_DECODE_MSG);
  // Its own 28 bytes are enough, whatever the range (an end before the
  // start reads to the log's end); a shorter one is refused.
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, Raw(WANT_LOG_FILE, Words({8, 7}, 1055))), NET_DECODE_MSG);
  // The end of the range must not enter a length calculation: two words make the 28-byte minimum,
  // and that is enough even with an end of 0xFFFFFFFF.
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, Raw(WANT_LOG_FILE, Words({1, 0xFFFFFFFFu}, 8))), NET_DECODE_MSG);
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, Raw(WANT_LOG_FILE, Words({1}, 4))), NET_ERR_TYPE_SIZE);
  // SETUP_CHANGED: 3156 as the configuration pages send it, 7212 for the whole
  // record, longer ones with the rest ignored; never below 3156.
  for (uint32_t total : {3156u, 7212u, 7372u, 7376u})
    EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, Raw(SETUP_CHANGED, Bytes(total - 20, 0))),
              NET_DECODE_MSG)
        << total;
  // The total is 3152, one word below the minimum, so a change request cannot pass with its
  // section cut short.
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, Raw(SETUP_CHANGED, Bytes(3152 - 20, 0))), NET_ERR_TYPE_SIZE);
}

// ---- Golden bytes -----------------------------------------------------------

TEST(NetMsgGolden, LoginAsTheClientSendsIt) {
  // The record spans the whole message, head and end code included. The caller fills in the body,
  // and NetMsg_Encode adds the rest in place and returns the total size.
  NET_LOGIN_MSG m{};
  m.Flag = NET_LOGIN_FLAG;
  Net_TextToWire(m.UserName, sizeof m.UserName, "admin");
  Net_TextToWire(m.Password, sizeof m.Password, "1234");
  ASSERT_EQ(NetMsg_Encode(&m, NET_DIR_TO_RECORDER, LOGIN, 0), 40u);
  const uint8_t golden[40] = {
      'Z', 'A', 'M', 'P', 40, 0, 0, 0, 0, 0, 0, 0, 1, 0,   0,   0,   1,   0,   0,   0,
      'a', 'd', 'm', 'i', 'n', 0, 0, 0, '1', '2', '3', '4', 0, 0, 0, 0, 'z', 'a', 'm', 'p'};
  EXPECT_EQ(0, std::memcmp(&m, golden, sizeof golden));

  NetMsg msg;
  Bytes bytes(golden, golden + sizeof golden);
  // Decoding starts from the golden bytes and not from m, so an error made alike in encoder and
  // decoder cannot cancel itself out.
  Decoder d(NET_DIR_TO_RECORDER);
  size_t used = 0;
  ASSERT_EQ(NetMsgDecoder_Feed(&d.dec, golden, sizeof golden, &used, &msg), NET_DECODE_MSG);
  EXPECT_EQ(used, 40u);
  EXPECT_EQ(msg.type, LOGIN);
  EXPECT_EQ(msg.id_code, 0);
  NET_LOGIN_MSG back;
  ASSERT_EQ(NetMsg_Get(msg, &back), 1);
  // One byte more than the field leaves room for the terminator when a name fills its field
  // completely.
  char name[NET_NAME_SIZE + 1];
  Net_TextFromWire(name, sizeof name, back.UserName, sizeof back.UserName);
  EXPECT_STREQ(name, "admin");
}

TEST(NetMsgGolden, LoginOkCarriesSlotAccessCodeDeviceAndVersion) {
  NET_LOGIN_OK_MSG m{};
  m.AccessCode = 0x12345678;
  m.DevType = 21;
  m.SysVersion = NET_SYS_VERSION;
  // The id argument, 2, lands at offset 8 of the head. The access code 0x12345678 appears as 78 56
  // 34 12, which pins the low byte first order of the words.
  ASSERT_EQ(NetMsg_Encode(&m, NET_DIR_TO_CLIENT, LOGIN_OK, 2), 32u);
  const uint8_t golden[32] = {'Z',  'A',  'M',  'P',  32, 0, 0, 0, 2, 0, 0, 0, 3,   0,   0,   0,
                              0x78, 0x56, 0x34, 0x12, 21, 0, 0, 0, 9, 0, 2, 0, 'z', 'a', 'm', 'p'};
  EXPECT_EQ(0, std::memcmp(&m, golden, sizeof golden));
}

TEST(NetMsgGolden, BareMessageIsHeadAndEndCode) {
  uint8_t out[20];
  // A null payload is allowed together with length 0; the result is the shortest message there is,
  // with TotalSize 20.
  ASSERT_EQ(NetMsg_Build(out, sizeof out, NET_DIR_TO_CLIENT, HEART_BEAT, 3, nullptr, 0), 20u);
  const uint8_t golden[20] = {'Z', 'A', 'M', 'P', 20, 0, 0,   0,   3,   0,
                              0,   0,   41,  0,   0,  0, 'z', 'a', 'm', 'p'};
  EXPECT_EQ(0, std::memcmp(out, golden, sizeof golden));
}

TEST(NetMsgGolden, ViewInfoPlacesDeviceFieldsAtTheirOffsets) {
  NET_VIEW_INFO_MSG v{};
  Net_TextToWire(v.DevName, sizeof v.DevName, "DVR");
  v.VideoInNum = 16;
  v.DevType = 21;
  v.Mac[0] = 0xAA;
  v.LanguageBits = 0x3F;
  ASSERT_EQ(NetMsg_Encode(&v, NET_DIR_TO_CLIENT, VIEW_INFO, 1), 440u);
  // Offsets count from the start of the message, so the name at 16 directly follows the head.
  // Several fields lie at odd offsets such as 417 and 423, and padding or a reordered member would
  // move them.
  const auto *b = reinterpret_cast<const uint8_t *>(&v);
  EXPECT_EQ(b[16], 'D');
  EXPECT_EQ(b[417], 16);
  EXPECT_EQ(b[423], 21);
  EXPECT_EQ(b[424], 0xAA);
  EXPECT_EQ(b[432], 0x3F);
  EXPECT_EQ(0, std::memcmp(b + 436, "zamp", 4));
}

TEST(NetMsgBuild, RefusesWhatTheOtherSideWouldRefuse) {
  std::vector<uint8_t> out(NET_MSG_MAX_TO_RECORDER);
  // Refusals are reported on stderr. Capturing it keeps the test output quiet and lets the end of
  // the test check that a report was made.
  testing::internal::CaptureStderr();
  // LOGIN is never sent by the recorder; a LOGIN_OK must be 32 bytes.
  EXPECT_EQ(NetMsg_Build(out.data(), 40, NET_DIR_TO_CLIENT, LOGIN, 0, Bytes(20).data(), 20), 0u);
  // Eight payload bytes make 28 in total. The buffer of 64 has room enough, so the refusal comes
  // from the type's size rule.
  EXPECT_EQ(NetMsg_Build(out.data(), 64, NET_DIR_TO_CLIENT, LOGIN_OK, 0, Bytes(8).data(), 8), 0u);
  // Larger than the buffer or the client's limit.
  EXPECT_EQ(NetMsg_Build(out.data(), 30, NET_DIR_TO_CLIENT, LOGIN_OK, 0, Bytes(12).data(), 12), 0u);
  // One entry above the largest index reply gives 28 + 307210 = 307238 bytes. The buffer has the
  // recorder's larger limit, so it is the client's limit that stops the message and not the space.
  Bytes idx = Words({1, 30721}, 8 + 307210);
  EXPECT_EQ(NetMsg_Build(out.data(), (uint32_t)out.size(), NET_DIR_TO_CLIENT, SEND_FILE_INDEX, 0,
                         idx.data(), (uint32_t)idx.size()),
            0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("NetMsg_"), std::string::npos);
}

// ---- Round trips and stream decoding -----------------------------------------

// A mixed stream of client requests of fixed and variable size.
std::vector<Bytes> RequestStream(std::mt19937 &rng) {
  std::vector<Bytes> msgs;
  for (const SizeRow &row : kCatalogue) {
    // Both markers, 0 and VAR, are skipped at once. The 26 fixed sizes left and the two variable
    // messages added below give 28 messages, 8109 bytes in all.
    if (row.to_recorder <= VAR) continue;
    Bytes payload(row.to_recorder - 20);
    // Random bodies are valid here because these requests are judged by length alone, not by their
    // contents.
    for (auto &b : payload) b = (uint8_t)rng();
    msgs.push_back(Raw(row.type, payload, (int32_t)(rng() % 5)));
  }
  // Items 1 to 3 take 28 + 3 * 1047 = 3169 bytes; the configuration change behind it has its
  // minimum of 3156. Neither length is a multiple of the other messages' sizes, so their
  // boundaries fall anywhere in a piece.
  msgs.push_back(Raw(WANT_LOG_FILE, Words({1, 3}, 1075 + 2 * 1047 - 20), 1));
  msgs.push_back(Raw(SETUP_CHANGED, Words({4}, 3136), 2));
  return msgs;
}

// The function returns void because the ASSERT macros need that. A failed one leaves only this
// function, and the calling test goes on with its next chunk size.
void ExpectStreamDecodes(const std::vector<Bytes> &msgs, std::mt19937 &rng, size_t max_chunk) {
  Bytes stream;
  for (const Bytes &m : msgs) stream.insert(stream.end(), m.begin(), m.end());
  Decoder d(NET_DIR_TO_RECORDER);
  size_t pos = 0, got = 0;
  while (pos < stream.size()) {
    size_t n = max_chunk == 1 ? 1 : 1 + rng() % max_chunk;
    n = std::min(n, stream.size() - pos);
    size_t off = 0;
    // Feed stops behind each complete message, so a piece holding several messages is offered
    // again from where the last call stopped.
    while (off < n) {
      size_t used = 0;
      NetMsg msg;
      int r = NetMsgDecoder_Feed(&d.dec, stream.data() + pos + off, n - off, &used, &msg);
      ASSERT_GE(r, 0) << NetDecode_Text(r);
      if (r == NET_DECODE_MORE) {
        ASSERT_EQ(used, n - off);  // takes everything offered
      }
      off += used;
      if (r == NET_DECODE_MSG) {
        // Checked before msgs[got] is read, since a decoder that invents a message would otherwise
        // lead to an index past the end.
        ASSERT_LT(got, msgs.size());
        ASSERT_EQ(msg.size, msgs[got].size());
        EXPECT_EQ(0, std::memcmp(msg.data, msgs[got].data(), msg.size)) << "message " << got;
        got++;
      }
    }
    pos += n;
  }
  EXPECT_EQ(got, msgs.size());
  // Finish returns NET_DECODE_MORE when the stream ended between two messages; a message left half
  // received would give NET_ERR_TRUNCATED.
  EXPECT_EQ(NetMsgDecoder_Finish(&d.dec), NET_DECODE_MORE);
}

TEST(NetMsgDecoder, ByteByByteAndRandomChunksGiveTheSameMessages) {
  std::mt19937 rng(20261214);
  std::vector<Bytes> msgs = RequestStream(rng);
  ExpectStreamDecodes(msgs, rng, 1);
  // The largest chunk exceeds the whole stream, so one piece can carry many messages, while 7
  // bytes cannot even hold the start code and TotalSize together.
  for (size_t chunk : {7u, 64u, 5000u, 100000u}) ExpectStreamDecodes(msgs, rng, chunk);
}

TEST(NetMsgDecoder, RoundTripOfEveryFixedReply) {
  std::mt19937 rng(7);
  std::vector<uint8_t> out(NET_MSG_MAX_TO_CLIENT);
  for (const SizeRow &row : kCatalogue) {
    if (row.to_client <= VAR) continue;
    Bytes payload(row.to_client - 20);
    for (auto &b : payload) b = (uint8_t)rng();
    // The output buffer is reused for every type and still holds bytes of earlier messages, so
    // only the first n bytes count, and only those go to NetMsg_Check.
    uint32_t n = NetMsg_Build(out.data(), (uint32_t)out.size(), NET_DIR_TO_CLIENT, row.type, 4,
                              payload.data(), (uint32_t)payload.size());
    ASSERT_EQ(n, row.to_client) << row.type;
    NetMsg msg;
    ASSERT_EQ(NetMsg_Check(NET_DIR_TO_CLIENT, out.data(), n, &msg), NET_DECODE_MSG);
    EXPECT_EQ(msg.type, row.type);
    EXPECT_EQ(msg.id_code, 4);
    Bytes back(payload.size());
    // The result 1 means that the whole requested range lay within the payload; a range running
    // past it gives 0, as the field tests below show.
    EXPECT_EQ(NetMsg_Read(msg, 16, back.data(), (uint32_t)back.size()), 1);
    EXPECT_EQ(back, payload);
  }
}

TEST(NetMsgDecoder, BytesBehindTotalSizeStayForTheNextMessage) {
  Bytes a = Raw(HEART_BEAT, {});
  Bytes b = Raw(ALARM_OUT, Words({2, 1}));
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  Decoder d(NET_DIR_TO_RECORDER);
  size_t used = 0;
  NetMsg msg;
  ASSERT_EQ(NetMsgDecoder_Feed(&d.dec, both.data(), both.size(), &used, &msg), NET_DECODE_MSG);
  EXPECT_EQ(used, a.size());
  EXPECT_EQ(msg.type, HEART_BEAT);
  // Eight bytes, the start code and TotalSize, are what the decoder needs first, because only then
  // does it know how long the message is.
  EXPECT_EQ(NetMsgDecoder_Want(&d.dec), 8u);
  // The old value of used is evaluated for the pointer and the length before the call starts, so
  // the same variable can take the new count.
  ASSERT_EQ(NetMsgDecoder_Feed(&d.dec, both.data() + used, both.size() - used, &used, &msg),
            NET_DECODE_MSG);
  EXPECT_EQ(used, b.size());
  EXPECT_EQ(msg.type, ALARM_OUT);
  EXPECT_EQ(NetMsg_ReadU32(msg, 16), 2u);
  EXPECT_EQ(NetMsg_ReadU32(msg, 20), 1u);
  EXPECT_EQ(NetMsg_ReadU32(msg, 24), 0u);  // the end code is not payload
}

TEST(NetMsgDecoder, WantNeverReachesIntoTheNextMessage) {
  // The message has 64 + 20 = 84 bytes. After the first 8 the decoder wants the other 76, and
  // after 70 more just 6, so a caller that reads only what is wanted stops exactly at the
  // message's end.
  Bytes m = Raw(PLAY_FILE_NAME, Bytes(64, 'x'));
  Decoder d(NET_DIR_TO_RECORDER);
  EXPECT_EQ(NetMsgDecoder_Want(&d.dec), 8u);
  size_t used = 0;
  ASSERT_EQ(NetMsgDecoder_Feed(&d.dec, m.data(), 8, &used, nullptr), NET_DECODE_MORE);
  EXPECT_EQ(NetMsgDecoder_Want(&d.dec), 76u);
  ASSERT_EQ(NetMsgDecoder_Feed(&d.dec, m.data() + 8, 70, &used, nullptr), NET_DECODE_MORE);
  EXPECT_EQ(NetMsgDecoder_Want(&d.dec), 6u);
}

// ---- Damage --------------------------------------------------------------------

TEST(NetMsgDecoder, EachDamageGivesItsError) {
  // Three words make the 32 bytes an ALARM_IN needs. The cases change copies, so each one carries
  // only its own damage.
  Bytes good = Raw(ALARM_IN, Words({1, 5, 0}));
  const struct {
    const char *what;
    Bytes bytes;
    int expect;
    size_t used;  // bytes the decoder took before deciding
  } rows[] = {
      {"start code ZAMX", [&] { Bytes b = good; b[3] = 'X'; return b; }(), NET_ERR_START_CODE, 4},
      {"start code lower case", [&] { Bytes b = good; b[0] = 'z'; return b; }(), NET_ERR_START_CODE, 4},
      {"TotalSize 19", Raw(ALARM_IN, Words({1, 5, 0}), 0, 19), NET_ERR_SIZE_SMALL, 8},
      {"TotalSize 8", Raw(ALARM_IN, Words({1, 5, 0}), 0, 8), NET_ERR_SIZE_SMALL, 8},
      {"TotalSize 0", Raw(ALARM_IN, Words({1, 5, 0}), 0, 0), NET_ERR_SIZE_SMALL, 8},
      {"TotalSize 524337", Raw(ALARM_IN, Words({1, 5, 0}), 0, 524337), NET_ERR_SIZE_LARGE, 8},
      {"TotalSize 0xFFFFFFFF", Raw(ALARM_IN, Words({1, 5, 0}), 0, 0xFFFFFFFF), NET_ERR_SIZE_LARGE, 8},
      {"end code", [&] { Bytes b = good; b[31] = 'q'; return b; }(), NET_ERR_END_CODE, 32},
      {"TotalSize below its type", Raw(ALARM_IN, Words({1, 5})), NET_ERR_TYPE_SIZE, 28},
      {"truncated body", Bytes(good.begin(), good.end() - 1), NET_DECODE_MORE, 31},
  };
  // The used count shows when each error is found: a bad start code after 4 bytes, an impossible
  // TotalSize after 8, and a bad end code or a size that does not suit the type only once the
  // whole message is in.
  for (const auto &r : rows) {
    size_t used = 0;
    EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, r.bytes, &used), r.expect) << r.what;
    EXPECT_EQ(used, r.used) << r.what;
  }
}

TEST(NetMsgDecoder, TruncatedStreamIsReportedAtItsEnd) {
  Bytes good = Raw(LOGIN, Bytes(20, 0));
  // The cuts lie inside the start code, one byte before TotalSize is complete, just behind it, and
  // one byte before the end of the 40-byte message.
  for (size_t cut : {1u, 7u, 8u, 39u}) {
    Decoder d(NET_DIR_TO_RECORDER);
    size_t used = 0;
    ASSERT_EQ(NetMsgDecoder_Feed(&d.dec, good.data(), cut, &used, nullptr), NET_DECODE_MORE);
    EXPECT_EQ(NetMsgDecoder_Finish(&d.dec), NET_ERR_TRUNCATED) << cut;
  }
  Decoder d(NET_DIR_TO_RECORDER);
  // A decoder that was fed nothing has nothing unfinished, so an empty stream is not a truncated
  // one.
  EXPECT_EQ(NetMsgDecoder_Finish(&d.dec), NET_DECODE_MORE);
}

TEST(NetMsgDecoder, FatalErrorsStickUntilResetOthersLetTheNextMessageThrough) {
  Bytes bad_end = Raw(HEART_BEAT, {});
  bad_end[19] = '!';
  Bytes good = Raw(HEART_BEAT, {});
  Decoder d(NET_DIR_TO_RECORDER);
  size_t used = 0;
  NetMsg msg;
  // The message is consumed whole despite its bad end code, since its TotalSize was plausible. The
  // next message therefore starts at the right place, and the error need not be fatal.
  EXPECT_EQ(NetMsgDecoder_Feed(&d.dec, bad_end.data(), bad_end.size(), &used, &msg), NET_ERR_END_CODE);
  EXPECT_FALSE(NetDecode_IsFatal(NET_ERR_END_CODE));
  EXPECT_EQ(NetMsgDecoder_Feed(&d.dec, good.data(), good.size(), &used, &msg), NET_DECODE_MSG);

  Bytes huge = Raw(HEART_BEAT, {}, 0, 600000);
  // With TotalSize above the limit there is no known place where the next message begins. The
  // decoder repeats the error, takes no bytes and wants none until it is reset.
  EXPECT_EQ(NetMsgDecoder_Feed(&d.dec, huge.data(), huge.size(), &used, &msg), NET_ERR_SIZE_LARGE);
  EXPECT_TRUE(NetDecode_IsFatal(NET_ERR_SIZE_LARGE));
  EXPECT_EQ(NetMsgDecoder_Feed(&d.dec, good.data(), good.size(), &used, &msg), NET_ERR_SIZE_LARGE);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(NetMsgDecoder_Want(&d.dec), 0u);
  NetMsgDecoder_Reset(&d.dec);
  EXPECT_EQ(NetMsgDecoder_Feed(&d.dec, good.data(), good.size(), &used, &msg), NET_DECODE_MSG);
}

TEST(NetMsgDecoder, LimitsOfBothDirections) {
  // The largest index reply is exactly the client's limit; a byte more is
  // refused from the head alone, before any body byte is taken.
  Bytes idx = Raw(SEND_FILE_INDEX, Words({1, 30720}, 8 + 307200));
  ASSERT_EQ(idx.size(), 307228u);
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_CLIENT, idx), NET_DECODE_MSG);
  size_t used = 0;
  // Only 20 bytes exist here while the head announces 307229. The refusal after 8 of them shows
  // that the decoder does not wait for the body.
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_CLIENT, Raw(SEND_FILE_INDEX, {}, 0, 307229), &used),
            NET_ERR_SIZE_LARGE);
  EXPECT_EQ(used, 8u);
  // The recorder takes in up to 524336 bytes (a log request may be that
  // long: the bytes behind its words are ignored); a byte more is refused.
  Bytes max = Raw(WANT_LOG_FILE, Words({1, 2}, 524336 - 20));
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, max, &used), NET_DECODE_MSG);
  EXPECT_EQ(used, 524336u);
  EXPECT_EQ(DecodeOnce(NET_DIR_TO_RECORDER, Raw(WANT_LOG_FILE, {}, 0, 524337), &used),
            NET_ERR_SIZE_LARGE);
}

TEST(NetMsgDecoder, InitRefusesABufferBelowTheLimit) {
  std::vector<uint8_t> small(NET_MSG_MAX_TO_CLIENT);
  NetMsgDecoder d;
  // Init reports the refusal on stderr. Its text is dropped, but the capture has to be ended
  // before another can begin.
  testing::internal::CaptureStderr();
  EXPECT_EQ(NetMsgDecoder_Init(&d, small.data(), (uint32_t)small.size(), NET_DIR_TO_RECORDER), 0);
  testing::internal::GetCapturedStderr();
  // The same buffer is large enough for the other direction, so the refusal above depends on the
  // direction and not on the buffer itself.
  EXPECT_EQ(NetMsgDecoder_Init(&d, small.data(), (uint32_t)small.size(), NET_DIR_TO_CLIENT), 1);
}

TEST(NetMsgDecoder, MutatedStreamsGiveOnlyCheckedMessagesOrErrors) {
  // A deterministic companion of the fuzz target: a valid stream with random
  // bytes changed, fed in random pieces; every message that comes out passes
  // the one-shot check, and a fatal error is followed by a fresh start.
  std::mt19937 rng(99);
  std::vector<Bytes> msgs = RequestStream(rng);
  Bytes clean;
  for (const Bytes &m : msgs) clean.insert(clean.end(), m.begin(), m.end());
  Decoder d(NET_DIR_TO_RECORDER);
  int messages = 0, errors = 0;
  for (int round = 0; round < 300; round++) {
    Bytes stream = clean;
    // Each round changes 1 to 8 bytes of a fresh copy, so damage does not build up from round to
    // round; the cut of up to 63 bytes then often ends the stream inside a message.
    for (int k = 0; k < 1 + round % 8; k++) stream[rng() % stream.size()] = (uint8_t)rng();
    stream.resize(stream.size() - rng() % 64);
    // The previous round may have ended inside a message, which would otherwise be continued with
    // the first bytes of this stream.
    NetMsgDecoder_Reset(&d.dec);
    size_t pos = 0;
    while (pos < stream.size()) {
      size_t used = 0;
      NetMsg msg;
      size_t n = std::min<size_t>(1 + rng() % 300, stream.size() - pos);
      int r = NetMsgDecoder_Feed(&d.dec, stream.data() + pos, n, &used, &msg);
      ASSERT_LE(used, n);
      if (r == NET_DECODE_MSG) {
        messages++;
        NetMsg again;
        ASSERT_EQ(NetMsg_Check(NET_DIR_TO_RECORDER, msg.data, msg.size, &again), NET_DECODE_MSG);
      } else if (r < 0) {
        errors++;
      }
      // After a fatal error the decoder would take nothing more, so it is reset. Moving on by at
      // least one byte keeps the loop from standing still; decoding then resumes inside the
      // damaged data and may fail several times before it meets a start code.
      if (NetDecode_IsFatal(r)) {
        NetMsgDecoder_Reset(&d.dec);
        used = std::max<size_t>(used, 1);
      }
      pos += used;
    }
  }
  // The lower bounds guard against a test that passes because nothing was decoded or nothing was
  // damaged.
  EXPECT_GT(messages, 300);
  EXPECT_GT(errors, 100);
}

TEST(NetMsgNext, InPlaceReadingAgreesWithTheDecoderOnCleanDamagedAndCutStreams) {
  // The stream reader that takes messages where they lie gives what the
  // decoder gives: the same messages (pointing into the bytes given), the
  // same errors after the same bytes, and nothing for a message not whole.
  std::mt19937 rng(4242);
  std::vector<Bytes> msgs = RequestStream(rng);
  Bytes clean;
  for (const Bytes &m : msgs) clean.insert(clean.end(), m.begin(), m.end());
  int messages = 0, errors = 0;
  for (int round = 0; round < 300; round++) {
    Bytes stream = clean;
    // Every eighth round changes no byte, so clean streams, cut at the end at most, are compared
    // as well.
    for (int k = 0; k < round % 8; k++) stream[rng() % stream.size()] = (uint8_t)rng();
    stream.resize(stream.size() - rng() % 64);
    Decoder d(NET_DIR_TO_RECORDER);
    size_t pos = 0;
    for (;;) {
      size_t used = 0, fed = 0;
      NetMsg in_place, decoded;
      const int r = NetMsg_Next(NET_DIR_TO_RECORDER, stream.data() + pos, stream.size() - pos, &used, &in_place);
      // Both readers get the same remaining bytes, so their results can be compared call by call.
      const int want = NetMsgDecoder_Feed(&d.dec, stream.data() + pos, stream.size() - pos, &fed, &decoded);
      ASSERT_EQ(r, want) << "round " << round << " at " << pos;
      if (r < 0) errors++;
      // NetMsg_Next keeps no bytes between calls: for an incomplete message it reports 0 used and
      // the caller has to offer the same bytes again with more behind them. The decoder has stored
      // them by then, so the two positions differ and the comparison ends.
      if (r == NET_DECODE_MORE || NetDecode_IsFatal(r)) {
        EXPECT_EQ(used, 0u);
        break;
      }
      ASSERT_EQ(used, fed);
      if (r == NET_DECODE_MSG) {
        messages++;
        EXPECT_EQ(in_place.data, stream.data() + pos) << "no copy";
        ASSERT_EQ(in_place.size, decoded.size);
        EXPECT_EQ(std::memcmp(in_place.data, decoded.data, in_place.size), 0);
        EXPECT_EQ(in_place.type, decoded.type);
        EXPECT_EQ(in_place.id_code, decoded.id_code);
      }
      pos += used;
    }
  }
  EXPECT_GT(messages, 300);
  EXPECT_GT(errors, 30);
  // Every cut of a whole message is not yet a message; an empty piece neither.
  const Bytes one = Raw(LOGIN, Bytes(20, 3));
  for (size_t cut = 0; cut < one.size(); cut++) {
    // Starting from 7 shows that the call itself writes the 0, also for the empty piece at cut 0.
    size_t used = 7;
    NetMsg m;
    EXPECT_EQ(NetMsg_Next(NET_DIR_TO_RECORDER, one.data(), cut, &used, &m), NET_DECODE_MORE) << cut;
    EXPECT_EQ(used, 0u) << cut;
  }
  // A start code or a size refused from the first bytes, before the rest came.
  size_t used = 0;
  NetMsg m;
  // The third byte already rules out the start code, so the error comes without waiting for a
  // fourth.
  EXPECT_EQ(NetMsg_Next(NET_DIR_TO_RECORDER, reinterpret_cast<const uint8_t *>("ZAX"), 3, &used, &m),
            NET_ERR_START_CODE);
  const Bytes huge = Raw(HEART_BEAT, {}, 0, 600000);
  EXPECT_EQ(NetMsg_Next(NET_DIR_TO_RECORDER, huge.data(), 8, &used, &m), NET_ERR_SIZE_LARGE);
}

// ---- Reading fields -------------------------------------------------------------

TEST(NetMsgRead, FieldsBeyondTheMessageReadAsZero) {
  // A configuration change of the Net section as the client sends it: the
  // whole DVR_CONFIG read from it is zero behind the sent bytes.
  Bytes payload = Words({4}, 3136);
  // The first word keeps setup id 4; every other payload byte is 0xAB, so sent bytes can be told
  // from zeros filled in.
  std::fill(payload.begin() + 4, payload.end(), 0xAB);
  Bytes m = Raw(SETUP_CHANGED, payload, 1);
  NetMsg msg;
  ASSERT_EQ(NetMsg_Check(NET_DIR_TO_RECORDER, m.data(), (uint32_t)m.size(), &msg), NET_DECODE_MSG);
  // The prefill 0xEE is neither sent data nor zero, so a byte that NetMsg_Read leaves untouched
  // would show.
  std::vector<uint8_t> conf(NET_DVR_CONFIG_SIZE, 0xEE);
  // The result is 0 because the record is longer than the 3136 payload bytes, yet the part that
  // was sent is still copied. Byte 3136 of the record matches message offset 3152, where the end
  // code starts, and must read as zero.
  EXPECT_EQ(NetMsg_Read(msg, 16, conf.data(), (uint32_t)conf.size()), 0);
  EXPECT_EQ(conf[0], 4);
  EXPECT_EQ(conf[3135], 0xAB);
  EXPECT_EQ(conf[3136], 0);  // not the end code, not stale bytes
  EXPECT_EQ(conf[7351], 0);
  // A whole-message record longer than the message is zero behind it.
  NET_VIEW_INFO_MSG v;
  // NetMsg_Get compares lengths, not types: a SETUP_CHANGED of 3156 bytes fills the 440-byte
  // record and gives 1. The caller has to check msg.type first.
  EXPECT_EQ(NetMsg_Get(msg, &v), 1);
  Bytes bare = Raw(HEART_BEAT, {});
  ASSERT_EQ(NetMsg_Check(NET_DIR_TO_RECORDER, bare.data(), 20, &msg), NET_DECODE_MSG);
  NET_LOGIN_MSG login;
  // A 40-byte record cannot be filled from 20 bytes, so the result is 0, but the fields behind the
  // message are still set to zero.
  EXPECT_EQ(NetMsg_Get(msg, &login), 0);
  EXPECT_EQ(login.UserName[0], 0);
}

TEST(NetMsgRead, TextFromTheWireIsAlwaysTerminatedAndBounded) {
  const char full[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};  // fills its field, no NUL
  char out[9];
  Net_TextFromWire(out, sizeof out, full, sizeof full);
  EXPECT_STREQ(out, "abcdefgh");
  char small[4];
  // An output of 4 bytes holds 3 characters and the terminator, so the text is cut to the output
  // size even though the field has more.
  Net_TextFromWire(small, sizeof small, full, sizeof full);
  EXPECT_STREQ(small, "abc");
  const char early[8] = {'a', 'b', 0, 'x', 'y', 0, 0, 0};
  Net_TextFromWire(out, sizeof out, early, sizeof early);
  EXPECT_STREQ(out, "ab");
  char field[8];
  // The wire field is filled to its last byte without a terminator, which is why Net_TextFromWire
  // has to be given the field's size.
  Net_TextToWire(field, sizeof field, "abcdefghijk");
  EXPECT_EQ(0, std::memcmp(field, "abcdefgh", 8));
  // The field still holds "abcdefgh" from the call above, so the comparison also proves that the
  // rest is zeroed and no old characters go out on the wire.
  Net_TextToWire(field, sizeof field, "ab");
  EXPECT_EQ(0, std::memcmp(field, "ab\0\0\0\0\0\0", 8));
}

}  // namespace
