// PTZ control through the real PTZ line: PTZ_control builds the frames of the
// channel's protocol, writes them on the pseudo-terminal under the root, and
// the camera simulator on the far side decodes them. Frames are checked as
// the simulator saw them (golden bytes with their checksums), with the
// line's speed and format, and the simulated cameras must follow.
#include "recorder/alarm/ptz.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/devinfo.h"
#include "common/dvrsetup.h"
#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/ptzline.h"
#include "platform/root.h"
#include "recorder/alarm/ptz_driver.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"

namespace {

// The sentinel is a stop to a camera that no test case addresses, so its frame FF 63 00 00 00 00
// 63 cannot be mistaken for one under test. A test that configures channel 16 or address 0x63 for
// itself would break Through.
constexpr uint32_t kSentinelChannel = 16;  // marks the end of what a call sent
constexpr uint32_t kSentinelAddress = 0x63;
constexpr int kShortPauseMs = 2;           // frames are told apart by their bytes, not by pauses

// What Through gathers from one call. An entry is added to frames and formats together, so the
// same index in both speaks of the same frame; both stay empty when the call sent nothing.
struct Seen {
  int result = -1;
  std::vector<std::string> frames;   // "FF 01 00 ..." as decoded
  std::vector<std::string> formats;  // "2400 8N1"
  std::string out;                   // what the call printed
};

// Each test gets its own root directory, state, setup and running simulator. Tests set a channel
// up with Camera, then go through Send or Through, which come back only once the simulator has
// logged everything up to the sentinel, so frames and camera states can be checked right after
// without a further wait.
class PtzLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the pseudo-terminal lies under the root, the state must be allocated
    // before its DevInfo is written, and Camera writes through gp_setup_param, so the sentinel's
    // channel is configured last.
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    gp_state_thread->state_main.DevInfo.VideoInNum = DEVINFO_VIDEO_IN_NUM;
    gp_setup_param = Test_FreshSetup();
    ASSERT_EQ(PtzLine_StartSimulator(), 1);
    PTZ_SetPauseLimitMs(kShortPauseMs);
    Camera(kSentinelChannel, PTZ_PROTOCOL_PELCO_D, kSentinelAddress, 9600);
  }
  void TearDown() override {
    PTZ_SetPauseLimitMs(-1);
    PtzLine_Stop();
    gp_setup_param = nullptr;
  }
  // Channels count from 1 and the Camera array from 0, so channel 4 is Camera[3]. Nothing checks
  // the range here: a channel outside 1 to 16 would write outside the settings. Speeds left out
  // are set to 0, so nothing carries over from an earlier call for the same channel.
  static void Camera(uint32_t channel, uint32_t protocol, uint32_t address, uint32_t baud, uint8_t speed = 0,
                     uint8_t lens_speed = 0) {
    CAMERA_SETUP &c = gp_setup_param->Camera[channel - 1];
    c.PTZProtocol = protocol;
    c.PTZAddress = address;
    c.BaudRate = baud;
    c.PanTiltSpeed = speed;
    c.ZoomFocusSpeed = lens_speed;
  }
  // "frame ..." lines of the simulator so far.
  static std::vector<std::string> FrameLines() {
    std::vector<std::string> out;
    for (const auto &l : Event_ReadLines("ptz")) {
      // rfind with position 0 only matches at the start of the line. Drop lines are gathered
      // beside the frames so that lost bytes make Through fail instead of passing unseen.
      if (l.rfind("frame ", 0) == 0 || l.rfind("drop ", 0) == 0) out.push_back(l);
    }
    return out;
  }
  // Runs a call, then a stop to the sentinel camera at the same speed, and
  // gives back the frames the simulator decoded in between.
  static Seen Through(uint32_t channel, const std::function<int()> &call) {
    // Taken before the call: the log grows through the whole test, and only lines from this index
    // on belong to this call.
    const size_t before = FrameLines().size();
    // The range test keeps channels such as 0, 17 and 2^32-1, which the refusal test passes on
    // purpose, from indexing outside the settings; the sentinel then keeps the speed it had.
    if (channel >= 1 && channel <= 16) gp_setup_param->Camera[kSentinelChannel - 1].BaudRate =
        gp_setup_param->Camera[channel - 1].BaudRate;
    Seen s;
    // Only the call itself is captured. The sentinel's stop comes after the capture has ended, so
    // its output never gets into s.out.
    testing::internal::CaptureStdout();
    s.result = call();
    s.out = testing::internal::GetCapturedStdout();
    (void)PTZ_control(kSentinelChannel, PTZ_CMD_STOP, 0);
    std::vector<std::string> lines;
    const std::string sentinel = "[FF 63 00 00 00 00 63]";
    // The line count is needed as well as the text: before the call the last line is usually the
    // previous call's sentinel, which would end the wait at once. With 4 lines before, at least a
    // fifth must have come and the last must be the sentinel.
    EXPECT_TRUE(WaitFor([&] {
      lines = FrameLines();
      return lines.size() > before && lines.back().find(sentinel) != std::string::npos;
    }, kWaitContentMs)) << "the sentinel frame never arrived";
    // Stops one short of the end to leave the sentinel out. After a refused call the log holds
    // just before + 1 lines, so the loop body does not run and frames stays empty, which proves
    // silence without waiting for a timeout.
    for (size_t i = before; i + 1 < lines.size(); i++) {
      const std::string &l = lines[i];
      size_t open = l.find('['), close = l.find(']');
      // A drop line fails the test here, but the loop goes on, so the frames around it still show
      // in the failure output.
      EXPECT_EQ(l.rfind("frame ", 0), 0u) << l;
      if (open == std::string::npos || close == std::string::npos) continue;
      s.frames.push_back(l.substr(open + 1, close - open - 1));
      // "frame 2400 8N1 pelco-d ..."
      size_t sp = l.find(' ', 6);
      // Cuts out speed and format: in "frame 2400 8N1 pelco-d" the text starts at 6, sp is 10 and
      // the next space is at 14, so 8 characters are taken, "2400 8N1".
      s.formats.push_back(l.substr(6, l.find(' ', sp + 1) - 6));
    }
    return s;
  }
  static Seen Send(uint32_t channel, uint32_t command, uint32_t param = 0) {
    return Through(channel, [=] { return PTZ_control(channel, command, param); });
  }

  // GoogleTest builds a new fixture object for every test, so no test sees another's log lines.
  // The member is destroyed only after TearDown has stopped the line.
  TempRoot root;
};

