// Frame decoder of the PTZ line simulator (layouts in ptzline_decode.h).
// Pelco-D and Pelco-P frames are decoded bit by bit as the public protocol
// definitions give them; CS850-family bodies are matched against the table
// of bodies the family answers to. Entered by the simulator thread and the
// fuzz target; keeps no state of its own. Never reads past its buffer.
#include "platform/sim/ptzline_decode.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns a byte stream into decoded frames in two stages. PtzDecoder_Push appends to the caller's
// buffer, and PtzDecoder_Next tests successive offsets with Check until one is, or may yet become,
// a frame. Bytes ahead of that offset leave as noise first; a whole frame at the front is copied
// into the PtzFrame, decoded by its protocol's routine and removed. The decoding routines read the
// copy in the frame, not the buffer, and rely on Check having verified length and checksum or end
// byte. PtzFrame_Text and PtzFrame_Hex render results for people.
constexpr uint8_t kPelcoDSync = 0xFF;
constexpr size_t kPelcoDLen = 7;
constexpr uint8_t kPelcoPStart = 0xA0, kPelcoPEnd = 0xAF;
constexpr size_t kPelcoPLen = 8;
constexpr size_t kPelcoPEndAt = 6;
constexpr uint8_t kStx = 0x02, kEtx = 0x03, kColon = 0x3A;
// CS850 header: STX 'A' 'D' addr ';' 'G' 'C' n ':'; -1 marks the address.
constexpr int kCsHead[] = {kStx, 'A', 'D', -1, ';', 'G', 'C', -1, kColon};
constexpr size_t kCsHeadLen = sizeof kCsHead / sizeof kCsHead[0];
// Index of the second -1 in kCsHead. The header loop lets any value pass there, so Check compares
// this byte with the two body lengths itself.
constexpr size_t kCsLenAt = 7;
constexpr size_t kCsGroup = 7;                 // bytes of one body group
constexpr size_t kCsShort = kCsGroup;          // body of a short frame
constexpr size_t kCsLong = 2 * kCsGroup + 1;   // two groups around ':'

// Command bits shared by both Pelco protocols (cmd2 / data2).
constexpr uint8_t kBitExtended = 0x01, kBitRight = 0x02, kBitLeft = 0x04, kBitUp = 0x08,
                  kBitDown = 0x10, kBitTele = 0x20, kBitWide = 0x40;
// Pelco-D cmd1 and cmd2 bit 7.
constexpr uint8_t kDFocusNear = 0x01, kDIrisOpen = 0x02, kDIrisClose = 0x04, kDScan = 0x10,
                  kDSense = 0x80, kDFocusFar = 0x80;
// Pelco-P data1.
constexpr uint8_t kPFocusFar = 0x01, kPFocusNear = 0x02, kPIrisOpen = 0x04, kPIrisClose = 0x08,
                  kPScan = 0x20;

// Extended command codes of both Pelco protocols.
struct ExtCode {
  uint8_t code;
  uint8_t op;
};
constexpr ExtCode kExtCodes[] = {
    {0x03, PTZOP_PRESET_SET},  {0x05, PTZOP_PRESET_CLEAR}, {0x07, PTZOP_PRESET_GOTO},
    {0x25, PTZOP_ZOOM_SPEED},  {0x27, PTZOP_FOCUS_SPEED},  {0x29, PTZOP_RESET},
    {0x51, PTZOP_QUERY_PAN},   {0x53, PTZOP_QUERY_TILT},   {0x55, PTZOP_QUERY_ZOOM},
};

// BAD means no frame can start at this byte, NEED that the bytes so far fit but the frame is
// incomplete, WHOLE that a complete, verified frame starts here.
enum Candidate { CAND_BAD, CAND_NEED, CAND_WHOLE };

// Gives 1, -1 or 0. Opposite bits set together cancel to 0, so a contradictory command does not
// move that axis.
int8_t Dir(uint8_t bits, uint8_t plus, uint8_t minus) {
  return (int8_t)(((bits & plus) ? 1 : 0) - ((bits & minus) ? 1 : 0));
}

// Starts from the unknown case, with the code itself as value, and overwrites both on a table hit.
// Code 0x03 with value 3 becomes PTZOP_PRESET_SET 3; code 0x09 is not in the table and stays
// PTZOP_OTHER with value 9.
void DecodeExtended(uint8_t code, uint8_t value, PtzFrame *f) {
  f->op = PTZOP_OTHER;
  f->value = code;
  for (const ExtCode &e : kExtCodes) {
    if (e.code != code) continue;
    f->op = e.op;
    f->value = value;
  }
}

