// The PTZ line simulator: its frame decoder on tables of bytes (whole
// frames, split frames, noise, damaged frames), and the line itself driven
// from the recorder's side of the pseudo-terminal: frames with the line's
// format in the event log, the cameras' answers, the board console.
#include "platform/ptzline.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/sim/ptzline_camera.h"
#include "platform/sim/ptzline_decode.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Everything the decoder makes of the bytes, pushed in pieces of `step`:
// "F:<text>" per frame, "N:<count>" per run of noise, "L:<count>" for what
// is left when the line goes quiet.
std::vector<std::string> Decode(const Bytes &in, size_t step = 1000) {
  // A zero-initialised decoder is the empty starting state, so each call decodes on its own and
  // nothing carries over from one table row to the next.
  PtzDecoder d{};
  std::vector<std::string> out;
  // One push can complete several frames or noise runs, so the decoder is asked again until it
  // reports that it needs more bytes. Any result other than a frame is recorded as noise, with n
  // as its length.
  auto drain = [&] {
    for (;;) {
      PtzFrame f;
      uint8_t noise[PTZ_DECODER_BUF];
      size_t n = 0;
      int r = PtzDecoder_Next(&d, &f, noise, &n);
      if (r == PTZ_DECODE_NEED) return;
      out.push_back(r == PTZ_DECODE_FRAME ? "F:" + PtzFrame_Text(f) : "N:" + std::to_string(n));
    }
  };
  // The loop moves on by what the decoder took, not by what was offered, because a push may accept
  // only part of a piece when the buffer is full. Draining after each push makes room for the
  // rest; a push that took nothing would leave the loop at the same place.
  for (size_t at = 0; at < in.size();) {
    size_t piece = std::min(step, in.size() - at);
    size_t taken = PtzDecoder_Push(&d, in.data() + at, piece);
    at += taken;
    drain();
  }
  uint8_t rest[PTZ_DECODER_BUF];
  size_t n = 0;
  if (PtzDecoder_Flush(&d, rest, &n)) out.push_back("L:" + std::to_string(n));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Pelco-D: 0xFF, address, two command bytes, two data bytes, then the sum of bytes 1 to 5 modulo
// 256, here 0x01.
const Bytes kDStop = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
// Pelco-P: the byte after the 0xAF end byte is the XOR of all bytes before it, here A0 ^ 01 ^ AF =
// 0E.
const Bytes kPStop = {0xA0, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0E};
// CS850: byte 3 is the address and byte 7 the body length. The 7 body bytes follow the 0x3A at
// byte 8, and 0x03 (ETX) closes the frame, 17 bytes in all.
const Bytes kCsStop = {0x02, 0x41, 0x44, 0x01, 0x3B, 0x47, 0x43, 0x07, 0x3A,
                       0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x04, 0x03};

// The rows carry valid check bytes, so a new row needs its own worked out. For FF 05 00 08 00 38
// the sum is 05 + 08 + 38 = 45, and the speed 0x38 prints as 56. The sum wraps: for address 255
// and preset 95, FF + 07 + 5F = 165, sent as 65.
TEST(PtzDecoder, FramesOfTheThreeProtocols) {
  struct Case {
    Bytes in;
    std::vector<std::string> out;
  } cases[] = {
      {kDStop, {"F:pelco-d addr 1 stop"}},
      {{0xFF, 0x05, 0x00, 0x08, 0x00, 0x38, 0x45}, {"F:pelco-d addr 5 up@56"}},
      {{0xFF, 0x05, 0x00, 0x0C, 0x05, 0x05, 0x1B}, {"F:pelco-d addr 5 up@5+left@5"}},
      {{0xFF, 0x01, 0x04, 0xC0, 0x00, 0x00, 0xC5}, {"F:pelco-d addr 1 zoom-out+focus-far+iris-close"}},
      {{0xFF, 0x01, 0x03, 0xA0, 0x00, 0x00, 0xA4}, {"F:pelco-d addr 1 zoom-in+iris-open"}},  // near and far cancel
      {{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}, {"F:pelco-d addr 1 focus-near"}},
      {{0xFF, 0x05, 0x98, 0x00, 0x00, 0x00, 0x9D}, {"F:pelco-d addr 5 auto-scan"}},
      {{0xFF, 0x05, 0x10, 0x00, 0x00, 0x00, 0x15}, {"F:pelco-d addr 5 auto-scan-off"}},
      {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x03, 0x0B}, {"F:pelco-d addr 1 goto-preset 3"}},
      {{0xFF, 0x01, 0x00, 0x05, 0x00, 0x07, 0x0D}, {"F:pelco-d addr 1 clear-preset 7"}},
      {{0xFF, 0x03, 0x00, 0x25, 0x00, 0x02, 0x2A}, {"F:pelco-d addr 3 zoom-speed 2"}},
      {{0xFF, 0xFF, 0x00, 0x07, 0x00, 0x5F, 0x65}, {"F:pelco-d addr 255 goto-preset 95"}},
      {{0xFF, 0x01, 0x00, 0x51, 0x00, 0x00, 0x52}, {"F:pelco-d addr 1 query-pan"}},
      {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x00, 0x2C}, {"F:pelco-d addr 1 unknown 0x2B"}},
      {kPStop, {"F:pelco-p addr 1 stop"}},
      {{0xA0, 0x02, 0x00, 0x04, 0x38, 0x00, 0xAF, 0x31}, {"F:pelco-p addr 2 left@56"}},
      {{0xA0, 0x02, 0x52, 0x00, 0x00, 0x00, 0xAF, 0x5F}, {"F:pelco-p addr 2 focus-near"}},
      {{0xA0, 0x02, 0x58, 0x00, 0x00, 0x00, 0xAF, 0x55}, {"F:pelco-p addr 2 iris-close"}},
      {{0xA0, 0x02, 0x70, 0x00, 0x00, 0x00, 0xAF, 0x7D}, {"F:pelco-p addr 2 auto-scan"}},
      {{0xA0, 0x02, 0x00, 0x03, 0x00, 0x1B, 0xAF, 0x15}, {"F:pelco-p addr 2 set-preset 27"}},
      {kCsStop, {"F:cs850 addr 1 stop"}},
      {{0x02, 0x41, 0x44, 0x03, 0x3B, 0x47, 0x43, 0x0F, 0x3A, 0x02, 0x00, 0x02, 0x01, 0x03, 0x02, 0x0C,
        0x3A, 0x02, 0x00, 0x02, 0x02, 0x38, 0x02, 0x00, 0x03},
       {"F:cs850 addr 3 right@56"}},
      {{0x02, 0x41, 0x44, 0x01, 0x3B, 0x47, 0x43, 0x0F, 0x3A, 0x02, 0x00, 0x02, 0x01, 0x09, 0x0F, 0x00,
        0x3A, 0x00, 0x00, 0x02, 0x02, 0x19, 0x05, 0x00, 0x03},
       {"F:cs850 addr 1 goto-preset 255"}},
      {{0x02, 0x41, 0x44, 0x03, 0x3B, 0x47, 0x43, 0x07, 0x3A, 0x02, 0x00, 0x02, 0x02, 0x02, 0x07, 0x00, 0x03},
       {"F:cs850 addr 3 preset-number 27"}},
      {{0x02, 0x41, 0x44, 0x03, 0x3B, 0x47, 0x43, 0x07, 0x3A, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x03},
       {"F:cs850 addr 3 unknown 0x00"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Decode(c.in), c.out) << PtzFrame_Hex(c.in.data(), c.in.size());
    // Fed one byte at a time, the decoder has to wait on every prefix of a frame; giving up on one
    // early would add a noise entry and fail the comparison.
    EXPECT_EQ(Decode(c.in, 1), c.out) << "byte by byte: " << PtzFrame_Hex(c.in.data(), c.in.size());
  }
}