using Frames = std::vector<std::string>;

// Every command of each protocol with speed index 9 (pan-tilt byte 0x38,
// diagonal 0x05, lens 0x02) and preset 27: the frames the camera receives.
struct Golden {
  // The raw command number rather than its PTZ_CMD name, so the table also pins the numbering that
  // callers rely on.
  uint32_t command;
  Frames frames;  // empty: the protocol has no frame for it
};

// The last byte is the sum of the bytes after FF, modulo 256: for command 2, 05 + 08 + 38 = 45 in
// hex. Preset 27 shows as 1B, and the diagonals carry their speed in both the pan and the tilt
// byte.
const Golden kPelcoD[] = {  // address 5
    {1, {"FF 05 00 00 00 00 05"}},  {2, {"FF 05 00 08 00 38 45"}},  {3, {"FF 05 00 10 00 38 4D"}},
    {4, {"FF 05 00 04 38 00 41"}},  {5, {"FF 05 00 02 38 00 3F"}},  {6, {"FF 05 00 20 00 00 25"}},
    {7, {"FF 05 00 40 00 00 45"}},  {8, {"FF 05 01 00 00 00 06"}},  {9, {"FF 05 00 80 00 00 85"}},
    {10, {"FF 05 00 03 00 1B 23"}}, {11, {"FF 05 00 07 00 1B 27"}}, {12, {"FF 05 00 05 00 1B 25"}},
    {13, {"FF 05 02 00 00 00 07"}}, {14, {"FF 05 04 00 00 00 09"}}, {15, {"FF 05 00 29 00 00 2E"}},
    {16, {"FF 05 98 00 00 00 9D"}}, {17, {"FF 05 00 0C 05 05 1B"}}, {18, {"FF 05 00 0A 05 05 19"}},
    {19, {"FF 05 00 14 05 05 23"}}, {20, {"FF 05 00 12 05 05 21"}}, {21, {"FF 05 00 25 00 02 2C"}},
    {22, {"FF 05 00 27 00 02 2E"}}, {23, {"FF 05 00 07 00 5F 6B"}}, {24, {}},
};
// The last byte is the exclusive or of all bytes before it, the closing AF included: for command
// 2, A0 ^ 02 ^ 08 ^ 38 ^ AF = 3D. Where Pelco-D has frames for commands 15 and 21 to 23, this
// protocol has none.
const Golden kPelcoP[] = {  // address 2
    {1, {"A0 02 00 00 00 00 AF 0D"}},  {2, {"A0 02 00 08 00 38 AF 3D"}},  {3, {"A0 02 00 10 00 38 AF 25"}},
    {4, {"A0 02 00 04 38 00 AF 31"}},  {5, {"A0 02 00 02 38 00 AF 37"}},  {6, {"A0 02 00 20 00 00 AF 2D"}},
    {7, {"A0 02 00 40 00 00 AF 4D"}},  {8, {"A0 02 52 00 00 00 AF 5F"}},  {9, {"A0 02 51 00 00 00 AF 5C"}},
    {10, {"A0 02 00 03 00 1B AF 15"}}, {11, {"A0 02 00 07 00 1B AF 11"}}, {12, {"A0 02 00 05 00 1B AF 13"}},
    {13, {"A0 02 54 00 00 00 AF 59"}}, {14, {"A0 02 58 00 00 00 AF 55"}}, {15, {}},
    {16, {"A0 02 70 00 00 00 AF 7D"}}, {17, {"A0 02 00 0C 05 05 AF 01"}}, {18, {"A0 02 00 0A 05 05 AF 07"}},
    {19, {"A0 02 00 14 05 05 AF 19"}}, {20, {"A0 02 00 12 05 05 AF 1F"}}, {21, {}}, {22, {}}, {23, {}}, {24, {}},
};
// The head shared by the frames of this table; its fourth byte is the camera's address, 03 here,
// so the macro fits no other address.
#define CS "02 41 44 03 3B 47 43 "
// A preset travels as two numbers, tens and units: 27 is sent as 02 07. Command 10 is the one
// entry that takes several frames, and the three must arrive in this order.
const Golden kCs850[] = {  // address 3
    {1, {CS "07 3A 00 00 02 01 00 00 04 03"}},
    {2, {CS "0F 3A 02 00 02 01 03 02 0A 3A 02 00 02 02 00 38 00 03"}},
    {3, {CS "0F 3A 02 00 02 01 03 02 0E 3A 02 00 02 02 00 38 00 03"}},
    {4, {CS "0F 3A 02 00 02 01 03 02 08 3A 02 00 02 02 38 00 00 03"}},
    {5, {CS "0F 3A 02 00 02 01 03 02 0C 3A 02 00 02 02 38 02 00 03"}},
    {6, {CS "07 3A 02 00 02 01 02 02 0C 03"}},
    {7, {CS "07 3A 02 00 02 01 02 02 08 03"}},
    {8, {CS "07 3A 02 00 02 01 02 02 0E 03"}},
    {9, {CS "07 3A 02 00 02 01 02 02 0A 03"}},
    {10, {CS "07 3A 02 00 02 01 05 04 00 03", CS "07 3A 02 00 02 02 02 07 00 03", CS "07 3A 02 00 02 01 01 05 02 03"}},
    {11, {CS "0F 3A 02 00 02 01 09 0F 00 3A 00 00 02 02 02 07 00 03"}},
    {12, {}},
    {13, {CS "07 3A 00 00 02 01 00 00 02 03"}},
    {14, {CS "07 3A 00 00 02 01 00 00 03 03"}},
    {15, {}},
    {16, {CS "07 3A 02 00 02 01 03 00 00 03"}},
    {17, {}}, {18, {}}, {19, {}}, {20, {}}, {21, {}}, {22, {}},
    {23, {CS "07 3A 00 00 02 01 09 04 00 03"}},
    {24, {}},
};
#undef CS

