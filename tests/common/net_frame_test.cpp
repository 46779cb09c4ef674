// Live frame stream: "ZAMP", PesHeader, payload, "zamp"; the reader finds
// frames in any pieces and resynchronises on the next start code after damage.
#include "common/net_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The header leaves len at zero because NetFrame_Build writes it from the payload size it is
// given; the golden test below reads it back as 3.
PesHeader Video(uint32_t ch, uint8_t pic) {
  PesHeader h{};
  h.channel_id = ch;
  h.media_type = PES_MEDIA_VIDEO;
  h.data_type = PES_DATA_VIDEO;
  h.frame_type = pic;
  h.pts = 1000 + ch;
  return h;
}

// The buffer is sized to the exact result, so comparing the return value with out.size() also
// proves that the builder accepts a buffer with no spare byte.
Bytes Frame(const PesHeader &h, const Bytes &payload) {
  Bytes out(NET_FRAME_OVERHEAD + payload.size());
  EXPECT_EQ(NetFrame_Build(out.data(), out.size(), h, payload.data(), (uint32_t)payload.size()),
            out.size());
  return out;
}

struct Reader {
  // The capacity bounds the payload alone: with 16, a 16-byte payload still comes out although its
  // frame is 48 bytes long. The reader works in buf, so both live in one object.
  explicit Reader(uint32_t cap = PES_MAX_LEN) : buf(new uint8_t[cap]) {
    EXPECT_EQ(NetFrameReader_Init(&r, buf.get(), cap), 1);
  }
  // Feeds the stream in pieces of at most max_chunk; returns each frame as
  // its channel and payload.
  std::vector<std::pair<uint32_t, Bytes>> Read(const Bytes &stream, size_t max_chunk,
                                               std::mt19937 *rng = nullptr) {
    std::vector<std::pair<uint32_t, Bytes>> got;
    size_t pos = 0;
    while (pos < stream.size()) {
      // With a generator the pieces vary from 1 to max_chunk bytes; without one each piece is
      // max_chunk long, except that the last may be shorter.
      size_t n = rng ? 1 + (*rng)() % max_chunk : max_chunk;
      n = std::min(n, stream.size() - pos);
      size_t off = 0;
      // One piece can hold the end of one frame and the start of the next, so the unused rest is
      // offered again. Progress comes only from used.
      while (off < n) {
        size_t used = 0;
        NetFrame f;
        if (NetFrameReader_Feed(&r, stream.data() + pos + off, n - off, &used, &f) == NET_FRAME_OK)
          got.emplace_back((uint32_t)f.head.channel_id, Bytes(f.payload, f.payload + f.len));
        off += used;
      }
      pos += n;
    }
    return got;
  }
  std::unique_ptr<uint8_t[]> buf;
  NetFrameReader r;
};

TEST(NetFrame, BuildWritesStartCodeHeaderPayloadEndCode) {
  Bytes f = Frame(Video(3, I_PICTURE), {1, 2, 3});
  ASSERT_EQ(f.size(), 35u);
  EXPECT_EQ(0, std::memcmp(f.data(), "ZAMP", 4));
  EXPECT_EQ(f[4], 3);    // channel_id
  // The length sits 20 bytes into the header, behind the 4-byte start code. The header takes 24
  // bytes, which puts the payload at 28 and the end code at 28 + 3 = 31.
  EXPECT_EQ(f[4 + 20], 3);  // len
  EXPECT_EQ(f[28], 1);
  EXPECT_EQ(0, std::memcmp(f.data() + 31, "zamp", 4));
}

