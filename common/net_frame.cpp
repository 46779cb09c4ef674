// Live frame stream reader and builder (layout in net_frame.h). Entered by the
// thread that owns the stream; a reader object is never shared. A length from
// the wire is checked against the buffer before any byte is stored.
#include "common/net_frame.h"

#include <cstring>

namespace {

// A frame runs through these states in order and then returns to kScan. kScan is 0, so a freshly
// cleared reader starts by searching.
enum : uint8_t { kScan = 0, kHead, kPayload, kTail };

}  // namespace

// The reader is cleared before the buffer is checked, so after a failure buf is null and Feed
// takes nothing. The buffer stays the caller's and must outlive the reader's use.
int NetFrameReader_Init(NetFrameReader *r, uint8_t *buf, uint32_t cap) {
  if (!r) return 0;
  *r = NetFrameReader{};
  if (!buf || cap == 0) return 0;
  r->buf = buf;
  r->max_payload = cap < PES_MAX_LEN ? cap : PES_MAX_LEN;
  return 1;
}

// A state machine that keeps its place in r, so the stream may be split at any byte. It stops
// after one frame even if bytes remain: the caller advances by *used and calls again, after
// finishing with the payload, which the next frame overwrites.
int NetFrameReader_Feed(NetFrameReader *r, const uint8_t *p, size_t len, size_t *used,
                        NetFrame *out) {
  size_t i = 0;
  int result = NET_FRAME_MORE;
  if (!r || !r->buf) {
    if (used) *used = 0;
    return NET_FRAME_MORE;
  }
  while (i < len && result == NET_FRAME_MORE) {
    switch (r->state) {
      case kScan: {
        // "ZAMP" has no proper prefix that is also its suffix: on a mismatch
        // only a 'Z' can start a new match.
        uint8_t b = p[i++];
        if (b == (uint8_t)NetStartCode[r->have]) {
          if (++r->have == sizeof NetStartCode) {
            r->state = kHead;
            r->have = 0;
          }
        } else {
          // The partial match is counted as dropped, then this byte gets its own chance. In
          // "ZAZAMP" the second Z drops 2 bytes, sets have to 1, and the match completes.
          r->skipped_bytes += r->have;
          r->have = 0;
          if (b == (uint8_t)NetStartCode[0]) r->have = 1;
          else r->skipped_bytes++;
        }
        break;
      }
      case kHead: {
        // Takes the smaller of what is available and what is missing: with 10 of the 24 header
        // bytes held, at most 14 more.
        size_t n = len - i < PES_HEADER_SIZE - r->have ? len - i : PES_HEADER_SIZE - r->have;
        std::memcpy(r->head + r->have, p + i, n);
        r->have += (uint32_t)n;
        i += n;
        if (r->have < PES_HEADER_SIZE) break;
        PesHeader h;
        std::memcpy(&h, r->head, sizeof h);
        r->have = 0;
        // This test must precede kPayload, whose copy relies on it. The header bytes are not
        // searched again; scanning resumes at the next byte.
        if (h.len > r->max_payload) {  // damaged or foreign: look for the next start
          r->bad_frames++;
          r->state = kScan;
          break;
        }
        r->state = h.len ? kPayload : kTail;
        break;
      }
      case kPayload: {
        // The header is decoded again because a payload may span several calls, while r->head
        // keeps it until the next frame.
        PesHeader h;
        std::memcpy(&h, r->head, sizeof h);
        size_t n = len - i < h.len - r->have ? len - i : h.len - r->have;
        std::memcpy(r->buf + r->have, p + i, n);  // h.len <= max_payload <= buffer
        r->have += (uint32_t)n;
        i += n;
        if (r->have == h.len) {
          r->have = 0;
          r->state = kTail;
        }
        break;
      }
      case kTail: {
        size_t n = len - i < END_CODE_SIZE - r->have ? len - i : END_CODE_SIZE - r->have;
        std::memcpy(r->tail + r->have, p + i, n);
        r->have += (uint32_t)n;
        i += n;
        if (r->have < END_CODE_SIZE) break;
        // Reset before the comparison, so a good and a bad end code both leave the reader ready to
        // scan.
        r->have = 0;
        r->state = kScan;
        if (std::memcmp(r->tail, EndCode, END_CODE_SIZE) != 0) {
          r->bad_frames++;
          break;
        }
        // With a null out the frame is still consumed and reported.
        if (out) {
          std::memcpy(&out->head, r->head, sizeof out->head);
          out->payload = r->buf;
          out->len = out->head.len;
        }
        result = NET_FRAME_OK;
        break;
      }
      default:
        // Consumes no byte, so the next round scans the current one.
        r->state = kScan;
        r->have = 0;
        break;
    }
  }
  if (used) *used = i;
  return result;
}

size_t NetFrame_Build(uint8_t *out, size_t cap, const PesHeader &head, const uint8_t *payload,
                      uint32_t payload_len) {
  // A null payload is accepted only with length 0.
  if (!out || payload_len > PES_MAX_LEN || (payload_len && !payload)) return 0;
  size_t total = (size_t)NET_FRAME_OVERHEAD + payload_len;
  if (total > cap) return 0;
  // Works on a copy, so the caller's header keeps its own len.
  PesHeader h = head;
  h.len = payload_len;
  std::memcpy(out, NetStartCode, sizeof NetStartCode);
  std::memcpy(out + sizeof NetStartCode, &h, sizeof h);
  if (payload_len) std::memcpy(out + sizeof NetStartCode + sizeof h, payload, payload_len);
  // Placed from the end: 100 payload bytes give a total of 132 and the end code at 128.
  std::memcpy(out + total - END_CODE_SIZE, EndCode, END_CODE_SIZE);
  return total;
}

int NetTalk_Check(const uint8_t *p, size_t len) {
  if (!p || len != sizeof(NET_TALK_PACKET)) return 0;
  NET_TALK_PACKET t;
  // Copied into a local record, so p needs no alignment.
  std::memcpy(&t, p, sizeof t);
  return std::memcmp(t.StartCode, NetStartCode, sizeof t.StartCode) == 0 &&
                 t.Head.len == NET_TALK_AUDIO_SIZE
             ? 1
             : 0;
}