struct ProtocolCase {
  const char *name;
  uint32_t protocol, address, baud;
  // The tables differ in type only by length, so each is passed as a pointer to its first entry
  // with its count beside it.
  const Golden *table;
  size_t count;
  const char *format;
};

TEST_F(PtzLineTest, EveryCommandOfEachProtocolGivesItsGoldenFrames) {
  const ProtocolCase cases[] = {
      {"Pelco-D", PTZ_PROTOCOL_PELCO_D, 5, 2400, kPelcoD, std::size(kPelcoD), "2400 8N1"},
      {"Pelco-P", PTZ_PROTOCOL_PELCO_P, 2, 4800, kPelcoP, std::size(kPelcoP), "4800 8N1"},
      {"CS850", PTZ_PROTOCOL_CS850, 3, 9600, kCs850, std::size(kCs850), "9600 8N1"},
  };
  for (const ProtocolCase &p : cases) {
    // One channel serves all three protocols in turn, so the test also covers a channel whose
    // protocol, address and speed change between commands.
    Camera(1, p.protocol, p.address, p.baud, 9, 9);
    for (size_t i = 0; i < p.count; i++) {
      const Golden &g = p.table[i];
      Seen s = Send(1, g.command, 27);
      // The result is 1 even for commands the protocol has no frame for; the frames, not the
      // result, tell whether something was sent.
      EXPECT_EQ(s.result, 1) << p.name << " command " << g.command;
      EXPECT_EQ(s.frames, g.frames) << p.name << " command " << g.command;
      for (const auto &f : s.formats) EXPECT_EQ(f, p.format) << p.name << " command " << g.command;
      // A command the protocol lacks must pass silently. The "Wrong function" message belongs to
      // commands and protocols that are unknown altogether, as the refusal test shows.
      EXPECT_EQ(s.out.find("Wrong function"), std::string::npos) << p.name << " " << g.command;
    }
  }
  // Counted over the whole run, so stray bytes between frames are caught too, not just wrong
  // frames.
  EXPECT_EQ(PtzLine_DroppedBytes(), 0u);
}