// Pan, tilt and zoom bits and the two speeds sit alike in both Pelco
// protocols; focus and iris differ.
void DecodeMove(PtzFrame *f, int8_t focus, int8_t iris) {
  const uint8_t *b = f->bytes;
  f->op = PTZOP_MOVE;
  f->pan = Dir(b[3], kBitRight, kBitLeft);
  f->tilt = Dir(b[3], kBitUp, kBitDown);
  f->zoom = Dir(b[3], kBitTele, kBitWide);
  f->focus = focus;
  f->iris = iris;
  // Speeds are copied even when their axis is at rest; PtzFrame_Text shows a speed only beside a
  // non-zero direction.
  f->pan_speed = b[4];
  f->tilt_speed = b[5];
}

void DecodePelcoD(PtzFrame *f) {
  const uint8_t *b = f->bytes;
  f->address = b[1];
  // Must come before the direction bits are read, because extended codes reuse them: 0x03 is the
  // extended bit plus kBitRight and would otherwise decode as a pan to the right.
  if (b[3] & kBitExtended) return DecodeExtended(b[3], b[5], f);
  // Scan takes precedence over any movement bits in the same frame. The sense bit picks the
  // switch: cmd1 0x90 turns scanning on, 0x10 turns it off.
  if (b[2] & kDScan) {
    f->op = PTZOP_SCAN;
    f->value = (b[2] & kDSense) ? 1 : 0;
    return;
  }
  // The two focus bits lie in different command bytes, far in cmd2 and near in cmd1, so Dir, which
  // tests a single byte, cannot combine them.
  DecodeMove(f, (int8_t)(((b[3] & kDFocusFar) ? 1 : 0) - ((b[2] & kDFocusNear) ? 1 : 0)),
             Dir(b[2], kDIrisOpen, kDIrisClose));
}

void DecodePelcoP(PtzFrame *f) {
  const uint8_t *b = f->bytes;
  f->address = b[1];
  if (b[3] & kBitExtended) return DecodeExtended(b[3], b[5], f);
  // There is no sense bit here as in Pelco-D, so this decoder reports a Pelco-P scan as on and
  // never as off.
  if (b[2] & kPScan) {
    f->op = PTZOP_SCAN;
    f->value = 1;
    return;
  }
  DecodeMove(f, Dir(b[2], kPFocusFar, kPFocusNear), Dir(b[2], kPIrisOpen, kPIrisClose));
}

