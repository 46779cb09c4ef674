// Front-panel port and the in-process panel simulator, driven from the
// recorder's side of the pseudo-terminal.
#include "platform/frontpanel.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <fstream>
#include <string>
#include <vector>

#include "base/front_msg.h"
#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/inputdev.h"
#include "platform/root.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_support.h"

// The bench text is the board's settings. The 16 sensor bits go out as two messages, low byte
// first: 0xF0FF becomes 0xFF and then 0xF0.
TEST(FrontPanelSim, Version12AnswersSysokWithItsVersionThenReportsOutputAndSensors) {
  PanelBench b("panel_version=12\npanel_sensors=0xF0FF\n");
  b.Send(FRONT_SYSOK, 0);
  b.ExpectMessage(FRONT_SYSOK, 12);
  b.ExpectMessage(FRONT_MSG_KEY, FRONT_KEY_OUTPUT_REPORT_A);
  b.ExpectMessage(FRONT_MSG_SENSOR_LOW, 0xFF);
  b.ExpectMessage(FRONT_MSG_SENSOR_HIGH, 0xF0);
}

TEST(FrontPanelSim, Version0StaysSilentButRecordsWhatItGets) {
  PanelBench b("panel_version=0\n");
  b.Send(FRONT_SYSOK, 0);
  FRONT_MSG m{};
  EXPECT_FALSE(b.Receive(&m, 1200));
  // The record is polled, because the panel works through its input independently of the sender.
  EXPECT_TRUE(WaitFor([&] { return b.Received() == std::vector<std::string>{"SYSOK 0"}; }, kWaitContentMs));
  std::string out;
  EXPECT_EQ(Console_Execute("panel key 5", out), 0);
  EXPECT_EQ(out, "panel is silent (firmware version 0)");
}

TEST(FrontPanelSim, RecordsReceivedMessagesInOrderAndEchoesThem) {
  PanelBench b("panel_version=4\npanel_output_report=0\n");
  struct Row {
    uint8_t type, value;
  };
  // BEEP appears twice with different values, so the comparison below covers repeats and order as
  // well as types. Each echo is awaited before the next message goes out.
  const Row rows[] = {{FRONT_MSG_WATCHDOG, 18}, {FRONT_MSG_BEEP, 3}, {FRONT_MSG_ALARMOUT, 0},
                      {FRONT_MSG_BEEP, 2},      {FRONT_MSG_LIGHT, 3}};
  for (const auto &r : rows) {
    b.Send(r.type, r.value);
    b.ExpectMessage(r.type, r.value);
  }
  b.Send(FRONT_MSG_KEY, 0x20);  // an acknowledgement: recorded, not echoed
  FRONT_MSG m{};
  EXPECT_FALSE(b.Receive(&m, 300));
  // Values are recorded in decimal, so the 0x20 sent last reads "KEY 32".
  std::vector<std::string> want = {"WATCHDOG 18", "BEEP 3", "ALARMOUT 0", "BEEP 2", "LIGHT 3", "KEY 32"};
  EXPECT_TRUE(WaitFor([&] { return b.Received() == want; }, kWaitContentMs));
  std::string out;
  ASSERT_EQ(Console_Execute("panel", out), 1);
  // Besides recording them, the panel keeps state from the messages: the LIGHT 3 and WATCHDOG 18
  // sent above show up here.
  EXPECT_NE(out.find("light_rec=1"), std::string::npos) << out;
  EXPECT_NE(out.find("watchdog=18"), std::string::npos) << out;
}

TEST(FrontPanelSim, BadCheckBytesAreSkipped) {
  PanelBench b("panel_version=12\n");
  const uint8_t noise[] = {0x07, 0x00, 0x13};
  ASSERT_EQ(Dev_Write(b.fd, noise, sizeof noise), 3);
  b.Send(FRONT_MSG_BEEP, FRONT_BEEP_ON);
  b.ExpectMessage(FRONT_MSG_BEEP, FRONT_BEEP_ON);
  // Read without polling, so this relies on a message being recorded by the time its echo arrives.
  EXPECT_EQ(b.Received(), std::vector<std::string>{"BEEP 1"});
  // The noise may arrive in one read or split from the message: count all.
  unsigned skipped = 0;
  // Lines of another form do not match and add nothing. Reads that split the noise give, for
  // example, 1 + 2 and still sum to 3.
  for (const auto &l : Event_ReadLines("panel")) {
    unsigned n = 0;
    if (std::sscanf(l.c_str(), "skipped %u bytes", &n) == 1) skipped += n;
  }
  EXPECT_EQ(skipped, 3u);
}