// Single frames at other addresses, speeds and parameters than the golden tables use, chosen at
// the edges: speed 0, a checksum past 255, and a preset wider than its byte (300 is 0x12C, so 2C
// is sent).
TEST_F(PtzLineTest, FramesOfTheProtocolDefinitionsExamples) {
  struct Case {
    uint32_t protocol, address, baud;
    uint8_t speed, lens;
    uint32_t command, param;
    const char *frame;
  } cases[] = {
      {PTZ_PROTOCOL_PELCO_D, 1, 2400, 0, 0, PTZ_CMD_STOP, 0, "FF 01 00 00 00 00 01"},
      {PTZ_PROTOCOL_PELCO_D, 2, 2400, 0, 0, PTZ_CMD_PAN_RIGHT, 0, "FF 02 00 02 00 00 04"},
      {PTZ_PROTOCOL_PELCO_D, 1, 2400, 0, 0, PTZ_CMD_GOTO_PRESET, 3, "FF 01 00 07 00 03 0B"},
      {PTZ_PROTOCOL_PELCO_D, 255, 2400, 0, 0, PTZ_CMD_OSD_MENU, 0, "FF FF 00 07 00 5F 65"},  // sum wraps
      {PTZ_PROTOCOL_PELCO_D, 3, 2400, 0, 9, PTZ_CMD_ZOOM_SPEED, 0, "FF 03 00 25 00 02 2A"},
      {PTZ_PROTOCOL_PELCO_D, 1, 2400, 9, 9, PTZ_CMD_ZOOM_IN, 0, "FF 01 00 20 00 00 21"},  // no speed
      {PTZ_PROTOCOL_PELCO_D, 1, 2400, 4, 9, PTZ_CMD_TILT_UP, 0, "FF 01 00 08 00 19 22"},  // pan-tilt speed 4 -> 25
      {PTZ_PROTOCOL_PELCO_D, 1, 2400, 0, 0, PTZ_CMD_GOTO_PRESET, 300, "FF 01 00 07 00 2C 34"},  // low byte
      {PTZ_PROTOCOL_PELCO_P, 1, 4800, 0, 0, PTZ_CMD_STOP, 0, "A0 01 00 00 00 00 AF 0E"},
      {PTZ_PROTOCOL_PELCO_P, 1, 4800, 0, 0, PTZ_CMD_GOTO_PRESET, 3, "A0 01 00 07 00 03 AF 0A"},
      {PTZ_PROTOCOL_CS850, 1, 9600, 0, 0, PTZ_CMD_STOP, 0,
       "02 41 44 01 3B 47 43 07 3A 00 00 02 01 00 00 04 03"},
      {PTZ_PROTOCOL_CS850, 1, 9600, 0, 0, PTZ_CMD_GOTO_PRESET, 255,
       "02 41 44 01 3B 47 43 0F 3A 02 00 02 01 09 0F 00 3A 00 00 02 02 19 05 00 03"},  // digits 25 and 5
  };
  for (const Case &c : cases) {
    Camera(2, c.protocol, c.address, c.baud, c.speed, c.lens);
    Seen s = Send(2, c.command, c.param);
    // Compares the whole list, so a second frame after the right one fails as well.
    EXPECT_EQ(s.frames, Frames{c.frame}) << c.frame;
  }
}

