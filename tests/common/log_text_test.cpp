// Log item texts: each kind's text and choice of form in English, the
// Chinese and Russian forms, the channel marks, disk numbers, times of
// deletions, the default text of an unknown kind and a language without
// texts.
#include "common/log_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Formats log items built in memory and compares the resulting strings. Item puts payload bytes at
// the start of a zeroed Buffer, Text runs LogText_Format on the item in one language, and the
// tables pair items with the wording expected. The fixture sets the time zone to UTC for the
// length of a test, because the text of a deletion contains a formatted time. A further output
// tells whether the kind was unknown, since the return value is 1 for unknown kinds and
// unsupported languages too.
LogItem Item(uint16_t type, std::vector<uint8_t> payload = {}) {
  LogItem it{};
  it.LogType = type;
  // The guard keeps memcpy from getting the pointer of an empty vector, which may be null. The
  // length is not checked, so a payload must fit into Buffer.
  if (!payload.empty()) std::memcpy(it.Buffer, payload.data(), payload.size());
  return it;
}

std::string Text(const LogItem &it, int lang, int *unknown = nullptr) {
  char buf[LOG_TEXT_SIZE] = {};
  EXPECT_EQ(LogText_Format(it, lang, buf, unknown), 1);
  return buf;
}

class LogTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    // Copied into a string because setenv below may invalidate the pointer from getenv.
    saved_ = tz ? tz : "";
    // Tells a TZ that was unset from one that was empty, so that TearDown can restore either.
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ.
    tzset();
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(LogTextTest, EnglishTextsFollowTheKindAndPayload) {
  // The name has 64 bytes and the number printed in brackets follows at index 64. This name is 23
  // characters long, and the zeros behind it end it.
  uint8_t dl[65] = {};
  std::memcpy(dl, "20080305_070809_ps.h264", 23);
  dl[64] = 3;
  struct tm del{};
  // tm counts years from 1900 and months from 0, so this is 5 March 2008, 07:08:09.
  del.tm_year = 108, del.tm_mon = 2, del.tm_mday = 5, del.tm_hour = 7, del.tm_min = 8, del.tm_sec = 9;
  // timegm reads the fields as UTC, which matches the zone set in SetUp, so the text shows the
  // same hour.
  const uint32_t t = (uint32_t)timegm(&del);
  auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  };
  // A deletion is four bytes of time, low byte first, then the disk: 0 gives internal 1, 4 gives
  // external 1, and 6 leaves the disk out of the text.
  std::vector<uint8_t> at_disk0 = le32(t), at_disk4 = le32(t), at_disk6 = le32(t);
  at_disk0.push_back(0);
  at_disk4.push_back(4);
  at_disk6.push_back(6);
  // A disk byte holds the disk index times 8 plus a code in the low three bits. 9 is 1 * 8 + 1,
  // the second internal disk with result OK; 44 is 5 * 8 + 4, the second external disk with error
  // 4; 50 is 6 * 8 + 2, shown as plain HDD-7 with error 2.
  const struct {
    // Camera items carry a 16-bit mask, low byte first: 0x21 has bits 0 and 5 set and marks
    // channels 1 and 6. The failed logins read 0x2C, 0x01 as 0x012C = 300; with a count of zero
    // the same slot value gives the ordinary disconnect text.
    LogItem item;
    const char *want;
  } rows[] = {
      {Item(LOG_SYSTEM_START, {0x09, 0x00, 0x02, 0x15}), "System 2.0.9 start"},
      {Item(LOG_HDD_CHECK, {9}), "Internal HDD-2 check: OK"},
      {Item(LOG_HDD_CHECK, {8}), "Internal HDD-2 check: Failure"},
      {Item(LOG_HDD_CHECK, {33}), "External HDD-1 check: OK"},
      {Item(LOG_HDD_CHECK_INTERNAL, {49}), "HDD-7 check: OK"},
      {Item(LOG_HDD_ERROR, {50}), "HDD-7 ERROR:2"},
      {Item(LOG_HDD_ERROR, {3}), "Internal HDD-1 ERROR:3"},
      {Item(LOG_HDD_ERROR, {44}), "External HDD-2 ERROR:4"},
      {Item(LOG_CAMERA_LOSS, {0x21, 0x00}), "Camera loss (x... .x.. .... ....)"},
      {Item(LOG_CAMERA_COVER, {0x00, 0x80}), "Camera Cover(.... .... .... ...x)"},
      {Item(LOG_NET_CONNECT, {192, 168, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 2}), "Ethernet connect: 192.168.0.100 (2)"},
      {Item(LOG_NET_DISCONNECT, {10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 4}), "Ethernet disconnect: 10.1.2.3 (4)"},
      // Failed logins of an address: no slot, the count at item bytes 28-29.
      {Item(LOG_NET_DISCONNECT, {10, 1, 2, 3, 'a', 'd', 'm', 'i', 'n', 0, 0, 0, LOG_NET_SLOT_NONE, 0x2C, 0x01}),
       "Ethernet login failed: 10.1.2.3, 300 time(s)"},
      // Those of the addresses beyond the ones tracked apart, counted together.
      {Item(LOG_NET_DISCONNECT, {0, 0, 0, 0, 'a', 'd', 'm', 'i', 'n', 0, 0, 0, LOG_NET_SLOT_NONE, 0x2C, 0x01}),
       "Ethernet login failed: addresses beyond those tracked, 300 time(s)"},
      {Item(LOG_NET_DISCONNECT, {10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, LOG_NET_SLOT_NONE}),
       "Ethernet disconnect: 10.1.2.3 (5)"},
      {Item(LOG_DELETION, at_disk0), "Deletion: 20080305_070809  (Int. HDD-1)"},
      {Item(LOG_DELETION, at_disk4), "Deletion: 20080305_070809  (Ext. HDD-1)"},
      {Item(LOG_DELETION, at_disk6), "Deletion: 20080305_070809"},
      {Item(LOG_CHANGE_CONFIG, {2}), "Change config #2"},
      {Item(LOG_CHANGE_CONFIG, {3}), "Change config"},
      {Item(LOG_CHANGE_CONFIG, {0}), "Change boot config"},
      {Item(LOG_CHANGE_CONFIG_REMOTE, {1}), "Change config #1 (Remote)"},
      {Item(LOG_CHANGE_CONFIG, {LOG_CONFIG_SECTION_BASE + 4}), "Change config: network"},
      {Item(LOG_CHANGE_CONFIG, {LOG_CONFIG_SECTION_BASE}), "Change config: record"},
      {Item(LOG_CHANGE_CONFIG_REMOTE, {LOG_CONFIG_SECTION_BASE + 6}), "Change config: users (Remote)"},
      {Item(LOG_CHANGE_CONFIG, {LOG_CONFIG_SECTION_BASE + 7}), "Change config"},
      {Item(LOG_EVENT_FORMAT, {1}), "Event format: OK"},
      {Item(LOG_FORMAT, {0}), "Log format: Failure"},
      {Item(LOG_SENSOR_TRIGGERED, {3, 0}), "Sensor Triggered 3"},
      {Item(LOG_MOTION_DETECTED, {5, 0}), "Motion detected: CH-05"},
      {Item(LOG_LOGIN_USER, {'a', 'd', 'm', 'i', 'n', 'i', 's', 't', 'r'}), "Login user: administ"},
      {Item(LOG_LOGOUT_USER, {'b', 'o', 'b'}), "Logout user: bob"},
      {Item(LOG_NTP_SYNC, {1}), "NTP time sync"},
      {Item(LOG_NTP_SYNC, {0}), "NTP time sync: server timeout"},
      {Item(LOG_REMOTE_DOWNLOAD, std::vector<uint8_t>(dl, dl + 65)), "Remote download: 20080305_070809_ps.h264 (3)"},
      {Item(LOG_UPGRADE_APP, {1}), "S/W upgrade app: OK"},
      {Item(LOG_UPGRADE_SYS, {0}), "S/W upgrade sys: Failure"},
      {Item(LOG_SEARCH_MODE), "Search mode"},
      {Item(LOG_HDD_FULL, {LOG_HDD_FULL_NO_SPACE}), "HDD full: record stop"},
      {Item(LOG_HDD_FULL, {LOG_HDD_FULL_RECORD_AGAIN}), "HDD space: record start"},
      {Item(LOG_HDD_FULL, {LOG_HDD_FULL_NO_DISK}), "No usable HDD: record stop"},
  };
  for (const auto &r : rows) {
    // Starts at -1, so the 0 expected below must have been written by the formatter.
    int unknown = -1;
    EXPECT_EQ(Text(r.item, LOG_ITEM_ENGLISH, &unknown), r.want) << "kind " << r.item.LogType;
    EXPECT_EQ(unknown, 0);
  }
}