// CS850 bodies. Pattern values 0-255 are fixed bytes; the others take the
// byte into the decoded frame.
constexpr int S = 0x100;  // speed
// The markers lie above 0xFF so that no received byte can equal one, which lets fixed bytes and
// captures share one pattern array.
constexpr int T = 0x200;  // preset tens
constexpr int U = 0x300;  // preset units
struct CsBody {
  uint8_t op;
  int8_t pan, tilt, zoom, focus, iris;
  bool is_long;
  // Holds int because the markers do not fit a byte. Short rows fill the first seven entries, and
  // MatchCs reads no further for them.
  int pattern[2 * kCsGroup];
};
constexpr CsBody kCsBodies[] = {
    {PTZOP_MOVE, 0, 0, 0, 0, 0, false, {0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x04}},
    {PTZOP_MOVE, 0, 1, 0, 0, 0, true,
     {0x02, 0x00, 0x02, 0x01, 0x03, 0x02, 0x0A, 0x02, 0x00, 0x02, 0x02, 0x00, S, 0x00}},
    {PTZOP_MOVE, 0, -1, 0, 0, 0, true,
     {0x02, 0x00, 0x02, 0x01, 0x03, 0x02, 0x0E, 0x02, 0x00, 0x02, 0x02, 0x00, S, 0x00}},
    {PTZOP_MOVE, -1, 0, 0, 0, 0, true,
     {0x02, 0x00, 0x02, 0x01, 0x03, 0x02, 0x08, 0x02, 0x00, 0x02, 0x02, S, 0x00, 0x00}},
    {PTZOP_MOVE, 1, 0, 0, 0, 0, true,
     {0x02, 0x00, 0x02, 0x01, 0x03, 0x02, 0x0C, 0x02, 0x00, 0x02, 0x02, S, 0x02, 0x00}},
    {PTZOP_MOVE, 0, 0, 1, 0, 0, false, {0x02, 0x00, 0x02, 0x01, 0x02, 0x02, 0x0C}},
    {PTZOP_MOVE, 0, 0, -1, 0, 0, false, {0x02, 0x00, 0x02, 0x01, 0x02, 0x02, 0x08}},
    {PTZOP_MOVE, 0, 0, 0, -1, 0, false, {0x02, 0x00, 0x02, 0x01, 0x02, 0x02, 0x0E}},
    {PTZOP_MOVE, 0, 0, 0, 1, 0, false, {0x02, 0x00, 0x02, 0x01, 0x02, 0x02, 0x0A}},
    {PTZOP_PRESET_GOTO, 0, 0, 0, 0, 0, true,
     {0x02, 0x00, 0x02, 0x01, 0x09, 0x0F, 0x00, 0x00, 0x00, 0x02, 0x02, T, U, 0x00}},
    {PTZOP_MOVE, 0, 0, 0, 0, 1, false, {0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x02}},
    {PTZOP_MOVE, 0, 0, 0, 0, -1, false, {0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x03}},
    {PTZOP_SCAN, 0, 0, 0, 0, 0, false, {0x02, 0x00, 0x02, 0x01, 0x03, 0x00, 0x00}},
    {PTZOP_MENU, 0, 0, 0, 0, 0, false, {0x00, 0x00, 0x02, 0x01, 0x09, 0x04, 0x00}},
    {PTZOP_PRESET_ARM, 0, 0, 0, 0, 0, false, {0x02, 0x00, 0x02, 0x01, 0x05, 0x04, 0x00}},
    {PTZOP_PRESET_NUMBER, 0, 0, 0, 0, 0, false, {0x02, 0x00, 0x02, 0x02, T, U, 0x00}},
    {PTZOP_PRESET_STORE, 0, 0, 0, 0, 0, false, {0x02, 0x00, 0x02, 0x01, 0x01, 0x05, 0x02}},
};

// Body bytes without the separator of a long frame.
bool MatchCs(const CsBody &row, const uint8_t *body, size_t n, PtzFrame *f) {
  // Check admits bodies of 7 or 15 bytes only, so a body that is not long is short and the
  // indexing below stays inside it.
  if (row.is_long != (n == kCsLong)) return false;
  const size_t count = row.is_long ? 2 * kCsGroup : kCsGroup;
  uint8_t speed = 0, tens = 0, units = 0;
  for (size_t i = 0; i < count; i++) {
    // Steps over the ':' between the groups of a long body: pattern index 6 reads body byte 6,
    // index 7 reads body byte 8.
    const uint8_t b = body[i < kCsGroup ? i : i + 1];
    switch (row.pattern[i]) {
      case S: speed = b; break;
      case T: tens = b; break;
      case U: units = b; break;
      default:
        if (row.pattern[i] != b) return false;
    }
  }
  // The frame is written only after the whole pattern has matched, so a row that fails part way
  // leaves nothing behind for the next row.
  f->op = row.op;
  f->pan = row.pan;
  f->tilt = row.tilt;
  f->zoom = row.zoom;
  f->focus = row.focus;
  f->iris = row.iris;
  if (row.pan) f->pan_speed = speed;
  if (row.tilt) f->tilt_speed = speed;
  if (row.op == PTZOP_SCAN) f->value = 1;
  // The two bytes are plain numbers, not ASCII digits: tens 1 and units 2 give preset 12. Even 255
  // in both gives 2805, which fits the 16-bit value.
  if (row.op == PTZOP_PRESET_GOTO || row.op == PTZOP_PRESET_NUMBER) f->value = (uint16_t)(tens * 10u + units);
  return true;
}

void DecodeCs(PtzFrame *f) {
  f->address = f->bytes[3];
  const size_t n = f->bytes[kCsLenAt];
  // Stands when no row matches. The value then remains 0 from the clearing in PtzDecoder_Next, as
  // these bodies have no single code to report.
  f->op = PTZOP_OTHER;
  for (const CsBody &row : kCsBodies) {
    if (MatchCs(row, f->bytes + kCsHeadLen, n, f)) return;
  }
}