// Commands that reach the camera only with what the caller gave them: the
// clear-preset code carries its preset and the diagonals the set speed.
TEST_F(PtzLineTest, ClearPresetCarriesItsPresetAndDiagonalsTheSetSpeed) {
  // Lens speed is left at 0 and only the pan-tilt speed is 5, so the 03 in both diagonal frames
  // can only come from the pan-tilt setting.
  Camera(3, PTZ_PROTOCOL_PELCO_D, 1, 2400, 5);
  EXPECT_EQ(Send(3, PTZ_CMD_CLEAR_PRESET, 7).frames, Frames{"FF 01 00 05 00 07 0D"});
  EXPECT_EQ(Send(3, PTZ_CMD_UP_RIGHT).frames, Frames{"FF 01 00 0A 03 03 11"});  // 5 * 63 / 100 = 3
  Camera(3, PTZ_PROTOCOL_PELCO_P, 1, 4800, 5);
  EXPECT_EQ(Send(3, PTZ_CMD_CLEAR_PRESET, 7).frames, Frames{"A0 01 00 05 00 07 AF 0C"});
  EXPECT_EQ(Send(3, PTZ_CMD_DOWN_LEFT).frames, Frames{"A0 01 00 14 03 03 AF 1A"});
}

TEST_F(PtzLineTest, RefusedChannelsProtocolsAndCommandsSendNothing) {
  Camera(1, PTZ_PROTOCOL_PELCO_D, 1, 2400);
  Camera(2, PTZ_PROTOCOL_NONE, 2, 2400);
  Camera(3, 1, 3, 2400);           // a protocol without a driver
  Camera(4, 12, 4, 2400);          // beyond the table
  Camera(5, 0x10003, 5, 2400);     // low 16 bits would read as Pelco-D
  Camera(6, PTZ_PROTOCOL_PELCO_P, 6, 4800);
  Camera(7, PTZ_PROTOCOL_CS850, 7, 9600);
  struct Case {
    const char *what;
    uint32_t channel, command;
    // A result of 1 does not mean a frame went out: a protocol without a driver and an unknown
    // command both return 1, while a bad channel or a protocol number outside the table returns 0.
    int result;
    const char *printed;  // null: nothing of the refusal printed
  } cases[] = {
      {"command 0", 1, PTZ_CMD_NONE, 1, nullptr},
      {"channel 0", 0, PTZ_CMD_TILT_UP, 0, "PTZ_control->invalid channel:0\n"},
      {"channel 17", 17, PTZ_CMD_TILT_UP, 0, "PTZ_control->invalid channel:17\n"},
      {"channel 2^32-1", 0xFFFFFFFFu, PTZ_CMD_TILT_UP, 0, "PTZ_control->invalid channel:-1\n"},
      {"protocol 0", 2, PTZ_CMD_TILT_UP, 0, nullptr},
      {"protocol 1", 3, PTZ_CMD_TILT_UP, 1, "GetProtocol_ptz_server,1343:Wrong function!\n"},
      {"protocol 12", 4, PTZ_CMD_TILT_UP, 0, nullptr},
      {"protocol 0x10003", 5, PTZ_CMD_TILT_UP, 0, nullptr},
      {"command 25", 1, 25, 1, "GetProtocol_ptz_server,1343:Wrong function!\n"},
      {"command 65537 (not a stop)", 1, 65537, 1, "GetProtocol_ptz_server,1343:Wrong function!\n"},
      {"command 24 on Pelco-D", 1, PTZ_CMD_24, 1, nullptr},
      {"menu on Pelco-P", 6, PTZ_CMD_OSD_MENU, 1, nullptr},
      {"zoom speed on CS850", 7, PTZ_CMD_ZOOM_SPEED, 1, "CS850:ZoomSpeed\n"},
  };
  for (const Case &c : cases) {
    Seen s = Send(c.channel, c.command, 5);
    EXPECT_EQ(s.result, c.result) << c.what;
    EXPECT_TRUE(s.frames.empty()) << c.what << ": " << (s.frames.empty() ? "" : s.frames[0]);
    if (c.printed) EXPECT_NE(s.out.find(c.printed), std::string::npos) << c.what << ": " << s.out;
    else EXPECT_EQ(s.out.find("Wrong function"), std::string::npos) << c.what << ": " << s.out;
  }
  // The Pelco-P registration emptied the table a Pelco-D command filled.
  Seen d = Send(1, PTZ_CMD_OSD_MENU);
  // Must hold for the next check to mean anything: it shows the Pelco-D menu command was really
  // filled in just before channel 6 asks for the same command on Pelco-P.
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_TRUE(Send(6, PTZ_CMD_OSD_MENU).frames.empty());
}