TEST(FrontPanelSim, ConsoleSendsKeysSensorsAndWatchdogQuery) {
  PanelBench b("panel_version=12\n");
  // Console_Send talks to a running console, unlike Console_Execute, so the console has to be
  // started first.
  ASSERT_EQ(Console_Start(), 1);
  std::string reply;
  EXPECT_EQ(Console_Send("panel key 23", reply), 1) << reply;
  b.ExpectMessage(FRONT_MSG_KEY, 23);
  EXPECT_EQ(Console_Send("panel sensors 0x0F 0xF0", reply), 1) << reply;
  b.ExpectMessage(FRONT_MSG_SENSOR_LOW, 0x0F);
  b.ExpectMessage(FRONT_MSG_SENSOR_HIGH, 0xF0);
  EXPECT_EQ(Console_Send("panel query", reply), 1) << reply;
  b.ExpectMessage(FRONT_MSG_WATCHDOG_QUERY, 0);
  // A key value travels in one byte, so 300 is out of range.
  EXPECT_EQ(Console_Send("panel key 300", reply), 0);
  Console_Stop();
  // The levels set from the console are also saved to the settings, joined as high byte then low
  // byte: 0xF0 and 0x0F give 0xF00F.
  EXPECT_NE(ReadFileBytes(b.root.Path("/board/board.conf")).find("panel_sensors=0xF00F"),
            std::string::npos);
}

TEST(FrontPanelSim, PortLinkIsRemovedOnStop) {
  // No bench is used here, as the test has to stop the simulator itself and then look at the root.
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  FrontPanel_SetExternal(0);
  ASSERT_EQ(FrontPanel_StartSimulator(), 1);
  char target[256];
  // readlink does not end the string, so one byte of the buffer is kept back for the terminator
  // added below.
  ssize_t n = readlink(root.Path("/dev/ttyAMA3").c_str(), target, sizeof target - 1);
  ASSERT_GT(n, 0);
  target[n] = '\0';
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
  FrontPanel_Stop();
  EXPECT_LT(readlink(root.Path("/dev/ttyAMA3").c_str(), target, sizeof target - 1), 0);
}

TEST(FrontPanelSim, KeysByNameAndChannelKeysAsPrefixAndDigit) {
  PanelBench b("panel_version=12\n");
  // A channel above nine takes two messages, the plus-ten key and then the digit: "ch16" sends
  // KEY_PLUS10 and KEY_6. "key 1" goes by name and sends KEY_1, while "panel key 1" sends the raw
  // value 1.
  struct Row {
    const char *line;
    std::vector<uint8_t> values;  // key values sent
  } rows[] = {
      {"key 1", {KEY_1}},          {"key 0", {KEY_0}},          {"key menu", {KEY_MENU}},
      {"key ch10", {KEY_PLUS10, KEY_0}}, {"key ch16", {KEY_PLUS10, KEY_6}}, {"key info", {KEY_INFO}},
      {"panel key 1", {1}},        {"panel key split", {KEY_SPLIT}}, {"panel key 48", {48}},
  };
  std::string out;
  for (const Row &r : rows) {
    ASSERT_EQ(Console_Execute(r.line, out), 1) << r.line << ": " << out;
    for (uint8_t v : r.values) b.ExpectMessage(FRONT_MSG_KEY, v);
  }
  // "key" looks its argument up as a name, so 23 is refused here although "panel key 23" is
  // accepted; the reply lists the names.
  EXPECT_EQ(Console_Execute("key 23", out), 0);
  EXPECT_NE(out.find("names:"), std::string::npos) << out;
}

TEST(FrontPanelSim, SensorCommandSendsTheGroupOfTheInput) {
  PanelBench b("panel_version=12\npanel_sensors=0xFFFF\n");
  std::string out;
  // Inputs count from 1, so input 3 is bit 2 of the low group: 0xFF without 0x04 is 0xFB. Input 9
  // below is bit 0 of the high group, giving 0xFE. Only the group holding the input is sent.
  ASSERT_EQ(Console_Execute("sensor 3 0", out), 1) << out;
  b.ExpectMessage(FRONT_MSG_SENSOR_LOW, 0xFB);
  ASSERT_EQ(Console_Execute("sensor 9 0", out), 1) << out;
  b.ExpectMessage(FRONT_MSG_SENSOR_HIGH, 0xFE);
  ASSERT_EQ(Console_Execute("sensor levels 0x01 0x80", out), 1) << out;
  b.ExpectMessage(FRONT_MSG_SENSOR_LOW, 0x01);
  b.ExpectMessage(FRONT_MSG_SENSOR_HIGH, 0x80);
  // There are 16 inputs, and a level must be 0 or 1.
  EXPECT_EQ(Console_Execute("sensor 17 1", out), 0);
  EXPECT_EQ(Console_Execute("sensor 1 2", out), 0);
}

