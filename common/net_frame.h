// Live frames on the view and talk ports after access was granted: no message
// head, each frame is "ZAMP", its 24-byte PesHeader, ItemSize payload bytes
// and "zamp". The reader resynchronises on the next "ZAMP" after damage.
// Entered by the one thread that reads a stream connection; never copies a
// payload longer than its buffer or PES_MAX_LEN.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/net_msg.h"
#include "common/net_msg_body.h"
#include "common/pes_header.h"

constexpr uint32_t NET_FRAME_OVERHEAD = sizeof NetStartCode + PES_HEADER_SIZE + END_CODE_SIZE;  // 32

enum NET_FRAME_RESULT : int {
  NET_FRAME_MORE = 0,  // every byte taken, no complete frame yet
  NET_FRAME_OK = 1,    // one frame is ready
};

// A received frame; payload points into the reader's buffer until the next call.
struct NetFrame {
  PesHeader head{};
  const uint8_t *payload = nullptr;
  uint32_t len = 0;
};

struct NetFrameReader {
  uint8_t *buf = nullptr;     // payload storage
  uint32_t max_payload = 0;   // min(buffer size, PES_MAX_LEN)
  uint8_t state = 0;          // where in a frame the next byte belongs
  uint32_t have = 0;          // bytes of the current part
  uint8_t head[PES_HEADER_SIZE] = {};
  uint8_t tail[END_CODE_SIZE] = {};
  uint64_t skipped_bytes = 0;  // bytes dropped while looking for "ZAMP"
  uint32_t bad_frames = 0;     // frames dropped for a bad length or end code
};

// 1 ok, 0 without a buffer.
[[nodiscard]] int NetFrameReader_Init(NetFrameReader *r, uint8_t *buf, uint32_t cap);
// Takes bytes from p[0..len), *used tells how many; stops after a whole frame.
int NetFrameReader_Feed(NetFrameReader *r, const uint8_t *p, size_t len, size_t *used,
                        NetFrame *out);

// Writes one frame (start code, header with len = payload_len, payload, end
// code) into out. Bytes written, 0 when it does not fit or is too long.
[[nodiscard]] size_t NetFrame_Build(uint8_t *out, size_t cap, const PesHeader &head,
                                    const uint8_t *payload, uint32_t payload_len);

// A talk packet of the client (NET_TALK_PACKET, 200 bytes): 1 when it starts
// with "ZAMP" and carries 168 audio bytes; the trailer is not examined.
int NetTalk_Check(const uint8_t *p, size_t len);
