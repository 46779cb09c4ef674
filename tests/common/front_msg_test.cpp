// Front-panel message record: its builder and the bounded scanner.
#include "base/front_msg.h"

#include <gtest/gtest.h>

#include <vector>

// Pins the four bytes of a front-panel message: type, complement of the type, value, complement of
// the value. The builder, the validity check and the scanner are held to that same order, and the
// name and echo lookups are checked by type number.
TEST(FrontMsg, MakeFillsComplementsOnTheWire) {
  FRONT_MSG m = FrontMsg_Make(FRONT_MSG_WATCHDOG, 18);
  uint8_t b[4];
  std::memcpy(b, &m, sizeof b);
  EXPECT_EQ(b[0], 12);
  // Type 12 is 0x0C, whose complement is 0xF3; value 18 is 0x12, whose complement is 0xED.
  EXPECT_EQ(b[1], 0xF3);
  EXPECT_EQ(b[2], 18);
  EXPECT_EQ(b[3], 0xED);
  EXPECT_EQ(FrontMsg_IsValid(b), 1);
}

TEST(FrontMsg, TypeValuesAndNames) {
  struct Row {
    uint8_t type;
    const char *name;
  };
  const Row rows[] = {
      {2, "POWEROFF"}, {4, "RESET"}, {5, "SYSOK"}, {7, "BEEP"},
      {8, "ALARMOUT"}, {9, "SENSOR_LOW"}, {11, "KEY"}, {12, "WATCHDOG"},
      {13, "LIGHT"}, {14, "SENSOR_HIGH"}, {255, "WATCHDOG_QUERY"}, {99, "TYPE"},
  };
  for (const auto &r : rows) EXPECT_STREQ(FrontMsg_TypeName(r.type), r.name) << (int)r.type;
  EXPECT_EQ(FRONT_SYSOK, 5);
  EXPECT_EQ(FRONT_MSG_BEEP, 7);
  EXPECT_EQ(FRONT_MSG_ALARMOUT, 8);
  EXPECT_EQ(FRONT_MSG_WATCHDOG, 12);
}

TEST(FrontMsg, ScannerFindsMessagesAndSkipsBadCheckBytes) {
  struct Row {
    const char *what;
    std::vector<uint8_t> bytes;
    int found;
    size_t consumed;
    uint8_t type, value;
  };
  // consumed tells the caller how many bytes to drop. In "partial message kept" just the leading
  // 0x01 goes, so 12, 0xF3 can be offered again with the bytes that follow.
  const Row rows[] = {
      {"whole message", {5, 0xFA, 12, 0xF3}, 1, 4, 5, 12},
      {"garbage before", {0x00, 0x13, 7, 0xF8, 3, 0xFC}, 1, 6, 7, 3},
      {"bad value check", {7, 0xF8, 3, 0x00, 8, 0xF7, 0, 0xFF}, 1, 8, 8, 0},
      {"partial message kept", {0x01, 12, 0xF3}, 0, 1, 0, 0},
      {"partial with bad type check dropped", {0x01, 0x02, 0x03}, 0, 2, 0, 0},
      {"empty", {}, 0, 0, 0, 0},
  };
  for (const auto &r : rows) {
    FRONT_MSG m{0, 0, 0, 0};
    // No row expects 99, so the scanner has to write the count even for empty input.
    size_t used = 99;
    int found = FrontMsg_Scan(r.bytes.data(), r.bytes.size(), &m, &used);
    EXPECT_EQ(found, r.found) << r.what;
    EXPECT_EQ(used, r.consumed) << r.what;
    if (found) {
      EXPECT_EQ(m.Type, r.type) << r.what;
      EXPECT_EQ(m.Value, r.value) << r.what;
    }
  }
}

TEST(FrontMsg, EchoedTypesAreTheOnesThePanelRepeats) {
  for (int t = 0; t < 256; t++) {
    bool echoed = t == 4 || t == 5 || t == 7 || t == 8 || t == 12 || t == 13;
    EXPECT_EQ(FrontMsg_IsEchoed((uint8_t)t), echoed ? 1 : 0) << t;
  }
}