TEST_F(LogTextTest, ADownloadNameWithoutItsEndIsCutAt64Characters) {
  LogItem it = Item(LOG_REMOTE_DOWNLOAD);
  // Fills the name field to its last byte and leaves no NUL, so the formatter must stop at 64
  // characters or it would run on into the number.
  std::memset(it.Buffer, 'n', 64);
  it.Buffer[64] = 1;
  EXPECT_EQ(Text(it, LOG_ITEM_ENGLISH), "Remote download: " + std::string(64, 'n') + " (1)");
}

TEST_F(LogTextTest, ChineseAndRussianUseTheirOwnForms) {
  // The non-English texts are spelled as byte escapes, so the comparison does not depend on the
  // encoding of the source file.
  const struct {
    LogItem item;
    int lang;
    const char *want;
  } rows[] = {
      {Item(LOG_EVENT_FORMAT, {1}), LOG_ITEM_CHINESE, "\xCA\xC2\xBC\xFE\xC8\xD5\xD6\xBE\xC9\xBE\xB3\xFD: \xCD\xEA\xB3\xC9"},
      {Item(LOG_SENSOR_TRIGGERED, {7, 0}), LOG_ITEM_CHINESE, "\xC1\xAA\xB6\xAF\xB1\xA8\xBE\xAF 7"},
      {Item(LOG_SEARCH_MODE), LOG_ITEM_CHINESE, "\xC2\xBC\xCF\xF1\xBB\xD8\xB7\xC5"},
      {Item(LOG_HDD_ERROR, {50}), LOG_ITEM_CHINESE, "\xD3\xB2\xC5\xCCHDD-7 \xB4\xED\xCE\xF3:2"},
      // "Система 2.0.9 Старт" in GB2312.
      {Item(LOG_SYSTEM_START, {0x09, 0x00, 0x02, 0x15}), LOG_ITEM_RUSSIAN,
       "\xA7\xB3\xA7\xDA\xA7\xE3\xA7\xE4\xA7\xD6\xA7\xDE\xA7\xD1 2.0.9 \xA7\xB3\xA7\xE4\xA7\xD1\xA7\xE2\xA7\xE4"},
  };
  for (const auto &r : rows) EXPECT_EQ(Text(r.item, r.lang), r.want) << "kind " << r.item.LogType << " lang " << r.lang;
  // The internal deletion form has a tab where English has two blanks.
  LogItem del = Item(LOG_DELETION, {0, 0, 0, 0, 1});
  // Time 0 on disk 1. These three lines look just at the separator before the disk, so the date
  // does not matter.
  EXPECT_NE(Text(del, LOG_ITEM_CHINESE).find("\t("), std::string::npos);
  EXPECT_NE(Text(del, LOG_ITEM_RUSSIAN).find("\t("), std::string::npos);
  EXPECT_NE(Text(del, LOG_ITEM_ENGLISH).find("  (Int. HDD-2)"), std::string::npos);
}