// Each damaged frame differs from a good one in a single byte and is expected to go as one run of
// its full length, without taking bytes from the frame behind it. In the cut Pelco-P row, the 0xFF
// of the next frame stands where 0xAF is due, so only the 6 bytes before it are noise. The 200
// noise bytes come out as 3 x 64 + 8.
TEST(PtzDecoder, NoiseAndDamagedFramesAreDroppedAndTheNextFrameFound) {
  Bytes bad_sum = kDStop;
  bad_sum[6] ^= 0x01;
  Bytes bad_end = kPStop;
  bad_end[6] = 0xAE;
  Bytes cs_no_etx = kCsStop;
  cs_no_etx.back() = 0x04;
  Bytes cs_bad_len = kCsStop;
  cs_bad_len[7] = 0x08;
  struct Case {
    const char *what;
    Bytes in;
    std::vector<std::string> out;
  } cases[] = {
      {"noise first", Cat({{0x11, 0x22, 0x33}, kDStop}), {"N:3", "F:pelco-d addr 1 stop"}},
      {"wrong sum", Cat({bad_sum, kPStop}), {"N:7", "F:pelco-p addr 1 stop"}},
      {"Pelco-P without its end byte", Cat({bad_end, kDStop}), {"N:8", "F:pelco-d addr 1 stop"}},
      {"CS850 without ETX", Cat({cs_no_etx, kDStop}), {"N:17", "F:pelco-d addr 1 stop"}},
      {"CS850 body length 8", Cat({cs_bad_len, kCsStop}), {"N:17", "F:cs850 addr 1 stop"}},
      {"cut frame, line quiet", Bytes(kDStop.begin(), kDStop.begin() + 4), {"L:4"}},
      {"cut frame then a whole one", Cat({Bytes(kPStop.begin(), kPStop.begin() + 6), kDStop}),
       {"N:6", "F:pelco-d addr 1 stop"}},
      {"three back to back", Cat({kCsStop, kPStop, kDStop}),
       {"F:cs850 addr 1 stop", "F:pelco-p addr 1 stop", "F:pelco-d addr 1 stop"}},
      {"a buffer of noise", Bytes(200, 0x55), {"N:64", "N:64", "N:64", "N:8"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Decode(c.in), c.out) << c.what;
    // Noise may be reported in other run lengths when bytes trickle in, so only the number of
    // frames is compared with the table here.
    std::vector<std::string> slow = Decode(c.in, 1);
    size_t frames = 0, slow_frames = 0;
    for (const auto &s : c.out) frames += s[0] == 'F';
    for (const auto &s : slow) slow_frames += s[0] == 'F';
    EXPECT_EQ(slow_frames, frames) << c.what << " byte by byte";
  }
}

// The steps build on each other: camera state lasts from one frame to the next, and time is passed
// in as milliseconds, so positions are exact and nothing waits. Moving or reordering a step
// changes the positions expected after it.
TEST(PtzCameras, PresetsQueriesAndTheCs850StoreSequence) {
  PtzCams_Reset();
  // Decodes one whole frame with a fresh decoder and hands it to the cameras at the given time.
  // The check is an EXPECT because a fatal ASSERT returns void and cannot be used in a lambda that
  // returns a value.
  auto apply = [](const Bytes &b, int64_t at) {
    PtzDecoder d{};
    PtzDecoder_Push(&d, b.data(), b.size());
    PtzFrame f;
    uint8_t noise[PTZ_DECODER_BUF];
    size_t n = 0;
    EXPECT_EQ(PtzDecoder_Next(&d, &f, noise, &n), PTZ_DECODE_FRAME);
    PtzCamResult r;
    PtzCams_Apply(f, at, &r);
    return r;
  };
  // Pelco-D: right at 0x3F (63 degrees a second) for 2 s, stop, query.
  apply({0xFF, 0x01, 0x00, 0x02, 0x3F, 0x00, 0x42}, 1000);
  apply(kDStop, 3000);
  // 63 degrees a second for 2 s is 126.00 degrees, or 12600 = 0x3138, which the answer carries as
  // 31 38. Its last byte is the sum 01 + 59 + 31 + 38 = C3.
  PtzCamResult q = apply({0xFF, 0x01, 0x00, 0x51, 0x00, 0x00, 0x52}, 3000);
  ASSERT_EQ(q.answer_len, 7u);
  EXPECT_EQ(PtzFrame_Hex(q.answer, q.answer_len), "FF 01 00 59 31 38 C3");  // 12600 hundredths
  EXPECT_EQ(apply({0xFF, 0x01, 0x00, 0x03, 0x00, 0x03, 0x07}, 3000).note, "preset 3 stored");
  apply({0xFF, 0x01, 0x00, 0x04, 0x3F, 0x00, 0x44}, 3000);  // left for 1 s
  apply(kDStop, 4000);
  PtzCameraState s;
  ASSERT_EQ(PtzCams_Get(1, 4000, &s), 1);
  // One second to the left at the same speed takes 6300 off the 12600 where preset 3 was stored.
  EXPECT_EQ(s.pan, 6300);
  // Going to a preset takes no simulated time: the pan read at the same 4000 ms is already back at
  // 12600.
  EXPECT_EQ(apply({0xFF, 0x01, 0x00, 0x07, 0x00, 0x03, 0x0B}, 4000).note, "at preset 3");
  ASSERT_EQ(PtzCams_Get(1, 4000, &s), 1);
  EXPECT_EQ(s.pan, 12600);
  EXPECT_EQ(apply({0xFF, 0x01, 0x00, 0x07, 0x00, 0x04, 0x0C}, 4000).note, "preset 4 not stored");
  // Preset 95 (0x5F) opens the camera's menu, so it is not answered as a preset that was never
  // stored.
  EXPECT_EQ(apply({0xFF, 0x01, 0x00, 0x07, 0x00, 0x5F, 0x67}, 4000).note, "menu shown");
  // CS850: number before arming is ignored; arm, number, store.
  const Bytes head = {0x02, 0x41, 0x44, 0x03, 0x3B, 0x47, 0x43, 0x07, 0x3A};
  const Bytes arm = Cat({head, {0x02, 0x00, 0x02, 0x01, 0x05, 0x04, 0x00, 0x03}});
  // The number is sent as tens and units: 02 07 is 27. The tens byte can pass 9, as in the decoder
  // table, where 19 05 is 25 x 10 + 5 = 255.
  const Bytes number = Cat({head, {0x02, 0x00, 0x02, 0x02, 0x02, 0x07, 0x00, 0x03}});
  const Bytes store = Cat({head, {0x02, 0x00, 0x02, 0x01, 0x01, 0x05, 0x02, 0x03}});
  apply(number, 5000);
  EXPECT_EQ(apply(store, 5000).note, "store without an armed preset ignored");
  apply(arm, 5000);
  apply(number, 5000);
  EXPECT_EQ(apply(store, 5000).note, "preset 27 stored");
  ASSERT_EQ(PtzCams_Get(3, 5000, &s), 1);
  // Only 27 is listed: the unarmed attempt left nothing behind, and preset 3 belongs to camera 1.
  EXPECT_EQ(s.presets, std::vector<int>{27});
  EXPECT_EQ(PtzCams_Get(77, 5000, &s), 0);
}

// The port under a root, driven as the recorder drives it.
class PtzLinePort : public ::testing::Test {
 protected:
  // The root comes first and the simulator must be running before the port is opened. O_NONBLOCK
  // matters to the tests that poll for an answer: a read on a silent line has to return instead of
  // hanging.
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(PtzLine_StartSimulator(), 1);
    fd = Dev_Open("/dev/ttyAMA1", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
  }
  // GoogleTest calls this even when SetUp stopped at a failed assertion, so the port may not have
  // been opened.
  void TearDown() override {
    if (fd >= 0) Dev_Close(fd);
    PtzLine_Stop();
  }
  // The zeroed structure leaves echo, line editing and byte translation off, so frame bytes pass
  // unchanged. `extra` adds only parity and stop bits to the fixed 8 data bits; PARENB without
  // PARODD means even parity.
  void Set(speed_t speed, tcflag_t extra) {
    struct termios t{};
    t.c_cflag = CREAD | CLOCAL | CS8 | extra;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    ASSERT_EQ(Dev_SetSerial(fd, &t), 0);
  }
  void Write(const Bytes &b) { ASSERT_EQ(Dev_Write(fd, b.data(), b.size()), (ssize_t)b.size()); }
  // Waits up to 3 s for a log line containing `part` and returns the newest match, or an empty
  // string on timeout. `part` must be specific enough not to match a line logged earlier in the
  // test.
  std::string Line(const std::string &part) {
    std::string found;
    WaitFor([&] {
      for (const auto &l : Event_ReadLines("ptz")) {
        if (l.find(part) != std::string::npos) found = l;
      }
      return !found.empty();
    }, 3000);
    return found;
  }
  TempRoot root;
  int fd = -1;
};

TEST_F(PtzLinePort, FramesAreLoggedWithTheLineFormatAndQueriesAnswered) {
  Set(B4800, PARENB | CSTOPB);
  Write(kPStop);
  EXPECT_EQ(Line("A0 01"), "frame 4800 8E2 pelco-p addr 1 stop [A0 01 00 00 00 00 AF 0E]");
  Set(B2400, 0);
  Write({0xFF, 0x07, 0x00, 0x55, 0x00, 0x00, 0x5C});
  EXPECT_EQ(Line("query-zoom"), "frame 2400 8N1 pelco-d addr 7 query-zoom [FF 07 00 55 00 00 5C]");
  Bytes answer;
  // The answer may arrive in several pieces, so reads are gathered until the 7 bytes of a Pelco-D
  // frame are there.
  ASSERT_TRUE(WaitFor([&] {
    uint8_t b[16];
    ssize_t n = Dev_Read(fd, b, sizeof b);
    if (n > 0) answer.insert(answer.end(), b, b + n);
    return answer.size() >= 7;
  }, kWaitContentMs));
  EXPECT_EQ(PtzFrame_Hex(answer.data(), answer.size()), "FF 07 00 5D 00 00 64");  // zoom wide
  // A frame cut short on a quiet line is dropped, the next one still read.
  Write({0xFF, 0x07, 0x00});
  // Waiting for the drop to be logged also keeps the next write apart; sent at once, its bytes
  // would run on from the cut frame.
  EXPECT_EQ(Line("drop 3"), "drop 3 bytes of an incomplete frame (2400 8N1) [FF 07 00]");
  Write(kDStop);
  EXPECT_NE(Line("pelco-d addr 1 stop"), "");
  // The two frames before the cut one and the one after it count; the cut one adds only to the
  // dropped bytes.
  EXPECT_EQ(PtzLine_FrameCount(), 3u);
  EXPECT_EQ(PtzLine_DroppedBytes(), 3u);
}

// Frames sent back to back, the line set up anew for each: every frame is
// logged with the setting it was sent under, however late the simulator
// reads it (a busy machine may let it read several at once, after the line
// was set up for the next).
TEST_F(PtzLinePort, EachFrameKeepsTheSettingItWasSentUnder) {
  struct Setting {
    speed_t speed;
    tcflag_t extra;
    const char *format;
  } settings[] = {
      {B2400, 0, "2400 8N1"},
      {B4800, PARENB, "4800 8E1"},
      {B9600, CSTOPB, "9600 8N2"},
      {B1200, PARENB | CSTOPB, "1200 8E2"},
  };
  constexpr int kRounds = 4;
  std::vector<std::string> want;
  for (int r = 0; r < kRounds; r++) {
    for (const Setting &s : settings) {
      // Addresses run from 1 to 16, so each frame can be told apart in the log. With the other
      // bytes zero, the address is also the checksum.
      const uint8_t address = (uint8_t)(1 + want.size());
      Set(s.speed, s.extra);
      Write({0xFF, address, 0x00, 0x00, 0x00, 0x00, address});
      want.push_back(std::string("frame ") + s.format + " pelco-d addr " + std::to_string(address) + " stop");
    }
  }
  ASSERT_TRUE(WaitFor([&] { return PtzLine_FrameCount() == want.size(); }, kWaitContentMs));
  std::vector<std::string> got;
  for (const auto &l : Event_ReadLines("ptz")) {
    // Keeps only lines that start with "frame " and cuts off the hex dump, leaving the text built
    // in `want`. Comparing the whole lists checks the order as well.
    if (l.rfind("frame ", 0) == 0) got.push_back(l.substr(0, l.find(" [")));
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(PtzLine_DroppedBytes(), 0u);
}

TEST_F(PtzLinePort, BoardConsoleShowsFramesAndCameras) {
  Set(B9600, 0);
  // The preset is stored before the camera starts to move down, so its tilt is 0.00 however long
  // the test takes, while the live tilt keeps changing and is not checked.
  Write({0xFF, 0x02, 0x00, 0x03, 0x00, 0x05, 0x0A});
  Write({0xFF, 0x02, 0x00, 0x10, 0x00, 0x20, 0x32});
  // Both frames must have been read before the console is asked, as the rows below count on them.
  ASSERT_TRUE(WaitFor([] { return PtzLine_FrameCount() == 2; }, kWaitContentMs));
  // The rows run in order on shared state: "ptz reset" has to stay after the rows that need camera
  // 2, and the last "ptz" shows its effect. A valid address that was never used still succeeds
  // with a message, while 256 is out of range and gets the usage text.
  struct Case {
    const char *line;
    int ok;
    const char *contains;
  } cases[] = {
      {"ptz", 1, "line /dev/ttyAMA1 last set 9600 8N1 frames 2 dropped 0\ncamera 2 pelco-d pan 0.00"},
      {"ptz status", 1, "moving down menu off presets 5 frames 2"},
      {"ptz frames 1", 1, "frame 9600 8N1 pelco-d addr 2 down@32 [FF 02 00 10 00 20 32]\n"},
      {"ptz camera 2", 1, "  preset 5: pan 0.00 tilt 0.00 zoom 0 focus 500 iris 500\n"},
      {"ptz camera 3", 1, "camera 3 has not been addressed"},
      {"ptz camera 256", 0, "usage"},
      {"ptz frames 0", 0, "usage"},
      {"ptz fly", 0, "usage"},
      {"ptz reset", 1, "forgotten"},
      {"ptz", 1, "no camera has been addressed"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> words;
    std::string w;
    // The added space ends the last word, so it is pushed like the others.
    for (char ch : std::string(c.line) + " ") {
      if (ch == ' ') {
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += ch;
      }
    }
    std::string out;
    EXPECT_EQ(PtzLine_Command(words, out), c.ok) << c.line << ": " << out;
    EXPECT_NE(out.find(c.contains), std::string::npos) << c.line << ": " << out;
  }
}

}  // namespace