// What the bytes at p (avail of them) can still become.
Candidate Check(const uint8_t *p, size_t avail, size_t *whole) {
  switch (p[0]) {
    case kPelcoDSync: {
      if (avail < kPelcoDLen) return CAND_NEED;
      unsigned sum = 0;
      for (size_t i = 1; i < kPelcoDLen - 1; i++) sum += p[i];
      *whole = kPelcoDLen;
      // The sum is kept modulo 256 and leaves out the sync byte. For FF 05 00 03 00 03 0B it is
      // 05+00+03+00+03 = 0B, a match.
      return (uint8_t)sum == p[kPelcoDLen - 1] ? CAND_WHOLE : CAND_BAD;
    }
    case kPelcoPStart: {
      // The end marker is tested as soon as it has arrived, so a stray 0xA0 is dropped without
      // waiting for the eighth byte.
      if (avail > kPelcoPEndAt && p[kPelcoPEndAt] != kPelcoPEnd) return CAND_BAD;
      if (avail < kPelcoPLen) return CAND_NEED;
      uint8_t x = 0;
      for (size_t i = 0; i < kPelcoPLen - 1; i++) x ^= p[i];
      *whole = kPelcoPLen;
      return x == p[kPelcoPLen - 1] ? CAND_WHOLE : CAND_BAD;
    }
    case kStx: {
      // Compares as much of the header as has arrived, so a false start is rejected at its first
      // wrong byte instead of holding up the line.
      for (size_t i = 0; i < kCsHeadLen && i < avail; i++) {
        if (kCsHead[i] >= 0 && p[i] != kCsHead[i]) return CAND_BAD;
      }
      if (avail > kCsLenAt && p[kCsLenAt] != kCsShort && p[kCsLenAt] != kCsLong) return CAND_BAD;
      if (avail <= kCsLenAt) return CAND_NEED;
      const size_t n = p[kCsLenAt];
      if (n == kCsLong && avail > kCsHeadLen + kCsGroup && p[kCsHeadLen + kCsGroup] != kColon) return CAND_BAD;
      // Header, body and the closing ETX: 9+7+1 = 17 bytes for a short frame, 9+15+1 = 25 for a
      // long one.
      const size_t total = kCsHeadLen + n + 1;
      if (avail < total) return CAND_NEED;
      *whole = total;
      return p[total - 1] == kEtx ? CAND_WHOLE : CAND_BAD;
    }
    default:
      return CAND_BAD;
  }
}

void Consume(PtzDecoder *d, size_t n) {
  // The ranges can overlap, which memmove allows and memcpy does not. Callers keep n at or below
  // d->len, or the subtraction would wrap.
  std::memmove(d->buf, d->buf + n, d->len - n);
  d->len -= n;
}

}  // namespace

size_t PtzDecoder_Push(PtzDecoder *d, const uint8_t *p, size_t n) {
  size_t room = sizeof d->buf - d->len;
  size_t take = n < room ? n : room;
  // Skipping a zero count means p may be null when there is nothing to append.
  if (take) std::memcpy(d->buf + d->len, p, take);
  d->len += take;
  return take;
}

int PtzDecoder_Next(PtzDecoder *d, PtzFrame *frame, uint8_t *noise, size_t *noise_len) {
  *noise_len = 0;
  size_t skip = 0;
  // Advances one byte at a time after a bad start, so a real frame that begins inside a false one
  // is still found. For 00 FF 05 it stops at offset 1: the 00 goes out as noise, and the next call
  // answers NEED.
  for (; skip < d->len; skip++) {
    size_t whole = 0;
    Candidate c = Check(d->buf + skip, d->len - skip, &whole);
    if (c == CAND_BAD) continue;
    if (skip > 0) break;  // noise first, the frame on the next call
    // Cannot happen with a full buffer, since the longest frame is 25 bytes and the buffer holds
    // 64; this keeps the push loop from stalling.
    if (c == CAND_NEED) return PTZ_DECODE_NEED;
    // The decoding routines set only the fields their operation uses, so the rest must start at
    // zero.
    std::memset(frame, 0, sizeof *frame);
    frame->len = (uint8_t)whole;
    std::memcpy(frame->bytes, d->buf, whole);
    frame->proto = d->buf[0] == kPelcoDSync ? PTZ_PROTO_PELCO_D
                   : d->buf[0] == kPelcoPStart ? PTZ_PROTO_PELCO_P
                                               : PTZ_PROTO_CS850;
    if (frame->proto == PTZ_PROTO_PELCO_D) DecodePelcoD(frame);
    else if (frame->proto == PTZ_PROTO_PELCO_P) DecodePelcoP(frame);
    else DecodeCs(frame);
    Consume(d, whole);
    return PTZ_DECODE_FRAME;
  }
  // Reached with skip 0 only when the buffer is empty; otherwise skip counts the leading bytes
  // that start no frame, possibly all of them.
  if (skip == 0) return PTZ_DECODE_NEED;
  std::memcpy(noise, d->buf, skip);
  *noise_len = skip;
  Consume(d, skip);
  return PTZ_DECODE_NOISE;
}