TEST_F(LogTextTest, UnknownKindsGetTheDefaultTextAndALanguageWithoutTextsWritesNothing) {
  // Indexed with the language constants, so the Chinese text has to stay first and the English one
  // second.
  const char *defaults[] = {"\xC8\xD5\xD6\xBE\xB4\xED\xCE\xF3\n", "ERROR Log\n"};
  for (uint16_t kind : {93, 5, 0, 200}) {
    for (int lang : {LOG_ITEM_CHINESE, LOG_ITEM_ENGLISH}) {
      // Starts at 0, the value for a known kind, so the 1 must come from the call.
      int unknown = 0;
      EXPECT_EQ(Text(Item(kind), lang, &unknown), defaults[lang]);
      EXPECT_EQ(unknown, 1) << kind;
    }
  }
  EXPECT_STREQ(LogText_WrongTypeLine(LOG_ITEM_ENGLISH), "Log_Analyse wrong type %d\n");
  for (int lang : {-1, 3, 5}) {
    char buf[LOG_TEXT_SIZE] = {};
    // An unsupported language still returns 1; what a caller can see is the empty text.
    EXPECT_EQ(LogText_Format(Item(LOG_SYSTEM_SHUTDOWN), lang, buf), 1);
    EXPECT_EQ(buf[0], 0) << lang;
    EXPECT_STREQ(LogText_WrongTypeLine(lang), "");
  }
}

}  // namespace