TEST_F(PtzLineTest, SpeedsComeFromTheChannelSettingsAndTheSpeedSetter) {
  Camera(4, PTZ_PROTOCOL_PELCO_D, 4, 2400, 1, 1);
  // One call sets both the pan-tilt and the lens speed of the channel. The accepted range ends at
  // 9; a refused speed or channel leaves the stored values as they were, which the last check
  // confirms.
  EXPECT_EQ(PTZ_SetSpeed(4, 9), 1);
  EXPECT_EQ(gp_setup_param->Camera[3].PanTiltSpeed, 9);
  EXPECT_EQ(gp_setup_param->Camera[3].ZoomFocusSpeed, 9);
  EXPECT_EQ(Send(4, PTZ_CMD_PAN_LEFT).frames, Frames{"FF 04 00 04 38 00 40"});
  EXPECT_EQ(Send(4, PTZ_CMD_FOCUS_SPEED).frames, Frames{"FF 04 00 27 00 02 2D"});
  EXPECT_EQ(PTZ_SetSpeed(4, 10), 0);
  EXPECT_EQ(PTZ_SetSpeed(0, 1), 0);
  EXPECT_EQ(PTZ_SetSpeed(17, 1), 0);
  EXPECT_EQ(gp_setup_param->Camera[3].PanTiltSpeed, 9);
}