TEST(FrontPanelSim, EchoSwitchedOffPerTypeIsHeldBackButStillRecorded) {
  PanelBench b("panel_version=12\n");
  std::string out;
  ASSERT_EQ(Console_Execute("panel echo LIGHT off", out), 1) << out;
  EXPECT_EQ(out, "echo_off=LIGHT\n");
  b.Send(FRONT_MSG_LIGHT, FRONT_LIGHT_DISK_ON);
  // The beep goes out after the light, so its echo being the next message to arrive shows that the
  // light's was held back and not merely late.
  b.Send(FRONT_MSG_BEEP, FRONT_BEEP_ON);
  b.ExpectMessage(FRONT_MSG_BEEP, FRONT_BEEP_ON);  // the light's echo never came
  FrontPanelState s;
  FrontPanel_GetState(&s);
  // Switching the echo off affects the reply alone: the panel still applied the light message and
  // counted it.
  EXPECT_EQ(s.light_disk, 1);
  EXPECT_EQ(s.buzzer, 1);
  EXPECT_EQ(s.by_type[FRONT_MSG_LIGHT], 1u);
  // A type can be given by number as well as by name; 13 turns the echo of LIGHT back on.
  ASSERT_EQ(Console_Execute("panel echo 13 on", out), 1) << out;
  b.Send(FRONT_MSG_LIGHT, FRONT_LIGHT_DISK_OFF);
  b.ExpectMessage(FRONT_MSG_LIGHT, FRONT_LIGHT_DISK_OFF);
  ASSERT_EQ(Console_Execute("panel echo all off", out), 1) << out;
  ASSERT_EQ(Console_Execute("panel", out), 1);
  EXPECT_NE(out.find("echo_off=RESET,SYSOK,BEEP,ALARMOUT,WATCHDOG,LIGHT"), std::string::npos) << out;
  EXPECT_EQ(Console_Execute("panel echo KEY off", out), 0);  // never echoed anyway
  ASSERT_EQ(Console_Execute("panel echo all on", out), 1) << out;
}

TEST(InputDevicesSim, RemoteAndMouseRecordsArriveWhole) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  ASSERT_EQ(InputDev_Start(1), 1);
  std::string out;
  EXPECT_EQ(Console_Execute("ir 0x14", out), 0) << "nobody reads the remote yet";
  // Opening the device is what makes the command succeed below; the same line was refused while no
  // reader had it open.
  int ir = Dev_Open(IR_DEVICE_PATH, O_RDWR | O_NONBLOCK);
  int mouse = Dev_Open(MOUSE_DEVICE_PATH, O_RDWR | O_NONBLOCK);
  ASSERT_GE(ir, 0);
  ASSERT_GE(mouse, 0);
  ASSERT_EQ(Console_Execute("ir 0x14", out), 1) << out;
  ASSERT_EQ(Console_Execute("ir 0x12345678 hold", out), 1) << out;
  IR_RECORD rec[2];
  // One read returns both records, whole and in the order they were sent.
  ASSERT_EQ(Dev_Read(ir, rec, sizeof rec), (ssize_t)sizeof rec);
  // A short code is expanded: 0x14 sits in the second byte, its complement 0xEB in the top one,
  // above 0x7F80. The full 32-bit code in the next record passes through unchanged.
  EXPECT_EQ(rec[0].Code, 0xEB147F80u);
  EXPECT_EQ(rec[0].State, IR_KEY_PRESSED);
  EXPECT_EQ(rec[1].Code, 0x12345678u);
  EXPECT_EQ(rec[1].State, IR_KEY_REPEAT);

  // Without a pointer source the simulator counts from (0, 0); y is sent
  // upwards positive.
  ASSERT_EQ(Console_Execute("mouse move 200 -10", out), 1) << out;
  ASSERT_EQ(Console_Execute("mouse dblclick", out), 1) << out;
  MOUSE_PACKET p[6];
  // Six packets are due: two for the move and four for the double click.
  ASSERT_EQ(Dev_Read(mouse, p, sizeof p), (ssize_t)sizeof p);
  EXPECT_EQ(p[0].Buttons, 0x08);
  // One packet carries at most 127 per axis, so 200 is split into 127 and 73. The vertical step
  // fits into the first packet, with its sign turned from -10 to 10.
  EXPECT_EQ(p[0].Dx, 127);
  EXPECT_EQ(p[0].Dy, 10);
  EXPECT_EQ(p[1].Dx, 73);
  EXPECT_EQ(p[1].Dy, 0);
  // 0x08 is present with no button down, as in the move packets, and bit 0 is the pressed button:
  // press, release, press, release.
  const uint8_t clicks[] = {0x09, 0x08, 0x09, 0x08};
  for (int i = 0; i < 4; i++) EXPECT_EQ(p[2 + i].Buttons, clicks[i]) << i;

  ASSERT_EQ(Console_Execute("mouse unplug", out), 1) << out;
  EXPECT_EQ(InputDev_MousePlugged(), 0);
  // With the mouse unplugged the command is refused, even though the device is still open for
  // reading.
  EXPECT_EQ(Console_Execute("mouse click", out), 0);
  ASSERT_EQ(Console_Execute("mouse plug", out), 1) << out;
  EXPECT_EQ(InputDev_MousePlugged(), 1);
  EXPECT_EQ(Console_Execute("mouse wiggle", out), 0);
  Dev_Close(ir);
  Dev_Close(mouse);
  InputDev_Stop();
}