TEST(NetFrame, FramesComeOutWholeInAnyPieces) {
  Bytes stream;
  std::vector<std::pair<uint32_t, Bytes>> want;
  std::mt19937 rng(5);
  for (uint32_t i = 0; i < 20; i++) {
    // Lengths run from 0 to 2999, so an empty payload is a legal draw.
    Bytes payload(rng() % 3000);
    for (auto &b : payload) b = (uint8_t)rng();
    Bytes f = Frame(Video(i % 16, i % 4 ? P_PICTURE : I_PICTURE), payload);
    stream.insert(stream.end(), f.begin(), f.end());
    want.emplace_back(i % 16, payload);
  }
  {
    // Single bytes split each start code, header and end code at every possible place.
    Reader r;
    EXPECT_EQ(r.Read(stream, 1), want);
  }
  for (size_t chunk : {3u, 100u, 70000u}) {
    Reader r;
    EXPECT_EQ(r.Read(stream, chunk, &rng), want) << chunk;
    EXPECT_EQ(r.r.bad_frames, 0u);
    EXPECT_EQ(r.r.skipped_bytes, 0u);
  }
}

TEST(NetFrame, DamageIsSkippedUpToTheNextStartCode) {
  Bytes a = Frame(Video(0, I_PICTURE), Bytes(10, 0xA));
  Bytes bad_end = Frame(Video(1, I_PICTURE), Bytes(10, 0xB));
  bad_end.back() = '!';
  Bytes too_long = Frame(Video(2, I_PICTURE), Bytes(10, 0xC));
  // The length is overwritten after building, so only that field is wrong and the reader must
  // refuse it from the header.
  uint32_t huge = PES_MAX_LEN + 1;
  std::memcpy(too_long.data() + 4 + 20, &huge, 4);
  Bytes c = Frame(Video(3, I_PICTURE), Bytes(10, 0xD));
  Bytes stream = {'x', 'Z', 'A', 'y'};  // garbage and a broken start code
  for (const Bytes *f : {&a, &bad_end, &too_long, &c}) stream.insert(stream.end(), f->begin(), f->end());
  Reader r;
  auto got = r.Read(stream, 1);
  // Only the first and last frames survive; the two damaged ones make up bad_frames. The skipped
  // count has just a lower bound, the 4 garbage bytes.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 0u);
  EXPECT_EQ(got[1].first, 3u);
  EXPECT_EQ(r.r.bad_frames, 2u);
  EXPECT_GE(r.r.skipped_bytes, 4u);
}

TEST(NetFrame, PayloadLongerThanTheBufferIsRefused) {
  Reader r(16);
  Bytes stream = Frame(Video(0, I_PICTURE), Bytes(17, 1));
  Bytes ok = Frame(Video(5, I_PICTURE), Bytes(16, 2));
  stream.insert(stream.end(), ok.begin(), ok.end());
  auto got = r.Read(stream, stream.size());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 5u);
  EXPECT_EQ(r.r.bad_frames, 1u);
}

TEST(NetFrame, BuildRefusesWhatDoesNotFit) {
  uint8_t out[40];
  Bytes payload(9);
  // The overhead is 32 bytes, so 9 bytes of payload need 41 and fail, while 8 fill the 40 exactly.
  EXPECT_EQ(NetFrame_Build(out, sizeof out, Video(0, 0), payload.data(), 9), 0u);
  EXPECT_EQ(NetFrame_Build(out, sizeof out, Video(0, 0), payload.data(), 8), 40u);
}

TEST(NetTalk, PacketIsStartCodeHeadOf168AudioBytes) {
  // Only the start code, data type and length are set; the check accepts the packet with its other
  // bytes zero.
  NET_TALK_PACKET t{};
  std::memcpy(t.StartCode, "ZAMP", 4);
  t.Head.data_type = PES_DATA_AUDIO;
  t.Head.len = 168;
  uint8_t b[200];
  std::memcpy(b, &t, sizeof b);
  EXPECT_EQ(NetTalk_Check(b, sizeof b), 1);
  EXPECT_EQ(NetTalk_Check(b, 199), 0);
  b[24] = 169;  // ItemSize at packet offset 24
  EXPECT_EQ(NetTalk_Check(b, sizeof b), 0);
  b[24] = 168;
  b[0] = 'z';
  EXPECT_EQ(NetTalk_Check(b, sizeof b), 0);
}

}  // namespace