// The line itself: speed and character format as set for each frame, and
// frames the line cannot carry are not written at all.
TEST_F(PtzLineTest, LineFormatPerProtocolAndRefusedSpeeds) {
  // A complete Pelco-D stop to address 1. The same bytes go out in every case, so only the line
  // settings differ and the simulator can decode them under each format.
  const uint8_t frame[] = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  struct Case {
    int protocol_index, baud;
    const char *format;  // null: nothing written
    const char *printed;
  } cases[] = {
      {2, 2400, "2400 8N1", nullptr},
      {6, 4800, "4800 8E1", nullptr},  // SJ2819RX's even parity
      {10, 9600, "9600 8N1", nullptr},
      {2, 1800, nullptr, "error: unsupported baud rate\n"},
      {2, 0, nullptr, "error: unsupported baud rate\n"},
  };
  for (const Case &c : cases) {
    // Channel 0 leaves the sentinel at its 9600 from SetUp, so a refused speed must not keep the
    // next, valid frame from getting through. The result is 1 even then; the printed error is the
    // sign that nothing was written.
    Seen s = Through(0, [&] { return PTZ_SendFrame(frame, sizeof frame, c.protocol_index, c.baud); });
    EXPECT_EQ(s.result, 1);
    if (c.format) {
      ASSERT_EQ(s.formats.size(), 1u) << c.baud;
      EXPECT_EQ(s.formats[0], c.format);
    } else {
      EXPECT_TRUE(s.frames.empty()) << c.baud;
      EXPECT_NE(s.out.find(c.printed), std::string::npos) << s.out;
    }
  }
  // A board without the PTZ port.
  ASSERT_EQ(BoardSim_Set(BOARD_ABSENT, BOARD_DEV_PTZ), 1);
  Camera(1, PTZ_PROTOCOL_PELCO_D, 1, 2400);
  testing::internal::CaptureStdout();
  EXPECT_EQ(PTZ_control(1, PTZ_CMD_STOP, 0), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("error opening /dev/ttyAMA1\n"), std::string::npos);
  ASSERT_EQ(BoardSim_Set(BOARD_ABSENT, 0), 1);
}

// Callers on several threads: the simulator must see only whole frames.
TEST_F(PtzLineTest, ConcurrentCallersNeverInterleaveBytes) {
  // Without pauses the callers' frames follow each other as closely as they can, which gives mixed
  // bytes the best chance to show.
  PTZ_SetPauseLimitMs(0);
  Camera(1, PTZ_PROTOCOL_PELCO_D, 1, 9600, 9);
  Camera(2, PTZ_PROTOCOL_PELCO_P, 2, 9600, 9);
  Camera(3, PTZ_PROTOCOL_CS850, 3, 9600, 9);
  Camera(4, PTZ_PROTOCOL_PELCO_D, 4, 9600, 3);
  constexpr int kRounds = 12;
  const uint32_t commands[] = {PTZ_CMD_TILT_UP, PTZ_CMD_PAN_RIGHT, PTZ_CMD_ZOOM_IN, PTZ_CMD_STOP};
  const uint64_t before = PtzLine_FrameCount();
  // Captured once around all the threads: GoogleTest allows one stdout capture at a time, so Send
  // cannot be used from several callers.
  testing::internal::CaptureStdout();
  std::vector<std::thread> callers;
  for (uint32_t ch = 1; ch <= 4; ch++) {
    callers.emplace_back([ch, &commands] {
      // Each of the four commands is one frame in all three protocols, so 12 rounds give 12 frames
      // per caller. A command such as CS850's set preset, with three frames, would upset the
      // counts below.
      for (int r = 0; r < kRounds; r++) (void)PTZ_control(ch, commands[r % 4], 0);
    });
  }
  // Frames written straight to the line, beside the commands.
  const uint8_t raw[] = {0xFF, 0x09, 0x00, 0x08, 0x00, 0x01, 0x12};
  callers.emplace_back([&raw] {
    for (int r = 0; r < kRounds; r++) (void)PTZ_SendFrame(raw, sizeof raw, 2, 9600);
  });
  for (auto &t : callers) t.join();
  (void)testing::internal::GetCapturedStdout();
  // Four command callers and one raw writer with 12 frames each: 60 more than before.
  const uint64_t expected = before + 5 * kRounds;
  EXPECT_TRUE(WaitFor([&] { return PtzLine_FrameCount() >= expected; }, kWaitContentMs))
      << PtzLine_FrameCount() - before << " frames";
  EXPECT_EQ(PtzLine_DroppedBytes(), 0u);
  std::map<std::string, int> per_camera;
  // The total alone could hide a frame read with the wrong address, so frames are counted per
  // address as well. The number after " addr " runs up to the next space; an address never seen
  // counts as 0 and fails.
  for (const auto &l : FrameLines()) {
    size_t at = l.find(" addr ");
    if (at != std::string::npos) per_camera[l.substr(at + 6, l.find(' ', at + 6) - at - 6)]++;
  }
  for (const char *addr : {"1", "2", "3", "4", "9"}) EXPECT_EQ(per_camera[addr], kRounds) << "camera " << addr;
}