size_t PtzDecoder_Flush(PtzDecoder *d, uint8_t *noise, size_t *noise_len) {
  // Takes everything held without checking it for frames, so PtzDecoder_Next should have answered
  // NEED first. The noise array needs room for PTZ_DECODER_BUF bytes.
  std::memcpy(noise, d->buf, d->len);
  *noise_len = d->len;
  d->len = 0;
  return *noise_len;
}

const char *PtzProto_Name(uint8_t proto) {
  switch (proto) {
    case PTZ_PROTO_PELCO_D: return "pelco-d";
    case PTZ_PROTO_PELCO_P: return "pelco-p";
    case PTZ_PROTO_CS850: return "cs850";
    default: return "?";
  }
}

std::string PtzFrame_Hex(const uint8_t *p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    if (i) out += ' ';
    out += b;
  }
  return out;
}

std::string PtzFrame_Text(const PtzFrame &f) {
  char head[48];
  std::snprintf(head, sizeof head, "%s addr %u ", PtzProto_Name(f.proto), f.address);
  std::string s = head;
  char v[48];
  switch (f.op) {
    case PTZOP_MOVE: {
      std::string parts;
      // Joins simultaneous movements with '+'. A negative speed means none is shown, so tilt up at
      // 32 with zoom in reads "up@32+zoom-in".
      auto add = [&](const char *name, int speed) {
        if (!parts.empty()) parts += '+';
        parts += name;
        if (speed >= 0) {
          std::snprintf(v, sizeof v, "@%d", speed);
          parts += v;
        }
      };
      if (f.tilt) add(f.tilt > 0 ? "up" : "down", f.tilt_speed);
      if (f.pan) add(f.pan > 0 ? "right" : "left", f.pan_speed);
      if (f.zoom) add(f.zoom > 0 ? "zoom-in" : "zoom-out", -1);
      if (f.focus) add(f.focus > 0 ? "focus-far" : "focus-near", -1);
      if (f.iris) add(f.iris > 0 ? "iris-open" : "iris-close", -1);
      // With no direction set the frame is a stop, whatever its speed bytes hold.
      return s + (parts.empty() ? "stop" : parts);
    }
    case PTZOP_SCAN: return s + (f.value ? "auto-scan" : "auto-scan-off");
    case PTZOP_PRESET_SET: std::snprintf(v, sizeof v, "set-preset %u", f.value); break;
    case PTZOP_PRESET_GOTO: std::snprintf(v, sizeof v, "goto-preset %u", f.value); break;
    case PTZOP_PRESET_CLEAR: std::snprintf(v, sizeof v, "clear-preset %u", f.value); break;
    case PTZOP_ZOOM_SPEED: std::snprintf(v, sizeof v, "zoom-speed %u", f.value); break;
    case PTZOP_FOCUS_SPEED: std::snprintf(v, sizeof v, "focus-speed %u", f.value); break;
    case PTZOP_RESET: return s + "reset";
    case PTZOP_MENU: return s + "menu";
    case PTZOP_QUERY_PAN: return s + "query-pan";
    case PTZOP_QUERY_TILT: return s + "query-tilt";
    case PTZOP_QUERY_ZOOM: return s + "query-zoom";
    case PTZOP_PRESET_ARM: return s + "preset-arm";
    case PTZOP_PRESET_NUMBER: std::snprintf(v, sizeof v, "preset-number %u", f.value); break;
    case PTZOP_PRESET_STORE: return s + "preset-store";
    default: std::snprintf(v, sizeof v, "unknown 0x%02X", f.value); break;
  }
  return s + v;
}