TEST_F(PtzLineTest, SimulatedCamerasFollowMovesAndPresets) {
  Camera(1, PTZ_PROTOCOL_PELCO_D, 1, 2400, 9, 3);
  Camera(2, PTZ_PROTOCOL_PELCO_P, 2, 4800, 9);
  Camera(3, PTZ_PROTOCOL_CS850, 3, 9600, 9);
  PtzCameraState cam;
  // Channel and camera address are the same number here, so one loop drives all three protocols
  // through the same moves.
  for (uint32_t ch : {1u, 2u, 3u}) {
    const uint8_t address = (uint8_t)ch;
    (void)Send(ch, PTZ_CMD_TILT_UP);
    // No wait is needed: Send came back after the sentinel was logged, and the sentinel was sent
    // behind the tilt frame.
    ASSERT_EQ(PtzLine_GetCamera(address, &cam), 1);
    EXPECT_EQ(cam.tilt_dir, 1) << ch;
    Clock_SleepMs(60);  // 56 degrees a second
    (void)Send(ch, PTZ_CMD_STOP);
    ASSERT_EQ(PtzLine_GetCamera(address, &cam), 1);
    EXPECT_EQ(cam.tilt_dir, 0) << ch;
    EXPECT_GT(cam.tilt, 0) << ch;
    // The height the preset is stored at. The camera has not panned yet, so the preset stands for
    // pan 0 and this tilt, and going back to it must restore exactly both.
    const int32_t tilt = cam.tilt;
    (void)Send(ch, PTZ_CMD_SET_PRESET, 27);
    (void)Send(ch, PTZ_CMD_PAN_RIGHT);
    // Time for the pan to build up, so that the later return to pan 0 is a real move.
    Clock_SleepMs(60);
    (void)Send(ch, PTZ_CMD_TILT_DOWN);
    Clock_SleepMs(60);
    (void)Send(ch, PTZ_CMD_STOP);
    ASSERT_EQ(PtzLine_GetCamera(address, &cam), 1);
    EXPECT_GT(cam.pan, 0) << ch;
    EXPECT_LT(cam.tilt, tilt) << ch;
    // Exactly one preset, although CS850 needs three frames to store it.
    EXPECT_EQ(cam.presets, std::vector<int>{27}) << ch;
    (void)Send(ch, PTZ_CMD_GOTO_PRESET, 27);
    ASSERT_EQ(PtzLine_GetCamera(address, &cam), 1);
    EXPECT_EQ(cam.pan, 0) << ch;
    EXPECT_EQ(cam.tilt, tilt) << ch;
    (void)Send(ch, PTZ_CMD_AUTO_PAN);
    ASSERT_EQ(PtzLine_GetCamera(address, &cam), 1);
    EXPECT_EQ(cam.scanning, 1) << ch;
    (void)Send(ch, PTZ_CMD_STOP);
    ASSERT_EQ(PtzLine_GetCamera(address, &cam), 1);
    EXPECT_EQ(cam.scanning, 0) << ch;
  }
  // The Pelco lens and preset clearing; the camera's own menu.
  (void)Send(1, PTZ_CMD_ZOOM_IN);
  Clock_SleepMs(60);
  (void)Send(1, PTZ_CMD_STOP);
  ASSERT_EQ(PtzLine_GetCamera(1, &cam), 1);
  EXPECT_GT(cam.zoom, 0);
  (void)Send(1, PTZ_CMD_CLEAR_PRESET, 27);
  (void)Send(1, PTZ_CMD_OSD_MENU);
  ASSERT_EQ(PtzLine_GetCamera(1, &cam), 1);
  // The loop stored preset 27 on this camera, so an empty list shows the clear command carried the
  // right number.
  EXPECT_TRUE(cam.presets.empty());
  EXPECT_EQ(cam.menu, 1);
}

}  // namespace
